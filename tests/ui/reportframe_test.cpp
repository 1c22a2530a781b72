// The report page on real device folders: log focus and the first selection, the pickers, the
// earlier/later buttons, the range and view menus, generation (cut and thinned), the grid's
// texts, captions, banding and wheel, the omit-samples button, and the CSV export with its
// dialog and question answered by the test.
#include "UiTestUtil.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "reports/MeasData.h"
#include "storage/SqlDb.h"
#include "core/ProgramPaths.h"
#include "ui/MainFrm.h"
#include "ui/reports/ReportDialogs.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/widgets/CollapsiblePanel.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"
#include "ui/reports/TimeLine.h"
#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace {
const TDateTime Start = EncodeDateTime(2024, 3, 5, 8, 0, 0, 0);

TDateTime Sec(TDateTime t, double s) { return AddSeconds(t, s); }

QString Plain(const QLabel* l)
{
    QTextDocument d;
    d.setHtml(l->text());
    return d.toPlainText();
}

class TTestDialogs : public IReportDialogs {
public:
    QString answer;  // the file the "user" picks; empty cancels
    QString proposed, title, typeDescription, folder;
    QStringList opened;
    QString AskSaveFileName(const QString& t, const QString& f, const QString& fileName, const QString& desc,
                            const QString&, const QString&) override
    {
        title = t;
        folder = f;
        proposed = fileName;
        typeDescription = desc;
        return answer;
    }
    bool OpenWithDefaultProgram(const QString& file) override
    {
        opened << file;
        return true;
    }
};

// One device "Boiler house" (serial 123456789) with logs built by the test, loaded into the
// configuration model as the program loads it.
class ReportFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bases = dir.file(QStringLiteral("bases"));
        dev = std::make_unique<TDeviceFolderBuilder>(bases, QStringLiteral("123456789"));
        TAppSettingsOptions o;
        o.registryFile = dir.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = bases;
        settings = std::make_unique<TAppSettings>(o);
    }
    void TearDown() override
    {
        frame.reset();
        devices.reset();
    }
    TBuiltLog Add(TLogLayout layout)
    {
        built << dev->AddLog(layout);
        return built.last();
    }
    // Registers the device, loads the model and makes the frame.
    void Load()
    {
        TDeviceRow row;
        row.name = QStringLiteral("Boiler house");
        dev->Register(row);
        settings->LoadSettings();
        devices = std::make_unique<TDevices>(settings->BasesDir);
        ASSERT_EQ(devices->LoadFromMainDB(100), 0);
        frame = std::make_unique<TReportFrame>(*settings, nullptr, &prompt, &dialogs);
        frame->resize(1100, 700);
        frame->show();
    }
    TGroupLog* Log(int i) const
    {
        TDevice* d = devices->FindBySerial(QStringLiteral("123456789"));
        for (TGroup* g : *d->Groups())
            if (TGroupLog* l = g->Logs()->Find(built.at(i).name)) {
                if (l->MeasCount() == 0)
                    l->LoadDetails();
                return l;
            }
        return nullptr;
    }
    TDateTime PickStart() const { return FromQDateTime(frame->dtpStartDateTime->dateTime()); }
    TDateTime PickEnd() const { return FromQDateTime(frame->dtpEndDateTime->dateTime()); }
    void SetPicker(QDateTimeEdit* d, TDateTime t) { d->setDateTime(ToQDateTime(t)); }
    QString Cell(int row, int col) const
    {
        TReportTableModel* m = frame->ReportModel();
        return m->data(m->index(row, col)).toString();
    }

    TTestDir dir;
    QString bases;
    std::unique_ptr<TDeviceFolderBuilder> dev;
    std::unique_ptr<TAppSettings> settings;
    std::unique_ptr<TDevices> devices;
    QList<TBuiltLog> built;
    TTestPrompt prompt;
    TTestDialogs dialogs;
    std::unique_ptr<TReportFrame> frame;
};

TLogLayout LogLayout(int samples, int parts = 5)
{
    TLogLayout s;
    s.start = Start;
    s.parts = parts;
    s.samplesPerPart = samples / parts;
    s.step = 1;
    return s;
}
}  // namespace

TEST_F(ReportFrameTest, FocusFillsTheFilterAndSelectsTheFirstRange)
{
    Add(LogLayout(5000));
    TLogLayout shortLog = LogLayout(100, 1);
    shortLog.group = 2;
    shortLog.start = EncodeDateTime(2024, 4, 1, 0, 0, 0, 0);
    Add(shortLog);
    // A start-up (the device's start and its program's start 10 s later) and a shutdown.
    dev->AddPowerEvent(Sec(Start, 600), QStringLiteral("Dev started"));
    dev->AddPowerEvent(Sec(Start, 610), QStringLiteral("Iccgui started"));
    dev->AddPowerEvent(Sec(Start, 1200), QStringLiteral("Dev shutting down"));
    Load();
    EXPECT_FALSE(frame->gbFilterTime->isEnabled()) << "disabled until a log is focused";
    EXPECT_FALSE(frame->btnGenerate->isEnabled());

    struct Case {
        int log;
        TDateTime start, end;  // expected selection
        const char* total;
    } cases[] = {
        // 5000 samples at 1 s: from 3000 s before the last sample to 1 s after it.
        {0, Sec(built[0].lastTime, 1 - 3000), Sec(built[0].lastTime, 1), "Total logged samples: 5,000"},
        // Shorter than 3000 periods: from the first sample.
        {1, built[1].firstTime, Sec(built[1].lastTime, 1), "Total logged samples: 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        frame->SetLog(Log(c.log));
        EXPECT_TRUE(frame->gbFilterTime->isEnabled());
        EXPECT_TRUE(frame->btnGenerate->isEnabled());
        EXPECT_NEAR(PickStart(), c.start, 1e-7);
        EXPECT_NEAR(PickEnd(), c.end, 1e-7);
        EXPECT_NEAR(frame->TimeLine->SelStart(), c.start, 1e-7);
        EXPECT_NEAR(frame->TimeLine->SelEnd(), c.end, 1e-7);
        EXPECT_EQ(Plain(frame->lblTLTotalSamples), QLatin1String(c.total));
        EXPECT_EQ(Plain(frame->lblTLLoggingPeriod), QStringLiteral("Logging period: 1s"));
        EXPECT_TRUE(frame->lblTLTotalSamples->text().startsWith(QStringLiteral("<html><u>")));
        EXPECT_TRUE(frame->lblMeasSelection->text().startsWith(QStringLiteral("Measurements selection:   Boiler house » ")));
        EXPECT_TRUE(frame->lblMeasSelection->text().contains(QStringLiteral(" » Log ")));
        // The view holds the selection's end.
        EXPECT_GE(frame->TimeLine->VisibleEnd(), c.end - 1e-9);
        EXPECT_LE(frame->TimeLine->VisibleStart(), c.start + 1e-9);
    }
    // Part sections and power marks of the first log.
    frame->SetLog(Log(0));
    ASSERT_EQ(frame->TimeLine->PartSectionCount(), 5);
    EXPECT_EQ(frame->TimeLine->PartSection(1).Caption, QStringLiteral("1"));
    EXPECT_TRUE(frame->TimeLine->PartSection(1).Hint.startsWith(QStringLiteral("part1 (1000 samples)\n\r2024-03-05 08:16:40")))
        << frame->TimeLine->PartSection(1).Hint.toStdString();
    ASSERT_EQ(frame->TimeLine->PowerMarkCount(), 2);
    EXPECT_EQ(frame->TimeLine->PowerMark(0).Kind, 1);
    EXPECT_EQ(frame->TimeLine->PowerMark(0).Hint, QStringLiteral("Startup\n\r2024-03-05 08:10:00"));
    EXPECT_EQ(frame->TimeLine->PowerMark(1).Kind, 2);
    EXPECT_EQ(frame->TimeLine->PowerMark(1).Hint, QStringLiteral("Shutdown\n\r2024-03-05 08:20:00"));
    EXPECT_EQ(frame->lblSelectedTimeRange->text(), QStringLiteral("<html>Time range:  <b>50m"));
    EXPECT_EQ(Plain(frame->lblTLSelectedSamples), QStringLiteral("Selected samples: 3,000 (max 40,000 samples)"));
}

TEST_F(ReportFrameTest, LockedRangeSurvivesAChangeOfLog)
{
    Add(LogLayout(5000));
    TLogLayout other = LogLayout(5000);
    other.group = 2;
    Add(other);
    Load();
    frame->SetLog(Log(0));
    SetPicker(frame->dtpStartDateTime, Sec(Start, 100));
    SetPicker(frame->dtpEndDateTime, Sec(Start, 200));
    frame->btnLockTimeRange->setChecked(true);
    frame->SetLog(Log(1));
    EXPECT_NEAR(PickStart(), Sec(Start, 100), 1e-7);
    EXPECT_NEAR(PickEnd(), Sec(Start, 200), 1e-7);
    frame->btnLockTimeRange->setChecked(false);
    frame->SetLog(Log(0));
    EXPECT_NEAR(PickEnd(), Sec(built[0].lastTime, 1), 1e-7) << "unlocked: a new log selects its end";
}

TEST_F(ReportFrameTest, PickersEditedPastEachOtherAndEarlierLaterAtTheEdges)
{
    Add(LogLayout(5000));
    Load();
    frame->SetLog(Log(0));
    // End set before the start: the start jumps to it; start set after the end: the end follows.
    SetPicker(frame->dtpStartDateTime, Sec(Start, 1000));
    SetPicker(frame->dtpEndDateTime, Sec(Start, 400));
    EXPECT_NEAR(PickStart(), Sec(Start, 400), 1e-7);
    EXPECT_NEAR(PickEnd(), Sec(Start, 400), 1e-7);
    SetPicker(frame->dtpEndDateTime, Sec(Start, 700));
    SetPicker(frame->dtpStartDateTime, Sec(Start, 900.6));  // truncated to whole seconds
    EXPECT_NEAR(PickStart(), Sec(Start, 900), 1e-7);
    EXPECT_NEAR(PickEnd(), Sec(Start, 900), 1e-7);
    EXPECT_NEAR(frame->TimeLine->SelStart(), Sec(Start, 900), 1e-7);

    // Earlier at the data start does nothing; later moves by the length.
    SetPicker(frame->dtpStartDateTime, Start);
    SetPicker(frame->dtpEndDateTime, Sec(Start, 600));
    frame->btnEarlierPeriodClick();
    EXPECT_NEAR(PickStart(), Start, 1e-7);
    frame->btnLaterPeriodClick();
    EXPECT_NEAR(PickStart(), Sec(Start, 600), 1e-7);
    EXPECT_NEAR(PickEnd(), Sec(Start, 1200), 1e-7);
    frame->btnEarlierPeriodClick();
    EXPECT_NEAR(PickStart(), Start, 1e-7);
    EXPECT_NEAR(frame->TimeLine->SelEnd(), Sec(Start, 600), 1e-7);
    EXPECT_EQ(Plain(frame->lblTLSelectedSamples), QStringLiteral("Selected samples: 601 (max 40,000 samples)"));
    // At the end, later does nothing.
    const TDateTime end = Sec(built[0].lastTime, 1);
    SetPicker(frame->dtpEndDateTime, end);
    SetPicker(frame->dtpStartDateTime, Sec(end, -60));
    frame->btnLaterPeriodClick();
    EXPECT_NEAR(PickEnd(), end, 1e-7);
    EXPECT_NEAR(PickStart(), Sec(end, -60), 1e-7);
}

TEST_F(ReportFrameTest, SelectRangeAndViewMenus)
{
    TLogLayout s = LogLayout(20000, 4);
    s.step = 60;  // two weeks minus a bit at one sample a minute
    Add(s);
    Load();
    frame->SetLog(Log(0));
    const TDateTime totalEnd = frame->TimeLine->TotalEnd();
    // "Since last" 1 hour: the last hour up to the end of the total range.
    frame->mnuiSelectRangeClick(11, 2);
    EXPECT_NEAR(PickEnd(), totalEnd, 1e-7);
    EXPECT_NEAR(PickStart(), Sec(totalEnd, -3600), 1e-7);
    // "Since selected" 15 minutes from the time under the mouse.
    const TDateTime mouse = Sec(Start, 7200);
    frame->SetMenuMouseTime(mouse);
    frame->mnuiSelectRangeClick(12, 1);
    EXPECT_NEAR(PickStart(), mouse, 1e-7);
    EXPECT_NEAR(PickEnd(), Sec(mouse, 900), 1e-7);
    // "Since selected" 1 month from the selection start: a calendar month.
    frame->mnuiSelectRangeClick(4, 1);
    EXPECT_NEAR(PickEnd(), EncodeDateTime(2024, 4, 5, 10, 0, 0, 0), 1e-7);
    // "All measurements": from the data section's start.
    frame->mnuiSelectRangeClick(0, 2);
    EXPECT_NEAR(PickStart(), frame->TimeLine->DataStart(), 1e-7);
    EXPECT_NEAR(PickEnd(), totalEnd, 1e-7);

    // View menus and the radio check of the opened menu.
    auto checkedItem = [this]() -> QString {
        frame->pmenuTimeLinePopup();
        for (QAction* a : frame->ViewActions())
            if (a->isChecked())
                return QStringLiteral("%1/%2").arg(a->property("groupIndex").toInt()).arg(a->property("code").toInt());
        return QString();
    };
    frame->mnuiTLViewClick(11, 4);  // "Last hour"
    EXPECT_NEAR(frame->TimeLine->VisibleEnd(), totalEnd, 1e-7);
    EXPECT_NEAR(frame->TimeLine->VisibleStart(), Sec(totalEnd, -3600), 1e-7);
    EXPECT_EQ(frame->TimeLine->Divisions().TimeUnit, TTLDivisions::Minutes);
    EXPECT_EQ(checkedItem(), QStringLiteral("4/11"));
    frame->SetMenuMouseTime(Sec(Start, 3600));
    frame->mnuiTLViewClick(8, 3);  // "24 hours" from the mouse
    EXPECT_NEAR(frame->TimeLine->VisibleStart(), Sec(Start, 3600), 1e-7);
    EXPECT_NEAR(frame->TimeLine->VisibleEnd(), Sec(Start, 3600 + 86400), 1e-7);
    EXPECT_EQ(checkedItem(), QStringLiteral("3/8"));
    frame->mnuiTLViewClick(1, 3);  // "1 year" beyond the end: the year up to the last sample
    EXPECT_NEAR(frame->TimeLine->VisibleEnd(), built[0].lastTime, 1e-7);
    frame->mnuiTLVSelectionClick();
    EXPECT_NEAR(frame->TimeLine->VisibleEnd(), totalEnd, 1e-7);
    EXPECT_EQ(frame->TimeLine->PeriodCode(), 5) << "13.9 days of selection: the 2-week code";
}

TEST_F(ReportFrameTest, GenerateCutAndThinned)
{
    Add(LogLayout(50000, 5));
    Load();
    settings->MaxMeasShow = 40000;
    settings->OmitSamplesMode = false;
    frame->SetLog(Log(0));
    frame->mnuiSelectRangeClick(0, 2);  // all measurements: 50,000 samples
    EXPECT_EQ(Plain(frame->lblTLSelectedSamples), QStringLiteral("Selected samples: 50,000 (max 40,000 samples)"));
    frame->actGenerateDBGridExecute();
    ASSERT_TRUE(prompt.calls.isEmpty()) << prompt.calls.first().text.toStdString();
    EXPECT_EQ(frame->ReportModel()->rowCount(), 40000);
    EXPECT_TRUE(frame->TimeLine->Marker0Visible());
    EXPECT_NEAR(frame->TimeLine->Marker0Time(), Sec(Start, 39999), 1e-7) << "the 40,000th sample";
    EXPECT_TRUE(frame->btnExportToFile->isEnabled());
    EXPECT_TRUE(frame->btnPrintTable->isEnabled());  // generation enables printing
    EXPECT_TRUE(frame->lblReport->text().startsWith(QStringLiteral("Report:   Boiler house » ")));
    EXPECT_EQ(frame->ReportLog(), Log(0));
    // Moving the selection hides marker 0 but keeps the table.
    frame->btnEarlierPeriodClick();
    EXPECT_FALSE(frame->TimeLine->Marker0Visible());
    EXPECT_EQ(frame->ReportModel()->rowCount(), 40000);

    // Omitting on: averaged every 2 samples, no marker.
    frame->mnuiSelectRangeClick(0, 2);
    frame->mnuiOmitSamplesModeClick(0);
    EXPECT_TRUE(settings->OmitSamplesMode);
    EXPECT_EQ(Plain(frame->lblTLSelectedSamples), QStringLiteral("Selected samples: 25,000 (averaged every 2 samples)"));
    frame->actGenerateDBGridExecute();
    EXPECT_EQ(frame->ReportModel()->rowCount(), 25000);
    EXPECT_FALSE(frame->TimeLine->Marker0Visible());
}

// A generation shows its progress row with the share read, only "Cancel" and Esc reach the
// page while it runs, and a cancelled one (by the button, by Esc, by a reload that freed its
// log) leaves the report shown as it was.
TEST_F(ReportFrameTest, GenerationShowsProgressAndCancelKeepsThePreviousReport)
{
    Add(LogLayout(50000, 5));
    Load();
    settings->MaxMeasShow = 1000;
    settings->OmitSamplesMode = true;
    settings->DataDisplayStyle = 0;
    frame->SetLog(Log(0));
    frame->actGenerateDBGridExecute();  // the last 3000 samples, averaged by 3
    ASSERT_TRUE(prompt.calls.isEmpty()) << prompt.calls.first().text.toStdString();
    const int shownRows = frame->ReportModel()->rowCount();
    const TReportRange shownRange = frame->ReportRange();
    ASSERT_EQ(shownRange.IdCount, 3000);
    ASSERT_NEAR(shownRows, shownRange.ShownCount, 1);  // plus at most one thinning group
    const QString firstId = Cell(0, 0);
    EXPECT_FALSE(frame->pnlGenerateProgress->isVisible());

    frame->mnuiSelectRangeClick(0, 2);  // all 50,000 samples: five parts to read
    QList<double> shares;
    bool rowVisible = false, barMoved = false;
    enum class How { Button, Esc, Reload } how = How::Button;
    frame->OnGenerateProgress = [&](double share) {
        shares << share;
        rowVisible = rowVisible || (frame->IsGenerating() && frame->pnlGenerateProgress->isVisible());
        barMoved = barMoved || frame->pbGenerate->value() > 0;
        if (shares.size() == 1) {
            // Clicks elsewhere on the page are held back while it runs.
            QTest::mouseClick(frame->btnOmitSamplesMode, Qt::LeftButton);
            QTest::mouseClick(frame->btnGenerate, Qt::LeftButton);
            QTest::keyClick(frame->dbgrReport, Qt::Key_End);
            return;
        }
        if (shares.size() == 2) {
            if (how == How::Button)
                QTest::mouseClick(frame->btnCancelGenerate, Qt::LeftButton);
            else if (how == How::Esc)
                QTest::keyClick(frame->dbgrReport, Qt::Key_Escape);
            else
                frame->ForgetLogsNotIn([&](const TGroupLog* l) { return l != Log(0); });
        }
    };
    for (How h : {How::Button, How::Esc, How::Reload}) {
        SCOPED_TRACE(int(h));
        how = h;
        shares.clear();
        rowVisible = barMoved = false;
        frame->SetLog(Log(0));
        frame->actGenerateDBGridExecute();
        EXPECT_TRUE(rowVisible);
        EXPECT_TRUE(barMoved);
        ASSERT_EQ(shares.size(), 2) << "no step after the cancel";
        EXPECT_LT(shares.last(), 1.0);
        EXPECT_FALSE(frame->IsGenerating());
        EXPECT_FALSE(frame->pnlGenerateProgress->isVisible());
        EXPECT_TRUE(settings->OmitSamplesMode) << "the click on the omit button was held back";
        EXPECT_EQ(frame->dbgrReport->currentIndex().row(), 0) << "End in the grid was held back";
        EXPECT_EQ(frame->ReportModel()->rowCount(), shownRows);
        EXPECT_EQ(Cell(0, 0), firstId);
        EXPECT_EQ(frame->ReportRange().StartTime, shownRange.StartTime);
        EXPECT_EQ(frame->ReportRange().IdCount, shownRange.IdCount);
        EXPECT_TRUE(prompt.calls.isEmpty());
    }
    EXPECT_EQ(frame->ReportLog(), nullptr) << "the reload let go of the report's log";

    // Run to the end: the shares grow to 1 and the new report replaces the old one.
    frame->OnGenerateProgress = [&](double share) { shares << share; };
    shares.clear();
    frame->SetLog(Log(0));
    frame->mnuiSelectRangeClick(0, 2);
    frame->actGenerateDBGridExecute();
    ASSERT_GE(shares.size(), 5) << "at least one step per part";
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.last(), 1.0);
    EXPECT_EQ(frame->ReportRange().IdCount, 50000);
    EXPECT_NEAR(frame->ReportModel()->rowCount(), frame->ReportRange().ShownCount, 1);
    EXPECT_NE(frame->ReportModel()->rowCount(), shownRows);
    EXPECT_EQ(Cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(frame->ReportLog(), Log(0));
    EXPECT_FALSE(frame->pnlGenerateProgress->isVisible());
}

TEST_F(ReportFrameTest, GridTextsCaptionsBandingAndWheel)
{
    TLogLayout s = LogLayout(30, 1);
    s.channels = 3;
    s.channelNames = {QStringLiteral("Valve"), QStringLiteral("Temperature"), QStringLiteral("Flow")};
    s.channelNums = {0, 2, 5};
    const TBuiltLog log = Add(s);
    {
        // Values the texts depend on: 0.4 on the binary channel, 100 and 100.5 around HiValue 100.
        TSqlDb db(log.dir + QStringLiteral("/part0.db"), TSqlDb::ReadWrite);
        db.Exec(QStringLiteral("update samples set ch0=0.4 where id=1; update samples set ch0=0 where id=2;"
                               "update samples set ch1=100.5 where id=1; update samples set ch1=100 where id=2;"));
    }
    Load();
    TGroupLog* gl = Log(0);
    for (TChannel* ch : *gl->Channels()) {
        if (ch->ID() == 1) {
            ch->SetValueUnit(QStringLiteral("°C"));
            ch->SetHiValue(100);
            ch->SetLoValue(-50);
            ch->SetPrecision(QStringLiteral("0.0"));
        } else if (ch->ID() == 0) {
            ch->SetFormat(1);
            ch->SetValueUnit(QString());
        }
    }
    frame->SetLog(gl);
    frame->actGenerateDBGridExecute();
    TReportTableModel* m = frame->ReportModel();
    ASSERT_EQ(m->rowCount(), 30);
    ASSERT_EQ(m->columnCount(), 5);
    const QStringList headers{QStringLiteral("No."), QStringLiteral("Date and time"), QStringLiteral("Valve (1)"),
                              QStringLiteral("Temperature [°C] (3)"), QStringLiteral("Flow [V] (6)")};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(m->headerData(c, Qt::Horizontal).toString(), headers[c]);
    struct CellCase {
        int row, col;
        const char* text;
    } cells[] = {
        {0, 0, "1"}, {0, 1, "2024-03-05 08:00:00.0"}, {0, 3, "[HI] 100.5"}, {1, 3, "100.0"},
        {0, 2, "ON"}, {1, 2, "OFF"},  // 0.4 rounds up to 1: ON; 0: OFF
    };
    for (const CellCase& c : cells)
        EXPECT_EQ(Cell(c.row, c.col), QString::fromUtf8(c.text)) << c.row << "," << c.col;
    EXPECT_EQ(m->data(m->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(m->data(m->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Banding: record numbers 2, 4, ... (rows 1, 3, ...) on RGB #F0F7FF.
    EXPECT_FALSE(m->data(m->index(0, 2), Qt::BackgroundRole).isValid());
    EXPECT_EQ(m->data(m->index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(0xF0, 0xF7, 0xFF));

    // Channel columns share the width left by the first two.
    TReportGrid* g = frame->dbgrReport;
    const int expectW = (g->viewport()->width() - g->columnWidth(0) - g->columnWidth(1) - 30) / 3;
    EXPECT_EQ(g->columnWidth(2), std::max(expectW, 40));
    frame->resize(1400, 700);
    QApplication::processEvents();
    EXPECT_EQ(g->columnWidth(3), std::max((g->viewport()->width() - g->columnWidth(0) - g->columnWidth(1) - 30) / 3, 40));

    // Wheel: down moves the current row by 1, by 10 with Ctrl; nothing else scrolls.
    g->setCurrentIndex(m->index(0, 0));
    const QPoint at = g->viewport()->rect().center();
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
        QWheelEvent e(at, g->viewport()->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(g->viewport(), &e);
    };
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(g->currentIndex().row(), 1);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(g->currentIndex().row(), 11);
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(g->currentIndex().row(), 10);
    wheel(-120 * 5, Qt::ControlModifier);
    EXPECT_EQ(g->currentIndex().row(), 29) << "stops at the last row";
}

TEST_F(ReportFrameTest, OmitButtonAndAutomaticGeneration)
{
    Add(LogLayout(5000));
    Load();
    settings->OmitSamplesMode = false;
    frame->UpdateOmitSamplesButtonFromSettings();
    frame->SetLog(Log(0));
    int settingsPageUpdates = 0;
    frame->OnOmitModeChanged = [&] { ++settingsPageUpdates; };
    EXPECT_EQ(frame->btnOmitSamplesMode->property("imageIndex").toInt(), 0);
    frame->btnOmitSamplesMode->click();  // on, with the stored style
    EXPECT_TRUE(settings->OmitSamplesMode);
    EXPECT_EQ(frame->btnOmitSamplesMode->property("imageIndex").toInt(), settings->DataDisplayStyle + 1);
    struct Case {
        int style;
        const char* summary;
    } cases[] = {{2, "(maximas every 1 samples)"}, {4, "([Max - Min] every 1 samples)"}, {1, "(real logged every 1 samples)"}};
    for (const Case& c : cases) {
        frame->pmenuOmitMode->actions().at(c.style)->trigger();
        EXPECT_EQ(settings->DataDisplayStyle, c.style);
        EXPECT_EQ(frame->btnOmitSamplesMode->property("imageIndex").toInt(), c.style + 1);
        EXPECT_TRUE(Plain(frame->lblTLSelectedSamples).endsWith(QLatin1String(c.summary))) << Plain(frame->lblTLSelectedSamples).toStdString();
    }
    frame->btnOmitSamplesMode->click();  // off again
    EXPECT_FALSE(settings->OmitSamplesMode);
    EXPECT_EQ(frame->btnOmitSamplesMode->property("imageIndex").toInt(), 0);
    EXPECT_EQ(settingsPageUpdates, 5);

    // Automatically: the caption goes bold; new data moves the selection to the end with its
    // length and generates.
    frame->chbAutoGenerate->setChecked(true);
    EXPECT_TRUE(frame->pnlGenerateAdw->font().bold());
    EXPECT_FALSE(frame->chbAutoGenerate->font().bold());
    SetPicker(frame->dtpStartDateTime, Sec(Start, 100));
    SetPicker(frame->dtpEndDateTime, Sec(Start, 400));
    frame->CurrentDeviceDataUpdated();
    EXPECT_NEAR(PickEnd(), Sec(built[0].lastTime, 1), 1e-7);
    EXPECT_NEAR(PickEnd() - PickStart(), SecondsToDays(300), 1e-7);
    EXPECT_EQ(frame->ReportModel()->rowCount(), 300);
    frame->chbAutoGenerate->setChecked(false);
    EXPECT_FALSE(frame->pnlGenerateAdw->font().bold());
}

TEST_F(ReportFrameTest, DraggingTheSelectionOnTheTimeLine)
{
    Add(LogLayout(5000));
    Load();
    frame->SetLog(Log(0));
    frame->actGenerateDBGridExecute();
    TTimeLine* tl = frame->TimeLine;
    const TDateTime s0 = tl->SelStart(), e0 = tl->SelEnd();
    const int y = tl->height() / 2;
    const QPoint from(static_cast<int>((tl->TimeToX(s0) + tl->TimeToX(e0)) / 2), y);
    QTest::mousePress(tl, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(tl, from - QPoint(100, 0));
    // While dragging the pickers follow.
    const double moved = tl->SelStart() - s0;
    EXPECT_LT(moved, 0);
    EXPECT_NEAR(PickStart(), TruncToSeconds(tl->SelStart()), 1e-7);
    QTest::mouseRelease(tl, Qt::LeftButton, Qt::NoModifier, from - QPoint(100, 0));
    EXPECT_NEAR(PickStart(), TruncToSeconds(s0 + moved), 1e-7);
    EXPECT_NEAR(PickEnd() - PickStart(), e0 - s0, 2e-5) << "a move keeps the length (to the second)";
    EXPECT_NEAR(tl->SelStart(), PickStart(), 1e-9) << "the section is set to whole seconds";
    EXPECT_FALSE(tl->Marker0Visible());
}

TEST_F(ReportFrameTest, ExportWithTheDialogAnswered)
{
    Add(LogLayout(600, 1));
    Load();
    frame->SetLog(Log(0));
    SetPicker(frame->dtpStartDateTime, Start);
    SetPicker(frame->dtpEndDateTime, Sec(Start, 9));
    frame->actGenerateDBGridExecute();
    ASSERT_EQ(frame->ReportModel()->rowCount(), 10);

    // Cancelled: nothing written, nothing asked.
    frame->btnExportToFileClick();
    EXPECT_EQ(dialogs.proposed, QStringLiteral("123456789 G2 (20240305_080000-080009).csv"));
    EXPECT_EQ(dialogs.title, QStringLiteral("Exporting prepared data..."));
    EXPECT_EQ(dialogs.typeDescription, QStringLiteral("CSV File (*.csv)"));
    EXPECT_TRUE(prompt.calls.isEmpty());

    // Saved and opened: the question names the file, No is the default.
    dialogs.answer = dir.file(QStringLiteral("out.csv"));
    prompt.answers.push_back(IUserPrompt::Answer::Yes);
    frame->btnExportToFileClick();
    QFile f(dialogs.answer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_EQ(lines.size(), 12);  // header, 10 rows, the empty rest after the last CR LF
    const char sep = SystemDecimalSeparator() == QLatin1Char('.') ? ',' : ';';
    EXPECT_EQ(lines[0], QByteArray("\xEF\xBB\xBFNo.") + sep + "Date and time" + sep + "Channel 1 [V] (1)" + sep +
                            "Channel 2 [V] (2)\r");
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("yesno"));
    EXPECT_TRUE(prompt.calls[0].defaultNo);
    EXPECT_TRUE(prompt.calls[0].text.startsWith(QStringLiteral("File \"%1\" has been saved.\n\n").arg(dialogs.answer)));
    EXPECT_EQ(dialogs.opened, QStringList{dialogs.answer});
    // The next export starts in the folder used last.
    dialogs.answer.clear();
    frame->btnExportToFileClick();
    EXPECT_EQ(dialogs.folder, dir.path());

    // A folder that cannot be written: an error message, no question, nothing opened.
    dialogs.answer = dir.file(QStringLiteral("missing/folder/out.csv"));
    frame->btnExportToFileClick();
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[1].kind, QStringLiteral("message"));
    EXPECT_EQ(dialogs.opened.size(), 1);
}

// A report cut at the display limit says so above the table (how many of how many, up to
// when, how much is left out) and the export dialog says it too, proposing the name of the
// range it holds; an averaged report of the same range is whole and says nothing.
TEST_F(ReportFrameTest, CutReportIsToldAboveTheTableAndInTheExportDialog)
{
    Add(LogLayout(50000, 5));
    Load();
    settings->MaxMeasShow = 40000;
    settings->OmitSamplesMode = false;
    frame->SetLog(Log(0));
    frame->mnuiSelectRangeClick(0, 2);
    frame->actGenerateDBGridExecute();
    ASSERT_EQ(frame->ReportModel()->rowCount(), 40000);
    EXPECT_TRUE(frame->lblReportNotice->isVisibleTo(frame.get()));
    // 50,000 s of range from 08:00:00, the 40,000th sample at 19:06:39: 10,001 s left out.
    EXPECT_EQ(frame->lblReportNotice->text(),
              QStringLiteral("The report is cut: it shows the first 40,000 of 50,000 samples, up to 2024-03-05 19:06:39; "
                             "2h 46m 41s of the selected range are left out. \"Averaged\" and the other ways of omitting "
                             "samples show the whole range."));
    frame->btnExportToFileClick();
    EXPECT_EQ(dialogs.title, QStringLiteral("Exporting prepared data... (the first 40,000 of 50,000 samples, up to "
                                            "2024-03-05 19:06:39)"));
    EXPECT_EQ(dialogs.proposed, QStringLiteral("123456789 G2 (20240305_080000-190639).csv"));

    frame->mnuiOmitSamplesModeClick(0);
    frame->actGenerateDBGridExecute();
    EXPECT_EQ(frame->ReportModel()->rowCount(), 25000);  // averaged by 2
    EXPECT_FALSE(frame->lblReportNotice->isVisibleTo(frame.get()));
    frame->btnExportToFileClick();
    EXPECT_EQ(dialogs.title, QStringLiteral("Exporting prepared data..."));
    EXPECT_EQ(dialogs.proposed, QStringLiteral("123456789 G2 (20240305_080000-215320).csv"));
}

// A range without samples gives an empty table that says why; there is nothing to export or
// print, and the next report with rows enables both again.
TEST_F(ReportFrameTest, EmptyRangeIsToldAndCannotBeExported)
{
    Add(LogLayout(600, 1));
    Load();
    frame->SetLog(Log(0));
    frame->UpdateSelectedSamples(Sec(Start, -600), Sec(Start, -300));  // before the first sample
    frame->actGenerateDBGridExecute();
    ASSERT_TRUE(prompt.calls.isEmpty());
    EXPECT_EQ(frame->ReportModel()->rowCount(), 0);
    EXPECT_TRUE(frame->lblReportNotice->isVisibleTo(frame.get()));
    EXPECT_EQ(frame->lblReportNotice->text(), QStringLiteral("The report is empty: no samples in the selected range."));
    EXPECT_FALSE(frame->btnExportToFile->isEnabled());
    EXPECT_FALSE(frame->btnPrintTable->isEnabled());
    frame->btnExportToFileClick();
    EXPECT_TRUE(dialogs.title.isEmpty()) << "no dialog for an empty report";

    frame->mnuiSelectRangeClick(0, 2);
    frame->actGenerateDBGridExecute();
    EXPECT_EQ(frame->ReportModel()->rowCount(), 600);
    EXPECT_FALSE(frame->lblReportNotice->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->btnExportToFile->isEnabled());
    EXPECT_TRUE(frame->btnPrintTable->isEnabled());
}

// 40 channels with long captions: each column starts wide enough for its caption on two lines
// and its values, the header hints the whole caption, the table scrolls sideways under the
// frozen "No." and "Date and time", a column sized by hand keeps its width when the page is
// resized, and a double click on a border fits the column again.
TEST_F(ReportFrameTest, ManyChannelsShowCaptionsAndValuesWithTheTimeColumnInPlace)
{
    TLogLayout s = LogLayout(200, 1);
    s.channels = 40;
    for (int k = 0; k < 40; ++k)
        s.channelNames << QStringLiteral("Temperature of the boiler %1").arg(k + 1);
    s.unit = QStringLiteral("°C");
    const TBuiltLog log = Add(s);
    {
        TSqlDb db(log.dir + QStringLiteral("/part0.db"), TSqlDb::ReadWrite);
        db.Exec(QStringLiteral("update samples set ch7=123456.75 where id=150"));  // one wide value late in the log
    }
    Load();
    frame->SetLog(Log(0));
    frame->mnuiSelectRangeClick(0, 2);
    frame->actGenerateDBGridExecute();
    TReportGrid* g = frame->dbgrReport;
    TReportTableModel* m = frame->ReportModel();
    ASSERT_EQ(m->columnCount(), 42);
    QApplication::processEvents();
    const QFontMetrics fm(g->font());
    const QFontMetrics hfm(g->horizontalHeader()->font());
    for (int c = 2; c < 42; ++c) {
        SCOPED_TRACE(c);
        const QString caption = m->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), caption);
        EXPECT_GE(g->columnWidth(c), TReportHeader::TwoLineWidth(hfm, caption));
        EXPECT_LT(TReportHeader::TwoLineWidth(hfm, caption), hfm.horizontalAdvance(caption)) << "two lines, not one";
        for (int r : {0, 150, 199})
            EXPECT_GT(g->columnWidth(c), fm.horizontalAdvance(m->index(r, c).data().toString())) << r;
    }
    EXPECT_GT(g->columnWidth(9), fm.horizontalAdvance(Cell(149, 9)));

    // Sideways: the frozen view covers the first two columns and stays while the rest moves.
    QTableView* frozen = g->FrozenView();
    ASSERT_TRUE(frozen->isVisible());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_FALSE(frozen->isColumnHidden(1));
    EXPECT_TRUE(frozen->isColumnHidden(2));
    EXPECT_EQ(frozen->columnWidth(1), g->columnWidth(1));
    QScrollBar* h = g->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0) << "a wide table scrolls";
    h->setValue(h->maximum());
    QApplication::processEvents();
    EXPECT_LT(g->columnViewportPosition(2), 0);
    EXPECT_EQ(frozen->geometry().left(), g->frameWidth());
    EXPECT_EQ(frozen->width(), g->columnWidth(0) + g->columnWidth(1) + 1);
    EXPECT_EQ(frozen->selectionModel(), g->selectionModel());
    // The current cell moved left of the frozen columns comes out from under them.
    g->setCurrentIndex(m->index(0, 41));
    for (int i = 0; i < 39; ++i)
        QTest::keyClick(g, Qt::Key_Left);
    EXPECT_EQ(g->currentIndex().column(), 2);
    EXPECT_GE(g->columnViewportPosition(2), g->columnWidth(0) + g->columnWidth(1));

    // Sized by hand: kept on resize; a double click on its border fits it again.
    const int fitted = g->columnWidth(5);
    g->horizontalHeader()->resizeSection(5, 300);
    frame->resize(frame->width() + 120, frame->height());
    QApplication::processEvents();
    EXPECT_EQ(g->columnWidth(5), 300);
    emit g->horizontalHeader()->sectionHandleDoubleClicked(5);
    EXPECT_EQ(g->columnWidth(5), g->NaturalColumnWidth(5));
    EXPECT_LE(g->columnWidth(5), fitted);
}

// In the main window: focusing a log in the log tree fills the filter, a double click generates,
// a device item disables "Generate".
TEST_F(ReportFrameTest, MainWindowFocusAndDoubleClickGenerate)
{
    Add(LogLayout(5000));
    TDeviceRow row;
    row.name = QStringLiteral("Boiler house");
    dev->Register(row);
    settings->LoadSettings();
    SetProgramDirOverride(dir.path());
    {
        TMainForm form(*settings, &prompt);
        form.FirstDisplay();
        form.show();
        auto* rf = form.findChild<TReportFrame*>();
        ASSERT_NE(rf, nullptr);
        EXPECT_TRUE(form.pnlReportArea->isAncestorOf(rf));
        TDevice* d = form.Devices()->FindBySerial(QStringLiteral("123456789"));
        TGroupLog* log = d->Groups()->Find(1)->Logs()->Find(built[0].name);
        TDevTreeOperator* rep = form.VisDevLists()->RepOperator();
        const QModelIndex logIndex = rep->ItemOf(log)->index();
        form.treeRepDevices->setCurrentIndex(logIndex);
        EXPECT_EQ(rf->FocusedLog(), log);
        EXPECT_TRUE(rf->btnGenerate->isEnabled());
        EXPECT_EQ(Plain(rf->lblTLTotalSamples), QStringLiteral("Total logged samples: 5,000"));
        form.treeRepDevices->scrollTo(logIndex);
        QApplication::processEvents();
        const QRect r = form.treeRepDevices->visualRect(logIndex);
        ASSERT_TRUE(r.isValid());
        // A double click as the system delivers it: press, release, then the double click.
        QTest::mouseClick(form.treeRepDevices->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        QTest::mouseDClick(form.treeRepDevices->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        EXPECT_EQ(rf->ReportModel()->rowCount(), 3000);
        EXPECT_EQ(rf->ReportLog(), log);
        form.treeRepDevices->setCurrentIndex(rep->ItemOf(d)->index());
        EXPECT_FALSE(rf->btnGenerate->isEnabled());
        EXPECT_EQ(rf->ReportModel()->rowCount(), 3000) << "the report stays until the next generation";
    }
    SetProgramDirOverride(QString());
}

// The main window fits a laptop screen: its minimum width stays under 1024 px and does not
// grow when a device with a long name is selected or a style name lengthens the summary; at
// 1024 x 700 the report page puts "Advanced" below the time filter and "Generate" stays in
// sight.
TEST_F(ReportFrameTest, MainWindowFitsALaptopScreenWithALongDeviceName)
{
    Add(LogLayout(5000));
    TDeviceRow row;
    row.name = QStringLiteral("Boiler house of the northern district heating plant, second line, unit seven");
    dev->Register(row);
    settings->LoadSettings();
    SetProgramDirOverride(dir.path());
    {
        TMainForm form(*settings, &prompt);
        form.FirstDisplay();
        form.btnLMenuClick(form.LeftMenuButton(QStringLiteral("RepLogs")));
        form.resize(1366, 768);
        form.show();
        QApplication::processEvents();
        const int before = form.minimumSizeHint().width();
        EXPECT_LE(before, 1024);
        auto* rf = form.findChild<TReportFrame*>();
        ASSERT_NE(rf, nullptr);
        TDevice* d = form.Devices()->FindBySerial(QStringLiteral("123456789"));
        TGroupLog* log = d->Groups()->Find(1)->Logs()->Find(built[0].name);
        form.treeRepDevices->setCurrentIndex(form.VisDevLists()->RepOperator()->ItemOf(log)->index());
        ASSERT_EQ(rf->FocusedLog(), log);
        rf->mnuiOmitSamplesModeClick(5);  // "[Max or Min]": the longest summary
        QApplication::processEvents();
        EXPECT_EQ(form.minimumSizeHint().width(), before);
        EXPECT_LE(form.minimumSizeHint().height(), 700);
        EXPECT_TRUE(rf->lblMeasSelection->text().contains(row.name));
        EXPECT_LE(form.width(), 1366);

        const QRect inWindow(QPoint(0, 0), QSize(1024, 700));
        form.resize(inWindow.size());
        QApplication::processEvents();
        EXPECT_TRUE(rf->IsNarrowArrangement());
        for (QWidget* w : std::initializer_list<QWidget*>{rf->btnGenerate, rf->dtpEndDateTime, rf->btnOmitSamplesMode,
                                                          rf->btnLockTimeRange, rf->dbgrReport}) {
            SCOPED_TRACE(w->objectName().toStdString());
            const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inWindow.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
        }
        // The pickers and the lock side by side without overlapping.
        EXPECT_LE(rf->dtpStartDateTime->geometry().right(), rf->btnLockTimeRange->geometry().left());
        EXPECT_LE(rf->btnLockTimeRange->geometry().right(), rf->dtpEndDateTime->geometry().left());
        // A click anywhere on a panel's caption toggles it.
        for (TCollapsiblePanel* p : {rf->pnlMeasFilter, form.pnlRepDevFilter}) {
            const bool was = p->Minimised();
            QTest::mouseClick(p->CaptionLabel(), Qt::LeftButton, Qt::NoModifier, QPoint(p->CaptionLabel()->width() - 3, 4));
            EXPECT_NE(p->Minimised(), was);
            QTest::mouseClick(p->CaptionLabel(), Qt::LeftButton);
            EXPECT_EQ(p->Minimised(), was);
        }
    }
    SetProgramDirOverride(QString());
}

TEST_F(ReportFrameTest, ForgetsALogTheReloadedModelNoLongerHolds)
{
    Add(LogLayout(500));
    Load();
    frame->SetLog(Log(0));
    frame->ForgetLogsNotIn([this](const TGroupLog* l) { return l == Log(0); });
    EXPECT_EQ(frame->FocusedLog(), Log(0));
    EXPECT_TRUE(frame->btnGenerate->isEnabled());

    frame->ForgetLogsNotIn([](const TGroupLog*) { return false; });
    EXPECT_EQ(frame->FocusedLog(), nullptr);
    EXPECT_FALSE(frame->btnGenerate->isEnabled());
}

TEST_F(ReportFrameTest, PrintToPdfWritesThePrintoutAndAFailedJobLeavesTheWindowUsable)
{
    Add(LogLayout(600, 1));
    Load();
    EXPECT_FALSE(frame->btnPrintTable->isEnabled());
    frame->SetLog(Log(0));
    SetPicker(frame->dtpStartDateTime, Start);
    SetPicker(frame->dtpEndDateTime, Sec(Start, 299));
    frame->actGenerateDBGridExecute();
    ASSERT_EQ(frame->ReportModel()->rowCount(), 300);
    EXPECT_TRUE(frame->btnPrintTable->isEnabled());

    dialogs.answer = dir.file(QStringLiteral("report.pdf"));
    frame->btnPrintTableClick(TPrintTarget::Pdf);
    EXPECT_TRUE(dialogs.proposed.endsWith(QStringLiteral(".pdf"))) << qPrintable(dialogs.proposed);
    EXPECT_TRUE(prompt.calls.isEmpty());
    EXPECT_TRUE(frame->window()->isEnabled());
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), dialogs.answer, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Device: Boiler house (123456789)"))) << qPrintable(printed.left(400));
    EXPECT_TRUE(printed.contains(QStringLiteral("Channel 1 [V] (1)")));
    EXPECT_TRUE(printed.contains(QStringLiteral("2024-03-05 08:04:59.0")));
    EXPECT_TRUE(printed.contains(QStringLiteral("End of report")));

    // A folder that cannot be written: the error is shown, the window is usable, nothing is left.
    dialogs.answer = dir.file(QStringLiteral("missing/report.pdf"));
    frame->btnPrintTableClick(TPrintTarget::Pdf);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(frame->window()->isEnabled());
    EXPECT_FALSE(QFile::exists(dialogs.answer));
    EXPECT_FALSE(QFile::exists(dialogs.answer + QStringLiteral(".part")));
}
