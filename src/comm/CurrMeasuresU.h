#pragma once
#include "comm/BuffersU.h"
#include "comm/WebDeviceInfo.h"
#include "config/DevConfLst.h"
#include <QObject>
#include <QThread>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Current measurements: every device with current measurements turned on is polled in the
// background; each channel keeps its recent readings in a ring buffer.
//
// Threads: TCMAskDevicesThr is made, fed (SyncDevices, MeasureNow, SetInterval) and shut down
// on the main thread; its loop runs on its own thread ("TCurrMeasuresThr") and starts one
// TCMAskDeviceThr per device and poll cycle. A poll writes readings and settings into the
// device's channels under each channel's lock; the main thread reads them the same way (View)
// for display. The end of each poll is posted to the main thread, which drops removed
// devices and tells the windows through the poller's signals; workers never touch a window.

class THttpClient;
class TSyncElements;
class TCMAskDevicesThr;
struct TChannelSettingsRow;

// A channel's settings as a device reports them; Num starts as the channel's index.
class TCurrMeasChSettings : public TCommonChannel {
public:
    explicit TCurrMeasChSettings(int index);
};

// What the table shows of one channel, copied under the channel's lock.
struct TCurrMeasChannelView {
    int Index = 0;
    int Num = 0;
    QString Name;
    int Mode = -1;
    QString ModeText;
    QString ValueUnit;
    int Format = 0;
    QString LabelON, LabelOFF;
    QString Precision;
    double HiValue = 1.0, LoValue = 0.0;
    TMeasurements Last, Min, Max;
    double Average = 0.0;
    int Count = 0;
};

// The texts the tables and `corvanectl readings` show for a channel's values: the value in
// the channel's Precision mask ("NAN" for a reading that did not parse), Min and Max as Last
// while they are unset, a two-state channel's label, "--" for the average of a two-state
// channel or when the averaging method is not the arithmetic mean (0).
enum TCMValueKind { cmvLast, cmvAverage, cmvMin, cmvMax };
QString CurrMeasNumberText(double value, const QString& precision);
QString CurrMeasValueText(const TCurrMeasChannelView& ch, TCMValueKind kind, int avgCalcMethod = 0);
// The value a column shows (Min and Max fall back to Last while they are unset).
double CurrMeasShownValue(const TCurrMeasChannelView& ch, TCMValueKind kind);
// Inactive and unknown channels are left out unless asked for.
bool CurrMeasChannelActive(const TCurrMeasChannelView& ch);

class TCurrMeasChannel {
public:
    // storage: Capacity zero-filled readings for the channel's ring, kept by the caller.
    TCurrMeasChannel(int index, TMeasurements* storage);

    int Index() const { return m_index; }
    TCurrMeasChannelView View() const;
    // The stored readings, oldest first (the chart's data).
    std::vector<TMeasurements> Readings() const;
    void AddReading(double value, TDateTime time);
    void ApplySettings(const TChannelSettingsRow& row);
    // HiValue and LoValue (what "+inf" and "-inf" stand for).
    std::pair<double, double> Limits() const;
    void ResetMinMax();
    void ResetBuffer();

private:
    const int m_index;
    mutable std::mutex m_lock;      // guards m_settings and m_buffer
    TCurrMeasChSettings m_settings;
    TMeasCircularBuffer m_buffer;
};

// A polled device: a copy of the configured device's fields, its 90 channels and the
// device information answer. Shared (shared_ptr) between the poller's list and a running
// poll, so a device dropped from the list stays valid until its poll has ended.
class TCurrMeasDevice : public TCommonDevice {
public:
    static constexpr int MaxChannels = 90;
    static constexpr qint64 SettingsEveryMs = 5000;

    TCurrMeasDevice();
    ~TCurrMeasDevice() override;

    TCurrMeasChannel* Channel(int index) const { return m_channels[static_cast<size_t>(index)].get(); }
    void UpdateSchedule() override {}

    // Copies the configured device's fields and gives the information answer its endpoint
    // (which makes it not valid). Main thread.
    void SyncFrom(const TCommonDevice* configured);
    // Copies taken under the device's lock; any thread.
    QString SerialNoLocked() const;
    QString NameLocked() const;
    bool DownloadingLocked() const;
    TWebDeviceInfo InfoCopy(quint64* generation) const;
    // Stores the information a poll learned, unless the endpoint changed meanwhile.
    void StoreInfo(const TWebDeviceInfo& info, quint64 generation);

    void ResetMinMax();
    void ResetBuffers();

    // What only the device's running poll touches (one poll of a device runs at a time): the
    // HTTP client its requests share, and the last settings answer taken, so that the same
    // answer again is not parsed and applied again.
    THttpClient& PollClient();
    QString LastSettingsText;

    std::atomic<int> ChannelCount{0};        // most lines a readings answer had; never shrinks
    std::atomic<bool> NeedsPresence{true};   // the next poll first runs the presence test
    std::atomic<bool> Removed{false};        // drop it from polling when its poll ends
    std::atomic<qint64> LastSettingsTick{-1};  // monotonic ms of the last settings request; -1 never

    mutable std::mutex Lock;  // guards the TCommonDevice fields, m_info and m_infoGeneration

private:
    // The rings of all channels in one block, taken zero-filled from the system: a ring's
    // memory is only made real as readings arrive, and never for channels the device lacks.
    struct TFree {
        void operator()(TMeasurements* p) const { std::free(p); }
    };
    std::unique_ptr<TMeasurements, TFree> m_readings;
    std::array<std::unique_ptr<TCurrMeasChannel>, MaxChannels> m_channels;
    std::unique_ptr<THttpClient> m_pollClient;
    TWebDeviceInfo m_info;
    quint64 m_infoGeneration = 0;
};
using TCurrMeasDevicePtr = std::shared_ptr<TCurrMeasDevice>;

// The polled devices and the one the table shows. Locked; any thread.
class TCurrMeasDevices {
public:
    std::vector<TCurrMeasDevicePtr> Items() const;
    int Count() const;
    TCurrMeasDevicePtr FindBySerial(const QString& serial) const;
    TCurrMeasDevicePtr Find(const TCurrMeasDevice* device) const;
    void Add(const TCurrMeasDevicePtr& device);
    // Takes it out (and clears CurrentDevice when it was that one).
    void Remove(const TCurrMeasDevice* device);
    TCurrMeasDevicePtr CurrentDevice() const;
    void SetCurrentDevice(const TCurrMeasDevicePtr& device);

private:
    mutable std::mutex m_lock;  // guards both members
    std::vector<TCurrMeasDevicePtr> m_items;
    TCurrMeasDevicePtr m_current;
};

// A Windows-style event: Set wakes waiters; an auto-reset event lets one wait through and
// resets itself.
class TWaitEvent {
public:
    TWaitEvent(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}
    void Set();
    void Reset();
    // ms < 0: no limit. True when the event was set.
    bool Wait(int ms);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    const bool m_manual;
    bool m_set;  // guarded by m_lock
};

// Why a poll failed.
enum class TPollFailure {
    None,
    Stopped,        // its Stop flag was raised
    Absent,         // the presence test failed
    SettingsEmpty,  // the channel settings request gave no answer
    SettingsBad,    // the channel settings answer had a malformed line
    ReadingsEmpty,  // the current readings request gave no answer
    ReadingsBad,    // the current readings answer had a malformed line
};

// One poll of one device: presence test when needed, channel settings at most every 5 s,
// current readings. Made and started by the poller's loop; it takes itself out of the
// running list when it ends, and the poller frees it.
class TCMAskDeviceThr : public QThread {
    Q_OBJECT
public:
    TCMAskDeviceThr(TCMAskDevicesThr& owner, TCurrMeasDevicePtr device);

    const TCurrMeasDevicePtr& Device() const { return m_device; }
    std::atomic<bool> Stop{false};
    int Result() const { return m_result; }
    TPollFailure Failure() const { return m_failure; }

protected:
    void run() override;

private:
    void Poll();

    TCMAskDevicesThr& m_owner;
    TCurrMeasDevicePtr m_device;
    int m_result = -1;  // 0 success, -1 failure; read after the thread ended
    TPollFailure m_failure = TPollFailure::None;
};

// The poller: the loop that starts a poll of every polled device once per interval, or at
// once after SyncDevices and MeasureNow.
//
// Thread: a QObject of the main thread (its slots and signals run there); run() is the loop.
// The configured devices and the gate are not owned and must outlive Shutdown.
class TCMAskDevicesThr : public QThread {
    Q_OBJECT
public:
    static constexpr int ShutdownLimitMs = 30000;

    // intervalMs: CMAskIntervalMS (0: only on demand). gate may be null (no slots taken).
    TCMAskDevicesThr(TDevices* configured, TSyncElements* gate, int intervalMs, QObject* parent = nullptr);
    ~TCMAskDevicesThr() override;

    TCurrMeasDevices& Devices() { return m_devices; }
    int Interval() const { return m_interval.load(); }

    // "fccm": ask the cgi-bin forms whatever the firmware says.
    std::atomic<bool> ForceOldRequests{false};

    // Whether a configured device is polled: Checked, NetSrvAct and NetCMAct.
    static bool Eligible(const TCommonDevice* device);
    // Follows the configured device list (main thread; after every rebuild of the lists).
    void SyncDevices();
    // A poll cycle now.
    void MeasureNow();
    // 0 means only on demand; a change wakes the loop.
    void SetInterval(int ms);
    // Ends the loop and joins it; polls that do not end within ShutdownLimitMs are killed.
    // Main thread; safe to call twice.
    void Shutdown();

    bool IsPolling(const TCurrMeasDevice* device) const;
    int RunningPolls() const;
    // Poll threads killed at shutdown (the limit was hit).
    int KilledPolls() const { return m_killed; }

signals:
    // Main thread, after each poll: ok, or the reason it failed. The device may be removed
    // from the list right after the signal.
    void PollEnded(TCurrMeasDevice* device, bool ok, TPollFailure failure);
    // The list of polled devices changed (SyncDevices, a removed device dropped).
    void DevicesChanged();

protected:
    void run() override;

private:
    friend class TCMAskDeviceThr;
    void StartPolls();
    void StopAll();
    // Called by a poll thread as its last act.
    void PollFinished(TCMAskDeviceThr* poll);
    // Main thread: tells of the polls that ended, in their order.
    Q_INVOKABLE void HandlePollEnds();
    // Frees poll threads that have ended.
    void ReapEnded();

    TDevices* m_configured;
    TSyncElements* m_gate;
    TCurrMeasDevices m_devices;
    std::atomic<int> m_interval{-1};  // ms; <= 0 infinite
    std::atomic<bool> m_terminated{false};
    TWaitEvent m_wake{false, false};
    TWaitEvent m_allEnded{true, true};
    struct TPollEnd {
        TCurrMeasDevicePtr Device;
        bool Ok = false;
        TPollFailure Failure = TPollFailure::None;
    };
    mutable std::mutex m_pollsLock;            // guards m_running, m_ended and m_pollEnds
    std::vector<TCMAskDeviceThr*> m_running;   // owned
    std::vector<TCMAskDeviceThr*> m_ended;     // owned; run() has returned
    std::deque<TPollEnd> m_pollEnds;           // not yet told on the main thread
    int m_killed = 0;
    bool m_shutDown = false;
};
