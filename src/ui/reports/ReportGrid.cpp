/*
 * Draws the report table so that its first two columns stay put while the rest scroll sideways,
 * and sizes the other columns to their captions and values. A second table view, m_frozen, lies
 * over the left edge and shares the grid's model, selection, vertical position and column widths.
 * A new or reset model passes through SyncFrozenColumns, which chooses the columns that view shows
 * and places it. Resizes run FitReportColumns, which takes its widths from NaturalColumnWidth,
 * until m_userSized says a channel column was sized from elsewhere. Wheel turns over either view
 * end in the grid's wheelEvent.
 */
#include "ui/reports/ReportGrid.h"
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyleOptionHeader>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr int kFrozenColumns = 2;  // "No." and "Date and time"
constexpr int kCellPadding = 12;   // both sides of a value text together
constexpr int kSampleRows = 400;   // rows whose texts set a column's natural width

// Lines of text wrapped at width, at most two, the second elided when more would follow.
QStringList TwoLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read: it decides where the line breaks
        // and so where the next one starts.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the whole rest of the text, not just its own wrapped part, so
            // the ellipsis appears when a third line would have followed.
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Word wrap does not break inside a word, so a single long word can still be wider than the
    // column.
    if (lines.size() == 1)
        lines[0] = QFontMetrics(font).elidedText(lines[0], Qt::ElideRight, width);
    return lines;
}
}  // namespace

// --- the header ----------------------------------------------------------------------------

TReportHeader::TReportHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    setSectionsClickable(false);
    setMinimumSectionSize(24);
}

// Tries every space as the break and keeps the one whose wider half is narrowest; a text without
// spaces needs its full width. If "Date and time" is 95 wide, "Date" 40, "and time" 60, "Date and"
// 62 and "time" 30, the candidates are 95, 60 and 62, so the result is 60 + 2 = 62.
int TReportHeader::TwoLineWidth(const QFontMetrics& fm, const QString& text)
{
    int best = fm.horizontalAdvance(text);
    for (int i = text.indexOf(QLatin1Char(' ')); i >= 0; i = text.indexOf(QLatin1Char(' '), i + 1))
        best = std::min(best, std::max(fm.horizontalAdvance(text.left(i)), fm.horizontalAdvance(text.mid(i + 1))));
    return best + 2;
}

QSize TReportHeader::sectionSizeFromContents(int logicalIndex) const
{
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    // The height is that of two lines whatever the caption, so the header does not change height
    // with its texts.
    return QSize(TwoLineWidth(fontMetrics(), text) + 2 * margin + 4, 2 * fontMetrics().height() + 2 * margin);
}

void TReportHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    // The style draws just the section's background and frame; the caption is drawn below, since
    // it may need two lines.
    opt.text.clear();
    opt.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    const QRect area = rect.adjusted(margin, 1, -margin, -1);
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const QStringList lines = TwoLines(text, font(), area.width());
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setFont(font());
    const int lh = fontMetrics().height();
    // Centres the block of lines: in an area 40 high with lines of 15, one line starts 12 below
    // the top and two lines start 5 below it.
    int y = area.top() + (area.height() - lh * int(lines.size())) / 2;
    for (const QString& line : lines) {
        painter->drawText(QRect(area.left(), y, area.width(), lh), Qt::AlignCenter, line);
        y += lh;
    }
    painter->restore();
}

// --- the grid ------------------------------------------------------------------------------

TReportGrid::TReportGrid(QWidget* parent) : QTableView(parent)
{
    setHorizontalHeader(new TReportHeader(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // With pixel scrolling the bar's value is in pixels, which moveCursor and scrollTo rely on
    // when they add a pixel distance to it.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);

    // The frozen columns: a view over the same model and selection laid over the left edge.
    m_frozen = new QTableView(this);
    m_frozen->setObjectName(QStringLiteral("dbgrReportFrozen"));
    m_frozen->setHorizontalHeader(new TReportHeader(m_frozen));
    m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->verticalHeader()->hide();
    m_frozen->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Both views need the same row height and scroll mode, or their rows would drift apart under
    // the same scroll value.
    m_frozen->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    // Keyboard focus stays with the grid, so its moveCursor handles the keys.
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_frozen->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_frozen->setSelectionMode(QAbstractItemView::SingleSelection);
    m_frozen->setWordWrap(false);
    m_frozen->setCornerButtonEnabled(false);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollMode(verticalScrollMode());
    m_frozen->setFrameShape(QFrame::NoFrame);
    // A line on its right edge shows where the table scrolls under it.
    m_frozen->setStyleSheet(QStringLiteral("QTableView#dbgrReportFrozen { border-right: 1px solid palette(mid); }"));
    m_frozen->viewport()->installEventFilter(this);
    // Puts the grid's own viewport below the frozen view, which would otherwise be painted over.
    viewport()->stackUnder(m_frozen);
    m_frozen->hide();

    // The two bars drive each other. This does not loop, because setValue emits nothing when the
    // value is already set.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    // A frozen column's new width is copied to the overlay at once. For a channel column, a change
    // made outside FitReportColumns sets m_userSized, which stops the refitting on resize.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int newSize) {
        if (column < kFrozenColumns) {
            m_frozen->setColumnWidth(column, newSize);
            PlaceFrozenView();
        } else if (!m_sizing) {
            m_userSized = true;
        }
    });
}

// The base class goes first because it creates the selection model that the frozen view then
// shares; with a shared one, a row selected in either view is selected in both.
void TReportGrid::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : m_modelConnections)
        disconnect(c);
    m_modelConnections.clear();
    QTableView::setModel(model);
    m_frozen->setModel(model);
    if (model)
        m_frozen->setSelectionModel(selectionModel());
    m_natural.clear();
    m_userSized = false;
    if (model) {
        auto reset = [this] {
            m_natural.clear();
            m_userSized = false;
            SyncFrozenColumns();
        };
        // Connected after both views took the model, so their own slots run first and the lambda
        // finds the sections already rebuilt. The connections are kept so that the next setModel
        // can drop them.
        m_modelConnections << connect(model, &QAbstractItemModel::modelReset, this, reset)
                           << connect(model, &QAbstractItemModel::columnsInserted, this, reset)
                           << connect(model, &QAbstractItemModel::columnsRemoved, this, reset);
    }
    SyncFrozenColumns();
}

void TReportGrid::SyncFrozenColumns()
{
    if (!m_frozen)
        return;
    const int n = model() ? model()->columnCount() : 0;
    for (int c = 0; c < n; ++c) {
        // The frozen view has every column of the model; hiding those from kFrozenColumns on
        // leaves the first two.
        m_frozen->setColumnHidden(c, c >= kFrozenColumns);
        if (c < kFrozenColumns)
            m_frozen->setColumnWidth(c, columnWidth(c));
    }
    // With fewer than two columns, or no model, there is nothing to hold in place and the overlay
    // stays hidden.
    m_frozen->setVisible(n >= kFrozenColumns);
    PlaceFrozenView();
}

int TReportGrid::FrozenWidth() const
{
    int w = 0;
    for (int c = 0; c < kFrozenColumns && model() && c < model()->columnCount(); ++c)
        w += columnWidth(c);
    return w;
}

void TReportGrid::PlaceFrozenView()
{
    if (!m_frozen)
        return;  // the table view lays out before the grid made its frozen view
    // One pixel more than the two columns leaves room for the border line. The height covers
    // header and rows, and the equal header height keeps the rows of both views level.
    m_frozen->setGeometry(frameWidth(), frameWidth(), FrozenWidth() + 1, viewport()->height() + horizontalHeader()->height());
    m_frozen->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
}

void TReportGrid::updateGeometries()
{
    // The base class settles the header height and the viewport first; the frozen view is then
    // placed from them.
    QTableView::updateGeometries();
    PlaceFrozenView();
}

// Measures on first request and keeps the result until the model is set or reset or its columns
// change. An invalid column gives 0.
int TReportGrid::NaturalColumnWidth(int column) const
{
    if (!model() || column < 0 || column >= model()->columnCount())
        return 0;
    if (m_natural.size() != model()->columnCount())
        m_natural = QVector<int>(model()->columnCount(), -1);
    // The reference stays valid across the call below because sizeHintForColumn does not touch
    // m_natural.
    int& w = m_natural[column];
    if (w >= 0)
        return w;
    const int header = horizontalHeader()->sectionSizeHint(column);
    w = std::max(header, sizeHintForColumn(column));
    return w;
}

int TReportGrid::sizeHintForColumn(int column) const
{
    // The texts of a spread of rows: the first ones, the last ones and some between.
    const QAbstractItemModel* m = model();
    if (!m)
        return 0;
    const int rows = m->rowCount();
    const QFontMetrics fm(font());
    int widest = 0;
    // Laying out a text is what costs; logged values repeat, and each text is measured once.
    QSet<QString> measured;
    measured.reserve(std::min(rows, kSampleRows));
    auto measure = [&](int row) {
        const QString text = m->index(row, column).data().toString();
        if (!measured.contains(text)) {
            measured.insert(text);
            widest = std::max(widest, fm.horizontalAdvance(text));
        }
    };
    if (rows <= kSampleRows) {
        for (int r = 0; r < rows; ++r)
            measure(r);
    } else {
        // Gives 200 first rows, 50 last and 150 between. With 10000 rows the middle ones run from
        // 264 to 9885, short of the tail that starts at 9950.
        const int head = kSampleRows / 2, tail = kSampleRows / 8, mid = kSampleRows - head - tail;
        for (int r = 0; r < head; ++r)
            measure(r);
        // The product is taken in 64 bits: times 150, an int would overflow from about 14 million
        // rows.
        for (int i = 1; i <= mid; ++i)
            measure(head + int(qint64(rows - head - tail) * i / (mid + 1)));
        for (int r = rows - tail; r < rows; ++r)
            measure(r);
    }
    return widest + kCellPadding + (showGrid() ? 1 : 0);
}

void TReportGrid::FitReportColumns()
{
    if (!model() || model()->columnCount() <= kFrozenColumns)
        return;
    const int n = model()->columnCount();
    QVector<int> natural;
    int sum = 0, widest = 0;
    for (int c = kFrozenColumns; c < n; ++c) {
        natural << std::max(NaturalColumnWidth(c), 40);
        sum += natural.last();
        widest = std::max(widest, natural.last());
    }
    const int channels = n - kFrozenColumns;
    // Can be negative in a narrow grid; the columns then get their natural widths, since each of
    // those is at least 40.
    const int left = viewport()->width() - columnWidth(0) - columnWidth(1) - 30;
    const int share = left / channels;
    // setColumnWidth emits sectionResized before it returns, so the flag must be up for the whole
    // loop or the fit would count as a user's sizing.
    m_sizing = true;
    for (int c = kFrozenColumns; c < n; ++c) {
        // With 770 left for three channels the share is 256. Natural widths of 100, 120 and 300 do
        // not all fit in that but add up to 520, so each gets 250 / 3 = 83 more: 183, 203 and 383.
        // Had they added up to 900, they would stay as they are.
        const int nat = natural[c - kFrozenColumns];
        // Equal shares while every column fits in one; else what each needs, with the rest
        // of the width spread over them; a table wider than the grid scrolls.
        const int w = share >= widest ? share : sum <= left ? nat + (left - sum) / channels : nat;
        setColumnWidth(c, w);
    }
    m_sizing = false;
}

void TReportGrid::wheelEvent(QWheelEvent* e)
{
    // The wheel moves the current row and nothing else.
    m_wheelRest += e->angleDelta().y();
    // A wheel notch is 120 units; finer devices send less, and the remainder is carried over.
    // Three events of 50 give no step, no step, then one step with 30 left. Division toward zero
    // keeps the sign, so turning back works alike.
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    e->accept();
    if (steps == 0 || !model() || model()->rowCount() == 0)
        return;
    const int by = (e->modifiers() & Qt::ControlModifier) ? 10 : 1;
    const int cur = currentIndex().isValid() ? currentIndex().row() : 0;
    // Turning the wheel up gives positive steps and so a lower row; the clamp stops at the first
    // and last row.
    const int row = std::clamp(cur - steps * by, 0, model()->rowCount() - 1);
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(row, col));
}

bool TReportGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (m_frozen && watched == m_frozen->viewport() && event->type() == QEvent::Wheel) {
        // Handled here and reported as consumed, so the frozen view does not scroll its own rows.
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void TReportGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    if (!m_userSized)
        FitReportColumns();
    PlaceFrozenView();
}

QModelIndex TReportGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // A cell moved to under the frozen columns scrolls out from under them.
    if (current.isValid() && current.column() >= kFrozenColumns) {
        // With frozen columns 200 wide, a cell whose left edge is at 150 is half hidden; adding
        // 150 - 200 to the scroll value moves it right by 50.
        const int x = visualRect(current).left();
        if (x < FrozenWidth())
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - FrozenWidth());
    }
    return current;
}

void TReportGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    if (index.column() < kFrozenColumns) {
        // The frozen columns are always in sight: only the rows scroll.
        const int h = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        // The base class may have scrolled sideways to show the column at its place in the table;
        // the old position is put back.
        horizontalScrollBar()->setValue(h);
        return;
    }
    // The base class counts the strip under the frozen view as visible, so a cell it leaves there
    // still has to be moved out.
    QTableView::scrollTo(index, hint);
    const int x = visualRect(index).left();
    if (x < FrozenWidth())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x - FrozenWidth());
}
