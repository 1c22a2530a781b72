/*
 * Prints a table with optional banner, header and footer onto a paged device, stretched or shrunk
 * to the width between the margins. Print starts the painter and calls Layout, which outputs the
 * blocks from top to bottom. TopMargin is the shared vertical position: the blocks move it down,
 * and a new page sets it back to FirstPageTop. ComputeColumns has to run before the title row and
 * the rows, as both use the column edges and heights it stores.
 */
#include "reports/PrintGrid.h"
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <stdexcept>
#include <vector>

// Entries with the same line number share one printed line. PrintBounds goes through them in the
// order added and moves down only when the number rises, so add them in ascending order.
void TPrintBound::AddLine(int line, const QString& text, int alignment, bool bold, int size)
{
    m_lines.append({line, text, size, bold, alignment});
    m_maxLine = qMax(m_maxLine, line);
}

// Finds the cut by binary search, so a long text needs few measurements. If not even one character
// fits, the result is empty.
QString CutToWidth(const QString& text, const QFontMetrics& metrics, int maxWidth)
{
    if (metrics.horizontalAdvance(text) <= maxWidth)
        return text;
    // The longest prefix that fits: what cutting one character at a time ends with.
    int lo = 0, hi = text.size() - 1;
    while (lo < hi) {
        // Rounding up makes lo = mid advance even when hi is lo + 1. For five characters of which
        // three fit, mid is 2, 3 and then 4, and the search ends at 3.
        const int mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(text.left(mid)) <= maxWidth)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.left(lo);
}

namespace {

QFont BoundFont(int size, bool bold)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    // The hint lets Qt choose another sans serif font where this one is not installed.
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(size);
    f.setBold(bold);
    return f;
}

// Runs OnAfterPrint when the job leaves, whether it completed or failed.
struct TAfterPrint {
    const std::function<void()>& step;
    // The step must not throw, since an exception that leaves a destructor ends the program.
    ~TAfterPrint()
    {
        if (step)
            step();
    }
};

}  // namespace

void TPrintGrid::Message(const char* text)
{
    if (OnLogChangeEvent)
        OnLogChangeEvent(QString::fromLatin1(text));
}

// The count covers the source's columns only; ComputeColumns sets it one higher when row numbers
// are printed.
void TPrintGrid::SetDBGrid(const TPrintGridSource& source)
{
    m_source = source;
    m_columnCount = source.Columns.size();
}

bool TPrintGrid::Print(QPagedPaintDevice& device)
{
    Message("Formatting document");
    bool printed = false;
    // The dialog is asked only if it is switched on and has a handler; a refusal skips the whole
    // job and Print returns false.
    if (!PrintDialog || !OnPrintDialog || OnPrintDialog()) {
        // Turning the page swaps its width and height, so this comes before the painter starts and
        // the size is read.
        device.setPageOrientation(PrintOrientation);
        if (auto* pdf = dynamic_cast<QPdfWriter*>(&device))
            pdf->setTitle(TaskTitle);
        if (OnBeforePrint)
            OnBeforePrint();
        // Declared before the painter and therefore destroyed after it: OnAfterPrint runs when
        // painting has ended, also when an exception leaves Layout.
        TAfterPrint after{OnAfterPrint};
        QPainter p;
        if (!p.begin(&device))
            throw std::runtime_error("The printer could not be started (the output cannot be written).");
        m_pageWidth = device.width();
        m_pageHeight = device.height();
        Layout(p, device);
        // Ended explicitly, because the painter's destructor could not report a failure.
        if (!p.end())
            throw std::runtime_error("The printout could not be completed.");
        printed = true;
    }
    Message("Formatting complete and job sent to printer");
    return printed;
}

void TPrintGrid::Layout(QPainter& p, QPagedPaintDevice& device)
{
    Message("Preparing to output image");
    TopMargin = FirstPageTop;
    m_page = 1;
    // A banner takes the place of the page number on the first page; later pages get their number
    // from PrintRows.
    if (!Banner.isNull())
        PrintBanner(p);
    else {
        Message("Banner not assigned");
        PrintPageNumber(p);
    }
    PrintBounds(p, Header);
    TopMargin += BlockGap;
    ComputeColumns(p);
    PrintTitleRow(p);
    PrintRows(p, device);
    if (!Footer.IsEmpty()) {
        // Leaves the height of one empty row plus the usual gap between table and footer.
        TopMargin += m_rowHeight + BlockGap;
        PrintBounds(p, Footer);
    }
}

void TPrintGrid::PrintBanner(QPainter& p)
{
    Message("Banner output");
    const int width = m_pageWidth - LeftMargin - RightMargin;
    // Keeps the image's proportions: 800 by 200 pixels on a width of 4000 become 1000 high.
    // Calculating in double avoids an integer division, and Layout has already ruled out a null
    // image.
    const int height = qRound(double(Banner.height()) * width / Banner.width());
    p.drawImage(QRect(LeftMargin, TopMargin, width, height), Banner);
    TopMargin += height + 1;
    Message("Banner complete");
}

void TPrintGrid::PrintPageNumber(QPainter& p)
{
    Message("Page number output");
    if (!PrintPageNum)
        return;
    QFont f(PageNumFontName);
    f.setStyleHint(QFont::Serif);
    f.setPointSize(PageNumFontSize);
    p.setFont(f);
    p.setPen(HeaderColor);
    const QString text = PageText + QLatin1Char(' ') + QString::number(m_page);
    // Metrics taken for the painter's device give widths in its dots, not in screen pixels.
    const QFontMetrics m(f, p.device());
    // drawText expects the baseline, so the ascent is added to the wanted top edge.
    p.drawText(m_pageWidth - RightMargin - m.horizontalAdvance(text), PageNumTop + m.ascent(), text);
}

void TPrintGrid::PrintBounds(QPainter& p, const TPrintBound& bound)
{
    Message("Bounds drawing");
    const QList<TBoundRec>& lines = bound.Lines();
    int lineHeight = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const TBoundRec& rec = lines.at(i);
        const QFont f = BoundFont(rec.Size, rec.Bold);
        const QFontMetrics m(f, p.device());
        const int w = m.horizontalAdvance(rec.Text), h = m.height();
        int x = LeftMargin;
        // Alignment is 1 for right and 2 for centred; other values stay at the left margin.
        if (rec.Alignment == 1)
            x = m_pageWidth - RightMargin - w;
        else if (rec.Alignment == 2)
            x = LeftMargin + (m_pageWidth - LeftMargin - RightMargin - w) / 2;
        p.fillRect(QRect(x, TopMargin, w, h), Qt::white);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(x, TopMargin + m.ascent(), rec.Text);
        lineHeight = qMax(lineHeight, h);
        // A printed line ends at the last entry or before a higher line number, and its tallest
        // text sets the step. Heights 40 and 60 on one line followed by 50 on the next move
        // TopMargin by 60, then by 50.
        if (i + 1 == lines.size() || lines.at(i + 1).Line > rec.Line) {
            TopMargin += lineHeight;
            lineHeight = 0;
        }
    }
}

// Derives column edges and row heights from the screen layout. Each height is that of the tallest
// font among the columns plus 4 dots.
void TPrintGrid::ComputeColumns(QPainter& p)
{
    Message("Computing number of visible columns and width of table");
    m_columns.clear();
    m_rowHeight = m_titleHeight = 0;
    int sum = 0;
    for (const TPrintGridColumn& c : m_source.Columns) {
        sum += c.ScreenWidth;
        m_rowHeight = qMax(m_rowHeight, QFontMetrics(c.Font, p.device()).height() + 4);
        m_titleHeight = qMax(m_titleHeight, QFontMetrics(c.TitleFont, p.device()).height() + 4);
    }
    if (RowNumbers) {
        sum += RowNumberScreenWidth;
        m_columnCount = m_source.Columns.size() + 1;
    }
    Message("Calculating the coefficient of compression/stretch");
    // Scale from screen widths to dots. With 4000 dots between the margins and columns of 100 and
    // 300, the factor is 10 and they become 1000 and 3000 wide. A sum of 0 would divide by zero,
    // so the factor is then 1.
    m_k = sum > 0 ? double(m_pageWidth - LeftMargin - RightMargin) / sum : 1.0;
    Message("If there is an auto-number field, add one more column");
    Message("Calculating row coordinates");
    int left = LeftMargin;
    auto add = [&](TColumnRect r, int screenWidth) {
        // Each column starts at the right edge of the one before, so neighbours share a line.
        // Widths are cut to whole dots, which can leave the table slightly narrower than the
        // space.
        r.Left = left;
        r.Right = left + int(m_k * screenWidth);
        r.Top = TopMargin;
        left = r.Right;
        m_columns.append(r);
    };
    if (RowNumbers) {
        TColumnRect r;
        // value(0) yields a default column when the source has none, where at(0) would be out of
        // range.
        const TPrintGridColumn first = m_source.Columns.value(0);
        // PrintRows recognises the number column by this field name.
        r.FieldName = r.Title = QStringLiteral("Num");
        r.Alignment = r.TitleAlignment = 0;
        r.Font = first.Font;
        r.Color = first.Color;
        r.TitleFont = first.TitleFont;
        r.TitleColor = first.TitleColor;
        add(r, RowNumberScreenWidth);
    }
    for (int i = 0; i < m_source.Columns.size(); ++i) {
        const TPrintGridColumn& c = m_source.Columns.at(i);
        TColumnRect r;
        r.Alignment = c.Alignment;
        r.Font = c.Font;
        r.Color = c.Color;
        r.FieldName = c.FieldName;
        r.TitleAlignment = c.TitleAlignment;
        r.TitleFont = c.TitleFont;
        r.TitleColor = c.TitleColor;
        r.Title = c.Title;
        r.SourceColumn = i;
        add(r, c.ScreenWidth);
    }
}

void TPrintGrid::PrintTitleRow(QPainter& p)
{
    Message("Table title output");
    p.setPen(QPen(Qt::black, 3));
    for (int i = 0; i < m_columns.size(); ++i) {
        const TColumnRect& c = m_columns.at(i);
        const QRect box(QPoint(c.Left, TopMargin), QPoint(c.Right, TopMargin + m_titleHeight));
        // Only the first cell draws its left edge; the others use the right edge of their
        // neighbour.
        if (i == 0)
            p.drawLine(box.left(), box.top(), box.left(), box.bottom());
        p.drawLine(box.left(), box.top(), box.right(), box.top());
        p.drawLine(box.right(), box.top(), box.right(), box.bottom());
        p.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
        WriteCell(p, box, c.Title, c.TitleFont, c.TitleColor, c.TitleAlignment);
        // WriteCell may have switched to a thin pen, so the line pen is set again for the next
        // cell.
        p.setPen(QPen(Qt::black, 3));
    }
    TopMargin += m_titleHeight;
}

namespace {
// Text widths of a column's font. Texts of digits and the usual separators (every number and
// time of a report) are summed from a table of their characters' advances, which such texts
// lay out to; any other text is measured as a whole.
class TTextWidths {
public:
    TTextWidths(const QFont& font, QPaintDevice* device) : m_metrics(font, device), m_exact(font, device)
    {
        for (const char ch : QByteArray("0123456789.,:-+ []"))
            if (ch)
                m_advance[uchar(ch)] = m_exact.horizontalAdvance(QLatin1Char(ch));
        m_letterA = m_metrics.horizontalAdvance(QLatin1Char('A'));
    }
    int Width(const QString& text) const
    {
        qreal sum = 0;
        for (const QChar ch : text) {
            const ushort u = ch.unicode();
            if (u >= 128 || m_advance[u] < 0)
                return m_metrics.horizontalAdvance(text);
            sum += m_advance[u];
        }
        // Rounding only the sum keeps fractions from getting lost: ten digits of 5.4 dots give 54,
        // while rounded advances would give 50.
        return qRound(sum);
    }
    const QFontMetrics& Metrics() const { return m_metrics; }
    int LetterA() const { return m_letterA; }

private:
    QFontMetrics m_metrics;
    QFontMetricsF m_exact;
    qreal m_advance[128] = {};
    int m_letterA = 0;
};
}  // namespace

void TPrintGrid::PrintRows(QPainter& p, QPagedPaintDevice& device)
{
    Message("Preparing rows for output");
    std::vector<TTextWidths> widths;
    // One entry per column in the order of m_columns, because the cells below look it up by the
    // same index.
    for (const TColumnRect& c : m_columns)
        widths.emplace_back(c.Font, p.device());
    const QPen linePen(Qt::black, 3);
    // The lines of a page's rows are drawn together when the page ends, each column's vertical
    // line in one stroke: the same strokes as pieces per row, in a fraction of the drawing.
    int rowsTop = TopMargin;
    QVector<QLine> lines;
    auto drawLines = [&] {
        // Without a column, or without a row since rowsTop, there is nothing to draw.
        if (m_columns.isEmpty() || rowsTop == TopMargin)
            return;
        lines.append(QLine(m_columns.first().Left, rowsTop, m_columns.first().Left, TopMargin));
        for (const TColumnRect& c : m_columns)
            lines.append(QLine(c.Right, rowsTop, c.Right, TopMargin));
        p.setPen(linePen);
        p.drawLines(lines);
        lines.clear();
    };
    // Counts on across page breaks, so numbers do not restart on a new page.
    int rowNumber = 1;
    for (int row = 0; row < m_source.RowCount; ++row) {
        Message("Formatting row output");
        const int top = TopMargin, bottom = TopMargin + m_rowHeight;
        for (int i = 0; i < m_columns.size(); ++i) {
            const TColumnRect& c = m_columns.at(i);
            const QString text = c.FieldName == QLatin1String("Num") ? QString::number(rowNumber)
                                 : c.SourceColumn >= 0 && m_source.CellText ? m_source.CellText(row, c.SourceColumn)
                                                                             : QString();
            const TTextWidths& w = widths[size_t(i)];
            WriteCell(p, QRect(QPoint(c.Left, top), QPoint(c.Right, bottom)), text, c.Font, c.Color, c.Alignment,
                      w.Metrics(), w.LetterA(), w.Width(text));
        }
        if (!m_columns.isEmpty())
            lines.append(QLine(m_columns.first().Left, bottom, m_columns.last().Right, bottom));
        ++rowNumber;
        TopMargin += m_rowHeight;
        // Breaks when another row would cross the bottom margin. With a page height of 7000, a
        // margin of 200 and rows of 100, a row still fits at 6700, but 6750 starts a new page.
        if (m_pageHeight - BottomMargin < TopMargin + m_rowHeight) {
            // Must come before newPage, since the collected lines belong to the page being
            // finished.
            drawLines();
            if (OnNextPageEvent)
                OnNextPageEvent(m_page + 1);
            if (!device.newPage())
                throw std::runtime_error("The printout could not start a new page.");
            ++m_page;
            TopMargin = FirstPageTop;
            PrintPageNumber(p);
            PrintTitleRow(p);
            // Taken after the title row, which has drawn its own edges.
            rowsTop = TopMargin;
        }
    }
    drawLines();
}

// Measures the text itself, for single cells such as titles; PrintRows passes in widths it has
// prepared.
void TPrintGrid::WriteCell(QPainter& p, const QRect& cell, const QString& text, const QFont& font,
                           const QColor& color, int alignment)
{
    const QFontMetrics m(font, p.device());
    WriteCell(p, cell, text, font, color, alignment, m, m.horizontalAdvance(QLatin1Char('A')), m.horizontalAdvance(text));
}

// The metrics must belong to the given font on the painter's device, and textWidth must be the
// width of the uncut text.
void TPrintGrid::WriteCell(QPainter& p, const QRect& cell, const QString& text, const QFont& font,
                           const QColor& color, int alignment, const QFontMetrics& m, int letterA, int textWidth)
{
    // White on the white page changes nothing printed; it is left out to keep the file small.
    if (color != Qt::white)
        p.fillRect(cell.adjusted(2, 2, -2, -2), color);
    const int cellWidth = cell.right() - cell.left();
    const int cellHeight = cell.bottom() - cell.top();
    // Reserves the width of one letter as padding: a cell of 300 with a letter of 40 leaves 260
    // for text.
    const int maxWidth = cellWidth - letterA;
    int w = textWidth;
    QString shown = text;
    if (w > maxWidth) {
        shown = CutToWidth(text, m, maxWidth);
        // Right and centred positions need the width of the shortened text.
        w = m.horizontalAdvance(shown);
    }
    int x = cell.left() + 2;
    if (alignment == 1)
        x = cell.right() - w - 1;
    else if (alignment == 2)
        x = cell.left() + cellWidth / 2 - w / 2;
    const int y = cell.top() + cellHeight / 2 - m.height() / 2;
    // Font and pen are changed only when they differ, which saves needless state changes for every
    // cell.
    if (p.font() != font)
        p.setFont(font);
    // Replaces the wide line pen or a coloured one left by earlier drawing.
    if (p.pen().color() != Qt::black || p.pen().width() > 1)
        p.setPen(Qt::black);
    p.drawText(x, y + m.ascent(), shown);
}
