/*
 * Stacks a clickable caption row above a content area and hides or shows the content. The arrow
 * button and the event filter on the row both end in SetMinimised, which alone changes the state,
 * the arrow and the visibility, so the three stay in step.
 */
#include "ui/widgets/CollapsiblePanel.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

TCollapsiblePanel::TCollapsiblePanel(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("panelHeader"));
    auto* hl = new QHBoxLayout(m_header);
    hl->setContentsMargins(6, 3, 4, 3);
    m_toggle = new QToolButton(m_header);
    m_toggle->setAutoRaise(true);
    m_toggle->setArrowType(Qt::DownArrow);
    m_caption = new QLabel(m_header);
    m_caption->setTextFormat(Qt::RichText);
    hl->addWidget(m_toggle);
    hl->addWidget(m_caption, 1);
    outer->addWidget(m_header);
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(8, 4, 8, 8);
    outer->addWidget(m_content);
    m_header->setCursor(Qt::PointingHandCursor);
    // The caption label covers most of the row and receives the mouse events there itself, so both
    // widgets are filtered.
    m_header->installEventFilter(this);
    m_caption->installEventFilter(this);
    connect(m_toggle, &QToolButton::clicked, this, [this] { SetMinimised(!m_minimised); });
}

void TCollapsiblePanel::SetCaption(const QString& text) { m_caption->setText(text); }
QString TCollapsiblePanel::Caption() const { return m_caption->text(); }

// Asking for the present state does nothing, so Restored is emitted only on a real change. It
// comes last, when the content is visible again and a listener can focus a widget in it.
void TCollapsiblePanel::SetMinimised(bool minimised)
{
    if (minimised == m_minimised)
        return;
    m_minimised = minimised;
    m_content->setVisible(!minimised);
    m_toggle->setArrowType(minimised ? Qt::RightArrow : Qt::DownArrow);
    updateGeometry();
    if (!minimised)
        emit Restored();
}

bool TCollapsiblePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_header && watched != m_caption)
        return QWidget::eventFilter(watched, event);
    // A click anywhere on the caption row toggles, like its arrow; a double click is two.
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;
    // A left press is consumed without toggling; the toggle waits for the release. Other buttons
    // are passed on.
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        auto* w = static_cast<QWidget*>(watched);
        // Releasing outside the pressed widget cancels the click, as with an ordinary button.
        if (w->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
            SetMinimised(!m_minimised);
        // Consumed so that a release on the label does not travel on to the header, whose filter
        // could toggle a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
