#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <optional>

class SeftaModal;

// Framing a photo by hand: the picture under a fixed circle (a square with its ratio locked), moved by dragging or the
// arrow keys and enlarged by the wheel, a pinch, "+" and "-" or the slider, never so small that the circle leaves the
// picture. What the circle holds is the result.
class SEFTA_APP_EXPORT SeftaCropArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxZoom = 6.0;
    explicit SeftaCropArea(QImage image, QWidget *parent = nullptr);

    const QImage &image() const { return m_image; }
    // 1 is the picture just covering the circle; up to 6.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // Moves the picture under the circle by view pixels (kept so the circle stays on the picture).
    void moveBy(QPointF delta);
    // The circle's square in the view, and the part of the picture it holds.
    QRectF frameRect() const;
    QRect cropRect() const;
    // The part of a picture of `imageSize` under a frame of `frameSide` pixels at a zoom, the picture's centre moved
    // `offset` view pixels from the frame's centre (clamped to the picture).
    static QRect cropRectFor(QSize imageSize, double frameSide, double zoom, QPointF offset);

    // The circle is the largest square the view's rect holds, so the view takes any shape: wide in a wide dialog,
    // short in a short window (a square view as wide as a narrow window did not fit its height).
    QSize sizeHint() const override { return QSize(320, 240); }
    QSize minimumSizeHint() const override { return QSize(160, 160); }

signals:
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    double scale() const;   // view pixels per picture pixel
    void clampOffset();
    QImage m_image;
    double m_zoom = 1.0;
    QPointF m_offset;   // the picture's centre from the frame's centre, in view pixels
    std::optional<QPointF> m_drag;
};

// The cropper as a dialog over the navigator: the title, the area, a zoom slider, "إلغاء" and "اعتماد".
class SEFTA_APP_EXPORT SeftaImageCropper
{
public:
    // The framed square as JPEG (quality 90, at most `maxSide` pixels a side), or none when cancelled. A picture that
    // cannot be read is refused before the dialog opens (a format error with the given message).
    static QCoro::Task<std::optional<QByteArray>> crop(QWidget *context, QByteArray picture, QString title, QString unreadableMessage,
                                                       int maxSide = 1024);
    // The dialog itself (its area is the child named "cropArea"; its buttons "confirm" and "cancel").
    static SeftaModal *open(QWidget *context, const QImage &image, const QString &title);
    // The square a cropped area gives, as JPEG.
    static QByteArray encode(const QImage &image, QRect crop, int maxSide);
};
