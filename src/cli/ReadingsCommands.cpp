/*
 * Polls devices for their current readings and prints a line per active channel. The device list
 * is loaded and, if a serial number is given, narrowed in memory to that device. A
 * TCMAskDevicesThr then polls while the application's event loop runs, and its PollEnded handler
 * prints the readings or the failure and counts the polls of each device. Once every polled device
 * has reached the requested count, the handler ends the loop, and the poller is shut down.
 */
#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "comm/BuffersU.h"
#include "comm/CurrMeasuresU.h"
#include "config/DevConfLst.h"

#include <QCoreApplication>
#include <map>

// corvanectl readings [SERIAL] [--count N] [--interval MS]
//   polls the current readings of one device (or of every device with current measurements
//   turned on) as the page of current measurements does, N times (default 1) every MS
//   milliseconds (default 1000). After each poll, one tab-separated line per active channel:
//   serial, channel number, name, unit, last, average, min, max. Exit 0 only when every poll
//   succeeded; a failed poll is reported on stderr.
namespace {
constexpr const char* kUsage = "readings [SERIAL] [--count N] [--interval MS]";

QString FailureText(TPollFailure f)
{
    switch (f) {
    case TPollFailure::Absent: return QStringLiteral("the device does not answer (presence test failed)");
    case TPollFailure::SettingsEmpty: return QStringLiteral("no answer to the channel settings request");
    case TPollFailure::SettingsBad: return QStringLiteral("malformed channel settings answer");
    case TPollFailure::ReadingsEmpty: return QStringLiteral("no answer to the current readings request");
    case TPollFailure::ReadingsBad: return QStringLiteral("malformed current readings answer");
    case TPollFailure::Stopped: return QStringLiteral("stopped");
    case TPollFailure::None: break;
    }
    return QStringLiteral("failed");
}

// The reasons are tested in order and the first that applies is given. The last one is what
// remains, so this is meant only for a device that Eligible() has refused.
QString WhyNotPolled(const TDevice* d)
{
    if (!d->NetSrvAct())
        return QStringLiteral("its network service is turned off");
    if (!d->NetCMAct())
        return QStringLiteral("its current measurements are turned off");
    return QStringLiteral("it is not checked in the device list");
}

void PrintReadings(const TCurrMeasDevice& d, int avgCalcMethod)
{
    const QString serial = d.SerialNoLocked();
    // Read once, so the loop keeps one bound even if the count changes meanwhile.
    const int count = d.ChannelCount.load();
    for (int i = 0; i < count; ++i) {
        // One view serves the whole line, so its columns belong together.
        const TCurrMeasChannelView ch = d.Channel(i)->View();
        if (!CurrMeasChannelActive(ch))
            continue;
        // Num counts from 0 and is printed from 1, so Num 4 shows as channel 5; skipped channels
        // leave gaps. The texts go into a single arg() call, which keeps a "%5" inside a channel
        // name from being taken as a placeholder.
        CliOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8")
                   .arg(serial)
                   .arg(ch.Num + 1)
                   .arg(ch.Name, ch.ValueUnit, CurrMeasValueText(ch, cmvLast), CurrMeasValueText(ch, cmvAverage, avgCalcMethod),
                        CurrMeasValueText(ch, cmvMin), CurrMeasValueText(ch, cmvMax)));
    }
}

int Readings(const TCliContext& ctx)
{
    QString serial;
    int count = 1, interval = 1000;
    for (int i = 0; i < ctx.args.size(); ++i) {
        const QString& a = ctx.args[i];
        bool ok = true;
        // An option without its value fails both of these tests and, because of its dashes, the
        // one for the serial number too. It ends in the last branch as a usage error, like a
        // second serial number.
        if (a == QLatin1String("--count") && i + 1 < ctx.args.size())
            count = ctx.args[++i].toInt(&ok);
        else if (a == QLatin1String("--interval") && i + 1 < ctx.args.size())
            interval = ctx.args[++i].toInt(&ok);
        else if (!a.startsWith(QLatin1String("--")) && serial.isEmpty())
            serial = a;
        else
            ok = false;
        // A value that is not a number clears ok, and zero or negative values are refused here as
        // well.
        if (!ok || count < 1 || interval < 1) {
            CliErr(QStringLiteral("usage: corvanectl [--data DIR] %1 (N >= 1, MS >= 1)").arg(QLatin1String(kUsage)));
            return 2;
        }
    }

    const auto settings = OpenSettingsForCli(ctx);
    TDevices devices(settings->BasesDir);
    devices.LoadFromMainDB(0);
    if (!serial.isEmpty()) {
        TDevice* wanted = devices.FindBySerial(serial);
        if (!wanted) {
            CliErr(QStringLiteral("no device with the serial number \"%1\" in %2").arg(serial, settings->BasesDir));
            return 1;
        }
        // Tested before polling, so that the user learns which setting is in the way instead of
        // only that there is nothing to poll.
        if (!TCMAskDevicesThr::Eligible(wanted)) {
            CliErr(QStringLiteral("%1 is not polled: %2").arg(serial, WhyNotPolled(wanted)));
            return 1;
        }
        // Only this one is polled (in memory; nothing is stored).
        for (TDevice* d : devices)
            if (d != wanted)
                d->SetNetCMAct(false);
    }

    TSyncElements gate;
    TCMAskDevicesThr poller(&devices, &gate, interval);
    poller.ForceOldRequests = settings->SwitchFCCM.load();
    std::map<QString, int> polls;
    bool failed = false;
    // Connected before start(), so that the first poll is not missed.
    QObject::connect(&poller, &TCMAskDevicesThr::PollEnded, [&](TCurrMeasDevice* d, bool ok, TPollFailure f) {
        const QString s = d->SerialNoLocked();
        // Failed polls are counted too; otherwise a device that does not answer would keep the
        // command running without end.
        ++polls[s];
        if (ok) {
            PrintReadings(*d, settings->CMAVGCalcMethod);
        } else {
            failed = true;
            CliErr(QStringLiteral("%1: poll %2 failed: %3").arg(s).arg(polls[s]).arg(FailureText(f)));
        }
        // A device not heard from yet counts as 0 here and keeps the loop going. With --count 2,
        // device A at 2 and device B at 1 return early; when B reaches 2 the loop is ended.
        for (const TCurrMeasDevicePtr& p : poller.Devices().Items())
            if (polls[p->SerialNoLocked()] < count)
                return;
        QCoreApplication::exit(0);
    });
    poller.start();
    poller.SyncDevices();
    // Without devices no PollEnded would come to end the event loop. The poller has already been
    // started, so it is shut down on this path too.
    if (poller.Devices().Count() == 0) {
        poller.Shutdown();
        CliErr(QStringLiteral("no device has current measurements turned on in %1").arg(settings->BasesDir));
        return 1;
    }
    QCoreApplication::exec();
    poller.Shutdown();
    // One failed poll is enough for exit code 1, even if later polls succeeded.
    return failed ? 1 : 0;
}

const TCliCommand readingsCommand("readings", kUsage, Readings);

}  // namespace
