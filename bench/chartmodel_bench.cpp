// chartmodel: the chart description (TChartMan::Rebuild) of a report dataset of 40,000 rows x
// 6 channels with 1,000 gaps and 500 notes (--rows, --channels, --gaps, --notes; --quick:
// 10,000 rows, 250 gaps, 125 notes), and the heap memory the description adds beyond the
// dataset. Beside it, in the same run, a baseline that does the least a chart that copies its
// data must do: one pass that copies the time stamps and every channel's values into arrays
// of their own. Several rounds (--rounds) in alternating order; medians compared.
// The last line reads "chartmodel: ratio R (corvane X s, baseline Y s)".
#include "BenchCommon.h"
#include "config/DevConfLst.h"
#include "core/DateTimeU.h"
#include "core/FormatU.h"
#include "graphs/ChartMan.h"
#include "reports/ReportDataset.h"
#include "storage/SampleQueries.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace bench;

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    const long rows = Option(args, "--rows", quick ? 10000 : 40000);
    const int channels = int(Option(args, "--channels", 6));
    const long gaps = Option(args, "--gaps", quick ? 250 : 1000);
    const long noteCount = Option(args, "--notes", quick ? 125 : 500);
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));

    // Rows one second apart; every (rows / gaps)-th row comes 5 s after the one before.
    const TDateTime start = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
    TReportDataset ds;
    FillReportDataset(ds, rows, channels, start, std::max(1L, rows / std::max(1L, gaps)));
    // Notes spread over the rows, on channels and on all channels.
    TGraphNotes notes;
    const long noteEvery = std::max(1L, rows / std::max(1L, noteCount));
    for (long i = 0; i < noteCount; ++i) {
        TGraphNote n;
        n.SampleID = 1 + i * noteEvery;
        n.ChanID = int(i % (channels + 1)) - 1;
        n.Text = QStringLiteral("Note %1").arg(i);
        notes.push_back(n);
    }
    std::sort(notes.begin(), notes.end(), [](const TGraphNote& a, const TGraphNote& b) {
        return a.SampleID != b.SampleID ? a.SampleID < b.SampleID : a.ChanID < b.ChanID;
    });

    // A log with a 1 s period and 0.5 s break allowance: T = 1.5 s.
    TGroupLog log(QStringLiteral("/nonexistent"), nullptr);
    log.SetLogName(QStringLiteral("g1_2024_01_01_00_00_00"));
    TGroupSettings* gs = log.GroupSettings()->FindOrCreate(start);
    gs->SetLogPeriod(1.0);
    gs->SetLogMode(lmAlways);
    log.SetLogBreakTime(0.5);
    for (int k = 0; k < channels; ++k) {
        TChannel* c = log.Channels()->FindOrCreate(k);
        c->SetID(k);
    }
    TReportRange range;
    range.StartTime = ds.Time(0);
    range.EndTime = ds.Time(ds.RowCount() - 1);
    range.Step = 1;

    // Each round builds with a fresh manager so that the heap it holds afterwards is what the
    // description adds beyond the dataset.
    std::unique_ptr<TChartMan> cm;
    size_t added = 0;
    auto corvane = [&] {
        cm.reset();
        const size_t before = HeapInUse();
        const auto t0 = std::chrono::steady_clock::now();
        cm = std::make_unique<TChartMan>();
        cm->AssignSamples(&ds);
        cm->AssignNotes(&notes);
        cm->AssignReportRange(&range);
        cm->LogData().SetLog(&log);
        cm->Rebuild();
        const double s = Seconds(t0);
        added = HeapInUse() - before;
        return s;
    };
    std::vector<TDateTime> times;
    std::vector<std::vector<double>> values;
    auto baseline = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        times.assign(size_t(ds.RowCount()), 0);
        values.assign(size_t(ds.ChannelCount()), std::vector<double>(size_t(ds.RowCount())));
        for (int r = 0; r < ds.RowCount(); ++r) {
            times[size_t(r)] = ds.Time(r);
            for (int k = 0; k < ds.ChannelCount(); ++k)
                values[size_t(k)][size_t(r)] = ds.Value(r, k);
        }
        return Seconds(t0);
    };
    corvane();  // warm-up
    std::vector<double> ours, base;
    AlternateRounds(rounds, corvane, baseline, ours, base);
    const TChartDescription& d = cm->Description();
    const size_t datasetBytes = size_t(ds.RowCount()) * (sizeof(qint64) + sizeof(TDateTime) + size_t(ds.ChannelCount()) * sizeof(double));
    std::fprintf(stderr, "chartmodel: %d rows x %d channels: %zu gap marks, %zu note marks, %d series\n", ds.RowCount(),
                 ds.ChannelCount(), d.Gaps.size(), d.Notes.size(), int(d.Series.size()));
    std::fprintf(stderr, "chartmodel: dataset %.2f MB; the description adds %.2f MB (one time array %.2f MB); "
                         "a copying chart adds %.2f MB\n",
                 datasetBytes / 1048576.0, added / 1048576.0, ds.RowCount() * sizeof(TDateTime) / 1048576.0,
                 size_t(ds.RowCount()) * (1 + size_t(ds.ChannelCount())) * sizeof(double) / 1048576.0);
    PrintRatio("chartmodel", ours, base, 4);
    return 0;
}
