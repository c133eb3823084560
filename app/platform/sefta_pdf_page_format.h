#pragma once

#include "core/sefta_export.h"

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

// A page format in PDF points (1/72 inch): the page's size and its four margins. The standard format of every document
// and print job is A4 portrait with 2 cm margins; landscape documents take the same format turned.
class SEFTA_APP_EXPORT SeftaPdfPageFormat
{
public:
    static constexpr double a4Width = 595.275590551181;     // 21 cm
    static constexpr double a4Height = 841.8897637795275;   // 29.7 cm
    static constexpr double a5Width = 419.5275590551181;    // 14.8 cm
    static constexpr double a5Height = a4Width;             // 21 cm
    static constexpr double standardMargin = 56.69291338582677; // 2 cm

    SeftaPdfPageFormat() = default;
    SeftaPdfPageFormat(double width, double height, QMarginsF margins) : _width(width), _height(height), _margins(margins) {}

    static SeftaPdfPageFormat a4() { return {a4Width, a4Height, uniform(standardMargin)}; }
    static SeftaPdfPageFormat a5() { return {a5Width, a5Height, uniform(standardMargin)}; }

    double width() const { return _width; }
    double height() const { return _height; }
    QSizeF size() const { return {_width, _height}; }
    QMarginsF margins() const { return _margins; }
    bool isLandscape() const { return _width > _height; }

    // The same format with width and height exchanged and the same margins.
    SeftaPdfPageFormat landscape() const { return isLandscape() ? *this : SeftaPdfPageFormat(_height, _width, _margins); }
    SeftaPdfPageFormat portrait() const { return isLandscape() ? SeftaPdfPageFormat(_height, _width, _margins) : *this; }
    SeftaPdfPageFormat withMargins(QMarginsF margins) const { return {_width, _height, margins}; }
    SeftaPdfPageFormat withMargins(double all) const { return withMargins(uniform(all)); }

    QRectF pageRect() const { return {0, 0, _width, _height}; }
    QRectF contentRect() const { return pageRect().marginsRemoved(_margins); }

    bool operator==(const SeftaPdfPageFormat &other) const = default;

private:
    static QMarginsF uniform(double m) { return {m, m, m, m}; }

    double _width = a4Width;
    double _height = a4Height;
    QMarginsF _margins = uniform(standardMargin);
};
