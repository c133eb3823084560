#include "widgets/brand/sefta_icon_badge.h"

#include <QPainter>
#include <QPainterPath>

SeftaIconBadge::SeftaIconBadge(SeftaIcon icon, const QColor &color, int size, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_color(color), m_size(size)
{
    setFixedSize(size, size);
}

void SeftaIconBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_color;
    tint.setAlphaF(0.10f);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, m_size, m_size), 0.34 * m_size, 0.34 * m_size);
    p.fillPath(square, tint);
    const double iconSide = 0.54 * m_size;
    SeftaIcons::paint(p, QRectF((m_size - iconSide) / 2, (m_size - iconSide) / 2, iconSide, iconSide), m_icon, m_color);
}

#include "moc_sefta_icon_badge.cpp"
