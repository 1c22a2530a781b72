/*
 * Decides how a graph note is drawn and keeps a list of notes in order. MakeNoteMark turns a note,
 * its looked-up appearance and a channel colour into a complete mark, using the BGR helpers for
 * the fill. PutNote, EraseNote and FindNoteIn share one binary search over SampleID and ChanID, so
 * the vector they get must already be sorted by that pair; PutNote and EraseNote leave it sorted.
 */
#include "graphs/GraphNote.h"
#include "core/FormatU.h"
#include <QColor>
#include <algorithm>

// TimeStamp and the exact double Value count too, so two notes with the same text saved at
// different times are not equal.
bool TGraphNote::operator==(const TGraphNote& o) const
{
    return SampleID == o.SampleID && ChanID == o.ChanID && TimeStamp == o.TimeStamp && NoteType == o.NoteType &&
           NoteApprID == o.NoteApprID && Value == o.Value && TextFocused == o.TextFocused && Text == o.Text;
}

// Masks each part to its low byte, so 256 becomes 0 instead of spilling into the next colour.
quint32 BgrOf(int red, int green, int blue)
{
    return static_cast<quint32>(red & 0xFF) | (static_cast<quint32>(green & 0xFF) << 8) |
           (static_cast<quint32>(blue & 0xFF) << 16);
}

static QColor ToQColor(quint32 bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

quint32 BgrWithLuminance(quint32 bgr, int L)
{
    const QColor c = SetLuminance(ToQColor(bgr), L);
    return BgrOf(c.red(), c.green(), c.blue());
}

int BgrLuminance(quint32 bgr)
{
    const int r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    const int cMax = std::max({r, g, b});
    const int cMin = std::min({r, g, b});
    // Adding 255, half the divisor, rounds to the nearest step: white gives (510 * 240 + 255) /
    // 510 = 240, pure red (255 * 240 + 255) / 510 = 120.
    return ((cMax + cMin) * 240 + 255) / (2 * 255);
}

TNoteMark MakeNoteMark(const TGraphNote& note, int series, int pointIndex, quint32 channelColor,
                       const TNoteAppearances& types)
{
    const TNoteAppearance& a = types.ByIDOrDefault(note.NoteApprID);
    const int s = a.Shape;
    TNoteMark m;
    m.Series = series;
    m.PointIndex = pointIndex;
    m.SampleID = note.SampleID;
    m.ChanID = note.ChanID;
    m.Shape = a.Shape;
    m.PlainLine = s == 3 || s == 4;
    m.ArrowSize = 6;
    m.ArrowColor = a.LineColor;
    m.BorderColor = a.LineColor;
    m.Balloon = TNoteMark::UpLeft;
    m.BorderRound = a.BorderRnd;
    m.BorderWidth = a.BorderW;
    m.PointerWidth = s == 4 ? a.BorderW : 1;
    m.PointerColor = s == 3 ? TNoteAppearance::NoColor : a.LineColor;
    m.GradientSteps = 10;
    if (a.BkColor == TNoteAppearance::NoColor) {
        m.Gradient = true;
        m.FillStart = BgrOf(255, 255, 255);
        // Without a channel colour the box fades into light grey.
        const quint32 towards = channelColor == TNoteAppearance::NoColor ? BgrOf(128, 128, 128) : channelColor;
        m.FillEnd = BgrWithLuminance(towards, 220);
    } else {
        m.Gradient = false;
        m.FillStart = a.BkColor;
        m.FillEnd = a.BkColor;
    }
    m.FontName = QStringLiteral("Tahoma");
    m.FontHeightPx = 11;
    m.FontColor = a.FontColor;
    m.WordWrap = true;
    m.Visible = true;
    const int baseX = s == 3 ? -6 : 7;
    const int baseY = s == 3 ? 4 : 15;
    m.OffsetX = baseX + a.OffsetX;
    m.OffsetY = baseY + a.OffsetY;
    m.Text = note.Text;
    if (note.ChanID == -1) {
        // A note for all channels hangs below the point.
        m.PlainLine = true;
        m.Balloon = TNoteMark::DownLeft;
        // Shape 4 keeps the pointer width taken from its border.
        if (s != 4)
            m.PointerWidth = 2;
        m.Italic = true;
        m.OffsetX -= 3;
        // Works from the unflipped sum, not from m.OffsetY: base 15 with a type offset of 5 gives
        // 20 for a channel note and -44 here.
        m.OffsetY = -(baseY + a.OffsetY) - 24;
    }
    return m;
}

namespace {

// Finds the first note whose pair is not below the key, which is also the place to insert it. For
// one sample the note for all channels (-1) comes before channel 0.
TGraphNotes::iterator LowerBoundOf(TGraphNotes& notes, qint64 sampleID, int chanID)
{
    return std::lower_bound(notes.begin(), notes.end(), std::make_pair(sampleID, chanID),
                            [](const TGraphNote& n, const std::pair<qint64, int>& key) {
                                return std::make_pair(n.SampleID, n.ChanID) < key;
                            });
}

}  // namespace

void PutNote(TGraphNotes& notes, const TGraphNote& note)
{
    auto it = LowerBoundOf(notes, note.SampleID, note.ChanID);
    if (it != notes.end() && it->SampleID == note.SampleID && it->ChanID == note.ChanID)
        *it = note;
    else
        notes.insert(it, note);
}

bool EraseNote(TGraphNotes& notes, qint64 sampleID, int chanID)
{
    auto it = LowerBoundOf(notes, sampleID, chanID);
    if (it == notes.end() || it->SampleID != sampleID || it->ChanID != chanID)
        return false;
    notes.erase(it);
    return true;
}

const TGraphNote* FindNoteIn(const TGraphNotes& notes, qint64 sampleID, int chanID)
{
    // The cast only lets the shared search take a const list; nothing is written. The returned
    // pointer goes into the vector, so a later PutNote or EraseNote can invalidate it.
    auto it = LowerBoundOf(const_cast<TGraphNotes&>(notes), sampleID, chanID);
    if (it == notes.end() || it->SampleID != sampleID || it->ChanID != chanID)
        return nullptr;
    return &*it;
}
