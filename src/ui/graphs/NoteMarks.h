#pragma once
#include "graphs/GraphNote.h"
#include "ui/graphs/LayerPicture.h"
#include <QPointF>
#include <QHash>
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

// The note marks of a chart's description, drawn above the series and clipped to the plot.
// Notes for a channel follow its visibility; notes for all channels hang from the top edge.
// On the screen the marks are kept as a picture and drawn again only when one of them changed.
// Thread: main thread; owned by the chart (QCustomPlot owns its layerables).
class TNoteMarksLayer : public QCPLayerable {
public:
    TNoteMarksLayer(TGraphChart* chart, const QString& layer);
    TNoteGeometry Geometry(const TNoteMark& mark) const;
    // The mark whose box holds pos (the one drawn last wins), or -1.
    int MarkAt(const QPointF& pos) const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* p) const override;
    QRect clipRect() const override;
    void draw(QCPPainter* p) override;

private:
    struct TDrawn {
        TNoteMark Mark;
        TNoteGeometry Geometry;
        bool operator==(const TDrawn& o) const
        {
            return Geometry.Anchor == o.Geometry.Anchor && Geometry.Box == o.Geometry.Box && Mark == o.Mark;
        }
    };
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

    TGraphChart* m_chart;
    // Text sizes: a replot measures each text once.
    mutable QHash<TTextKey, QSizeF> m_textSizes;
    std::vector<TDrawn> m_drawn;  // the marks of the picture
    QColor m_drawnTextColor;
    TLayerPicture m_picture;
};
