/*
 * Imports an exported folder from the console by giving TDataImport a prompt and a host that need
 * no window. The arguments are parsed first, then the settings are opened and copied into the
 * import options, and Run() does the whole import in one call. Messages, copier details and
 * event-log errors reach the console while it runs. The outcome becomes the exit code: 0 for an
 * import without errors or with nothing new, 1 for other outcomes, 2 for wrong usage.
 */
#include "cli/CliCommand.h"
#include "cli/CliSettings.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/UserPrompt.h"
#include "import/DataImport.h"
#include "import/FileCopierU.h"

// corvanectl import FOLDER [--yes]     imports a folder a recorder exported (database or raw
//                                      form) into the data folder; --yes also takes log folders
//                                      missing from the export's list. The switches -ac (every
//                                      part compared) and -pc (parallel conversion) apply.
namespace {
constexpr const char* kUsage = "import FOLDER [--yes] [-ac]";

// Messages go to the console; the one question is answered by --yes.
class TConsolePrompt : public IUserPrompt {
public:
    explicit TConsolePrompt(bool yes) : m_yes(yes) {}
    void ShowMessage(const QString&, const QString& text, Icon icon) override
    {
        // The pair "\n\r" is reduced to a newline, so that no stray carriage return reaches the
        // terminal or a redirected file.
        const QString line = QString(text).replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
        if (icon == Icon::Error || icon == Icon::Warning)
            CliErr(line);
        else
            CliOut(line);
    }
    // Never waits for input. The question and the answer given are both printed, so the output
    // shows what was decided and how to change it.
    Answer AskYesNo(const QString&, const QString& text, Icon, bool) override
    {
        CliOut(QString(text).replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
        CliOut(m_yes ? QStringLiteral("-> yes (--yes)") : QStringLiteral("-> no (give --yes to import them)"));
        return m_yes ? Answer::Yes : Answer::No;
    }
    // The same flag decides here: without --yes the step is cancelled.
    Answer AskOkCancel(const QString&, const QString& text, Icon) override
    {
        CliOut(text);
        return m_yes ? Answer::Ok : Answer::Cancel;
    }

private:
    bool m_yes;
};

// Keeps its own device list, read from the data folder the import works on. The count is that of
// the last load, so it changes only after ReloadDeviceLists().
class TConsoleHost : public IImportHost {
public:
    explicit TConsoleHost(const QString& basesDir) : m_devices(basesDir) { m_devices.LoadFromMainDB(0); }
    int ConfiguredDeviceCount() override { return m_devices.Count(); }
    void ReloadDeviceLists() override { m_devices.LoadFromMainDB(0); }
    void FileCopierStarted(TFileCopier* copier) override
    {
        // The copier is also the context object, so the connection ends with it and the captured
        // pointer is not used after its destruction.
        QObject::connect(copier, &TFileCopier::DetailAdded, copier, [copier](int row) {
            CliOut(copier->View().Details.value(row).join(QLatin1Char('\t')));
        });
    }

private:
    TDevices m_devices;
};

// Errors of the event log reach the console too.
class TErrorEcho : public IEventLogObserver {
public:
    TErrorEcho() { AddEventLogObserver(this); }
    ~TErrorEcho() override { RemoveEventLogObserver(this); }
    void EventLogEntryAdded(const TEventLogEntry& e) override
    {
        // Entries of other categories are dropped, which leaves stderr to warnings and errors.
        if (e.Category == elcError || e.Category == elcCriticalError)
            CliErr(e.Description);
    }
};

TCliCommand importCommand("import", kUsage, [](const TCliContext& ctx) {
    QString folder;
    bool yes = false;
    // The first argument that is neither a switch nor starts with "--" is the folder; a second
    // one, or an unknown "--" option, is a usage error. The program switches must be skipped
    // before that test, because "-ac" has a single dash and would pass as the folder.
    for (const QString& a : ctx.args) {
        if (a == QLatin1String("--yes"))
            yes = true;
        else if (a.compare(QLatin1String("-ac"), Qt::CaseInsensitive) == 0 ||
                 a.compare(QLatin1String("/ac"), Qt::CaseInsensitive) == 0 ||
                 a.compare(QLatin1String("-pc"), Qt::CaseInsensitive) == 0 ||
                 a.compare(QLatin1String("/pc"), Qt::CaseInsensitive) == 0)
            continue;  // program switches, read by the settings
        else if (folder.isEmpty() && !a.startsWith(QLatin1String("--")))
            folder = a;
        else {
            CliErr(QStringLiteral("usage: corvanectl [--data DIR] %1").arg(QLatin1String(kUsage)));
            return 2;
        }
    }
    if (folder.isEmpty()) {
        CliErr(QStringLiteral("usage: corvanectl [--data DIR] %1").arg(QLatin1String(kUsage)));
        return 2;
    }
    auto settings = OpenSettingsForCli(ctx);
    TImportOptions options;
    options.BasesDir = settings->BasesDir;
    options.AllParts = settings->SwitchAC;
    options.ParallelConversion = settings->SwitchPC;
    // The prompt, host and echo are declared before the import, so they outlive it. The echo must
    // also be registered before Run() for errors during the import to be shown.
    TConsolePrompt prompt(yes);
    TConsoleHost host(settings->BasesDir);
    TErrorEcho echo;
    TDataImport import(options, prompt, host);
    const TImportResult r = import.Run(folder);
    switch (r.Outcome) {
    case TImportResult::Imported:
        // A partly failed import still prints its totals: 12 files, 2 databases and one failed log
        // give "12 file(s) copied, 2 database(s) merged, with errors" and exit code 1. Skipped
        // logs count as errors as well.
        CliOut(QStringLiteral("imported %1: %2 file(s) copied, %3 database(s) merged%4")
                   .arg(r.SerialNo)
                   .arg(r.Copied.size())
                   .arg(r.Merged.size())
                   .arg(r.FailedConversions.isEmpty() && r.FailedLogs.isEmpty() && r.SkippedLogs.isEmpty()
                            ? QString()
                            : QStringLiteral(", with errors")));
        return r.FailedConversions.isEmpty() && r.FailedLogs.isEmpty() && r.SkippedLogs.isEmpty() ? 0 : 1;
    case TImportResult::NoNewData:
        return 0;
    // Nothing is printed for the other outcomes; any explanation has already come through the
    // prompt or the echo.
    default:
        return 1;
    }
});
}  // namespace
