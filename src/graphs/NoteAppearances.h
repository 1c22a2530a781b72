#pragma once
#include <QString>
#include <QtGlobal>
#include <vector>

// One note type: how a graph note looks.
struct TNoteAppearance {
    static constexpr quint32 NoColor = 0x1FFFFFFF;          // no colour (blue-green-red values)
    static constexpr quint32 BlackColor = 0x00000000;
    static constexpr quint32 WindowTextColor = 0xFF000008;  // the system's window text colour, resolved when drawn

    int ID = -1;             // 0 is the built-in default type
    QString Name;
    quint8 Shape = 2;        // 0 rectangle, 1 circle, 2 round rectangle, 3 balloon, 4 line
    int BorderW = 1;
    int BorderRnd = 7;       // 0 ... 500
    quint32 LineColor = BlackColor;
    quint32 BkColor = NoColor;   // none: white fading into the channel colour
    quint32 FontColor = WindowTextColor;
    int OffsetX = 0;         // -200 ... 200 pixels
    int OffsetY = 0;

    // The Offset column: "%d;%d", horizontal first.
    QString OffsetText() const;
    // Text before the first ';' and after it, each 0 when it is not a number.
    void SetOffsetText(const QString& text);

    bool operator==(const TNoteAppearance& o) const;
    bool operator!=(const TNoteAppearance& o) const { return !(*this == o); }
};

// The ordered list of note types. The first entry is always the built-in type with ID 0,
// named "(default)" in the present language; it is never stored, edited or removed. The other
// entries follow in ascending ID.
// Thread: main thread. Owned by the application settings; editors work on a copy.
class TNoteAppearances {
public:
    TNoteAppearances();

    int Count() const { return static_cast<int>(m_items.size()); }
    const TNoteAppearance& At(int index) const { return m_items.at(static_cast<size_t>(index)); }
    // Entries after the first may be changed in place; the first stays as it is.
    TNoteAppearance* Editable(int index);
    const TNoteAppearance& Default() const { return m_items.front(); }

    void Assign(const TNoteAppearances& other);
    // Takes over an edited copy: entries (after the first) missing from it are removed, its
    // unknown IDs are inserted in ID order, known ones are overwritten.
    void MergeFrom(const TNoteAppearances& edited);
    void ClearUserTypes();  // all but the first

    int IndexOfID(int id) const;  // -1 when missing
    const TNoteAppearance* FindByID(int id) const;
    // The type with this ID, or the default one when it no longer exists.
    const TNoteAppearance& ByIDOrDefault(int id) const;
    int HighestID() const;
    // Inserts after the entries with an equal or lower ID (never before the first); returns the index.
    int InsertInOrder(const TNoteAppearance& item);
    bool RemoveAt(int index);  // false for the first entry or a bad index
    // "0,3,7": the IDs of all entries, the first included.
    QString IDList() const;

    // Gives the default type its name in the present language again.
    void RetranslateDefault();

private:
    int IndexOfUserID(int id) const;  // searched after the first entry; -1 when missing
    std::vector<TNoteAppearance> m_items;
};
