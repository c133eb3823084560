#pragma once

#include "core/sefta_export.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

#include <functional>
#include <initializer_list>

// What the drawn glyphs (the program's icons, the subject groups' glyphs) share: the 24-unit grid they are drawn
// on, the paths they are made of and the pixmap they are painted into.
namespace SeftaGlyph {

// Saves the painter and puts it on the 24-unit grid centred in `rect` (flipped horizontally when mirrored), with
// antialiasing; the caller restores the painter when done.
SEFTA_APP_EXPORT void enterGrid(QPainter &painter, const QRectF &rect, bool mirrored = false);

// An open line through the points in order.
SEFTA_APP_EXPORT QPainterPath polyline(std::initializer_list<QPointF> points);
SEFTA_APP_EXPORT QPainterPath circle(double cx, double cy, double r);
SEFTA_APP_EXPORT QPainterPath ellipse(double cx, double cy, double rx, double ry);
SEFTA_APP_EXPORT QPainterPath roundedRect(double x, double y, double w, double h, double r);

// A transparent square pixmap of `size` device-independent pixels at the ratio, painted by `paint` over its whole
// square.
SEFTA_APP_EXPORT QPixmap painted(int size, qreal devicePixelRatio, const std::function<void(QPainter &, const QRectF &)> &paint);

} // namespace SeftaGlyph
