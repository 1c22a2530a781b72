#pragma once
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

// Reports drives attached while the program runs. The mounted volumes are polled on a timer;
// a root path that was not mounted at the previous poll is a new drive. Its root and the
// folders directly under it are searched for a raw export's log list ("main_log" + ".*_logs");
// the folder whose list file is newest is reported for preselection in the folder dialog.
// Removals are only forgotten, never reported.
//
// Thread: main thread (QTimer). The first poll, at Start(), only learns what is mounted.
class TDriveWatcher : public QObject {
    Q_OBJECT
public:
    using TVolumeLister = std::function<QStringList()>;

    explicit TDriveWatcher(QObject* parent = nullptr);

    // Where the root paths come from; the default lists the ready volumes of QStorageInfo.
    void SetVolumeLister(TVolumeLister lister) { m_lister = std::move(lister); }
    static QStringList MountedVolumeRoots();

    void Start(int intervalMs = 2000);
    void Stop();
    bool IsActive() const { return m_timer.isActive(); }
    // One poll now (the timer calls it); returns the roots found new.
    QStringList Poll();

signals:
    // A new drive; exportFolder is the preselected folder, empty when the drive holds none.
    void DriveAttached(const QString& root, const QString& exportFolder);

private:
    TVolumeLister m_lister;
    QSet<QString> m_known;
    bool m_primed = false;
    QTimer m_timer;
};
