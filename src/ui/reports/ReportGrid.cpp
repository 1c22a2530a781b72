#include "ui/reports/ReportGrid.h"
#include <QHeaderView>
#include <QWheelEvent>
#include <algorithm>

TReportGrid::TReportGrid(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void TReportGrid::FitReportColumns()
{
    if (!model() || model()->columnCount() <= 2)
        return;
    const int n = model()->columnCount();
    const int w = (viewport()->width() - columnWidth(0) - columnWidth(1) - 30) / (n - 2);
    for (int c = 2; c < n; ++c)
        setColumnWidth(c, std::max(w, 40));
}

void TReportGrid::wheelEvent(QWheelEvent* e)
{
    // The wheel moves the current row and nothing else.
    m_wheelRest += e->angleDelta().y();
    const int steps = m_wheelRest / 120;
    m_wheelRest -= steps * 120;
    e->accept();
    if (steps == 0 || !model() || model()->rowCount() == 0)
        return;
    const int by = (e->modifiers() & Qt::ControlModifier) ? 10 : 1;
    const int cur = currentIndex().isValid() ? currentIndex().row() : 0;
    const int row = std::clamp(cur - steps * by, 0, model()->rowCount() - 1);
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model()->index(row, col));
}

void TReportGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    FitReportColumns();
}
