#pragma once
#include <QHeaderView>
#include <QTableView>
#include <QVector>

// The report grid's column header: captions wrap on two lines and elide beyond them; a
// section's size hint is the narrowest width that shows its caption on two lines.
// Thread: main thread only.
class TReportHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TReportHeader(QWidget* parent = nullptr);
    // The narrowest width (without margins) at which text wraps on at most two lines.
    static int TwoLineWidth(const QFontMetrics& fm, const QString& text);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

// The report grid: a read-only table whose mouse wheel moves the current row (by 1, by 10
// with Ctrl) instead of scrolling. Channel columns start wide enough for their caption (on two
// lines) and their longest value text, the user may resize them (a double click on a border
// fits the column), a wide table scrolls horizontally while "No." and "Date and time" stay in
// place (a second view over the same model and selection draws them), and when the columns
// need less than the width they share what is left.
// Thread: main thread only.
class TReportGrid : public QTableView {
    Q_OBJECT
public:
    explicit TReportGrid(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;
    // Starting widths after a new report: each channel column its natural width (caption on
    // two lines, longest value text); when they need less than the width left by the first
    // two ((width - column 0 - column 1 - 30) / (columns - 2) each), they fill it. Also runs on
    // every resize until the user sizes a column by hand.
    void FitReportColumns();
    // The natural width of a column: caption on two lines or its longest value text (of up to
    // a few hundred rows spread over the report).
    int NaturalColumnWidth(int column) const;
    // The view that draws the frozen columns (tests).
    QTableView* FrozenView() const { return m_frozen; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    int sizeHintForColumn(int column) const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SyncFrozenColumns();
    void PlaceFrozenView();
    int FrozenWidth() const;

    QTableView* m_frozen = nullptr;
    QList<QMetaObject::Connection> m_modelConnections;
    mutable QVector<int> m_natural;  // natural widths by column, -1 not yet measured
    int m_wheelRest = 0;
    bool m_userSized = false;  // a column was sized by hand: resizing keeps the widths
    bool m_sizing = false;     // the grid itself is setting widths
};
