#include "ui/graphs/LayerPicture.h"
#include <QPaintDevice>
#include <qcustomplot.h>

void TLayerPicture::Draw(QCPPainter* p, bool sameMarks, const std::function<void(QCPPainter*)>& paint)
{
    QPaintDevice* device = p->device();
    const bool pixels = device && (device->devType() == QInternal::Pixmap || device->devType() == QInternal::Image) &&
                        !p->modes().testFlag(QCPPainter::pmVectorized) && p->opacity() == 1.0 &&
                        p->compositionMode() == QPainter::CompositionMode_SourceOver;
    // Marks seen for the first time are painted directly: a picture pays off only for marks that
    // come again (the next replot of an unchanged chart), and new ones mostly do not.
    if (!pixels || !sameMarks) {
        m_valid = false;
        paint(p);
        return;
    }
    const QTransform transform = p->transform();
    const qreal ratio = device->devicePixelRatio();
    const QSize size(device->width(), device->height());
    // The clip in the buffer's pixels (the layer clips each layerable to its rectangle).
    const QRect clip = p->hasClipping() ? transform.mapRect(p->clipBoundingRect()).toAlignedRect().intersected(QRect(QPoint(), size))
                                        : QRect(QPoint(), size);
    if (clip.isEmpty())
        return;
    const QSize pixelSize = size * ratio;
    if (!m_valid || m_image.size() != pixelSize || m_image.devicePixelRatio() != ratio || m_clip != clip ||
        m_transform != transform || m_hints != p->renderHints()) {
        if (m_image.size() != pixelSize)
            m_image = QImage(pixelSize, QImage::Format_ARGB32_Premultiplied);
        m_image.setDevicePixelRatio(ratio);
        m_image.fill(Qt::transparent);
        QCPPainter pic(&m_image);
        pic.setClipRect(clip);  // in the buffer's pixels: before any transform
        pic.setModes(p->modes());
        pic.setAntialiasing(p->antialiasing());
        pic.setRenderHints(pic.renderHints(), false);
        pic.setRenderHints(p->renderHints(), true);
        pic.setTransform(transform);
        paint(&pic);
        m_valid = pic.end();
        m_clip = clip;
        m_transform = transform;
        m_hints = p->renderHints();
    }
    p->save();
    p->resetTransform();
    p->drawImage(QRectF(clip), m_image, QRectF(QPointF(clip.topLeft()) * ratio, QSizeF(clip.size()) * ratio));
    p->restore();
}
