// `corvanectl readings` as a real process against real corvane-devsim recorders.
#include "fixtures/CtlRun.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// Runs the readings command as a separate process against simulated recorders and checks its
// tab-separated rows, exit codes and error texts. Each test starts a simulator, registers its
// ports in a temporary data folder through the command line itself, then polls; registration has
// to come first because readings looks devices up by serial number in that folder. The simulator
// check is a macro so that a failed ASSERT leaves the test body, not just a helper.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

class ReadingsCli : public ::testing::Test {
protected:
    TCtlRun Ctl(const QStringList& args) { return RunCorvanectl(QStringList{"--data", data.path()} + args); }
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    void Register(const QString& serial, int port)
    {
        const TCtlRun r = Ctl({"devices", "add", "--serial", serial, "--ip", "127.0.0.1", "--port", QString::number(port)});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    // Skipping empty parts drops the piece after the final newline, so the list size equals the
    // number of printed rows.
    static QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // GoogleTest builds a new fixture for each test, so both tests can register SIM000001 without
    // clashing.
    TTestDir data;
};

TEST_F(ReadingsCli, PrintsTheTableOfOneOrEveryDevicePerPoll)
{
    // 8 channels: 2 reads "+inf", 3 "-inf", 4 is two-state, 5 "Err", 6 inactive.
    TDevSim sim({"--channels", "8", "--serial", "SIM000001", "--serial", "SIM000002", "--firmware", "4.10.12"});
    REQUIRE_SIM(sim);
    Register(QStringLiteral("SIM000001"), sim.Port(0));
    Register(QStringLiteral("SIM000002"), sim.Port(1));

    TCtlRun r = Ctl({"readings", "SIM000002", "--count", "2", "--interval", "200"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList lines = Lines(r.out);
    // Two polls of 8 - 1 = 7 active channels give 14 rows.
    ASSERT_EQ(lines.size(), 2 * 7) << r.out.toStdString();  // the inactive channel is left out
    QStringList first = lines.at(0).split(QLatin1Char('\t'));
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first.at(0), QStringLiteral("SIM000002"));
    EXPECT_EQ(first.at(1), QStringLiteral("1"));
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        EXPECT_NE(f.at(1), QStringLiteral("7")) << "inactive channel 7 printed";
        // Printed channel numbers start at 1, so the simulator's channel 5 ("Err") is row 6 here,
        // and its inactive channel 6 would be row 7.
        if (f.at(1) == QLatin1String("6")) {
            EXPECT_EQ(f.at(4), QStringLiteral("NAN")) << "a reading that does not parse";
        }
        if (f.at(1) == QLatin1String("5")) {
            // Either state is accepted, as the test does not fix which one the poll catches.
            EXPECT_TRUE(f.at(4) == QLatin1String("Open") || f.at(4) == QLatin1String("Closed")) << line.toStdString();
            EXPECT_EQ(f.at(5), QStringLiteral("--"));
        }
    }

    r = Ctl({"readings"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    lines = Lines(r.out);
    // Without a serial number or count, two devices are polled once each: again 2 * 7 rows.
    ASSERT_EQ(lines.size(), 2 * 7);
    EXPECT_EQ(lines.filter(QStringLiteral("SIM000001\t")).size(), 7);
    EXPECT_EQ(lines.filter(QStringLiteral("SIM000002\t")).size(), 7);
}

TEST_F(ReadingsCli, FailuresGiveANonZeroExitWithTheReason)
{
    TDevSim sim({"--channels", "4", "--bad-reading", "2"});
    REQUIRE_SIM(sim);
    Register(QStringLiteral("SIM000001"), sim.Port());
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"readings", "SIM000001"}, "malformed current readings answer"},
        {{"readings", "NOSUCH001"}, "no device with the serial number"},
        {{"readings", "--count", "0"}, "usage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TCtlRun r = Ctl(c.args);
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    }

    // The device stays registered, so the lookup still succeeds and the failure now comes from the
    // poll itself.
    sim.Stop();
    const TCtlRun r = Ctl({"readings", "SIM000001"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("SIM000001: poll 1 failed: the device does not answer"))) << r.err.toStdString();
}

}  // namespace
