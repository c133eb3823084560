#include "widgets/brand/sefta_watermark_card.h"

#include "style/sefta_painting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SeftaWatermarkCard::SeftaWatermarkCard(QWidget *child, const QMargins &padding, const QColor &fill, std::optional<QColor> border,
                                       double radius, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_child(child), m_fill(fill), m_border(border.value_or(QColor::fromRgba(defaultBorder))),
      m_radius(radius), m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding + shadowMargins());
    layout->addWidget(child);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

QMargins SeftaWatermarkCard::shadowMargins()
{
    return {10, 2, 10, 18};
}

QRectF SeftaWatermarkCard::boxRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
}

void SeftaWatermarkCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    SeftaPainting::softShadow(p, box, m_radius, QColor::fromRgba(0x0C0B2E4F), 8, 20);
    QPainterPath path;
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(path, m_fill);
    if (m_pressed)
        p.fillPath(path, QColor(0, 0, 0, 14));
    p.setPen(QPen(m_border, 1));
    p.drawPath(path);
}

void SeftaWatermarkCard::mousePressEvent(QMouseEvent *event)
{
    if (!m_onTap || !boxRect().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    update();
}

void SeftaWatermarkCard::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && m_onTap && boxRect().contains(event->position()))
        m_onTap();
    else
        QWidget::mouseReleaseEvent(event);
}

void SeftaWatermarkCard::keyPressEvent(QKeyEvent *event)
{
    if (m_onTap && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SeftaWatermarkCard::leaveEvent(QEvent *event)
{
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}
