#pragma once

#include "core/sefta_export.h"

#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include <functional>

// A transparent square pixmap of `size` device-independent pixels at the ratio, painted by `paint` over its whole
// square: the one maker of the drawn glyphs' pixmaps (the program's icons, the subject groups' glyphs).
SEFTA_APP_EXPORT QPixmap seftaPaintedPixmap(int size, qreal devicePixelRatio,
                                            const std::function<void(QPainter &, const QRectF &)> &paint);
