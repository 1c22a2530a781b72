#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class QLockFile;

// What a writer of a device folder is doing; named in the message a second writer gets.
// Deleting and Referencing hold the folder so that no download or import writes while a
// device or log goes to the trash or a reference reads the log's files.
enum class TWriterActivity { Downloading, Importing, Deleting, Referencing };

// One writer per folder, across processes: every download and import holds the lock file
// "~writer.lock" in the device folder while it writes there, and an import holds
// "~import.lock" in the data folder, so that one import runs per data folder. A second
// writer is refused and told who holds the folder; nothing waits. A lock whose process died
// (killed, crashed) is taken over by the next writer: it is stale only when its process is
// gone, never by its age, because a download may run for hours.
//
// Beside the lock file, "<lock>.info" names the holder's activity. Any thread; one object
// per writer, used by one thread at a time. The lock is released by Unlock() or the
// destructor.
class TWriterLock {
public:
    static const char* const DeviceLockName;  // "~writer.lock"
    static const char* const ImportLockName;  // "~import.lock"

    // folder: the device folder (or the data folder for ImportLockName); it must exist for
    // TryLock to succeed.
    explicit TWriterLock(const QString& folder, const QString& lockName = QString::fromLatin1(DeviceLockName));
    ~TWriterLock();
    TWriterLock(const TWriterLock&) = delete;
    TWriterLock& operator=(const TWriterLock&) = delete;

    // Takes the lock unless another writer (of this or another process) holds it. False
    // when it is held (Holder() says by whom) or cannot be made (Holder().Pid is 0 then).
    bool TryLock(TWriterActivity activity);
    void Unlock();
    bool IsLocked() const;
    QString LockPath() const { return m_path; }

    struct THolder {
        qint64 Pid = 0;           // 0: unknown (the lock file could not be made or read)
        QString Activity;         // "downloading", "importing" or empty when unknown
    };
    // The holder of the lock after a failed TryLock.
    THolder Holder() const { return m_holder; }
    // "device is busy (downloading in process N)"; without a known activity "device is busy
    // (in process N)"; without a known process the lock file is named.
    QString BusyText() const;
    // The data folder's import lock: "Another import is running (process N). Please try
    // again when it has finished."
    QString ImportBusyText() const;

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    THolder m_holder;
};

// Work folders of downloads and imports under the temporary folder, one per run:
// <root>/<base>-XXXXXX. Each carries a tag file "~owner" naming the folder it serves (device
// folder or data folder), so that runs for another data folder never touch it. Call only
// while holding the owner's writer lock: then no live run of the same owner uses any of them.
namespace WorkFolders {

// A run's work folder. With a reuse marker, the newest folder of this owner holding that
// file is an interrupted run's and is taken again (*reused set); a folder named exactly
// <base> without a tag (made before folders were tagged) counts as this owner's. Every other
// folder of this owner is removed. Otherwise a new, empty folder is made. Throws EFileError
// when no folder can be made.
QString Claim(const QString& root, const QString& base, const QString& owner, const QString& reuseMarker,
              bool* reused = nullptr);
// The work folders of a base under root (any owner), sorted.
QStringList Existing(const QString& root, const QString& base);
// Removes a work folder for good (it holds only what a run can make again).
void Remove(const QString& dir);

}  // namespace WorkFolders

// Removes the temporary files ("*.tmp") a killed copy left beside the databases of a device
// folder (in it and in its log folders). Call under the device folder's writer lock. Returns
// how many were removed.
int RemoveLeftTempFiles(const QString& deviceDir);
