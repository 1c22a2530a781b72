// gui-graph: a report of 40,000 rows x 6 channels with a gap every 100 rows and 400 notes
// (--rows, --channels, --notes; --quick: 10,000 rows) drawn by the graph window, offscreen.
//
// corvane: TGraphForm shows the log (the chart manager's build, the series, gap marks, axes and
// legend) and paints the chart.
// baseline: a bare QCustomPlot of the same size with one graph per channel gets the same
// arrays (index keys, the channels' values) and one painted replot.
// Also reported: the time of one mouse move with the cross-hair over that graph (the move
// event and the repaint it causes), median and 95th percentile of --moves moves.
//
// Rounds (--rounds) alternate the order after one warm-up of each; medians compared. The last
// line reads "gui-graph: ratio R (corvane X s, baseline Y s)".
#include "BenchCommon.h"
#include "BenchGui.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/ProgramPaths.h"
#include "reports/ReportDataset.h"
#include "storage/SampleQueries.h"
#include "ui/graphs/GraphChart.h"
#include "ui/graphs/GraphFrm.h"
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcustomplot.h>

using namespace bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    KeepFreedMemory();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    const long rows = Option(args, "--rows", quick ? 10000 : 40000);
    const int channels = int(std::min<long>(6, Option(args, "--channels", 6)));
    const int noteCount = int(Option(args, "--notes", 400));
    const int moves = int(Option(args, "--moves", quick ? 200 : 600));
    const int rounds = int(Option(args, "--rounds", quick ? 3 : 5));

    QTemporaryDir tmp;
    SetProgramDirOverride(tmp.path());
    TAppSettingsOptions o;
    o.registryFile = tmp.filePath(QStringLiteral("registry.ini"));
    o.dataDirOverride = tmp.filePath(QStringLiteral("bases"));
    TAppSettings settings(o);

    const TDateTime start = EncodeDateTime(2024, 1, 1, 0, 0, 0, 0);
    TReportDataset ds;
    FillReportDataset(ds, rows, channels, start, 100);
    TGroupLog log(tmp.filePath(QStringLiteral("bases/123456789")), nullptr);
    log.SetLogName(QStringLiteral("g1_2024_01_01_00_00_00"));
    for (int k = 0; k < channels; ++k)
        log.Channels()->FindOrCreate(k)->SetName(QStringLiteral("Channel %1").arg(k + 1));
    log.GroupSettings()->FindOrCreate(start)->SetLogPeriod(1);
    TReportRange range;
    range.StartTime = start;
    range.EndTime = ds.Time(ds.RowCount() - 1);
    range.FirstId = 1;
    range.LastId = rows;

    TGraphForm form(settings, true);
    form.AssignSamples(&ds);
    form.AssignReportRange(&range);
    form.resize(1200, 700);
    ShowExposed(form);
    TGraphNotes notes;
    for (int i = 0; i < noteCount; ++i) {
        TGraphNote n;
        n.SampleID = 1 + qint64(i) * rows / std::max(1, noteCount);
        n.ChanID = i % 2 ? -1 : 0;
        n.Text = QStringLiteral("Note %1").arg(i);
        notes.push_back(n);
    }
    // Every build brings a changed note, as a new report does: the chart keeps its marks as a
    // picture while they stay the same, and timing the reuse of that picture would flatter it.
    // The note changed is one for all channels (odd index), which is always drawn.
    const size_t changedAt = std::min(notes.size() / 2 | 1, notes.size() - 1);
    int builds = 0;
    auto ours = [&] {
        if (!notes.empty())
            notes[changedAt].Text = QStringLiteral("Note %1 (%2)").arg(changedAt).arg(++builds);
        const auto t0 = Clock::now();
        form.LogData().Clear();  // a new source each time: the legend is built too
        form.LogData().SetLog(&log);
        form.Notes() = notes;
        form.ShowData();
        form.Chart()->repaint();
        return Seconds(t0);
    };

    // The chart has its size once the first build shows it (before, the stack shows "Please
    // wait..."): the bare plot takes that size.
    ours();
    QCustomPlot bare;
    bare.resize(form.Chart()->size());
    ShowExposed(bare);
    auto baseline = [&] { return BareChartSeconds(bare, ds, channels); };
    baseline();
    if (bare.size() != form.Chart()->size() || bare.axisRect()->width() < form.Chart()->axisRect()->width() ||
        !bare.windowHandle()->isExposed()) {
        std::fprintf(stderr, "gui-graph: the bare plot is %dx%d (plot area %d px wide), the chart %dx%d (%d px)\n", bare.width(),
                     bare.height(), bare.axisRect()->width(), form.Chart()->width(), form.Chart()->height(),
                     form.Chart()->axisRect()->width());
        return 1;
    }
    if (form.Chart()->ChannelGraph(channels - 1)->data()->size() != ds.RowCount()) {
        std::fprintf(stderr, "gui-graph: the chart holds %d points, the dataset %d rows\n",
                     form.Chart()->ChannelGraph(channels - 1)->data()->size(), ds.RowCount());
        return 1;
    }
    std::vector<double> oursTimes, baseTimes;
    AlternateRounds(rounds, ours, baseline, oursTimes, baseTimes);

    // Mouse moves over the plot: the cross-hair, markers and labels follow.
    form.activateWindow();
    QApplication::processEvents();
    TGraphChart* chart = form.Chart();
    const QRect plot = chart->axisRect()->rect();
    std::vector<double> moveTimes;
    for (int i = 0; i < moves; ++i) {
        const QPointF p(plot.left() + (plot.width() - 1) * double(i % 200) / 199.0, plot.center().y());
        QMouseEvent e(QEvent::MouseMove, p, chart->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const auto t0 = Clock::now();
        QApplication::sendEvent(chart, &e);
        chart->repaint();
        moveTimes.push_back(Seconds(t0) * 1000.0);
    }
    std::vector<double> sorted = moveTimes;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted[std::min(sorted.size() - 1, size_t(sorted.size() * 0.95))];
    std::printf("gui-graph: %ld rows x %d channels, %zu gap marks, %d notes; mouse move with cross-hair: median %.2f ms, "
                "95th percentile %.2f ms (%d moves)\n",
                rows, channels, form.ChartMan().Description().Gaps.size(), noteCount, Median(moveTimes), p95, moves);
    PrintRatio("gui-graph", oursTimes, baseTimes);
    SetProgramDirOverride(QString());
    return 0;
}
