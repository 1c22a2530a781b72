// `corvanectl devices add/set/test/delete`, the headless mirror of the device settings page,
// run as real processes on a real data folder against a real corvane-devsim.
#include "fixtures/CtlRun.h"
#include "fixtures/DevSim.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include "storage/WriterLock.h"
#include <QCoreApplication>
#include <memory>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Runs corvanectl as a child process on a temporary data folder and checks the exit code, the
// printed text and what ended up in the database. Ctl starts each command on the same bases
// folder, so one command sees what the one before it stored, and Field then reads the device's row
// back from the main database. Devices come either from "devices add" against a running simulator
// or from TDeviceFolderBuilder, which registers them without one. The check below is a macro
// because ASSERT_TRUE returns from the function it stands in, which has to be the test itself.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

class DevicesCli : public ::testing::Test {
protected:
    // The two prepends run in reverse, so the command line reads --data, the bases folder, then
    // the caller's arguments.
    TCtlRun Ctl(QStringList args)
    {
        // Deleted folders end up below this one. It may already exist from an earlier call in the
        // same test, which mkpath accepts.
        QDir().mkpath(dir.file(QStringLiteral("xdg")));
        args.prepend(bases);
        args.prepend(QStringLiteral("--data"));
        // Both variables point into the test folder, which keeps the child process away from the
        // real home and the real trash.
        return RunCorvanectl(args, {{QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("xdg"))},
                                    {QStringLiteral("HOME"), dir.path()}});
    }
    // A column name cannot be a bound parameter, so it is put into the statement as text, while
    // the serial is bound. Only active rows count, so "<no row>" means absent or inactive and
    // stays distinct from an empty value.
    QString Field(const QString& serial, const char* column)
    {
        // The connection lives for this one call, so none is held here while the next corvanectl
        // process works on the same database.
        TSqlDb db(TMainDBManager::DBPathOf(bases), TSqlDb::ReadOnly);
        TSqlQuery q = db.Query(QStringLiteral("select %1 from Devices where SerialNo=:s and Active=1").arg(QLatin1String(column)));
        q.Bind(":s", serial);
        return q.Next() ? q.Text(0) : QStringLiteral("<no row>");
    }
    TTestDir dir;
    // Members are initialised in the order of declaration, so dir has to stay above this line.
    QString bases = dir.file(QStringLiteral("bases"));
};

TEST_F(DevicesCli, AddTestNamePlanAndCurrentMeasurementsHeadless)
{
    TDevSim sim({"--serial", "SIM000901"});
    REQUIRE_SIM(sim);
    const QString port = QString::number(sim.Port());
    TCtlRun r = Ctl({"devices", "add", "--ip", "127.0.0.1", "--port", port});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The printed serial is "Net" and 15 digits, not the simulator's SIM000901. It is the key for
    // the later commands and for Field.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^added (Net\\d{15})\\n")).match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
    const QString serial = m.captured(1);
    EXPECT_EQ(Field(serial, "NetSrvAct"), QStringLiteral("1"));
    EXPECT_EQ(Field(serial, "NetPort"), port);

    r = Ctl({"devices", "test", serial});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("OK\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral(": SIM000901")));

    // A bad plan names the position and stores nothing.
    r = Ctl({"devices", "set", serial, "--name", "Boiler house", "--plan", "0 0 24 * * * *"});
    // Positions count from 1: in "0 0 24" the 2 is character 5 and the 4 is character 6, where the
    // hour goes out of range.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Error! Char: 6"))) << r.err.toStdString();
    // The name alone would be acceptable, so its absence shows that one bad option stops the whole
    // command.
    EXPECT_NE(Field(serial, "Name"), QStringLiteral("Boiler house"));

    r = Ctl({"devices", "set", serial, "--name", "Boiler house", "--plan", "0 15 8 * * 1 *", "--current", "off"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Plan: 0 15 8 * * 1 *")));
    EXPECT_EQ(Field(serial, "Name"), QStringLiteral("Boiler house"));
    EXPECT_EQ(Field(serial, "NetDLPlan"), QStringLiteral("0 15 8 * * 1 *"));
    // No --auto was passed: automatic download reads 1 after a plan is set.
    EXPECT_EQ(Field(serial, "NetAutoLDL"), QStringLiteral("1"));
    EXPECT_EQ(Field(serial, "NetCMAct"), QStringLiteral("0"));
    r = Ctl({"devices", "set", serial, "--current", "on", "--auto", "off"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Field(serial, "NetCMAct"), QStringLiteral("1"));
    EXPECT_EQ(Field(serial, "NetAutoLDL"), QStringLiteral("0"));
    EXPECT_EQ(Field(serial, "NetDLPlan"), QStringLiteral("0 15 8 * * 1 *")) << "the plan stays for later";

    // The device stays registered, so the next test command still finds its row and fails only at
    // the connection.
    sim.Stop();
    r = Ctl({"devices", "test", serial});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Connection error!\n"))) << r.err.toStdString();
}

TEST_F(DevicesCli, RefusalsExitNonZeroWithTheReason)
{
    TDevSim sim({"--serial", "SIM000902"});
    REQUIRE_SIM(sim);
    // The folder is registered as 123456789 while its port leads to a simulator that answers as
    // SIM000902. This mismatch gives the first case its "Incompatible device!".
    TDeviceFolderBuilder builder(bases, QStringLiteral("123456789"));
    TDeviceRow row;
    row.netSrvAct = true;
    row.netPort = sim.Port();
    builder.Register(row);

    // Code 2 goes with a command line that is wrong in itself: clashing options, a port out of
    // range, a word other than on or off, missing arguments. Code 1 goes with a refused host,
    // address or device.
    const struct {
        QStringList args;
        int code;
        const char* err;
    } cases[] = {
        {{"devices", "test", "123456789"}, 1, "Incompatible device!"},
        {{"devices", "set", "123456789", "--host", "evil/host"}, 1, "\"evil/host\" is not a valid host name."},
        {{"devices", "set", "123456789", "--ip", "10.0.0.300"}, 1, "\"10.0.0.300\" is not a valid IP address."},
        {{"devices", "set", "123456789", "--ip", "10.0.0.3", "--host", "a"}, 2, "give either --ip or --host"},
        {{"devices", "set", "123456789", "--port", "70000"}, 2, "\"70000\" is not a valid port"},
        {{"devices", "set", "123456789", "--current", "maybe"}, 2, "--current takes on or off"},
        {{"devices", "set", "987654321", "--name", "x"}, 1, "no registered device has the serial number \"987654321\""},
        {{"devices", "delete", "987654321"}, 1, "no registered device"},
        {{"devices", "set"}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const TCtlRun r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        // The table holds only part of some messages, such as "usage:", so the text is searched
        // for and not compared whole.
        EXPECT_TRUE(r.err.contains(QLatin1String(c.err))) << r.err.toStdString();
    }
    EXPECT_EQ(Field(QStringLiteral("123456789"), "NetIP"), QStringLiteral("127.0.0.1")) << "nothing refused was stored";
}

TEST_F(DevicesCli, DeleteKeepsTheFolderUnlessAskedAndThenUsesTheTrash)
{
    TDeviceFolderBuilder a(bases, QStringLiteral("111111111"));
    a.AddLog(TLogLayout());
    a.Register();
    TDeviceFolderBuilder b(bases, QStringLiteral("222222222"));
    b.AddLog(TLogLayout());
    b.Register();

    TCtlRun r = Ctl({"devices", "delete", "111111111"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(Field(QStringLiteral("111111111"), "Name"), QStringLiteral("<no row>"));
    EXPECT_TRUE(QDir(a.DeviceDir()).exists());

    r = Ctl({"devices", "delete", "222222222", "--from-disk"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QDir(b.DeviceDir()).exists());
    // The path follows from the XDG_DATA_HOME set in Ctl and the desktop trash layout, which puts
    // deleted items under Trash/files.
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("xdg/Trash/files/222222222"))).exists());

    // The folder of 111111111 is still on disk here, so the empty list shows that folders alone do
    // not make a device.
    r = Ctl({"devices"});
    EXPECT_EQ(r.out, QStringLiteral("(no devices)\n"));
}

// A device whose folder a download of another process holds is not deleted, from the list or
// from the disk: the refusal names the holder, and once the writer is done the delete goes through.
TEST_F(DevicesCli, DeleteIsRefusedWhileAWriterHoldsTheDeviceFolder)
{
    TDeviceFolderBuilder a(bases, QStringLiteral("333333333"));
    a.AddLog(TLogLayout());
    a.Register();
    // Held through a pointer so that the lock can be given up in the middle of the test, by reset
    // below.
    auto held = std::make_unique<TWriterLock>(a.DeviceDir());
    ASSERT_TRUE(held->TryLock(TWriterActivity::Downloading));
    // A refused delete must change nothing, so the second round starts from the same row and
    // folder as the first.
    for (const bool fromDisk : {false, true}) {
        QStringList args{"devices", "delete", "333333333"};
        if (fromDisk)
            args << QStringLiteral("--from-disk");
        const TCtlRun r = Ctl(args);
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        // The test process itself holds the lock, so its own process id is the one the message has
        // to name.
        EXPECT_TRUE(r.err.contains(QStringLiteral("downloading in process %1").arg(QCoreApplication::applicationPid())))
            << r.err.toStdString();
        EXPECT_FALSE(r.out.contains(QStringLiteral("deleted"))) << r.out.toStdString();
        EXPECT_NE(Field(QStringLiteral("333333333"), "Name"), QStringLiteral("<no row>"));
        EXPECT_TRUE(QDir(a.DeviceDir()).exists());
    }
    held.reset();
    const TCtlRun r = Ctl({"devices", "delete", "333333333", "--from-disk"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QDir(a.DeviceDir()).exists());
}

}  // namespace
