#pragma once
#include "core/UserPrompt.h"
#include "import/ExportFolder.h"
#include <QString>
#include <QStringList>
#include <memory>

class TFileCopier;

// What the import needs of the program around it. The main window answers it (hourglass,
// "Please wait..." window, task window, device lists), the CLI and tests answer it otherwise.
// Main thread only.
class IImportHost {
public:
    virtual ~IImportHost() = default;
    virtual void SetBusy(bool busy) { (void)busy; }  // hourglass cursor
    // The "Please wait..." window: shown on the first step, advanced once per part, closed by
    // WaitDone().
    virtual void WaitStep() {}
    virtual void WaitDone() {}
    // The file copier is about to run; the task window shows its View() and follows
    // Changed()/DetailAdded(). The import hands the copier over in TImportResult.
    virtual void FileCopierStarted(TFileCopier* copier) { (void)copier; }
    // How many devices the configured device list holds.
    virtual int ConfiguredDeviceCount() = 0;
    // Reload the device lists and trees from the main database and the device folders.
    virtual void ReloadDeviceLists() = 0;
};

struct TImportOptions {
    QString BasesDir;                 // the data folder
    bool AllParts = false;            // switch "ac": every part is compared and taken when newer
    bool ParallelConversion = false;  // switch "pc"
    QString TempDir;                  // empty: the system temporary folder
};

struct TImportResult {
    enum TOutcome {
        Imported,          // files were copied (some may have failed: see FailedConversions/FailedLogs)
        NoNewData,         // "There is no new data to import"
        NotFound,          // "Selected directory does not exists!"
        PathTooLong,       // longer than MaxImportPathLength
        NotExport,         // no main_log file, or unusable serial number or log names
        NoDeviceDir,       // the device folder could not be made
        Busy,              // another import of the data folder, or another writer of the device
                           // folder, was running: nothing was written
    };
    TOutcome Outcome = NotExport;
    QString Message;               // the text shown to the user at the end (empty: none)
    TExportKind Kind = TExportKind::None;
    QString SerialNo;
    QString DeviceDir;
    QStringList Logs;              // the export's logs in import order (oldest first)
    QStringList ExtraLogs;         // log folders missing from the export's list
    bool ExtraLogsAccepted = false;
    QStringList SkippedLogs;       // logs whose description could not be converted
    QStringList Merged;            // local databases merged
    QStringList Copied;            // local databases written whole
    QStringList FailedConversions; // work-folder databases whose conversion failed
    QStringList FailedLogs;        // logs with a failed copy ("" for the device database)
    bool DeviceListsReloaded = false;
    std::unique_ptr<TFileCopier> Copier;  // the copier that ran (the task window keeps it)
    TImportResult();
    TImportResult(TImportResult&&) noexcept;
    TImportResult& operator=(TImportResult&&) noexcept;
    ~TImportResult();
};

// Imports a folder a recorder exported: reads its device database (converted first into the
// work folder when the export is raw), takes the logs, new parts and newer newest parts,
// copies or merges them into the device folder of the data folder and registers the device.
//
// Every local database is at every moment its old or its new complete version: copies go
// through a temporary file and a rename, and merges into existing local databases (log
// descriptions, then the device database) run only after the copies they describe arrived,
// each in one transaction. An import stopped at any point leaves sound databases, and running
// it again completes it. Nothing is written outside the data folder and the work folder; the
// export is only read.
//
// One import runs per data folder (its lock "~import.lock" there), and it writes a device
// folder only while holding that folder's writer lock, which downloads take as well; a second
// import, or an import of a device being downloaded, is refused (Busy) before it writes.
//
// Main thread; the prompt and the host are not owned and must outlive the import. SQL and
// file errors of the database operations are raised to the caller; the work folder is
// removed in every case.
class TDataImport {
public:
    TDataImport(TImportOptions options, IUserPrompt& prompt, IImportHost& host);

    // The folder dialog's checks, in its order: missing folder, too long a path, no export.
    // Imported when the folder may be imported; otherwise the outcome and the message text.
    static TImportResult::TOutcome CheckFolder(const QString& folder, QString* message = nullptr);
    // Work folders of imports: tempDir (empty: the system's) + "~corvane_data" + "-" + a
    // unique suffix, one per run, removed at its end. WorkDirFor gives the base name,
    // WorkDirsFor the folders there.
    static QString WorkDirFor(const QString& tempDir);
    static QStringList WorkDirsFor(const QString& tempDir);

    // The whole import of an export folder. Shows its messages through the prompt.
    TImportResult Run(const QString& folder);

private:
    TImportResult Import(const QString& folder, const QString& workDir);
    TImportResult End(TImportResult r, TImportResult::TOutcome outcome, const QString& message,
                      IUserPrompt::Icon icon);

    TImportOptions m_options;
    IUserPrompt& m_prompt;
    IImportHost& m_host;
};
