// The device requests over real HTTP against a running corvane-devsim.
#include "comm/BuffersU.h"
#include "comm/CurrentRequests.h"
#include "comm/HttpClient.h"
#include "comm/RetryPolicy.h"
#include "comm/WebDeviceInfo.h"
#include "comm/WebDevicePlainLogs.h"
#include "comm/ZorbitURLCreator.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"

#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

// Sends the device requests through the real HTTP client to a simulator process and checks the
// parsed answers, the stored files and the kind of each failure. Most tests start a simulator,
// fetch its log list, take a log name from it, let TZorbitURLCreator form the address and then
// read it with THttpClient. Failures are made on purpose: by simulator switches, by stopping the
// simulator, or by a socket whose queue is full. Counted shows how often the retry policy tried,
// and TSyncElements limits the requests that run at once to one host.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

// The first number is the limit on attempts: the policy {4, 1} further down ends after four. With
// 50 allowed, a test that counts one attempt proves that the error was not retried at all.
const TRetryPolicy FastRetry{50, 1};

// Runs one request with the retry policy and counts its attempts.
template <class F>
auto Counted(int& attempts, const TRetryPolicy& policy, F f)
{
    // Cleared here so that one counter can serve several requests in a test. It is a reference, so
    // the count is still there after an exception has left WithRetries.
    attempts = 0;
    return WithRetries(policy, [&](THttpClient& client) {
        ++attempts;
        return f(client);
    });
}

TEST(DeviceInfoHttp, QueryParsesTheAnswerOfBothFirmwareGenerations)
{
    // The firmware number comes from the part after "/ ", as major * 10000 + middle * 100 + last:
    // 5.02.1 gives 50000 + 200 + 1 = 50201, and 4.10.12 gives 40000 + 1000 + 12 = 41012.
    const struct {
        const char* firmware;
        const char* sversion;
        int number;
    } cases[] = {{"5.02.1", "1.20/ 5.02.1", 50201}, {"4.10.12", "1.20/ 4.10.12", 41012}};
    for (const auto& c : cases) {
        TDevSim sim({"--serial", "SIM000042", "--firmware", c.firmware});
        REQUIRE_SIM(sim);
        TWebDeviceInfo info(TDevSim::Host(), sim.Port());
        EXPECT_EQ(info.FirmwareNumber(), -1);  // not asked yet
        ASSERT_EQ(info.Query(), 0) << info.Answer.toStdString();
        EXPECT_TRUE(info.Valid);
        EXPECT_EQ(info.SerialNumber, QStringLiteral("SIM000042"));
        EXPECT_EQ(info.SVersion, QLatin1String(c.sversion));
        EXPECT_EQ(info.FirmwareNumber(), c.number);
        EXPECT_FALSE(info.DeviceName.isEmpty());
        EXPECT_TRUE(info.TotalMemory.endsWith(QLatin1String("MB")));
    }
}

// Query tells whether an answer arrived and Valid whether it could be used, so a short answer
// gives 0 and false together. Callers need to look at both.
TEST(DeviceInfoHttp, AnswerOfTwoLinesIsReceivedButNotValid)
{
    TDevSim sim({"--short-info"});
    REQUIRE_SIM(sim);
    TWebDeviceInfo info(TDevSim::Host(), sim.Port());
    EXPECT_EQ(info.Query(), 0);
    EXPECT_FALSE(info.Valid);
    EXPECT_EQ(info.FirmwareNumber(), -1);
}

TEST(DeviceInfoHttp, AbsentDeviceGivesMinusOneWithTheErrorText)
{
    TDevSim sim;
    REQUIRE_SIM(sim);
    // The port is read while the simulator runs. After Stop nothing listens there and the
    // connection fails.
    const int port = sim.Port();
    sim.Stop();
    TWebDeviceInfo info(TDevSim::Host(), port);
    // A small limit keeps the test short, since a failed connection is one of the errors that are
    // tried again.
    info.Retry = {3, 1};
    EXPECT_EQ(info.Query(), -1);
    EXPECT_FALSE(info.Valid);
    // On failure Answer carries the error text in place of the device's reply.
    EXPECT_FALSE(info.Answer.isEmpty());
    EXPECT_EQ(info.FirmwareNumber(), -1);
}

TEST(PlainLogsHttp, FetchReadsEveryLogIgnoringAMalformedRow)
{
    for (const char* form : {"both", "text"}) {
        TDevSim sim({"--groups", "2", "--logs", "3", "--running", "1", "--bad-log-row", "--log-list", form});
        REQUIRE_SIM(sim);
        std::vector<QString> asked;
        // The callback is asked about each accepted row and its result becomes that row's
        // Suggested flag, so here just the logs of group 2 are suggested.
        TWebDevicePlainLogs logs(TDevSim::Host(), sim.Port(), [&](const TPlainLog& row) {
            asked.push_back(row.LogName);
            return row.GroupNumber == 2;
        });
        ASSERT_EQ(logs.Fetch(), 0) << logs.ErrorText.toStdString();
        EXPECT_TRUE(logs.Loaded);
        // Two groups with three logs each make 6 rows. The malformed one adds nothing, and the
        // callback is not asked about it either.
        ASSERT_EQ(logs.Items.size(), 6u) << form;
        EXPECT_EQ(asked.size(), 6u);
        int open = 0;
        for (size_t i = 0; i < logs.Items.size(); ++i) {
            const TPlainLog& log = logs.Items[i];
            EXPECT_TRUE(IsDeviceLogName(log.LogName)) << log.LogName.toStdString();
            EXPECT_TRUE(log.GroupNumber == 1 || log.GroupNumber == 2);
            // The number in a log name may be the group number or one less: a row of group 2
            // passes as g1_ or as g2_.
            EXPECT_TRUE(log.LogName.startsWith(QStringLiteral("g%1_").arg(log.GroupNumber - 1)) ||
                        log.LogName.startsWith(QStringLiteral("g%1_").arg(log.GroupNumber)));
            EXPECT_GT(log.StartDate, 0.0);
            EXPECT_EQ(log.Suggested, log.GroupNumber == 2);
            // An end date of 0 stands for a log that is still being recorded, so it must not be
            // compared with the start.
            if (log.EndDate == 0) {
                ++open;
            } else {
                EXPECT_GT(log.EndDate, log.StartDate);
            }
            if (i > 0) {
                // The rows are sorted by name without regard to case. The comparison is strict, so
                // a name listed twice would fail as well.
                EXPECT_LT(logs.Items[i - 1].LogName.compare(log.LogName, Qt::CaseInsensitive), 0);
            }
        }
        EXPECT_EQ(open, 1) << form;  // the running log of one group ends in "NULL"
    }
}

TEST(PlainLogsHttp, FailedFetchKeepsTheRowsAndClearsLoaded)
{
    TDevSim sim;
    REQUIRE_SIM(sim);
    // No callback is given, which the list accepts: the fetch below still succeeds.
    TWebDevicePlainLogs logs(TDevSim::Host(), sim.Port(), nullptr);
    ASSERT_EQ(logs.Fetch(), 0);
    // The first fetch has to succeed with at least one row, otherwise there would be nothing for
    // the failed fetch to keep.
    const size_t rows = logs.Items.size();
    ASSERT_GT(rows, 0u);
    sim.Stop();
    logs.Retry = {2, 1};
    EXPECT_EQ(logs.Fetch(), -1);
    EXPECT_FALSE(logs.Loaded);
    EXPECT_FALSE(logs.ErrorText.isEmpty());
    EXPECT_EQ(logs.Items.size(), rows);
}

TEST(RawFilesHttp, EveryRequestFormIsAnsweredAndStoredUnderItsLocalName)
{
    TDevSim sim({"--groups", "1", "--logs", "2", "--parts", "2", "--samples", "20"});
    REQUIRE_SIM(sim);
    TWebDevicePlainLogs logs(TDevSim::Host(), sim.Port(), nullptr);
    ASSERT_EQ(logs.Fetch(), 0);
    ASSERT_FALSE(logs.Items.empty());
    TTestDir dir;
    TZorbitURLCreator c(TDevSim::Host(), sim.Port());
    c.LogName = logs.Items.front().LogName;
    c.PartNumber = 0;  // the simulator numbers parts from 0
    // Calls without arguments use the part number set above, while the forms with two arguments
    // name the part and the first id to send. Both event log requests share one local name, so the
    // second one writes over the file of the first.
    const std::vector<TZorbitRequest> requests = {
        c.MainLogLogs(),   c.MainLogConsDevInfo(), c.MainLogDevSettings(), c.MainLogEventLog(),
        c.MainLogEventLog(3), c.LogChanConf(),     c.LogConfXml(),         c.LogGroupSettings(),
        c.LogFiles(),      c.PartSamples(),        c.PartSamples(1, 25),   c.PartRaster(),
        c.PartRaster(1, 25), c.PartTimestamp(),    c.PartTimestamp(1, 25),
    };
    for (const TZorbitRequest& r : requests) {
        const QString path = dir.file(r.LocalName);
        // Files of a log have a local name inside a folder named after the log, so that folder is
        // made first.
        QDir().mkpath(QFileInfo(path).path());
        try {
            THttpClient client;
            client.SetReadTimeout(DeviceDownloadReadTimeoutMs);
            const qint64 size = client.GetToFile(r.URL, path);
            EXPECT_EQ(client.LastStatus(), 200) << r.URL.toStdString();
            EXPECT_GT(size, 0) << r.URL.toStdString();
            // The returned size must match the file on disk, which also shows that nothing of a
            // longer earlier file with the same name is left behind.
            EXPECT_EQ(QFileInfo(path).size(), size);
        } catch (const EHttpError& e) {
            ADD_FAILURE() << r.URL.toStdString() << ": " << e.what();
        }
    }
}

TEST(RawFilesHttp, TransferCallbackSeesTheLengthAndCanAbortWithoutTouchingTheFile)
{
    TDevSim sim({"--samples", "500"});
    REQUIRE_SIM(sim);
    TWebDevicePlainLogs logs(TDevSim::Host(), sim.Port(), nullptr);
    ASSERT_EQ(logs.Fetch(), 0);
    TZorbitURLCreator c(TDevSim::Host(), sim.Port());
    c.LogName = logs.Items.front().LogName;
    const QString url = c.PartSamples(0).URL;
    TTestDir dir;
    const QString path = dir.file(QStringLiteral("part0.db_samples"));

    THttpClient client;
    // The start values cannot be the size of a received file, so a callback that was not called
    // would fail the checks below.
    qint64 announced = -2, last = -1;
    int calls = 0;
    client.SetTransferCallback([&](qint64 a, qint64 received) {
        announced = a;
        last = received;
        ++calls;
        return true;
    });
    // The length announced at the headers, the bytes counted by the last callback and the returned
    // size must all be the same number.
    const qint64 size = client.GetToFile(url, path);
    EXPECT_EQ(announced, size);
    EXPECT_EQ(last, size);
    EXPECT_GE(calls, 2);  // once at the headers, then per block

    // An abort at the headers (the download engine's "same length as the local file") leaves
    // the existing file as it was.
    QFile::resize(path, 10);
    THttpClient second;
    // Returning false from the callback ends the transfer, and GetToFile reports that as an error
    // of the kind Aborted. The file was cut to 10 bytes before, a length that a download would
    // visibly change.
    second.SetTransferCallback([](qint64, qint64) { return false; });
    try {
        second.GetToFile(url, path);
        ADD_FAILURE() << "no abort";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Kind(), THttpErrorKind::Aborted);
    }
    EXPECT_EQ(QFileInfo(path).size(), 10);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"part0.db_samples"});  // no temporary left
}

TEST(RetryHttp, DroppedConnectionIsRetriedUntilTheWholeFileArrives)
{
    TDevSim clean;
    // The connection is cut after 100 bytes, for the first two requests whose address contains
    // cons_dev_info. The other simulator answers without cuts and supplies the content to compare
    // with.
    TDevSim dropping({"--drop-after", "100", "--drop-times", "2", "--drop-match", "cons_dev_info"});
    REQUIRE_SIM(clean);
    REQUIRE_SIM(dropping);
    const QByteArray expected = THttpClient().Get(TZorbitURLCreator(TDevSim::Host(), clean.Port()).MainLogConsDevInfo().URL);
    // An answer of 100 bytes or fewer would not be cut, and the test would prove nothing.
    ASSERT_GT(expected.size(), 100);

    // A single attempt sees the cut as a graceful close.
    const QString url = TZorbitURLCreator(TDevSim::Host(), dropping.Port()).MainLogConsDevInfo().URL;
    // This request uses up one of the two cuts, and the attempt count further down rests on that.
    try {
        THttpClient().Get(url);
        ADD_FAILURE() << "the first answer was not cut";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Kind(), THttpErrorKind::ClosedGracefully) << e.what();
        EXPECT_TRUE(e.Retryable());
    }
    int attempts = 0;
    // The result must be the full answer alone, without the 100 bytes of the cut attempt in front
    // of it.
    const QByteArray got = Counted(attempts, FastRetry, [&](THttpClient& client) { return client.Get(url); });
    EXPECT_EQ(attempts, 2);  // the second cut answer, then the whole one
    EXPECT_EQ(got, expected);
}

TEST(RetryHttp, StatusTimeoutAndRefusalFollowThePolicy)
{
    // Part 1 is answered with 404, and answers are held back for 600 ms. The log list below is
    // fetched with the default time-out, which has to be longer than that.
    TDevSim sim({"--missing-part", "1", "--delay", "600"});
    REQUIRE_SIM(sim);
    TWebDevicePlainLogs logs(TDevSim::Host(), sim.Port(), nullptr);
    ASSERT_EQ(logs.Fetch(), 0);
    TZorbitURLCreator c(TDevSim::Host(), sim.Port());
    c.LogName = logs.Items.front().LogName;

    int attempts = 0;
    try {
        Counted(attempts, FastRetry, [&](THttpClient& client) { return client.Get(c.PartSamples(1).URL); });
        ADD_FAILURE() << "no 404";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Kind(), THttpErrorKind::HttpStatus);
        EXPECT_EQ(e.Status(), 404);
    }
    // A 404 is a definite answer from the device, so one attempt is made although the policy
    // allows 50.
    EXPECT_EQ(attempts, 1);

    try {
        Counted(attempts, FastRetry, [&](THttpClient& client) {
            client.SetReadTimeout(150);  // the simulator waits 600 ms before answering
            return client.Get(c.PartSamples(2).URL);
        });
        ADD_FAILURE() << "no time-out";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Kind(), THttpErrorKind::ReadTimeout) << e.what();
    }
    // A read time-out also ends the request at once. With 50 attempts allowed, retrying would make
    // the caller wait through one time-out after another.
    EXPECT_EQ(attempts, 1);

    const int port = sim.Port();
    sim.Stop();
    try {
        // A refused connection, unlike the two errors above, is tried again. The limit is set to 4
        // so that the test sees the policy run out.
        Counted(attempts, TRetryPolicy{4, 1}, [&](THttpClient& client) {
            return client.Get(TZorbitURLCreator(TDevSim::Host(), port).MainLogLogs().URL);
        });
        ADD_FAILURE() << "no refusal";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Kind(), THttpErrorKind::Socket) << e.what();
    }
    EXPECT_EQ(attempts, 4);  // every attempt used, then the last error raised
}

// A loopback port whose accept queue is full: the kernel leaves further connection attempts
// unanswered, as a device that is switched off behind a router does.
class TFullListenQueue {
public:
    TFullListenQueue()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The address holds port 0, so the kernel picks a free one and getsockname writes it back
        // into addr, where the connections below need it. If a step fails, the port stays 0, which
        // the test checks first.
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(m_listener, 0) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        // Fill the queue; these connections are never accepted.
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because connect would otherwise hang here as soon as the queue is
            // full. Its result is not needed: four tries are more than a backlog of 0 takes in.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
            m_fillers.push_back(fd);
        }
    }
    ~TFullListenQueue()
    {
        // The descriptors are kept open until here so that the queue stays full as long as the
        // object lives.
        for (int fd : m_fillers)
            close(fd);
        close(m_listener);
    }
    int Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

TEST(RetryHttp, ConnectTimeOutIsReportedAsSuchAndNotRetried)
{
    TFullListenQueue queue;
    ASSERT_GT(queue.Port(), 0);
    int attempts = 0;
    try {
        Counted(attempts, FastRetry, [&](THttpClient& client) {
            // Both limits are 300 ms, so the reported kind, not the time spent, has to tell which
            // of them ran out.
            client.SetConnectTimeout(300);
            client.SetReadTimeout(300);
            return client.Head(QStringLiteral("http://127.0.0.1:%1").arg(queue.Port()));
        });
        ADD_FAILURE() << "connected";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Kind(), THttpErrorKind::ConnectTimeout) << e.what();
    }
    // One attempt out of the 50 allowed: a connect time-out is not repeated, whereas a refused
    // connection is.
    EXPECT_EQ(attempts, 1);
}

TEST(SyncElementsHttp, ThirdRequestToOneHostWaitsForOneOfTheFirstTwo)
{
    // The delay keeps the first two requests in flight long enough for the third to find both
    // slots taken.
    TDevSim sim({"--delay", "400"});
    REQUIRE_SIM(sim);
    TSyncElements gate;
    const QString url = TZorbitURLCreator(TDevSim::Host(), sim.Port()).MainLogDevSettings().URL;
    std::mutex lock;
    std::vector<std::string> events;  // guarded by lock
    std::atomic<int> inFlight{0}, maxInFlight{0};
    auto request = [&](const std::string& who) {
        // Declared first and so destroyed last: the slot is given back after "ended" has been
        // recorded. Otherwise the waiting thread could record its start before the end that made
        // room for it.
        TSyncSlot slot(gate, TDevSim::Host());
        const int now = ++inFlight;
        // Raises the maximum to now unless it is already as high. A failed exchange loads the
        // current value into seen, so the loop ends once another thread has stored an equal or
        // larger one.
        for (int seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
        }
        {
            // The lock covers only the recording. Held during the request, it would make the other
            // threads wait for the mutex and hide what the gate does.
            std::lock_guard<std::mutex> g(lock);
            events.push_back(who + " started");
        }
        try {
            THttpClient().Get(url);
        } catch (const std::exception& e) {
            // An exception that leaves a thread function ends the whole process, so it is turned
            // into a test failure here.
            ADD_FAILURE() << e.what();
        }
        --inFlight;
        std::lock_guard<std::mutex> g(lock);
        events.push_back(who + " ended");
    };
    std::thread a(request, "a"), b(request, "b");
    while (gate.Available(TDevSim::Host()) > 0)
        std::this_thread::yield();  // both slots are taken before the third asks
    std::thread third(request, "third");
    a.join();
    b.join();
    third.join();
    EXPECT_EQ(maxInFlight.load(), 2);
    ASSERT_EQ(events.size(), 6u);
    const auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    // The order of a and b is left open, so the third start is compared with whichever of them
    // ended first.
    EXPECT_GT(at("third started"), std::min(at("a ended"), at("b ended")));
    EXPECT_EQ(gate.Available(TDevSim::Host()), 2);
}

TEST(CurrentReadingsHttp, PresenceSettingsAndReadingsOfBothFirmwareGenerations)
{
    // The fccm switch makes even a 5.x device use the older request form, so three cases cover
    // both forms and the forced one.
    const struct {
        const char* firmware;
        bool fccm;
    } cases[] = {{"5.01.3", false}, {"5.01.3", true}, {"4.10.12", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + (c.fccm ? " fccm" : ""));
        TDevSim sim({"--firmware", c.firmware, "--channels", "8"});
        REQUIRE_SIM(sim);
        TSyncElements gate;
        TWebDeviceInfo info(TDevSim::Host(), sim.Port());
        ASSERT_TRUE(PresenceTest(info, &gate));
        EXPECT_TRUE(info.Valid);  // the presence test asked for the information
        const int firmware = info.FirmwareNumber();

        // The settings are read before the readings because their rows hold the limits that
        // replace infinite values.
        const TSettingsAnswer settings = ParseChannelSettings(
            RequestDeviceText(TDevSim::Host(), sim.Port(), ChannelSettingsPath(firmware, c.fccm), &gate));
        ASSERT_TRUE(settings.Ok);
        ASSERT_EQ(settings.Rows.size(), 8u);
        // Gives the limits of channel i, which is also the index of its settings row.
        const auto limits = [&](int i) {
            return TChannelLimits{settings.Rows[size_t(i)].LoValue, settings.Rows[size_t(i)].HiValue};
        };
        const TReadingsAnswer readings = ParseCurrentReadings(
            RequestDeviceText(TDevSim::Host(), sim.Port(), CurrentReadingsPath(firmware, c.fccm), &gate), limits);
        EXPECT_TRUE(readings.Ok);
        ASSERT_EQ(readings.Values.size(), 8u);
        EXPECT_EQ(readings.Values[2], settings.Rows[2].HiValue);  // "+inf"
        EXPECT_EQ(readings.Values[3], settings.Rows[3].LoValue);  // "-inf"
        EXPECT_TRUE(std::isnan(readings.Values[5]));              // a value that does not parse
        EXPECT_FALSE(std::isnan(readings.Values[6]));             // and parsing went on
        // The presence test and both requests went through the gate, and each must have given its
        // slot back.
        EXPECT_EQ(gate.Available(TDevSim::Host()), 2);
    }
}

TEST(CurrentReadingsHttp, ThreeFieldLineFailsThePollKeepingEarlierLines)
{
    TDevSim sim({"--bad-reading", "4", "--channels", "8"});
    REQUIRE_SIM(sim);
    const TReadingsAnswer readings =
        ParseCurrentReadings(RequestDeviceText(TDevSim::Host(), sim.Port(), CurrentReadingsPath(-1, false), nullptr),
                             [](int) { return TChannelLimits{}; });
    EXPECT_FALSE(readings.Ok);
    EXPECT_EQ(readings.Values.size(), 4u);
}

TEST(CurrentReadingsHttp, AbsentOrWrongPathGivesEmptyAnswer)
{
    TDevSim sim({"--firmware", "4.10.12"});
    REQUIRE_SIM(sim);
    // An old device does not know the newer form: a 404 is an empty answer, not an error text.
    EXPECT_TRUE(RequestDeviceText(TDevSim::Host(), sim.Port(), QStringLiteral("currentinfo"), nullptr).isEmpty());
    TWebDeviceInfo info(TDevSim::Host(), sim.Port());
    // Stopped before the device was asked for its information, so the presence test has to find
    // out by itself and leaves info invalid.
    sim.Stop();
    EXPECT_FALSE(PresenceTest(info, nullptr));
    EXPECT_FALSE(info.Valid);
}

}  // namespace
