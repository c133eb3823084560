#pragma once

#include "core/sefta_export.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <algorithm>
#include <optional>

class QTouchEvent;

// One page of an archived exam as a desktop user reads it: the picture fitted and centred, zoomed between 0.8 and 5
// times and moved while zoomed. Zoom: Ctrl + wheel, a touchpad's pinch, two fingers on a touch screen, "+", "-" and
// "0", a double click. Page turning (asked of the owner through the signals): the wheel while not zoomed, a touchpad's
// sideways swipe, a finger swiped sideways on a touch screen, the arrow keys (the next page lies to the left, as in a
// right-to-left book), Page Up / Page Down, Space, Home and End. Dragging moves a zoomed page.
class SEFTA_APP_EXPORT ArchivePageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double minZoom = 0.8;
    static constexpr double maxZoom = 5.0;
    // How far a finger or the wheel must travel before a page turns.
    static constexpr int swipeDistance = 60;
    static constexpr int wheelStep = 120;

    explicit ArchivePageView(int failedSignSize, QWidget *parent = nullptr);

    // What the page shows: the picture, the broken-image sign, or the loading text. A new page starts unzoomed.
    void showImage(const QImage &image);
    void showFailed();
    void showLoading();
    bool hasImage() const { return !m_image.isNull(); }
    bool failed() const { return m_failed; }
    const QImage &image() const { return m_image; }

    double zoom() const { return m_zoom; }
    // The largest zoom (5 unless told; a photo's preview keeps to 4).
    void setMaxZoom(double zoom) { m_maxZoom = std::max(1.0, zoom); }
    // Zooms about a point of the view (its centre when none), within 0.8 to 5.
    void setZoom(double zoom, std::optional<QPointF> anchor = std::nullopt);
    QPointF pan() const { return m_pan; }
    // Where the picture lies in the view now.
    QRectF pictureRect() const;

    // Small enough to fit a short window's page whole (the view grows with the room it is given).
    QSize sizeHint() const override { return QSize(320, 240); }
    QSize minimumSizeHint() const override { return QSize(120, 140); }

signals:
    // +1 for the next page, -1 for the previous one.
    void stepRequested(int step);
    // The first (false) or the last (true) page.
    void edgeRequested(bool last);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF fittedRect() const;
    void clampPan();
    void resetView();
    bool handleTouch(QTouchEvent *event);

    int m_failedSize;
    QImage m_image;
    bool m_failed = false;
    double m_zoom = 1.0;
    double m_maxZoom = maxZoom;
    QPointF m_pan;
    int m_wheel = 0;   // wheel travel not yet turned into a page
    int m_sideWheel = 0;
    std::optional<QPointF> m_dragFrom;
    // A touch in progress: where the first finger began, the fingers' first distance and the zoom then.
    std::optional<QPointF> m_touchStart;
    double m_pinchDistance = 0;
    double m_pinchZoom = 1.0;
    bool m_touchTurned = false;
};
