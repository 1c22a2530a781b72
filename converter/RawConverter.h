#pragma once
#include <QString>
#include <atomic>
#include <mutex>
#include <string>

// Error codes of a conversion (also the codes FCGetLastError answers); docs/raw-format.md
// lists them with their meaning.
namespace ConvertError {
enum : int {
    Ok = 0,
    NoSamples = 10001,       // the part's samples file holds no sample (a download treats it as information)
    MissingRawFile = 10002,  // a raw file the database needs is not in the source folder
    Truncated = 10003,       // a raw file ends before its header or its rows do
    Corrupt = 10004,         // a raw file is damaged (bad signature, lengths, bitmap, missing id)
    Version = 10005,         // a raw file of a newer format version
    Layout = 10006,          // a raw file's columns do not fit the database table
    Terminated = 10007,      // stopped by Terminate()
    FileError = 10008,       // a file or folder could not be read, created, or renamed
    Database = 10009,        // SQLite refused a statement (message and statement in the text)
    BadArgument = 10010,     // unknown database name, empty folder name, invalid handle
};
}

// Turns the raw table files of a source folder into one database of the device folder
// layout (main_log.db, log.db or part%d.db) in a target folder. The database is written
// under a temporary name beside the target and renamed into place only when complete, so
// a failed or terminated conversion leaves no database behind (an earlier file of the same
// name stays as it was).
//
// Threads: Convert runs on the caller's thread, one conversion at a time per object.
// Progress, Terminate, LastError and LastErrorText may be called from any thread.
class TRawConverter {
public:
    // Returns 0 or one of the ConvertError codes; the code and its text stay readable
    // through LastError/LastErrorText until the next conversion.
    int Convert(const QString& sourceDir, const QString& targetDir, const QString& dbName);

    float Progress() const { return m_progress.load(); }  // 0..100 of the running or last conversion
    void Terminate() { m_terminate.store(true); }
    int LastError() const;
    QString LastErrorText() const;

    // Id of the last sample of a part's raw samples file: path is the part in an export
    // folder ("…/part3.db", or the samples file itself). -1 when it has no sample or cannot
    // be read.
    static qint64 LastSampleId(const QString& partPath);

private:
    int Run(const QString& sourceDir, const QString& targetDir, const QString& dbName);
    void SetError(int code, const QString& text);

    std::atomic<float> m_progress{0.0f};
    std::atomic<bool> m_terminate{false};
    mutable std::mutex m_errorLock;  // guards m_errorCode and m_errorText
    int m_errorCode = 0;
    QString m_errorText;
};
