#include "ui/trees/TreeView.h"
#include <QPainter>

TTreeView::TTreeView(QWidget* parent) : QTreeView(parent) {}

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
    QTreeView::paintEvent(event);
    if (!ShowsPlaceholder())
        return;
    QPainter p(viewport());
    QColor c = palette().color(QPalette::PlaceholderText);
    p.setPen(c);
    const QRect r = viewport()->rect().adjusted(16, 24, -16, -16);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}
