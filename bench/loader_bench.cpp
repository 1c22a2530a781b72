// loader: loading a data folder, the program's start-up. 20 devices (--devices) x 4 groups
// (--groups) x 300 logs (--logs) = 24,000 logs, of which the newest 11 per group (the newest one
// and 10 more: --limit) get their details read from log.db and the outer part files
// (3 parts x 50 samples x 4 channels each). --quick: 4 devices.
//
// corvane: TDevices::LoadFromMainDB(limit) on a fresh device list.
// baseline: a plain loop over the same files with the SQLite C API running the same statements
// (device list, log list with its descr column check, user-edit lookups in main.db, group
// settings columns, outer part rows and bounds, channels, group settings) and nothing else.
//
// Several rounds (--rounds) in alternating order after one warm-up of each; medians compared.
// The last line reads "loader: ratio R (corvane X s, baseline Y s)". --only corvane|baseline
// runs one side alone (for profiling).
#include "BenchCommon.h"
#include "config/DevConfLst.h"
#include "core/DateTimeU.h"
#include "core/FormatU.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace bench;

namespace {

struct TSizes {
    int devices, groups, logs, limit, parts = 3, samples = 50, channels = 4;
};

QString LogName(int group, TDateTime start)
{
    const TDateTimeParts p = DecodeDateTime(start);
    return QString::asprintf("g%d_%04d_%02d_%02d_%02d_%02d_%02d", group, p.year, p.month, p.day, p.hour, p.minute,
                             p.second);
}

void Fast(TSqlDb& db) { db.Exec(QStringLiteral("PRAGMA synchronous=OFF;")); }

void WriteLogFolder(const QString& dir, TDateTime start, const TSizes& s)
{
    QDir().mkpath(dir);
    int id = 1;
    QList<QPair<TDateTime, TDateTime>> bounds;
    for (int p = 0; p < s.parts; ++p) {
        TSqlDb db(QDir(dir).filePath(PartDbName(p)));
        Fast(db);
        CreatePartDb(db, s.channels);
        TSqlTransaction tr(db);
        TSqlQuery si(db, QStringLiteral("insert into samples values(?,?,?,?,?);"));
        TSqlQuery ti(db, QStringLiteral("insert into timestamp values(?,?);"));
        const int first = id;
        TDateTime t = 0;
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
        bounds.last().second = t;
        db.Query(QStringLiteral("insert into samples_raster values(?,1.0);")).Bind(1, first).Exec();
        tr.Commit();
    }
    TSqlDb db(QDir(dir).filePath(LogDbName));
    Fast(db);
    CreateLogDb(db);
    TSqlTransaction tr(db);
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

void MakeDataFolder(const QString& bases, const TSizes& s)
{
    TSqlDb mainDb(QDir(bases).filePath(QStringLiteral("main.db")));
    Fast(mainDb);
    mainDb.Exec(TMainDBManager::CreateStatement(QStringLiteral("Devices")));
    for (int d = 0; d < s.devices; ++d) {
        const QString serial = QString::asprintf("1000000%02d", d);
        const QString devDir = QDir(bases).filePath(serial);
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
                const TDateTime start = EncodeDateTime(2012, 1, 1, 0, 0, 0, 0) + l;
                const QString name = LogName(g, start);
                ins.Reset();
                ins.Bind(1, g).Bind(2, name).Bind(3, TimeStampText(start)).Bind(4, TimeStampText(start + 0.5));
                ins.Exec();
                if (l >= s.logs - (s.limit + 1))  // the ones a load reads in detail
                    WriteLogFolder(QDir(devDir).filePath(name), start, s);
            }
        }
        tr.Commit();
    }
}

// --- baseline: the same statements with the C API ---
struct TStmt {
    sqlite3_stmt* st = nullptr;
    TStmt(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
    ~TStmt() { sqlite3_finalize(st); }
    bool Step() { return sqlite3_step(st) == SQLITE_ROW; }
    std::string Text(int c) const
    {
        const unsigned char* t = sqlite3_column_text(st, c);
        return t ? reinterpret_cast<const char*>(t) : std::string();
    }
};

sqlite3* Open(const std::string& path, int flags = SQLITE_OPEN_READWRITE)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    return db;
}

std::string Esc(std::string s)
{
    for (size_t i = s.find('\''); i != std::string::npos; i = s.find('\'', i + 2))
        s.insert(i, 1, '\'');
    return s;
}

long Baseline(const std::string& bases, int limit)
{
    long touched = 0;
    const std::string mainPath = bases + "/main.db";
    {
        sqlite3* db = Open(mainPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_exec(db, TMainDBManager::CreateStatement(QStringLiteral("Devices")).toStdString().c_str(), nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
    }
    std::vector<std::string> serials;
    {
        sqlite3* db = Open(mainPath);
        TStmt q(db, "select * from Devices where Active=1 group by SerialNo order by DevID;");
        while (q.Step())
            serials.push_back(q.Text(1));
        sqlite3_close(db);
    }
    for (const std::string& serial : serials) {
        const std::string devDir = bases + "/" + serial;
        sqlite3* dev = Open(devDir + "/main_log.db");
        sqlite3_exec(dev, "ALTER TABLE logs ADD COLUMN descr TEXT;", nullptr, nullptr, nullptr);
        sqlite3* mainDb = Open(mainPath);
        {
            TStmt u(mainDb, "select l.LogName from logs l, groups g, devices d where (d.Active=1 and d.Checked=1 and "
                            "l.Checked=0 and d.SerialNo=:DevSerialNo) and (l.GroupID=g.GroupID and g.DevID=d.DevID);");
            sqlite3_bind_text(u.st, 1, serial.c_str(), -1, SQLITE_TRANSIENT);
            while (u.Step()) {
            }
        }
        struct Row { int group; std::string name; };
        std::vector<Row> rows;
        {
            TStmt q(dev, "select * from logs group by log_name order by group_num,log_name desc;");
            while (q.Step())
                rows.push_back({sqlite3_column_int(q.st, 1), q.Text(2)});
        }
        sqlite3_close(dev);
        const std::string devKey =
            "(select DevID from Devices where Active=1 and SerialNo='" + Esc(serial) + "' order by DevID desc limit 1)";
        int i = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            i = (r == 0 || rows[r].group != rows[r - 1].group) ? 0 : i + 1;
            const std::string groupKey =
                "(select GroupID from Groups where DevID=" + devKey + " and Num=" + std::to_string(rows[r].group) + ")";
            if (i <= limit) {
                const std::string logDir = devDir + "/" + rows[r].name;
                const std::string logKey =
                    "(select LogID from Logs where GroupID=" + groupKey + " and LogName='" + Esc(rows[r].name) + "')";
                sqlite3* ldb = Open(logDir + "/log.db");
                std::string cols;
                {
                    TStmt c(ldb, "PRAGMA table_info(\"group_settings\");");
                    while (c.Step())
                        if (c.Text(1) != "log_xml_conf")
                            cols += (cols.empty() ? "" : ",") + c.Text(1);
                }
                std::vector<int> parts;
                {
                    TStmt p(ldb, "select * from (select * from log_files order by part_number asc limit 1) union "
                                 "select * from (select * from log_files order by part_number desc limit 1);");
                    while (p.Step())
                        parts.push_back(sqlite3_column_int(p.st, 1));
                }
                for (int p : parts) {
                    sqlite3* pdb = Open(logDir + "/part" + std::to_string(p) + ".db", SQLITE_OPEN_READONLY);
                    {
                        TStmt b(pdb, "select * from (select id as first_id,sample_time as first_time from "
                                     "samples_view where first_time is not null order by id asc limit 1), (select id "
                                     "as last_id,sample_time as last_time from samples_view where last_time is not "
                                     "null order by id desc limit 1);");
                        while (b.Step())
                            ++touched;
                    }
                    sqlite3_close(pdb);
                }
                {
                    TStmt c(ldb, "select * from chan_conf;");
                    while (c.Step()) {
                        TStmt ch(mainDb, "select * from Channels where ChID=(select ChID from Channels where LogID=" +
                                             logKey + " and Num=" + std::to_string(sqlite3_column_int(c.st, 0)) +
                                             ");");
                        while (ch.Step()) {
                        }
                    }
                }
                {
                    TStmt g(ldb, "select " + cols + " from group_settings limit 1;");
                    while (g.Step())
                        ++touched;
                }
                sqlite3_close(ldb);
                TStmt l(mainDb, "select * from Logs where LogID=" + logKey + ";");
                while (l.Step()) {
                }
            }
            if (r + 1 == rows.size() || rows[r + 1].group != rows[r].group) {
                TStmt g(mainDb, "select * from Groups where GroupID=" + groupKey + ";");
                while (g.Step()) {
                }
            }
        }
        sqlite3_close(mainDb);
    }
    return touched;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QLatin1String("--quick"));
    TSizes s;
    s.devices = static_cast<int>(Option(args, "--devices", quick ? 4 : 20));
    s.groups = static_cast<int>(Option(args, "--groups", 4));
    s.logs = static_cast<int>(Option(args, "--logs", 300));
    s.limit = static_cast<int>(Option(args, "--limit", 10));
    const int rounds = static_cast<int>(Option(args, "--rounds", quick ? 3 : 5));

    QTemporaryDir tmp;
    const QString bases = tmp.filePath(QStringLiteral("bases"));
    QDir().mkpath(bases);
    auto t0 = std::chrono::steady_clock::now();
    MakeDataFolder(bases, s);
    std::printf("data: %d devices x %d groups x %d logs (%d logs read in detail) in %.1f s\n", s.devices, s.groups,
                s.logs, s.devices * s.groups * (s.limit + 1), Seconds(t0));
    {
        TMainDBManager schema(bases);  // the program's main.db exists before the first load
    }

    long loaded = 0;
    auto corvane = [&]() {
        const auto start = std::chrono::steady_clock::now();
        TDevices devices(bases);
        if (devices.LoadFromMainDB(s.limit) != 0) {
            std::fprintf(stderr, "loader: data folder not loaded\n");
            std::exit(1);
        }
        const double t = Seconds(start);
        loaded = 0;
        for (const TDevice* d : devices)
            for (const TGroup* g : *d->Groups())
                loaded += g->Logs()->Count();
        return t;
    };
    auto baseline = [&]() {
        const auto start = std::chrono::steady_clock::now();
        Baseline(bases.toStdString(), s.limit);
        return Seconds(start);
    };
    const QString only = args.contains(QLatin1String("--only")) ? args[args.indexOf(QLatin1String("--only")) + 1] : QString();
    corvane();  // warm-up: caches and the descriptions written back on the first load
    baseline();
    if (!only.isEmpty()) {  // profiling aid: --only corvane|baseline runs that side alone
        std::vector<double> t;
        for (int r = 0; r < rounds; ++r)
            t.push_back(only == QLatin1String("baseline") ? baseline() : corvane());
        std::printf("%s: median %.3f s\n", qPrintable(only), Median(t));
        return 0;
    }
    if (loaded != static_cast<long>(s.devices) * s.groups * s.logs) {
        std::fprintf(stderr, "loader: %ld logs listed, expected %d\n", loaded, s.devices * s.groups * s.logs);
        return 1;
    }
    std::vector<double> c, b;
    AlternateRounds(rounds, corvane, baseline, c, b, [&](int r) {
        std::printf("round %d: corvane %.3f s, baseline %.3f s\n", r + 1, c.back(), b.back());
        std::fflush(stdout);
    });
    PrintRatio("loader", c, b);
    return 0;
}
