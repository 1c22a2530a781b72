// What a download does with a local copy that lacks parts, holds half of a merge, is held by a
// reader or is damaged: corvanectl as a real process against a real corvane-devsim, with the
// simulator's own database export as the reference for every sample.
#include "fixtures/CtlRun.h"
#include "fixtures/DevSim.h"
#include "fixtures/LocalCopyCheck.h"
#include "fixtures/TestPaths.h"
#include "storage/DBManager.h"
#include "storage/SqlDb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

namespace {

#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

const QString Serial = QStringLiteral("SIM000001");
// One group, two finished logs of three parts.
const QStringList Finished{"--groups", "1", "--logs", "2", "--parts", "3", "--samples", "30", "--channels", "2", "--running", "0"};

class MergeSafety : public ::testing::Test {
protected:
    // A successful download puts its work folder into the trash: keep that trash here.
    MergeSafety() { QDir().mkpath(temp.file("share")); }
    QString DeviceDir() const { return QDir(data.path()).filePath(Serial); }
    QString LogDir(const QString& log) const { return QDir(DeviceDir()).filePath(log); }

    TCtlRun Ctl(const QStringList& args, QList<QPair<QString, QString>> env = {})
    {
        env << qMakePair(QStringLiteral("TMPDIR"), temp.path()) << qMakePair(QStringLiteral("XDG_DATA_HOME"), temp.file("share"));
        return RunCorvanectl(QStringList{"--data", data.path()} + args, env);
    }
    void AddDevice(const TDevSim& sim)
    {
        const TCtlRun r = Ctl({"devices", "add", "--serial", Serial, "--ip", "127.0.0.1", "--port", QString::number(sim.Port())});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    QString Export(const QStringList& options)
    {
        const QString dir = QDir(exports.path()).filePath(QString::number(++m_exports));
        QString errors;
        EXPECT_EQ(TDevSim::RunExport(QStringList{"--db", dir} + options, &errors), 0) << errors.toStdString();
        return dir;
    }
    QStringList Logs(const QString& exportDir) const
    {
        return DbRows(QDir(exportDir).filePath("main_log.db"), "select log_name from logs order by log_name");
    }
    // Every log of the export is held whole: the same parts with the same samples, each
    // database sound, the log listed once by the device database.
    void ExpectWholeCopyOf(const QString& exportDir)
    {
        const QString mainDb = QDir(DeviceDir()).filePath("main_log.db");
        EXPECT_EQ(DbRows(mainDb, "pragma integrity_check"), QStringList{"ok"});
        EXPECT_EQ(DbRows(mainDb, "select log_name from logs order by log_name"), Logs(exportDir));
        for (const QString& log : Logs(exportDir)) {
            SCOPED_TRACE(log.toStdString());
            EXPECT_EQ(LogContent(LogDir(log)).join('\n').toStdString(), LogContent(QDir(exportDir).filePath(log)).join('\n').toStdString());
            const QStringList files = QDir(LogDir(log)).entryList({"*.db"}, QDir::Files);
            for (const QString& f : files)
                EXPECT_EQ(DbRows(QDir(LogDir(log)).filePath(f), "pragma integrity_check"), QStringList{"ok"}) << f.toStdString();
        }
    }

    TTestDir data, temp, exports;

private:
    int m_exports = 0;
};

// A part that failed once (404, a cut connection) is fetched again once the recorder serves it:
// by the plan's choice (download --all, as watch does) and by the suggested choice alike.
TEST_F(MergeSafety, PartThatFailedIsFetchedAgainByThePlanAndTheSuggestion)
{
    const QString ref = Export(Finished);
    for (const QStringList& choice : {QStringList{"--all"}, QStringList{}}) {
        SCOPED_TRACE(choice.join(' ').toStdString());
        QDir(DeviceDir()).removeRecursively();
        int port;
        {
            TDevSim faulty(Finished + QStringList{"--missing-part", "1"});
            REQUIRE_SIM(faulty);
            port = faulty.Port();
            AddDevice(faulty);
            const TCtlRun first = Ctl({"download", Serial, "--all"});
            EXPECT_EQ(first.code, 1) << first.out.toStdString();
            ASSERT_FALSE(QFileInfo::exists(QDir(LogDir(Logs(ref)[0])).filePath("part1.db")));
        }
        TDevSim sim(Finished + QStringList{"--port", QString::number(port)});
        REQUIRE_SIM(sim);
        const TCtlRun second = Ctl(QStringList{"download", Serial} + choice);
        EXPECT_EQ(second.code, 0) << second.out.toStdString() << second.err.toStdString();
        ExpectWholeCopyOf(ref);
        // Whole now: the next plan run leaves the finished logs alone.
        const TCtlRun third = Ctl({"download", Serial, "--all"});
        EXPECT_EQ(third.code, 0) << third.out.toStdString();
        EXPECT_FALSE(third.out.contains("Conversion error")) << third.out.toStdString();
    }
}

// A first download stopped after the parts of a log landed and before its log.db did: the
// next one finds part files that no log.db lists. They are fetched whole, not from their
// last sample (which gave "no sample", dropped the part and reported success).
TEST_F(MergeSafety, PartFilesWithoutTheirRowsAreFetchedWhole)
{
    const QStringList options{"--groups", "1", "--logs", "1", "--parts", "3", "--samples", "30", "--channels", "2", "--running", "0"};
    const QString ref = Export(options);
    const QString log = Logs(ref).value(0);
    TDevSim sim(options);
    REQUIRE_SIM(sim);
    AddDevice(sim);
    // What a kill between the parts and log.db of a first download leaves: the part files alone.
    ASSERT_TRUE(QDir().mkpath(LogDir(log)));
    for (int p = 0; p < 3; ++p)
        ASSERT_TRUE(QFile::copy(QDir(QDir(ref).filePath(log)).filePath(QStringLiteral("part%1.db").arg(p)),
                                QDir(LogDir(log)).filePath(QStringLiteral("part%1.db").arg(p))));
    const TCtlRun r = Ctl({"download", Serial, "--all"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    ExpectWholeCopyOf(ref);
}

// kill -9 at moments inside the merge (paused before every file, so each kill falls between
// two of them): what is listed is there and sound, and the next download completes the copy.
TEST_F(MergeSafety, KillInsideTheMergeLeavesWhatTheNextDownloadCompletes)
{
    const QStringList options = TwoLogDeviceOptions();
    const QString ref = Export(options);
    TDevSim sim(options);
    REQUIRE_SIM(sim);
    AddDevice(sim);
    // Nine files are merged, one a pause: three parts and log.db of each log, then main_log.db.
    // The kills fall after two parts of the first log, inside the second log, before main_log.db.
    const int pauseMs = 100;
    for (int killAt : {250, 650, 850}) {
        SCOPED_TRACE(killAt);
        QDir(DeviceDir()).removeRecursively();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", temp.path());
        env.insert("XDG_DATA_HOME", temp.file("share"));
        env.insert("CORVANE_MERGE_PAUSE_MS", QString::number(pauseMs));
        p.setProcessEnvironment(env);
        p.start(TestBinDir() + "/corvanectl", QStringList{"--data", data.path(), "download", Serial, "--all"});
        ASSERT_TRUE(p.waitForStarted());
        // The merge has begun when the first log folder appears.
        QElapsedTimer guard;  // a hang guard, not a speed check
        guard.start();
        while (QDir(DeviceDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty() && p.state() == QProcess::Running &&
               guard.elapsed() < 30000)
            QThread::msleep(2);
        QThread::msleep(killAt);
        p.kill();
        p.waitForFinished();
        const QString mainDb = QDir(DeviceDir()).filePath("main_log.db");
        for (const QString& log : DbRows(mainDb, "select log_name from logs")) {
            for (const QString& part : DbRows(QDir(LogDir(log)).filePath("log.db"), "select part_number from log_files")) {
                const QString file = QDir(LogDir(log)).filePath(QStringLiteral("part%1.db").arg(part));
                EXPECT_EQ(DbRows(file, "pragma integrity_check"), QStringList{"ok"}) << file.toStdString();
            }
        }
        const TCtlRun r = Ctl({"download", Serial, "--all"});
        EXPECT_EQ(r.code, 0) << r.out.toStdString();
        ExpectWholeCopyOf(ref);
    }
}

// A reader holding log.db past the busy time-out: the merge waits for it (bounded), and a
// merge that could not commit is the download's error, never "completed".
TEST_F(MergeSafety, MergeIntoALogDbHeldByAReaderWaitsOrFails)
{
    const QString ref = Export(Finished);
    const QString log = Logs(ref).value(0);
    const QString logDb = QDir(LogDir(log)).filePath("log.db");
    int port;
    {
        TDevSim faulty(Finished + QStringList{"--missing-part", "1"});
        REQUIRE_SIM(faulty);
        port = faulty.Port();
        AddDevice(faulty);
        ASSERT_EQ(Ctl({"download", Serial, "--log", log}).code, 1);
    }
    TDevSim sim(Finished + QStringList{"--port", QString::number(port)});
    REQUIRE_SIM(sim);
    const QStringList download{"download", Serial, "--log", log};
    auto hold = [&](TSqlDb& reader) {
        reader.Exec("begin");
        reader.Scalar("select count(*) from log_files");
    };

    // Held for the whole download, beyond a short wait: the download fails and names log.db.
    {
        TSqlDb reader(logDb, TSqlDb::ReadOnly);
        hold(reader);
        const TCtlRun r = Ctl(download, {qMakePair(QStringLiteral("CORVANE_MERGE_WAIT_MS"), QStringLiteral("1000"))});
        EXPECT_EQ(r.code, 1) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("Data downloading has been completed.")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QDir::toNativeSeparators(logDb))) << r.out.toStdString();
        reader.Exec("commit");
    }
    EXPECT_EQ(DbRows(logDb, "select part_number from log_files order by part_number"), (QStringList{"0", "2"}));

    // Released after longer than one busy time-out (5 s): the merge waited and landed.
    {
        TSqlDb reader(logDb, TSqlDb::ReadOnly);
        hold(reader);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", temp.path());
        env.insert("XDG_DATA_HOME", temp.file("share"));
        p.setProcessEnvironment(env);
        p.start(TestBinDir() + "/corvanectl", QStringList{"--data", data.path()} + download);
        ASSERT_TRUE(p.waitForStarted());
        p.waitForFinished(6500);
        reader.Exec("commit");
        if (p.state() != QProcess::NotRunning)
            ASSERT_TRUE(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    }
    EXPECT_EQ(LogContent(LogDir(log)).join('\n').toStdString(), LogContent(QDir(ref).filePath(log)).join('\n').toStdString());
}

// A local database that does not open cleanly is treated as missing: fetched again, the
// damaged file kept beside it as "*.damaged", and the event log names it.
TEST_F(MergeSafety, DamagedLocalDatabasesAreFetchedAgainAndKeptAside)
{
    const QStringList options = TwoLogDeviceOptions();
    const QString ref = Export(options);
    const QStringList logs = Logs(ref);
    TDevSim sim(options);
    REQUIRE_SIM(sim);
    AddDevice(sim);
    for (const TDamage& c : DamageCases()) {
        SCOPED_TRACE(c.file);
        SCOPED_TRACE(c.log);
        QDir(DeviceDir()).removeRecursively();
        ASSERT_EQ(Ctl({"download", Serial, "--all"}).code, 0);
        const QString file = QDir(LogDir(logs[c.log])).filePath(c.file);
        ASSERT_TRUE(Damage(file, c));

        // Mended by the download: no error of it, but the event log names the file.
        const TCtlRun r = Ctl({"download", Serial, "--all"});
        EXPECT_EQ(r.code, 0) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QDir::toNativeSeparators(file) + "\" is damaged")) << r.out.toStdString();
        EXPECT_TRUE(QFileInfo::exists(file + ".damaged"));
        ExpectWholeCopyOf(ref);
    }
}

// A database error says which file it concerns.
TEST(DatabaseErrors, NameTheirFile)
{
    TTestDir dir;
    const QString file = dir.file("part0.db");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    try {
        TDBManager::GetLastId(file, "samples");
        FAIL() << "no error from a file that is no database";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(file))) << e.Text().toStdString();
    }
}

}  // namespace
