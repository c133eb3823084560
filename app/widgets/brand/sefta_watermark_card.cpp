#include "widgets/brand/sefta_watermark_card.h"

#include "style/sefta_painting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

SeftaWatermarkCard::SeftaWatermarkCard(QWidget *child, const QMargins &padding, const QColor &fill, std::optional<QColor> border,
                                       double radius, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_child(child), m_fill(fill), m_border(border.value_or(QColor::fromRgba(defaultBorder))),
      m_radius(radius), m_onTap(std::move(onTap))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StaticContents);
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

void SeftaWatermarkCard::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRectF box = boxRect();
    // The shadow's layers each cover the whole box. Under an opaque fill that inside is hidden again, so
    // the shadow is painted only where it shows (the box's rounded edge and what lies outside it): a long
    // card (a grade's hundreds of students) otherwise blended ten layers over all of its visible part at
    // every repaint. The result is the same to the pixel.
    const double inset = std::max(m_radius, 1.0) + 1.0;
    const QRect hidden(QPoint(int(std::ceil(box.left() + inset)), int(std::ceil(box.top() + inset))),
                       QPoint(int(std::floor(box.right() - inset)) - 1, int(std::floor(box.bottom() - inset)) - 1));
    const bool clipShadow = m_fill.alpha() == 255 && hidden.isValid();
    // Asked to paint only that inside (a long card's middle, behind its children, as when a child is painted
    // again): it is the fill alone there, the same pixels without the rounded shape, its edge and its shadow, which
    // for a card many screens tall cost far more than the little that is painted.
    if (clipShadow && !m_pressed && hidden.contains(event->rect())) {
        p.fillRect(event->rect(), m_fill);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    if (clipShadow) {
        p.save();
        p.setClipRegion(QRegion(rect()).subtracted(QRegion(hidden)));
    }
    SeftaPainting::softShadow(p, box, m_radius, QColor::fromRgba(0x0C0B2E4F), 8, 20);
    if (clipShadow)
        p.restore();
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

void SeftaWatermarkCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize old = event->oldSize();
    if (!old.isValid() || old.width() != width()) {
        update();
        return;
    }
    if (old.height() == height())
        return;
    // The bottom edge (its rounded corners, border and shadow) lies within this band above the bottom, at the old
    // height and at the new one; the rest of what the card paints does not depend on its height, unless the card is
    // so low that its corners meet (their radius then follows the height).
    const int band = shadowMargins().bottom() + int(std::ceil(m_radius)) + 4;
    const int low = std::min(old.height(), height());
    if (low < 2 * band + shadowMargins().top()) {
        update();
        return;
    }
    update(QRect(0, low - band, width(), std::abs(height() - old.height()) + band));
}

void SeftaWatermarkCard::leaveEvent(QEvent *event)
{
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

#include "moc_sefta_watermark_card.cpp"
