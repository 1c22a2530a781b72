// The configuration model: channels.
#include "config/DevConfLst.h"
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
QString GetModeText(int mode)
{
    // -1 has a text of its own, apart from numbers outside the list: -1 gives "(unknown)", 12
    // gives "(undefined)".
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
    // The flag decides, not the text, so a name explicitly set to empty is returned as empty.
    if (m_nameSet)
        return m_name;
    QString n = QStringLiteral("(") + _("Channel");
    // Ids count from 0 and are shown from 1: id 0 gives "(Channel 1)", a negative id just
    // "(Channel)".
    if (m_id >= 0)
        n += QStringLiteral(" %1").arg(m_id + 1);
    return n + QLatin1Char(')');
}

void TCommonChannel::SetName(const QString& v)
{
    // The first call goes through even when the text equals the stored one, since it must raise
    // the flag that Name tests. Later calls with the same name do not mark the channel modified.
    if (m_nameSet && m_name == v)
        return;
    m_nameSet = true;
    m_name = v;
    MarkModified();
}

namespace {
QString LabelValue(const QString& v)
{
    // Drops a prefix from "@" through the first ";": "@x;Open" gives "Open". Without a ";" indexOf
    // returns -1, so mid starts at 0 and the text stays whole.
    if (v.startsWith(QLatin1Char('@')))
        return v.mid(v.indexOf(QLatin1Char(';')) + 1);
    return v;
}
}  // namespace

// The default is translated at each call and never stored, so an unset label follows the current
// translation.
QString TCommonChannel::LabelON() const { return m_labelOnSet ? m_labelOn : _("ON"); }
QString TCommonChannel::LabelOFF() const { return m_labelOffSet ? m_labelOff : _("OFF"); }

void TCommonChannel::SetLabelON(const QString& v)
{
    // Stripped before comparing, so "@x;Open" set over a stored "Open" counts as no change.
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

// The "::" reaches the free function, which this member's name hides. A negative argument stands
// for the channel's own mode.
QString TCommonChannel::GetModeText(int mode) const { return ::GetModeText(mode < 0 ? m_mode : mode); }

void TCommonChannel::Assign(const TCommonChannel* other)
{
    if (!other)
        return;
    SetID(other->m_id);
    SetSrcID(other->m_srcID);
    SetNum(other->m_num);
    // Copies the flag's state rather than the result of Name(), which would turn the fallback
    // "(Channel 1)" into a fixed name. A source without a name takes the name away here too.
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

// The base class is constructed first, so the chart range can start from its high and low values.
// Count() does not yet include this channel, so the first one in a list gets palette index 0.
TChannel::TChannel(TChannels* owner)
    : m_owner(owner), m_chartMax(m_hiValue), m_chartMin(m_loValue),
      m_chartColor(DefaultColor(owner ? owner->Count() : -1))
{
}

quint32 TChannel::DefaultColor(int index)
{
    static const quint32 palette[6] = {0x0000FF, 0x008000, 0xFF0000, 0xFF00FF, 0x3399FF, 0x800080};
    // Without an owner there is no position to derive a colour from, so one is drawn at random.
    // Otherwise the palette repeats: index 6 gets the same colour as index 0.
    if (index < 0)
        return palette[QRandomGenerator::global()->bounded(6)];
    return palette[index % 6];
}

void TChannel::Assign(const TCommonChannel* other)
{
    TCommonChannel::Assign(other);
    // A source that is not a TChannel, or is null, leaves the expression and chart settings as
    // they are.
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
    // Set before Add, so the channel enters the list already carrying the number KeyText returns
    // for it.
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
    // Runs before the source is read, so the source must be another list. A null source leaves
    // this list empty.
    Clear();
    if (!source)
        return;
    for (const TChannel* src : *source) {
        // An empty set means no filter, not an empty selection.
        if (!ids.empty() && !ids.count(src->ID()))
            continue;
        auto* c = new TChannel(this);
        c->Assign(src);
        // Must follow Assign, which copies both ids. Taking ids {4, 9} from channels 4, 7 and 9
        // gives ID 0 with SrcID 4 and ID 1 with SrcID 9.
        if (renumber) {
            c->SetSrcID(src->ID());
            c->SetID(Count());
        }
        Add(c);
    }
}

bool TChannels::SyncFrom(const TChannels* source)
{
    // Equal counts and every source ID found here mean the same set of channels, provided IDs are
    // unique within a list. Order is not compared.
    bool same = source && source->Count() == Count();
    if (same)
        for (const TChannel* src : *source)
            if (!FindByID(src->ID())) {
                same = false;
                break;
            }
    if (same) {
        // Updates the existing objects, so pointers to them stay usable; the lookup cannot fail
        // after the check above. False means the channels were not replaced, though their values
        // may have changed.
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
    // Shown from 1: numbers 0, 1 and 4 give "1, 2, 5".
    for (const TChannel* c : *this)
        parts << QString::number(c->Num() + 1);
    return parts.join(QStringLiteral(", "));
}

QString TChannels::KeyText(const TCommonItem* item) const
{
    // The cast is unchecked, so the item must be a TChannel. The key is the raw number, counted
    // from 0, unlike the text of NumbersText.
    return QString::number(static_cast<const TChannel*>(item)->Num());
}
