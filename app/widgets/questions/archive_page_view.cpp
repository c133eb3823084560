/*
 * Paints one page picture, or a loading text or error sign in its place, and turns wheel, key,
 * mouse, touch and touchpad input into zooming, moving and page requests. Zoom and pan are the
 * shared state: the input handlers change them, mostly through setZoom and clampPan, and
 * pictureRect derives the painted place from them. An unzoomed page lets wheel and swipe ask for
 * another page, a zoomed one moves instead. The view loads nothing itself; it emits a signal, and
 * a show method brings the next picture.
 */
#include "widgets/questions/archive_page_view.h"

#include "style/sefta_icons.h"
#include "style/sefta_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

ArchivePageView::ArchivePageView(int failedSignSize, QWidget *parent) : QWidget(parent), m_failedSize(failedSignSize)
{
    setObjectName(QStringLiteral("pageImage"));
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt turns touches into mouse events and handleTouch is not reached.
    setAttribute(Qt::WA_AcceptTouchEvents, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("صفحة الامتحان"));
}

// Each show method ends here, so a new page starts whole and a half-turned wheel is not carried
// over. The touch state stays: a finger still down after a swipe cannot turn a second page.
void ArchivePageView::resetView()
{
    m_zoom = 1.0;
    m_pan = {};
    m_wheel = 0;
    m_sideWheel = 0;
    update();
}

void ArchivePageView::showImage(const QImage &image)
{
    m_image = image;
    m_failed = false;
    setToolTip(QString());
    resetView();
}

void ArchivePageView::showFailed()
{
    m_image = QImage();
    m_failed = true;
    setToolTip(QStringLiteral("تعذر تحميل الصورة"));
    resetView();
}

void ArchivePageView::showLoading()
{
    m_image = QImage();
    m_failed = false;
    setToolTip(QString());
    resetView();
}

QRectF ArchivePageView::fittedRect() const
{
    if (m_image.isNull())
        return {};
    // The picture keeps a margin of 4 on each side, and a small one is enlarged too. In a view of
    // 808 x 608 the room is 800 x 600; an image of 1600 x 800 becomes 800 x 400 at (4, 104).
    const QSizeF room(std::max(40, width() - 8), std::max(40, height() - 8));
    const QSizeF fitted = QSizeF(m_image.size()).scaled(room, Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QRectF ArchivePageView::pictureRect() const
{
    const QRectF fit = fittedRect();
    if (fit.isNull())
        return {};
    const QSizeF size = fit.size() * m_zoom;
    return QRectF(QPointF(width() / 2.0 - size.width() / 2, height() / 2.0 - size.height() / 2) + m_pan, size);
}

void ArchivePageView::clampPan()
{
    // A picture larger than the view moves no further than its edges; a smaller one stays centred.
    const QSizeF size = fittedRect().size() * m_zoom;
    // Half of what sticks out is the furthest the centre may move. A fitted width of 800 at zoom
    // 2.5 is 2000; in a view of 808 the pan stays within (2000 - 808) / 2 = 596 either way.
    // Without an image both limits are 0.
    const double spareX = std::max(0.0, (size.width() - width()) / 2), spareY = std::max(0.0, (size.height() - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -spareX, spareX));
    m_pan.setY(std::clamp(m_pan.y(), -spareY, spareY));
}

void ArchivePageView::setZoom(double zoom, std::optional<QPointF> anchor)
{
    const double next = std::clamp(zoom, minZoom, m_maxZoom);
    if (m_image.isNull() || next == m_zoom)
        return;
    // The point under the anchor stays under it.
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF at = anchor.value_or(centre);
    // The pan is the offset of the picture's centre from the view's. Zooming from 1 to 2 at a
    // point 100 right of the centre moves that point to 200, so the pan changes by 100 - 200 =
    // -100 and brings it back. Near an edge clampPan may still shift it.
    const QPointF fromCentre = at - centre - m_pan;
    m_pan += fromCentre - fromCentre * (next / m_zoom);
    m_zoom = next;
    clampPan();
    update();
}

void ArchivePageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    clampPan();
}

void ArchivePageView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_image.isNull()) {
        p.drawImage(pictureRect(), m_image);
    } else if (m_failed) {
        const QRectF sign(width() / 2.0 - m_failedSize / 2.0, height() / 2.0 - m_failedSize / 2.0, m_failedSize, m_failedSize);
        SeftaIcons::paint(p, sign, SeftaIcon::Error, SeftaTheme::colorScheme().outline);
    } else {
        p.setPen(SeftaTheme::colorScheme().onSurfaceVariant);
        p.setFont(SeftaTheme::font(14));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("جاري التحميل..."));
    }
    if (hasFocus()) {
        QPen pen(SeftaTheme::info(), 2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
}

void ArchivePageView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl + wheel zooms about the pointer (what a touchpad's pinch sends where the system has no gesture).
        setZoom(m_zoom * std::pow(1.0015, delta.y()), event->position());
        event->accept();
        return;
    }
    // The small margin keeps a zoom that rounding left just above 1 from counting as zoomed.
    if (m_zoom > 1.0 + 1e-6) {
        // A zoomed page moves under the wheel.
        const QPoint pixels = event->pixelDelta().isNull() ? delta / 2 : event->pixelDelta();
        m_pan += QPointF(pixels);
        clampPan();
        update();
        event->accept();
        return;
    }
    // Unzoomed, the wheel turns pages: downwards (or a sideways swipe towards the right) is the next page.
    m_wheel += delta.y();
    m_sideWheel += delta.x();
    int step = 0;
    if (m_wheel <= -wheelStep || m_sideWheel >= wheelStep)
        step = 1;
    else if (m_wheel >= wheelStep || m_sideWheel <= -wheelStep)
        step = -1;
    // Fine touchpad deltas add up until they reach a step. Both sums are then cleared, so a
    // slanted swipe does not turn a second page with its other axis, and one event turns one page
    // at most.
    if (step != 0) {
        m_wheel = 0;
        m_sideWheel = 0;
        emit stepRequested(step);
    }
    event->accept();
}

void ArchivePageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        emit stepRequested(1);
        return;
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        emit stepRequested(-1);
        return;
    case Qt::Key_Home:
        emit edgeRequested(false);
        return;
    case Qt::Key_End:
        emit edgeRequested(true);
        return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        setZoom(m_zoom * 1.25);
        return;
    case Qt::Key_Minus:
        setZoom(m_zoom / 1.25);
        return;
    case Qt::Key_0:
        // setZoom returns early when the zoom is 1 already, so the pan and the repaint are seen to
        // here.
        setZoom(1.0);
        m_pan = {};
        update();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ArchivePageView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && m_zoom > 1.0 + 1e-6) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void ArchivePageView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragFrom) {
        // Moving by the change since the last event, not since the press, means that travel lost
        // at an edge is not owed: 50 too far and 10 back moves the picture 10 back at once.
        m_pan += event->position() - *m_dragFrom;
        m_dragFrom = event->position();
        clampPan();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void ArchivePageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragFrom) {
        m_dragFrom.reset();
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

// The base is not called, as it treats a double click as a press, which would start a drag on the
// page just zoomed.
void ArchivePageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click zooms in on the point, or back to the whole page.
    if (m_zoom > 1.0 + 1e-6) {
        setZoom(1.0);
        m_pan = {};
        update();
    } else {
        setZoom(2.5, event->position());
    }
}

bool ArchivePageView::handleTouch(QTouchEvent *event)
{
    const QList<QEventPoint> points = event->points();
    if (event->type() == QEvent::TouchBegin) {
        m_touchStart = points.isEmpty() ? std::nullopt : std::optional<QPointF>(points.first().position());
        m_pinchDistance = points.size() >= 2 ? QLineF(points.at(0).position(), points.at(1).position()).length() : 0;
        m_pinchZoom = m_zoom;
        m_touchTurned = points.size() >= 2;
        return true;
    }
    if (points.size() >= 2) {
        // Two fingers: the zoom follows the change of their distance.
        const double distance = QLineF(points.at(0).position(), points.at(1).position()).length();
        // A second finger mostly lands after TouchBegin, so the starting distance and zoom are
        // taken here when none are set.
        if (m_pinchDistance <= 0) {
            m_pinchDistance = distance;
            m_pinchZoom = m_zoom;
        } else if (m_pinchDistance > 1) {
            // The zoom is reckoned from the start of the pinch, so errors do not add up: from zoom
            // 1, a distance going from 100 to 150 gives 1.5, and back at 100 gives 1 again.
            setZoom(m_pinchZoom * distance / m_pinchDistance, (points.at(0).position() + points.at(1).position()) / 2);
        }
        m_touchTurned = true;   // a pinch never turns a page
        return true;
    }
    // After a pinch the distance stays set until the touch ends, so the finger left behind neither
    // moves nor turns the page.
    if (points.size() == 1 && m_touchStart && !m_touchTurned && m_pinchDistance <= 0) {
        const QPointF travel = points.first().position() - *m_touchStart;
        if (m_zoom > 1.0 + 1e-6) {
            if (event->type() == QEvent::TouchUpdate) {
                m_pan += points.first().position() - points.first().lastPosition();
                clampPan();
                update();
            }
        } else if (std::abs(travel.x()) >= swipeDistance && std::abs(travel.x()) > 2 * std::abs(travel.y())) {
            // A finger moved to the right brings the next page in (it lies to the left, as in a right-to-left book).
            m_touchTurned = true;
            // The touch is marked as used before the signal, whose receiver may run at once; the
            // next TouchBegin clears the mark.
            emit stepRequested(travel.x() > 0 ? 1 : -1);
        }
    }
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        m_touchStart.reset();
        m_pinchDistance = 0;
    }
    return true;
}

bool ArchivePageView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Qt sends the updates and the end only to a widget that accepted the TouchBegin.
        event->accept();
        return handleTouch(static_cast<QTouchEvent *>(event));
    case QEvent::NativeGesture: {
        // A touchpad's pinch and its smart zoom (two-finger double tap).
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a change, not a total: 0.1 zooms by 1.1.
            setZoom(m_zoom * (1.0 + gesture->value()), gesture->position());
            return true;
        }
        if (gesture->gestureType() == Qt::SmartZoomNativeGesture) {
            setZoom(m_zoom > 1.0 + 1e-6 ? 1.0 : 2.5, gesture->position());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

#include "moc_archive_page_view.cpp"
