// The registry work of the device settings page and `corvanectl devices`: adding a device,
// storing the device page's edits, the connection test against a real corvane-devsim, and
// deleting devices and logs, on a real main.db.
#include "comm/AutoDownloadListU.h"
#include "comm/DeviceEditing.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "fixtures/DevSim.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Has to be a macro: the fatal assertion returns from the function it is written in, and that must
// be the test.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

struct TDeviceRowText {
    QString serial, name, ip, plan;
    qint64 port = 0, netSrvAct = 0, autoLDL = 0, cmAct = 0, active = 0;
};

// Sorted by DevID, so the first row is the device stored first. Rows with Active = 0 are included,
// which the deletion test needs to see that a deleted device keeps its row.
QList<TDeviceRowText> Rows(const QString& basesDir)
{
    TSqlDb db(TMainDBManager::DBPathOf(basesDir), TSqlDb::ReadOnly);
    // The columns are read by position into TDeviceRowText below. Their order must match the order
    // of its fields, or values land in the wrong ones without an error.
    TSqlQuery q = db.Query(QStringLiteral(
        "select SerialNo,Name,NetIP,NetDLPlan,NetPort,NetSrvAct,NetAutoLDL,NetCMAct,Active from Devices order by DevID"));
    QList<TDeviceRowText> rows;
    while (q.Next())
        rows << TDeviceRowText{q.Text(0), q.Text(1), q.Text(2), q.Text(3), q.Int(4), q.Int(5), q.Int(6), q.Int(7), q.Int(8)};
    return rows;
}

TEST(DeviceEditing, NextAddressFollowsTheLastDevice)
{
    const struct {
        const char* last;
        const char* expected;
    } cases[] = {
        {"192.168.1.10", "192.168.1.11"}, {"192.168.1.255", "192.168.2.0"}, {"10.0.255.255", "10.0.0.0"},
        {"127.0.0.1", "10.1.1.1"},        {"", "10.1.1.1"},                 {"device.local", "10.1.1.1"},
        {"1.2.3", "10.1.1.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextDeviceIP(QLatin1String(c.last), QStringLiteral("10.1.1.1")), QLatin1String(c.expected)) << c.last;
}

TEST(DeviceEditing, AddStoresAPlaceholderDeviceAndReadsItBack)
{
    TTestDir dir;
    TAutoDownloadList plans;
    // With the plan list attached, changes to a device also add or remove its download event.
    TDevices devices(dir.path(), &plans);
    TNewDeviceDefaults defaults{QStringLiteral("recorder.local"), QStringLiteral("192.168.1.255"), 8080};
    const TDateTime t = EncodeDateTime(2026, 12, 16, 9, 8, 7, 65);
    TDevice* first = AddNewDevice(devices, defaults, t);
    ASSERT_NE(first, nullptr);
    // "Net" and the time as yymmddhhmmsszzz: 26 12 16, 09 08 07 and 065, the milliseconds padded
    // to three digits. The prefix marks the number as a placeholder.
    EXPECT_EQ(first->SerialNo(), QStringLiteral("Net261216090807065"));
    EXPECT_EQ(first->Name(), QStringLiteral("Device 261216090807065"));
    EXPECT_EQ(first->NetIP(), QStringLiteral("192.168.1.255")) << "the first device takes the first address";
    EXPECT_EQ(first->NetDomain(), QStringLiteral("recorder.local"));
    EXPECT_EQ(first->NetPort(), 8080);
    EXPECT_FALSE(first->NetSrvAct());
    EXPECT_TRUE(first->Checked());
    EXPECT_GT(first->DevID(), 0) << "read back from main.db";
    EXPECT_TRUE(first->HasFlag(TCommonDevice::SchedulingReady));
    EXPECT_EQ(QDir::cleanPath(first->DeviceDir()), QDir::cleanPath(dir.file(first->SerialNo())));

    // One second later (a day has 86400), so the second placeholder gets a different serial
    // number.
    TDevice* second = AddNewDevice(devices, defaults, t + 1.0 / 86400);
    // Counted on from the first device's address, not taken from the defaults again.
    EXPECT_EQ(second->NetIP(), QStringLiteral("192.168.2.0"));
    EXPECT_EQ(devices.Count(), 2);

    // A fresh list finds both in main.db.
    TDevices reloaded(dir.path());
    ASSERT_EQ(reloaded.LoadFromMainDB(0), 0);
    ASSERT_NE(reloaded.FindBySerial(second->SerialNo()), nullptr);
    EXPECT_EQ(reloaded.FindBySerial(second->SerialNo())->NetIP(), QStringLiteral("192.168.2.0"));
}

TEST(DeviceEditing, AddOnAnUnwritableDataFolderLeavesTheListAlone)
{
    TTestDir dir;
    QFile blocker(dir.file(QStringLiteral("bases")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the data folder should be
    blocker.close();
    TDevices devices(dir.file(QStringLiteral("bases")));
    EXPECT_ANY_THROW(AddNewDevice(devices, TNewDeviceDefaults{}, Now()));
    // The failed call leaves no half-added device behind in memory.
    EXPECT_EQ(devices.Count(), 0);
}

TEST(DeviceEditing, SaveStoresTheEditAndOnlyAValidPlan)
{
    TTestDir dir;
    TAutoDownloadList plans;
    TDevices devices(dir.path(), &plans);
    TDevice* d = AddNewDevice(devices, TNewDeviceDefaults{}, Now());
    // Starts from the device's present settings, so fields the test does not touch are written
    // back unchanged.
    TDeviceEdit e = DeviceEditOf(*d);
    e.name = QStringLiteral("Boiler house");
    e.netSrvAct = true;
    e.ip = QStringLiteral("10.0.0.7");
    e.port = 8081;
    e.autoLDL = true;
    e.plan = QStringLiteral("0 0 9 * * 1-5 *");
    e.cmAct = false;
    EXPECT_TRUE(DeviceAddressError(e).isEmpty());
    EXPECT_TRUE(ApplyDeviceEdit(*d, e));
    EXPECT_TRUE(plans.HasEvent(d->SerialNo())) << "a checked, networked, automatic device gets its plan event";
    EXPECT_EQ(plans.Plan(d->SerialNo()), e.plan);
    EXPECT_GT(plans.NextFireTime(d->SerialNo()), Now());
    // value(0) gives an empty row when the table has none, so a missing row fails the comparisons
    // instead of crashing.
    TDeviceRowText row = Rows(dir.path()).value(0);
    EXPECT_EQ(row.name, e.name);
    EXPECT_EQ(row.ip, e.ip);
    EXPECT_EQ(row.port, 8081);
    EXPECT_EQ(row.plan, e.plan);
    EXPECT_EQ(row.netSrvAct, 1);
    EXPECT_EQ(row.autoLDL, 1);
    EXPECT_EQ(row.cmAct, 0);

    // An hour of 24 is not a plan: the stored one stays, the rest is saved.
    e.plan = QStringLiteral("0 0 24 * * * *");
    e.name = QStringLiteral("Boiler house 2");
    // False means that the plan was refused, not that nothing was stored: the new name below is in
    // main.db all the same.
    EXPECT_FALSE(ApplyDeviceEdit(*d, e));
    EXPECT_EQ(d->NetDLPlan(), QStringLiteral("0 0 9 * * 1-5 *"));
    row = Rows(dir.path()).value(0);
    // The old plan stays both in the device and in main.db, so the two do not drift apart.
    EXPECT_EQ(row.plan, QStringLiteral("0 0 9 * * 1-5 *"));
    EXPECT_EQ(row.name, QStringLiteral("Boiler house 2"));

    // Automatic download off: the event goes.
    e.autoLDL = false;
    // The edit still holds the refused plan, so the result says nothing about the event here;
    // switching the download off removes it regardless.
    ApplyDeviceEdit(*d, e);
    EXPECT_FALSE(plans.HasEvent(d->SerialNo()));
}

TEST(DeviceEditing, AddressErrorsNameTheValue)
{
    const struct {
        // Chooses which of the two addresses is checked. The cases that ask for a domain leave the
        // IP address empty and still pass when the host name is good.
        bool askDomain;
        const char* domain;
        const char* ip;
        int port;
        const char* error;  // part of the message, empty: fine
    } cases[] = {
        {false, "", "192.168.0.1", 80, ""},
        {false, "", "192.168.0.", 80, "\"192.168.0.\" is not a valid IP address."},
        {false, "", "192.168.0.256", 80, "\"192.168.0.256\" is not a valid IP address."},
        {true, "recorder-1.plant.example", "", 80, ""},
        {true, "evil/path@host", "", 80, "\"evil/path@host\" is not a valid host name."},
        {true, "", "", 80, "\"\" is not a valid host name."},
        {false, "", "10.0.0.1", 70000, "\"70000\" is not a valid port."},
    };
    for (const auto& c : cases) {
        TDeviceEdit e;
        e.netSrvAct = true;
        e.askDomain = c.askDomain;
        e.domain = QLatin1String(c.domain);
        e.ip = QLatin1String(c.ip);
        e.port = c.port;
        // The whole message is compared, so it must quote the value as it was typed. 70000 lies
        // above 65535, the highest port.
        EXPECT_EQ(DeviceAddressError(e), QLatin1String(c.error)) << c.ip << c.domain;
        // The same values, the bad ones too, are accepted once the network service is off.
        e.netSrvAct = false;
        EXPECT_TRUE(DeviceAddressError(e).isEmpty()) << "no network service, nothing to check";
    }
}

TEST(DeviceEditing, ConnectionTestOutcomes)
{
    TDevSim sim({"--serial", "SIM000123"});
    REQUIRE_SIM(sim);
    const struct {
        const char* configured;
        TDeviceTestOutcome outcome;
    } cases[] = {
        {"SIM000123", TDeviceTestOutcome::Ok},
        {"Net261216090807065", TDeviceTestOutcome::Ok},  // a placeholder takes any serial number
        {"SIM000999", TDeviceTestOutcome::Incompatible},
    };
    for (const auto& c : cases) {
        // Takes plain values and not a device, so settings can be tried before they are stored.
        const TDeviceTestResult r = TestDeviceConnection(TDevSim::Host(), sim.Port(), QLatin1String(c.configured));
        EXPECT_EQ(r.outcome, c.outcome) << c.configured;
        // The answered serial number is filled in for an incompatible device too, so the user can
        // be told which one was found.
        EXPECT_EQ(r.serial, QStringLiteral("SIM000123"));
        EXPECT_TRUE(r.hint.contains(QStringLiteral("SIM000123")));
        EXPECT_FALSE(r.hint.contains(QLatin1Char('\t'))) << "tabs are shown as \": \"";
        EXPECT_TRUE(r.hint.contains(QStringLiteral(": SIM000123")));
    }
    // Read before the simulator stops; the second test then goes to a port where nobody listens.
    const int port = sim.Port();
    sim.Stop();
    const TDeviceTestResult down = TestDeviceConnection(TDevSim::Host(), port, QStringLiteral("SIM000123"));
    EXPECT_EQ(down.outcome, TDeviceTestOutcome::ConnectionError);
    EXPECT_FALSE(down.hint.isEmpty()) << "the hint carries the error text";
    EXPECT_EQ(DeviceTestText(down.outcome), QStringLiteral("Connection error!"));
    EXPECT_EQ(DeviceTestText(TDeviceTestOutcome::Incompatible), QStringLiteral("Incompatible device!"));
    EXPECT_EQ(DeviceTestText(TDeviceTestOutcome::Ok), QStringLiteral("OK"));
}

class DeviceDeletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any test body runs, because deleting moves folders to the trash below this
        // path. Without it they would go to the trash of the user running the tests.
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("trash-home")).toUtf8());  // the trash stays here
        QDir().mkpath(dir.file(QStringLiteral("trash-home")));
        bases = dir.file(QStringLiteral("bases"));
        builder = std::make_unique<TDeviceFolderBuilder>(bases, QStringLiteral("123456789"));
        TLogLayout a, b;
        // A different start time gives the second log its own name and folder, so one can be
        // deleted while the other is checked.
        b.start = EncodeDateTime(2012, 5, 18, 10, 0, 0, 0);
        logs << builder->AddLog(a) << builder->AddLog(b);
        TDeviceRow row;
        // A networked device with automatic download and a plan gets its event while it is loaded,
        // which the last check in this function confirms.
        row.netSrvAct = row.netAutoLDL = true;
        row.netDLPlan = QStringLiteral("0 0 12 * * 5 *");
        builder->Register(row);
        devices = std::make_unique<TDevices>(bases, &plans);
        ASSERT_EQ(devices->LoadFromMainDB(0), 0);
        device = devices->FindBySerial(QStringLiteral("123456789"));
        ASSERT_NE(device, nullptr);
        // Makes sure that the event exists beforehand; otherwise its absence after a deletion
        // would prove nothing.
        ASSERT_TRUE(plans.HasEvent(device->SerialNo()));
    }
    // The environment belongs to the whole process, and the folder goes away with dir.
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    TTestDir dir;
    QString bases;
    std::unique_ptr<TDeviceFolderBuilder> builder;
    QList<TBuiltLog> logs;
    // The device list keeps a pointer to this one, so it is declared first and destroyed after it.
    TAutoDownloadList plans;
    std::unique_ptr<TDevices> devices;
    TDevice* device = nullptr;
};

TEST_F(DeviceDeletion, DeviceLeavesTheListAndKeepsItsFolderUnlessAsked)
{
    EXPECT_TRUE(DeleteDevice(*devices, device, false));
    EXPECT_EQ(devices->Count(), 0);
    // The serial number is written out because the device pointer is not to be used after the
    // deletion.
    EXPECT_FALSE(plans.HasEvent(QStringLiteral("123456789")));
    // The row is kept and only marked inactive, which is enough for the fresh list below to skip
    // it.
    EXPECT_EQ(Rows(bases).value(0).active, 0);
    EXPECT_TRUE(QDir(builder->DeviceDir()).exists()) << "nothing leaves the disk unless asked";
    TDevices reloaded(bases);
    reloaded.LoadFromMainDB(0);
    EXPECT_EQ(reloaded.Count(), 0);
}

TEST_F(DeviceDeletion, DeviceFolderGoesToTheTrash)
{
    // Fetched before the deletion, for the check that the folder has left its place.
    const QString folder = builder->DeviceDir();
    QString error;
    EXPECT_TRUE(DeleteDevice(*devices, device, true, &error)) << error.toStdString();
    EXPECT_FALSE(QDir(folder).exists());
    // The folder keeps its name inside Trash/files, so it was moved and not erased.
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("trash-home/Trash/files/123456789"))).exists()) << "recoverable from the trash";
}

TEST_F(DeviceDeletion, LogRowAndFolderGo)
{
    // The builder's logs are in group 1. The pointer is not used again after the deletion;
    // everything below goes by the names and folders kept in logs.
    TGroupLog* log = device->Groups()->Find(1)->Logs()->Find(logs[0].name);
    ASSERT_NE(log, nullptr);
    QString error;
    EXPECT_TRUE(DeleteLogData(log, &error)) << error.toStdString();
    EXPECT_FALSE(QDir(logs[0].dir).exists());
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("trash-home/Trash/files/") + logs[0].name)).exists());
    EXPECT_TRUE(QDir(logs[1].dir).exists());
    QStringList names;
    // Asks the device's own log database, not main.db, because that is where the rows of the logs
    // are.
    TSqlDb db(builder->MainLogDb(), TSqlDb::ReadOnly);
    TSqlQuery q = db.Query(QStringLiteral("select log_name from logs order by log_name"));
    while (q.Next())
        names << q.Text(0);
    // Just the other log's row is left, so the deletion took neither too little nor too much.
    EXPECT_EQ(names, QStringList{logs[1].name});
}

}  // namespace
