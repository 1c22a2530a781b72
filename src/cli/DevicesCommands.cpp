/*
 * Registers the "devices" command, which lists, adds, edits, tests and deletes the registered
 * devices. The handler checks the shape of the words before it opens the settings, so a malformed
 * call ends in the usage text without touching the data folder. Each operation then loads its own
 * device list and works on devices from it. Edits are collected in a TDeviceEdit copy, checked
 * there, and applied in one step at the end. Exit code 2 stands for bad arguments; 1 is for an
 * unknown device, a refused plan or address in "set", or a failed test or deletion.
 */
#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "comm/DeviceEditing.h"
#include "comm/PlanEditing.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "storage/MainDBManager.h"
#include <QDir>
#include <QHostAddress>

// corvanectl devices                                        the registered devices, one a line
// corvanectl devices add --serial S --ip IP --port P [--name N]
//                                                           registers a network device
// corvanectl devices add [--ip IP] [--port P] [--name N]    adds a device as the settings page's
//                                                           "Add" does (provisional serial number)
// corvanectl devices set SERIAL [--name N] [--ip IP | --host NAME] [--port P] [--plan "PLAN"]
//                        [--auto on|off] [--current on|off] [--network on|off]
//                                                           the device page's "Save"
// corvanectl devices test SERIAL                            the device page's "Test"
// corvanectl devices delete SERIAL [--from-disk]            the device settings page's "Delete"
namespace {
constexpr const char* kUsage =
    "devices | devices add [--serial S] [--ip IP] [--port P] [--name N] | devices set SERIAL [--name N] "
    "[--ip IP | --host NAME] [--port P] [--plan \"PLAN\"] [--auto on|off] [--current on|off] [--network on|off] | "
    "devices test SERIAL | devices delete SERIAL [--from-disk]";

int Usage()
{
    CliErr(QStringLiteral("usage: corvanectl [--data DIR] %1").arg(QLatin1String(kUsage)));
    return 2;
}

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

// Options as pairs "--key value"; false (after a message) for an unknown key or a lone key.
bool ReadOptions(const QStringList& args, const QStringList& known, QMap<QString, QString>& options)
{
    // Words are consumed two at a time, so a value may itself begin with "--": "--name --port"
    // sets the name to "--port".
    for (int i = 0; i < args.size(); i += 2) {
        const QString& k = args[i];
        if (!known.contains(k) || i + 1 >= args.size()) {
            CliErr(QStringLiteral("unknown option or missing value: %1").arg(k));
            return false;
        }
        // Inserting replaces an earlier value, so when an option is repeated the last one counts.
        options.insert(k, args[i + 1]);
    }
    return true;
}

bool ReadPort(const QString& text, int& port)
{
    bool ok = false;
    // The output is written before the range test. After a failure it holds 0 for text that is not
    // a number, or the refused number itself, such as 70000, which AddRegistered shows in its
    // message.
    port = text.toInt(&ok);
    // Port 0 passes here; AddRegistered, which needs a real port, refuses it separately.
    if (!ok || port < 0 || port > 65535) {
        CliErr(QStringLiteral("\"%1\" is not a valid port (0..65535).").arg(text));
        return false;
    }
    return true;
}

bool ReadOnOff(const QString& key, const QString& text, bool& value)
{
    // The comparison is exact, so "ON" is refused, and a refused word leaves the caller's value as
    // it was.
    if (text != QLatin1String("on") && text != QLatin1String("off")) {
        CliErr(QStringLiteral("%1 takes on or off, not \"%2\"").arg(key, text));
        return false;
    }
    value = text == QLatin1String("on");
    return true;
}

int AddRegistered(const TAppSettings& s, const QMap<QString, QString>& o)
{
    const QString serial = o.value(QStringLiteral("--serial"));
    const QString ip = o.value(QStringLiteral("--ip"));
    const QString name = o.value(QStringLiteral("--name"));
    int port = 0;
    // The serial number becomes the device's folder name: only a plain name is accepted.
    if (!IsPlainFolderName(serial) || serial.size() != 9) {
        CliErr(QStringLiteral("the serial number must be nine characters usable as a folder name: \"%1\"").arg(serial));
        return 2;
    }
    if (!IsIPv4Address(ip) || !ReadPort(o.value(QStringLiteral("--port")), port) || port == 0) {
        CliErr(QStringLiteral("an IPv4 address and a port 1..65535 are needed (got \"%1\", %2)").arg(ip).arg(port));
        return 2;
    }
    TDevices devices(s.BasesDir);
    devices.LoadFromMainDB(0);
    // This has to be asked before FindOrCreate, because afterwards a device just created could not
    // be told from one that was already registered.
    const bool existed = devices.FindBySerial(serial) != nullptr;
    TDevice* d = devices.FindOrCreate(serial);
    // A given name wins. Without one, a device that has a name keeps it, and a nameless one takes
    // its serial number. An empty --name counts as not given.
    d->SetName(name.isEmpty() ? (d->Name().isEmpty() ? serial : d->Name()) : name);
    d->SetNetSrvAct(true);
    // The device is addressed by the IP given here, so an existing device that was reached by host
    // name is switched over.
    d->SetNetAskDomain(false);
    d->SetNetIP(ip);
    d->SetNetPort(port);
    d->SetChecked(true);
    TMainDBManager(s.BasesDir).SaveDevice(d);
    CliOut(QStringLiteral("%1 %2 at %3:%4").arg(existed ? QStringLiteral("updated") : QStringLiteral("added"), serial, ip).arg(port));
    return 0;
}

// Prints the device as the device page shows it.
void PrintDevice(const TDevice* d)
{
    CliOut(QStringLiteral("Serial No: ") + d->SerialNo());
    CliOut(QStringLiteral("Name: ") + d->Name());
    CliOut(QStringLiteral("Ethernet capabilities: ") + QLatin1String(d->NetSrvAct() ? "on" : "off"));
    CliOut(QStringLiteral("Address: %1:%2").arg(d->GetAddress()).arg(d->NetPort()));
    CliOut(QStringLiteral("Download logs automatically: ") + QLatin1String(d->NetAutoLDL() ? "on" : "off"));
    CliOut(QStringLiteral("Plan: ") + d->NetDLPlan());
    CliOut(QStringLiteral("Current measurements: ") + QLatin1String(d->NetCMAct() ? "on" : "off"));
}

// Loads the caller's list and searches it. The list is passed in so that it outlives the returned
// pointer. A null result has already been reported, so callers just return 1.
TDevice* FindDevice(TDevices& devices, const QString& serial)
{
    devices.LoadFromMainDB(0);
    TDevice* d = devices.FindBySerial(serial);
    if (!d)
        CliErr(QStringLiteral("no registered device has the serial number \"%1\"").arg(serial));
    return d;
}

// "Add" of the settings page, then the given address fields through the page's "Save".
int AddNew(const TAppSettings& s, const QMap<QString, QString>& o)
{
    TDevices devices(s.BasesDir);
    devices.LoadFromMainDB(0);
    TNewDeviceDefaults defaults;
    defaults.domain = s.TCPDefaultDomain;
    defaults.firstIP = s.TCPFirstIP;
    defaults.port = s.TCPDefaultPort;
    int port = defaults.port;
    if (o.contains(QStringLiteral("--port")) && !ReadPort(o.value(QStringLiteral("--port")), port))
        return 2;
    // A trial edit holding only the address fields is tested before AddNewDevice is called, so a
    // refused address adds no device.
    TDeviceEdit check;
    check.netSrvAct = true;
    check.ip = o.value(QStringLiteral("--ip"), defaults.firstIP);
    check.port = port;
    // The error counts only when --ip was typed; a complaint about the default address does not
    // stop the command.
    if (const QString error = DeviceAddressError(check); o.contains(QStringLiteral("--ip")) && !error.isEmpty()) {
        CliErr(error);
        return 2;
    }
    TDevice* d = AddNewDevice(devices, defaults, Now());
    // Starting from the new device's own values keeps whatever AddNewDevice chose for the fields
    // that no option names.
    TDeviceEdit e = DeviceEditOf(*d);
    e.name = o.value(QStringLiteral("--name"), e.name);
    e.ip = o.value(QStringLiteral("--ip"), e.ip);
    e.port = port;
    // Network use is switched on only if an address or a port was given. With --name alone, or
    // with no options, the device is added with it off.
    e.netSrvAct = o.contains(QStringLiteral("--ip")) || o.contains(QStringLiteral("--port"));
    ApplyDeviceEdit(*d, e);
    CliOut(QStringLiteral("added ") + d->SerialNo());
    PrintDevice(d);
    return 0;
}

int SetDevice(const TAppSettings& s, const QString& serial, const QMap<QString, QString>& o)
{
    if (o.contains(QStringLiteral("--ip")) && o.contains(QStringLiteral("--host"))) {
        CliErr(QStringLiteral("give either --ip or --host, not both"));
        return 2;
    }
    TDevices devices(s.BasesDir);
    TDevice* d = FindDevice(devices, serial);
    if (!d)
        return 1;
    // From here on the options change only this copy. Each early return below therefore leaves the
    // device as it was, which is what the "nothing was saved" messages promise.
    TDeviceEdit e = DeviceEditOf(*d);
    if (o.contains(QStringLiteral("--name")))
        e.name = o.value(QStringLiteral("--name"));
    // Giving an address also selects how the device is reached and turns network use on. --host
    // does the same with the opposite askDomain, which is why the two cannot be combined.
    if (o.contains(QStringLiteral("--ip"))) {
        e.askDomain = false;
        e.ip = o.value(QStringLiteral("--ip"));
        e.netSrvAct = true;
    }
    if (o.contains(QStringLiteral("--host"))) {
        e.askDomain = true;
        e.domain = o.value(QStringLiteral("--host"));
        e.netSrvAct = true;
    }
    if (o.contains(QStringLiteral("--port"))) {
        if (!ReadPort(o.value(QStringLiteral("--port")), e.port))
            return 2;
        e.netSrvAct = true;
    }
    if (o.contains(QStringLiteral("--plan"))) {
        e.plan = o.value(QStringLiteral("--plan"));
        // Zero means the plan is valid; another result is passed to PlanErrorText to word the
        // message.
        const int pos = ValidatePlanText(e.plan);
        if (pos != 0) {
            CliErr(PlanErrorText(pos) + QStringLiteral(" (plan \"%1\"); nothing was saved").arg(e.plan));
            return 1;
        }
        // A new plan turns automatic download on. --auto is read afterwards and so has the last
        // word: --plan with --auto off stores the plan but leaves the download off.
        e.autoLDL = true;
    }
    if (o.contains(QStringLiteral("--auto")) && !ReadOnOff(QStringLiteral("--auto"), o.value(QStringLiteral("--auto")), e.autoLDL))
        return 2;
    if (o.contains(QStringLiteral("--current")) &&
        !ReadOnOff(QStringLiteral("--current"), o.value(QStringLiteral("--current")), e.cmAct))
        return 2;
    // This must stay after --ip, --host and --port, each of which sets netSrvAct. With "--port 80
    // --network off" the port is changed and netSrvAct still ends up false.
    if (o.contains(QStringLiteral("--network")) &&
        !ReadOnOff(QStringLiteral("--network"), o.value(QStringLiteral("--network")), e.netSrvAct))
        return 2;
    // The address is checked once all options are in, because the check looks at the combined
    // result and not at a single field.
    const QString addressError = DeviceAddressError(e);
    if (!addressError.isEmpty()) {
        CliErr(addressError + QStringLiteral(" Nothing was saved."));
        return 1;
    }
    ApplyDeviceEdit(*d, e);
    PrintDevice(d);
    return 0;
}

int TestDevice(const TAppSettings& s, const QString& serial)
{
    TDevices devices(s.BasesDir);
    TDevice* d = FindDevice(devices, serial);
    if (!d)
        return 1;
    // The test uses the address, port and serial number stored for the device; the command line
    // supplies only the serial number to find it by.
    const TDeviceTestResult r = TestDeviceConnection(d->GetAddress(), d->NetPort(), d->SerialNo());
    if (r.outcome == TDeviceTestOutcome::Ok) {
        CliOut(DeviceTestText(r.outcome));
        CliOut(r.hint);
        return 0;
    }
    CliErr(DeviceTestText(r.outcome));
    CliErr(r.hint);
    return 1;
}

int DeleteDeviceCmd(const TAppSettings& s, const QString& serial, bool fromDisk)
{
    TDevices devices(s.BasesDir);
    TDevice* d = FindDevice(devices, serial);
    if (!d)
        return 1;
    // The path is taken while the device is still in the list; nothing after DeleteDevice uses d.
    const QString folder = d->DeviceDir();
    QString error;
    const bool moved = DeleteDevice(devices, d, fromDisk, &error);
    CliOut(QStringLiteral("deleted ") + serial);
    // The "deleted" line is already out at this point, so a failure here adds the error text and
    // exit code 1 to it.
    if (!moved) {
        CliErr(error);
        return 1;
    }
    if (fromDisk && !QDir(folder).exists())
        CliOut(QStringLiteral("moved %1 to the trash").arg(QDir::toNativeSeparators(folder)));
    return 0;
}

TCliCommand devicesCommand("devices", kUsage, [](const TCliContext& ctx) {
    const QStringList& a = ctx.args;
    if (a.isEmpty())
        return ListDevices(*OpenSettingsForCli(ctx));
    const QString sub = a.value(0);
    QMap<QString, QString> o;
    // "add" is handled before the serial number is read, since its second word is an option and
    // not a serial number.
    if (sub == QLatin1String("add")) {
        if (!ReadOptions(a.mid(1), {"--serial", "--ip", "--port", "--name"}, o))
            return Usage();
        // The presence of --serial chooses the path: with it a device is registered or updated
        // under that number, without it a new one is made from the defaults in the settings.
        return o.contains(QStringLiteral("--serial")) ? AddRegistered(*OpenSettingsForCli(ctx), o)
                                                       : AddNew(*OpenSettingsForCli(ctx), o);
    }
    const QString serial = a.value(1);
    // A word starting with "--" in this place means the serial number was left out, so "devices
    // set --name X" gives the usage text.
    if (serial.isEmpty() || serial.startsWith(QLatin1String("--")))
        return Usage();
    if (sub == QLatin1String("set")) {
        if (!ReadOptions(a.mid(2), {"--name", "--ip", "--host", "--port", "--plan", "--auto", "--current", "--network"}, o))
            return Usage();
        return SetDevice(*OpenSettingsForCli(ctx), serial, o);
    }
    if (sub == QLatin1String("test") && a.size() == 2)
        return TestDevice(*OpenSettingsForCli(ctx), serial);
    // Three words are accepted only when the third is --from-disk, so the word count alone can
    // serve as the flag passed on.
    if (sub == QLatin1String("delete") && (a.size() == 2 || (a.size() == 3 && a[2] == QLatin1String("--from-disk"))))
        return DeleteDeviceCmd(*OpenSettingsForCli(ctx), serial, a.size() == 3);
    return Usage();
});
}  // namespace
