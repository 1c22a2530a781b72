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
#include "reports/MeasData.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/graphs/GraphLegend.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "ui/MainFrm.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPdfWriter>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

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
