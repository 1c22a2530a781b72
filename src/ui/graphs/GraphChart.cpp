/*
 * Draws a device's channels over their point indexes with QCustomPlot. SetDescription copies the
 * series into one graph and one value axis per channel; ApplyViews and SetRange then derive
 * visibility, scales and title from the views and the point range and end in Redraw. A hidden or
 * resized chart only gets a new layout and a due flag, and paintEvent does the costly replot.
 * Bands, gap and note marks and the cross-hair are layerables of their own; moving the cursor
 * redraws just the overlay. BeginRender and EndRender bracket the drawing of a picture.
 */
#include "ui/graphs/GraphChart.h"
#include "core/FormatU.h"
#include "core/NumberMask.h"
#include "ui/graphs/NoteMarks.h"
#include <algorithm>
#include <cmath>
#include <limits>

// The lowest byte is red: 0xFF8000 gives red 0, green 128, blue 255.
QColor BgrColor(quint32 bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
quint32 ColorBgr(const QColor& c) { return BgrOf(c.red(), c.green(), c.blue()); }

namespace {

// Ticks on whole point indexes, labelled with the point's time (time of day above the date).
// The step follows the axis length: neighbouring labels keep at least a gap of two digits
// between them at any width and zoom.
class TPointTimeTicker : public QCPAxisTicker {
public:
    // Points into the current description and is not owned; SetDescription replaces it. Null gives
    // empty labels.
    const std::vector<TDateTime>* Times = nullptr;
    QCPAxis* Axis = nullptr;
    int SpacedForWidth = -1;  // the axis length in pixels the last ticks were spaced for

    // The smallest step of 1, 2 or 5 times a power of ten not below minStep (>= 1).
    static double NiceStep(double minStep)
    {
        // Example: 37 gives e = 10, then 10 and 20 are too small and 50 is returned. The factor 10
        // covers values above 5 * e, and the small tolerance below keeps a rounding error from
        // pushing an exact step to the next one.
        const double e = std::pow(10.0, std::floor(std::log10(std::max(1.0, minStep))));
        for (double m : {1.0, 2.0, 5.0, 10.0})
            if (m * e >= minStep * (1 - 1e-9))
                return m * e;
        return 10 * e;
    }

protected:
    double getTickStep(const QCPRange& range) override
    {
        // Recorded for updateLayout, which compares it with the width after the layout to see
        // whether the ticks are still spaced correctly.
        SpacedForWidth = Axis ? Axis->axisRect()->width() : 0;
        // Before the first layout there is no length to measure against, so the standard step is
        // used, rounded to whole points.
        if (SpacedForWidth <= 0 || range.size() <= 0)
            return std::max(1.0, std::round(QCPAxisTicker::getTickStep(range)));
        // Converts the room from pixels to points. A label needing 100 px on an axis of 800 px
        // with 1000 points needs 125 points, which becomes a step of 200.
        return NiceStep(LabelRoom(range) * range.size() / SpacedForWidth);
    }
    int getSubTickCount(double tickStep) override
    {
        // Sub-ticks on whole points only.
        return tickStep < 10 ? int(tickStep) - 1 : QCPAxisTicker::getSubTickCount(tickStep);
    }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override
    {
        if (!Times)
            return QString();
        // The range may reach past the data at either end; ticks there stay without a label.
        const long i = std::lround(tick);
        if (i < 0 || i >= static_cast<long>(Times->size()))
            return QString();
        return LabelOf(static_cast<size_t>(i));
    }

private:
    QString LabelOf(size_t i) const
    {
        // Relies on the text starting with a date of 10 characters and a separator, so the time
        // begins at 11. The time goes on the upper line.
        const QString t = PointTimeText((*Times)[i]);
        return t.mid(11) + QLatin1Char('\n') + t.left(10);
    }
    // Pixels from one label's centre to the next one's: the widest label of this form (every
    // digit the font's widest) and the gap.
    double LabelRoom(const QCPRange& range) const
    {
        // Axis is not null here: getTickStep returns earlier when it has no axis.
        const QFontMetrics fm(Axis->tickLabelFont());
        int digit = 0;
        QChar widest = QLatin1Char('0');
        for (char c = '0'; c <= '9'; ++c)
            if (fm.horizontalAdvance(QLatin1Char(c)) > digit) {
                digit = fm.horizontalAdvance(QLatin1Char(c));
                widest = QLatin1Char(c);
            }
        // Stands in for the shape of a label while there are no times to take one from.
        QString label = QStringLiteral("00:00:00.0\n0000-00-00");
        // The first visible point supplies the form of the label; the clamp keeps the index valid
        // when the range starts before or after the data.
        if (Times && !Times->empty())
            label = LabelOf(static_cast<size_t>(std::clamp<double>(range.lower, 0, double(Times->size() - 1))));
        for (QChar& c : label)
            if (c.isDigit())
                c = widest;
        // With all digits replaced by the widest one, the width does not depend on the time shown,
        // so the step does not jump while the range moves.
        const int width = fm.boundingRect(QRect(), Qt::TextDontClip | Qt::AlignHCenter, label).width();
        return width + 2 * digit;
    }
};
}  // namespace

// Layers of our own drawing, clipped to the plot area.
class TChartLayerable : public QCPLayerable {
public:
    TChartLayerable(TGraphChart* chart, const QString& layer) : QCPLayerable(chart, layer), m_chart(chart) {}

protected:
    // Aliased by default, so that lines and band edges fall on whole pixels; layers with curves or
    // slanted shapes switch it on themselves.
    void applyDefaultAntialiasingHint(QCPPainter* p) const override { p->setAntialiasing(false); }
    QRect clipRect() const override { return m_chart->axisRect()->rect(); }
    TGraphChart* m_chart;
};

// Alternating bands between the grid axis' ticks, and the border of a rendered picture.
class TBandsLayer : public TChartLayerable {
public:
    using TChartLayerable::TChartLayerable;
    // Set by ApplyAxes to the axis whose grid is shown; null draws no bands.
    QCPAxis* Axis = nullptr;
    bool Border = false;

protected:
    void draw(QCPPainter* p) override
    {
        const TChartDescription* d = m_chart->Description();
        const QRect r = m_chart->axisRect()->rect();
        if (d && Axis && m_chart->ShowGrid && m_chart->ShowBands) {
            QVector<double> px;
            for (double t : Axis->tickVector())
                px << Axis->coordToPixel(t);
            // On a vertical axis pixels fall as values rise, so the ticks are sorted from the top.
            // With the two pane edges added, ticks at 100, 200 and 300 px give four bands that
            // fill the pane without holes.
            std::sort(px.begin(), px.end());
            px.prepend(r.top());
            // QRect::bottom() is the last row inside the rectangle, so the lower edge of the last
            // band is one further.
            px.append(r.bottom() + 1);
            p->setPen(Qt::NoPen);
            for (int i = 0; i + 1 < px.size(); ++i) {
                p->setBrush(BgrColor(i % 2 ? d->BandColor1 : d->BandColor2));
                p->drawRect(QRectF(r.left(), px[i], r.width(), px[i + 1] - px[i]));
            }
        }
        if (Border) {
            p->setPen(QPen(Qt::black, 1));
            p->setBrush(Qt::NoBrush);
            // An outline of 1 px takes one pixel more than the rectangle to the right and below;
            // the shrunken rectangle keeps it inside the clip.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
};

// The marks over the series: the gap marks (vertical lines through the pane), then the note
// marks.
class TPlotMarksLayer : public TChartLayerable {
public:
    TPlotMarksLayer(TGraphChart* chart, const QString& layer, const TNoteMarks& notes) : TChartLayerable(chart, layer), m_notes(notes) {}

protected:
    struct TGap {
        // Pixel position on the x axis, already converted from the point index.
        double X;
        quint32 Color;
        int Width;
    };

    void draw(QCPPainter* p) override
    {
        const QRect r = m_chart->axisRect()->rect();
        const TChartDescription* d = m_chart->Description();
        std::vector<TGap> gaps;
        if (d && m_chart->ShowBreaks && !d->Gaps.empty()) {
            const QCPRange x = m_chart->xAxis->range();
            // Needs Gaps sorted by PointIndex. One point of margin on each side keeps a wide line
            // whose centre lies just outside the pane but whose edge reaches into it.
            auto it = std::lower_bound(d->Gaps.begin(), d->Gaps.end(), x.lower - 1,
                                       [](const TGapMark& g, double v) { return g.PointIndex < v; });
            for (; it != d->Gaps.end() && it->PointIndex <= x.upper + 1; ++it)
                gaps.push_back({m_chart->xAxis->coordToPixel(it->PointIndex), it->LineColor, it->LineWidth});
        }
        // A 1 px aliased vertical line covers the pixels of a 1 px wide rectangle, which the
        // raster engine fills many times faster than it strokes the line (hundreds of breaks
        // are common); pictures in vectors and scaled renders keep the lines.
        const bool asRects = !p->antialiasing() && !p->modes().testFlag(QCPPainter::pmVectorized) && p->transform().isIdentity();
        if (asRects && !gaps.empty() && r.width() > 0 &&
            std::all_of(gaps.begin(), gaps.end(), [](const TGap& g) { return g.Width <= 1; })) {
            // When every mark is such a rectangle, every row of the pane holds the same pixels:
            // one row of them, tiled down the pane, fills what a rectangle per mark fills
            // without a pass per mark and row.
            QImage row(r.width(), 1, QImage::Format_ARGB32_Premultiplied);
            row.fill(Qt::transparent);
            QRgb* pixels = reinterpret_cast<QRgb*>(row.scanLine(0));
            // In the order of the gaps, so at a shared pixel the later mark wins, as it does when
            // they are drawn one by one. The colours are opaque, so their values are valid as
            // premultiplied ones.
            for (const TGap& g : gaps) {
                // Column within the row image. Marks from the margin point outside the pane fall
                // outside the image and are skipped.
                const int x = qRound(g.X) - r.left();
                if (x >= 0 && x < r.width())
                    pixels[x] = BgrColor(g.Color).rgba();
            }
            p->save();
            // A texture brush is tiled from the brush origin. Without this the row would start at
            // the painter's origin and the marks would be shifted sideways.
            p->setBrushOrigin(r.topLeft());
            p->fillRect(QRect(r.left(), r.top(), r.width(), r.bottom() - r.top() + 1), QBrush(row));
            p->restore();
        } else {
            PaintGapLines(p, gaps, r, asRects);
        }
        // After the gaps, so the notes lie on top of them.
        const std::vector<TNoteMarks::TDrawn> notes = m_notes.InView();
        if (!notes.empty()) {
            p->setAntialiasing(true);
            m_notes.Paint(*p, notes, m_chart->palette().color(QPalette::WindowText));
        }
    }

private:
    static void PaintGapLines(QCPPainter* p, const std::vector<TGap>& gaps, const QRect& r, bool asRects)
    {
        for (const TGap& g : gaps) {
            const QColor color = BgrColor(g.Color);
            // Reached when a wide mark is among the gaps or when rectangles are not allowed, so
            // the choice is made again for each mark.
            if (asRects && g.Width <= 1) {
                p->fillRect(QRect(qRound(g.X), r.top(), 1, r.bottom() - r.top() + 1), color);
            } else {
                p->setPen(QPen(color, g.Width));
                p->drawLine(QLineF(g.X, r.top(), g.X, r.bottom()));
            }
        }
    }

    const TNoteMarks& m_notes;
};

// The cross-hair, the selected-point markers with their value labels and a highlighted gap.
class TCrossHairLayer : public TChartLayerable {
public:
    using TChartLayerable::TChartLayerable;
    // X is a widget pixel, A a point index and Gap an index into the description's Gaps. They are
    // separate so that the line can follow the mouse while the markers stay on a point.
    double X = -1;
    int A = -1;
    int Gap = -1;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* p) const override { p->setAntialiasing(true); }
    void draw(QCPPainter* p) override
    {
        const TChartDescription* d = m_chart->Description();
        if (!d || !d->Enabled || !m_chart->CrossHairVisible)
            return;
        const QRect r = m_chart->axisRect()->rect();
        // Comes before the test of X, so a highlighted gap stays visible after the mouse has left
        // the chart.
        if (Gap >= 0 && Gap < static_cast<int>(d->Gaps.size()) && m_chart->ShowBreaks) {
            const TGapMark& g = d->Gaps[static_cast<size_t>(Gap)];
            const double px = m_chart->xAxis->coordToPixel(g.PointIndex);
            p->setPen(QPen(Qt::red, 3));
            p->drawLine(QLineF(px, r.top(), px, r.bottom()));
            QFont f(g.FontName);
            f.setPixelSize(g.FontHeightPx);
            f.setBold(g.FontBold);
            p->setFont(f);
            const QString text = QStringLiteral("[dt = %1]").arg(d->GapTexts.value(g.GapNumber));
            p->drawText(QPointF(px + g.TextOffsetX, r.top() + 25), text);
        }
        // Also ends here for X = -1, which hides the line together with markers and labels without
        // losing A.
        if (X < r.left() || X > r.right())
            return;
        p->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
        p->drawLine(QLineF(X, r.top(), X, r.bottom()));
        if (A < 0 || A >= d->PointCount)
            return;
        struct TLabel {
            QRectF box;
            QString text;
            const TChannelSeries* s;
        };
        std::vector<TLabel> labels;
        QFont f = m_chart->font();
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 0.5));
        const QFontMetricsF fm(f);
        const QChar sep = TFormatSettings::System().DecimalSeparator;
        const double ax = m_chart->xAxis->coordToPixel(A);
        for (const TChannelSeries& s : d->Series) {
            // The views are indexed by channel number.
            const TChannelView& v = m_chart->Views()[static_cast<size_t>(s.Channel)];
            if (v.Vis == TLegendCheck::Unchecked)
                continue;
            const double val = m_chart->ValueAt(s.Channel, A);
            // No value at this point: the channel gets neither marker nor label.
            if (std::isnan(val))
                continue;
            // The marker sits on the point itself, at ax, while its label stands beside the line
            // at X.
            const double py = m_chart->ChannelAxis(s.Channel)->coordToPixel(val);
            p->setPen(QPen(BgrColor(s.MarkerLineColor), 1));
            p->setBrush(BgrColor(s.MarkerColor));
            p->drawEllipse(QPointF(ax, py), 4, 4);
            const QString text = FormatNumberMask(val, s.ValueFormat, sep);
            const QSizeF sz(fm.horizontalAdvance(text) + 8, fm.height() + 2);
            labels.push_back({QRectF(QPointF(X + 6, py - sz.height() / 2), sz), text, &s});
        }
        // Labels do not cover each other: sorted from the top, each below the one before.
        std::sort(labels.begin(), labels.end(), [](const TLabel& a, const TLabel& b) { return a.box.top() < b.box.top(); });
        // Pushes downwards only and depends on the sorting above. Boxes 16 px high with tops at
        // 100, 105 and 110 end up at 100, 116 and 132.
        for (size_t i = 1; i < labels.size(); ++i)
            if (labels[i].box.top() < labels[i - 1].box.bottom())
                labels[i].box.moveTop(labels[i - 1].box.bottom());
        p->setFont(f);
        for (TLabel& l : labels) {
            // A label that would cross the right edge changes to the left of the line, with the
            // same gap of 6 px.
            if (l.box.right() > r.right())
                l.box.moveRight(X - 6);
            QLinearGradient grad(l.box.topLeft(), l.box.bottomLeft());
            grad.setColorAt(0, Qt::white);
            grad.setColorAt(1, BgrColor(l.s->LabelGradientEnd));
            p->setPen(QPen(BgrColor(l.s->Color), 1));
            p->setBrush(grad);
            p->drawRect(l.box);
            p->setPen(Qt::black);
            p->drawText(l.box, Qt::AlignCenter, l.text);
        }
    }
};

TGraphChart::TGraphChart(QWidget* parent) : QCustomPlot(parent)
{
    setObjectName(QStringLiteral("Chart"));
    // Any replot, also one asked for outside the chart, brings the buffers up to date.
    connect(this, &QCustomPlot::beforeReplot, this, [this] { m_drawDue = false; });
    setNoAntialiasingOnDrag(true);
    setPlottingHint(QCP::phCacheLabels, true);
    auto ticker = QSharedPointer<TPointTimeTicker>::create();
    // The ticker takes the length and the label font from this axis to space its labels.
    ticker->Axis = xAxis;
    m_ticker = ticker;
    xAxis->setTicker(m_ticker);
    xAxis->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
    yAxis->setLabel(QStringLiteral("Y"));
    yAxis2->setLabel(QStringLiteral("Yc"));
    yAxis->setVisible(false);
    yAxis2->setVisible(false);
    yAxis->grid()->setVisible(false);
    // Axes and graphs for the largest number of channels are made once and addressed by channel
    // number. Loading and switching channels later only fills, shows or hides them.
    for (int c = 0; c < MaxSeries; ++c) {
        QCPAxis* ax = axisRect()->addAxis(QCPAxis::atLeft);
        ax->setVisible(false);
        ax->grid()->setVisible(false);
        ax->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
        m_chanAxes[static_cast<size_t>(c)] = ax;
        QCPGraph* g = addGraph(xAxis, ax);
        g->setVisible(false);
        g->setAdaptiveSampling(true);
        m_graphs[static_cast<size_t>(c)] = g;
    }
    // Moves the axis rectangle down a row to free row 0 for the title.
    plotLayout()->insertRow(0);
    m_title = new QCPTextElement(this, QString(), QFont(font().family(), font().pointSize() + 1, QFont::Bold));
    plotLayout()->addElement(0, 0, m_title);

    m_bands = new TBandsLayer(this, QStringLiteral("background"));
    // Gap and note marks above the series, below the axes' labels and the cross-hair.
    addLayer(QStringLiteral("marks"), layer(QStringLiteral("main")), QCustomPlot::limAbove);
    // Must exist before the marks layer, which keeps a reference to it.
    m_notes = std::make_unique<TNoteMarks>(this);
    m_marks = new TPlotMarksLayer(this, QStringLiteral("marks"), *m_notes);
    // QCustomPlot's own top layer (also the zoom rectangle's).
    m_overlay = layer(QStringLiteral("overlay"));
    // A buffer of its own lets SetCursor redraw this layer alone, without drawing the series again
    // at each mouse move.
    m_overlay->setMode(QCPLayer::lmBuffered);
    m_cross = new TCrossHairLayer(this, QStringLiteral("overlay"));

    // Fonts in pixels of the screen: a printout at another resolution scales the picture, and
    // texts keep the room the layout gave them (a font in points would grow with the printer's
    // dots and be cut).
    const double dpi = logicalDpiY();
    auto pixelFont = [dpi](QFont f) {
        // Fonts already given in pixels are kept. Example: 9 points at 96 dpi become 12 px.
        if (f.pixelSize() <= 0)
            f.setPixelSize(std::max(1, int(std::lround(f.pointSizeF() * dpi / 72.0))));
        return f;
    };
    // Runs after the channel axes are added, so they are converted as well.
    for (QCPAxis* ax : axisRect()->axes()) {
        ax->setTickLabelFont(pixelFont(ax->tickLabelFont()));
        ax->setSelectedTickLabelFont(pixelFont(ax->selectedTickLabelFont()));
        ax->setLabelFont(pixelFont(ax->labelFont()));
        ax->setSelectedLabelFont(pixelFont(ax->selectedLabelFont()));
    }
    m_title->setFont(pixelFont(m_title->font()));
    // The legend sizes its entries by the font's metrics: unhinted, they are the widths a
    // printer or PDF draws too, so no caption loses its end there.
    QFont legendFont = pixelFont(legend->font());
    legendFont.setHintingPreference(QFont::PreferNoHinting);
    legend->setFont(legendFont);
    legend->setSelectedFont(legendFont);

    // QCustomPlot draws the rectangle but does not act on it; the handler below does the zoom.
    setSelectionRectMode(QCP::srmCustom);
    selectionRect()->setPen(QPen(QColor(40, 40, 160), 1, Qt::DashLine));
    selectionRect()->setBrush(QColor(80, 80, 200, 40));
    connect(selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect& r, QMouseEvent* e) {
        // A rectangle of 2 px or less in either direction is taken for an unsteady click and does
        // not zoom.
        if (e->button() == Qt::LeftButton && r.width() > 2 && r.height() > 2)
            ZoomToRect(r);
    });
    // Moves without a pressed button are needed too, since mouseMoveEvent reports the cursor from
    // them.
    setMouseTracking(true);
}

// Defined here, where NoteMarks.h makes TNoteMarks complete, as deleting it through the unique_ptr
// requires.
TGraphChart::~TGraphChart() = default;

void TGraphChart::updateLayout()
{
    // Lays out with the old tick spacing first. The width is compared once, so there is at most
    // one further pass.
    QCustomPlot::updateLayout();
    // The time ticks were spaced for the axis length of the layout before this one (the
    // preparation runs first): after a resize or for a picture of another size they are
    // spaced again for the length just laid out.
    if (static_cast<TPointTimeTicker*>(m_ticker.data())->SpacedForWidth != axisRect()->width())
        QCustomPlot::updateLayout();
}

void TGraphChart::Redraw()
{
    if (isVisible()) {
        replot();
        return;
    }
    // A hidden chart still gets its layout, so conversions between pixels and points match the new
    // state; drawing waits for paintEvent.
    updateLayout();
    m_drawDue = true;
}

void TGraphChart::resizeEvent(QResizeEvent*)
{
    // QCustomPlot replots at every resize; a graph opened in a tab is resized more than once
    // before it is first painted, and each replot of all its points would be thrown away.
    setViewport(rect());
    // Done at once, because PointAt and PixelOfPoint may be asked before the next paint.
    updateLayout();
    m_drawDue = true;
    update();
}

void TGraphChart::paintEvent(QPaintEvent* event)
{
    if (m_drawDue) {
        // The replot's own update request would only paint the same buffers once more.
        const bool updatesOff = testAttribute(Qt::WA_UpdatesDisabled);
        // The former state is saved and put back, so updates that were already switched off stay
        // off.
        setAttribute(Qt::WA_UpdatesDisabled, true);
        // Clears m_drawDue through the beforeReplot handler.
        replot();
        setAttribute(Qt::WA_UpdatesDisabled, updatesOff);
    }
    QCustomPlot::paintEvent(event);
}

void TGraphChart::SetDescription(const TChartDescription* desc)
{
    // The pointer is kept, not a copy, so the description must stay alive until another one or
    // null is set. The series values, however, are copied into the graphs.
    m_desc = desc;
    static_cast<TPointTimeTicker*>(m_ticker.data())->Times = desc ? &desc->Times : nullptr;
    for (int c = 0; c < MaxSeries; ++c)
        ReloadSeries(c);
    // The point and gap numbers belong to the previous description and could name something else
    // in the new one.
    m_cross->X = -1;
    m_cross->A = -1;
    m_cross->Gap = -1;
    if (desc)
        m_range = {desc->RangeFrom, desc->RangeTo};
    // With a null description the last range stays in place.
    xAxis->setRange(m_range.From, m_range.To);
    ApplyViews();
}

void TGraphChart::ReloadSeries(int channel)
{
    QCPGraph* g = m_graphs[static_cast<size_t>(channel)];
    // A channel that is absent or not loaded empties its graph, so no points of an earlier
    // description remain.
    if (!m_desc || channel >= static_cast<int>(m_desc->Series.size()) ||
        !m_desc->Series[static_cast<size_t>(channel)].Loaded()) {
        g->data()->clear();
        return;
    }
    const std::vector<double>& v = *m_desc->Series[static_cast<size_t>(channel)].Values;
    QCPGraphDataContainer& held = *g->data();
    if (held.size() == static_cast<int>(v.size())) {
        // As many points as before (a regeneration of the same range): written in place.
        auto it = held.begin();
        // The keys are the indexes in rising order, which keeps the container sorted without a new
        // allocation.
        for (size_t i = 0; i < v.size(); ++i, ++it) {
            it->key = static_cast<double>(i);
            it->value = v[i];
        }
        return;
    }
    QVector<QCPGraphData> data(static_cast<int>(v.size()));
    QCPGraphData* out = data.data();  // one detach, then plain stores
    for (size_t i = 0; i < v.size(); ++i) {
        out[i].key = static_cast<double>(i);
        out[i].value = v[i];
    }
    // true says that the data is already sorted by key and spares the sort.
    held.set(data, true);
}

double TGraphChart::ValueAt(int channel, int a) const
{
    // Reads the graph's copy. Since point i has key i, the index is also the offset in the
    // container. An index outside the data gives NaN, which callers treat as no value.
    const QCPGraphDataContainer& d = *m_graphs[static_cast<size_t>(channel)]->data();
    if (a < 0 || a >= d.size())
        return std::numeric_limits<double>::quiet_NaN();
    return (d.constBegin() + a)->value;
}

QCPRange TGraphChart::AutoRange(int channel) const
{
    // Starts as an inverted range; if no finite value is met, lo stays above hi and the result is
    // 0 to 1.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    const QCPGraphDataContainer& data = *m_graphs[static_cast<size_t>(channel)]->data();
    const int n = data.size();
    if (n > 0) {
        // Both ends are clamped to the data. A range wholly behind 100 points, such as 200 to 300,
        // is reduced to the last point, 99.
        const int a = std::clamp(m_range.From, 0, n - 1);
        const int b = std::clamp(m_range.To, 0, n - 1);
        // NaN fails every comparison; infinities are kept out explicitly.
        const QCPGraphData* points = &*data.constBegin();  // the container is contiguous
        for (int i = a; i <= b; ++i) {
            const double v = points[i].value;
            if (v < lo && v != -std::numeric_limits<double>::infinity())
                lo = v;
            if (v > hi && v != std::numeric_limits<double>::infinity())
                hi = v;
        }
    }
    if (lo > hi)
        return QCPRange(0, 1);
    // A flat line gets an artificial height around its value: 200 gives 190 to 210, and 3 gives 2
    // to 4.
    if (hi - lo < 1e-12) {
        const double d = std::max(1.0, std::abs(hi) * 0.05);
        return QCPRange(lo - d, hi + d);
    }
    // A margin of 5 percent on each side: values from 0 to 100 give -5 to 105.
    const double pad = (hi - lo) * 0.05;
    return QCPRange(lo - pad, hi + pad);
}

QCPRange TGraphChart::ValueRange(int channel) const { return m_chanAxes[static_cast<size_t>(channel)]->range(); }

void TGraphChart::UpdateValueRanges()
{
    if (!m_desc)
        return;
    const int n = static_cast<int>(m_desc->Series.size());
    const bool common = m_desc->CommonScale;
    QCPRange commonRange;
    bool haveCommon = false;
    for (int c = 0; c < n; ++c) {
        const TChannelView& v = m_views[static_cast<size_t>(c)];
        // Hidden channels do not widen the shared scale. The scale is shared by every shown
        // channel with CommonScale set, otherwise by those marked Yc.
        if (!(common || v.Yc) || v.Vis == TLegendCheck::Unchecked)
            continue;
        const QCPRange r = AutoRange(c);
        if (!haveCommon)
            commonRange = r;
        else
            commonRange.expand(r);
        haveCommon = true;
    }
    if (!haveCommon)
        commonRange = QCPRange(0, 1);
    for (int c = 0; c < n; ++c) {
        const TChannelView& v = m_views[static_cast<size_t>(c)];
        const TChannelSeries& s = m_desc->Series[static_cast<size_t>(c)];
        QCPRange r;
        // Order of precedence: a range fixed by zooming, the shared range, a manual range that is
        // not empty, and last the automatic one. Hidden channels get their range too, so they fit
        // when shown again.
        if (v.Fixed)
            r = QCPRange(v.FixedMin, v.FixedMax);
        else if (common || v.Yc)
            r = commonRange;
        else if (s.Range == TRangeMode::Manual && s.RangeMax > s.RangeMin)
            r = QCPRange(s.RangeMin, s.RangeMax);
        else
            r = AutoRange(c);
        m_chanAxes[static_cast<size_t>(c)]->setRange(r);
    }
    // The common axes show the range of the first channel that uses them.
    QCPRange shared = commonRange;
    for (int c = 0; c < n; ++c)
        if ((common || m_views[static_cast<size_t>(c)].Yc) && m_views[static_cast<size_t>(c)].Vis != TLegendCheck::Unchecked) {
            // Taken from the channel's axis, not from commonRange, because that channel may be
            // fixed. This loop therefore has to follow the one that sets the axes.
            shared = ValueRange(c);
            break;
        }
    yAxis->setRange(shared);
    yAxis2->setRange(shared);
}

void TGraphChart::ApplyAxes()
{
    const bool common = m_desc && m_desc->CommonScale;
    bool anyYc = false;
    const int n = m_desc ? static_cast<int>(m_desc->Series.size()) : 0;
    for (int c = 0; c < MaxSeries; ++c) {
        QCPAxis* ax = m_chanAxes[static_cast<size_t>(c)];
        QCPGraph* g = m_graphs[static_cast<size_t>(c)];
        // Slots beyond the description's channels are hidden, as they may still be visible from an
        // earlier one.
        if (c >= n) {
            g->setVisible(false);
            ax->setVisible(false);
            ax->grid()->setVisible(false);
            continue;
        }
        const TChannelSeries& s = m_desc->Series[static_cast<size_t>(c)];
        const TChannelView& v = m_views[static_cast<size_t>(c)];
        const bool shown = v.Vis != TLegendCheck::Unchecked;
        anyYc = anyYc || (v.Yc && shown);
        // A shown channel without loaded values keeps its axis settings but draws no line.
        g->setVisible(shown && s.Loaded());
        const bool wide = Highlight && c == SelectedChannel;
        const int width = wide ? 2 : std::max(1, s.LineWidth);
        // A 1 px line drawn as a cosmetic pen: the raster engine draws it several times faster.
        g->setPen(QPen(BgrColor(s.Color), width == 1 ? 0 : width));
        // Any state but Unchecked draws the line, but the channel's own axis needs Checked. With a
        // common scale the shared axes replace it.
        ax->setVisible(!common && v.Vis == TLegendCheck::Checked);
        const QColor tick = BgrColor(s.AxisTickColor);
        const QColor label = BgrColor(s.AxisLabelColor);
        ax->setBasePen(QPen(tick));
        ax->setTickPen(QPen(tick));
        ax->setSubTickPen(QPen(tick));
        ax->setTickLabelColor(label);
        // At most one channel supplies horizontal grid lines, as grids of different scales would
        // cross.
        ax->grid()->setVisible(ShowGrid && !common && c == GridChannel && shown);
    }
    yAxis->setVisible(common);
    yAxis->grid()->setVisible(common && ShowGrid);
    yAxis2->setVisible(common || anyYc);
    // Beside the plot, a rendered legend gets the room its entries need (a printout's captions
    // may be longer than the panel's).
    const int reserve = m_renderBeside ? std::max(RightReserve, legend->minimumOuterSizeHint().width() + 12) : RightReserve;
    // Reads the visibility of yAxis2, set just above. With RightReserve 120 and that axis shown,
    // the screen margin is 176. A picture with its legend inside the plot gets no reserve.
    const int right = RightReserve > 0 && (!m_rendering || m_renderBeside) ? reserve + (yAxis2->visible() ? 56 : 0) : 0;
    axisRect()->setMinimumMargins(QMargins(0, 0, right, 0));
    xAxis->grid()->setVisible(ShowGrid);
    // The bands follow the axis that supplies the grid; without a valid GridChannel there are
    // none.
    m_bands->Axis = common ? yAxis : (GridChannel >= 0 && GridChannel < MaxSeries ? m_chanAxes[static_cast<size_t>(GridChannel)] : nullptr);
}

void TGraphChart::ApplyViews()
{
    // Within an update block the work is only noted, and EndUpdate does it once for all changes.
    if (m_updateDepth > 0) {
        m_updatePending = true;
        return;
    }
    m_updatePending = false;
    ApplyAxes();
    UpdateValueRanges();
    m_title->setText(Title());
    // While a picture is rendered, the title given to BeginRender must stay.
    if (TitleFor && m_desc && m_desc->Enabled && !m_rendering)
        m_title->setText(TitleFor(m_range.From, m_range.To));
    Redraw();
}

void TGraphChart::EndUpdate()
{
    // The test for a positive depth ignores a surplus call. Only the outermost end applies the
    // views, and only if something was postponed.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_updatePending)
        ApplyViews();
}

QString TGraphChart::Title() const { return m_title->text(); }
void TGraphChart::SetTitle(const QString& title) { m_title->setText(title); }

void TGraphChart::SetRange(TPointRange r)
{
    // Keeps at least one point interval, as an empty range cannot be scaled: 5 to 5 becomes 5 to
    // 6.
    if (r.To <= r.From)
        r.To = r.From + 1;
    m_range = r;
    // Set even within an update block, so pixel conversions and listeners of RangeChanged already
    // see the new range.
    xAxis->setRange(r.From, r.To);
    if (m_updateDepth > 0) {
        m_updatePending = true;
        emit RangeChanged();
        return;
    }
    // Automatic scales cover the visible points only, so they change with the range.
    UpdateValueRanges();
    if (TitleFor && m_desc && m_desc->Enabled)
        m_title->setText(TitleFor(r.From, r.To));
    Redraw();
    emit RangeChanged();
}

// Rounds to the nearest point. The result can be negative or past the last point, so callers have
// to check it.
int TGraphChart::PointAt(double x) const { return static_cast<int>(std::lround(xAxis->pixelToCoord(x))); }
double TGraphChart::PixelOfPoint(double pointIndex) const { return xAxis->coordToPixel(pointIndex); }
int TGraphChart::CursorPoint() const { return m_cross->A; }

int TGraphChart::NearestChannel(const QPointF& pos, int a, double* distance) const
{
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    if (m_desc && a >= 0 && a < m_desc->PointCount) {
        for (const TChannelSeries& s : m_desc->Series) {
            const TChannelView& v = m_views[static_cast<size_t>(s.Channel)];
            if (v.Vis == TLegendCheck::Unchecked)
                continue;
            const double val = ValueAt(s.Channel, a);
            if (std::isnan(val))
                continue;
            // Measured in pixels to the channel's value at point a, not to the line between
            // points. With no candidate the result is -1 and the distance infinite.
            const QPointF p(xAxis->coordToPixel(a), m_chanAxes[static_cast<size_t>(s.Channel)]->coordToPixel(val));
            const double d = std::hypot(p.x() - pos.x(), p.y() - pos.y());
            if (d < bestD) {
                bestD = d;
                best = s.Channel;
            }
        }
    }
    if (distance)
        *distance = bestD;
    return best;
}

int TGraphChart::GapAt(int a) const
{
    if (!m_desc)
        return -1;
    auto it = std::lower_bound(m_desc->Gaps.begin(), m_desc->Gaps.end(), a,
                               [](const TGapMark& g, int v) { return g.PointIndex < v; });
    // Only a gap exactly at point a counts. The returned index is the form SetCursor expects for
    // its highlighted gap.
    if (it == m_desc->Gaps.end() || it->PointIndex != a)
        return -1;
    return static_cast<int>(it - m_desc->Gaps.begin());
}

int TGraphChart::NoteMarkAt(const QPointF& pos) const { return m_notes->MarkAt(pos); }
TNoteGeometry TGraphChart::NoteGeometry(const TNoteMark& mark) const { return m_notes->Geometry(mark); }

void TGraphChart::SetCursor(double x, int a, int highlightGap)
{
    m_cross->X = x;
    m_cross->A = a;
    m_cross->Gap = highlightGap;
    // Redraws the overlay's buffer alone; series and marks stay as they are.
    m_overlay->replot();
}

void TGraphChart::ZoomToRect(const QRect& rect)
{
    if (!m_desc || !m_desc->Enabled)
        return;
    TPointRange r;
    // Rounded outwards so that the points at the edges stay in view: 10.4 to 19.2 becomes 10 to
    // 20.
    r.From = static_cast<int>(std::floor(xAxis->pixelToCoord(rect.left())));
    r.To = static_cast<int>(std::ceil(xAxis->pixelToCoord(rect.right())));
    for (int c = 0; c < static_cast<int>(m_desc->Series.size()); ++c) {
        TChannelView& v = m_views[static_cast<size_t>(c)];
        QCPAxis* ax = m_chanAxes[static_cast<size_t>(c)];
        v.Fixed = true;
        // The lower edge of the rectangle is the smaller value. Each channel is read through its
        // own axis before SetRange changes the scales, hidden channels included.
        v.FixedMin = ax->pixelToCoord(rect.bottom());
        v.FixedMax = ax->pixelToCoord(rect.top());
    }
    SetRange(r);
    emit RangesFixed();
}

void TGraphChart::WheelAt(double x, bool forward, bool zoom)
{
    if (!m_desc || !m_desc->Enabled)
        return;
    if (zoom) {
        // The position of x within the range is handed to the zoom functions as the anchor.
        const double f = AnchorFraction(m_range, xAxis->pixelToCoord(x));
        SetRange(forward ? ZoomInRange(m_range, f) : ZoomOutRange(m_range, f));
    } else {
        SetRange(MoveRange(m_range, !forward));
    }
}

void TGraphChart::mousePressEvent(QMouseEvent* event)
{
    // Remembered so that the release can tell a click from a drag.
    m_pressPos = event->pos();
    m_pressButton = event->button();
    QCustomPlot::mousePressEvent(event);
}

void TGraphChart::mouseMoveEvent(QMouseEvent* event)
{
    QCustomPlot::mouseMoveEvent(event);
    emit CursorMoved(PointAt(event->position().x()), event->pos());
}

void TGraphChart::mouseReleaseEvent(QMouseEvent* event)
{
    // First, so that a finished zoom rectangle is handled before the click is judged.
    QCustomPlot::mouseReleaseEvent(event);
    // A click is a release of the same button at exactly the pixel where it was pressed.
    if (event->button() == m_pressButton && event->pos() == m_pressPos)
        emit Clicked(event->button(), event->pos(), event->modifiers());
    m_pressButton = Qt::NoButton;
}

void TGraphChart::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    // A purely horizontal wheel movement has no direction to zoom or move by.
    if (dy == 0)
        return;
    const bool zoom = (event->modifiers() & Qt::ControlModifier) || (event->buttons() & Qt::MiddleButton);
    WheelAt(event->position().x(), dy > 0, zoom);
    event->accept();
}

void TGraphChart::leaveEvent(QEvent* event)
{
    QCustomPlot::leaveEvent(event);
    // X = -1 hides the line, while the point is kept and CursorPoint still returns it.
    SetCursor(-1, m_cross->A, m_cross->Gap);
}

void TGraphChart::BeginRender(const TRenderOptions& o)
{
    m_rendering = true;
    // One title is saved, so each BeginRender needs its EndRender before the next.
    m_savedTitle = m_title->text();
    m_title->setText(o.Title);
    CrossHairVisible = false;
    m_bands->Border = true;
    legend->clearItems();
    for (int c = 0; c < MaxSeries; ++c) {
        QCPGraph* g = m_graphs[static_cast<size_t>(c)];
        // Relies on the visibility last set by ApplyAxes: hidden channels and those without a
        // caption stay out of the legend.
        if (c < o.Captions.size() && !o.Captions[c].isEmpty() && g->visible()) {
            g->setName(o.Captions[c]);
            g->addToLegend();
        }
    }
    // Room after each caption: the widths a printer or PDF draws the texts with may exceed
    // the screen's measure, and an entry cuts what leaves its box.
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
            item->setMargins(QMargins(8, 2, 8 + QFontMetrics(item->font()).horizontalAdvance(item->plottable()->name()) / 8, 2));
    legend->setVisible(legend->itemCount() > 0);
    // A negative LegendFx asks for the legend beside the plot, which needs a reserve on the right.
    // Without one it is clamped to 0, the left edge.
    m_renderBeside = o.LegendFx < 0 && RightReserve > 0;
    double fx = std::clamp(o.LegendFx, 0.0, 0.95);
    // Fractions above 1 lie right of the plot. With a width of 600 px and yAxis2 visible, 1.1 puts
    // the legend 60 px past the edge, clear of that axis.
    if (m_renderBeside)
        fx = 1.0 + (yAxis2->visible() ? 60.0 : 6.0) / std::max(1, axisRect()->width());
    axisRect()->insetLayout()->setInsetPlacement(0, QCPLayoutInset::ipFree);
    // The zero size lets the legend grow to the minimum its entries need.
    axisRect()->insetLayout()->setInsetRect(0, QRectF(fx, std::clamp(o.LegendFy, 0.0, 0.95), 0, 0));
    ShowBands = o.Bands;
    // Last, because the right margin depends on m_renderBeside and on the size of the legend
    // filled above.
    ApplyAxes();
}

void TGraphChart::EndRender()
{
    // Both flags are cleared before ApplyViews, which then restores the screen's margins and lets
    // TitleFor set the title again.
    m_rendering = false;
    m_renderBeside = false;
    m_title->setText(m_savedTitle);
    CrossHairVisible = true;
    m_bands->Border = false;
    ShowBands = true;
    legend->clearItems();
    legend->setVisible(false);
    ApplyViews();
}
