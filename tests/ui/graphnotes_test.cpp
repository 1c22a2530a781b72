// Notes on the graph window of a log downloaded from the simulator: added for a channel and for
// all channels through the chart pop-up, edited by a click in the box, deleted, drawn where the
// rules say, kept after regenerating and after a restart; the note dialog and the note types
// editor with their rules, and a note type's change reaching the drawn notes.
#include "DevSimData.h"
#include "UiTestUtil.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/NoteEditing.h"
#include "reports/MeasData.h"
#include "storage/DBManager.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/NotesDBManager.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/GraphLegend.h"
#include "ui/graphs/GraphNotesUi.h"
#include "ui/graphs/NoteDialogs.h"
#include "ui/graphs/NoteMarks.h"
#include "ui/graphs/RefDialogs.h"
#include "core/Translate.h"
#include "ui/widgets/ColorSelector.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <deque>

namespace {

// One program run on a copy of the downloaded data: settings, configuration, report, graph.
struct TGraphRun {
    std::unique_ptr<TAppSettings> settings;
    std::unique_ptr<TDevices> devices;
    TGroupLog* log = nullptr;
    TMeasData meas;
    TReportRange range;
    std::unique_ptr<TGraphForm> form;
    TGraphNotesUi* notes = nullptr;

    void Start(const QString& registry, const QString& data, TTestPrompt& prompt)
    {
        TAppSettingsOptions o;
        o.registryFile = registry;
        o.dataDirOverride = data;
        settings = std::make_unique<TAppSettings>(o);
        settings->LoadSettings();
        settings->LoadNoteAppearances();
        devices = std::make_unique<TDevices>(data);
        ASSERT_EQ(devices->LoadFromMainDB(10), 0);
        TDevice* d = devices->FindBySerial(QStringLiteral("SIM000001"));
        ASSERT_TRUE(d);
        log = d->Groups()->Items(0)->Logs()->Find(FirstLogName(data));
        ASSERT_TRUE(log);
        TMainDBManager rows(data);
        ASSERT_EQ(log->LoadDetails(&rows), 0);
        TDBManager(data, log).RefreshAllParts();
        Generate();
        form = std::make_unique<TGraphForm>(*settings, true, &prompt);
        form->AssignSamples(&meas.qryMeas());
        form->AssignReportRange(&range);
        form->resize(1000, 620);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        notes = new TGraphNotesUi(*form, *settings, &prompt);
        form->ShowLog(log);
        QCoreApplication::processEvents();
    }
    void Generate() { range = LoadReport(meas, *log, log->CreatedLogTime() - 1, log->CreatedLogTime() + 30); }
    TGraphChart* Chart() const { return form->Chart(); }
    const TChartDescription& Desc() const { return form->ChartMan().Description(); }
    QString NotesFile() const { return QDir(log->DevLogConfDir()).filePath(QString::fromLatin1(LogSettingsDbName)); }
    // The pixel of channel c's point a.
    QPoint PointPos(int c, int a) const
    {
        return QPoint(int(std::lround(Chart()->PixelOfPoint(a))),
                      int(std::lround(Chart()->ChannelAxis(c)->coordToPixel(Chart()->ValueAt(c, a)))));
    }
    // A place above point a that hits no channel and no note box.
    QPoint EmptyPos(int a) const
    {
        const QRect r = Chart()->axisRect()->rect();
        const int x = int(std::lround(Chart()->PixelOfPoint(a)));
        for (int y = r.top() + 60; y < r.bottom(); y += 3)
            if (form->HitAt(QPoint(x, y)).Channel < 0 && Chart()->NoteMarkAt(QPointF(x, y)) < 0)
                return QPoint(x, y);
        return QPoint(x, r.top() + 60);
    }
    QPoint BoxCenter(int mark) const
    {
        return Chart()->NoteGeometry(Desc().Notes[static_cast<size_t>(mark)]).Box.center().toPoint();
    }
};

class GraphNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString source = DownloadedDataFolder();
        ASSERT_FALSE(source.isEmpty());
        data = dir.file(QStringLiteral("bases"));
        ASSERT_TRUE(CopyFolder(source, data));
        registry = dir.file(QStringLiteral("registry.ini"));
        Restart();
    }
    void Restart()
    {
        run = std::make_unique<TGraphRun>();
        run->Start(registry, data, prompt);
        run->notes->AskNote = [this](const TNoteEditPlan& plan, TNoteAnswer& answer) {
            plans.push_back(plan);
            if (answers.empty())
                return false;
            answer = answers.front();
            answers.pop_front();
            return true;
        };
    }
    // The chart pop-up at pos: which note items are on; then one of them.
    QString Popup(const QPoint& pos)
    {
        run->form->PreparePopup(pos);
        return QStringLiteral("%1%2%3").arg(run->form->actNoteAdd->isEnabled() ? "A" : "-",
                                           run->form->actNoteEdit->isEnabled() ? "E" : "-",
                                           run->form->actNoteDelete->isEnabled() ? "D" : "-");
    }
    TGraphNotes Stored() { return TNotesDBManager(run->NotesFile()).OpenNotes(); }

    TTestDir dir;
    QString data, registry;
    TTestPrompt prompt;
    std::unique_ptr<TGraphRun> run;
    std::vector<TNoteEditPlan> plans;
    std::deque<TNoteAnswer> answers;
};

TNoteAnswer Answer(bool forAll, const char* text, int typeID = 0) { return TNoteAnswer{forAll, typeID, QString::fromUtf8(text)}; }

}  // namespace

// A user pins a note to a channel's point and one for all channels at another, edits the first
// by clicking its box and deletes the second; the file holds exactly what the chart shows, and
// the notes come back after regenerating and after a restart.
TEST_F(GraphNotesTest, AddEditDeleteAndKeepNotes)
{
    TGraphRun& r = *run;
    ASSERT_GT(r.meas.qryMeas().RowCount(), 400);
    r.Chart()->SetRange({100, 160});
    const TReportDataset& ds = r.meas.qryMeas();

    // A channel's point: "Add note..." only, the dialog for that channel.
    const QPoint onCh = r.PointPos(1, 130);
    const TGraphCursorHit hit = r.form->HitAt(onCh);
    ASSERT_GE(hit.Channel, 0);
    const int chanSrc = r.log->Channels()->Items(hit.Channel)->SrcID();
    EXPECT_EQ(Popup(onCh), QStringLiteral("A--"));
    answers.push_back(Answer(false, "Pump on"));
    r.form->actNoteAdd->trigger();
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_FALSE(plans[0].EditMode);
    EXPECT_FALSE(plans[0].ForAllChosen);
    EXPECT_TRUE(plans[0].ForChannelEnabled && plans[0].ForAllEnabled);
    EXPECT_TRUE(plans[0].ForChannelText.startsWith(QStringLiteral("for channel \"")));
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(Stored()[0].SampleID, ds.Id(130));
    EXPECT_EQ(Stored()[0].ChanID, chanSrc);
    EXPECT_EQ(Stored()[0].Text, QStringLiteral("Pump on"));
    ASSERT_EQ(r.Desc().Notes.size(), 1u);
    EXPECT_EQ(r.Desc().Notes[0].Series, hit.Channel + 1);
    EXPECT_EQ(r.Desc().Notes[0].PointIndex, 130);
    // Drawn: above its point, found by its box, a hand cursor inside it.
    const TNoteGeometry g = r.Chart()->NoteGeometry(r.Desc().Notes[0]);
    ASSERT_TRUE(g.Visible);
    EXPECT_LT(g.Box.bottom(), g.Anchor.y());
    EXPECT_EQ(r.Chart()->NoteMarkAt(g.Box.center()), 0);
    r.form->ChartMouseMove(g.Box.center().toPoint());
    EXPECT_EQ(r.Chart()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Popup(g.Box.center().toPoint()), QStringLiteral("-ED"));
    const QImage shot = r.Chart()->grab().toImage();
    int darkest = 255;  // across the box's left edge (anti-aliased)
    for (int x = int(g.Box.left()) - 1; x <= int(g.Box.left()) + 2; ++x)
        darkest = std::min(darkest, qGray(shot.pixel(x, int(g.Box.center().y()))));
    EXPECT_LT(darkest, 170) << "the box's border is drawn";

    // A note for all channels where no channel is hit; it hangs below the top edge.
    const QPoint empty = r.EmptyPos(145);
    EXPECT_EQ(Popup(empty), QStringLiteral("A--"));
    answers.push_back(Answer(true, "Shift change"));
    r.form->actNoteAdd->trigger();
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_TRUE(plans[1].ForAllChosen);
    ASSERT_EQ(Stored().size(), 2u);
    EXPECT_EQ(Stored()[1].SampleID, ds.Id(145));
    EXPECT_EQ(Stored()[1].ChanID, -1);
    const int all = NoteMarkOf(r.Desc(), 0, 145);
    ASSERT_GE(all, 0);
    EXPECT_TRUE(r.Desc().Notes[static_cast<size_t>(all)].Italic);
    const TNoteGeometry ga = r.Chart()->NoteGeometry(r.Desc().Notes[static_cast<size_t>(all)]);
    EXPECT_GT(ga.Box.top(), ga.Anchor.y());

    // A left click inside the channel note's box edits it; its channel stays.
    answers.push_back(Answer(true, "Pump off"));
    r.form->ChartClick(Qt::LeftButton, r.BoxCenter(NoteMarkOf(r.Desc(), hit.Channel + 1, 130)), Qt::NoModifier);
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_TRUE(plans[2].EditMode);
    EXPECT_EQ(plans[2].Note.Text, QStringLiteral("Pump on"));
    const TGraphNotes storedNow = Stored();  // the found note points into it
    const TGraphNote* edited = FindNoteIn(storedNow, ds.Id(130), chanSrc);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->Text, QStringLiteral("Pump off"));
    EXPECT_EQ(r.Desc().Notes[static_cast<size_t>(NoteMarkOf(r.Desc(), hit.Channel + 1, 130))].Text, QStringLiteral("Pump off"));
    // Cancelling the dialog changes nothing.
    r.form->ChartClick(Qt::LeftButton, r.BoxCenter(NoteMarkOf(r.Desc(), hit.Channel + 1, 130)), Qt::NoModifier);
    EXPECT_EQ(Stored().size(), 2u);

    // A hidden channel hides its notes; the note for all channels stays.
    r.form->Legend()->SetVisState(hit.Channel, TLegendCheck::Unchecked);
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.Chart()->NoteGeometry(r.Desc().Notes[static_cast<size_t>(NoteMarkOf(r.Desc(), hit.Channel + 1, 130))]).Visible);
    EXPECT_TRUE(r.Chart()->NoteGeometry(r.Desc().Notes[static_cast<size_t>(NoteMarkOf(r.Desc(), 0, 145))]).Visible);
    r.form->Legend()->SetVisState(hit.Channel, TLegendCheck::Checked);
    QCoreApplication::processEvents();

    // "Delete note" on the all-channels note's box: gone from the file and the chart, no question.
    const QPoint allBox = r.BoxCenter(NoteMarkOf(r.Desc(), 0, 145));
    EXPECT_EQ(Popup(allBox), QStringLiteral("-ED"));
    r.form->actNoteDelete->trigger();
    EXPECT_TRUE(prompt.calls.isEmpty());
    ASSERT_EQ(Stored().size(), 1u);
    EXPECT_EQ(NoteMarkOf(r.Desc(), 0, 145), -1);
    EXPECT_EQ(r.Desc().Notes.size(), 1u);

    // Regenerating reads the notes again.
    r.Generate();
    r.form->ShowLog(r.log);
    ASSERT_EQ(r.Desc().Notes.size(), 1u);
    EXPECT_EQ(r.Desc().Notes[0].Text, QStringLiteral("Pump off"));
    // And so does the next start of the program.
    Restart();
    ASSERT_EQ(run->Desc().Notes.size(), 1u);
    EXPECT_EQ(run->Desc().Notes[0].PointIndex, 130);
    EXPECT_EQ(run->Desc().Notes[0].Text, QStringLiteral("Pump off"));
}

// Every mark stays where its note is through each change of the view and of the notes: a zoom,
// a move, a narrower window, a hidden channel, a regeneration, an edit and a delete. Checked on
// the picture (the type's colour fills the box at its place and has left a place the box left)
// and by hit-testing (a click in the box edits that note).
TEST_F(GraphNotesTest, MarksFollowEveryChangeOfViewAndNotes)
{
    TGraphRun& r = *run;
    TNoteAppearance red;
    red.ID = 1;
    red.Name = QStringLiteral("Red");
    red.Shape = 0;
    red.BkColor = BgrOf(255, 0, 0);
    r.settings->NoteAppearances.InsertInOrder(red);
    r.Chart()->SetRange({100, 200});
    const QPoint onCh = r.PointPos(1, 130);
    const int channel = r.form->HitAt(onCh).Channel;
    ASSERT_GE(channel, 0);
    answers.push_back(Answer(false, "Valve", 1));
    r.notes->EditNoteAt(r.form->HitAt(onCh));
    answers.push_back(Answer(true, "Shift", 1));
    r.notes->EditNoteAt(r.form->HitAt(r.EmptyPos(145)));
    ASSERT_EQ(r.Desc().Notes.size(), 2u);

    // The share of the box's inside (its text aside) in the type's colour.
    auto redShare = [](const QImage& shot, const QRectF& box) {
        const QRect in = box.toAlignedRect().adjusted(3, 3, -3, -3).intersected(shot.rect());
        int hits = 0;
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x)
                hits += shot.pixelColor(x, y) == QColor(255, 0, 0);
        return in.isEmpty() ? 0.0 : double(hits) / (in.width() * in.height());
    };
    std::vector<QRectF> before;
    auto expectDrawn = [&](const char* step) {
        const QImage shot = r.Chart()->grab().toImage();
        std::vector<QRectF> now;
        for (size_t i = 0; i < r.Desc().Notes.size(); ++i) {
            const TNoteGeometry g = r.Chart()->NoteGeometry(r.Desc().Notes[i]);
            if (!g.Visible)
                continue;
            now.push_back(g.Box);
            EXPECT_GT(redShare(shot, g.Box), 0.5) << step << ": the mark of \"" << r.Desc().Notes[i].Text.toStdString() << "\"";
            EXPECT_EQ(r.Chart()->NoteMarkAt(g.Box.center()), int(i)) << step;
        }
        for (const QRectF& old : before) {
            if (std::none_of(now.begin(), now.end(), [&](const QRectF& b) { return b.intersects(old.adjusted(-2, -2, 2, 2)); })) {
                EXPECT_LT(redShare(shot, old), 0.05) << step << ": a mark is left where it was";
            }
        }
        before = now;
        return now.size();
    };
    EXPECT_EQ(expectDrawn("first drawing"), 2u);
    r.Chart()->SetRange({120, 160});
    EXPECT_EQ(expectDrawn("zoomed in"), 2u);
    r.Chart()->SetRange({126, 166});
    EXPECT_EQ(expectDrawn("moved right"), 2u);
    r.form->resize(820, 560);
    QCoreApplication::processEvents();
    EXPECT_EQ(expectDrawn("narrower window"), 2u);
    r.form->Legend()->SetVisState(channel, TLegendCheck::Unchecked);
    QCoreApplication::processEvents();
    EXPECT_EQ(expectDrawn("channel hidden"), 1u);
    r.form->Legend()->SetVisState(channel, TLegendCheck::Checked);
    QCoreApplication::processEvents();
    EXPECT_EQ(expectDrawn("channel shown"), 2u);
    r.Generate();
    r.form->ShowLog(r.log);
    r.Chart()->SetRange({126, 166});
    EXPECT_EQ(expectDrawn("regenerated"), 2u);

    // A click in the channel note's box, where it is now, edits that note; a longer text
    // widens the box.
    const int valve = NoteMarkOf(r.Desc(), channel + 1, 130);
    ASSERT_GE(valve, 0);
    const QRectF narrow = r.Chart()->NoteGeometry(r.Desc().Notes[static_cast<size_t>(valve)]).Box;
    answers.push_back(Answer(false, "Valve closed for the night", 1));
    r.form->ChartClick(Qt::LeftButton, r.BoxCenter(valve), Qt::NoModifier);
    ASSERT_FALSE(plans.empty());
    EXPECT_TRUE(plans.back().EditMode);
    EXPECT_EQ(plans.back().Note.Text, QStringLiteral("Valve"));
    const QRectF wide = r.Chart()->NoteGeometry(r.Desc().Notes[static_cast<size_t>(NoteMarkOf(r.Desc(), channel + 1, 130))]).Box;
    EXPECT_GT(wide.width(), narrow.width() + 20);
    EXPECT_EQ(expectDrawn("edited"), 2u);

    // Deleted: its place is clear.
    r.notes->DeleteNoteAt(r.form->HitAt(r.BoxCenter(NoteMarkOf(r.Desc(), channel + 1, 130))));
    ASSERT_EQ(r.Desc().Notes.size(), 1u);
    EXPECT_EQ(expectDrawn("deleted"), 1u);
}

// Boxes copied from their kept pictures look as drawn: every shape, plain and graded fills,
// thin and thick borders, wrapped text, on a painter shifted by half a pixel as the chart's is
// and on one that is not, over lines already on the buffer; painted three times (drawn, the
// pictures made, copied).
TEST(NoteMarkPictures, CopiedBoxesHaveThePixelsOfDrawnOnes)
{
    std::vector<TNoteMarks::TDrawn> marks;
    const int shapes[] = {0, 1, 2, 4};
    for (int i = 0; i < 8; ++i) {
        TNoteMarks::TDrawn m;
        m.Mark.Shape = quint8(shapes[i % 4]);
        m.Mark.Gradient = i % 2 == 0;
        m.Mark.FillStart = BgrOf(255, 255, 200);
        m.Mark.FillEnd = BgrOf(120, 200, 255);
        m.Mark.BorderColor = BgrOf(200, 0, 0);
        m.Mark.BorderWidth = i < 4 ? 1 : 3;
        m.Mark.PointerColor = BgrOf(0, 0, 200);
        m.Mark.Text = i == 5 ? QStringLiteral("A longer note that wraps onto a second line of its box") : QStringLiteral("Note %1").arg(i);
        m.Mark.OffsetX = 12;
        m.Mark.OffsetY = 30;
        const QPointF anchor(30.3 + 95 * (i % 4), 60.6 + 120 * (i / 4));
        m.Geometry.Visible = true;
        m.Geometry.Anchor = anchor;
        m.Geometry.Box = NoteBoxRect(m.Mark, NoteTextSize(m.Mark), anchor, QRectF(0, 0, 400, 300));
        ASSERT_EQ(m.Geometry.Box.topLeft(), m.Geometry.Box.topLeft().toPoint()) << "boxes sit on whole pixels";
        marks.push_back(m);
    }
    for (const double shift : {0.5, 0.0}) {
        auto paint = [&](const std::function<void(QPainter&)>& draw) {
            QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(shift, shift);
            p.setPen(QPen(Qt::darkGreen, 1));
            for (int y = 5; y < 300; y += 23)
                p.drawLine(QPointF(0, y), QPointF(400, y + 40));
            draw(p);
            return image;
        };
        const QImage drawn = paint([&](QPainter& p) {
            for (const TNoteMarks::TDrawn& m : marks)
                PaintNoteMark(p, m.Mark, m.Geometry, Qt::black);
        });
        TNoteMarks notes(nullptr);
        const QImage first = paint([&](QPainter& p) { notes.Paint(p, marks, Qt::black); });
        const QImage second = paint([&](QPainter& p) { notes.Paint(p, marks, Qt::black); });
        const QImage copied = paint([&](QPainter& p) { notes.Paint(p, marks, Qt::black); });
        EXPECT_EQ(first, drawn) << "shift " << shift;
        EXPECT_EQ(second, copied) << "shift " << shift;
        int worst = 0, differing = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y), b = copied.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                                        std::abs(qAlpha(a) - qAlpha(b))});
                worst = std::max(worst, d);
                differing += d > 0;
            }
        EXPECT_LE(worst, 2) << "shift " << shift << ": " << differing << " pixels differ";
    }
}

// A mark's box is measured with its own type's font and wrapping, also when a mark of another
// type with the same text was measured before.
TEST_F(GraphNotesTest, BoxFollowsItsOwnTypesFont)
{
    TGraphRun& r = *run;
    r.Chart()->SetRange({100, 200});
    TNoteMark small;
    small.PointIndex = 150;
    small.Text = QStringLiteral("The same text of two notes, long enough to be wrapped in its box");
    TNoteMark large = small;
    large.FontHeightPx = 24;
    TNoteMark oneLine = small;
    oneLine.WordWrap = false;
    const QRectF s = r.Chart()->NoteGeometry(small).Box;
    const QRectF l = r.Chart()->NoteGeometry(large).Box;
    const QRectF o = r.Chart()->NoteGeometry(oneLine).Box;
    ASSERT_TRUE(s.isValid() && l.isValid() && o.isValid());
    EXPECT_GT(l.height(), s.height() * 1.5) << "24 px text in a box measured for 11 px";
    EXPECT_LT(o.height(), s.height() * 0.7) << "one line in a box measured for wrapped lines";
    EXPECT_GT(o.width(), s.width() * 1.5);
}

// The note dialog in both modes and the note types editor: fields, enabling, names, order,
// removal; the types are saved to the main database, and a type's change and removal reach the
// notes drawn with it.
TEST_F(GraphNotesTest, NoteTypesEditorChangesTheDrawnNotes)
{
    TGraphRun& r = *run;
    TAppSettings& s = *r.settings;
    {
        TCustomNoteForm add(s, false, &prompt, r.form.get());
        EXPECT_EQ(add.windowTitle(), QStringLiteral("Add note"));
        EXPECT_EQ(add.buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Add"));
        EXPECT_FALSE(add.rgCreateNoteFor->isHidden());
        add.SetChoices(QStringLiteral("for channel \"T1 (1)\""), true, QStringLiteral("for all channels"), false, false);
        add.SetQuestion(QStringLiteral("Create note at 2024-03-05 08:00:05.0"));
        Shot(&add, QStringLiteral("note-add"));
        EXPECT_TRUE(add.rbForChannel->isChecked());
        EXPECT_FALSE(add.rbForAll->isEnabled());
        ASSERT_EQ(add.cbAppearance->count(), 1);
        EXPECT_EQ(add.cbAppearance->itemText(0), QStringLiteral("(default)"));
        TCustomNoteForm edit(s, true, &prompt, r.form.get());
        EXPECT_EQ(edit.windowTitle(), QStringLiteral("Edit note"));
        EXPECT_EQ(edit.buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
        EXPECT_TRUE(edit.rgCreateNoteFor->isHidden());
        edit.SetText(QStringLiteral("old"));
        EXPECT_EQ(edit.memText->textCursor().selectedText(), QStringLiteral("old"));

        // "Edit..." opens the editor on the chosen type; two types are added, one named anew.
        add.OnEditorOpen = [](TNoteAppearEditorForm& ed) {
            EXPECT_EQ(ed.windowTitle(), QStringLiteral("Note types editor"));
            EXPECT_EQ(ed.lstNotes->currentRow(), 0);
            EXPECT_FALSE(ed.edtName->isEnabled()) << "the default type is not edited";
            EXPECT_FALSE(ed.btnRemove->isEnabled());
            ed.btnAddClick();
            EXPECT_EQ(ed.lstNotes->item(1)->text(), QStringLiteral("1: Note type 1"));
            EXPECT_TRUE(ed.edtName->isEnabled());
            ed.edtName->clear();
            QTest::keyClicks(ed.edtName, QStringLiteral("Alarm"));
            EXPECT_EQ(ed.lstNotes->item(1)->text(), QStringLiteral("1: Alarm")) << "the line follows the typing";
            ed.colselBkColor->SetColor(BgrOf(255, 0, 0));
            ed.cbShape->setCurrentIndex(0);
            ed.edtOffsetX->setValue(-5);
            ed.edtOffsetY->setValue(12);
            ed.btnAddClick();  // a copy of the selected one
            EXPECT_EQ(ed.lstNotes->item(2)->text(), QStringLiteral("2: Note type 2"));
            EXPECT_EQ(ed.colselBkColor->Color(), BgrOf(255, 0, 0));
            ed.colselBkColor->SetColor(ed.colselBkColor->AutomaticColor());  // window colour: none
            ed.lstNotes->setCurrentRow(1);
            EXPECT_EQ(ed.edtName->text(), QStringLiteral("Alarm"));
            Shot(&ed, QStringLiteral("note-types-editor"));
            ed.accept();
        };
        add.btnEditClick();
        ASSERT_EQ(add.cbAppearance->count(), 3);
        EXPECT_EQ(add.TypeID(), 0) << "the previous choice stays";
        EXPECT_EQ(add.cbAppearance->itemText(1), QStringLiteral("Alarm"));
    }
    // Saved to the main database: the next start reads them.
    {
        TAppSettingsOptions o;
        o.registryFile = registry;
        o.dataDirOverride = data;
        TAppSettings again(o);
        again.LoadSettings();
        again.LoadNoteAppearances();
        ASSERT_EQ(again.NoteAppearances.Count(), 3);
        const TNoteAppearance* alarm = again.NoteAppearances.FindByID(1);
        ASSERT_TRUE(alarm);
        EXPECT_EQ(alarm->Name, QStringLiteral("Alarm"));
        EXPECT_EQ(alarm->BkColor, BgrOf(255, 0, 0));
        EXPECT_EQ(alarm->Shape, 0);
        EXPECT_EQ(alarm->OffsetX, -5);
        EXPECT_EQ(alarm->OffsetY, 12);
        EXPECT_EQ(again.NoteAppearances.FindByID(2)->BkColor, TNoteAppearance::NoColor);
    }

    // A note of the type "Alarm": drawn on red.
    r.Chart()->SetRange({200, 260});
    answers.push_back(Answer(true, "Alarm!", 1));
    r.notes->EditNoteAt(r.form->HitAt(r.EmptyPos(230)));
    const int m = NoteMarkOf(r.Desc(), 0, 230);
    ASSERT_GE(m, 0);
    EXPECT_EQ(r.Desc().Notes[static_cast<size_t>(m)].FillStart, BgrOf(255, 0, 0));
    EXPECT_FALSE(r.Desc().Notes[static_cast<size_t>(m)].Gradient);
    const QRectF box = r.Chart()->NoteGeometry(r.Desc().Notes[static_cast<size_t>(m)]).Box;
    QImage shot = r.Chart()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(int(box.left()) + 3, int(box.top()) + 3)), QColor(255, 0, 0));
    Shot(r.form.get(), QStringLiteral("graph-notes"));

    // The type turned green in the editor: the drawn note follows.
    {
        TNoteAppearEditorForm ed(s, 1, &prompt, r.form.get());
        EXPECT_EQ(ed.lstNotes->currentRow(), 1);
        ed.colselBkColor->SetColor(BgrOf(0, 128, 0));
        ed.accept();
    }
    TGraphNotesUi::RedrawNotesOfAllGraphs();
    EXPECT_EQ(r.Desc().Notes[static_cast<size_t>(NoteMarkOf(r.Desc(), 0, 230))].FillStart, BgrOf(0, 128, 0));
    shot = r.Chart()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(int(box.left()) + 3, int(box.top()) + 3)), QColor(0, 128, 0));

    // Removed: the selection moves to the last entry, the note falls back to the default look.
    {
        TNoteAppearEditorForm ed(s, 1, &prompt, r.form.get());
        ed.lstNotes->setCurrentRow(2);
        ed.btnRemoveClick();
        EXPECT_EQ(ed.lstNotes->count(), 2);
        EXPECT_EQ(ed.lstNotes->currentRow(), 1);
        ed.btnRemoveClick();
        EXPECT_EQ(ed.lstNotes->currentRow(), 0);
        ed.accept();
    }
    EXPECT_EQ(s.NoteAppearances.Count(), 1);
    TGraphNotesUi::RedrawNotesOfAllGraphs();
    EXPECT_TRUE(r.Desc().Notes[static_cast<size_t>(NoteMarkOf(r.Desc(), 0, 230))].Gradient);
    EXPECT_EQ(TNotesDBManager(r.NotesFile()).FindNote(r.meas.qryMeas().Id(230), -1)->NoteApprID, 1)
        << "the note keeps its type's ID";
    TAppSettingsOptions o;
    o.registryFile = registry;
    o.dataDirOverride = data;
    TAppSettings again(o);
    again.LoadSettings();
    again.LoadNoteAppearances();
    EXPECT_EQ(again.NoteAppearances.Count(), 1);

    // To look at: the dialogs in German (longer texts).
    if (!qEnvironmentVariable("CORVANE_GRAPH_SHOTS").isEmpty()) {
        SelectCatalogue(QStringLiteral("de"), TestBinDir() + QStringLiteral("/locale"));
        {
            TCustomNoteForm add(s, false, &prompt, r.form.get());
            add.SetQuestion(QStringLiteral("Create note at 2024-03-05 08:00:05.0"));
            add.SetChoices(_("for channel") + QStringLiteral(" \"T1 (1)\""), true, _("for all channels"), true, true);
            Shot(&add, QStringLiteral("note-add-de"));
            TNoteAppearEditorForm ed(s, 0, &prompt, r.form.get());
            ed.btnAddClick();
            Shot(&ed, QStringLiteral("note-types-editor-de"));
            TEditReferenceForm ref(true, r.form.get());
            Shot(&ref, QStringLiteral("reference-create-de"));
        }
        SelectCatalogue(QStringLiteral("en"), TestBinDir() + QStringLiteral("/locale"));
    }
}
