#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QRectF>

class QPainter;

// Small drawing helpers shared by the brand elements.
class SEFTA_APP_EXPORT SeftaPainting
{
public:
    // A soft shadow under a rounded box: the colour spread over `blur` pixels, moved down by `dy`.
    static void softShadow(QPainter &painter, const QRectF &box, double radius, const QColor &color, double dy, double blur);
};
