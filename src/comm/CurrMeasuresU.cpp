/*
 * Polls the network devices for their current readings and keeps the results for display.
 * SyncDevices builds the polled list from the configured devices; a scheduler thread wakes at each
 * interval or on request and starts one short-lived thread for every device that has none running.
 * Such a poll tests presence if needed, refreshes the channel settings now and then, fetches the
 * readings and adds them to the channels' ring buffers. An ended poll goes to the scheduler for
 * deletion, and its outcome to the main thread through a queued call. Devices are held by shared
 * pointers, so removal from the list never frees one in use.
 */
#include "comm/CurrMeasuresU.h"
#include "comm/CurrentRequests.h"
#include "comm/HttpClient.h"
#include "core/FormatU.h"
#include "core/NumberMask.h"
#include "core/Translate.h"
#include <QAbstractEventDispatcher>
#include <QLocale>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace {
constexpr uint PollStackBytes = 512 * 1024;

// A poll runs no event loop; without a dispatcher of its own, its thread would make (and
// tear down) the platform's full one, with its file descriptors, at every poll.
class TNoEventDispatcher : public QAbstractEventDispatcher {
public:
    // With these empty overrides no timer or socket notifier registered in a poll's thread ever
    // fires, so code that runs in a poll must use blocking calls and not wait for events.
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};

// The steady clock keeps the settings interval right when the wall clock is set. Only differences
// between two ticks have a meaning.
qint64 TickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// ---------------------------------------------------------------------------------------
QString CurrMeasNumberText(double value, const QString& precision)
{
    // NaN and the infinities are answered here, so that the mask formatting gets finite numbers
    // only.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    return FormatNumberMask(value, precision, SystemDecimalSeparator(), QLocale::system().groupSeparator().at(0));
}

double CurrMeasShownValue(const TCurrMeasChannelView& ch, TCMValueKind kind)
{
    switch (kind) {
    case cmvLast: return ch.Last.Value;
    case cmvAverage: return ch.Average;
    // An infinite Min means that no reading has set it yet, and a numeric channel then shows Last
    // instead. A two-state channel keeps the infinity, which CurrMeasValueText turns into a label
    // by its sign.
    case cmvMin: return std::isinf(ch.Min.Value) && ch.Format != 1 ? ch.Last.Value : ch.Min.Value;
    case cmvMax: return std::isinf(ch.Max.Value) && ch.Format != 1 ? ch.Last.Value : ch.Max.Value;
    }
    return ch.Last.Value;
}

QString CurrMeasValueText(const TCurrMeasChannelView& ch, TCMValueKind kind, int avgCalcMethod)
{
    const bool twoState = ch.Format == 1;
    // An average of on and off states has no label, so it is replaced by dashes, as it is for any
    // calculation method other than 0.
    if (kind == cmvAverage && (twoState || avgCalcMethod != 0))
        return QStringLiteral("--");
    const double v = CurrMeasShownValue(ch, kind);
    if (twoState)
        return std::isnan(v) ? QString() : (v > 0 ? ch.LabelON : ch.LabelOFF);
    return CurrMeasNumberText(v, ch.Precision);
}

// The test is made on the displayed text, so the wording here and the one GetModeText returns must
// stay identical, translation included.
bool CurrMeasChannelActive(const TCurrMeasChannelView& ch)
{
    return ch.ModeText != _("(inactive)") && ch.ModeText != _("(unknown)");
}

// ---------------------------------------------------------------------------------------
TCurrMeasChSettings::TCurrMeasChSettings(int index)
{
    // ID and number start out equal to the index. ApplySettings later replaces the number but
    // leaves the ID.
    SetID(index);
    SetNum(index);
}

TCurrMeasChannel::TCurrMeasChannel(int index, TMeasurements* storage)
    : m_index(index), m_settings(index), m_buffer(storage)
{
}

// Copies everything under one lock, so settings, extremes and average belong to the same moment
// and the caller can use the view without locking. The average is summed anew at each call, over
// up to 1000 readings.
TCurrMeasChannelView TCurrMeasChannel::View() const
{
    TCurrMeasChannelView v;
    std::lock_guard<std::mutex> lock(m_lock);
    v.Index = m_index;
    v.Num = m_settings.Num();
    v.Name = m_settings.Name();
    v.Mode = m_settings.Mode();
    v.ModeText = m_settings.GetModeText();
    v.ValueUnit = m_settings.ValueUnit();
    v.Format = m_settings.Format();
    v.LabelON = m_settings.LabelON();
    v.LabelOFF = m_settings.LabelOFF();
    v.Precision = m_settings.Precision();
    v.HiValue = m_settings.HiValue();
    v.LoValue = m_settings.LoValue();
    v.Last = m_buffer.Last();
    v.Min = m_buffer.Min();
    v.Max = m_buffer.Max();
    v.Average = m_buffer.Average();
    v.Count = m_buffer.Count();
    return v;
}

std::vector<TMeasurements> TCurrMeasChannel::Readings() const
{
    // Held for the whole walk, because the cursor belongs to the buffer: two callers walking at
    // once would move it under each other.
    std::lock_guard<std::mutex> lock(m_lock);
    // Iterating moves the buffer's cursor, which is no part of its readings.
    TMeasCircularBuffer& b = const_cast<TMeasCircularBuffer&>(m_buffer);
    std::vector<TMeasurements> out;
    out.reserve(static_cast<size_t>(b.Count()));
    for (b.First(); !b.AtEnd(); b.Next())
        out.push_back(b.Current());
    return out;
}

void TCurrMeasChannel::AddReading(double value, TDateTime time)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_buffer.Add(value, time);
}

// The whole row goes in under one lock, so a View never mixes old and new settings.
void TCurrMeasChannel::ApplySettings(const TChannelSettingsRow& row)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_settings.SetNum(row.Num);
    // A row without a name leaves the name the channel already has.
    if (row.HasName)
        m_settings.SetName(row.Name);
    m_settings.SetMode(row.Mode);
    m_settings.SetValueUnit(row.ValueUnit);
    m_settings.SetFormat(row.Format);
    m_settings.SetLabelON(row.LabelON);
    m_settings.SetLabelOFF(row.LabelOFF);
    m_settings.SetHiValue(row.HiValue);
    m_settings.SetLoValue(row.LoValue);
    m_settings.SetPrecision(row.Precision);
}

std::pair<double, double> TCurrMeasChannel::Limits() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // High limit first, then low; the poll unpacks the pair in this order.
    return {m_settings.HiValue(), m_settings.LoValue()};
}

void TCurrMeasChannel::ResetMinMax()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_buffer.ResetMinMax();
}

void TCurrMeasChannel::ResetBuffer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_buffer.Reset();
}

// ---------------------------------------------------------------------------------------
TCurrMeasDevice::TCurrMeasDevice()
    : m_readings(static_cast<TMeasurements*>(
          std::calloc(size_t(MaxChannels) * TMeasCircularBuffer::Capacity, sizeof(TMeasurements))))
{
    // calloc reports failure by a null pointer and does not throw, so the exception is raised
    // here, before a channel gets a slice of the block.
    if (!m_readings)
        throw std::bad_alloc();
    // Each channel gets its own 1000 readings of the block: channel 2, for example, uses items
    // 2000 to 2999.
    for (int i = 0; i < MaxChannels; ++i)
        m_channels[static_cast<size_t>(i)] =
            std::make_unique<TCurrMeasChannel>(i, m_readings.get() + size_t(i) * TMeasCircularBuffer::Capacity);
}

TCurrMeasDevice::~TCurrMeasDevice() = default;

void TCurrMeasDevice::SyncFrom(const TCommonDevice* configured)
{
    std::lock_guard<std::mutex> lock(Lock);
    Assign(configured);
    m_info.SetEndpoint(configured->GetAddress(), configured->NetPort());
    // Raised at every sync, even when the address is unchanged, to mark copies of m_info handed
    // out earlier as outdated.
    ++m_infoGeneration;
}

// Lock is not recursive, so the getters ending in Locked must not be called by code that already
// holds it.
QString TCurrMeasDevice::SerialNoLocked() const
{
    std::lock_guard<std::mutex> lock(Lock);
    return SerialNo();
}

QString TCurrMeasDevice::NameLocked() const
{
    std::lock_guard<std::mutex> lock(Lock);
    return Name();
}

bool TCurrMeasDevice::DownloadingLocked() const
{
    std::lock_guard<std::mutex> lock(Lock);
    return Downloading();
}

// Information and generation are read under the same lock, so the number truly belongs to the
// copy. A caller that will not store anything back may leave generation null.
TWebDeviceInfo TCurrMeasDevice::InfoCopy(quint64* generation) const
{
    std::lock_guard<std::mutex> lock(Lock);
    if (generation)
        *generation = m_infoGeneration;
    return m_info;
}

void TCurrMeasDevice::StoreInfo(const TWebDeviceInfo& info, quint64 generation)
{
    std::lock_guard<std::mutex> lock(Lock);
    // A poll that copied generation 4 while a sync has since made it 5 worked with the old
    // endpoint, and its result is dropped.
    if (generation == m_infoGeneration)
        m_info = info;
}

THttpClient& TCurrMeasDevice::PollClient()
{
    // Made at the first poll and kept for later ones. There is no lock here: it relies on
    // StartPolls running no more than one poll per device.
    if (!m_pollClient)
        m_pollClient = std::make_unique<THttpClient>();
    return *m_pollClient;
}

void TCurrMeasDevice::ResetMinMax()
{
    // Each channel is locked on its own, so a poll running at the same time may add a reading to
    // one channel before its reset and to another after it.
    for (auto& ch : m_channels)
        ch->ResetMinMax();
}

void TCurrMeasDevice::ResetBuffers()
{
    for (auto& ch : m_channels)
        ch->ResetBuffer();
}

// ---------------------------------------------------------------------------------------
std::vector<TCurrMeasDevicePtr> TCurrMeasDevices::Items() const
{
    // The caller gets a copy of the list and can walk it without the lock, while other threads add
    // or remove devices.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
}

int TCurrMeasDevices::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_items.size());
}

TCurrMeasDevicePtr TCurrMeasDevices::FindBySerial(const QString& serial) const
{
    // Walks a copy, so that a device's Lock is never taken while the list lock is held.
    for (const auto& d : Items())
        if (d->SerialNoLocked().compare(serial, Qt::CaseInsensitive) == 0)
            return d;
    return nullptr;
}

// The pointer is only compared and never followed, so it may belong to a device that is already
// gone.
TCurrMeasDevicePtr TCurrMeasDevices::Find(const TCurrMeasDevice* device) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& d : m_items)
        if (d.get() == device)
            return d;
    return nullptr;
}

void TCurrMeasDevices::Add(const TCurrMeasDevicePtr& device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.push_back(device);
}

void TCurrMeasDevices::Remove(const TCurrMeasDevice* device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [device](const auto& d) { return d.get() == device; }),
                  m_items.end());
    // The current device must not outlast its place in the list, or it would stay selected after
    // its removal.
    if (m_current.get() == device)
        m_current.reset();
}

TCurrMeasDevicePtr TCurrMeasDevices::CurrentDevice() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_current;
}

void TCurrMeasDevices::SetCurrentDevice(const TCurrMeasDevicePtr& device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_current = device;
}

// ---------------------------------------------------------------------------------------
void TWaitEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The flag stays set until a Wait or Reset clears it, so a Set that comes before the Wait
        // is not lost. Several Sets before one Wait count as one.
        m_set = true;
    }
    m_changed.notify_all();
}

void TWaitEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_set = false;
}

// A negative time waits without limit; false means that the time ran out.
bool TWaitEvent::Wait(int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto isSet = [this] { return m_set; };
    if (ms < 0)
        m_changed.wait(lock, isSet);
    else if (!m_changed.wait_for(lock, std::chrono::milliseconds(ms), isSet))
        return false;
    // Cleared under the lock, so when Set wakes several waiters of an automatic event only one
    // gets through and the others go on waiting.
    if (!m_manual)
        m_set = false;
    return true;
}

// ---------------------------------------------------------------------------------------
TCMAskDeviceThr::TCMAskDeviceThr(TCMAskDevicesThr& owner, TCurrMeasDevicePtr device)
    : m_owner(owner), m_device(std::move(device))
{
}

void TCMAskDeviceThr::run()
{
    Poll();
    if (m_result != 0 && !m_device->Removed.load())
        m_device->NeedsPresence = true;  // before the next cycle may start a poll of it
    // Must stay the last step: it hands this object over to be waited for and deleted.
    m_owner.PollFinished(this);
}

void TCMAskDeviceThr::Poll()
{
    // Stands for failure until the last line of the method, so every early return counts as a
    // failed poll.
    m_result = -1;
    TCurrMeasDevice& d = *m_device;
    // Besides testing the flag it records Stopped as the reason, so it is called only where a true
    // result ends the poll.
    const auto stopped = [this] {
        if (!Stop.load())
            return false;
        m_failure = TPollFailure::Stopped;
        return true;
    };
    if (stopped())
        return;
    quint64 generation = 0;
    // Works on a copy, so that the device's Lock is not held during network requests, which would
    // block everyone who asks for its name or serial number.
    TWebDeviceInfo info = d.InfoCopy(&generation);
    TSyncElements* gate = m_owner.m_gate;
    THttpClient& client = d.PollClient();

    if (d.NeedsPresence.load()) {
        const bool present = PresenceTest(info, gate, &Stop, &client);
        info.FirmwareNumber();  // worked out here once and kept, not at every poll
        // Stored before the stop test, so that what the presence test found out is kept even when
        // the poll ends here.
        d.StoreInfo(info, generation);
        if (stopped())
            return;
        // An absent device keeps the flag, and its next poll begins with the presence test again.
        d.NeedsPresence = !present;
        if (!present) {
            m_failure = TPollFailure::Absent;
            return;
        }
    }
    // Read once, so that the settings and the readings of one poll are asked for in the same style
    // even if the option changes in between.
    const bool forceOld = m_owner.ForceOldRequests.load();
    const int firmware = info.FirmwareNumber();

    const qint64 last = d.LastSettingsTick.load();
    // A negative tick means that the settings have not been asked for yet.
    if (last < 0 || TickMs() - last > TCurrMeasDevice::SettingsEveryMs) {
        if (stopped())
            return;
        QString text = RequestDeviceText(info.Host, info.Port, ChannelSettingsPath(firmware, forceOld), gate, &Stop, &client);
        // Stored before the answer is looked at, so a failed request starts the interval anew just
        // as a good one does.
        d.LastSettingsTick = TickMs();
        if (text.isEmpty()) {
            // A stopped request can also come back empty; asking first keeps the reason Stopped
            // from being replaced by an empty answer.
            if (!stopped())
                m_failure = TPollFailure::SettingsEmpty;
            return;
        }
        // The same text as last time needs no parsing and leaves the channels as they are.
        if (text != d.LastSettingsText) {
            const TSettingsAnswer answer = ParseChannelSettings(text, TCurrMeasDevice::MaxChannels);
            // Rows belong to channels by position. Those read from an answer that turns out bad
            // are applied too.
            for (size_t i = 0; i < answer.Rows.size(); ++i)
                d.Channel(static_cast<int>(i))->ApplySettings(answer.Rows[i]);
            // After a bad answer the kept text is emptied, so the same bad text is parsed and
            // reported again and not passed over as unchanged.
            d.LastSettingsText = answer.Ok ? std::move(text) : QString();
            if (!answer.Ok) {
                m_failure = TPollFailure::SettingsBad;
                return;
            }
        }
    }

    if (stopped())
        return;
    // Taken once before the request, so all channels of this answer carry the same time, that of
    // asking and not of arrival.
    const TDateTime time = Now();
    const QString text = RequestDeviceText(info.Host, info.Port, CurrentReadingsPath(firmware, forceOld), gate, &Stop, &client);
    if (text.isEmpty()) {
        if (!stopped())
            m_failure = TPollFailure::ReadingsEmpty;
        return;
    }
    const TReadingsAnswer answer = ParseCurrentReadings(
        text,
        [&d](int i) {
            // Read for each channel while parsing, so limits that the settings step has just
            // applied already count for these readings.
            const auto [hi, lo] = d.Channel(i)->Limits();
            TChannelLimits l;
            l.HiValue = hi;
            l.LoValue = lo;
            return l;
        },
        TCurrMeasDevice::MaxChannels);
    const int lines = static_cast<int>(answer.Values.size());
    for (int i = 0; i < lines; ++i)
        d.Channel(i)->AddReading(answer.Values[static_cast<size_t>(i)], time);
    int count = d.ChannelCount.load();
    // Raises the count and never lowers it: 8 lines after a count of 4 make it 8, 2 lines after
    // that leave it at 8. A failed exchange reloads count, and the loop compares again.
    while (lines > count && !d.ChannelCount.compare_exchange_weak(count, lines)) {
    }
    if (!answer.Ok) {
        m_failure = TPollFailure::ReadingsBad;
        return;
    }
    m_result = 0;
}

// ---------------------------------------------------------------------------------------
TCMAskDevicesThr::TCMAskDevicesThr(TDevices* configured, TSyncElements* gate, int intervalMs, QObject* parent)
    : QThread(parent), m_configured(configured), m_gate(gate)
{
    setObjectName(QStringLiteral("TCurrMeasuresThr"));
    m_interval = intervalMs;
}

// Qt does not allow a running QThread to be destroyed, so the scheduler and its polls have to end
// first. Queued calls of HandlePollEnds that are still pending are dropped with the object.
TCMAskDevicesThr::~TCMAskDevicesThr() { Shutdown(); }

bool TCMAskDevicesThr::Eligible(const TCommonDevice* device)
{
    // Null is a normal argument: SyncDevices passes it for a device that is no longer configured.
    return device && device->Checked() && device->NetSrvAct() && device->NetCMAct();
}

// The first pass adds or updates the eligible devices, the second takes out those no longer
// eligible. A device already listed keeps its object, and with it its readings. Without a
// configured list all devices are taken out.
void TCMAskDevicesThr::SyncDevices()
{
    if (m_configured) {
        for (const TDevice* cfg : *m_configured) {
            if (!Eligible(cfg))
                continue;
            TCurrMeasDevicePtr d = m_devices.FindBySerial(cfg->SerialNo());
            if (!d) {
                d = std::make_shared<TCurrMeasDevice>();
                // Filled in before it joins the list, so the scheduler thread never meets a device
                // without an endpoint.
                d->SyncFrom(cfg);
                m_devices.Add(d);
            } else {
                d->SyncFrom(cfg);
            }
            // The endpoint may have changed, so an earlier presence test no longer counts.
            d->NeedsPresence = true;
            // Eligible again before its last poll ended: it stays.
            d->Removed = false;
        }
    }
    const std::vector<TCurrMeasDevicePtr> items = m_devices.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const TCurrMeasDevicePtr& d = *it;
        const TDevice* cfg = m_configured ? m_configured->FindBySerial(d->SerialNoLocked()) : nullptr;
        if (Eligible(cfg))
            continue;
        // Set before the running polls are searched, so that StartPolls passes the device over
        // from here on.
        d->Removed = true;
        bool running = false;
        {
            std::lock_guard<std::mutex> lock(m_pollsLock);
            for (TCMAskDeviceThr* p : m_running)
                if (p->Device() == d) {
                    p->Stop = true;
                    running = true;
                }
        }
        // A device with a running poll stays listed until HandlePollEnds handles the end of that
        // poll.
        if (!running)
            m_devices.Remove(d.get());
    }
    emit DevicesChanged();
    m_wake.Set();
}

void TCMAskDevicesThr::MeasureNow() { m_wake.Set(); }

void TCMAskDevicesThr::SetInterval(int ms)
{
    // Only a real change wakes the scheduler. The wake is needed because it may be in a wait
    // without limit: going from 0 to 1000 would otherwise have no effect.
    if (m_interval.exchange(ms) != ms)
        m_wake.Set();
}

bool TCMAskDevicesThr::IsPolling(const TCurrMeasDevice* device) const
{
    std::lock_guard<std::mutex> lock(m_pollsLock);
    // A poll counts until PollFinished takes it out of m_running; its thread may live a little
    // longer, but it is done with the device by then.
    return std::any_of(m_running.begin(), m_running.end(), [device](const TCMAskDeviceThr* p) { return p->Device().get() == device; });
}

int TCMAskDevicesThr::RunningPolls() const
{
    std::lock_guard<std::mutex> lock(m_pollsLock);
    return static_cast<int>(m_running.size());
}

void TCMAskDevicesThr::run()
{
    while (!m_terminated.load()) {
        ReapEnded();
        StartPolls();
        const int interval = m_interval.load();
        // An interval of 0 or less waits until MeasureNow, SyncDevices, SetInterval or Shutdown
        // sets the event. The time counts from the start of the polls, and a device still being
        // polled simply misses the cycle.
        m_wake.Wait(interval > 0 ? interval : -1);
    }
    StopAll();
    if (!m_allEnded.Wait(ShutdownLimitMs)) {
        // A poll stuck beyond every time-out: it is killed so that the program can end.
        std::vector<TCMAskDeviceThr*> stuck;
        {
            std::lock_guard<std::mutex> lock(m_pollsLock);
            // Once taken out of m_running, a poll that still ends by itself is not found by
            // PollFinished and does not enter m_ended, so it is not deleted twice.
            stuck.swap(m_running);
        }
        for (TCMAskDeviceThr* p : stuck) {
            p->terminate();
            // terminate may return before the thread has ended, and the object must not be deleted
            // earlier.
            p->wait();
            delete p;
            ++m_killed;
        }
        m_allEnded.Set();
    }
    ReapEnded();
}

void TCMAskDevicesThr::StartPolls()
{
    for (const TCurrMeasDevicePtr& d : m_devices.Items()) {
        if (m_terminated.load())
            return;
        // Only the scheduler thread starts polls, so no other one can begin for this device
        // between this test and the registration below.
        if (d->Removed.load() || IsPolling(d.get()))
            continue;
        try {
            // Devices not yet known to be present, or busy with a download, give way to the
            // others.
            const QThread::Priority priority =
                d->NeedsPresence.load() || d->DownloadingLocked() ? QThread::LowPriority : QThread::NormalPriority;
            auto* poll = new TCMAskDeviceThr(*this, d);
            // A small stack: the C library keeps the stacks of ended threads for the next ones
            // only up to a total size, and 50 polls a second on fresh 8 MiB stacks spend more on
            // mapping and unmapping them than on asking.
            poll->setStackSize(PollStackBytes);
            poll->setEventDispatcher(new TNoEventDispatcher);  // the thread frees it
            {
                std::lock_guard<std::mutex> lock(m_pollsLock);
                // Registered before the start, because a quick poll could otherwise end before
                // PollFinished can find it. The event is reset under the same lock, which keeps it
                // in step with m_running.
                m_running.push_back(poll);
                m_allEnded.Reset();
            }
            poll->start(priority);
        } catch (const std::exception&) {
            // That device waits for the next cycle.
        }
    }
}

void TCMAskDevicesThr::StopAll()
{
    std::lock_guard<std::mutex> lock(m_pollsLock);
    // This only asks: a poll ends when it, or the request it passed the flag to, next looks at it.
    for (TCMAskDeviceThr* p : m_running)
        p->Stop = true;
}

void TCMAskDevicesThr::PollFinished(TCMAskDeviceThr* poll)
{
    std::lock_guard<std::mutex> lock(m_pollsLock);
    const auto it = std::find(m_running.begin(), m_running.end(), poll);
    // Not found means that the scheduler gave up on this poll and deletes it itself.
    if (it != m_running.end()) {
        m_running.erase(it);
        m_ended.push_back(poll);
    }
    // The rest belongs to the main thread; posted, not waited for, so that a main thread
    // that is shutting the poller down never waits on a poll that waits on it. The end goes
    // over in m_pollEnds, under our lock, and the call by name: the thread checker cannot
    // see the order Qt's own queue gives. Posted before the lock is let go: the last thing
    // this poll does with the poller is under the lock that its reaping takes.
    m_pollEnds.push_back({poll->Device(), poll->Result() == 0, poll->Failure()});
    QMetaObject::invokeMethod(this, "HandlePollEnds", Qt::QueuedConnection);
    if (m_running.empty())
        m_allEnded.Set();
}

void TCMAskDevicesThr::HandlePollEnds()
{
    // Every ended poll posts one call, but each call empties the queue, so a later one may find
    // nothing to do.
    for (;;) {
        TPollEnd end;
        {
            std::lock_guard<std::mutex> lock(m_pollsLock);
            if (m_pollEnds.empty())
                return;
            end = std::move(m_pollEnds.front());
            m_pollEnds.pop_front();
        }
        // Emitted without the lock, so a slot may call IsPolling or SyncDevices. The shared
        // pointer in end keeps the device alive meanwhile.
        emit PollEnded(end.Device.get(), end.Ok, end.Failure);
        // Checked after the signal: a sync may have made the device eligible again, or it may have
        // left the list already.
        if (end.Device->Removed.load() && m_devices.Find(end.Device.get())) {
            m_devices.Remove(end.Device.get());
            emit DevicesChanged();
        }
    }
}

void TCMAskDevicesThr::ReapEnded()
{
    std::vector<TCMAskDeviceThr*> ended;
    {
        std::lock_guard<std::mutex> lock(m_pollsLock);
        // Taken over in one step, so that the waiting below happens without the lock and other
        // polls can finish meanwhile.
        ended.swap(m_ended);
    }
    for (TCMAskDeviceThr* p : ended) {
        p->wait();
        delete p;
    }
}

void TCMAskDevicesThr::Shutdown()
{
    // The destructor calls this again after an explicit shutdown. Not for the scheduler thread
    // itself, which cannot wait for its own end.
    if (m_shutDown)
        return;
    m_shutDown = true;
    // Set before the wake, so that the scheduler sees it as soon as its wait returns and does not
    // begin another cycle.
    m_terminated = true;
    m_wake.Set();
    if (isRunning())
        wait();
    else {
        // Never started: polls cannot exist, but be tidy.
        StopAll();
    }
    ReapEnded();
}
