// The program settings page inside the main window, on real settings: a registry file and a
// data folder in a temporary folder, the catalogues copied beside a program folder of its own.
#include "UiTestUtil.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "core/Translate.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "ui/MainFrm.h"
#include "ui/Retranslate.h"
#include "ui/SettingsFra.h"
#include "ui/devsettings/DevSettingsFra.h"
#include "ui/graphs/GraphFrm.h"
#include "ui/trees/TreeOperatorU.h"
#include "ui/trees/TreeView.h"
#include "ui/reports/ReportFrame.h"
#include "ui/widgets/CollapsiblePanel.h"
#include "ui/widgets/IPAddressEdit.h"
#include "ui/widgets/LanguageFlags.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// A window that follows the language convention and counts how often it was asked.
class TCountingDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Compared with exact numbers, one after the first switch and two after the second, so a
    // window that is told twice about one switch fails the test as well as one that is missed.
    int retranslated = 0;
    // Stays empty until the first LanguageChange event. It is translated inside the event, so a
    // Polish value here proves that the new catalogue was already active when the event arrived.
    QString caption;

protected:
    // Qt also delivers activation, font, style and other changes through this handler, so the type
    // is tested before anything is counted.
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            ++retranslated;
            caption = _("Time");
        }
        // The base class still gets the event, including the language change, so the dialog's own
        // handling is kept.
        QDialog::changeEvent(event);
    }
};

// Gives each test a window, a settings object and a settings page in a temporary folder. Tests
// edit through the page's controls, then look in two places: the live settings object for what
// took effect, and a second one from MakeSettings for what reached the registry file.
class SettingsFrameTest : public ::testing::Test {
protected:
    // A fatal failure here, or in the Build call at the end, makes GoogleTest skip the test body,
    // so tests may rely on a visible page.
    void SetUp() override
    {
        m_prog = dir.file(QStringLiteral("prog"));
        // English is skipped because its texts are the keys in the source, so it needs no
        // catalogue file.
        for (const QString& lang : TAppSettings::LangCodes()) {
            if (lang == QLatin1String("en"))
                continue;
            const QString rel = QStringLiteral("locale/%1/LC_MESSAGES/corvane.mo").arg(lang);
            // QFile::copy does not create folders, so the target's folder has to exist before the
            // copy.
            QDir().mkpath(QFileInfo(m_prog + QLatin1Char('/') + rel).absolutePath());
            ASSERT_TRUE(QFile::copy(TestBinDir() + QLatin1Char('/') + rel, m_prog + QLatin1Char('/') + rel)) << lang.toStdString();
        }
        // Has to come before Build: without a stored folder the settings place the data under the
        // program folder, which here must be the temporary one. TearDown takes the override back.
        SetProgramDirOverride(m_prog);
        // The catalogue is shared by the whole process, so the start language is set here rather
        // than assumed from the test that ran before.
        SelectCatalogue(QStringLiteral("en"));
        Build();
    }
    // Every text the main window shows or holds ready: captions, hints, tab and column titles,
    // menu entries, group titles.
    QSet<QString> WindowTexts() const
    {
        // Widgets already given up (deleteLater) are not part of the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A set, so a text shown in several places counts once. It still counts as present when
        // only one of those places was left untranslated.
        QSet<QString> texts;
        // Blank texts are dropped, but the others are stored untrimmed, because they are later
        // looked up in the catalogue and compared exactly as shown.
        auto add = [&](const QString& t) {
            if (!t.trimmed().isEmpty())
                texts.insert(t);
        };
        // The search goes through the whole tree of children and takes hidden widgets too, so
        // pages that are not on top are covered. It does not return the form itself, which is
        // therefore added afterwards.
        QList<QWidget*> widgets = form->findChildren<QWidget*>();
        widgets << form.get();
        // The checks are independent, not a chain, so one widget can give a tooltip, a title, its
        // text and its actions. Tree rows and combo box entries are not collected, only column
        // headers.
        for (QWidget* w : widgets) {
            add(w->toolTip());
            add(w->windowTitle());
            if (auto* l = qobject_cast<QLabel*>(w))
                add(l->text());
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                add(b->text());
            if (auto* g = qobject_cast<QGroupBox*>(w))
                add(g->title());
            if (auto* t = qobject_cast<QTabWidget*>(w))
                for (int i = 0; i < t->count(); ++i)
                    add(t->tabText(i)), add(t->tabToolTip(i));
            if (auto* t = qobject_cast<QTreeWidget*>(w))
                for (int i = 0; i < t->columnCount(); ++i)
                    add(t->headerItem()->text(i));
            // Menus are widgets whose entries are actions, so this also picks up menu entries that
            // have not been opened.
            for (QAction* a : w->actions())
                add(a->text()), add(a->toolTip());
        }
        return texts;
    }
    // The window goes before the settings object it was built on, and the page pointer is cleared
    // first because the page goes with the window. The two process-wide values, catalogue and
    // program folder, are then put back for the next test.
    void TearDown() override
    {
        frame = nullptr;
        form.reset();
        settings.reset();
        SelectCatalogue(QStringLiteral("en"));
        SetProgramDirOverride(QString());
    }
    // The same file serves each settings object of a test. This is what lets a rebuilt window or a
    // second settings object see what an earlier one saved.
    QString RegistryFile() const { return dir.file(QStringLiteral("registry.ini")); }
    QString Bases() const { return m_prog + QStringLiteral("/bases"); }
    // Loads a separate object from the registry file, so a test can tell a value that was stored
    // from one that only changed in memory. The arguments stand for command line switches such as
    // "/test" or "/hsp".
    std::unique_ptr<TAppSettings> MakeSettings(const QStringList& args = {}) const
    {
        TAppSettingsOptions o;
        o.registryFile = RegistryFile();
        o.arguments = args;
        auto s = std::make_unique<TAppSettings>(o);
        s->LoadSettings();
        return s;
    }
    // Replaces window, page and settings as a restart would, while the registry file, the data
    // folder and the recorded prompt calls stay. Pointers a test took from the previous window are
    // invalid afterwards. A failed assertion in here leaves only this function, not the test that
    // called it.
    void Build(const QStringList& args = {}, bool withDevicePage = false)
    {
        frame = nullptr;
        devFrame = nullptr;
        // The old window must be gone before the next line replaces the settings object it refers
        // to.
        form.reset();
        settings = MakeSettings(args);
        form = std::make_unique<TMainForm>(*settings, &prompt);
        if (withDevicePage)
            devFrame = TDevSettingsFrame::Install(*form, prompt);
        frame = TSettingsFrame::AttachTo(*form, &prompt);
        form->FirstDisplay();
        form->show();
        // A widget has keyboard focus only inside the active window, and the typing tests depend
        // on focus moving between fields.
        QApplication::setActiveWindow(form.get());
        // The page is reached through its menu button as a user would, so it is the current page
        // when a test begins.
        form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("ConfSettings")));
        ASSERT_TRUE(frame->isVisible());
    }
    // The values the settings object holds, all of them.
    QMap<QString, QString> Texts(const TAppSettings& s) const
    {
        // AppPos is the one key left out, so a comparison of two snapshots does not notice a
        // change in it. BasesDir is added from its field after the loop.
        QMap<QString, QString> texts;
        for (const QString& key : TAppSettings::SettingKeys())
            if (key != QLatin1String("AppPos"))
                texts.insert(key, s.SettingText(key));
        texts.insert(QStringLiteral("BasesDir"), s.BasesDir);
        return texts;
    }
    // The file format follows from the suffix of the name, so "tall.bmp" becomes a bitmap and
    // "wide.png" a PNG. The path is returned even if saving fails, but the test is then marked as
    // failed.
    QString Picture(const char* name, QSize size) const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString path = dir.file(QLatin1String(name));
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    // Looks through the calls recorded since the list was last cleared. Build does not clear it,
    // so a test that needs a fresh answer must empty prompt.calls first.
    bool Asked(const QString& kind) const
    {
        for (const TTestPrompt::TCall& c : prompt.calls)
            if (c.kind == kind)
                return true;
        return false;
    }
    // Types over the whole content of a spin edit.
    void Type(QAbstractSpinBox* w, const QString& text)
    {
        // With an empty text this only sets the focus and selects the content, so the next key a
        // test sends replaces the old value.
        w->setFocus();
        w->selectAll();
        QTest::keyClicks(w, text);
    }

    // Members are destroyed in reverse order: the window first, then the settings, the prompt and
    // last the folder. Keep that order, because the window works with the settings and the prompt,
    // and the files lie in the folder.
    TTestDir dir;
    QString m_prog;
    TTestPrompt prompt;
    std::unique_ptr<TAppSettings> settings;
    std::unique_ptr<TMainForm> form;
    // Both page pointers are plain views of objects that live with the form. They are valid only
    // until the form is reset, and devFrame is null unless Build was asked for the device page.
    TSettingsFrame* frame = nullptr;
    TDevSettingsFrame* devFrame = nullptr;
};
}  // namespace

// Sets the controls, saves, then rebuilds everything and checks each value in the new settings
// object and, for most of them, in the new page. An error in storing, loading or filling the page
// therefore shows up separately.
TEST_F(SettingsFrameTest, EveryControlIsSavedAndReadBack)
{
    EXPECT_FALSE(frame->btnSave->isEnabled());
    EXPECT_FALSE(frame->btnUndo->isEnabled());
    // The field shows the folder above "bases", not the data folder itself.
    EXPECT_EQ(QDir::fromNativeSeparators(frame->fldedtBasesDir->text()), QDir::cleanPath(m_prog));

    const QString banner = Picture("banner.png", QSize(300, 60));
    // Stands in for the file dialog, so no modal window blocks the test.
    frame->ChoosePicture = [&](const QString&, const QString&, const QString&) { return banner; };
    // The first edit alone must enable both buttons, so they are checked before the other controls
    // are touched.
    frame->seLogsPerGroupBufferLimit->setValue(25);
    EXPECT_TRUE(frame->btnSave->isEnabled());
    EXPECT_TRUE(frame->btnUndo->isEnabled());
    frame->gbOmitSamplesMode->setChecked(true);
    frame->cbDisplayStyle->setCurrentIndex(3);
    frame->seMaxMeasShow->setValue(12340);
    frame->edtTCPDefaultDomain->setText(QStringLiteral("plant.local"));
    frame->edtipTCPFirstIP->SetText(QStringLiteral("10.1.2.1"));
    frame->edtTCPDefaultPort->setText(QStringLiteral("8080"));
    // 1 minute 30 seconds is 90 seconds, hence the 90000 ms expected in the signal and in the
    // settings below.
    frame->dtpSetCMAskDevices->setTime(QTime(0, 1, 30));
    frame->btnPrintPictureDlgClick();
    EXPECT_FALSE(frame->imgPrintBanner->pixmap().isNull());
    EXPECT_EQ(frame->lblPrintBannerPath->text(), QDir::toNativeSeparators(banner));

    // The spy records only signals sent after it is created, so it has to exist before the save.
    QSignalSpy interval(frame, &TSettingsFrame::CMAskIntervalChanged);
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_FALSE(frame->btnSave->isEnabled());
    EXPECT_FALSE(frame->btnUndo->isEnabled());
    ASSERT_EQ(interval.size(), 1);
    EXPECT_EQ(interval.at(0).at(0).toInt(), 90000);
    EXPECT_FALSE(Asked(QStringLiteral("okcancel"))) << "no restart without a new data folder";
    EXPECT_EQ(settings->PrintBanner.size(), QSize(300, 60));

    // Stored: a new settings object and a new page read every value back.
    Build();
    EXPECT_EQ(settings->LogsPerGroupBufferLimit, 25);
    EXPECT_TRUE(settings->OmitSamplesMode);
    EXPECT_EQ(settings->DataDisplayStyle, 3);
    EXPECT_EQ(settings->MaxMeasShow, 12340);
    EXPECT_EQ(settings->TCPDefaultDomain, QStringLiteral("plant.local"));
    EXPECT_EQ(settings->TCPFirstIP, QStringLiteral("10.1.2.1"));
    EXPECT_EQ(settings->TCPDefaultPort, 8080);
    EXPECT_EQ(settings->CMAskIntervalMS, 90000);
    EXPECT_EQ(settings->PrintBannerPath, banner);
    EXPECT_EQ(frame->seLogsPerGroupBufferLimit->value(), 25);
    EXPECT_TRUE(frame->gbOmitSamplesMode->isChecked());
    EXPECT_EQ(frame->cbDisplayStyle->currentIndex(), 3);
    EXPECT_EQ(frame->seMaxMeasShow->value(), 12340);
    EXPECT_EQ(frame->edtipTCPFirstIP->Text(), QStringLiteral("10.1.2.1"));
    EXPECT_EQ(frame->edtTCPDefaultPort->text(), QStringLiteral("8080"));
    EXPECT_EQ(frame->dtpSetCMAskDevices->time(), QTime(0, 1, 30));
    EXPECT_FALSE(frame->imgPrintBanner->pixmap().isNull());

    // Saving again without a change of the interval does not disturb the poller.
    frame->edtTCPDefaultDomain->setText(QStringLiteral("other.local"));
    // A new spy is needed because Build replaced the page the first one was watching.
    QSignalSpy again(frame, &TSettingsFrame::CMAskIntervalChanged);
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_TRUE(again.isEmpty());
}

TEST_F(SettingsFrameTest, UndoAndDefaultTouchOnlyTheControlsUntilSaved)
{
    // Values that differ from the defaults are stored first. Otherwise going back to the stored
    // values and going back to the defaults would look the same.
    settings->MaxMeasShow = 2500;
    settings->TCPDefaultPort = 81;
    settings->SaveSettings();
    // The settings were changed behind the page's back, so the controls have to be filled again
    // before the test edits them.
    frame->PageShown();
    const QMap<QString, QString> stored = Texts(*settings);

    frame->seMaxMeasShow->setValue(5550);
    frame->btnUndoClick();
    EXPECT_EQ(frame->seMaxMeasShow->value(), 2500);
    EXPECT_FALSE(frame->btnSave->isEnabled());
    EXPECT_FALSE(frame->btnUndo->isEnabled());

    // The temporary QSettings object writes its value to the file when it is destroyed at the end
    // of this statement, so it is there when Default is pressed.
    QSettings(RegistryFile(), QSettings::IniFormat).setValue(QStringLiteral("InstLang"), QStringLiteral("hu"));
    frame->btnDefaultClick();
    EXPECT_EQ(frame->seMaxMeasShow->value(), 40000);
    EXPECT_EQ(frame->edtTCPDefaultPort->text(), QStringLiteral("80"));
    EXPECT_EQ(frame->dtpSetCMAskDevices->time(), QTime(0, 0, 15));
    EXPECT_EQ(frame->cbLang->currentIndex(), 7) << "the installer's language";
    EXPECT_TRUE(frame->btnSave->isEnabled());
    EXPECT_TRUE(frame->btnUndo->isEnabled());
    EXPECT_EQ(Texts(*settings), stored) << "nothing takes effect before Save";

    // Undo after Default returns to the stored values, 2500 and port 81, and not to the defaults
    // just shown.
    frame->btnUndoClick();
    EXPECT_EQ(frame->seMaxMeasShow->value(), 2500);
    EXPECT_EQ(frame->edtTCPDefaultPort->text(), QStringLiteral("81"));
    EXPECT_EQ(frame->cbLang->currentIndex(), 0);
    EXPECT_EQ(Texts(*settings), stored);

    // Default, then Save stores the defaults (the language switches with them).
    frame->btnDefaultClick();
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->MaxMeasShow, 40000);
    EXPECT_EQ(settings->Lang, QStringLiteral("hu"));
    // Read through a new object, which proves that the default port reached the file.
    EXPECT_EQ(MakeSettings()->TCPDefaultPort, 80);
}

TEST_F(SettingsFrameTest, DisplayLimitIsClampedWhenLeftAndBeforeSaving)
{
    // The field's tab must be on top, since a hidden widget cannot take the focus.
    frame->ShowTab(1);
    Type(frame->seMaxMeasShow, QStringLiteral("5"));
    QTest::keyClick(frame->seMaxMeasShow, Qt::Key_Tab);  // leaving the field
    EXPECT_FALSE(frame->seMaxMeasShow->hasFocus());
    EXPECT_EQ(frame->seMaxMeasShow->value(), 10);

    // Typed and saved without leaving the field.
    Type(frame->seMaxMeasShow, QStringLiteral("7"));
    // Calling the handler directly does not move the focus, so nothing has corrected the typed 7
    // yet. The save itself has to raise it to 10 and show that in the field.
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->MaxMeasShow, 10);
    EXPECT_EQ(frame->seMaxMeasShow->value(), 10);

    // Beyond the maximum nothing more is typed; with "test" the maximum is higher.
    Type(frame->seMaxMeasShow, QStringLiteral("1000000"));
    QTest::keyClick(frame->seMaxMeasShow, Qt::Key_Tab);
    EXPECT_LE(frame->seMaxMeasShow->value(), 100000);
    // The limit depends on the command line, so the window is built again with the switch. From
    // here on frame is the new page.
    Build({QStringLiteral("/test")});
    EXPECT_EQ(frame->seMaxMeasShow->maximum(), 9999999);
    Type(frame->seMaxMeasShow, QStringLiteral("2000000"));
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->MaxMeasShow, 2000000);

    // Page Up takes the large step.
    frame->seMaxMeasShow->setValue(1000);
    frame->seMaxMeasShow->setFocus();
    QTest::keyClick(frame->seMaxMeasShow, Qt::Key_PageUp);
    EXPECT_EQ(frame->seMaxMeasShow->value(), 2000);
}

TEST_F(SettingsFrameTest, DigitsOnlyFieldsTakeKeypadDigitsAndSwallowTheRest)
{
    frame->ShowTab(2);
    QLineEdit* port = frame->edtTCPDefaultPort;
    port->setFocus();
    port->selectAll();
    // The content is selected, so the first 8 replaces it. X, minus and space are swallowed, then
    // 1 and 8 follow, which gives "818".
    QTest::keyClick(port, Qt::Key_8, Qt::KeypadModifier);
    QTest::keyClick(port, Qt::Key_X);
    QTest::keyClick(port, Qt::Key_Minus);
    QTest::keyClick(port, Qt::Key_Space);
    QTest::keyClick(port, Qt::Key_1);
    QTest::keyClick(port, Qt::Key_8, Qt::KeypadModifier);
    EXPECT_EQ(port->text(), QStringLiteral("818"));
    // Navigation and editing keys must still get through the digit filter: Left puts the cursor
    // before the last 8, and Backspace removes the 1, leaving "88".
    QTest::keyClick(port, Qt::Key_Left);
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), QStringLiteral("88"));

    frame->ShowTab(0);
    QSpinBox* cache = frame->seLogsPerGroupBufferLimit;
    // Empty text only focuses and selects the field. The keypad 4 then replaces the content, E is
    // swallowed and 2 is added, which makes 42.
    Type(cache, QString());
    QTest::keyClick(cache, Qt::Key_4, Qt::KeypadModifier);
    QTest::keyClick(cache, Qt::Key_E);
    QTest::keyClick(cache, Qt::Key_2, Qt::KeypadModifier);
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->LogsPerGroupBufferLimit, 42);
    EXPECT_EQ(settings->TCPDefaultPort, 88);

    // The address field: digits, a dot or three digits move on.
    frame->ShowTab(2);
    QLineEdit* first = frame->edtipTCPFirstIP->Part(0);
    first->setFocus();
    first->selectAll();
    // The focused widget is looked up once per call, so each group goes to the part that has the
    // focus when the call starts. The third digit of 192 moves on by itself. After 168 the focus
    // has already moved, and the dot that follows must not skip another part. In "5x." the x is
    // swallowed and the dot moves on.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("192"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("168."));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5x."));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(frame->edtipTCPFirstIP->Text(), QStringLiteral("192.168.5.7"));
    EXPECT_TRUE(frame->btnSave->isEnabled());
}

TEST_F(SettingsFrameTest, ARefusedSaveChangesNothing)
{
    // Three valid edits are made beside the bad port. If a save applied any of them before
    // checking the port, the comparison with this snapshot would fail.
    const QMap<QString, QString> before = Texts(*settings);
    frame->seMaxMeasShow->setValue(1230);
    frame->cbLang->setCurrentIndex(1);
    frame->dtpSetCMAskDevices->setTime(QTime(0, 2, 0));
    // An empty field, a number below the range and one above the highest TCP port, 65535.
    for (const QString& port : {QString(), QStringLiteral("0"), QStringLiteral("70000")}) {
        prompt.calls.clear();
        // Moves away from the port's tab, so index 2 at the end of the round proves that the
        // refused save brought it to the front.
        frame->ShowTab(0);
        frame->edtTCPDefaultPort->setText(port);
        QSignalSpy interval(frame, &TSettingsFrame::CMAskIntervalChanged);
        EXPECT_FALSE(frame->btnSaveClick()) << port.toStdString();
        ASSERT_EQ(prompt.calls.size(), 1);
        EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("message"));
        EXPECT_EQ(Texts(*settings), before);
        // 40000 is the default, so the edited 1230 did not reach the file.
        EXPECT_EQ(MakeSettings()->MaxMeasShow, 40000) << "nothing stored";
        EXPECT_TRUE(interval.isEmpty());
        EXPECT_TRUE(frame->btnSave->isEnabled()) << "the edits stay for a second try";
        EXPECT_EQ(frame->pgcSettings->currentIndex(), 2) << "the port is shown";
        EXPECT_EQ(form->actFileExit->text(), QStringLiteral("Exit")) << "no language switch";
    }
}

TEST_F(SettingsFrameTest, IntervalRulesWithAndWithoutShortPolling)
{
    // Without "hsp" the time is rounded to whole seconds: 700 ms becomes 1000 and 400 ms becomes
    // 0, while 1:02:03 is 3600 + 120 + 3 seconds, or 3723000 ms. With "hsp" milliseconds are kept.
    // The last case must leave a short interval in the registry file, because the check after the
    // loop reads it.
    struct Case {
        bool hsp;
        QTime entered;
        int stored;
    } cases[] = {
        {false, QTime(0, 0, 0, 700), 1000}, {false, QTime(0, 0, 0, 400), 0},    {false, QTime(0, 0, 0, 0), 0},
        {false, QTime(1, 2, 3), 3723000},   {true, QTime(0, 0, 0, 400), 400},   {true, QTime(0, 0, 1, 250), 1250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered.toString(QStringLiteral("HH:mm:ss.zzz")).toStdString() + (c.hsp ? " hsp" : ""));
        // The registry file carries over from case to case, so each round starts with the value
        // the previous one stored and then overwrites it.
        Build(c.hsp ? QStringList{QStringLiteral("/hsp")} : QStringList{});
        EXPECT_EQ(frame->dtpSetCMAskDevices->displayFormat().contains(QStringLiteral("zzz")), c.hsp);
        frame->dtpSetCMAskDevices->setTime(c.entered);
        ASSERT_TRUE(frame->btnSaveClick());
        EXPECT_EQ(settings->CMAskIntervalMS, c.stored);
    }
    // A short interval stored earlier reads back as 3000 ms without "hsp".
    Build();
    EXPECT_EQ(frame->dtpSetCMAskDevices->time(), QTime(0, 0, 3));
}

TEST_F(SettingsFrameTest, DataFolderChangeAsksForTheRestartAndRestartsIntoIt)
{
    // The device is written to the data folder before the window is built again, so that the new
    // window finds it in its list.
    TDeviceFolderBuilder dev(Bases(), QStringLiteral("1001"));
    dev.Register();
    Build();
    form->ProgramArguments = {QStringLiteral("/m"), QStringLiteral("--ini"), RegistryFile()};
    QStringList started;
    bool lockReleased = false;
    // Records the arguments and reports success instead of starting a second program from the
    // test.
    form->StartProcess = [&](const QString&, const QStringList& a) {
        started = a;
        return true;
    };
    form->ReleaseInstanceLock = [&] { lockReleased = true; };

    // Saving a new language alone never asks.
    frame->cbLang->setCurrentIndex(4);
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_FALSE(Asked(QStringLiteral("okcancel")));
    // Back to English, because the dialog title and the restart question are compared with their
    // English texts below.
    frame->cbLang->setCurrentIndex(0);
    ASSERT_TRUE(frame->btnSaveClick());

    const QString other = dir.file(QStringLiteral("other"));
    QString offered;
    frame->ChooseFolder = [&](const QString& title, const QString& start) {
        EXPECT_EQ(title, QStringLiteral("Choosing the root folder for the databases"));
        offered = start;
        return other;
    };
    frame->btnBasesDirClick();
    // The dialog opens at the current root folder, again without the "bases" part.
    EXPECT_EQ(offered, QDir::cleanPath(m_prog));
    EXPECT_EQ(frame->fldedtBasesDir->text(), QDir::toNativeSeparators(other));
    EXPECT_TRUE(frame->btnSave->isEnabled());

    // Cancel: stored for the next start, the program goes on.
    prompt.calls.clear();
    prompt.answers = {IUserPrompt::Answer::Cancel};
    ASSERT_TRUE(frame->btnSaveClick());
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, QStringLiteral("okcancel"));
    EXPECT_EQ(prompt.calls[0].text, QStringLiteral("The program requires a restart. Click OK to do it now."));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(frame->fldedtBasesDir->text(), QDir::toNativeSeparators(other)) << "shows the folder again";
    // The settings add "bases" to the chosen root. The folder and its main.db exist even though
    // the restart was refused, so the next start finds them.
    EXPECT_EQ(MakeSettings()->BasesDir, other + QStringLiteral("/bases"));
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/bases/main.db")));

    // Back to the first folder while a device downloads: OK, then the download question; No keeps
    // the program running, Yes restarts it with the same arguments.
    form->Devices()->FindBySerial(QStringLiteral("1001"))->SetDownloading(true);
    frame->ChooseFolder = [&](const QString&, const QString&) { return m_prog; };
    frame->btnBasesDirClick();
    prompt.calls.clear();
    prompt.answers = {IUserPrompt::Answer::Ok, IUserPrompt::Answer::No};
    // The save succeeds even when the user then refuses the restart, since the two are separate
    // decisions.
    ASSERT_TRUE(frame->btnSaveClick());
    ASSERT_EQ(prompt.calls.size(), 2);
    EXPECT_EQ(prompt.calls[1].kind, QStringLiteral("yesno"));
    // No is the default button, so pressing Enter without reading does not break off the download.
    EXPECT_TRUE(prompt.calls[1].defaultNo);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(form->RestartPending());

    // The save answered with No has stored the first folder, so choosing the other one again is a
    // real change and asks once more.
    frame->ChooseFolder = [&](const QString&, const QString&) { return other; };
    frame->btnBasesDirClick();
    prompt.answers = {IUserPrompt::Answer::Ok, IUserPrompt::Answer::Yes};
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_TRUE(lockReleased);
    // The inner parentheses are needed: without them the preprocessor would split the braced list
    // at its commas into extra macro arguments.
    EXPECT_EQ(started, (QStringList{QStringLiteral("/m"), QStringLiteral("--ini"), RegistryFile()}));
    EXPECT_TRUE(form->RestartPending());
    EXPECT_EQ(MakeSettings()->BasesDir, other + QStringLiteral("/bases"));
    // Clears the mark so that TearDown does not close a window with a download still running.
    form->Devices()->FindBySerial(QStringLiteral("1001"))->SetDownloading(false);
}

TEST_F(SettingsFrameTest, DataFolderGivenOnTheCommandLineIsNotChanged)
{
    // Build cannot pass a data folder override, so its steps are repeated here in the same order:
    // page pointer, window, then settings.
    frame = nullptr;
    form.reset();
    TAppSettingsOptions o;
    o.registryFile = RegistryFile();
    // Ends in "bases" like a stored data folder, so the page is expected to show only "given".
    o.dataDirOverride = dir.file(QStringLiteral("given/bases"));
    o.arguments = QStringList{};
    settings = std::make_unique<TAppSettings>(o);
    form = std::make_unique<TMainForm>(*settings, &prompt);
    frame = TSettingsFrame::AttachTo(*form, &prompt);
    bool asked = false;
    frame->ChooseFolder = [&](const QString&, const QString&) {
        asked = true;
        return dir.file(QStringLiteral("elsewhere"));
    };
    frame->btnBasesDirClick();
    // The chooser must not even open. The user gets one message naming the --data option instead,
    // and the field keeps its folder.
    EXPECT_FALSE(asked);
    EXPECT_EQ(frame->fldedtBasesDir->text(), QDir::toNativeSeparators(dir.file(QStringLiteral("given"))));
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_TRUE(prompt.calls[0].text.contains(QStringLiteral("--data")));
}

TEST_F(SettingsFrameTest, LanguageSwitchRetranslatesEveryOpenWindowAtOnce)
{
    // The row exists before the switch, so the test can check that rows already in the log are
    // translated too, not only the header.
    AddEventLogEntry(nullptr, QStringLiteral("before the switch"), elcInformation);
    ASSERT_GT(form->treeLog->topLevelItemCount(), 0);
    auto* report = form->findChild<TReportFrame*>();
    ASSERT_TRUE(report);
    // Owned by the main window and deleted with it. It can be reached both as a child of that
    // window and as a window of its own, yet must be told only once per switch.
    auto* owned = new TCountingDialog(form.get());  // a dialog open over the main window
    owned->show();
    // Has no parent, so a retranslation that only walked down from the main window would miss it.
    TCountingDialog loose;  // a window of its own
    loose.show();

    frame->cbLang->setCurrentIndex(1);  // Polish
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->Lang, QStringLiteral("pl"));
    EXPECT_FALSE(settings->LangChanged) << "cleared after retranslating";
    EXPECT_EQ(form->treeLog->headerItem()->text(0), QStringLiteral("Czas"));
    // Column 1 shows the kind of the entry, which was written as "Information" and has to follow
    // the language.
    EXPECT_EQ(form->treeLog->topLevelItem(0)->text(1), QStringLiteral("Informacja"));
    EXPECT_EQ(form->LeftMenuButton(QStringLiteral("ConfSettings"))->text(), QStringLiteral("Ustawienia"));
    EXPECT_EQ(report->pnlMeasFilter->Caption(), QStringLiteral("Filtrowanie danych"));
    EXPECT_EQ(frame->btnSave->text(), QStringLiteral("Zapisz"));
    EXPECT_EQ(frame->cbLang->itemText(1), QStringLiteral("Polski"));
    EXPECT_EQ(frame->cbLang->currentIndex(), 1);
    EXPECT_EQ(owned->retranslated, 1);
    EXPECT_EQ(loose.retranslated, 1);
    // Translated inside the event, so this fails if windows are told before the catalogue is
    // changed.
    EXPECT_EQ(loose.caption, QStringLiteral("Czas"));
    EXPECT_EQ(MakeSettings()->Lang, QStringLiteral("pl"));

    frame->cbLang->setCurrentIndex(0);
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(form->treeLog->headerItem()->text(0), QStringLiteral("Time"));
    EXPECT_EQ(form->treeLog->topLevelItem(0)->text(1), QStringLiteral("Information"));
    EXPECT_EQ(form->LeftMenuButton(QStringLiteral("ConfSettings"))->text(), QStringLiteral("Settings"));
    EXPECT_EQ(report->pnlMeasFilter->Caption(), QStringLiteral("Data filtering"));
    EXPECT_EQ(frame->btnSave->text(), QStringLiteral("Save"));
    EXPECT_EQ(owned->retranslated, 2);
    EXPECT_EQ(loose.caption, QStringLiteral("Time"));
    EXPECT_FALSE(Asked(QStringLiteral("okcancel")));
}

// A switch to each language at run time leaves no English text in the main window that the
// language translates, and the way back restores every English text.
TEST_F(SettingsFrameTest, EveryLanguageLeavesNoEnglishBehindInTheMainWindow)
{
    // The reference for both directions: texts that should disappear in another language and texts
    // that should return with English.
    const QSet<QString> english = WindowTexts();
    // Guards against an empty or tiny collection, with which the loops below would pass without
    // checking anything.
    ASSERT_GT(english.size(), 50);
    // Entry 0 is English, so the loop starts with the first other language.
    for (int i = 1; i < frame->cbLang->count(); ++i) {
        frame->cbLang->setCurrentIndex(i);
        ASSERT_TRUE(frame->btnSaveClick());
        SCOPED_TRACE(settings->Lang.toStdString());
        ASSERT_EQ(CurrentCatalogue(), settings->Lang);
        QStringList left;
        const QSet<QString> shown = WindowTexts();
        // A text counts as left behind only if the current catalogue gives something different for
        // it. Words that are the same in both languages, and texts without a translation, are not
        // reported.
        for (const QString& t : english)
            if (_(t.toUtf8().constData()) != t && shown.contains(t))
                left << t;
        // A QSet has no fixed order, so sorting keeps the failure message the same from run to
        // run.
        left.sort();
        EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(" | ")).toStdString();
        frame->cbLang->setCurrentIndex(0);
        ASSERT_TRUE(frame->btnSaveClick());
        const QSet<QString> back = WindowTexts();
        // The two differences are checked separately: the first lists texts that were not there at
        // the start, such as a leftover translation, the second lists English texts that did not
        // return. Joined strings are compared so that a failure prints the texts.
        EXPECT_EQ(QStringList((back - english).values()).join(QStringLiteral(" | ")).toStdString(), "") << "not English";
        EXPECT_EQ(QStringList((english - back).values()).join(QStringLiteral(" | ")).toStdString(), "") << "missing";
    }
}

// The device settings page and a graph window of its own, showing a log, follow the switch too.
TEST_F(SettingsFrameTest, LanguageSwitchRetranslatesTheDevicePageAndAnOpenGraphWindow)
{
    // The log and the device are on disk before Build, which also installs the device page here.
    TDeviceFolderBuilder dev(Bases(), QStringLiteral("1001"));
    const TBuiltLog built = dev.AddLog(TLogLayout());
    dev.Register();
    Build({}, true);
    ASSERT_NE(devFrame, nullptr);
    // The log belongs to the device list of the current window, so this pointer must not be used
    // after another Build.
    TGroupLog* log = form->Devices()->FindBySerial(QStringLiteral("1001"))->Groups()->Find(1)->Logs()->Find(built.name);
    ASSERT_NE(log, nullptr);
    // Selecting the log in the report tree and then generating the report is what puts it into the
    // main graph.
    form->treeRepDevices->setCurrentIndex(form->VisDevLists()->RepOperator()->ItemOf(log)->index());
    form->findChild<TReportFrame*>()->actGenerateDBGridExecute();
    TGraphForm* graph = form->MainGraph();
    ASSERT_EQ(graph->LogData().Log(), log);
    // Makes the graph a window of its own, so the switch has to reach it outside the main window.
    graph->Undock(QPoint(300, 300));
    ASSERT_TRUE(graph->isWindow());
    ASSERT_TRUE(graph->isVisible());
    // The device page shows the device.
    form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("ConfDevices")));
    // A device is selected so that the page holds real content when it is retranslated while out
    // of view.
    ASSERT_TRUE(form->VisDevLists()->DevOperator()->SelectItem(log->ParentGroup()->ParentDevice()));
    form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("ConfSettings")));

    frame->cbLang->setCurrentIndex(1);  // Polish
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(devFrame->btnSave->text(), QStringLiteral("Zapisz"));
    EXPECT_EQ(devFrame->chbDevNetCurrMeas->text(), QString::fromUtf8("Bieżące pomiary"));
    EXPECT_EQ(devFrame->grpDevNetSettings->title(), QStringLiteral("Ustawienia"));
    EXPECT_EQ(graph->btnPrintGraph->toolTip(), QStringLiteral("Drukuj wykres..."));
    // Retranslating may change only texts: it must not rebuild the graph or drop the data it
    // shows.
    EXPECT_EQ(graph->LogData().Log(), log) << "the graph keeps its log";

    frame->cbLang->setCurrentIndex(0);
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(devFrame->btnSave->text(), QStringLiteral("Save"));
    EXPECT_EQ(devFrame->chbDevNetCurrMeas->text(), QStringLiteral("Current measurements"));
    EXPECT_EQ(graph->btnPrintGraph->toolTip(), QStringLiteral("Print Graph..."));
    // Returns the graph to the main window before TearDown destroys that window.
    graph->DockIntoMain();
}

TEST_F(SettingsFrameTest, BannerOpenDeleteAndAFileThatDoesNotLoad)
{
    const QString wide = Picture("wide.png", QSize(400, 100));
    const QString tall = Picture("tall.bmp", QSize(60, 240));
    const QString broken = dir.file(QStringLiteral("broken.jpg"));
    {
        // The inner block closes the file, so the text is written out before the page tries to
        // load it as a picture.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
    }
    // The chooser captures both variables by reference, so assigning chosen decides what the next
    // click picks, and filter shows what the page asked for.
    QString chosen;
    QString filter;
    frame->ChoosePicture = [&](const QString&, const QString&, const QString& f) {
        filter = f;
        return chosen;
    };
    chosen = tall;
    frame->btnPrintPictureDlgClick();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("All (*.png *.bmp *.jpg *.jpeg);;"))) << filter.toStdString();
    const QPixmap preview = frame->imgPrintBanner->pixmap();
    ASSERT_FALSE(preview.isNull());
    // The file is 60 wide and 240 high, so a preview wider than it is high must have been turned.
    EXPECT_GT(preview.width(), preview.height()) << "a tall banner lies on its side, as printed";
    EXPECT_EQ(frame->lblPrintBannerPath->text(), QDir::toNativeSeparators(tall));

    chosen = broken;
    frame->btnPrintPictureDlgClick();
    // The picture that fails to load gives exactly one message with its path, and the earlier
    // banner stays in place for the save that follows.
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_TRUE(prompt.calls[0].text.contains(QDir::toNativeSeparators(broken)));
    EXPECT_EQ(frame->lblPrintBannerPath->text(), QDir::toNativeSeparators(tall)) << "the banner stays";
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->PrintBannerPath, tall);
    // The settings keep the picture as it is in the file, 60 by 240. Only the preview is turned.
    EXPECT_EQ(settings->PrintBanner.size(), QSize(60, 240));

    chosen = wide;
    frame->btnPrintPictureDlgClick();
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->PrintBanner.size(), QSize(400, 100));

    // Delete Banner from the keyboard.
    frame->ShowTab(4);
    frame->imgPrintBanner->setFocus();
    QTest::keyClick(frame->imgPrintBanner, Qt::Key_Delete);
    EXPECT_TRUE(frame->lblPrintBannerPath->text().isEmpty());
    EXPECT_TRUE(frame->imgPrintBanner->pixmap().isNull());
    // Deleting is an edit like any other: the stored banner remains until Save.
    EXPECT_TRUE(frame->btnSave->isEnabled());
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_TRUE(settings->PrintBannerPath.isEmpty());
    EXPECT_TRUE(settings->PrintBanner.isNull());
    EXPECT_TRUE(MakeSettings()->PrintBannerPath.isEmpty());
}

TEST_F(SettingsFrameTest, EditsSurviveTabSwitchesAndThePageFollowsTheReportButton)
{
    frame->ShowTab(1);
    frame->gbOmitSamplesMode->setChecked(true);
    frame->cbDisplayStyle->setCurrentIndex(2);
    frame->ShowTab(3);
    // A change on another tab in between makes sure that visiting tabs neither refills nor resets
    // the controls edited before.
    frame->cbbSetCMAvgCalcMethod->setCurrentIndex(0);
    frame->ShowTab(0);
    frame->ShowTab(1);
    EXPECT_EQ(frame->cbDisplayStyle->currentIndex(), 2) << "an edit is kept until saved or undone";
    ASSERT_TRUE(frame->btnSaveClick());
    EXPECT_EQ(settings->DataDisplayStyle, 2);

    // The report page's thinning menu changes the settings; the page shows it at once.
    auto* report = form->findChild<TReportFrame*>();
    ASSERT_TRUE(report);
    // The menu entry changes the settings directly, so the page must show style 4 without marking
    // it as an unsaved edit.
    report->mnuiOmitSamplesModeClick(4);
    EXPECT_EQ(frame->cbDisplayStyle->currentIndex(), 4);
    EXPECT_TRUE(frame->gbOmitSamplesMode->isChecked());
    EXPECT_FALSE(frame->btnSave->isEnabled());

    // Leaving the page drops unsaved edits: it shows the settings again when it comes back.
    frame->seMaxMeasShow->setValue(777);
    form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("RepLogs")));
    form->btnLMenuClick(form->LeftMenuButton(QStringLiteral("ConfSettings")));
    EXPECT_EQ(frame->seMaxMeasShow->value(), settings->MaxMeasShow);
    EXPECT_FALSE(frame->btnSave->isEnabled());
}

TEST(LanguageFlags, EveryLanguageHasAFlagOfItsOwn)
{
    // Holds one picture per language in the order of LangCodes, so an index into this list also
    // names the language in the failure message. Each new flag is compared with those before it,
    // which covers every pair once.
    QList<QImage> flags;
    for (const QString& code : TAppSettings::LangCodes()) {
        const QImage flag = LanguageFlag(code, QSize(22, 15)).toImage();
        ASSERT_EQ(flag.size(), QSize(22, 15));
        for (int i = 0; i < flags.size(); ++i)
            EXPECT_NE(flag, flags.at(i)) << code.toStdString() << " looks like " << TAppSettings::LangCodes().at(i).toStdString();
        flags << flag;
    }
    EXPECT_FALSE(LanguageFlagIcon(QStringLiteral("pl")).isNull());
}
