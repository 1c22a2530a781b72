#include "ui/graphs/NoteMarks.h"
#include "graphs/NoteAppearances.h"
#include "ui/graphs/GraphChart.h"
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxTextWidth = 180;
constexpr double kPadX = 4, kPadY = 2;

QFont NoteFont(const TNoteMark& m)
{
    QFont f(m.FontName);
    f.setPixelSize(m.FontHeightPx);
    f.setItalic(m.Italic);
    return f;
}

QColor ColorOf(quint32 bgr, const QColor& windowText)
{
    if (bgr == TNoteAppearance::WindowTextColor)
        return windowText;
    return BgrColor(bgr);
}

// The point of the box's edge nearest to p.
QPointF NearestOnBox(const QRectF& r, QPointF p)
{
    return QPointF(std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom()));
}

}  // namespace

QSizeF NoteTextSize(const TNoteMark& mark)
{
    const QFontMetricsF fm(NoteFont(mark));
    const int flags = mark.WordWrap ? Qt::TextWordWrap : 0;
    return fm.boundingRect(QRectF(0, 0, kMaxTextWidth, 2000), flags, mark.Text.isEmpty() ? QStringLiteral(" ") : mark.Text)
        .size();
}

QRectF NoteBoxRect(const TNoteMark& mark, QSizeF text, QPointF anchor, const QRectF& area)
{
    QSizeF size(std::ceil(text.width()) + 2 * kPadX + mark.BorderWidth, std::ceil(text.height()) + 2 * kPadY + mark.BorderWidth);
    if (mark.Shape == 1)  // a circle's text fits inside the ellipse
        size *= 1.42;
    QRectF box(QPointF(anchor.x() + mark.OffsetX, 0), size);
    if (mark.Balloon == TNoteMark::UpLeft)
        box.moveBottom(anchor.y() - mark.OffsetY);
    else
        box.moveTop(anchor.y() - mark.OffsetY);
    // Kept in the plot: to the other side of the point at the right edge, inside at top and bottom.
    if (box.right() > area.right())
        box.moveRight(anchor.x() - mark.OffsetX);
    if (box.left() < area.left())
        box.moveLeft(area.left());
    if (box.top() < area.top())
        box.moveTop(area.top());
    if (box.bottom() > area.bottom())
        box.moveBottom(area.bottom());
    // On whole pixels: the same note looks the same wherever it is (and its picture can be copied).
    box.moveTopLeft(QPointF(std::round(box.left()), std::round(box.top())));
    return box;
}

namespace {

// The pointer line or the arrow head from the box to the point.
void PaintPointer(QPainter& p, const TNoteMark& mark, const TNoteGeometry& g)
{
    const QPointF edge = NearestOnBox(g.Box, g.Anchor);
    // Pointer line (none for a balloon, whose tail points instead).
    if (mark.PointerColor != TNoteAppearance::NoColor && mark.Shape != 3) {
        p.setPen(QPen(BgrColor(mark.PointerColor), std::max(1, mark.PointerWidth)));
        p.drawLine(g.Anchor, edge);
    }
    if (!mark.PlainLine) {
        const QLineF line(edge, g.Anchor);
        if (line.length() > 1) {
            const double angle = std::atan2(line.dy(), line.dx());
            const double s = mark.ArrowSize;
            QPolygonF head;
            head << g.Anchor << g.Anchor - QPointF(std::cos(angle - 0.45) * s, std::sin(angle - 0.45) * s)
                 << g.Anchor - QPointF(std::cos(angle + 0.45) * s, std::sin(angle + 0.45) * s);
            p.setPen(Qt::NoPen);
            p.setBrush(BgrColor(mark.ArrowColor));
            p.drawPolygon(head);
        }
    }
}

// The box with its text; a balloon's tail points to anchor.
void PaintBox(QPainter& p, const TNoteMark& mark, const QRectF& box, QPointF anchor, const QColor& windowText)
{
    QBrush fill;
    if (mark.Gradient) {
        QLinearGradient grad(box.topLeft(), box.bottomLeft());
        grad.setColorAt(0, BgrColor(mark.FillStart));
        grad.setColorAt(1, BgrColor(mark.FillEnd));
        fill = QBrush(grad);
    } else {
        fill = QBrush(BgrColor(mark.FillStart));
    }
    const QPen border = mark.BorderWidth > 0 ? QPen(BgrColor(mark.BorderColor), mark.BorderWidth) : QPen(Qt::NoPen);
    const double round = std::min<double>(mark.BorderRound, std::min(box.width(), box.height()) / 2);
    switch (mark.Shape) {
    case 0:
        p.setPen(border);
        p.setBrush(fill);
        p.drawRect(box);
        break;
    case 1:
        p.setPen(border);
        p.setBrush(fill);
        p.drawEllipse(box);
        break;
    case 3: {
        // A rounded box with a tail to the point.
        QPainterPath path;
        path.addRoundedRect(box, round, round);
        const QPointF c = box.center();
        const QLineF toAnchor(c, anchor);
        const QPointF n(-toAnchor.dy(), toAnchor.dx());
        const double len = std::max(1.0, toAnchor.length());
        const double w = std::min(box.width(), box.height()) / 4;
        QPolygonF tail;
        tail << c + n / len * w << anchor << c - n / len * w;
        QPainterPath tailPath;
        tailPath.addPolygon(tail);
        tailPath.closeSubpath();
        p.setPen(border);
        p.setBrush(fill);
        p.drawPath(path.united(tailPath));
        break;
    }
    case 4:
        // A line: the text sits on a line as wide as the box.
        p.setPen(QPen(BgrColor(mark.BorderColor), std::max(1, mark.BorderWidth)));
        p.drawLine(box.bottomLeft(), box.bottomRight());
        break;
    default:
        p.setPen(border);
        p.setBrush(fill);
        p.drawRoundedRect(box, round, round);
        break;
    }
    p.setFont(NoteFont(mark));
    p.setPen(ColorOf(mark.FontColor, windowText));
    p.drawText(box.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignCenter | (mark.WordWrap ? Qt::TextWordWrap : 0),
               mark.Text);
}

// Room around a box's picture for the half of its border outside the box and the smoothed edge.
int BoxMargin(const TNoteMark& mark) { return (std::max(1, mark.BorderWidth) + 1) / 2 + 1; }

}  // namespace

void PaintNoteMark(QPainter& p, const TNoteMark& mark, const TNoteGeometry& g, const QColor& windowText)
{
    PaintPointer(p, mark, g);
    PaintBox(p, mark, g.Box, g.Anchor, windowText);
}

bool TNoteMarks::TBoxKey::operator==(const TBoxKey& o) const
{
    const TNoteMark& a = Mark;
    const TNoteMark& b = o.Mark;
    return Size == o.Size && FontColor == o.FontColor && a.Text == b.Text && a.Shape == b.Shape && a.BorderColor == b.BorderColor &&
           a.BorderRound == b.BorderRound && a.BorderWidth == b.BorderWidth && a.Gradient == b.Gradient &&
           a.FillStart == b.FillStart && a.FillEnd == b.FillEnd && a.FontName == b.FontName &&
           a.FontHeightPx == b.FontHeightPx && a.Italic == b.Italic && a.WordWrap == b.WordWrap && Hints == o.Hints &&
           Shift == o.Shift;
}

size_t qHash(const TNoteMarks::TBoxKey& k, size_t seed)
{
    return qHashMulti(seed, k.Mark.Text, k.Mark.FillStart, k.Size.width(), k.Size.height());
}

const QImage* TNoteMarks::BoxPicture(const TBoxKey& key) const
{
    auto it = m_boxes.find(key);
    if (it == m_boxes.end()) {
        // First seen: drawn directly; a picture is made when the box comes again.
        if (m_boxes.size() >= kMaxBoxes) {
            m_boxes.clear();
            m_boxBytes = 0;
        }
        m_boxes.insert(key, QImage());
        return nullptr;
    }
    if (!it->isNull())
        return &*it;
    const TNoteMark& mark = key.Mark;
    const QSizeF size = key.Size;
    const int margin = BoxMargin(mark);
    QImage image(int(std::ceil(size.width())) + 2 * margin + 1, int(std::ceil(size.height())) + 2 * margin + 1,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHints(p.renderHints(), false);
        p.setRenderHints(key.Hints, true);
        p.translate(key.Shift);
        PaintBox(p, mark, QRectF(QPointF(margin, margin), size), QPointF(), QColor::fromRgba(key.FontColor));
    }
    m_boxBytes += image.sizeInBytes();
    if (m_boxBytes > kMaxBoxBytes) {
        m_boxes.clear();
        m_boxBytes = image.sizeInBytes();
    }
    return &*m_boxes.insert(key, image);
}

TNoteGeometry TNoteMarks::Geometry(const TNoteMark& mark) const
{
    return Geometry(mark, m_chart->axisRect()->rect(), m_chart->xAxis->range());
}

TNoteGeometry TNoteMarks::Geometry(const TNoteMark& mark, const QRectF& area, const QCPRange& x) const
{
    TNoteGeometry g;
    const TChartDescription* d = m_chart->Description();
    if (!d || !d->Enabled || !mark.Visible || mark.PointIndex < 0)
        return g;
    if (mark.PointIndex < x.lower || mark.PointIndex > x.upper)
        return g;
    const double px = m_chart->PixelOfPoint(mark.PointIndex);
    double py = area.top();
    if (mark.Series > 0) {
        const int c = mark.Series - 1;
        if (c >= static_cast<int>(d->Series.size()) || !m_chart->ChannelGraph(c)->visible())
            return g;
        const double v = m_chart->ValueAt(c, mark.PointIndex);
        py = std::isnan(v) ? area.center().y() : m_chart->ChannelAxis(c)->coordToPixel(v);
        py = std::clamp(py, area.top(), area.bottom());
    }
    g.Visible = true;
    g.Anchor = QPointF(px, py);
    const TTextKey key{mark.FontName, mark.FontHeightPx, mark.Italic, mark.WordWrap, mark.Text};
    auto it = m_textSizes.constFind(key);
    if (it == m_textSizes.constEnd()) {
        if (m_textSizes.size() > 10000)
            m_textSizes.clear();
        it = m_textSizes.insert(key, NoteTextSize(mark));
    }
    g.Box = NoteBoxRect(mark, *it, g.Anchor, area);
    return g;
}

int TNoteMarks::MarkAt(const QPointF& pos) const
{
    const TChartDescription* d = m_chart->Description();
    if (!d)
        return -1;
    const QRectF area = m_chart->axisRect()->rect();
    const QCPRange x = m_chart->xAxis->range();
    for (int i = static_cast<int>(d->Notes.size()) - 1; i >= 0; --i) {
        const TNoteGeometry g = Geometry(d->Notes[static_cast<size_t>(i)], area, x);
        if (g.Visible && g.Box.contains(pos))
            return i;
    }
    return -1;
}

std::vector<TNoteMarks::TDrawn> TNoteMarks::InView() const
{
    const TChartDescription* d = m_chart->Description();
    std::vector<TDrawn> marks;
    if (!d || d->Notes.empty())
        return marks;
    const QRectF area = m_chart->axisRect()->rect();
    const QCPRange x = m_chart->xAxis->range();
    auto it = std::lower_bound(d->Notes.begin(), d->Notes.end(), x.lower - 1,
                               [](const TNoteMark& m, double v) { return m.PointIndex < v; });
    for (; it != d->Notes.end() && it->PointIndex <= x.upper + 1; ++it) {
        const TNoteGeometry g = Geometry(*it, area, x);
        if (g.Visible)
            marks.push_back({*it, g});
    }
    return marks;
}

void TNoteMarks::Paint(QPainter& p, const std::vector<TDrawn>& marks, const QColor& windowText) const
{
    // On a screen's paint buffer, boxes seen before come from pictures kept per look, text and
    // size: a chart shows the same notes again after each regeneration, zoom or move, and a box
    // is many times dearer to draw than to copy. Boxes sit on whole pixels and a picture is
    // drawn with the painter's part-pixel shift (the chart's painter draws half a pixel off), so
    // a copy has the pixels drawing gives. Vector output and scaled painters draw every box.
    const QTransform& t = p.transform();
    const bool copies = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster && p.device() &&
                        p.device()->devicePixelRatio() == 1.0 && t.type() <= QTransform::TxTranslate;
    const QPointF whole(std::floor(t.dx()), std::floor(t.dy()));
    const QPointF shift(t.dx() - whole.x(), t.dy() - whole.y());
    for (const TDrawn& m : marks) {
        const QRectF& box = m.Geometry.Box;
        if (!copies || m.Mark.Shape == 3 || box.left() != std::round(box.left()) || box.top() != std::round(box.top())) {
            PaintNoteMark(p, m.Mark, m.Geometry, windowText);
            continue;
        }
        PaintPointer(p, m.Mark, m.Geometry);
        const QColor fontColor = ColorOf(m.Mark.FontColor, windowText);
        const QImage* picture = BoxPicture({m.Mark, box.size(), p.renderHints(), fontColor.rgba(), shift});
        if (!picture) {
            PaintBox(p, m.Mark, box, m.Geometry.Anchor, windowText);
            continue;
        }
        const int margin = BoxMargin(m.Mark);
        p.save();
        p.setTransform(QTransform::fromTranslate(whole.x(), whole.y()));
        p.drawImage(QPointF(box.left() - margin, box.top() - margin), *picture);
        p.restore();
    }
}
