#pragma once
#include "graphs/GraphNote.h"
#include <QPointF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <qcustomplot.h>
#include <vector>

class QPainter;
class TGraphChart;

// Where a note mark sits on the chart: the point it is pinned to and its box.
struct TNoteGeometry {
    bool Visible = false;   // false: its channel is hidden or its point is not in view
    QPointF Anchor;
    QRectF Box;
};

// The size of a mark's text, word-wrapped.
QSizeF NoteTextSize(const TNoteMark& mark);
// The box of a mark's text at the anchor, by the mark's offsets and balloon direction (a
// positive y offset with the up-left balloon puts the box above the point), kept inside area.
QRectF NoteBoxRect(const TNoteMark& mark, QSizeF textSize, QPointF anchor, const QRectF& area);
// Draws a mark (pointer, arrow or balloon tail, box, text) with its geometry.
void PaintNoteMark(QPainter& p, const TNoteMark& mark, const TNoteGeometry& g, const QColor& windowText);

// The note marks of a chart's description: where each one is drawn, which one is under a point
// and how they are painted (the chart paints them over the series, clipped to the plot).
// Notes for a channel follow its visibility; notes for all channels hang from the top edge.
// Thread: main thread; owned by the chart.
class TNoteMarks {
public:
    // A mark in view with its place.
    struct TDrawn {
        TNoteMark Mark;
        TNoteGeometry Geometry;
    };

    explicit TNoteMarks(const TGraphChart* chart) : m_chart(chart) {}
    TNoteGeometry Geometry(const TNoteMark& mark) const;
    // The mark whose box holds pos (the one drawn last wins), or -1.
    int MarkAt(const QPointF& pos) const;
    // The marks in view, in drawing order.
    std::vector<TDrawn> InView() const;
    // Paints marks on an anti-aliasing painter.
    void Paint(QPainter& p, const std::vector<TDrawn>& marks, const QColor& windowText) const;

    // What a box's picture shows: the mark's look and text at a size, drawn with the painter's
    // hints and part-pixel shift.
    struct TBoxKey {
        TNoteMark Mark;
        QSizeF Size;
        QPainter::RenderHints Hints;
        QRgb FontColor;
        QPointF Shift;
        bool operator==(const TBoxKey& o) const;
    };

private:
    // What sizes a mark's text: its font, its wrapping and the text.
    struct TTextKey {
        QString FontName;
        int FontHeightPx;
        bool Italic, WordWrap;
        QString Text;
        bool operator==(const TTextKey& o) const
        {
            return FontHeightPx == o.FontHeightPx && Italic == o.Italic && WordWrap == o.WordWrap && Text == o.Text &&
                   FontName == o.FontName;
        }
        friend size_t qHash(const TTextKey& k, size_t seed = 0) { return qHashMulti(seed, k.Text, k.FontHeightPx, k.Italic); }
    };
    TNoteGeometry Geometry(const TNoteMark& mark, const QRectF& area, const QCPRange& x) const;
    // The box with its text, with a margin of BoxMargin around it, drawn at the second request
    // of a key; null at the first.
    const QImage* BoxPicture(const TBoxKey& key) const;

    const TGraphChart* m_chart;
    // Text sizes: a replot measures each text once.
    mutable QHash<TTextKey, QSizeF> m_textSizes;
    // Box pictures (null: seen once); emptied when they would hold more than kMaxBoxBytes or
    // kMaxBoxes.
    static constexpr qsizetype kMaxBoxBytes = 16 << 20;
    static constexpr qsizetype kMaxBoxes = 20000;
    mutable QHash<TBoxKey, QImage> m_boxes;
    mutable qsizetype m_boxBytes = 0;
};

size_t qHash(const TNoteMarks::TBoxKey& k, size_t seed = 0);
