#pragma once
#include "graphs/GraphNote.h"
#include <QString>
#include <functional>
#include <optional>

struct TChartDescription;
class TChannels;
class TGraphLogData;
class TReportDataset;

// What the graph window's hit test found at the position of the last mouse press.
struct TNoteCursor {
    int PointIndex = -1;      // the point under the cursor, clamped to the shown points
    int HitChannel = -1;      // the channel within 4 px, or -1
    int NearestChannel = -1;  // the nearest channel with a drawn point at PointIndex, or -1
    int BoxMark = -1;         // the note mark (index into Notes) whose box holds the cursor, or -1
};

// The note present at the cursor, as an index into the description's Notes, or -1: the box
// under the cursor; else, with a channel hit, that channel's mark at the point; else, without,
// the mark for all channels at the point. The same rule picks the note "Delete note" removes.
int NoteMarkAtCursor(const TChartDescription& desc, const TNoteCursor& cursor);
// The mark of one series (0: for all channels, i+1: channel i) at a point, or -1.
int NoteMarkOf(const TChartDescription& desc, int series, int pointIndex);

// What the note dialog offers for a cursor (EditNoteAt): edit the note present, or add one.
struct TNoteEditPlan {
    bool EditMode = false;
    qint64 SampleID = 0;
    int ChanID = -1;           // edit mode: the note's channel (kept on save)
    TGraphNote Note;           // edit mode: the stored note
    int PointIndex = -1;       // where the question's time comes from
    // Add mode: the choice between the nearest channel and all channels.
    int ChannelSrcID = -1;     // SrcID of the nearest channel, -1 when there is none
    bool ForChannelEnabled = false;
    bool ForAllEnabled = true;
    bool ForAllChosen = true;
    QString Question;          // "Create note at 2024-03-05 08:00:01.5"
    QString ForChannelText;    // for channel "Boiler (1)"
    QString ForAllText;        // for all channels
};

// The plan for a cursor; false when no point is shown. find reads a stored note (FindNote of
// the graph's notes file); a note that cannot be read there is added anew in its place.
bool PlanNoteEdit(const TChartDescription& desc, const TReportDataset& samples, const TChannels& channels,
                  const TNoteCursor& cursor, const std::function<std::optional<TGraphNote>(qint64, int)>& find,
                  TNoteEditPlan& plan);

// The note to save after the dialog's OK: the plan's pair (in add mode -1 for all channels or
// the nearest channel's SrcID), saved now, of type typeID, with the text.
TGraphNote NoteFromPlan(const TNoteEditPlan& plan, bool forAllChannels, int typeID, const QString& text);

// The notes file of what a graph shows: the log's "log_settings.db" in its folder, or the
// reference file in the references folder; empty when nothing is shown.
QString NotesFileOf(const TGraphLogData& data, const QString& refsDir);
