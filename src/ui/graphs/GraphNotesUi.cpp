/*
 * Carries a note from a click on the graph to the notes database and back onto the chart. A cursor
 * hit becomes a TNoteCursor, PlanNoteEdit turns that into a question with an add or edit mode, and
 * the dialog's answer becomes the note to save. The database is written first; the graph's own
 * list and the drawing follow after that succeeds, so a failed write leaves the picture as it was.
 * Each database access opens its own TNotesDBManager on the file.
 */
#include "ui/graphs/GraphNotesUi.h"
#include "core/AppSettingsU.h"
#include "core/Translate.h"
#include "core/UserPrompt.h"
#include "storage/NotesDBManager.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/NoteDialogs.h"
#include <QApplication>

namespace {

// Compares position by position, so the same types in another order count as a change. The count
// check comes first because it keeps the index valid for both lists.
bool SameTypes(const TNoteAppearances& a, const TNoteAppearances& b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a.At(i) != b.At(i))
            return false;
    return true;
}

}  // namespace

TGraphNotesUi::TGraphNotesUi(TGraphForm& graph, TAppSettings& settings, IUserPrompt* prompt)
    : QObject(&graph), m_graph(graph), m_settings(settings), m_prompt(prompt)
{
    setObjectName(QStringLiteral("GraphNotesUi"));
    graph.NoteAtCursor = [this](const TGraphCursorHit& hit) { return NoteAtCursor(hit); };
    // Adding and editing share one handler: PlanNoteEdit finds out from the hit which of the two
    // it is.
    graph.OnNoteAdd = [this](const TGraphCursorHit& hit) { EditNoteAt(hit); };
    graph.OnNoteEdit = [this](const TGraphCursorHit& hit) { EditNoteAt(hit); };
    graph.OnNoteDelete = [this](const TGraphCursorHit& hit) { DeleteNoteAt(hit); };
}

QString TGraphNotesUi::NotesFile() const { return NotesFileOf(m_graph.LogDataConst(), m_settings.RefsDir()); }

TNoteCursor TGraphNotesUi::CursorOf(const TGraphCursorHit& hit) const
{
    TNoteCursor c;
    c.PointIndex = hit.PointIndex;
    c.HitChannel = hit.Channel;
    // Without a data point there is nothing to measure from, so both fields keep their defaults.
    if (hit.PointIndex >= 0) {
        c.NearestChannel = m_graph.Chart()->NearestChannel(hit.Pos, hit.PointIndex);
        c.BoxMark = m_graph.Chart()->NoteMarkAt(hit.Pos);
    }
    return c;
}

bool TGraphNotesUi::NoteAtCursor(const TGraphCursorHit& hit) const
{
    const TChartDescription& d = m_graph.ChartMan().Description();
    if (d.Notes.empty())
        return false;
    return NoteMarkAtCursor(d, CursorOf(hit)) >= 0;
}

bool TGraphNotesUi::RunNoteDialog(const TNoteEditPlan& plan, TNoteAnswer& answer)
{
    if (AskNote)
        return AskNote(plan, answer);
    TCustomNoteForm dlg(m_settings, plan.EditMode, m_prompt, &m_graph);
    dlg.SetQuestion(plan.Question);
    // An existing note keeps its channel, so edit mode fills in type and text and leaves the
    // channel choices unset.
    if (plan.EditMode) {
        dlg.SelectTypeID(plan.Note.NoteApprID);
        dlg.SetText(plan.Note.Text);
    } else {
        dlg.SetChoices(plan.ForChannelText, plan.ForChannelEnabled, plan.ForAllText, plan.ForAllEnabled,
                       plan.ForAllChosen);
    }
    if (dlg.exec() != QDialog::Accepted)
        return false;
    answer.ForAllChannels = dlg.ForAllChannels();
    answer.TypeID = dlg.TypeID();
    answer.Text = dlg.Text();
    return true;
}

void TGraphNotesUi::EditNoteAt(const TGraphCursorHit& hit)
{
    const QString file = NotesFile();
    const TReportDataset* samples = m_graph.SamplesQuery();
    if (file.isEmpty() || !samples)
        return;
    // A lookup that throws counts as "no such note", and planning goes on as for a new one.
    auto find = [&file](qint64 sampleID, int chanID) -> std::optional<TGraphNote> {
        try {
            return TNotesDBManager(file).FindNote(sampleID, chanID);
        } catch (const std::exception&) {
            return std::nullopt;  // added anew in its place
        }
    };
    TNoteEditPlan plan;
    if (!PlanNoteEdit(m_graph.ChartMan().Description(), *samples, *m_graph.LogData().Channels(), CursorOf(hit), find, plan))
        return;
    // Copied before the dialog opens, since its types editor writes straight into the settings'
    // list.
    TNoteAppearances typesBefore;
    typesBefore.Assign(m_settings.NoteAppearances);
    TNoteAnswer answer;
    const bool ok = RunNoteDialog(plan, answer);
    // The types editor of the dialog may have changed how every note looks.
    if (!SameTypes(typesBefore, m_settings.NoteAppearances))
        RedrawNotesOfAllGraphs();
    // Tested after the redraw: cancelling the note does not take back types already accepted in
    // the editor.
    if (!ok)
        return;
    // A new note for one channel needs a channel to belong to; a negative source ID means that
    // there is none.
    if (!plan.EditMode && !answer.ForAllChannels && plan.ChannelSrcID < 0)
        return;
    const TGraphNote note = NoteFromPlan(plan, answer.ForAllChannels, answer.TypeID, answer.Text);
    try {
        TNotesDBManager(file).SaveNote(note);
    } catch (const std::exception& e) {
        (m_prompt ? *m_prompt : UserPrompt()).ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return;
    }
    PutNote(m_graph.Notes(), note);
    Changed(note.SampleID, note.ChanID);
}

void TGraphNotesUi::DeleteNoteAt(const TGraphCursorHit& hit)
{
    const TChartDescription& d = m_graph.ChartMan().Description();
    const int m = NoteMarkAtCursor(d, CursorOf(hit));
    const QString file = NotesFile();
    if (m < 0 || file.isEmpty())
        return;
    // The key is copied out by value, so it does not depend on the description while the note is
    // erased and redrawn.
    const qint64 sampleID = d.Notes[static_cast<size_t>(m)].SampleID;
    const int chanID = d.Notes[static_cast<size_t>(m)].ChanID;
    try {
        TNotesDBManager(file).DeleteNote(sampleID, chanID);
    } catch (const std::exception& e) {
        (m_prompt ? *m_prompt : UserPrompt()).ShowMessage(_("Error"), QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return;
    }
    EraseNote(m_graph.Notes(), sampleID, chanID);
    Changed(sampleID, chanID);
}

void TGraphNotesUi::Changed(qint64 sampleID, int chanID)
{
    m_graph.ChartMan().RedrawNote(sampleID, chanID);
    m_graph.Chart()->replot();
}

void TGraphNotesUi::RedrawNotesOfAllGraphs()
{
    // Goes through all widgets and not just top-level ones, because a graph docked in a tab is a
    // child widget.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* g = qobject_cast<TGraphForm*>(w)) {
            g->ChartMan().RedrawNotes();
            g->Chart()->replot();
        }
}
