#pragma once
#include "comm/RetryPolicy.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

class TDBConverter;
class TDBUpdater;
class TDevice;
class TWriterLock;
class TDevices;
class TSyncElements;
class TDownloadThr;
struct TZorbitRequest;

// Downloads copy what a device recorded into its local folder: raw files are fetched into a
// work folder of their own under the system temporary folder ("~DEV_" + serial number + a
// unique suffix), converted to databases there by the converter library and merged into the
// device folder (TDBUpdater). A download holds the device folder's writer lock from before it
// writes until it ends. A work folder that still holds the marker "~aborted" belongs to a
// download that did not complete and is reused by the next one; what it holds is not fetched
// again.

// --- errors of a download ---
class EAbortByUser : public std::runtime_error {
public:
    EAbortByUser() : std::runtime_error("Operation aborted by user") {}
};
// Another writer holds the device folder (a download or an import, of this or another
// process); the text names it. Nothing was written.
class EDeviceBusy : public std::runtime_error {
public:
    explicit EDeviceBusy(const QString& text) : std::runtime_error(text.toStdString()) {}
};
// The device answering at the address is not the configured one (or gives no serial number).
// Reported is empty when the device gave none. Nothing was written. Text(): the device
// check's warning with both serial numbers, in lines.
class EIncompatibleDevice : public std::runtime_error {
public:
    EIncompatibleDevice(const QString& configured, const QString& reported);
    QString Configured, Reported;
    QString Text() const { return QString::fromUtf8(what()); }
};
// A conversion that failed; Code is the converter's last error (10001: no new sample).
class EConversionError : public std::runtime_error {
public:
    EConversionError(const QString& text, int code) : std::runtime_error(text.toStdString()), m_text(text), m_code(code) {}
    QString Text() const { return m_text; }
    int Code() const { return m_code; }
private:
    QString m_text;
    int m_code;
};

// The device fields a download works with, copied when it is created.
struct TDownloadDevice {
    QString SerialNo;
    QString Name;
    QString Host;  // GetAddress()
    int Port = 0;
    static TDownloadDevice From(const TDevice& device);
};

// A part of a log to fetch: the device's part list entry.
struct TDownloadPart {
    int PartNumber = 0;
    double StartDate = 0;
    double EndDate = 0;  // 0: unfinished
};

// One log to fetch.
struct TSimpleLog {
    QString LogName;
    bool IsOpen = false;    // unfinished on the device
    bool Failed = true;     // cleared once its parts were handled; a failed log is not merged
    // Sorted by the decimal text of the part number ("10" before "2"), no duplicates.
    std::vector<TDownloadPart> Parts;
    int NewestPart = -1;    // highest part number in Parts
    qint64 NextSampleId = -1;  // first sample id to ask for in the newest part; -1: none
    // The newest part is merged into the local one (which the local log lists and which
    // opens cleanly); otherwise it is fetched whole and replaces the local file.
    bool MergeNewest = false;
    std::vector<int> DeviceParts;  // every part number the device lists for the log
};

// What the progress window, the tree's progress bar and corvanectl show. Main thread: the
// worker hands every change there and waits for it.
struct TDownloadProgress {
    QString FirstCaption;     // "Data downloading from" + device name
    QString Caption;          // "%d%% %s" with Percent and FirstCaption
    QString DeviceText;       // lblDevice
    QString AddressText;      // lblAddress
    QString LogFileStepText;  // lblLogFileStep
    QString TaskText;         // lblTaskName (HTML)
    QString ProgressName;     // lblProgressName: raw file being fetched or database converted
    QString SpeedText;        // lblProgressSpeed: "%.1f KB/s" or empty
    bool Busy = false;        // busy indicator shown, progress panel hidden
    qint64 BarMaximum = 100;  // pbProgress
    qint64 BarPosition = 0;
    int Percent = 0;          // 0..100: caption, lblLogFileStep and the tree's bar
    int LogIndex = 0, LogCount = 0, PartIndex = 0, PartCount = 0;
    bool Finished = false;    // the thread ended
    bool Failed = false;      // it ended without completing
    QString ButtonText;       // btnAbortClose: "Abort" while running, "Close" at the end
};

// One raw file the download dealt with (for corvanectl and the tests).
struct TFetchRecord {
    enum TWhat { Transferred, KeptSameSize, SkippedPresent, Failed };
    QString URL;
    QString LocalName;  // relative to the work folder's "TXT"
    TWhat What = Transferred;
};

// How a download ended.
struct TDownloadResult {
    // Busy: another writer held the device folder; Incompatible: another device answered.
    // Neither wrote anything.
    enum TOutcome { Running, Completed, Aborted, ConnectTimeout, Failed, Busy, Incompatible };
    TOutcome Outcome = Running;
    QString ErrorText;        // whole-download error
    QString WorkDir;          // the run's work folder (empty when none was claimed)
    int ErrorCount = 0;       // errors met: event-log entries of category Error or Critical Error
    std::vector<TFetchRecord> Fetches;  // every raw file asked for, in order
    bool Ok() const { return Outcome == Completed && ErrorCount == 0; }
};

// Settings of one download, taken at its start.
struct TDownloadOptions {
    QString BasesDir;                     // the data folder
    std::optional<QStringList> LogNames;  // none: every log (AllLogs)
    bool KeepWorkDir = false;             // switch "ndt"
    bool ParallelConversion = false;      // switch "pc"
    QString TempDir;                      // empty: the system temporary folder
    TSyncElements* Gate = nullptr;        // connection gate (not owned; must outlive the thread)
    TRetryPolicy Retry;
    int ReadTimeoutMs = 10000;
};

// --------------------------------------------------------------------------------------
// One running download: the configured device it belongs to, its copy of the device, its
// progress and its thread. Lives on the main thread and is owned by TDownloaderList; the
// thread reaches it only through calls handed to the main thread.
class TDownloader : public QObject {
    Q_OBJECT
public:
    TDownloader(TDevice* device, TDownloadOptions options, QObject* parent = nullptr);
    ~TDownloader() override;

    TDevice* Device() const { return m_device; }  // the configured device (owned by TDevices)
    const TDownloadDevice& DeviceCopy() const { return m_copy; }
    QString SerialNo() const { return m_copy.SerialNo; }
    const TDownloadProgress& Progress() const { return m_progress; }
    const TDownloadResult& Result() const { return m_result; }
    TDownloadThr* Thread() const { return m_thread.get(); }
    bool WindowShown() const { return m_windowShown; }
    void SetWindowShown(bool shown);  // the progress window's visibility; announced by Changed()

    void Start();
    // The user's abort: the thread stops at its next check and the converter is asked to stop.
    // The window asks AbortQuestionText() first (Yes/No, No the default), titled FirstCaption.
    void Abort();
    bool Running() const;  // the thread has not ended yet
    static QString AbortQuestionText();  // "Are you sure you want to abort this operation?"

    // Main thread, for the thread: apply a change to the progress and announce it.
    void ApplyProgress(const std::function<void(TDownloadProgress&)>& change);
    void SetResult(const TDownloadResult& result) { m_result = result; }

signals:
    void Changed();   // Progress() changed
    void Ended();     // the thread finished (queued to the main thread)

private:
    TDevice* m_device;
    TDownloadDevice m_copy;
    TDownloadProgress m_progress;
    TDownloadResult m_result;
    std::unique_ptr<TDownloadThr> m_thread;
    bool m_windowShown = false;
};

// What the windows do for the download list: the main window implements it, corvanectl and
// tests answer it. Main thread; not owned by the list.
class IDownloadUi {
public:
    virtual ~IDownloadUi() = default;
    // A downloader was created (its progress window is created hidden or shown as asked).
    virtual void DownloadStarted(TDownloader* downloader) = 0;
    // The progress column of the report device tree: shown while the list is not empty.
    virtual void ShowProgressColumn(bool shown) = 0;
    // After the end: the device was reloaded; the trees refresh it and the report refreshes
    // its time filter (and regenerates when "Automatically" is on) when it shows one of its logs.
    // The downloader is freed right after this call.
    virtual void DownloadEnded(TDownloader* downloader, TDevice* device) = 0;
};

// The running downloads, at most one per device. Owned by the main window; main thread. The
// list owns its downloaders; the devices belong to TDevices (which keeps dropped devices alive).
class TDownloaderList : public QObject {
    Q_OBJECT
public:
    // gate: the program's connection gate (not owned, outlives the list). perGroupLimit: the
    // log-details limit of the reload after a download.
    TDownloaderList(TDevices& devices, TSyncElements& gate, QObject* parent = nullptr);
    ~TDownloaderList() override;

    void SetUi(IDownloadUi* ui) { m_ui = ui; }
    void SetPerGroupLimit(int limit) { m_perGroupLimit = limit; }
    // Applied to every download started afterwards (switches "ndt" and "pc", tests).
    TDownloadOptions Defaults;

    // Starts a download of the device unless one runs: sets its Downloading, creates the
    // downloader and starts its thread. logNames: none for every log. Returns the list index
    // (of the running one when one existed).
    int Start(TDevice* device, const std::optional<QStringList>& logNames, bool showWindow);
    // Starts an automatic download (every log, window hidden) of the device with this serial
    // number, as the plan events ask: the device check runs first, without questions. False
    // when there is no such device, the check fails or a download of it runs.
    bool StartBySerial(const QString& serial);
    // The information a manual start shows when the device is downloading already.
    static QString BusyText();  // "Logs are downloading from the device. Please try again later."

    int Count() const;
    TDownloader* Item(int index) const;
    TDownloader* Find(const QString& serial) const;
    // Aborts every download and waits for them to end, handling events meanwhile (the
    // threads hand their event-log entries to this thread).
    void StopAll();

signals:
    // After the end handling of a download (the downloader is already freed).
    void DownloadFinished(const QString& serial, const TDownloadResult& result);

private:
    void EndDownload(TDownloader* downloader);

    TDevices& m_devices;
    TSyncElements& m_gate;
    IDownloadUi* m_ui = nullptr;
    int m_perGroupLimit = 10;
    mutable std::mutex m_lock;  // guards m_items
    std::vector<std::unique_ptr<TDownloader>> m_items;
};

// --------------------------------------------------------------------------------------
// The worker thread of one download (thread name "DLThr_" + serial number, lower priority).
// Made and owned by its TDownloader; reports through it on the main thread. Run() may also
// be called directly on the main thread (the changes are then applied at once). Helper
// threads it starts (raw files fetched beside each other, a part converting beside the next
// fetch) never outlive the step that started them and never touch the window.
class TDownloadThr : public QThread {
    Q_OBJECT
public:
    TDownloadThr(const TDownloadDevice& device, TDownloadOptions options, TDownloader* owner);
    ~TDownloadThr() override;

    // Any thread: the user's abort.
    void Abort();
    bool AbortRequested() const { return m_abortRequested.load(); }

    // The work folders of a device are named temporary folder + "~DEV_" + serial number +
    // "-" + a unique suffix, one per run and data folder; an interrupted run's is taken again
    // by the next run. WorkDirFor gives the base name (also the name of a work folder made
    // before they were unique, which is taken again as well), WorkDirsFor the folders there.
    static QString WorkDirFor(const QString& tempDir, const QString& serial);
    static QStringList WorkDirsFor(const QString& tempDir, const QString& serial);
    static const char* const MarkerName;  // "~aborted": the run did not complete
    QString WorkDir() const { return m_workDir; }  // this run's, once claimed

    // Result and raw files after the thread ended (read on the main thread after Ended).
    const TDownloadResult& Result() const { return m_result; }
    const std::vector<TFetchRecord>& Fetches() const { return m_fetches; }
    const std::vector<TSimpleLog>& Logs() const { return m_logs; }

    // The whole download; what the thread runs.
    void Body();

    // Percent of a log step (k of n) and of a part step (i of m in log k of n).
    static int LogStepPercent(int k, int n);
    static int PartStepPercent(int k, int n, int i, int m);

protected:
    void run() override;

private:
    // A change of the progress, applied on the main thread; now=false keeps it for the next
    // change that is applied (they are shown together).
    void Ui(const std::function<void(TDownloadProgress&)>& change, bool now = true);
    void Log(const QString& text, quint8 category);
    void CheckAbort();
    void SetLogStep(int k, int n);
    void SetPartStep(int k, int n, int i, int m);
    void TaskFetch(const QString& html);
    void TaskBusy(const QString& html);

    // Raw files of one step into "TXT", two at a time; defined with FetchFiles.
    struct TFetchJob;
    struct TGroupFile;
    struct TFetchGroup;
    // Fetches the files (a file that is there is kept unless its job forces it; one whose
    // announced length equals the local file's size is kept as well) and raises the error
    // of the first one in the list that failed. Worker thread.
    void FetchFiles(const std::vector<TFetchJob>& jobs);
    // One file on a helper thread of the group (index: its place in the list).
    TFetchRecord::TWhat Transfer(const TZorbitRequest& request, TGroupFile& file, TFetchGroup& group, int index);
    // Shows the conversion and converts (worker thread).
    void ConvertTo(const QString& relFolder, const QString& name, bool overwrite);
    // Makes the converter on first use (worker thread).
    void PrepareConverter();
    // The conversion alone: on the worker or on the helper that converts a part beside the
    // worker's fetches; never two at a time. Throws EConversionError, EAbortByUser.
    void RunConversion(const QString& relFolder, const QString& name, bool overwrite);
    QStringList ChooseLogs();
    void DownloadLog(TSimpleLog& log);
    void DownloadParts(TSimpleLog& log);
    void MergeAll();
    // The local copy of one log: parts and log.db, under the log folder's incomplete-marker,
    // which goes only when the folder then holds every part the device listed.
    void MergeLog(const TSimpleLog& log, TDBUpdater& updater);
    // A local database that does not open cleanly (whole: quick_check, else the cheap test)
    // is moved aside and the event log says so; true when it was.
    bool SetAsideWhenDamaged(const QString& file, bool whole);
    void LogSetAside(const QString& file, const QString& keptAs, const QString& why);
    void LogHttpError(const class EHttpError& e, const QString& relName);
    // One writer per device folder: takes its lock (EDeviceBusy when another writer holds
    // it), removes what a killed copy left there and claims this run's work folder.
    void ClaimDeviceFolder();
    void ReleaseDeviceFolder();
    // The device's identity, before anything it sends is written: the serial number of its
    // information answer, then that of the converted device database. EIncompatibleDevice on
    // a mismatch, or when neither gives one.
    void CheckReportedIdentity();
    void CheckDatabaseIdentity();
    QString TxtDir() const;
    QString DbDir() const;
    QString DeviceDir() const;

    TDownloadDevice m_device;
    TDownloadOptions m_options;
    TDownloader* m_owner;
    QString m_workDir;
    std::unique_ptr<TWriterLock> m_writerLock;  // held from the claim to the end of Body
    bool m_identityConfirmed = false;           // the information answer gave the serial number
    std::unique_ptr<TDBConverter> m_converter;
    std::atomic<bool> m_abortRequested{false};
    std::mutex m_converterLock;  // guards m_converter against Abort() from another thread
    // The converter's progress reaches the window; off while a part converts unseen beside
    // the fetch of the next part (read on the main thread).
    std::atomic<bool> m_conversionShown{true};
    std::vector<TSimpleLog> m_logs;
    std::vector<TFetchRecord> m_fetches;
    std::vector<std::function<void(TDownloadProgress&)>> m_pendingUi;  // worker thread only
    TDownloadResult m_result;
    // Full path of the last raw file asked for (of a group: the first that failed, else its
    // last) and its name relative to "TXT".
    QString m_lastRawFile;
    QString m_lastRawRel;
    int m_errors = 0;
    int m_percent = 0;
};
