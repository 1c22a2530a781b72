#pragma once
#include <QLibrary>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QTimer;

// The program's wrapper of the converter library (raw device files -> SQLite databases of
// the device folder). The library "converter" is loaded from the program folder when the
// object is created; without it every operation answers -1 (progress -1).
//
// Threads: one object per download thread or import, used by one thread at a time (a
// download hands it to its part-converting helper and joins that before using it again).
// Terminate() may be called from any thread while Convert runs. Conversions of all objects
// are serialised by one program-wide lock unless parallel conversion (switch "pc") is on.
//
// Progress: while Convert runs, a timer on the main thread asks the library for its
// progress every ProgressInterval ms and emits ProgressReport(target database path, 100,
// progress) there. When Convert is called on the main thread itself, the library call runs
// on a helper thread and Convert keeps the main thread's events going until it ends, so the
// display stays live and the reports arrive.
class TDBConverter : public QObject {
    Q_OBJECT
public:
    explicit TDBConverter(bool parallelConversion = false, QObject* parent = nullptr);
    ~TDBConverter() override;

    bool IsLoaded() const { return m_api != nullptr; }
    // Where the library is looked for: program folder + "converter" (+ the platform suffix).
    static QString LibraryPath();

    void SetParallelConversion(bool on) { m_parallel = on; }
    bool ParallelConversion() const { return m_parallel; }
    void SetProgressInterval(int ms) { m_progressInterval = ms; }
    int ProgressInterval() const { return m_progressInterval; }

    // Converts the raw files of sourceDir into targetDir + name. 0 on success; -1 without
    // the library or when a part's raw files are missing or its samples file is empty;
    // otherwise the library's answer (an error code of docs/raw-format.md).
    int Convert(const QString& sourceDir, const QString& targetDir, bool overwrite, const QString& name);

    int LastError() const;         // code of the last conversion; -1 without the library
    // Its text; without the library, that it could not be loaded and where it was looked for.
    QString LastErrorText() const;
    // Asks the running conversion to stop (any thread); a Convert still waiting for the
    // program-wide lock then answers 10007 without converting. -1 without the library.
    int Terminate();
    bool IsConverting() const { return m_inConvert.load(); }  // any thread
    float ConvertProgress() const; // 0..100; -1 without the library
    int GetLastSampleID(const QString& partPath) const;  // -1 without the library or on error

    // File-name mask match: "*", "?", "[a-z]" sets with "-" ranges, "^" negation and "\"
    // escapes; case-insensitive, like the file system the masks were written for.
    static bool MatchesMask(const QString& name, const QString& mask);

signals:
    // Emitted on the main thread while Convert runs.
    void ProgressReport(const QString& dbPath, int maximum, float value);

private:
    struct TApi;
    struct TTick;
    int CallConvert(const QByteArray& src, const QByteArray& dst, const QByteArray& name);
    void StartProgress(const QString& dbPath);
    void StopProgress();

    std::atomic<bool> m_inConvert{false};
    std::atomic<bool> m_terminatePending{false};  // Terminate() during this Convert
    QLibrary m_library;
    std::unique_ptr<TApi> m_api;  // entry points; null when the library is missing
    void* m_handle = nullptr;     // the library's converter handle
    bool m_parallel = false;
    int m_progressInterval = 200;
    // An error found here before the library was called (missing or empty raw file).
    int m_ownError = 0;
    QString m_ownErrorText;
    // Progress timer living on the main thread; shared state guarded by TTick's lock.
    QTimer* m_timer = nullptr;
    std::shared_ptr<TTick> m_tick;
};
