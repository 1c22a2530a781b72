/*
 * Each poll turns the lister's volume roots into a set, compares it with the set kept from the
 * previous poll and emits one signal per newcomer; the timer and direct callers take the same
 * path.
 */
#include "import/DriveWatcher.h"
#include "import/ExportFolder.h"
#include <QDir>
#include <QStorageInfo>

TDriveWatcher::TDriveWatcher(QObject* parent) : QObject(parent), m_lister(&TDriveWatcher::MountedVolumeRoots)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
}

QStringList TDriveWatcher::MountedVolumeRoots()
{
    QStringList roots;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            roots << v.rootPath();
    return roots;
}

void TDriveWatcher::Start(int intervalMs)
{
    // Dropping the old set makes the next poll a fresh baseline, so drives attached while stopped
    // are not reported.
    m_known.clear();
    m_primed = false;
    Poll();
    m_timer.start(intervalMs);
}

void TDriveWatcher::Stop()
{
    m_timer.stop();
}

QStringList TDriveWatcher::Poll()
{
    QSet<QString> now;
    for (const QString& r : m_lister())
        now.insert(QDir::cleanPath(r));
    QStringList added;
    if (m_primed) {
        for (const QString& r : now)
            if (!m_known.contains(r))
                added << r;
        added.sort();
    }
    // Stored before the signals go out, so a slot that calls Poll again does not get the same
    // drives twice.
    m_known = now;
    m_primed = true;
    for (const QString& root : added)
        emit DriveAttached(root, FindDriveExport(root));
    return added;
}
