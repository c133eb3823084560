#include "style/glyph_drawing.h"

#include <algorithm>

namespace SeftaGlyph {

void enterGrid(QPainter &painter, const QRectF &rect, bool mirrored)
{
    const double side = std::min(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    painter.scale(side / 24.0 * (mirrored ? -1.0 : 1.0), side / 24.0);
    painter.translate(-12.0, -12.0);
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    bool first = true;
    for (const QPointF &pt : points) {
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    return p;
}

QPainterPath circle(double cx, double cy, double r)
{
    return ellipse(cx, cy, r, r);
}

QPainterPath ellipse(double cx, double cy, double rx, double ry)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), rx, ry);
    return p;
}

QPainterPath roundedRect(double x, double y, double w, double h, double r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

QPixmap painted(int size, qreal devicePixelRatio, const std::function<void(QPainter &, const QRectF &)> &paint)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, size, size));
    return pm;
}

} // namespace SeftaGlyph
