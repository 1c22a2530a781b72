#pragma once
#include "comm/AutoDownloadList.h"
#include "comm/CronPlan.h"
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

// What the firing handler needs to know of the device an event is registered for.
struct TAutoDownloadDeviceState {
    bool exists = false;  // a configured device with the event's serial number
    bool netSrvAct = false;
    bool netAutoLDL = false;
    bool downloading = false;
};
// True when a firing should start an automatic download: the device still exists, is
// network-enabled and set to download automatically, and no download of it runs (a firing
// during a download is dropped; nothing is caught up later).
bool ShouldStartAutoDownload(const TAutoDownloadDeviceState& device);

// A firing handler for TAutoDownloadList: looks the device up by serial number and calls
// startDownload (an automatic download of all logs, no dialogs) when ShouldStartAutoDownload.
std::function<void(const QString&)> MakeAutoDownloadHandler(
    std::function<TAutoDownloadDeviceState(const QString& serial)> lookup,
    std::function<void(const QString& serial)> startDownload);

// The scheduled plan events, one per device, registered under the serial number. Each
// running event waits on a single-shot QTimer for its next firing time and, unless paused,
// calls the firing handler with its serial number; a paused event lets its times pass
// without firing. Waits are armed in chunks of at most a minute, so long waits never
// overflow the timer and a suspended machine is caught up with soon after it wakes.
//
// Main thread only (the thread that owns the object); the list owns its events and timers.
// The handler may create, re-plan or remove events, this one included.
class TAutoDownloadList : public QObject, public IAutoDownloadList {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& serial)>;

    explicit TAutoDownloadList(QObject* parent = nullptr);
    ~TAutoDownloadList() override;

    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // The wall clock the events read, as milliseconds since the epoch (the system clock
    // unless replaced; tests replace it to stand for a clock that was set).
    using Clock = std::function<qint64()>;
    void SetClock(Clock clock);

    bool HasEvent(const QString& serial) const override;
    void CreateEvent(const QString& serial) override;
    void RemoveEvent(const QString& serial) override;
    void RenameEvent(const QString& oldSerial, const QString& newSerial) override;
    void SetPlan(const QString& serial, const QString& plan) override;
    bool IsRunning(const QString& serial) const override;
    void Start(const QString& serial) override;
    bool IsPaused(const QString& serial) const override;
    void Pause(const QString& serial) override;
    void Resume(const QString& serial) override;
    void RecomputeAll() override;

    // Beyond the interface: inspection for the user interface, corvanectl and tests.
    QStringList Serials() const;
    QString Plan(const QString& serial) const;           // empty when no plan was accepted
    TDateTime NextFireTime(const QString& serial) const;  // 0: not running or never again
    void Stop(const QString& serial);
    void Clear();
    // Creates a clock watcher owned by the list that runs RecomputeAll whenever the system
    // clock is set; false where the platform gives no such notice to the watcher (Windows:
    // the main window's time-change handler calls RecomputeAll itself).
    bool WatchClockChanges();

signals:
    // After the handler, for every firing of an event that is not paused.
    void Fired(const QString& serial);

private:
    struct TEvent {
        quint64 id = 0;  // never reused, so a timer never reaches a newer event
        QString serial;
        std::optional<TCronPlan> plan;
        bool running = false;
        bool paused = false;
        TDateTime next = 0;   // 0: no firing time
        qint64 nextMs = 0;    // the same as milliseconds since the epoch
        QTimer* timer = nullptr;
    };
    qint64 NowMs() const { return m_clock(); }
    TDateTime NowTime() const;
    TEvent* Find(const QString& serial) const;
    TEvent* FindById(quint64 id) const;
    void Schedule(TEvent& e, TDateTime after);
    void Arm(TEvent& e);
    void OnTimer(quint64 id);

    std::map<QString, std::unique_ptr<TEvent>> m_events;
    Handler m_handler;
    Clock m_clock;
    quint64 m_lastId = 0;
};
