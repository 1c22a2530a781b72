#pragma once
#include <QObject>
#include <QPoint>

class QAbstractItemView;

// Lists whose rows the user marks one by one (the event log, the current-measurement
// table): a left click toggles the mark of the row under the mouse and leaves the others
// alone; any other button clears the mark of the focused row. A mark is the row's selection.
//
// Thread: main thread only. The filter is owned by the view it is installed on.

// What a mouse press at pos (viewport coordinates) does to the marks of view.
void treeMarkOnlyMouseDown(QAbstractItemView* view, Qt::MouseButton button, const QPoint& pos);

// Makes view's rows marked by mouse presses only (multi-row selection, no drag selection).
void InstallMarkOnlyMouseDown(QAbstractItemView* view);

class TMarkOnlyMouseDownFilter : public QObject {
    Q_OBJECT
public:
    explicit TMarkOnlyMouseDownFilter(QAbstractItemView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_view;
};
