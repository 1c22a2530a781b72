// The graph window on real reports of real device folders: what the plot holds after a
// generation (series, ranges, gap marks, titles, legend), the zoom, move and wheel rules, the
// time label, hiding and showing channels, the common scale, Save As names and files, the
// printout, docking and floating, colours that persist, and the headless --export-graph.
#include "UiTestUtil.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "fixtures/CtlRun.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"
#include "graphs/GraphTestUtil.h"
#include "graphs/LogReference.h"
#include "storage/RefDBManager.h"
#include "reports/MeasData.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/GraphLegend.h"
#include "ui/graphs/RefGraphs.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "ui/MainFrm.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QPdfWriter>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <cmath>
#include <map>
#include <memory>
#include <set>

namespace {

TDateTime Start0() { return EncodeDateTime(2024, 3, 5, 8, 0, 0, 0); }

class TTestGraphDialogs : public IGraphDialogs {
public:
    QString answer;
    int chosenFilter = 1;
    QString proposed;
    QStringList filters;
    QStringList opened;
    QString AskSavePicture(const QString&, const QString& fileName, const QStringList& f, int& filterIndex) override
    {
        proposed = fileName;
        filters = f;
        filterIndex = chosenFilter;
        return answer;
    }
    bool OpenWithDefaultProgram(const QString& file) override
    {
        opened << file;
        return true;
    }
};

QString Plain(const QString& html)
{
    QTextDocument d;
    d.setHtml(html);
    return d.toPlainText();
}

// Three channels, two parts of 200 samples 1 s apart, the second part 30 s after the first:
// one break between point 199 and 200.
TLogLayout GapLayout(int channels = 3)
{
    TLogLayout s;
    s.start = Start0();
    s.channels = channels;
    s.parts = 2;
    s.samplesPerPart = 200;
    s.step = 1.0;
    s.partGap = 30.0;
    return s;
}

class GraphFormTest : public ::testing::Test {
protected:
    void Load(const TLogLayout& layout = GapLayout(), bool commonScale = false)
    {
        // A folder of its own for every load of a test.
        bases = dir.file(QStringLiteral("bases%1").arg(++m_loads));
        loaded = LoadFixtureLog(bases, layout, 0.5);
        ASSERT_TRUE(loaded.log);
        loaded.log->ParentGroup()->SetCommonScale(cbGrayed);
        loaded.log->SetCommonScale(commonScale);
        TAppSettingsOptions o;
        o.registryFile = dir.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = bases;
        settings = std::make_unique<TAppSettings>(o);
        settings->LoadSettings();
        range = LoadReport(meas, *loaded.log, AddSeconds(Start0(), -10), AddSeconds(loaded.built.lastTime, 10));
        form = std::make_unique<TGraphForm>(*settings, true, &prompt, &dialogs);
        form->AssignSamples(&meas.qryMeas());
        form->AssignReportRange(&range);
        form->resize(1000, 620);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->ShowLog(loaded.log);
        QCoreApplication::processEvents();
    }
    void TearDown() override { form.reset(); }
    TGraphChart* Chart() const { return form->Chart(); }
    TGraphLegend* Legend() const { return form->Legend(); }
    int Rows() const { return meas.qryMeas().RowCount(); }
    // The middle pixel row of the plot area.
    int MidY() const { return Chart()->axisRect()->rect().center().y(); }
    // A reference of all the loaded report's rows, of the given channel IDs (empty: all).
    TLogReference* MakeReference(TRefDBManager& db, TLogReferences& list, TDateTime created, std::set<int> channelIDs = {})
    {
        TReferenceRequest req;
        req.Log = loaded.log;
        req.CreationTime = created;
        req.ChannelIDs = std::move(channelIDs);
        req.FromCurrentView = false;
        return CreateReference(db, list, meas.qryMeas(), req);
    }

    TTestDir dir;
    QString bases;
    TLoadedLog loaded;
    std::unique_ptr<TAppSettings> settings;
    TMeasData meas;
    TReportRange range;
    TTestPrompt prompt;
    TTestGraphDialogs dialogs;
    std::unique_ptr<TGraphForm> form;
    int m_loads = 0;
};

}  // namespace

// A generation puts every channel's samples into its series over the whole range, marks the
// break and both range edges, titles the pane with the group and range, and fills the legend.
TEST_F(GraphFormTest, ShowsTheReportWithGapMarksTitleAndLegend)
{
    Load();
    ASSERT_EQ(Rows(), 400);
    const TChartDescription& d = form->ChartMan().Description();
    EXPECT_TRUE(form->tbarChart->isVisible());
    EXPECT_TRUE(form->lblTimeStampAtCursor->isVisible());
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Chart()->ChannelGraph(c)->data()->size(), 400) << c;
        EXPECT_TRUE(Chart()->ChannelGraph(c)->visible()) << c;
        EXPECT_DOUBLE_EQ(Chart()->ValueAt(c, 7), meas.qryMeas().Value(7, c));
    }
    for (int c = 3; c < TGraphChart::MaxSeries; ++c)
        EXPECT_FALSE(Chart()->ChannelGraph(c)->visible());
    EXPECT_EQ(Chart()->Range(), (TPointRange{0, 400}));
    EXPECT_DOUBLE_EQ(Chart()->xAxis->range().lower, 0);
    EXPECT_DOUBLE_EQ(Chart()->xAxis->range().upper, 400);
    QStringList marks;
    for (const TGapMark& g : d.Gaps)
        marks << QStringLiteral("%1@%2").arg(g.Name).arg(g.PointIndex);
    EXPECT_EQ(marks, (QStringList{"TLDIF0@0", "BREAK1@200", "TLDIF2@399"}));
    EXPECT_EQ(Chart()->GapAt(200), 1);
    EXPECT_TRUE(Chart()->Title().startsWith(QStringLiteral("Group 1 ( 2024-03-05 08:00:00.0 ... ")));
    // Grid channel 0 checked, the others grey; captions as the report's columns.
    EXPECT_TRUE(Legend()->isVisible());
    EXPECT_EQ(Legend()->chb[0]->checkState(), Qt::Checked);
    EXPECT_EQ(Legend()->chb[1]->checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(Legend()->chb[3]->isVisible());
    EXPECT_EQ(Legend()->chb[0]->text(), QStringLiteral("Channel 1 [V] (1)"));
    EXPECT_TRUE(Chart()->ChannelAxis(0)->visible());
    EXPECT_FALSE(Chart()->ChannelAxis(1)->visible());
    // Each channel's auto range holds its values.
    for (int c = 0; c < 3; ++c) {
        const QCPRange r = Chart()->ValueRange(c);
        for (int row = 0; row < 400; row += 37)
            EXPECT_TRUE(r.contains(meas.qryMeas().Value(row, c))) << c << " " << row;
    }
}

// The buttons follow the 20 % and 10 % rules with their minimums; reset shows all points.
TEST_F(GraphFormTest, ZoomAndMoveButtons)
{
    Load();
    struct Case {
        TPointRange start;
        void (TGraphForm::*click)();
        TPointRange expected;
    };
    const Case cases[] = {
        {{0, 400}, &TGraphForm::btnZoomInClick, {40, 360}},
        {{100, 105}, &TGraphForm::btnZoomInClick, {100, 105}},  // 5 points or fewer: nothing
        {{100, 106}, &TGraphForm::btnZoomInClick, {101, 105}},
        {{100, 103}, &TGraphForm::btnZoomOutClick, {99, 104}},  // 3 points grow by 2
        {{100, 200}, &TGraphForm::btnZoomOutClick, {90, 210}},
        {{100, 200}, &TGraphForm::btnLeftClick, {90, 190}},
        {{100, 105}, &TGraphForm::btnRightClick, {101, 106}},
    };
    for (const Case& c : cases) {
        Chart()->SetRange(c.start);
        (form.get()->*c.click)();
        EXPECT_EQ(Chart()->Range(), c.expected) << c.start.From << ".." << c.start.To;
    }
    form->btnDefaultViewClick();
    EXPECT_EQ(Chart()->Range(), (TPointRange{0, 400}));
}

// Ctrl+wheel zooms around the point under the cursor, which stays within one point; the plain
// wheel moves the range.
TEST_F(GraphFormTest, WheelZoomKeepsThePointUnderTheCursor)
{
    Load();
    const QRect plot = Chart()->axisRect()->rect();
    for (double frac : {0.2, 0.5, 0.85}) {
        form->btnDefaultViewClick();
        const int x = plot.left() + int(plot.width() * frac);
        const int before = Chart()->PointAt(x);
        for (int i = 0; i < 3; ++i) {
            QWheelEvent in(QPointF(x, MidY()), Chart()->mapToGlobal(QPointF(x, MidY())), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::ControlModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(Chart(), &in);
        }
        EXPECT_LT(Chart()->Range().Width(), 400 * 0.8 * 0.8);
        EXPECT_LE(std::abs(Chart()->PointAt(x) - before), 1) << frac;
    }
    const TPointRange r = Chart()->Range();
    QWheelEvent back(QPointF(300, MidY()), Chart()->mapToGlobal(QPointF(300, MidY())), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Chart(), &back);
    EXPECT_EQ(Chart()->Range(), MoveRange(r, true));
}

// The time label shows the point under the cursor, "(no data) >" left of the data and
// "< (no data)" right of it.
TEST_F(GraphFormTest, TimeAtCursorInsideLeftAndRightOfTheData)
{
    Load();
    Chart()->SetRange({-100, 500});
    const int inside = int(Chart()->PixelOfPoint(10));
    QTest::mouseMove(Chart(), QPoint(inside, MidY()));
    EXPECT_EQ(Plain(form->lblTimeStampAtCursor->text()), QStringLiteral("Time at cursor: 2024-03-05 08:00:10.0"));
    EXPECT_EQ(Chart()->CursorPoint(), 10);
    QTest::mouseMove(Chart(), QPoint(int(Chart()->PixelOfPoint(-50)), MidY()));
    EXPECT_EQ(Plain(form->lblTimeStampAtCursor->text()), QStringLiteral("Time at cursor: (no data) >"));
    QTest::mouseMove(Chart(), QPoint(int(Chart()->PixelOfPoint(450)), MidY()));
    EXPECT_EQ(Plain(form->lblTimeStampAtCursor->text()), QStringLiteral("Time at cursor: < (no data)"));
    // The mark of the break is highlighted when the cursor is on it.
    QTest::mouseMove(Chart(), QPoint(int(Chart()->PixelOfPoint(200)), MidY()));
    EXPECT_EQ(Chart()->CursorPoint(), 200);
}

namespace {

// The time labels under the plot, as drawn: each label's box centred on its tick.
struct TTimeLabel {
    QRectF box;
    QString text;
    int point;
};
std::vector<TTimeLabel> TimeLabels(const TGraphChart* chart)
{
    const QFontMetrics fm(chart->xAxis->tickLabelFont());
    const QVector<double> ticks = chart->xAxis->tickVector();
    const QVector<QString> texts = chart->xAxis->tickVectorLabels();
    std::vector<TTimeLabel> labels;
    for (int i = 0; i < ticks.size() && i < texts.size(); ++i) {
        QRectF box = fm.boundingRect(QRect(), Qt::TextDontClip | Qt::AlignHCenter, texts[i]);
        box.moveCenter(QPointF(chart->xAxis->coordToPixel(ticks[i]), 0));
        labels.push_back({box, texts[i], int(std::lround(ticks[i]))});
    }
    return labels;
}

}  // namespace

// No two time labels overlap, whatever the width (also right after a resize, which lays the
// chart out once) and the zoom; each label is its point's time of day above its date, and a
// wider axis holds more labels.
TEST_F(GraphFormTest, TimeLabelsNeverOverlapAtAnyWidth)
{
    Load();
    const TChartDescription& d = form->ChartMan().Description();
    const TPointRange ranges[] = {{0, 400}, {100, 105}, {0, 37}, {150, 390}};
    std::map<int, size_t> countAtWidth;  // full range: axis pixels -> labels
    for (int formWidth : {1900, 560, 1100, 420, 1900, 700}) {
        form->resize(formWidth, 620);
        QCoreApplication::processEvents();
        for (const TPointRange& r : ranges) {
            if (r.From != 0 || r.To != 400)
                Chart()->SetRange(r);
            const int axis = Chart()->axisRect()->width();
            const std::vector<TTimeLabel> labels = TimeLabels(Chart());
            SCOPED_TRACE(QStringLiteral("form %1 px, axis %2 px, points %3..%4, %5 labels")
                             .arg(formWidth).arg(axis).arg(r.From).arg(r.To).arg(labels.size()).toStdString());
            if (axis >= 250) {
                EXPECT_GE(labels.size(), 2u);
            }
            for (size_t i = 0; i < labels.size(); ++i) {
                const int a = labels[i].point;
                if (a >= 0 && a < d.PointCount) {
                    const QString t = PointTimeText(d.Times[size_t(a)]);
                    EXPECT_EQ(labels[i].text, t.mid(11) + QLatin1Char('\n') + t.left(10));
                } else {
                    EXPECT_EQ(labels[i].text, QString()) << a;  // past the data: no time
                }
                if (i > 0) {
                    EXPECT_FALSE(labels[i - 1].box.intersects(labels[i].box)) << labels[i - 1].point << " and " << a;
                }
            }
            if (r.From == 0 && r.To == 400)
                countAtWidth[axis] = labels.size();
        }
        form->btnDefaultViewClick();
    }
    ASSERT_GE(countAtWidth.size(), 3u);
    EXPECT_GT(countAtWidth.rbegin()->second, countAtWidth.begin()->second);
}

// A new generation shows the new report's samples, also when it has as many rows as the one
// before (the series are rewritten in place then) and after one with fewer or more rows.
TEST_F(GraphFormTest, RegenerationShowsTheNewSamples)
{
    Load();
    struct Case {
        int fromSecond, toSecond;
    };
    // The first part is seconds 0..199, the second 229..428 after the 30 s break: the second
    // and third reports have as many rows as the one before, the fourth more.
    const Case cases[] = {{10, 109}, {60, 159}, {240, 339}, {100, 428}, {0, 99}};
    std::vector<int> rowCounts;
    for (const Case& c : cases) {
        range = LoadReport(meas, *loaded.log, AddSeconds(Start0(), c.fromSecond), AddSeconds(Start0(), c.toSecond));
        form->ShowLog(loaded.log);
        const int rows = Rows();
        rowCounts.push_back(rows);
        ASSERT_GT(rows, 50) << c.fromSecond;
        EXPECT_EQ(Chart()->Range(), (TPointRange{0, rows}));
        for (int ch = 0; ch < 3; ++ch) {
            ASSERT_EQ(Chart()->ChannelGraph(ch)->data()->size(), rows) << ch;
            for (int row = 0; row < rows; row += 13) {
                EXPECT_DOUBLE_EQ(Chart()->ValueAt(ch, row), meas.qryMeas().Value(row, ch)) << c.fromSecond << " " << ch << " " << row;
                EXPECT_DOUBLE_EQ((Chart()->ChannelGraph(ch)->data()->constBegin() + row)->key, row);
            }
            // The automatic range is the new samples'.
            double lo = meas.qryMeas().Value(0, ch), hi = lo;
            for (int row = 0; row < rows; ++row) {
                lo = std::min(lo, meas.qryMeas().Value(row, ch));
                hi = std::max(hi, meas.qryMeas().Value(row, ch));
            }
            const QCPRange r = Chart()->ValueRange(ch);
            EXPECT_NEAR(r.lower, lo - (hi - lo) * 0.05, 1e-9) << ch;
            EXPECT_NEAR(r.upper, hi + (hi - lo) * 0.05, 1e-9) << ch;
        }
    }
    EXPECT_EQ(rowCounts[0], rowCounts[1]);
    EXPECT_EQ(rowCounts[1], rowCounts[2]);
    EXPECT_GT(rowCounts[3], rowCounts[2]);
    EXPECT_LT(rowCounts[4], rowCounts[3]);
}

// Hiding a channel without "Quick hide channels" empties its series, showing it reloads it;
// with quick hide the data stays.
TEST_F(GraphFormTest, HidingEmptiesTheSeriesAndShowingReloadsIt)
{
    Load();
    QTest::mouseClick(Legend()->chb[0], Qt::LeftButton);
    EXPECT_EQ(Legend()->chb[0]->checkState(), Qt::Unchecked);
    EXPECT_EQ(Chart()->ChannelGraph(0)->data()->size(), 0);
    EXPECT_FALSE(form->ChartMan().Description().Series[0].Loaded());
    EXPECT_FALSE(Chart()->ChannelGraph(0)->visible());
    Legend()->SetVisState(0, TLegendCheck::Checked);
    EXPECT_EQ(Chart()->ChannelGraph(0)->data()->size(), 400);
    EXPECT_TRUE(Chart()->ChannelGraph(0)->visible());
    EXPECT_DOUBLE_EQ(Chart()->ValueAt(0, 123), meas.qryMeas().Value(123, 0));

    Legend()->chbQuickHideChannels->setChecked(true);
    Legend()->SetVisState(1, TLegendCheck::Unchecked);
    EXPECT_EQ(Chart()->ChannelGraph(1)->data()->size(), 400);
    EXPECT_FALSE(Chart()->ChannelGraph(1)->visible());

    // Regenerating the same log keeps the hidden channel hidden (and does not read it).
    Legend()->chbQuickHideChannels->setChecked(false);
    Legend()->SetVisState(2, TLegendCheck::Unchecked);
    form->ShowLog(loaded.log);
    EXPECT_EQ(Legend()->chb[2]->checkState(), Qt::Unchecked);
    EXPECT_EQ(Chart()->ChannelGraph(2)->data()->size(), 0);
    EXPECT_EQ(Chart()->ChannelGraph(0)->data()->size(), 400);
}

// Under a common scale the "Yc" header and boxes, the grey state and the menu's "Y-Axis" and
// "Set Grid" are unavailable and every channel shares one range.
TEST_F(GraphFormTest, CommonScaleDisablesYcGreyAndAxisItems)
{
    Load(GapLayout(), true);
    EXPECT_FALSE(Legend()->lblLegYc->isEnabled());
    for (int c = 0; c < 3; ++c) {
        EXPECT_FALSE(Legend()->chbCom[c]->isEnabled()) << c;
        EXPECT_FALSE(Legend()->chb[c]->isTristate()) << c;
        EXPECT_EQ(Legend()->chb[c]->checkState(), Qt::Checked) << c;
    }
    Legend()->SetVisState(1, TLegendCheck::Grey);
    EXPECT_EQ(Legend()->chb[1]->checkState(), Qt::Checked);
    Legend()->PrepareChannelMenu(1);
    EXPECT_FALSE(Legend()->mnuiYAxisVisible->isVisible());
    EXPECT_FALSE(Legend()->mnuiSetGrid->isVisible());
    EXPECT_TRUE(Legend()->mnuiChanSettings->isVisible());
    EXPECT_TRUE(Chart()->yAxis->visible());
    EXPECT_EQ(Chart()->ValueRange(0), Chart()->ValueRange(2));

    // Without it the same items are there.
    form.reset();
    meas.qryMeas().Clear();
    Load(GapLayout(), false);
    Legend()->PrepareChannelMenu(1);
    EXPECT_TRUE(Legend()->mnuiYAxisVisible->isVisible());
    EXPECT_TRUE(Legend()->mnuiSetGrid->isEnabled());
    Legend()->SetYcChecked(1, true);
    Legend()->SetYcChecked(2, true);
    EXPECT_EQ(Chart()->ValueRange(1), Chart()->ValueRange(2));
    EXPECT_TRUE(Chart()->yAxis2->visible());
}

// The "Y" header cycles the visibility boxes: differing boxes all become checked.
TEST_F(GraphFormTest, HeaderCyclesAllBoxes)
{
    Load();
    Legend()->lblLegYClick();  // checked + grey -> all checked
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Legend()->chb[c]->checkState(), Qt::Checked);
    Legend()->lblLegYClick();  // checked -> unchecked
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Legend()->chb[c]->checkState(), Qt::Unchecked);
        EXPECT_FALSE(Chart()->ChannelGraph(c)->visible());
    }
    Legend()->lblLegYClick();  // unchecked -> grey
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Legend()->chb[c]->checkState(), Qt::PartiallyChecked);
        EXPECT_EQ(Chart()->ChannelGraph(c)->data()->size(), 400);
    }
}

// A zoom rectangle zooms the points and fixes every channel's value range to it.
TEST_F(GraphFormTest, ZoomRectangleFixesTheValueRanges)
{
    Load();
    const QRect plot = Chart()->axisRect()->rect();
    const QRect r(plot.left() + plot.width() / 4, plot.top() + plot.height() / 4, plot.width() / 2, plot.height() / 2);
    const double top0 = Chart()->ChannelAxis(0)->pixelToCoord(r.top());
    Chart()->ZoomToRect(r);
    EXPECT_NEAR(Chart()->Range().From, 100, 2);
    EXPECT_NEAR(Chart()->Range().To, 300, 2);
    EXPECT_TRUE(Chart()->Views()[0].Fixed);
    EXPECT_NEAR(Chart()->ValueRange(0).upper, top0, 1e-9);
    form->btnRightClick();
    EXPECT_NEAR(Chart()->ValueRange(0).upper, top0, 1e-9);  // stays while scrolling
    form->btnDefaultViewClick();
    EXPECT_FALSE(Chart()->Views()[0].Fixed);
}

// Save As proposes "SERIAL Gn (range).png", writes the chosen type (PNG, PDF) and asks
// whether to open it.
TEST_F(GraphFormTest, SaveAsProposesTheNameAndWritesPngAndPdf)
{
    Load();
    dialogs.answer = dir.file(QStringLiteral("out.png"));
    prompt.answers = {IUserPrompt::Answer::Yes};
    form->actGraphSaveAsExecute();
    EXPECT_EQ(dialogs.proposed, QStringLiteral("123456789 G2 (20240305_080000-080709).png"));
    EXPECT_EQ(dialogs.filters.size(), 5);
    QImage png(dialogs.answer);
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), Chart()->size());
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_TRUE(prompt.calls[0].text.contains(QStringLiteral("has been saved.")));
    EXPECT_EQ(dialogs.opened, QStringList{dialogs.answer});

    dialogs.answer = dir.file(QStringLiteral("vector.png"));
    dialogs.chosenFilter = 4;  // PDF: the extension follows the filter
    form->actGraphSaveAsExecute();
    QFile pdf(dir.file(QStringLiteral("vector.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    // The chart is back as it was: its title and cross-hair.
    EXPECT_TRUE(Chart()->Title().startsWith(QStringLiteral("Group 1 (")));
    EXPECT_TRUE(Chart()->CrossHairVisible);
    EXPECT_THROW(form->SaveGraphPicture(dir.file(QStringLiteral("x.gif"))), std::runtime_error);
}

// A reference graph proposes the reference file's name with the range.
TEST_F(GraphFormTest, ReferenceGraphProposesTheReferenceFileName)
{
    Load();
    std::unique_ptr<TLogReference> ref = TLogReference::CreateFromLog(*loaded.log, EncodeDateTime(2024, 4, 1, 12, 30, 15, 250), {}, 1);
    ref->Name = QStringLiteral("Boiler start");
    TGraphForm refForm(*settings, false, &prompt, &dialogs);
    refForm.AssignSamples(&meas.qryMeas());
    refForm.resize(900, 500);
    refForm.show();
    refForm.ShowReference(ref.get(), {});
    EXPECT_FALSE(refForm.tbtnCreateRef->isVisible());
    EXPECT_EQ(refForm.ChartMan().Description().BandColor1, 0xDFFFE6u);
    dialogs.answer.clear();
    refForm.actGraphSaveAsExecute();
    EXPECT_EQ(dialogs.proposed, QStringLiteral("ref_20240401123015250 (20240305_080000-080709).png"));
    EXPECT_TRUE(refForm.Chart()->Title().startsWith(QStringLiteral("Boiler start (")));
}

// The printout goes through the shared set-up and draws on any paged device; its job title
// names the device, group, log and id range.
TEST_F(GraphFormTest, PrintsOnAPagedDeviceWithTheJobTitle)
{
    Load();
    EXPECT_EQ(form->PrintJobTitle(), QStringLiteral("Corvane Graph - 123456789 G2:L%1 (1-400)").arg(loaded.log->Num()));
    const QString file = dir.file(QStringLiteral("print.pdf"));
    {
        QPdfWriter pdf(file);
        pdf.setPageOrientation(QPageLayout::Landscape);
        form->PrintGraphOn(pdf);
    }
    EXPECT_GT(QFileInfo(file).size(), 2000);
    EXPECT_TRUE(Chart()->CrossHairVisible);
    EXPECT_FALSE(Chart()->legend->visible());
}

// Docked as the second tab; dragged out it floats opaque with its transparency bar; closing
// the floating main graph docks it back; a reference graph closes with Ctrl.
TEST_F(GraphFormTest, DocksFloatsAndClosingDocksBack)
{
    Load();
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("Table"));
    tabs.resize(1000, 700);
    tabs.show();
    form->SetDockTarget(&tabs);
    form->DockIntoMain();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.widget(1)->findChild<TGraphForm*>(), form.get());
    EXPECT_FALSE(form->tbAlphaBlend->isVisible());
    form->Undock(QPoint(200, 200));
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_TRUE(form->tbAlphaBlend->isVisible());
    EXPECT_EQ(form->tbAlphaBlend->value(), 30);
    form->tbAlphaBlend->setValue(0);
    EXPECT_NEAR(form->windowOpacity(), 105 / 255.0, 0.01);
    form->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isWindow());
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.widget(1)->findChild<TGraphForm*>(), form.get());
    // Docked back: the picture is still there.
    EXPECT_EQ(Chart()->ChannelGraph(0)->data()->size(), 400);
    form.release()->deleteLater();  // the tab page owns it now
}

// A colour chosen in the legend goes into the log's channel and main.db: a new load has it.
TEST_F(GraphFormTest, ChosenColourPersists)
{
    Load();
    const quint32 color = TGraphLegend::Palette()[21];
    Legend()->SetChannelColor(1, color);
    EXPECT_EQ(Chart()->ChannelGraph(1)->pen().color(), BgrColor(color));
    EXPECT_EQ(loaded.log->Channels()->Items(1)->ChartColor(), color);
    TDevices again(bases);
    ASSERT_EQ(again.LoadFromMainDB(10), 0);
    TGroupLog* log = nullptr;
    for (TGroup* g : *again.FindBySerial(QStringLiteral("123456789"))->Groups())
        if (TGroupLog* l = g->Logs()->Find(loaded.built.name))
            log = l;
    ASSERT_TRUE(log);
    log->LoadDetails();
    EXPECT_EQ(log->Channels()->Items(1)->ChartColor(), color);
}

// A colour chosen on a reference graph goes into the reference file: a reference just made
// (with the log's channel IDs) and one read back from its file (renumbered) both keep it.
TEST_F(GraphFormTest, ReferenceColourIsStoredInItsFile)
{
    Load();
    TRefDBManager db(settings->RefsDir());
    TLogReferences list;
    // Not the first channel: list places and file IDs differ.
    TLogReference* made = MakeReference(db, list, EncodeDateTime(2024, 4, 1, 12, 30, 15, 250), {1, 2});
    ASSERT_NE(made, nullptr);
    auto readBack = [&] {
        auto ref = std::make_unique<TLogReference>();
        EXPECT_TRUE(db.ReadRefRow(made->Filename, *ref));
        EXPECT_TRUE(db.LoadReferenceDetails(*ref));
        return ref;
    };
    const quint32 red = TGraphLegend::Palette()[16], teal = TGraphLegend::Palette()[12];
    {
        TReportDataset samples;
        ASSERT_TRUE(db.OpenRefSamples(made->Filename, samples));
        TGraphForm refForm(*settings, false, &prompt, &dialogs);
        refForm.AssignSamples(&samples);
        refForm.resize(900, 500);
        refForm.show();
        refForm.ShowReference(made, {});
        refForm.Legend()->SetChannelColor(0, red);
        EXPECT_EQ(refForm.Chart()->ChannelGraph(0)->pen().color(), BgrColor(red));
        refForm.ClearGraph();
    }
    std::unique_ptr<TLogReference> back = readBack();
    ASSERT_EQ(back->Channels()->Count(), 2);
    EXPECT_EQ(back->Channels()->Items(0)->ChartColor(), red);
    EXPECT_NE(back->Channels()->Items(1)->ChartColor(), red);
    {
        TReportDataset samples;
        ASSERT_TRUE(db.OpenRefSamples(back->Filename, samples));
        TGraphForm refForm(*settings, false, &prompt, &dialogs);
        refForm.AssignSamples(&samples);
        refForm.resize(900, 500);
        refForm.show();
        refForm.ShowReference(back.get(), {});
        refForm.Legend()->SetChannelColor(1, teal);
        refForm.ClearGraph();
    }
    std::unique_ptr<TLogReference> again = readBack();
    EXPECT_EQ(again->Channels()->Items(0)->ChartColor(), red);
    EXPECT_EQ(again->Channels()->Items(1)->ChartColor(), teal);
    EXPECT_TRUE(prompt.calls.isEmpty());
    // The log's own channels are not touched by a reference's colours.
    EXPECT_NE(loaded.log->Channels()->Items(1)->ChartColor(), red);
}

namespace {

// Pixels near a colour (anti-aliased line edges count too).
int PixelsNear(const QImage& img, const QColor& want, const QRect& area = QRect())
{
    const QRect r = area.isNull() ? img.rect() : area.intersected(img.rect());
    int hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - want.red()) + std::abs(p.green() - want.green()) + std::abs(p.blue() - want.blue()) < 40)
                ++hits;
        }
    return hits;
}

}  // namespace

// Copy puts the picture on the clipboard: the shown channels in their colours, a hidden one
// not, no cross-hair, the pane's border; the chart on screen is as it was.
TEST_F(GraphFormTest, CopyPutsThePictureOfTheShownChannelsOnTheClipboard)
{
    Load();
    Legend()->SetVisState(2, TLegendCheck::Unchecked);
    const int x = int(Chart()->PixelOfPoint(100));
    QTest::mouseMove(Chart(), QPoint(x, MidY()));
    ASSERT_EQ(Chart()->CursorPoint(), 100);
    const QString title = Chart()->Title();
    QApplication::clipboard()->clear();
    form->actGraphCopy->trigger();
    const QImage img = QApplication::clipboard()->image();
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.size(), Chart()->size());
    const QColor c0 = BgrColor(loaded.log->Channels()->Items(0)->ChartColor());
    const QColor c2 = BgrColor(loaded.log->Channels()->Items(2)->ChartColor());
    const QRect plot = Chart()->axisRect()->rect();
    EXPECT_GT(PixelsNear(img, c0, plot), 20);
    EXPECT_EQ(PixelsNear(img, c2, plot.adjusted(2, 2, -2, -2)), 0);
    // The pane has a border, the cross-hair's dashed grey column is not there.
    EXPECT_EQ(img.pixelColor(plot.left() + plot.width() / 3, plot.top()), QColor(Qt::black));
    EXPECT_LT(PixelsNear(img, QColor(90, 90, 90), QRect(x, plot.top(), 1, plot.height())), 5);
    EXPECT_EQ(Chart()->Title(), title);
    EXPECT_TRUE(Chart()->CrossHairVisible);
    EXPECT_FALSE(Chart()->legend->visible());
    EXPECT_TRUE(Legend()->isVisible());
}

// The break and range-edge marks on screen: each a line down the whole plot at its point, in
// its colour and width, at any zoom; "Show breaks" off takes them away.
TEST_F(GraphFormTest, GapMarksRunDownThePlotAtTheirPoints)
{
    Load();
    const TChartDescription& d = form->ChartMan().Description();
    ASSERT_EQ(d.Gaps.size(), 3u);
    int checked = 0;
    for (const TPointRange& view : {TPointRange{0, 400}, TPointRange{150, 260}, TPointRange{190, 230}, TPointRange{-20, 100},
                                    TPointRange{300, 420}}) {
        Chart()->SetRange(view);
        const QImage img = Chart()->grab().toImage();
        const QRect plot = Chart()->axisRect()->rect();
        for (const TGapMark& g : d.Gaps) {
            if (g.PointIndex < view.From || g.PointIndex > view.To)
                continue;
            const QColor colour = BgrColor(g.LineColor);
            const int x = int(std::lround(Chart()->PixelOfPoint(g.PointIndex)));
            if (x < plot.left() + 4 || x > plot.right() - 8)
                continue;  // half of it under the plot's edge
            ++checked;
            // The series and notes cross the line in places; the rest of the column is the mark's.
            const QRect column(x - (g.LineWidth - 1) / 2 - 1, plot.top(), g.LineWidth + 2, plot.height());
            EXPECT_GT(PixelsNear(img, colour, column), plot.height() * g.LineWidth * 6 / 10)
                << g.Name.toStdString() << " at " << view.From << ".." << view.To;
            // Not wider than the mark.
            EXPECT_LT(PixelsNear(img, colour, QRect(x + g.LineWidth + 2, plot.top(), 3, plot.height())), plot.height() / 10);
        }
    }
    EXPECT_EQ(checked, 5);
    Chart()->ShowBreaks = false;
    Chart()->SetRange({150, 260});
    const QImage img = Chart()->grab().toImage();
    const QRect plot = Chart()->axisRect()->rect();
    const int x = int(std::lround(Chart()->PixelOfPoint(200)));
    EXPECT_LT(PixelsNear(img, BgrColor(d.Gaps[1].LineColor), QRect(x - 1, plot.top(), 3, plot.height())), plot.height() / 10);
}

// A reference graph in a tab that is not in front is not drawn while its view changes; when
// its tab comes to the front the screen shows the chart as it is then, at its size then: the
// channel hidden meanwhile is gone, the others are drawn over the new range.
TEST_F(GraphFormTest, ReferenceTabShownAgainShowsWhatChangedWhileHidden)
{
    Load();
    TRefDBManager db(settings->RefsDir());
    TLogReferences refs;
    TLogReference* made = MakeReference(db, refs, EncodeDateTime(2024, 4, 1, 12, 0, 0, 0));
    ASSERT_NE(made, nullptr);
    QTreeView tree;
    TVisRefLists visRefs(&tree);
    QWidget main;
    auto* tabs = new QTabWidget(&main);
    (new QVBoxLayout(&main))->addWidget(tabs);
    tabs->addTab(new QWidget, QStringLiteral("Report"));
    main.resize(800, 500);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TReferencesUi ui(*settings, refs, visRefs, nullptr, tabs, &prompt, &main);
    TGraphForm* graph = ui.OpenReference(made);
    ASSERT_NE(graph, nullptr);
    TGraphChart* chart = graph->Chart();
    chart->setNotAntialiasedElements(QCP::aeAll);  // lines in their own colour only
    QCoreApplication::processEvents();
    const QColor c1 = chart->ChannelGraph(1)->pen().color(), c2 = chart->ChannelGraph(2)->pen().color();
    ASSERT_NE(c1, c2);
    // What the window shows of the plot area.
    auto onScreen = [&] {
        const QRect plot = chart->axisRect()->rect().adjusted(2, 2, -2, -2);
        const QPoint at = chart->mapTo(&main, plot.topLeft());
        return main.screen()->grabWindow(main.winId(), at.x(), at.y(), plot.width(), plot.height()).toImage();
    };
    // A channel's line through point a, as the chart places it now (the fixture's channels
    // lie on one another: the last one shown is seen).
    auto lineAt = [&](const QImage& img, int c, const QColor& colour, int a) {
        const QPoint p(int(std::lround(chart->PixelOfPoint(a))),
                       int(std::lround(chart->ChannelAxis(c)->coordToPixel(chart->ValueAt(c, a)))));
        const QPoint inImg = p - chart->axisRect()->rect().topLeft() - QPoint(2, 2);
        return PixelsNear(img, colour, QRect(inImg - QPoint(1, 2), QSize(3, 5)));
    };
    QImage img = onScreen();
    EXPECT_GT(lineAt(img, 2, c2, 50), 0);
    const QSize before = chart->size();

    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    ASSERT_FALSE(chart->isVisible());
    graph->Legend()->SetVisState(2, TLegendCheck::Unchecked);
    chart->SetRange({150, 250});
    main.resize(1000, 650);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chart->DrawDue());

    tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(chart->isVisible());
    EXPECT_GT(chart->width(), before.width());
    EXPECT_FALSE(chart->DrawDue());
    img = onScreen();
    EXPECT_EQ(PixelsNear(img, c2), 0);
    int drawn = 0;
    for (int a = 155; a <= 245; a += 15)
        drawn += lineAt(img, 1, c1, a) > 0;
    EXPECT_EQ(drawn, 7);
    EXPECT_TRUE(prompt.calls.isEmpty());
}

// The breaks window ("&Breaks", key "b") lists the recorded breaks with the switch "test":
// one line per break, the separator and the totals; Esc closes it.
TEST_F(GraphFormTest, BreaksWindowListsTheBreaks)
{
    for (const bool test : {true, false}) {
        form.reset();
        meas.qryMeas().Clear();
        Load();
        settings->SwitchTest = test;
        form.reset();
        form = std::make_unique<TGraphForm>(*settings, true, &prompt, &dialogs);
        form->AssignSamples(&meas.qryMeas());
        form->AssignReportRange(&range);
        form->resize(1000, 620);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->ShowLog(loaded.log);
        EXPECT_EQ(form->btnShowBreaks->isVisible(), test);
        QStringList shown;
        QString font;
        QSize size;
        bool closed = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->objectName(), QStringLiteral("Breaks"));
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Breaks"));
            auto* memo = dlg->findChild<QPlainTextEdit*>();
            ASSERT_NE(memo, nullptr);
            shown = memo->toPlainText().split(QLatin1Char('\n'));
            font = memo->font().family();
            size = dlg->size();
            QTest::keyClick(dlg, Qt::Key_Escape);
            closed = !dlg->isVisible();
        });
        QTest::keyClick(form.get(), Qt::Key_B);  // the key "b"
        EXPECT_TRUE(closed);
        EXPECT_EQ(size, QSize(406, 265));
        EXPECT_EQ(font, QStringLiteral("Courier New"));
        EXPECT_EQ(shown, form->BreaksLines());
        if (test) {
            ASSERT_EQ(shown.size(), 6) << shown.join(QLatin1Char('|')).toStdString();
            // The break after point 199: its sample id, the time after it, the excess.
            const QStringList f = shown[0].split(QLatin1Char('\t'));
            ASSERT_EQ(f.size(), 3);
            EXPECT_EQ(f[0], QStringLiteral("%1").arg(meas.qryMeas().Id(200), 7));
            EXPECT_EQ(f[1], PointTimeText(form->ChartMan().Description().Times[200]));
            EXPECT_TRUE(f[2].startsWith(QStringLiteral("[dt = "))) << f[2].toStdString();
            EXPECT_EQ(shown[1], QString(44, QLatin1Char('-')));
            EXPECT_EQ(shown[2], QStringLiteral("Liczba dziur:  1"));
            EXPECT_TRUE(shown[3].startsWith(QStringLiteral("Czas dziur:  ")));
        } else {
            EXPECT_EQ(shown, (QStringList{QString(44, QLatin1Char('-')), QStringLiteral("Liczba dziur:  0")}));
        }
    }
}

// The channel pop-up of a legend row: its items follow the row's state, and each acts on it.
TEST_F(GraphFormTest, ChannelPopupActsOnItsRow)
{
    Load();
    int settingsOf = -1;
    Legend()->OnChannelSettings = [&](int c) { settingsOf = c; };
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(4, 4), Legend()->chb[1]->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(Legend()->chb[1], &right);  // right button on row 1 (grey)
    ASSERT_TRUE(Legend()->pmenuChannel->isVisible());
    EXPECT_TRUE(Legend()->mnuiPlotVisible->isChecked());
    EXPECT_FALSE(Legend()->mnuiYAxisVisible->isChecked());
    EXPECT_TRUE(Legend()->mnuiYAxisVisible->isEnabled());
    EXPECT_TRUE(Legend()->mnuiSetGrid->isEnabled());
    EXPECT_TRUE(Legend()->mnuiChanSettings->isVisible());
    Legend()->mnuiYAxisVisible->trigger();  // "Y-Axis": checked, its axis shown
    EXPECT_EQ(Legend()->chb[1]->checkState(), Qt::Checked);
    EXPECT_TRUE(Chart()->ChannelAxis(1)->visible());
    Legend()->pmenuChannel->close();

    QCoreApplication::sendEvent(Legend()->chbCom[1], &right);  // the "Yc" box opens it too
    ASSERT_TRUE(Legend()->pmenuChannel->isVisible());
    Legend()->mnuiSetGrid->trigger();  // "Set Grid": row 1 drives the grid, its caption underlined
    EXPECT_EQ(Chart()->GridChannel, 1);
    EXPECT_TRUE(Chart()->ChannelAxis(1)->grid()->visible());
    EXPECT_FALSE(Chart()->ChannelAxis(0)->grid()->visible());
    EXPECT_TRUE(Legend()->chb[1]->font().underline());
    EXPECT_FALSE(Legend()->chb[0]->font().underline());
    Legend()->mnuiChanSettings->trigger();
    EXPECT_EQ(settingsOf, 1);
    Legend()->pmenuChannel->close();

    QCoreApplication::sendEvent(Legend()->chb[1], &right);
    EXPECT_FALSE(Legend()->mnuiSetGrid->isEnabled());  // already the grid channel
    Legend()->mnuiPlotVisible->trigger();  // "Visible" off: hidden and emptied
    EXPECT_EQ(Legend()->chb[1]->checkState(), Qt::Unchecked);
    EXPECT_EQ(Chart()->ChannelGraph(1)->data()->size(), 0);
    Legend()->pmenuChannel->close();
    QCoreApplication::sendEvent(Legend()->chb[1], &right);
    EXPECT_FALSE(Legend()->mnuiPlotVisible->isChecked());
    EXPECT_FALSE(Legend()->mnuiYAxisVisible->isEnabled());
    EXPECT_FALSE(Legend()->mnuiSetGrid->isEnabled());
    Legend()->mnuiPlotVisible->trigger();  // shown again: read again, drawn
    EXPECT_EQ(Legend()->chb[1]->checkState(), Qt::Checked);
    EXPECT_EQ(Chart()->ChannelGraph(1)->data()->size(), 400);
    Legend()->pmenuChannel->close();
}

// The hand cursor within 4 px of a drawn point of a shown channel, the arrow beyond and over a
// hidden channel's point.
TEST_F(GraphFormTest, HandCursorWithinFourPixelsOfADrawnPoint)
{
    Load();
    // The fixture's channels lie on one another on their own axes: channel 0 alone is drawn.
    Legend()->SetVisState(1, TLegendCheck::Unchecked);
    Legend()->SetVisState(2, TLegendCheck::Unchecked);
    Chart()->SetRange({90, 110});
    const int a = 100, c = 0;
    const double px = Chart()->PixelOfPoint(a);
    const double y = Chart()->ChannelAxis(c)->coordToPixel(Chart()->ValueAt(c, a));
    const double away = y > Chart()->axisRect()->rect().center().y() ? -1 : 1;  // towards the middle
    auto shapeAt = [&](double dx, double dy) {
        QTest::mouseMove(Chart(), QPoint(int(std::lround(px + dx)), int(std::lround(y + dy))));
        return Chart()->cursor().shape();
    };
    const struct {
        double dx, dy;
        Qt::CursorShape shape;
    } cases[] = {{0, 0, Qt::PointingHandCursor}, {3, 0, Qt::PointingHandCursor}, {0, 3 * away, Qt::PointingHandCursor},
                 {0, 6 * away, Qt::ArrowCursor},  {6, 0, Qt::ArrowCursor},          {0, 15 * away, Qt::ArrowCursor}};
    for (const auto& k : cases)
        EXPECT_EQ(shapeAt(k.dx, k.dy), k.shape) << k.dx << "," << k.dy;
    Legend()->chbQuickHideChannels->setChecked(true);  // the line stays loaded, but hidden
    Legend()->SetVisState(c, TLegendCheck::Unchecked);
    EXPECT_EQ(shapeAt(0, 0), Qt::ArrowCursor);
}

// Stay on top belongs to the floating window: it sets and clears the window's flag, and a
// window floated again starts without it.
TEST_F(GraphFormTest, StayOnTopWhileFloating)
{
    Load();
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("Table"));
    tabs.resize(1000, 700);
    tabs.show();
    form->SetDockTarget(&tabs);
    form->DockIntoMain();
    EXPECT_FALSE(form->btnStayOnTop->isVisible());
    form->Undock(QPoint(300, 300));
    ASSERT_TRUE(form->btnStayOnTop->isVisible());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    form->btnStayOnTop->click();
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isWindow());
    form->btnStayOnTop->click();
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    form->btnStayOnTop->click();
    form->close();  // docks
    QCoreApplication::processEvents();
    ASSERT_FALSE(form->isWindow());
    form->Undock(QPoint(300, 300));
    EXPECT_FALSE(form->btnStayOnTop->isChecked());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    form->DockIntoMain();
    form.release()->deleteLater();  // the tab page owns it now
}

// Dragging the tab out makes a window that follows the mouse; let go over the report pages it
// docks again, elsewhere it floats; a floating window that comes to rest with the cursor over
// the pages docks, one that rests elsewhere does not.
TEST_F(GraphFormTest, DragOutAndBackDocks)
{
    Load();
    QWidget main;
    main.setGeometry(100, 100, 1000, 700);
    auto* tabs = new QTabWidget(&main);
    tabs->setGeometry(0, 0, 1000, 700);
    tabs->addTab(new QWidget, QStringLiteral("Table"));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    form->SetDockTarget(tabs);
    form->DockIntoMain();
    QTabBar* bar = tabs->tabBar();
    const QRect tab = bar->tabRect(1);
    auto send = [&](QEvent::Type type, const QPoint& local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, bar->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &e);
    };
    auto dragOut = [&](const QPoint& to) {
        send(QEvent::MouseButtonPress, tab.center(), Qt::LeftButton);
        send(QEvent::MouseMove, tab.center() + QPoint(0, bar->height() + 20), Qt::LeftButton);
        EXPECT_TRUE(form->isWindow());
        EXPECT_EQ(tabs->count(), 1);
        const QPoint before = form->pos();
        send(QEvent::MouseMove, to, Qt::LeftButton);
        // It follows the mouse (the platform may shift a new window by its frame).
        EXPECT_LE(((form->pos() - before) - (to - (tab.center() + QPoint(0, bar->height() + 20)))).manhattanLength(), 4);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    };
    dragOut(tab.center() + QPoint(0, 300));  // let go over the pages: back in its tab
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(tabs->count(), 2);
    dragOut(QPoint(1400, 300) - bar->mapTo(&main, QPoint(0, 0)));  // beyond the main window
    ASSERT_TRUE(form->isWindow());
    QCoreApplication::processEvents();

    // Resting elsewhere: it floats on.
    QCursor::setPos(QPoint(1500, 900));
    form->move(form->pos() + QPoint(30, 10));
    QTest::qWait(700);
    EXPECT_TRUE(form->isWindow());
    // Dragged by its title bar over the pages and left there: it docks.
    const QPoint pages = tabs->mapToGlobal(tabs->rect().center());
    QCursor::setPos(pages);
    form->move(pages - QPoint(60, 12));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isWindow(), 10000);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->widget(1)->findChild<TGraphForm*>(), form.get());
    QCursor::setPos(QPoint(0, 0));
    form.release()->deleteLater();  // the tab page owns it now
}

// "Print Graph..." goes through the shared print set-up: a PDF file (landscape A4, the job
// title, the legend captions with " / Yc"), the chart restored afterwards; a file that cannot
// be written is an error and leaves nothing.
TEST_F(GraphFormTest, PrintGraphToPdfThroughTheSharedSetup)
{
    Load();
    Legend()->SetYcChecked(1, true);
    const QString title = Chart()->Title();
    dialogs.answer = dir.file(QStringLiteral("graph.pdf"));
    form->btnPrintGraphClick(TPrintTarget::Pdf);
    EXPECT_TRUE(prompt.calls.isEmpty());
    EXPECT_TRUE(dialogs.proposed.endsWith(QStringLiteral(".pdf"))) << dialogs.proposed.toStdString();
    EXPECT_EQ(dialogs.filters.size(), 1);
    auto run = [](const QString& tool, const QStringList& args) {
        QProcess p;
        p.start(tool, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString info = run(QStringLiteral("pdfinfo"), {dialogs.answer});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+%1\n").arg(QRegularExpression::escape(form->PrintJobTitle())))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+(841\\.\\d+|842) x 595(\\.\\d+)? pts")))) << info.toStdString();
    const QString text = run(QStringLiteral("pdftotext"), {dialogs.answer, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Channel 1 [V] (1)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Channel 2 [V] (2) / Yc"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Channel 3 [V] (3)"))) << text.toStdString();
    EXPECT_EQ(Chart()->Title(), title);
    EXPECT_FALSE(Chart()->legend->visible());

    dialogs.answer = dir.file(QStringLiteral("missing/graph.pdf"));
    form->btnPrintGraphClick(TPrintTarget::Pdf);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_TRUE(prompt.calls[0].text.contains(QStringLiteral("graph.pdf"))) << prompt.calls[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(dialogs.answer));
    EXPECT_TRUE(Chart()->CrossHairVisible);
}

// The preview shows the graph's printout: one landscape page.
TEST_F(GraphFormTest, PrintPreviewShowsTheGraphPage)
{
    Load();
    int pages = -1;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        auto* view = dlg->findChild<QPrintPreviewWidget*>();
        ASSERT_NE(view, nullptr);
        pages = view->pageCount();
        orientation = view->orientation();
        dlg->reject();
    });
    form->btnPrintGraphClick(TPrintTarget::Preview);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(orientation, QPageLayout::Landscape);
    EXPECT_TRUE(prompt.calls.isEmpty());
}

// corvane --export-graph on a log downloaded from the simulator: the asked size, the channels'
// colours in the pixels, PDF too, and clear failures for what does not exist.
TEST(GraphExport, WritesThePictureOfADownloadedLog)
{
    TDevSim sim({"--groups", "1", "--logs", "1", "--parts", "2", "--samples", "150", "--channels", "3", "--period", "1"});
    ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
    TTestDir dir;
    const QString data = dir.file(QStringLiteral("bases"));
    const QList<QPair<QString, QString>> env = {{QStringLiteral("TMPDIR"), dir.path()}};
    ASSERT_EQ(RunCorvanectl({"--data", data, "devices", "add", "--serial", "SIM000001", "--ip", "127.0.0.1", "--port",
                             QString::number(sim.Port())}, env).code, 0);
    const TCtlRun dl = RunCorvanectl({"--data", data, "download", "SIM000001", "--all"}, env);
    ASSERT_EQ(dl.code, 0) << dl.out.toStdString() << dl.err.toStdString();
    QString logName;
    for (const QString& e : QDir(QDir(data).filePath(QStringLiteral("SIM000001"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (e.startsWith(QLatin1String("g")))
            logName = e;
    ASSERT_FALSE(logName.isEmpty());

    auto run = [&](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pe.insert(QStringLiteral("TMPDIR"), dir.path());
        p.setProcessEnvironment(pe);
        p.start(TestBinDir() + QStringLiteral("/corvane"),
                QStringList{"--export-graph", "--data", data, "--ini", dir.file(QStringLiteral("r.ini"))} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString png = dir.file(QStringLiteral("g.png"));
    QString err;
    ASSERT_EQ(run({"SIM000001", logName, "--from", "2024-03-01", "--to", "2024-03-02", "--out", png, "--size", "800x500"}, &err), 0)
        << err.toStdString();
    const QImage img(png);
    ASSERT_EQ(img.size(), QSize(800, 500));
    // The channels' own colours are drawn.
    TDevices devices(data);
    ASSERT_EQ(devices.LoadFromMainDB(10), 0);
    TGroupLog* log = devices.FindBySerial(QStringLiteral("SIM000001"))->Groups()->Items(0)->Logs()->Find(logName);
    ASSERT_TRUE(log);
    log->LoadDetails();
    for (int c = 0; c < 2; ++c) {
        const QColor want = BgrColor(log->Channels()->Items(c)->ChartColor());
        int hits = 0;  // pixels of the line, anti-aliased edges near its colour counted too
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                if (std::abs(p.red() - want.red()) + std::abs(p.green() - want.green()) + std::abs(p.blue() - want.blue()) < 40)
                    ++hits;
            }
        EXPECT_GT(hits, 150) << c;
    }
    const QString pdf = dir.file(QStringLiteral("g.pdf"));
    ASSERT_EQ(run({"SIM000001", logName, "--from", "2024-03-01", "--to", "2024-03-02", "--out", pdf}), 0);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5).startsWith("%PDF"));

    EXPECT_EQ(run({"NOSUCH", logName, "--from", "2024-03-01", "--to", "2024-03-02", "--out", png}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("no device \"NOSUCH\""))) << err.toStdString();
    EXPECT_EQ(run({"SIM000001", "g1_2000_01_01_00_00_00", "--from", "2024-03-01", "--to", "2024-03-02", "--out", png}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("no log"))) << err.toStdString();
    EXPECT_EQ(run({"SIM000001", logName, "--from", "2020-01-01", "--to", "2020-01-02", "--out", png}, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("no samples"))) << err.toStdString();
    EXPECT_EQ(run({"SIM000001", logName, "--from", "2024-03-01", "--out", png}), 2);
}

// The hand-over from generation: the main graph is the second report tab and shows the report;
// a click on it moves the table's row, Ctrl+click brings the table; "Print Graph..." comes to
// life. With CORVANE_GRAPH_SHOTS set, pictures of the window in English and German land there.
TEST(MainGraph, GenerationShowsTheGraphInTheSecondTab)
{
    const QString shots = qEnvironmentVariable("CORVANE_GRAPH_SHOTS");
    for (const char* code : {"en", "de"}) {
        const QString lang = QLatin1String(code);
        TTestDir dir;
        const QString bases = dir.file(QStringLiteral("bases"));
        TLogLayout layout = GapLayout(4);
        layout.samplesPerPart = 1500;
        layout.partGap = 600;
        TDeviceFolderBuilder dev(bases, QStringLiteral("123456789"));
        const TBuiltLog built = dev.AddLog(layout);
        TDeviceRow row;
        row.name = QStringLiteral("Boiler house");
        dev.Register(row);
        TAppSettingsOptions o;
        o.registryFile = dir.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = bases;
        TAppSettings settings(o);
        settings.LoadSettings();
        settings.Lang = lang;
        SelectCatalogue(lang, TestBinDir() + QStringLiteral("/locale"));
        SetProgramDirOverride(dir.path());
        TTestPrompt prompt;
        {
            TMainForm form(settings, &prompt);
            form.resize(1280, 800);
            form.FirstDisplay();
            form.show();
            form.RetranslateUI();
            auto* rf = form.findChild<TReportFrame*>();
            ASSERT_NE(rf, nullptr);
            TGraphForm* graph = form.MainGraph();
            ASSERT_NE(graph, nullptr);
            ASSERT_EQ(rf->pgcReport->count(), 2);
            EXPECT_EQ(rf->pgcReport->widget(1)->findChild<TGraphForm*>(), graph);
            EXPECT_FALSE(form.actPrintGraph->isEnabled());
            TDevice* d = form.Devices()->FindBySerial(QStringLiteral("123456789"));
            TGroupLog* log = d->Groups()->Find(1)->Logs()->Find(built.name);
            form.treeRepDevices->setCurrentIndex(form.VisDevLists()->RepOperator()->ItemOf(log)->index());
            rf->actGenerateDBGridExecute();
            const int rows = rf->ReportModel()->rowCount();
            ASSERT_GT(rows, 1000);
            EXPECT_TRUE(form.actPrintGraph->isEnabled());
            EXPECT_EQ(graph->Chart()->ChannelGraph(3)->data()->size(), rows);
            EXPECT_EQ(graph->LogData().Log(), log);
            form.btnLMenuClick(form.LeftMenuButton(QStringLiteral("RepGraph")));
            EXPECT_EQ(rf->pgcReport->currentIndex(), 1);
            QApplication::processEvents();
            graph->Chart()->SetRange({100, 200});
            // A left click on the chart moves the report's row to the sample.
            const int x = int(graph->Chart()->PixelOfPoint(150));
            graph->ChartClick(Qt::LeftButton, QPoint(x, 100), Qt::NoModifier);
            EXPECT_EQ(rf->dbgrReport->currentIndex().row(), 150);
            graph->ChartClick(Qt::LeftButton, QPoint(x, 100), Qt::ControlModifier);
            EXPECT_EQ(rf->pgcReport->currentIndex(), 0);
            // Generating again keeps the graph tab in front when the user looks at it.
            form.btnLMenuClick(form.LeftMenuButton(QStringLiteral("RepGraph")));
            rf->actGenerateDBGridExecute();
            EXPECT_EQ(rf->pgcReport->currentIndex(), 1);
            if (!shots.isEmpty()) {
                graph->Chart()->SetRange({1300, 1700});
                form.activateWindow();
                QApplication::processEvents();
                QTest::mouseMove(graph->Chart(), QPoint(int(graph->Chart()->PixelOfPoint(1480)), 200));
                QApplication::processEvents();
                form.grab().save(QDir(shots).filePath(QStringLiteral("graph-%1.png").arg(lang)));
                graph->SaveGraphPicture(QDir(shots).filePath(QStringLiteral("graph-export-%1.png").arg(lang)), QSize(1000, 560));
            }
        }
        SetProgramDirOverride(QString());
        SelectCatalogue(QStringLiteral("en"), TestBinDir() + QStringLiteral("/locale"));
    }
}
