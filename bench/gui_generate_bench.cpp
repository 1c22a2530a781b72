// gui-generate: a report of 1,000,000 samples x 8 channels in 5 part files (--samples, --parts,
// --channels; --quick: 200,000 samples), averaged down to 40,000 rows (--max), generated on the
// report page from the "Generate" click to a painted grid, offscreen.
//
// corvane: TReportFrame on the log (whole range selected), btnGenerate clicked, the frame
// painted; then the grid scrolled to its last row and painted again (reported apart: it reads
// the rows already in memory, nothing is loaded).
// baseline: the core alone, ComputeReportRange + LoadSamples of the same range.
//
// Rounds (--rounds) alternate the order after one warm-up of each; medians compared. The last
// line reads "gui-generate: ratio R (corvane X s, baseline Y s)".
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/DateTimeU.h"
#include "core/ProgramPaths.h"
#include "reports/MeasData.h"
#include "storage/LogDbSchema.h"
#include "storage/SampleQueries.h"
#include "storage/SqlDb.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <string>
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

void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "data: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

const TDateTime kStart = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);

// part0.db .. part<parts-1>.db in dir, one sample per second; the log's part list, channels
// and group settings filled to match.
void MakeLog(TGroupLog& log, long samples, int parts, int channels)
{
    const QString dir = log.DevLogConfDir();
    QDir().mkpath(dir);
    const long perPart = (samples + parts - 1) / parts;
    long id = 1;
    for (int p = 0; p < parts; ++p) {
        sqlite3* db = nullptr;
        const QByteArray path = QFile::encodeName(QDir(dir).filePath(PartDbName(p)));
        Check(db, sqlite3_open(path.constData(), &db), "open");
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
            sqlite3_reset(s);
            const TDateTimeParts d = DecodeDateTime(kStart + double(id - 1) / SecsPerDay);
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour,
                          d.minute, d.second, d.msec);
            sqlite3_bind_int64(t, 1, id);
            sqlite3_bind_text(t, 2, text, 23, SQLITE_TRANSIENT);
            Check(db, sqlite3_step(t), "insert");
            sqlite3_reset(t);
        }
        sqlite3_finalize(s);
        sqlite3_finalize(t);
        const std::string raster = "INSERT INTO samples_raster(id,raster) VALUES(" + std::to_string(first) + ",1.0); COMMIT;";
        Check(db, sqlite3_exec(db, raster.c_str(), nullptr, nullptr, nullptr), "commit");
        sqlite3_close(db);
        TPartInfo* part = log.Parts()->FindOrCreate(p);
        part->SetPartNumber(p);
        part->SetFirstID(first);
        part->SetLastID(id - 1);
        part->SetFirstTime(kStart + double(first - 1) / SecsPerDay);
        part->SetLastTime(kStart + double(id - 2) / SecsPerDay);
    }
    log.Parts()->AllPartsLoaded = true;
    for (int k = 0; k < channels; ++k)
        log.Channels()->FindOrCreate(k)->SetName(QStringLiteral("Channel %1").arg(k + 1));
    log.GroupSettings()->FindOrCreate(kStart)->SetLogPeriod(1);
    log.SetCreatedLogTime(kStart);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    const long samples = Option(args, "--samples", quick ? 200000 : 1000000);
    const int parts = int(Option(args, "--parts", 5));
    const int channels = int(Option(args, "--channels", 8));
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));

    QTemporaryDir tmp;
    SetProgramDirOverride(tmp.path());
    const QString bases = tmp.filePath(QStringLiteral("bases"));
    TAppSettingsOptions o;
    o.registryFile = tmp.filePath(QStringLiteral("registry.ini"));
    o.dataDirOverride = bases;
    TAppSettings settings(o);
    settings.OmitSamplesMode = true;
    settings.DataDisplayStyle = 0;
    settings.MaxMeasShow = int(Option(args, "--max", 40000));
    TReportSettings rs;
    rs.OmitSamplesMode = true;
    rs.DataDisplayStyle = 0;
    rs.MaxMeasShow = settings.MaxMeasShow;

    std::fprintf(stderr, "gui-generate: making %ld samples x %d channels in %d parts...\n", samples, channels, parts);
    TGroupLog log(QDir(bases).filePath(QStringLiteral("123456789")), nullptr);
    log.SetLogName(QStringLiteral("g1_2024_01_01_00_00_00"));
    MakeLog(log, samples, parts, channels);

    TReportFrame frame(settings);
    frame.resize(1200, 800);
    frame.show();
    QApplication::processEvents();
    frame.SetLog(&log);
    frame.mnuiSelectRangeClick(0, 2);  // all measurements
    const TDateTime from = frame.SelectionRange().StartTime, to = frame.SelectionRange().EndTime;

    TMeasData meas;
    qint64 baseRows = 0;
    auto baseline = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        const TReportRange r = ComputeReportRange(log, from, to, rs);
        LoadSamples(meas, log, r.StartTime, r.EndTime, rs);
        baseRows = meas.qryMeas().RowCount();
        return Seconds(t0);
    };
    double scroll = 0;
    auto page = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        frame.btnGenerate->click();
        frame.repaint();  // the frame with its grid painted now
        const double gen = Seconds(t0);
        const auto t1 = std::chrono::steady_clock::now();
        frame.dbgrReport->scrollToBottom();
        frame.dbgrReport->viewport()->repaint();
        scroll = Seconds(t1);
        frame.dbgrReport->scrollToTop();
        return gen;
    };
    baseline();
    page();
    if (frame.ReportModel()->rowCount() != baseRows) {
        std::fprintf(stderr, "gui-generate: the page shows %d rows, the core read %lld\n", frame.ReportModel()->rowCount(),
                     static_cast<long long>(baseRows));
        return 1;
    }
    std::vector<double> ours, base, scrolls;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2) {
            base.push_back(baseline());
            ours.push_back(page());
        } else {
            ours.push_back(page());
            base.push_back(baseline());
        }
        scrolls.push_back(scroll);
    }
    const double x = Median(ours), y = Median(base);
    std::printf("gui-generate: %d rows x %d channels from %ld samples; scroll to the last row and repaint %.4f s\n",
                frame.ReportModel()->rowCount(), channels, samples, Median(scrolls));
    std::printf("gui-generate: ratio %.2f (corvane %.3f s, baseline %.3f s)\n", x / y, x, y);
    SetProgramDirOverride(QString());
    return 0;
}
