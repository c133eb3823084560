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
    SeftaPdfPageFormat(double width, double height, QMarginsF margins) : m_width(width), m_height(height), m_margins(margins) {}

    static SeftaPdfPageFormat a4() { return {a4Width, a4Height, uniform(standardMargin)}; }
    static SeftaPdfPageFormat a5() { return {a5Width, a5Height, uniform(standardMargin)}; }

    double width() const { return m_width; }
    double height() const { return m_height; }
    QSizeF size() const { return {m_width, m_height}; }
    QMarginsF margins() const { return m_margins; }
    bool isLandscape() const { return m_width > m_height; }

    // The same format with width and height exchanged and the same margins.
    SeftaPdfPageFormat landscape() const { return isLandscape() ? *this : SeftaPdfPageFormat(m_height, m_width, m_margins); }
    SeftaPdfPageFormat portrait() const { return isLandscape() ? SeftaPdfPageFormat(m_height, m_width, m_margins) : *this; }
    SeftaPdfPageFormat withMargins(QMarginsF margins) const { return {m_width, m_height, margins}; }
    SeftaPdfPageFormat withMargins(double all) const { return withMargins(uniform(all)); }

    QRectF pageRect() const { return {0, 0, m_width, m_height}; }
    QRectF contentRect() const { return pageRect().marginsRemoved(m_margins); }

    bool operator==(const SeftaPdfPageFormat &other) const = default;

private:
    static QMarginsF uniform(double m) { return {m, m, m, m}; }

    double m_width = a4Width;
    double m_height = a4Height;
    QMarginsF m_margins = uniform(standardMargin);
};
