// The import of export folders, on exports written by corvane-devsim, with the real converter
// library and real SQLite files.
#include "ImportTestUtil.h"
#include "config/DevConfLst.h"
#include "import/DataImport.h"
#include "import/ExportFolder.h"
#include "import/FileCopierU.h"
#include "storage/LogDbSchema.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace importtest;

namespace {

const QString kLog0 = QStringLiteral("g0_2024_03_01_08_00_00");

QString PartFile(const QString& dir, const QString& log, int part)
{
    return QDir(dir).filePath(log + QLatin1Char('/') + PartDbName(part));
}

qint64 Samples(const QString& partDb)
{
    return Count(partDb, QStringLiteral("select count(*) from samples;"));
}

void Exec(const QString& db, const QString& sql)
{
    TSqlDb d(db, TSqlDb::ReadWrite);
    d.Exec(sql);
}

// Files of a folder whose relative path is not the device database.
QMap<QString, QByteArray> LogFiles(const QString& dir)
{
    QMap<QString, QByteArray> m = Digests(dir);
    m.remove(QStringLiteral("main_log.db"));
    return m;
}

}  // namespace

// A database export is copied without conversion: every file arrives byte for byte, the device
// is registered, the lists are reloaded, the task window ends closable, the export is untouched
// and the work folder is gone.
TEST(Import, DatabaseExportCopiedWithoutConversion)
{
    TImportEnv env;
    const QString F = MakeExport(env.root.file("export"), "--db", {"--groups", "2", "--logs", "2"});
    const auto before = Digests(F);

    QList<double> lev0;
    env.host.copiers.clear();
    struct TWatch : THost {
        QList<double>* lev0;
        void FileCopierStarted(TFileCopier* c) override
        {
            THost::FileCopierStarted(c);
            QObject::connect(c, &TFileCopier::Changed, c, [this, c] {
                if (c->View().Lev1Visible)
                    lev0->append(c->View().Lev0.Position);
            });
        }
    } host;
    host.lev0 = &lev0;
    TDataImport import(env.options, env.prompt, host);
    const TImportResult r = import.Run(F);

    ASSERT_EQ(r.Outcome, TImportResult::Imported) << r.Message.toStdString();
    EXPECT_EQ(r.Kind, TExportKind::Database);
    EXPECT_EQ(r.SerialNo, "SIM000001");
    ASSERT_TRUE(r.Copier);
    EXPECT_TRUE(r.Copier->Conversions().isEmpty());
    EXPECT_EQ(Digests(env.DeviceDir()), before);  // every file, the device database too
    EXPECT_EQ(Digests(F), before);
    EXPECT_TRUE(TDataImport::WorkDirsFor(env.options.TempDir).isEmpty());
    EXPECT_EQ(host.reloads, 1);
    EXPECT_GE(host.waitSteps, 8);  // once per part
    EXPECT_TRUE(env.prompt.messages.isEmpty());

    TDevices devices(env.options.BasesDir);
    devices.LoadFromMainDB(0);
    ASSERT_EQ(devices.Count(), 1);
    EXPECT_TRUE(devices.FindBySerial("SIM000001"));

    EXPECT_TRUE(env.events.Has("[SIM000001] Data importing has been started", elcOperation));
    EXPECT_TRUE(env.events.Has("[SIM000001] Data importing has been completed", elcOperation));

    const TTaskView& v = r.Copier->View();
    EXPECT_EQ(v.Caption, "[SIM000001] Data importing");
    EXPECT_EQ(v.Description, "Data importing has been completed!");
    EXPECT_EQ(v.Lev0.Task, "Finished");
    EXPECT_EQ(v.Lev1.Task, "Finished");
    EXPECT_TRUE(v.CloseEnabled);
    EXPECT_TRUE(v.Btn1Enabled);
    EXPECT_FALSE(v.Glowing);
    EXPECT_EQ(v.Btn1Caption, "Delete source");
    ASSERT_EQ(v.Columns.size(), 4);
    EXPECT_EQ(v.Columns[2].Caption, "Size");
    EXPECT_TRUE(v.Columns[2].AlignRight);
    ASSERT_EQ(v.Details.size(), r.Copied.size());
    ASSERT_EQ(v.Details.size(), before.size());
    EXPECT_EQ(v.Details.first().value(0), "Updated");
    EXPECT_EQ(v.Details.first().value(1), kLog0 + QDir::separator() + "part0.db");
    EXPECT_EQ(v.Details.last().value(1), QStringLiteral("SIM000001") + QDir::separator() + "main_log.db");
    EXPECT_EQ(r.Copier->BytesDone(), r.Copier->TotalSize());
    ASSERT_FALSE(lev0.isEmpty());
    for (int i = 1; i < lev0.size(); ++i)
        EXPECT_LE(lev0[i - 1], lev0[i]);
    EXPECT_DOUBLE_EQ(lev0.last(), 100.0);
}

// Both forms: the first import brings the samples, the second finds nothing new.
class ImportTwice : public ::testing::TestWithParam<const char*> {};

TEST_P(ImportTwice, SecondImportHasNoNewData)
{
    TImportEnv env;
    const QString form = QString::fromLatin1(GetParam());
    const QStringList opts{"--groups", "2", "--logs", "2", "--parts", "3", "--samples", "50"};
    const QString F = MakeExport(env.root.file("export"), form, opts);
    const QString reference = MakeExport(env.root.file("reference"), "--db", opts);

    TImportResult r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported) << r.Message.toStdString();
    const bool raw = form == "--raw";
    EXPECT_EQ(r.Kind, raw ? TExportKind::Raw : TExportKind::Database);
    // A raw export converts every part first (2 groups x 2 logs x 3 parts, the running
    // logs' open parts included).
    if (raw) {
        EXPECT_EQ(r.Copier->Conversions().size(), 12);
    }
    EXPECT_TRUE(r.FailedConversions.isEmpty());
    for (const QString& rel : LogFiles(reference).keys()) {
        const QString local = QDir(env.DeviceDir()).filePath(rel);
        ASSERT_TRUE(QFileInfo::exists(local)) << rel.toStdString();
        if (rel.endsWith("log.db"))
            EXPECT_EQ(Count(local, "select count(*) from log_files;"),
                      Count(QDir(reference).filePath(rel), "select count(*) from log_files;"));
        else
            EXPECT_EQ(Samples(local), Samples(QDir(reference).filePath(rel))) << rel.toStdString();
    }
    EXPECT_TRUE(TDataImport::WorkDirsFor(env.options.TempDir).isEmpty());

    const auto parts = LogFiles(env.DeviceDir());
    env.prompt.messages.clear();
    env.host.configured = 1;  // the reloaded list holds the device
    r = env.Run(F);
    EXPECT_EQ(r.Outcome, TImportResult::NoNewData);
    ASSERT_TRUE(r.Copier);
    EXPECT_TRUE(r.Copier->Copies().isEmpty());
    EXPECT_TRUE(r.Copier->Conversions().isEmpty());
    EXPECT_EQ(env.prompt.Texts(), QStringList{"There is no new data to import"});
    EXPECT_FALSE(env.events.Has("There is no new data to import", elcInformation)) << "told in the box only";
    EXPECT_FALSE(env.events.Has("Some removed devices", elcInformation));
    EXPECT_FALSE(r.DeviceListsReloaded);
    for (auto it = parts.begin(); it != parts.end(); ++it)
        if (!it.key().endsWith("log.db")) {
            EXPECT_EQ(Digests(env.DeviceDir()).value(it.key()), it.value()) << it.key().toStdString();
        }
    EXPECT_TRUE(TDataImport::WorkDirsFor(env.options.TempDir).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Forms, ImportTwice, ::testing::Values("--db", "--raw"));

// A log folder the export's list does not name is imported only when the user says yes; the
// row is added to the work copy of the list, never to the export.
class ExtraLogFolder : public ::testing::TestWithParam<bool> {};

TEST_P(ExtraLogFolder, AskedAndFollowed)
{
    const bool yes = GetParam();
    TImportEnv env;
    env.prompt.answer = yes ? IUserPrompt::Answer::Yes : IUserPrompt::Answer::No;
    const QString F = MakeExport(env.root.file("export"), "--db", {"--groups", "1", "--logs", "3", "--running", "0"});
    const QStringList folders = ExportLogFolders(F);
    ASSERT_EQ(folders.size(), 3);
    const QString extra = folders[1];
    Exec(QDir(F).filePath("main_log.db"), QStringLiteral("delete from logs where log_name='%1';").arg(extra));
    const auto before = Digests(F);

    const TImportResult r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported);
    EXPECT_EQ(r.ExtraLogs, QStringList{extra});
    EXPECT_EQ(r.ExtraLogsAccepted, yes);
    ASSERT_EQ(env.prompt.questions.size(), 1);
    EXPECT_TRUE(env.prompt.questions[0].startsWith("Following logs weren't included"));
    EXPECT_TRUE(env.prompt.questions[0].endsWith("\n\r\n\r" + extra));
    EXPECT_EQ(QFileInfo(QDir(env.DeviceDir()).filePath(extra)).isDir(), yes);
    EXPECT_EQ(Count(QDir(env.DeviceDir()).filePath("main_log.db"),
                    QStringLiteral("select count(*) from logs where log_name='%1';").arg(extra)),
              yes ? 1 : 0);
    EXPECT_EQ(Count(QDir(env.DeviceDir()).filePath("main_log.db"), "select count(*) from logs;"), yes ? 3 : 2);
    if (yes) {
        EXPECT_EQ(Samples(PartFile(env.DeviceDir(), extra, 2)), Samples(PartFile(F, extra, 2)));
    }
    EXPECT_EQ(Digests(F), before);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExtraLogFolder, ::testing::Values(false, true));

// A newest part with fewer samples locally is copied again; one with the same last id is not.
// Parts complete on both sides are skipped unless "ac" asks to compare every part.
class NewestPart : public ::testing::TestWithParam<bool> {};

TEST_P(NewestPart, TakenOnlyWhenTheExportHoldsMore)
{
    const bool allParts = GetParam();
    TImportEnv env;
    env.options.AllParts = allParts;
    const QString F = MakeExport(env.root.file("export"), "--db",
                                 {"--groups", "2", "--logs", "2", "--parts", "3", "--samples", "40"});
    ASSERT_EQ(env.Run(F).Outcome, TImportResult::Imported);

    QStringList running;  // the running log of each group
    for (const QString& name : ExportLogFolders(F))
        if (Count(QDir(F).filePath(name + "/log.db"), "select count(*) from log_files where end_date='NULL';") > 0)
            running << name;
    ASSERT_EQ(running.size(), 2);
    const int newest = int(Count(QDir(F).filePath(running[0] + "/log.db"), "select max(part_number) from log_files;"));
    // Group 0's open part and a finished part of a finished log lose their last samples locally.
    const QString g0Newest = PartFile(env.DeviceDir(), running[0], newest);
    const QString finishedPart = PartFile(env.DeviceDir(), kLog0, 1);
    ASSERT_NE(running[0], kLog0);
    Exec(g0Newest, "delete from samples where id > (select min(id) from samples);");
    Exec(finishedPart, "delete from samples where id > (select min(id) from samples);");
    ASSERT_EQ(Samples(g0Newest), 1);

    const TImportResult r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported);
    QStringList expected{g0Newest};
    if (allParts)
        expected.prepend(finishedPart);
    QStringList copied = r.Copied;
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(Samples(g0Newest), Samples(PartFile(F, running[0], newest)));
    EXPECT_EQ(Samples(finishedPart) == 1, !allParts);
}

INSTANTIATE_TEST_SUITE_P(Switch, NewestPart, ::testing::Values(false, true));

// A part whose raw files do not convert is left out alone: the log's other parts and its
// description arrive, and the description does not list the missing part.
TEST(Import, FailedPartConversionRemovesOnlyThatPart)
{
    TImportEnv env;
    const QString F = MakeExport(env.root.file("export"), "--raw",
                                 {"--groups", "1", "--logs", "1", "--running", "0", "--parts", "3"});
    const QString samples = QDir(F).filePath(kLog0 + "/part1.db_samples");
    QFile f(samples);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
    f.close();

    const TImportResult r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported);
    ASSERT_EQ(r.FailedConversions.size(), 1);
    EXPECT_TRUE(r.FailedConversions[0].endsWith(kLog0 + "/part1.db"));
    EXPECT_TRUE(QFileInfo::exists(PartFile(env.DeviceDir(), kLog0, 0)));
    EXPECT_FALSE(QFileInfo::exists(PartFile(env.DeviceDir(), kLog0, 1)));
    EXPECT_TRUE(QFileInfo::exists(PartFile(env.DeviceDir(), kLog0, 2)));
    const QString logDb = QDir(env.DeviceDir()).filePath(kLog0 + "/log.db");
    ASSERT_TRUE(QFileInfo::exists(logDb));
    EXPECT_EQ(Count(logDb, "select count(*) from log_files where part_number=1;"), 0);
    EXPECT_EQ(Count(logDb, "select count(*) from log_files;"), 2);
    EXPECT_TRUE(env.events.Has("[SIM000001] Conversion error: \"" + kLog0 + QDir::separator() + "part1.db\"", elcError));
    ASSERT_EQ(env.prompt.messages.size(), 1);
    EXPECT_EQ(env.prompt.messages[0].caption, "[SIM000001]");
    EXPECT_EQ(env.prompt.messages[0].icon, IUserPrompt::Icon::Error);
    EXPECT_EQ(r.Copier->View().Details.size(), r.Copied.size());
}

// The longest accepted path is 210 characters.
class PathLength : public ::testing::TestWithParam<int> {};

TEST_P(PathLength, LongerThan210Refused)
{
    const int length = GetParam();
    TImportEnv env;
    QString path = QDir(env.root.path()).absolutePath() + "/x";
    while (path.size() < length)
        path += (length - path.size() > 40) ? QStringLiteral("/") + QString(39, QLatin1Char('d')) : QStringLiteral("d");
    path.truncate(length);
    ASSERT_FALSE(path.endsWith('/'));
    ASSERT_EQ(QDir::toNativeSeparators(path).size(), length);
    MakeExport(path, "--db", {"--groups", "1", "--logs", "1"});

    const TImportResult r = env.Run(path);
    if (length > 210) {
        EXPECT_EQ(r.Outcome, TImportResult::PathTooLong);
        EXPECT_EQ(env.prompt.Texts(), QStringList{"The selected path is too long.\n\rMove the data to less nested "
                                                  "directory and try again."});
        EXPECT_FALSE(QFileInfo::exists(env.options.BasesDir));
    } else {
        EXPECT_EQ(r.Outcome, TImportResult::Imported);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PathLength, ::testing::Values(210, 211));

// A serial number that is not one plain folder name, or a log name not of the log-name form,
// refuses the export before anything is written.
class UnusableNames : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(UnusableNames, Refused)
{
    TImportEnv env;
    const QString F = MakeExport(env.root.file("export"), "--db", {"--groups", "1", "--logs", "1"});
    Exec(QDir(F).filePath("main_log.db"), QString::fromUtf8(GetParam().second));
    const auto before = Digests(F);
    const QStringList rootBefore = QDir(env.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const TImportResult r = env.Run(F);
    EXPECT_EQ(r.Outcome, TImportResult::NotExport) << GetParam().first;
    // A log name that is not one is named; a serial number that cannot be a folder is no export.
    if (QByteArray(GetParam().first) == "log name")
        EXPECT_EQ(env.prompt.Texts(), QStringList{"The export's log list holds \"../../g0_2024_03_01_08_00_00\", which is not a log name."});
    else if (QByteArray(GetParam().first) == "long")
        EXPECT_TRUE(env.prompt.Texts().value(0).contains("is too long to name a device folder")) << env.prompt.Texts().join('|').toStdString();
    else
        EXPECT_EQ(env.prompt.Texts(), QStringList{"Selected directory does not contain data!"});
    EXPECT_FALSE(QFileInfo::exists(env.options.BasesDir));
    EXPECT_EQ(QDir(env.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
    EXPECT_EQ(Digests(F), before);
    EXPECT_TRUE(TDataImport::WorkDirsFor(env.options.TempDir).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnusableNames,
    ::testing::Values(
        std::make_pair("parent folder", "update const_dev_info set property_value='..' where property_name='serial_no';"),
        std::make_pair("path", "update const_dev_info set property_value='../../escape' where property_name='serial_no';"),
        std::make_pair("empty", "update const_dev_info set property_value='' where property_name='serial_no';"),
        std::make_pair("drive", "update const_dev_info set property_value='C:x' where property_name='serial_no';"),
        std::make_pair("log name", "update logs set log_name='../../g0_2024_03_01_08_00_00';"),
        std::make_pair("long", "update const_dev_info set property_value=printf('%.300c', 'S') where property_name='serial_no';")));

// An import stopped by a failed copy leaves sound files; once the cause is gone, running it
// again completes the local copy exactly.
TEST(Import, StoppedImportCompletedByTheNextRun)
{
    TImportEnv env;
    const QString F = MakeExport(env.root.file("export"), "--db", {"--groups", "1", "--logs", "2", "--parts", "3"});
    // Something in the way of part 1 of the first log: the copy cannot replace a folder.
    const QString blocker = PartFile(env.DeviceDir(), kLog0, 1);
    ASSERT_TRUE(QDir().mkpath(blocker));

    TImportResult r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported);
    EXPECT_EQ(r.FailedLogs, QStringList{kLog0});
    EXPECT_TRUE(QFileInfo::exists(PartFile(env.DeviceDir(), kLog0, 0)));
    // The log's later files wait for the next run, the description last of all.
    EXPECT_FALSE(QFileInfo::exists(PartFile(env.DeviceDir(), kLog0, 2)));
    EXPECT_FALSE(QFileInfo::exists(QDir(env.DeviceDir()).filePath(kLog0 + "/log.db")));
    EXPECT_TRUE(env.events.Has("[SIM000001] ", elcError));
    for (const QString& rel : FilesBelow(env.DeviceDir()))
        EXPECT_FALSE(rel.contains(".tmp")) << rel.toStdString();

    ASSERT_TRUE(QDir(blocker).removeRecursively());
    r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported);
    EXPECT_TRUE(r.FailedLogs.isEmpty());
    // Every part arrives whole; the descriptions list every part.
    const auto local = LogFiles(env.DeviceDir());
    const auto exported = LogFiles(F);
    ASSERT_EQ(local.keys(), exported.keys());
    for (const QString& rel : exported.keys()) {
        if (rel.endsWith("/log.db"))
            EXPECT_EQ(Count(QDir(env.DeviceDir()).filePath(rel), "select count(*) from log_files;"),
                      Count(QDir(F).filePath(rel), "select count(*) from log_files;"));
        else
            EXPECT_EQ(local[rel], exported[rel]) << rel.toStdString();
    }
}

// "Delete source" moves the export to the trash, only once the copier finished.
TEST(Import, DeleteSourceThroughTheTrash)
{
    TImportEnv env;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", env.root.file("xdg").toUtf8());
    QDir().mkpath(env.root.file("xdg"));
    const QString F = MakeExport(env.root.file("export"), "--db", {"--groups", "1", "--logs", "1"});
    TFileCopier idle("SIM000001", F, env.prompt);
    EXPECT_FALSE(idle.DeleteSource());  // not finished
    EXPECT_TRUE(QFileInfo::exists(F));

    const TImportResult r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported);
    const bool deleted = r.Copier->DeleteSource();
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    ASSERT_TRUE(deleted) << env.prompt.Texts().join("|").toStdString();
    EXPECT_FALSE(QFileInfo::exists(F));
    const QStringList trashed = QDir(env.root.file("xdg/Trash/files")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(trashed.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(env.root.file("xdg/Trash/files/" + trashed[0] + "/main_log.db")));
    const QString text = QStringLiteral("Folder \"%1\" with source data was deleted.").arg(QDir::toNativeSeparators(F));
    EXPECT_TRUE(env.events.Has(text, elcOperation));
    EXPECT_EQ(env.prompt.Texts().last(), text);
}

// A part held locally in an older state whose new version fails to convert keeps its old
// description row, so the next import, with sound files, still takes it.
TEST(Import, PartThatFailedToConvertIsTakenByTheNextImport)
{
    TImportEnv env;
    const QString F = MakeExport(env.root.file("export"), "--raw",
                                 {"--groups", "1", "--logs", "1", "--running", "0", "--parts", "3"});
    ASSERT_EQ(env.Run(F).Outcome, TImportResult::Imported);
    const QString part1 = PartFile(env.DeviceDir(), kLog0, 1);
    const QString logDb = QDir(env.DeviceDir()).filePath(kLog0 + "/log.db");
    const qint64 full = Samples(part1);
    // As an earlier import left it while parts 1 and 2 were still recording.
    Exec(part1, "delete from samples where id > (select min(id) from samples);");
    Exec(logDb, "update log_files set end_date='NULL' where part_number in (1, 2);");

    const QString samples = QDir(F).filePath(kLog0 + "/part1.db_samples");
    ASSERT_TRUE(QFile::copy(samples, samples + ".good"));
    {
        QFile f(samples);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    TImportResult r = env.Run(F);
    EXPECT_EQ(r.FailedConversions.size(), 1);
    EXPECT_EQ(Samples(part1), 1);
    EXPECT_EQ(Count(logDb, "select count(*) from log_files where part_number=1 and end_date='NULL';"), 1);
    EXPECT_EQ(Count(logDb, "select count(*) from log_files where part_number=2 and end_date='NULL';"), 0);

    ASSERT_TRUE(QFile::remove(samples));
    ASSERT_TRUE(QFile::rename(samples + ".good", samples));
    r = env.Run(F);
    ASSERT_EQ(r.Outcome, TImportResult::Imported);
    EXPECT_EQ(r.Copied, QStringList{part1});
    EXPECT_EQ(Samples(part1), full);
    EXPECT_EQ(Count(logDb, "select count(*) from log_files where end_date='NULL';"), 0);
}

// A merge whose file is gone (here the local device database vanishes while the parts are
// copied) is an error naming the file, not a merge recorded as done.
TEST(Import, SkippedDeviceMergeIsAnErrorNotDone)
{
    TImportEnv env;
    const QString F = MakeExport(env.root.file("export"), "--db", {"--groups", "1", "--logs", "1"});
    ASSERT_EQ(env.Run(F).Outcome, TImportResult::Imported);
    // One part missing locally, so the second import copies something.
    ASSERT_TRUE(QFile::remove(PartFile(env.DeviceDir(), kLog0, 0)));
    struct TVanish : THost {
        QString file;
        void FileCopierStarted(TFileCopier* c) override
        {
            THost::FileCopierStarted(c);
            QFile::remove(file);
        }
    } host;
    host.configured = 1;
    host.file = QDir(env.DeviceDir()).filePath(QStringLiteral("main_log.db"));
    TDataImport import(env.options, env.prompt, host);
    try {
        const TImportResult r = import.Run(F);
        EXPECT_FALSE(r.Merged.contains(host.file)) << "recorded as merged";
        ADD_FAILURE() << "no error for the skipped merge";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("main_log.db"))) << e.what();
    }
}

// A log held locally with another channel configuration (another recorder under the same
// serial number) is refused with an entry naming it; the other logs import.
TEST(Import, LogHeldWithOtherChannelsIsRefusedTheOthersImport)
{
    TImportEnv env;
    const QString F = MakeExport(env.root.file("export"), "--db", {"--groups", "1", "--logs", "2"});
    ASSERT_EQ(env.Run(F).Outcome, TImportResult::Imported);
    const QStringList logs = ExportLogFolders(F);
    ASSERT_EQ(logs.size(), 2);
    const QString other = logs[0], same = logs[1];
    Exec(QDir(env.DeviceDir()).filePath(other + "/log.db"), "update chan_conf set mode = mode + 1 where num = 0;");
    const QByteArray before = [&] {
        QFile f(QDir(env.DeviceDir()).filePath(other + "/log.db"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const QString& l : logs)
        ASSERT_TRUE(QFile::remove(PartFile(env.DeviceDir(), l, 0)));
    env.host.configured = 1;
    env.events.entries.clear();
    const TImportResult r = env.Run(F);
    EXPECT_EQ(r.Outcome, TImportResult::Imported);
    EXPECT_TRUE(r.SkippedLogs.contains(other));
    EXPECT_TRUE(env.events.Has(QStringLiteral("\"%1\" is held locally with another channel configuration").arg(other), elcError));
    EXPECT_FALSE(QFileInfo::exists(PartFile(env.DeviceDir(), other, 0)));
    EXPECT_TRUE(QFileInfo::exists(PartFile(env.DeviceDir(), same, 0)));
    QFile f(QDir(env.DeviceDir()).filePath(other + "/log.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the local description stays as it was";
}
