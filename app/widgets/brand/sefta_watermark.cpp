#include "widgets/brand/sefta_watermark.h"

#include "style/sefta_brand_assets.h"

#include <QPainter>

SeftaWatermark::SeftaWatermark(double opacity, double size, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_opacity(opacity), m_size(size), m_alignment(alignment)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF SeftaWatermark::markRect(const QSizeF &area) const
{
    // Absolute alignment: "bottom left" is the left corner whatever the text direction.
    double x = (area.width() - m_size) / 2.0;
    if (m_alignment & Qt::AlignLeft)
        x = 0;
    else if (m_alignment & Qt::AlignRight)
        x = area.width() - m_size;
    double y = (area.height() - m_size) / 2.0;
    if (m_alignment & Qt::AlignTop)
        y = 0;
    else if (m_alignment & Qt::AlignBottom)
        y = area.height() - m_size;
    return {x, y, m_size, m_size};
}

void SeftaWatermark::paintEvent(QPaintEvent *)
{
    const QPixmap mark = SeftaBrandAssets::splashMark();
    if (mark.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_opacity);
    const QRectF box = markRect(size());
    // Scaled to fit the square, keeping its proportions.
    QSizeF fitted = QSizeF(mark.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawPixmap(QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2, fitted.width(), fitted.height()),
                 mark, QRectF(mark.rect()));
}

#include "moc_sefta_watermark.cpp"
