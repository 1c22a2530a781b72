// An existing main.db that is empty or damaged is kept aside, the user is told, and the device
// folders are registered again from their own databases.
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "core/UserPrompt.h"
#include "fixtures/CtlRun.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "fixtures/LocalCopyCheck.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QByteArray Content(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TRecordingPrompt : public IUserPrompt {
public:
    TRecordingPrompt() { SetUserPrompt(this); }
    ~TRecordingPrompt() override { SetUserPrompt(nullptr); }
    void ShowMessage(const QString&, const QString& text, Icon icon) override
    {
        messages << text;
        icons << icon;
    }
    Answer AskYesNo(const QString&, const QString&, Icon, bool) override { return Answer::No; }
    Answer AskOkCancel(const QString&, const QString&, Icon) override { return Answer::Cancel; }
    QStringList messages;
    QList<Icon> icons;
};

// A data folder with two registered devices, each with a log, and a few settings.
class DamagedMainDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetProgramDirOverride(prog.path());
        for (const char* serial : {"AAA000001", "BBB000002"}) {
            TDeviceFolderBuilder dev(data.path(), QString::fromLatin1(serial));
            dev.AddLog(TLogLayout());
            TDeviceRow row;
            row.name = QStringLiteral("Line ") + QLatin1Char(serial[0]);
            row.netSrvAct = true;
            row.netIP = QStringLiteral("10.1.1.5");
            row.netPort = 8080;
            dev.Register(row);
        }
        TAppSettingsOptions o = Options();
        TAppSettings s(o);
        s.MaxMeasShow = 1234;
        s.SaveSettings();
        TMainDBManager upkeep(data.path());
    }
    void TearDown() override { SetProgramDirOverride(QString()); }
    TAppSettingsOptions Options() const
    {
        TAppSettingsOptions o;
        o.registryFile = prog.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = data.path();
        o.arguments = QStringList();
        return o;
    }
    QString MainDb() const { return data.file(QStringLiteral("main.db")); }
    QStringList KeptAside() const
    {
        return QDir(data.path()).entryList({QStringLiteral("main.db.damaged-*")}, QDir::Files);
    }

    TTestDir prog, data;
};

struct TDamageCase {
    const char* name;
    QByteArray content;  // null: the file cut after its first page
};

}  // namespace

TEST_F(DamagedMainDb, IsKeptAsideAndTheDeviceFoldersAreRegisteredAgain)
{
    const TDamageCase cases[] = {
        {"zero bytes", QByteArray("")},
        {"not a database", QByteArray(4096, 'q')},
        {"cut after its first page", QByteArray()},
    };
    for (const TDamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& old : KeptAside())
            QFile::remove(QDir(data.path()).filePath(old));
        {
            QFile f(MainDb());
            if (c.content.isNull()) {
                ASSERT_GT(f.size(), 4096);
                ASSERT_TRUE(f.resize(4096));
            } else {
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(c.content);
            }
        }
        const QByteArray damaged = Content(MainDb());

        TRecordingPrompt prompt;
        std::unique_ptr<TAppSettings> s;
        ASSERT_NO_THROW(s = std::make_unique<TAppSettings>(Options()));
        ASSERT_NO_THROW(s->LoadSettings());

        // The damaged file is kept as it was, under a name that says what and when.
        const QStringList aside = KeptAside();
        ASSERT_EQ(aside.size(), 1) << QDir(data.path()).entryList().join(' ').toStdString();
        EXPECT_EQ(Content(QDir(data.path()).filePath(aside[0])), damaged);
        // The user is told what happened, where the old file is and what to enter again.
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.icons[0], IUserPrompt::Icon::Warning);
        const QString& text = prompt.messages[0];
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(MainDb()))) << text.toStdString();
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(QDir(data.path()).filePath(aside[0])))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("AAA000001, BBB000002"))) << text.toStdString();

        // A sound registry with both devices, found under their serial numbers.
        EXPECT_EQ(DbRows(MainDb(), QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")});
        TMainDBManager upkeep(data.path());
        EXPECT_EQ(DbRows(MainDb(), QStringLiteral("select SerialNo from Devices where Active=1 order by SerialNo")),
                  (QStringList{QStringLiteral("AAA000001"), QStringLiteral("BBB000002")}));
        EXPECT_EQ(DbRows(MainDb(), QStringLiteral("select Name from Devices where SerialNo='AAA000001'")),
                  QStringList{QStringLiteral("Device AAA000001")});
        EXPECT_EQ(s->MaxMeasShow, 40000);  // the settings were in the damaged file

        // The next start finds nothing to mend.
        TRecordingPrompt quiet;
        TAppSettings again(Options());
        EXPECT_TRUE(quiet.messages.isEmpty()) << quiet.messages.join('\n').toStdString();
        EXPECT_EQ(KeptAside().size(), 1);
    }
}

// A main.db that another connection holds busy is not damaged: it is left where it is and the
// error names it.
TEST_F(DamagedMainDb, BusyIsNotDamaged)
{
    TSqlDb holder(MainDb());
    holder.Exec(QStringLiteral("BEGIN EXCLUSIVE"));
    TRecordingPrompt prompt;
    try {
        TAppSettings s(Options());
        ADD_FAILURE() << "no error while another connection holds main.db";
    } catch (const ESqlError& e) {
        EXPECT_TRUE(e.Text().contains(QDir::toNativeSeparators(MainDb()))) << e.what();
    }
    holder.Rollback();
    EXPECT_TRUE(KeptAside().isEmpty());
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_EQ(DbRows(MainDb(), QStringLiteral("select count(*) from Devices")), QStringList{QStringLiteral("2")});
}

// corvanectl says it on the console and goes on with the devices registered again.
TEST_F(DamagedMainDb, CorvanectlSaysSoAndListsTheDevices)
{
    QFile f(MainDb());
    ASSERT_TRUE(f.resize(0));
    const QList<QPair<QString, QString>> env{{QStringLiteral("XDG_CONFIG_HOME"), prog.file(QStringLiteral("config"))}};
    const TCtlRun r = RunCorvanectl({QStringLiteral("--data"), data.path(), QStringLiteral("devices")}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("main.db.damaged-"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\tAAA000001\tDevice AAA000001\t192.168.1.10:80\tlocal data"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\tBBB000002\tDevice BBB000002\t192.168.1.10:80\tlocal data"))) << r.out.toStdString();
    const TCtlRun next = RunCorvanectl({QStringLiteral("--data"), data.path(), QStringLiteral("devices")}, env);
    EXPECT_EQ(next.code, 0);
    EXPECT_FALSE(next.err.contains(QStringLiteral("damaged"))) << next.err.toStdString();
    EXPECT_EQ(KeptAside().size(), 1);
}

// Programs starting together on a new data folder: while one is still making main.db (an empty
// file until its first commit), another waits for it instead of taking the file for an empty,
// damaged one and moving it away under the first.
TEST(MainDbSetUp, ProgramStartingWhileAnotherMakesMainDbWaitsForIt)
{
    TTestDir tmp;
    const QString data = tmp.file(QStringLiteral("bases"));
    ASSERT_TRUE(QDir().mkpath(data));
    QLockFile making(TMainDBManager::SetUpLockPath(data));
    ASSERT_TRUE(making.tryLock(0));
    QFile empty(TMainDBManager::DBPathOf(data));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.file(QStringLiteral("config")));
    second.setProcessEnvironment(env);
    second.start(QDir(TestBinDir()).filePath(QStringLiteral("corvanectl")),
                 {QStringLiteral("--data"), data, QStringLiteral("settings"), QStringLiteral("show")});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_FALSE(second.waitForFinished(3000)) << "it did not wait: " << second.readAllStandardError().toStdString();

    {
        TSqlDb db(TMainDBManager::DBPathOf(data), TSqlDb::Create);
        db.Exec(TMainDBManager::CreateStatement(QStringLiteral("Settings")));
        db.Exec(QStringLiteral("insert into Settings values('MaxMeasShow','4321')"));
    }
    making.unlock();
    ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(60000));
    const QString out = QString::fromUtf8(second.readAllStandardOutput());
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nMaxMeasShow=4321\n"))) << out.toStdString();
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral("main.db.damaged-*")}, QDir::Files).isEmpty());
}
