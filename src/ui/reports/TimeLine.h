#pragma once
#include "core/DateTimeU.h"
#include <QString>
#include <QVector>
#include <QWidget>

// A fixed, captioned stretch of the time line (one per part of the log).
struct TTLSection {
    TDateTime Start = 0;
    TDateTime End = 0;
    QString Caption;
    QString Hint;
};

// A start-up (Kind 1) or shutdown (Kind 2) mark of the device's power events.
struct TTLMark {
    TDateTime Time = 0;
    int Kind = 1;
    QString Hint;
};

// How the axis is divided: major steps of MajorCount units labelled with MajorFormat, minor
// steps of MinorCount units labelled with MinorFormat (FormatDateTime patterns).
struct TTLDivisions {
    enum Unit { Months, Days, Hours, Minutes };
    Unit TimeUnit = Days;
    int MajorCount = 1;
    int MinorCount = 1;
    QString MajorFormat = QStringLiteral("dd-mm-yyyy");
    QString MinorFormat = QStringLiteral("d");
};

// The report page's time axis: the log's whole time (total range), the window of it on screen
// (visible range), the parts of the log as fixed captioned sections, the data section, the
// selection section the user drags and resizes, marker 0 (end of a cut table, a downward
// triangle) and the start-up and shutdown marks.
//
// Mouse: drag the selection to move it, drag its edges to resize it, drag elsewhere to pan
// the view; the wheel pans, Ctrl+wheel zooms around the mouse. While the selection moves,
// SelectionChanging is emitted; when the button is released, SelectionChanged.
//
// Parts and marks are kept sorted by time and only those in the visible range are painted
// (at most one per pixel column), so logs with thousands of parts and power events stay smooth.
//
// Thread: main thread only. Owns its lists of sections and marks.
class TTimeLine : public QWidget {
    Q_OBJECT
public:
    explicit TTimeLine(QWidget* parent = nullptr);

    // --- period codes (0 whole log, 1 one year ... 12 fifteen minutes) ---
    // t moved by count periods of the code (months and years are calendar steps).
    static TDateTime AddPeriod(TDateTime t, int code, int count);
    // The code whose period suits a span of days (the longest code not shorter than the span,
    // less 5 %); 1 for spans over six months.
    static int PeriodCodeOfSpan(double days);
    // Division settings of a code; false for code 0 (divisions stay as they are).
    static bool DivisionsOf(int code, TTLDivisions& divisions);

    // --- ranges ---
    void SetTotalRange(TDateTime start, TDateTime end);
    TDateTime TotalStart() const { return m_totalStart; }
    TDateTime TotalEnd() const { return m_totalEnd; }
    // Shows [start, end] (swapped when reversed), widening the total range to hold it; code
    // chooses the divisions (0 keeps them).
    void SetVisibleRange(TDateTime start, TDateTime end, int code);
    TDateTime VisibleStart() const { return m_visStart; }
    TDateTime VisibleEnd() const { return m_visEnd; }
    int PeriodCode() const { return m_code; }
    const TTLDivisions& Divisions() const { return m_div; }

    // --- sections ---
    // Replaces the part sections; they are sorted by start.
    void SetPartSections(QVector<TTLSection> sections);
    int PartSectionCount() const { return m_parts.size(); }
    const TTLSection& PartSection(int i) const { return m_parts[i]; }
    void SetDataSection(TDateTime start, TDateTime end);
    TDateTime DataStart() const { return m_dataStart; }
    TDateTime DataEnd() const { return m_dataEnd; }
    void SetSelection(TDateTime start, TDateTime end);
    TDateTime SelStart() const { return m_selStart; }
    TDateTime SelEnd() const { return m_selEnd; }
    bool IsDragging() const { return m_drag != DragNone; }

    // --- markers ---
    void SetMarker0(TDateTime time, bool visible);
    void HideMarker0() { SetMarker0(m_marker0, false); }
    bool Marker0Visible() const { return m_marker0Visible; }
    TDateTime Marker0Time() const { return m_marker0; }
    // Replaces the power marks; they are sorted by time.
    void SetPowerMarks(QVector<TTLMark> marks);
    int PowerMarkCount() const { return m_marks.size(); }
    const TTLMark& PowerMark(int i) const { return m_marks[i]; }

    // Changes between BeginUpdate and EndUpdate repaint once, at EndUpdate.
    void BeginUpdate() { ++m_updateLock; }
    void EndUpdate();

    // --- geometry ---
    double TimeToX(TDateTime t) const;
    TDateTime XToTime(double x) const;
    // The hint shown at a point: a mark's, else a part section's; empty when none.
    QString HintAt(const QPoint& pos) const;
    // Number of parts and marks the last paint drew (the rest lay outside the view).
    int LastPaintedItems() const { return m_lastPainted; }

    QSize sizeHint() const override { return QSize(600, 84); }
    QSize minimumSizeHint() const override { return QSize(200, 64); }

signals:
    void SelectionChanging(TDateTime start, TDateTime end);
    void SelectionChanged(TDateTime start, TDateTime end);
    // Any mouse button released over the time line (the page opens its menu on the right one).
    void MouseReleased(Qt::MouseButton button, const QPoint& pos);
    void VisibleRangeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum DragKind { DragNone, DragMove, DragStart, DragEnd, DragPan };
    QRect BandRect() const;  // where sections are drawn (below the ruler, above the marks row)
    DragKind HitSelection(const QPoint& pos) const;
    void PaintRuler(QPainter& p, const QRect& ruler);
    void Changed();
    // View moved or zoomed by the user: keep the divisions in step with the span.
    void SetUserView(TDateTime start, TDateTime end);

    TDateTime m_totalStart = 0, m_totalEnd = 1;
    TDateTime m_visStart = 0, m_visEnd = 1;
    int m_code = 8;
    TTLDivisions m_div;
    QVector<TTLSection> m_parts;
    TDateTime m_dataStart = 0, m_dataEnd = 0;
    TDateTime m_selStart = 0, m_selEnd = 0;
    TDateTime m_marker0 = 0;
    bool m_marker0Visible = false;
    QVector<TTLMark> m_marks;
    int m_updateLock = 0;
    bool m_pending = false;
    int m_lastPainted = 0;
    // drag state
    DragKind m_drag = DragNone;
    QPoint m_pressPos;
    TDateTime m_pressSelStart = 0, m_pressSelEnd = 0, m_pressVisStart = 0, m_pressVisEnd = 0;
    int m_wheelRest = 0;
};
