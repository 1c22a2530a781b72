// A damaged device database (main_log.db) is that device's trouble alone: the others load and
// work, in this process and in corvanectl, and the device's own download fetches the database
// again, keeping the damaged file aside.
#include "comm/AutoDownloadListU.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/ProgramPaths.h"
#include "fixtures/CtlRun.h"
#include "fixtures/DevSim.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/LocalCopyCheck.h"
#include "fixtures/TestPaths.h"
#include "fixtures/EventTexts.h"
#include "storage/DBManager.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

enum class TCut { Empty, Truncated, CutHeader, NotADatabase };
struct TCutCase {
    TCut kind;
    const char* name;
};
const TCutCase kCuts[] = {
    {TCut::Empty, "zero bytes"},
    {TCut::Truncated, "cut after its first page"},
    {TCut::CutHeader, "cut inside its header"},
    {TCut::NotADatabase, "not a database"},
};

// Damages a database file in place, as a full disk or a crash of another program leaves it.
void Cut(const QString& path, TCut kind)
{
    QFile f(path);
    ASSERT_TRUE(f.exists()) << path.toStdString();
    switch (kind) {
    case TCut::Empty:
        ASSERT_TRUE(f.resize(0));
        break;
    case TCut::Truncated:  // the schema page stays, the tables are gone
        ASSERT_GT(f.size(), 4096);
        ASSERT_TRUE(f.resize(4096));
        break;
    case TCut::CutHeader:
        ASSERT_TRUE(f.resize(60));
        break;
    case TCut::NotADatabase:
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(8192, 'x'));
        break;
    }
}

// Closed logs of one group, one a day from 2012-05-01.
QList<TLogLayout> ClosedLogs(int group, int count)
{
    QList<TLogLayout> layouts;
    for (int d = 0; d < count; ++d) {
        TLogLayout l;
        l.group = group;
        l.start = EncodeDateTime(2012, 5, 1, 0, 0, 0, 0) + d;
        l.samplesPerPart = 3;
        layouts << l;
    }
    return layouts;
}

// The line `corvanectl devices` prints for a serial number.
QString DeviceLine(const QString& out, const QString& serial)
{
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('\t'), 1, 1) == serial)
            return line;
    return QString();
}

}  // namespace

// The load: every other device loads with its logs, the damaged one has none, keeps its plan
// event and is named in the event log with its file.
TEST(DamagedDeviceFolder, LoadKeepsTheOtherDevicesAndNamesTheFile)
{
    TTestDir prog;
    SetProgramDirOverride(prog.path());  // the event log file goes there
    for (const TCutCase& c : kCuts) {
        SCOPED_TRACE(c.name);
        TTestDir data;
        TDeviceRow row;
        row.netSrvAct = true;
        row.netAutoLDL = true;
        row.netDLPlan = QStringLiteral("0 0 12 * * 5 *");
        // The damaged device comes first in the Devices table, so no later device may hide
        // behind it.
        TDeviceFolderBuilder bad(data.path(), QStringLiteral("AAA000001"));
        bad.AddLogs(ClosedLogs(1, 3));
        bad.Register(row);
        TDeviceFolderBuilder good(data.path(), QStringLiteral("BBB000002"));
        good.AddLogs(ClosedLogs(2, 12));
        good.Register(row);
        Cut(bad.MainLogDb(), c.kind);

        TEventTexts entries;
        TAutoDownloadList plans;
        TDevices devices(data.path(), &plans);
        EXPECT_NO_THROW(EXPECT_EQ(devices.LoadFromMainDB(10), 0));
        ASSERT_EQ(devices.Count(), 2);
        const TDevice* a = devices.FindBySerial(QStringLiteral("AAA000001"));
        const TDevice* b = devices.FindBySerial(QStringLiteral("BBB000002"));
        ASSERT_TRUE(a && b);
        EXPECT_FALSE(a->HasLogs());
        EXPECT_EQ(a->Groups()->Count(), 0);
        EXPECT_TRUE(b->HasLogs());
        ASSERT_EQ(b->Groups()->Count(), 1);
        EXPECT_EQ(b->Groups()->Items(0)->Logs()->Count(), 12);
        EXPECT_EQ(b->Groups()->Items(0)->Logs()->CountWithData(), 11);
        // Both plans are registered: the damaged device's plan still fires and its download
        // repairs it.
        EXPECT_TRUE(plans.HasEvent(QStringLiteral("AAA000001")));
        EXPECT_TRUE(plans.HasEvent(QStringLiteral("BBB000002")));
        const QString named = QDir::toNativeSeparators(bad.MainLogDb());
        EXPECT_EQ(entries.texts.filter(named).size(), 1) << entries.texts.join('\n').toStdString();
        EXPECT_TRUE(entries.texts.filter(named).value(0).startsWith(QStringLiteral("[AAA000001] ")));

        // A reload after a download or import, and the count of logs to cache at start.
        EXPECT_NO_THROW(EXPECT_EQ(devices.ReloadDevice(devices.FindBySerial(QStringLiteral("AAA000001")), 10), 0));
        EXPECT_FALSE(a->HasLogs());
        int cached = -1;
        EXPECT_NO_THROW(cached = TDBManager(data.path()).CountBufferedLogs(20, false));
        EXPECT_EQ(cached, 12);
    }
    SetProgramDirOverride(QString());
}

// --- corvanectl on a data folder with one damaged device ---

class DamagedDeviceCli : public ::testing::Test {
protected:
    TCtlRun Ctl(const QStringList& args)
    {
        return RunCorvanectl(QStringList{QStringLiteral("--data"), data.path()} + args, Env());
    }
    QList<QPair<QString, QString>> Env() const
    {
        // Folders that exist: a trash that cannot be made would be made below the current folder.
        QDir().mkpath(work.file(QStringLiteral("tmp")));
        QDir().mkpath(work.file(QStringLiteral("xdg")));
        return {{QStringLiteral("TMPDIR"), work.file(QStringLiteral("tmp"))},
                {QStringLiteral("XDG_DATA_HOME"), work.file(QStringLiteral("xdg"))},
                {QStringLiteral("XDG_CONFIG_HOME"), work.file(QStringLiteral("config"))}};
    }
    QString MainLog(const QString& serial) const { return data.file(serial + QStringLiteral("/main_log.db")); }
    void Register(const QString& serial, int port)
    {
        const TCtlRun r = Ctl({QStringLiteral("devices"), QStringLiteral("add"), QStringLiteral("--serial"), serial,
                               QStringLiteral("--ip"), TDevSim::Host(), QStringLiteral("--port"), QString::number(port)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    void Download(const QString& serial)
    {
        const TCtlRun r = Ctl({QStringLiteral("download"), serial, QStringLiteral("--all")});
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    }
    // Two recorders, both downloaded once; AAA000001 also holds an older log of its own that the
    // recorder no longer has.
    void SetUpTwoDownloadedDevices(TDevSim& sim)
    {
        ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
        Register(QStringLiteral("AAA000001"), sim.Port(0));
        Register(QStringLiteral("BBB000002"), sim.Port(1));
        Download(QStringLiteral("AAA000001"));
        Download(QStringLiteral("BBB000002"));
        TDeviceFolderBuilder own(data.path(), QStringLiteral("AAA000001"));
        TLogLayout old;
        old.group = 0;
        old.start = EncodeDateTime(2020, 1, 2, 3, 4, 5, 0);
        old.samplesPerPart = 30;
        oldLog = own.AddLog(old);
        listed = DbRows(MainLog(QStringLiteral("AAA000001")), QStringLiteral("select log_name from logs order by log_name"));
        ASSERT_EQ(listed.size(), 3);  // two of the recorder's logs and the older one
    }
    // The device database is sound again and lists every log the folder holds, the recorder's
    // and the older one, which reports read again; the damaged file is kept beside it.
    void ExpectRepaired()
    {
        const QString file = MainLog(QStringLiteral("AAA000001"));
        EXPECT_TRUE(QFileInfo::exists(file + QStringLiteral(".damaged")));
        EXPECT_EQ(DbRows(file, QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
        EXPECT_EQ(DbRows(file, QStringLiteral("select log_name from logs order by log_name")), listed);
        EXPECT_EQ(DbRows(file, QStringLiteral("select property_value from const_dev_info where property_name='serial_no'")),
                  QStringList{QStringLiteral("AAA000001")});
        const TCtlRun devices = Ctl({QStringLiteral("devices")});
        EXPECT_EQ(devices.code, 0) << devices.err.toStdString();
        EXPECT_TRUE(DeviceLine(devices.out, QStringLiteral("AAA000001")).endsWith(QStringLiteral("\tlocal data")))
            << devices.out.toStdString();
        const TCtlRun report = Ctl({QStringLiteral("report"), QStringLiteral("AAA000001"), oldLog.name, QStringLiteral("--from"),
                                    QStringLiteral("2020-01-02"), QStringLiteral("--to"), QStringLiteral("2020-01-03")});
        EXPECT_EQ(report.code, 0) << report.err.toStdString();
        EXPECT_EQ(report.out.count(QLatin1Char('\n')), 1 + 30) << report.out.toStdString();
    }

    TTestDir data, work;
    TBuiltLog oldLog;
    QStringList listed;
    const QStringList small{QStringLiteral("--groups"), QStringLiteral("1"), QStringLiteral("--logs"), QStringLiteral("2"),
                            QStringLiteral("--parts"), QStringLiteral("2"), QStringLiteral("--samples"), QStringLiteral("20"),
                            QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--running"), QStringLiteral("0")};
};

TEST_F(DamagedDeviceCli, OtherDevicesWorkAndTheDownloadFetchesTheDatabaseAgain)
{
    TDevSim sim(small + QStringList{QStringLiteral("--serial"), QStringLiteral("AAA000001"), QStringLiteral("--serial"),
                                    QStringLiteral("BBB000002")});
    SetUpTwoDownloadedDevices(sim);
    const QString bLog = DbRows(MainLog(QStringLiteral("BBB000002")), QStringLiteral("select log_name from logs order by log_name")).value(0);
    const QString exported = work.file(QStringLiteral("export"));
    QString errors;
    ASSERT_EQ(TDevSim::RunExport(small + QStringList{QStringLiteral("--serial"), QStringLiteral("CCC000003"),
                                                     QStringLiteral("--db"), exported},
                                 &errors),
              0)
        << errors.toStdString();

    for (TCut kind : {TCut::Empty, TCut::Truncated}) {
        SCOPED_TRACE(kind == TCut::Empty ? "zero bytes" : "truncated");
        Cut(MainLog(QStringLiteral("AAA000001")), kind);

        // Every verb works for the other devices and leaves the damaged file as it is.
        const TCtlRun devices = Ctl({QStringLiteral("devices")});
        ASSERT_EQ(devices.code, 0) << devices.err.toStdString();
        EXPECT_TRUE(DeviceLine(devices.out, QStringLiteral("AAA000001")).endsWith(QStringLiteral("\tno local data")))
            << devices.out.toStdString();
        EXPECT_TRUE(DeviceLine(devices.out, QStringLiteral("BBB000002")).endsWith(QStringLiteral("\tlocal data")))
            << devices.out.toStdString();
        const TCtlRun report = Ctl({QStringLiteral("report"), QStringLiteral("BBB000002"), bLog, QStringLiteral("--from"),
                                    QStringLiteral("2024-03-01"), QStringLiteral("--to"), QStringLiteral("2024-03-02")});
        EXPECT_EQ(report.code, 0) << report.err.toStdString();
        const TCtlRun download = Ctl({QStringLiteral("download"), QStringLiteral("BBB000002"), QStringLiteral("--all")});
        EXPECT_EQ(download.code, 0) << download.out.toStdString() << download.err.toStdString();
        const TCtlRun import = Ctl({QStringLiteral("import"), exported});
        EXPECT_EQ(import.code, 0) << import.out.toStdString() << import.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(data.file(QStringLiteral("CCC000003/main_log.db"))));
        EXPECT_FALSE(QFileInfo::exists(MainLog(QStringLiteral("AAA000001")) + QStringLiteral(".damaged")));

        // The damaged device's own download keeps the file aside, says so and fetches it again.
        const TCtlRun repair = Ctl({QStringLiteral("download"), QStringLiteral("AAA000001"), QStringLiteral("--all")});
        EXPECT_EQ(repair.code, 0) << repair.out.toStdString() << repair.err.toStdString();
        EXPECT_TRUE(repair.out.contains(QStringLiteral("[AAA000001] The database \"%1\" is damaged")
                                            .arg(QDir::toNativeSeparators(MainLog(QStringLiteral("AAA000001"))))))
            << repair.out.toStdString();
        ExpectRepaired();
        QFile::remove(MainLog(QStringLiteral("AAA000001")) + QStringLiteral(".damaged"));
    }
}

// corvanectl watch: the damaged device's plan fires and its download repairs it.
TEST_F(DamagedDeviceCli, ThePlanStillFiresAndRepairsTheDevice)
{
    TDevSim sim(small + QStringList{QStringLiteral("--serial"), QStringLiteral("AAA000001"), QStringLiteral("--serial"),
                                    QStringLiteral("BBB000002")});
    SetUpTwoDownloadedDevices(sim);
    {
        TDevices list(data.path());
        list.LoadFromMainDB(0);
        TDevice* d = list.FindBySerial(QStringLiteral("AAA000001"));
        ASSERT_TRUE(d);
        d->SetNetAutoLDL(true);
        d->SetNetDLPlan(QStringLiteral("*/2 * * * * * *"));  // every two seconds
        TMainDBManager(data.path()).SaveDevice(d);
    }
    Cut(MainLog(QStringLiteral("AAA000001")), TCut::Empty);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& v : Env())
        env.insert(v.first, v.second);
    p.setProcessEnvironment(env);
    p.start(QDir(TestBinDir()).filePath(QStringLiteral("corvanectl")), {QStringLiteral("--data"), data.path(), QStringLiteral("watch")});
    ASSERT_TRUE(p.waitForStarted());
    QString out;
    QElapsedTimer guard;  // a hang guard, not a speed check
    guard.start();
    while (!out.contains(QStringLiteral("[AAA000001] Data downloading has been completed")) && guard.elapsed() < 60000 &&
           p.state() == QProcess::Running) {
        p.waitForReadyRead(500);
        out += QString::fromUtf8(p.readAllStandardOutput());
    }
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    out += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("[AAA000001] Data downloading has been completed."))) << out.toStdString()
                                                                                                 << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[AAA000001] The database \""))) << out.toStdString();
    ExpectRepaired();
}

// corvanectl import of the damaged device's own export copies its database again, and the log
// folders the device folder held stay listed.
TEST_F(DamagedDeviceCli, ItsImportCopiesTheDatabaseAgain)
{
    const QString exported = work.file(QStringLiteral("export"));
    QString errors;
    ASSERT_EQ(TDevSim::RunExport(small + QStringList{QStringLiteral("--serial"), QStringLiteral("AAA000001"),
                                                     QStringLiteral("--db"), exported},
                                 &errors),
              0)
        << errors.toStdString();
    const TCtlRun first = Ctl({QStringLiteral("import"), exported});
    ASSERT_EQ(first.code, 0) << first.out.toStdString() << first.err.toStdString();
    TDeviceFolderBuilder own(data.path(), QStringLiteral("AAA000001"));
    TLogLayout old;
    old.group = 0;
    old.start = EncodeDateTime(2020, 1, 2, 3, 4, 5, 0);
    old.samplesPerPart = 30;
    oldLog = own.AddLog(old);
    listed = DbRows(MainLog(QStringLiteral("AAA000001")), QStringLiteral("select log_name from logs order by log_name"));
    ASSERT_EQ(listed.size(), 3);
    Cut(MainLog(QStringLiteral("AAA000001")), TCut::Truncated);

    const TCtlRun repair = Ctl({QStringLiteral("import"), exported});
    EXPECT_EQ(repair.code, 0) << repair.out.toStdString() << repair.err.toStdString();
    ExpectRepaired();
}
