// The download, device information and import windows, driven offscreen against a real
// corvane-devsim process.
#include "UiTestUtil.h"
#include "comm/DeviceCheck.h"
#include "comm/WebDevicePlainLogs.h"
#include "config/DevConfLst.h"
#include "fixtures/DevSim.h"
#include "fixtures/TestPaths.h"
#include "ui/comm/LogsImportForm.h"
#include "ui/comm/WebDevInfoDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

#define REQUIRE_SIM(sim) ASSERT_TRUE((sim).IsRunning()) << (sim).ErrorText().toStdString()

struct TRecordingCheckUi : IDeviceCheckUi {
    QStringList warnings;
    void SetBusy(bool) override {}
    void ShowWarning(const QString& text) override { warnings << text; }
    void SelectDevice(TDevice*) override {}
    void RefreshTrees() override {}
};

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
    QStyleOptionViewItem opt;
    opt.initFrom(tree->viewport());
    opt.rect = tree->visualItemRect(item);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = QStringLiteral("x");
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree).center();
}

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
        dlg->OpenUrl = [&](const QUrl& url) { opened << url; };
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        emit dlg->lblWebsite->linkActivated(site);
        EXPECT_EQ(opened, QList<QUrl>{QUrl(site)});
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
    EXPECT_EQ(TWebDevInfoDialog::ForDevice(devices, other, &ui, nullptr), nullptr);
    EXPECT_EQ(ui.warnings, QStringList{TDeviceCheck::IncompatibleText()});
    // Nobody answers.
    TDevice* d = AddNetDevice(devices, QStringLiteral("SIM000061"), sim.Port());
    sim.Stop();
    EXPECT_EQ(TWebDevInfoDialog::ForDevice(devices, d, &ui, nullptr), nullptr);
    EXPECT_EQ(ui.warnings.value(1), TDeviceCheck::ConnectionErrorText());
}

TEST(WebDevInfoDialogTest, FreeMemoryAloneAndTheWebsiteAddress)
{
    TWebDeviceInfo info(QStringLiteral("plant.example"), 80);
    info.Parse("DEVICE NAME\tPress 1\r\nSERIAL NUMBER\tP1\r\nSVERSION\t1.20\r\n/ 5.02.1\r\nFREE MEMORY\t120MB\r\n");
    ASSERT_TRUE(info.Valid);
    TWebDevInfoDialog dlg(info);
    EXPECT_EQ(dlg.RowLabels(), (QStringList{"Device Name:", "MAC Address:", "Serial Number:", "Hardware Version:",
                                            "Software Version:", "Free Memory:", "Device's website:"}));
    EXPECT_EQ(dlg.RowValue(QStringLiteral("Free Memory:")), QStringLiteral("120MB"));
    EXPECT_EQ(dlg.RowValue(QStringLiteral("Software Version:")), QStringLiteral("1.20/ 5.02.1"));
    EXPECT_EQ(dlg.chtMemory, nullptr);
    EXPECT_EQ(dlg.RowValue(QStringLiteral("Device's website:")), QStringLiteral("http://plant.example/"));
    EXPECT_EQ(TWebDevInfoDialog::WebsiteUrl(QStringLiteral("10.0.0.5"), 8080), QStringLiteral("http://10.0.0.5:8080/"));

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
        ASSERT_NE(held.EndDate, 0);
        TGroup* g = device->Groups()->FindOrCreate(held.GroupNumber - 1);
        for (const TPlainLog* r : {&held, &grown}) {
            TGroupLog* l = g->Logs()->FindOrCreate(r->LogName);
            l->SetCreatedLogTime(r->StartDate);
            l->SetLogFinished(true);
            l->SetFinishedLogTime(r == &held ? r->EndDate : r->EndDate - 1.0 / 1440);
        }
        logs = std::make_unique<TWebDevicePlainLogs>(device);
        form = std::make_unique<TLogsImportForm>(*logs, QStringLiteral("en"), prompt);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    QTreeWidgetItem* Item(int row) const { return form->LogItem(rows[size_t(row)].LogName); }
    QString SelectedText() const { return form->lblSelectedLogs->text(); }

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
        EXPECT_EQ(item->text(0).contains(QStringLiteral("&lt;-&nbsp;new")), suggested);
        EXPECT_TRUE(item->text(0).startsWith(QStringLiteral("<html><b>Log ") + rows[i].ShortName() + "</b>"));
        EXPECT_EQ(item->toolTip(0), QStringLiteral("<html><u>Log folder</u>: ") + rows[i].LogName);
    }
    // The newest log of each group is still recording: no end date.
    EXPECT_TRUE(Item(0)->text(0).contains(QStringLiteral("\"red\"")));
    EXPECT_FALSE(Item(2)->text(0).contains(QStringLiteral("\"red\"")));
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 5"));
}

TEST_F(LogsImportFormTest, ClicksOnBoxesTextsAndGroupsToggleOnce)
{
    QTreeWidget* tree = form->treeLogs;
    QTreeWidgetItem* group = tree->topLevelItem(0);
    // A click on the box and a click on the text each toggle the log once.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, CheckBoxCenter(tree, Item(1)));
    EXPECT_EQ(Item(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 4"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TextPoint(tree, Item(1)));
    EXPECT_EQ(Item(1)->checkState(0), Qt::Checked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TextPoint(tree, Item(0)));
    EXPECT_EQ(Item(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(group->checkState(0), Qt::Checked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 6"));

    // A grayed group becomes checked; checking and unchecking a group carries its logs.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TextPoint(tree, Item(0)));
    ASSERT_EQ(group->checkState(0), Qt::PartiallyChecked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, CheckBoxCenter(tree, group));
    EXPECT_EQ(group->checkState(0), Qt::Checked);
    EXPECT_EQ(Item(0)->checkState(0), Qt::Checked);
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
    QTest::mouseClick(form->btnSuggestChoice, Qt::LeftButton);
    EXPECT_EQ(form->SelectedCount(), 5);
    EXPECT_EQ(Item(0)->checkState(0), Qt::Unchecked);

    // One suggested log unchecked by the user, then OK.
    Item(4)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(SelectedText(), QStringLiteral("<html>Selected logs: 4"));
    QTest::mouseClick(form->btnOK, Qt::LeftButton);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    QStringList expected;
    for (int i : {1, 2, 3, 5})
        expected << rows[size_t(i)].LogName;
    expected.sort(Qt::CaseInsensitive);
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
    const QString en = TLogsImportForm::LogCaption(log, QStringLiteral("en"));
    const QString zh = TLogsImportForm::LogCaption(log, QStringLiteral("zh"));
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
    const int port = sim.Port();
    sim.Stop();
    TWebDevicePlainLogs logs(TDevSim::Host(), port, [](const TPlainLog&) { return true; });
    logs.Retry.Attempts = 1;
    TTestPrompt prompt;
    TLogsImportForm form(logs, QStringLiteral("en"), prompt);
    form.show();
    EXPECT_EQ(form.treeLogs->topLevelItemCount(), 0);
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("message"));
    EXPECT_FALSE(prompt.calls[0].text.isEmpty());
    EXPECT_EQ(prompt.calls[0].text, logs.ErrorText.trimmed());
    EXPECT_EQ(form.lblSelectedLogs->text(), QStringLiteral("<html>Selected logs: 0"));
}
