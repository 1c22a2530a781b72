#pragma once
#include "core/DateTimeU.h"
#include "graphs/NoteAppearances.h"
#include <QString>
#include <QtGlobal>
#include <vector>

// One graph note: a short text pinned to one sample, for one channel or for all channels.
// A row of the GraphNotes table of a notes file (a log's log_settings.db or a reference file).
struct TGraphNote {
    qint64 SampleID = 0;
    int ChanID = -1;          // SrcID of the channel, -1 for all channels
    TDateTime TimeStamp = 0;  // when the note was last saved
    int NoteType = 1;         // always 1 when written
    int NoteApprID = 0;       // ID of the note type
    double Value = 0;         // always 0 when written
    QString TextFocused;      // always empty when written
    QString Text;

    bool operator==(const TGraphNote& o) const;
};

// The notes of one notes file in the order SampleID, ChanID (as TNotesDBManager::OpenNotes
// reads them). This is the chart's notes data set. Plain value list; any thread that owns it.
using TGraphNotes = std::vector<TGraphNote>;

// How a note mark is drawn: the annotation the graph window puts on a series. Everything the
// window needs is decided here; colours are 0x00BBGGRR values (TNoteAppearance::NoColor for
// none, TNoteAppearance::WindowTextColor for the system's window text colour).
struct TNoteMark {
    enum TBalloonDirection { UpLeft, DownLeft };

    QString Name = QStringLiteral("NOTE");
    int Series = 0;       // 0 the time series (note for all channels), i+1 for channel i
    int PointIndex = -1;  // -1: the sample is not among the shown rows
    qint64 SampleID = 0;
    int ChanID = -1;

    quint8 Shape = 2;        // 0 rectangle, 1 circle, 2 round rectangle, 3 balloon, 4 line
    bool PlainLine = false;  // true: a plain pointer line, false: an arrow head at the point
    int ArrowSize = 6;
    quint32 ArrowColor = 0;
    quint32 BorderColor = 0;
    int BorderRound = 7;
    int BorderWidth = 1;
    int PointerWidth = 1;
    quint32 PointerColor = 0;
    TBalloonDirection Balloon = UpLeft;

    bool Gradient = true;     // vertical gradient from FillStart to FillEnd, else plain FillStart
    int GradientSteps = 10;
    quint32 FillStart = 0xFFFFFF;
    quint32 FillEnd = 0xFFFFFF;

    QString FontName = QStringLiteral("Tahoma");
    int FontHeightPx = 11;
    quint32 FontColor = TNoteAppearance::WindowTextColor;
    bool Italic = false;
    bool WordWrap = true;
    bool Visible = true;

    // Offsets of the box from the point in the chart's annotation offset convention: a
    // positive y with the up-left balloon puts the box above the point.
    int OffsetX = 0;
    int OffsetY = 0;
    QString Text;
};

// The mark of a note (the rules of DrawNote): its type is the note type with the note's
// NoteApprID, or the default type when that ID no longer exists. channelColor is the channel's
// ChartColor, or TNoteAppearance::NoColor for a note without a channel colour (ChanID -1).
// Any thread.
TNoteMark MakeNoteMark(const TGraphNote& note, int series, int pointIndex, quint32 channelColor,
                       const TNoteAppearances& types);

// Colour helpers for 0x00BBGGRR values.
quint32 BgrOf(int red, int green, int blue);
// The colour with its luminance set to L (0..240), as SetLuminance does.
quint32 BgrWithLuminance(quint32 bgr, int L);
// The luminance (0..240) of a colour.
int BgrLuminance(quint32 bgr);

// Keeping a notes data set in the order SampleID, ChanID after a save or a delete in the window.
// Replaces the note of the same pair or inserts it in order.
void PutNote(TGraphNotes& notes, const TGraphNote& note);
// False when the pair has no note.
bool EraseNote(TGraphNotes& notes, qint64 sampleID, int chanID);
// The note of the pair, or null.
const TGraphNote* FindNoteIn(const TGraphNotes& notes, qint64 sampleID, int chanID);
