#include "config/DevConfLst.h"
#include "config/LogFreeing.h"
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
#include <map>

// ---------------------------------------------------------------------------------------
bool IsPlainFolderName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    static const QString forbidden = QStringLiteral("/\\:<>\"|?*");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return false;
    return true;
}

bool IsLogNameForm(const QString& name)
{
    // "g" + digits + "_yyyy_mm_dd_hh_nn_ss" (checked by hand: the loader asks for every row)
    static const char tail[] = "_dddd_dd_dd_dd_dd_dd";
    const int n = static_cast<int>(name.size());
    const int tailLen = static_cast<int>(sizeof(tail)) - 1;
    if (n < tailLen + 2 || name[0] != QLatin1Char('g'))
        return false;
    for (int i = 1; i < n - tailLen; ++i)
        if (!name[i].isDigit() || name[i].unicode() > '9')
            return false;
    for (int i = 0; i < tailLen; ++i) {
        const QChar c = name[n - tailLen + i];
        if (tail[i] == '_' ? c != QLatin1Char('_') : (c.unicode() < '0' || c.unicode() > '9'))
            return false;
    }
    return true;
}

namespace {

QString ChildDir(const QString& parent, const QString& name, bool allowed)
{
    if (parent.isEmpty() || !allowed)
        return QString();
    return QDir(parent).filePath(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------
void TCommonItem::ResetModified(bool deep)
{
    m_modified = false;
    if (deep)
        ResetChildren(deep);
}

bool TCommonItem::IsModified(bool deep) const
{
    if (m_modified)
        return true;
    return deep && ChildrenModified(deep);
}

// ---------------------------------------------------------------------------------------
TCommonItemList::TCommonItemList(bool ownsItems) : m_owns(ownsItems), m_modified(ownsItems) {}

TCommonItemList::~TCommonItemList()
{
    if (m_owns)
        for (TCommonItem* item : m_items)
            delete item;
}

int TCommonItemList::IndexOf(const TCommonItem* item) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

void TCommonItemList::Add(TCommonItem* item)
{
    m_items.push_back(item);
    MarkModified();
}

void TCommonItemList::Release(TCommonItem* item)
{
    if (m_owns)
        delete item;
}

void TCommonItemList::Remove(TCommonItem* item)
{
    const int i = IndexOf(item);
    if (i >= 0)
        Delete(i);
}

void TCommonItemList::Delete(int index)
{
    TCommonItem* item = m_items.at(static_cast<size_t>(index));
    m_items.erase(m_items.begin() + index);
    Release(item);
    MarkModified();
}

void TCommonItemList::Clear()
{
    while (!m_items.empty())
        Delete(Count() - 1);
}

void TCommonItemList::MarkModified()
{
    if (m_locked)
        m_pending = true;
    else
        m_modified = true;
}

void TCommonItemList::ResetModified(bool deep)
{
    if (m_locked)
        m_pending = false;
    else
        m_modified = false;
    if (deep)
        for (TCommonItem* item : m_items)
            item->ResetModified(deep);
}

bool TCommonItemList::IsModified(bool deep) const
{
    if (m_modified)
        return true;
    if (deep)
        for (const TCommonItem* item : m_items)
            if (item->IsModified(deep))
                return true;
    return false;
}

void TCommonItemList::SetLocked(bool value)
{
    if (value == m_locked)
        return;
    m_locked = value;
    if (value)
        m_pending = m_modified;
    else
        Commit();
}

void TCommonItemList::Commit()
{
    m_modified = m_pending;
    m_pending = false;
}

void TCommonItemList::DeleteMissing(const QStringList& keys)
{
    const QSet<QString> keep(keys.begin(), keys.end());
    for (int i = Count() - 1; i >= 0; --i)
        if (!keep.contains(KeyText(Item(i))))
            Delete(i);
}

// ---------------------------------------------------------------------------------------
int TCommonDevice::StateIndex() const
{
    if (m_hasLogs && m_netSrvAct)
        return 3;
    if (m_hasLogs)
        return 2;
    if (m_netSrvAct)
        return 1;
    return 0;
}

bool TCommonDevice::NextPlannedDownload(TDateTime& time, QString& text) const
{
    return ::NextPlannedDownload(m_netDLPlan, time, text);
}

void TCommonDevice::Assign(const TCommonDevice* other)
{
    if (!other)
        return;
    SetDevID(other->m_devID);
    SetSerialNo(other->m_serialNo);
    SetName(other->m_name);
    SetNetSrvAct(other->m_netSrvAct);
    SetNetAskDomain(other->m_netAskDomain);
    SetNetDomain(other->m_netDomain);
    SetNetIP(other->m_netIP);
    SetNetPort(other->m_netPort);
    SetNetAutoLDL(other->m_netAutoLDL);
    SetNetDLPlan(other->m_netDLPlan);
    SetNetCMAct(other->m_netCMAct);
    SetMBID(other->m_MBID);
    SetMBAddr(other->m_MBAddr);
    SetAddTime(other->m_addTime);
    SetChecked(other->m_checked);
    m_proposedName = other->m_proposedName;
    m_deviceDomain = other->m_deviceDomain;
    m_deviceIP = other->m_deviceIP;
    m_devicePort = other->m_devicePort;
    SetHasLogs(other->m_hasLogs);
    SetDownloading(other->m_downloading);
}

// ---------------------------------------------------------------------------------------
TDevice::TDevice(const QString& dir, TDevices* owner) : m_owner(owner)
{
    UpdateSchedule();  // nothing yet: no serial number
    m_groups = std::make_unique<TGroups>(dir, this);
}

TDevice::~TDevice() = default;

QString TDevice::DeviceDir() const { return m_groups ? m_groups->DeviceDir() : QString(); }

void TDevice::SetSerialNo(const QString& serial)
{
    IAutoDownloadList* list = m_owner ? m_owner->AutoDownloadList() : nullptr;
    if (serial != m_serialNo && list && !m_serialNo.isEmpty() && list->HasEvent(m_serialNo))
        list->RenameEvent(m_serialNo, serial);
    TCommonDevice::SetSerialNo(serial);
    QString bases;
    if (m_owner)
        bases = m_owner->BasesDir();
    else if (!DeviceDir().isEmpty())
        bases = QFileInfo(DeviceDir()).path();
    if (m_groups)
        m_groups->SetPath(ChildDir(bases, serial, IsPlainFolderName(serial)), true);
}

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
                const QRegularExpressionMatch m = digits.match(value);
                if (m.hasMatch()) {
                    bool ok = false;
                    const int port = m.captured(0).toInt(&ok);
                    m_devicePort = ok ? port : 80;
                }
            }
        }
    }
    m_proposedName = _("Device") + QLatin1Char(' ') + m_serialNo;
}

qint64 TDevice::DiskSize() const
{
    qint64 sum = 0;
    if (m_groups)
        for (const TGroup* g : *m_groups)
            sum += g->GroupDiskSize();
    return sum;
}

void TDevice::ResetChildren(bool deep) { m_groups->ResetModified(deep); }
bool TDevice::ChildrenModified(bool deep) const { return m_groups->IsModified(deep); }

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

TDevices::~TDevices()
{
    for (TCommonItem* item : m_items)
        delete item;
    m_items.clear();
}

QString TDevices::KeyText(const TCommonItem* item) const { return static_cast<const TDevice*>(item)->SerialNo(); }

void TDevices::Release(TCommonItem* item) { m_dropped.emplace_back(static_cast<TDevice*>(item)); }

TDevice* TDevices::FindBySerial(const QString& serial) const
{
    for (TDevice* d : *this)
        if (d->SerialNo() == serial)
            return d;
    return nullptr;
}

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

int TDevices::LoadFromMainDB(int perGroupLimit)
{
    if (!QDir(m_basesDir).exists() && !QDir().mkdir(m_basesDir)) {
        UserPrompt().ShowMessage(ProductInfo().ProductName,
                                 QString(_("Could not create \"%s\" directory!")).replace(QLatin1String("%s"), m_basesDir),
                                 IUserPrompt::Icon::Error);
        return 1;
    }
    TDM& dm = DM();
    TSqlDb& mainDb = dm.OpenMain(m_basesDir);
    mainDb.Exec(TMainDBManager::CreateStatement(QStringLiteral("Devices")));

    struct Row {
        int devId;
        QString serial, name, plan, domain, ip;
        bool hasSrv, hasAuto, hasPlan, hasLast, hasCM, hasAsk;
        bool srv, autoLdl, cm, ask, checked;
        TDateTime last, added;
        int port;
    };
    QList<Row> rows;
    {
        // Read the rows first: the group loads below open main.db through other connections.
        TSqlQuery q(mainDb, QStringLiteral("select * from Devices where Active=1 group by SerialNo order by DevID;"));
        const bool hasSrv = q.ColumnIndex("NetSrvAct") >= 0, hasAuto = q.ColumnIndex("NetAutoLDL") >= 0,
                   hasPlan = q.ColumnIndex("NetDLPlan") >= 0, hasLast = q.ColumnIndex("LastDLTime") >= 0,
                   hasCM = q.ColumnIndex("NetCMAct") >= 0, hasAsk = q.ColumnIndex("NetAskDomain") >= 0;
        while (q.Next()) {
            Row r{};
            r.devId = static_cast<int>(q.Int("DevID"));
            r.serial = q.Text("SerialNo");
            r.name = q.Text("Name");
            r.hasSrv = hasSrv && !q.IsNull("NetSrvAct");
            r.srv = hasSrv && q.Int("NetSrvAct") != 0;
            r.hasAuto = hasAuto && !q.IsNull("NetAutoLDL");
            r.autoLdl = hasAuto && q.Int("NetAutoLDL") != 0;
            r.plan = hasPlan ? q.Text("NetDLPlan") : QString();
            r.hasPlan = hasPlan && !q.IsNull("NetDLPlan") && !r.plan.isEmpty();
            r.hasLast = hasLast && !q.IsNull("LastDLTime");
            r.last = r.hasLast ? ReadTimeStamp(q.Text("LastDLTime")) : 0;
            r.hasCM = hasCM && !q.IsNull("NetCMAct");
            r.cm = hasCM && q.Int("NetCMAct") != 0;
            r.hasAsk = hasAsk && !q.IsNull("NetAskDomain");
            r.ask = hasAsk && q.Int("NetAskDomain") != 0;
            r.domain = q.Text("NetDomain");
            r.ip = q.Text("NetIP");
            r.port = static_cast<int>(q.Int("NetPort"));
            r.added = ReadTimeStamp(q.Text("AddTime"));
            r.checked = q.Int("Checked") != 0;
            rows.append(r);
        }
    }
    dm.CloseMain();

    QStringList serials;
    std::unique_ptr<TMainDBManager> mainRows;  // made by the first device with logs, kept for the others
    for (const Row& r : rows) {
        serials << r.serial;
        bool created = false;
        TDevice* d = FindOrCreate(r.serial, &created);
        d->ResetModified(false);
        if (created) {
            d->SetDevID(r.devId);
            d->SetSerialNo(r.serial);
            d->SetName(r.name);
            if (r.hasSrv) d->SetNetSrvAct(r.srv);
            if (r.hasAuto) d->SetNetAutoLDL(r.autoLdl);
            if (r.hasPlan) d->SetNetDLPlan(r.plan);
            if (r.hasLast) d->SetLastDLTime(r.last);
            if (r.hasCM) d->SetNetCMAct(r.cm);
            if (r.hasAsk) d->SetNetAskDomain(r.ask);
            d->SetNetDomain(r.domain);
            d->SetNetIP(r.ip);
            d->SetNetPort(r.port);
            d->SetAddTime(r.added);
            d->SetChecked(r.checked);
        }
        d->SetHasLogs(d->Groups()->LoadGroups(perGroupLimit, &mainRows) == 0);
        d->UpdateSchedule();
    }
    DeleteMissing(serials);
    return 0;
}

int TDevices::ReloadDevice(TDevice* device, int perGroupLimit)
{
    if (!device)
        return 1;
    device->SetHasLogs(device->Groups()->LoadGroups(perGroupLimit) == 0);
    return 0;
}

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

// ---------------------------------------------------------------------------------------
TGroupSettings* TGroupSettingsLst::FindByStart(TDateTime start) const
{
    for (TGroupSettings* gs : *this)
        if (gs->StartDate() == start)
            return gs;
    return nullptr;
}

TGroupSettings* TGroupSettingsLst::FindOrCreate(TDateTime start, bool* created)
{
    TGroupSettings* gs = FindByStart(start);
    if (created)
        *created = !gs;
    if (gs)
        return gs;
    gs = new TGroupSettings;
    gs->SetStartDate(start);
    Add(gs);
    return gs;
}

QString TGroupSettingsLst::KeyText(const TCommonItem* item) const
{
    return TimeStampText(static_cast<const TGroupSettings*>(item)->StartDate());
}

// ---------------------------------------------------------------------------------------
TPartHeader* TPartHeaders::Find(int partNumber) const
{
    for (TPartHeader* p : *this)
        if (p->PartNumber() == partNumber)
            return p;
    return nullptr;
}

QString TPartHeaders::KeyText(const TCommonItem* item) const
{
    return QString::number(static_cast<const TPartHeader*>(item)->PartNumber());
}

TPartInfo* TParts::Find(int partNumber) const
{
    for (TPartInfo* p : *this)
        if (p->PartNumber() == partNumber)
            return p;
    return nullptr;
}

TPartInfo* TParts::FindOrCreate(int partNumber, bool* created)
{
    TPartInfo* p = Find(partNumber);
    if (created)
        *created = !p;
    if (p)
        return p;
    p = new TPartInfo;
    p->SetPartNumber(partNumber);
    // Keep part-number order: the part-range search walks the list in order, and the outer
    // parts may have been read before the ones between them.
    auto pos = std::find_if(m_items.begin(), m_items.end(), [partNumber](TCommonItem* it) {
        return static_cast<TPartInfo*>(it)->PartNumber() > partNumber;
    });
    if (pos == m_items.end()) {
        Add(p);
    } else {
        m_items.insert(pos, p);
        MarkModified();
    }
    return p;
}

QString TParts::KeyText(const TCommonItem* item) const
{
    return QString::number(static_cast<const TPartInfo*>(item)->PartNumber());
}

// ---------------------------------------------------------------------------------------
QString GetModeText(int mode)
{
    switch (mode) {
    case 0: return _("(inactive)");
    case 1: return _("Hardware input");
    case 2: return _("Hardware output monitor");
    case 3: return _("Modbus");
    case 4: return _("Set point value");
    case 5: return _("Math function");
    case 6: return _("Controller");
    case 7: return _("Profile/timer");
    case 8: return _("Profile/timer") + QStringLiteral(" (%1)").arg(_("cycle counter"));
    case 9: return _("Data from other channel");
    case -1: return _("(unknown)");
    default: return _("(undefined)");
    }
}

QString TCommonChannel::Name() const
{
    if (m_nameSet)
        return m_name;
    QString n = QStringLiteral("(") + _("Channel");
    if (m_id >= 0)
        n += QStringLiteral(" %1").arg(m_id + 1);
    return n + QLatin1Char(')');
}

void TCommonChannel::SetName(const QString& v)
{
    if (m_nameSet && m_name == v)
        return;
    m_nameSet = true;
    m_name = v;
    MarkModified();
}

namespace {
QString LabelValue(const QString& v)
{
    if (v.startsWith(QLatin1Char('@')))
        return v.mid(v.indexOf(QLatin1Char(';')) + 1);
    return v;
}
}  // namespace

QString TCommonChannel::LabelON() const { return m_labelOnSet ? m_labelOn : _("ON"); }
QString TCommonChannel::LabelOFF() const { return m_labelOffSet ? m_labelOff : _("OFF"); }

void TCommonChannel::SetLabelON(const QString& v)
{
    const QString s = LabelValue(v);
    if (m_labelOnSet && m_labelOn == s)
        return;
    m_labelOnSet = true;
    m_labelOn = s;
    MarkModified();
}

void TCommonChannel::SetLabelOFF(const QString& v)
{
    const QString s = LabelValue(v);
    if (m_labelOffSet && m_labelOff == s)
        return;
    m_labelOffSet = true;
    m_labelOff = s;
    MarkModified();
}

QString TCommonChannel::GetModeText(int mode) const { return ::GetModeText(mode < 0 ? m_mode : mode); }

void TCommonChannel::Assign(const TCommonChannel* other)
{
    if (!other)
        return;
    SetID(other->m_id);
    SetSrcID(other->m_srcID);
    SetNum(other->m_num);
    if (other->m_nameSet)
        SetName(other->m_name);
    else if (m_nameSet) {
        m_nameSet = false;
        m_name.clear();
        MarkModified();
    }
    SetMode(other->m_mode);
    SetValueUnit(other->m_valueUnit);
    SetFormat(other->m_format);
    if (other->m_labelOnSet) {
        SetProp(m_labelOn, other->m_labelOn);
        m_labelOnSet = true;
    }
    if (other->m_labelOffSet) {
        SetProp(m_labelOff, other->m_labelOff);
        m_labelOffSet = true;
    }
    SetPrecision(other->m_precision);
    SetHiValue(other->m_hiValue);
    SetLoValue(other->m_loValue);
}

TChannel::TChannel(TChannels* owner)
    : m_owner(owner), m_chartMax(m_hiValue), m_chartMin(m_loValue),
      m_chartColor(DefaultColor(owner ? owner->Count() : -1))
{
}

quint32 TChannel::DefaultColor(int index)
{
    static const quint32 palette[6] = {0x0000FF, 0x008000, 0xFF0000, 0xFF00FF, 0x3399FF, 0x800080};
    if (index < 0)
        return palette[QRandomGenerator::global()->bounded(6)];
    return palette[index % 6];
}

void TChannel::Assign(const TCommonChannel* other)
{
    TCommonChannel::Assign(other);
    if (const auto* ch = dynamic_cast<const TChannel*>(other)) {
        SetExpression(ch->m_expression);
        SetChartManualRange(ch->m_chartManualRange);
        SetChartMax(ch->m_chartMax);
        SetChartMin(ch->m_chartMin);
        SetChartColor(ch->m_chartColor);
    }
}

QString TChannel::StructPath() const
{
    if (!m_owner || !m_owner->Log())
        return QStringLiteral("[ch-unknown]");
    return QStringLiteral("%1>%2").arg(m_owner->Log()->StructPath()).arg(m_num);
}

TChannel* TChannels::FindByNum(int num) const
{
    for (TChannel* c : *this)
        if (c->Num() == num)
            return c;
    return nullptr;
}

TChannel* TChannels::FindOrCreate(int num, bool* created)
{
    TChannel* c = FindByNum(num);
    if (created)
        *created = !c;
    if (c)
        return c;
    c = new TChannel(this);
    c->SetNum(num);
    Add(c);
    return c;
}

TChannel* TChannels::FindByID(int id) const
{
    for (TChannel* c : *this)
        if (c->ID() == id)
            return c;
    return nullptr;
}

int TChannels::IndexOfSrcID(int id) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->SrcID() == id)
            return i;
    return -1;
}

void TChannels::AssignFrom(const TChannels* source, bool renumber, const std::set<int>& ids)
{
    Clear();
    if (!source)
        return;
    for (const TChannel* src : *source) {
        if (!ids.empty() && !ids.count(src->ID()))
            continue;
        auto* c = new TChannel(this);
        c->Assign(src);
        if (renumber) {
            c->SetSrcID(src->ID());
            c->SetID(Count());
        }
        Add(c);
    }
}

bool TChannels::SyncFrom(const TChannels* source)
{
    bool same = source && source->Count() == Count();
    if (same)
        for (const TChannel* src : *source)
            if (!FindByID(src->ID())) {
                same = false;
                break;
            }
    if (same) {
        for (const TChannel* src : *source)
            FindByID(src->ID())->Assign(src);
        return false;
    }
    AssignFrom(source, false);
    return true;
}

QString TChannels::NumbersText() const
{
    QStringList parts;
    for (const TChannel* c : *this)
        parts << QString::number(c->Num() + 1);
    return parts.join(QStringLiteral(", "));
}

QString TChannels::KeyText(const TCommonItem* item) const
{
    return QString::number(static_cast<const TChannel*>(item)->Num());
}

// ---------------------------------------------------------------------------------------
QString TLogNameConverter::GroupNumText() const { return m_name.left(m_name.size() - 20).mid(1); }

QString TLogNameConverter::DateText() const { return m_name.right(19).mid(2, 8).remove(QLatin1Char('_')); }

QString TLogNameConverter::TimeText() const { return m_name.right(8).remove(QLatin1Char('_')); }

TDateTime TLogNameConverter::ToDateTime() const
{
    const QString r19 = m_name.right(19);
    const QString r8 = m_name.right(8);
    return EncodeDateTime(r19.mid(0, 4).toInt(), r19.mid(5, 2).toInt(), r19.mid(8, 2).toInt(), r8.mid(0, 2).toInt(),
                          r8.mid(3, 2).toInt(), r8.mid(6, 2).toInt(), 0);
}

QString TLogNameConverter::ShortName() const { return GroupNumText() + DateText() + QLatin1Char('/') + TimeText(); }

// ---------------------------------------------------------------------------------------
TGroupLog::TGroupLog(const QString& deviceDir, TGroup* group)
    : m_group(group), m_deviceDir(deviceDir), m_parts(std::make_unique<TParts>()),
      m_channels(std::make_unique<TChannels>(this)), m_groupSettings(std::make_unique<TGroupSettingsLst>())
{
}

namespace {
std::map<const TDevices*, std::function<void(const TGroupLog*)>>& LogFreeingObservers()
{
    static std::map<const TDevices*, std::function<void(const TGroupLog*)>> observers;
    return observers;
}
}  // namespace

void SetLogFreeingObserver(const TDevices* devices, std::function<void(const TGroupLog*)> observer)
{
    if (observer)
        LogFreeingObservers()[devices] = std::move(observer);
    else
        LogFreeingObservers().erase(devices);
}

TGroupLog::~TGroupLog()
{
    // Its group and device are whole here, even while they are being destroyed themselves
    // (their pointers to the owner go after their lists).
    const TDevice* device = m_group ? m_group->ParentDevice() : nullptr;
    const auto& observers = LogFreeingObservers();
    if (device && !observers.empty()) {
        const auto it = observers.find(device->Owner());
        if (it != observers.end())
            it->second(this);
    }
}

QString TGroupLog::StructPath() const
{
    if (!m_group)
        return m_logName;
    return QStringLiteral("%1>%2").arg(m_group->StructPath(), m_logName);
}

void TGroupLog::SetDeviceDir(const QString& dir)
{
    m_deviceDir = dir;
    m_devLogConfDir = ChildDir(dir, m_logName, IsLogNameForm(m_logName));
}

void TGroupLog::SetLogName(const QString& v)
{
    SetProp(m_logName, v);
    m_devLogConfDir = ChildDir(m_deviceDir, v, IsLogNameForm(v));
}

bool TGroupLog::CommonScale() const
{
    if (!m_group || m_group->CommonScale() == cbGrayed)
        return m_commonScale;
    return m_group->CommonScale() == cbChecked;
}

double TGroupLog::LogPeriod() const
{
    const TGroupSettings* g = m_groupSettings->Last();
    if (!g)
        return -1;
    if (g->LogMode() == lmAlways || (g->LogMode() == lmFromChannel && g->ChanBaseTrigger() >= 0))
        return g->LogPeriod();
    return -1;
}

double TGroupLog::LogPeriodAlt() const
{
    const TGroupSettings* g = m_groupSettings->Last();
    if (!g)
        return -1;
    if (g->LogMode() == lmFromChannel && g->ChanAltTrigger() >= 0)
        return g->LogPeriodAlt();
    return -1;
}

double TGroupLog::GetLogMinPeriod() const
{
    double r = std::numeric_limits<double>::infinity();
    for (double v : {LogPeriod(), LogPeriodAlt(), m_logMinPeriodFromData})
        if (v > 0 && v < r)
            r = v;
    return r;
}

double TGroupLog::GetLogMaxPeriod() const
{
    double r = -std::numeric_limits<double>::infinity();
    for (double v : {LogPeriod(), LogPeriodAlt(), m_logMaxPeriodFromData})
        if (v > 0 && v > r)
            r = v;
    return r;
}

TDateTime TGroupLog::StartLogTimeMeas() const { return m_parts->First() ? m_parts->First()->FirstTime() : 0; }
TDateTime TGroupLog::EndLogTimeMeas() const { return m_parts->Last() ? m_parts->Last()->LastTime() : 0; }

qint64 TGroupLog::MeasCount() const
{
    if (m_parts->Count() == 0)
        return 0;
    return m_parts->Last()->LastID() - m_parts->First()->FirstID() + 1;
}

qint64 TGroupLog::LogDiskSize() const { return m_devLogConfDir.isEmpty() ? -1 : FolderSize(m_devLogConfDir); }

void TGroupLog::ResetChildren(bool deep)
{
    m_parts->ResetModified(deep);
    m_channels->ResetModified(deep);
    m_groupSettings->ResetModified(deep);
}

bool TGroupLog::ChildrenModified(bool deep) const
{
    return m_parts->IsModified(deep) || m_channels->IsModified(deep) || m_groupSettings->IsModified(deep);
}

namespace {

// The data folder of a log: the device list's, else the parent of the device folder.
QString BasesDirOf(const TGroupLog* log)
{
    const TGroup* g = log->ParentGroup();
    const TDevice* d = g ? g->ParentDevice() : nullptr;
    if (d && d->Owner())
        return d->Owner()->BasesDir();
    return log->DeviceDir().isEmpty() ? QString() : QFileInfo(log->DeviceDir()).path();
}

bool HasCol(const TSqlQuery& q, const char* col) { return q.ColumnIndex(col) >= 0; }

}  // namespace

int TGroupLog::LoadDetails()
{
    std::unique_ptr<TMainDBManager> rows;
    const QString bases = BasesDirOf(this);
    if (!bases.isEmpty())
        rows = std::make_unique<TMainDBManager>(bases);
    return LoadDetails(rows.get());
}

int TGroupLog::LoadDetails(TMainDBManager* rows)
{
    if (m_devLogConfDir.isEmpty() || !QFileInfo(QDir(m_devLogConfDir).filePath(LogDbName)).isFile())
        return 1;
    TDM& dm = DM();
    QString gsSql;
    TSqlDb* opened = nullptr;
    try {
        TSqlDb& db = dm.OpenDevLogConf(m_devLogConfDir);
        QStringList cols = db.TableColumns(QStringLiteral("group_settings"));
        cols.removeAll(QStringLiteral("log_xml_conf"));
        gsSql = QStringLiteral("select %1 from group_settings limit 1;").arg(cols.join(QLatin1Char(',')));
        opened = &db;
    } catch (const ESqlError&) {
        dm.CloseDevLogConf();
        UserPrompt().ShowMessage(ProductInfo().ProductName,
                                 QString(_("Could not open \"%s\" file!"))
                                     .replace(QLatin1String("%s"), QDir(m_devLogConfDir).filePath(LogDbName)),
                                 IUserPrompt::Icon::Error);
        return -1;
    }
    // One connection on log.db serves the whole load of this log (it is opened once, not per step).
    struct TCloser {
        TDM& dm;
        ~TCloser() { dm.CloseDevLogConf(); }
    } closer{dm};
    TSqlDb& db = *opened;
    {
        TDBManager parts(BasesDirOf(this), this);
        parts.UseLogDb(&db);
        parts.RefreshOuterParts(true);
    }
    {
        TSqlQuery q(db, QStringLiteral("select * from chan_conf;"));
        const bool hasPrec = HasCol(q, "prec");
        int counter = 0;
        m_channels->ResetModified(false);
        while (q.Next()) {
            bool created = false;
            TChannel* ch = m_channels->FindOrCreate(static_cast<int>(q.Int("num")), &created);
            ch->ResetModified(false);
            if (!created) {
                counter = ch->ID() + 1;
                continue;
            }
            try {
                ch->SetID(counter);
                ch->SetName(q.Text("name"));
                ch->SetMode(static_cast<int>(q.Int("mode")));
                ch->SetValueUnit(q.Text("unit"));
                ch->SetFormat(static_cast<int>(q.Int("format")));
                if (hasPrec && !q.IsNull("prec"))
                    ch->SetPrecision(q.Text("prec"));
                ch->SetLabelON(q.Text("label_on"));
                ch->SetLabelOFF(q.Text("label_off"));
                ch->SetHiValue(q.Real("hi_value"));
                ch->SetLoValue(q.Real("low_value"));
                ch->SetChartMax(ch->HiValue());
                ch->SetChartMin(ch->LoValue());
                if (rows)
                    rows->LoadChannel(ch);
                ++counter;
            } catch (const std::exception&) {
                m_channels->Remove(ch);
            }
        }
    }
    {
        TSqlQuery q(db, gsSql);
        m_groupSettings->ResetModified(false);
        if (q.Next()) {
            bool created = false;
            TGroupSettings* gs = m_groupSettings->FindOrCreate(ReadTimeStamp(q.Text("start_date")), &created);
            gs->ResetModified(false);
            try {
                if (created) {
                    gs->SetName(q.Text("name"));
                    gs->SetDesc(q.Text("description"));
                    gs->SetLogPeriod(q.Real("log_period"));
                    const qint64 type = q.Int("log_type");
                    if (type >= 0 && type <= 2)
                        gs->SetLogMode(static_cast<TLogMode>(type));
                    if (HasCol(q, "alt_log_period"))
                        gs->SetLogPeriodAlt(q.Real("alt_log_period"));
                    if (HasCol(q, "base_trigger"))
                        gs->SetChanBaseTrigger(static_cast<int>(q.Int("base_trigger")));
                    if (HasCol(q, "alt_trigger"))
                        gs->SetChanAltTrigger(static_cast<int>(q.Int("alt_trigger")));
                    gs->SetChanCount(static_cast<int>(q.Int("chan_cnt")));
                }
                if (!gs->LogFinished()) {
                    if (HasCol(q, "log_finished") && q.Int("log_finished") != 1)
                        gs->SetLogFinished(true);
                    if (HasCol(q, "end_date")) {
                        const QString end = q.Text("end_date");
                        const TDateTime t = end == QLatin1String("NULL") ? 0 : ReadTimeStamp(end);
                        if (t != 0) {
                            gs->SetEndDate(t);
                            gs->SetLogFinished(true);
                        }
                    }
                }
            } catch (const std::exception&) {
                m_groupSettings->Remove(gs);
            }
        }
    }

    if (TGroupSettings* last = m_groupSettings->Last()) {
        if (last->LogPeriod() == 0)
            TDBManager(BasesDirOf(this), this).EstimateLogPeriod();
        if (LogDesc().isEmpty())
            SetLogDesc(last->Desc());
    }
    SetLogBreakTime(LogPeriod());
    if (rows)
        rows->LoadLog(this);
    SyncLogDesc();
    return 0;
}

bool TGroupLog::SyncLogDesc()
{
    if (LogDesc() == m_logDescBuffered)
        return false;
    return TDBManager(BasesDirOf(this), this).SaveLogDescription() == 0;
}

// ---------------------------------------------------------------------------------------
TGroupLog* TGroupLogs::Find(const QString& logName) const
{
    for (TGroupLog* l : *this)
        if (l->LogName() == logName)
            return l;
    return nullptr;
}

TGroupLog* TGroupLogs::FindOrCreate(const QString& logName, bool* created)
{
    TGroupLog* l = Find(logName);
    if (created)
        *created = !l;
    return l ? l : CreateLog(logName);
}

TGroupLog* TGroupLogs::CreateLog(const QString& logName)
{
    auto* l = new TGroupLog(m_deviceDir, m_group);
    l->SetLogName(logName);
    Add(l);
    return l;
}

void TGroupLogs::SetPath(const QString& deviceDir, bool deep)
{
    m_deviceDir = deviceDir;
    if (deep)
        for (TGroupLog* l : *this)
            l->SetDeviceDir(deviceDir);
}

int TGroupLogs::CountWithData() const
{
    int n = 0;
    for (const TGroupLog* l : *this)
        if (l->MeasCount() > 0)
            ++n;
    return n;
}

int TGroupLogs::CountChecked() const
{
    int n = 0;
    for (const TGroupLog* l : *this)
        if (l->Checked())
            ++n;
    return n;
}

QString TGroupLogs::KeyText(const TCommonItem* item) const { return static_cast<const TGroupLog*>(item)->LogName(); }

// ---------------------------------------------------------------------------------------
TGroup::TGroup(const QString& deviceDir, TDevice* device)
    : m_device(device), m_logs(std::make_unique<TGroupLogs>(deviceDir, this))
{
}

TGroup::~TGroup() = default;

QString TGroup::StructPath() const
{
    if (!m_device)
        return QString::number(m_num);
    return QStringLiteral("%1>%2").arg(m_device->StructPath()).arg(m_num);
}

QString TGroup::Name() const
{
    if (!m_name.isEmpty())
        return m_name;
    const TGroupLog* last = m_logs->Last();
    if (last && last->GroupSettings()->Last())
        return last->GroupSettings()->Last()->Name();
    return _("[Error name!]");
}

QString TGroup::Desc() const
{
    if (!m_desc.isEmpty())
        return m_desc;
    const TGroupLog* last = m_logs->Last();
    if (last && last->GroupSettings()->Last())
        return last->GroupSettings()->Last()->Desc();
    return _("[Error description!]");
}

qint64 TGroup::GroupDiskSize() const
{
    qint64 sum = 0;
    for (const TGroupLog* l : *m_logs)
        sum += l->LogDiskSize();
    return sum;
}

void TGroup::ResetChildren(bool deep) { m_logs->ResetModified(deep); }
bool TGroup::ChildrenModified(bool deep) const { return m_logs->IsModified(deep); }

// ---------------------------------------------------------------------------------------
TGroup* TGroups::Find(int num) const
{
    for (TGroup* g : *this)
        if (g->Num() == num)
            return g;
    return nullptr;
}

TGroup* TGroups::FindOrCreate(int num, bool* created)
{
    TGroup* g = Find(num);
    if (created)
        *created = !g;
    if (g)
        return g;
    g = new TGroup(m_deviceDir, m_device);
    g->SetNum(num);
    Add(g);
    return g;
}

void TGroups::SetPath(const QString& deviceDir, bool deep)
{
    m_deviceDir = deviceDir;
    if (deep)
        for (TGroup* g : *this)
            g->Logs()->SetPath(deviceDir, deep);
}

QString TGroups::KeyText(const TCommonItem* item) const
{
    return QString::number(static_cast<const TGroup*>(item)->Num());
}

int TGroups::LoadGroups(int perGroupLimit, std::unique_ptr<TMainDBManager>* sharedRows)
{
    const QString mainLog = QDir(m_deviceDir).filePath(DeviceMainDbName);
    if (m_deviceDir.isEmpty() || !QFileInfo(mainLog).isFile())
        return 1;
    TDM& dm = DM();

    // One manager of the main database serves every row lookup of this load (and of the
    // caller's further loads when it keeps one).
    std::unique_ptr<TMainDBManager> ownRows;
    std::unique_ptr<TMainDBManager>& rowsHolder = sharedRows ? *sharedRows : ownRows;
    if (!rowsHolder) {
        const QString bases = m_device && m_device->Owner() ? m_device->Owner()->BasesDir()
                                                            : QFileInfo(m_deviceDir).path();
        rowsHolder = std::make_unique<TMainDBManager>(bases);
        rowsHolder->KeepConnection = true;
    }
    TMainDBManager& rows = *rowsHolder;
    QStringList unchecked = rows.GetUncheckedLogNames(m_device ? m_device->SerialNo() : QString());

    struct Row {
        int id, group;
        QString name, start, end, descr;
        bool hasEnd;
    };
    QList<Row> list;
    try {
        AddLogDescrColumn(dm.OpenDevMain(m_deviceDir));
        // Read the whole list first: loading details writes descriptions to this file.
        TSqlQuery q(dm.OpenDevMain(m_deviceDir),
                    QStringLiteral("select * from logs group by log_name order by group_num,log_name desc;"));
        const int cId = q.ColumnIndex("id"), cGroup = q.ColumnIndex("group_num"), cName = q.ColumnIndex("log_name"),
                  cStart = q.ColumnIndex("start_date"), cEnd = q.ColumnIndex("end_date"),
                  cDescr = q.ColumnIndex("descr");  // descr is missing when the file could not be altered
        if (cId < 0 || cGroup < 0 || cName < 0 || cStart < 0)
            throw ESqlError(QStringLiteral("the logs table lacks id, group_num, log_name or start_date"), q.Sql());
        while (q.Next()) {
            const QString name = q.Text(cName);
            if (!IsLogNameForm(name))
                continue;  // only names of the log-name form become folders
            list.append({static_cast<int>(q.Int(cId)), static_cast<int>(q.Int(cGroup)), name, q.Text(cStart),
                         cEnd >= 0 ? q.Text(cEnd) : QString(), cDescr >= 0 ? q.Text(cDescr) : QString(), cEnd >= 0});
        }
    } catch (const ESqlError& e) {
        // A damaged device database is this device's trouble alone: it shows no logs until a
        // download fetches the database again, and every other device loads as usual.
        dm.CloseDevMain();
        AddEventLogEntry(nullptr,
                         QStringLiteral("[%1] ").arg(m_device ? m_device->SerialNo() : QFileInfo(m_deviceDir).fileName()) +
                             _("The log list in \"%1\" could not be read (%2).")
                                 .arg(QDir::toNativeSeparators(mainLog), e.Message()),
                         elcError);
        return 1;
    }
    dm.CloseDevMain();
    if (list.isEmpty())
        return 1;

    const TLogDetailsHandler before = OnBeforeGetLogDetails ? OnBeforeGetLogDetails
                                      : m_device              ? m_device->BeforeDetailsHandler()
                                                              : TLogDetailsHandler();
    const TLogDetailsHandler after = OnAfterGetLogDetails ? OnAfterGetLogDetails
                                     : m_device             ? m_device->AfterDetailsHandler()
                                                            : TLogDetailsHandler();
    const TDetailsSender sender{TDetailsSender::GroupList, QString()};
    ResetModified(false);

    QStringList groupsKept, namesKept;
    QHash<QString, TGroupLog*> existing;  // the logs the group held before this load
    TGroup* group = nullptr;
    int i = 1, j = 1;
    bool load = true;
    for (int r = 0; r < list.size(); ++r) {
        const Row& row = list[r];
        if (r == 0 || row.group != list[r - 1].group) {
            bool created = false;
            group = FindOrCreate(row.group, &created);
            group->ResetModified(false);
            if (created)
                group->SetNum(row.group);
            i = 1;
            j = 1;
            existing.clear();
            for (TGroupLog* l : *group->Logs())
                existing.insert(l->LogName(), l);
        }
        TGroupLogs* logs = group->Logs();
        bool drop = false;
        logs->SetLocked(true);
        // The rows are unique by name, so a name not held before is new (no list search).
        TGroupLog* log = existing.value(row.name);
        const bool created = !log;
        if (created)
            log = logs->CreateLog(row.name);
        log->ResetModified(false);
        try {
            if (created) {
                log->SetNum(row.id);
                log->SetLogName(row.name);
                log->SetCreatedLogTime(ReadTimeStamp(row.start));
                log->SetLogDescBuffered(row.descr);
                log->SetLogDesc(log->LogDescBuffered());
            }
            if (!log->LogFinished() && row.hasEnd && row.end != QLatin1String("NULL")) {
                const TDateTime end = ReadTimeStamp(row.end);
                if (end != 0) {
                    log->SetFinishedLogTime(end);
                    log->SetLogFinished(true);
                }
            }
            if (log->Checked() && unchecked.contains(row.name)) {
                log->SetChecked(false);
                unchecked.removeAll(row.name);
            }
            // The newest log of a group is always loaded; further logs without details are
            // loaded newest first up to the limit. An unfinished log with samples behind a
            // newer one keeps the decision made for the log before it.
            if (i == 1) {
                load = true;
            } else if (log->LogFinished() || log->MeasCount() == 0) {
                load = log->Checked() && j <= perGroupLimit && log->MeasCount() == 0;
                if (load)
                    ++j;
            }
            if (load) {
                if (before)
                    before(sender, log);
                if (log->LoadDetails(&rows) != 0)
                    drop = true;
                if (after)
                    after(sender, log);
                if (log->Parts()->Count() == 0)
                    drop = true;
            }
        } catch (const std::exception&) {
            drop = true;
        }
        if (drop) {
            logs->Remove(log);
        } else {
            namesKept << row.name;
            logs->Commit();
        }
        logs->SetLocked(false);
        ++i;
        if (r + 1 == list.size() || list[r + 1].group != row.group) {
            logs->DeleteMissing(namesKept);
            namesKept.clear();
            if (logs->Count() > 0) {
                if (const TGroupSettings* gs = logs->First()->GroupSettings()->Last()) {
                    group->SetName(gs->Name());
                    group->SetDesc(gs->Desc());
                }
                rows.LoadGroup(group);
                groupsKept << QString::number(row.group);
            } else {
                Remove(group);
                group = nullptr;
            }
        }
    }
    DeleteMissing(groupsKept);
    return 0;
}
