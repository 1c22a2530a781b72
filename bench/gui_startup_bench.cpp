// gui-startup: start-up to a shown main window with built trees, on the data folder of the
// loader benchmark (20 devices x 4 groups x 300 logs = 24,000 logs, 10 more cached per group;
// the data builder below is the loader benchmark's). --quick: 4 devices.
//
// corvane: a TMainForm on the folder, its first display (configuration load, both device trees
// and the reference tree built), shown and painted once, offscreen.
// baseline: the core loader alone, TDevices::LoadFromMainDB(limit) on a fresh list.
//
// Rounds (--rounds) alternate the order after one warm-up of each; medians compared. The last
// line reads "gui-startup: ratio R (corvane X s, baseline Y s)".
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/DateTimeU.h"
#include "core/FormatU.h"
#include "core/ProgramPaths.h"
#include "storage/LogDbSchema.h"
#include "storage/MainDBManager.h"
#include "storage/SqlDb.h"
#include "ui/MainFrm.h"
#include "ui/trees/TreeOperatorU.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

long Option(const QStringList& args, const char* name, long fallback)
{
    const int at = args.indexOf(QLatin1String(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toLong() : fallback;
}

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

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    SetProgramDirOverride(tmp.path());
    auto t0 = std::chrono::steady_clock::now();
    MakeDataFolder(bases, s);
    std::printf("data: %d devices x %d groups x %d logs (%d logs read in detail) in %.1f s\n", s.devices, s.groups,
                s.logs, s.devices * s.groups * (s.limit + 1), Seconds(t0));
    TAppSettingsOptions o;
    o.registryFile = tmp.filePath(QStringLiteral("registry.ini"));
    o.dataDirOverride = bases;
    o.arguments = QStringList();
    TAppSettings settings(o);
    settings.LogsPerGroupBufferLimit = s.limit;

    long items = 0;
    auto corvane = [&]() {
        const auto start = std::chrono::steady_clock::now();
        auto form = std::make_unique<TMainForm>(settings);
        const double tForm = Seconds(start);
        form->FirstDisplay();
        const double tLoad = Seconds(start);
        form->show();
        QCoreApplication::processEvents();
        form->repaint();
        const double t = Seconds(start);
        if (qEnvironmentVariableIsSet("GUI_STARTUP_PHASES"))
            std::printf("  window %.3f s, first display %.3f s, shown %.3f s\n", tForm, tLoad - tForm, t - tLoad);
        items = 0;
        QStandardItemModel* m = form->VisDevLists()->RepOperator()->Model();
        for (int d = 0; d < m->rowCount(); ++d)
            for (int g = 0; g < m->item(d)->rowCount(); ++g)
                items += m->item(d)->child(g)->rowCount();
        return t;
    };
    auto baseline = [&]() {
        const auto start = std::chrono::steady_clock::now();
        TDevices devices(bases);
        devices.LoadFromMainDB(s.limit);
        return Seconds(start);
    };
    corvane();  // warm-up
    baseline();
    if (items != static_cast<long>(s.devices) * s.groups * s.logs) {
        std::fprintf(stderr, "gui-startup: %ld log items in the log tree, expected %d\n", items, s.devices * s.groups * s.logs);
        return 1;
    }
    std::vector<double> c, b;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            b.push_back(baseline());
            c.push_back(corvane());
        } else {
            c.push_back(corvane());
            b.push_back(baseline());
        }
        std::printf("round %d: corvane %.3f s, baseline %.3f s\n", r + 1, c.back(), b.back());
        std::fflush(stdout);
    }
    const double cm = Median(c), bm = Median(b);
    std::printf("gui-startup: ratio %.2f (corvane %.3f s, baseline %.3f s)\n", cm / bm, cm, bm);
    return 0;
}
