/*
 * Paints a label's text cut to the width it has and offers the whole text as a hint while it is
 * cut. Painting and the hint both ask ShownText, so they agree on whether anything is missing.
 */
#include "ui/widgets/ElideLabel.h"
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QStyle>

TElideLabel::TElideLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Ignored makes a layout disregard the width the text would ask for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TElideLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M…")) + m.left() + m.right(),
                 fontMetrics().height() + m.top() + m.bottom());
}

QString TElideLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElideLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(), foregroundRole());
}

bool TElideLabel::event(QEvent* event)
{
    // A hint set by the caller goes to QLabel instead.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (ShownText() != text())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}
