// The report printout on a real PDF device, read back page by page with pdftotext: the column
// arithmetic, banner and page numbers, cut cells, the page break rules, the footer, progress
// messages, failures, and corvanectl report --pdf on a real device folder.
#include "fixtures/CtlRun.h"
#include "fixtures/DeviceFolderBuilder.h"
#include "fixtures/TestPaths.h"
#include "reports/PrintGrid.h"
#include "reports/PrintTableU.h"
#include <QFile>
#include <QFontMetrics>
#include <QPdfWriter>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A page 4960 dots wide, as a 600 dpi printer gives A4 (PDF pages are whole points: 620 pt at
// 8 dots a point).
std::unique_ptr<QPdfWriter> A4Writer(const QString& file)
{
    // At 576 dpi one point is 8 dots, so 620 pt give the 4960 dots. ExactMatch keeps the size from
    // being replaced by a similar standard one, and zero margins make width() cover the whole
    // page.
    auto pdf = std::make_unique<QPdfWriter>(file);
    pdf->setResolution(576);
    pdf->setPageSize(QPageSize(QSize(620, 877), QString(), QPageSize::ExactMatch));
    pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
    return pdf;
}

// Returns the text of one page, or of the whole document when page is 0. The -layout option keeps
// the cells of a row on one line, and "-" sends the text to standard output. Tests that read a PDF
// release its writer first, so that the file is complete on disk.
QString PdfText(const QString& file, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args << file << QStringLiteral("-"));
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes the count from the "Pages:" line of pdfinfo. If there is no such line the result is -1,
// which no real page count equals.
int PdfPages(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Columns "Value" (width 100) and "Label" (width 200); rows "v<r>" and "label <r>".
TPrintGridSource Source(int rows, const QString& longLabel = QString())
{
    TPrintGridSource s;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    for (const auto& [title, width] : {std::pair<const char*, int>{"Value", 100}, {"Label", 200}}) {
        TPrintGridColumn c;
        c.Title = QLatin1String(title);
        c.FieldName = c.Title.toLower();
        c.ScreenWidth = width;
        c.Font = c.TitleFont = font;
        s.Columns << c;
    }
    s.RowCount = rows;
    // The long label is captured by value because the callback outlives this function's parameter.
    // It replaces the label of the first row; the later rows keep their normal text, so a test can
    // see that they are still printed.
    s.CellText = [longLabel](int row, int column) {
        if (column == 0)
            return QStringLiteral("v%1").arg(row + 1);
        return row == 0 && !longLabel.isEmpty() ? longLabel : QStringLiteral("label %1").arg(row + 1);
    };
    return s;
}

// The expected layout follows from the page width. The printed columns are an added number column
// of width 30 plus 100 and 200, together 330, and 300 dots of the page are not available to them,
// so the factor is 4660 / 330, about 14.12.
TEST(PrintGrid, ColumnsAreStretchedToThePrintableWidth)
{
    TTestDir dir;
    auto pdf = A4Writer(dir.file(QStringLiteral("t.pdf")));
    ASSERT_EQ(pdf->width(), 4960);
    TPrintGrid grid;
    grid.SetDBGrid(Source(3));
    ASSERT_TRUE(grid.Print(*pdf));
    const double k = (4960.0 - 300.0) / 330.0;
    EXPECT_DOUBLE_EQ(grid.Compression(), k);
    ASSERT_EQ(grid.Columns().size(), 3);
    EXPECT_EQ(grid.ColumnCount(), 3);
    // Each width is cut to whole dots separately: 423, 1412 and 2824. Starting at 240, the columns
    // therefore end at 663, 2075 and 4899, one dot short of the 4900 that the unrounded sum would
    // reach. Each column must begin exactly where the one before it ends.
    const int widths[] = {int(k * 30), int(k * 100), int(k * 200)};
    int left = 240;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grid.Columns()[i].Left, left) << i;
        EXPECT_EQ(grid.Columns()[i].Right - grid.Columns()[i].Left, widths[i]) << i;
        left = grid.Columns()[i].Right;
    }
    // The number column is not in the source; the grid puts it in front, which is why two source
    // columns give three printed ones.
    EXPECT_EQ(grid.Columns()[0].FieldName, QStringLiteral("Num"));
}

TEST(PrintGrid, BannerTakesThePlaceOfTheFirstPageNumber)
{
    for (const bool withBanner : {false, true}) {
        TTestDir dir;
        const QString file = dir.file(QStringLiteral("t.pdf"));
        auto pdf = A4Writer(file);
        TPrintGrid grid;
        if (withBanner) {
            grid.Banner = QImage(400, 50, QImage::Format_RGB32);
            grid.Banner.fill(Qt::darkBlue);
        }
        // 400 rows are enough for at least three pages, so the loop below sees a middle page as
        // well as the last one.
        grid.SetDBGrid(Source(400));
        grid.Footer.AddLine(0, QStringLiteral("End of report"), 0, true, 8);
        ASSERT_TRUE(grid.Print(*pdf));
        pdf.reset();
        ASSERT_GE(grid.PageCount(), 3);
        EXPECT_EQ(PdfPages(file), grid.PageCount());
        // With a banner the first page carries no number, but counting does not shift: the second
        // page is still "Page 2".
        EXPECT_EQ(PdfText(file, 1).contains(QStringLiteral("Page 1")), !withBanner);
        for (int page = 2; page <= grid.PageCount(); ++page) {
            const QString text = PdfText(file, page);
            EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(page))) << page;
            EXPECT_TRUE(text.contains(QStringLiteral("Value"))) << "title row repeated on page " << page;
        }
        EXPECT_TRUE(PdfText(file, grid.PageCount()).contains(QStringLiteral("End of report")));
        EXPECT_TRUE(PdfText(file, grid.PageCount()).contains(QStringLiteral("label 400")));
    }
}

TEST(PrintGrid, ALongCellTextIsCutAtItsEndNeverWrapped)
{
    TTestDir dir;
    const QString file = dir.file(QStringLiteral("t.pdf"));
    auto pdf = A4Writer(file);
    // The end marker sits behind 200 filler characters, far outside the column. If the text were
    // wrapped, the marker would turn up on a later line of the PDF text.
    const QString longText = QStringLiteral("Start") + QString(200, QLatin1Char('x')) + QStringLiteral("TAILEND");
    TPrintGrid grid;
    grid.SetDBGrid(Source(2, longText));
    ASSERT_TRUE(grid.Print(*pdf));
    pdf.reset();
    const QString text = PdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Startxxxx")));
    EXPECT_FALSE(text.contains(QStringLiteral("TAILEND")));
    EXPECT_TRUE(text.contains(QStringLiteral("label 2")));

    QFont f(QStringLiteral("DejaVu Sans"));
    const QFontMetrics m(f);
    // The cut must be the longest beginning that fits: it stays within 100, and one more character
    // would exceed it. A text that already fits comes back unchanged, and a width of 0 leaves
    // nothing.
    const QString cut = CutToWidth(longText, m, 100);
    EXPECT_LE(m.horizontalAdvance(cut), 100);
    EXPECT_GT(m.horizontalAdvance(longText.left(cut.size() + 1)), 100);
    EXPECT_EQ(CutToWidth(QStringLiteral("ab"), m, 1000), QStringLiteral("ab"));
    EXPECT_EQ(CutToWidth(QStringLiteral("ab"), m, 0), QString());
}

TEST(PrintGrid, ALastRowThatFillsThePageStartsAPageOfTitlesBeforeTheFooter)
{
    // How many rows fill the first page: the row after which the first new page is asked for.
    int lastRowOfPage1 = -1;
    {
        TTestDir dir;
        auto pdf = A4Writer(dir.file(QStringLiteral("probe.pdf")));
        TPrintGrid probe;
        TPrintGridSource s = Source(1000);
        int lastRow = -1;
        // The original callback is copied before it is replaced, since the wrapper must call the
        // old one and not itself.
        const auto text = s.CellText;
        s.CellText = [&lastRow, text](int row, int column) {
            lastRow = row;
            return text(row, column);
        };
        probe.SetDBGrid(s);
        // When page 2 is announced, lastRow still holds the last row whose text was fetched for
        // page 1. The check for a negative value keeps the first result.
        probe.OnNextPageEvent = [&](int page) {
            if (page == 2 && lastRowOfPage1 < 0)
                lastRowOfPage1 = lastRow;
        };
        ASSERT_TRUE(probe.Print(*pdf));
    }
    ASSERT_GT(lastRowOfPage1, 10);
    // The row index counts from zero, so the number of rows is one more. If the last index were
    // 59, 60 rows would fill the page: a report of 59 rows must stay on one page with its footer,
    // and one of 60 must go on to a second.
    const int fill = lastRowOfPage1 + 1;
    for (const int rows : {fill - 1, fill}) {
        TTestDir dir;
        const QString file = dir.file(QStringLiteral("t.pdf"));
        auto pdf = A4Writer(file);
        TPrintGrid grid;
        grid.SetDBGrid(Source(rows));
        grid.Footer.AddLine(0, QStringLiteral("End of report"), 0, true, 8);
        ASSERT_TRUE(grid.Print(*pdf));
        pdf.reset();
        if (rows == fill - 1) {
            EXPECT_EQ(PdfPages(file), 1);
            continue;
        }
        ASSERT_EQ(PdfPages(file), 2);
        const QString page2 = PdfText(file, 2);
        EXPECT_TRUE(page2.contains(QStringLiteral("Page 2")));
        EXPECT_TRUE(page2.contains(QStringLiteral("Label")));
        EXPECT_TRUE(page2.contains(QStringLiteral("End of report")));
        // Data cells begin with a small "label " and the column title is "Label", so this search
        // finds data rows but not the repeated title. The second page must hold titles and footer
        // without a single row.
        EXPECT_FALSE(page2.contains(QStringLiteral("label "))) << qPrintable(page2);
    }
}

TEST(PrintGrid, ProgressMessagesComeInTheirOrder)
{
    TTestDir dir;
    auto pdf = A4Writer(dir.file(QStringLiteral("t.pdf")));
    TPrintGrid grid;
    grid.SetDBGrid(Source(2));
    grid.Header.AddLine(0, QStringLiteral("Header"), 0, true, 12);
    grid.Footer.AddLine(0, QStringLiteral("Footer"), 0, true, 8);
    QStringList messages;
    grid.OnLogChangeEvent = [&](const QString& m) { messages << m; };
    ASSERT_TRUE(grid.Print(*pdf));
    // The order is fixed message by message. "Formatting row output" comes once for each of the
    // two rows, and "Bounds drawing" comes twice, before the table is worked out and again after
    // the last row.
    EXPECT_EQ(messages, (QStringList{"Formatting document", "Preparing to output image", "Banner not assigned",
                                     "Page number output", "Bounds drawing",
                                     "Computing number of visible columns and width of table",
                                     "Calculating the coefficient of compression/stretch",
                                     "If there is an auto-number field, add one more column",
                                     "Calculating row coordinates", "Table title output", "Preparing rows for output",
                                     "Formatting row output", "Formatting row output", "Bounds drawing",
                                     "Formatting complete and job sent to printer"}));
}

TEST(PrintGrid, CancelledDialogPrintsNothingAndAFailedJobStillEndsItsWaitWindow)
{
    TTestDir dir;
    const QString file = dir.file(QStringLiteral("t.pdf"));
    {
        auto pdf = A4Writer(file);
        TPrintGrid grid;
        grid.SetDBGrid(Source(2));
        grid.PrintDialog = true;
        bool before = false;
        // Refusing the dialog makes Print return false before OnBeforePrint is called, so whatever
        // a caller opens in that event is never opened for a cancelled job.
        grid.OnPrintDialog = [] { return false; };
        grid.OnBeforePrint = [&] { before = true; };
        EXPECT_FALSE(grid.Print(*pdf));
        EXPECT_FALSE(before);
    }
    auto pdf = A4Writer(file);
    TPrintGrid grid;
    TPrintGridSource s = Source(50);
    s.CellText = [](int row, int) -> QString {
        // Fails in the middle of the job, at the 21st of 50 rows, when OnBeforePrint has already
        // run.
        if (row == 20)
            throw std::runtime_error("the data set went away");
        return QStringLiteral("x");
    };
    grid.SetDBGrid(s);
    int before = 0, after = 0;
    grid.OnBeforePrint = [&] { ++before; };
    grid.OnAfterPrint = [&] { ++after; };
    // The exception must reach the caller unchanged, and OnAfterPrint must still run exactly once.
    // A caller that shows a wait window in the first event relies on the second to close it.
    EXPECT_THROW(grid.Print(*pdf), std::runtime_error);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
}

TEST(ReportPdfCli, WritesTheReportPrintoutOfALog)
{
    TTestDir data;
    TDeviceFolderBuilder dev(data.path(), QStringLiteral("123456789"));
    TLogLayout layout;
    layout.group = 0;
    layout.channels = 3;
    layout.parts = 2;
    // Two parts of 20000 samples make 40000, the same number as the --max passed below, so the
    // report is expected to contain every sample and to span the boundary between the parts.
    layout.samplesPerPart = 20000;
    layout.start = EncodeDateTime(2024, 3, 5, 8, 0, 0, 0);
    const TBuiltLog log = dev.AddLog(layout);
    TDeviceRow row;
    row.name = QStringLiteral("Boiler house");
    dev.Register(row);

    const QString file = data.file(QStringLiteral("report.pdf"));
    const TCtlRun run = RunCorvanectl({QStringLiteral("--data"), data.path(), QStringLiteral("report"),
                                       QStringLiteral("123456789"), log.name, QStringLiteral("--from"),
                                       QStringLiteral("2024-03-01"), QStringLiteral("--to"), QStringLiteral("2024-03-06"),
                                       QStringLiteral("--max"), QStringLiteral("40000"), QStringLiteral("--pdf"), file});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The row count is read from standard error, where the command reports it.
    EXPECT_TRUE(run.err.contains(QStringLiteral("40000 rows"))) << run.err.toStdString();
    const int pages = PdfPages(file);
    ASSERT_GT(pages, 100);
    const QString first = PdfText(file, 1);
    EXPECT_TRUE(first.contains(QStringLiteral("Report of log number"))) << qPrintable(first.left(500));
    EXPECT_TRUE(first.contains(QStringLiteral("Device: Boiler house (123456789)")));
    EXPECT_TRUE(first.contains(QStringLiteral("Date and time")));
    EXPECT_TRUE(first.contains(QStringLiteral("2024-03-05 08:00:00")));
    // The last page shows that the printout ran to its end: it holds the footer, and its page
    // number agrees with the count pdfinfo gives.
    const QString last = PdfText(file, pages);
    EXPECT_TRUE(last.contains(QStringLiteral("End of report")));
    EXPECT_TRUE(last.contains(QStringLiteral("Page %1").arg(pages)));

    // A folder that does not exist: an error naming the file, nothing left behind.
    const QString bad = data.file(QStringLiteral("missing/report.pdf"));
    const TCtlRun failed = RunCorvanectl({QStringLiteral("--data"), data.path(), QStringLiteral("report"),
                                          QStringLiteral("123456789"), log.name, QStringLiteral("--from"),
                                          QStringLiteral("2024-03-01"), QStringLiteral("--to"),
                                          QStringLiteral("2024-03-06"), QStringLiteral("--pdf"), bad});
    // The exit code alone could come from some other error, so the message must also name the
    // file.
    EXPECT_NE(failed.code, 0);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("report.pdf"))) << failed.err.toStdString();
    EXPECT_FALSE(QFile::exists(bad));
}

}  // namespace
