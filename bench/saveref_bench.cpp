// saveref: a reference of 40,000 rows x 6 channels (--rows, --channels; --quick: 10,000 rows)
// written by TRefDBManager::SaveReference from a report dataset, as the program does (file
// built under a temporary name, settings, channels, samples in one transaction, rename);
// beside it, in the same run, a baseline that creates a file with the same tables and inserts
// the same rows from the same dataset through the SQLite C API with one prepared statement in
// one transaction (its time texts made the same way, inside the clock). Both use SQLite's
// default journal and syncs. Several rounds (--rounds) in alternating order; medians compared.
// The last line reads "saveref: ratio R (corvane X s, baseline Y s)".
#include "BenchCommon.h"
#include "config/DevConfLst.h"
#include "core/DateTimeU.h"
#include "core/FormatU.h"
#include "graphs/LogReference.h"
#include "reports/ReportDataset.h"
#include "storage/RefDBManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace bench;

namespace {

void Check(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "baseline: %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

double Baseline(const QString& file, const TReportDataset& ds)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int channels = ds.ChannelCount();
    sqlite3* db = nullptr;
    Check(db, sqlite3_open(QFile::encodeName(file).constData(), &db), "open");
    Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    for (const QString& s : TRefDBManager::RefFileSchema(channels))
        Check(db, sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, nullptr), "schema");
    Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    std::string sql = "INSERT INTO Samples VALUES(?,?";
    for (int k = 0; k < channels; ++k)
        sql += ",?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "prepare");
    char text[48];
    for (int r = 0; r < ds.RowCount(); ++r) {
        sqlite3_bind_int64(st, 1, ds.Id(r));
        const TDateTimeParts p = DecodeDateTime(ds.Time(r));
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                      p.second, p.msec);
        sqlite3_bind_text(st, 2, text, -1, SQLITE_TRANSIENT);
        for (int k = 0; k < channels; ++k) {
            const double v = ds.Value(r, k);
            if (std::isnan(v))
                sqlite3_bind_null(st, k + 3);
            else
                sqlite3_bind_double(st, k + 3, v);
        }
        Check(db, sqlite3_step(st), "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    sqlite3_close(db);
    return Seconds(t0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    const long rows = Option(args, "--rows", quick ? 10000 : 40000);
    const int channels = int(Option(args, "--channels", 6));
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));

    QTemporaryDir tmp;
    TReportDataset ds;
    FillReportDataset(ds, rows, channels, EncodeDateTime(2024, 1, 1, 0, 0, 0, 0));
    TChannels source;
    for (int k = 0; k < channels; ++k) {
        auto* c = new TChannel(&source);
        c->SetID(k);
        c->SetNum(k);
        c->SetName(QStringLiteral("Channel %1").arg(k + 1));
        source.Add(c);
    }
    const QString refs = QDir(tmp.path()).filePath(QStringLiteral("refs"));
    TRefDBManager db(refs);
    db.OnYield = [](int) { QCoreApplication::processEvents(); };
    int made = 0;
    auto corvane = [&] {
        TLogReference ref;
        ref.SetCreationTime(EncodeDateTime(2024, 6, 1, 0, 0, 0, 0) + double(++made) / SecsPerDay);
        ref.Channels()->AssignFrom(&source, false);
        ref.Name = QStringLiteral("Bench");
        const auto t0 = std::chrono::steady_clock::now();
        db.SaveReference(ref, ds, -1, -1, QString());
        return Seconds(t0);
    };
    int based = 0;
    auto baseline = [&] {
        return Baseline(QDir(tmp.path()).filePath(QStringLiteral("baseline%1.db").arg(++based)), ds);
    };
    std::vector<double> ours, base;
    AlternateRounds(rounds, corvane, baseline, ours, base);
    std::fprintf(stderr, "saveref: %ld rows x %d channels, %d rounds\n", rows, channels, rounds);
    PrintRatio("saveref", ours, base);
    return 0;
}
