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
#include "BenchData.h"
#include "config/DevConfLst.h"
#include "storage/MainDBManager.h"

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
    const TDataFolderSizes s = DataFolderSizes(args);
    const int rounds = static_cast<int>(Option(args, "--rounds", quick ? 3 : 5));

    QTemporaryDir tmp;
    const QString bases = tmp.filePath(QStringLiteral("bases"));
    QDir().mkpath(bases);
    MakeDataFolder(bases, s);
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
    AlternateRounds(rounds, corvane, baseline, c, b, [&](int r) { PrintRound(r, c.back(), b.back()); });
    PrintRatio("loader", c, b);
    return 0;
}
