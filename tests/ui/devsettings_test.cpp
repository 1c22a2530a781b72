// The device settings page on the main window over a real data folder, driven offscreen:
// adding a device and testing it against a real corvane-devsim, the plan editor, Save and
// Undo on every kind of item, the leaving question, the tree's check boxes and deleting.
#include "UiTestUtil.h"
#include "comm/AutoDownloadListU.h"
#include "comm/PlanEditing.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "fixtures/DevSim.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include "ui/MainFrm.h"
#include "comm/DownloadU.h"
#include "ui/comm/CommWindows.h"
#include "ui/comm/DownloadWindows.h"
#include "ui/comm/LogsImportForm.h"
#include "ui/devsettings/DevSettingsFra.h"
#include "ui/devsettings/PlanEditor.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/reports/ReportFrame.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/widgets/ColorSelector.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

// Lets a TDownloadResult travel in a QVariant, which is how QSignalSpy keeps signal arguments and
// how the test reads the result back. The macro specialises a Qt template and has to stand outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(TDownloadResult)

namespace {

// Ends the test at once when the simulator could not start, as the checks after it would fail for
// that reason alone. It has to stand in the test body itself.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

// Replaces the text by key strokes, as a user would. Unlike setText this makes the field send
// textEdited and lets it refuse single letters: typing 24x into the plan leaves 24.
void SetText(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// A data folder with one recorder "123456789" (group 1 with two logs of two channels) and the
// main window with the device settings page on it.
class DevSettingsTest : public ::testing::Test {
protected:
    // The program directory and XDG_DATA_HOME, under which the desktop trash lies on Linux, both
    // point into the test's own folder, so a deletion that goes through the trash stays inside it.
    // Both are set before a window exists.
    void SetUp() override
    {
        SetProgramDirOverride(dir.path());
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("trash-home")).toUtf8());
        QDir().mkpath(dir.file(QStringLiteral("trash-home")));
        bases = dir.file(QStringLiteral("bases"));
    }
    // The window is destroyed while the redirections still hold; only then are they undone for the
    // next test.
    void TearDown() override
    {
        form.reset();
        qunsetenv("XDG_DATA_HOME");
        SetProgramDirOverride(QString());
    }
    // Writes the recorder and its two logs to the data folder; it must run before Open, which
    // loads them. The logs are appended to the list, so a test that builds a second time clears it
    // first.
    void BuildRecorder(int port = 80)
    {
        builder = std::make_unique<TDeviceFolderBuilder>(bases, QStringLiteral("123456789"));
        TLogLayout a, b;
        a.samplesPerPart = 30;
        b.start = EncodeDateTime(2012, 5, 18, 10, 0, 0, 0);
        logs << builder->AddLog(a) << builder->AddLog(b);
        TDeviceRow row;
        row.name = QStringLiteral("Boiler house");
        row.netSrvAct = true;
        row.netPort = port;
        builder->Register(row);
    }
    // Starts the program over the data folder as it is on disk. The device settings page is
    // installed before FirstDisplay, and the click in the left menu then brings it to the front,
    // so each test begins on that page.
    void Open()
    {
        TAppSettingsOptions o;
        o.registryFile = dir.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = bases;
        settings = std::make_unique<TAppSettings>(o);
        settings->LoadSettings();
        form = std::make_unique<TMainForm>(*settings, &prompt);
        frame = TDevSettingsFrame::Install(*form, prompt);
        form->FirstDisplay();
        form->resize(1200, 800);
        form->show();
        form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("ConfDevices")));
    }
    // Stands for a restart. The window is destroyed before Open replaces the settings it was
    // given. Pointers to devices, groups, logs or channels taken before the call are invalid after
    // it, so the tests fetch them again.
    void Reopen()
    {
        form.reset();
        Open();
    }
    // Looks the recorder up at each call instead of keeping a pointer, so it still works after
    // Reopen.
    TDevice* Recorder() const { return form->Devices()->FindBySerial(builder->Serial()); }
    TGroup* Group() const { return Recorder()->Groups()->Find(1); }
    // i is the order in which BuildRecorder added the logs, not a position in the tree.
    TGroupLog* Log(int i) const { return Group()->Logs()->Find(logs.at(i).name); }
    TDevTreeOperator* Dev() const { return form->VisDevLists()->DevOperator(); }
    TDevTreeOperator* Rep() const { return form->VisDevLists()->RepOperator(); }
    // ASSERT_TRUE returns only from Select: a failure is recorded, but the test that called it
    // goes on.
    void Select(const TCommonItem* item) { ASSERT_TRUE(Dev()->SelectItem(item)); }
    // A page may sit in a scroll area; the name that counts is then on the widget inside it.
    QString Shown() const
    {
        QWidget* page = frame->pglstDevSettings->currentWidget();
        auto* scroll = qobject_cast<QScrollArea*>(page);
        return (scroll ? scroll->widget() : page)->objectName();
    }
    // Waits for the end of the connection test. The spy sees only signals sent after it was made,
    // so this is called while the test is still running.
    bool WaitTest(int ms = 20000)
    {
        QSignalSpy spy(frame, &TDevSettingsFrame::TestFinished);
        return spy.count() > 0 || spy.wait(ms);
    }
    // Reads a field straight from main.db through a read-only connection of its own, so it shows
    // what was stored and not what the objects in memory hold. Only an active row counts, and the
    // text for a missing row differs from that of an empty field. A column name cannot be bound
    // like a value, so it is put into the text of the query.
    QString StoredDeviceField(const QString& serial, const char* column)
    {
        TSqlDb db(TMainDBManager::DBPathOf(bases), TSqlDb::ReadOnly);
        TSqlQuery q = db.Query(QStringLiteral("select %1 from Devices where SerialNo=:s and Active=1").arg(QLatin1String(column)));
        q.Bind(":s", serial);
        return q.Next() ? q.Text(0) : QStringLiteral("<no row>");
    }

    // settings and prompt are declared before form, so they outlive the window that uses them.
    TTestDir dir;
    QString bases;
    std::unique_ptr<TDeviceFolderBuilder> builder;
    QList<TBuiltLog> logs;
    std::unique_ptr<TAppSettings> settings;
    TTestPrompt prompt;
    std::unique_ptr<TMainForm> form;
    TDevSettingsFrame* frame = nullptr;
};

}  // namespace

// On a fresh data folder a recorder is added, tested, named, given a plan and current
// measurements through the page alone, and found again after a restart.
TEST_F(DevSettingsTest, AddTestNamePlanAndSaveAFreshRecorder)
{
    // No recorder is built first: the data folder is empty, and the simulator plays a recorder
    // whose serial number the program does not know yet.
    TDevSim sim({"--serial", "SIM000501"});
    REQUIRE_SIM(sim);
    Open();
    settings->TCPFirstIP = QStringLiteral("127.0.0.1");  // as the program settings page would set it
    EXPECT_EQ(frame->lblPropTitle->text(), QStringLiteral("Settings"));
    EXPECT_EQ(Shown(), QStringLiteral("pgBlank"));
    EXPECT_FALSE(frame->btnDevLstDelete->isEnabled());
    EXPECT_FALSE(frame->btnSave->isEnabled());
    EXPECT_FALSE(frame->btnUndo->isEnabled());
    EXPECT_TRUE(frame->btnDevLstRefresh->isHidden());
    EXPECT_TRUE(frame->btnDefault->isHidden());

    QTest::mouseClick(frame->btnDevLstAdd, Qt::LeftButton);
    ASSERT_EQ(form->Devices()->Count(), 1);
    TDevice* d = form->Devices()->First();
    // A new device gets a placeholder serial number beginning with Net. It keeps it through the
    // connection test, Save and the restart, until the download at the end replaces it.
    EXPECT_TRUE(d->SerialNo().startsWith(QStringLiteral("Net")));
    EXPECT_EQ(frame->Item(), d) << "the new device is selected";
    EXPECT_EQ(frame->lblPropTitle->text(), QStringLiteral("Device Settings"));
    EXPECT_TRUE(frame->btnDevLstDelete->isEnabled());
    EXPECT_EQ(frame->lblDevSerial->text(), QStringLiteral("<html><u>Serial No</u>: ") + d->SerialNo());
    EXPECT_EQ(frame->edtipDevNetIP->text(), QStringLiteral("127.0.0.1")) << "the first device takes TCPFirstIP";
    EXPECT_FALSE(frame->grpDevNetService->isChecked());
    EXPECT_FALSE(frame->edtipDevNetIP->isEnabled()) << "controls inside an unchecked box are disabled";
    EXPECT_FALSE(frame->btnSave->isEnabled());

    // The first edit enables Save and Undo; before it the page matched the item and both were off.
    frame->grpDevNetService->setChecked(true);
    EXPECT_TRUE(frame->btnSave->isEnabled());
    EXPECT_TRUE(frame->btnUndo->isEnabled());
    frame->edtDevNetPort->setValue(sim.Port());

    // Test: "Connecting..." at once, the answer later; the device's own answer in the hint.
    QTest::mouseClick(frame->btnDevNetTestConnection, Qt::LeftButton);
    EXPECT_EQ(frame->lblDevNetTestStatus->text(), QStringLiteral("Connecting..."));
    EXPECT_TRUE(frame->lblDevNetTestStatus->isVisible());
    ASSERT_TRUE(WaitTest());
    EXPECT_EQ(frame->lblDevNetTestStatus->text(), QStringLiteral("OK"));
    EXPECT_TRUE(frame->lblDevNetTestStatus->styleSheet().contains(QStringLiteral("green")));
    EXPECT_TRUE(frame->lblDevNetTestStatus->toolTip().contains(QStringLiteral(": SIM000501")));
    EXPECT_TRUE(d->SerialNo().startsWith(QStringLiteral("Net"))) << "the test changes nothing";
    // Changing the address hides the status again.
    frame->edtDevNetPort->setValue(sim.Port() + 1);
    EXPECT_FALSE(frame->lblDevNetTestStatus->isVisible());
    frame->edtDevNetPort->setValue(sim.Port());

    SetText(frame->edtDevName, QStringLiteral("Boiler house"));

    // The plan: a template first, then a plan typed by hand with a stray letter and an hour of 24.
    TPlanEditor* plan = frame->grpDevNetDLAActive;
    plan->setChecked(true);
    // setChecked does not send clicked, which Qt keeps for a click by the user, so the signal is
    // sent by hand.
    emit plan->clicked(true);
    plan->cbDevNetDLATemplate->setFocus();
    plan->cbDevNetDLATemplate->setCurrentIndex(0);
    // The template is chosen with the arrow key because a QComboBox sends activated only for a
    // choice by the user, not for setCurrentIndex. Entry 0 is the custom plan, so one step down
    // reaches the hourly one.
    QTest::keyClick(plan->cbDevNetDLATemplate, Qt::Key_Down);  // "every hour"
    EXPECT_EQ(plan->PlanText(), QStringLiteral("0 0 */1 * * * *"));
    EXPECT_FALSE(plan->edtDevNetDLAPlan->isEnabled()) << "a template's plan is not edited";
    EXPECT_TRUE(plan->lblDevNetDLANextDLTime->text().startsWith(QStringLiteral("<html><u>Next download time</u>: 20")));
    QTest::keyClick(plan->cbDevNetDLATemplate, Qt::Key_Up);  // "(custom plan)"
    ASSERT_TRUE(plan->edtDevNetDLAPlan->isEnabled());
    // The x is refused, which leaves an hour of 24, past the last valid hour of 23. The error
    // position counts characters from 1: in "0 0 24" the 4 is the sixth.
    SetText(plan->edtDevNetDLAPlan, QStringLiteral("0 0 24x * * * *"));
    EXPECT_EQ(plan->PlanText(), QStringLiteral("0 0 24 * * * *")) << "letters cannot be typed";
    EXPECT_EQ(plan->lblDevNetDLAPlanStatus->text(), QStringLiteral("<html><font color=\"red\">Error!</font><br>Char: 6"));
    EXPECT_EQ(plan->lblDevNetDLANextDLTime->text(), QStringLiteral("<html><u>Next download time</u>: none"))
        << "the stored plan is not in use yet";
    // A plan has seven fields and this one has six. The text is 12 characters long, hence the
    // error at 13; adding the last field below makes it valid.
    SetText(plan->edtDevNetDLAPlan, QStringLiteral("0 15 8 * * 1"));
    EXPECT_EQ(plan->lblDevNetDLAPlanStatus->text(), QStringLiteral("<html><font color=\"red\">Error!</font><br>Char: 13"))
        << "six fields: the position after the last character";
    QTest::keyClicks(plan->edtDevNetDLAPlan, QStringLiteral(" *"));
    EXPECT_TRUE(plan->lblDevNetDLAPlanStatus->text().isEmpty());
    TDateTime next = 0;
    QString nextText;
    // The expected text is worked out by NextPlanTimeText from the present time. The plan falls
    // due once a week, so the short time between the editor's calculation and this one does not
    // normally change the result.
    ASSERT_TRUE(NextPlanTimeText(QStringLiteral("0 15 8 * * 1 *"), Now(), next, nextText));
    EXPECT_EQ(plan->lblDevNetDLANextDLTime->text(), QStringLiteral("<html><u>Next download time</u>: ") + nextText);

    // Whatever the box showed before, it is on after these two steps.
    frame->chbDevNetCurrMeas->setChecked(false);
    frame->chbDevNetCurrMeas->setChecked(true);
    QSignalSpy saved(frame, &TDevSettingsFrame::DeviceSaved);
    QTest::mouseClick(frame->btnSave, Qt::LeftButton);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(frame->btnSave->isEnabled());
    EXPECT_FALSE(frame->btnUndo->isEnabled());
    EXPECT_EQ(d->Name(), QStringLiteral("Boiler house"));
    EXPECT_TRUE(form->AutoDownloadList()->HasEvent(d->SerialNo())) << "saving updates the plan events at once";
    EXPECT_EQ(form->AutoDownloadList()->Plan(d->SerialNo()), QStringLiteral("0 15 8 * * 1 *"));
    ASSERT_NE(Rep()->ItemOf(d), nullptr);
    EXPECT_TRUE(Rep()->ItemOf(d)->text().contains(QStringLiteral("Boiler house")));
    EXPECT_TRUE(Dev()->ItemOf(d)->text().contains(QStringLiteral("Boiler house")));
    // The serial number is copied, since Reopen destroys the device that d points to and the
    // search after it needs the number.
    const QString serial = d->SerialNo();
    EXPECT_EQ(StoredDeviceField(serial, "NetPort"), QString::number(sim.Port()));
    EXPECT_EQ(StoredDeviceField(serial, "NetDLPlan"), QStringLiteral("0 15 8 * * 1 *"));

    // Restart: everything comes back from main.db, the typed plan shows as its template.
    Reopen();
    d = form->Devices()->FindBySerial(serial);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->NetSrvAct());
    EXPECT_TRUE(d->NetAutoLDL());
    EXPECT_TRUE(d->NetCMAct());
    Select(d);
    EXPECT_EQ(frame->edtDevName->text(), QStringLiteral("Boiler house"));
    EXPECT_EQ(frame->edtDevNetPort->value(), sim.Port());
    EXPECT_EQ(frame->grpDevNetDLAActive->cbDevNetDLATemplate->currentText(), QStringLiteral("every Monday at 8:15"));
    EXPECT_EQ(frame->grpDevNetDLAActive->lblDevNetDLANextDLTime->text(),
              QStringLiteral("<html><u>Next download time</u>: ") + nextText);
    EXPECT_TRUE(frame->chbDevNetCurrMeas->isChecked());

    // And it downloads: the device check gives it the recorder's own serial number.
    ASSERT_TRUE(QFile::link(TestBinDir() + QStringLiteral("/converter.so"), dir.file(QStringLiteral("converter.so"))));
    auto* comm = new TCommWindows(*form, prompt);
    // Takes the place of running the log choice as a modal dialog, which would wait for a user: it
    // checks all logs, presses OK and hands back the dialog's result. The cast holds only as long
    // as the log choice is the one dialog that comes through this hook here.
    comm->DownloadWindows()->ExecDialog = [](QDialog& dialog) {
        auto& choice = static_cast<TLogsImportForm&>(dialog);
        choice.show();
        QTest::mouseClick(choice.btnCheckAll, Qt::LeftButton);
        QTest::mouseClick(choice.btnOK, Qt::LeftButton);
        return choice.result();
    };
    // Keeps the download's temporary files inside the test's folder.
    comm->Downloads()->Defaults.TempDir = dir.file(QStringLiteral("tmp"));
    // The type is registered and the spy attached before the download starts, so that the result
    // of the signal can be recorded.
    qRegisterMetaType<TDownloadResult>();
    QSignalSpy finished(comm->Downloads(), &TDownloaderList::DownloadFinished);
    ASSERT_TRUE(form->OnDownloadData);
    form->OnDownloadData(d);
    ASSERT_TRUE(finished.wait(120000));
    // Takes the first recorded signal and, of its arguments, the second, which is the result.
    const TDownloadResult r = finished.at(0).at(1).value<TDownloadResult>();
    EXPECT_TRUE(r.Ok()) << r.ErrorText.toStdString();
    // d is still the same object, but the placeholder has given way to the recorder's own serial
    // number, so the number saved in serial no longer names it.
    EXPECT_EQ(d->SerialNo(), QStringLiteral("SIM000501"));
    EXPECT_EQ(d->Name(), QStringLiteral("Boiler house")) << "a name of the user's stays";
    ASSERT_NE(d->Groups()->Count(), 0);
    Select(d);
    EXPECT_EQ(frame->lblDevSerial->text(), QStringLiteral("<html><u>Serial No</u>: SIM000501"));
    EXPECT_NE(Rep()->ItemOf(d->Groups()->First()), nullptr);
}

// Both simulated recorders answer after a delay of 1.5 seconds, which gives the middle part time
// to see whether the window stays alive during a test.
TEST_F(DevSettingsTest, TestButtonStatusesAndAResponsiveWindow)
{
    TDevSim sim({"--serial", "SIM000777", "--serial", "SIM000778", "--delay", "1500"});
    REQUIRE_SIM(sim);
    BuildRecorder(sim.Port(0));
    Open();
    Select(Recorder());
    const struct {
        const char* ip;
        int port;
        const char* status;
        const char* color;
    } cases[] = {
        {"127.0.0.1", sim.Port(0), "Incompatible device!", "purple"},  // the recorder is 123456789, not SIM000777
        {"127.0.0.1", 1, "Connection error!", "maroon"},              // nothing listens
    };
    // The cases only edit the address fields and save nothing: the connection test goes to the
    // address typed on the page, not to the stored one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        SetText(frame->edtipDevNetIP, QLatin1String(c.ip));
        frame->edtDevNetPort->setValue(c.port);
        QTest::mouseClick(frame->btnDevNetTestConnection, Qt::LeftButton);
        ASSERT_TRUE(WaitTest());
        EXPECT_EQ(frame->lblDevNetTestStatus->text(), QLatin1String(c.status));
        EXPECT_TRUE(frame->lblDevNetTestStatus->styleSheet().contains(QLatin1String(c.color)));
        EXPECT_FALSE(frame->lblDevNetTestStatus->toolTip().isEmpty());
        EXPECT_TRUE(frame->btnDevNetTestConnection->isEnabled()) << "the test can be repeated";
    }

    // A slow device: the window keeps running its events while the test waits.
    frame->edtDevNetPort->setValue(sim.Port(1));
    // At one tick per 50 ms about 30 fit into the 1.5 seconds. Asking for 10 leaves room for a
    // slow machine but still fails if the window stood still until the answer came.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(50);
    QTest::mouseClick(frame->btnDevNetTestConnection, Qt::LeftButton);
    EXPECT_TRUE(frame->TestRunning());
    EXPECT_FALSE(frame->btnDevNetTestConnection->isEnabled());
    // Typing while the test runs shows that the fields stay usable and that the result does not
    // fill the page again from the item.
    SetText(frame->edtDevName, QStringLiteral("typed while testing"));
    ASSERT_TRUE(WaitTest());
    EXPECT_GE(ticks, 10) << "the event loop ran during the 1.5 s answer";
    EXPECT_EQ(frame->edtDevName->text(), QStringLiteral("typed while testing"));
    EXPECT_EQ(frame->lblDevNetTestStatus->text(), QStringLiteral("Incompatible device!"));

    // The same device under a placeholder serial number passes.
    QTest::mouseClick(frame->btnUndo, Qt::LeftButton);
    // The edits were undone just before, as adding a device leaves the present item and unsaved
    // edits would bring up a question. The new device has only a placeholder number, so SIM000777,
    // which was incompatible with 123456789 above, is accepted here.
    QTest::mouseClick(frame->btnDevLstAdd, Qt::LeftButton);
    EXPECT_EQ(frame->edtipDevNetIP->text(), settings->TCPFirstIP) << "after a device at 127.0.0.1 a new one takes TCPFirstIP";
    frame->grpDevNetService->setChecked(true);
    SetText(frame->edtipDevNetIP, QStringLiteral("127.0.0.1"));
    frame->edtDevNetPort->setValue(sim.Port(0));
    QTest::mouseClick(frame->btnDevNetTestConnection, Qt::LeftButton);
    ASSERT_TRUE(WaitTest());
    EXPECT_EQ(frame->lblDevNetTestStatus->text(), QStringLiteral("OK"));
}

// Goes down the tree from group to log to channel and checks for each that Save reaches the item
// and, after Reopen, that it reached the disk. The order matters: the common scale set on the
// group disables the channel's own range further on.
TEST_F(DevSettingsTest, GroupLogAndChannelEditsUndoSaveAndSurviveARestart)
{
    BuildRecorder();
    Open();

    // Group: rename, undo, rename, save.
    Select(Group());
    EXPECT_EQ(Shown(), QStringLiteral("pgGroupSettings"));
    EXPECT_EQ(frame->lblPropTitle->text(), QStringLiteral("Group Settings"));
    EXPECT_FALSE(frame->btnDevLstDelete->isEnabled());
    // Groups are numbered from 0 and shown from 1.
    EXPECT_EQ(frame->lblGrNum->text(), QStringLiteral("<html><u>Group No</u>: %1").arg(Group()->Num() + 1));
    const QString oldName = Group()->Name();
    SetText(frame->edtGrName, QStringLiteral("Boilers"));
    EXPECT_TRUE(frame->btnUndo->isEnabled());
    QTest::mouseClick(frame->btnUndo, Qt::LeftButton);
    EXPECT_EQ(frame->edtGrName->text(), oldName);
    EXPECT_FALSE(frame->btnSave->isEnabled());
    SetText(frame->edtGrName, QStringLiteral("Boilers"));
    // Set here for the channel part below, where the range box must then be disabled, and for the
    // check after the restart.
    frame->chbGrCommonScale->setCheckState(Qt::Checked);
    QTest::mouseClick(frame->btnSave, Qt::LeftButton);
    EXPECT_EQ(Group()->Name(), QStringLiteral("Boilers"));

    // Log: the newest log is number 1; description saved, a break above the period is not.
    TGroupLog* log = Log(1);
    Select(log);
    EXPECT_EQ(Shown(), QStringLiteral("pgLogSettings"));
    EXPECT_TRUE(frame->btnDevLstDelete->isEnabled());
    EXPECT_EQ(frame->lblLogID->text(), QStringLiteral("<html><u>Log ID</u>: ") + log->ShortName());
    EXPECT_TRUE(frame->lblLogFolderName->text().contains(QStringLiteral("<a href=\"#\">") + log->LogName()));
    QString opened;
    // Catches the folder instead of opening it. The link is followed by sending its signal, so no
    // position inside the label has to be found for a click.
    frame->OpenFolder = [&opened](const QString& f) { opened = f; };
    emit frame->lblLogFolderName->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(opened, log->DevLogConfDir());
    EXPECT_DOUBLE_EQ(frame->seLogBreakTime->maximum(), log->LogPeriod());
    ASSERT_DOUBLE_EQ(log->LogPeriod(), 1.0);
    // The spin box cuts a value above its maximum: 5 becomes 1, the logging period, so a longer
    // break cannot be saved from this page.
    frame->seLogBreakTime->setValue(5);
    EXPECT_DOUBLE_EQ(frame->seLogBreakTime->value(), 1.0) << "no break time above the logging period";
    frame->seLogBreakTime->setValue(0.25);
    SetText(frame->edtLogDesc, QStringLiteral("Pump station"));
    QTest::mouseClick(frame->btnSave, Qt::LeftButton);
    EXPECT_EQ(log->LogDesc(), QStringLiteral("Pump station"));
    EXPECT_DOUBLE_EQ(log->LogBreakTime(), 0.25);
    EXPECT_TRUE(Rep()->ItemOf(log)->text().contains(QStringLiteral("Pump station")));

    // Channel: a text that is no number stops the save and changes nothing.
    TChannel* ch = log->Channels()->Items(0);
    Select(ch);
    EXPECT_EQ(Shown(), QStringLiteral("pgChannelSettings"));
    EXPECT_EQ(frame->lblPropTitle->text(), QStringLiteral("Channel Settings"));
    EXPECT_TRUE(frame->edtChExpr->isHidden());
    EXPECT_FALSE(frame->gbChartMinMax->isEnabled()) << "the group uses a common scale";
    const QString oldChName = ch->Name();
    // Two good edits go in beside the bad one to show that the refusal holds for the whole page:
    // the new name must not be saved while the upper value is not a number.
    SetText(frame->edtChName, QStringLiteral("Flow"));
    SetText(frame->edtChUnit, QStringLiteral("m3/h"));
    SetText(frame->edtChHiV, QStringLiteral("abc"));
    prompt.calls.clear();
    QTest::mouseClick(frame->btnSave, Qt::LeftButton);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_EQ(ch->Name(), oldChName);
    // Save stays enabled, so correcting the number is enough for the second attempt; the name and
    // unit typed above are still in their fields.
    EXPECT_TRUE(frame->btnSave->isEnabled());
    SetText(frame->edtChHiV, QStringLiteral("250"));
    // The colour picker: the present colour again is no change, another one is.
    frame->colselChChartColor->SetColor(ch->ChartColor());
    // Picks another entry by its position. The colour behind it is read back from the selector and
    // compared with the channel after saving, so no colour value has to be written into the test.
    frame->colselChChartColor->setCurrentIndex(12);
    const quint32 color = frame->colselChChartColor->Color();
    QTest::mouseClick(frame->btnSave, Qt::LeftButton);
    EXPECT_FALSE(frame->btnSave->isEnabled());
    EXPECT_EQ(ch->Name(), QStringLiteral("Flow"));
    EXPECT_EQ(ch->ChartColor(), color);
    Select(ch);
    frame->colselChChartColor->SetColor(ch->ChartColor());
    EXPECT_FALSE(frame->btnSave->isEnabled()) << "the same colour is no change";

    // From here on only what was written to disk counts. log and ch point to destroyed objects
    // now, which is why the checks below go through Log(1) again.
    Reopen();
    EXPECT_EQ(Group()->Name(), QStringLiteral("Boilers"));
    EXPECT_EQ(Group()->CommonScale(), cbChecked);
    EXPECT_EQ(Log(1)->LogDesc(), QStringLiteral("Pump station"));
    EXPECT_DOUBLE_EQ(Log(1)->LogBreakTime(), 0.25);
    Select(Log(1));
    form->VisDevLists()->LoadLogDetails(Log(1), true);
    // The channel is fetched after the log's details were loaded, so that it is the loaded one
    // whose settings fill the page.
    Select(Log(1)->Channels()->Items(0));
    EXPECT_EQ(frame->edtChName->text(), QStringLiteral("Flow"));
    EXPECT_EQ(frame->edtChUnit->text(), QStringLiteral("m3/h"));
    EXPECT_EQ(frame->edtChHiV->text(), QStringLiteral("250"));
    EXPECT_EQ(frame->colselChChartColor->Color(), color);
}

TEST_F(DevSettingsTest, ChannelPageShowsUnknownFormatsAndThePrecisionList)
{
    BuildRecorder();
    Open();
    TGroupLog* log = Log(0);
    form->VisDevLists()->LoadLogDetails(log, true);
    TChannel* ch = log->Channels()->Items(1);
    // 3 is a format the program has no name for. The list is filled up to it with unknown entries,
    // so that the index in the list still equals the format number: 0 Numeric, 1 Binary, 2 and 3
    // unknown.
    ch->SetFormat(3);
    Select(ch);
    QStringList formats;
    for (int i = 0; i < frame->cbChFormat->count(); ++i)
        formats << frame->cbChFormat->itemText(i);
    EXPECT_EQ(formats, (QStringList{"Numeric", "Binary", "(unknown)", "(unknown)"}));
    EXPECT_EQ(frame->cbChFormat->currentIndex(), 3);
    EXPECT_EQ(frame->cbChPrec->count(), 18);
    EXPECT_EQ(frame->cbChPrec->itemText(17), QStringLiteral("#,##0.####"));
    EXPECT_GE(frame->colselChChartColor->count(), 1 + TColorSelector::FixedColorCount) << "automatic + 40";
    EXPECT_EQ(frame->colselChChartColor->itemText(0), QStringLiteral("Automatic"));
    // The automatic colour is derived from the channel's ID, or from its number when the ID is
    // negative.
    EXPECT_EQ(frame->colselChChartColor->AutomaticColor(), TChannel::DefaultColor(ch->ID() >= 0 ? ch->ID() : ch->Num()));
}

TEST_F(DevSettingsTest, LeavingAnItemOrThePageWithEditsAsks)
{
    BuildRecorder();
    Open();
    Select(Recorder());
    SetText(frame->edtDevName, QStringLiteral("Renamed"));
    // The answer is laid ready before the step that asks, so Select runs through the question to
    // the new item without waiting for a user.
    prompt.answers = {IUserPrompt::Answer::Yes};
    Select(Group());
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("yesno"));
    EXPECT_EQ(Recorder()->Name(), QStringLiteral("Renamed")) << "Yes saved the edits";
    EXPECT_EQ(StoredDeviceField(QStringLiteral("123456789"), "Name"), QStringLiteral("Renamed"));
    EXPECT_EQ(Shown(), QStringLiteral("pgGroupSettings"));

    // With No the edit is dropped. The recorded calls are not cleared in this test, so a total of
    // 2 means one question here and one before.
    SetText(frame->edtGrName, QStringLiteral("Dropped"));
    prompt.answers = {IUserPrompt::Answer::No};
    form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("RepLogs")));
    EXPECT_EQ(prompt.calls.size(), 2);
    EXPECT_NE(Group()->Name(), QStringLiteral("Dropped"));
    EXPECT_FALSE(frame->btnSave->isEnabled());
    // Back on the page: filled again from the item.
    form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("ConfDevices")));
    EXPECT_EQ(frame->edtGrName->text(), Group()->Name());
    EXPECT_EQ(prompt.calls.size(), 2) << "nothing unsaved, nothing asked";
}

TEST_F(DevSettingsTest, TreeCheckBoxesAreStoredAtOnce)
{
    BuildRecorder();
    Open();
    QStandardItem* item = Dev()->ItemOf(Log(0));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isCheckable());
    // Setting the check state through the model is what a click on the box in the tree does. No
    // Save follows: the change has to reach the log, the report tree and main.db by itself.
    Dev()->Model()->setData(item->index(), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(Log(0)->Checked());
    EXPECT_EQ(Rep()->ItemOf(Log(0)), nullptr) << "an unchecked log leaves the report tree";
    // A manager of its own reads the data folder, so the answer comes from what was stored and not
    // from the window's objects.
    TMainDBManager rows(bases);
    EXPECT_EQ(rows.GetUncheckedLogNames(QStringLiteral("123456789")), QStringList{logs[0].name});

    // For a device the state is a column of its row, 0 for unchecked, and the whole device leaves
    // the report tree.
    Dev()->Model()->setData(Dev()->ItemOf(Recorder())->index(), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(StoredDeviceField(QStringLiteral("123456789"), "Checked"), QStringLiteral("0"));
    EXPECT_EQ(Rep()->ItemOf(Recorder()), nullptr);
}

TEST_F(DevSettingsTest, DeletingDevicesAndLogs)
{
    BuildRecorder();
    Open();

    // A log: asked once, its row and folder go, the report lets go of it.
    TGroupLog* log = Log(0);
    auto* report = form->pnlReportArea->findChild<TReportFrame*>();
    ASSERT_NE(report, nullptr);
    // Makes the report hold the log that is about to be deleted; otherwise its letting go could
    // not be seen. The ASSERT after it confirms that it does.
    form->treeRepDevices->setCurrentIndex(Rep()->ItemOf(log)->index());
    ASSERT_EQ(report->FocusedLog(), log);
    Select(log);
    prompt.calls.clear();
    prompt.answers = {IUserPrompt::Answer::Yes};
    QSignalSpy logDeleting(frame, &TDevSettingsFrame::LogDeleting);
    QTest::mouseClick(frame->btnDevLstDelete, Qt::LeftButton);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("Are you sure you want to delete the selected Data Log from hard drive?"));
    // No is the default answer, so a key pressed without reading the question deletes nothing.
    EXPECT_TRUE(prompt.calls[0].defaultNo);
    EXPECT_EQ(logDeleting.count(), 1);
    EXPECT_NE(report->FocusedLog(), log);
    EXPECT_EQ(Group()->Logs()->Find(logs[0].name), nullptr);
    EXPECT_FALSE(QDir(logs[0].dir).exists());
    // With its item gone the page turns blank; no neighbouring item is shown in its place.
    EXPECT_EQ(Shown(), QStringLiteral("pgBlank"));
    EXPECT_EQ(frame->lblPropTitle->text(), QStringLiteral("Settings"));

    // A device while it downloads: refused.
    Select(Recorder());
    // The flag is set by hand in place of a running download. The click then brings one message
    // and no question, and the device stays for the next part.
    Recorder()->SetDownloading(true);
    prompt.calls.clear();
    QTest::mouseClick(frame->btnDevLstDelete, Qt::LeftButton);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("You can not delete this device during data downloading!"));
    Recorder()->SetDownloading(false);

    // Yes, then No: the device leaves the list and the trees, its folder stays.
    prompt.calls.clear();
    prompt.answers = {IUserPrompt::Answer::Yes, IUserPrompt::Answer::No};
    // Taken before the deletion, as Recorder() searches the device list and the device is no
    // longer in it afterwards.
    TDevice* d = Recorder();
    QTest::mouseClick(frame->btnDevLstDelete, Qt::LeftButton);
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("Are you sure you want to delete the selected device from list?"));
    EXPECT_EQ(prompt.calls[1].text, QStringLiteral("Do you want to delete it from your hard drive also?"));
    EXPECT_EQ(form->Devices()->Count(), 0);
    EXPECT_EQ(Rep()->ItemOf(d), nullptr);
    EXPECT_EQ(Dev()->ItemOf(d), nullptr);
    EXPECT_TRUE(QDir(builder->DeviceDir()).exists());
    EXPECT_EQ(StoredDeviceField(QStringLiteral("123456789"), "Name"), QStringLiteral("<no row>"));

    // A placeholder device goes without a question.
    QTest::mouseClick(frame->btnDevLstAdd, Qt::LeftButton);
    prompt.calls.clear();
    QTest::mouseClick(frame->btnDevLstDelete, Qt::LeftButton);
    EXPECT_TRUE(prompt.calls.isEmpty());
    EXPECT_EQ(form->Devices()->Count(), 0);
}

// The graph and the report hold the log they show; deleting that log, or its device from the
// disk, makes both let go of it (the graph cleared), while deleting anything else leaves them.
TEST_F(DevSettingsTest, DeletingTheShownLogOrItsDeviceClearsTheGraph)
{
    // answers holds the replies in the order of the questions, so its length is also the number of
    // questions expected: one for a log, two for a device.
    struct TCase {
        const char* what;
        int deleteLog;  // the log deleted, or -1: the device
        std::deque<IUserPrompt::Answer> answers;
        bool cleared;
    };
    using A = IUserPrompt::Answer;
    const TCase cases[] = {
        {"the shown log", 0, {A::Yes}, true},
        {"another log", 1, {A::Yes}, false},
        {"the device, from the list only", -1, {A::Yes, A::No}, false},
        {"the device and its folder", -1, {A::Yes, A::Yes}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly written folder. The window goes before the folder it
        // works in, and logs is emptied because BuildRecorder appends to it: Log(0) would
        // otherwise still use the entry of the case before.
        form.reset();
        ASSERT_TRUE(QDir(bases).removeRecursively());
        logs.clear();
        BuildRecorder();
        Open();
        auto* report = form->pnlReportArea->findChild<TReportFrame*>();
        ASSERT_NE(report, nullptr);
        TGraphForm* graph = form->MainGraph();
        ASSERT_NE(graph, nullptr);
        TGroupLog* shown = Log(0);
        // Selecting the log and generating its report loads it into both the report and the graph.
        // The two ASSERTs after it make sure that there is something to let go of.
        form->treeRepDevices->setCurrentIndex(Rep()->ItemOf(shown)->index());
        report->actGenerateDBGridExecute();
        ASSERT_EQ(graph->LogData().Log(), shown);
        ASSERT_EQ(report->ReportLog(), shown);

        // The cast gives both branches the common base type: the conditional operator does not
        // look for a shared base of a log pointer and a device pointer by itself.
        Select(c.deleteLog >= 0 ? static_cast<TCommonItem*>(Log(c.deleteLog)) : Recorder());
        prompt.calls.clear();
        prompt.answers = c.answers;
        QTest::mouseClick(frame->btnDevLstDelete, Qt::LeftButton);
        ASSERT_EQ(size_t(prompt.calls.size()), c.answers.size());
        // A device taken from the list only keeps its folder, so the graph and the report may go
        // on showing the log; once the folder is deleted they may not.
        EXPECT_EQ(graph->LogData().IsLog(), !c.cleared);
        EXPECT_EQ(report->ReportLog() == nullptr, c.cleared);
        if (c.cleared)
            EXPECT_TRUE(graph->tbarChart->isHidden()) << "an empty graph shows no tool bar";
    }
}

// Every page with a recorder answering "Test", in English and German: no caption, button or
// check box is narrower than its text needs. With CORVANE_SHOT_DIR set the main window is
// saved as a PNG there per page and language (for looking at it under a real display server).
TEST_F(DevSettingsTest, PagesFitTheirTextsInEnglishAndGerman)
{
    // The recorder is built here and not by BuildRecorder, because its serial number must be the
    // simulator's for the connection test to end in OK. The plan, the channel names and the unit
    // give the pages real texts to fit.
    TDevSim sim({"--serial", "SIM000501", "--groups", "2", "--channels", "3"});
    REQUIRE_SIM(sim);
    builder = std::make_unique<TDeviceFolderBuilder>(bases, QStringLiteral("SIM000501"));
    TLogLayout layout;
    layout.samplesPerPart = 1200;
    layout.channels = 3;
    layout.channelNames = QStringList{"Boiler flow", "Return", "Pump"};
    layout.unit = QStringLiteral("°C");
    logs << builder->AddLog(layout);
    TDeviceRow row;
    row.name = QStringLiteral("Boiler house");
    row.netSrvAct = row.netAutoLDL = true;
    row.netDLPlan = QStringLiteral("0 0 6-14/2 * * 1-5 *");
    row.netPort = sim.Port();
    builder->Register(row);
    // Empty when the variable is not set, and then no pictures are written.
    const QString shots = qEnvironmentVariable("CORVANE_SHOT_DIR");
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        // The language is chosen before Open, so that the window is built with its texts.
        ASSERT_TRUE(SelectCatalogue(QLatin1String(lang), TestBinDir() + QStringLiteral("/locale")));
        Open();
        // The settings tree is built when its page is first shown (by the page list, which holds
        // the page's updates meanwhile); it must paint afterwards.
        EXPECT_TRUE(form->treeDevDevices->updatesEnabled());
        // The details are loaded before the log's first channel is taken into the list of items to
        // visit.
        form->VisDevLists()->LoadLogDetails(Log(0), true);
        const TCommonItem* items[] = {Recorder(), Group(), Log(0), Log(0)->Channels()->Items(0)};
        for (const TCommonItem* item : items) {
            Select(item);
            if (item == Recorder()) {
                // The status label is hidden until a connection test runs, so one is run here to
                // have its text measured with the rest.
                QTest::mouseClick(frame->btnDevNetTestConnection, Qt::LeftButton);
                ASSERT_TRUE(WaitTest());
                EXPECT_EQ(frame->lblDevNetTestStatus->text(), _("OK"));
            }
            // Lets the layouts of the newly shown page settle before widths are read.
            QCoreApplication::processEvents();
            QWidget* page = frame->pglstDevSettings->currentWidget();
            for (QWidget* w : page->findChildren<QWidget*>()) {
                // Hidden widgets have no width that counts. Check boxes and radio buttons pass
                // too, as both are kinds of QAbstractButton.
                if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)))
                    continue;
                // A label that wraps may be narrower than its text on one line, so its width
                // proves nothing here.
                if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap())
                    continue;
                // The hint is worked out from the present text and font, so a longer German
                // caption asks for more width than the English one.
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            }
            if (!shots.isEmpty())
                form->grab().save(QDir(shots).filePath(QStringLiteral("devsettings-%1-%2.png").arg(page->objectName(), QLatin1String(lang))));
        }
        // The window goes before the next round's Open replaces the settings it was given.
        form.reset();
    }
    // Later tests in the process expect English texts.
    SelectCatalogue(QStringLiteral("en"));
}
