/*
 * Runs the program from the command line to the exit code: lock, settings, language, splash, main
 * window with its pages, event loop, then the same things taken down. The order matters because
 * later steps use what earlier ones made. The prompt, the lock and the settings are locals of
 * RunCorvane that the window and its callbacks refer to, so the window is deleted before that
 * function returns. Failing to get the lock or to construct the settings ends the start; an error
 * while loading the settings is shown and the start goes on.
 */
#include "ui/StartupU.h"
#include "core/AppSettingsU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "storage/DataModule.h"
#include "ui/MainFrm.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsFra.h"
#include "ui/SplashU.h"
#include "ui/comm/CommWindows.h"
#include "ui/comm/CurrMeasFrame.h"
#include "ui/graphs/MainGraph.h"
#include "ui/web/AppletsFra.h"
#include "ui/devsettings/DevSettingsFra.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLockFile>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QStyleFactory>
#include <QScreen>
#include <QTimer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <ctime>

const char* const RestartMarkerVariable = "CORVANE_RESTART";

QString InstanceLockPath()
{
    // The user's own runtime folder: a lock in the shared temporary folder would let one
    // user's program keep every other user's from starting.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("Corvane"));
}

bool AcquireInstanceLock(QLockFile& lock, const QStringList& arguments, QString* error)
{
    // With this switch the lock file is not touched at all, so such an instance does not keep
    // others from starting either.
    if (TAppSettings::ArgumentsHaveSwitch(arguments, QStringLiteral("m")))
        return true;
    // A restarting instance hands its lock over once this process has started: wait for it.
    const bool restarted = qEnvironmentVariableIsSet(RestartMarkerVariable);
    // Environment variables are inherited: left set, the marker would make processes started from
    // here wait as if they were restarts too.
    qunsetenv(RestartMarkerVariable);
    // A lock left by a crashed instance is recognised by its dead process and taken over.
    if (lock.tryLock(restarted ? 30000 : 0))
        return true;
    // LockFailedError means another process holds the lock. It leaves *error empty, and the caller
    // tells the two failures apart by that.
    if (error && lock.error() != QLockFile::LockFailedError)
        *error = QString(_("The single-instance lock \"%s\" cannot be made; check that its folder exists and is writable."))
                     .replace(QLatin1String("%s"), QDir::toNativeSeparators(lock.fileName()));
    return false;
}

void SaveSettingsAtExit(TAppSettings& settings, IUserPrompt& prompt)
{
    // Has to run while the window is still registered through SetMainForm, since its position is
    // captured here. An exception is shown and does not stop the rest of the exit sequence.
    try {
        settings.CaptureWindowPosition();
        settings.SaveSettings();
    } catch (const std::exception& e) {
        prompt.ShowMessage(ProductInfo().ProductName, QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
}

TStartupOptions ParseStartupOptions(const QStringList& arguments)
{
    TStartupOptions o;
    // An option that lacks its value at the end of the list is ignored, as are unknown arguments,
    // and a repeated option keeps its last value. ++i consumes the value, so "--page
    // --quit-after-start" opens a page of that name and does not quit. A delay that is not a
    // number becomes 0, and so does a negative one.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--data") && i + 1 < arguments.size())
            o.dataDir = arguments.at(++i);
        else if (a == QLatin1String("--screenshot") && i + 1 < arguments.size())
            o.screenshot = arguments.at(++i);
        else if (a == QLatin1String("--ini") && i + 1 < arguments.size())
            o.iniFile = arguments.at(++i);
        else if (a == QLatin1String("--page") && i + 1 < arguments.size())
            o.page = arguments.at(++i);
        else if (a == QLatin1String("--report") && i + 2 < arguments.size()) {
            // Separate statements fix the order: serial number first, then log.
            o.reportSerial = arguments.at(++i);
            o.reportLog = arguments.at(++i);
        } else if (a == QLatin1String("--screenshot-delay") && i + 1 < arguments.size())
            o.screenshotDelayMs = std::max(0, arguments.at(++i).toInt());
        else if (a == QLatin1String("--quit-after-start"))
            o.quitAfterStart = true;
    }
    return o;
}

int RunCorvane()
{
    // The application object must exist already; mid(1) drops the program's own path.
    const QStringList args = QCoreApplication::arguments().mid(1);
    const TStartupOptions opts = ParseStartupOptions(args);
    const QString product = ProductInfo().ProductName;
    QApplication::setApplicationName(product);
    QApplication::setApplicationDisplayName(product);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // 1. Random colours of new channels; the single-instance lock.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Held until this function returns; the destructor releases it on the early returns as well.
    QLockFile lock(InstanceLockPath());
    // Zero turns off expiry by age. With a time limit, a lock held through a long session could be
    // taken for a stale one.
    lock.setStaleLockTime(0);
    QString lockError;
    if (!AcquireInstanceLock(lock, args, &lockError)) {
        // A lock that cannot be made is an error (exit code 1); an instance already running is a
        // normal end (0).
        if (!lockError.isEmpty()) {
            QMessageBox::critical(nullptr, product, lockError);
            return 1;
        }
        QMessageBox::warning(nullptr, product, _("Can not run more than one instance of application."));
        return 0;
    }

    TMessageBoxPrompt prompt;
    SetUserPrompt(&prompt);
    // Declared after prompt and therefore destroyed before it, so the global pointer never
    // outlives the object on any return.
    auto resetPrompt = qScopeGuard([] { SetUserPrompt(nullptr); });

    // 2-5. Settings, first run after installation, language.
    std::unique_ptr<TAppSettings> settings;
    try {
        TAppSettingsOptions so;
        so.dataDirOverride = opts.dataDir;
        so.registryFile = opts.iniFile;
        settings = std::make_unique<TAppSettings>(so);
    } catch (const std::exception& e) {
        prompt.ShowMessage(product, QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
        return 1;
    }
    // An exception in here skips the remaining steps of this block, but the program continues with
    // the settings as they are by then.
    try {
        // A value that does not convert is named to the user; the others are loaded.
        const QStringList warnings = settings->LoadSettings();
        if (!warnings.isEmpty())
            prompt.ShowMessage(product, warnings.join(QStringLiteral("\n\n")), IUserPrompt::Icon::Warning);
        settings->LoadNoteAppearances();
        if (settings->FirstRunAfterInstall()) {
            settings->ClearFirstRunAfterInstall();
            settings->SaveSettings();
        }
    } catch (const std::exception& e) {
        prompt.ShowMessage(product, QString::fromUtf8(e.what()), IUserPrompt::Icon::Error);
    }
    // Needed before the splash and the windows, because the splash already fetches translated
    // texts in its constructor.
    settings->SelectLanguage();

    // 6. The "e" switch.
    if (settings->SwitchE)
        prompt.ShowMessage(product, QStringLiteral(":)"), IUserPrompt::Icon::Information);

    // 7. Splash, shown and painted at once.
    auto* splash = new TSplash;
    splash->lblProgramName->setVisible(true);
    splash->show();
    // The event loop is not running yet; without these two calls the splash could stay blank while
    // the window is built.
    splash->repaint();
    QCoreApplication::processEvents();
    prompt.SetParentWidget(splash);

    // 8. Data module.
    DM();

    // 9-10. Main window.
    auto* form = new TMainForm(*settings, &prompt);
    // The form becomes this object's QObject parent, so no pointer is kept and deleting the form
    // frees it.
    new TCommWindows(*form, prompt);  // downloads, device information and import
    new TAppletsFrame(*form, prompt);  // the "Web views" page
    InstallCurrMeasFrame(*form);       // current measurements
    TDevSettingsFrame::Install(*form, prompt);
    TSettingsFrame::AttachTo(*form, &prompt);  // the program settings page
    // A restart calls this to let its successor in, which waits at most 30 seconds. The captured
    // reference stays valid because the form is deleted before the lock goes.
    form->ReleaseInstanceLock = [&lock] { lock.unlock(); };
    // pos() pairs with move() and size() with resize() below, so a saved position is restored
    // without drifting by the width of the window frame.
    settings->SetMainForm(form, [form] { return QRect(form->pos(), form->size()); });
    // Stored sizes up to 200 x 150 count as unusable and leave the window's default geometry; both
    // limits must be exceeded.
    if (settings->WindowWidth > 200 && settings->WindowHeight > 150) {
        form->move(settings->WindowLeft, settings->WindowTop);
        form->resize(settings->WindowWidth, settings->WindowHeight);
    }
    // Never larger than the screen's free area (a laptop's 1366 x 768, a smaller screen now).
    if (const QScreen* screen = form->screen()) {
        const QRect free = screen->availableGeometry();
        // Only the size is limited: a stored 1920 x 1080 on a free area of 1366 x 728 becomes 1366
        // x 728, at the same position.
        form->resize(std::min(form->width(), free.width()), std::min(form->height(), free.height()));
    }
    prompt.SetParentWidget(form);
    if (!opts.screenshot.isEmpty() || opts.quitAfterStart || !opts.page.isEmpty() || !opts.reportLog.isEmpty()) {
        // After the first display (queued behind it by the show handler).
        QTimer::singleShot(0, form, [form, opts] {
            // Each zero timer runs behind events already queued. The report comes first, then the
            // page, then the picture after the delay. The form is the timers' context object, so
            // they are dropped if it is destroyed; opts is copied because the callbacks run later.
            QTimer::singleShot(0, form, [form, opts] {
                if (!opts.reportLog.isEmpty() && !GenerateReportOf(*form, opts.reportSerial, opts.reportLog))
                    fprintf(stderr, "no log %s of device %s\n", qPrintable(opts.reportLog), qPrintable(opts.reportSerial));
                if (!opts.page.isEmpty())
                    form->btnLMenuClick(form->LeftMenuButton(opts.page));
                QTimer::singleShot(opts.screenshotDelayMs, form, [form, opts] {
                    if (!opts.screenshot.isEmpty()) {
                        QCoreApplication::sendPostedEvents();  // pending layouts first
                        QCoreApplication::processEvents();
                        form->grab().save(opts.screenshot);
                        fprintf(stderr, "screenshot saved to %s\n", qPrintable(opts.screenshot));
                        if (TSplash* splash = Splash()) {  // still up for its minimum time
                            // Cuts at the last dot: "out/a.b.png" gives "out/a.b-splash.png".
                            const QString file = opts.screenshot.section(QLatin1Char('.'), 0, -2) + QStringLiteral("-splash.png");
                            splash->grab().save(file);
                            fprintf(stderr, "splash saved to %s\n", qPrintable(file));
                        }
                    }
                    if (opts.quitAfterStart) {
                        form->close();
                        // Asks the loop to end even when the splash is still open after the main
                        // window has closed.
                        QCoreApplication::quit();
                    }
                });
            });
        });
    }
    form->show();

    // 11. Main loop.
    const int rc = QApplication::exec();

    // Exit: settings saved (with the window's position) and freed, then the window goes.
    SaveSettingsAtExit(*settings, prompt);
    // Drops the callback that captured form before either object is freed.
    settings->SetMainForm(nullptr, {});
    settings.reset();
    delete form;
    // A short run can end within the splash's two seconds. It has no parent, so nothing else would
    // free it.
    if (Splash())
        delete Splash();
    return rc;
}
