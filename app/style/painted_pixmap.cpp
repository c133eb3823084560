#include "style/painted_pixmap.h"

QPixmap seftaPaintedPixmap(int size, qreal devicePixelRatio, const std::function<void(QPainter &, const QRectF &)> &paint)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, size, size));
    return pm;
}
