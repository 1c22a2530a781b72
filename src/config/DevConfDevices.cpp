// The configuration model: devices and the device list.
#include "config/DevConfLst.h"
#include "config/DevConfPaths.h"
#include "comm/AutoDownloadList.h"
#include "core/EventLogU.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "storage/DBManager.h"
#include "storage/DataModule.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

using DevConf::ChildDir;

// ---------------------------------------------------------------------------------------
TDevice::TDevice(const QString& dir, TDevices* owner) : m_owner(owner)
{
    UpdateSchedule();  // nothing yet: no serial number
    m_groups = std::make_unique<TGroups>(dir, this);
}

TDevice::~TDevice() = default;

// The path is held by the groups list, so it reads as empty if that list does not exist.
QString TDevice::DeviceDir() const { return m_groups ? m_groups->DeviceDir() : QString(); }

// Moves the device to another serial number in three steps: its event in the download plan is
// renamed, the base class stores the number, and the groups are pointed at the folder of the new
// number.
void TDevice::SetSerialNo(const QString& serial)
{
    IAutoDownloadList* list = m_owner ? m_owner->AutoDownloadList() : nullptr;
    // This must come before the base setter, because the event is still filed under the old number
    // in m_serialNo. A first serial number has no event to rename.
    if (serial != m_serialNo && list && !m_serialNo.isEmpty() && list->HasEvent(m_serialNo))
        list->RenameEvent(m_serialNo, serial);
    TCommonDevice::SetSerialNo(serial);
    QString bases;
    if (m_owner)
        bases = m_owner->BasesDir();
    else if (!DeviceDir().isEmpty())
        bases = QFileInfo(DeviceDir()).path();
    // The deep flag carries the new folder on to every group and log, whose own paths would
    // otherwise keep pointing at the old one.
    if (m_groups)
        m_groups->SetPath(ChildDir(bases, serial, IsPlainFolderName(serial)), true);
}

// Hands the plan a snapshot of the device's download settings. LoadFromMainDB calls it after its
// setters, so the plan gets the complete set of values.
void TDevice::UpdateSchedule()
{
    if (m_serialNo.isEmpty() || !m_owner || !m_owner->AutoDownloadList())
        return;
    TDeviceScheduleState st;
    st.serialNo = m_serialNo;
    st.checked = m_checked;
    st.netSrvAct = m_netSrvAct;
    st.netAutoLDL = m_netAutoLDL;
    st.netDLPlan = m_netDLPlan;
    st.schedulingReady = HasFlag(SchedulingReady);
    ApplyDeviceSchedule(m_owner->AutoDownloadList(), st);
}

void TDevice::Assign(const TCommonDevice* other)
{
    if (!other)
        return;
    TCommonDevice::Assign(other);
}

// An empty result can mean no folder, no database file or no such property; the caller cannot tell
// these apart.
QString TDevice::ReadDeviceProperty(const QString& name, const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QString file = QDir(folder).filePath(DeviceMainDbName);
    if (!QFileInfo(file).isFile())
        return QString();
    TSqlDb db(file, TSqlDb::ReadOnly);
    TSqlQuery q(db, QStringLiteral("select property_value from (select * from const_dev_info union select * from "
                                   "dev_settings order by id desc) where property_name=:PropertyName limit 1;"));
    q.Bind(":PropertyName", name);
    return q.Next() ? q.Text(0) : QString();
}

// Fills the identity fields directly instead of through setters, so taking over a serial number
// here neither renames a plan event nor moves the groups to another folder. Properties absent from
// the file leave their fields as they were.
void TDevice::ReadIdentity(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QString file = QDir(folder).filePath(DeviceMainDbName);
    if (QFileInfo(file).isFile()) {
        TSqlDb db(file, TSqlDb::ReadOnly);
        TSqlQuery q(db, QStringLiteral("select property_name,property_value from (select * from const_dev_info union "
                                       "select * from dev_settings order by id asc) group by property_name;"));
        static const QRegularExpression digits(QStringLiteral("\\d+"));
        while (q.Next()) {
            const QString name = q.Text(0);
            const QString value = q.Text(1);
            if (name == QLatin1String("serial_no")) {
                m_serialNo = value;
            } else if (name == QLatin1String("eth_domain")) {
                m_deviceDomain = value;
            } else if (name == QLatin1String("eth_ip")) {
                m_deviceIP = value;
            } else if (name == QLatin1String("eth_port")) {
                // The first run of digits counts: "port 8080" gives 8080. Text without digits
                // keeps the present port, and a number too large for an int gives 80.
                const QRegularExpressionMatch m = digits.match(value);
                if (m.hasMatch()) {
                    bool ok = false;
                    const int port = m.captured(0).toInt(&ok);
                    m_devicePort = ok ? port : 80;
                }
            }
        }
    }
    // Set even when the database file is missing, and then built from the serial number the device
    // already had.
    m_proposedName = _("Device") + QLatin1Char(' ') + m_serialNo;
}

// Nothing is cached here: each call goes through the groups to the folder of every log.
qint64 TDevice::DiskSize() const
{
    qint64 sum = 0;
    if (m_groups)
        for (const TGroup* g : *m_groups)
            sum += g->GroupDiskSize();
    return sum;
}

// This pair passes the modified state one level down. TGroup and TGroupLog do the same, so a deep
// call can reach the parts, channels and settings of a log.
void TDevice::ResetChildren(bool deep) { m_groups->ResetModified(deep); }
bool TDevice::ChildrenModified(bool deep) const { return m_groups->IsModified(deep); }

// The device's own handler wins over the one of the device list. The result may be empty, so
// LoadGroups tests it before calling.
TLogDetailsHandler TDevice::BeforeDetailsHandler() const
{
    if (OnBeforeGetLogDetails)
        return OnBeforeGetLogDetails;
    return m_owner ? m_owner->OnBeforeGetLogDetails : TLogDetailsHandler();
}

TLogDetailsHandler TDevice::AfterDetailsHandler() const
{
    if (OnAfterGetLogDetails)
        return OnAfterGetLogDetails;
    return m_owner ? m_owner->OnAfterGetLogDetails : TLogDetailsHandler();
}

// ---------------------------------------------------------------------------------------
TDevices::TDevices(const QString& basesDir, IAutoDownloadList* autoDownloadList)
    : TItemList<TDevice>(false), m_basesDir(basesDir), m_autoDownloadList(autoDownloadList)
{
}

// Devices are deleted while this list is still whole, because the destructor of each log looks up
// its observer through the device's owner. Clearing m_items leaves no dangling pointers for later
// steps of the destruction.
TDevices::~TDevices()
{
    for (TCommonItem* item : m_items)
        delete item;
    m_items.clear();
}

// LoadFromMainDB passes serial numbers to DeleteMissing, so the key must be the same text.
QString TDevices::KeyText(const TCommonItem* item) const { return static_cast<const TDevice*>(item)->SerialNo(); }

// The device is parked in m_dropped instead of being deleted here, so pointers to it do not dangle
// at once.
void TDevices::Release(TCommonItem* item) { m_dropped.emplace_back(static_cast<TDevice*>(item)); }

TDevice* TDevices::FindBySerial(const QString& serial) const
{
    for (TDevice* d : *this)
        if (d->SerialNo() == serial)
            return d;
    return nullptr;
}

// A new device is already in the list on return, so the caller must not delete it. The created
// pointer may be null.
TDevice* TDevices::FindOrCreate(const QString& serial, bool* created)
{
    TDevice* d = FindBySerial(serial);
    if (created)
        *created = !d;
    if (d)
        return d;
    d = new TDevice(ChildDir(m_basesDir, serial, IsPlainFolderName(serial)), this);
    d->m_serialNo = serial;  // the key; the plan event is made by UpdateSchedule
    Add(d);
    return d;
}

// UpdateSchedule passes this flag to the plan as schedulingReady.
void TDevices::MarkAllSchedulingReady()
{
    for (TDevice* d : *this)
        d->AddFlag(TCommonDevice::SchedulingReady);
}

bool TDevices::AnyDownloading() const
{
    for (const TDevice* d : *this)
        if (d->Downloading())
            return true;
    return false;
}

// Tells whether a checked log still has no samples loaded, as happens to logs beyond the limit in
// LoadGroups. While a device is downloading the answer is false, whatever the logs hold.
bool TDevices::HasUncachedCheckedLogs() const
{
    if (AnyDownloading())
        return false;
    for (int d = Count() - 1; d >= 0; --d) {
        const TGroups* groups = Items(d)->Groups();
        for (int g = groups->Count() - 1; g >= 0; --g) {
            const TGroupLogs* logs = groups->Items(g)->Logs();
            for (int l = logs->Count() - 1; l >= 0; --l)
                if (logs->Items(l)->Checked() && logs->Items(l)->MeasCount() == 0)
                    return true;
        }
    }
    return false;
}
