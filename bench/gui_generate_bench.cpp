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
#include "BenchCommon.h"
#include "BenchData.h"
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/DateTimeU.h"
#include "core/ProgramPaths.h"
#include "reports/MeasData.h"
#include "storage/SampleQueries.h"
#include "ui/reports/ReportFrame.h"
#include "ui/reports/ReportTableModel.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace bench;

namespace {

// part0.db .. part<parts-1>.db in dir, one sample per second; the log's part list, channels
// and group settings filled to match.
void MakeLog(TGroupLog& log, long samples, int parts, int channels)
{
    const QString dir = log.DevLogConfDir();
    QDir().mkpath(dir);
    for (const TWrittenPart& w : WriteSampleParts(dir, samples, parts, channels)) {
        TPartInfo* part = log.Parts()->FindOrCreate(w.part);
        part->SetPartNumber(w.part);
        part->SetFirstID(w.firstId);
        part->SetLastID(w.lastId);
        part->SetFirstTime(w.firstTime);
        part->SetLastTime(w.lastTime);
    }
    log.Parts()->AllPartsLoaded = true;
    for (int k = 0; k < channels; ++k)
        log.Channels()->FindOrCreate(k)->SetName(QStringLiteral("Channel %1").arg(k + 1));
    log.GroupSettings()->FindOrCreate(kSampleStart)->SetLogPeriod(1);
    log.SetCreatedLogTime(kSampleStart);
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
        const auto t0 = Clock::now();
        const TReportRange r = ComputeReportRange(log, from, to, rs);
        LoadSamples(meas, log, r.StartTime, r.EndTime, rs);
        baseRows = meas.qryMeas().RowCount();
        return Seconds(t0);
    };
    double scroll = 0;
    auto page = [&] {
        const auto t0 = Clock::now();
        frame.btnGenerate->click();
        frame.repaint();  // the frame with its grid painted now
        const double gen = Seconds(t0);
        const auto t1 = Clock::now();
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
    AlternateRounds(rounds, page, baseline, ours, base, [&](int) { scrolls.push_back(scroll); });
    std::printf("gui-generate: %d rows x %d channels from %ld samples; scroll to the last row and repaint %.4f s\n",
                frame.ReportModel()->rowCount(), channels, samples, Median(scrolls));
    PrintRatio("gui-generate", ours, base);
    SetProgramDirOverride(QString());
    return 0;
}
