// currmeas: 50 simulated recorders x 32 channels polled every second for 60 s (--quick: 10 s).
//
// corvane: the page of current measurements as the program runs it (TCurrMeasFrame offscreen,
// one device tab shown with two marked rows charted, the "All devices" tables), fed by the
// poller against corvane-devsim on loopback. Measured: the process CPU per poll, the main
// thread's busy share (its CPU time over the wall time) and the resident memory after the
// first 10 s and at the end.
// baseline: in the same run, after the program stopped, a bare libcurl loop asks the same
// URLs the polls asked (a HEAD and the information request per presence test, the settings
// when a poll asked them, the readings of every poll); its CPU per poll. Also reported: the same
// loop with each poll on a new thread (the poller's threading, without the rest of the program).
//
// Options: --devices N (50), --channels N (32), --seconds S (60; --quick 10), --interval MS (1000).
// The last line reads "currmeas: ratio R (corvane X s, baseline Y s)" with X and Y the CPU
// seconds per poll.
#include "BenchCommon.h"
#include "comm/BuffersU.h"
#include "comm/CurrMeasuresU.h"
#include "comm/CurrentRequests.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "ui/comm/CurrMeasFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double ResidentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct TDeviceCounts {
    int port = 0;
    int polls = 0, failed = 0, settings = 0, presence = 0;
    qint64 lastSettingsTick = -1;
    bool neededPresence = true;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QLatin1String("--quick"));
    const int deviceCount = int(Option(args, "--devices", 50));
    const int channels = int(Option(args, "--channels", 32));
    const int seconds = int(Option(args, "--seconds", quick ? 10 : 60));
    const int interval = int(Option(args, "--interval", 1000));

    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-devsim"),
              {"--count", QString::number(deviceCount), "--channels", QString::number(channels), "--groups", "1", "--logs",
               "1", "--parts", "1", "--samples", "10", "--exit-with-parent"});
    if (!sim.waitForStarted(30000)) {
        std::fprintf(stderr, "cannot start corvane-devsim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    std::vector<int> ports;
    QElapsedTimer startWait;
    startWait.start();
    while (int(ports.size()) < deviceCount && startWait.elapsed() < 60000) {
        if (!sim.canReadLine() && !sim.waitForReadyRead(1000))
            continue;
        while (sim.canReadLine())
            ports.push_back(sim.readLine().trimmed().toInt());
    }
    if (int(ports.size()) < deviceCount) {
        std::fprintf(stderr, "corvane-devsim started %zu of %d recorders\n", ports.size(), deviceCount);
        return 1;
    }

    QTemporaryDir tmp;
    SetProgramDirOverride(tmp.path());
    TAppSettingsOptions o;
    o.registryFile = tmp.filePath(QStringLiteral("registry.ini"));
    o.dataDirOverride = tmp.filePath(QStringLiteral("bases"));
    TAppSettings settings(o);
    settings.CMAskIntervalMS = interval;
    TDevices devices(settings.BasesDir);
    std::map<QString, TDeviceCounts> counts;
    for (int i = 0; i < deviceCount; ++i) {
        const QString serial = QStringLiteral("SIM%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        TDevice* d = devices.FindOrCreate(serial);
        d->SetName(QStringLiteral("Recorder %1").arg(i + 1));
        d->SetNetSrvAct(true);
        d->SetNetIP(QStringLiteral("127.0.0.1"));
        d->SetNetPort(ports[size_t(i)]);
        d->SetChecked(true);
        counts[serial].port = ports[size_t(i)];
    }

    TSyncElements gate;
    TCurrMeasFrame frame(settings, &devices, &gate);
    frame.resize(1200, 800);
    frame.show();
    QObject::connect(frame.Poller(), &TCMAskDevicesThr::PollEnded, [&](TCurrMeasDevice* d, bool ok, TPollFailure) {
        TDeviceCounts& c = counts[d->SerialNoLocked()];
        ++c.polls;
        c.failed += ok ? 0 : 1;
        const qint64 tick = d->LastSettingsTick.load();
        if (tick != c.lastSettingsTick) {
            ++c.settings;
            c.lastSettingsTick = tick;
        }
        if (c.neededPresence)
            ++c.presence;
        c.neededPresence = d->NeedsPresence.load();
    });

    const double cpu0 = CpuSeconds();
    const double main0 = ThreadCpuSeconds();
    const auto wall0 = Clock::now();
    frame.Start();
    frame.DeviceListsChanged();
    frame.SelectDevice(QStringLiteral("SIM000001"));
    // The event loop runs as the program's does (a loop that spins would count as main-thread work).
    double rssAt10 = 0;
    QTimer::singleShot(std::min(seconds, 10) * 1000, [&] { rssAt10 = ResidentMB(); });
    QTimer mark;
    mark.setInterval(200);
    QObject::connect(&mark, &QTimer::timeout, [&] {
        if (counts[QStringLiteral("SIM000001")].polls == 0)
            return;
        // Two marked rows: the chart draws them after every poll.
        QItemSelectionModel* sel = frame.treeCMTCurr->selectionModel();
        sel->select(frame.treeCMTCurr->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(frame.treeCMTCurr->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        mark.stop();
    });
    mark.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = Seconds(wall0);
    const double mainCpu = ThreadCpuSeconds() - main0;
    frame.Shutdown();
    const double cpu = CpuSeconds() - cpu0;
    QCoreApplication::processEvents();
    const double rssEnd = ResidentMB();
    if (rssAt10 == 0)
        rssAt10 = rssEnd;

    int polls = 0, failed = 0, settingsAsked = 0, presence = 0;
    for (const auto& [serial, c] : counts) {
        polls += c.polls;
        failed += c.failed;
        settingsAsked += c.settings;
        presence += c.presence;
    }
    if (polls == 0) {
        std::fprintf(stderr, "no poll ended\n");
        return 1;
    }

    // The same URLs through a bare libcurl loop.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const double base0 = CpuSeconds();
    for (const auto& [serial, c] : counts) {
        const std::string host = "http://127.0.0.1:" + std::to_string(c.port);
        for (int i = 0; i < c.presence; ++i) {
            BareCurlGet(host, true);
            BareCurlGet(host + "/cgi-bin/data.cgi?cmd=info");
        }
        for (int i = 0; i < c.settings; ++i)
            BareCurlGet(host + "/settingsinfo");
        for (int i = 0; i < c.polls; ++i)
            BareCurlGet(host + "/currentinfo");
    }
    const double baseCpu = CpuSeconds() - base0;
    // The same again with each device's poll on a new thread, one at a time, as the poller
    // starts one per device and poll: what the lightest such threading costs without the rest
    // of the program (a plain thread, no event dispatcher; one at a time, its stack is reused).
    const double threaded0 = CpuSeconds();
    for (const auto& [serial, c] : counts) {
        const std::string host = "http://127.0.0.1:" + std::to_string(c.port);
        for (int i = 0; i < c.polls; ++i) {
            const bool settings = i < c.settings, presence = i < c.presence;
            std::thread([&] {
                if (presence) {
                    BareCurlGet(host, true);
                    BareCurlGet(host + "/cgi-bin/data.cgi?cmd=info");
                }
                if (settings)
                    BareCurlGet(host + "/settingsinfo");
                BareCurlGet(host + "/currentinfo");
            }).join();
        }
    }
    const double threadedCpu = CpuSeconds() - threaded0;
    sim.terminate();
    sim.waitForFinished(5000);

    std::printf("%d devices x %d channels, interval %d ms, %.1f s: %d polls (%d failed), %d settings requests, "
                "%d presence tests\n",
                deviceCount, channels, interval, wall, polls, failed, settingsAsked, presence);
    std::printf("process CPU %.3f s (main thread %.3f s), baseline CPU %.3f s\n", cpu, mainCpu, baseCpu);
    std::printf("CPU per poll: corvane %.3f ms (poll threads alone %.3f ms), baseline %.3f ms\n", cpu / polls * 1000,
                (cpu - mainCpu) / polls * 1000, baseCpu / polls * 1000);
    std::printf("baseline with a new thread per poll: %.3f ms per poll\n", threadedCpu / polls * 1000);
    std::printf("main thread busy share: %.1f %%\n", 100.0 * mainCpu / wall);
    std::printf("resident memory: %.1f MB after 10 s, %.1f MB at the end (growth %.2f MB)\n", rssAt10, rssEnd,
                rssEnd - rssAt10);
    PrintRatio("currmeas", {cpu / polls}, {baseCpu / polls}, 6);
    return 0;
}
