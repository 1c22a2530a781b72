#include "comm/DownloadU.h"
#include "comm/BuffersU.h"
#include "comm/DBUpdater.h"
#include "comm/DeviceCheck.h"
#include "comm/HttpClient.h"
#include "comm/ZorbitURLCreator.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "import/DBConverterU.h"
#include "storage/DBManager.h"
#include "storage/DbFileCheck.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"
#include "storage/WriterLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <utility>

const char* const TDownloadThr::MarkerName = "~aborted";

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

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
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
    created->SetWindowShown(showWindow);
    if (m_ui) {
        m_ui->DownloadStarted(created);
        m_ui->ShowProgressColumn(true);
    }
    created->Start();
    return index;
}

bool TDownloaderList::StartBySerial(const QString& serial)
{
    TDevice* device = m_devices.FindBySerial(serial);
    if (!device || device->Downloading())
        return false;
    TDeviceCheck check(m_devices, nullptr);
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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

void TDownloaderList::EndDownload(TDownloader* downloader)
{
    downloader->Thread()->wait();
    std::unique_ptr<TDownloader> owned;
    bool empty;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& p) { return p.get() == downloader; });
        if (it == m_items.end())
            return;
        owned = std::move(*it);
        m_items.erase(it);
        empty = m_items.empty();
    }
    TDevice* device = owned->Device();
    const QString serial = owned->SerialNo();
    const TDownloadResult result = owned->Result();
    device->SetDownloading(false);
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
    owned.release()->deleteLater();
}

// ----------------------------------------------------------------------------- TDownloadThr

TDownloadThr::TDownloadThr(const TDownloadDevice& device, TDownloadOptions options, TDownloader* owner)
    : m_device(device), m_options(std::move(options)), m_owner(owner)
{
}

TDownloadThr::~TDownloadThr()
{
    wait();
}

void TDownloadThr::Abort()
{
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
    return int(RoundHalfEven(double(k - 1) / n * 100.0));
}

int TDownloadThr::PartStepPercent(int k, int n, int i, int m)
{
    if (n <= 0 || m <= 0)
        return 0;
    return int(RoundHalfEven((double(k - 1) / n + double(i - 1) / (double(n) * m)) * 100.0));
}

QString TDownloadThr::TxtDir() const { return QDir(m_workDir).filePath(QStringLiteral("TXT")); }
QString TDownloadThr::DbDir() const { return QDir(m_workDir).filePath(QStringLiteral("DB")); }
QString TDownloadThr::DeviceDir() const { return QDir(m_options.BasesDir).filePath(m_device.SerialNo); }

void TDownloadThr::Ui(const std::function<void(TDownloadProgress&)>& change, bool now)
{
    if (!m_owner)
        return;
    if (!now) {
        // Handed over with the next change that is shown at once: every hand-over waits for
        // the main thread, which a busy machine makes slow.
        m_pendingUi.push_back(change);
        return;
    }
    auto apply = [this, &change]() {
        m_owner->ApplyProgress([this, &change](TDownloadProgress& p) {
            for (const auto& pending : m_pendingUi)
                pending(p);
            change(p);
        });
    };
    if (QThread::currentThread() == m_owner->thread())
        apply();
    else
        QMetaObject::invokeMethod(m_owner, apply, Qt::BlockingQueuedConnection);
    m_pendingUi.clear();
}

void TDownloadThr::Log(const QString& text, quint8 category)
{
    if (category == elcError || category == elcCriticalError)
        ++m_errors;
    AddEventLogEntry(m_owner, text, category);
}

void TDownloadThr::CheckAbort()
{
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
        p.PartIndex = 0;
        p.PartCount = 0;
        p.Caption = QStringLiteral("%1% %2").arg(percent).arg(p.FirstCaption);
        p.LogFileStepText = QStringLiteral("<html><b>(%1 %)</b>&nbsp;&nbsp;&nbsp;<u>").arg(percent) + _("Log") +
                            QStringLiteral("</u>: %1/%2").arg(k).arg(n);
    }, false);
}

void TDownloadThr::SetPartStep(int k, int n, int i, int m)
{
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

// A raw file of a group: its request, and whether a file that is there is fetched again.
struct TDownloadThr::TFetchJob {
    TZorbitRequest Request;
    bool Force = true;
};

// One raw file of a group as the worker and the helper fetching it share it.
struct TDownloadThr::TGroupFile {
    // The worker's; those the helper reads are set before it starts.
    QString Rel, Path;
    qint64 Existing = -1;
    bool Started = false, Reaped = false, NameShown = false;
    std::thread Thread;
    // The outcome: set before the helper starts (a file that is there, an error before the
    // start) or by the helper, and read by the worker after the join.
    std::exception_ptr Error;
    TFetchRecord::TWhat What = TFetchRecord::Transferred;
    bool Recorded = false;  // it goes to the list of raw files asked for
    // Under the group's lock.
    bool Finished = false;
    int Attempt = 0;        // attempts whose headers arrived
    int AckedAttempt = 0;   // the last of them the window shows
    // Written by the helper, read by the worker at any time.
    std::atomic<qint64> Announced{-1};
    std::atomic<qint64> Received{0};
};

struct TDownloadThr::TFetchGroup {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::unique_ptr<TGroupFile>> Files;
    int Shown = -1;                   // under Lock: the file the window shows
    std::atomic<bool> Closing{false};  // the worker left by an exception: helpers stop at once
    ~TFetchGroup()
    {
        {
            std::lock_guard<std::mutex> lock(Lock);
            Closing = true;
        }
        Changed.notify_all();
        for (const auto& f : Files)
            if (f->Thread.joinable())
                f->Thread.join();
    }
};

// The raw files of a group two at a time, each on a helper thread with its own client: each
// request begins with the retry policy's pause, and two of them overlap where one after the
// other waited twice. Each takes its own slot of the connection gate. Files start in the
// list's order; after an error no further one starts (the one running beside it ends on
// its own and keeps what it fetched: the rules for files that are there apply to it as to
// any other). The error raised is that of the first file of the list that failed, so the
// event log and the last raw file name are those of one fetch after the other. The worker
// alone drives the window: it shows the files in the list's order, each until it ended,
// and the file it shows waits at its headers until the bar shows its length, as a fetch
// alone does.
void TDownloadThr::FetchFiles(const std::vector<TFetchJob>& jobs)
{
    TFetchGroup group;
    for (size_t i = 0; i < jobs.size(); ++i)
        group.Files.push_back(std::make_unique<TGroupFile>());
    const size_t count = jobs.size();
    size_t next = 0, shown = 0;
    int running = 0;
    bool stop = false;
    QElapsedTimer clock;  // since the shown file's headers
    qint64 lastUi = 0, lastSpeed = 0;

    auto launch = [&](size_t i) {
        TGroupFile& f = *group.Files[i];
        const TZorbitRequest& request = jobs[i].Request;
        f.Rel = request.LocalName;
        f.Path = QDir(TxtDir()).filePath(f.Rel);
        try {
            const QString folder = QFileInfo(f.Path).absolutePath();
            if (!QDir().mkpath(folder))
                throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + Native(folder), folder);
            f.Existing = FileSizeOf(f.Path);
            if (f.Existing >= 0 && !jobs[i].Force) {
                f.Recorded = true;
                f.What = TFetchRecord::SkippedPresent;
                return;
            }
            CheckAbort();
        } catch (...) {
            f.Error = std::current_exception();
            stop = true;
            return;
        }
        f.Started = true;
        ++running;
        f.Thread = std::thread([this, &group, &f, &request, index = int(i)]() {
            try {
                f.What = Transfer(request, f, group, index);
            } catch (...) {
                f.Error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(group.Lock);
                f.Finished = true;
            }
            group.Changed.notify_all();
        });
    };

    for (;;) {
        while (!stop && running < TSyncElements::SlotsPerHost && next < count)
            launch(next++);

        // The window: the files in order, the first one not ended drives the bar.
        while (shown < next) {
            TGroupFile& f = *group.Files[shown];
            if (!f.Started) {
                ++shown;
                continue;
            }
            if (!f.NameShown) {
                f.NameShown = true;
                Ui([name = Native(f.Rel)](TDownloadProgress& p) {
                    p.ProgressName = name;
                    p.Busy = false;
                }, false);
                {
                    std::lock_guard<std::mutex> lock(group.Lock);
                    group.Shown = int(shown);
                }
                group.Changed.notify_all();
            }
            if (f.Reaped) {
                if (!f.Error && f.What == TFetchRecord::Transferred) {
                    const qint64 size = FileSizeOf(f.Path);
                    Ui([size](TDownloadProgress& p) {
                        p.BarPosition = size;
                        if (p.BarMaximum < size)
                            p.BarMaximum = size;
                        p.SpeedText.clear();
                    }, false);
                }
                ++shown;
                continue;
            }
            int attempt, acked;
            {
                std::lock_guard<std::mutex> lock(group.Lock);
                attempt = f.Attempt;
                acked = f.AckedAttempt;
            }
            if (attempt > acked) {
                const qint64 announced = f.Announced.load();
                Ui([announced](TDownloadProgress& p) {
                    p.BarMaximum = announced >= 0 ? announced : 0;
                    p.BarPosition = 0;
                    p.SpeedText.clear();
                });
                clock.start();
                lastUi = lastSpeed = 0;
                {
                    std::lock_guard<std::mutex> lock(group.Lock);
                    f.AckedAttempt = attempt;
                }
                group.Changed.notify_all();
            } else if (attempt > 0) {
                // The bar follows the bytes, at most ten updates a second.
                const qint64 now = clock.elapsed();
                if (now - lastUi >= 100) {
                    lastUi = now;
                    const bool speed = now - lastSpeed >= 1000 && now > 0;
                    if (speed)
                        lastSpeed = now;
                    const qint64 received = f.Received.load();
                    Ui([received, speed, now](TDownloadProgress& p) {
                        p.BarPosition = received;
                        if (speed)
                            p.SpeedText = QString::asprintf("%.1f KB/s", double(received) / 1024.0 / (double(now) / 1000.0));
                    });
                }
            }
            break;
        }

        if (running == 0)
            break;
        std::unique_lock<std::mutex> lock(group.Lock);
        auto due = [&]() {
            for (size_t i = 0; i < next; ++i) {
                const TGroupFile& f = *group.Files[i];
                if (f.Started && !f.Reaped && f.Finished)
                    return true;
            }
            if (shown < next) {
                const TGroupFile& f = *group.Files[shown];
                if (f.Started && !f.Reaped && f.Attempt > f.AckedAttempt)
                    return true;
            }
            return false;
        };
        group.Changed.wait_for(lock, std::chrono::milliseconds(100), due);
        for (size_t i = 0; i < next; ++i) {
            TGroupFile& f = *group.Files[i];
            if (!f.Started || f.Reaped || !f.Finished)
                continue;
            lock.unlock();
            f.Thread.join();
            lock.lock();
            f.Reaped = true;
            --running;
            if (f.Error)
                stop = true;
        }
    }

    // Every helper has ended: the outcome in the list's order.
    const TGroupFile* failed = nullptr;
    for (size_t i = 0; i < next; ++i) {
        const TGroupFile& f = *group.Files[i];
        if (f.Recorded)
            m_fetches.push_back({jobs[i].Request.URL, f.Rel, f.What});
        if (f.Error && !failed)
            failed = &f;
    }
    const TGroupFile* last = failed ? failed : (count > 0 ? group.Files[count - 1].get() : nullptr);
    if (last) {
        m_lastRawFile = Native(last->Path);
        m_lastRawRel = Native(last->Rel);
    }
    if (failed)
        std::rethrow_exception(failed->Error);
}

// One raw file on a helper thread of a group: only the file, the gate and the group are
// touched. A file whose announced length equals the local file's size (Existing) is kept.
TFetchRecord::TWhat TDownloadThr::Transfer(const TZorbitRequest& request, TGroupFile& file, TFetchGroup& group, int index)
{
    std::unique_ptr<TSyncSlot> slot;
    if (m_options.Gate)
        slot = std::make_unique<TSyncSlot>(*m_options.Gate, m_device.Host);
    bool keep = false, aborted = false;
    try {
        WithRetries(m_options.Retry, [&](THttpClient& client) {
            bool headersSeen = false;
            client.SetReadTimeout(m_options.ReadTimeoutMs);
            client.SetTransferCallback([&](qint64 announced, qint64 received) {
                if (!headersSeen) {
                    headersSeen = true;
                    if (announced >= 0 && announced == file.Existing) {
                        keep = true;
                        return false;
                    }
                    file.Announced = announced;
                    file.Received = 0;
                    std::unique_lock<std::mutex> lock(group.Lock);
                    const int attempt = ++file.Attempt;
                    group.Changed.notify_all();
                    // The file the window shows waits until the bar shows its length: an
                    // abort the user gives on seeing it stops the transfer at its first block.
                    group.Changed.wait(lock, [&]() {
                        return group.Closing.load() || group.Shown != index || file.AckedAttempt >= attempt;
                    });
                    return true;
                }
                if (m_abortRequested.load() || group.Closing.load()) {
                    aborted = true;
                    return false;
                }
                file.Received = received;
                return true;
            });
            return client.GetToFile(request.URL, file.Path);
        });
    } catch (const EHttpError& e) {
        if (e.Kind() == THttpErrorKind::Aborted && keep) {
            file.Recorded = true;
            return TFetchRecord::KeptSameSize;
        }
        if (e.Kind() == THttpErrorKind::Aborted && aborted)
            throw EAbortByUser();
        file.Recorded = true;
        file.What = TFetchRecord::Failed;
        if (e.Kind() == THttpErrorKind::FileSystem)
            throw EFileError(e.Message(), file.Path);
        throw;
    }
    file.Recorded = true;
    return TFetchRecord::Transferred;
}

void TDownloadThr::PrepareConverter()
{
    std::lock_guard<std::mutex> lock(m_converterLock);
    if (m_converter)
        return;
    m_converter = std::make_unique<TDBConverter>(m_options.ParallelConversion);
    if (m_owner)
        QObject::connect(m_converter.get(), &TDBConverter::ProgressReport, m_owner,
                         [owner = m_owner, shown = &m_conversionShown](const QString& dbPath, int maximum, float value) {
                             if (!shown->load())
                                 return;
                             owner->ApplyProgress([&](TDownloadProgress& p) {
                                 p.BarMaximum = maximum;
                                 p.BarPosition = qint64(value);
                                 p.ProgressName = QFileInfo(dbPath).fileName();
                             });
                         });
}

void TDownloadThr::ConvertTo(const QString& relFolder, const QString& name, bool overwrite)
{
    CheckAbort();
    PrepareConverter();
    m_conversionShown = true;
    Ui([&](TDownloadProgress& p) {
        p.ProgressName = name;
        p.BarMaximum = 100;
        p.BarPosition = 0;
    });
    RunConversion(relFolder, name, overwrite);
}

void TDownloadThr::RunConversion(const QString& relFolder, const QString& name, bool overwrite)
{
    CheckAbort();
    const QString src = relFolder.isEmpty() ? TxtDir() : QDir(TxtDir()).filePath(relFolder);
    const QString dst = relFolder.isEmpty() ? DbDir() : QDir(DbDir()).filePath(relFolder);
    const int r = m_converter->Convert(src, dst, overwrite, name);
    CheckAbort();
    if (r != 0) {
        const QString errorText = m_converter->LastErrorText();
        const QString text = QStringLiteral("[%1] ").arg(m_device.SerialNo) + _("Conversion error") +
                             QStringLiteral(": \"%1%2%3\" (%4)").arg(Native(relFolder), QDir::separator(), name, errorText);
        throw EConversionError(text, m_converter->LastError());
    }
}

QStringList TDownloadThr::ChooseLogs()
{
    const bool allLogs = !m_options.LogNames.has_value();
    QStringList every;  // the device's whole log list
    TDBManager::GetLogNames(DbDir(), every, lnAll);
    // A list without a single row is an error, not a download that completed with nothing.
    if (every.isEmpty())
        throw std::runtime_error(_("The device's log list holds no log.").toStdString());
    QStringList list;
    if (allLogs) {
        list = every;
    } else {
        std::set<QString> seen;
        for (const QString& n : *m_options.LogNames)
            if (seen.insert(n.toLower()).second)
                list << n;
    }
    QStringList devUnfinished, devFinished, devNewest, localUnfinished, localFinished;
    TDBManager::GetLogNames(DbDir(), devUnfinished, lnUnfinished);
    TDBManager::GetLogNames(DbDir(), devFinished, lnFinished);
    // One log per group: its newest one. (A plain "group by group_num" leaves SQLite free to
    // answer any log of the group, and it answers the oldest, which would never let a
    // running log through.)
    {
        std::map<QString, QString> newest;  // group text -> name with the latest start
        for (const QString& n : every) {
            if (n.size() <= 20)
                continue;
            QString& best = newest[n.left(n.size() - 20).toLower()];
            if (best.isEmpty() || n.right(19).compare(best.right(19), Qt::CaseInsensitive) > 0)
                best = n;
        }
        for (const auto& [group, name] : newest)
            devNewest << name;
    }
    TDBManager::GetLogNames(DeviceDir(), localUnfinished, lnUnfinished);
    TDBManager::GetLogNames(DeviceDir(), localFinished, lnFinished);
    auto has = [](const QStringList& l, const QString& n) { return l.contains(n, Qt::CaseInsensitive); };

    // Oldest first over all groups: by the start time the name ends with.
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.right(19).compare(b.right(19), Qt::CaseInsensitive) < 0;
    });
    // A log finished on both sides is complete only when the local folder holds every part;
    // one that lacks a part (failed, damaged, or a merge stopped half-way) is chosen again.
    auto completeLocally = [&](const QString& n) {
        return has(localFinished, n) && IsDeviceLogName(n) && LocalLogComplete(QDir(DeviceDir()).filePath(n));
    };
    for (int i = list.size() - 1; i >= 0; --i) {
        const QString& n = list[i];
        bool keep;
        if (allLogs)
            keep = (has(devFinished, n) && !completeLocally(n)) || (has(devUnfinished, n) && has(devNewest, n));
        else
            keep = has(devFinished, n) || has(devUnfinished, n) || has(localFinished, n);
        // A log name becomes a folder and a request: only the device's name form is taken.
        if (keep && !IsDeviceLogName(n)) {
            Log(QStringLiteral("[%1] ").arg(m_device.SerialNo) + _("Unknown error during processing \"%1\" log").arg(n) +
                    QStringLiteral(" (%1)").arg(_("Invalid log name")),
                elcError);
            keep = false;
        }
        if (!keep)
            list.removeAt(i);
    }
    m_logs.clear();
    for (const QString& n : list) {
        TSimpleLog log;
        log.LogName = n;
        log.IsOpen = has(devUnfinished, n);
        m_logs.push_back(log);
    }
    return list;
}

void TDownloadThr::LogHttpError(const EHttpError& e, const QString& relName)
{
    QString hint;
    if (e.Status() == 404)
        hint = QStringLiteral(" - ") + _("Make sure that the file hasn't just been removed from the device.");
    Log(QStringLiteral("[%1] ").arg(m_device.SerialNo) + _("Downloading error") +
            QStringLiteral(": \"%1\" (%2)%3").arg(relName, e.Message(), hint),
        elcError);
}

void TDownloadThr::DownloadLog(TSimpleLog& log)
{
    const QString& name = log.LogName;
    TZorbitURLCreator urls(m_device.Host, m_device.Port);
    urls.LogName = name;
    TaskFetch(QStringLiteral("<html>%1 <b>%2</b> %3 <b>%4</b>...").arg(_("Downloading"), _("log"), _("from"), name));
    const bool force = log.IsOpen;
    FetchFiles({{urls.LogChanConf(), force}, {urls.LogConfXml(), force}, {urls.LogGroupSettings(), force}, {urls.LogFiles(-1), force}});
    TaskBusy(QStringLiteral("<html>%1 <b>%2</b>...").arg(_("Converting to"), QStringLiteral("log.db")));
    ConvertTo(name, QString::fromLatin1(LogDbName), true);

    // The device's part list, without the parts complete on both sides. A local log.db that
    // does not open cleanly lists nothing: it is set aside and every part is fetched.
    TPartHeaders headers, local;
    const QString localLogDir = QDir(DeviceDir()).filePath(name);
    TDBManager::ListPartHeaders(QDir(DbDir()).filePath(name), &headers);
    SetAsideWhenDamaged(QDir(localLogDir).filePath(QString::fromLatin1(LogDbName)), true);
    TDBManager::ListPartHeaders(localLogDir, &local);
    log.Parts.clear();
    log.DeviceParts.clear();
    for (TPartHeader* h : headers) {
        log.Parts.push_back({h->PartNumber(), h->StartDate(), h->EndDate()});
        log.DeviceParts.push_back(h->PartNumber());
    }
    std::sort(log.Parts.begin(), log.Parts.end(), [](const TDownloadPart& a, const TDownloadPart& b) {
        return QString::number(a.PartNumber) < QString::number(b.PartNumber);
    });
    for (int i = int(log.Parts.size()) - 1; i >= 0; --i) {
        const TDownloadPart& p = log.Parts[size_t(i)];
        if (PartCompleteOnBothSides(localLogDir, p.PartNumber, p.EndDate, local))
            log.Parts.erase(log.Parts.begin() + i);
    }
    log.NewestPart = -1;
    for (const TDownloadPart& p : log.Parts)
        log.NewestPart = std::max(log.NewestPart, p.PartNumber);
    // Only the samples after the local ones are asked for, when the local newest part is one
    // the local log lists and that opens cleanly. A file the log does not list is what a
    // merge stopped half-way left: the part is fetched whole from its first sample. A
    // damaged local part that is fetched again is kept aside for the user.
    log.NextSampleId = -1;
    log.MergeNewest = false;
    for (const TDownloadPart& p : log.Parts) {
        const QString file = QDir(localLogDir).filePath(PartDbName(p.PartNumber));
        const bool newest = p.PartNumber == log.NewestPart;
        if (QFileInfo(file).isFile() && !SetAsideWhenDamaged(file, newest) && newest && local.Find(p.PartNumber)) {
            log.MergeNewest = true;
            log.NextSampleId = TDBManager::GetLastId(file, QStringLiteral("samples")) + 1;
        }
    }
    DownloadParts(log);
    log.Failed = false;
}

// A part converts on a helper thread while the worker fetches the next part's raw files: a
// fetch mostly waits (the pause before every request, the device), a conversion wants a
// processor, and one after the other they left the second core idle. The worker stays the
// only one that fetches, writes to the event log and drives the window; it collects a
// conversion's outcome after the next part's fetches and before their own outcome, so the
// event log keeps the order of one step after the other. A conversion reads only its own
// part's raw files and writes only its database (under a temporary name, renamed when
// complete), so the files every fetch decision sees are the same as without the overlap.
void TDownloadThr::DownloadParts(TSimpleLog& log)
{
    const QString& name = log.LogName;
    const int k = int(&log - m_logs.data()) + 1;  // log is an element of m_logs
    const int n = int(m_logs.size());
    TZorbitURLCreator urls(m_device.Host, m_device.Port);
    urls.LogName = name;
    const QString txtLog = QDir(TxtDir()).filePath(name);
    const QString logDb = QDir(QDir(DbDir()).filePath(name)).filePath(QString::fromLatin1(LogDbName));
    const int m = int(log.Parts.size());
    std::vector<int> failed;

    // What the fetches or the conversion of a part raised: a part error drops the part, the
    // rest ends the log or the download.
    auto handle = [&](int number, const std::exception_ptr& error) {
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const EAbortByUser&) {
            throw;
        } catch (const EFileError&) {
            throw;  // written to the event log once, by the log's handler
        } catch (const EHttpError& e) {
            if (e.Kind() == THttpErrorKind::ConnectTimeout)
                throw;
            LogHttpError(e, m_lastRawRel);
            TDBUpdater::DropPart(logDb, number);
            failed.push_back(number);
        } catch (const EConversionError& e) {
            // The newest part asked from after the local samples: none is new. Nothing to merge,
            // nothing to tell (every routine download of a running log meets this).
            const bool nothingNew = e.Code() == 10001 && number == log.NewestPart && log.NextSampleId > 0;
            if (!nothingNew)
                Log(e.Text(), e.Code() == 10001 ? elcInformation : elcError);
            TDBUpdater::DropPart(logDb, number);
            failed.push_back(number);
        } catch (const std::exception&) {
            // Not written to the event log; it still counts against a clean result.
            ++m_errors;
            TDBUpdater::DropPart(logDb, number);
            failed.push_back(number);
        }
    };

    // The conversion running beside the worker; its thread is joined on every way out.
    struct TBeside {
        std::thread thread;
        std::exception_ptr error;
        std::atomic<bool> done{false};
        int number = -1;  // its part; -1: none running
        ~TBeside()
        {
            if (thread.joinable())
                thread.join();
        }
    } beside;
    auto startConversion = [&](int number, bool overwrite) {
        PrepareConverter();
        m_conversionShown = false;  // the fetches of the next part hold the window
        beside.number = number;
        beside.error = nullptr;
        beside.done = false;
        beside.thread = std::thread([this, &beside, name, number, overwrite]() {
            try {
                RunConversion(name, PartDbName(number), overwrite);
            } catch (...) {
                beside.error = std::current_exception();
            }
            beside.done = true;
        });
    };
    // Waits for the conversion (shown as the conversion step while it still runs) and
    // handles its outcome.
    auto collect = [&]() {
        if (beside.number < 0)
            return;
        const int number = std::exchange(beside.number, -1);
        if (!beside.done.load()) {
            TaskBusy(QStringLiteral("<html>%1 <b>%2</b>...").arg(_("Converting to"), PartDbName(number)));
            const float progress = m_converter->ConvertProgress();
            Ui([&](TDownloadProgress& p) {
                p.ProgressName = PartDbName(number);
                p.BarMaximum = 100;
                p.BarPosition = progress > 0 ? qint64(progress) : 0;
            });
            m_conversionShown = true;
        }
        beside.thread.join();
        m_conversionShown = true;
        handle(number, std::exchange(beside.error, nullptr));
    };

    for (int i = 1; i <= m; ++i) {
        const int number = log.Parts[size_t(i - 1)].PartNumber;
        SetPartStep(k, n, i, m);
        TaskFetch(QStringLiteral("<html>%1 <b>part%2</b> %3 <b>%4</b>...").arg(_("Downloading")).arg(number).arg(_("from"), name));
        std::exception_ptr fetchError;
        bool overwrite = false;
        try {
            CheckAbort();
            const qint64 firstId = number == log.NewestPart ? log.NextSampleId : -1;
            const QString next = QDir(txtLog).filePath(PartDbName(number + 1));
            const bool s1 = QFileInfo::exists(next + QStringLiteral("_samples"));
            const bool r1 = s1 && QFileInfo::exists(next + QStringLiteral("_raster"));
            const bool t1 = r1 && QFileInfo::exists(next + QStringLiteral("_timestamp"));
            FetchFiles({{urls.PartSamples(number, int(firstId)), !s1},
                        {urls.PartRaster(number, int(firstId)), !r1},
                        {urls.PartTimestamp(number, int(firstId)), !t1}});
            overwrite = !t1 || number == log.NewestPart;
        } catch (...) {
            fetchError = std::current_exception();
        }
        collect();  // the previous part's conversion comes first
        if (fetchError) {
            handle(number, fetchError);
            continue;
        }
        startConversion(number, overwrite);
    }
    collect();
    // A part that failed is not merged: its row is gone from the converted log, and a
    // converted file an earlier run left must not reach the device folder without it.
    for (int f : failed)
        log.Parts.erase(std::remove_if(log.Parts.begin(), log.Parts.end(), [f](const TDownloadPart& p) { return p.PartNumber == f; }),
                        log.Parts.end());
}

void TDownloadThr::MergeAll()
{
    // Shown at once: no conversion follows that would carry it to the window.
    const QString updating = QStringLiteral("<html>%1 <b>%2</b>...").arg(_("Updating"), m_device.Name);
    Ui([&updating](TDownloadProgress& p) {
        p.TaskText = updating;
        p.Busy = true;
    }, true);
    const QString devDir = DeviceDir();
    TDBUpdater updater;
    updater.OnSetAside = [this](const QString& file, const QString& keptAs, const QString& why) { LogSetAside(file, keptAs, why); };
    QStringList updated;
    for (const TSimpleLog& log : m_logs) {
        if (log.Failed) {
            Log(QStringLiteral("[%1] ").arg(m_device.SerialNo) + _("Update of log \"%1\" has been ommited.").arg(log.LogName), elcError);
            continue;
        }
        updated << log.LogName;
        MergeLog(log, updater);
    }
    updater.Source = QDir(DbDir()).filePath(QString::fromLatin1(DeviceMainDbName));
    updater.Dest = QDir(devDir).filePath(QString::fromLatin1(DeviceMainDbName));
    updater.Kind = TDBUpdater::dkDevice;
    updater.Merge = true;
    updater.MoveSource = false;
    updater.LogNames = updated;
    // A device database made anew also lists the logs the device folder already holds.
    QStringList held;
    if (!QFileInfo::exists(updater.Dest)) {
        held = TDBManager::LogFolderNames(devDir);
        updater.LogNames->append(held);
    }
    updater.Update();
    if (!held.isEmpty())
        TDBManager(m_options.BasesDir).AddLogRows(devDir, &held);  // the ones the device no longer lists
}

void TDownloadThr::MergeLog(const TSimpleLog& log, TDBUpdater& updater)
{
    const QString src = QDir(DbDir()).filePath(log.LogName);
    const QString dst = QDir(DeviceDir()).filePath(log.LogName);
    // Parts land before the log.db rows that list them. Until both did, the marker tells the
    // next download (and the log choice) that this log must be fetched again; a part file
    // found without its row is then fetched whole.
    const QString marker = QDir(dst).filePath(QString::fromLatin1(LogIncompleteMarkerName));
    if (!QDir().mkpath(dst))
        throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + Native(dst), dst);
    {
        QFile f(marker);
        if (!f.open(QIODevice::WriteOnly))
            throw EFileError(_("Could not create the file") + QStringLiteral(": ") + Native(marker), marker);
    }
    updater.LogNames.reset();
    for (const TDownloadPart& p : log.Parts) {
        updater.Source = QDir(src).filePath(PartDbName(p.PartNumber));
        updater.Dest = QDir(dst).filePath(PartDbName(p.PartNumber));
        updater.Kind = TDBUpdater::dkPart;
        updater.Merge = p.PartNumber == log.NewestPart && log.MergeNewest;
        updater.MoveSource = !m_options.KeepWorkDir;
        updater.Update();
    }
    updater.Source = QDir(src).filePath(QString::fromLatin1(LogDbName));
    updater.Dest = QDir(dst).filePath(QString::fromLatin1(LogDbName));
    updater.Kind = TDBUpdater::dkLog;
    updater.Merge = true;
    updater.MoveSource = false;
    updater.Update();

    // A part the device listed that failed here stays missing: the marker stays, so the
    // log is chosen again until it arrived.
    TPartHeaders held;
    TDBManager::ListPartHeaders(dst, &held);
    for (int number : log.DeviceParts)
        if (!held.Find(number) || !QFileInfo::exists(QDir(dst).filePath(PartDbName(number))))
            return;
    QFile::remove(marker);
}

bool TDownloadThr::SetAsideWhenDamaged(const QString& file, bool whole)
{
    // Only a file is a database; anything else in its place fails its copy loudly.
    if (!QFileInfo(file).isFile())
        return false;
    const QString why = DbFileDamage(file, whole);
    if (why.isEmpty())
        return false;
    LogSetAside(file, SetDamagedAside(file), why);
    return true;
}

// The download mends the file, so this is information for the user, not an error of the download.
void TDownloadThr::LogSetAside(const QString& file, const QString& keptAs, const QString& why)
{
    Log(QStringLiteral("[%1] ").arg(m_device.SerialNo) +
            _("The database \"%1\" is damaged (%2). It is fetched again; the damaged file was kept as \"%3\".")
                .arg(Native(file), why, Native(keptAs)),
        elcInformation);
}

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
        const qint64 lastEvent =
            TDBManager::GetLastId(QDir(devDir).filePath(QString::fromLatin1(DeviceMainDbName)), QStringLiteral("event_log"));
        FetchFiles({{urls.MainLogLogs(), true},
                    {urls.MainLogConsDevInfo(), true},
                    {urls.MainLogDevSettings(), true},
                    {urls.MainLogEventLog(int(lastEvent)), true}});
        // 6.
        TaskBusy(QStringLiteral("<html>%1 <b>%2</b>...").arg(_("Converting to"), QStringLiteral("main_log.db")));
        ConvertTo(QString(), QString::fromLatin1(DeviceMainDbName), true);
        CheckDatabaseIdentity();
        // 7.
        ChooseLogs();
        // 8.
        const int n = int(m_logs.size());
        for (int k = 1; k <= n; ++k) {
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
                throw;
            } catch (const EHttpError& e) {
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
                TDBUpdater::DropLog(QDir(DbDir()).filePath(QString::fromLatin1(DeviceMainDbName)), log.LogName);
                log.Failed = true;
            } catch (const EConversionError& e) {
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
        Ui([&](TDownloadProgress& p) {
            p.Percent = 100;
            p.Caption = QStringLiteral("100% %1").arg(p.FirstCaption);
        });
        // 10.
        MergeAll();
        // 11.
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed."), elcOperation);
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
        Log(QStringLiteral("[%1] ").arg(serial) + e.Text().simplified(), elcError);
        m_result.Outcome = TDownloadResult::Incompatible;
        m_result.ErrorText = e.Text();
        finish(false);
    } catch (const EAbortByUser&) {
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
            Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed with errors.") +
                    QStringLiteral(" (%1) (%2)").arg(e.Message(), m_lastRawFile),
                elcError);
            m_result.Outcome = TDownloadResult::Failed;
        }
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
        Log(QStringLiteral("[%1] ").arg(serial) + _("Data downloading has been completed with errors."), elcError);
        m_result.Outcome = TDownloadResult::Failed;
        finish(false);
    }
    {
        std::lock_guard<std::mutex> lock(m_converterLock);
        m_converter.reset();
    }
    ReleaseDeviceFolder();
    m_result.WorkDir = m_workDir;
    m_result.ErrorCount = m_errors;
    m_result.Fetches = m_fetches;
}
