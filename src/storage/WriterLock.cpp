/*
 * Keeps writers of different processes out of one another's folders and clears what interrupted
 * runs left behind. TryLock() takes a QLockFile and then writes its process id and activity to the
 * ".info" file beside it; a refused writer reads both through ReadHolder() into m_holder, from
 * which the busy texts are made. WorkFolders::Claim() picks or makes a run's scratch folder by its
 * owner tag. Claim() and RemoveLeftTempFiles() delete without checking for use, so the lock must
 * be held before they are called.
 */
#include "storage/WriterLock.h"
#include "core/FileError.h"
#include "core/Translate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>

const char* const TWriterLock::DeviceLockName = "~writer.lock";
const char* const TWriterLock::ImportLockName = "~import.lock";

namespace {

const char* const OwnerTagName = "~owner";

// These words are written to the info file and compared in BusyText(), also between processes. A
// changed word must change in both places and is not to be translated.
QString ActivityWord(TWriterActivity activity)
{
    switch (activity) {
    case TWriterActivity::Downloading:
        return QStringLiteral("downloading");
    case TWriterActivity::Importing:
        return QStringLiteral("importing");
    case TWriterActivity::Deleting:
        return QStringLiteral("deleting");
    case TWriterActivity::Referencing:
        return QStringLiteral("referencing");
    }
    return QString();
}

QString InfoPathOf(const QString& lockPath) { return lockPath + QStringLiteral(".info"); }

// Windows file names ignore case, so the same owner folder may arrive in another spelling there.
bool SamePath(const QString& a, const QString& b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// Brings different spellings of a path to one form, "/data/x/../SIM1" to "/data/SIM1", so that
// owner tags can be compared as text. Symbolic links are not resolved.
QString CleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The process holding the lock and what it does; false while the lock file names no process.
bool ReadHolder(const QLockFile& lock, const QString& lockPath, TWriterLock::THolder& holder)
{
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app) || pid == 0)
        return false;
    holder.Pid = pid;
    QFile info(InfoPathOf(lockPath));
    if (info.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = info.readAll().split('\n');
        // The info file may be left from an earlier holder or not be written yet, so its activity
        // counts only when its first line is the process id found in the lock file.
        // "4711\nimporting\n" splits into "4711", "importing" and an empty part.
        if (lines.size() >= 2 && lines[0].toLongLong() == pid)
            holder.Activity = QString::fromLatin1(lines[1]);
    }
    return true;
}

}  // namespace

// ----------------------------------------------------------------------------- TWriterLock

TWriterLock::TWriterLock(const QString& folder, const QString& lockName)
    : m_path(QDir(folder).filePath(lockName)), m_lock(std::make_unique<QLockFile>(m_path))
{
    // Only a holder that is gone makes a lock stale, whatever its age.
    m_lock->setStaleLockTime(0);
}

TWriterLock::~TWriterLock() { Unlock(); }

bool TWriterLock::TryLock(TWriterActivity activity)
{
    // Forgets the holder of an earlier refusal, which the busy texts would otherwise still name.
    m_holder = THolder();
    // This object already holds the lock; the activity written at the first call stays.
    if (m_lock->isLocked())
        return true;
    // A holder writes its process id just after making the lock file and removes the file when
    // it ends: a lock found without a readable holder is looked at again for a moment before it
    // counts as one that cannot be taken, so a refusal names the process that holds it.
    constexpr int Attempts = 100, PauseMs = 20;
    bool locked = m_lock->tryLock(0);
    // After the first try come at most 99 more with 20 ms before each, so a refusal takes about
    // two seconds at worst.
    for (int attempt = 1; !locked && attempt < Attempts; ++attempt) {
        // An error other than "held by another", such as a missing folder, is not cured by waiting
        // and leaves the process id 0. A readable holder also ends the tries, with m_holder filled
        // for the message.
        if (m_lock->error() != QLockFile::LockFailedError || ReadHolder(*m_lock, m_path, m_holder))
            return false;
        QThread::msleep(PauseMs);
        locked = m_lock->tryLock(0);
    }
    if (!locked)
        return false;
    // The activity is told to the writers that are refused; a stale text is overwritten.
    QFile info(InfoPathOf(m_path));
    // Failing to write this file does not fail the lock; refused writers then see the process
    // without its activity.
    if (info.open(QIODevice::WriteOnly | QIODevice::Truncate))
        info.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' + ActivityWord(activity).toLatin1() + '\n');
    return true;
}

void TWriterLock::Unlock()
{
    if (!m_lock->isLocked())
        return;
    // Removed while the lock is still held: after unlock() another writer may already have written
    // its own info file, which this would delete.
    QFile::remove(InfoPathOf(m_path));
    m_lock->unlock();
}

bool TWriterLock::IsLocked() const { return m_lock->isLocked(); }

// Meant for the moment after a failed TryLock(), which fills m_holder. An empty or unknown
// activity falls through to the last text, which names the process alone.
QString TWriterLock::BusyText() const
{
    if (m_holder.Pid == 0)
        return _("device is busy (its lock file cannot be taken: %1)").arg(QDir::toNativeSeparators(m_path));
    if (m_holder.Activity == QLatin1String("downloading"))
        return _("device is busy (downloading in process %1)").arg(m_holder.Pid);
    if (m_holder.Activity == QLatin1String("importing"))
        return _("device is busy (importing in process %1)").arg(m_holder.Pid);
    if (m_holder.Activity == QLatin1String("deleting"))
        return _("device is busy (being deleted in process %1)").arg(m_holder.Pid);
    if (m_holder.Activity == QLatin1String("referencing"))
        return _("device is busy (a reference is made in process %1)").arg(m_holder.Pid);
    return _("device is busy (in process %1)").arg(m_holder.Pid);
}

QString TWriterLock::ImportBusyText() const
{
    if (m_holder.Pid == 0)
        return _("The data folder cannot be locked for the import: %1").arg(QDir::toNativeSeparators(m_path));
    return _("Another import is running (process %1). Please try again when it has finished.").arg(m_holder.Pid);
}

// ------------------------------------------------------------------------------ work folders

QStringList WorkFolders::Existing(const QString& root, const QString& base)
{
    QStringList found;
    const QDir dir(root);
    // For the base "import" this finds "import" and "import-a1B2c3" but not "imports". A missing
    // root gives an empty list.
    for (const QString& name : dir.entryList({base, base + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        found << dir.filePath(name);
    found.sort();
    return found;
}

void WorkFolders::Remove(const QString& dir)
{
    // An empty path would make QDir mean the current directory, and that would be deleted with all
    // it holds.
    if (!dir.isEmpty())
        QDir(dir).removeRecursively();
}

QString WorkFolders::Claim(const QString& root, const QString& base, const QString& owner, const QString& reuseMarker,
                           bool* reused)
{
    if (reused)
        *reused = false;
    const QString ownerPath = CleanAbsolute(owner);
    // A missing, unreadable or empty tag file gives an empty string in each case.
    auto tagOf = [](const QString& dir) {
        QFile f(QDir(dir).filePath(QString::fromLatin1(OwnerTagName)));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    auto writeTag = [&](const QString& dir) {
        QFile f(QDir(dir).filePath(QString::fromLatin1(OwnerTagName)));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ownerPath.toUtf8()) < 0)
            throw EFileError(_("Could not create the file") + QStringLiteral(": ") + QDir::toNativeSeparators(f.fileName()),
                             f.fileName());
    };

    // This owner's folders; the interrupted one to take again is the newest marked.
    QStringList ours;
    QString chosen;
    QDateTime chosenTime;
    for (const QString& dir : Existing(root, base)) {
        const QString tag = tagOf(dir);
        // An untagged folder with a suffix is left alone, since another run may have just made it
        // and not yet written its tag.
        const bool legacy = tag.isEmpty() && QFileInfo(dir).fileName() == base;
        if (!legacy && !SamePath(tag, ownerPath))
            continue;  // another owner's, or one whose tag is not written yet
        ours << dir;
        if (reuseMarker.isEmpty())
            continue;
        const QFileInfo marker(QDir(dir).filePath(reuseMarker));
        // The marker file's time decides, not the folder's. With equal times the first folder in
        // sorted order stays chosen.
        if (marker.exists() && (chosen.isEmpty() || marker.lastModified() > chosenTime)) {
            chosen = dir;
            chosenTime = marker.lastModified();
        }
    }
    // With markers of 10:00 in A and 11:00 in B and none in C, B is kept while A and C go. Without
    // a reuse marker nothing is chosen, so all of this owner's folders go.
    for (const QString& dir : ours)
        if (dir != chosen)
            Remove(dir);
    if (!chosen.isEmpty()) {
        // Gives an untagged folder its tag, so that later runs recognise it by owner.
        writeTag(chosen);
        if (reused)
            *reused = true;
        return chosen;
    }

    if (!QDir().mkpath(root))
        throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + QDir::toNativeSeparators(root), root);
    // The six X become random characters and the folder is made at once, so runs of several owners
    // under one root get separate folders.
    QTemporaryDir made(QDir(root).filePath(base + QStringLiteral("-XXXXXX")));
    if (!made.isValid())
        throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + QDir::toNativeSeparators(root) +
                             QStringLiteral(" (") + made.errorString() + QLatin1Char(')'),
                         root);
    // Otherwise the destructor of made would delete the folder on return, before the caller could
    // use it.
    made.setAutoRemove(false);
    writeTag(made.path());
    return made.path();
}

// --------------------------------------------------------------------------- left temp files

int RemoveLeftTempFiles(const QString& deviceDir)
{
    int removed = 0;
    auto clean = [&](const QString& folder) {
        const QDir dir(folder);
        // Applied to the device folder and its direct subfolders, no deeper. A file that cannot be
        // deleted stays and is not counted.
        for (const QString& name : dir.entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden))
            removed += QFile::remove(dir.filePath(name)) ? 1 : 0;
    };
    clean(deviceDir);
    for (const QString& sub : QDir(deviceDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        clean(QDir(deviceDir).filePath(sub));
    return removed;
}
