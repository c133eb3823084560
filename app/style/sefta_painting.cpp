#include "style/sefta_painting.h"

#include <QPainter>
#include <QPainterPath>

void SeftaPainting::softShadow(QPainter &painter, const QRectF &box, double radius, const QColor &color, double dy, double blur)
{
    // Concentric rounded outlines, each a little larger and fainter, add up to a blur of the colour.
    const int steps = std::max(4, static_cast<int>(blur / 2));
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRectF shifted = box.translated(0, dy);
    for (int i = steps; i >= 1; --i) {
        const double grow = blur / 2.0 * i / steps;
        QColor c = color;
        c.setAlphaF(static_cast<float>(color.alphaF() * 2.0 / steps));
        painter.setBrush(c);
        const QRectF r = shifted.adjusted(-grow + blur / 4.0, -grow + blur / 4.0, grow - blur / 4.0, grow - blur / 4.0);
        painter.drawRoundedRect(r, radius + grow, radius + grow);
    }
    painter.restore();
}
