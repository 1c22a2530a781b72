// download / download-incremental: a whole download of one device by the program's engine
// (TDownloaderList, the worker thread, TDBConverter, the merge) against corvane-devsim on
// loopback.
//
//   download_bench first        a first download of a log of about 2,000,000 samples x 8
//                               channels in 20 parts, beside a baseline in the same run:
//                               the same raw files fetched with a plain libcurl loop and
//                               converted by the converter library called directly.
//   download_bench incremental  after a first download, the recorder restarts with the same
//                               data and keeps recording (--live), and after it added about
//                               1,000 samples the device is downloaded again; the baseline is
//                               the first download.
//
// Options: --quick (a tenth of the samples, one round), --rounds R, --samples N (per part).
// Several rounds, in alternating order for the first; medians compared.
#include "BenchCommon.h"
#include "comm/BuffersU.h"
#include "comm/DownloadU.h"
#include "comm/ZorbitURLCreator.h"
#include "config/DevConfLst.h"
#include "core/ProgramPaths.h"
#include "storage/LogDbSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <memory>
#include <vector>

using namespace bench;

namespace {

const QString Serial = QStringLiteral("SIM000001");
const QString LogName = QStringLiteral("g0_2024_03_01_08_00_00");
constexpr int Parts = 20;

[[noreturn]] void Die(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::exit(1);
}

// A corvane-devsim process on a fixed or free port.
class TSim {
public:
    TSim(const QStringList& options)
    {
        m_process.start(ProgramDir() + QStringLiteral("/corvane-devsim"), options + QStringList{"--exit-with-parent"});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(30000))
            Die(QStringLiteral("corvane-devsim did not start: ") + QString::fromUtf8(m_process.readAllStandardError()));
        while (!m_process.canReadLine())
            m_process.waitForReadyRead(1000);
        m_port = m_process.readLine().trimmed().toInt();
        if (m_port <= 0)
            Die(QStringLiteral("corvane-devsim gave no port"));
    }
    ~TSim()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }
    int Port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

// One download by the program's engine, from start to the end handling; seconds.
double RunCorvane(const QString& dataDir, const QString& tempDir, int port)
{
    TDevices devices(dataDir);
    TDevice* device = devices.FindOrCreate(Serial);
    device->SetName(QStringLiteral("Bench"));
    device->SetNetSrvAct(true);
    device->SetNetIP(QStringLiteral("127.0.0.1"));
    device->SetNetPort(port);
    TSyncElements gate;
    TDownloaderList list(devices, gate);
    list.Defaults.TempDir = tempDir;
    std::optional<TDownloadResult> result;
    QObject::connect(&list, &TDownloaderList::DownloadFinished, [&](const QString&, const TDownloadResult& r) { result = r; });
    const auto t0 = Clock::now();
    QEventLoop loop;
    QObject::connect(&list, &TDownloaderList::DownloadFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    list.Start(device, QStringList{LogName}, false);
    loop.exec();
    const double s = Seconds(t0);
    if (!result->Ok())
        Die(QStringLiteral("the download did not complete cleanly: ") + result->ErrorText);
    return s;
}

size_t WriteToFile(char* data, size_t size, size_t n, void* file)
{
    return std::fwrite(data, size, n, static_cast<FILE*>(file));
}

// The same raw files with a plain libcurl loop, converted by the library alone; seconds.
double RunBaseline(const QString& dir, int port)
{
    using TInit = int (*)(void**);
    using TConvert = int (*)(void*, const char*, const char*, const char*);
    static QLibrary lib(ProgramDir() + QStringLiteral("/converter"));
    static TInit init = reinterpret_cast<TInit>(lib.resolve("FCInitializeConverter"));
    static TConvert convert = reinterpret_cast<TConvert>(lib.resolve("FCConvertToDB"));
    if (!init || !convert)
        Die(QStringLiteral("the converter library could not be loaded: ") + lib.errorString());
    static void* handle = nullptr;
    if (!handle)
        init(&handle);

    TZorbitURLCreator urls(QStringLiteral("127.0.0.1"), port);
    urls.LogName = LogName;
    std::vector<TZorbitRequest> requests{urls.MainLogLogs(), urls.MainLogConsDevInfo(), urls.MainLogDevSettings(),
                                         urls.MainLogEventLog(), urls.LogChanConf(), urls.LogConfXml(),
                                         urls.LogGroupSettings(), urls.LogFiles()};
    for (int p = 0; p < Parts; ++p) {
        requests.push_back(urls.PartSamples(p));
        requests.push_back(urls.PartRaster(p));
        requests.push_back(urls.PartTimestamp(p));
    }
    const QString txt = dir + QStringLiteral("/TXT/"), db = dir + QStringLiteral("/DB/");
    QDir().mkpath(txt + LogName);
    QDir().mkpath(db + LogName);
    const auto t0 = Clock::now();
    for (const TZorbitRequest& r : requests) {
        FILE* f = std::fopen((txt + r.LocalName).toLocal8Bit().constData(), "wb");
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, r.URL.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        std::fclose(f);
        if (rc != CURLE_OK)
            Die(QStringLiteral("baseline fetch failed: ") + r.URL);
    }
    auto conv = [&](const QString& sub, const QString& name) {
        if (convert(handle, (txt + sub).toLocal8Bit().constData(), (db + sub).toLocal8Bit().constData(), name.toLatin1().constData()) != 0)
            Die(QStringLiteral("baseline conversion failed: ") + name);
    };
    conv(QString(), QStringLiteral("main_log.db"));
    conv(LogName + QLatin1Char('/'), QStringLiteral("log.db"));
    for (int p = 0; p < Parts; ++p)
        conv(LogName + QLatin1Char('/'), PartDbName(p));
    return Seconds(t0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool incremental = args.value(0) == QLatin1String("incremental");
    const bool quick = args.contains(QStringLiteral("--quick"));
    const int rounds = int(Option(args, "--rounds", quick ? 1 : 3));
    // 19 full parts and a half one: about 2,000,000 samples in 20 parts.
    const long samples = Option(args, "--samples", quick ? 10256 : 102564);
    const QString name = incremental ? QStringLiteral("download-incremental") : QStringLiteral("download");

    QTemporaryDir root;
    // The engine moves finished work folders to the trash: keep that trash inside this run.
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/xdg")).toUtf8());
    QDir().mkpath(root.path() + QStringLiteral("/xdg"));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const QStringList data{"--groups", "1", "--logs", "1", "--parts", QString::number(Parts), "--samples", QString::number(samples),
                           "--channels", "8", "--serial", Serial};
    std::printf("%s: a log of %ld samples x 8 channels in %d parts, %d round(s)\n", name.toUtf8().constData(),
                (Parts - 1) * samples + samples / 2, Parts, rounds);

    std::vector<double> mine, base;
    for (int r = 0; r < rounds; ++r) {
        const QString dir = root.path() + QStringLiteral("/r%1").arg(r);
        QDir().mkpath(dir + "/temp");
        auto sim = std::make_unique<TSim>(data);
        if (!incremental) {
            double c = 0, b = 0;
            if (r % 2 == 0) {
                c = RunCorvane(dir + "/data", dir + "/temp", sim->Port());
                b = RunBaseline(dir + "/base", sim->Port());
            } else {
                b = RunBaseline(dir + "/base", sim->Port());
                c = RunCorvane(dir + "/data", dir + "/temp", sim->Port());
            }
            PrintRound(r, c, b);
            mine.push_back(c);
            base.push_back(b);
        } else {
            const double first = RunCorvane(dir + "/data", dir + "/temp", sim->Port());
            const int port = sim->Port();
            sim.reset();
            sim = std::make_unique<TSim>(data + QStringList{"--port", QString::number(port), "--live", "--period", "0.01"});
            QThread::msleep(10000);  // 100 samples a second: about 1,000 new samples
            const double second = RunCorvane(dir + "/data", dir + "/temp", port);
            std::printf("  round %d: second download %.3f s, first download %.3f s\n", r + 1, second, first);
            mine.push_back(second);
            base.push_back(first);
        }
        QDir(dir).removeRecursively();
        QDir(root.path() + "/xdg").removeRecursively();
        QDir().mkpath(root.path() + "/xdg");
    }
    PrintRatio(qPrintable(name), mine, base, 3, 3);
    return 0;
}
