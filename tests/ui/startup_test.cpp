// Start-up pieces: the single-instance lock, the splash's minimum time and progress texts.
#include "UiTestUtil.h"
#include "core/AppSettingsU.h"
#include "fixtures/TestPaths.h"
#include "ui/SplashU.h"
#include "ui/StartupU.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLabel>
#include <QLockFile>
#include <QTimer>
#include <gtest/gtest.h>

// Exercises program start and exit: the lock that admits one instance, the splash's two closing
// conditions, its progress texts, and the message shown when settings cannot be stored. The lock
// tests use two QLockFile objects on one path and pass the command-line arguments in by hand, so
// no second process is needed. The splash tests call the timer handlers directly instead of
// waiting, so the order of calls decides the outcome. Splash() tells them whether the
// heap-allocated window still exists.
TEST(InstanceLock, SecondInstanceRefusedUnlessSwitchM)
{
    TTestDir dir;
    const QString path = dir.file(QStringLiteral("Corvane"));
    QLockFile first(path);
    // Zero switches off QLockFile's age limit, so a lock is not taken over merely for being old.
    first.setStaleLockTime(0);
    ASSERT_TRUE(AcquireInstanceLock(first, {}));

    // The switch counts with a slash or a dash and in either case, but only as a whole word: "/mm"
    // is refused.
    struct Case {
        QStringList args;
        bool runs;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("/test")}, false},
        {{QStringLiteral("/m")}, true},
        {{QStringLiteral("-M")}, true},
        {{QStringLiteral("/mm")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QLockFile second(path);
        second.setStaleLockTime(0);
        // The first lock is held throughout the loop, so true means that this instance may run,
        // not that the lock was free.
        EXPECT_EQ(AcquireInstanceLock(second, c.args), c.runs);
    }
    first.unlock();
    QLockFile again(path);
    EXPECT_TRUE(AcquireInstanceLock(again, {})) << "the lock is free once the first instance ends";
    EXPECT_EQ(InstanceLockPath().section('/', -1), QStringLiteral("Corvane"));
}

namespace {
// deleteLater only posts an event, and no event loop runs here to deliver it. Sending just the
// DeferredDelete events completes a pending deletion without waiting for the real timers.
void ProcessDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}

TEST(Splash, StaysAtLeastTheMinimumTimeAndClosesRightAfterIt)
{
    // Work done before the timer fired: the splash waits for the timer.
    auto* s = new TSplash;
    s->show();
    EXPECT_EQ(s->tmrClose->interval(), 2000);
    EXPECT_TRUE(s->tmrClose->isSingleShot());
    EXPECT_EQ(Splash(), s);
    s->CloseSplash(true);
    ProcessDeletes();
    ASSERT_EQ(Splash(), s);
    EXPECT_TRUE(s->isVisible());
    s->tmrCloseTimer();
    ProcessDeletes();
    // The object is gone by now, so s dangles until it is reassigned; only Splash() may be asked.
    EXPECT_EQ(Splash(), nullptr);

    // Work longer than the minimum: the timer alone does not close it, the request does at once.
    s = new TSplash;
    s->show();
    s->tmrCloseTimer();
    ProcessDeletes();
    ASSERT_EQ(Splash(), s);
    EXPECT_TRUE(s->isVisible());
    s->CloseSplash(true);
    ProcessDeletes();
    EXPECT_EQ(Splash(), nullptr);
}

TEST(Splash, ProgressTextsChangeAtMostOncePerTick)
{
    TSplash s;
    EXPECT_EQ(s.size(), QSize(500, 322));
    EXPECT_EQ(s.lblStatusName->text(), QStringLiteral("Starting..."));
    EXPECT_TRUE(s.lblVersion->text().startsWith(QStringLiteral("v")));
    // Three dots mean a version of four parts, in the form v1.2.3.4.
    EXPECT_EQ(s.lblVersion->text().count('.'), 3);

    TDetailsSender groups;
    groups.kind = TDetailsSender::GroupList;
    // The first change needs no tick, but it uses up the allowance, so the loop below starts with
    // changes blocked.
    s.BeforeGetLogDetails(groups, nullptr);
    EXPECT_EQ(s.lblStatusName->text(), QStringLiteral("Caching logs..."));

    struct Case {
        TDetailsSender::Kind kind;
        const char* name;
        const char* text;
    } cases[] = {
        {TDetailsSender::TreeControl, "treeRepDevices", "Building logs tree..."},
        {TDetailsSender::TreeControl, "treeDevDevices", "Building device settings tree..."},
        {TDetailsSender::TreeControl, "treeCMT", "Building other tree..."},
        {TDetailsSender::Other, "", "Starting..."},
    };
    // Each pass tries the text twice. In the first case "Caching logs..." survives the first call,
    // then the tick lets "Building logs tree..." through, which blocks the next case in turn.
    for (const Case& c : cases) {
        TDetailsSender sender;
        sender.kind = c.kind;
        sender.name = QLatin1String(c.name);
        const QString before = s.lblStatusName->text();
        s.BeforeGetLogDetails(sender, nullptr);
        EXPECT_EQ(s.lblStatusName->text(), before) << "no tick since the last change";
        s.tmrStatusUpdateTimer();
        s.BeforeGetLogDetails(sender, nullptr);
        EXPECT_EQ(s.lblStatusName->text(), QLatin1String(c.text));
    }
    EXPECT_EQ(s.tmrStatusUpdate->interval(), 500);
}

// The lock lives in the user's runtime folder; a lock that cannot be made at all (its folder
// is missing) is told apart from a running instance.
TEST(InstanceLock, LivesInTheRuntimeFolderAndNamesAFailureThatIsNoInstance)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    ASSERT_FALSE(runtime.isEmpty());
    EXPECT_EQ(InstanceLockPath(), QDir(runtime).filePath(QStringLiteral("Corvane")));
    // Only the temp folder itself is ruled out; a runtime folder beneath it would still pass.
    EXPECT_NE(QFileInfo(InstanceLockPath()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());

    TTestDir dir;
    QLockFile first(dir.file(QStringLiteral("Corvane")));
    first.setStaleLockTime(0);
    ASSERT_TRUE(AcquireInstanceLock(first, {}));
    QLockFile second(dir.file(QStringLiteral("Corvane")));
    second.setStaleLockTime(0);
    // A marker text shows that the error argument is not even cleared when the lock is merely
    // held.
    QString error = QStringLiteral("untouched");
    EXPECT_FALSE(AcquireInstanceLock(second, {}, &error));
    EXPECT_EQ(error, QStringLiteral("untouched")) << "a running instance is no error";

    QLockFile nowhere(dir.file(QStringLiteral("missing/Corvane")));
    error.clear();
    // QLockFile does not create parent folders, so this fails with no other instance involved.
    EXPECT_FALSE(AcquireInstanceLock(nowhere, {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
}

// A failed save of the settings at exit reaches the user, not only the standard error.
TEST(ExitSequence, FailedSettingsSaveIsShown)
{
    TTestDir dir;
    TAppSettingsOptions o;
    o.registryFile = dir.file(QStringLiteral("registry.ini"));
    o.dataDirOverride = dir.file(QStringLiteral("bases"));
    TAppSettings settings(o);
    settings.LoadSettings();
    // A folder where the main database should be: nothing can be stored.
    QFile::remove(settings.MainDBPath());
    // The file has to be removed first, since mkpath cannot make a folder where a file of that
    // name exists.
    ASSERT_TRUE(QDir().mkpath(settings.MainDBPath()));
    settings.MaxMeasShow += 1;  // something to store
    TTestPrompt prompt;
    SaveSettingsAtExit(settings, prompt);
    // An assertion that stops the test, because the lines below read calls[0].
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].icon, IUserPrompt::Icon::Error);
    EXPECT_FALSE(prompt.calls[0].text.isEmpty());
}
