#include "comm/DBUpdater.h"
#include "config/DevConfLst.h"
#include "core/FileError.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "storage/LogDbSchema.h"
#include "storage/QueryBuilder.h"
#include "storage/DbFileCheck.h"
#include "storage/SqlDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// How long a merge waits in all for a database that others hold (readers of a report, a
// second program); CORVANE_MERGE_WAIT_MS sets it for tests.
int MergeWaitMs()
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("CORVANE_MERGE_WAIT_MS", &ok);
    return ok && v >= 0 ? v : 30000;
}

// A merge's connection: busy waits stay within the merge's whole wait.
int MergeBusyTimeoutMs()
{
    return std::min(5000, std::max(1, MergeWaitMs()));
}

// Commits a merge. A commit that finds the database busy keeps its transaction and is tried
// again until the merge's wait is used up; then, as any other failed commit, it is rolled
// back and raised: the rows did not land, and the download must not say they did.
void CommitMerge(TSqlDb& db)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            db.Exec(QStringLiteral("commit transaction"));
            return;
        } catch (const ESqlError& e) {
            if (SqlErrorIsBusy(e) && db.InTransaction() && waited.elapsed() < MergeWaitMs()) {
                QThread::msleep(50);
                continue;
            }
            try {
                if (db.InTransaction())
                    db.Exec(QStringLiteral("rollback transaction"));
            } catch (const ESqlError&) {
            }
            throw;
        }
    }
}

// Test aid: CORVANE_MERGE_PAUSE_MS pauses before every file of a merge, so that a test can
// stop the process between two of them.
void PauseForTests()
{
    static const int pause = qEnvironmentVariableIntValue("CORVANE_MERGE_PAUSE_MS");
    if (pause > 0)
        QThread::msleep(pause);
}

QString TempNameBeside(const QString& file)
{
    return file + QStringLiteral(".~%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

}  // namespace

// ------------------------------------------------------------------------------- copying

qint64 CopyChunkSize(qint64 total)
{
    qint64 b;
    if (total < 131072)
        b = 65536;
    else if (total > 104857600)
        b = 1048576;
    else
        b = qint64(std::llround(double(total - 131072) * 0.009386733416770963704 + 65536.0));
    if (total > 0 && b > total)
        b = total;
    return b;
}

bool TryReplaceFileWith(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    // Without MOVEFILE_COPY_ALLOWED: a move to another volume fails instead of copying.
    return MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

void ReplaceFileWith(const QString& from, const QString& to)
{
    if (!TryReplaceFileWith(from, to))
        throw EFileError(_("Could not replace the file") + QStringLiteral(": ") + QDir::toNativeSeparators(to), to);
}

void CopyFileWithProgress(const QString& source, const QString& dest,
                          const std::function<void(const TCopyProgress&)>& onProgress)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw EFileError(_("Could not open the file") + QStringLiteral(": ") + QDir::toNativeSeparators(source), source);
    const QString temp = TempNameBeside(dest);
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFileError(_("Could not create the file") + QStringLiteral(": ") + QDir::toNativeSeparators(temp), temp);

    TCopyProgress p;
    p.FileName = QFileInfo(source).fileName();
    p.Total = in.size();
    const qint64 chunk = std::max<qint64>(1, CopyChunkSize(p.Total));
    QByteArray buffer;
    buffer.resize(int(chunk));
    QElapsedTimer clock;
    clock.start();
    const bool mainThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    constexpr qint64 kEventInterval = 15;  // ms
    qint64 eventsAt = -1;                  // when events were last handled
    auto fail = [&](const QString& what, const QString& file) {
        out.close();
        QFile::remove(temp);
        throw EFileError(what + QStringLiteral(": ") + QDir::toNativeSeparators(file), file);
    };
    // Bytes already in the temporary file; the progress steps (p.Copied) follow the chunk
    // size, the copying itself may run ahead of them.
    qint64 written = 0;
#ifdef Q_OS_LINUX
    // The kernel copies without passing the bytes through this process; where it cannot
    // (another file system kind, an old kernel) the plain loop goes on. Each kernel copy
    // runs on to the next MiB boundary past the chunk's end: copies that end inside the
    // page cache's blocks cost about a quarter more than the bytes themselves. The steps
    // that span covers are reported one by one after it.
    constexpr qint64 kernelSpan = 1 << 20;
    bool kernelCopy = true;
#endif
    while (p.Copied < p.Total) {
        const qint64 stepEnd = std::min<qint64>(p.Copied + chunk, p.Total);
#ifdef Q_OS_LINUX
        if (kernelCopy && written < stepEnd) {
            const qint64 spanEnd = std::min<qint64>(p.Total, (stepEnd + kernelSpan - 1) / kernelSpan * kernelSpan);
            while (written < spanEnd) {
                loff_t inOff = written, outOff = written;
                const ssize_t n = ::copy_file_range(in.handle(), &inOff, out.handle(), &outOff, size_t(spanEnd - written), 0);
                if (n <= 0)
                    break;
                written += n;
            }
            if (written < stepEnd) {
                kernelCopy = false;
                if (!in.seek(written) || !out.seek(written))
                    fail(_("Could not read the file"), source);
            }
        }
#endif
        while (written < stepEnd) {
            const qint64 n = in.read(buffer.data(), stepEnd - written);
            if (n <= 0)
                fail(_("Could not read the file"), source);
            if (out.write(buffer.constData(), n) != n)
                fail(_("Could not write the file"), temp);
            written += n;
        }
        p.Copied = stepEnd;
        p.Percent = p.Total > 0 ? double(p.Copied) / double(p.Total) * 100.0 : 100.0;
        p.Speed = double(p.Copied) / double(clock.elapsed() + 1) * 1000.0;
        if (onProgress)
            onProgress(p);
        // Events wait at most a frame's time: handling them after every chunk of a fast
        // copy costs more than the window gains from it.
        if (mainThread && (eventsAt < 0 || clock.elapsed() - eventsAt >= kEventInterval)) {
            QCoreApplication::processEvents();
            eventsAt = clock.elapsed();
        }
    }
    if (!out.flush())
        fail(_("Could not write the file"), temp);
    out.close();
    try {
        ReplaceFileWith(temp, dest);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

bool PartCompleteOnBothSides(const QString& localLogDir, int partNumber, double sourceEnd,
                             const TPartHeaders& localParts)
{
    // An end that rounds to day 0 is no end: the part is still being recorded.
    const auto endSet = [](double t) { return std::round(t) != 0; };
    const TPartHeader* local = localParts.Find(partNumber);
    // A cut or empty local file is no part (it is fetched or copied again).
    return endSet(sourceEnd) && local && endSet(local->EndDate()) &&
           DbFileLooksWhole(QDir(localLogDir).filePath(PartDbName(partNumber)));
}

// ------------------------------------------------------------------------------- updater

void TDBUpdater::Update()
{
    SourceSize = FileSizeOf(Source);
    if (SourceSize <= 0)
        return;
    PauseForTests();
    bool m = Merge;
    bool newDevDb = false;
    const QString destDir = QFileInfo(Dest).absolutePath();
    if (!QDir(destDir).exists()) {
        if (!QDir().mkpath(destDir))
            throw EFileError(_("Could not create a directory") + QStringLiteral(": ") + QDir::toNativeSeparators(destDir), destDir);
        m = false;
        // A device database copied into a new folder, too, must list only the logs fetched.
        newDevDb = (Kind == dkDevice);
    } else if (QFileInfo::exists(Dest)) {
        // Replaced below through a temporary file, never deleted first: a process stopped
        // in between still finds the old complete file.
        if (m && !DestSoundForMerge()) {
            m = false;
            newDevDb = (Kind == dkDevice);
        }
    } else {
        m = false;
        newDevDb = (Kind == dkDevice);
    }

    std::function<void(const TCopyProgress&)> progress;
    if (OnProgress)
        progress = [this](const TCopyProgress& p) { OnProgress(p.FileName, p.Total, p.Copied); };

    if (!m) {
        if (!newDevDb) {
            if (MoveSource && Kind == dkPart && TryReplaceFileWith(Source, Dest)) {
                if (OnProgress)
                    OnProgress(QFileInfo(Source).fileName(), SourceSize, SourceSize);
                return;
            }
            CopyFileWithProgress(Source, Dest, progress);
            return;
        }
        // A device database seen for the first time lists only the logs fetched: it is
        // copied, its log list emptied and refilled under a temporary name, then renamed.
        const QString temp = TempNameBeside(Dest);
        CopyFileWithProgress(Source, temp, progress);
        try {
            {
                TSqlDb db(temp, TSqlDb::ReadWrite);
                db.Exec(QStringLiteral("delete from logs;"));
            }
            if (Merge)
                MergeMainLogInto(temp);
            ReplaceFileWith(temp, Dest);
        } catch (...) {
            QFile::remove(temp);
            throw;
        }
        return;
    }
    switch (Kind) {
    case dkDevice:
        MergeMainLog();
        break;
    case dkLog:
        MergeLogDb();
        break;
    case dkPart:
        MergePart();
        break;
    default:
        break;
    }
}

bool TDBUpdater::DestSoundForMerge()
{
    QString why;
    if (Kind == dkPart) {
        // The whole check costs a read of the part; the download checked it before it asked
        // the device for the samples after the local ones.
        if (DbFileLooksWhole(Dest))
            return true;
        throw EFileError(_("The database is damaged") + QStringLiteral(": ") + QDir::toNativeSeparators(Dest), Dest);
    }
    if (DbFileOpensCleanly(Dest, &why))
        return true;
    const QString keptAs = SetDamagedAside(Dest);
    if (OnSetAside)
        OnSetAside(Dest, keptAs, why);
    return false;
}

void TDBUpdater::DropLog(const QString& dbFile, const QString& logName)
{
    TSqlDb db(dbFile, TSqlDb::ReadWrite);
    // The name is bound, so no text of the device can change the statement.
    TSqlQuery q(db, QStringLiteral("delete from logs where log_name=:log_name;"));
    q.Bind(":log_name", logName);
    q.Exec();
}

void TDBUpdater::DropPart(const QString& dbFile, int partNumber)
{
    TSqlDb db(dbFile, TSqlDb::ReadWrite);
    db.Exec(QStringLiteral("delete from log_files where part_number=%1;").arg(partNumber));
}

void TDBUpdater::ResetLogList()
{
    TSqlDb db(Dest, TSqlDb::ReadWrite);
    db.Exec(QStringLiteral("delete from logs;"));
}

void TDBUpdater::MergeMainLog()
{
    MergeMainLogInto(Dest);
}

void TDBUpdater::MergeMainLogInto(const QString& dest)
{
    TSqlDb db(dest, TSqlDb::ReadWrite, MergeBusyTimeoutMs());
    // The rows written below carry the description column the log-list loader adds; a
    // device database as delivered lacks it.
    AddLogDescrColumn(db);
    db.Exec(TQueryBuilder::AttachSQL(Source, true));
    db.Exec(QStringLiteral("begin transaction"));
    if (LogNames) {
        // The fetched logs' rows are written anew; the list always begins with an empty
        // name, so an empty list matches nothing. Names are bound, not spliced in.
        QString marks;
        for (int i = 0; i < LogNames->size(); ++i)
            marks += QStringLiteral(",?");
        TSqlQuery q(db, QStringLiteral("replace into logs select null,group_num,log_name,start_date,end_date,null from src.logs "
                                       "where src.logs.log_name in (''%1);").arg(marks));
        for (int i = 0; i < LogNames->size(); ++i)
            q.Bind(i + 1, LogNames->at(i));
        q.Exec();
    } else {
        // Columns named: the local table has the description column the source lacks.
        db.Exec(QStringLiteral("insert or ignore into logs (id,group_num,log_name,start_date,end_date) "
                               "select id,group_num,log_name,start_date,end_date from src.logs "
                               "where src.logs.log_name not in (select log_name from logs);"));
    }
    db.Exec(QStringLiteral("update const_dev_info set property_value=(select srct.property_value from src.const_dev_info as srct "
                           "where srct.property_name = const_dev_info.property_name);"));
    db.Exec(QStringLiteral("update dev_settings set property_value=(select srct.property_value from src.dev_settings as srct "
                           "where srct.property_name = dev_settings.property_name);"));
    db.Exec(QStringLiteral("insert or ignore into event_log select * from src.event_log;"));
    CommitMerge(db);
}

void TDBUpdater::MergeLogDb()
{
    TSqlDb db(Dest, TSqlDb::ReadWrite, MergeBusyTimeoutMs());
    db.Exec(TQueryBuilder::AttachSQL(Source, true));
    db.Exec(QStringLiteral("begin transaction"));
    db.Exec(QStringLiteral("replace into log_files\r\n"
                           "select mid, src.log_files.part_number, start_date, end_date from src.log_files\r\n"
                           "left join (select id as mid, part_number from log_files) as dst\r\n"
                           "on (log_files.part_number = dst.part_number);"));
    const QString table = QStringLiteral("group_settings");
    if (db.TableColumns(table).size() == 10) {
        // The older layout without alt_trigger gets the present one. Its rows are carried
        // over (alt_trigger empty) rather than dropped with the table.
        // Copied by column name: an older table need not hold its columns in today's order.
        QStringList columns;
        for (const QString& c : db.TableColumns(table))
            columns << QLatin1Char('"') + QString(c).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        db.Exec(QStringLiteral("alter table group_settings rename to group_settings_10;"));
        db.Exec(GroupSettingsCreateSQL());
        db.Exec(QStringLiteral("insert into group_settings (%1) select %1 from group_settings_10;").arg(columns.join(QLatin1Char(','))));
        db.Exec(QStringLiteral("drop table 'group_settings_10'"));
    }
    db.Exec(QStringLiteral("insert into group_settings select * from src.group_settings where start_date not in (select start_date from group_settings);"));
    db.Exec(QStringLiteral(
        "update chan_conf set\r\n"
        "name=(select srct.name from src.chan_conf as srct where srct.num = chan_conf.num),\r\n"
        "mode=(select srct.mode from src.chan_conf as srct where srct.num = chan_conf.num),\r\n"
        "unit=(select srct.unit from src.chan_conf as srct where srct.num = chan_conf.num),\r\n"
        "format=(select srct.format from src.chan_conf as srct where srct.num = chan_conf.num),\r\n"
        "label_on=(select srct.label_on from src.chan_conf as srct where srct.num = chan_conf.num),\r\n"
        "label_off=(select srct.label_off from src.chan_conf as srct where srct.num = chan_conf.num),\r\n"
        "hi_value=(select srct.hi_value from src.chan_conf as srct where srct.num = chan_conf.num),\r\n"
        "low_value=(select srct.low_value from src.chan_conf as srct where srct.num = chan_conf.num);"));
    db.Exec(QStringLiteral("insert or ignore into event_log select * from src.event_log;"));
    CommitMerge(db);
}

void TDBUpdater::MergePart()
{
    TSqlDb db(Dest, TSqlDb::ReadWrite, MergeBusyTimeoutMs());
    db.Exec(TQueryBuilder::AttachSQL(Source, true));
    db.Exec(QStringLiteral("begin transaction"));
    try {
        db.Exec(QStringLiteral("insert or ignore into samples select * from src.samples;"));
        db.Exec(QStringLiteral("insert or ignore into timestamp select * from src.timestamp;"));
        db.Exec(QStringLiteral("insert or ignore into samples_raster select * from src.samples_raster;"));
    } catch (...) {
        try {
            db.Exec(QStringLiteral("rollback transaction"));
        } catch (const ESqlError&) {
        }
        throw;
    }
    CommitMerge(db);
}
