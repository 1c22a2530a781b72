// Imports side by side with other writers of the same data folder, as real corvanectl
// processes: two imports at once, and an import while the device is being written.
#include "ImportTestUtil.h"
#include "fixtures/CtlRun.h"
#include "storage/WriterLock.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace importtest;

namespace {

QStringList Rows(const QString& file, const QString& sql)
{
    QStringList rows;
    if (!QFileInfo::exists(file))
        return rows;
    TSqlDb db(file, TSqlDb::ReadOnly);
    TSqlQuery q = db.Query(sql);
    while (q.Next()) {
        QStringList cells;
        for (int c = 0; c < q.ColumnCount(); ++c)
            cells << q.Value(c).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// What a device folder (or a database export) holds, log by log and part by part: the serial
// number, the log list, each log's parts and each part's samples in a few numbers.
QStringList Contents(const QString& dir)
{
    const QString mainDb = QDir(dir).filePath(QStringLiteral("main_log.db"));
    QStringList c = Rows(mainDb, QStringLiteral("select property_value from const_dev_info where property_name='serial_no'"));
    const QStringList logs = Rows(mainDb, QStringLiteral("select log_name from logs order by log_name"));
    c << logs;
    for (const QString& log : logs) {
        const QString logDir = QDir(dir).filePath(log);
        for (const QString& part : Rows(QDir(logDir).filePath(QStringLiteral("log.db")),
                                        QStringLiteral("select part_number, start_date, end_date from log_files order by part_number"))) {
            const QString file = QDir(logDir).filePath(QStringLiteral("part%1.db").arg(part.section(QLatin1Char('|'), 0, 0)));
            c << log + QLatin1Char('/') + part + QLatin1Char(' ') +
                     Rows(file, QStringLiteral("select count(*), count(distinct id), min(id), max(id), round(total(ch0), 6), "
                                               "(select count(*) from timestamp) from samples"))
                         .join(QString());
        }
    }
    return c;
}

// The data folder, the temporary folder and the environment of the corvanectl processes.
struct TCtlEnv {
    TTestDir dir;
    QString Data() const { return dir.file(QStringLiteral("data")); }
    QString Temp() const { return dir.file(QStringLiteral("tmp")); }
    QList<QPair<QString, QString>> Env() const
    {
        QDir().mkpath(Temp());
        return {{QStringLiteral("TMPDIR"), Temp()},
                {QStringLiteral("XDG_CONFIG_HOME"), dir.file(QStringLiteral("config"))},
                {QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("xdg"))}};
    }
    void Start(QProcess& p, const QStringList& args) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const auto& v : Env())
            e.insert(v.first, v.second);
        p.setProcessEnvironment(e);
        p.start(QDir(TestBinDir()).filePath(QStringLiteral("corvanectl")), QStringList{"--data", Data()} + args);
        ASSERT_TRUE(p.waitForStarted());
    }
    static TCtlRun Finish(QProcess& p)
    {
        TCtlRun r;
        EXPECT_TRUE(p.waitForFinished(120000));
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    TCtlRun Run(const QStringList& args) const { return RunCorvanectl(QStringList{"--data", Data()} + args, Env()); }
};

}  // namespace

// Two imports of different devices' exports started at the same moment on one data folder:
// each device ends with exactly its own export's data, under its own serial number, both are
// registered, and an import that was refused said why and wrote nothing.
TEST(ImportWriters, TwoImportsAtOnceNeverMixTheirDevices)
{
    TCtlEnv env;
    struct TDev {
        QString serial;
        QStringList options;
        QString raw, db;
    } devs[] = {
        {"SIMA00001", {"--serial", "SIMA00001", "--seed", "3", "--groups", "2", "--logs", "3", "--samples", "2000", "--channels", "6"}, {}, {}},
        {"SIMB00002", {"--serial", "SIMB00002", "--seed", "7", "--groups", "2", "--logs", "3", "--samples", "2000", "--channels", "4",
                       "--start", "2024-05-02 09:30:00"}, {}, {}},
    };
    for (TDev& d : devs) {
        d.raw = MakeExport(env.dir.file(d.serial + "-raw"), "--raw", d.options);
        d.db = MakeExport(env.dir.file(d.serial + "-db"), "--db", d.options);
    }
    const auto exportBefore = Digests(devs[0].raw);

    QProcess a, b;
    env.Start(a, {"import", devs[0].raw});
    env.Start(b, {"import", devs[1].raw});
    const qint64 pids[] = {a.processId(), b.processId()};
    const TCtlRun runs[] = {TCtlEnv::Finish(a), TCtlEnv::Finish(b)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(devs[i].serial.toStdString());
        const TCtlRun& r = runs[i];
        if (r.code == 0) {
            EXPECT_TRUE(r.out.contains(QStringLiteral("imported %1:").arg(devs[i].serial))) << r.out.toStdString();
            continue;
        }
        // Refused: it says so, and the other one was running.
        EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Another import is running (process %1).").arg(pids[1 - i])))
            << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(runs[1 - i].code, 0) << "only one of them is refused";
        // Imported on its own afterwards.
        const TCtlRun again = env.Run({"import", devs[i].raw});
        EXPECT_EQ(again.code, 0) << again.out.toStdString() << again.err.toStdString();
    }
    for (const TDev& d : devs) {
        SCOPED_TRACE(d.serial.toStdString());
        const QString deviceDir = QDir(env.Data()).filePath(d.serial);
        EXPECT_EQ(Contents(deviceDir), Contents(d.db));
        EXPECT_EQ(Rows(QDir(deviceDir).filePath("main_log.db"), "pragma integrity_check"), QStringList{"ok"});
    }
    EXPECT_EQ(Rows(QDir(env.Data()).filePath("main.db"), "select SerialNo from Devices where Active=1 order by SerialNo"),
              (QStringList{"SIMA00001", "SIMB00002"}));
    EXPECT_EQ(Digests(devs[0].raw), exportBefore) << "the export is only read";
    EXPECT_TRUE(TDataImport::WorkDirsFor(env.Temp()).isEmpty()) << "no work folder is left";
}

// A second import of the data folder while one runs is refused at once, naming the process
// that holds it; nothing is written. Held here by this test process through the same lock.
TEST(ImportWriters, SecondImportOfTheDataFolderIsRefused)
{
    TCtlEnv env;
    const QString F = MakeExport(env.dir.file("export"), "--raw", {"--groups", "1", "--logs", "2", "--samples", "50"});
    ASSERT_TRUE(QDir().mkpath(env.Data()));
    TWriterLock held(env.Data(), QString::fromLatin1(TWriterLock::ImportLockName));
    ASSERT_TRUE(held.TryLock(TWriterActivity::Importing));

    TCtlRun r = env.Run({"import", F});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Another import is running (process %1). Please try again when it has finished.")
                                   .arg(QCoreApplication::applicationPid())))
        << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(env.Data()).filePath("SIM000001")));
    EXPECT_TRUE(TDataImport::WorkDirsFor(env.Temp()).isEmpty());

    held.Unlock();
    r = env.Run({"import", F});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
}

// An import of a device whose folder another writer holds (a download here, of this test
// process) is refused before it writes: the device folder stays as it was, the message names
// the writer, and the temporary files a killed copy left are not touched by the refused one
// but removed by the next writer.
TEST(ImportWriters, ImportOfADeviceBeingWrittenIsRefused)
{
    TCtlEnv env;
    const QStringList small{"--groups", "1", "--logs", "2", "--samples", "50", "--running", "0"};
    const QString first = MakeExport(env.dir.file("first"), "--db", small);
    const QString later = MakeExport(env.dir.file("later"), "--raw", QStringList{"--groups", "1", "--logs", "3", "--samples", "50"});
    ASSERT_EQ(env.Run({"import", first}).code, 0);
    const QString device = QDir(env.Data()).filePath("SIM000001");
    const QString leftover = QDir(device).filePath(ExportLogFolders(first).value(0) + "/part1.db.~0badf00d.tmp");
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a copy");
    }
    const auto before = Digests(device);

    {
        TWriterLock held(device);
        ASSERT_TRUE(held.TryLock(TWriterActivity::Downloading));
        const TCtlRun r = env.Run({"import", later});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(QStringLiteral("[SIM000001] device is busy (downloading in process %1)")
                                       .arg(QCoreApplication::applicationPid())))
            << r.out.toStdString() << r.err.toStdString();
        auto now = Digests(device);
        now.remove(QFileInfo(held.LockPath()).fileName());
        now.remove(QFileInfo(held.LockPath()).fileName() + ".info");
        EXPECT_EQ(now, before) << "nothing was written";
        EXPECT_TRUE(TDataImport::WorkDirsFor(env.Temp()).isEmpty());
    }
    const TCtlRun r = env.Run({"import", later});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(leftover)) << "the next writer removes what a killed copy left";
    EXPECT_EQ(Contents(device), Contents(MakeExport(env.dir.file("later-db"), "--db", QStringList{"--groups", "1", "--logs", "3", "--samples", "50"})));
}
