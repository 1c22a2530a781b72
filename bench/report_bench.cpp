// report / csv: a log of 1,000,000 samples x 8 channels in 5 part files (--samples, --parts,
// --channels; --quick: 200,000 samples).
//
// report: ComputeReportRange + LoadSamples of the whole range, thinned to MaxMeasShow
// (--max, 40,000) rows with style "Averaged", into the report dataset; beside it the sqlite3
// command-line program running the same statement texts (TQueryBuilder's, with the same
// ids) on the same files, the final rows written to /dev/null.
//
// csv: the CSV export of those rows (built in memory, written in one go) beside
// "sqlite3 -csv" writing the same rows from a database file that holds them.
//
// Several rounds (--rounds) in alternating order; medians compared. report also prints the
// peak resident memory of the first generation, "report: peak N MB". The last line reads
// "<name>: ratio R (corvane X s, baseline Y s)".
#include "BenchCommon.h"
#include "BenchData.h"
#include "core/DateTimeU.h"
#include "reports/CsvExport.h"
#include "reports/MeasData.h"
#include "reports/ReportTexts.h"
#include "storage/LogDbSchema.h"
#include "storage/QueryBuilder.h"
#include "storage/SampleQueries.h"
#include "storage/SqlDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace bench;

namespace {

// part0.db .. part<parts-1>.db with `samples` samples in all, one per second.
TSampleLog MakeLog(const QString& dir, long samples, int parts, int channels)
{
    TSampleLog log;
    log.LogDir = dir;
    log.ChannelCount = channels;
    for (const TWrittenPart& w : WriteSampleParts(dir, samples, parts, channels))
        log.Parts.append(TSamplePart{w.part, w.firstTime, w.lastTime});
    return log;
}

// The statements the program runs for the report, in its order, for the sqlite3 program.
QString BaselineScript(const TSampleLog& log, const TReportRange& r, const TLoadSamplesResult& res,
                       const TReportSettings& s)
{
    const QString firstFile = QDir(log.LogDir).filePath(PartDbName(res.FirstPart));
    const QString lastFile = QDir(log.LogDir).filePath(PartDbName(res.LastPart));
    const QString idRange =
        TQueryBuilder::AttachSQL(firstFile, false) + "\n" + TQueryBuilder::AttachSQL(lastFile, false) + "\n" +
        TQueryBuilder::IdRangeSQL(TQueryBuilder::AttachAlias(firstFile, false) + ".",
                                  TQueryBuilder::AttachAlias(lastFile, false) + ".", r.StartTime, r.EndTime) +
        "\n" + TQueryBuilder::DetachSQL(firstFile, false) + "\n" + TQueryBuilder::DetachSQL(lastFile, false) + "\n";
    QString sql = ".output /dev/null\n" + idRange + idRange;  // ComputeReportRange and LoadSamples each find it
    sql += TQueryBuilder::DropBufferSQL() + "\n" + TQueryBuilder::CreateBufferSQL(log.ChannelCount) + "\n";
    for (int p = res.FirstPart; p <= res.LastPart; ++p) {
        sql += TQueryBuilder::AttachPartSQL(QDir(log.LogDir).filePath(PartDbName(p))) + "\n";
        sql += (p == res.FirstPart || p == res.LastPart ? TQueryBuilder::FillBufferSQL(log.ChannelCount, res.FirstId, res.LastId)
                                                        : TQueryBuilder::FillBufferWholeSQL(log.ChannelCount)) + "\n";
        sql += TQueryBuilder::PeriodRangeSQL(res.FirstId, res.LastId) + "\n";
        sql += TQueryBuilder::DetachPartSQL() + "\n";
    }
    sql += TQueryBuilder::SelectSamplesSQL(log.ChannelCount, s.OmitSamplesMode, s.DataDisplayStyle,
                                           res.LastId - res.FirstId + 1, s.MaxMeasShow) + "\n";
    return sql;
}

// rows.db with the table "report": the buffered select's rows of the range.
void WriteReportRowsDb(const TSampleLog& log, const TLoadSamplesResult& res, const TReportSettings& s,
                       const QString& file)
{
    TSqlDb m(QStringLiteral(":memory:"));
    m.Exec(TQueryBuilder::CreateBufferSQL(log.ChannelCount));
    for (int p = res.FirstPart; p <= res.LastPart; ++p) {
        m.Exec(TQueryBuilder::AttachPartSQL(QDir(log.LogDir).filePath(PartDbName(p))));
        m.Exec(p == res.FirstPart || p == res.LastPart ? TQueryBuilder::FillBufferSQL(log.ChannelCount, res.FirstId, res.LastId)
                                                       : TQueryBuilder::FillBufferWholeSQL(log.ChannelCount));
        m.Exec(TQueryBuilder::DetachPartSQL());
    }
    m.Exec(QStringLiteral("ATTACH DATABASE '%1' AS rows;").arg(SqlEscaped(file)));
    const QString sql = TQueryBuilder::SelectSamplesSQL(log.ChannelCount, s.OmitSamplesMode, s.DataDisplayStyle,
                                                     res.LastId - res.FirstId + 1, s.MaxMeasShow);
    m.Exec(QStringLiteral("create table rows.report as ") + sql);
    m.Exec(QStringLiteral("DETACH DATABASE rows;"));
}

double RunSqlite(const QStringList& args, const QString& stdinFile, const QString& stdoutFile)
{
    QProcess p;
    if (!stdinFile.isEmpty())
        p.setStandardInputFile(stdinFile);
    p.setStandardOutputFile(stdoutFile.isEmpty() ? QProcess::nullDevice() : stdoutFile);
    const auto t0 = std::chrono::steady_clock::now();
    p.start(QStringLiteral("sqlite3"), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
    return Seconds(t0);
}

// Every style with omitting on, and omitting off: the generation's rows against the buffered
// select's, bit for bit.
bool VerifyAgainstBuffer(const TSampleLog& log, TDateTime from, TDateTime to, int maxRows)
{
    int cases = 0;
    for (int style = -1; style <= 5; ++style) {
        TReportSettings s;
        s.OmitSamplesMode = style >= 0;
        s.DataDisplayStyle = style < 0 ? 0 : style;
        s.MaxMeasShow = maxRows;
        const TReportRange r = ComputeReportRange(log, from, to, s);
        TMeasData meas;
        const TLoadSamplesResult res = LoadSamples(meas, log, r.StartTime, r.EndTime, s);
        TLoadSamplesResult ref;
        FindIdRange(log, r.StartTime, r.EndTime, ref.FirstPart, ref.LastPart, ref.FirstId, ref.LastId);
        TReportDataset want;
        LoadSamplesBuffered(log, ref, s, want);
        const int diff = meas.qryMeas().FirstDifferentRow(want);
        if (diff >= 0 || res.Buffered || res.MinPeriod != ref.MinPeriod || res.MaxPeriod != ref.MaxPeriod) {
            std::fprintf(stderr, "report: %s differs from the buffered select at row %d (buffered %d)\n",
                         style < 0 ? "omitting off" : qPrintable(QStringLiteral("style %1").arg(style)), diff,
                         int(res.Buffered));
            return false;
        }
        std::fprintf(stderr, "report: %s: %d rows identical to the buffered select\n",
                     style < 0 ? "omitting off" : qPrintable(QStringLiteral("style %1").arg(style)), want.RowCount());
        ++cases;
    }
    std::printf("report: verified %d cases identical to the buffered select\n", cases);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode != QLatin1String("report") && mode != QLatin1String("csv")) {
        std::fprintf(stderr, "usage: report_bench report|csv [--quick] [--samples N] [--parts N] [--channels N] [--max N] "
                             "[--style S] [--omit 0|1] [--rounds R] [--verify]\n");
        return 2;
    }
    const bool quick = args.contains(QStringLiteral("--quick"));
    const long samples = Option(args, "--samples", quick ? 200000 : 1000000);
    const int parts = int(Option(args, "--parts", 5));
    const int channels = int(Option(args, "--channels", 8));
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));
    TReportSettings settings;
    settings.OmitSamplesMode = Option(args, "--omit", 1) != 0;
    settings.DataDisplayStyle = int(Option(args, "--style", 0));
    settings.MaxMeasShow = int(Option(args, "--max", 40000));

    QTemporaryDir tmp;
    std::fprintf(stderr, "%s: making %ld samples x %d channels in %d parts...\n", qPrintable(mode), samples, channels, parts);
    const TSampleLog log = MakeLog(tmp.path(), samples, parts, channels);
    const TDateTime from = log.Parts.first().StartTime, to = log.Parts.last().EndTime;

    TMeasData meas;
    TReportRange range;
    TLoadSamplesResult res;
    auto corvaneReport = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        range = ComputeReportRange(log, from, to, settings);
        res = LoadSamples(meas, log, range.StartTime, range.EndTime, settings);
        return Seconds(t0);
    };
    // The first generation warms the file cache for both sides; its peak memory is the
    // generation's own (the process holds the data builders' leftovers and nothing else).
    double residentBefore = 0;
    const double peak = PeakResidentMB(corvaneReport, &residentBefore);
    const QString script = tmp.filePath(QStringLiteral("report.sql"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(BaselineScript(log, range, res, settings).toUtf8());
    }
    std::vector<double> ours, base;
    QString name = mode;
    if (mode == QLatin1String("report")) {
        AlternateRounds(
            rounds, corvaneReport, [&] { return RunSqlite({QStringLiteral(":memory:")}, script, QString()); }, ours, base);
        std::fprintf(stderr, "report: %d rows (ids %lld..%lld, step %lld)\n", meas.qryMeas().RowCount(),
                     static_cast<long long>(range.FirstId), static_cast<long long>(range.LastId),
                     static_cast<long long>(range.Step));
    } else {
        // The rows of the report, written by the buffered select into a file for the baseline.
        const QString rowsDb = tmp.filePath(QStringLiteral("rows.db"));
        WriteReportRowsDb(log, res, settings, rowsDb);
        QList<TReportChannel> chans;
        for (int k = 0; k < channels; ++k) {
            TReportChannel c;
            c.Name = QStringLiteral("Channel %1").arg(k + 1);
            c.ValueUnit = QStringLiteral("V");
            c.Num = k;
            chans << c;
        }
        const QStringList captions = ReportColumnCaptions(chans);
        const QString ourFile = tmp.filePath(QStringLiteral("report.csv"));
        const QString baseFile = tmp.filePath(QStringLiteral("baseline.csv"));
        auto corvaneCsv = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            ExportReportCsv(ourFile, meas.qryMeas(), captions, QLatin1Char('.'));
            return Seconds(t0);
        };
        const QStringList sqliteArgs{QStringLiteral("-csv"), QStringLiteral("-header"), rowsDb,
                                     QStringLiteral("select * from report;")};
        AlternateRounds(
            rounds, corvaneCsv, [&] { return RunSqlite(sqliteArgs, QString(), baseFile); }, ours, base);
        {
            const auto t0 = std::chrono::steady_clock::now();
            const QByteArray bytes = BuildReportCsv(meas.qryMeas(), captions, QLatin1Char('.'));
            const double build = Seconds(t0);
            const auto t1 = std::chrono::steady_clock::now();
            WriteCsvFile(ourFile, bytes);
            std::fprintf(stderr, "csv: build %.3f s, write %.3f s\n", build, Seconds(t1));
        }
        std::fprintf(stderr, "csv: %d rows, %lld bytes (baseline %lld bytes)\n", meas.qryMeas().RowCount(),
                     static_cast<long long>(QFileInfo(ourFile).size()), static_cast<long long>(QFileInfo(baseFile).size()));
    }
    if (mode == QLatin1String("report"))
        std::printf("report: peak %.0f MB (resident before %.0f MB)\n", peak, residentBefore);
    if (args.contains(QStringLiteral("--verify")) && !VerifyAgainstBuffer(log, from, to, settings.MaxMeasShow))
        return 1;
    PrintRatio(qPrintable(name), ours, base);
    return 0;
}
