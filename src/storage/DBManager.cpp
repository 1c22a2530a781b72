/*
 * Works on three levels of SQLite files: the main database in the data folder lists the devices, a
 * device folder has a database of its logs and events, and a log folder has an index of parts
 * beside the numbered sample files. The two refresh methods read index rows into memory, close the
 * connection they opened, then look at the part files and update the log's TParts. They depend on
 * the log given at construction, while the merge and registration methods get by with folder
 * paths. A connection passed to UseLogDb is used by RefreshOuterParts alone.
 */
#include "storage/DBManager.h"
#include "config/DevConfLst.h"
#include "core/FormatU.h"
#include "core/Translate.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/QueryBuilder.h"
#include "storage/SampleQueries.h"
#include "storage/SqlDb.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

bool FileExists(const QString& path) { return QFileInfo(path).isFile(); }

QString MainLogPath(const QString& deviceDir) { return QDir(deviceDir).filePath(DeviceMainDbName); }

// "NULL" and an empty text mean no end.
TDateTime ReadEndDate(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String("NULL"))
        return 0;
    return ReadTimeStamp(text);
}

}  // namespace

TDBManager::TDBManager(const QString& basesDir, TGroupLog* log) : m_basesDir(basesDir), m_log(log) {}

QString TDBManager::LogDir() const { return m_log ? m_log->DevLogConfDir() : QString(); }

QString TDBManager::DeviceDirOfLog() const { return m_log ? m_log->DeviceDir() : QString(); }

// ---------------------------------------------------------------------------------------
void TDBManager::FindPartRange(const TParts* parts, TDateTime startTime, TDateTime endTime, int& firstPart,
                               int& lastPart)
{
    ::FindPartRange(SamplePartsOf(parts), startTime, endTime, firstPart, lastPart);
}

int TDBManager::ReadPartBounds(int partNumber, TDateTime& firstTime, TDateTime& lastTime, qint64& firstId,
                               qint64& lastId)
{
    const QString file = QDir(LogDir()).filePath(PartDbName(partNumber));
    if (LogDir().isEmpty() || !FileExists(file))
        return -1;
    TSqlDb db(file, TSqlDb::ReadOnly);
    // Each half yields one row or none, and joining them gives a row only when a timed sample
    // exists. First and last go by id, not by time: with ids 1 to 4 and no time on 1 and 4, the
    // bounds are ids 2 and 3.
    TSqlQuery q(db, QStringLiteral(
        "select * from (select id as first_id,sample_time as first_time from samples_view where first_time is not "
        "null order by id asc limit 1), (select id as last_id,sample_time as last_time from samples_view where "
        "last_time is not null order by id desc limit 1);"));
    if (!q.Next())
        return -1;
    firstId = q.Int("first_id");
    firstTime = ReadTimeStamp(q.Text("first_time"));
    lastId = q.Int("last_id");
    lastTime = ReadTimeStamp(q.Text("last_time"));
    return 0;
}

bool TDBManager::LoadPartBounds(TPartInfo* part, int partNumber)
{
    // The zeros matter: ReadPartBounds may leave its outputs alone, and a time of 0 counts as no
    // bound. The part is written only after all checks, so it never gets half a set of bounds.
    TDateTime ft = 0, lt = 0;
    qint64 fi = 0, li = 0;
    if (ReadPartBounds(partNumber, ft, lt, fi, li) != 0 || ft == 0 || lt == 0)
        return false;
    part->SetFirstID(fi);
    part->SetFirstTime(ft);
    part->SetLastID(li);
    part->SetLastTime(lt);
    return true;
}

void TDBManager::RefreshAllParts()
{
    if (!m_log)
        return;
    TParts* parts = m_log->Parts();
    const QString logDb = QDir(LogDir()).filePath(LogDbName);
    if (!FileExists(logDb))
        return;
    struct Row { int id, number; QString start, end; };
    QList<Row> rows;
    {
        TSqlDb db(logDb, TSqlDb::ReadOnly);
        TSqlQuery q(db, QStringLiteral("select * from log_files order by part_number asc;"));
        while (q.Next())
            rows.append({static_cast<int>(q.Int("id")), static_cast<int>(q.Int("part_number")), q.Text("start_date"),
                         q.Text("end_date")});
    }
    for (const Row& r : rows) {
        if (!FileExists(QDir(LogDir()).filePath(PartDbName(r.number))))
            continue;
        TPartInfo* part = parts->FindOrCreate(r.number);
        part->SetID(r.id);
        part->SetStartDate(ReadTimeStamp(r.start));
        part->SetEndDate(ReadEndDate(r.end));
        // The part had to exist to receive its bounds, so one without timed samples is taken out
        // again; part must not be used after that.
        if (!LoadPartBounds(part, r.number))
            parts->Remove(part);
    }
    // Set after the whole pass, so an early return or an exception leaves the flag as it was.
    parts->AllPartsLoaded = true;
}

void TDBManager::RefreshOuterParts(bool readFiles)
{
    if (!m_log)
        return;
    TParts* parts = m_log->Parts();
    // Cleared before anything can fail, since this pass covers the two ends only; RefreshAllParts
    // has to run to set it again.
    parts->AllPartsLoaded = false;
    const QString logDb = QDir(LogDir()).filePath(LogDbName);
    if (!m_logDb && !FileExists(logDb))
        return;
    struct Row { int id, number; QString start, end; };
    QList<Row> rows;
    {
        std::unique_ptr<TSqlDb> own;
        if (!m_logDb)
            own = std::make_unique<TSqlDb>(logDb, TSqlDb::ReadOnly);
        TSqlDb& db = m_logDb ? *m_logDb : *own;
        // union drops equal rows, so a log with a single part gives one row, and a log with parts
        // 0 to 7 gives parts 0 and 7.
        TSqlQuery q(db, QStringLiteral("select * from (select * from log_files order by part_number asc limit 1) "
                                       "union select * from (select * from log_files order by part_number desc "
                                       "limit 1);"));
        while (q.Next())
            rows.append({static_cast<int>(q.Int("id")), static_cast<int>(q.Int("part_number")), q.Text("start_date"),
                         q.Text("end_date")});
    }
    for (const Row& r : rows) {
        TPartInfo* part = parts->FindOrCreate(r.number);
        part->SetID(r.id);
        part->SetStartDate(ReadTimeStamp(r.start));
        const TDateTime end = ReadEndDate(r.end);
        // An end date already held by the part survives a row without one; RefreshAllParts, in
        // contrast, writes the 0.
        if (end != 0)
            part->SetEndDate(end);
        if (readFiles && !LoadPartBounds(part, r.number)) {
            parts->Remove(part);
            continue;
        }
        // With readFiles false the bounds were not read, so this is where a part without a file is
        // dropped.
        if (!FileExists(QDir(LogDir()).filePath(PartDbName(r.number))))
            parts->Remove(part);
    }
    parts->OuterPartsLoaded = parts->Count() > 0;
}

void TDBManager::ListPartHeaders(const QString& logDir, TPartHeaders* list)
{
    const QString logDb = QDir(logDir).filePath(LogDbName);
    if (!list || !FileExists(logDb))
        return;
    list->Clear();
    TSqlDb db(logDb, TSqlDb::ReadOnly);
    TSqlQuery q(db, QStringLiteral("select * from log_files order by part_number asc;"));
    while (q.Next()) {
        const int number = static_cast<int>(q.Int("part_number"));
        if (list->Find(number))
            continue;
        auto* h = new TPartHeader;
        h->SetID(static_cast<int>(q.Int("id")));
        h->SetPartNumber(number);
        h->SetStartDate(ReadTimeStamp(q.Text("start_date")));
        h->SetEndDate(ReadEndDate(q.Text("end_date")));
        list->Add(h);
    }
}

void TDBManager::EstimateLogPeriod()
{
    if (!m_log || !m_log->GroupSettings()->Last())
        return;
    const QString file = QDir(LogDir()).filePath(PartDbName(0));
    if (!FileExists(file))
        return;
    TSqlDb db(file, TSqlDb::ReadOnly);
    // Scalar subqueries give null when there is no such sample, so a row comes back even for an
    // empty part and the test on t0 and t1 decides.
    TSqlQuery q(db, QStringLiteral("select (select sample_time from samples_view order by id asc limit 1) as t0,"
                                   "(select sample_time from samples_view order by id asc limit 1 offset 1) as t1;"));
    if (!q.Next())
        return;
    const TDateTime t0 = ReadTimeStamp(q.Text("t0"));
    const TDateTime t1 = ReadTimeStamp(q.Text("t1"));
    if (t0 == 0 || t1 == 0)
        return;  // fewer than two timed samples: nothing to estimate from
    // Times are in days, so the difference is turned into seconds and rounded to tenths: samples
    // 10.04 s apart give 100.4, rounded to 100, and a period of 10.0.
    m_log->GroupSettings()->Last()->SetLogPeriod(std::round((t1 - t0) * SecsPerDay * 10.0) / 10.0);
}

qint64 TDBManager::GetLastId(const QString& dbFile, const QString& tableName, const QString& schema)
{
    if (!FileExists(dbFile))
        return -1;
    TSqlDb db(dbFile, TSqlDb::ReadOnly);
    const QVariant v = db.Scalar(TQueryBuilder::LastIdSQL(tableName, schema));
    return v.isValid() ? v.toLongLong() : 0;
}

int TDBManager::GetLogNames(const QString& deviceDir, QStringList& list, int which)
{
    list.clear();
    const QString file = MainLogPath(deviceDir);
    if (!FileExists(file))
        return 1;
    TSqlDb db(file, TSqlDb::ReadOnly);
    QStringList statements;
    if (which & lnAll) {
        statements << QStringLiteral("select log_name from logs group by log_name order by log_name asc;");
    } else {
        if (which & lnNewestOfGroup)
            statements << QStringLiteral("select log_name from logs group by group_num;");
        if (which & lnOlder)
            statements << QStringLiteral(
                "select log_name from logs where log_name not in (select log_name from logs group by group_num) "
                "group by log_name order by log_name asc;");
        // The open end is the text 'NULL', as AddLogRows writes it. A row with a real SQL null
        // matches neither this test nor the next one.
        if (which & lnUnfinished)
            statements << QStringLiteral("select log_name from logs where end_date = 'NULL' order by log_name asc;");
        if (which & lnFinished)
            statements << QStringLiteral("select log_name from logs where end_date <> 'NULL' order by log_name asc;");
    }
    for (const QString& s : statements) {
        TSqlQuery q(db, s);
        while (q.Next())
            list << q.Text(0);
    }
    // Several bits can select the same log, and unique drops only neighbours, so the sort must use
    // the same case-blind comparison as unique.
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
               list.end());
    return 0;
}

int TDBManager::CountBufferedLogs(int perGroup, bool skipUnchecked)
{
    QStringList serials;
    GetActiveSerials(serials);
    int count = 0;
    // One manager of main.db, made when the first device needs it, answers every device.
    std::unique_ptr<TMainDBManager> mdb;
    for (const QString& serial : serials) {
        // The serial number becomes a folder name below the data folder, so one that does not have
        // the form of a plain name is skipped.
        if (!IsPlainFolderName(serial))
            continue;
        const QString file = MainLogPath(QDir(m_basesDir).filePath(serial));
        if (!FileExists(file))
            continue;
        QStringList unchecked;
        if (skipUnchecked) {
            if (!mdb) {
                mdb = std::make_unique<TMainDBManager>(m_basesDir);
                mdb->KeepConnection = true;
            }
            unchecked = mdb->GetUncheckedLogNames(serial);
        }
        try {
            TSqlDb db(file, TSqlDb::ReadOnly);
            // Takes the perGroup highest names of each group: with 2 per group, groups of 5 and 1
            // logs give 3. Unchecked logs are left out after that limit, so an unchecked one uses
            // up its place and no older log moves in.
            TSqlQuery q(db, QStringLiteral(
                "select log_name from (select * from (select distinct group_num from logs) t1, logs t2 where t2.rowid "
                "in (select rowid from logs t3 where t3.group_num=t1.group_num order by t3.log_name desc limit "
                ":logspergroup) order by group_num, log_name desc);"));
            q.Bind(":logspergroup", perGroup);
            while (q.Next())
                if (!skipUnchecked || !unchecked.contains(q.Text(0)))
                    ++count;
        } catch (const ESqlError&) {
            // A device database that cannot be read caches nothing; its load says why.
        }
    }
    return count;
}

// Removes the list row only; the log's folder stays on disk. The result is 0 even when no row had
// that name.
int TDBManager::DeleteLogRow(const QString& deviceDir, const QString& logName)
{
    const QString file = MainLogPath(deviceDir);
    if (!FileExists(file))
        return 1;
    TSqlDb db(file, TSqlDb::ReadWrite);
    db.Query(QStringLiteral("delete from logs where log_name=:log_name;")).Bind(":log_name", logName).Exec();
    return 0;
}

int TDBManager::SaveLogDescription()
{
    if (!m_log || m_log->LogDesc() == m_log->LogDescBuffered())
        return -1;
    const QString file = MainLogPath(DeviceDirOfLog());
    if (!FileExists(file))
        return 1;
    TSqlDb db(file, TSqlDb::ReadWrite);
    db.Query(QStringLiteral("update logs set descr=:LogDesc where log_name=:LogName;"))
        .Bind(":LogDesc", m_log->LogDesc())
        .Bind(":LogName", m_log->LogName())
        .Exec();
    // Reached only when the update raised no error, so a failed write still shows a difference and
    // the next call tries again.
    m_log->SetLogDescBuffered(m_log->LogDesc());
    return 0;
}

int TDBManager::AddLogRows(const QString& deviceDir, const QStringList* names)
{
    if (!names)
        return -1;
    const QString file = MainLogPath(deviceDir);
    if (!FileExists(file))
        return 1;
    TSqlDb db(file, TSqlDb::ReadWrite);
    TSqlTransaction tr(db);
    // The values are bound, never placed in the text: a name is outside input.
    TSqlQuery q(db, QStringLiteral("insert or ignore into logs (group_num,log_name,start_date,end_date) "
                                   "values(?,?,?,?);"));
    for (const QString& name : *names) {
        // Group number and start time are derived from the name alone, so names have to be in
        // log-name form; LogFolderNames returns only such names.
        const TLogNameConverter conv(name);
        // SQLite refuses new bindings on a statement that has run until it is reset.
        q.Reset();
        q.Bind(1, conv.GroupNumText().toInt())
            .Bind(2, name)
            .Bind(3, TimeStampText(conv.ToDateTime()))
            .Bind(4, QStringLiteral("NULL"));
        q.Exec();
    }
    tr.Commit();
    return 0;
}

QStringList TDBManager::LogFolderNames(const QString& deviceDir)
{
    QStringList names;
    for (const QString& name : QDir(deviceDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (IsLogNameForm(name) && FileExists(QDir(QDir(deviceDir).filePath(name)).filePath(LogDbName)))
            names << name;
    return names;
}

int TDBManager::MergeDeviceInfo(const QString& sourceDir, const QString& deviceDir)
{
    const QString src = MainLogPath(sourceDir);
    const QString dst = MainLogPath(deviceDir);
    if (!FileExists(src) || !FileExists(dst))
        return 1;
    TSqlDb db(dst, TSqlDb::ReadWrite);
    db.Exec(TQueryBuilder::AttachSQL(src, true));
    // A failing statement or commit rolls the transaction back when it leaves scope.
    TSqlTransaction tr(db);
    // Only properties the device already lists are updated; a name found only in the source is not
    // added.
    db.Exec(QStringLiteral("update const_dev_info set property_value=(select srct.property_value from "
                           "src.const_dev_info as srct where srct.property_name = const_dev_info.property_name);"));
    db.Exec(QStringLiteral("update dev_settings set property_value=(select srct.property_value from "
                           "src.dev_settings as srct where srct.property_name = dev_settings.property_name);"));
    // select * pairs columns by position, so both event_log tables need the same layout. Where a
    // unique key clashes, the local event stays.
    db.Exec(QStringLiteral("insert or ignore into event_log select * from src.event_log;"));
    tr.Commit();
    return 0;
}

int TDBManager::MergeLogList(const QString& sourceDir, const QString& deviceDir)
{
    const QString src = MainLogPath(sourceDir);
    const QString dst = MainLogPath(deviceDir);
    if (!FileExists(src))
        return 1;
    if (!FileExists(dst))
        return 1;
    TSqlDb db(dst, TSqlDb::ReadWrite);
    // The insert below copies six columns: the local list needs its descr column, and a source
    // list as delivered (without descr) gives no description.
    AddLogDescrColumn(db);
    db.Exec(TQueryBuilder::AttachSQL(src, true));
    bool srcHasDescr = false;
    {
        // Asks the attached source, not the local table, which has its descr column by now; this
        // needs the attach to come first.
        TSqlQuery info(db, QStringLiteral("PRAGMA src.table_info(logs);"));
        while (info.Next())
            if (info.Text("name").compare(QLatin1String("descr"), Qt::CaseInsensitive) == 0)
                srcHasDescr = true;
    }
    QStringList names;
    {
        TSqlQuery q(db, QStringLiteral("select log_name from src.logs order by log_name asc;"));
        while (q.Next())
            names << q.Text(0);
    }
    TSqlTransaction tr(db);
    for (const QString& name : names) {
        // The name goes into the statement text here instead of being bound, so quotes in it must
        // be escaped.
        const QString n = SqlEscaped(name);
        // The count of changed rows tells whether the local list knows the log. For a known one
        // just group and start are taken over; its local end date and description stay.
        const int changed = db.Exec(
            QStringLiteral("update logs set group_num=(select group_num from src.logs where log_name='%1'), "
                           "start_date=(select start_date from src.logs where log_name='%1') where log_name='%1';")
                .arg(n));
        // Source ids may clash with local ones, so the new row gets the next local id: highest 7
        // gives 8, and an empty table gives -1 + 1 = 0. Both arguments go in through one arg call,
        // so a %1 inside a name is not replaced.
        if (changed == 0)
            db.Exec(QStringLiteral("insert into logs\tselect (SELECT COALESCE(CAST((select max(id) from logs) AS "
                                   "INTEGER),-1)+1),\tgroup_num,log_name,start_date,end_date,%1\tfrom src.logs\twhere "
                                   "log_name='%2';")
                        .arg(srcHasDescr ? QStringLiteral("descr") : QStringLiteral("null"), n));
    }
    tr.Commit();
    return 0;
}

int TDBManager::ReadPowerEvents(TDevPowerEvents& events, TDateTime startTime, TDateTime endTime,
                                const QString& deviceDir)
{
    events.clear();
    const QString file = MainLogPath(deviceDir.isEmpty() ? DeviceDirOfLog() : deviceDir);
    if (!FileExists(file))
        return 0;
    struct Row { TDateTime t; QString msg; };
    QList<Row> rows;
    {
        TSqlDb db(file, TSqlDb::ReadOnly);
        // The times are turned into a range of ids, and the rows between are read in id order.
        // Stored times are compared as text, so they must have the form TimeStampText writes. If
        // no event lies on one side, that bound is null and no row comes back.
        TSqlQuery q(db, QStringLiteral(
            "select ev_time, ev_message from event_log where ev_code=1 and id>=(select id as min from event_log "
            "where ev_code=1 and ev_time>=:start order by id limit 1) and id<=(select id as max from event_log where "
            "ev_code=1 and ev_time<=:end order by id desc limit 1) order by id;"));
        q.Bind(":start", TimeStampText(startTime)).Bind(":end", TimeStampText(endTime));
        while (q.Next())
            rows.append({ReadTimeStamp(q.Text(0)), q.Text(1)});
    }
    for (int i = 0; i < rows.size(); ++i) {
        const QString& msg = rows[i].msg;
        if (msg.compare(QLatin1String("Dev started"), Qt::CaseInsensitive) == 0) {
            // A start counts only when the very next row is the second message; alone it gives no
            // event.
            if (i + 1 < rows.size() &&
                rows[i + 1].msg.compare(QLatin1String("Iccgui started"), Qt::CaseInsensitive) == 0) {
                // Whole quarter hours between the two rows (a small margin keeps exact quarters whole).
                const double quarters = std::floor((rows[i + 1].t - rows[i].t) * 96.0 + 1e-6);
                // With the rows at 08:00 and 10:20 the gap is 9.33 quarters, cut to 9, and the
                // event is put at 10:15.
                events.append({rows[i].t + quarters / 96.0, 1});
            }
        } else if (msg.compare(QLatin1String("Dev shutting down"), Qt::CaseInsensitive) == 0) {
            events.append({rows[i].t, 2});
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
int TDBManager::RegisterDeviceDir(const QString& deviceDir)
{
    if (!FileExists(MainLogPath(deviceDir)))
        return 1;
    TDevice dev(deviceDir, nullptr);
    dev.ReadIdentity(deviceDir);
    const QString serial = dev.SerialNo();
    if (!IsPlainFolderName(serial))
        return -1;
    const int port = dev.DevicePort() == 0 ? 80 : dev.DevicePort();
    if (!QDir().mkpath(m_basesDir))
        return -1;
    TSqlDb db(TMainDBManager::DBPathOf(m_basesDir), TSqlDb::Create);
    // One transaction, taken for writing at once: a new main database gets its table and
    // its first row in one step (one set of flushes to disk instead of two), and the lock
    // is never raised from reading to writing halfway, where SQLite answers "busy" at once.
    db.Exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // Run on each call, so the statement must accept a table that is already there.
        db.Exec(TMainDBManager::CreateStatement(QStringLiteral("Devices")));
        int devId = -1;
        {
            // Only an active row counts as registered: a device marked deleted gets a new row and
            // its old one stays. The block ends the query before the insert and the commit.
            TSqlQuery q(db, QStringLiteral("select DevID,Name from Devices where SerialNo=:SerialNo and Active=1"));
            q.Bind(":SerialNo", serial);
            if (q.Next())
                devId = static_cast<int>(q.Int(0));
        }
        if (devId < 0) {
            db.Query(QStringLiteral("insert into Devices (SerialNo,Name,NetDomain,NetIP,NetPort)values(:SerialNo,:Name,"
                                    ":NetDomain,:NetIP,:NetPort);"))
                .Bind(":SerialNo", serial)
                .Bind(":Name", _("Device") + QLatin1Char(' ') + serial)
                .Bind(":NetDomain", dev.DeviceDomain())
                .Bind(":NetIP", dev.DeviceIP())
                .Bind(":NetPort", port)
                .Exec();
        }
        // A registered device keeps its row as the user set it: an export holds the recorder's
        // own address and port (often 80), not the one this computer reaches it by.
        db.Commit();
    } catch (...) {
        // SQLite ends the transaction itself on some errors, so Rollback runs only if one is still
        // open. Its own error is swallowed so that throw passes on the first one.
        if (db.InTransaction()) {
            try {
                db.Rollback();
            } catch (const ESqlError&) {
            }
        }
        throw;
    }
    return 0;
}

// Keeps the row and marks it with Active 0 and the time. It is picked by DevID, so other rows with
// the same serial number are untouched, and the device folder is left alone.
void TDBManager::MarkDeviceDeleted(const TCommonDevice* device)
{
    if (!device)
        return;
    QDir().mkpath(m_basesDir);
    TSqlDb db(TMainDBManager::DBPathOf(m_basesDir), TSqlDb::Create);
    db.Exec(TMainDBManager::CreateStatement(QStringLiteral("Devices")));
    db.Query(QStringLiteral("update Devices set DelTime=:DelTime,Active=:Active where DevId=:DevID;"))
        .Bind(":DelTime", TimeStampText(Now()))
        .Bind(":Active", 0)
        .Bind(":DevID", device->DevID())
        .Exec();
}

void TDBManager::GetActiveSerials(QStringList& list)
{
    const QString file = TMainDBManager::DBPathOf(m_basesDir);
    // Returns before clear, so the list keeps what it held; with the file but without the table it
    // ends up empty.
    if (!FileExists(file))
        return;
    list.clear();
    TSqlDb db(file, TSqlDb::ReadOnly);
    if (!db.TableExists(QStringLiteral("Devices")))
        return;
    // Each underscore in like stands for exactly one character, which gives the length of nine.
    // Grouping returns a serial number once even if it has several active rows.
    TSqlQuery q(db, QStringLiteral("select SerialNo from Devices where Active=1 and SerialNo like '_________' group by "
                                   "SerialNo order by DevID;"));
    while (q.Next())
        list << q.Text(0);
}

int TDBManager::GetActiveDeviceCount()
{
    const QString file = TMainDBManager::DBPathOf(m_basesDir);
    if (!FileExists(file))
        return 0;
    TSqlDb db(file, TSqlDb::ReadOnly);
    if (!db.TableExists(QStringLiteral("Devices")))
        return 0;
    // Counts serial numbers, not rows. There is no length test as in GetActiveSerials, so this can
    // exceed the number of serials listed there.
    return db.Scalar(QStringLiteral("select count(*) from (select SerialNo from Devices where Active=1 group by "
                                    "SerialNo order by DevID);"))
        .toInt();
}
