// The rules of adding, editing and deleting notes on a graph, on a real log's report: what the
// note dialog offers for a cursor, which note the cursor means, and the marks kept up to date
// one note at a time (they must equal a full rebuild).
#include "GraphTestUtil.h"
#include "core/FormatU.h"
#include "fixtures/TestPaths.h"
#include "graphs/ChartMan.h"
#include "graphs/NoteEditing.h"
#include "storage/LogDbSchema.h"
#include "storage/NotesDBManager.h"
#include <QDir>

namespace {

TDateTime Start0() { return EncodeDateTime(2024, 3, 5, 8, 0, 0, 0); }

TLogLayout Layout()
{
    TLogLayout s;
    s.start = Start0();
    s.channels = 3;
    s.parts = 1;
    s.samplesPerPart = 60;
    s.step = 1.0;
    return s;
}

QStringList Marks(const TChartDescription& d)
{
    QStringList r;
    for (const TNoteMark& m : d.Notes)
        r << QStringLiteral("%1/%2@%3:%4:%5").arg(m.SampleID).arg(m.ChanID).arg(m.PointIndex).arg(m.Series).arg(m.Text);
    return r;
}

class NoteEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loaded = LoadFixtureLog(tmp.path(), Layout(), 0.5);
        ASSERT_TRUE(loaded.log);
        range = LoadReport(meas, *loaded.log, Start0(), AddSeconds(Start0(), 59));
        ASSERT_EQ(meas.qryMeas().RowCount(), 60);
        notesFile = QDir(loaded.log->DevLogConfDir()).filePath(QString::fromLatin1(LogSettingsDbName));
        cm.AssignSamples(&meas.qryMeas());
        cm.AssignNotes(&notes);
        cm.AssignReportRange(&range);
        cm.AssignNoteTypes(&types);
        cm.LogData().SetLog(loaded.log);
    }
    void Save(int row, int chanID, const QString& text)
    {
        TGraphNote n;
        n.SampleID = meas.qryMeas().Id(row);
        n.ChanID = chanID;
        n.Text = text;
        TNotesDBManager(notesFile).SaveNote(n);
    }
    const TChartDescription& Build()
    {
        notes = TNotesDBManager(notesFile).OpenNotes();
        return cm.Rebuild();
    }
    std::optional<TGraphNote> Find(qint64 s, int c) { return TNotesDBManager(notesFile).FindNote(s, c); }
    int Src(int channel) const { return loaded.log->Channels()->Items(channel)->SrcID(); }

    TTestDir tmp;
    TLoadedLog loaded;
    TMeasData meas;
    TReportRange range;
    QString notesFile;
    TGraphNotes notes;
    TNoteAppearances types;
    TChartMan cm;
};

}  // namespace

// What the dialog offers, case by case: add or edit, the pair, the choices and which is chosen.
TEST_F(NoteEditingTest, PlanFollowsTheCursorAndTheNotesThere)
{
    Save(10, -1, "all at 10");
    Save(20, Src(1), "ch1 at 20");
    Save(30, Src(0), "ch0 at 30");
    Save(30, -1, "all at 30");
    const TChartDescription& d = Build();
    ASSERT_EQ(d.Notes.size(), 4u);
    const int boxOfCh1At20 = NoteMarkOf(d, 2, 20);
    ASSERT_GE(boxOfCh1At20, 0);
    auto find = [this](qint64 s, int c) { return Find(s, c); };
    const TReportDataset& ds = meas.qryMeas();

    struct Case {
        const char* what;
        TNoteCursor cursor;
        bool edit;
        qint64 sample;
        int chanID;           // edit: the note's channel
        bool forChannelOn, forAllOn, forAllChosen;
        QString text;         // edit: the note's text
    };
    const Case cases[] = {
        {"empty point, no channel hit", {5, -1, 2, -1}, false, ds.Id(5), -1, true, true, true, ""},
        {"empty point, channel hit", {5, 2, 2, -1}, false, ds.Id(5), -1, true, true, false, ""},
        // A note for all channels at the point: that choice is off, the channel note goes beside it.
        {"all-channels note, channel hit", {10, 0, 0, -1}, false, ds.Id(10), -1, true, false, false, ""},
        {"all-channels note, no hit", {10, -1, 0, -1}, true, ds.Id(10), -1, false, true, true, "all at 10"},
        {"channel note, that channel hit", {20, 1, 1, -1}, true, ds.Id(20), Src(1), false, true, true, "ch1 at 20"},
        // The box of a note, clicked away from its point: that note.
        {"box of a channel note", {25, -1, 0, boxOfCh1At20}, true, ds.Id(20), Src(1), false, true, true, "ch1 at 20"},
        {"box over another channel's point", {25, 2, 2, boxOfCh1At20}, true, ds.Id(20), Src(1), false, true, true, "ch1 at 20"},
        // The nearest channel has a note at the point: only "for all channels" (taken already: edit).
        {"channel note nearby, other hit", {30, 2, 2, -1}, false, ds.Id(30), -1, true, false, false, ""},
        {"no channel drawn", {40, -1, -1, -1}, false, ds.Id(40), -1, false, true, true, ""},
    };
    for (const Case& c : cases) {
        TNoteEditPlan plan;
        ASSERT_TRUE(PlanNoteEdit(d, ds, *cm.LogData().Channels(), c.cursor, find, plan)) << c.what;
        EXPECT_EQ(plan.EditMode, c.edit) << c.what;
        EXPECT_EQ(plan.SampleID, c.sample) << c.what;
        if (c.edit) {
            EXPECT_EQ(plan.ChanID, c.chanID) << c.what;
            EXPECT_EQ(plan.Note.Text, c.text) << c.what;
        } else {
            EXPECT_EQ(plan.ForChannelEnabled, c.forChannelOn) << c.what;
            EXPECT_EQ(plan.ForAllEnabled, c.forAllOn) << c.what;
            EXPECT_EQ(plan.ForAllChosen, c.forAllChosen) << c.what;
        }
    }
    // The question and the choices' texts: the point's time to a tenth, the channel's name and number.
    TNoteEditPlan plan;
    ASSERT_TRUE(PlanNoteEdit(d, ds, *cm.LogData().Channels(), {5, 2, 2, -1}, find, plan));
    EXPECT_EQ(plan.Question, QStringLiteral("Create note at 2024-03-05 08:00:05.0"));
    EXPECT_EQ(plan.ForChannelText, QStringLiteral("for channel \"Channel 3 (3)\""));
    EXPECT_EQ(plan.ForAllText, QStringLiteral("for all channels"));

    // A note present on the chart that the file no longer has is added anew in its place.
    TNotesDBManager(notesFile).DeleteNote(ds.Id(20), Src(1));
    ASSERT_TRUE(PlanNoteEdit(d, ds, *cm.LogData().Channels(), {20, 1, 1, -1}, find, plan));
    EXPECT_FALSE(plan.EditMode);
    EXPECT_EQ(plan.SampleID, ds.Id(20));

    // Editing keeps the note's channel whatever the (hidden) choice says.
    ASSERT_TRUE(PlanNoteEdit(d, ds, *cm.LogData().Channels(), {30, 0, 0, -1}, find, plan));
    ASSERT_TRUE(plan.EditMode);
    const TGraphNote n = NoteFromPlan(plan, true, 7, QStringLiteral("new text"));
    EXPECT_EQ(n.ChanID, Src(0));
    EXPECT_EQ(n.NoteApprID, 7);
    EXPECT_EQ(n.NoteType, 1);
    EXPECT_EQ(n.Text, QStringLiteral("new text"));
    // Adding: -1 for all channels, else the nearest channel's SrcID.
    ASSERT_TRUE(PlanNoteEdit(d, ds, *cm.LogData().Channels(), {5, 2, 2, -1}, find, plan));
    EXPECT_EQ(NoteFromPlan(plan, true, 0, QString()).ChanID, -1);
    EXPECT_EQ(NoteFromPlan(plan, false, 0, QString()).ChanID, Src(2));
}

// Which note the cursor means (edit, delete, the hand cursor): the box first, else the hit
// channel's note at the point, else the note for all channels there.
TEST_F(NoteEditingTest, NoteAtCursor)
{
    Save(10, -1, "all");
    Save(10, Src(1), "ch1");
    const TChartDescription& d = Build();
    const int all = NoteMarkOf(d, 0, 10), ch1 = NoteMarkOf(d, 2, 10);
    ASSERT_GE(all, 0);
    ASSERT_GE(ch1, 0);
    EXPECT_EQ(NoteMarkAtCursor(d, {10, 1, 1, -1}), ch1);
    EXPECT_EQ(NoteMarkAtCursor(d, {10, -1, 1, -1}), all);
    EXPECT_EQ(NoteMarkAtCursor(d, {10, 0, 0, -1}), -1);   // channel 0 hit: it has no note here
    EXPECT_EQ(NoteMarkAtCursor(d, {11, -1, 0, -1}), -1);
    EXPECT_EQ(NoteMarkAtCursor(d, {50, 2, 2, ch1}), ch1);  // inside the box, anywhere
}

// Saving, replacing and deleting one note at a time leaves the same marks as a full rebuild
// from the file, and a note type's change redraws every mark.
TEST_F(NoteEditingTest, OneNoteRedrawsLikeARebuild)
{
    Save(5, -1, "a");
    Save(40, Src(2), "b");
    Build();
    auto change = [&](bool save, int row, int chanID, const QString& text) {
        TGraphNote n;
        n.SampleID = meas.qryMeas().Id(row);
        n.ChanID = chanID;
        n.Text = text;
        if (save) {
            TNotesDBManager(notesFile).SaveNote(n);
            PutNote(notes, n);
        } else {
            TNotesDBManager(notesFile).DeleteNote(n.SampleID, chanID);
            EXPECT_TRUE(EraseNote(notes, n.SampleID, chanID));
        }
        cm.RedrawNote(n.SampleID, chanID);
        const QStringList incremental = Marks(cm.Description());
        TChartMan full;
        TGraphNotes fromFile = TNotesDBManager(notesFile).OpenNotes();
        EXPECT_EQ(fromFile, notes);
        full.AssignSamples(&meas.qryMeas());
        full.AssignNotes(&fromFile);
        full.AssignReportRange(&range);
        full.LogData().SetLog(loaded.log);
        EXPECT_EQ(incremental, Marks(full.Rebuild())) << text.toStdString();
    };
    change(true, 20, Src(0), "new between");
    change(true, 5, Src(1), "beside the all-channels note");
    change(true, 5, -1, "replaced");
    change(false, 40, Src(2), "deleted");
    change(true, 59, -1, "last row");
    EXPECT_FALSE(EraseNote(notes, 123456, 0));

    // A user type used by a note; changed, then removed: the default look comes back.
    TNoteAppearance t;
    t.ID = 4;
    t.Name = QStringLiteral("Alarm");
    t.BkColor = BgrOf(255, 0, 0);
    types.InsertInOrder(t);
    TGraphNote n = *FindNoteIn(notes, meas.qryMeas().Id(20), Src(0));
    n.NoteApprID = 4;
    PutNote(notes, n);
    cm.RedrawNotes();
    const int m = NoteMarkOf(cm.Description(), 1, 20);
    ASSERT_GE(m, 0);
    EXPECT_FALSE(cm.Description().Notes[m].Gradient);
    EXPECT_EQ(cm.Description().Notes[m].FillStart, BgrOf(255, 0, 0));
    types.RemoveAt(types.IndexOfID(4));
    cm.RedrawNotes();
    EXPECT_TRUE(cm.Description().Notes[NoteMarkOf(cm.Description(), 1, 20)].Gradient);
}
