#pragma once
#include <QToolButton>

class QLabel;
class TTableSelectorGrid;

// A tool button whose drop-down is a grid of cells: the user points at (or moves with the
// arrow keys to) C columns x R rows and clicks (or presses Enter) to pick that arrangement.
// Thread: main thread only.
class TTableSelector : public QToolButton {
    Q_OBJECT
public:
    explicit TTableSelector(QWidget* parent = nullptr, int maxColumns = 5, int maxRows = 5);
    void SetHeader(const QString& header);
    // Picks as if the user chose that cell (tests and keyboard).
    void Choose(int columns, int rows);

signals:
    void Selected(int columns, int rows);

private:
    TTableSelectorGrid* m_grid;
    QLabel* m_header;
    QString m_headerText;
};
