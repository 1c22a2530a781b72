#pragma once
#include <QTableView>

// The report grid: a read-only table whose mouse wheel moves the current row (by 1, by 10
// with Ctrl) instead of scrolling, and whose channel columns share the width left by the
// first two whenever it is resized.
// Thread: main thread only.
class TReportGrid : public QTableView {
    Q_OBJECT
public:
    explicit TReportGrid(QWidget* parent = nullptr);
    // Every channel column gets (width - column 0 - column 1 - 30) / (columns - 2).
    void FitReportColumns();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_wheelRest = 0;
};
