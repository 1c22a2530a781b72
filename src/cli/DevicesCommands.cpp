#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "storage/MainDBManager.h"
#include <QHostAddress>

// corvanectl devices                                        the registered devices, one a line
// corvanectl devices add --serial S --ip IP --port P [--name N]
//                                                           registers a network device
namespace {
constexpr const char* kUsage = "devices | devices add --serial S --ip IP --port P [--name N]";

int ListDevices(const TAppSettings& s)
{
    TDevices devices(s.BasesDir);
    devices.LoadFromMainDB(0);
    if (devices.Count() == 0)
        CliOut(QStringLiteral("(no devices)"));
    for (const TDevice* d : devices)
        CliOut(QStringLiteral("%1\t%2\t%3\t%4:%5\t%6")
                   .arg(d->DevID())
                   .arg(d->SerialNo(), d->Name(), d->GetAddress())
                   .arg(d->NetPort())
                   .arg(d->HasLogs() ? QStringLiteral("local data") : QStringLiteral("no local data")));
    return 0;
}

int AddDevice(const TAppSettings& s, const QStringList& args)
{
    QString serial, ip, name;
    int port = 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == QLatin1String("--serial")) serial = v;
        else if (k == QLatin1String("--ip")) ip = v;
        else if (k == QLatin1String("--port")) port = v.toInt();
        else if (k == QLatin1String("--name")) name = v;
        else {
            CliErr(QStringLiteral("unknown option %1; usage: corvanectl [--data DIR] %2").arg(k, QLatin1String(kUsage)));
            return 2;
        }
    }
    // The serial number becomes the device's folder name: only a plain name is accepted.
    if (!IsPlainFolderName(serial) || serial.size() != 9) {
        CliErr(QStringLiteral("the serial number must be nine characters usable as a folder name: \"%1\"").arg(serial));
        return 2;
    }
    if (QHostAddress(ip).protocol() != QAbstractSocket::IPv4Protocol || port <= 0 || port > 65535) {
        CliErr(QStringLiteral("an IPv4 address and a port 1..65535 are needed (got \"%1\", %2)").arg(ip).arg(port));
        return 2;
    }
    TDevices devices(s.BasesDir);
    devices.LoadFromMainDB(0);
    const bool existed = devices.FindBySerial(serial) != nullptr;
    TDevice* d = devices.FindOrCreate(serial);
    d->SetName(name.isEmpty() ? (d->Name().isEmpty() ? serial : d->Name()) : name);
    d->SetNetSrvAct(true);
    d->SetNetAskDomain(false);
    d->SetNetIP(ip);
    d->SetNetPort(port);
    d->SetChecked(true);
    TMainDBManager(s.BasesDir).SaveDevice(d);
    CliOut(QStringLiteral("%1 %2 at %3:%4").arg(existed ? QStringLiteral("updated") : QStringLiteral("added"), serial, ip).arg(port));
    return 0;
}

TCliCommand devicesCommand("devices", kUsage, [](const TCliContext& ctx) {
    if (ctx.args.isEmpty())
        return ListDevices(*OpenSettingsForCli(ctx));
    if (ctx.args.value(0) == QLatin1String("add") && ctx.args.size() % 2 == 1)
        return AddDevice(*OpenSettingsForCli(ctx), ctx.args);
    CliErr(QStringLiteral("usage: corvanectl [--data DIR] %1").arg(QLatin1String(kUsage)));
    return 2;
});
}  // namespace
