// The writer lock of a folder and the work folders of downloads and imports, on real files.
// Cross-process cases (another program holding the lock, a killed holder) are in the download
// and import tests, with real corvanectl processes.
#include "fixtures/TestPaths.h"
#include "storage/WriterLock.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

namespace {

void Touch(const QString& file, const QByteArray& text = QByteArray())
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QStringList Names(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names << QFileInfo(p).fileName();
    return names;
}

}  // namespace

// A second writer, even of the same process, is refused and told who writes; the lock
// returns with its holder; a lock that cannot be made names its file.
TEST(WriterLock, SecondWriterIsRefusedWithTheHolderAndItsActivity)
{
    TTestDir dir;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    struct Case {
        TWriterActivity activity;
        QString text;
    } cases[] = {
        {TWriterActivity::Downloading, "device is busy (downloading in process " + pid + ")"},
        {TWriterActivity::Importing, "device is busy (importing in process " + pid + ")"},
        {TWriterActivity::Referencing, "device is busy (a reference is made in process " + pid + ")"},
    };
    for (const Case& c : cases) {
        TWriterLock first(dir.path());
        ASSERT_TRUE(first.TryLock(c.activity));
        TWriterLock second(dir.path());
        EXPECT_FALSE(second.TryLock(TWriterActivity::Importing));
        EXPECT_EQ(second.Holder().Pid, QCoreApplication::applicationPid());
        EXPECT_EQ(second.BusyText(), c.text);
        EXPECT_EQ(second.ImportBusyText(), "Another import is running (process " + pid + "). Please try again when it has finished.");
        first.Unlock();
        EXPECT_TRUE(second.TryLock(TWriterActivity::Importing));
        EXPECT_FALSE(first.TryLock(c.activity));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "an unlocked folder keeps no lock file";

    TWriterLock nowhere(dir.file("missing/folder"));
    EXPECT_FALSE(nowhere.TryLock(TWriterActivity::Downloading));
    EXPECT_EQ(nowhere.Holder().Pid, 0);
    EXPECT_TRUE(nowhere.BusyText().contains(QDir::toNativeSeparators(dir.file("missing/folder/~writer.lock"))))
        << nowhere.BusyText().toStdString();
}

// A lock file without its holder's process id yet (the holder has just made it) or about to be
// removed is looked at again rather than refused at once without naming anyone: a holder that
// ends lets the writer in; a lock file that stays unreadable is refused naming the file.
TEST(WriterLock, LockFileWithoutAHolderIsLookedAtAgain)
{
    TTestDir dir;
    const QString lockFile = dir.file(QString::fromLatin1(TWriterLock::ImportLockName));
    Touch(lockFile);
    std::thread holderEnds([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QFile::remove(lockFile);
    });
    TWriterLock writer(dir.path(), QString::fromLatin1(TWriterLock::ImportLockName));
    const bool taken = writer.TryLock(TWriterActivity::Importing);
    holderEnds.join();
    EXPECT_TRUE(taken) << writer.ImportBusyText().toStdString();
    writer.Unlock();

    Touch(lockFile);
    TWriterLock refused(dir.path(), QString::fromLatin1(TWriterLock::ImportLockName));
    EXPECT_FALSE(refused.TryLock(TWriterActivity::Importing));
    EXPECT_EQ(refused.Holder().Pid, 0);
    EXPECT_TRUE(refused.ImportBusyText().contains(QDir::toNativeSeparators(lockFile))) << refused.ImportBusyText().toStdString();
}

// A run takes again the newest interrupted folder of its own owner and removes its other
// folders; folders of another owner (another data folder's downloads of the same serial
// number) stay as they are, whatever they hold.
TEST(WorkFolders, ClaimTakesOwnInterruptedFolderAndLeavesOthersAlone)
{
    TTestDir dir;
    const QString root = dir.file("tmp");
    const QString base = "~DEV_SIM000001";
    const QString mine = dir.file("data/SIM000001"), theirs = dir.file("other/SIM000001");
    auto make = [&](const QString& name, const QString& owner, bool marked, int ageSeconds) {
        const QString folder = QDir(root).filePath(name);
        Touch(QDir(folder).filePath("TXT/main_log.bin_logs"), name.toUtf8());
        if (!owner.isEmpty())
            Touch(QDir(folder).filePath("~owner"), QFileInfo(owner).absoluteFilePath().toUtf8());
        if (marked) {
            Touch(QDir(folder).filePath("~aborted"));
            QFile marker(QDir(folder).filePath("~aborted"));
            ASSERT_TRUE(marker.open(QIODevice::ReadWrite));
            marker.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        }
    };
    make(base, QString(), true, 300);      // made before folders were tagged: counts as mine
    make(base + "-aaaaaa", mine, true, 60);  // my newest interrupted run
    make(base + "-bbbbbb", mine, false, 0);  // a finished run kept by the switch
    make(base + "-cccccc", theirs, true, 0);  // another data folder's interrupted run
    make(base + "-dddddd", theirs, false, 0);
    make("~DEV_SIM0000011-eeeeee", mine, true, 0);  // another serial number's base

    bool reused = false;
    const QString claimed = WorkFolders::Claim(root, base, mine, "~aborted", &reused);
    EXPECT_TRUE(reused);
    EXPECT_EQ(QFileInfo(claimed).fileName(), base + "-aaaaaa");
    EXPECT_EQ(Names(WorkFolders::Existing(root, base)), (QStringList{base + "-aaaaaa", base + "-cccccc", base + "-dddddd"}));
    EXPECT_TRUE(QFileInfo::exists(QDir(root).filePath("~DEV_SIM0000011-eeeeee")));

    // Once that one is gone, a run gets a new folder of its own, tagged with its owner.
    WorkFolders::Remove(claimed);
    const QString fresh = WorkFolders::Claim(root, base, mine, "~aborted", &reused);
    EXPECT_FALSE(reused);
    EXPECT_TRUE(QFileInfo(fresh).fileName().startsWith(base + "-"));
    EXPECT_EQ(QDir(fresh).entryList(QDir::Files | QDir::Hidden), QStringList{"~owner"});
    EXPECT_NE(WorkFolders::Claim(root, base, mine, QString()), fresh) << "without reuse every run has a new folder";
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(WorkFolders::Existing(root, base).size(), 3);
}

TEST(WorkFolders, NextWriterRemovesTheTemporaryFilesOfAKilledCopy)
{
    TTestDir dir;
    const QString device = dir.file("SIM000001");
    Touch(QDir(device).filePath("main_log.db"));
    Touch(QDir(device).filePath("main_log.db.~0badf00d.tmp"));
    Touch(QDir(device).filePath("g0_2024_03_01_08_00_00/part1.db"));
    Touch(QDir(device).filePath("g0_2024_03_01_08_00_00/part1.db.~12345678.tmp"));
    Touch(QDir(device).filePath("g0_2024_03_01_08_00_00/part1.db-journal"));
    EXPECT_EQ(RemoveLeftTempFiles(device), 2);
    EXPECT_EQ(QDir(device).entryList(QDir::Files), QStringList{"main_log.db"});
    EXPECT_EQ(QDir(QDir(device).filePath("g0_2024_03_01_08_00_00")).entryList(QDir::Files),
              (QStringList{"part1.db", "part1.db-journal"}))
        << "a journal is SQLite's own and stays";
}
