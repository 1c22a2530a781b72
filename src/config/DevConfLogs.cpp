// The configuration model: logs, groups and their lists.
#include "config/DevConfLst.h"
#include "config/DevConfPaths.h"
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

using DevConf::ChildDir;

// ---------------------------------------------------------------------------------------
TGroupLog::TGroupLog(const QString& deviceDir, TGroup* group)
    : m_group(group), m_deviceDir(deviceDir), m_parts(std::make_unique<TParts>()),
      m_channels(std::make_unique<TChannels>(this)), m_groupSettings(std::make_unique<TGroupSettingsLst>())
{
}

namespace {
// A static inside the function is built on first use, so it does not depend on the order in which
// other globals are set up. The lists serve only as keys here and are not dereferenced.
std::map<const TDevices*, std::function<void(const TGroupLog*)>>& LogFreeingObservers()
{
    static std::map<const TDevices*, std::function<void(const TGroupLog*)>> observers;
    return observers;
}
}  // namespace

// Each device list has at most one observer, and a second call replaces it. An entry stays until
// an empty observer is passed for the same list.
void SetLogFreeingObserver(const TDevices* devices, std::function<void(const TGroupLog*)> observer)
{
    if (observer)
        LogFreeingObservers()[devices] = std::move(observer);
    else
        LogFreeingObservers().erase(devices);
}

// The observer is called before the members are destroyed, so it can still read the parts,
// channels and name. It must not throw, since that would end the program from inside a destructor,
// nor keep the pointer. Logs without a device are not reported.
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
    // Log "L" in a group with path "A>2" gives "A>2>L". Passing both texts to one arg call keeps a
    // percent sign in the first from being taken for a placeholder.
    return QStringLiteral("%1>%2").arg(m_group->StructPath(), m_logName);
}

// The log's folder is derived from the device folder and the log name, so this setter and
// SetLogName both have to rebuild it. Until one of them has run it is empty, and LoadDetails
// returns 1.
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

// The group's setting overrides the log's own, unless it is grayed and so leaves the choice to
// each log.
bool TGroupLog::CommonScale() const
{
    if (!m_group || m_group->CommonScale() == cbGrayed)
        return m_commonScale;
    return m_group->CommonScale() == cbChecked;
}

// Gives the base period, or -1 if none applies: there are no settings, the mode uses no period, or
// the mode follows a channel and no base trigger is set.
double TGroupLog::LogPeriod() const
{
    const TGroupSettings* g = m_groupSettings->Last();
    if (!g)
        return -1;
    if (g->LogMode() == lmAlways || (g->LogMode() == lmFromChannel && g->ChanBaseTrigger() >= 0))
        return g->LogPeriod();
    return -1;
}

// The alternative period exists only when logging follows a channel and an alternative trigger is
// set; otherwise the result is -1.
double TGroupLog::LogPeriodAlt() const
{
    const TGroupSettings* g = m_groupSettings->Last();
    if (!g)
        return -1;
    if (g->LogMode() == lmFromChannel && g->ChanAltTrigger() >= 0)
        return g->LogPeriodAlt();
    return -1;
}

// Values of 0 and below, such as the -1 for no period, are passed over: 10, 2 and 0 give 2. With
// no usable value the result is infinity, so callers must expect it.
double TGroupLog::GetLogMinPeriod() const
{
    double r = std::numeric_limits<double>::infinity();
    for (double v : {LogPeriod(), LogPeriodAlt(), m_logMinPeriodFromData})
        if (v > 0 && v < r)
            r = v;
    return r;
}

// The counterpart of the minimum: 10, 2 and 0 give 10, and no usable value gives minus infinity.
double TGroupLog::GetLogMaxPeriod() const
{
    double r = -std::numeric_limits<double>::infinity();
    for (double v : {LogPeriod(), LogPeriodAlt(), m_logMaxPeriodFromData})
        if (v > 0 && v > r)
            r = v;
    return r;
}

// Without parts both the start and the end are 0.
TDateTime TGroupLog::StartLogTimeMeas() const { return m_parts->First() ? m_parts->First()->FirstTime() : 0; }
TDateTime TGroupLog::EndLogTimeMeas() const { return m_parts->Last() ? m_parts->Last()->LastTime() : 0; }

// Worked out from the sample IDs at both ends, not by adding up the parts: a first ID of 101 and a
// last of 350 give 250. This relies on the parts being in ID order.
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

// Does not look for an existing log of that name, so the caller has to know there is none. The
// name is set before the log is added, as it is the list's key and also gives the log its folder.
TGroupLog* TGroupLogs::CreateLog(const QString& logName)
{
    auto* l = new TGroupLog(m_deviceDir, m_group);
    l->SetLogName(logName);
    Add(l);
    return l;
}

// Without the deep flag only logs created later get the new folder; those already held keep
// theirs.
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

// Must match the names LoadGroups gathers for DeleteMissing.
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

// A name set on the group comes first, then the one in the last log's settings, then a visible
// placeholder.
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

// The number is set before the group is added because it is the key of the list.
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

// The new folder is used for groups made later and for finding the device's database in
// LoadGroups. With the deep flag it also goes through each group to its logs, which rebuild their
// own folders.
void TGroups::SetPath(const QString& deviceDir, bool deep)
{
    m_deviceDir = deviceDir;
    if (deep)
        for (TGroup* g : *this)
            g->Logs()->SetPath(deviceDir, deep);
}

// LoadGroups passes group numbers to DeleteMissing as plain decimal text, so the key has to be
// written the same way.
QString TGroups::KeyText(const TCommonItem* item) const
{
    return QString::number(static_cast<const TGroup*>(item)->Num());
}
