#pragma once
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <functional>

class QCPPainter;

// The picture a layerable of the chart painted last on the screen's paint buffer, put back
// with one image blend while the layerable's marks are unchanged: a replot that leaves them as
// they were (a legend hover, a channel's colour, regenerating the same range) does not draw
// hundreds of note boxes or gap lines again. It is painted with the same transform, clip and
// hints as the buffer, so it holds the pixels drawing directly would give. Vector output
// (PDF, SVG, printers) is painted directly.
//
// Thread: main thread; a member of its layerable.
class TLayerPicture {
public:
    // Paints on p: through the picture when p paints pixels and the marks are the same as last
    // time (sameMarks), directly otherwise. The picture is painted anew at the first draw of
    // marks seen before, and when the buffer's size, the clip, the transform or the hints changed.
    void Draw(QCPPainter* p, bool sameMarks, const std::function<void(QCPPainter*)>& paint);

private:
    QImage m_image;
    bool m_valid = false;
    QRect m_clip;
    QTransform m_transform;
    QPainter::RenderHints m_hints;
};
