/*
 * Turns a cursor position over a graph into what a note dialog offers, and the dialog's answer
 * into a note. The mark lookup tells whether a note is already there; PlanNoteEdit uses it to
 * choose between editing that note and offering a new one, and NoteFromPlan turns the plan and the
 * user's choice into the record. Nothing is saved here: stored notes are read through the
 * callback, and NotesFileOf only names their file.
 */
#include "graphs/NoteEditing.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "graphs/ChartMan.h"
#include "graphs/GraphLogData.h"
#include "graphs/LogReference.h"
#include "reports/ReportDataset.h"
#include "storage/LogDbSchema.h"
#include <QDir>
#include <algorithm>

int NoteMarkOf(const TChartDescription& desc, int series, int pointIndex)
{
    const std::vector<TNoteMark>& marks = desc.Notes;
    // The binary search needs Notes sorted by ascending PointIndex. Several marks can share a
    // point, so the run of equal points is then scanned for the series.
    auto it = std::lower_bound(marks.begin(), marks.end(), pointIndex,
                               [](const TNoteMark& m, int p) { return m.PointIndex < p; });
    for (; it != marks.end() && it->PointIndex == pointIndex; ++it)
        if (it->Series == series)
            return static_cast<int>(it - marks.begin());
    return -1;
}

int NoteMarkAtCursor(const TChartDescription& desc, const TNoteCursor& cursor)
{
    if (cursor.BoxMark >= 0 && cursor.BoxMark < static_cast<int>(desc.Notes.size()))
        return cursor.BoxMark;
    if (cursor.PointIndex < 0)
        return -1;
    // Series numbers are channel indexes plus one: a hit on channel 2 looks for series 3, while no
    // hit looks for series 0, the mark for all channels.
    return NoteMarkOf(desc, cursor.HitChannel >= 0 ? cursor.HitChannel + 1 : 0, cursor.PointIndex);
}

bool PlanNoteEdit(const TChartDescription& desc, const TReportDataset& samples, const TChannels& channels,
                  const TNoteCursor& cursor, const std::function<std::optional<TGraphNote>(qint64, int)>& find,
                  TNoteEditPlan& plan)
{
    plan = TNoteEditPlan();
    const int a = cursor.PointIndex;
    // The point indexes both desc.Times and the sample rows, so it must lie within both. On false
    // the plan holds its defaults.
    if (a < 0 || a >= desc.PointCount || a >= samples.RowCount())
        return false;
    const int present = NoteMarkAtCursor(desc, cursor);
    // The target: the note whose box holds the cursor (a click in a box edits that note, even
    // over another channel's point), else the channel hit at a, else the note present, else
    // point a for all channels.
    int point = a;
    int chanID = -1;
    // Comparing with present also rejects a BoxMark outside Notes, since NoteMarkAtCursor does not
    // return it.
    const bool inBox = cursor.BoxMark >= 0 && present == cursor.BoxMark;
    if (!inBox && cursor.HitChannel >= 0 && cursor.HitChannel < channels.Count()) {
        chanID = channels.Items(cursor.HitChannel)->SrcID();
    } else if (present >= 0) {
        // The note's box may cover a point other than the one it belongs to, so the stored note is
        // looked up by the mark's own point and channel.
        point = desc.Notes[static_cast<size_t>(present)].PointIndex;
        chanID = desc.Notes[static_cast<size_t>(present)].ChanID;
    }
    plan.PointIndex = a;
    plan.SampleID = samples.Id(point);
    plan.ChanID = chanID;
    if (present >= 0 && find) {
        if (std::optional<TGraphNote> n = find(plan.SampleID, chanID)) {
            plan.EditMode = true;
            plan.Note = *n;
        }
    }
    // A channel that was hit goes before one that is merely nearest.
    const int nearest = cursor.HitChannel >= 0 ? cursor.HitChannel : cursor.NearestChannel;
    if (!plan.EditMode) {
        // A note that could not be read is added anew in its place.
        plan.SampleID = samples.Id(a);
        if (nearest >= 0 && nearest < channels.Count()) {
            plan.ChannelSrcID = channels.Items(nearest)->SrcID();
            // A place that already has a mark is not offered for a new note; the same holds for
            // all channels below.
            plan.ForChannelEnabled = NoteMarkOf(desc, nearest + 1, a) < 0;
        }
        plan.ForAllEnabled = NoteMarkOf(desc, 0, a) < 0;
        // Without a channel hit the dialog starts on all channels, with one on the channel. The
        // two checks below move the start to the other item when this one is disabled and the
        // other is not.
        plan.ForAllChosen = cursor.HitChannel < 0;
        // The choice never starts on a disabled item.
        if (plan.ForAllChosen && !plan.ForAllEnabled && plan.ForChannelEnabled)
            plan.ForAllChosen = false;
        if (!plan.ForAllChosen && !plan.ForChannelEnabled && plan.ForAllEnabled)
            plan.ForAllChosen = true;
    }
    // The time of point a to 0.1 s: "zzz" with its last two digits dropped.
    const QString time = FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), desc.Times[static_cast<size_t>(a)]) +
                         TFormatSettings::System().DecimalSeparator +
                         FormatDateTime(QStringLiteral("zzz"), desc.Times[static_cast<size_t>(a)]);
    // Cutting two characters truncates and does not round: milliseconds 587 leave the digit 5.
    plan.Question = _("Create note at %s").replace(QStringLiteral("%s"), time.left(time.size() - 2));
    if (nearest >= 0 && nearest < channels.Count()) {
        const TChannel* ch = channels.Items(nearest);
        plan.ForChannelText =
            _("for channel") + QStringLiteral(" \"%1 (%2)\"").arg(ch->Name()).arg(ch->Num() + 1);
    } else {
        plan.ForChannelText = _("for channel");
    }
    plan.ForAllText = _("for all channels");
    return true;
}

TGraphNote NoteFromPlan(const TNoteEditPlan& plan, bool forAllChannels, int typeID, const QString& text)
{
    TGraphNote n;
    n.SampleID = plan.SampleID;
    // When editing, forAllChannels is ignored and the note stays with its channel; the time stamp
    // is renewed in both modes.
    n.ChanID = plan.EditMode ? plan.ChanID : (forAllChannels ? -1 : plan.ChannelSrcID);
    n.TimeStamp = Now();
    n.NoteType = 1;
    n.NoteApprID = typeID;
    n.Value = 0;
    n.Text = text;
    return n;
}

QString NotesFileOf(const TGraphLogData& data, const QString& refsDir)
{
    if (data.IsLog())
        return QDir(data.Log()->DevLogConfDir()).filePath(QString::fromLatin1(LogSettingsDbName));
    if (data.IsReference())
        return QDir(refsDir).filePath(data.Reference()->Filename);
    return QString();
}
