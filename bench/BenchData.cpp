/*
 * Builds the SQLite files that benchmarks read later, in two separate ways. MakeDataFolder works
 * through TSqlDb: it lists the devices in main.db and the logs in each device's database, and has
 * WriteLogFolder write the part files and log.db of the newest logs. WriteSampleParts calls the
 * SQLite C API directly and returns the range of ids and times in each part. In both, ids run on
 * from one part to the next and a sample's time is computed from its id.
 */
#include "BenchData.h"
#include "BenchCommon.h"
#include "core/FormatU.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <string>

namespace bench {

namespace {

// Group 2 at midnight of 3 January 2012 gives g2_2012_01_03_00_00_00. The same text goes into the
// logs table and names the log's folder, so the two must stay equal.
QString LogName(int group, TDateTime start)
{
    const TDateTimeParts p = DecodeDateTime(start);
    return QString::asprintf("g%d_%04d_%02d_%02d_%02d_%02d_%02d", group, p.year, p.month, p.day, p.hour, p.minute,
                             p.second);
}

// Without syncs SQLite does not wait for the disk. The setting belongs to the connection and
// cannot change inside a transaction, so it is called on each new database before one begins.
void Fast(TSqlDb& db) { db.Exec(QStringLiteral("PRAGMA synchronous=OFF;")); }

// Writes the parts first, because the log_files and group_settings rows in log.db need the times
// found while the samples are written. Each part needs at least one sample, since the first one
// creates its entry in bounds.
void WriteLogFolder(const QString& dir, TDateTime start, const TDataFolderSizes& s)
{
    QDir().mkpath(dir);
    int id = 1;
    QList<QPair<TDateTime, TDateTime>> bounds;
    for (int p = 0; p < s.parts; ++p) {
        TSqlDb db(QDir(dir).filePath(PartDbName(p)));
        Fast(db);
        CreatePartDb(db, s.channels);
        TSqlTransaction tr(db);
        // Five places: the id and four channels, the default of TDataFolderSizes. The bind loop
        // below runs over s.channels, so the two must agree.
        TSqlQuery si(db, QStringLiteral("insert into samples values(?,?,?,?,?);"));
        TSqlQuery ti(db, QStringLiteral("insert into timestamp values(?,?);"));
        const int first = id;
        TDateTime t = 0;
        // Only i restarts with a part, while id runs on: with 50 samples per part, part 1 begins
        // at id 51.
        for (int i = 0; i < s.samples; ++i, ++id) {
            si.Reset();
            si.Bind(1, id);
            for (int k = 0; k < s.channels; ++k)
                si.Bind(k + 2, id * 0.5 + k);
            si.Exec();
            t = start + (id - 1) / SecsPerDay;
            ti.Reset();
            ti.Bind(1, id).Bind(2, TimeStampText(t));
            ti.Exec();
            if (i == 0)
                bounds.append({t, t});
        }
        // t still holds the time of the part's last sample, which closes the range opened at i ==
        // 0.
        bounds.last().second = t;
        db.Query(QStringLiteral("insert into samples_raster values(?,1.0);")).Bind(1, first).Exec();
        tr.Commit();
    }
    TSqlDb db(QDir(dir).filePath(LogDbName));
    Fast(db);
    CreateLogDb(db);
    TSqlTransaction tr(db);
    // The first column counts from 1, the second holds the part number from 0 that PartDbName also
    // takes.
    for (int p = 0; p < s.parts; ++p)
        db.Query(QStringLiteral("insert into log_files values(?,?,?,?);"))
            .Bind(1, p + 1)
            .Bind(2, p)
            .Bind(3, TimeStampText(bounds[p].first))
            .Bind(4, TimeStampText(bounds[p].second))
            .Exec();
    for (int k = 0; k < s.channels; ++k)
        db.Query(QStringLiteral("insert into chan_conf values(?,?,1,'V',0,'ON','OFF',100,0,'0.00');"))
            .Bind(1, k)
            .Bind(2, QStringLiteral("Channel %1").arg(k + 1))
            .Exec();
    db.Query(QStringLiteral("insert into group_settings values('Group',?,?,'Desc',1.0,0,1,?,null,1000,1000);"))
        .Bind(1, TimeStampText(start))
        .Bind(2, TimeStampText(bounds.last().second))
        .Bind(3, s.channels)
        .Exec();
    tr.Commit();
}

// SQLITE_DONE passes as well because sqlite3_step returns it for a finished insert, where the
// other calls return SQLITE_OK.
void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "data: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

}  // namespace

TDataFolderSizes DataFolderSizes(const QStringList& args)
{
    // Affects only the default number of devices, and an explicit --devices still wins. Parts,
    // samples and channels keep the defaults of the struct.
    const bool quick = args.contains(QLatin1String("--quick"));
    TDataFolderSizes s;
    s.devices = static_cast<int>(Option(args, "--devices", quick ? 4 : 20));
    s.groups = static_cast<int>(Option(args, "--groups", 4));
    s.logs = static_cast<int>(Option(args, "--logs", 300));
    s.limit = static_cast<int>(Option(args, "--limit", 10));
    return s;
}

void MakeDataFolder(const QString& bases, const TDataFolderSizes& s)
{
    const auto t0 = Clock::now();
    TSqlDb mainDb(QDir(bases).filePath(QStringLiteral("main.db")));
    Fast(mainDb);
    mainDb.Exec(TMainDBManager::CreateStatement(QStringLiteral("Devices")));
    for (int d = 0; d < s.devices; ++d) {
        const QString serial = QString::asprintf("1000000%02d", d);
        const QString devDir = QDir(bases).filePath(serial);
        // The folder must exist before the device database is opened in it, as SQLite creates a
        // missing file but no missing folder.
        QDir().mkpath(devDir);
        mainDb.Query(QStringLiteral("insert into Devices (SerialNo,Name,NetIP,NetPort) values(?,?,'127.0.0.1',80);"))
            .Bind(1, serial)
            .Bind(2, QStringLiteral("Device %1").arg(serial))
            .Exec();
        TSqlDb db(QDir(devDir).filePath(DeviceMainDbName));
        Fast(db);
        CreateDeviceMainDb(db);
        TSqlTransaction tr(db);
        TSqlQuery ins(db, QStringLiteral("insert into logs (group_num,log_name,start_date,end_date) values(?,?,?,?);"));
        for (int g = 0; g < s.groups; ++g) {
            for (int l = 0; l < s.logs; ++l) {
                // Date-times count in days, so adding l puts each log one day after the one
                // before: l = 31 starts on 1 February 2012. Its listed end is half a day later.
                const TDateTime start = EncodeDateTime(2012, 1, 1, 0, 0, 0, 0) + l;
                const QString name = LogName(g, start);
                ins.Reset();
                ins.Bind(1, g).Bind(2, name).Bind(3, TimeStampText(start)).Bind(4, TimeStampText(start + 0.5));
                ins.Exec();
                // With 300 logs and a limit of 10 this holds from l = 289 to 299, which is 11
                // logs. If there are no more than limit + 1 logs, every one gets a folder.
                if (l >= s.logs - (s.limit + 1))  // the ones a load reads in detail
                    WriteLogFolder(QDir(devDir).filePath(name), start, s);
            }
        }
        tr.Commit();
    }
    std::printf("data: %d devices x %d groups x %d logs (%d logs read in detail) in %.1f s\n", s.devices, s.groups,
                s.logs, s.devices * s.groups * (s.limit + 1), Seconds(t0));
}

const TDateTime kSampleStart = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);

std::vector<TWrittenPart> WriteSampleParts(const QString& dir, long samples, int parts, int channels)
{
    std::vector<TWrittenPart> written;
    // Rounds up so that no sample is left over: 10 samples in 3 parts give 4, 4 and 2, the id test
    // in the loop ending the last part early.
    const long perPart = (samples + parts - 1) / parts;
    long id = 1;
    for (int p = 0; p < parts; ++p) {
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(QDir(dir).filePath(PartDbName(p)));
        Check(db, sqlite3_open(path.constData(), &db), "open");
        // Must come before BEGIN, since neither setting can be changed inside a transaction.
        Check(db, sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr), "pragmas");
        for (const QString& s : PartDbSchema(channels))
            Check(db, sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr), "schema");
        Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
        std::string sql = "INSERT INTO samples(id";
        for (int k = 0; k < channels; ++k)
            sql += ",ch" + std::to_string(k);
        sql += ") VALUES(?";
        for (int k = 0; k < channels; ++k)
            sql += ",?";
        sql += ")";
        sqlite3_stmt *s = nullptr, *t = nullptr;
        Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), "prepare");
        Check(db, sqlite3_prepare_v2(db, "INSERT INTO timestamp(id,sample_time) VALUES(?,?)", -1, &t, nullptr), "prepare");
        const long first = id;
        for (long i = 0; i < perPart && id <= samples; ++i, ++id) {
            sqlite3_bind_int64(s, 1, id);
            for (int k = 0; k < channels; ++k)
                sqlite3_bind_double(s, k + 2, double(id % 1000) * 0.25 + k);
            Check(db, sqlite3_step(s), "insert");
            // A stepped statement has to be reset before new values can be bound to it.
            sqlite3_reset(s);
            const TDateTimeParts d = DecodeDateTime(kSampleStart + double(id - 1) / SecsPerDay);
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour,
                          d.minute, d.second, d.msec);
            sqlite3_bind_int64(t, 1, id);
            // The text, such as 2024-01-01 00:00:00.000, has 23 characters. SQLITE_TRANSIENT makes
            // SQLite take its own copy, as the buffer ends with this pass of the loop.
            sqlite3_bind_text(t, 2, text, 23, SQLITE_TRANSIENT);
            Check(db, sqlite3_step(t), "insert");
            sqlite3_reset(t);
        }
        // Both statements must be finalized before sqlite3_close, which refuses to close a
        // connection that still has some.
        sqlite3_finalize(s);
        sqlite3_finalize(t);
        const std::string raster = "INSERT INTO samples_raster(id,raster) VALUES(" + std::to_string(first) + ",1.0); COMMIT;";
        Check(db, sqlite3_exec(db, raster.c_str(), nullptr, nullptr, nullptr), "commit");
        sqlite3_close(db);
        // After the loop id is one past the part's last sample, hence id - 1 for the last id and
        // id - 2 seconds for its time. For 10 samples in 3 parts, the second part ends with id =
        // 9: ids 5 to 8, at 4 to 7 s.
        written.push_back(TWrittenPart{p, first, id - 1, kSampleStart + double(first - 1) / SecsPerDay,
                                       kSampleStart + double(id - 2) / SecsPerDay});
    }
    return written;
}

}  // namespace bench
