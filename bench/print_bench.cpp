// print: the report printout of 40,000 rows x 8 channels (--rows, --channels; --quick 10,000)
// into a PDF file, beside a bare loop that writes the same cell texts at the same positions
// with QPainter on a QPdfWriter (same page, same font, same page breaks). Several rounds
// (--rounds) in alternating order; medians compared; the last line reads
// "print: ratio R (corvane X s, baseline Y s)".
// --only corvane|baseline runs one side once, so that /usr/bin/time -v measures its peak memory.
#include "BenchCommon.h"
#include "reports/MeasData.h"
#include "reports/PrintGrid.h"
#include "reports/PrintTableU.h"
#include "reports/ReportTexts.h"
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>

using namespace bench;

namespace {

// Geometry taken from a real one-row printout in main and handed to Baseline, so both sides place
// their text alike. The numbers are device units at 600 per inch and are valid only for a page set
// up the same way.
struct TLayout {
    QList<TColumnRect> columns;
    int rowHeight = 0, titleHeight = 0;
    bool landscape = false;
};

// Draws only the cell texts; the title height is left blank on each page, with nothing drawn
// there. The clock covers creating the PDF, drawing and closing it. The source needs at least one
// column, because the first column's font is used for all cells.
double Baseline(const QString& file, const TPrintGridSource& source, const TLayout& layout)
{
    const auto t0 = Clock::now();
    QPdfWriter pdf(file);
    // Resolution, paper size and zero margins must stay equal to those of the probe writer in
    // main, or the layout's positions no longer fit this page.
    pdf.setResolution(600);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageOrientation(layout.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter p(&pdf);
    const QFont font = source.Columns.first().Font;
    p.setFont(font);
    // Passing the PDF device gives metrics at its 600 dpi instead of the screen's resolution.
    const QFontMetrics m(font, &pdf);
    const int bottom = pdf.height() - 160;
    int y = TPrintGrid::FirstPageTop + layout.titleHeight;
    for (int row = 0; row < source.RowCount; ++row) {
        for (const TColumnRect& c : layout.columns) {
            // A negative SourceColumn marks the row number column, which has no data behind it;
            // row 0 prints as 1.
            const QString text = c.SourceColumn < 0 ? QString::number(row + 1) : source.CellText(row, c.SourceColumn);
            // drawText expects the text's baseline, so the ascent is added to turn the row's top
            // edge into it.
            p.drawText(c.Left + 2, y + m.ascent(), text);
        }
        y += layout.rowHeight;
        // y is already the top of the next row, so the page breaks when that row's lower edge
        // would pass bottom. With bottom 6800 and a row height of 100, y = 6700 still fits and
        // 6701 starts a new page.
        if (bottom < y + layout.rowHeight) {
            pdf.newPage();
            y = TPrintGrid::FirstPageTop + layout.titleHeight;
        }
    }
    // Ending the painter completes the PDF, so it has to come before the clock is read.
    p.end();
    return Seconds(t0);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool quick = args.contains(QStringLiteral("--quick"));
    const long rows = Option(args, "--rows", quick ? 10000 : 40000);
    const int channels = int(Option(args, "--channels", 8));
    const int rounds = int(Option(args, "--rounds", quick ? 2 : 3));
    const int only = args.indexOf(QStringLiteral("--only"));
    // value() gives an empty string when --only is the last argument, and the program then runs
    // the full comparison.
    const QString side = only >= 0 ? args.value(only + 1) : QString();

    TMeasData meas;
    FillReportDataset(meas.qryMeas(), rows, channels, EncodeDateTime(2024, 3, 5, 8, 0, 0, 0));
    QList<TReportChannel> list;
    for (int k = 0; k < channels; ++k) {
        TReportChannel c;
        c.Name = QStringLiteral("Channel %1").arg(k + 1);
        c.ValueUnit = QStringLiteral("V");
        c.Num = k;
        c.HiValue = 1e9;
        c.LoValue = -1e9;
        list << c;
    }
    meas.SetCurrentLog(nullptr, list);
    QFont font;
    font.setPointSize(9);
    const TPrintGridSource source = ReportPrintSource(meas, TFormatSettings::Invariant(), font);
    TPrintReportInfo info;
    info.SerialNo = QStringLiteral("123456789");
    info.DeviceName = QStringLiteral("Bench recorder");

    QTemporaryDir tmp;
    const QString ours = tmp.filePath(QStringLiteral("corvane.pdf")), base = tmp.filePath(QStringLiteral("baseline.pdf"));
    // The positions the baseline writes at: those of a printout.
    TLayout layout;
    {
        TPrintGrid grid;
        TPrintGridHelper(source, info).Prepare(grid, QImage());
        // PreferLandscape gets RowNumbers as it stands after Prepare, so keep this order.
        layout.landscape = PreferLandscape(source, grid.RowNumbers);
        grid.PrintOrientation = layout.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
        // Only this copy is cut to one row; source keeps its full row count for the timed runs.
        // One row is enough to read the layout, and the probe stays outside the timing.
        TPrintGridSource firstRows = source;
        firstRows.RowCount = 1;
        grid.SetDBGrid(firstRows);
        QPdfWriter pdf(tmp.filePath(QStringLiteral("probe.pdf")));
        pdf.setResolution(600);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        grid.Print(pdf);
        layout.columns = grid.Columns();
        layout.rowHeight = grid.RowHeight();
        layout.titleHeight = grid.TitleHeight();
    }
    int pages = 0;
    auto corvane = [&] {
        const auto t0 = Clock::now();
        pages = PrintReportToPdf(ours, source, info, QImage());
        return Seconds(t0);
    };
    auto baseline = [&] { return Baseline(base, source, layout); };
    // The dataset and the one-row probe are made before this point, so they count towards the
    // process's peak memory whichever side is chosen.
    if (side == QLatin1String("corvane") || side == QLatin1String("baseline")) {
        const double s = side == QLatin1String("corvane") ? corvane() : baseline();
        std::printf("%s: %.3f s\n", qPrintable(side), s);
        return 0;
    }
    std::fprintf(stderr, "print: %ld rows x %d channels\n", rows, channels);
    std::vector<double> oursTimes, baseTimes;
    // The callback looks up both times by r, so both must be stored for round r, counted from 0,
    // before it is called.
    AlternateRounds(rounds, corvane, baseline, oursTimes, baseTimes,
                    [&](int r) { PrintRound(r, oursTimes[size_t(r)], baseTimes[size_t(r)]); });
    // Each run writes to the same two paths, so the sizes and the page count are those of the last
    // run.
    std::fprintf(stderr, "%d pages, %lld bytes (baseline %lld bytes)\n", pages, QFileInfo(ours).size(), QFileInfo(base).size());
    PrintRatio("print", oursTimes, baseTimes);
    return 0;
}
