/*
 * Registers the "device" command, which queries a device directly by host and port without opening
 * the program's settings. The handler checks the subcommand and the endpoint, runs one query and
 * prints the result as text. A failed query gives exit code 1, malformed words give the usage line
 * and 2.
 */
#include "cli/CliCommand.h"
#include "comm/WebDeviceInfo.h"
#include "comm/WebDevicePlainLogs.h"
#include "core/FormatU.h"

// corvanectl device info HOST PORT   the device's information answer, one field a line
// corvanectl device logs HOST PORT   the device's log list: id, group, name, start, end
namespace {

bool ReadEndpoint(const QStringList& args, QString& host, int& port)
{
    bool ok = false;
    // Stays false unless there are exactly two words, so an extra or missing word fails just like
    // a port that is not a number.
    if (args.size() == 2) {
        host = args[0];
        port = args[1].toInt(&ok);
    }
    return ok && !host.isEmpty() && port > 0 && port < 65536;
}

int DeviceInfo(const QString& host, int port)
{
    TWebDeviceInfo info(host, port);
    if (info.Query() != 0) {
        CliErr(info.Answer);
        return 1;
    }
    // A zero result from Query is not enough: the answer must also be marked valid before its
    // fields are printed.
    if (!info.Valid) {
        CliErr(QStringLiteral("the device gave no information: ") + info.Answer);
        return 1;
    }
    CliOut(QStringLiteral("Device name: ") + info.DeviceName);
    CliOut(QStringLiteral("MAC address: ") + info.MacAddress);
    CliOut(QStringLiteral("Serial number: ") + info.SerialNumber);
    CliOut(QStringLiteral("Hardware version: ") + info.HVersion);
    CliOut(QStringLiteral("Software version: ") + info.SVersion);
    CliOut(QStringLiteral("Firmware number: %1").arg(info.FirmwareNumber()));
    CliOut(QStringLiteral("Free memory: ") + info.FreeMemory);
    CliOut(QStringLiteral("Total memory: ") + info.TotalMemory);
    return 0;
}

int DeviceLogs(const QString& host, int port)
{
    TWebDevicePlainLogs logs(host, port, nullptr);
    if (logs.Fetch() != 0) {
        CliErr(logs.ErrorText);
        return 1;
    }
    // Each log gives five fields separated by tabs. An end date of 0 is printed as NULL, so the
    // column is never left empty.
    for (const TPlainLog& log : logs.Items)
        CliOut(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                   .arg(log.Id)
                   .arg(log.GroupNumber)
                   .arg(log.LogName, TimeStampText(log.StartDate),
                        log.EndDate == 0 ? QStringLiteral("NULL") : TimeStampText(log.EndDate)));
    return 0;
}

const TCliCommand deviceCommand("device", "device info HOST PORT | device logs HOST PORT", [](const TCliContext& ctx) {
    const QString sub = ctx.args.value(0);
    QString host;
    int port = 0;
    // The subcommand is tested first, so the endpoint is read only for a known one. Both functions
    // can then rely on a non-empty host and a port from 1 to 65535.
    if ((sub == QLatin1String("info") || sub == QLatin1String("logs")) && ReadEndpoint(ctx.args.mid(1), host, port))
        return sub == QLatin1String("info") ? DeviceInfo(host, port) : DeviceLogs(host, port);
    CliErr(QStringLiteral("usage: corvanectl %1").arg(QString::fromUtf8(deviceCommand.usage)));
    return 2;
});

}  // namespace
