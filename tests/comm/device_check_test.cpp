// The device check before a download or the information dialog, and the log-list rule
// against the configured device, with a real main.db and a real corvane-devsim.
#include "comm/DeviceCheck.h"
#include "comm/WebDevicePlainLogs.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"

#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves only the function it is written in, so as a macro it ends the test itself
// and adds the simulator's error text.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

// Answers the check's questions and records what it was told.
struct TRecordingUi : IDeviceCheckUi {
    QStringList warnings;
    // Kept in call order and compared as a whole, so a second selection or a wrong device both
    // fail the test.
    std::vector<TDevice*> selected;
    int refreshes = 0;
    int busy = 0;  // on minus off: 0 after a balanced check
    void SetBusy(bool on) override { busy += on ? 1 : -1; }
    void ShowWarning(const QString& text) override { warnings << text; }
    void SelectDevice(TDevice* device) override { selected.push_back(device); }
    void RefreshTrees() override { ++refreshes; }
};

class DeviceCheck : public ::testing::Test {
protected:
    // Also writes the device to main.db, so that tests can see whether a check changes the stored
    // row and not just the object in memory.
    TDevice* AddDevice(const QString& serial, const QString& name, int port)
    {
        TDevice* d = devices.FindOrCreate(serial);
        d->SetName(name);
        d->SetNetSrvAct(true);
        d->SetNetIP(TDevSim::Host());
        d->SetNetPort(port);
        TMainDBManager(dir.path()).SaveDevice(d);
        return d;
    }
    // Opens the database anew and read-only, so it sees what was really stored. Each row becomes
    // "serial|name", active rows only; the sort order puts "NET" before "SIM".
    QStringList StoredSerials()
    {
        TSqlDb db(TMainDBManager::DBPathOf(dir.path()), TSqlDb::ReadOnly);
        TSqlQuery q = db.Query(QStringLiteral("select SerialNo, Name from Devices where Active=1 order by SerialNo"));
        QStringList rows;
        while (q.Next())
            rows << q.Text(0) + QLatin1Char('|') + q.Text(1);
        return rows;
    }

    TTestDir dir;
    // Built from the path of dir, so it must stay declared below it.
    TDevices devices{dir.path()};
    TRecordingUi ui;
};

TEST_F(DeviceCheck, PlaceholderDeviceTakesTheAnsweredSerialNumber)
{
    TDevSim sim({"--serial", "SIM000077"});
    REQUIRE_SIM(sim);
    // The number starts with "net" in small letters here and in capitals further down; both are
    // taken as placeholders.
    TDevice* placeholder = AddDevice(QStringLiteral("net-1"), QStringLiteral("Device 123456789012345"), sim.Port());
    TDeviceCheck check(devices, &ui);
    // The second argument allows message boxes, the third asks the device even when its serial
    // number is already configured.
    ASSERT_EQ(check.Run(placeholder, true, false), TDeviceCheck::Passed);
    EXPECT_EQ(check.Target, placeholder);
    EXPECT_EQ(placeholder->SerialNo(), QStringLiteral("SIM000077"));
    // The automatic name, "Device " and digits, is replaced along with the serial number. A name
    // of any other form is kept, as the second half shows.
    EXPECT_EQ(placeholder->Name(), QStringLiteral("Device SIM000077"));
    EXPECT_EQ(QDir(placeholder->DeviceDir()).dirName(), QStringLiteral("SIM000077"));
    // The row stored under the provisional number now carries the real one.
    EXPECT_EQ(StoredSerials(), QStringList{"SIM000077|Device SIM000077"});
    EXPECT_EQ(ui.selected, std::vector<TDevice*>{placeholder});
    EXPECT_EQ(ui.refreshes, 1);
    EXPECT_EQ(ui.busy, 0);
    EXPECT_TRUE(ui.warnings.isEmpty());

    // A name the user chose stays.
    TDevSim second({"--serial", "SIM000078"});
    REQUIRE_SIM(second);
    TDevice* named = AddDevice(QStringLiteral("NET2"), QStringLiteral("Boiler room"), second.Port());
    // A placeholder takes the answered number without message boxes too.
    ASSERT_EQ(check.Run(named, false, false), TDeviceCheck::Passed);
    EXPECT_EQ(named->SerialNo(), QStringLiteral("SIM000078"));
    EXPECT_EQ(named->Name(), QStringLiteral("Boiler room"));
}

TEST_F(DeviceCheck, PlaceholderIsRetargetedToTheDeviceThatHasTheSerialNumber)
{
    TDevSim sim({"--serial", "SIM000077"});
    REQUIRE_SIM(sim);
    TDevice* known = AddDevice(QStringLiteral("SIM000077"), QStringLiteral("Known"), sim.Port());
    // Both entries point at the same recorder, which answers SIM000077. That number is already
    // taken by the first entry, so the check moves its Target there instead of giving two devices
    // one serial number.
    TDevice* placeholder = AddDevice(QStringLiteral("NET"), QStringLiteral("Device 123456789012345"), sim.Port());
    TDeviceCheck check(devices, &ui);
    ASSERT_EQ(check.Run(placeholder, true, false), TDeviceCheck::Passed);
    EXPECT_EQ(check.Target, known);
    EXPECT_EQ(placeholder->SerialNo(), QStringLiteral("NET"));  // untouched
    EXPECT_EQ(ui.selected, std::vector<TDevice*>{known});
    // Nothing was renamed, so the trees have nothing new to show; only the selection moves.
    EXPECT_EQ(ui.refreshes, 0);
    EXPECT_EQ(StoredSerials(), (QStringList{"NET|Device 123456789012345", "SIM000077|Known"}));
}

TEST_F(DeviceCheck, RefusesAnotherOrUnusableSerialNumberAndAnAbsentDevice)
{
    TDevSim other({"--serial", "SIM000099"});
    // This recorder runs under one serial number but reports "../SIM1", which used as a folder
    // name would lead out of the data folder.
    TDevSim unsafe({"--serial", "SIM000001", "--report-serial", "../SIM1"});
    REQUIRE_SIM(other);
    REQUIRE_SIM(unsafe);
    // Configured as SIM000011, while the recorder at this port answers SIM000099.
    TDevice* configured = AddDevice(QStringLiteral("SIM000011"), QStringLiteral("A"), other.Port());
    TDevice* placeholder = AddDevice(QStringLiteral("NET"), QStringLiteral("B"), unsafe.Port());
    TDeviceCheck check(devices, &ui);

    // A configured serial number is checked only for the information dialog.
    EXPECT_EQ(check.Run(configured, true, false), TDeviceCheck::Passed);
    // The check passes without contacting the device, which is why the wrong recorder goes
    // unnoticed in this run and is refused in the next.
    EXPECT_FALSE(check.Asked);
    EXPECT_EQ(check.Run(configured, true, true), TDeviceCheck::Incompatible);
    EXPECT_EQ(configured->SerialNo(), QStringLiteral("SIM000011"));
    // A serial number that is not one plain folder name never becomes a device folder.
    EXPECT_EQ(check.Run(placeholder, true, false), TDeviceCheck::Incompatible);
    EXPECT_EQ(placeholder->SerialNo(), QStringLiteral("NET"));
    // One warning from each of the two refusals; the run that passed added none.
    EXPECT_EQ(ui.warnings, QStringList(2, TDeviceCheck::IncompatibleText()));
    EXPECT_EQ(StoredSerials(), (QStringList{"NET|B", "SIM000011|A"}));

    // Read before Stop, so the check goes to the address where the recorder was and finds nobody.
    const int port = other.Port();
    other.Stop();
    configured->SetNetPort(port);
    ui.warnings.clear();
    EXPECT_EQ(check.Run(configured, true, true), TDeviceCheck::ConnectionError);
    EXPECT_EQ(ui.warnings, QStringList{TDeviceCheck::ConnectionErrorText()});
    // After a failed request Answer still carries text, which a caller can show.
    EXPECT_FALSE(check.Info.Answer.isEmpty());
    EXPECT_EQ(check.Run(configured, false, true), TDeviceCheck::ConnectionError);  // no box when not interactive
    EXPECT_EQ(ui.warnings.size(), 1);
    // Every way out taken so far, passed, refused and unreachable, has switched the busy state off
    // again.
    EXPECT_EQ(ui.busy, 0);

    configured->SetNetSrvAct(false);
    // The recorder is down as well, so getting this result and not ConnectionError shows that the
    // network switch is looked at first.
    EXPECT_EQ(check.Run(configured, true, true), TDeviceCheck::NotNetworked);
}

TEST(PlainLogsSuggested, NewOrChangedLogsAgainstTheConfiguredDevice)
{
    TTestDir dir;
    TDevices devices(dir.path());
    TDevice* device = devices.FindOrCreate(QStringLiteral("SIM000001"));
    // The local list counts groups from 0 like the device does, while TPlainLog counts from 1; the
    // loop below adds the 1.
    TGroup* group = device->Groups()->FindOrCreate(0);
    const TDateTime end = EncodeDateTime(2012, 5, 17, 11, 0, 0, 0);
    const auto addLog = [&](const char* name, bool finished, TDateTime finishedAt) {
        TGroupLog* log = group->Logs()->FindOrCreate(QString::fromLatin1(name));
        log->SetLogFinished(finished);
        log->SetFinishedLogTime(finishedAt);
    };
    addLog("g0_2012_05_17_10_00_00", true, end);
    addLog("g0_2012_05_17_10_00_01", false, 0);
    // A TDateTime counts days, so 0.5 / MSecsPerDay is half a millisecond. The next log ends two
    // milliseconds early, just outside the tolerance, and the last one a full day late.
    addLog("g0_2012_05_17_10_00_02", true, end - 0.5 / MSecsPerDay);
    addLog("g0_2012_05_17_10_00_03", true, end - 2.0 / MSecsPerDay);
    addLog("g0_2012_05_17_10_00_04", true, end + 1.0);

    const struct {
        int group;  // as the device counts, from 0
        const char* name;
        TDateTime rowEnd;
        bool suggested;
    } cases[] = {
        {0, "g0_2012_05_17_10_00_00", end, false},       // finished at the same time
        {0, "g0_2012_05_17_10_00_09", end, true},        // not in the group
        {1, "g1_2012_05_17_10_00_00", end, true},        // no such group
        {0, "g0_2012_05_17_10_00_01", end, true},        // not finished locally
        {0, "g0_2012_05_17_10_00_02", end, false},       // within one millisecond
        {0, "g0_2012_05_17_10_00_03", end, true},        // finished earlier than the device's end
        {0, "g0_2012_05_17_10_00_04", end, false},       // local end later
        {0, "g0_2012_05_17_10_00_00", 0, false},         // "NULL" end on the device
    };
    for (const auto& c : cases) {
        TPlainLog row;
        row.GroupNumber = c.group + 1;
        row.LogName = QString::fromLatin1(c.name);
        // An end of 0 is earlier than any local end, so a finished local log is not suggested
        // again.
        row.EndDate = c.rowEnd;
        EXPECT_EQ(IsSuggestedFor(row, device), c.suggested) << c.name << " group " << c.group;
    }
    TPlainLog row;
    row.LogName = QStringLiteral("g12_2012_05_17_10_20_30");
    // Group 12, then the date as yymmdd (120517), a slash and the time (102030). The group number
    // runs into the date without a separator.
    EXPECT_EQ(row.ShortName(), QStringLiteral("12120517/102030"));
}

}  // namespace
