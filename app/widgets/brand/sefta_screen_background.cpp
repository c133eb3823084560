#include "widgets/brand/sefta_screen_background.h"

#include "style/sefta_theme.h"
#include "style/sefta_brand_assets.h"

#include <QPainter>

SeftaScreenBackground::SeftaScreenBackground(QWidget *child, double watermarkOpacity, double watermarkScale, QWidget *parent)
    : QWidget(parent), m_child(child), m_opacity(watermarkOpacity), m_scale(watermarkScale)
{
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_child->setParent(this);
}

double SeftaScreenBackground::markSide(double windowWidth, double scale)
{
    return std::clamp(windowWidth * scale, 360.0, 760.0);
}

QRectF SeftaScreenBackground::markRect() const
{
    const double side = markSide(window() ? window()->width() : width(), m_scale);
    const double x = (width() - side) / 2.0;
    const double y = (height() - side) * (1.0 - 0.03) / 2.0;
    return {x, y, side, side};
}

void SeftaScreenBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(SeftaTheme::pageBackground));
    const QPixmap mark = SeftaBrandAssets::splashMark();
    if (mark.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_opacity);
    p.drawPixmap(markRect(), mark, QRectF(mark.rect()));
}

void SeftaScreenBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
}

#include "moc_sefta_screen_background.cpp"
