#include "import/DataImport.h"
#include "comm/DBUpdater.h"
#include "config/DevConfLst.h"
#include "core/EventLogU.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "core/ProductInfo.h"
#include "core/Translate.h"
#include "import/DBConverterU.h"
#include "import/FileCopierU.h"
#include "storage/DBManager.h"
#include "storage/DbFileCheck.h"
#include "storage/LogDbSchema.h"
#include "storage/SqlDb.h"
#include "storage/WriterLock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <set>

TImportResult::TImportResult() = default;
TImportResult::TImportResult(TImportResult&&) noexcept = default;
TImportResult& TImportResult::operator=(TImportResult&&) noexcept = default;
TImportResult::~TImportResult() = default;

namespace {

// Removes the work folder when the import leaves, however it leaves.
struct TWorkDirGuard {
    QString dir;
    ~TWorkDirGuard() { WorkFolders::Remove(dir); }
};

// A writer lock on a folder (the data folder's import lock, a device folder's writer lock); a
// folder made only to hold it goes again when the import wrote nothing else there.
struct TFolderClaim {
    QString dir;
    bool made = false;
    std::unique_ptr<TWriterLock> lock;
    // False when the folder cannot be made or another writer holds it (lock says who).
    bool Take(const QString& folder, const QString& lockName)
    {
        dir = folder;
        made = !QFileInfo::exists(folder);
        QDir().mkpath(folder);
        lock = std::make_unique<TWriterLock>(folder, lockName);
        return lock->TryLock(TWriterActivity::Importing);
    }
    ~TFolderClaim()
    {
        lock.reset();
        if (made)
            QDir().rmdir(dir);  // only when empty
    }
};

// The host's busy state and "Please wait..." window end with the import.
struct TBusyGuard {
    IImportHost& host;
    explicit TBusyGuard(IImportHost& h) : host(h) { host.SetBusy(true); }
    ~TBusyGuard()
    {
        host.WaitDone();
        host.SetBusy(false);
    }
};

// A merge into an existing local database, run once the copies it describes have arrived.
struct TPendingMerge {
    QString Log;     // empty: the device database
    QString Source;  // the export's (or work folder's) database
    QString Dest;    // the local database
};

QString DisplayPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A local database that does not open cleanly (whole: quick_check; else the cheap test) is
// moved aside as "*.damaged", so that the export's copy takes its place, and the event log
// names it.
void SetAsideWhenDamaged(const QString& file, bool whole, const QString& serialTag)
{
    if (!QFileInfo(file).isFile())
        return;
    const QString why = DbFileDamage(file, whole);
    if (why.isEmpty())
        return;
    const QString keptAs = SetDamagedAside(file);
    AddEventLogEntry(nullptr,
                     serialTag + _("The database \"%1\" is damaged (%2). It is copied again; the damaged file was kept as \"%3\".")
                                     .arg(DisplayPath(file), why, DisplayPath(keptAs)),
                     elcInformation);
}

// The channels of a log database as numbers and modes, "num:mode" in number order.
QStringList ChannelLayoutOf(const QString& logDb)
{
    QStringList layout;
    TSqlDb db(logDb, TSqlDb::ReadOnly);
    TSqlQuery q(db, QStringLiteral("select num, mode from chan_conf order by num;"));
    while (q.Next())
        layout << QStringLiteral("%1:%2").arg(q.Int(0)).arg(q.Int(1));
    return layout;
}

}  // namespace

TDataImport::TDataImport(TImportOptions options, IUserPrompt& prompt, IImportHost& host)
    : m_options(std::move(options)), m_prompt(prompt), m_host(host)
{
}

QString TDataImport::WorkDirFor(const QString& tempDir)
{
    return QDir(tempDir.isEmpty() ? QDir::tempPath() : tempDir).filePath(QStringLiteral("~corvane_data"));
}

QStringList TDataImport::WorkDirsFor(const QString& tempDir)
{
    const QFileInfo base(WorkDirFor(tempDir));
    return WorkFolders::Existing(base.path(), base.fileName());
}

TImportResult::TOutcome TDataImport::CheckFolder(const QString& folder, QString* message)
{
    auto answer = [&](TImportResult::TOutcome o, const QString& text) {
        if (message)
            *message = text;
        return o;
    };
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return answer(TImportResult::NotFound, _("Selected directory does not exists!"));
    const QString path = DisplayPath(QDir(folder).absolutePath());
    if (path.size() > MaxImportPathLength)
        return answer(TImportResult::PathTooLong, _("The selected path is too long.") + QStringLiteral("\n\r") +
                                                      _("Move the data to less nested directory and try again."));
    if (!IsExportFolder(folder))
        return answer(TImportResult::NotExport, _("Selected directory does not contain data!"));
    return answer(TImportResult::Imported, QString());
}

TImportResult TDataImport::End(TImportResult r, TImportResult::TOutcome outcome, const QString& message,
                               IUserPrompt::Icon icon)
{
    r.Outcome = outcome;
    r.Message = message;
    if (!message.isEmpty())
        m_prompt.ShowMessage(ProductInfo().ProductName, message, icon);
    return r;
}

TImportResult TDataImport::Run(const QString& folder)
{
    QString message;
    const TImportResult::TOutcome check = CheckFolder(folder, &message);
    if (check != TImportResult::Imported)
        return End(TImportResult(), check, message, IUserPrompt::Icon::Information);
    // One import per data folder; a second one is told so and stops (it runs on the user's
    // path, where waiting would hold the program without a word).
    TFolderClaim dataFolder;
    if (!dataFolder.Take(m_options.BasesDir, QString::fromLatin1(TWriterLock::ImportLockName)))
        return End(TImportResult(), TImportResult::Busy, dataFolder.lock->ImportBusyText(), IUserPrompt::Icon::Error);
    TBusyGuard busy(m_host);
    const QFileInfo base(WorkDirFor(m_options.TempDir));
    TWorkDirGuard guard{WorkFolders::Claim(base.path(), base.fileName(), m_options.BasesDir, QString())};
    return Import(QDir::cleanPath(QDir(folder).absolutePath()), guard.dir);
}

TImportResult TDataImport::Import(const QString& F, const QString& workDir)
{
    TImportResult r;
    r.Kind = ExportKindOf(F);
    const bool raw = r.Kind == TExportKind::Raw;
    const QString mainLogName = QString::fromLatin1(DeviceMainDbName);
    const QString logDbName = QString::fromLatin1(LogDbName);
    // The converter library is loaded only for a raw export.
    std::unique_ptr<TDBConverter> converterOwner;
    if (raw)
        converterOwner = std::make_unique<TDBConverter>(m_options.ParallelConversion);
    TDBConverter* const conv = converterOwner.get();

    // 1. The device database goes to the work folder: converted from a raw export, copied from
    // a database export (the log rows of step 4 are added there, never to the export itself).
    if (!QDir().mkpath(workDir))
        throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + DisplayPath(workDir), workDir);
    const QString S = workDir;
    const QString sMainLog = QDir(S).filePath(mainLogName);
    if (raw)
        conv->Convert(F, S, false, mainLogName);
    else if (QFileInfo(QDir(F).filePath(mainLogName)).isFile())
        CopyFileWithProgress(QDir(F).filePath(mainLogName), sMainLog);  // the work folder needs no flush to disk

    // 2. Serial number: it names the device folder, so it must be one plain folder name.
    const QString noData = _("Selected directory does not contain data!");
    if (!QFileInfo(sMainLog).isFile())
        return End(std::move(r), TImportResult::NotExport, noData, IUserPrompt::Icon::Information);
    {
        TDevice identity(S, nullptr);
        identity.ReadIdentity(S);
        r.SerialNo = identity.SerialNo();
    }
    if (!IsPlainFolderName(r.SerialNo))
        return End(std::move(r), TImportResult::NotExport, noData, IUserPrompt::Icon::Information);
    // A folder name holds at most 255 bytes: a longer serial number is named as such, not
    // taken for missing access rights when its folder cannot be made.
    if (QFile::encodeName(r.SerialNo).size() > 255)
        return End(std::move(r), TImportResult::NotExport,
                   _("The serial number \"%1...\" is too long to name a device folder.").arg(r.SerialNo.left(40)),
                   IUserPrompt::Icon::Warning);
    const QString D = QDir(m_options.BasesDir).filePath(r.SerialNo);
    r.DeviceDir = D;
    const QString serialTag = QStringLiteral("[%1] ").arg(r.SerialNo);

    // The device folder's only writer from here on: a download of the device, or an import
    // of it in another program, is not mixed with this one.
    TFolderClaim claim;
    if (!claim.Take(D, QString::fromLatin1(TWriterLock::DeviceLockName))) {
        if (!QFileInfo(D).isDir())
            return End(std::move(r), TImportResult::NoDeviceDir,
                       _("You do not have sufficient file access rights to create new device directory"),
                       IUserPrompt::Icon::Warning);
        const QString text = serialTag + claim.lock->BusyText();
        AddEventLogEntry(nullptr, text, elcError);
        return End(std::move(r), TImportResult::Busy, text, IUserPrompt::Icon::Error);
    }
    RemoveLeftTempFiles(D);

    // 3. The export's logs. Each name becomes a folder of the device folder: only the
    // recorder's log-name form is accepted.
    QStringList logs;
    TDBManager::GetLogNames(S, logs, lnAll);
    for (const QString& name : logs)
        if (!IsExportLogFolderName(name))
            return End(std::move(r), TImportResult::NotExport,
                       _("The export's log list holds \"%1\", which is not a log name.").arg(name),
                       IUserPrompt::Icon::Warning);

    // 4. Log folders the export's list does not name.
    const QStringList folders = ExportLogFolders(F);
    for (const QString& name : folders)
        if (!logs.contains(name, Qt::CaseInsensitive))
            r.ExtraLogs << name;
    if (!r.ExtraLogs.isEmpty()) {
        QString text = _("Following logs weren't included in the list of logs created by the device during the last "
                         "export. Do you also want import these logs?") +
                       QStringLiteral("\n\r");
        for (const QString& name : r.ExtraLogs)
            text += QStringLiteral("\n\r") + name;
        r.ExtraLogsAccepted = m_prompt.AskYesNo(ProductInfo().ProductName, text, IUserPrompt::Icon::Question, true) ==
                              IUserPrompt::Answer::Yes;
        if (r.ExtraLogsAccepted) {
            TDBManager(m_options.BasesDir).AddLogRows(S, &r.ExtraLogs);
            logs << r.ExtraLogs;
        }
    }

    // 5. Choice of logs: every log the export lists is kept; oldest first over all groups.
    std::stable_sort(logs.begin(), logs.end(), [](const QString& a, const QString& b) {
        return a.right(19).compare(b.right(19), Qt::CaseInsensitive) < 0;
    });
    r.Logs = logs;

    auto copier = std::make_unique<TFileCopier>(r.SerialNo, F, m_prompt);
    copier->SetParallelConversion(m_options.ParallelConversion);
    std::vector<TPendingMerge> merges;

    // 6. Logs and parts.
    for (const QString& L : logs) {
        const QString FL = QDir(F).filePath(L);
        if (!QFileInfo(FL).isDir())
            continue;
        const QString DL = QDir(D).filePath(L);
        QString T = FL;
        if (raw) {
            T = QDir(workDir).filePath(L);
            QDir().mkpath(T);
            if (conv->Convert(FL, T, false, logDbName) != 0) {
                AddEventLogEntry(nullptr,
                                 serialTag + _("Conversion error") +
                                     QStringLiteral(": \"%1%2%3\" (%4)").arg(L, QDir::separator(), logDbName,
                                                                           conv->LastErrorText()),
                                 elcError);
                r.SkippedLogs << L;
                continue;
            }
        }
        // A log folder without its description holds nothing that could be listed.
        if (!QFileInfo(QDir(T).filePath(logDbName)).isFile()) {
            r.SkippedLogs << L;
            continue;
        }
        // 6.1 The export's parts, without those complete on both sides. A local log.db that
        // does not open cleanly is set aside: it lists nothing, and is copied again.
        const QString localLogDb = QDir(DL).filePath(logDbName);
        SetAsideWhenDamaged(localLogDb, true, serialTag);
        // A log held locally with other channels (another recorder under the same serial
        // number, a reset unit) would get the export's configuration over its own samples.
        if (QFileInfo::exists(localLogDb) &&
            ChannelLayoutOf(localLogDb) != ChannelLayoutOf(QDir(T).filePath(logDbName))) {
            AddEventLogEntry(nullptr,
                             serialTag + _("The log \"%1\" is held locally with another channel configuration; it was not imported.")
                                             .arg(L),
                             elcError);
            r.SkippedLogs << L;
            continue;
        }
        TPartHeaders headers, local;
        TDBManager::ListPartHeaders(T, &headers);
        TDBManager::ListPartHeaders(DL, &local);
        struct TPart {
            int number;
            double end;
        };
        std::vector<TPart> parts;
        for (const TPartHeader* h : headers)
            parts.push_back({h->PartNumber(), h->EndDate()});
        std::sort(parts.begin(), parts.end(), [](const TPart& a, const TPart& b) { return a.number < b.number; });
        if (!m_options.AllParts) {
            parts.erase(std::remove_if(parts.begin(), parts.end(),
                                       [&](const TPart& p) {
                                           return PartCompleteOnBothSides(DL, p.number, p.end, local);
                                       }),
                        parts.end());
        }
        const int newest = parts.empty() ? -1 : parts.back().number;
        // 6.2 Parts taken: the newest (every one with "ac") only when the export holds more.
        for (const TPart& p : parts) {
            m_host.WaitStep();
            const QString name = PartDbName(p.number);
            bool take = true;
            const bool compared = m_options.AllParts || p.number == newest;
            // A damaged local part is set aside and copied again; one compared by its last id
            // gets the whole check, the others (taken anyway) the cheap one.
            SetAsideWhenDamaged(QDir(DL).filePath(name), compared, serialTag);
            if (compared) {
                qint64 localId;
                try {
                    localId = TDBManager::GetLastId(QDir(DL).filePath(name), QStringLiteral("samples"));
                } catch (const ESqlError&) {
                    // An unreadable local part is replaced by the export's copy (through a
                    // temporary file, so it is never removed before its successor is there).
                    localId = 0;
                }
                const qint64 exportId = raw ? conv->GetLastSampleID(QDir(FL).filePath(name))
                                            : TDBManager::GetLastId(QDir(FL).filePath(name), QStringLiteral("samples"));
                take = localId < exportId;
            }
            if (!take)
                continue;
            if (raw)
                copier->AddConversion({FL, true, QDir(T).filePath(name), L});
            copier->AddCopy({T, raw, QDir(DL).filePath(name), L});
        }
        // 6.3 The log description: merged when the log is held locally, else copied after its parts.
        if (QFileInfo::exists(localLogDb))
            merges.push_back({L, QDir(T).filePath(logDbName), localLogDb});
        else
            copier->AddCopy({T, raw, localLogDb, L});
    }

    // 7. The device database: merged when held, else copied last. A copy made anew also lists
    // the log folders the device folder already holds.
    SetAsideWhenDamaged(QDir(D).filePath(mainLogName), true, serialTag);
    const bool deviceHeld = QFileInfo::exists(QDir(D).filePath(mainLogName));
    if (deviceHeld) {
        merges.push_back({QString(), S, D});
    } else {
        const QStringList held = TDBManager::LogFolderNames(D);
        if (!held.isEmpty())
            TDBManager(m_options.BasesDir).AddLogRows(S, &held);
        if (!QDir().mkpath(D))
            return End(std::move(r), TImportResult::NoDeviceDir,
                       _("You do not have sufficient file access rights to create new device directory"),
                       IUserPrompt::Icon::Warning);
        copier->AddCopy({S, false, QDir(D).filePath(mainLogName), QString()});
    }

    // A part that could not be converted leaves the converted description of its log, so the
    // local copy never lists what did not arrive.
    copier->OnConversionFailed = [&](const TCopyFileInfo& c) {
        static const QRegularExpression partFile(QStringLiteral("^part(\\d+)\\.db$"));
        const QRegularExpressionMatch m = partFile.match(c.FileName());
        const QString logDb = QDir(c.DestDir()).filePath(logDbName);
        if (m.hasMatch() && QFileInfo::exists(logDb))
            TDBUpdater::DropPart(logDb, m.captured(1).toInt());
    };

    auto runMerges = [&](const QSet<QString>& failedLogs) {
        for (const TPendingMerge& m : merges) {
            if (m.Log.isEmpty()) {
                TDBManager manager(m_options.BasesDir);
                // Either file missing means nothing was merged: that is an error, not done.
                if (manager.MergeDeviceInfo(m.Source, m.Dest) != 0 || manager.MergeLogList(m.Source, m.Dest) != 0) {
                    const QString dest = QDir(m.Dest).filePath(mainLogName);
                    throw EFileError(serialTag + _("The device database \"%1\" could not be updated: a file is missing.")
                                                     .arg(DisplayPath(QFileInfo::exists(dest) ? QDir(m.Source).filePath(mainLogName) : dest)),
                                     dest);
                }
                r.Merged << QDir(m.Dest).filePath(mainLogName);
            } else if (!failedLogs.contains(m.Log)) {
                TDBUpdater u;
                u.Source = m.Source;
                u.Dest = m.Dest;
                u.Kind = TDBUpdater::dkLog;
                u.Merge = true;
                u.Update();
                r.Merged << m.Dest;
            }
        }
    };
    // The device database is merged after the logs.
    std::stable_partition(merges.begin(), merges.end(), [](const TPendingMerge& m) { return !m.Log.isEmpty(); });

    // 8. Copy, or report that there was nothing new.
    bool reload = false;
    if (copier->Copies().isEmpty()) {
        runMerges({});
        if (TDBManager(m_options.BasesDir).GetActiveDeviceCount() != m_host.ConfiguredDeviceCount()) {
            AddEventLogEntry(nullptr, _("Some removed devices were added to list after import"), elcInformation);
            reload = true;
        }
        r.Outcome = TImportResult::NoNewData;
        r.Message = _("There is no new data to import");  // a message box only, no event-log entry
    } else {
        AddEventLogEntry(nullptr, serialTag + _("Data importing has been started"), elcOperation);
        m_host.WaitDone();
        m_host.FileCopierStarted(copier.get());
        copier->Run();
        runMerges(copier->FailedLogs());
        AddEventLogEntry(nullptr, serialTag + _("Data importing has been completed"), elcOperation);
        reload = true;
        r.Outcome = TImportResult::Imported;
        r.Copied = copier->Copied();
        r.FailedConversions = copier->FailedConversions();
        r.FailedLogs = QStringList(copier->FailedLogs().begin(), copier->FailedLogs().end());
        r.FailedLogs.sort();
    }

    // 9. Registration and reload.
    TDBManager(m_options.BasesDir).RegisterDeviceDir(S);
    if (reload) {
        m_host.ReloadDeviceLists();
        r.DeviceListsReloaded = true;
    }
    if (r.Outcome == TImportResult::NoNewData)
        m_prompt.ShowMessage(ProductInfo().ProductName, r.Message, IUserPrompt::Icon::Information);
    r.Copier = std::move(copier);
    return r;
}
