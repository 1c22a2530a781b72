/*
 * Adds two things to the Qt tree view: a text painted in the viewport while there are no rows, and
 * a tooltip, worded by a callback, that follows the scroll bar handle during a drag.
 */
#include "ui/trees/TreeView.h"
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

TTreeView::TTreeView(QWidget* parent) : QTreeView(parent)
{
    // The view's own scrolling is connected first, so the top item is already the new one here.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Wheel, keyboard and programmatic scrolling leave the slider up and so show no hint.
        if (m_scrollHint && verticalScrollBar()->isSliderDown())
            ShowVertScrollHint();
    });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [] { QToolTip::hideText(); });
}

QString TTreeView::VertScrollHint() const
{
    if (!m_scrollHint)
        return {};
    // The index is invalid when no row lies at that point, so the provider must accept one.
    return m_scrollHint(verticalScrollBar()->value(), indexAt(QPoint(1, 1)));
}

void TTreeView::ShowVertScrollHint()
{
    const QString text = VertScrollHint();
    if (text.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // Left of the scroll bar, level with its handle.
    QScrollBar* bar = verticalScrollBar();
    const int range = qMax(1, bar->maximum() - bar->minimum());
    // Multiplied in 64 bits so that large scroll values cannot overflow; height 400 at value 50 of
    // 0..200 gives 100.
    const int y = int(qint64(bar->height()) * (bar->value() - bar->minimum()) / range);
    const QPoint at = bar->mapToGlobal(QPoint(0, qBound(0, y, bar->height())));
    QToolTip::showText(at - QPoint(QFontMetrics(font()).horizontalAdvance(text) + 24, 0), text, bar);
}

void TTreeView::SetPlaceholderText(const QString& text)
{
    m_placeholder = text;
    viewport()->update();
}

bool TTreeView::ShowsPlaceholder() const
{
    return !m_placeholder.isEmpty() && (!model() || model()->rowCount() == 0);
}

void TTreeView::paintEvent(QPaintEvent* event)
{
    // The base class paints first, otherwise its background would cover the text.
    QTreeView::paintEvent(event);
    if (!ShowsPlaceholder())
        return;
    QPainter p(viewport());
    QColor c = palette().color(QPalette::PlaceholderText);
    p.setPen(c);
    const QRect r = viewport()->rect().adjusted(16, 24, -16, -16);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}
