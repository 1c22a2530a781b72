/*
 * Creates, edits, tests and deletes devices by pairing changes to the in-memory device objects
 * with writes to the database in the bases folder. A new device is saved and read back before it
 * joins the list, while an edit goes into the object first and is then saved. Scheduling is
 * refreshed once the fields it depends on are set. Deletions take the device folder's writer lock
 * first, then change the database, then move files to the trash. The connection test stands apart:
 * it works on plain values and touches neither the list nor the database.
 */
#include "comm/DeviceEditing.h"
#include "comm/AutoDownloadList.h"
#include "comm/DeviceCheck.h"
#include "comm/PlanEditing.h"
#include "comm/WebDeviceInfo.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "core/Trash.h"
#include "core/Translate.h"
#include "storage/DBManager.h"
#include "storage/MainDBManager.h"
#include "storage/WriterLock.h"
#include "core/FileError.h"
#include "core/UserPrompt.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Replaces each "%s" in the translated format; the format is copied first because replace()
// changes the string in place.
QString Fill1(const QString& format, const QString& value) { return QString(format).replace(QLatin1String("%s"), value); }
}

// --- adding ----------------------------------------------------------------------------
QString NewDeviceSerial(TDateTime t) { return QStringLiteral("Net") + FormatDateTime(QStringLiteral("yymmddhhnnsszzz"), t); }

bool IsIPv4Address(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok);
        // toInt() accepts a sign, so "+1" would pass the range test; requiring a digit first
        // rejects it. The empty test has to come before at(0). Leading zeros are allowed: "010"
        // counts as 10.
        if (!ok || p.isEmpty() || p.size() > 3 || v < 0 || v > 255 || !p.at(0).isDigit())
            return false;
    }
    return true;
}

bool IsHostName(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9.-]{1,253}$"));
    return re.match(text).hasMatch();
}

QString NextDeviceIP(const QString& lastIP, const QString& firstIP)
{
    if (lastIP.isEmpty() || lastIP == QLatin1String("127.0.0.1") || !IsIPv4Address(lastIP))
        return firstIP;
    QStringList parts = lastIP.split(QLatin1Char('.'));
    const int fourth = (parts[3].toInt() + 1) % 256;
    parts[3] = QString::number(fourth);
    if (fourth == 0)
        parts[2] = QString::number((parts[2].toInt() + 1) % 256);
    return parts.join(QLatin1Char('.'));
}

TDevice* AddNewDevice(TDevices& devices, const TNewDeviceDefaults& defaults, TDateTime now)
{
    const QString stamp = FormatDateTime(QStringLiteral("yymmddhhnnsszzz"), now);
    const QString serial = NewDeviceSerial(now);
    // The unique_ptr owns the device until the row is stored and read back, so an exception on the
    // way frees it and leaves the list untouched.
    auto device = std::make_unique<TDevice>(QDir(devices.BasesDir()).filePath(serial), &devices);
    device->SetHasLogs(false);
    device->SetAddTime(now);
    device->SetSerialNo(serial);
    device->SetChecked(true);
    device->SetName(_("Device") + QLatin1Char(' ') + stamp);
    device->SetNetSrvAct(false);
    device->SetNetDomain(defaults.domain);
    device->SetNetPort(defaults.port);
    // Read before the new device is added, so this is the preceding device, or null for an empty
    // list.
    const TDevice* last = devices.Last();
    device->SetNetIP(last ? NextDeviceIP(last->NetIP(), defaults.firstIP) : defaults.firstIP);

    TMainDBManager rows(devices.BasesDir());
    rows.SaveDevice(device.get());
    if (!rows.LoadDevice(device.get()))
        throw std::runtime_error(QStringLiteral("The new device %1 was not found in \"%2\".")
                                     .arg(serial, rows.DBPath())
                                     .toStdString());
    // Ownership passes to the list here. The ready flag is set before UpdateSchedule(), because an
    // event planned for a device that is not ready stays paused.
    TDevice* d = device.release();
    devices.Add(d);
    d->AddFlag(TCommonDevice::SchedulingReady);
    d->UpdateSchedule();
    return d;
}

// --- the device page -------------------------------------------------------------------
TDeviceEdit DeviceEditOf(const TCommonDevice& d)
{
    TDeviceEdit e;
    e.name = d.Name();
    e.netSrvAct = d.NetSrvAct();
    e.askDomain = d.NetAskDomain();
    e.domain = d.NetDomain();
    e.ip = d.NetIP();
    e.port = d.NetPort();
    e.autoLDL = d.NetAutoLDL();
    e.plan = d.NetDLPlan();
    e.cmAct = d.NetCMAct();
    return e;
}

// Checks only the address in use: the host name when askDomain is set, otherwise the IP. The first
// problem found is the one reported, and port 0 is accepted.
QString DeviceAddressError(const TDeviceEdit& e)
{
    if (!e.netSrvAct)
        return QString();
    if (e.askDomain && !IsHostName(e.domain))
        return Fill1(_("\"%s\" is not a valid host name."), e.domain);
    if (!e.askDomain && !IsIPv4Address(e.ip))
        return Fill1(_("\"%s\" is not a valid IP address."), e.ip);
    if (e.port < 0 || e.port > 65535)
        return Fill1(_("\"%s\" is not a valid port."), QString::number(e.port));
    return QString();
}

bool ApplyDeviceEdit(TDevice& d, const TDeviceEdit& e)
{
    d.SetName(e.name);
    d.SetNetSrvAct(e.netSrvAct);
    d.SetNetAskDomain(e.askDomain);
    d.SetNetDomain(e.domain);
    d.SetNetIP(e.ip);
    d.SetNetPort(e.port);
    d.SetNetCMAct(e.cmAct);
    // ValidatePlanText() returns 0 for a valid plan. A rejected plan does not stop the other
    // fields from being stored.
    const bool planValid = ValidatePlanText(e.plan) == 0;
    if (planValid)
        d.SetNetDLPlan(e.plan);
    d.SetNetAutoLDL(e.autoLDL);
    // Must follow the setters, since the plan event is derived from the network, automatic
    // download and plan fields.
    d.UpdateSchedule();
    // A device without an owner finds the bases folder as the parent of its own: "/data/123" gives
    // "/data". If saving raises, the object already holds the edited values.
    TMainDBManager(d.Owner() ? d.Owner()->BasesDir() : QFileInfo(d.DeviceDir()).path()).SaveDevice(&d);
    return planValid;
}

// --- the connection test ---------------------------------------------------------------
TDeviceTestResult TestDeviceConnection(const QString& host, int port, const QString& configuredSerial)
{
    TDeviceTestResult r;
    TWebDeviceInfo info(host, port);
    if (info.Query() != 0) {
        r.outcome = TDeviceTestOutcome::ConnectionError;
        r.hint = info.Answer;
        return r;
    }
    r.serial = info.SerialNumber;
    r.hint = QString(info.Answer).replace(QLatin1Char('\t'), QStringLiteral(": "));
    // With a provisional configured number, whatever number the device reports is accepted; a real
    // one must match exactly, so an empty answer is incompatible.
    const bool incompatible = info.SerialNumber != configuredSerial && !IsProvisionalSerial(configuredSerial);
    r.outcome = incompatible ? TDeviceTestOutcome::Incompatible : TDeviceTestOutcome::Ok;
    return r;
}

QString DeviceTestText(TDeviceTestOutcome outcome)
{
    switch (outcome) {
    case TDeviceTestOutcome::ConnectionError:
        return _("Connection error!");
    case TDeviceTestOutcome::Incompatible:
        return _("Incompatible device!");
    case TDeviceTestOutcome::Ok:
        break;
    }
    return _("OK");
}

QString DeviceTestConnectingText() { return _("Connecting..."); }

// --- deleting --------------------------------------------------------------------------
QString DeleteWhileDownloadingText() { return _("You can not delete this device during data downloading!"); }

namespace {
bool MoveToTrash(const QString& path, QString* error)
{
    return DeleteToTrashOrPermanently(path, UserPrompt(), error);
}

// Holds the device folder for the deletion, so that no download or import of this or another
// process writes there meanwhile. Throws when a writer holds it.
std::unique_ptr<TWriterLock> HoldDeviceFolder(const QString& deviceDir, const QString& what)
{
    // Without a folder there is nothing to lock: the null result is no error, and the deletion
    // goes on.
    if (deviceDir.isEmpty() || !QFileInfo(deviceDir).isDir())
        return nullptr;
    auto lock = std::make_unique<TWriterLock>(deviceDir);
    if (!lock->TryLock(TWriterActivity::Deleting))
        throw EFileError(Fill1(_("\"%s\" was not deleted: "), what) + lock->BusyText(), deviceDir);
    return lock;
}
}  // namespace

bool DeleteDevice(TDevices& devices, TDevice* device, bool fromDisk, QString* error)
{
    if (!device)
        return true;
    // Taken before anything changes, so a busy folder raises with the row, files and list intact.
    // The lock is held until the function returns.
    const auto lock = HoldDeviceFolder(device->DeviceDir(), device->SerialNo());
    TDBManager(devices.BasesDir()).MarkDeviceDeleted(device);
    // A failed move affects only the return value: the device still loses its event and leaves the
    // list.
    const bool moved = !fromDisk || MoveToTrash(device->DeviceDir(), error);
    if (IAutoDownloadList* list = devices.AutoDownloadList(); list && list->HasEvent(device->SerialNo())) {
        list->Resume(device->SerialNo());
        list->RemoveEvent(device->SerialNo());
    }
    devices.Remove(device);
    return moved;
}

bool DeleteLogData(TGroupLog* log, QString* error)
{
    if (!log)
        return true;
    // Locks the whole device folder although one log goes, because the log's row is in a database
    // shared by the device's logs. The row is deleted first, so a database error leaves the log
    // folder in place.
    const auto lock = HoldDeviceFolder(log->DeviceDir(), log->ShortName());
    TDBManager(QFileInfo(log->DeviceDir()).path()).DeleteLogRow(log->DeviceDir(), log->LogName());
    return MoveToTrash(log->DevLogConfDir(), error);
}
