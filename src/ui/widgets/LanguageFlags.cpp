/*
 * Draws small flags with QPainter and packs them into icons. LanguageFlag prepares a transparent
 * pixmap, lets Draw choose the picture by language code, and finishes with a thin dark outline.
 * Shapes are sized as fractions of the rectangle they are given, so the same code serves both
 * resolutions of the icon.
 */
#include "ui/widgets/LanguageFlags.h"
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace {
// The numbers are weights, not fractions: 1, 2, 1 add up to 4 and give bands of 0.25, 0.5 and
// 0.25. Their sum must not be zero, as it is the divisor. Horizontal means horizontal bands,
// stacked from top to bottom.
void Stripes(QPainter& p, const QRectF& r, Qt::Orientation o, std::initializer_list<std::pair<QColor, qreal>> parts)
{
    qreal total = 0;
    for (const auto& part : parts)
        total += part.second;
    qreal at = 0;
    for (const auto& [color, share] : parts) {
        const qreal len = share / total;
        const QRectF band = o == Qt::Horizontal
                                ? QRectF(r.left(), r.top() + at * r.height(), r.width(), len * r.height())
                                : QRectF(r.left() + at * r.width(), r.top(), len * r.width(), r.height());
        p.fillRect(band, color);
        at += len;
    }
}

// Ten corners 36 degrees apart alternate between the full radius and 0.4 of it. With y growing
// downwards, -90 degrees puts the first tip straight up and a positive turn rotates clockwise.
QPolygonF Star(const QPointF& centre, qreal radius, qreal turn = 0)
{
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 == 0 ? radius : radius * 0.4;
        const qreal a = qDegreesToRadians(-90.0 + turn + i * 36.0);
        star << centre + QPointF(r * qCos(a), r * qSin(a));
    }
    return star;
}

void UnionFlag(QPainter& p, const QRectF& r)
{
    p.fillRect(r, QColor(0x01, 0x21, 0x69));
    p.save();
    // Without the clip the thick diagonals would stick out at the corners. Later shapes cover
    // earlier ones, so the upright cross has to come after the diagonals, and white before red.
    p.setClipRect(r);
    const qreal w = r.width(), h = r.height();
    p.setPen(QPen(Qt::white, h * 0.2));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), h * 0.07));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.bottomLeft(), r.topRight());
    p.fillRect(QRectF(r.left(), r.top() + h * 0.34, w, h * 0.32), Qt::white);
    p.fillRect(QRectF(r.left() + w * 0.4, r.top(), w * 0.2, h), Qt::white);
    p.fillRect(QRectF(r.left(), r.top() + h * 0.4, w, h * 0.2), QColor(0xC8, 0x10, 0x2E));
    p.fillRect(QRectF(r.left() + w * 0.45, r.top(), w * 0.1, h), QColor(0xC8, 0x10, 0x2E));
    p.restore();
}

void Draw(QPainter& p, const QString& code, const QRectF& r)
{
    const QColor red(0xD5, 0x2B, 0x1E), white(Qt::white);
    if (code == QLatin1String("en")) {
        UnionFlag(p, r);
    } else if (code == QLatin1String("pl")) {
        Stripes(p, r, Qt::Horizontal, {{white, 1}, {QColor(0xDC, 0x14, 0x3C), 1}});
    } else if (code == QLatin1String("es")) {
        Stripes(p, r, Qt::Horizontal, {{QColor(0xAA, 0x15, 0x1B), 1}, {QColor(0xF1, 0xBF, 0x00), 2}, {QColor(0xAA, 0x15, 0x1B), 1}});
    } else if (code == QLatin1String("fr")) {
        Stripes(p, r, Qt::Vertical, {{QColor(0x00, 0x23, 0x95), 1}, {white, 1}, {QColor(0xED, 0x29, 0x39), 1}});
    } else if (code == QLatin1String("de")) {
        Stripes(p, r, Qt::Horizontal, {{Qt::black, 1}, {QColor(0xDD, 0x00, 0x00), 1}, {QColor(0xFF, 0xCE, 0x00), 1}});
    } else if (code == QLatin1String("ru")) {
        Stripes(p, r, Qt::Horizontal, {{white, 1}, {QColor(0x00, 0x39, 0xA6), 1}, {red, 1}});
    } else if (code == QLatin1String("ro")) {
        Stripes(p, r, Qt::Vertical, {{QColor(0x00, 0x2B, 0x7F), 1}, {QColor(0xFC, 0xD1, 0x16), 1}, {QColor(0xCE, 0x11, 0x26), 1}});
    } else if (code == QLatin1String("hu")) {
        Stripes(p, r, Qt::Horizontal, {{QColor(0xCD, 0x2A, 0x3E), 1}, {white, 1}, {QColor(0x43, 0x6F, 0x4D), 1}});
    } else if (code == QLatin1String("it")) {
        Stripes(p, r, Qt::Vertical, {{QColor(0x00, 0x92, 0x46), 1}, {white, 1}, {QColor(0xCE, 0x2B, 0x37), 1}});
    } else if (code == QLatin1String("zh")) {
        p.fillRect(r, QColor(0xEE, 0x1C, 0x25));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xFF, 0x00));
        const qreal u = r.height() / 10;
        p.drawPolygon(Star(r.topLeft() + QPointF(3.3 * u, 3 * u), 2.2 * u));
        const QPointF small[] = {{6.3, 1.2}, {7.6, 2.6}, {7.6, 4.4}, {6.3, 5.8}};
        for (const QPointF& s : small)
            p.drawPolygon(Star(r.topLeft() + s * u, 0.8 * u, 20));
    } else if (code == QLatin1String("tr")) {
        p.fillRect(r, QColor(0xE3, 0x0A, 0x17));
        p.setPen(Qt::NoPen);
        const qreal h = r.height();
        const QPointF c = r.topLeft() + QPointF(h * 0.55, h * 0.5);
        QPainterPath moon;
        moon.addEllipse(c, h * 0.3, h * 0.3);
        QPainterPath bite;
        // The bite reaches 0.08 + 0.24 = 0.32 of the height to the right, past the disc's 0.3, so
        // the crescent is open on that side.
        bite.addEllipse(c + QPointF(h * 0.08, 0), h * 0.24, h * 0.24);
        p.setBrush(white);
        p.drawPath(moon.subtracted(bite));
        // Turned by -18 degrees, one tip lies at 180 degrees and points left at the crescent.
        p.drawPolygon(Star(c + QPointF(h * 0.42, 0), h * 0.13, -18));
    } else {
        p.fillRect(r, QColor(0xC8, 0xCC, 0xD0));
    }
}
}  // namespace

QPixmap LanguageFlag(const QString& code, const QSize& size, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels, 44 x 30 for 22 x 15 at 2.0; with the ratio set, the
    // painter still works in 22 x 15 units.
    QPixmap pm(size * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset keeps the outline, one unit wide and centred on the edge of r, wholly
    // inside the picture.
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    Draw(p, code, r);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1.0));
    // Draw may leave a brush set, and drawRect would fill over the flag with it.
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    return pm;
}

QIcon LanguageFlagIcon(const QString& code)
{
    QIcon icon;
    for (qreal dpr : {1.0, 2.0})
        icon.addPixmap(LanguageFlag(code, QSize(22, 15), dpr));
    return icon;
}
