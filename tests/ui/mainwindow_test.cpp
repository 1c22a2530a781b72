// The main window on a real data folder: navigation, trees, log filter, event log, closing,
// restarting, the cache question and the cache button.
#include "UiTestUtil.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"
#include "ui/MainFrm.h"
#include "ui/StartupU.h"
#include "reports/MeasData.h"
#include "ui/reports/ReportFrame.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/widgets/CollapsiblePanel.h"
#include <QAction>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QScrollArea>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// Builds a start time on the full hour. Since h defaults to 0, T(2024, 3, 5) is midnight at the
// start of 5 March.
TDateTime T(int y, int mo, int d, int h = 0) { return EncodeDateTime(y, mo, d, h, 0, 0, 0); }

// Writes the description straight into the device's main database, past the window. It has to run
// before the form loads the folder, or the tree and the filter would work with the earlier texts.
// The column is added first because the update names it.
void SetLogDescription(const TDeviceFolderBuilder& dev, const QString& logName, const QString& desc)
{
    TSqlDb db(dev.MainLogDb());
    AddLogDescrColumn(db);
    TSqlQuery q(db, QStringLiteral("update logs set descr=:d where log_name=:n;"));
    q.Bind(":d", desc);
    q.Bind(":n", logName);
    q.Exec();
}

// Keeps the registry file and the data folder inside the test's own directory, so two fixtures
// share no stored settings. LoadSettings has already run when the object is returned, so a test
// that changes a field afterwards overrides the loaded value.
std::unique_ptr<TAppSettings> MakeSettings(const TTestDir& dir, const QStringList& args = {})
{
    TAppSettingsOptions o;
    o.registryFile = dir.file(QStringLiteral("registry.ini"));
    o.dataDirOverride = dir.file(QStringLiteral("bases"));
    o.arguments = args;
    auto s = std::make_unique<TAppSettings>(o);
    s->LoadSettings();
    return s;
}

// A data folder with one device: group 1 with three logs (one beyond the cache limit of 1),
// group 2 with one running log.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the form is created, so that no event log file is written next to the
        // test program.
        SetProgramDirOverride(dir.path());  // the event log file goes to the test folder
        const QString bases = dir.file(QStringLiteral("bases"));
        dev = std::make_unique<TDeviceFolderBuilder>(bases, QStringLiteral("1001"));
        const char* descs[] = {"Pump station", "other work", "Valve check"};
        for (int i = 0; i < 3; ++i) {
            TLogLayout s;
            s.group = 1;
            // Gives starts on 1, 5 and 9 March 2024 for i = 0, 1 and 2, so a higher index in logs
            // means a newer log. The checks on tree order and on the end-time filter count on
            // this.
            s.start = T(2024, 3, 1 + 4 * i);
            s.samplesPerPart = 20;
            s.step = 60;
            logs << dev->AddLog(s);
            SetLogDescription(*dev, logs.last().name, QString::fromUtf8(descs[i]));
        }
        TLogLayout r;
        // The running log sits in a group of its own and starts on 20 March, later than the
        // others. It gets no description, so a description filter leaves group 2 without a match.
        r.group = 2;
        r.start = T(2024, 3, 20);
        r.finished = false;
        logs << dev->AddLog(r);
        TDeviceRow row;
        row.name = QStringLiteral("Boiler house");
        row.netSrvAct = true;
        dev->Register(row);

        // The "/test" argument is there for the window title check, which expects it in brackets
        // at the end of the title.
        settings = MakeSettings(dir, {QStringLiteral("/test")});
        // Set before the form exists, because the first load already decides by this limit which
        // logs are cached. With 1, Log(0) is the one left uncached, and the tests for the cache
        // button and for focusing a log start from that state.
        settings->LogsPerGroupBufferLimit = 1;
        form = std::make_unique<TMainForm>(*settings, &prompt);
        form->FirstDisplay();
        form->show();
    }
    void TearDown() override
    {
        // The form goes while the program folder still points into the test directory, so anything
        // it writes on closing lands there too.
        form.reset();
        SetProgramDirOverride(QString());
    }
    TDevice* Device() const { return form->Devices()->FindBySerial(QStringLiteral("1001")); }
    // Maps an index in logs to the live object: 0 to 2 are in group 1, 3 is in group 2. The object
    // is searched by name on each call instead of being stored, since a reload or refresh can free
    // it. The result is null once the log has left the list.
    TGroupLog* Log(int i) const
    {
        const int group = i < 3 ? 1 : 2;
        return Device()->Groups()->Find(group)->Logs()->Find(logs.at(i).name);
    }
    TDevTreeOperator* Rep() const { return form->VisDevLists()->RepOperator(); }

    TTestDir dir;
    std::unique_ptr<TDeviceFolderBuilder> dev;
    QList<TBuiltLog> logs;
    std::unique_ptr<TAppSettings> settings;
    TTestPrompt prompt;
    // Declared last so that it is destroyed first: the form was built on settings and prompt and
    // must not outlive them, even when a test ends without a full TearDown.
    std::unique_ptr<TMainForm> form;
};
}  // namespace

TEST_F(MainWindowTest, LeftMenuSelectsPagesAndTreePages)
{
    // The order matters. Creation leaves the device tree in front, so RepRefs first has to switch
    // the tree page while pgRep stays, and RepLogs at the end has to bring both the report page
    // and the device tree back from another page.
    struct Case {
        const char* button;
        const char* page;
        const char* repList;  // the report tree page, when the page is the report page
    } cases[] = {
        {"RepRefs", "pgRep", "pgRepLRefs"},         {"CurrMeasTable", "pgCurrMeasTable", nullptr},
        {"Applets", "pgApplets", nullptr},          {"ConfDevices", "pgConfDevices", nullptr},
        {"ConfSettings", "pgConfSettings", nullptr}, {"InfoAbout", "pgInfoAbout", nullptr},
        {"RepLogs", "pgRep", "pgRepLDevices"},
    };
    EXPECT_EQ(form->ActivePage()->objectName(), QStringLiteral("pgRep")) << "creation selects the log page";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QAbstractButton* b = form->LeftMenuButton(QLatin1String(c.button));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(form->ActivePage()->objectName(), QLatin1String(c.page));
        if (c.repList) {
            EXPECT_EQ(form->pglRepList->currentWidget()->objectName(), QLatin1String(c.repList));
        }
        // Counting the checked buttons shows that the previous one was released. Together with the
        // check on b below, a count of 1 means that b alone is pressed.
        int pressed = 0;
        for (QToolButton* t : form->scrlboxLeftMenu->findChildren<QToolButton*>())
            pressed += t->isChecked() ? 1 : 0;
        EXPECT_EQ(pressed, 1);
        EXPECT_TRUE(b->isChecked());
    }
    // The table and graph buttons are hidden until the report pages exist.
    EXPECT_TRUE(form->LeftMenuButton(QStringLiteral("RepTable"))->isHidden());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" [/test]")));
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Corvane  ")));
}

TEST_F(MainWindowTest, LogTreeShowsTheDataFolderAndCachesAFocusedLog)
{
    QStandardItemModel* model = Rep()->Model();
    // One device row with two group rows below it, as built in SetUp. The asserts stop the test
    // before a missing item would be dereferenced.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->item(0)->text(), QStringLiteral("<html><b>Boiler house</b>"));
    EXPECT_EQ(model->item(0)->rowCount(), 2);
    // Logs newest first; with the limit 1 the newest two are cached, the oldest is not.
    QStandardItem* g1 = Rep()->ItemOf(Device()->Groups()->Find(1));
    ASSERT_EQ(g1->rowCount(), 3);
    // Log(2) starts on 9 March and is the newest of group 1, so it must be child 0; Log(0) from 1
    // March must then be at row 2.
    EXPECT_EQ(TDevTreeOperator::ObjectOf(g1->child(0)), Log(2));
    QStandardItem* oldest = Rep()->ItemOf(Log(0));
    EXPECT_EQ(oldest->row(), 2);
    EXPECT_TRUE(oldest->text().contains(QStringLiteral("#acacac")));
    // An uncached log has no details to show yet, so its tooltip is an invitation to click instead
    // of the sample count.
    EXPECT_EQ(oldest->index().data(Qt::ToolTipRole).toString(),
              QStringLiteral("<html><font color=\"grey\">Click to get more information...</font>"));

    // Focusing the log loads its details: the item turns purple with its sample count.
    form->treeRepDevices->setCurrentIndex(oldest->index());
    EXPECT_GT(Log(0)->MeasCount(), 0);
    EXPECT_TRUE(Rep()->ItemOf(Log(0))->text().contains(QStringLiteral("color=\"green\"")));
    // The 20 is samplesPerPart from SetUp, so the tooltip shows a count read from the log's data.
    EXPECT_TRUE(Rep()->ItemOf(Log(0))->index().data(Qt::ToolTipRole).toString().startsWith(
        QStringLiteral("<html><u>Samples</u>: 20 (")));
    // The device tree shows the channels.
    EXPECT_EQ(form->VisDevLists()->DevOperator()->ItemOf(Log(2))->rowCount(), 2);
}

TEST_F(MainWindowTest, LogFilterPanelFiltersAndCounts)
{
    form->pnlRepDevFilter->SetMinimised(false);
    // The bar separates alternatives and case is ignored: "pump" finds "Pump station", "valve"
    // finds "Valve check", and "other work" matches neither. That makes the 2 in the caption.
    QTest::keyClicks(form->edtFilterLogDescr, QStringLiteral("pump|valve"));
    EXPECT_EQ(form->pnlRepDevFilter->Caption(), QStringLiteral("<b>Log filtering (2)</b>"));
    // Filtering hides rows in the view and leaves the model alone, which is why this item pointer
    // can still be used after the filter is cleared.
    QStandardItem* other = Rep()->ItemOf(Log(1));
    EXPECT_TRUE(form->treeRepDevices->isRowHidden(other->row(), other->parent()->index()));
    QStandardItem* g2 = Rep()->ItemOf(Device()->Groups()->Find(2));
    // A group whose logs are all filtered out disappears as a whole. The one log of group 2 has no
    // description, so the group row itself must be hidden.
    EXPECT_TRUE(form->treeRepDevices->isRowHidden(g2->row(), g2->parent()->index()));

    QTest::mouseClick(form->btnFilterLogClear, Qt::LeftButton);
    EXPECT_EQ(form->pnlRepDevFilter->Caption(), QStringLiteral("Log filtering"));
    EXPECT_FALSE(form->treeRepDevices->isRowHidden(other->row(), other->parent()->index()));

    // End time before the third log: the running log of group 2 and the newest log go.
    form->dtpFilterLogEndTime->setDateTime(ToQDateTime(T(2024, 3, 6)));
    form->chbFilterLogEndTime->setChecked(true);
    EXPECT_EQ(form->pnlRepDevFilter->Caption(), QStringLiteral("<b>Log filtering (2)</b>"));
}

TEST_F(MainWindowTest, EventLogPanelTogglesAndListsNewestFirst)
{
    ASSERT_TRUE(form->EventLogVisible());
    EXPECT_TRUE(form->btnShowEventLog->isChecked());
    // The panel can be switched by the action, by the show button and by the hide button. After
    // each way the checked states must follow the panel, otherwise the next click would toggle
    // from a wrong state.
    form->actShowLog->trigger();
    EXPECT_FALSE(form->EventLogVisible());
    EXPECT_FALSE(form->btnShowEventLog->isChecked());
    QTest::mouseClick(form->btnShowEventLog, Qt::LeftButton);
    EXPECT_TRUE(form->EventLogVisible());
    QTest::mouseClick(form->btnHideEventLog, Qt::LeftButton);
    EXPECT_FALSE(form->EventLogVisible());
    EXPECT_FALSE(form->actShowLog->isChecked());

    form->AddEventLogEntry(QStringLiteral("first"), 3);
    form->AddEventLogEntry(QStringLiteral("second"), 4);
    // Exactly two rows also means that start-up wrote no entry of its own. With newest first,
    // "second" is row 0 and "first" is row 1.
    ASSERT_EQ(form->treeLog->topLevelItemCount(), 2);
    EXPECT_EQ(form->treeLog->topLevelItem(0)->text(2), QStringLiteral("second"));
    // The number passed with the entry picks both the word in column 1 and the colour: 4 gives
    // "Error" in dark red, 3 gives dark blue.
    EXPECT_EQ(form->treeLog->topLevelItem(0)->text(1), QStringLiteral("Error"));
    EXPECT_EQ(form->treeLog->topLevelItem(0)->foreground(2).color(), QColor(0x80, 0, 0));
    EXPECT_EQ(form->treeLog->topLevelItem(1)->foreground(0).color(), QColor(0, 0, 0x80));
}

TEST_F(MainWindowTest, EventLogRowsAreMarkedOneByOneWithTheMouse)
{
    for (const char* text : {"one", "two", "three"})
        form->AddEventLogEntry(QLatin1String(text), 3);
    QTreeWidget* tree = form->treeLog;
    // Lets the view lay out the new rows. The clicks below aim at row rectangles, which have to be
    // up to date by then.
    QCoreApplication::processEvents();
    // Goes to the viewport and not to the tree, because visualItemRect answers in viewport
    // coordinates and the viewport is what receives mouse events in a Qt item view.
    auto click = [tree](int row, Qt::MouseButton button) {
        const QRect r = tree->visualItemRect(tree->topLevelItem(row));
        QTest::mouseClick(tree->viewport(), button, Qt::NoModifier, r.center());
    };
    auto marked = [tree] {
        QList<int> rows;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->isSelected())
                rows << i;
        return rows;
    };
    click(0, Qt::LeftButton);
    click(2, Qt::LeftButton);
    EXPECT_EQ(marked(), (QList<int>{0, 2})) << "a click marks its row and keeps the other marks";
    click(0, Qt::LeftButton);
    EXPECT_EQ(marked(), QList<int>{2}) << "a second click takes the mark away";
    // Puts the mark back on row 0 and makes it the focused row. The marks are now 0 and 2, so the
    // right click on row 1 has to remove 0, leave 2 and add nothing for row 1.
    click(0, Qt::LeftButton);
    click(1, Qt::RightButton);
    EXPECT_EQ(marked(), QList<int>{2}) << "another button clears the focused row's mark only";

    // Dragging over rows with the button held marks nothing more.
    const QPoint from = tree->visualItemRect(tree->topLevelItem(1)).center();
    // The press itself marks row 1, next to the remaining mark on row 2. If the drag onto row 0
    // marked rows as well, the result would be 0, 1, 2 instead of 1, 2.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    // A drag as Qt reports it: no button changed in this event, the left one listed as held. The
    // local position is in the viewport, and the global one is mapped from the same point so that
    // the two agree.
    QMouseEvent move(QEvent::MouseMove, tree->visualItemRect(tree->topLevelItem(0)).center(),
                     tree->viewport()->mapToGlobal(tree->visualItemRect(tree->topLevelItem(0)).center()),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &move);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(marked(), (QList<int>{1, 2}));
}

TEST_F(MainWindowTest, ScrollHintNamesTheDeviceOrThePosition)
{
    QStandardItem* device = Rep()->ItemOf(Device());
    QStandardItem* log = Rep()->ItemOf(Log(1));
    // A device row yields the plain device name without the markup of the tree text. For a log row
    // or an invalid index the hint falls back to the position that was passed in.
    EXPECT_EQ(form->treeRepDevicesVertScrollHintNeeded(form->treeRepDevices, 0, device->index()),
              QStringLiteral("Boiler house"));
    EXPECT_EQ(form->treeRepDevicesVertScrollHintNeeded(form->treeRepDevices, 4, log->index()), QStringLiteral("4"));
    EXPECT_EQ(form->treeRepDevicesVertScrollHintNeeded(form->treeRepDevices, 7, QModelIndex()), QStringLiteral("7"));
    // The reference tree has no device items: its top-level rows are references.
    EXPECT_EQ(form->treeRepDevicesVertScrollHintNeeded(form->treeRepRefs, 3, device->index()), QStringLiteral("3"));
}

TEST_F(MainWindowTest, ClosingAsksOnlyWhileADeviceDownloads)
{
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(prompt.calls.isEmpty());
    // The accepted close has hidden the window. It is shown again so that the refusal below can be
    // told by the window still being visible.
    form->show();

    Device()->SetDownloading(true);
    prompt.answers = {IUserPrompt::Answer::No};
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("yesno"));
    // "No" is the default button, so pressing Enter by reflex does not break off a download.
    EXPECT_TRUE(prompt.calls[0].defaultNo);
    EXPECT_TRUE(prompt.calls[0].text.startsWith(QStringLiteral("At least one device still downloads the data.")));

    prompt.answers = {IUserPrompt::Answer::Yes};
    EXPECT_TRUE(form->close());
}

TEST_F(MainWindowTest, RestartPassesEveryArgumentOnAndDoesNotAskTwice)
{
    QString program;
    QStringList passed;
    bool lockReleased = false;
    // These differ from the arguments in the settings, so the check below shows that the new
    // process gets ProgramArguments, in order and including "/test".
    form->ProgramArguments = {QStringLiteral("/m"), QStringLiteral("/test")};
    // Stands in for the real process start, so no second program is launched. Returning true tells
    // Restart that the start worked.
    form->StartProcess = [&](const QString& p, const QStringList& a) {
        program = p;
        passed = a;
        return true;
    };
    form->ReleaseInstanceLock = [&] { lockReleased = true; };
    Device()->SetDownloading(true);

    // Cancel on the first question ends the attempt before a process is started, and no restart
    // may stay pending, since that would change how a later close behaves.
    prompt.answers = {IUserPrompt::Answer::Cancel};
    form->Restart();
    EXPECT_TRUE(passed.isEmpty());
    EXPECT_FALSE(form->RestartPending());

    // The cancelled attempt has left its own call in the list. Without clearing it, the count of 2
    // below would be off by one.
    prompt.calls.clear();
    // Two questions come in this order: Ok to the restart itself, then Yes to the warning about
    // the running download. The close that follows must rely on that Yes, so a third call would be
    // the double question this test guards against.
    prompt.answers = {IUserPrompt::Answer::Ok, IUserPrompt::Answer::Yes};
    form->Restart();
    EXPECT_EQ(passed, (QStringList{QStringLiteral("/m"), QStringLiteral("/test")}));
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(lockReleased);
    EXPECT_TRUE(form->RestartPending());
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(prompt.calls.size(), 2) << "the close itself asked again";
    EXPECT_EQ(prompt.calls[1].kind, QStringLiteral("yesno"));
}

// A restart keeps the single-instance lock until the new process has started (which is told
// to wait for it); a start that fails leaves this instance running with its lock.
TEST_F(MainWindowTest, RestartKeepsTheLockUntilTheNewProcessHasStarted)
{
    // releasedBeforeStart and markerSet begin with the opposite of what is expected, so the checks
    // fail if StartProcess is not called at all.
    bool lockReleased = false, releasedBeforeStart = true, markerSet = false;
    bool startWorks = false;
    form->StartProcess = [&](const QString&, const QStringList&) {
        releasedBeforeStart = lockReleased;
        // The marker is read inside the callback because a new process inherits the environment as
        // it is at the moment of the start. Setting it later would not reach that process.
        markerSet = qEnvironmentVariableIsSet(RestartMarkerVariable);
        return startWorks;
    };
    form->ReleaseInstanceLock = [&] { lockReleased = true; };
    prompt.fallback = IUserPrompt::Answer::Ok;
    form->Restart();
    EXPECT_TRUE(markerSet);
    EXPECT_FALSE(releasedBeforeStart);
    EXPECT_FALSE(lockReleased) << "the start failed: the lock stays";
    EXPECT_FALSE(form->RestartPending());
    // The environment belongs to the whole process. A marker left behind after a failed start
    // would be passed on to whatever this instance starts next.
    EXPECT_FALSE(qEnvironmentVariableIsSet(RestartMarkerVariable));

    // The same form tries again, which shows that a failed start leaves nothing behind that blocks
    // a later restart.
    startWorks = true;
    form->Restart();
    EXPECT_FALSE(releasedBeforeStart);
    EXPECT_TRUE(lockReleased);
    EXPECT_TRUE(form->RestartPending());
}

TEST_F(MainWindowTest, CacheButtonMessagesAndCtrlClickCachesAll)
{
    Device()->SetDownloading(true);
    // The argument stands for the Ctrl key: false caches the next portion, true the whole rest.
    // During a download the click ends in a message, and the assert on uncached logs below
    // confirms that nothing was cached.
    form->btnBuffNextLogsClick(false);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("Logs are downloading from the device. Please try again later."));
    Device()->SetDownloading(false);

    ASSERT_TRUE(form->Devices()->HasUncachedCheckedLogs());
    form->btnBuffNextLogsClick(true);
    EXPECT_FALSE(form->Devices()->HasUncachedCheckedLogs());
    EXPECT_TRUE(Rep()->ItemOf(Log(0))->text().contains(QStringLiteral("color=\"green\"")));
    // Still the one call from the download message: caching everything succeeds silently.
    ASSERT_EQ(prompt.calls.size(), 1);

    form->btnBuffNextLogsClick(false);
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[1].text, QStringLiteral("There is no more unbuffered logs."));
    // The number in the hint is the current limit per group, 1 in this fixture.
    EXPECT_EQ(form->BuffNextLogsHint(), QStringLiteral("Cache next 1 logs\n\r(Ctrl+Click to cache all logs)"));
}

TEST_F(MainWindowTest, ReportTreeMenuByLevelAndItsHooks)
{
    form->treeRepDevices->setCurrentIndex(Rep()->ItemOf(Device())->index());
    // The menu is built for the current row and for the hooks set at that moment, so the test
    // builds it again after each change of either.
    QMenu* menu = form->BuildRepTreeMenu();
    ASSERT_NE(menu, nullptr);
    // Captures menu by reference, so after each rebuild the same lambda searches the new menu and
    // not the previous one.
    auto action = [&](const char* name) { return menu->findChild<QAction*>(QLatin1String(name)); };
    ASSERT_NE(action("mnuiRepDownload"), nullptr);
    EXPECT_FALSE(action("mnuiRepDownload")->isEnabled()) << "no download window yet";
    EXPECT_EQ(action("mnuiRepItemSettings")->text(), QStringLiteral("Device Settings..."));

    TDevice* asked = nullptr;
    form->OnDownloadData = [&](TDevice* d) { asked = d; };
    menu = form->BuildRepTreeMenu();
    ASSERT_TRUE(action("mnuiRepDownload")->isEnabled());
    action("mnuiRepDownload")->trigger();
    EXPECT_EQ(asked, Device());
    // Setting the download hook enables its own item and no other: the device information stays
    // disabled.
    EXPECT_FALSE(action("mnuiRepDeviceInfo")->isEnabled());

    // A log's "Log Settings..." focuses it on the device page.
    form->treeRepDevices->setCurrentIndex(Rep()->ItemOf(Log(2))->index());
    menu = form->BuildRepTreeMenu();
    // A download concerns a whole device, so on a log row the item is absent, not merely disabled.
    EXPECT_EQ(action("mnuiRepDownload"), nullptr);
    EXPECT_EQ(action("mnuiRepItemSettings")->text(), QStringLiteral("Log Settings..."));
    action("mnuiRepItemSettings")->trigger();
    EXPECT_EQ(form->ActivePage()->objectName(), QStringLiteral("pgConfDevices"));
    // The device page has a tree of its own with its own items. The comparison is therefore made
    // on the log object, which both trees share.
    EXPECT_EQ(TDevTreeOperator::ObjectOf(form->treeDevDevices->currentIndex()), Log(2));
}

TEST_F(MainWindowTest, RefreshDeviceAddsANewLogWithoutRebuildingTheOthers)
{
    int renders = 0;
    QObject::connect(Rep(), &TDevTreeOperator::ItemRendered, [&] { ++renders; });
    TLogLayout s;
    s.group = 1;
    // 1 April is later than the logs of group 1 from March, so the new row has to be inserted at
    // the top and not appended.
    s.start = T(2024, 4, 1);
    const TBuiltLog added = dev->AddLog(s);
    form->RefreshDevice(QStringLiteral("1001"));
    TGroupLog* log = Device()->Groups()->Find(1)->Logs()->Find(added.name);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(Rep()->ItemOf(log), nullptr);
    EXPECT_EQ(Rep()->ItemOf(log)->row(), 0) << "newest first";
    // With the new log the tree has one device, two groups and five logs, which makes 8 items.
    // Rendering each of them once, as a rebuild would, already reaches the bound.
    EXPECT_LT(renders, 8);
}

TEST(CacheLimitQuestion, AskedOnlyAboveTenWithMoreThan500Logs)
{
    TTestDir dir;
    SetProgramDirOverride(dir.path());
    const QString bases = dir.file(QStringLiteral("bases"));
    TDeviceFolderBuilder dev(bases, QStringLiteral("200200200")  /* counted serials have nine characters */);
    QList<TLogLayout> layouts;
    for (int g = 0; g < 46; ++g)  // 46 groups x 11 logs = 506 cacheable logs at the limit 11
        for (int i = 0; i < 11; ++i) {
            TLogLayout s;
            s.group = g;
            // Gives each log its own valid start: the month follows i (January to November), the
            // day stays within 1 to 28 so that it exists in February too, and the hour separates
            // groups that share a day. Groups 0 and 28 both get day 1, at 0:00 and 1:00.
            s.start = T(2023, 1 + i, 1 + g % 28, g / 28);
            s.rowOnly = true;
            layouts << s;
        }
    dev.AddLogs(layouts);
    dev.Register();
    auto settings = MakeSettings(dir);
    TTestPrompt prompt;
    TMainForm form(*settings, &prompt);

    // Yes accepts the advice and brings the limit down to 10, No keeps the chosen one. The row
    // with 10000 expects the same 506 in the text, so the question counts logs that exist and not
    // limit times groups.
    struct Case {
        int limit;
        std::optional<IUserPrompt::Answer> answer;  // none: no question expected
        int result;
    } cases[] = {
        {10, std::nullopt, 10},
        {11, IUserPrompt::Answer::Yes, 10},
        {11, IUserPrompt::Answer::No, 11},
        {10000, IUserPrompt::Answer::No, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        prompt.calls.clear();
        if (c.answer)
            prompt.answers = {*c.answer};
        settings->LogsPerGroupBufferLimit = c.limit;
        EXPECT_EQ(form.ChooseCacheLimit(), c.result);
        // The reduced limit is handed back as a result and not written to the settings, so the
        // user's own choice is still there next time.
        EXPECT_EQ(settings->LogsPerGroupBufferLimit, c.limit) << "the setting itself stays";
        ASSERT_EQ(prompt.calls.size(), c.answer ? 1 : 0);
        if (c.answer) {
            EXPECT_TRUE(prompt.calls[0].text.startsWith(QStringLiteral("The program will cache information about 506 logs.")));
        }
    }
    // 11 per group with fewer logs: no question.
    TTestDir small;
    TDeviceFolderBuilder few(small.file(QStringLiteral("bases")), QStringLiteral("300300300"));
    // The first 400 layouts are 36 full groups of 11 plus 4 logs of the next one. The limit of 11
    // is above ten here as well, so the missing question comes from the number of logs.
    few.AddLogs(layouts.mid(0, 400));
    few.Register();
    auto s2 = MakeSettings(small);
    TMainForm form2(*s2, &prompt);
    s2->LogsPerGroupBufferLimit = 11;
    prompt.calls.clear();
    EXPECT_EQ(form2.ChooseCacheLimit(), 11);
    EXPECT_TRUE(prompt.calls.isEmpty());
    SetProgramDirOverride(QString());
}

TEST_F(MainWindowTest, WorkersStopBeforeTheDevicesGo)
{
    QStringList order;
    // A plain pointer is needed because unique_ptr::reset clears its stored pointer before it
    // deletes the object. Inside the callbacks, form would already be null.
    TMainForm* f = form.get();
    form->AddBeforeDevicesFreed([&order, f] {
        order << (f->Devices() && f->Devices()->FindBySerial(QStringLiteral("1001")) ? QStringLiteral("downloads, devices alive")
                                                                                      : QStringLiteral("devices gone"));
    });
    // Registered second and expected second, which fixes the order of the callbacks as the order
    // of registration. It also checks that the window is hidden by then, so the user cannot start
    // new work while the workers stop.
    form->AddBeforeDevicesFreed([&order, f] { order << (f->isVisible() ? QStringLiteral("visible") : QStringLiteral("poller")); });
    form.reset();
    EXPECT_EQ(order, (QStringList{QStringLiteral("downloads, devices alive"), QStringLiteral("poller")}));
}

// A reload searches the new lists for the logs the report holds: one still listed stays, one
// whose row left the main database is let go before it is freed.
TEST_F(MainWindowTest, ReloadKeepsTheReportsLogWhileListedAndLetsGoOfItOnceGone)
{
    // The report holds two separate references: FocusedLog follows the current tree row, ReportLog
    // is set when a report is generated. Both are filled here so that the reload has to take care
    // of each.
    auto* report = form->findChild<TReportFrame*>();
    ASSERT_NE(report, nullptr);
    TGroupLog* focused = Log(1);
    form->treeRepDevices->setCurrentIndex(Rep()->ItemOf(focused)->index());
    ASSERT_EQ(report->FocusedLog(), focused);
    report->actGenerateDBGridExecute();
    ASSERT_EQ(report->ReportLog(), focused);

    form->ReloadConfiguration(1);
    // The same address before and after: a log still listed survives the reload as an object, so
    // pointers held to it stay good.
    EXPECT_EQ(report->FocusedLog(), focused);
    EXPECT_EQ(report->ReportLog(), focused);

    {
        // The inner block closes this connection before the reload reads the database. Just the
        // row is deleted, since the lists follow the rows of the main database.
        TSqlDb db(dev->MainLogDb());
        TSqlQuery q(db, QStringLiteral("delete from logs where log_name=:n;"));
        q.Bind(":n", logs.at(1).name);
        q.Exec();
    }
    form->ReloadConfiguration(1);
    ASSERT_EQ(Device()->Groups()->Find(1)->Logs()->Find(logs.at(1).name), nullptr);
    EXPECT_EQ(report->ReportLog(), nullptr);
    // The tree's current row moved on to a neighbour, or to nothing.
    TGroupLog* now = report->FocusedLog();
    EXPECT_TRUE(now == nullptr || now == Log(0) || now == Log(2));
}

// The report's data keeps a pointer to the log it was read from (the table's texts and
// "Export to file..." use it): a reload or a device refresh that drops that log clears it
// before the log is freed, and the export and print buttons go off.
TEST_F(MainWindowTest, DroppedLogIsClearedFromTheReportDataBeforeItIsFreed)
{
    auto* report = form->findChild<TReportFrame*>();
    ASSERT_NE(report, nullptr);
    for (const bool refresh : {false, true}) {
        // The passes use different logs because the one deleted by the reload pass is no longer
        // there for the refresh pass. Log(0) stays in the group both times.
        const int i = refresh ? 2 : 1;
        TGroupLog* focused = Log(i);
        ASSERT_NE(focused, nullptr);
        form->treeRepDevices->setCurrentIndex(Rep()->ItemOf(focused)->index());
        report->actGenerateDBGridExecute();
        ASSERT_EQ(report->Meas().CurrentLog(), focused);
        // Proves that the button was on before the log is dropped. In the second pass it also
        // shows that a new report switches it on again.
        ASSERT_TRUE(report->btnExportToFile->isEnabled());
        {
            TSqlDb db(dev->MainLogDb());
            TSqlQuery q(db, QStringLiteral("delete from logs where log_name=:n;"));
            q.Bind(":n", logs.at(i).name);
            q.Exec();
        }
        if (refresh)
            form->RefreshDevice(QStringLiteral("1001"));
        else
            form->ReloadConfiguration(1);
        // Makes sure that the log really left the list. Otherwise the checks below would say
        // nothing about a dropped log.
        ASSERT_EQ(Device()->Groups()->Find(1)->Logs()->Find(logs.at(i).name), nullptr);
        EXPECT_EQ(report->Meas().CurrentLog(), nullptr) << (refresh ? "refresh" : "reload");
        EXPECT_EQ(report->ReportLog(), nullptr);
        EXPECT_FALSE(report->btnExportToFile->isEnabled());
        EXPECT_FALSE(report->btnPrintTable->isEnabled());
    }
}

// A database error behind a button (here "Cache more logs" over a main database that is no
// longer one) is shown as an error message; the program goes on and the window still answers.
TEST_F(MainWindowTest, DatabaseErrorOfAButtonIsShownAndTheProgramGoesOn)
{
    // Errors from a button's handler are shown through the program-wide prompt, not the one given
    // to the form, so the test prompt is installed there too. The guard takes it out again even
    // when an assert leaves the test early, as it would otherwise point to a destroyed fixture.
    SetUserPrompt(&prompt);
    auto reset = qScopeGuard([] { SetUserPrompt(nullptr); });
    // With nothing left to cache, the click would end in the "no more" message and show nothing
    // about a database error.
    ASSERT_TRUE(form->Devices()->HasUncachedCheckedLogs());
    {
        QFile db(QDir(settings->BasesDir).filePath(QStringLiteral("main.db")));
        // Overwrites the file with 4096 bytes that hold no SQLite header, so the next access fails
        // as "not a database". The block closes the file, and with that flushes it, before the
        // click.
        ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.write(QByteArray(4096, 'x'));
    }
    form->btnBuffNextLogs->show();
    QTest::mouseClick(form->btnBuffNextLogs, Qt::LeftButton);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].icon, IUserPrompt::Icon::Error);
    // Either the file name or SQLite's own wording will do, so the test does not depend on how the
    // message is put together.
    EXPECT_TRUE(prompt.calls[0].text.contains(QStringLiteral("main.db")) ||
                prompt.calls[0].text.contains(QStringLiteral("not a database")))
        << prompt.calls[0].text.toStdString();
    // Still alive: the next action is answered.
    form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("RepRefs")));
    EXPECT_EQ(form->pglRepList->currentWidget(), form->pgRepLRefs);
}
