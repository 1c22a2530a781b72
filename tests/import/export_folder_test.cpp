// Recognition of export folders and the drive watcher's choice of export.
#include "fixtures/TestPaths.h"
#include "import/DriveWatcher.h"
#include "import/ExportFolder.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

void Touch(const QString& path, const QDateTime& time = QDateTime())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    if (time.isValid()) {
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
}

}  // namespace

TEST(ExportFolder, KindByTheFirstMainLogFile)
{
    const struct {
        QStringList files;
        TExportKind kind;
    } cases[] = {
        {{"main_log.db"}, TExportKind::Database},
        {{"MAIN_LOG.DB"}, TExportKind::Database},
        {{"main_log.bin_logs", "main_log.bin_event_log"}, TExportKind::Raw},
        // The raw tables sort before the database: the folder is converted.
        {{"main_log.db", "main_log.bin_logs"}, TExportKind::Raw},
        {{"main_log"}, TExportKind::None},
        {{"main_logs.db", "readme.txt"}, TExportKind::None},
        {{}, TExportKind::None},
    };
    for (const auto& c : cases) {
        TTestDir dir;
        for (const QString& f : c.files)
            Touch(dir.file(f));
        EXPECT_EQ(ExportKindOf(dir.path()), c.kind) << c.files.join(",").toStdString();
    }
    EXPECT_EQ(ExportKindOf(QStringLiteral("/no/such/folder")), TExportKind::None);
}

TEST(ExportFolder, LogFolderNames)
{
    const struct {
        const char* name;
        bool log;
        bool hidden;  // left out of the folder dialog
    } cases[] = {
        {"g0_2024_03_01_08_00_00", true, true},
        {"g12_1999_12_31_23_59_59", true, true},
        {"g123_2024_03_01_08_00_00", true, true},  // groups of 100 and more: downloads take them too
        {"g0_2024_03_01_08_60_00", false, false},
        {"g0_2024_03_01_08_00_00x", false, false},
        {"../g0_2024_03_01_08_00_00", false, false},
        {"G0_2024_03_01_08_00_00", false, true},
        {"g\u0663_2024_03_01_08_00_00", false, true},  // a digit, but not an ASCII one
        {"main_log", false, false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(IsExportLogFolderName(name), c.log) << c.name;
        EXPECT_EQ(IsHiddenInImportDialog(name), c.hidden) << c.name;
    }
    TTestDir dir;
    QDir(dir.path()).mkpath("g1_2024_03_01_08_00_00");
    QDir(dir.path()).mkpath("g0_2024_03_01_08_00_00");
    QDir(dir.path()).mkpath("other");
    Touch(dir.file("g2_2024_03_01_08_00_00"));  // a file, not a folder
    EXPECT_EQ(ExportLogFolders(dir.path()), (QStringList{"g0_2024_03_01_08_00_00", "g1_2024_03_01_08_00_00"}));
}

TEST(ExportFolder, DriveExportWithTheNewestLogList)
{
    TTestDir drive;
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-3);
    Touch(drive.file("old/main_log.bin_logs"), t0);
    Touch(drive.file("new/main_log.bin_logs"), t0.addDays(1));
    Touch(drive.file("new2/main_log.db"), t0.addDays(2));       // a database: no log list file
    Touch(drive.file("deep/a/main_log.bin_logs"), t0.addDays(2));  // not directly under the root
    EXPECT_EQ(FindDriveExport(drive.path()), QDir::cleanPath(drive.file("new")));
    Touch(drive.file("main_log.bin_logs"), t0.addDays(2));  // the root itself is an export
    EXPECT_EQ(FindDriveExport(drive.path()), QDir::cleanPath(drive.path()));

    TTestDir empty;
    EXPECT_EQ(FindDriveExport(empty.path()), QString());
}

// Only a root that appears after the first poll is reported; a removal is not.
TEST(DriveWatcher, ReportsNewlyAttachedDrives)
{
    TTestDir a, b;
    Touch(b.file("export1/main_log.bin_logs"));
    QStringList mounted{a.path()};
    TDriveWatcher w;
    w.SetVolumeLister([&] { return mounted; });
    QSignalSpy spy(&w, &TDriveWatcher::DriveAttached);
    w.Start(60000);
    EXPECT_TRUE(w.IsActive());
    EXPECT_EQ(spy.count(), 0);  // what was mounted at the start is not new
    mounted << b.path();
    EXPECT_EQ(w.Poll(), QStringList{QDir::cleanPath(b.path())});
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), QDir::cleanPath(b.path()));
    EXPECT_EQ(spy[0][1].toString(), QDir::cleanPath(b.file("export1")));
    mounted.removeAll(b.path());
    EXPECT_TRUE(w.Poll().isEmpty());
    mounted << b.path();  // attached again
    EXPECT_EQ(w.Poll().size(), 1);
    EXPECT_EQ(spy.count(), 2);
    w.Stop();
    EXPECT_FALSE(w.IsActive());
}
