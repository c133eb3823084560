#include "widgets/common/sefta_tap_area.h"

#include <QMouseEvent>

SeftaTapArea::SeftaTapArea(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
}

void SeftaTapArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
        m_action();
    QWidget::mouseReleaseEvent(event);
}

#include "moc_sefta_tap_area.cpp"
