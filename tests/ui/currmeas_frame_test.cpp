// The page of current measurements offscreen: what its tables show for the cell rules, and the
// live page against real corvane-devsim recorders, alone and inside the main window.
#include "UiTestUtil.h"
#include "comm/BuffersU.h"
#include "comm/CurrMeasuresU.h"
#include "comm/CurrentRequests.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "fixtures/DevSim.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "ui/MainFrm.h"
#include "ui/comm/CurrMeasFrame.h"
#include "ui/comm/CurrMeasTable.h"
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>
#include <QStyledItemDelegate>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <qcustomplot.h>

namespace {

// Stops the test with the simulator's own error text when it does not run. ASSERT_TRUE returns
// from the function it stands in, so the macro belongs directly in a test body: inside a helper it
// would end only the helper.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a channel view whose limits are 10 and 20 and whose Num of 2 is shown as 3. The caller
// picks the three values; their times stay fixed at a quarter, half and three quarters of day
// 45000, so that the hint checks can tell Min from Max. Average is set to 15 and is not worked out
// from the values given.
TCurrMeasChannelView Channel(double last, double min, double max)
{
    TCurrMeasChannelView v;
    v.Num = 2;
    v.Name = QStringLiteral("Flow");
    v.Mode = 1;
    v.ModeText = QStringLiteral("Hardware input");
    v.ValueUnit = QStringLiteral("m³/h");
    v.Precision = QStringLiteral("0.00");
    v.LoValue = 10;
    v.HiValue = 20;
    v.LabelON = QStringLiteral("Open");
    v.LabelOFF = QStringLiteral("Closed");
    v.Last = {45000.5, last};
    v.Min = {45000.25, min};
    v.Max = {45000.75, max};
    v.Average = 15;
    v.Count = 3;
    return v;
}

// Each case names one cell, by channel and column, and the text and style CurrMeasCell must give
// it. A default QColor is invalid and stands for no colour of the cell's own, so {} in fore or
// back also checks that none was set.
TEST(CurrMeasCells, TextsAndColoursFollowTheChannel)
{
    const QColor blue(0, 0, 255), red(255, 0, 0), gray(128, 128, 128), lime(0, 255, 0), green(0, 128, 0);
    struct TCase {
        const char* name;
        TCurrMeasChannelView ch;
        int column;
        TCMTableOptions options;
        QString text;
        QColor fore, back;
        bool bold;
    };
    // Format 1 makes the channel two-state: its values pick LabelON or LabelOFF instead of being
    // formatted as numbers. Last is 1 and Min is 0, so the value cell reads Open and the Min cell
    // Closed, each with a space on both sides.
    TCurrMeasChannelView twoState = Channel(1, 0, 1);
    twoState.Format = 1;
    TCurrMeasChannelView inactive = Channel(12, 11, 13);
    inactive.Mode = 0;
    TCurrMeasChannelView ohne = Channel(12, 11, 13);
    ohne.ValueUnit = QStringLiteral("ohne");
    TCurrMeasChannelView brak = Channel(12, 11, 13);
    brak.ValueUnit = QStringLiteral("brak");
    // Infinite Min and Max stand for values not set yet. The Min cell must then show Last, 12.00,
    // and not an infinity coloured as below LoValue.
    TCurrMeasChannelView unset = Channel(12, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    TCurrMeasChannelView atHigh = Channel(20, 20, 20);  // "+inf" is stored as HiValue: not above it
    // The limits themselves are still inside: 9.5 is below 10 and turns blue, 20.01 is above 20
    // and turns red, while 20 stays plain. The colour follows the value of the column asked for,
    // so in the Max case the cell is red although Last is 12.
    const TCase cases[] = {
        {"the number right-aligned, from Num", Channel(12, 11, 13), cmcNo, {}, "3", {}, {}, false},
        {"an active channel's name is bold", Channel(12, 11, 13), cmcName, {}, "Flow", {}, {}, true},
        {"a value inside the limits is plain", Channel(12, 11, 13), cmcValue, {}, "12.00", {}, {}, false},
        {"below LoValue: bold blue", Channel(9.5, 9.5, 13), cmcValue, {}, "9.50", blue, {}, true},
        {"above HiValue: bold red", Channel(12, 11, 20.01), cmcMax, {}, "20.01", red, {}, true},
        {"the limit itself is not coloured", atHigh, cmcValue, {}, "20.00", {}, {}, false},
        {"an unparsable reading", Channel(NaN, 11, 13), cmcValue, {}, "NAN", {}, {}, false},
        {"unset Min shows Last", unset, cmcMin, {}, "12.00", {}, {}, false},
        {"the arithmetic mean", Channel(12, 11, 13), cmcAverage, {}, "15.00", {}, {}, false},
        {"another averaging method: gray --", Channel(12, 11, 13), cmcAverage, {1, false}, "--", gray, {}, false},
        {"two-state on: lime, bold black", twoState, cmcValue, {}, " Open ", QColor(0, 0, 0), lime, true},
        {"two-state off: green, bold white", twoState, cmcMin, {}, " Closed ", QColor(255, 255, 255), green, true},
        {"two-state average: gray --", twoState, cmcAverage, {}, "--", gray, {}, false},
        {"an inactive channel is gray", inactive, cmcValue, {}, "12.00", gray, {}, false},
        {"unit ohne: gray --", ohne, cmcUnit, {}, "--", gray, {}, false},
        {"unit brak: gray --", brak, cmcUnit, {}, "--", gray, {}, false},
        {"a unit is shown as it is", Channel(12, 11, 13), cmcUnit, {}, "m³/h", {}, {}, false},
    };
    for (const TCase& c : cases) {
        // The trace adds the case's name to a failure, and EXPECT lets the remaining cases run
        // after one has failed.
        SCOPED_TRACE(c.name);
        const TCMCell cell = CurrMeasCell(c.ch, c.column, c.options);
        EXPECT_EQ(cell.Text, c.text);
        EXPECT_EQ(cell.Fore, c.fore);
        EXPECT_EQ(cell.Back, c.back);
        EXPECT_EQ(cell.Bold, c.bold);
    }
    // Hints over Min and Max name the times of occurrence.
    const TCMCell min = CurrMeasCell(Channel(12, 11, 13), cmcMin, {});
    // The dates count days, with the time of day as the fraction: 45000 is 2023-03-15, .25 is
    // 06:00 and .75 is 18:00. Min and Max have different times, so a hint that took the wrong one
    // would fail. The Max hint has one non-breaking space less before its time than the Min hint.
    EXPECT_TRUE(min.Hint.startsWith(QStringLiteral("<html><u>Time of occurrence</u>:<br>&nbsp;&nbsp;2023-03-15 06:00:00")))
        << min.Hint.toStdString();
    EXPECT_TRUE(CurrMeasCell(Channel(12, 11, 13), cmcMax, {}).Hint.contains(QStringLiteral("</u>:<br>&nbsp;2023-03-15 18:00:00")));
    // A time of 0 means that no reading has come yet. The second argument asks for milliseconds.
    EXPECT_EQ(LastUpdateText(0, false), QStringLiteral("<html><u>Last update</u>: (never)"));
    EXPECT_EQ(LastUpdateText(45000.5, true), QStringLiteral("<html><u>Last update</u>: 2023-03-15 12:00:00.000"));
}

// Devices name a missing unit in their own firmware language; the program's language does not
// change what they send, so the words are compared as sent.
TEST(CurrMeasCells, NoUnitWordsAreTheDevicesOwnInAnyProgramLanguage)
{
    ASSERT_TRUE(SelectCatalogue(QStringLiteral("de"), TestBinDir() + QStringLiteral("/locale")));
    // The destructor puts English back however the test ends, also when an ASSERT below returns
    // early; otherwise later tests in the process would compare English texts with German ones.
    struct TEnglishAgain {
        ~TEnglishAgain() { SelectCatalogue(QStringLiteral("en")); }
    } english;
    // The last check below rests on this: an untranslated "none" would be shown as -- and not as
    // it is.
    ASSERT_NE(_("none"), QStringLiteral("none"));  // the catalogue is in force
    // The comparison is case-sensitive: "none" becomes --, while "None" is shown as sent.
    const struct {
        const char* unit;
        const char* shown;
    } cases[] = {{"none", "--"}, {"brak", "--"}, {"ninguno", "--"}, {"ohne", "--"}, {"None", "None"}, {"°C", "°C"}};
    for (const auto& c : cases) {
        TCurrMeasChannelView ch = Channel(12, 11, 13);
        ch.ValueUnit = QString::fromUtf8(c.unit);
        EXPECT_EQ(CurrMeasCell(ch, cmcUnit, {}).Text, QString::fromUtf8(c.shown)) << c.unit;
    }
    // The German word for "none" is no word a device sends for it.
    TCurrMeasChannelView translated = Channel(12, 11, 13);
    translated.ValueUnit = _("none");
    EXPECT_EQ(CurrMeasCell(translated, cmcUnit, {}).Text, _("none"));
}

// The device table rewrites, and tells its view about, only the cells whose text or style
// changed: a notice for the whole table would repaint every visible cell at every poll.
TEST(CurrMeasDeviceTable, ARefreshTouchesOnlyTheCellsThatChanged)
{
    // Makes a device with channels at base, base + 1 and base + 2, for example 10, 11 and 12,
    // inside the limits of -100 and 100. Two such devices differ in their values only; their names
    // and units are the same.
    const auto makeDevice = [](double base) {
        auto d = std::make_shared<TCurrMeasDevice>();
        for (int i = 0; i < 3; ++i) {
            TChannelSettingsRow row;
            row.Num = i;
            row.HasName = true;
            row.Name = QStringLiteral("Channel %1").arg(i + 1);
            row.Mode = 1;
            row.ValueUnit = QStringLiteral("bar");
            row.HiValue = 100;
            row.LoValue = -100;
            row.Precision = QStringLiteral("0.0");
            d->Channel(i)->ApplySettings(row);
            d->Channel(i)->AddReading(base + i, 45000.5);
        }
        d->ChannelCount = 3;
        return d;
    };
    const TCurrMeasDevicePtr first = makeDevice(10), second = makeDevice(50);
    QTreeView tree;
    TCMDeviceTableManager table(&tree);
    QStandardItemModel* model = table.Model();
    QList<QModelIndex> changed;
    // A notice covers a rectangle of cells. It is spread into single indexes here, so that the
    // checks below see which cells were reported however the table groups its notices.
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        for (int r = a.row(); r <= b.row(); ++r)
            for (int c = a.column(); c <= b.column(); ++c)
                changed << model->index(r, c);
    });
    // Every cell as the cell rules make it for the device's channels.
    const auto expectShows = [&](const TCurrMeasDevice& d) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < cmcCount; ++c) {
                // The expected cell comes from CurrMeasCell itself, so this checks that the table
                // carries the rules over to its items, not the rules, which have their own tests
                // above.
                TCMCell want = CurrMeasCell(d.Channel(r)->View(), c, {});
                // Row 1 has the shade of odd rows, but only where the rules gave the cell no
                // background of its own.
                if (r == 1 && !want.Back.isValid())
                    want.Back = CurrMeasOddRowColor();
                SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
                EXPECT_EQ(model->item(r, c)->text(), want.Text);
                // An item without a background holds a default QBrush, whose colour is black, so
                // black here means that nothing was set.
                EXPECT_EQ(model->item(r, c)->background().color(), want.Back.isValid() ? want.Back : QColor(Qt::black));
                EXPECT_EQ(model->item(r, c)->font().bold(), want.Bold);
                EXPECT_EQ(model->item(r, c)->toolTip(), want.Hint);
            }
    };

    // The first refresh fills an empty table and has to report cells. Row 3 is hidden because the
    // device has three channels, though the model has a row for it.
    table.Refresh(first.get());
    expectShows(*first);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(tree.isRowHidden(3, QModelIndex()));

    changed.clear();
    table.Refresh(first.get());
    EXPECT_TRUE(changed.isEmpty()) << "nothing changed, nothing to repaint";

    // A new reading of channel 2 above its maximum: its value, average and maximum change.
    first->Channel(1)->AddReading(13, 45000.6);
    // Channel 2 held the single reading 11. With 13 added the value is 13.0, the average (11 + 13)
    // / 2 = 12.0 and the maximum 13.0; the minimum stays 11.0 at its old time, so neither its text
    // nor its hint may be touched.
    table.Refresh(first.get());
    expectShows(*first);
    QList<int> columns;
    for (const QModelIndex& i : changed) {
        EXPECT_EQ(i.row(), 1);
        columns << i.column();
    }
    // The order of the notices does not matter, so the columns are sorted before the comparison. A
    // cell reported twice would still fail it, as the list would be longer than three.
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(columns, (QList<int>{cmcValue, cmcAverage, cmcMax}));

    // Another device's values, then the first one's again: every cell follows.
    table.Refresh(second.get());
    expectShows(*second);
    table.Refresh(first.get());
    expectShows(*first);
    first->Channel(2)->AddReading(-150, 45000.7);  // below LoValue: bold blue
    table.Refresh(first.get());
    expectShows(*first);
    // expectShows does not look at the text colour, so the blue is checked here.
    EXPECT_EQ(model->item(2, cmcValue)->foreground().color(), QColor(0, 0, 255));

    // Without a device the table hides its rows and also empties their cells, so no values of the
    // last device stay in the model.
    table.Refresh(nullptr);
    for (int r = 0; r < 3; ++r) {
        EXPECT_TRUE(tree.isRowHidden(r, QModelIndex()));
        EXPECT_TRUE(model->item(r, cmcValue)->text().isEmpty());
    }
}

// A data folder with recorders registered, settings with the test switch, and the frame.
class CurrMeasFrameTest : public ::testing::Test {
protected:
    // The registry file and the data folder lie inside the test's own directory, and the program
    // directory is redirected before the settings are created. The /test switch brings up the
    // panel of error counters, /hsp the milliseconds in the last update time.
    void SetUp() override
    {
        SetProgramDirOverride(dir.path());
        TAppSettingsOptions o;
        o.registryFile = dir.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = dir.file(QStringLiteral("bases"));
        o.arguments = {QStringLiteral("/test"), QStringLiteral("/hsp")};
        settings = std::make_unique<TAppSettings>(o);
        settings->LoadSettings();
        settings->CMAskIntervalMS = 0;  // polls on demand only: the test decides when
    }
    // The frame goes first, while the devices and the gate it was given by pointer still exist and
    // the program directory is still the test's.
    void TearDown() override
    {
        frame.reset();
        SetProgramDirOverride(QString());
    }
    // Writes the recorder into the data folder. MakeFrame loads that folder once, so recorders are
    // registered before it is called.
    void Register(const QString& serial, const QString& name, int port)
    {
        TDeviceFolderBuilder b(settings->BasesDir, serial);
        TDeviceRow row;
        row.name = name;
        row.netSrvAct = true;
        row.netPort = port;
        b.Register(row);
    }
    // Loads the registered devices and starts the live page over them. The counter is connected
    // before Start, so that the first polls are counted too; it rises with each poll that ends,
    // whatever its outcome.
    void MakeFrame()
    {
        devices = std::make_unique<TDevices>(settings->BasesDir);
        devices->LoadFromMainDB(0);
        frame = std::make_unique<TCurrMeasFrame>(*settings, devices.get(), &gate);
        frame->resize(1000, 700);
        frame->show();
        QObject::connect(frame->Poller(), &TCMAskDevicesThr::PollEnded, [this](TCurrMeasDevice*, bool, TPollFailure) { ++polls; });
        frame->Start();
        frame->DeviceListsChanged();
    }
    // Runs the event loop until the total of ended polls reaches n or ms have passed. n counts
    // from MakeFrame, not from this call: with two devices the first round ends at 2, the next at
    // 4. The extra wait afterwards lets the delayed repaint reach the table, so the cells can be
    // read as soon as this returns.
    bool WaitPolls(int n, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (polls < n && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(250);  // the batched repaint
        return polls >= n;
    }
    // Reads the model, not the screen, so it also gives the text of a hidden row.
    QString Cell(int row, int column) const
    {
        return frame->DeviceTable()->Model()->item(row, column)->text();
    }

    // Members are destroyed in reverse order, so the frame goes before the devices, gate and
    // settings it uses. Keep it declared after them.
    TTestDir dir;
    std::unique_ptr<TAppSettings> settings;
    TSyncElements gate;
    std::unique_ptr<TDevices> devices;
    std::unique_ptr<TCurrMeasFrame> frame;
    int polls = 0;
};

// One session in which each step builds on the one before: the poll totals of 2, 4 and 6 and the
// counts of readings hold only in this order.
TEST_F(CurrMeasFrameTest, DeviceTabsTableButtonsAndCounters)
{
    auto sim = std::make_unique<TDevSim>(QStringList{"--channels", "8", "--serial", "SIM000001", "--serial", "SIM000002"});
    REQUIRE_SIM(*sim);
    Register(QStringLiteral("SIM000001"), QStringLiteral("Boiler house"), sim->Port(0));
    Register(QStringLiteral("SIM000002"), QStringLiteral("Pump station"), sim->Port(1));
    MakeFrame();
    ASSERT_TRUE(WaitPolls(2));

    QTabWidget* tabs = frame->pgcCMTPageControl;
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_FALSE(frame->lblCMTNoDevices->isVisible());
    // Tab 0 is the page of all devices and tab 1 a hidden one, so the devices start at index 2.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("All devices"));
    EXPECT_FALSE(tabs->isTabVisible(1));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Boiler house"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Pump station"));

    // The device tabs share one panel, which is moved onto the selected tab. Its table and buttons
    // are therefore the same objects for both devices.
    ASSERT_TRUE(frame->SelectDevice(QStringLiteral("SIM000002")));
    QTest::qWait(50);
    EXPECT_EQ(frame->pnlCMTCurrDevice->parentWidget(), tabs->widget(3)) << "the device panel moves onto the tab";
    QStandardItemModel* model = frame->DeviceTable()->Model();
    // The model has 90 rows although the device has 8 channels; the rows it does not use are
    // hidden, not removed. Row 6 is the simulator's inactive channel, and row 8 is the first past
    // the end.
    ASSERT_EQ(model->rowCount(), 90);
    QTreeView* tree = frame->treeCMTCurr;
    EXPECT_EQ(Cell(0, cmcNo), QStringLiteral("1"));
    EXPECT_FALSE(Cell(0, cmcName).isEmpty());
    EXPECT_TRUE(model->item(0, cmcName)->font().bold());
    EXPECT_FALSE(tree->isRowHidden(0, QModelIndex()));
    EXPECT_TRUE(tree->isRowHidden(6, QModelIndex())) << "inactive channel hidden";
    EXPECT_TRUE(tree->isRowHidden(8, QModelIndex())) << "beyond the device's channels";
    EXPECT_EQ(model->item(1, cmcValue)->background().color(), CurrMeasOddRowColor());
    EXPECT_EQ(model->item(2, cmcValue)->background().style(), Qt::NoBrush);
    EXPECT_EQ(Cell(5, cmcValue), QStringLiteral("NAN"));
    const QString twoState = Cell(4, cmcValue);
    // The test does not set which state the simulator reports, so either label will do.
    EXPECT_TRUE(twoState == QLatin1String(" Open ") || twoState == QLatin1String(" Closed ")) << twoState.toStdString();
    EXPECT_TRUE(frame->lblCMTCurrLastUpdate->text().startsWith(QStringLiteral("<html><u>Last update</u>: 20")));
    // The time itself cannot be foretold, so only the length is compared: a text without the
    // milliseconds would be four characters shorter.
    EXPECT_EQ(frame->lblCMTCurrLastUpdate->text().size(), QStringLiteral("<html><u>Last update</u>: 2024-01-01 00:00:00.000").size())
        << "with the /hsp switch the time has milliseconds";
    EXPECT_TRUE(model->item(0, cmcMin)->toolTip().contains(QStringLiteral("Time of occurrence")));

    QTest::mouseClick(frame->chbCMTCurrShowInactiveCh, Qt::LeftButton);
    EXPECT_FALSE(tree->isRowHidden(6, QModelIndex()));
    EXPECT_EQ(model->item(6, cmcName)->foreground().color(), QColor(128, 128, 128));

    // "Measure" polls now; the average then covers two readings.
    const QString lastUpdate = frame->lblCMTCurrLastUpdate->text();
    // The button polls both devices, not just the one shown, so the total goes from 2 to 4.
    QTest::mouseClick(frame->btnCMTCurrMeasure, Qt::LeftButton);
    ASSERT_TRUE(WaitPolls(4));
    EXPECT_NE(frame->lblCMTCurrLastUpdate->text(), lastUpdate);
    const TCurrMeasDevicePtr d = frame->Poller()->Devices().FindBySerial(QStringLiteral("SIM000002"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Channel(0)->View().Count, 2);

    // "Reset buffer" keeps the last reading: the average is the value.
    QTest::mouseClick(frame->btnCMTCurrResetBuffer, Qt::LeftButton);
    // The reset works at once, without a poll, so the checks follow the click directly. One
    // reading is left, and average, minimum and maximum all equal it.
    EXPECT_EQ(d->Channel(0)->View().Count, 1);
    EXPECT_EQ(Cell(0, cmcAverage), Cell(0, cmcValue));
    EXPECT_EQ(Cell(0, cmcMin), Cell(0, cmcValue));
    EXPECT_EQ(Cell(0, cmcMax), Cell(0, cmcValue));

    // A click marks a row; its channel is charted. A second click unmarks it.
    const QRect row0 = tree->visualRect(model->index(0, cmcName));
    // An item view takes its mouse events on the viewport, and visualRect answers in the
    // viewport's coordinates, so the click is sent there and not to the tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row0.center());
    EXPECT_EQ(tree->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(frame->chartCMTCurr->graphCount(), 1);
    // One point, as the buffer was reset to a single reading above.
    EXPECT_EQ(frame->chartCMTCurr->graph(0)->data()->size(), 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row0.center());
    EXPECT_EQ(frame->chartCMTCurr->graphCount(), 0);

    // With the test switch a failed readings request is counted.
    EXPECT_TRUE(frame->pnlCurrMeasPoolingTest->isVisibleTo(frame.get()));
    // With the simulator gone both polls fail, yet each still ends and is counted, which takes the
    // total to 6.
    sim->Stop();
    QTest::mouseClick(frame->btnCMTCurrMeasure, Qt::LeftButton);
    ASSERT_TRUE(WaitPolls(6));
    // Readings, or settings when their 5 seconds were up: one counted failure per device.
    EXPECT_EQ(frame->edtCurrMeasCurrentErr->text().toInt() + frame->edtCurrMeasSettingsErr->text().toInt(), 2);
}

TEST_F(CurrMeasFrameTest, AllDevicesPageShowsEveryDeviceLive)
{
    TDevSim sim({"--channels", "8", "--serial", "SIM000001", "--serial", "SIM000002"});
    REQUIRE_SIM(sim);
    Register(QStringLiteral("SIM000001"), QStringLiteral("Boiler house"), sim.Port(0));
    Register(QStringLiteral("SIM000002"), QStringLiteral("Pump station"), sim.Port(1));
    MakeFrame();
    ASSERT_TRUE(WaitPolls(2));
    frame->pgcCMTPageControl->setCurrentIndex(0);
    TCMAllDevicesTreeManager* all = frame->AllDevices();
    EXPECT_EQ(frame->cbbNoTables->currentText(), QStringLiteral("5"));
    // The 90 channels are split evenly over the tables: with 5 tables each holds 18, so the second
    // starts at CH19. A table has the name column and three columns per channel, 1 + 3 * 18 = 55.
    ASSERT_EQ(all->TableCount(), 5);
    QTableWidget* t = all->Table(0);
    EXPECT_EQ(t->columnCount(), 1 + 3 * 18);
    EXPECT_EQ(t->item(0, 0)->text(), QStringLiteral("Device Name"));
    EXPECT_EQ(t->item(0, 1)->text(), QStringLiteral("CH01"));
    EXPECT_EQ(t->columnSpan(0, 1), 3);
    EXPECT_EQ(t->item(1, 2)->text(), QStringLiteral("Min"));
    EXPECT_EQ(all->Table(1)->item(0, 1)->text(), QStringLiteral("CH19"));
    // Two header rows come before the devices, so device d stands in row 2 + d. Channel c, counted
    // from 0, has its value in column 1 + 3 * c: the NAN of channel 5 is in column 16.
    ASSERT_EQ(t->rowCount(), 4);
    EXPECT_EQ(t->item(2, 0)->text(), QStringLiteral("Boiler house"));
    EXPECT_EQ(t->item(3, 0)->text(), QStringLiteral("Pump station"));
    EXPECT_FALSE(t->item(2, 1)->text().isEmpty()) << "live values, not only headers";
    EXPECT_EQ(t->item(2, 1 + 3 * 5)->text(), QStringLiteral("NAN"));
    EXPECT_TRUE(t->item(2, 1 + 3 * 8)->text().isEmpty()) << "beyond the device's channels";

    // Cells are rewritten only where they changed: a refresh without a poll between tells the
    // view nothing; after a poll every cell shows the channels' new values.
    int notices = 0;
    QObject::connect(t->model(), &QAbstractItemModel::dataChanged, [&notices] { ++notices; });
    // Nothing was polled since the page was filled, so the refresh must find its cells already
    // right and write none.
    frame->RefreshShown();
    EXPECT_EQ(notices, 0);
    QTest::mouseClick(frame->btnCMTCurrMeasure, Qt::LeftButton);
    ASSERT_TRUE(WaitPolls(4));
    for (int d = 0; d < 2; ++d) {
        // The expected texts come from the devices the poller holds now, so the check needs no
        // fixed values from the simulator. It compares the value and, two columns on, the maximum.
        const TCurrMeasDevicePtr dev = frame->Poller()->Devices().FindBySerial(QStringLiteral("SIM00000%1").arg(d + 1));
        ASSERT_TRUE(dev);
        for (int ch = 0; ch < 8; ++ch) {
            const TCurrMeasChannelView view = dev->Channel(ch)->View();
            EXPECT_EQ(t->item(2 + d, 1 + 3 * ch)->text(), CurrMeasCell(view, cmcValue, {}).Text) << d << " " << ch;
            EXPECT_EQ(t->item(2 + d, 3 + 3 * ch)->text(), CurrMeasCell(view, cmcMax, {}).Text) << d << " " << ch;
        }
    }
    EXPECT_EQ(t->item(3, 0)->text(), QStringLiteral("Pump station"));

    // Index 2 of the list means 3 tables, so each now holds 30 channels and the third begins at
    // CH61.
    frame->cbbNoTables->setCurrentIndex(2);
    ASSERT_EQ(all->TableCount(), 3);
    EXPECT_EQ(all->Table(2)->item(0, 1)->text(), QStringLiteral("CH61"));
    EXPECT_EQ(all->Table(0)->rowCount(), 4);
    EXPECT_FALSE(all->SetTableCount(3)) << "the same number builds nothing";
    // The result tells whether the tables were rebuilt. 9 is cut to 6, which still differs from
    // the present 3, so it is true.
    EXPECT_TRUE(all->SetTableCount(9));
    EXPECT_EQ(all->TableCount(), 6) << "clamped to 6";
}

TEST_F(CurrMeasFrameTest, DevicesLeaveAndTheHintTakesTheirPlace)
{
    TDevSim sim({"--channels", "3"});
    REQUIRE_SIM(sim);
    Register(QStringLiteral("SIM000001"), QStringLiteral("Boiler house"), sim.Port());
    MakeFrame();
    ASSERT_TRUE(WaitPolls(1));
    // The page of all devices, the hidden tab and the tab of this one device.
    ASSERT_EQ(frame->pgcCMTPageControl->count(), 3);
    ASSERT_TRUE(frame->SelectDevice(QStringLiteral("SIM000001")));
    EXPECT_FALSE(frame->treeCMTCurr->isRowHidden(0, QModelIndex()));

    // The page takes the change in when DeviceListsChanged is called: the device leaves the poller
    // and its tab goes. That leaves the two fixed tabs, and the whole tab widget gives way to the
    // hint.
    devices->FindBySerial(QStringLiteral("SIM000001"))->SetNetCMAct(false);
    frame->DeviceListsChanged();
    QTest::qWait(250);
    EXPECT_EQ(frame->Poller()->Devices().Count(), 0);
    EXPECT_EQ(frame->pgcCMTPageControl->count(), 2);
    EXPECT_FALSE(frame->pgcCMTPageControl->isVisible());
    EXPECT_TRUE(frame->lblCMTNoDevices->isVisible());
    EXPECT_TRUE(frame->lblCMTNoDevices->text().startsWith(QStringLiteral("Please activate the \"Current measurements\" option")));
}

// With 50 recorders polled every second, repainting the table for every poll would keep the
// main thread busy: only a poll of the device in view repaints, and a hidden page none.
TEST_F(CurrMeasFrameTest, OnlyAPollOfTheDeviceInViewRepaints)
{
    Register(QStringLiteral("SIM000001"), QStringLiteral("Boiler house"), 1);  // nothing listens: polls fail
    Register(QStringLiteral("SIM000002"), QStringLiteral("Pump station"), 1);
    MakeFrame();
    ASSERT_TRUE(frame->SelectDevice(QStringLiteral("SIM000001")));
    const TCurrMeasDevicePtr shown = frame->Poller()->Devices().FindBySerial(QStringLiteral("SIM000001"));
    const TCurrMeasDevicePtr other = frame->Poller()->Devices().FindBySerial(QStringLiteral("SIM000002"));
    ASSERT_TRUE(shown && other);
    // The polls of the start must be over before the count is taken. With an interval of 0 none
    // follows by itself, so later refreshes come from the signals sent below.
    ASSERT_TRUE(WaitPolls(2));
    TCMDeviceTableManager* table = frame->DeviceTable();
    const auto settle = [] { QTest::qWait(400); };  // several times the batching delay
    settle();
    const quint64 before = table->RefreshCount();

    // PollEnded is emitted by hand, without a poll, to choose exactly which device reports.
    emit frame->Poller()->PollEnded(other.get(), true, TPollFailure::None);
    settle();
    EXPECT_EQ(table->RefreshCount(), before) << "another device's poll";
    emit frame->Poller()->PollEnded(shown.get(), true, TPollFailure::None);
    QElapsedTimer t;
    t.start();
    // Waits for the refresh with a limit instead of a fixed time, so a slow machine does not fail
    // the test. The check after it asks for exactly one.
    while (table->RefreshCount() == before && t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(table->RefreshCount(), before + 1) << "the shown device's poll";

    frame->hide();
    emit frame->Poller()->PollEnded(shown.get(), true, TPollFailure::None);
    settle();
    EXPECT_EQ(table->RefreshCount(), before + 1) << "a hidden page";
    // The poll that ended while the page was hidden is made up for by a single refresh when it is
    // shown.
    frame->show();
    t.restart();
    while (table->RefreshCount() == before + 1 && t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_EQ(table->RefreshCount(), before + 2) << "shown again: repainted once";
}

// A poll of the device in view repaints its table, chart and "Last update" label, not the
// whole page: the label's new text must not send the page's layouts to work again (the tab
// widget then repaints itself, its tab bar and every button).
TEST_F(CurrMeasFrameTest, APollRepaintsTheDevicePanelsValuesNotThePage)
{
    TDevSim sim({"--channels", "8", "--serial", "SIM000001"});
    REQUIRE_SIM(sim);
    Register(QStringLiteral("SIM000001"), QStringLiteral("Boiler house"), sim.Port(0));
    MakeFrame();
    ASSERT_TRUE(frame->SelectDevice(QStringLiteral("SIM000001")));
    ASSERT_TRUE(WaitPolls(1));
    // A second poll passes before anything is counted, so that first-time changes of the page are
    // over and the third poll is an ordinary one.
    QTest::mouseClick(frame->btnCMTCurrMeasure, Qt::LeftButton);
    ASSERT_TRUE(WaitPolls(2));

    // Counts the paint events of each watched widget. Returning false lets the event go on, so the
    // widgets still paint as usual.
    struct TPaints : QObject {
        std::map<QObject*, int> count;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++count[o];
            return false;
        }
    } paints;
    QWidget* tabBar = frame->pgcCMTPageControl->findChild<QTabBar*>();
    ASSERT_TRUE(tabBar);
    // The looks of these widgets do not depend on the readings, so a paint of one of them means
    // that more than the values was redrawn.
    const QList<QWidget*> still{tabBar, frame->btnCMTCurrMeasure, frame->btnCMTCurrResetMinMax,
                                frame->btnCMTCurrResetBuffer, frame->chbCMTCurrShowInactiveCh};
    for (QWidget* w : still)
        w->installEventFilter(&paints);
    frame->lblCMTCurrLastUpdate->installEventFilter(&paints);
    const QString lastUpdate = frame->lblCMTCurrLastUpdate->text();

    // MeasureNow is called instead of clicking Measure, because the click would repaint the button
    // that is being watched.
    frame->Poller()->MeasureNow();
    ASSERT_TRUE(WaitPolls(3));
    QElapsedTimer t;
    t.start();
    while (paints.count[frame->lblCMTCurrLastUpdate] == 0 && t.elapsed() < 10000)
        QTest::qWait(20);
    ASSERT_NE(frame->lblCMTCurrLastUpdate->text(), lastUpdate);
    ASSERT_GT(paints.count[frame->lblCMTCurrLastUpdate], 0) << "the new time is painted";
    // Leaves time for a repaint that follows the label's, which would otherwise come after the
    // check.
    QTest::qWait(100);
    for (QWidget* w : still)
        EXPECT_EQ(paints.count[w], 0) << w->metaObject()->className() << " " << w->objectName().toStdString();
    // paints ends with this body while the frame lives until TearDown, so the filters are taken
    // off here.
    for (QWidget* w : still)
        w->removeEventFilter(&paints);
    frame->lblCMTCurrLastUpdate->removeEventFilter(&paints);
}

// The main window brings its own device list and frame, so MakeFrame and the poll counter are not
// used. The delay of 60 seconds keeps each poll waiting for its answer through the whole test.
TEST_F(CurrMeasFrameTest, MainWindowPageOpensOnADeviceAndClosesWithPollsHanging)
{
    TDevSim sim({"--channels", "3", "--delay", "60000", "--serial", "SIM000001", "--serial", "SIM000002"});
    REQUIRE_SIM(sim);
    Register(QStringLiteral("SIM000001"), QStringLiteral("Boiler house"), sim.Port(0));
    Register(QStringLiteral("SIM000002"), QStringLiteral("Pump station"), sim.Port(1));
    TTestPrompt prompt;
    // prompt is declared before the window that was given its address, and so outlives it.
    auto form = std::make_unique<TMainForm>(*settings, &prompt);
    TCurrMeasFrame* f = InstallCurrMeasFrame(*form);
    ASSERT_EQ(CurrMeasFrameOf(*form), f);
    form->FirstDisplay();
    form->show();
    QTest::qWait(100);
    EXPECT_EQ(f->pgcCMTPageControl->count(), 4);
    EXPECT_TRUE(ShowCurrentMeasurements(*form, QStringLiteral("SIM000002")));
    EXPECT_EQ(form->ActivePage()->objectName(), QStringLiteral("pgCurrMeasTable"));
    EXPECT_EQ(f->SelectedSerial(), QStringLiteral("SIM000002"));
    EXPECT_FALSE(ShowCurrentMeasurements(*form, QStringLiteral("SIM999999")));
    SetCurrMeasInterval(*form, 4000);
    EXPECT_EQ(f->Poller()->Interval(), 4000);

    // Both polls hang in the presence test; closing stops and joins them.
    QElapsedTimer t;
    t.start();
    // Closing is only worth timing with both polls under way, so the test waits for them first, at
    // most 5 seconds.
    while (f->Poller()->RunningPolls() < 2 && t.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_EQ(f->Poller()->RunningPolls(), 2);
    t.restart();
    form.reset();
    // Destroying the window must stop the polls without using up the limit set for it, although no
    // answer has come.
    EXPECT_LT(t.elapsed(), TCMAskDevicesThr::ShutdownLimitMs);
}

}  // namespace

// The device table draws its texts laid out once and kept; what it draws is exactly what the
// standard delegate draws: marks, bold names, gray inactive rows, label colours, alignment,
// the focus, and a name too long for its column (elided).
TEST_F(CurrMeasFrameTest, TheDeviceTableLooksAsTheStandardDelegateDrawsIt)
{
    auto sim = std::make_unique<TDevSim>(QStringList{"--channels", "8", "--serial", "SIM000001"});
    REQUIRE_SIM(*sim);
    Register(QStringLiteral("SIM000001"), QStringLiteral("Boiler house"), sim->Port(0));
    MakeFrame();
    ASSERT_TRUE(WaitPolls(1));
    ASSERT_TRUE(frame->SelectDevice(QStringLiteral("SIM000001")));
    // Inactive rows are shown, one column is narrowed, a row is marked and the tree gets the
    // focus, so that one picture holds the cases the delegate has to draw.
    QTest::mouseClick(frame->chbCMTCurrShowInactiveCh, Qt::LeftButton);
    QTreeView* tree = frame->treeCMTCurr;
    tree->setColumnWidth(cmcMode, 40);  // "Hardware input" does not fit: elided
    QTest::qWait(300);
    const QRect row = tree->visualRect(frame->DeviceTable()->Model()->index(2, cmcName));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    tree->setFocus();
    QTest::qWait(100);
    ASSERT_EQ(tree->selectionModel()->selectedRows().size(), 1);
    // Both pictures are taken with no wait between them, so that no new reading comes in and the
    // delegate is the only difference.
    const QImage ours = tree->grab().toImage();
    // A view does not take ownership of its delegate; the tree as parent deletes it.
    tree->setItemDelegate(new QStyledItemDelegate(tree));
    const QImage standard = tree->grab().toImage();
    ASSERT_EQ(ours.size(), standard.size());
    // Counts the differing pixels instead of stopping at the first, so that a failure tells how
    // far the pictures are apart.
    int differing = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            differing += ours.pixel(x, y) != standard.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}
