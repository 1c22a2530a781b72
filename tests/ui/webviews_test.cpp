// The "Web views" page on a real data folder: editing the list, opening entries outside the
// program and in web view windows of its own, and arranging those windows.
#include "UiTestUtil.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "storage/MainDBManager.h"
#include "ui/MainFrm.h"
#include "ui/web/AppletsFra.h"
#include "ui/web/WebBrowserFrm.h"
#include "ui/widgets/TableSelector.h"
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Holds a data folder, the settings, the main form and the page under test. dir is the first
// member and so is destroyed last, after the objects that work with its files.
class WebViewsTest : public ::testing::Test {
protected:
    // Called by each test and not from SetUp, because the program arguments differ between tests.
    // The order matters: the folder and its device must exist before the settings are loaded and
    // the form reads them.
    void Start(const QStringList& args)
    {
        // Comes first so that relative addresses such as applets/view.html are resolved inside the
        // test folder.
        SetProgramDirOverride(dir.path());
        TDeviceFolderBuilder dev(dir.file(QStringLiteral("bases")), QStringLiteral("1001"));
        TDeviceRow row;
        row.name = QStringLiteral("Boiler house");
        row.netSrvAct = true;
        dev.Register(row);
        TAppSettingsOptions o;
        o.registryFile = dir.file(QStringLiteral("registry.ini"));
        o.dataDirOverride = dir.file(QStringLiteral("bases"));
        o.arguments = args;
        settings = std::make_unique<TAppSettings>(o);
        settings->LoadSettings();
        form = std::make_unique<TMainForm>(*settings, &prompt);
        form->FirstDisplay();
        TDevice* d = form->Devices()->FindBySerial(QStringLiteral("1001"));
        d->SetNetIP(QStringLiteral("127.0.0.1"));
        d->SetNetPort(8080);
        page = new TAppletsFrame(*form, prompt);
        // Replaces the real opening, so no outside program starts and the tests can check the
        // exact addresses.
        page->OpenExternally = [this](const QString& address) { opened << address; };
        form->show();
    }
    void TearDown() override
    {
        // The form goes first, while the settings and the prompt it refers to and the program
        // folder are still in place. Clearing the override keeps it from leaking into the next
        // test.
        form.reset();
        SetProgramDirOverride(QString());
    }
    void Type(QLineEdit* edit, const QString& text)
    {
        // Typing replaces a selection, so the old text goes and the edit still receives real key
        // events.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    void Focus(int row) { page->lbApplets->setCurrentRow(row); }

    TTestDir dir;
    std::unique_ptr<TAppSettings> settings;
    TTestPrompt prompt;
    std::unique_ptr<TMainForm> form;
    TAppletsFrame* page = nullptr;
    QStringList opened;
};

TEST_F(WebViewsTest, EditingTheListFollowsTheFocusedEntryAndIsStored)
{
    Start({});
    // A fresh list holds just the built-in entry at row 0, so entries added by the tests start at
    // row 1.
    ASSERT_EQ(page->lbApplets->count(), 1);
    Focus(0);
    EXPECT_FALSE(page->btnApplChange->isEnabled());  // the built-in entry is not editable
    EXPECT_FALSE(page->btnApplDelete->isEnabled());

    Type(page->edtApplName, QStringLiteral("Device page"));
    Type(page->edtApplURL, QStringLiteral("http://{DEV1_IP}:{DEV1_PORT}/"));
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);
    Type(page->edtApplName, QStringLiteral("Second"));
    Type(page->edtApplURL, QStringLiteral("second.html"));
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);
    ASSERT_EQ(page->lbApplets->count(), 3);
    // Adding an entry moves the focus to it, which the other tests use when they press Return
    // right after adding.
    EXPECT_EQ(page->lbApplets->currentRow(), 2);
    EXPECT_TRUE(page->btnApplDelete->isEnabled());

    Focus(1);
    // The edit shows the address as it was typed. Placeholders are filled in when the entry is
    // opened, not when it is stored.
    EXPECT_EQ(page->edtApplURL->text(), QStringLiteral("http://{DEV1_IP}:{DEV1_PORT}/"));
    Type(page->edtApplName, QStringLiteral("Boiler page"));
    QTest::mouseClick(page->btnApplChange, Qt::LeftButton);
    EXPECT_EQ(page->lbApplets->item(1)->text(), QStringLiteral("Boiler page"));
    Focus(2);
    QTest::mouseClick(page->btnApplDelete, Qt::LeftButton);
    EXPECT_EQ(page->lbApplets->currentRow(), 1);  // the last one left takes the focus

    // A second database manager reads the folder, so this checks what was really written and not
    // the page's own list.
    TMainDBManager db(settings->BasesDir);
    const auto rows = db.LoadApplets();
    // Two entries were added and one deleted, which leaves one. The built-in entry is not stored,
    // so the stored IDs start at 0 although this entry is at row 1.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).ID, 0);
    EXPECT_EQ(rows.at(0).Name, QStringLiteral("Boiler page"));
}

TEST_F(WebViewsTest, OpeningOutsideExpandsAndNeverHandsOnTheNoDeviceResult)
{
    Start({});
    QDir().mkpath(dir.file(QStringLiteral("applets")));
    QFile html(dir.file(QStringLiteral("applets/view.html")));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.close();
    Type(page->edtApplName, QStringLiteral("a"));
    // The lower-case placeholder must be expanded just like the upper-case one.
    Type(page->edtApplURL, QStringLiteral("http://{dev1_ip}:{DEV1_PORT}/index.htm"));
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);
    Type(page->edtApplURL, QStringLiteral("applets/view.html?ip={DEV1_IP}"));
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);
    // The folder has one device, so there is no second one to take an address from.
    Type(page->edtApplURL, QStringLiteral("http://{DEV2_IP}/"));
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);

    for (int row : {1, 2, 3}) {
        Focus(row);
        QTest::keyClick(page->lbApplets, Qt::Key_Return);
    }
    // The third entry must not reach OpenExternally. It gives the one message checked below
    // instead.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0), QStringLiteral("http://127.0.0.1:8080/index.htm"));
    // The part after the question mark does not belong to the file name. The path becomes a file
    // address and the expanded query is put back behind it.
    EXPECT_EQ(opened.at(1), QUrl::fromLocalFile(dir.file(QStringLiteral("applets/view.html"))).toString() +
                                QStringLiteral("?ip=127.0.0.1"));
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_TRUE(prompt.calls.at(0).text.startsWith(QStringLiteral("There is no device with specified number!")));
}

TEST_F(WebViewsTest, BrowseStoresAPathBelowTheProgramFolderRelatively)
{
    Start({});
    QString startDir;
    // Stands in for the file dialog and records the folder in which it would have opened.
    page->ChooseFile = [&](const QString& start) {
        startDir = start;
        return dir.file(QStringLiteral("applets/Boiler view.html"));
    };
    QDir().mkpath(dir.file(QStringLiteral("applets")));
    Type(page->edtApplURL, QStringLiteral("applets/old.html?x={DEV1_PORT}"));
    QTest::mouseClick(page->btnApplURLBrowse, Qt::LeftButton);
    // The folder comes from the address already in the edit, with the file name and the query left
    // out. Comparing QDir objects avoids depending on how the path is spelled.
    EXPECT_EQ(QDir(startDir), QDir(dir.file(QStringLiteral("applets"))));
    EXPECT_EQ(page->edtApplURL->text(), QDir::toNativeSeparators(QStringLiteral("applets/Boiler view.html")));
    EXPECT_EQ(page->edtApplName->text(), QStringLiteral("Boiler view"));
    // The name is taken from the file without its extension and left selected, so the user can
    // type over it at once.
    EXPECT_EQ(page->edtApplName->selectedText(), QStringLiteral("Boiler view"));
}

TEST(WebBrowserForm, ZoomBarPositionsGiveTheirFactors)
{
    // Each side of zero has its own scale. To the right a step adds 0.25, up to 5.0 at 16. To the
    // left 16 steps cover 0.75, so -8 gives 0.625, rounded to 0.63, and -1 gives 0.95.
    const std::pair<int, double> cases[] = {{-16, 0.25}, {-8, 0.63}, {-1, 0.95}, {0, 1.0}, {1, 1.25}, {16, 5.0}};
    for (const auto& [position, factor] : cases)
        EXPECT_DOUBLE_EQ(TWebBrowserForm::ZoomFactorFor(position), factor) << position;
}

TEST_F(WebViewsTest, WebViewWindowShowsTheTitleZoomsAndIsFoundAgain)
{
    // With this argument, Return opens the entry in a web view window of the program and not
    // through OpenExternally.
    Start({QStringLiteral("/wiw")});
    QFile html(dir.file(QStringLiteral("local.html")));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<html><head><title>Pump panel</title></head><body><p>ok</p></body></html>");
    html.close();
    Type(page->edtApplName, QStringLiteral("Pumps"));
    Type(page->edtApplURL, QStringLiteral("local.html?dev={DEV1_SERIAL}"));
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);
    QTest::keyClick(page->lbApplets, Qt::Key_Return);
    ASSERT_EQ(page->BrowserForms().Forms().size(), 1);
    TWebBrowserForm* window = page->BrowserForms().Forms().first();
    // Bold type in the list marks an entry whose window is open.
    EXPECT_TRUE(page->lbApplets->item(1)->font().bold());
    EXPECT_EQ(window->View()->url().query(), QStringLiteral("dev=1001"));
    // The page title arrives once the page has loaded, which happens in the background, hence the
    // long wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() == QStringLiteral("Pumps - Pump panel"); }, 20000))
        << qPrintable(window->windowTitle());
    window->atbZoom->setValue(-16);
    EXPECT_DOUBLE_EQ(window->View()->zoomFactor(), 0.25);
    // A right click on the zoom bar returns it to the middle, which is factor 1.0.
    QTest::mouseClick(window->atbZoom, Qt::RightButton);
    EXPECT_DOUBLE_EQ(window->View()->zoomFactor(), 1.0);

    // Opening the entry again shows the same window.
    QTest::keyClick(page->lbApplets, Qt::Key_Return);
    EXPECT_EQ(page->BrowserForms().Forms().size(), 1);

    // A second window, then two columns side by side.
    Type(page->edtApplName, QStringLiteral("Other"));
    // Only the name was retyped, so the new entry has the same address as the first. It still gets
    // a window of its own, as windows belong to entries and not to addresses.
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);
    QTest::keyClick(page->lbApplets, Qt::Key_Return);
    ASSERT_EQ(page->BrowserForms().Forms().size(), 2);
    // Two columns and one row, so the windows must share their top edge and differ in their left
    // edge.
    page->tblsArrangeWindows->Choose(2, 1);
    const auto& forms = page->BrowserForms().Forms();
    EXPECT_EQ(forms.at(0)->frameGeometry().top(), forms.at(1)->frameGeometry().top());
    EXPECT_LT(forms.at(0)->frameGeometry().left(), forms.at(1)->frameGeometry().left());

    window->close();
    // A closed window leaves the list a little later, so this waits. The window pointer must not
    // be used from here on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->BrowserForms().Forms().size() == 1; }, 5000));
    EXPECT_FALSE(page->lbApplets->item(1)->font().bold());
}

TEST_F(WebViewsTest, WebViewOfANoDeviceAddressTellsAndLoadsTheAddressUnexpanded)
{
    Start({QStringLiteral("/wiw")});
    Type(page->edtApplName, QStringLiteral("Nothing"));
    Type(page->edtApplURL, QStringLiteral("http://{DEV0_IP}/"));
    QTest::mouseClick(page->btnApplAdd, Qt::LeftButton);
    QTest::keyClick(page->lbApplets, Qt::Key_Return);
    // Unlike opening outside the program, the message does not stop the opening: the window still
    // appears, with the address as it was entered.
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_TRUE(prompt.calls.at(0).caption.isEmpty());
    ASSERT_EQ(page->BrowserForms().Forms().size(), 1);
    // Only the name of the placeholder is compared, so the check does not depend on how QUrl
    // writes the braces.
    EXPECT_TRUE(page->BrowserForms().Forms().first()->View()->url().toString().contains(QStringLiteral("DEV0_IP")));
}

}  // namespace
