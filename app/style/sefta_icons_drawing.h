#pragma once

#include "style/sefta_icons.h"

class QPainter;

// Drawing of the icon set split over two files; called by SeftaIcons::paint with the painter already on the 24-unit grid.
namespace SeftaIconDrawing {

// The office and console icons (buildings, documents, tools, settings), stroked 1.9 units wide.
void paintOffice(QPainter &painter, SeftaIcon icon, const QColor &color);

} // namespace SeftaIconDrawing
