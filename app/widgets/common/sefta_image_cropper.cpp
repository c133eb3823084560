#include "widgets/common/sefta_image_cropper.h"

#include "core/sefta_error.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMargin = 12;   // room around the circle
} // namespace

SeftaCropArea::SeftaCropArea(QImage image, QWidget *parent) : QWidget(parent), m_image(std::move(image))
{
    setObjectName(QStringLiteral("cropArea"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("حدود الصورة"));
}

QRectF SeftaCropArea::frameRect() const
{
    const double side = std::max(40, std::min(width(), height()) - 2 * kMargin);
    return QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
}

double SeftaCropArea::scale() const
{
    const int shorter = std::max(1, std::min(m_image.width(), m_image.height()));
    return frameRect().width() / shorter * m_zoom;
}

QRect SeftaCropArea::cropRectFor(QSize imageSize, double frameSide, double zoom, QPointF offset)
{
    const int shorter = std::max(1, std::min(imageSize.width(), imageSize.height()));
    const double s = frameSide / shorter * std::clamp(zoom, 1.0, maxZoom);
    // The picture's centre stays where the circle remains on the picture.
    const double spareX = std::max(0.0, (imageSize.width() * s - frameSide) / 2);
    const double spareY = std::max(0.0, (imageSize.height() * s - frameSide) / 2);
    const double ox = std::clamp(offset.x(), -spareX, spareX), oy = std::clamp(offset.y(), -spareY, spareY);
    const double side = frameSide / s;
    const double x = imageSize.width() / 2.0 - (ox + frameSide / 2) / s;
    const double y = imageSize.height() / 2.0 - (oy + frameSide / 2) / s;
    QRect out(int(std::lround(x)), int(std::lround(y)), int(std::lround(side)), int(std::lround(side)));
    return out.intersected(QRect(QPoint(0, 0), imageSize));
}

QRect SeftaCropArea::cropRect() const
{
    return cropRectFor(m_image.size(), frameRect().width(), m_zoom, m_offset);
}

void SeftaCropArea::clampOffset()
{
    const double s = scale(), side = frameRect().width();
    const double spareX = std::max(0.0, (m_image.width() * s - side) / 2), spareY = std::max(0.0, (m_image.height() * s - side) / 2);
    m_offset.setX(std::clamp(m_offset.x(), -spareX, spareX));
    m_offset.setY(std::clamp(m_offset.y(), -spareY, spareY));
}

void SeftaCropArea::setZoom(double zoom)
{
    const double next = std::clamp(zoom, 1.0, maxZoom);
    if (next == m_zoom)
        return;
    // The point under the circle's centre stays there.
    m_offset *= next / m_zoom;
    m_zoom = next;
    clampOffset();
    update();
    emit zoomChanged(m_zoom);
}

void SeftaCropArea::moveBy(QPointF delta)
{
    m_offset += delta;
    clampOffset();
    update();
}

void SeftaCropArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), SeftaTheme::colorScheme().inverseSurface);
    const QRectF frame = frameRect();
    const double s = scale();
    const QSizeF shown(m_image.width() * s, m_image.height() * s);
    p.drawImage(QRectF(frame.center() + m_offset - QPointF(shown.width() / 2, shown.height() / 2), shown), m_image);
    // Everything outside the circle is dimmed; the circle has a light edge.
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath circle;
    circle.addEllipse(frame);
    p.fillPath(outside.subtracted(circle), QColor(0, 0, 0, 140));
    p.setPen(QPen(QColor(255, 255, 255, 220), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(frame);
    if (hasFocus()) {
        p.setPen(QPen(SeftaTheme::info(), 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void SeftaCropArea::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        m_drag = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void SeftaCropArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag)
        return;
    moveBy(event->position() - *m_drag);
    m_drag = event->position();
}

void SeftaCropArea::mouseReleaseEvent(QMouseEvent *)
{
    m_drag.reset();
    setCursor(Qt::OpenHandCursor);
}

void SeftaCropArea::wheelEvent(QWheelEvent *event)
{
    setZoom(m_zoom * std::pow(1.0015, event->angleDelta().y()));
    event->accept();
}

void SeftaCropArea::keyPressEvent(QKeyEvent *event)
{
    constexpr double step = 12;
    switch (event->key()) {
    case Qt::Key_Left: moveBy({-step, 0}); return;
    case Qt::Key_Right: moveBy({step, 0}); return;
    case Qt::Key_Up: moveBy({0, -step}); return;
    case Qt::Key_Down: moveBy({0, step}); return;
    case Qt::Key_Plus:
    case Qt::Key_Equal: setZoom(m_zoom * 1.2); return;
    case Qt::Key_Minus: setZoom(m_zoom / 1.2); return;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

bool SeftaCropArea::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            setZoom(m_zoom * (1.0 + gesture->value()));
            return true;
        }
    }
    if (event->type() == QEvent::Resize)
        clampOffset();
    return QWidget::event(event);
}

// --- the dialog ---

QByteArray SeftaImageCropper::encode(const QImage &image, QRect crop, int maxSide)
{
    QImage part = image.copy(crop.intersected(image.rect()));
    if (part.width() > maxSide || part.height() > maxSide)
        part = part.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    part.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", 90);
    return out;
}

SeftaModal *SeftaImageCropper::open(QWidget *context, const QImage &image, const QString &title)
{
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(QStringLiteral("imageCropper"));
    card->setLayoutDirection(Qt::RightToLeft);
    auto *area = new SeftaCropArea(image, card);
    card->body()->addWidget(area);
    auto *slider = new QSlider(Qt::Horizontal, card);
    slider->setObjectName(QStringLiteral("zoom"));
    slider->setRange(100, int(SeftaCropArea::maxZoom * 100));
    slider->setValue(100);
    slider->setAccessibleName(QStringLiteral("تكبير الصورة"));
    card->body()->addWidget(slider);
    QObject::connect(slider, &QSlider::valueChanged, area, [area](int v) { area->setZoom(v / 100.0); });
    QObject::connect(area, &SeftaCropArea::zoomChanged, slider, [slider](double z) {
        const QSignalBlocker block(slider);
        slider->setValue(int(std::lround(z * 100)));
    });
    QPushButton *confirm = card->addButton(QStringLiteral("اعتماد"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("outlined"));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(480);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, area] { modal->done(area->cropRect()); });
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    area->setFocus();
    return SeftaModal::open(context, modal);
}

QCoro::Task<std::optional<QByteArray>> SeftaImageCropper::crop(QWidget *context, QByteArray picture, QString title, QString unreadableMessage,
                                                                int maxSide)
{
    const QImage image = QImage::fromData(picture);
    if (image.isNull())
        throw SeftaError::format(unreadableMessage);
    SeftaModal *modal = open(context, image, title);
    const QVariant result = co_await modal->waitForResult();
    if (!result.canConvert<QRect>() || !result.isValid())
        co_return std::nullopt;
    co_return encode(image, result.toRect(), maxSide);
}
