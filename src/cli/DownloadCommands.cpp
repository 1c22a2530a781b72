/*
 * Downloads devices from the console, either one on request or many as their plans fire. Both
 * commands build a TCliDownloads, which loads the device list, starts downloaders and collects
 * their results, and a TPrintEntries, which sends event-log entries to stdout. Progress and
 * completion arrive as signals, so each command waits in a local event loop and reads the
 * collected results after it. The progress line and the entries share one static flag, which lets
 * an entry erase the line before it is printed.
 */
#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "comm/AutoDownloadListU.h"
#include "comm/BuffersU.h"
#include "comm/DeviceCheck.h"
#include "comm/DownloadU.h"
#include "comm/WebDevicePlainLogs.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/FormatU.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <csignal>
#include <cstdio>

// corvanectl download SERIAL [--log NAME ...] [--all]
//   downloads a configured device headless: the chosen logs (--log, repeatable), every log
//   as a plan does (--all), or without either the logs the log choice would suggest. A
//   progress line goes to stderr, the event-log entries to stdout. Exit 0 only when the
//   download completed without errors.
// corvanectl watch
//   runs the download plans of every configured device until stopped (SIGINT, SIGTERM),
//   downloading when they fire.
namespace {

// Prints every event-log entry as it is added.
class TPrintEntries : public IEventLogObserver {
public:
    // Registration lasts as long as the object. Both commands create it before TCliDownloads, so
    // entries added while the device list loads or is torn down are printed too.
    TPrintEntries() { AddEventLogObserver(this); }
    ~TPrintEntries() override { RemoveEventLogObserver(this); }
    void EventLogEntryAdded(const TEventLogEntry& e) override
    {
        ClearProgressLine();
        CliOut(QStringLiteral("%1\t%2\t%3").arg(e.TimeText, e.CategoryText, e.Description));
    }
    static void ClearProgressLine()
    {
        // The carriage return goes to the start of the row and ESC[K erases it. The flag keeps
        // these codes out of stderr while no progress line stands there.
        if (s_progressShown) {
            std::fputs("\r\033[K", stderr);
            s_progressShown = false;
        }
    }
    // Static because Follow() sets it without having a TPrintEntries object at hand.
    static inline bool s_progressShown = false;
};

// Tags are removed while "&lt;" is still escaped, so text in escaped brackets is not taken for a
// tag. "&amp;" is replaced last, so that nothing is unescaped twice: "<b>A&nbsp;&amp;lt;</b>"
// becomes "A &lt;", not "A <". The final simplified() also folds line breaks, which would split
// the progress line.
QString PlainText(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString t = html;
    t.remove(tag);
    t.replace(QLatin1String("&nbsp;"), QLatin1String(" ")).replace(QLatin1String("&lt;"), QLatin1String("<"));
    t.replace(QLatin1String("&gt;"), QLatin1String(">")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    return t.simplified();
}

// The device list of the data folder and the plumbing every download command needs.
struct TCliDownloads {
    explicit TCliDownloads(const TCliContext& ctx)
        : settings(OpenSettingsForCli(ctx)), devices(settings->BasesDir), list(devices, gate)
    {
        devices.LoadFromMainDB(settings->LogsPerGroupBufferLimit);
        list.SetPerGroupLimit(settings->LogsPerGroupBufferLimit);
        list.Defaults.KeepWorkDir = settings->SwitchNDT.load();
        list.Defaults.ParallelConversion = settings->SwitchPC.load();
        // The lambda holds this, so the object must stay where it was constructed.
        QObject::connect(&list, &TDownloaderList::DownloadFinished, [this](const QString&, const TDownloadResult& r) {
            results.push_back(r);
        });
    }
    // Shows the progress line of a downloader while it runs.
    void Follow(TDownloader* d)
    {
        QObject::connect(d, &TDownloader::Changed, d, [d]() {
            const TDownloadProgress& p = d->Progress();
            if (p.Finished)
                return;
            // One timer serves every downloader followed, because a static inside the lambda is
            // shared by all its copies. With several downloads running, at most one line appears
            // per 200 ms, whichever device reports. The timer is invalid at first, so the first
            // report shows at once.
            static QElapsedTimer last;
            if (last.isValid() && last.elapsed() < 200)
                return;
            last.start();
            QString line = QStringLiteral("%1% %2 %3").arg(p.Percent).arg(d->SerialNo(), PlainText(p.TaskText));
            // The counters need a known maximum: position 1200 of 4800 adds the name, "1200/4800"
            // and the speed. A busy task shows only its percentage, serial number and text.
            if (!p.Busy && p.BarMaximum > 0)
                line += QStringLiteral(" %1 %2/%3 %4").arg(p.ProgressName).arg(p.BarPosition).arg(p.BarMaximum).arg(p.SpeedText);
            // No newline is written, so the next line overwrites this one. The erase code clears a
            // single terminal row, hence the cap of 160 characters on what could wrap onto further
            // rows.
            std::fprintf(stderr, "\r\033[K%s", line.left(160).toUtf8().constData());
            std::fflush(stderr);
            TPrintEntries::s_progressShown = true;
        });
    }

    // Members are built in this order and destroyed in reverse. The settings must come before
    // devices, which takes its folder from them, and gate and devices before list, which is
    // constructed from both.
    std::unique_ptr<TAppSettings> settings;
    TSyncElements gate;
    TDevices devices;
    TDownloaderList list;
    std::vector<TDownloadResult> results;
};

int DownloadUsage()
{
    CliErr(QStringLiteral("usage: corvanectl download SERIAL [--log NAME ...] [--all]"));
    return 2;
}

// Returns 2 for wrong arguments, 1 when the download cannot start or does not end well, and 0
// otherwise. The arguments are checked in full before TCliDownloads opens the settings.
int RunDownload(const TCliContext& ctx)
{
    QString serial;
    QStringList names;
    bool all = false, some = false;
    for (int i = 0; i < ctx.args.size(); ++i) {
        const QString& a = ctx.args[i];
        if (a == QLatin1String("--all")) {
            all = true;
        } else if (a == QLatin1String("--log")) {
            if (i + 1 >= ctx.args.size())
                return DownloadUsage();
            // The next argument is taken as a name whatever it looks like, so "--log --all" asks
            // for a log called "--all".
            names << ctx.args[++i];
            some = true;
        } else if (a.startsWith(QLatin1String("--")) || !serial.isEmpty()) {
            return DownloadUsage();
        } else {
            serial = a;
        }
    }
    if (serial.isEmpty() || (all && some))
        return DownloadUsage();

    TPrintEntries print;
    TCliDownloads dl(ctx);
    TDevice* device = dl.devices.FindBySerial(serial);
    if (!device) {
        CliErr(QStringLiteral("no device \"%1\" in %2").arg(serial, dl.settings->BasesDir));
        return 1;
    }
    TDeviceCheck check(dl.devices, nullptr);
    switch (check.Run(device, false, false)) {
    case TDeviceCheck::NotNetworked:
        CliErr(QStringLiteral("device \"%1\" is not set up for network access").arg(serial));
        return 1;
    case TDeviceCheck::ConnectionError:
        CliErr(TDeviceCheck::ConnectionErrorText() + QStringLiteral(" ") + check.Info.Answer);
        return 1;
    case TDeviceCheck::Incompatible:
        CliErr(TDeviceCheck::IncompatibleText());
        return 1;
    case TDeviceCheck::Passed:
        break;
    }
    device = check.Target;

    // Without a value this stands for every log; with one, it names the logs to take, and an empty
    // list is not the same as no value.
    std::optional<QStringList> logNames;
    if (some) {
        logNames = names;
    } else if (!all) {
        // The log choice's own defaults: the logs that are new or changed.
        TWebDevicePlainLogs list(device);
        if (list.Fetch() != 0) {
            CliErr(list.ErrorText);
            return 1;
        }
        for (TPlainLog& row : list.Items)
            row.Selected = row.Suggested;
        logNames = list.SelectedNames(true);
        // An unset result must become an empty list here, since Start() would otherwise get the
        // value that --all passes.
        if (!logNames)
            logNames = QStringList();
    }
    if (device->Downloading()) {
        CliErr(TDownloaderList::BusyText());
        return 1;
    }
    const int index = dl.list.Start(device, logNames, false);
    if (TDownloader* d = dl.list.Item(index))
        dl.Follow(d);
    // Sleeps in the event loop until the end handling ran.
    QEventLoop loop;
    // The queued connection posts the quit, so the loop ends only after the directly connected
    // handler in TCliDownloads has stored the result.
    QObject::connect(&dl.list, &TDownloaderList::DownloadFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // With no downloader in the list there is no finish signal to wait for, and the loop would not
    // end.
    if (dl.list.Count() > 0)
        loop.exec();
    TPrintEntries::ClearProgressLine();
    if (dl.results.empty())
        return 1;
    const TDownloadResult& r = dl.results.back();
    if (!r.Ok()) {
        // A download can complete and still fail the command: with Outcome Completed and 2 errors,
        // the count is reported and the exit code is 1.
        CliErr(r.Outcome == TDownloadResult::Completed ? QStringLiteral("download completed with %1 error(s)").arg(r.ErrorCount)
                                                       : QStringLiteral("download failed: %1").arg(r.ErrorText));
        return 1;
    }
    return 0;
}

// The handler only sets this flag, because Qt calls are not allowed inside a signal handler.
// RunWatch looks at it from a timer.
volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

int RunWatch(const TCliContext& ctx)
{
    if (!ctx.args.isEmpty()) {
        CliErr(QStringLiteral("usage: corvanectl watch"));
        return 2;
    }
    TPrintEntries print;
    TCliDownloads dl(ctx);
    TAutoDownloadList plans;
    dl.devices.SetAutoDownloadList(&plans);
    // Every device registers its plan event as the main window's start does.
    for (TDevice* d : dl.devices)
        d->UpdateSchedule();
    dl.devices.MarkAllSchedulingReady();
    for (TDevice* d : dl.devices)
        d->UpdateSchedule();
    plans.WatchClockChanges();
    // Both callbacks look the device up by serial number at each call instead of keeping a
    // pointer. The first describes its state, the second starts the download and follows its
    // progress.
    plans.SetHandler(MakeAutoDownloadHandler(
        [&dl](const QString& serial) {
            TAutoDownloadDeviceState s;
            if (TDevice* d = dl.devices.FindBySerial(serial)) {
                s.exists = true;
                s.netSrvAct = d->NetSrvAct();
                s.netAutoLDL = d->NetAutoLDL();
                s.downloading = d->Downloading();
            }
            return s;
        },
        [&dl](const QString& serial) {
            // The device check runs before every automatic download, without questions.
            if (dl.list.StartBySerial(serial))
                if (TDownloader* d = dl.list.Find(serial))
                    dl.Follow(d);
        }));
    for (const QString& serial : plans.Serials()) {
        const TDateTime next = plans.NextFireTime(serial);
        CliOut(QStringLiteral("%1\tnext download %2").arg(serial, next > 0 ? TimeStampText(next) : QStringLiteral("none")));
    }
    // A signal that comes between here and loop.exec() is not lost: the flag stays set and the
    // first timer tick, 200 ms into the loop, ends it.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    // The event loop runs until a stop signal; a timer looks for it.
    QEventLoop loop;
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&loop]() {
        if (g_stop)
            loop.quit();
    });
    stopCheck.start(200);
    loop.exec();
    dl.list.StopAll();
    TPrintEntries::ClearProgressLine();
    int failed = 0;
    // Failures are counted but do not change the exit code. Three results with one not Ok() print
    // "3 download(s), 1 with errors" and still return 0.
    for (const TDownloadResult& r : dl.results)
        failed += r.Ok() ? 0 : 1;
    CliOut(QStringLiteral("%1 download(s), %2 with errors").arg(dl.results.size()).arg(failed));
    return 0;
}

const TCliCommand downloadCommand("download", "download SERIAL [--log NAME ...] [--all]", RunDownload);
const TCliCommand watchCommand("watch", "watch", RunWatch);

}  // namespace
