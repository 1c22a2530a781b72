/*
 * Keeps an ordered list of note looks in one vector whose slot 0 is the built-in default, made by
 * the constructor. Apart from Assign, which copies the whole vector, changes work from index 1
 * upwards, and that keeps slot 0 in place. Insertion goes by ID, and MergeFrom builds on it to
 * bring an edited copy back. Lookups are linear scans, with slot 0 as the fallback for an unknown
 * ID.
 */
#include "graphs/NoteAppearances.h"
#include "core/Translate.h"
#include <QStringList>
#include <algorithm>

QString TNoteAppearance::OffsetText() const { return QStringLiteral("%1;%2").arg(OffsetX).arg(OffsetY); }

// Only the first ';' splits the text: "12;-5" gives 12 and -5, "12" gives 12 and 0, and "1;2;3"
// gives 1 and 0 because "2;3" is not a number.
void TNoteAppearance::SetOffsetText(const QString& text)
{
    const int sep = text.indexOf(QLatin1Char(';'));
    const QString x = sep < 0 ? text : text.left(sep);
    const QString y = sep < 0 ? QString() : text.mid(sep + 1);
    bool ok = false;
    OffsetX = x.trimmed().toInt(&ok);
    if (!ok)
        OffsetX = 0;
    OffsetY = y.trimmed().toInt(&ok);
    if (!ok)
        OffsetY = 0;
}

// Covers all ten fields; a new field has to be added here too, or changes to it go unnoticed.
bool TNoteAppearance::operator==(const TNoteAppearance& o) const
{
    return ID == o.ID && Name == o.Name && Shape == o.Shape && BorderW == o.BorderW && BorderRnd == o.BorderRnd &&
           LineColor == o.LineColor && BkColor == o.BkColor && FontColor == o.FontColor && OffsetX == o.OffsetX &&
           OffsetY == o.OffsetY;
}

TNoteAppearances::TNoteAppearances()
{
    TNoteAppearance def;
    def.ID = 0;
    m_items.push_back(def);
    RetranslateDefault();
}

void TNoteAppearances::RetranslateDefault() { m_items.front().Name = _("(default)"); }

// The pointer leads into the vector, so an insertion or removal can invalidate it.
TNoteAppearance* TNoteAppearances::Editable(int index)
{
    if (index <= 0 || index >= Count())
        return nullptr;
    return &m_items[static_cast<size_t>(index)];
}

void TNoteAppearances::Assign(const TNoteAppearances& other) { m_items = other.m_items; }

void TNoteAppearances::MergeFrom(const TNoteAppearances& edited)
{
    // Runs backwards so that an erase shifts only entries already visited.
    for (int i = Count() - 1; i >= 1; --i) {
        const int id = At(i).ID;
        if (edited.IndexOfUserID(id) < 1)
            m_items.erase(m_items.begin() + i);
    }
    for (int i = 1; i < edited.Count(); ++i) {
        const TNoteAppearance& item = edited.At(i);
        const int at = IndexOfUserID(item.ID);
        if (at < 1)
            InsertInOrder(item);
        else
            m_items[static_cast<size_t>(at)] = item;
    }
}

void TNoteAppearances::ClearUserTypes() { m_items.resize(1); }

int TNoteAppearances::IndexOfID(int id) const
{
    for (int i = 0; i < Count(); ++i)
        if (At(i).ID == id)
            return i;
    return -1;
}

// Skips slot 0, so MergeFrom can never overwrite or match the default entry.
int TNoteAppearances::IndexOfUserID(int id) const
{
    for (int i = 1; i < Count(); ++i)
        if (At(i).ID == id)
            return i;
    return -1;
}

const TNoteAppearance* TNoteAppearances::FindByID(int id) const
{
    const int i = IndexOfID(id);
    return i < 0 ? nullptr : &At(i);
}

const TNoteAppearance& TNoteAppearances::ByIDOrDefault(int id) const
{
    const TNoteAppearance* a = FindByID(id);
    return a ? *a : Default();
}

int TNoteAppearances::HighestID() const
{
    int highest = m_items.front().ID;
    for (const TNoteAppearance& a : m_items)
        highest = std::max(highest, a.ID);
    return highest;
}

int TNoteAppearances::InsertInOrder(const TNoteAppearance& item)
{
    // With IDs 0, 3, 7 a new ID 5 passes 3, stops at 7 and lands at index 2.
    int at = 1;
    while (at < Count() && At(at).ID <= item.ID)
        ++at;
    m_items.insert(m_items.begin() + at, item);
    return at;
}

bool TNoteAppearances::RemoveAt(int index)
{
    if (index <= 0 || index >= Count())
        return false;
    m_items.erase(m_items.begin() + index);
    return true;
}

QString TNoteAppearances::IDList() const
{
    QStringList ids;
    for (const TNoteAppearance& a : m_items)
        ids << QString::number(a.ID);
    return ids.join(QLatin1Char(','));
}
