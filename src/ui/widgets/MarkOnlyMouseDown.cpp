/*
 * Turns mouse presses on an item view into changes of its row selection. A filter on the viewport
 * hands each press to treeMarkOnlyMouseDown and then consumes it, so the view's own selection code
 * does not act on it too. The current row links the two kinds of press: a left click sets it,
 * another button works on it.
 */
#include "ui/widgets/MarkOnlyMouseDown.h"
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>

void treeMarkOnlyMouseDown(QAbstractItemView* view, Qt::MouseButton button, const QPoint& pos)
{
    QItemSelectionModel* marks = view->selectionModel();
    if (!marks)
        return;
    if (button == Qt::LeftButton) {
        const QModelIndex index = view->indexAt(pos);
        if (!index.isValid())
            return;
        // NoUpdate moves the current row without touching any mark; the toggle is a step of its
        // own.
        marks->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        marks->select(index, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        return;
    }
    // The place of the click does not matter here: a right click on row 5 while row 2 is current
    // unmarks row 2.
    const QModelIndex focused = view->currentIndex();
    if (focused.isValid())
        marks->select(focused, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void InstallMarkOnlyMouseDown(QAbstractItemView* view)
{
    view->setSelectionMode(QAbstractItemView::MultiSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Mouse events of an item view arrive at its viewport, in the coordinates that indexAt
    // expects.
    view->viewport()->installEventFilter(new TMarkOnlyMouseDownFilter(view));
}

TMarkOnlyMouseDownFilter::TMarkOnlyMouseDownFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}

bool TMarkOnlyMouseDownFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        treeMarkOnlyMouseDown(m_view, mouse->button(), mouse->position().toPoint());
        m_view->setFocus(Qt::MouseFocusReason);
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a double click toggles again, as two single clicks would.
        treeMarkOnlyMouseDown(m_view, static_cast<QMouseEvent*>(event)->button(),
                              static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
    case QEvent::MouseMove:
        // Dragging with a button held would select a range; marks change only by presses.
        return static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default:
        return QObject::eventFilter(watched, event);
    }
}
