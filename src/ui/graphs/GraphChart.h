#pragma once
#include "graphs/ChartMan.h"
#include "graphs/GraphView.h"
#include <qcustomplot.h>
#include <array>
#include <functional>
#include <memory>

class TPlotMarksLayer;
class TBandsLayer;
class TCrossHairLayer;
class TNoteMarks;
struct TNoteGeometry;

// What the window decided for one channel row of the legend.
struct TChannelView {
    TLegendCheck Vis = TLegendCheck::Checked;
    bool Yc = false;
    bool Fixed = false;         // the value range a zoom rectangle left
    double FixedMin = 0, FixedMax = 1;
};

// The chart of a graph window: draws a TChartDescription on QCustomPlot. The X axis is the
// point index (labels are the points' times); each channel has its own left axis, the
// channels of the "Yc" group share the right axis, a common scale uses the "Y" and "Yc" axes of
// series 0. The cross-hair, the selected-point markers, their value labels and a highlighted
// gap mark live on the buffered layer "overlay", so a mouse move replots only that layer.
//
// Thread: main thread. The description is owned by the window's TChartMan and must outlive
// its use here (SetDescription(nullptr) before it goes).
class TGraphChart : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr int MaxSeries = TChartMan::MaxChannelSeries;

    explicit TGraphChart(QWidget* parent = nullptr);
    ~TGraphChart() override;

    // Puts every series of the description into the plot (the visible range is the
    // description's) and replots.
    void SetDescription(const TChartDescription* desc);
    const TChartDescription* Description() const { return m_desc; }
    // The data of one channel again (after it was loaded or unloaded).
    void ReloadSeries(int channel);

    std::array<TChannelView, MaxSeries>& Views() { return m_views; }
    const std::array<TChannelView, MaxSeries>& Views() const { return m_views; }
    int GridChannel = 0;          // the channel whose axis drives the grid and the bands
    int SelectedChannel = 0;      // bold caption, 2 px line with Highlight
    bool Highlight = false;
    bool ShowGrid = true;
    bool ShowBreaks = true;
    bool ShowBands = true;        // off in printouts
    int RightReserve = 0;         // room kept right of the plot (for the legend panel)
    // Applies views, colours, axes and ranges, then replots.
    void ApplyViews();
    // Changes made between BeginUpdate and EndUpdate (views, series, ranges) cost one
    // ApplyViews at the end, so a generation draws once.
    void BeginUpdate() { ++m_updateDepth; }
    void EndUpdate();
    // Replots now while the chart is shown. A hidden chart (a graph being built, a tab not in
    // front) is laid out now, so its geometry answers at once, and drawn when it is next
    // painted, at the size it is shown with.
    void Redraw();
    // True while the plot's buffers are behind the chart's state (until the next paint).
    bool DrawDue() const { return m_drawDue; }

    // The visible point range; setting it recomputes the automatic value ranges and the title.
    TPointRange Range() const { return m_range; }
    void SetRange(TPointRange r);
    // The pane title for a range (the window gives the chart manager's).
    std::function<QString(int, int)> TitleFor;
    QString Title() const;
    void SetTitle(const QString& title);

    // The point index under a pixel column (not clamped).
    int PointAt(double x) const;
    double PixelOfPoint(double pointIndex) const;
    // The channel whose point at a lies nearest to pos (visible rows, loaded series, a value);
    // -1 when none; distance in pixels.
    int NearestChannel(const QPointF& pos, int a, double* distance = nullptr) const;
    // The value axis of a channel.
    QCPAxis* ChannelAxis(int channel) const { return m_chanAxes[static_cast<size_t>(channel)]; }
    QCPGraph* ChannelGraph(int channel) const { return m_graphs[static_cast<size_t>(channel)]; }
    // The drawn value of a channel at point a (NaN when there is none).
    double ValueAt(int channel, int a) const;
    // The value range a channel shows now.
    QCPRange ValueRange(int channel) const;

    // Cross-hair at the pixel column x, markers and value labels at point a (no cross-hair for
    // x < 0); highlightGap is an index of the description's Gaps or -1. Replots the overlay only.
    void SetCursor(double x, int a, int highlightGap);
    bool CrossHairVisible = true;
    int CursorPoint() const;
    // The gap mark drawn at point a, or -1.
    int GapAt(int a) const;
    // The note mark (index into the description's Notes) whose box holds pos, or -1; where a
    // mark is drawn now.
    int NoteMarkAt(const QPointF& pos) const;
    TNoteGeometry NoteGeometry(const TNoteMark& mark) const;

    // Every visible channel takes the value range of the rectangle (pixels) and the X range zooms.
    void ZoomToRect(const QRect& rect);
    // The wheel rule: ctrl (or the middle button) zooms around the point under x, else moves.
    void WheelAt(double x, bool forward, bool zoom);

    // Renders for a picture or a printout: no cross-hair, no markers, a border and the chart's
    // own legend of the shown channels (captions) at the legend fractions fx, fy.
    struct TRenderOptions {
        QString Title;
        QStringList Captions;   // per channel; empty: not listed
        double LegendFx = 0.02, LegendFy = 0.02;  // LegendFx < 0: beside the plot, in its kept room
        bool Bands = true;
    };
    void BeginRender(const TRenderOptions& o);
    void EndRender();

signals:
    void RangeChanged();
    // A mouse move over the chart: the point index under the cursor.
    void CursorMoved(int pointIndex, const QPoint& pos);
    // A button released where it was pressed.
    void Clicked(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers);
    // A zoom rectangle was drawn: the channel ranges are fixed now.
    void RangesFixed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void updateLayout() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateValueRanges();
    QCPRange AutoRange(int channel) const;
    void ApplyAxes();

    const TChartDescription* m_desc = nullptr;
    std::array<TChannelView, MaxSeries> m_views{};
    std::array<QCPGraph*, MaxSeries> m_graphs{};
    std::array<QCPAxis*, MaxSeries> m_chanAxes{};
    QCPTextElement* m_title = nullptr;
    QCPLayer* m_overlay = nullptr;
    TPlotMarksLayer* m_marks = nullptr;
    TBandsLayer* m_bands = nullptr;
    TCrossHairLayer* m_cross = nullptr;
    std::unique_ptr<TNoteMarks> m_notes;
    QCPLegend* m_renderLegend = nullptr;
    QSharedPointer<QCPAxisTicker> m_ticker;
    TPointRange m_range;
    QPoint m_pressPos;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    int m_updateDepth = 0;
    bool m_updatePending = false;
    bool m_drawDue = false;  // the buffers do not show the chart's state: replot before painting
    bool m_rendering = false;
    bool m_renderBeside = false;
    QString m_savedTitle;
};

// A 0x00BBGGRR colour as QColor.
QColor BgrColor(quint32 bgr);
quint32 ColorBgr(const QColor& c);
