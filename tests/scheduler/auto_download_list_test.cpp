/*
 * Checks how planned download events get, keep and recompute their next firing time, and what
 * happens when one fires. A test creates an event under a serial number, gives it a plan and
 * starts it; firings then reach the handler and the Fired signal through the event loop. Tests of
 * real firings poll with WaitFor, while tests of computed times replace the list's clock with a
 * local variable and read NextFireTime without waiting. The device test drives the same list
 * through ApplyDeviceSchedule, which derives the event from a device's state.
 */
#include "comm/AutoDownloadListU.h"
#include "comm/ClockWatcher.h"
#include "comm/AutoDownloadList.h"
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

namespace {

// The seven fields are second, minute, hour, day of month, month, day of week and year. With a
// star in each, a firing is due every second, which keeps the real-time tests short.
const QString EverySecond = QStringLiteral("* * * * * * *");

// Local wall time as epoch milliseconds, the unit the SetClock callback returns; expected firing
// times are TDateTime values instead.
qint64 LocalMs(int y, int mo, int d, int h, int mi, int s)
{
    return ToQDateTime(EncodeDateTime(y, mo, d, h, mi, s, 0)).toMSecsSinceEpoch();
}

// Runs the event loop until cond holds; false when it did not within the bound.
template <typename Cond>
bool WaitFor(Cond cond, int boundMs = 10000)
{
    // cond is tested before the first wait and again after the last, so the default bound allows
    // 200 waits of 50 ms. Only the nominal waits are counted, so the real time can be longer.
    for (int waited = 0; !cond(); waited += 50) {
        if (waited >= boundMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

TEST(AutoDownloadList, FiresOnTheMainThreadThroughTheEventLoop)
{
    TAutoDownloadList list;
    QStringList fired;
    QThread* firedOn = nullptr;
    list.SetHandler([&](const QString& serial) {
        fired << serial;
        firedOn = QThread::currentThread();
    });
    QSignalSpy spy(&list, &TAutoDownloadList::Fired);
    list.CreateEvent(QStringLiteral("S1"));
    list.SetPlan(QStringLiteral("S1"), EverySecond);
    EXPECT_EQ(list.NextFireTime(QStringLiteral("S1")), 0) << "not started yet";
    list.Start(QStringLiteral("S1"));
    EXPECT_GT(list.NextFireTime(QStringLiteral("S1")), 0);
    // Waiting for a second firing shows that the event arms itself again after the first.
    ASSERT_TRUE(WaitFor([&] { return spy.count() >= 2; }));
    EXPECT_EQ(fired.first(), QStringLiteral("S1"));
    EXPECT_EQ(spy.first().at(0).toString(), QStringLiteral("S1"));
    EXPECT_EQ(firedOn, QCoreApplication::instance()->thread());
}

TEST(AutoDownloadList, PausedEventsLetTheirTimesPassWithoutFiring)
{
    TAutoDownloadList list;
    int calls = 0;
    list.SetHandler([&](const QString&) { ++calls; });
    const QString s = QStringLiteral("S1");
    list.CreateEvent(s);
    list.SetPlan(s, EverySecond);
    list.Start(s);
    list.Pause(s);
    EXPECT_TRUE(list.IsPaused(s));
    // TDateTime counts days, so 1.5 / SecsPerDay is one and a half seconds. Firing times fall on
    // whole seconds: if first is 10:00:05, the wait ends once the next time is 10:00:07 or later,
    // with 05 and 06 gone by.
    const TDateTime first = list.NextFireTime(s);
    // Two firing times pass while paused.
    ASSERT_TRUE(WaitFor([&] { return list.NextFireTime(s) > first + 1.5 / SecsPerDay; }));
    EXPECT_EQ(calls, 0);
    // Resume alone is enough; the event was started before the pause and needs no second Start.
    list.Resume(s);
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
}

TEST(AutoDownloadList, AFiringWhileTheDeviceDownloadsStartsNothing)
{
    TAutoDownloadList list;
    std::map<QString, TAutoDownloadDeviceState> devices;
    devices[QStringLiteral("S1")] = {true, true, true, true};  // downloading
    QStringList started;
    // The first callback looks up the device state at the moment of firing, the second starts the
    // download. Changing the map between two firings therefore changes what the next one does.
    list.SetHandler(MakeAutoDownloadHandler(
        [&](const QString& serial) {
            const auto it = devices.find(serial);
            return it == devices.end() ? TAutoDownloadDeviceState{} : it->second;
        },
        [&](const QString& serial) { started << serial; }));
    QSignalSpy spy(&list, &TAutoDownloadList::Fired);
    list.CreateEvent(QStringLiteral("S1"));
    list.SetPlan(QStringLiteral("S1"), EverySecond);
    list.Start(QStringLiteral("S1"));
    // Fired is emitted even when the handler starts nothing. Without this wait an empty list of
    // started downloads could just mean that no firing had come yet.
    ASSERT_TRUE(WaitFor([&] { return spy.count() >= 1; }));
    EXPECT_TRUE(started.isEmpty());
    devices[QStringLiteral("S1")].downloading = false;
    ASSERT_TRUE(WaitFor([&] { return !started.isEmpty(); }));
    EXPECT_EQ(started.first(), QStringLiteral("S1"));
}

TEST(AutoDownloadList, ShouldStartAutoDownloadNeedsEveryCondition)
{
    // Each rejected state differs from this accepted one in a single field, so a failure points at
    // the condition that was ignored.
    EXPECT_TRUE(ShouldStartAutoDownload({true, true, true, false}));
    EXPECT_FALSE(ShouldStartAutoDownload({false, true, true, false}));  // device gone
    EXPECT_FALSE(ShouldStartAutoDownload({true, false, true, false}));  // network off
    EXPECT_FALSE(ShouldStartAutoDownload({true, true, false, false}));  // not automatic
    EXPECT_FALSE(ShouldStartAutoDownload({true, true, true, true}));    // downloading
}

TEST(AutoDownloadList, AHandlerMayRemoveItsOwnEvent)
{
    TAutoDownloadList list;
    int calls = 0;
    list.SetHandler([&](const QString& serial) {
        ++calls;
        // The event is removed while its own firing is still being handled, so the list must not
        // need it afterwards.
        list.RemoveEvent(serial);
    });
    list.CreateEvent(QStringLiteral("S1"));
    list.SetPlan(QStringLiteral("S1"), EverySecond);
    list.Start(QStringLiteral("S1"));
    ASSERT_TRUE(WaitFor([&] { return calls > 0; }));
    EXPECT_FALSE(list.HasEvent(QStringLiteral("S1")));
    // 1.5 s covers at least one more firing time of the plan, so a timer left alive would raise
    // calls to 2.
    QTest::qWait(1500);  // deferred deletions run; no further firing arrives
    EXPECT_EQ(calls, 1);
}

TEST(AutoDownloadList, PlansRejectedOrUnchangedKeepTheEvent)
{
    TAutoDownloadList list;
    qint64 clock = LocalMs(2026, 12, 16, 8, 0, 0);
    // The lambda reads the local variable on every call, so the test sets the list's time by
    // assigning to it.
    list.SetClock([&] { return clock; });
    const QString s = QStringLiteral("S1");
    list.CreateEvent(s);
    // Hours end at 23, so this plan is refused and the event stays without one.
    list.SetPlan(s, QStringLiteral("0 0 24 * * * *"));
    EXPECT_TRUE(list.Plan(s).isEmpty());
    list.Start(s);
    EXPECT_TRUE(list.IsRunning(s));
    EXPECT_EQ(list.NextFireTime(s), 0) << "no plan, no firing time";

    // Setting a plan on a running event computes the time at once: from Wednesday the 16th the
    // next Friday noon is the 18th.
    list.SetPlan(s, QStringLiteral("0 0 12 * * 5 *"));
    EXPECT_EQ(list.NextFireTime(s), EncodeDateTime(2026, 12, 18, 12, 0, 0, 0));
    list.SetPlan(s, QStringLiteral("0 0 24 * * * *"));
    EXPECT_EQ(list.Plan(s), QStringLiteral("0 0 12 * * 5 *"));
    EXPECT_EQ(list.NextFireTime(s), EncodeDateTime(2026, 12, 18, 12, 0, 0, 0));

    list.SetPlan(s, QStringLiteral("0 15 8 * * 1 *"));
    EXPECT_EQ(list.NextFireTime(s), EncodeDateTime(2026, 12, 21, 8, 15, 0, 0));

    // A rename moves the plan and the running state to the new serial number; no new Start is
    // needed.
    list.RenameEvent(s, QStringLiteral("S2"));
    EXPECT_FALSE(list.HasEvent(s));
    EXPECT_TRUE(list.IsRunning(QStringLiteral("S2")));
    EXPECT_EQ(list.Plan(QStringLiteral("S2")), QStringLiteral("0 15 8 * * 1 *"));
    list.Stop(QStringLiteral("S2"));
    EXPECT_EQ(list.NextFireTime(QStringLiteral("S2")), 0);
}

TEST(AutoDownloadList, AClockChangeMovesTheNextFiring)
{
    TAutoDownloadList list;
    qint64 clock = LocalMs(2026, 12, 16, 8, 0, 0);
    list.SetClock([&] { return clock; });
    for (const char* serial : {"A", "B"}) {
        list.CreateEvent(QString::fromLatin1(serial));
        list.Start(QString::fromLatin1(serial));
    }
    list.SetPlan(QStringLiteral("A"), QStringLiteral("0 0 9 * * * *"));
    list.SetPlan(QStringLiteral("B"), QStringLiteral("0 0 12 * * 5 *"));
    EXPECT_EQ(list.NextFireTime(QStringLiteral("A")), EncodeDateTime(2026, 12, 16, 9, 0, 0, 0));

    clock = LocalMs(2026, 12, 18, 13, 0, 0);  // set forward past both times
    // The firing time is a stored value, so moving the clock has no effect on it until a
    // recompute.
    EXPECT_EQ(list.NextFireTime(QStringLiteral("A")), EncodeDateTime(2026, 12, 16, 9, 0, 0, 0));
    list.RecomputeAll();
    // At 13:00 on Friday the 18th both 9:00 and 12:00 have passed, so the daily plan moves to the
    // 19th and the Friday plan to the 25th.
    EXPECT_EQ(list.NextFireTime(QStringLiteral("A")), EncodeDateTime(2026, 12, 19, 9, 0, 0, 0));
    EXPECT_EQ(list.NextFireTime(QStringLiteral("B")), EncodeDateTime(2026, 12, 25, 12, 0, 0, 0));

    // set back, noticed through the list's own clock watcher
    if (!list.WatchClockChanges())
        GTEST_SKIP() << "no clock-set notices on this platform";
    auto* watcher = list.findChild<TClockWatcher*>();
    ASSERT_NE(watcher, nullptr);
    clock = LocalMs(2026, 12, 15, 10, 0, 0);
    // Emitted by hand, because the test cannot set the system clock. The new times are expected
    // right after, with no event loop run in between, so the recompute has to happen within the
    // emit.
    emit watcher->ClockChanged();
    // On the 15th at 10:00 that day's 9:00 is over, which leaves the 16th. The Friday plan returns
    // from the 25th to the 18th, since a recompute starts from the clock and not from the previous
    // result.
    EXPECT_EQ(list.NextFireTime(QStringLiteral("A")), EncodeDateTime(2026, 12, 16, 9, 0, 0, 0));
    EXPECT_EQ(list.NextFireTime(QStringLiteral("B")), EncodeDateTime(2026, 12, 18, 12, 0, 0, 0));
}

#ifdef Q_OS_LINUX
TEST(ClockWatcher, WatchesTheWallClockOnLinux)
{
    TClockWatcher watcher;
    EXPECT_TRUE(watcher.IsActive());
}
#endif

TEST(DeviceSchedule, EventFollowsTheDevice)
{
    TAutoDownloadList list;
    const QString plan = QStringLiteral("0 0 12 * * 5 *");
    // The last value is schedulingReady; while it is false the event exists and runs but stays
    // paused.
    TDeviceScheduleState dev{QStringLiteral("S1"), true, true, true, plan, false};

    ApplyDeviceSchedule(&list, dev);  // during start-up: created, started, paused
    ASSERT_TRUE(list.HasEvent(dev.serialNo));
    EXPECT_TRUE(list.IsRunning(dev.serialNo));
    EXPECT_TRUE(list.IsPaused(dev.serialNo));
    EXPECT_EQ(list.Plan(dev.serialNo), plan);

    dev.schedulingReady = true;  // the list is loaded
    ApplyDeviceSchedule(&list, dev);
    EXPECT_FALSE(list.IsPaused(dev.serialNo));

    dev.netDLPlan = QStringLiteral("0 0 25 * * * *");  // rejected: the old plan stays
    ApplyDeviceSchedule(&list, dev);
    EXPECT_EQ(list.Plan(dev.serialNo), plan);

    // This state would be scheduled but for its empty serial number. The existing event must
    // survive the call too.
    ApplyDeviceSchedule(&list, TDeviceScheduleState{QString(), true, true, true, plan, true});
    EXPECT_EQ(list.Serials(), QStringList{dev.serialNo}) << "no serial number, nothing";
    ApplyDeviceSchedule(nullptr, dev);  // no list: nothing, no crash

    // Takes the state by value, so clearing one flag through the member pointer leaves dev
    // complete for the next pass.
    const auto drop = [](TDeviceScheduleState d, bool TDeviceScheduleState::*field) {
        d.*field = false;
        return d;
    };
    for (bool TDeviceScheduleState::*field :
         {&TDeviceScheduleState::checked, &TDeviceScheduleState::netSrvAct, &TDeviceScheduleState::netAutoLDL}) {
        // Brings the event back after the previous pass removed it. dev still carries the rejected
        // 25-hour plan here, so an event is created even when its plan is refused.
        ApplyDeviceSchedule(&list, dev);
        ASSERT_TRUE(list.HasEvent(dev.serialNo));
        ApplyDeviceSchedule(&list, drop(dev, field));
        EXPECT_FALSE(list.HasEvent(dev.serialNo));
    }
}

}  // namespace
