// The program's own device requests against the simulated recorder: what the recorder says
// must be what the program reads.
#include "comm/CurrentRequests.h"
#include "comm/WebDeviceInfo.h"
#include "comm/WebDevicePlainLogs.h"
#include "fixtures/DevSim.h"
#include <cmath>
#include <gtest/gtest.h>

// Runs the program's information query, settings and readings parsers, presence test and log list
// against a simulated recorder started with chosen options and faults. In the first test the order
// matters: the information query yields the firmware number, that number picks the request paths,
// and the parsed settings supply the limits the readings parser needs for infinite values. The
// expected values follow from the simulator's options, so an option and its assertions have to
// change together.
TEST(DevSimWithProgram, InformationFirmwareAndReadingPaths)
{
    struct TCase { QString firmware; int number; QString readings; QString settings; };
    // The number packs the version as major * 10000 + minor * 100 + patch: 5.01.3 gives 50103 and
    // 4.10.12 gives 41012. The two rows cover both path styles.
    const TCase cases[] = {
        {"5.01.3", 50103, "currentinfo", "settingsinfo"},
        {"4.10.12", 41012, "cgi-bin/data.cgi?cmd=current", "cgi-bin/data.cgi?cmd=settings"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.firmware.toStdString());
        // The two serial numbers differ on purpose, so the check below proves that the reported
        // one is read.
        TDevSim sim({"--firmware", c.firmware, "--channels", "8", "--serial", "NET000007", "--report-serial", "PCX000123"});
        ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
        TWebDeviceInfo info(TDevSim::Host(), sim.Port());
        ASSERT_EQ(info.Query(), 0) << info.Answer.toStdString();
        EXPECT_TRUE(info.Valid);
        EXPECT_EQ(info.SerialNumber, QStringLiteral("PCX000123"));
        EXPECT_EQ(info.FirmwareNumber(), c.number);
        EXPECT_FALSE(info.MacAddress.isEmpty());
        EXPECT_TRUE(info.TotalMemory.endsWith(QLatin1String("MB")));

        const QString readingsPath = CurrentReadingsPath(info.FirmwareNumber(), false);
        const QString settingsPath = ChannelSettingsPath(info.FirmwareNumber(), false);
        EXPECT_EQ(readingsPath, c.readings);
        EXPECT_EQ(settingsPath, c.settings);

        const TSettingsAnswer settings = ParseChannelSettings(RequestDeviceText(TDevSim::Host(), sim.Port(), settingsPath, nullptr));
        ASSERT_TRUE(settings.Ok);
        ASSERT_EQ(settings.Rows.size(), 8u);
        EXPECT_EQ(settings.Rows[3].Name, QStringLiteral("Przepływ 4"));
        EXPECT_FALSE(settings.Rows[6].HasName);  // an inactive channel
        // Channels are indexed from zero without a bounds check, so the row count has to be
        // asserted first.
        const auto limits = [&](int ch) {
            return TChannelLimits{settings.Rows[size_t(ch)].LoValue, settings.Rows[size_t(ch)].HiValue};
        };
        const TReadingsAnswer r = ParseCurrentReadings(RequestDeviceText(TDevSim::Host(), sim.Port(), readingsPath, nullptr), limits);
        ASSERT_TRUE(r.Ok);
        ASSERT_EQ(r.Values.size(), 8u);
        // An infinite reading takes the channel's own limit: the high one here, the low one for
        // minus infinity.
        EXPECT_DOUBLE_EQ(r.Values[2], settings.Rows[2].HiValue);  // "+inf"
        EXPECT_DOUBLE_EQ(r.Values[3], settings.Rows[3].LoValue);  // "-inf"
        EXPECT_TRUE(std::isnan(r.Values[5]));                     // "Err"
        EXPECT_FALSE(std::isnan(r.Values[0]));
    }
}

TEST(DevSimWithProgram, MalformedReadingStopsTheParse)
{
    TDevSim sim({"--bad-reading", "4"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    const TReadingsAnswer r = ParseCurrentReadings(
        RequestDeviceText(TDevSim::Host(), sim.Port(), QStringLiteral("cgi-bin/data.cgi?cmd=current"), nullptr),
        [](int) { return TChannelLimits{}; });
    EXPECT_FALSE(r.Ok);
    // The bad reading is counted from zero: readings 0 to 3 parse, number 4 stops the parse, so
    // four values remain.
    EXPECT_EQ(r.Values.size(), 4u);  // the lines before it are kept
}

TEST(DevSimWithProgram, PresenceFollowsTheRecorder)
{
    TDevSim sim;
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    TWebDeviceInfo info(TDevSim::Host(), sim.Port());
    EXPECT_TRUE(PresenceTest(info, nullptr));
    EXPECT_TRUE(info.Valid);  // asked for on the way
    sim.Stop();
    // With the simulator stopped, a single attempt is enough to see the failure without waiting
    // through retries.
    info.Retry.Attempts = 1;
    EXPECT_FALSE(PresenceTest(info, nullptr));
}

TEST(DevSimWithProgram, LogListThroughCutsAndGarbledRows)
{
    // The first two answers break off; the program's retries get the third.
    TDevSim sim({"--groups", "2", "--logs", "3", "--running", "1", "--bad-log-row",
                 "--drop-after", "40", "--drop-times", "2", "--drop-match", "file=logs"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    TWebDevicePlainLogs logs(TDevSim::Host(), sim.Port(), [](const TPlainLog& l) { return l.EndDate == 0; });
    ASSERT_EQ(logs.Fetch(), 0);
    // Two groups of three logs make six; the garbled row neither adds an item nor costs a good
    // one.
    ASSERT_EQ(logs.Items.size(), 6u);
    int running = 0;
    for (const TPlainLog& l : logs.Items) {
        EXPECT_TRUE(l.GroupNumber == 1 || l.GroupNumber == 2);
        // Group numbers start at 1 but names count from 0, so group 2 has names beginning with
        // g1_.
        EXPECT_TRUE(l.LogName.startsWith(QStringLiteral("g%1_").arg(l.GroupNumber - 1)));
        EXPECT_GT(l.StartDate, 0);
        running += l.EndDate == 0 ? 1 : 0;
        EXPECT_EQ(l.Suggested, l.EndDate == 0);
    }
    EXPECT_EQ(running, 1);
}
