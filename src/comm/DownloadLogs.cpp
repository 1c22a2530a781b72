// Downloads: choosing the logs, fetching and converting a log and its parts, and merging them
// into the device folder.
#include "comm/DownloadU.h"
#include "comm/DownloadShared.h"
#include "comm/DBUpdater.h"
#include "comm/HttpClient.h"
#include "comm/ZorbitURLCreator.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/FileError.h"
#include "core/Translate.h"
#include "import/DBConverterU.h"
#include "storage/DBManager.h"
#include "storage/DbFileCheck.h"
#include "storage/LogDbSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <utility>

using Download::Native;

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
