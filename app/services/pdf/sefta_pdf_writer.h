#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QPaintDevice>
#include <QSizeF>

#include <memory>

class QPaintEngine;

// The program's PDF writer: a paint device of pages of one size, painted with QPainter like any other device, written
// through Cairo's PDF surface. Text is shaped here again with HarfBuzz in the bundled fonts, glyph for glyph where Qt
// laid it out, and every glyph cluster carries the characters it was shaped from (ToUnicode and ActualText), so the
// text copied or searched in the file is the text that was drawn: joined Arabic, lam-alef, the name of God, mirrored
// brackets, digits and Latin words alike. Shapes, lines and pictures go to Cairo as vectors and images.
//
// Coordinates are device units of `resolution` dots per inch from the page's top-left corner, as with QPdfWriter at
// the same resolution and no margins.
class SEFTA_APP_EXPORT SeftaPdfWriter : public QPaintDevice
{
public:
    explicit SeftaPdfWriter(QSizeF pagePoints, int resolution = 720);
    ~SeftaPdfWriter() override;
    SeftaPdfWriter(const SeftaPdfWriter &) = delete;
    SeftaPdfWriter &operator=(const SeftaPdfWriter &) = delete;

    QSizeF pageSize() const { return m_page; }
    int resolution() const { return m_resolution; }

    // Ends the current page and starts the next one; the painter's state carries over.
    void newPage();
    // The finished file, once the painter has ended. Throws SeftaError when the file could not be written.
    QByteArray toPdf();

    QPaintEngine *paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSizeF m_page;
    int m_resolution;
    std::unique_ptr<Engine> m_engine;
};
