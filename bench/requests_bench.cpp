// requests: 1,000 information requests and 1,000 log-list requests (300 logs) against a
// corvane-devsim on loopback, through the program's classes (TWebDeviceInfo::Query,
// TWebDevicePlainLogs::Fetch with parsing and the suggestion rule) and, in the same run,
// through a minimal libcurl loop asking the same URLs. Several rounds; medians compared.
//
// The program pauses 50 ms before every attempt of these requests (the retry policy's
// breath for small device servers). That pause is a fixed protocol delay, not work, so it
// is left out here (SleepMs 0) and the comparison measures the client itself.
#include "BenchCommon.h"
#include "comm/WebDeviceInfo.h"
#include "comm/WebDevicePlainLogs.h"
#include "config/DevConfLst.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <string>
#include <vector>

using namespace bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    const int requests = int(Option(args, "--requests", quick ? 200 : 1000));
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));
    const int groups = 3, logsPerGroup = 100;  // 300 logs
    // --only info | lists: one kind of request, to see where time goes.
    const int onlyAt = args.indexOf(QStringLiteral("--only"));
    const QString only = onlyAt >= 0 && onlyAt + 1 < args.size() ? args[onlyAt + 1] : QString();
    const int infoCount = only == QLatin1String("lists") ? 0 : requests;
    const int listCount = only == QLatin1String("info") ? 0 : requests;

    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-devsim"),
              {"--groups", QString::number(groups), "--logs", QString::number(logsPerGroup), "--parts", "1",
               "--samples", "10", "--exit-with-parent"});
    if (!sim.waitForStarted(30000) || !sim.waitForReadyRead(30000)) {
        std::fprintf(stderr, "cannot start corvane-devsim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    const int port = sim.readLine().trimmed().toInt();
    const QString host = QStringLiteral("127.0.0.1");
    curl_global_init(CURL_GLOBAL_DEFAULT);

    TDevices devices(QStringLiteral("/nonexistent"));
    TDevice* device = devices.FindOrCreate(QStringLiteral("SIM000001"));
    device->SetNetIP(host);
    device->SetNetPort(port);

    const std::string infoUrl = TWebDeviceInfo(host, port).URL().toStdString();
    const std::string listUrl = TWebDevicePlainLogs(device).URL().toStdString();
    const TRetryPolicy noPause{50, 0};

    std::vector<double> ours, base, oursCpu, baseCpu;
    const auto runOurs = [&]() -> bool {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        for (int i = 0; i < infoCount; ++i) {
            TWebDeviceInfo info(host, port);
            info.Retry = noPause;
            if (info.Query() != 0 || !info.Valid || info.FirmwareNumber() < 0) {
                std::fprintf(stderr, "information request failed: %s\n", qPrintable(info.Answer));
                return false;
            }
        }
        for (int i = 0; i < listCount; ++i) {
            TWebDevicePlainLogs logs(device);
            logs.Retry = noPause;
            if (logs.Fetch() != 0 || logs.Items.size() != size_t(groups * logsPerGroup)) {
                std::fprintf(stderr, "log list request failed: %s (%zu rows)\n", qPrintable(logs.ErrorText),
                             logs.Items.size());
                return false;
            }
        }
        ours.push_back(Seconds(t0));
        oursCpu.push_back(CpuSeconds() - c0);
        return true;
    };
    const auto runBase = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        for (int i = 0; i < infoCount; ++i)
            BareCurlGet(infoUrl);
        for (int i = 0; i < listCount; ++i)
            BareCurlGet(listUrl);
        base.push_back(Seconds(t0));
        baseCpu.push_back(CpuSeconds() - c0);
    };
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so neither always meets a warmer server.
        if (r % 2 == 1)
            runBase();
        if (!runOurs())
            return 1;
        if (r % 2 == 0)
            runBase();
        PrintRound(r, ours.back(), base.back());
    }
    sim.terminate();
    sim.waitForFinished(5000);
    std::printf("client CPU (medians): corvane %.3f s, baseline %.3f s\n", Median(oursCpu), Median(baseCpu));
    std::printf("%d information + %d log-list requests (%d logs) per round, %d rounds, medians\n", infoCount, listCount,
                groups * logsPerGroup, rounds);
    PrintRatio("requests", ours, base);
    return 0;
}
