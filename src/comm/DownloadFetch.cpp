// Downloads: the raw files of a step, fetched two at a time on helper threads.
#include "comm/DownloadU.h"
#include "comm/DownloadShared.h"
#include "comm/BuffersU.h"
#include "comm/HttpClient.h"
#include "comm/ZorbitURLCreator.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "core/Translate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <thread>

using Download::Native;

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
