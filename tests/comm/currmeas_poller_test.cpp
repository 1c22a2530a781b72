// The current-reading poller against real corvane-devsim processes: what a poll stores,
// when polls run, failures and the presence test, devices leaving polling, shutdown.
#include "comm/BuffersU.h"
#include "comm/CurrMeasuresU.h"
#include "config/DevConfLst.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <cmath>
#include <map>

namespace {

// ASSERT_TRUE returns from the function it stands in, so this has to be a macro: inside a helper
// function it would leave only the helper, and the test would go on without a simulator.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

// The serial number is kept as text, not as a device pointer, so a record can still be matched
// after the poller has dropped the device.
struct TPollRecord {
    QString serial;
    bool ok;
    TPollFailure failure;
};

// A configured device list, a gate and a poller that records every poll's end.
class TPollerRig {
public:
    // The poller gets pointers to devices and gate, and devices gets the path of dir. Members are
    // built in the order of their declaration, so these three must stay declared above the poller.
    explicit TPollerRig(int intervalMs = 0) : devices(dir.path()), poller(&devices, &gate, intervalMs)
    {
        // The connection has no context object, so the lambda runs inside the emit itself and
        // copies the serial number there.
        QObject::connect(&poller, &TCMAskDevicesThr::PollEnded, [this](TCurrMeasDevice* d, bool ok, TPollFailure f) {
            polls.push_back({d->SerialNoLocked(), ok, f});
        });
    }
    // Stops the thread before any member goes. polls is declared last and so destroyed first; a
    // poll ending after that would be recorded into a dead vector. The shutdown test calls
    // Shutdown itself, so it runs a second time here.
    ~TPollerRig() { poller.Shutdown(); }

    // Turns on every switch polling depends on: network service, checked and current measurement.
    // The device reaches the poller with the next SyncDevices, so devices are added before Start
    // or followed by a SyncDevices call.
    TDevice* AddDevice(const QString& serial, int port)
    {
        TDevice* d = devices.FindOrCreate(serial);
        d->SetName(QStringLiteral("Device ") + serial);
        d->SetNetSrvAct(true);
        d->SetNetIP(TDevSim::Host());
        d->SetNetPort(port);
        d->SetChecked(true);
        d->SetNetCMAct(true);
        return d;
    }
    void Start()
    {
        poller.start();
        poller.SyncDevices();
    }
    // Counts good and failed polls alike since the rig was built. Tests therefore wait for running
    // totals (1, then 2, then 3), not for a number of new polls.
    int PollsOf(const QString& serial) const
    {
        int n = 0;
        for (const auto& p : polls)
            n += p.serial == serial;
        return n;
    }
    // Runs the event loop until `n` polls of the device have ended (false on time-out).
    bool WaitPolls(const QString& serial, int n, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (PollsOf(serial) < n && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Counts once more after the loop, so a poll that ended in the very last pass is not
        // reported as a time-out.
        return PollsOf(serial) >= n;
    }
    // Unlike WaitPolls this always uses up the whole time. Tests use it to show that no poll
    // comes: events are still delivered, so an unwanted poll would be recorded.
    void Spin(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const TPollRecord& LastPollOf(const QString& serial) const
    {
        for (auto it = polls.rbegin(); it != polls.rend(); ++it)
            if (it->serial == serial)
                return *it;
        // Static because a reference to it is returned. A device without any poll reads as ok ==
        // false, so a missing poll cannot pass for a good one.
        static const TPollRecord none{};
        return none;
    }
    // Looks in the poller's own list, not in the configured devices: the result is null once the
    // poller has dropped the device, even though devices still holds it.
    TCurrMeasDevicePtr Polled(const QString& serial) { return poller.Devices().FindBySerial(serial); }

    TTestDir dir;
    TDevices devices;
    TSyncElements gate;
    TCMAskDevicesThr poller;
    std::vector<TPollRecord> polls;
};

TEST(CurrMeasPoller, APollStoresSettingsAndReadingsOfBothFirmwareGenerations)
{
    // Channel 2 reads "+inf", 3 "-inf", 5 "Err"; 4 is two-state, 6 inactive.
    TDevSim sim({"--channels", "8", "--serial", "SIM000001", "--serial", "SIM000002", "--firmware", "4.10.12"});
    REQUIRE_SIM(sim);
    ASSERT_EQ(sim.RecorderCount(), 2);
    TPollerRig rig;
    rig.AddDevice(QStringLiteral("SIM000001"), sim.Port(0));
    rig.AddDevice(QStringLiteral("SIM000002"), sim.Port(1));
    rig.Start();
    for (const char* serial : {"SIM000001", "SIM000002"}) {
        SCOPED_TRACE(serial);
        ASSERT_TRUE(rig.WaitPolls(QLatin1String(serial), 1));
        EXPECT_TRUE(rig.LastPollOf(QLatin1String(serial)).ok);
        const TCurrMeasDevicePtr d = rig.Polled(QLatin1String(serial));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->ChannelCount.load(), 8);
        EXPECT_FALSE(d->NeedsPresence.load());
        EXPECT_EQ(d->InfoCopy(nullptr).SerialNumber, QLatin1String(serial));

        const TCurrMeasChannelView ch0 = d->Channel(0)->View();
        EXPECT_GT(ch0.Mode, 0);
        EXPECT_FALSE(ch0.Name.startsWith(QLatin1Char('(')));  // the device's name, not "(Channel 1)"
        // One poll adds one value per channel, so Count also tells how many polls have stored a
        // reading; the later tests rely on this.
        EXPECT_EQ(ch0.Count, 1);
        EXPECT_FALSE(std::isnan(ch0.Last.Value));
        EXPECT_GT(ch0.Last.Time, 0.0);

        const TCurrMeasChannelView plusInf = d->Channel(2)->View();
        // An infinite reading is stored as the channel's limit value, not as NaN or a
        // floating-point infinity of its own, and it takes part in the maximum like any other
        // reading.
        EXPECT_EQ(plusInf.Last.Value, plusInf.HiValue);
        EXPECT_EQ(plusInf.Max.Value, plusInf.HiValue);
        const TCurrMeasChannelView minusInf = d->Channel(3)->View();
        EXPECT_EQ(minusInf.Last.Value, minusInf.LoValue);
        // If both limits had the same value, the checks above could not tell plus from minus
        // infinity.
        EXPECT_NE(plusInf.HiValue, minusInf.LoValue);

        EXPECT_EQ(d->Channel(4)->View().Format, 1);
        EXPECT_EQ(d->Channel(6)->View().Mode, 0);

        const TCurrMeasChannelView bad = d->Channel(5)->View();
        EXPECT_TRUE(std::isnan(bad.Last.Value));
        EXPECT_EQ(bad.Count, 0);  // a value that does not parse is not stored
        EXPECT_EQ(d->Channel(8)->View().Count, 0);  // beyond the device's channels
    }
}

TEST(CurrMeasPoller, IntervalZeroPollsOnlyOnMeasureAndDeviceListChanges)
{
    TDevSim sim({"--channels", "3"});
    REQUIRE_SIM(sim);
    TPollerRig rig(0);
    const QString serial = QStringLiteral("SIM000001");
    rig.AddDevice(serial, sim.Port());
    rig.Start();
    ASSERT_TRUE(rig.WaitPolls(serial, 1));
    const TCurrMeasDevicePtr d = rig.Polled(serial);
    ASSERT_TRUE(d);
    // Taken after the first poll and compared after the second, which starts about 1.5 seconds
    // later and so falls inside the five seconds.
    const qint64 settingsTick = d->LastSettingsTick.load();
    rig.Spin(1500);
    EXPECT_EQ(rig.PollsOf(serial), 1) << "no poll without a reason";

    rig.poller.MeasureNow();
    ASSERT_TRUE(rig.WaitPolls(serial, 2));
    EXPECT_TRUE(rig.LastPollOf(serial).ok);
    EXPECT_EQ(d->Channel(0)->View().Count, 2);
    // Settings are asked at most every 5 seconds.
    EXPECT_EQ(d->LastSettingsTick.load(), settingsTick);

    rig.poller.SyncDevices();  // a device list change
    ASSERT_TRUE(rig.WaitPolls(serial, 3));
    EXPECT_EQ(rig.Polled(serial), d) << "an eligible device keeps its buffers across SyncDevices";
    // The count goes on from 2 to 3. With new buffers it would have started again at 1.
    EXPECT_EQ(d->Channel(0)->View().Count, 3);
    // One SyncDevices call brings one poll; the extra time would reveal a second.
    rig.Spin(800);
    EXPECT_EQ(rig.PollsOf(serial), 3);
}

TEST(CurrMeasPoller, AShortIntervalPollsByItselfAndAsksSettingsAgainAfterFiveSeconds)
{
    TDevSim sim({"--channels", "2"});
    REQUIRE_SIM(sim);
    TPollerRig rig(300);
    const QString serial = QStringLiteral("SIM000001");
    rig.AddDevice(serial, sim.Port());
    rig.Start();
    ASSERT_TRUE(rig.WaitPolls(serial, 3, 10000));
    const TCurrMeasDevicePtr d = rig.Polled(serial);
    const qint64 first = d->LastSettingsTick.load();
    // Longer than the five seconds between settings requests, so at least one poll in this span
    // has to ask for them again.
    rig.Spin(5600);
    EXPECT_GT(d->LastSettingsTick.load(), first);
    // Three polls were already done and 5.6 seconds at 300 ms leave room for about 18 more, so 6
    // is a loose bound that holds on a slow machine.
    EXPECT_GE(d->Channel(1)->View().Count, 6);

    // A changed interval wakes the loop; 0 stops the cycles.
    rig.poller.SetInterval(0);
    rig.Spin(700);  // a poll may still be under way
    // The baseline is taken only after a poll that was under way could end. The 1200 ms that
    // follow would fit four of the old 300 ms intervals.
    const int polls = rig.PollsOf(serial);
    rig.Spin(1200);
    EXPECT_EQ(rig.PollsOf(serial), polls);
}

TEST(CurrMeasPoller, AMalformedLineFailsThePollAfterStoringTheLinesBeforeIt)
{
    TDevSim sim({"--channels", "6", "--bad-reading", "3"});
    REQUIRE_SIM(sim);
    TPollerRig rig;
    const QString serial = QStringLiteral("SIM000001");
    rig.AddDevice(serial, sim.Port());
    rig.Start();
    ASSERT_TRUE(rig.WaitPolls(serial, 1));
    const TPollRecord p = rig.LastPollOf(serial);
    EXPECT_FALSE(p.ok);
    // Not the same as the "Err" reading in the first test: there the line is well formed and only
    // its value is skipped, so the poll succeeds. Here the line itself cannot be read and ends the
    // poll.
    EXPECT_EQ(p.failure, TPollFailure::ReadingsBad);
    const TCurrMeasDevicePtr d = rig.Polled(serial);
    EXPECT_EQ(d->Channel(0)->View().Count, 1);
    EXPECT_EQ(d->Channel(1)->View().Count, 1);
    EXPECT_EQ(d->Channel(3)->View().Count, 0);
    EXPECT_EQ(d->Channel(4)->View().Count, 0);
    // Channels 0, 1 and 2 came before the bad line, so the count is 3 although the recorder has 6.
    EXPECT_EQ(d->ChannelCount.load(), 3);
    EXPECT_TRUE(d->NeedsPresence.load()) << "a failed poll is followed by the presence test";
}

TEST(CurrMeasPoller, ADeviceThatGoesAwayFailsAndRecoversWhenItComesBack)
{
    const QString serial = QStringLiteral("SIM000001");
    auto sim = std::make_unique<TDevSim>(QStringList{"--channels", "4"});
    REQUIRE_SIM(*sim);
    // Read while the simulator runs, because the replacement below must listen on the same port:
    // the configured device keeps its address.
    const int port = sim->Port();
    TPollerRig rig;
    rig.AddDevice(serial, port);
    rig.Start();
    ASSERT_TRUE(rig.WaitPolls(serial, 1));
    ASSERT_TRUE(rig.LastPollOf(serial).ok);
    const TCurrMeasDevicePtr d = rig.Polled(serial);

    sim->Stop();
    rig.poller.MeasureNow();
    ASSERT_TRUE(rig.WaitPolls(serial, 2));
    EXPECT_FALSE(rig.LastPollOf(serial).ok);
    // The last poll was good, so no presence test comes first: the poll asks for readings straight
    // away and gets nothing.
    EXPECT_EQ(rig.LastPollOf(serial).failure, TPollFailure::ReadingsEmpty);
    EXPECT_TRUE(d->NeedsPresence.load());

    rig.poller.MeasureNow();
    ASSERT_TRUE(rig.WaitPolls(serial, 3));
    // The failure before set NeedsPresence, so this poll starts with the presence test and ends
    // there, with a different failure than the one before.
    EXPECT_EQ(rig.LastPollOf(serial).failure, TPollFailure::Absent);
    EXPECT_EQ(d->Channel(0)->View().Count, 1) << "failed polls store nothing";

    sim = std::make_unique<TDevSim>(QStringList{"--channels", "4", "--port", QString::number(port)});
    REQUIRE_SIM(*sim);
    rig.poller.MeasureNow();
    ASSERT_TRUE(rig.WaitPolls(serial, 4));
    EXPECT_TRUE(rig.LastPollOf(serial).ok);
    EXPECT_FALSE(d->NeedsPresence.load());
    // One value from before the break and one from after it: the buffers outlive the failed polls.
    EXPECT_EQ(d->Channel(0)->View().Count, 2);
}

TEST(CurrMeasPoller, ADeviceLeavingPollingIsDroppedAndItsRunningPollStopped)
{
    // This recorder answers only after a minute: its poll is running when it leaves.
    TDevSim sim({"--channels", "2", "--delay", "60000"});
    // A process of its own, so the delay applies to the first recorder only. Its poll ending while
    // the other one hangs shows that polls do not wait for each other.
    TDevSim quick({"--channels", "2", "--serial", "SIM000003"});
    REQUIRE_SIM(sim);
    REQUIRE_SIM(quick);
    TPollerRig rig;
    TDevice* slow = rig.AddDevice(QStringLiteral("SIM000001"), sim.Port(0));
    TDevice* fast = rig.AddDevice(QStringLiteral("SIM000003"), quick.Port());
    rig.Start();
    ASSERT_TRUE(rig.WaitPolls(QStringLiteral("SIM000003"), 1));
    ASSERT_EQ(rig.poller.Devices().Count(), 2);
    ASSERT_TRUE(rig.poller.IsPolling(rig.Polled(QStringLiteral("SIM000001")).get()));

    // Turned off while idle: gone at once. Turned off while polled: its poll stops.
    fast->SetNetCMAct(false);
    slow->SetNetCMAct(false);
    QElapsedTimer t;
    t.start();
    rig.poller.SyncDevices();
    EXPECT_FALSE(rig.Polled(QStringLiteral("SIM000003")));
    // A device under poll stays listed, marked as removed, until its poll has ended. The assertion
    // is fatal because the next line dereferences the pointer.
    ASSERT_TRUE(rig.Polled(QStringLiteral("SIM000001")));
    EXPECT_TRUE(rig.Polled(QStringLiteral("SIM000001"))->Removed.load());
    ASSERT_TRUE(rig.WaitPolls(QStringLiteral("SIM000001"), 1, 10000));
    // The recorder would answer after 60 seconds, so an end within 10 can only come from the stop.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(rig.LastPollOf(QStringLiteral("SIM000001")).failure, TPollFailure::Stopped);
    EXPECT_EQ(rig.poller.Devices().Count(), 0);

    // Unchecked devices and devices without network service are not polled either.
    slow->SetNetCMAct(true);
    // From here each device has just one switch off, slow the check mark and fast the network
    // service, so each condition is tested by itself.
    slow->SetChecked(false);
    fast->SetNetCMAct(true);
    fast->SetNetSrvAct(false);
    rig.poller.SyncDevices();
    EXPECT_EQ(rig.poller.Devices().Count(), 0);
    fast->SetNetSrvAct(true);
    rig.poller.SyncDevices();
    EXPECT_EQ(rig.poller.Devices().Count(), 1);
    // The total is 2 because the poll from before the device was dropped still counts.
    ASSERT_TRUE(rig.WaitPolls(QStringLiteral("SIM000003"), 2));
    EXPECT_TRUE(rig.LastPollOf(QStringLiteral("SIM000003")).ok);
}

TEST(CurrMeasPoller, ShutdownWhilePollsHangEndsWithinTheLimit)
{
    TDevSim sim({"--channels", "2", "--count", "3", "--delay", "60000"});
    REQUIRE_SIM(sim);
    TPollerRig rig;
    for (int i = 0; i < 3; ++i)
        rig.AddDevice(QStringLiteral("SIM00000%1").arg(i + 1), sim.Port(i));
    rig.Start();
    QElapsedTimer wait;
    wait.start();
    // Sleeps without running the event loop: RunningPolls is read directly and needs no signal to
    // be delivered.
    while (rig.poller.RunningPolls() < 3 && wait.elapsed() < 10000)
        QThread::msleep(10);
    ASSERT_EQ(rig.poller.RunningPolls(), 3);
    QThread::msleep(300);  // the requests are on the wire
    QElapsedTimer t;
    t.start();
    rig.poller.Shutdown();
    EXPECT_LT(t.elapsed(), TCMAskDevicesThr::ShutdownLimitMs);
    EXPECT_FALSE(rig.poller.isRunning());
    EXPECT_EQ(rig.poller.RunningPolls(), 0);
    // Tells polls that ended by themselves from polls that had to be ended by force; the time
    // limit alone would not show the difference.
    EXPECT_EQ(rig.poller.KilledPolls(), 0) << "the polls obeyed their stop flags";
}

}  // namespace
