// Start-up pieces: the single-instance lock, the splash's minimum time and progress texts.
#include "fixtures/TestPaths.h"
#include "ui/SplashU.h"
#include "ui/StartupU.h"
#include <QApplication>
#include <QLabel>
#include <QLockFile>
#include <QTimer>
#include <gtest/gtest.h>

TEST(InstanceLock, SecondInstanceRefusedUnlessSwitchM)
{
    TTestDir dir;
    const QString path = dir.file(QStringLiteral("Corvane"));
    QLockFile first(path);
    first.setStaleLockTime(0);
    ASSERT_TRUE(AcquireInstanceLock(first, {}));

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
        EXPECT_EQ(AcquireInstanceLock(second, c.args), c.runs);
    }
    first.unlock();
    QLockFile again(path);
    EXPECT_TRUE(AcquireInstanceLock(again, {})) << "the lock is free once the first instance ends";
    EXPECT_EQ(InstanceLockPath().section('/', -1), QStringLiteral("Corvane"));
}

namespace {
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
    EXPECT_EQ(s.lblVersion->text().count('.'), 3);

    TDetailsSender groups;
    groups.kind = TDetailsSender::GroupList;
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
