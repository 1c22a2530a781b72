#pragma once
#include <QObject>

class QSocketNotifier;

// Reports that the system clock was set (by the user, by time synchronisation in a step),
// so that plan events can compute their next firing times again.
// On Linux a timerfd armed on the wall clock with cancel-on-set wakes up when the clock is
// set; on Windows the main window receives the system's time-change message and calls
// the same slot itself (the watcher is then inactive).
// Main thread only (the thread that owns it); it owns its descriptor and notifier.
class TClockWatcher : public QObject {
    Q_OBJECT
public:
    explicit TClockWatcher(QObject* parent = nullptr);
    ~TClockWatcher() override;

    // True when the watcher receives clock-set notices of its own.
    bool IsActive() const { return m_fd >= 0; }

signals:
    void ClockChanged();

private:
    void Arm();
    void OnReadable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};
