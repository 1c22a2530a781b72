/*
 * Keeps one timed download event for each serial number and calls the handler when its cron plan
 * comes due. Schedule finds the next firing time, Arm waits for it in pieces of at most MaxWaitMs,
 * and OnTimer either waits again or plans the following time and fires. Events are found by serial
 * from outside but by id from their timers. The clock is replaceable, and any change to it must
 * lead to RecomputeAll.
 */
#include "comm/AutoDownloadListU.h"
#include "comm/ClockWatcher.h"
#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace {
// Longest single wait; later times are reached by waiting again.
constexpr qint64 MaxWaitMs = 60 * 1000;
}

bool ShouldStartAutoDownload(const TAutoDownloadDeviceState& device)
{
    return device.exists && device.netSrvAct && device.netAutoLDL && !device.downloading;
}

std::function<void(const QString&)> MakeAutoDownloadHandler(
    std::function<TAutoDownloadDeviceState(const QString& serial)> lookup,
    std::function<void(const QString& serial)> startDownload)
{
    // The device is looked up at the moment of firing, so a device that was removed, switched off
    // or already downloading since the planning is not started.
    return [lookup = std::move(lookup), startDownload = std::move(startDownload)](const QString& serial) {
        if (ShouldStartAutoDownload(lookup(serial)))
            startDownload(serial);
    };
}

TAutoDownloadList::TAutoDownloadList(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

void TAutoDownloadList::SetClock(Clock clock)
{
    m_clock = std::move(clock);
    // The stored firing times were computed with the old clock and would no longer fit.
    RecomputeAll();
}

TDateTime TAutoDownloadList::NowTime() const
{
    return FromQDateTime(QDateTime::fromMSecsSinceEpoch(NowMs()));
}

TAutoDownloadList::~TAutoDownloadList()
{
    Clear();
}

TAutoDownloadList::TEvent* TAutoDownloadList::Find(const QString& serial) const
{
    const auto it = m_events.find(serial);
    return it == m_events.end() ? nullptr : it->second.get();
}

// A timer knows its event by id because the serial can change in RenameEvent, and a new event may
// later take the same serial.
TAutoDownloadList::TEvent* TAutoDownloadList::FindById(quint64 id) const
{
    for (const auto& [serial, e] : m_events)
        if (e->id == id)
            return e.get();
    return nullptr;
}

bool TAutoDownloadList::HasEvent(const QString& serial) const
{
    return Find(serial) != nullptr;
}

void TAutoDownloadList::CreateEvent(const QString& serial)
{
    if (Find(serial))
        return;
    auto e = std::make_unique<TEvent>();
    e->id = ++m_lastId;
    e->serial = serial;
    e->timer = new QTimer(this);
    e->timer->setSingleShot(true);
    e->timer->setTimerType(Qt::PreciseTimer);
    // The connection captures the number and not the event's address: after a removal the lookup
    // finds nothing, where a pointer would dangle.
    const quint64 id = e->id;
    connect(e->timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    m_events.emplace(serial, std::move(e));
}

void TAutoDownloadList::RemoveEvent(const QString& serial)
{
    const auto it = m_events.find(serial);
    if (it == m_events.end())
        return;
    // The timer may be the one whose timeout is being handled right now.
    QTimer* timer = it->second->timer;
    timer->stop();
    timer->disconnect(this);
    timer->deleteLater();
    m_events.erase(it);
}

void TAutoDownloadList::RenameEvent(const QString& oldSerial, const QString& newSerial)
{
    if (oldSerial == newSerial || !Find(oldSerial))
        return;
    // Clears the target key first; otherwise the insert below would be refused and the renamed
    // event lost.
    RemoveEvent(newSerial);
    // Moving the map node keeps the event, its id and its timer, so a wait in progress goes on
    // undisturbed.
    auto node = m_events.extract(oldSerial);
    node.key() = newSerial;
    node.mapped()->serial = newSerial;
    m_events.insert(std::move(node));
}

void TAutoDownloadList::SetPlan(const QString& serial, const QString& plan)
{
    TEvent* e = Find(serial);
    // An equal plan returns early, so repeated calls do not restart the wait.
    if (!e || (e->plan && e->plan->Text() == plan))
        return;
    // Parsed into a separate variable, so a rejected text cannot damage the plan in use.
    std::optional<TCronPlan> parsed = TCronPlan::Parse(plan);
    if (!parsed)
        return;
    e->plan = std::move(parsed);
    if (e->running)
        Schedule(*e, NowTime());
}

bool TAutoDownloadList::IsRunning(const QString& serial) const
{
    const TEvent* e = Find(serial);
    return e && e->running;
}

void TAutoDownloadList::Start(const QString& serial)
{
    TEvent* e = Find(serial);
    if (!e || e->running)
        return;
    // Set even when there is no plan yet: Schedule then leaves the timer idle, and a later SetPlan
    // sees running and schedules.
    e->running = true;
    Schedule(*e, NowTime());
}

void TAutoDownloadList::Stop(const QString& serial)
{
    TEvent* e = Find(serial);
    if (!e)
        return;
    // The plan and the paused flag stay, so Start can take the event up again.
    e->running = false;
    e->next = 0;
    e->timer->stop();
}

bool TAutoDownloadList::IsPaused(const QString& serial) const
{
    const TEvent* e = Find(serial);
    return e && e->paused;
}

void TAutoDownloadList::Pause(const QString& serial)
{
    // Only sets a flag. The timer keeps running and moves from one planned time to the next, but
    // OnTimer does not call the handler; after Resume the next planned time fires.
    if (TEvent* e = Find(serial))
        e->paused = true;
}

void TAutoDownloadList::Resume(const QString& serial)
{
    if (TEvent* e = Find(serial))
        e->paused = false;
}

void TAutoDownloadList::RecomputeAll()
{
    const TDateTime now = NowTime();
    for (auto& [serial, e] : m_events)
        if (e->running)
            Schedule(*e, now);
}

QStringList TAutoDownloadList::Serials() const
{
    QStringList list;
    for (const auto& [serial, e] : m_events)
        list << serial;
    return list;
}

QString TAutoDownloadList::Plan(const QString& serial) const
{
    const TEvent* e = Find(serial);
    return e && e->plan ? e->plan->Text() : QString();
}

TDateTime TAutoDownloadList::NextFireTime(const QString& serial) const
{
    const TEvent* e = Find(serial);
    return e ? e->next : 0;
}

void TAutoDownloadList::Clear()
{
    // The serial passed here is the key inside the node being erased, so RemoveEvent must not read
    // its argument after the erase.
    while (!m_events.empty())
        RemoveEvent(m_events.begin()->first);
}

bool TAutoDownloadList::WatchClockChanges()
{
    // The watcher is a child of this object, so a second call finds it and does not connect twice.
    if (findChild<TClockWatcher*>())
        return true;
    auto* watcher = new TClockWatcher(this);
    if (!watcher->IsActive()) {
        delete watcher;
        return false;
    }
    connect(watcher, &TClockWatcher::ClockChanged, this, &TAutoDownloadList::RecomputeAll);
    return true;
}

void TAutoDownloadList::Schedule(TEvent& e, TDateTime after)
{
    // Stops first, so an event without a plan or a further time is left with no pending timeout
    // and next = 0.
    e.timer->stop();
    e.next = 0;
    e.nextMs = 0;
    if (!e.plan || !e.plan->NextAfter(after, e.next)) {
        e.next = 0;
        return;
    }
    e.nextMs = ToQDateTime(e.next).toMSecsSinceEpoch();
    Arm(e);
}

void TAutoDownloadList::Arm(TEvent& e)
{
    const qint64 remaining = e.nextMs - NowMs();
    // With 150 s left the waits are 60, 60 and 30 s. A time already past gives 0 and fires from
    // the event loop at once. The limit also keeps the value within int.
    e.timer->start(static_cast<int>(std::clamp<qint64>(remaining, 0, MaxWaitMs)));
}

void TAutoDownloadList::OnTimer(quint64 id)
{
    TEvent* e = FindById(id);
    // A timeout can arrive for an event that has since been removed or stopped, or that has no
    // planned time.
    if (!e || !e->running || e->next == 0)
        return;
    if (NowMs() < e->nextMs) {
        Arm(*e);  // an intermediate wait of a long one, or a timer a little early
        return;
    }
    // The following time is set before the handler runs, so a handler that re-plans or
    // removes the event has the last word. After a late wake-up the missed times are
    // skipped: there is no catch-up.
    const QString serial = e->serial;
    const bool paused = e->paused;
    // Searches from the later of the planned time and now. Planned every ten minutes for 10:00 but
    // woken at 10:25, the event goes on with 10:30 and drops 10:10 and 10:20.
    Schedule(*e, std::max(e->next, NowTime()));
    if (paused)
        return;
    // From here on only the local copies are used, since the handler may remove the event and
    // leave e dangling.
    if (m_handler)
        m_handler(serial);
    emit Fired(serial);
}
