// The download, device information and import windows, driven offscreen against a real
// corvane-devsim process.
#include "UiTestUtil.h"
#include "comm/DeviceCheck.h"
#include "comm/LogChoice.h"
#include "comm/WebDevicePlainLogs.h"
#include "config/DevConfLst.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"
#include "comm/BuffersU.h"
#include "comm/DownloadU.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "storage/MainDBManager.h"
#include "storage/WriterLock.h"
#include "ui/MainFrm.h"
#include "ui/comm/CommWindows.h"
#include "ui/comm/DownloadFrm.h"
#include "ui/comm/DownloadWindows.h"
#include "ui/comm/LogsImportForm.h"
#include "import/DriveWatcher.h"
#include "import/FileCopierU.h"
#include "ui/import/ImportWindows.h"
#include "ui/import/TaskFrm.h"
#include "reports/MeasData.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/TimeLine.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/comm/WebDevInfoDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QToolButton>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>
#include <algorithm>

// Lets a TDownloadResult travel in a QVariant, which is how QSignalSpy keeps signal arguments.
// Without it value<TDownloadResult>() on a recorded DownloadFinished does not compile. It has to
// stand outside any namespace and above its first use, and the tests still call qRegisterMetaType
// before they make a spy.
Q_DECLARE_METATYPE(TDownloadResult)

namespace {

// A macro and not a function, because ASSERT_TRUE returns from the function it is written in.
// Inside a helper it would leave only the helper, and the test would go on without a running
// simulator.
#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

// Takes the place of the user interface for device checks. Only the warnings are kept, in the
// order they came, so a test can tell the first refusal from the second by index. The other calls
// do nothing, so a check needs no main window.
struct TRecordingCheckUi : IDeviceCheckUi {
    QStringList warnings;
    void SetBusy(bool) override {}
    void ShowWarning(const QString& text) override { warnings << text; }
    void SelectDevice(TDevice*) override {}
    void RefreshTrees() override {}
};

// Registers a recorder reached over the network at the simulator's address. The serial is what the
// program will expect there, not what the simulator reports, so a test can pass a serial that
// differs from the simulated one to get a mismatch. A repeated serial configures the same entry
// again.
TDevice* AddNetDevice(TDevices& devices, const QString& serial, int port)
{
    TDevice* d = devices.FindOrCreate(serial);
    d->SetName(QStringLiteral("Recorder ") + serial);
    d->SetNetSrvAct(true);
    d->SetNetIP(TDevSim::Host());
    d->SetNetPort(port);
    return d;
}

// Where the check box of a tree item is drawn, in viewport coordinates.
QPoint CheckBoxCenter(QTreeWidget* tree, QTreeWidgetItem* item)
{
    // The style is asked for the box's place, as it depends on the style in use. The option must
    // claim a check indicator and some text, since the style lays out the row from these features.
    // The item must be laid out and visible, otherwise visualItemRect gives an empty rectangle and
    // the click lands nowhere useful.
    QStyleOptionViewItem opt;
    opt.initFrom(tree->viewport());
    opt.rect = tree->visualItemRect(item);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = QStringLiteral("x");
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree).center();
}

// With CORVANE_SHOT_DIR set, saves what a window shows as a PNG there (for looking at the
// windows under a real display server); otherwise nothing.
void SaveShot(QWidget* w, const QString& name)
{
    const QString folder = qEnvironmentVariable("CORVANE_SHOT_DIR");
    if (folder.isEmpty() || !w)
        return;
    // Pending layout and paint events run first, so that the picture shows the window's present
    // state and not the one before the last change.
    QCoreApplication::processEvents();
    w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// The middle of the row, in the same viewport coordinates as CheckBoxCenter. It lies on the
// caption and not on the box as long as the row is clearly wider than its check box, so the two
// helpers exercise the two ways to toggle an item.
QPoint TextPoint(QTreeWidget* tree, QTreeWidgetItem* item)
{
    const QRect r = tree->visualItemRect(item);
    return QPoint(r.left() + r.width() / 2, r.center().y());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Device information

TEST(WebDevInfoDialogTest, ShowsTheAnswerOfBothFirmwareGenerations)
{
    // One process plays two recorders. Each serial and firmware pair gives one of them, and its
    // position is the index for sim.Port(), which the cases below use as 0 and 1.
    TDevSim sim({"--serial", "SIM000041", "--firmware", "4.10.12", "--serial", "SIM000051", "--firmware", "5.01.3"});
    REQUIRE_SIM(sim);
    TTestDir dir;
    TDevices devices(dir.path());
    TRecordingCheckUi ui;
    struct Case {
        QString serial;
        int recorder;
        QString versionEnd;
    } cases[] = {{QStringLiteral("SIM000041"), 0, QStringLiteral("/ 4.10.12")},
                 {QStringLiteral("SIM000051"), 1, QStringLiteral("/ 5.01.3")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial.toStdString());
        TDevice* d = AddNetDevice(devices, c.serial, sim.Port(c.recorder));
        // ForDevice asks the device first and returns null when the check fails, with the reason
        // only in the recorded warnings. That is why the assertion prints them.
        auto dlg = TWebDevInfoDialog::ForDevice(devices, d, &ui, nullptr);
        ASSERT_NE(dlg, nullptr) << ui.warnings.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Remote device information"));
        EXPECT_EQ(dlg->RowLabels(),
                  (QStringList{"Device Name:", "MAC Address:", "Serial Number:", "Hardware Version:",
                               "Software Version:", "Total Memory:", "Device's website:"}));
        EXPECT_EQ(dlg->RowValue(QStringLiteral("Serial Number:")), c.serial);
        EXPECT_TRUE(dlg->RowValue(QStringLiteral("Software Version:")).endsWith(c.versionEnd));
        EXPECT_FALSE(dlg->RowValue(QStringLiteral("Device Name:")).isEmpty());

        // The pie: used + free = total, read from "<n>MB".
        ASSERT_NE(dlg->chtMemory, nullptr);
        double total = 0;
        // MemoryMB turns the row's text into a number and reports whether it could. The total is
        // taken from the text the user sees, so the pie and the row are checked against each
        // other.
        ASSERT_TRUE(TWebDevInfoDialog::MemoryMB(dlg->RowValue(QStringLiteral("Total Memory:")), &total));
        EXPECT_GT(dlg->chtMemory->UsedMB(), 0);
        EXPECT_GT(dlg->chtMemory->FreeMB(), 0);
        EXPECT_DOUBLE_EQ(dlg->chtMemory->UsedMB() + dlg->chtMemory->FreeMB(), total);
        EXPECT_EQ(dlg->chtMemory->UsedLabel(),
                  QString::number(dlg->chtMemory->UsedMB()) + QStringLiteral("MB Used space"));
        EXPECT_EQ(dlg->chtMemory->FreeLabel(),
                  QString::number(dlg->chtMemory->FreeMB()) + QStringLiteral("MB Free space"));

        // The link opens the device's own pages.
        const QString site = QStringLiteral("http://127.0.0.1:%1/").arg(sim.Port(c.recorder));
        EXPECT_EQ(dlg->RowValue(QStringLiteral("Device's website:")), site);
        QList<QUrl> opened;
        // Replaces the opening of a browser by a list, so the test sees which address would be
        // opened without starting another program.
        dlg->OpenUrl = [&](const QUrl& url) { opened << url; };
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        SaveShot(dlg.get(), QStringLiteral("devinfo_") + c.serial);
        // The signal is emitted directly, as the label would do on a click on its link. This
        // spares the test from finding where the link's text is drawn.
        emit dlg->lblWebsite->linkActivated(site);
        EXPECT_EQ(opened, QList<QUrl>{QUrl(site)});
        // The dialog was opened with show(), not exec(), so nothing blocks here. The click sets
        // the result and hides the dialog, and both can be read afterwards because dlg still owns
        // it.
        QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(dlg->isVisible());
    }
    EXPECT_TRUE(ui.warnings.isEmpty());
}

TEST(WebDevInfoDialogTest, AbsentOrWrongDeviceGivesNoDialog)
{
    TDevSim sim({"--serial", "SIM000061"});
    REQUIRE_SIM(sim);
    TTestDir dir;
    TDevices devices(dir.path());
    TRecordingCheckUi ui;
    // Another device answers at the configured address.
    TDevice* other = AddNetDevice(devices, QStringLiteral("SIM000099"), sim.Port());
    // The recorder at this port calls itself SIM000061 while the entry says SIM000099. An answer
    // from the wrong serial counts as incompatible, not as a failed connection.
    EXPECT_EQ(TWebDevInfoDialog::ForDevice(devices, other, &ui, nullptr), nullptr);
    EXPECT_EQ(ui.warnings, QStringList{TDeviceCheck::IncompatibleText()});
    // Nobody answers.
    TDevice* d = AddNetDevice(devices, QStringLiteral("SIM000061"), sim.Port());
    // Stopped only after its port went into the device entry. From here on the entry points at a
    // port where the simulator no longer answers, which gives the connection error.
    sim.Stop();
    EXPECT_EQ(TWebDevInfoDialog::ForDevice(devices, d, &ui, nullptr), nullptr);
    // This is the second warning of the test, hence index 1. value() gives an empty string if it
    // is missing, so the comparison fails with a message instead of stopping the program.
    EXPECT_EQ(ui.warnings.value(1), TDeviceCheck::ConnectionErrorText());
}

TEST(WebDevInfoDialogTest, FreeMemoryAloneAndTheWebsiteAddress)
{
    TWebDeviceInfo info(QStringLiteral("plant.example"), 80);
    // The answer is one tab-separated name and value per line. The line "/ 5.02.1" has no name and
    // continues the value above it, so "1.20" and "/ 5.02.1" become "1.20/ 5.02.1". There is no
    // total memory and no MAC address here: the first changes the memory row, while the MAC row
    // stays listed.
    info.Parse("DEVICE NAME\tPress 1\r\nSERIAL NUMBER\tP1\r\nSVERSION\t1.20\r\n/ 5.02.1\r\nFREE MEMORY\t120MB\r\n");
    ASSERT_TRUE(info.Valid);
    TWebDevInfoDialog dlg(info);
    EXPECT_EQ(dlg.RowLabels(), (QStringList{"Device Name:", "MAC Address:", "Serial Number:", "Hardware Version:",
                                            "Software Version:", "Free Memory:", "Device's website:"}));
    EXPECT_EQ(dlg.RowValue(QStringLiteral("Free Memory:")), QStringLiteral("120MB"));
    EXPECT_EQ(dlg.RowValue(QStringLiteral("Software Version:")), QStringLiteral("1.20/ 5.02.1"));
    // A pie needs both used and free memory. With the free amount alone the used part is unknown,
    // so no chart is made and the pointer stays null; code that uses chtMemory has to check it.
    EXPECT_EQ(dlg.chtMemory, nullptr);
    // Port 80 is the default of http and is left out of the address. Any other port has to be
    // kept, as 8080 is in the next check.
    EXPECT_EQ(dlg.RowValue(QStringLiteral("Device's website:")), QStringLiteral("http://plant.example/"));
    EXPECT_EQ(TWebDevInfoDialog::WebsiteUrl(QStringLiteral("10.0.0.5"), 8080), QStringLiteral("http://10.0.0.5:8080/"));

    // Starts at a value no memory size can have, so that 3891 below can only come from the parser.
    // A text needs digits before the unit: "MB" alone and "lots" are both refused.
    double mb = -1;
    EXPECT_TRUE(TWebDevInfoDialog::MemoryMB(QStringLiteral("3891MB"), &mb));
    EXPECT_EQ(mb, 3891);
    EXPECT_FALSE(TWebDevInfoDialog::MemoryMB(QStringLiteral("MB"), &mb));
    EXPECT_FALSE(TWebDevInfoDialog::MemoryMB(QStringLiteral("lots"), &mb));
}

// ---------------------------------------------------------------------------------------
// Log choice

class LogsImportFormTest : public ::testing::Test {
protected:
    // Builds the state the choice depends on: the recorder offers six logs in two groups, and the
    // local device holds the first one complete and the second one in part. The other four are
    // unknown locally. So five of six are suggested, and the tests count from there.
    void SetUp() override
    {
        ASSERT_TRUE(sim.IsRunning()) << sim.ErrorText().toStdString();
        device = AddNetDevice(devices, QStringLiteral("SIM000001"), sim.Port());
        // What the device has, to build a local copy that holds part of it.
        TWebDevicePlainLogs all(TDevSim::Host(), sim.Port(), [](const TPlainLog&) { return true; });
        ASSERT_EQ(all.Fetch(), 0) << all.ErrorText.toStdString();
        rows = all.Items;
        ASSERT_EQ(rows.size(), 6u);
        // First group: its oldest log is held complete, its second one ended earlier locally.
        const TPlainLog& held = rows[0];
        const TPlainLog& grown = rows[1];
        ASSERT_EQ(held.GroupNumber, grown.GroupNumber);
        // An end date of 0 marks a log that is still recording. The log to be held complete must
        // have ended, otherwise there would be no end time to copy into the local entry.
        ASSERT_NE(held.EndDate, 0);
        // The recorder numbers groups from 1 and the local device from 0. A log with GroupNumber 1
        // therefore goes into local group 0; without the subtraction the local logs would sit in
        // the wrong group and would not be matched.
        TGroup* g = device->Groups()->FindOrCreate(held.GroupNumber - 1);
        for (const TPlainLog* r : {&held, &grown}) {
            TGroupLog* l = g->Logs()->FindOrCreate(r->LogName);
            l->SetCreatedLogTime(r->StartDate);
            l->SetLogFinished(true);
            // Times are counted in days, so 1.0 / 1440 is one minute. If the recorder's log ended
            // at 08:05, the local copy of the second log says 08:04, and the log counts as new
            // although a log of that name is held. The first log gets the exact end and does not.
            l->SetFinishedLogTime(r == &held ? r->EndDate : r->EndDate - 1.0 / 1440);
        }
        // Made from the device, not from an address and a filter as above, so the suggestions come
        // from comparing with the local logs. Those are filled in before this point and must be,
        // whenever the comparison is done.
        logs = std::make_unique<TWebDevicePlainLogs>(device);
        form = std::make_unique<TLogsImportForm>(*logs, QStringLiteral("en"), prompt);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Finds the tree item of a row by its log name, so the tests can speak of logs by their index
    // in rows: 0 to 2 are the first group, 3 to 5 the second.
    QTreeWidgetItem* Item(int row) const { return form->LogItem(rows[size_t(row)].LogName); }
    QString SelectedText() const { return form->lblSelectedLogs->text(); }

    // Two groups of three logs give the six rows that SetUp asserts. Members are destroyed from
    // the last to the first, so the form goes before the prompt and the log list it was given by
    // reference, and the simulator goes last.
    TDevSim sim{{"--groups", "2", "--logs", "3"}};
    TTestDir dir;
    TDevices devices{dir.path()};
    TDevice* device = nullptr;
    std::vector<TPlainLog> rows;
    std::unique_ptr<TWebDevicePlainLogs> logs;
    TTestPrompt prompt;
    std::unique_ptr<TLogsImportForm> form;
};

TEST_F(LogsImportFormTest, ShowsGroupsAndLogsWithNewOnesChecked)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Choice of logs to import"));
    EXPECT_TRUE(form->lblHeading->text().contains(QStringLiteral("Which logs you want to import?")));
    QTreeWidget* tree = form->treeLogs;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const int g1 = rows[0].GroupNumber;
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("<html><i>Group %1</i>").arg(g1));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);

    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].LogName.toStdString());
        QTreeWidgetItem* item = Item(int(i));
        ASSERT_NE(item, nullptr);
        const bool suggested = i != 0;  // only the log held complete is not new
        EXPECT_EQ(item->checkState(0), suggested ? Qt::Checked : Qt::Unchecked);
        // The mark is compared in its escaped form because the item's text is HTML. It has to
        // appear on exactly the items that are checked at the start.
        EXPECT_EQ(item->text(0).contains(QStringLiteral("&lt;-&nbsp;new")), suggested);
        EXPECT_TRUE(item->text(0).startsWith(QStringLiteral("<html><b>Log ") + rows[i].ShortName() + "</b>"));
        EXPECT_EQ(item->toolTip(0), QStringLiteral("<html><u>Log folder</u>: ") + rows[i].LogName);
    }
    // The newest log of each group is still recording: no end date.
    EXPECT_TRUE(Item(0)->text(0).contains(QStringLiteral("\"red\"")));
    // The end date is the part written in red. Row 2 is the newest log of the first group and has
    // none, so the colour must be missing from its text, while row 0 has ended and shows it.
    EXPECT_FALSE(Item(2)->text(0).contains(QStringLiteral("\"red\"")));
    // A group's box follows its logs. In the first group two of three are checked, which gives the
    // partial state; in the second all three are, which gives the full one.
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 5"));
    SaveShot(form.get(), QStringLiteral("logchoice"));
}

TEST_F(LogsImportFormTest, ClicksOnBoxesTextsAndGroupsToggleOnce)
{
    // The tree is driven with real mouse events at the viewport, because a click on a box is
    // handled by the tree itself and a click on the text by the form. If both reacted to one
    // click, the log would toggle twice and look untouched.
    QTreeWidget* tree = form->treeLogs;
    QTreeWidgetItem* group = tree->topLevelItem(0);
    // A click on the box and a click on the text each toggle the log once.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, CheckBoxCenter(tree, Item(1)));
    EXPECT_EQ(Item(1)->checkState(0), Qt::Unchecked);
    // The count starts at 5, drops to 4 with this click, returns to 5 with the click on the text
    // and reaches 6 once the log that is held complete is checked too.
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 4"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TextPoint(tree, Item(1)));
    EXPECT_EQ(Item(1)->checkState(0), Qt::Checked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TextPoint(tree, Item(0)));
    EXPECT_EQ(Item(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(group->checkState(0), Qt::Checked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 6"));

    // A grayed group becomes checked; checking and unchecking a group carries its logs.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TextPoint(tree, Item(0)));
    // Unchecking one log of the full group leaves two of three, which is the partial state the
    // next click needs as its starting point.
    ASSERT_EQ(group->checkState(0), Qt::PartiallyChecked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, CheckBoxCenter(tree, group));
    EXPECT_EQ(group->checkState(0), Qt::Checked);
    EXPECT_EQ(Item(0)->checkState(0), Qt::Checked);
    // The group is fully checked now, so this click clears it and its three logs. Of the six
    // selected logs only the three of the other group remain.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TextPoint(tree, group));
    EXPECT_EQ(group->checkState(0), Qt::Unchecked);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Item(i)->checkState(0), Qt::Unchecked) << i;
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 3"));
}

TEST_F(LogsImportFormTest, ButtonsAndOkSetTheSelection)
{
    QTest::mouseClick(form->btnCheckAll, Qt::LeftButton);
    EXPECT_EQ(form->SelectedCount(), 6);
    EXPECT_EQ(form->treeLogs->topLevelItem(0)->checkState(0), Qt::Checked);
    QTest::mouseClick(form->btnClearAll, Qt::LeftButton);
    EXPECT_EQ(form->SelectedCount(), 0);
    EXPECT_EQ(form->treeLogs->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 0"));
    // Brings back the first proposal after the user changed the boxes: five logs, without the one
    // that is held complete. It does not depend on what was checked just before.
    QTest::mouseClick(form->btnSuggestChoice, Qt::LeftButton);
    EXPECT_EQ(form->SelectedCount(), 5);
    EXPECT_EQ(Item(0)->checkState(0), Qt::Unchecked);

    // One suggested log unchecked by the user, then OK.
    Item(4)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 4"));
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The suggested rows are 1 to 5. Row 4 was unchecked by hand, so 1, 2, 3 and 5 are left. The
    // names are sorted without regard to case, as the compared list has that order.
    QStringList expected;
    for (int i : {1, 2, 3, 5})
        expected << rows[size_t(i)].LogName;
    expected.sort(Qt::CaseInsensitive);
    // OK writes the choice into the log list object, which outlives the dialog; the caller reads
    // it from there. The optional holds a list here, unlike the std::nullopt that other tests pass
    // when no choice was made.
    EXPECT_EQ(logs->SelectedNames(true), std::optional<QStringList>(expected));
}

TEST(LogsImportFormCaption, SmallTextExceptInChinese)
{
    TPlainLog log;
    log.LogName = QStringLiteral("g1_2024_03_01_08_00_00");
    log.GroupNumber = 1;
    log.StartDate = EncodeDateTime(2024, 3, 1, 8, 0, 0, 0);
    log.EndDate = EncodeDateTime(2024, 3, 1, 8, 5, 0, 0);
    log.Suggested = true;
    const QString en = TLogChoice::LogHtml(log, QStringLiteral("en"));
    const QString zh = TLogChoice::LogHtml(log, QStringLiteral("zh"));
    // Both languages get the same three font tags, and only the size attribute is left out for
    // Chinese. Counting the tags shows that the markup itself is not dropped along with the size.
    EXPECT_EQ(en.count(QStringLiteral("<font ")), 3);
    EXPECT_EQ(en.count(QStringLiteral(" size=\"-1\"")), 3);
    EXPECT_EQ(zh.count(QStringLiteral("<font ")), 3);
    EXPECT_FALSE(zh.contains(QStringLiteral("size=")));
    for (const QString& html : {en, zh}) {
        EXPECT_TRUE(html.contains(QStringLiteral("&nbsp;&nbsp;<font color=\"blue\"")));
        EXPECT_TRUE(html.contains(QStringLiteral("2024-03-01 08:00:00")));
        EXPECT_TRUE(html.contains(QStringLiteral("2024-03-01 08:05:00")));
    }
}

TEST(LogsImportFormError, FailedRequestIsShownAndLeavesTheTreeEmpty)
{
    TDevSim sim;
    REQUIRE_SIM(sim);
    // The port is read while the simulator still runs. After Stop the address is valid but nobody
    // answers, so the request fails for certain.
    const int port = sim.Port();
    sim.Stop();
    TWebDevicePlainLogs logs(TDevSim::Host(), port, [](const TPlainLog&) { return true; });
    // One attempt is enough to see the failure. With the usual repeats the test would only take
    // longer.
    logs.Retry.Attempts = 1;
    TTestPrompt prompt;
    TLogsImportForm form(logs, QStringLiteral("en"), prompt);
    form.show();
    EXPECT_EQ(form.treeLogs->topLevelItemCount(), 0);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("message"));
    EXPECT_FALSE(prompt.calls[0].text.isEmpty());
    // The message is the log list's own error text without the white space around it, so the
    // reason of the failure reaches the user unchanged. Exactly one message is shown, and the form
    // stays usable with an empty tree and a count of 0.
    EXPECT_EQ(prompt.calls[0].text, logs.ErrorText.trimmed());
    EXPECT_EQ(form.lblSelectedLogs->text(), QStringLiteral("<html>Selected logs: 0"));
}

// ---------------------------------------------------------------------------------------
// Downloads: progress windows, tree bars, manual start

namespace {
// Runs real downloads from the simulator into a test folder, with both device trees and the window
// manager in place but no main window. Each test calls Start with its own simulator options, which
// is why this work is not done in SetUp.
class DownloadWindowsTest : public ::testing::Test {
protected:
    void Start(const QStringList& simOptions)
    {
        // The finished downloads' work folders go to the trash: keep it inside the test folder.
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("trash-home")).toUtf8());
        QDir().mkpath(dir.file(QStringLiteral("trash-home")));
        sim = std::make_unique<TDevSim>(simOptions);
        ASSERT_TRUE(sim->IsRunning()) << sim->ErrorText().toStdString();
        // The serials count up from SIM000001 in the order of the recorders, and Device(i) builds
        // the same text again. With one digit in the pattern this fits up to nine recorders; the
        // tenth would get a serial one character longer.
        for (int i = 0; i < sim->RecorderCount(); ++i) {
            TDevice* d = AddNetDevice(devices, QStringLiteral("SIM00000%1").arg(i + 1), sim->Port(i));
            d->SetChecked(true);
        }
        devTree.setObjectName(QStringLiteral("treeDevDevices"));
        repTree.setObjectName(QStringLiteral("treeRepDevices"));
        vis = std::make_unique<TVisDevLists>(&devices, &devTree, &repTree);
        vis->RebuildTrees(0);
        // The order matters: the trees are built from the devices first, the list then gets the
        // devices and the gate, and the windows last get both the list and the trees. TearDown
        // takes them apart the other way round.
        list = std::make_unique<TDownloaderList>(devices, gate);
        list->Defaults.TempDir = dir.file(QStringLiteral("tmp"));
        windows = std::make_unique<TDownloadWindows>(*list, vis.get(), prompt, nullptr, [] { return QStringLiteral("en"); });
        // The tree is given a size and shown because the bars are placed in its cells and are
        // clicked there with the mouse.
        repTree.resize(400, 300);
        repTree.show();
    }
    void TearDown() override
    {
        // The pointer is null if Start gave up early, for example because the simulator did not
        // run. Otherwise the downloads are stopped first, then the windows go, and the list they
        // refer to goes last.
        if (list)
            list->StopAll();
        windows.reset();
        list.reset();
    }
    TDevice* Device(int i) const { return devices.FindBySerial(QStringLiteral("SIM00000%1").arg(i + 1)); }
    // Waits for the end of the next download; the result.
    TDownloadResult WaitEnd(QSignalSpy& spy)
    {
        // QSignalSpy::wait only notices a signal that comes after the call. A download that ended
        // earlier is already in the spy, and waiting then would run into the limit of two minutes.
        if (spy.isEmpty()) {
            EXPECT_TRUE(spy.wait(120000));
        }
        // Takes the entry out of the spy, so a second call gives the result of the next download.
        // The result is the signal's second argument. After a time-out an empty result is returned
        // and the failed expectation is already noted.
        return spy.isEmpty() ? TDownloadResult() : spy.takeFirst().at(1).value<TDownloadResult>();
    }
    // The progress bars live in column 1 of the device's row. Null means that the device has no
    // row in the tree or that no bar is placed there.
    QWidget* CellWidget(TDevice* d) const
    {
        QStandardItem* item = vis->RepOperator()->ItemOf(d);
        return item ? repTree.indexWidget(item->index().siblingAtColumn(1)) : nullptr;
    }

    TTestDir dir;
    std::unique_ptr<TDevSim> sim;
    TDevices devices{dir.path()};
    TSyncElements gate;
    TTreeView devTree, repTree;
    std::unique_ptr<TVisDevLists> vis;
    std::unique_ptr<TDownloaderList> list;
    TTestPrompt prompt;
    std::unique_ptr<TDownloadWindows> windows;
};
}  // namespace

TEST_F(DownloadWindowsTest, ManualDownloadTakesTheLogsCheckedInTheDialog)
{
    Start({"--groups", "1", "--logs", "3", "--samples", "20"});
    TDevice* d = Device(0);
    QStringList offered, unchecked;
    // Stands in for the modal run of the dialog. It is called from within DownloadData, so offered
    // and unchecked are filled when that call returns. The cast holds because the log choice is
    // the dialog this path opens.
    windows->ExecDialog = [&](QDialog& dialog) {
        auto& form = static_cast<TLogsImportForm&>(dialog);
        form.show();
        for (int i = 0; i < form.treeLogs->topLevelItem(0)->childCount(); ++i) {
            QTreeWidgetItem* item = form.treeLogs->topLevelItem(0)->child(i);
            // The tool tip reads "<html><u>Log folder</u>: " followed by the folder name. Cutting
            // at the first ": " and taking the rest leaves the name, which is the key of the log
            // in the local group.
            const QString name = item->toolTip(0).section(QStringLiteral(": "), 1);
            offered << name;
            EXPECT_EQ(item->checkState(0), Qt::Checked) << "nothing is held locally: every log is new";
        }
        // The user leaves out the oldest log.
        QTreeWidgetItem* first = form.treeLogs->topLevelItem(0)->child(0);
        unchecked << first->toolTip(0).section(QStringLiteral(": "), 1);
        first->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        return form.result();
    };
    qRegisterMetaType<TDownloadResult>();
    // Made before the download starts, so its end cannot be missed however quickly it comes.
    QSignalSpy finished(list.get(), &TDownloaderList::DownloadFinished);
    windows->DownloadData(d);
    ASSERT_EQ(offered.size(), 3);
    // Started hidden, with its bar in the device's row and the progress column shown.
    ASSERT_EQ(list->Count(), 1);
    ASSERT_NE(windows->FormOf(d->SerialNo()), nullptr);
    EXPECT_FALSE(windows->FormOf(d->SerialNo())->isVisible());
    EXPECT_TRUE(d->Downloading());
    EXPECT_TRUE(windows->ProgressColumnShown());
    EXPECT_FALSE(repTree.isColumnHidden(1));
    // The same bar must be found in two ways: by the row in the tree and by the serial in the
    // window manager. This shows that it was placed in the row of its own device.
    EXPECT_EQ(CellWidget(d), windows->BarOf(d->SerialNo()));
    ASSERT_NE(windows->BarOf(d->SerialNo()), nullptr);

    // A second request while it runs is refused.
    windows->DownloadData(d);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("Logs are downloading from the device. Please try again later."));
    EXPECT_EQ(list->Count(), 1);

    QList<TDevice*> reloaded;
    // Set before the wait, as the reload happens while WaitEnd runs the event loop. One entry for
    // the device shows that its end was reported once and not for each log.
    windows->OnDeviceReloaded = [&](TDevice* device) { reloaded << device; };
    const TDownloadResult r = WaitEnd(finished);
    EXPECT_TRUE(r.Ok()) << r.ErrorText.toStdString();
    EXPECT_EQ(reloaded, QList<TDevice*>{d});
    EXPECT_FALSE(d->Downloading());
    EXPECT_FALSE(windows->ProgressColumnShown());
    EXPECT_TRUE(repTree.isColumnHidden(1));
    EXPECT_EQ(windows->FormOf(d->SerialNo()), nullptr);
    EXPECT_EQ(windows->BarOf(d->SerialNo()), nullptr);
    // The device now holds the chosen logs only, and its tree items show them.
    ASSERT_NE(d->Groups()->Find(0), nullptr);
    // Three logs were offered and one was left out, so two names must be held locally. Both lists
    // are sorted, because the order in the group need not be the order in the dialog.
    QStringList held;
    for (TGroupLog* l : *d->Groups()->Find(0)->Logs())
        held << l->LogName();
    held.sort();
    QStringList chosen = offered;
    chosen.removeAll(unchecked.value(0));
    chosen.sort();
    EXPECT_EQ(held, chosen);
    for (const QString& name : chosen)
        EXPECT_NE(vis->RepOperator()->ItemOf(d->Groups()->Find(0)->Logs()->Find(name)), nullptr) << name.toStdString();
}

namespace {
// Starts a manual download whose dialog gets a click on OK; whether OK was enabled.
bool ClickOkInTheLogChoice(TDownloadWindows& windows, TDevice* device)
{
    // Starts as true so that a download whose dialog never opened gives true as well. The tests
    // that expect a blocked OK then fail instead of passing by accident.
    bool okWasEnabled = true;
    windows.ExecDialog = [&](QDialog& dialog) {
        auto& form = static_cast<TLogsImportForm&>(dialog);
        form.show();
        // Read before the click, because a dialog that closes may change its buttons. This is the
        // value the function returns.
        okWasEnabled = form.btnOK->isEnabled();
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        QElapsedTimer waited;
        waited.start();
        // A dialog with a failed list closes by itself, and this may need events that are still
        // queued. They are processed in slices of up to 50 ms until the form is hidden, for at
        // most 30 seconds, so the result is read after the closing and not before.
        while (form.isVisible() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return form.result();
    };
    windows.DownloadData(device);
    return okWasEnabled;
}
}  // namespace

// A log list that cannot be read (the answer is cut) ends the start with its message: the
// dialog closes and nothing is downloaded, even when OK is clicked.
TEST_F(DownloadWindowsTest, FailedLogListEndsTheStartWithItsMessage)
{
    Start({"--groups", "1", "--logs", "2", "--samples", "20", "--drop-after", "0", "--drop-match", "logs"});
    TDevice* d = Device(0);
    EXPECT_FALSE(ClickOkInTheLogChoice(*windows, d));
    // No downloader was entered in the list and the device is not marked as downloading, so a
    // later start is not refused on account of this failed one.
    EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(d->Downloading());
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].icon, IUserPrompt::Icon::Error);
    EXPECT_FALSE(prompt.calls[0].text.isEmpty());
}

// An answer without a single list row is an error too, not a choice of every log.
TEST_F(DownloadWindowsTest, LogListWithoutRowsEndsTheStartWithItsMessage)
{
    Start({"--groups", "1", "--logs", "2", "--samples", "20", "--log-list", "table"});
    TDevice* d = Device(0);
    EXPECT_FALSE(ClickOkInTheLogChoice(*windows, d));
    EXPECT_EQ(list->Count(), 0);
    ASSERT_EQ(prompt.calls.size(), 1);
    // An empty choice of logs would otherwise look like a download without restriction. The start
    // ends with this text, and OK was disabled all along.
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("The device's log list holds no log."));
}

TEST_F(DownloadWindowsTest, AbortAsksAndIsTakenOnlyOnYesThenTheNextDownloadCompletes)
{
    // The delay slows the simulator down, so that the download is still running when the test has
    // answered both questions.
    Start({"--groups", "1", "--logs", "3", "--samples", "20", "--delay", "120"});
    TDevice* d = Device(0);
    qRegisterMetaType<TDownloadResult>();
    QSignalSpy finished(list.get(), &TDownloaderList::DownloadFinished);
    // The last argument decides whether the progress window is shown at the start: true here,
    // false where the tests expect a hidden window. std::nullopt means that no choice of logs was
    // made.
    list->Start(d, std::nullopt, true);
    TDownloadForm* form = windows->FormOf(d->SerialNo());
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->lblDevice->text(), QStringLiteral("<html><u>Serial No</u>: SIM000001"));
    EXPECT_EQ(form->lblAddress->text(), QStringLiteral("<html><u>Address</u>: 127.0.0.1:%1").arg(sim->Port()));
    EXPECT_EQ(form->btnAbortClose->text(), QStringLiteral("Abort"));
    EXPECT_EQ(form->btnHide->text(), QStringLiteral("Hide"));
    // Borrowed from the window. It is used up to the confirmed abort and not after it, since the
    // window and the download are gone from the manager once the end was reported.
    TDownloader* downloader = form->Downloader();
    // The number of logs is known only after the list was read from the recorder. The caption and
    // the step label are filled from it, so they are checked after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloader->Progress().LogCount > 0; }, 60000));
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("Data downloading from Recorder SIM000001")));
    EXPECT_TRUE(form->lblLogFileStep->text().contains(QStringLiteral("<u>Log</u>: ")));

    SaveShot(form, QStringLiteral("download_form"));
    // "No": the download goes on.
    prompt.answers = {IUserPrompt::Answer::No};
    QTest::mouseClick(form->btnAbortClose, Qt::LeftButton);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("yesno"));
    EXPECT_EQ(prompt.calls[0].caption, downloader->Progress().FirstCaption);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("Are you sure you want to abort this operation?"));
    EXPECT_TRUE(prompt.calls[0].defaultNo);
    // The answer No must leave no trace: no abort request in the thread, the bar still enabled,
    // and the form ready to ask again. Were Asking() still true, the next click could be taken for
    // a second question.
    EXPECT_FALSE(downloader->Thread()->AbortRequested());
    EXPECT_TRUE(form->pbcProgress->isEnabled());
    EXPECT_FALSE(form->Asking());
    // "Yes": it stops and keeps its work folder for the next one.
    prompt.answers = {IUserPrompt::Answer::Yes};
    QTest::mouseClick(form->btnAbortClose, Qt::LeftButton);
    const TDownloadResult aborted = WaitEnd(finished);
    EXPECT_EQ(aborted.Outcome, TDownloadResult::Aborted);
    EXPECT_EQ(windows->FormOf(d->SerialNo()), nullptr);
    // The marker file shows that the work folder was kept and belongs to an aborted download. The
    // next start for the same device must finish in spite of it.
    EXPECT_TRUE(QFileInfo::exists(aborted.WorkDir + QStringLiteral("/~aborted")));

    list->Start(d, std::nullopt, false);
    const TDownloadResult again = WaitEnd(finished);
    EXPECT_EQ(again.Outcome, TDownloadResult::Completed) << again.ErrorText.toStdString();
    EXPECT_GT(d->Groups()->Count(), 0);
}

// A download the user asked for while another writer (an import, here this test process)
// holds the device folder is refused before it writes and says why as an error; a planned one
// only writes the event log.
TEST_F(DownloadWindowsTest, ManualDownloadOfABusyDeviceShowsWhyAsAnError)
{
    Start({"--groups", "1", "--logs", "2", "--samples", "20"});
    TDevice* d = Device(0);
    // The lock is taken on the device's own folder, which has to exist first because the lock is
    // kept as files in it.
    const QString deviceDir = QDir(dir.path()).filePath(d->SerialNo());
    ASSERT_TRUE(QDir().mkpath(deviceDir));
    TWriterLock held(deviceDir);
    // The activity given here appears in the refusal as "importing", along with the id of the
    // process that holds the lock. That is this test process, hence applicationPid() in the
    // expected text.
    ASSERT_TRUE(held.TryLock(TWriterActivity::Importing));
    windows->ExecDialog = [](QDialog& dialog) {
        auto& form = static_cast<TLogsImportForm&>(dialog);
        form.show();
        QTest::mouseClick(form.btnOK, Qt::LeftButton);
        return form.result();
    };
    qRegisterMetaType<TDownloadResult>();
    QSignalSpy finished(list.get(), &TDownloaderList::DownloadFinished);
    windows->DownloadData(d);
    EXPECT_EQ(WaitEnd(finished).Outcome, TDownloadResult::Busy);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text,
              QStringLiteral("[SIM000001] device is busy (importing in process %1)").arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(prompt.calls[0].icon, IUserPrompt::Icon::Error);
    // Only the two files of the lock held by the test are present. Hidden entries are listed too,
    // so that a temporary file with a leading dot would also be noticed.
    EXPECT_EQ(QDir(deviceDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"~writer.lock", "~writer.lock.info"}))
        << "nothing was written";

    prompt.calls.clear();
    // The way a planned download is started. It is accepted and ends as Busy like the manual one,
    // but the user did not ask for it, so no message may appear.
    ASSERT_TRUE(list->StartBySerial(d->SerialNo()));
    EXPECT_EQ(WaitEnd(finished).Outcome, TDownloadResult::Busy);
    EXPECT_TRUE(prompt.calls.isEmpty());
}

TEST_F(DownloadWindowsTest, TwoDevicesEachWithItsBarThatShowsAndHidesItsWindow)
{
    // Two recorders in one process, slowed down so that both downloads last through the clicks
    // below.
    Start({"--groups", "1", "--logs", "2", "--samples", "20", "--delay", "60", "--serial", "SIM000001", "--serial",
           "SIM000002"});
    qRegisterMetaType<TDownloadResult>();
    QSignalSpy finished(list.get(), &TDownloaderList::DownloadFinished);
    list->Start(Device(0), std::nullopt, false);
    list->Start(Device(1), std::nullopt, false);
    ASSERT_EQ(list->Count(), 2);
    QProgressBar* bar1 = windows->BarOf(QStringLiteral("SIM000001"));
    QProgressBar* bar2 = windows->BarOf(QStringLiteral("SIM000002"));
    ASSERT_NE(bar1, nullptr);
    ASSERT_NE(bar2, nullptr);
    EXPECT_NE(bar1, bar2);
    EXPECT_EQ(CellWidget(Device(0)), bar1);
    EXPECT_EQ(CellWidget(Device(1)), bar2);
    TDownloadForm* form1 = windows->FormOf(QStringLiteral("SIM000001"));
    TDownloadForm* form2 = windows->FormOf(QStringLiteral("SIM000002"));

    SaveShot(&repTree, QStringLiteral("tree_bars"));
    // The bar says what a click does; the device's menu has "Show download progress" while
    // it downloads.
    EXPECT_TRUE(bar1->toolTip().endsWith(QStringLiteral("Click to show the download progress"))) << bar1->toolTip().toStdString();
    {
        QMenu menu;
        windows->AddDeviceMenuItems(&menu, Device(0));
        ASSERT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Show download progress"));
        menu.actions()[0]->trigger();
        EXPECT_TRUE(form1->isVisible());
        EXPECT_FALSE(form2->isVisible());
        EXPECT_TRUE(bar1->toolTip().endsWith(QStringLiteral("Click to hide the download progress")));
        // Whether a window is shown is kept in the downloader, and the window follows it. Hiding
        // through the downloader must therefore have the same effect as a click on the bar or on
        // "Hide".
        form1->Downloader()->SetWindowShown(false);
        EXPECT_FALSE(form1->isVisible());
    }
    // The bar toggles its own window only.
    QTest::mouseClick(bar1, Qt::LeftButton);
    EXPECT_TRUE(form1->isVisible());
    EXPECT_FALSE(form2->isVisible());
    QTest::mouseClick(bar1, Qt::LeftButton);
    EXPECT_FALSE(form1->isVisible());
    // Closing and "Hide" only hide; the bar brings the window back.
    QTest::mouseClick(bar2, Qt::LeftButton);
    ASSERT_TRUE(form2->isVisible());
    // Closing must not end the download or free its window: the manager still returns the same
    // form, and a click on the bar shows it again.
    form2->close();
    EXPECT_FALSE(form2->isVisible());
    EXPECT_EQ(windows->FormOf(QStringLiteral("SIM000002")), form2);
    QTest::mouseClick(bar2, Qt::LeftButton);
    EXPECT_TRUE(form2->isVisible());
    QTest::mouseClick(form2->btnHide, Qt::LeftButton);
    EXPECT_FALSE(form2->isVisible());
    EXPECT_FALSE(form2->Downloader()->WindowShown());

    // Each bar follows its own download; the column stays until both ended.
    const TDownloadResult first = WaitEnd(finished);
    EXPECT_TRUE(first.Ok()) << first.ErrorText.toStdString();
    EXPECT_EQ(list->Count(), 1);
    EXPECT_TRUE(windows->ProgressColumnShown());
    const TDownloadResult second = WaitEnd(finished);
    EXPECT_TRUE(second.Ok()) << second.ErrorText.toStdString();
    EXPECT_FALSE(windows->ProgressColumnShown());
    EXPECT_EQ(windows->BarOf(QStringLiteral("SIM000001")), nullptr);
    EXPECT_EQ(windows->BarOf(QStringLiteral("SIM000002")), nullptr);
    QMenu after;
    windows->AddDeviceMenuItems(&after, Device(0));
    EXPECT_TRUE(after.actions().isEmpty()) << "no progress item once the download ended";
    EXPECT_GT(Device(0)->Groups()->Count(), 0);
    EXPECT_GT(Device(1)->Groups()->Count(), 0);
}

// ---------------------------------------------------------------------------------------
// Import: folder dialog, task window, drive offer

namespace {
// Runs the import windows without a main window: a folder written by the simulator goes through
// the dialog into a data folder of the test. The reload of the devices is replaced by a counter,
// and the options are read through a callback.
class ImportWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("trash-home")).toUtf8());
        QDir().mkpath(dir.file(QStringLiteral("trash-home")));
        options.BasesDir = dir.file(QStringLiteral("data"));
        options.TempDir = dir.file(QStringLiteral("tmp"));
        QDir().mkpath(options.TempDir);
        // The windows ask for the options through a function, so a change to the options member
        // counts for an import started later. The data folder itself is not made here; a test that
        // needs it beforehand creates it.
        windows = std::make_unique<TImportWindows>([this] { return options; }, prompt, nullptr, [] { return 0; },
                                                   [this] { ++reloads; });
    }
    void TearDown() override
    {
        // A task window stays open after its import. It is deleted here, while the prompt and the
        // window manager still exist. After a refused import there is none and the pointer is
        // null.
        if (TTaskForm* f = windows->LastTaskForm())
            delete f;
    }
    // The form argument is the option that picks the kind of export, "--raw" or "--db". A failure
    // is noted but does not stop the test, so the path is returned either way.
    QString MakeExport(const QString& name, const QString& form)
    {
        const QString path = dir.file(name);
        QString errors;
        EXPECT_EQ(TDevSim::RunExport({form, path, "--groups", "1", "--logs", "2", "--samples", "20"}, &errors), 0)
            << errors.toStdString();
        return path;
    }
    // The dialog picks this folder and presses "Import"; records what the dialog showed.
    void Choose(const QString& folder)
    {
        // The folder is copied into the callback, since it runs after Choose has returned.
        // accept() may refuse the folder and leave the dialog open, so the real result is returned
        // instead of assuming Accepted.
        windows->ExecDialog = [this, folder](TSelDirDialog& d) {
            titles << d.windowTitle();
            acceptLabels << d.labelText(QFileDialog::Accept);
            d.selectFile(folder);
            d.accept();
            return d.result();
        };
    }
    QStringList Texts() const
    {
        QStringList t;
        for (const auto& c : prompt.calls)
            t << c.text;
        return t;
    }

    TTestDir dir;
    TImportOptions options;
    TTestPrompt prompt;
    int reloads = 0;
    QStringList titles, acceptLabels;
    std::unique_ptr<TImportWindows> windows;
};
}  // namespace

TEST_F(ImportWindowsTest, RawExportThroughTheDialogThenDeleteSource)
{
    const QString F = MakeExport(QStringLiteral("media/export"), QStringLiteral("--raw"));
    Choose(F);
    // The whole import runs inside this call: it returns with the dialog closed and the outcome
    // set, so no wait is needed before the checks.
    windows->actImportMeasExecute();
    EXPECT_EQ(titles, QStringList{"Choose a directory with new measurements."});
    EXPECT_EQ(acceptLabels, QStringList{"Import"});
    ASSERT_EQ(windows->LastOutcome(), TImportResult::Imported) << Texts().join('|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(options.BasesDir).filePath(QStringLiteral("SIM000001/main_log.db"))));
    EXPECT_GT(reloads, 0);

    // A guarded pointer, because the window deletes itself when it is closed. It turns null at
    // that moment, which the end of the test relies on.
    QPointer<TTaskForm> form = windows->LastTaskForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    ASSERT_NE(form->Copier(), nullptr) << "the window keeps its copier";
    EXPECT_EQ(form->windowTitle(), QStringLiteral("[SIM000001] Data importing"));
    EXPECT_EQ(form->lblDescription->text(), QStringLiteral("Data importing has been completed!"));
    EXPECT_EQ(form->lblLev0Task->text(), QStringLiteral("Finished"));
    EXPECT_EQ(form->lblLev0Name->text(), QStringLiteral("All files"));
    EXPECT_TRUE(form->pbLev1->isVisibleTo(form));
    EXPECT_EQ(form->pbLev0->value(), form->pbLev0->maximum());
    // One details line per copied file: "Updated", folder\file, size, date.
    QStringList headers;
    for (int i = 0; i < form->lstLog->columnCount(); ++i)
        headers << form->lstLog->headerItem()->text(i);
    EXPECT_EQ(headers, (QStringList{"Info", "File", "Size", "Date"}));
    // The list must have one line per file the copier reports as copied. The window is compared
    // with the copier and not with a fixed number, so the test does not depend on how many files
    // an export has.
    ASSERT_EQ(form->lstLog->topLevelItemCount(), int(form->Copier()->Copied().size()));
    ASSERT_GT(form->lstLog->topLevelItemCount(), 0);
    for (int i = 0; i < form->lstLog->topLevelItemCount(); ++i)
        EXPECT_EQ(form->lstLog->topLevelItem(i)->text(0), QStringLiteral("Updated"));
    EXPECT_TRUE(form->lstLog->topLevelItem(0)->text(1).contains(QStringLiteral("main_log.db")) ||
                form->lstLog->topLevelItem(0)->text(1).contains(QStringLiteral("part")));

    SaveShot(form, QStringLiteral("task_form"));
    EXPECT_TRUE(form->btnClose->isEnabled());
    EXPECT_EQ(form->btn1->text(), QStringLiteral("Delete source"));
    EXPECT_EQ(form->btn1->toolTip(), QStringLiteral("Deletes folder with source data"));
    // The button may be used now that the import has ended and its source folder still exists.
    ASSERT_TRUE(form->btn1->isEnabled());
    // "Delete source" asks first, "No" preselected, and is never the default button.
    EXPECT_FALSE(form->btn1->isDefault() || form->btn1->autoDefault());
    EXPECT_TRUE(form->btnClose->isDefault());
    // Emptied so that index 0 is the question about deleting and not something the import said
    // before.
    prompt.calls.clear();
    prompt.answers.push_back(IUserPrompt::Answer::No);
    QTest::mouseClick(form->btn1, Qt::LeftButton);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("yesno"));
    EXPECT_TRUE(prompt.calls[0].defaultNo);
    EXPECT_TRUE(prompt.calls[0].text.contains(QDir::toNativeSeparators(F))) << prompt.calls[0].text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(F)) << "answered No: the export stays";
    EXPECT_TRUE(form->btn1->isEnabled());
    prompt.answers.push_back(IUserPrompt::Answer::Yes);
    QTest::mouseClick(form->btn1, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(F));
    EXPECT_EQ(Texts().value(Texts().size() - 1),
              QStringLiteral("Folder \"%1\" with source data was deleted.").arg(QDir::toNativeSeparators(F)));
    // The source is gone, so a second click would have nothing to delete.
    EXPECT_FALSE(form->btn1->isEnabled());

    // Closing frees the window and its copier.
    QPointer<TFileCopier> copier = form->Copier();
    form->close();
    // The window is freed through a deferred delete, which normally waits for the event loop. The
    // test runs none here, so the event is delivered by hand; otherwise both pointers would still
    // be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(copier.isNull());
}

TEST_F(ImportWindowsTest, TaskWindowClosesOnlyWhileCloseIsEnabled)
{
    // The copier lives on the stack and the window on the heap, because the window frees itself on
    // closing. The copier is declared first and outlives it.
    TFileCopier copier(QStringLiteral("SIM000001"), dir.path(), prompt);
    auto* form = new TTaskForm(&copier);
    QPointer<TTaskForm> guard(form);
    form->show();
    // Before the copier ran, nothing is in progress: the window may close. While it works
    // (what Run sets first), it may not.
    TTaskView& view = const_cast<TTaskView&>(copier.View());
    // The copier gives its view out as const, so the test changes it through a cast and emits
    // Changed, on which the window reads the view again. This sets the state of a running import
    // without starting one.
    view.CloseEnabled = false;
    view.Lev1Visible = false;
    emit copier.Changed();
    EXPECT_FALSE(form->btnClose->isEnabled());
    EXPECT_FALSE(form->pbLev1->isVisibleTo(form));
    form->close();
    EXPECT_TRUE(form->isVisible());
    // Escape closes a dialog by another way than close(), so it needs its own check. Were it let
    // through, the window would vanish in the middle of an import.
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    view.CloseEnabled = true;
    emit copier.Changed();
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ImportWindowsTest, FolderChecksRefuseWithTheirMessages)
{
    // A typed folder that does not exist: the dialog says so and stays open.
    {
        TSelDirDialog dialog(prompt);
        dialog.selectFile(dir.file(QStringLiteral("missing")));
        dialog.show();
        // The dialog checks the folder itself when it is accepted. For a missing one it shows the
        // message and keeps both its visibility and its result, so the user can pick another
        // folder.
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Texts(), QStringList{"Selected directory does not exists!"});
        prompt.calls.clear();
    }
    // Log folders are left out of the listing.
    EXPECT_FALSE(TSelDirDialog::FolderListed(QStringLiteral("g1_2024_03_01_08_00_00")));
    EXPECT_TRUE(TSelDirDialog::FolderListed(QStringLiteral("export")));
    // The beginning of a log folder's name alone does not hide a folder. It is left out only when
    // a date and time follow, as in g1_2024_03_01_08_00_00.
    EXPECT_TRUE(TSelDirDialog::FolderListed(QStringLiteral("g1_backup")));

    QDir().mkpath(dir.file(QStringLiteral("empty")));
    QString longPath = dir.path();
    // Builds a path of exactly 211 characters, whatever the test folder's length. Each step adds
    // 11, so from 40 characters 16 steps lead to 216, and the cut below takes off 5.
    while (longPath.size() < 211)
        longPath += QStringLiteral("/abcdefghij");
    longPath = longPath.left(211);
    // The folder must really exist. Otherwise the dialog would stop at its check for a missing
    // directory, and the message about the length would not be reached.
    ASSERT_TRUE(QDir().mkpath(longPath));
    struct Case {
        QString folder;
        QString message;
    } cases[] = {
        {dir.file(QStringLiteral("empty")), QStringLiteral("Selected directory does not contain data!")},
        {longPath, QStringLiteral("The selected path is too long.\n\rMove the data to less nested directory and try again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        prompt.calls.clear();
        Choose(c.folder);
        windows->actImportMeasExecute();
        EXPECT_EQ(Texts(), QStringList{c.message});
        // A refused folder opens no task window and leaves no device folder behind, so the refusal
        // comes before the copying starts.
        EXPECT_EQ(windows->LastTaskForm(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(options.BasesDir + QStringLiteral("/SIM000001")));
    }
}

// An import while another one runs on the data folder (here held by this test process) is
// refused and says why as an error; nothing is written.
TEST_F(ImportWindowsTest, ImportWhileAnotherRunsShowsWhyAsAnError)
{
    const QString F = MakeExport(QStringLiteral("export"), QStringLiteral("--db"));
    // Made by hand, as the fixture only names the data folder and the lock needs it to exist.
    ASSERT_TRUE(QDir().mkpath(options.BasesDir));
    // This lock covers the whole data folder under a name of its own, unlike the lock on a single
    // device folder that stops a download. It is released when the test ends and held is
    // destroyed.
    TWriterLock held(options.BasesDir, QString::fromLatin1(TWriterLock::ImportLockName));
    ASSERT_TRUE(held.TryLock(TWriterActivity::Importing));
    Choose(F);
    windows->actImportMeasExecute();
    EXPECT_EQ(windows->LastOutcome(), TImportResult::Busy);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("Another import is running (process %1). Please try again when it has "
                                                   "finished.")
                                        .arg(QCoreApplication::applicationPid()));
    EXPECT_EQ(prompt.calls[0].icon, IUserPrompt::Icon::Error);
    EXPECT_EQ(windows->LastTaskForm(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(QDir(options.BasesDir).filePath(QStringLiteral("SIM000001"))));
}

TEST_F(ImportWindowsTest, AttachedDriveWithAnExportOpensTheDialogOnIt)
{
    const QString drive = dir.file(QStringLiteral("drive"));
    const QString F = MakeExport(QStringLiteral("drive/export"), QStringLiteral("--raw"));
    QStringList roots;
    TDriveWatcher watcher;
    // The watcher asks this function for the mounted volumes instead of the system. Adding a path
    // to roots is then the same as plugging in a drive, and nothing on the machine can disturb the
    // test.
    watcher.SetVolumeLister([&] { return roots; });
    windows->WatchDrives(&watcher);
    watcher.Poll();  // learns what is mounted

    QStringList shown;
    int opened = 0;
    windows->ExecDialog = [&](TSelDirDialog& d) {
        // Counts the dialogs. DriveAttached is called again from within the first one, so the
        // count of 1 below shows that the open dialog blocks another.
        ++opened;
        shown << QDir(d.SelectedFolder()).absolutePath();
        // A further drive while the dialog is open opens no second dialog.
        windows->DriveAttached(drive, F);
        return int(QDialog::Rejected);
    };
    roots << drive;
    // The second look finds a root that was missing at the first one, searches it for an export
    // and opens the dialog on the folder found, all within this call.
    watcher.Poll();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(shown, QStringList{QDir(F).absolutePath()});
    EXPECT_FALSE(windows->DialogOpen());
    // A drive without an export is not offered.
    windows->DriveAttached(dir.file(QStringLiteral("other")), QString());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(QFileInfo::exists(F));  // cancelled: nothing imported
    EXPECT_TRUE(prompt.calls.isEmpty());
}

// ---------------------------------------------------------------------------------------
// In the main window

namespace {
// A data folder with the simulated recorder registered, and the settings of a main window
// on it, as the program's start-up makes them.
class CommWindowsInMainWindow : public ::testing::Test {
protected:
    // sim: the recorder to register (none: the data folder starts without devices).
    // folder: the data folder's name in the test folder (one per main window of a test).
    void Register(TDevSim* sim, const QString& folder = QStringLiteral("bases"))
    {
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("trash-home")).toUtf8());
        QDir().mkpath(dir.file(QStringLiteral("trash-home")));
        // The event log file goes to the test folder; the converter library is found there too.
        SetProgramDirOverride(dir.path());
        const QString converter = dir.file(QStringLiteral("converter.so"));
        // Register runs once per main window and may run twice in one test. The link is made only
        // the first time, because creating it again would fail.
        if (!QFileInfo::exists(converter)) {
            ASSERT_TRUE(QFile::link(TestBinDir() + QStringLiteral("/converter.so"), converter));
        }
        bases = dir.file(folder);
        if (sim) {
            ASSERT_TRUE(sim->IsRunning()) << sim->ErrorText().toStdString();
            // A list of its own, used only to write the recorder into the database. The main
            // window reads the device from there with the settings made below, as it would after a
            // normal start.
            TDevices configured(bases);
            TDevice* d = AddNetDevice(configured, QStringLiteral("SIM000001"), sim->Port());
            d->SetChecked(true);
            TMainDBManager(bases).SaveDevice(d);
        }
        TAppSettingsOptions o;
        o.registryFile = dir.file(folder + QStringLiteral("-registry.ini"));
        o.dataDirOverride = bases;
        // An empty list, so that the settings do not take the command line of the test program for
        // their own.
        o.arguments = QStringList();
        settings = std::make_unique<TAppSettings>(o);
        settings->LoadSettings();
    }
    // Writes the simulated recorder's data as a database export into a new folder and imports
    // it through "Import measurements..." of the main window.
    TImportResult::TOutcome Import(TMainForm& form, TCommWindows& comm, const QStringList& simOptions)
    {
        // A fresh number for each import, so an export is not mixed with the files of an earlier
        // one.
        const QString folder = dir.file(QStringLiteral("export%1").arg(++m_exports));
        QString errors;
        EXPECT_EQ(TDevSim::RunExport(QStringList{QStringLiteral("--db"), folder} + simOptions, &errors), 0)
            << errors.toStdString();
        comm.ImportWindows()->ExecDialog = [folder](TSelDirDialog& d) {
            d.selectFile(folder);
            d.accept();
            return d.result();
        };
        // Goes through the action of the main window and not straight to the import windows, so
        // the wiring between them is part of what is checked. The import is over when trigger()
        // returns.
        form.actImportMeas->trigger();
        return comm.ImportWindows()->LastOutcome();
    }
    // The override holds for the whole process. It is cleared so that the next test does not look
    // for files in a folder that no longer exists.
    void TearDown() override { SetProgramDirOverride(QString()); }
    TTestDir dir;
    QString bases;
    std::unique_ptr<TAppSettings> settings;
    TTestPrompt prompt;

private:
    int m_exports = 0;
};

// The count "Total logged samples" shows (its digits, whatever the thousands separator).
qint64 ShownTotal(const TReportFrame* report)
{
    // Takes what follows the last ": " and keeps only its digits: "1,234" and "1 234" both give
    // 1234. Without a digit the answer is -1, which no sample count equals, so a missing total
    // cannot pass for an empty log.
    QString digits = report->lblTLTotalSamples->text().section(QStringLiteral(": "), -1);
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return digits.isEmpty() ? -1 : digits.toLongLong();
}

// How new data of a device reaches the program.
enum class TNewData { Download, Import };
// The names serve as trace text and also as data folder names, so they must differ: each main
// window of a test has to start on a folder of its own.
const char* NewDataName(TNewData how) { return how == TNewData::Download ? "download" : "import"; }
}  // namespace

TEST_F(CommWindowsInMainWindow, DownloadDataFromTheTreeMenuAndImportMenuEntry)
{
    TDevSim sim({"--groups", "1", "--logs", "2", "--samples", "20"});
    // An ASSERT inside Register only returns from Register. The wrapper ends the test as well,
    // which would otherwise go on without settings.
    ASSERT_NO_FATAL_FAILURE(Register(&sim));
    {
        TMainForm form(*settings, &prompt);
        auto* comm = new TCommWindows(form, prompt);  // as the program's start-up does
        form.FirstDisplay();
        form.show();
        EXPECT_TRUE(form.actImportMeas->isEnabled());
        TDevice* d = form.Devices()->FindBySerial(QStringLiteral("SIM000001"));
        ASSERT_NE(d, nullptr);
        // The menu is built for what is selected in the tree, so the device has to be selected
        // before BuildRepTreeMenu is called.
        ASSERT_TRUE(form.VisDevLists()->RepOperator()->SelectItem(d));

        comm->DownloadWindows()->ExecDialog = [](QDialog& dialog) {
            auto& choice = static_cast<TLogsImportForm&>(dialog);
            choice.show();
            QTest::mouseClick(choice.btnCheckAll, Qt::LeftButton);
            QTest::mouseClick(choice.btnOK, Qt::LeftButton);
            return choice.result();
        };
        comm->Downloads()->Defaults.TempDir = dir.file(QStringLiteral("tmp"));
        qRegisterMetaType<TDownloadResult>();
        QSignalSpy finished(comm->Downloads(), &TDownloaderList::DownloadFinished);
        QMenu* menu = form.BuildRepTreeMenu();
        ASSERT_NE(menu, nullptr);
        QAction* download = nullptr;
        QAction* info = nullptr;
        // The entries are found by their text, so their order and any further entries do not
        // matter.
        for (QAction* a : menu->actions()) {
            if (a->text() == QStringLiteral("Download data"))
                download = a;
            if (a->text() == QStringLiteral("Device Info"))
                info = a;
        }
        ASSERT_NE(download, nullptr);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->isEnabled());
        ASSERT_TRUE(download->isEnabled());
        download->trigger();
        // trigger() only starts the download; the choice dialog has closed by then. The end comes
        // through the event loop, which runs inside this wait.
        ASSERT_TRUE(finished.wait(120000));
        const TDownloadResult r = finished.at(0).at(1).value<TDownloadResult>();
        EXPECT_TRUE(r.Ok()) << r.Outcome << " " << r.ErrorText.toStdString() << " errors " << r.ErrorCount;
        ASSERT_NE(d->Groups()->Find(0), nullptr);
        EXPECT_EQ(d->Groups()->Find(0)->Logs()->Count(), 2);
        EXPECT_NE(form.VisDevLists()->RepOperator()->ItemOf(d->Groups()->Find(0)), nullptr);
    }
}

// The end of a download or of an import reaches the report page the way the program wires
// it: the report keeps its focused log and the tree stays on it; with "Automatically" off and
// the lock up the user's selection stays where it was while the totals follow the new data;
// with "Automatically" on the selection moves to the newest data and the table is made again.
TEST_F(CommWindowsInMainWindow, EndOfADownloadOrAnImportRefreshesTheReportOfItsDevice)
{
    for (TNewData how : {TNewData::Download, TNewData::Import}) {
        SCOPED_TRACE(NewDataName(how));
        // Download: a running log that gains 20 samples a second. Import: exports of one running
        // log with one part more each time.
        std::unique_ptr<TDevSim> sim;
        // The recorder writes one sample every 0.05 seconds, so the pause of 600 ms before each
        // download is worth about 12 new ones. For the import no simulator runs, and the device
        // first appears with the imported data.
        if (how == TNewData::Download)
            sim = std::make_unique<TDevSim>(QStringList{"--groups", "1", "--logs", "1", "--parts", "1", "--samples", "200",
                                                        "--channels", "2", "--period", "0.05", "--live"});
        ASSERT_NO_FATAL_FAILURE(Register(sim.get(), QString::fromLatin1(NewDataName(how))));
        TMainForm form(*settings, &prompt);
        auto* comm = new TCommWindows(form, prompt);
        form.FirstDisplay();
        form.show();
        comm->Downloads()->Defaults.TempDir = dir.file(QStringLiteral("tmp"));
        qRegisterMetaType<TDownloadResult>();
        QSignalSpy finished(comm->Downloads(), &TDownloaderList::DownloadFinished);
        // Grows with every import, which gives exports of the same log with 2, 3 and 4 parts for
        // the three calls of newData.
        int parts = 2;
        auto newData = [&] {
            if (how == TNewData::Download) {
                QThread::msleep(600);  // the live log gains samples meanwhile
                finished.clear();
                // Looked up on each call, because in the first round of an import the device does
                // not exist before the data is in.
                TDevice* d = form.Devices()->FindBySerial(QStringLiteral("SIM000001"));
                ASSERT_NE(d, nullptr);
                comm->Downloads()->Start(d, std::nullopt, false);
                ASSERT_TRUE(finished.wait(120000));
                // The result may be signalled before everything that follows from it is done.
                // Handling the remaining events here lets the reload reach the report before it is
                // checked.
                QCoreApplication::processEvents();
            } else {
                ASSERT_EQ(Import(form, *comm,
                                 {"--groups", "1", "--logs", "1", "--parts", QString::number(parts++), "--channels", "2"}),
                          TImportResult::Imported)
                    << prompt.calls.value(prompt.calls.size() - 1).text.toStdString();
            }
        };
        ASSERT_NO_FATAL_FAILURE(newData());
        TDevice* d = form.Devices()->FindBySerial(QStringLiteral("SIM000001"));
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->Groups()->Find(0), nullptr);
        TGroupLog* log = d->Groups()->Find(0)->Logs()->First();
        ASSERT_NE(log, nullptr);
        auto* report = form.findChild<TReportFrame*>();
        ASSERT_NE(report, nullptr);
        ASSERT_TRUE(form.VisDevLists()->RepOperator()->SelectItem(log));
        ASSERT_EQ(report->FocusedLog(), log);

        // "Automatically" off, lock up: the selection stays, the totals follow.
        report->chbAutoGenerate->setChecked(false);
        report->btnLockTimeRange->setChecked(false);
        report->actGenerateDBGridExecute();
        // The selection and the end of the data are noted before new data comes in. Afterwards the
        // first must be the same and the second later.
        const TDateTime selStart = report->TimeLine->SelStart(), selEnd = report->TimeLine->SelEnd();
        const TDateTime dataEnd = report->TimeLine->DataEnd();
        const qint64 countBefore = log->MeasCount();
        ASSERT_NO_FATAL_FAILURE(newData());
        // Compares addresses: the reload has to fill the existing log object again and not replace
        // it, since the report, the tree and this test all keep a pointer to it.
        EXPECT_EQ(report->FocusedLog(), log);
        EXPECT_EQ(TDevTreeOperator::ObjectOf(form.treeRepDevices->currentIndex()), log) << "the tree stays on the log";
        EXPECT_GT(log->MeasCount(), countBefore);
        EXPECT_EQ(ShownTotal(report), log->MeasCount()) << report->lblTLTotalSamples->text().toStdString();
        EXPECT_GT(report->TimeLine->DataEnd(), dataEnd);
        EXPECT_DOUBLE_EQ(report->TimeLine->SelStart(), selStart);
        EXPECT_DOUBLE_EQ(report->TimeLine->SelEnd(), selEnd);

        // "Automatically" on: the table is made again over the newest data.
        report->chbAutoGenerate->setChecked(true);
        report->actGenerateDBGridExecute();
        const int rowsBefore = report->Meas().qryMeas().RowCount();
        ASSERT_GT(rowsBefore, 0);
        // The last row holds the newest sample. Its time is compared and not the number of rows,
        // which may stay the same if the table moves to newer data.
        const TDateTime lastBefore = report->Meas().qryMeas().Time(rowsBefore - 1);
        ASSERT_NO_FATAL_FAILURE(newData());
        EXPECT_EQ(report->ReportLog(), log);
        ASSERT_GT(report->Meas().qryMeas().RowCount(), 0);
        EXPECT_GT(report->Meas().qryMeas().Time(report->Meas().qryMeas().RowCount() - 1), lastBefore)
            << "the table was made again with the new samples";
        // selEnd is from the first half, when the selection had to stay. With the automatic mode
        // on it must have moved on.
        EXPECT_GT(report->TimeLine->SelEnd(), selEnd);
        SaveShot(&form, QStringLiteral("report_after_") + QString::fromLatin1(NewDataName(how)));
    }
}

// An import that finished the log the report shows (the recorder went on with a new log):
// the report's totals and a table made again reach the shown log's last sample, though the
// reload reads only the newest log of the group again.
TEST_F(CommWindowsInMainWindow, ReportOfALogThatAnImportFinishedReachesItsLastSample)
{
    ASSERT_NO_FATAL_FAILURE(Register(nullptr));
    TMainForm form(*settings, &prompt);
    auto* comm = new TCommWindows(form, prompt);
    form.FirstDisplay();
    form.show();
    const QStringList one{"--groups", "1", "--logs", "1", "--parts", "2", "--samples", "50", "--channels", "2"};
    ASSERT_EQ(Import(form, *comm, one), TImportResult::Imported);
    TDevice* d = form.Devices()->FindBySerial(QStringLiteral("SIM000001"));
    ASSERT_NE(d, nullptr);
    TGroupLog* log = d->Groups()->Find(0) ? d->Groups()->Find(0)->Logs()->First() : nullptr;
    ASSERT_NE(log, nullptr);
    ASSERT_FALSE(log->LogFinished());
    // Two parts of 50 samples hold 75 while the log is still running and 100 once it is finished.
    // The 25 missing samples are what the second import has to bring into a log that is no longer
    // the newest.
    ASSERT_EQ(log->MeasCount(), 75);
    auto* report = form.findChild<TReportFrame*>();
    ASSERT_TRUE(form.VisDevLists()->RepOperator()->SelectItem(log));
    report->chbAutoGenerate->setChecked(true);
    report->actGenerateDBGridExecute();

    // The same log, now finished with 100 samples, and a new running log after it.
    const QStringList two{"--groups", "1", "--logs", "2", "--parts", "2", "--samples", "50", "--channels", "2"};
    ASSERT_EQ(Import(form, *comm, two), TImportResult::Imported);
    ASSERT_EQ(d->Groups()->Find(0)->Logs()->Count(), 2);
    // Makes sure that the case is the intended one. If the shown log were still the newest, the
    // reload would read it anyway and the checks below would show nothing.
    for (TGroupLog* other : *d->Groups()->Find(0)->Logs())
        if (other != log) {
            ASSERT_GT(other->CreatedLogTime(), log->CreatedLogTime()) << "the shown log is the older one now";
        }
    EXPECT_EQ(report->FocusedLog(), log);
    EXPECT_EQ(log->MeasCount(), 100);
    EXPECT_EQ(ShownTotal(report), 100) << report->lblTLTotalSamples->text().toStdString();
    const int rows = report->Meas().qryMeas().RowCount();
    ASSERT_GT(rows, 0);
    // The last row must carry exactly the log's end time. At 75 samples the table would stop
    // earlier, so this fails if only the totals were brought up to date.
    EXPECT_EQ(report->Meas().qryMeas().Time(rows - 1), log->EndLogTimeMeas()) << "the table reaches the last sample";
}

// The reload at the end of a download reads the details of the newest log of every group
// only; the one at the end of an import those of the newest and one more. The other logs stay
// listed without details until they are focused.
TEST_F(CommWindowsInMainWindow, EndOfADownloadOrAnImportReadsLogDetailsUpToItsLimit)
{
    const QStringList data{"--groups", "2", "--logs", "4", "--parts", "1", "--samples", "20", "--channels", "2"};
    struct Case {
        TNewData how;
        int withDetails;  // logs of each group with details afterwards
    } cases[] = {{TNewData::Download, 1}, {TNewData::Import, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(NewDataName(c.how));
        std::unique_ptr<TDevSim> sim;
        if (c.how == TNewData::Download)
            sim = std::make_unique<TDevSim>(data);
        ASSERT_NO_FATAL_FAILURE(Register(sim.get(), QString::fromLatin1(NewDataName(c.how))));
        // Set after Register, which makes new settings each time. The limit of 10 is above the
        // four logs of a group, so the smaller numbers found below come from the reload and not
        // from this setting.
        settings->LogsPerGroupBufferLimit = 10;
        TMainForm form(*settings, &prompt);
        auto* comm = new TCommWindows(form, prompt);
        form.FirstDisplay();
        form.show();
        if (c.how == TNewData::Download) {
            comm->Downloads()->Defaults.TempDir = dir.file(QStringLiteral("tmp"));
            qRegisterMetaType<TDownloadResult>();
            QSignalSpy finished(comm->Downloads(), &TDownloaderList::DownloadFinished);
            comm->Downloads()->Start(form.Devices()->FindBySerial(QStringLiteral("SIM000001")), std::nullopt, false);
            ASSERT_TRUE(finished.wait(120000));
            QCoreApplication::processEvents();
        } else {
            ASSERT_EQ(Import(form, *comm, data), TImportResult::Imported);
        }
        TDevice* d = form.Devices()->FindBySerial(QStringLiteral("SIM000001"));
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->Groups()->Count(), 2);
        for (TGroup* g : *d->Groups()) {
            SCOPED_TRACE(g->Num());
            ASSERT_EQ(g->Logs()->Count(), 4);
            QList<TGroupLog*> logs;
            for (TGroupLog* log : *g->Logs())
                logs << log;
            // The newest log is put first, so the position in the list says directly whether
            // details are due.
            std::sort(logs.begin(), logs.end(),
                      [](const TGroupLog* a, const TGroupLog* b) { return a->CreatedLogTime() > b->CreatedLogTime(); });
            // A log without its details reports no samples, so a count above 0 stands for details
            // that were read.
            QList<bool> details;
            for (TGroupLog* log : logs)
                details << (log->MeasCount() > 0);
            // For a download this gives true, false, false, false and for an import true, true,
            // false, false. Comparing whole lists also shows when the right number of logs was
            // read but not the newest ones.
            QList<bool> expected;
            for (int i = 0; i < 4; ++i)
                expected << (i < c.withDetails);
            EXPECT_EQ(details, expected) << "newest first";
        }
        // Focusing a log without details reads them.
        TGroupLog* oldest = nullptr;
        // The oldest log of the group is beyond both limits, so it is certain to be without
        // details before it is selected.
        for (TGroupLog* log : *d->Groups()->Find(0)->Logs())
            if (!oldest || log->CreatedLogTime() < oldest->CreatedLogTime())
                oldest = log;
        ASSERT_TRUE(form.VisDevLists()->RepOperator()->SelectItem(oldest));
        // One part of 20 samples, complete because newer logs follow it. The count was 0 before,
        // so the selection made the program read the details.
        EXPECT_EQ(oldest->MeasCount(), 20);
    }
}
