#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TPartHeaders;

// Brings the databases a download converted in its work folder into the device folder: a
// file the device folder lacks is copied, one it has is replaced or merged row by row over
// an attached database, so that rows held locally and rows the device sent again are kept
// once. It also removes a failed log or part from the converted databases before the merge,
// so the local copy never lists what was not fetched.
//
// Every local database file is at every moment either its old or its new complete version:
// a copy is written under a temporary name beside the target and renamed over it, a merge is
// one transaction, and a device database seen for the first time is prepared completely
// (log list emptied and refilled) under its temporary name before it takes the real one.
//
// Thread: the download thread (or the import) that made it; every operation opens its own
// connection and closes it before returning. Raises ESqlError for SQL failures and
// EFileError for files that cannot be written.
class TDBUpdater {
public:
    enum TKind { dkNone = 0, dkDevice = 1, dkLog = 2, dkPart = 3 };

    QString Source;           // the converted database in the work folder
    QString Dest;             // the database in the device folder
    int Kind = dkNone;
    bool Merge = false;       // merge into an existing Dest instead of replacing it
    qint64 SourceSize = -1;   // size of Source after Update; -1 when missing
    // Copy progress (file name, maximum, position); not set by the download engine.
    std::function<void(const QString& fileName, qint64 maximum, qint64 position)> OnProgress;
    // Logs fetched by this download (device database only); none: every new log of Source.
    std::optional<QStringList> LogNames;
    // A part database that replaces its target is moved there (one rename) instead of
    // copied, when both are on one volume. The download sets it when its work folder is
    // discarded afterwards; a later run that needs the file again converts it again from
    // the raw files.
    bool MoveSource = false;
    // Called when Dest did not open cleanly and was moved aside (damaged file, its new name,
    // the reason) before Source was copied in its place.
    std::function<void(const QString& file, const QString& keptAs, const QString& why)> OnSetAside;

    // Brings Source to Dest as the fields say. A missing or empty Source does nothing. A log
    // or device database to merge into that does not open cleanly is set aside and replaced
    // by Source; a part database to merge into that is damaged raises EFileError (Source
    // holds only the samples after the ones the damaged file had).
    // A commit that finds Dest busy is tried again for a bounded time (30 s), then raised:
    // a merge that did not land never passes for one that did.
    void Update();

    // Removes a log's row from a converted main_log.db.
    static void DropLog(const QString& dbFile, const QString& logName);
    // Removes a part's row from a converted log.db (nothing when it is not listed).
    static void DropPart(const QString& dbFile, int partNumber);

    // The merges on Dest with Source attached as "src".
    void MergeMainLog();
    void MergeLogDb();
    void MergePart();
    // Empties the log list of Dest.
    void ResetLogList();

private:
    void MergeMainLogInto(const QString& dest);
    // Whether Dest may be merged into; a damaged log or device database is set aside (false).
    bool DestSoundForMerge();
};

// Whether a part is complete on both sides and is neither fetched nor copied again: the local
// log folder holds its database and it looks whole, the source's log description gives it an
// end (sourceEnd) and so does the local one (localParts, the local log folder's log_files).
bool PartCompleteOnBothSides(const QString& localLogDir, int partNumber, double sourceEnd,
                             const TPartHeaders& localParts);

// --- copy with progress ---

// Bytes copied per step for a source of `total` bytes: 64 KiB below 128 KiB, 1 MiB above
// 100 MiB, linear in between; never more than the source.
qint64 CopyChunkSize(qint64 total);

struct TCopyProgress {
    QString FileName;      // the source's file name
    qint64 Total = 0;
    qint64 Copied = 0;
    double Percent = 0;    // Copied / Total * 100
    double Speed = 0;      // bytes per second: Copied / (elapsed ms + 1) * 1000
};

// Copies source to dest through a temporary file beside dest that is renamed over it once
// complete. After each chunk onProgress (may be empty) is called and, on the main thread,
// pending events are handled after the first chunk and then whenever 15 ms passed since
// they last were. Raises EFileError naming the file that failed.
void CopyFileWithProgress(const QString& source, const QString& dest,
                          const std::function<void(const TCopyProgress&)>& onProgress = {});

// Renames `from` over `to`, replacing it in one step. Raises EFileError.
void ReplaceFileWith(const QString& from, const QString& to);
// The same without raising: false when the rename failed (other volume, ...).
bool TryReplaceFileWith(const QString& from, const QString& to);
