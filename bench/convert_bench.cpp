// convert: one part of 1,000,000 samples x 8 channels (ids, one value per channel, a time
// per sample, the raster) converted from raw files into part0.db by the converter library,
// loaded and called through TDBConverter as the program does; beside it, in the same run,
// a baseline that inserts the same rows into the same tables through the SQLite C API with
// one prepared statement per table in one transaction, from values already in memory (its
// time texts are made before the clock starts). Both write a fresh file with the same
// settings (no journal, no syncs: the converter renames a finished file into place).
// Several rounds in alternating order; medians compared.
#include "BenchCommon.h"
#include "RawWriter.h"
#include "core/DateTimeU.h"
#include "import/DBConverterU.h"
#include "storage/LogDbSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace bench;

namespace {

double Value(qint64 id, int ch) { return double(id % 1000) * 0.25 + ch; }

struct TData {
    qint64 firstId = 1;
    qint64 count = 0;
    int channels = 0;
    qint64 start = 0;  // raw time of the first sample, 1 s apart
};

void WriteRaw(const QString& dir, const TData& d)
{
    std::vector<TRawColumn> cols{{"id", TRawType::Int64}};
    for (int k = 0; k < d.channels; ++k)
        cols.push_back({"ch" + std::to_string(k), TRawType::Float64});
    TRawWriter s(cols);
    TRawWriter t({{"id", TRawType::Int64}, {"sample_time", TRawType::Time}});
    for (qint64 i = 0; i < d.count; ++i) {
        const qint64 id = d.firstId + i;
        s.SetInt(0, id);
        for (int k = 0; k < d.channels; ++k)
            s.SetReal(k + 1, Value(id, k));
        s.EndRow();
        t.SetInt(0, id);
        t.SetTime(1, d.start + i * 1000);
        t.EndRow();
    }
    s.SaveTo(dir + "/part0.db_samples");
    t.SaveTo(dir + "/part0.db_timestamp");
    TRawWriter r({{"id", TRawType::Int64}, {"raster", TRawType::Float64}});
    r.SetInt(0, d.firstId);
    r.SetReal(1, 1.0);
    r.EndRow();
    r.SaveTo(dir + "/part0.db_raster");
}

void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "baseline: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The baseline: the same rows, already in memory, straight into SQLite.
double Baseline(const QString& path, const TData& d, const std::vector<double>& values, const std::vector<char>& times)
{
    QFile::remove(path);
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(QFile::encodeName(path).constData(), &db), "open");
    Check(db, sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr), "pragmas");
    for (const QString& s : PartDbSchema(d.channels))
        Check(db, sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr), "schema");
    Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    std::string sql = "INSERT INTO samples(id";
    for (int k = 0; k < d.channels; ++k)
        sql += ",ch" + std::to_string(k);
    sql += ") VALUES(?";
    for (int k = 0; k < d.channels; ++k)
        sql += ",?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "prepare");
    for (qint64 i = 0; i < d.count; ++i) {
        sqlite3_bind_int64(st, 1, d.firstId + i);
        const double* v = &values[size_t(i) * size_t(d.channels)];
        for (int k = 0; k < d.channels; ++k)
            sqlite3_bind_double(st, k + 2, v[k]);
        Check(db, sqlite3_step(st), "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(db, sqlite3_prepare_v2(db, "INSERT INTO timestamp(id,sample_time) VALUES(?,?)", -1, &st, nullptr), "prepare");
    for (qint64 i = 0; i < d.count; ++i) {
        sqlite3_bind_int64(st, 1, d.firstId + i);
        sqlite3_bind_text(st, 2, &times[size_t(i) * 23], 23, SQLITE_STATIC);
        Check(db, sqlite3_step(st), "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(db, sqlite3_exec(db, "INSERT INTO samples_raster(id,raster) VALUES(1,1.0); COMMIT;", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
    return Seconds(t0);
}

double Corvane(TDBConverter& conv, const QString& rawDir, const QString& outDir)
{
    QFile::remove(outDir + "/part0.db");
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = conv.Convert(rawDir, outDir, true, QStringLiteral("part0.db"));
    const double s = Seconds(t0);
    if (rc != 0) {
        std::fprintf(stderr, "conversion failed (%d): %s\n", rc, qPrintable(conv.LastErrorText()));
        std::exit(1);
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    TData d;
    d.count = Option(args, "--samples", quick ? 200000 : 1000000);
    d.channels = int(Option(args, "--channels", 8));
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));
    d.start = RawTimeFromDateTime(EncodeDateTime(2024, 3, 1, 12, 0, 0, 0));

    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    const QString rawDir = work.filePath("raw"), outDir = work.filePath("out"), baseDir = work.filePath("base");
    QDir().mkpath(rawDir);
    QDir().mkpath(outDir);
    QDir().mkpath(baseDir);
    WriteRaw(rawDir, d);
    std::vector<double> values(size_t(d.count) * size_t(d.channels));
    std::vector<char> times(size_t(d.count) * 23);
    for (qint64 i = 0; i < d.count; ++i) {
        for (int k = 0; k < d.channels; ++k)
            values[size_t(i) * size_t(d.channels) + size_t(k)] = Value(d.firstId + i, k);
        FormatRawTime(d.start + i * 1000, &times[size_t(i) * 23]);
    }

    TDBConverter conv;
    if (!conv.IsLoaded()) {
        std::fprintf(stderr, "converter library not found at %s\n", qPrintable(TDBConverter::LibraryPath()));
        return 1;
    }
    std::printf("convert: %lld samples x %d channels, %d rounds, raw samples file %.1f MB\n", (long long)d.count, d.channels, rounds,
                QFile(rawDir + "/part0.db_samples").size() / 1e6);
    std::vector<double> ours, base;
    // Processor time is shown beside the wall-clock time because other work on a shared machine
    // stretches the latter.
    double ca = 0, cb = 0;
    auto runOurs = [&] {
        const double c0 = CpuSeconds();
        const double s = Corvane(conv, rawDir, outDir);
        ca = CpuSeconds() - c0;
        return s;
    };
    auto runBase = [&] {
        const double c0 = CpuSeconds();
        const double s = Baseline(baseDir + "/part0.db", d, values, times);
        cb = CpuSeconds() - c0;
        return s;
    };
    AlternateRounds(rounds, runOurs, runBase, ours, base, [&](int r) {
        std::printf("round %d: corvane %.3f s (cpu %.3f s), baseline %.3f s (cpu %.3f s)\n", r + 1, ours.back(), ca,
                    base.back(), cb);
        std::fflush(stdout);
    });
    PrintRatio("convert", ours, base);
    return 0;
}
