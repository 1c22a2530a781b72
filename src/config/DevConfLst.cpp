// The configuration model: names, items and lists, group settings, parts, log names.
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

// ---------------------------------------------------------------------------------------
bool IsPlainFolderName(const QString& name)
{
    // "." and ".." are refused by name because they contain no forbidden character and would pass
    // the loop below.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    static const QString forbidden = QStringLiteral("/\\:<>\"|?*");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return false;
    return true;
}

// Checks the form only: digits may spell an impossible date, so month 13 still passes.
bool IsLogNameForm(const QString& name)
{
    // "g" + digits + "_yyyy_mm_dd_hh_nn_ss" (checked by hand: the loader asks for every row)
    static const char tail[] = "_dddd_dd_dd_dd_dd_dd";
    const int n = static_cast<int>(name.size());
    const int tailLen = static_cast<int>(sizeof(tail)) - 1;
    // The shortest accepted name has 22 characters: 'g', one group digit and the 20-character
    // tail.
    if (n < tailLen + 2 || name[0] != QLatin1Char('g'))
        return false;
    for (int i = 1; i < n - tailLen; ++i)
        if (!name[i].isDigit() || name[i].unicode() > '9')
            return false;
    for (int i = 0; i < tailLen; ++i) {
        // The tail is matched from the end of the name, so the group number may have any length.
        // In "g12_2024_03_05_14_07_09" (23 characters) it starts at index 3.
        const QChar c = name[n - tailLen + i];
        if (tail[i] == '_' ? c != QLatin1Char('_') : (c.unicode() < '0' || c.unicode() > '9'))
            return false;
    }
    return true;
}

namespace DevConf {

QString ChildDir(const QString& parent, const QString& name, bool allowed)
{
    // An empty result means "no folder" and carries down, since a child of an empty parent is
    // empty too. Without this test QDir would take an empty parent as the working directory.
    if (parent.isEmpty() || !allowed)
        return QString();
    return QDir(parent).filePath(name);
}

}  // namespace DevConf

// ---------------------------------------------------------------------------------------
void TCommonItem::ResetModified(bool deep)
{
    m_modified = false;
    // The children are reached through a virtual hook that does nothing here, so an item without
    // children only clears its own flag.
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
    // Items are deleted directly rather than through Release, because a virtual call made in this
    // destructor would no longer reach a derived class's override.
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

// An index outside the list makes at() throw before anything has changed.
void TCommonItemList::Delete(int index)
{
    TCommonItem* item = m_items.at(static_cast<size_t>(index));
    // The pointer leaves the list before Release runs, so the list never holds an item that has
    // already been destroyed.
    m_items.erase(m_items.begin() + index);
    Release(item);
    MarkModified();
}

void TCommonItemList::Clear()
{
    // Going from the back means no remaining items have to shift. Each removal still passes
    // through Release and marks the list, while an empty list stays unmarked.
    while (!m_items.empty())
        Delete(Count() - 1);
}

// While the list is locked, changes collect in m_pending and Modified() keeps the value it had
// when the lock was set.
void TCommonItemList::MarkModified()
{
    if (m_locked)
        m_pending = true;
    else
        m_modified = true;
}

void TCommonItemList::ResetModified(bool deep)
{
    // Under a lock only the pending mark is cleared; the items below are reset regardless of the
    // lock.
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
    // The pending mark starts from the current one, so a list already modified before the lock is
    // still modified after unlocking, unless it is reset in between.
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

// Keys are compared as text, so they must be written exactly as KeyText writes them: "3" keeps
// part 3, "03" does not. An empty key list removes every item.
void TCommonItemList::DeleteMissing(const QStringList& keys)
{
    const QSet<QString> keep(keys.begin(), keys.end());
    // Counting down keeps the indexes of the unvisited items valid after a deletion.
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
    // The "::" is needed because the member of the same name hides the free function with three
    // parameters.
    return ::NextPlannedDownload(m_netDLPlan, time, text);
}

// LastDLTime and Flags are not copied, so the target keeps its own. A null source changes nothing.
void TCommonDevice::Assign(const TCommonDevice* other)
{
    if (!other)
        return;
    SetDevID(other->m_devID);
    // This call is virtual, so a derived device does its own serial-change work here, before the
    // name and network fields are copied.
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
    // These four fields have no setters; they are copied directly and do not mark the device as
    // modified.
    m_proposedName = other->m_proposedName;
    m_deviceDomain = other->m_deviceDomain;
    m_deviceIP = other->m_deviceIP;
    m_devicePort = other->m_devicePort;
    SetHasLogs(other->m_hasLogs);
    SetDownloading(other->m_downloading);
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
    // The key is set before the item joins the list, so a later search by the same start finds it
    // instead of adding a second one.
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
        // Finds the first part with a higher number. With parts 1 and 5 present, part 3 goes in
        // before 5, giving 1, 3, 5; part 7 finds none and is appended.
        return static_cast<TPartInfo*>(it)->PartNumber() > partNumber;
    });
    if (pos == m_items.end()) {
        Add(p);
    } else {
        m_items.insert(pos, p);
        // The direct insert bypasses Add, so the list has to be marked here.
        MarkModified();
    }
    return p;
}

QString TParts::KeyText(const TCommonItem* item) const
{
    return QString::number(static_cast<const TPartInfo*>(item)->PartNumber());
}

// ---------------------------------------------------------------------------------------
QString TLogNameConverter::GroupNumText() const { return m_name.left(m_name.size() - 20).mid(1); }

// For "g12_2024_03_05_14_07_09" the last 19 characters are "2024_03_05_14_07_09"; skipping the
// century leaves "24_03_05", which becomes "240305".
QString TLogNameConverter::DateText() const { return m_name.right(19).mid(2, 8).remove(QLatin1Char('_')); }

QString TLogNameConverter::TimeText() const { return m_name.right(8).remove(QLatin1Char('_')); }

// Works by fixed positions from the end and does not check the name, so the name should already
// have the form IsLogNameForm accepts. toInt() gives 0 for text that is not a number.
TDateTime TLogNameConverter::ToDateTime() const
{
    const QString r19 = m_name.right(19);
    const QString r8 = m_name.right(8);
    return EncodeDateTime(r19.mid(0, 4).toInt(), r19.mid(5, 2).toInt(), r19.mid(8, 2).toInt(), r8.mid(0, 2).toInt(),
                          r8.mid(3, 2).toInt(), r8.mid(6, 2).toInt(), 0);
}

// "g12_2024_03_05_14_07_09" becomes "12240305/140709", with no separator between group number and
// date.
QString TLogNameConverter::ShortName() const { return GroupNumText() + DateText() + QLatin1Char('/') + TimeText(); }
