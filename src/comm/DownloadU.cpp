// Downloads: the downloader and its list on the main thread, and the frame of the worker
// thread (its progress steps and the whole download). Fetching raw files is in
// DownloadFetch.cpp; choosing, fetching, converting and merging logs in DownloadLogs.cpp.
#include "comm/DownloadU.h"
#include "comm/DownloadShared.h"
#include "comm/DBUpdater.h"
#include "comm/DeviceCheck.h"
#include "comm/HttpClient.h"
#include "comm/ZorbitURLCreator.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "core/MainThreadCall.h"
#include "core/Translate.h"
#include "import/DBConverterU.h"
#include "storage/DBManager.h"
#include "storage/LogDbSchema.h"
#include "storage/WriterLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <utility>

// Carries out one download per device on a worker thread while the main thread keeps the list of
// running downloads and their window state. TDownloaderList::Start makes a TDownloader, which owns
// the thread; Body claims a work folder, fetches and converts the device files, then each chosen
// log, and merges last. The worker changes progress through Ui, which waits for the main thread,
// so the main thread must keep handling events while it waits for a worker. Body fills a
// TDownloadResult; the owner copies it once the thread has finished, and EndDownload takes the
// entry off the list.
const char* const TDownloadThr::MarkerName = "~aborted";

QString Download::Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

using Download::Native;

namespace {

// What the user can check after a transport error of a download; empty for an HTTP status
// (the device answered: the connection is fine).
QString DownloadErrorHint(const EHttpError& e)
{
    switch (e.Kind()) {
    case THttpErrorKind::ConnectTimeout:
    case THttpErrorKind::ReadTimeout:
    case THttpErrorKind::ClosedGracefully:
    case THttpErrorKind::Socket:
        return _("Check your connection settings and the device is properly connected to the Ethernet network.");
    case THttpErrorKind::HttpStatus:
        return e.Status() == 404 ? _("Make sure that the file hasn't just been removed from the device.") : QString();
    default:
        return QString();
    }
}

}  // namespace

// ------------------------------------------------------------------------------ device copy

TDownloadDevice TDownloadDevice::From(const TDevice& device)
{
    TDownloadDevice d;
    d.SerialNo = device.SerialNo();
    d.Name = device.Name();
    d.Host = device.GetAddress();
    d.Port = device.NetPort();
    return d;
}

// ------------------------------------------------------------------------------ TDownloader

TDownloader::TDownloader(TDevice* device, TDownloadOptions options, QObject* parent)
    : QObject(parent), m_device(device), m_copy(TDownloadDevice::From(*device))
{
    m_progress.FirstCaption = _("Data downloading from") + QLatin1Char(' ') + m_copy.Name;
    m_progress.Caption = m_progress.FirstCaption;
    m_progress.DeviceText = QStringLiteral("<html><u>") + _("Serial No") + QStringLiteral("</u>: %1").arg(m_copy.SerialNo);
    m_progress.AddressText = QStringLiteral("<html><u>") + _("Address") + QStringLiteral("</u>: %1:%2").arg(m_copy.Host).arg(m_copy.Port);
    m_progress.TaskText = _("Testing");
    m_progress.ButtonText = _("Abort");
    m_thread = std::make_unique<TDownloadThr>(m_copy, std::move(options), this);
    m_thread->setObjectName(QStringLiteral("DLThr_") + m_copy.SerialNo);
    // The finished signal comes from the worker, so the queued connection brings the handler to
    // this object's thread. Body has written the last of its result by then, and it can be copied
    // without a lock.
    connect(m_thread.get(), &QThread::finished, this, [this]() {
        m_result = m_thread->Result();
        emit Ended();
    }, Qt::QueuedConnection);
}

TDownloader::~TDownloader()
{
    if (m_thread && m_thread->isRunning()) {
        // The thread hands calls to this thread and waits: keep handling events meanwhile.
        m_thread->Abort();
        // A plain wait() would deadlock with a worker that is inside CallOnMainThread. Waiting 10
        // ms at a time leaves room to run its calls until the thread has ended.
        while (!m_thread->wait(10))
            QCoreApplication::processEvents();
    }
}

void TDownloader::SetWindowShown(bool shown)
{
    if (m_windowShown == shown)
        return;
    m_windowShown = shown;
    emit Changed();
}

void TDownloader::Start()
{
    // Returns as soon as the thread is launched; the end is reported later through Ended, which
    // needs a running event loop.
    m_thread->start(QThread::LowPriority);
}

void TDownloader::Abort()
{
    m_thread->Abort();
}

bool TDownloader::Running() const
{
    return m_thread->isRunning();
}

QString TDownloader::AbortQuestionText()
{
    return _("Are you sure you want to abort this operation?");
}

// m_progress has no lock, so this must run on the owner's thread. Ui gets here through
// CallOnMainThread, the converter's signal through the owner given as the connection's context.
void TDownloader::ApplyProgress(const std::function<void(TDownloadProgress&)>& change)
{
    change(m_progress);
    emit Changed();
}

// -------------------------------------------------------------------------- TDownloaderList

TDownloaderList::TDownloaderList(TDevices& devices, TSyncElements& gate, QObject* parent)
    : QObject(parent), m_devices(devices), m_gate(gate)
{
}

TDownloaderList::~TDownloaderList()
{
    StopAll();
}

// Returns the place in the list, or -1 without a device. A serial number that is already
// downloading, compared without regard to case, gives the running entry's place and its options
// stay as they were. The index holds only until an entry ends: when entry 0 of three goes, entry 2
// becomes 1.
int TDownloaderList::Start(TDevice* device, const std::optional<QStringList>& logNames, bool showWindow)
{
    if (!device)
        return -1;
    TDownloader* created = nullptr;
    int index;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i]->SerialNo().compare(device->SerialNo(), Qt::CaseInsensitive) == 0)
                return int(i);
        TDownloadOptions options = Defaults;
        // No value means that ChooseLogs picks from the device's whole list; a list, even an empty
        // one, limits the choice to its names.
        options.LogNames = logNames;
        options.Gate = &m_gate;
        if (options.BasesDir.isEmpty())
            options.BasesDir = m_devices.BasesDir();
        device->SetDownloading(true);
        auto d = std::make_unique<TDownloader>(device, std::move(options), this);
        created = d.get();
        connect(created, &TDownloader::Ended, this, [this, created]() { EndDownload(created); });
        m_items.push_back(std::move(d));
        index = int(m_items.size()) - 1;
    }
    // The lock is released before the window is told: m_lock is not recursive, and a handler that
    // calls Count, Item or Find would block on it forever.
    created->SetWindowShown(showWindow);
    if (m_ui) {
        m_ui->DownloadStarted(created);
        m_ui->ShowProgressColumn(true);
    }
    // Started last, so the window has heard of the download before the worker can report any
    // progress.
    created->Start();
    return index;
}

bool TDownloaderList::StartBySerial(const QString& serial)
{
    TDevice* device = m_devices.FindBySerial(serial);
    if (!device || device->Downloading())
        return false;
    TDeviceCheck check(m_devices, nullptr);
    // The download flag is asked twice: first on the device found by its serial number, then on
    // the check's Target, because Target is the one that is started.
    if (check.Run(device, false, false) != TDeviceCheck::Passed || !check.Target || check.Target->Downloading())
        return false;
    Start(check.Target, std::nullopt, false);
    return true;
}

QString TDownloaderList::BusyText()
{
    return _("Logs are downloading from the device. Please try again later.");
}

int TDownloaderList::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_items.size());
}

TDownloader* TDownloaderList::Item(int index) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // An index outside the list gives null. The pointer is not owned by the caller and stays good
    // only until the download ends and the event loop deletes it.
    return index >= 0 && size_t(index) < m_items.size() ? m_items[size_t(index)].get() : nullptr;
}

TDownloader* TDownloaderList::Find(const QString& serial) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& d : m_items)
        if (d->SerialNo().compare(serial, Qt::CaseInsensitive) == 0)
            return d.get();
    return nullptr;
}

void TDownloaderList::StopAll()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& d : m_items)
            d->Abort();
    }
    // The end handlers arrive as queued calls; the threads may still hand entries over.
    while (Count() > 0) {
        // EndDownload runs inside this call and takes m_lock to remove its entry, so the lock must
        // not be held here. The loop ends when the last entry is gone.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

void TDownloaderList::EndDownload(TDownloader* downloader)
{
    // The finished signal is sent while the thread is still winding down; waiting here makes sure
    // it is really over before its object is deleted.
    downloader->Thread()->wait();
    std::unique_ptr<TDownloader> owned;
    bool empty;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& p) { return p.get() == downloader; });
        if (it == m_items.end())
            return;
        // Ownership leaves the list under the lock, and the rest runs without it, so the reload
        // and the window's handlers may use the list again.
        owned = std::move(*it);
        m_items.erase(it);
        empty = m_items.empty();
    }
    TDevice* device = owned->Device();
    const QString serial = owned->SerialNo();
    const TDownloadResult result = owned->Result();
    device->SetDownloading(false);
    // A device that has left the list is not reloaded. A reload that fails is only written to the
    // event log, so the window and the receivers of DownloadFinished still learn of the end.
    if (m_devices.IndexOf(device) >= 0) {
        try {
            m_devices.ReloadDevice(device, m_perGroupLimit);
        } catch (const std::exception& e) {
            AddEventLogEntry(this, QStringLiteral("[%1] %2").arg(serial, QString::fromUtf8(e.what())), elcError);
        }
    }
    if (m_ui) {
        m_ui->DownloadEnded(owned.get(), device);
        if (empty)
            m_ui->ShowProgressColumn(false);
    }
    emit DownloadFinished(serial, result);
    // This runs inside the downloader's own Ended signal, so deleting it directly would destroy
    // the sender in the middle of its emit. The event loop deletes it later.
    owned.release()->deleteLater();
}

// ----------------------------------------------------------------------------- TDownloadThr

TDownloadThr::TDownloadThr(const TDownloadDevice& device, TDownloadOptions options, TDownloader* owner)
    : m_device(device), m_options(std::move(options)), m_owner(owner)
{
}

TDownloadThr::~TDownloadThr()
{
    // Destroying a running QThread ends the program. This wait handles no events, so TDownloader's
    // destructor has to see the thread finished before it gets here.
    wait();
}

void TDownloadThr::Abort()
{
    // The flag is set before the converter is looked at. A converter created after this call is
    // stopped by the CheckAbort in front of Convert; one already at work is told to terminate, and
    // the CheckAbort behind Convert then reports an abort instead of a conversion error.
    m_abortRequested = true;
    std::lock_guard<std::mutex> lock(m_converterLock);
    if (m_converter)
        m_converter->Terminate();
}

void TDownloadThr::run()
{
    Body();
}

int TDownloadThr::LogStepPercent(int k, int n)
{
    if (n <= 0)
        return 0;
    // The share of logs done before log k: for k = 3 of n = 8 it is 2 / 8, so 25. The first log
    // starts at 0.
    return int(RoundHalfEven(double(k - 1) / n * 100.0));
}

int TDownloadThr::PartStepPercent(int k, int n, int i, int m)
{
    if (n <= 0 || m <= 0)
        return 0;
    // Each log has an equal share of the bar, split evenly among its m parts. For k = 2, n = 4, i
    // = 3, m = 5 that is 1/4 + 2/20 = 0.35, so 35.
    return int(RoundHalfEven((double(k - 1) / n + double(i - 1) / (double(n) * m)) * 100.0));
}

// Raw files lie under TXT and converted databases under DB, with the same relative folder per log
// in both. Both paths hang on m_workDir, which Body clears first, so Body uses them only after
// ClaimDeviceFolder.
QString TDownloadThr::TxtDir() const { return QDir(m_workDir).filePath(QStringLiteral("TXT")); }
QString TDownloadThr::DbDir() const { return QDir(m_workDir).filePath(QStringLiteral("DB")); }
QString TDownloadThr::DeviceDir() const { return QDir(m_options.BasesDir).filePath(m_device.SerialNo); }

void TDownloadThr::Ui(const std::function<void(TDownloadProgress&)>& change, bool now)
{
    if (!m_owner)
        return;
    // A change that is not shown at once is copied and run later, so it must capture by value, as
    // the step methods do. Capturing locals by reference is only right for a change shown at once.
    if (!now) {
        // Handed over with the next change that is shown at once: every hand-over waits for
        // the main thread, which a busy machine makes slow.
        m_pendingUi.push_back(change);
        return;
    }
    auto apply = [this, &change]() {
        m_owner->ApplyProgress([this, &change](TDownloadProgress& p) {
            // Pending changes run first and in the order they were made, so where two set the same
            // field the newest one wins.
            for (const auto& pending : m_pendingUi)
                pending(p);
            change(p);
        });
    };
    // The owner lives on the main thread.
    CallOnMainThread(apply);
    // Cleared only after the hand-over has returned, since the main thread reads this list during
    // the call. The list has no lock; only the worker may call Ui.
    m_pendingUi.clear();
}

void TDownloadThr::Log(const QString& text, quint8 category)
{
    // Only these two categories raise the count that ends up in ErrorCount; information and
    // operation entries leave it alone.
    if (category == elcError || category == elcCriticalError)
        ++m_errors;
    AddEventLogEntry(m_owner, text, category);
}

void TDownloadThr::CheckAbort()
{
    // The flag is set from another thread, hence the atomic read. The exception unwinds to Body,
    // so an abort takes effect at the next check and not at once.
    if (m_abortRequested.load())
        throw EAbortByUser();
}

void TDownloadThr::SetLogStep(int k, int n)
{
    const int percent = LogStepPercent(k, n);
    m_percent = percent;
    Ui([=](TDownloadProgress& p) {
        p.Percent = percent;
        p.LogIndex = k;
        p.LogCount = n;
        // Zeroed so that the part numbers of the previous log do not stay beside the new log's
        // number until its first part step.
        p.PartIndex = 0;
        p.PartCount = 0;
        // Built from FirstCaption each time and not from Caption, or the percentages would pile up
        // in front of the text.
        p.Caption = QStringLiteral("%1% %2").arg(percent).arg(p.FirstCaption);
        p.LogFileStepText = QStringLiteral("<html><b>(%1 %)</b>&nbsp;&nbsp;&nbsp;<u>").arg(percent) + _("Log") +
                            QStringLiteral("</u>: %1/%2").arg(k).arg(n);
    }, false);
}

void TDownloadThr::SetPartStep(int k, int n, int i, int m)
{
    // A value that has reached 100 is kept, so a part step does not move the bar back from the
    // end.
    const int percent = m_percent == 100 ? 100 : PartStepPercent(k, n, i, m);
    m_percent = percent;
    Ui([=](TDownloadProgress& p) {
        p.Percent = percent;
        p.LogIndex = k;
        p.LogCount = n;
        p.PartIndex = i;
        p.PartCount = m;
        p.Caption = QStringLiteral("%1% %2").arg(percent).arg(p.FirstCaption);
        p.LogFileStepText = QStringLiteral("<html><b>(%1 %)</b>&nbsp;&nbsp;&nbsp;<u>").arg(percent) + _("Log") +
                            QStringLiteral("</u>: %1/%2").arg(k).arg(n) + QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<u>") +
                            _("File") + QStringLiteral("</u>: %1/%2").arg(i).arg(m);
    }, false);
}

void TDownloadThr::TaskFetch(const QString& html)
{
    // Shown at once, which also delivers the log or part step left pending just before. ConvertTo
    // does the same for the text that TaskBusy leaves.
    Ui([&](TDownloadProgress& p) {
        p.TaskText = html;
        p.Busy = false;
    });
}

void TDownloadThr::TaskBusy(const QString& html)
{
    // Shown together with the conversion's start.
    Ui([html](TDownloadProgress& p) {
        p.TaskText = html;
        p.Busy = true;
    }, false);
}

// Errors are handled at two levels: the handlers in the log loop give up one log, the outer ones
// end the download. MergeAll comes after the loop, so an abort or a fatal error in the loop leaves
// the fetched data unmerged.
void TDownloadThr::Body()
{
    m_result = TDownloadResult();
    m_errors = 0;
    m_percent = 0;
    m_fetches.clear();
    m_logs.clear();
    m_lastRawFile.clear();
    const QString serial = m_device.SerialNo;
    m_workDir.clear();
    m_identityConfirmed = false;
    QString marker;

    // The last window state for each outcome. The bar is full after a failure too; Failed tells
    // the two apart.
    auto finish = [&](bool ok) {
        Ui([&](TDownloadProgress& p) {
            p.TaskText = ok ? QStringLiteral("<html><font color=\"green\"><b>") + _("Download Completed!")
                            : QStringLiteral("<html><font color=\"red\"><b>") + _("Download Failed!");
            p.Busy = false;
            p.BarMaximum = 100;
            p.BarPosition = 100;
            p.SpeedText.clear();
            p.ButtonText = _("Close");
            p.Finished = true;
            p.Failed = !ok;
        });
    };

    // The serial number names the device folder and the work folder.
    if (!IsPlainFolderName(serial)) {
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed with errors.") +
                QStringLiteral(" (%1)").arg(_("The serial number cannot name a folder")),
            elcError);
        m_result.Outcome = TDownloadResult::Failed;
        m_result.ErrorText = _("The serial number cannot name a folder");
        // Read after Log, which has just raised it to 1.
        m_result.ErrorCount = m_errors;
        finish(false);
        return;
    }

    try {
        // The device's identity comes first: another recorder's answers are never written.
        CheckReportedIdentity();
        // 1. Device folder.
        const QString devDir = DeviceDir();
        if (!QDir().mkpath(devDir))
            throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + Native(devDir), devDir);
        // 2. Work folder, under the device folder's lock: an interrupted run's is reused.
        ClaimDeviceFolder();
        // Created before the first fetch and removed only after a merge that raised nothing, so a
        // failed or aborted run leaves it in the work folder. Failing to create it does not stop
        // the download.
        marker = QDir(m_workDir).filePath(QString::fromLatin1(MarkerName));
        for (const QString& sub : {TxtDir(), DbDir()})
            if (!QDir().mkpath(sub))
                throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + Native(sub), sub);
        {
            QFile f(marker);
            if (f.open(QIODevice::WriteOnly))
                f.close();
        }
        // 4.
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been started."), elcOperation);

        // 5. Device files. A damaged device database is kept aside and fetched again whole.
        SetAsideWhenDamaged(QDir(devDir).filePath(QString::fromLatin1(DeviceMainDbName)), true);
        TZorbitURLCreator urls(m_device.Host, m_device.Port);
        TaskFetch(QStringLiteral("<html>%1 <b>%2</b>...").arg(_("Downloading"), QStringLiteral("main_log")));
        // Asked after the damage check above, so the id is not taken from a file that was just set
        // aside.
        const qint64 lastEvent =
            TDBManager::GetLastId(QDir(devDir).filePath(QString::fromLatin1(DeviceMainDbName)), QStringLiteral("event_log"));
        // All four are forced: a reused work folder may still hold these files from an interrupted
        // run, and an old log list would mislead ChooseLogs.
        FetchFiles({{urls.MainLogLogs(), true},
                    {urls.MainLogConsDevInfo(), true},
                    {urls.MainLogDevSettings(), true},
                    {urls.MainLogEventLog(int(lastEvent)), true}});
        // 6.
        TaskBusy(QStringLiteral("<html>%1 <b>%2</b>...").arg(_("Converting to"), QStringLiteral("main_log.db")));
        // The empty folder name converts straight from TxtDir to DbDir. ChooseLogs reads the
        // device's logs from this database, so it must be complete, and its identity checked,
        // before the choice.
        ConvertTo(QString(), QString::fromLatin1(DeviceMainDbName), true);
        CheckDatabaseIdentity();
        // 7.
        ChooseLogs();
        // 8.
        const int n = int(m_logs.size());
        for (int k = 1; k <= n; ++k) {
            // A reference into m_logs, not a copy: DownloadParts works out the log's number from
            // its address, and MergeAll reads the results from the same element. The vector must
            // not grow during this loop.
            TSimpleLog& log = m_logs[size_t(k - 1)];
            SetLogStep(k, n);
            CheckAbort();
            try {
                DownloadLog(log);
            } catch (const EAbortByUser&) {
                throw;
            } catch (const EFileError& e) {
                if (!e.Text().isEmpty())
                    Log(e.Text(), elcCriticalError);
                TDBUpdater::DropLog(QDir(DbDir()).filePath(QString::fromLatin1(DeviceMainDbName)), log.LogName);
                log.Failed = true;
                // Trouble with local files ends the whole download, unlike the errors below, which
                // cost only this log.
                throw;
            } catch (const EHttpError& e) {
                // A device that cannot be reached would make each further log wait for its own
                // time-out, so this goes to the outer handler, which has an outcome for it.
                if (e.Kind() == THttpErrorKind::ConnectTimeout)
                    throw;
                // "Downloading error" is the text of an HTTP status; a socket error, a closed
                // connection or a time-out of the log is an error of processing the log.
                if (e.Kind() == THttpErrorKind::HttpStatus)
                    LogHttpError(e, m_lastRawRel);
                else
                    Log(QStringLiteral("[%1] ").arg(serial) + _("Unknown error during processing \"%1\" log").arg(log.LogName) +
                            QStringLiteral(" (%1)").arg(e.Message()),
                        elcError);
                // DropLog works on the converted device database in the work folder, not on the
                // one in the device folder. Failed makes MergeAll skip the log.
                TDBUpdater::DropLog(QDir(DbDir()).filePath(QString::fromLatin1(DeviceMainDbName)), log.LogName);
                log.Failed = true;
            } catch (const EConversionError& e) {
                // With code 10001 the entry is information and does not count here. The log is
                // still marked as failed, so MergeAll counts it once when it reports the omission.
                Log(e.Text(), e.Code() == 10001 ? elcInformation : elcError);
                TDBUpdater::DropLog(QDir(DbDir()).filePath(QString::fromLatin1(DeviceMainDbName)), log.LogName);
                log.Failed = true;
            } catch (const std::exception& e) {
                Log(QStringLiteral("[%1] ").arg(serial) + _("Unknown error during processing \"%1\" log").arg(log.LogName) +
                        QStringLiteral(" (%1)").arg(QString::fromUtf8(e.what())),
                    elcError);
                TDBUpdater::DropLog(QDir(DbDir()).filePath(QString::fromLatin1(DeviceMainDbName)), log.LogName);
                log.Failed = true;
            }
        }
        // 9.
        m_percent = 100;
        // The steps count finished work only, so the last of four logs starts at 75 and nothing in
        // the loop would bring the bar to 100.
        Ui([&](TDownloadProgress& p) {
            p.Percent = 100;
            p.Caption = QStringLiteral("100% %1").arg(p.FirstCaption);
        });
        // 10.
        MergeAll();
        // 11.
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed."), elcOperation);
        // Completed means that the merge went through, not that every log arrived. A log given up
        // with an HTTP 404 leaves this outcome but adds 2 to ErrorCount: once in LogHttpError,
        // once in MergeAll.
        m_result.Outcome = TDownloadResult::Completed;
        finish(true);
        QFile::remove(marker);
        // Everything it held is merged: removed for good, not kept in the trash.
        if (!m_options.KeepWorkDir)
            WorkFolders::Remove(m_workDir);
    } catch (const EDeviceBusy& e) {
        const QString text = QString::fromUtf8(e.what());
        Log(QStringLiteral("[%1] ").arg(serial) + text, elcError);
        m_result.Outcome = TDownloadResult::Busy;
        m_result.ErrorText = text;
        finish(false);
    } catch (const EIncompatibleDevice& e) {
        // simplified() puts the text on one line for the event log; ErrorText keeps its line
        // breaks for the window.
        Log(QStringLiteral("[%1] ").arg(serial) + e.Text().simplified(), elcError);
        m_result.Outcome = TDownloadResult::Incompatible;
        m_result.ErrorText = e.Text();
        finish(false);
    } catch (const EAbortByUser&) {
        // Written as information, so the abort itself does not add to ErrorCount.
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been aborted by user.") + QLatin1Char(' ') +
                _("Databases have not been modified."),
            elcInformation);
        m_result.Outcome = TDownloadResult::Aborted;
        m_result.ErrorText = _("Data downloading has been aborted by user.");
        finish(false);
    } catch (const EHttpError& e) {
        // The transport's text alone ("Socket Error. (...)", "Read timed out.") does not say
        // which device or what to check: the result the windows show puts the device's name
        // and the hint around it (the event log keeps its own text).
        const QString hint = DownloadErrorHint(e);
        if (e.Kind() == THttpErrorKind::ConnectTimeout) {
            Log(QStringLiteral("[%1] ").arg(serial) + _("Connect timed out.") + QLatin1Char(' ') + _("Databases have not been modified."),
                elcCriticalError);
            m_result.Outcome = TDownloadResult::ConnectTimeout;
        } else {
            // Other transport errors get here only from steps outside the log loop, such as the
            // device files; within the loop they cost a single log.
            Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed with errors.") +
                    QStringLiteral(" (%1) (%2)").arg(e.Message(), m_lastRawFile),
                elcError);
            m_result.Outcome = TDownloadResult::Failed;
        }
        // The device's name, or its serial number when the name is empty, leads the text. The
        // two-argument arg fills both places in one pass, so a percent sign in a name is not taken
        // for a place marker.
        m_result.ErrorText = QStringLiteral("%1: %2").arg(m_device.Name.isEmpty() ? serial : m_device.Name, e.Message()) +
                             (hint.isEmpty() ? QString() : QStringLiteral("\n\n") + hint);
        finish(false);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed with errors.") +
                QStringLiteral(" (%1) (%2)").arg(text, m_lastRawFile),
            elcError);
        m_result.Outcome = TDownloadResult::Failed;
        m_result.ErrorText = text;
        finish(false);
    } catch (...) {
        // An exception of any other type carries no text, so ErrorText stays empty. It must not
        // leave run(), because an exception escaping a thread ends the program.
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed with errors."), elcError);
        m_result.Outcome = TDownloadResult::Failed;
        finish(false);
    }
    {
        // Abort may be calling Terminate from the main thread at this moment; the lock keeps the
        // converter alive until that call is done.
        std::lock_guard<std::mutex> lock(m_converterLock);
        m_converter.reset();
    }
    ReleaseDeviceFolder();
    m_result.WorkDir = m_workDir;
    // Taken last, so it includes the errors logged by the handlers above. WorkDir is filled in
    // even when the folder has just been removed.
    m_result.ErrorCount = m_errors;
    m_result.Fetches = m_fetches;
}
