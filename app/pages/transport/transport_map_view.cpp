#include "pages/transport/transport_map_view.h"

#include "style/sefta_look.h"

#include "widgets/transport/transport_kit.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFadeMs = 100;
constexpr double kDragThreshold = 4;

QString tileKey(int z, int x, int y)
{
    return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y);
}

} // namespace

TransportMapView::TransportMapView(TransportGeoPoint centre, double zoom, double maxZoom, QWidget *parent)
    : QWidget(parent), m_centre(TransportGeo::clampToBox(centre)), m_zoom(std::clamp(zoom, TransportGeo::minZoom, maxZoom)), m_maxZoom(maxZoom)
{
    setObjectName(QStringLiteral("transportMap"));
    // The map's own geometry runs left to right whatever the page's direction.
    setLayoutDirection(Qt::LeftToRight);
    setMouseTracking(false);
    setMinimumHeight(minimumSide);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    connect(&TransportTileSource::shared(), &TransportTileSource::tileReady, this, [this](int z, int x, int y) {
        if (z != tileZoom())
            return;
        m_arrived.insert(tileKey(z, x, y), QDateTime::currentMSecsSinceEpoch());
        update();
    });
}

bool TransportMapView::drawsTiles() const
{
    return TransportTileSource::shared().configured();
}

int TransportMapView::tileZoom() const
{
    return std::clamp(int(std::lround(m_zoom)), 0, TransportGeo::nativeMaxZoom);
}

void TransportMapView::setCamera(TransportGeoPoint centre, double zoom)
{
    m_centre = TransportGeo::clampToBox(centre);
    m_zoom = std::clamp(zoom, TransportGeo::minZoom, m_maxZoom);
    m_pendingFit.reset();
    placeMarkers();
    update();
    emit cameraChanged();
}

void TransportMapView::fitPoints(const QList<TransportGeoPoint> &points, int margin, double singleZoom)
{
    if (points.isEmpty())
        return;
    if (points.size() == 1) {
        setCamera(points.first(), singleZoom);
        return;
    }
    const int w = width() - 2 * margin, h = height() - 2 * margin;
    if (w < minimumSide || h < minimumSide) {
        // Done once the map has its size.
        m_pendingFit = std::make_pair(points, std::make_pair(margin, singleZoom));
        return;
    }
    double south = 90, north = -90, west = 180, east = -180;
    for (const TransportGeoPoint &p : points) {
        south = std::min(south, p.latitude);
        north = std::max(north, p.latitude);
        west = std::min(west, p.longitude);
        east = std::max(east, p.longitude);
    }
    double zoom = m_maxZoom;
    for (; zoom > TransportGeo::minZoom; zoom -= 0.25) {
        const QPointF a = TransportGeo::project({north, west}, zoom), b = TransportGeo::project({south, east}, zoom);
        if (b.x() - a.x() <= w && b.y() - a.y() <= h)
            break;
    }
    const QPointF a = TransportGeo::project({north, west}, zoom), b = TransportGeo::project({south, east}, zoom);
    setCamera(TransportGeo::unproject((a + b) / 2, zoom), zoom);
}

void TransportMapView::addMarker(QWidget *marker, TransportGeoPoint at, Anchor anchor)
{
    marker->setParent(this);
    marker->resize(marker->minimumSize().isEmpty() ? marker->sizeHint() : marker->minimumSize());
    marker->show();
    m_markers.append({marker, at, anchor});
    placeMarkers();
}

void TransportMapView::clearMarkers()
{
    for (const Marker &m : std::as_const(m_markers)) {
        if (m.widget)
            m.widget->deleteLater();
    }
    m_markers.clear();
}

QList<QWidget *> TransportMapView::markers() const
{
    QList<QWidget *> out;
    for (const Marker &m : m_markers) {
        if (m.widget)
            out << m.widget;
    }
    return out;
}

void TransportMapView::setRoute(const QList<TransportGeoPoint> &points)
{
    m_route = points;
    update();
}

QPointF TransportMapView::pixelOf(const TransportGeoPoint &p) const
{
    const QPointF c = TransportGeo::project(m_centre, m_zoom);
    return TransportGeo::project(p, m_zoom) - c + QPointF(width() / 2.0, height() / 2.0);
}

TransportGeoPoint TransportMapView::pointAt(const QPointF &pos) const
{
    const QPointF c = TransportGeo::project(m_centre, m_zoom);
    return TransportGeo::unproject(c + pos - QPointF(width() / 2.0, height() / 2.0), m_zoom);
}

void TransportMapView::setCornerWidget(QWidget *widget)
{
    m_corner = widget;
    widget->setParent(this);
    widget->show();
    placeMarkers();
}

void TransportMapView::placeMarkers()
{
    if (m_corner) {
        m_corner->move(10, std::max(0, height() - m_corner->height() - 10));
        m_corner->raise();
    }
    for (const Marker &m : std::as_const(m_markers)) {
        if (!m.widget)
            continue;
        const QPointF p = pixelOf(m.at);
        const QSize s = m.widget->size();
        const QPointF topLeft = m.anchor == Anchor::Centre ? p - QPointF(s.width() / 2.0, s.height() / 2.0) : p - QPointF(s.width() / 2.0, 0);
        m.widget->move(topLeft.toPoint());
    }
}

QList<QPoint> TransportMapView::visibleTiles() const
{
    QList<QPoint> out;
    const int z = tileZoom();
    const double scale = std::pow(2.0, m_zoom - z);
    const QPointF c = TransportGeo::project(m_centre, z);
    const QPointF half(width() / 2.0 / scale, height() / 2.0 / scale);
    const QPointF tl = c - half, br = c + half;
    const int n = 1 << z;
    // The view and one row and column around it (the keep buffer); nothing further ahead.
    const int x0 = std::max(0, int(std::floor(tl.x() / TransportGeo::tileSize)) - 1);
    const int y0 = std::max(0, int(std::floor(tl.y() / TransportGeo::tileSize)) - 1);
    const int x1 = std::min(n - 1, int(std::floor(br.x() / TransportGeo::tileSize)) + 1);
    const int y1 = std::min(n - 1, int(std::floor(br.y() / TransportGeo::tileSize)) + 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x)
            out << QPoint(x, y);
    }
    return out;
}

void TransportMapView::paintEvent(QPaintEvent *)
{
    if (width() < minimumSide || height() < minimumSide)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(SeftaTransportPalette::mapGround));
    if (drawsTiles())
        paintTiles(p);
    else
        paintGrid(p);
    if (m_route.size() >= 2) {
        QPainterPath path;
        path.moveTo(pixelOf(m_route.first()));
        for (qsizetype i = 1; i < m_route.size(); ++i)
            path.lineTo(pixelOf(m_route.at(i)));
        QPen pen(QColor::fromRgba(SeftaTransportPalette::primary), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    paintAttribution(p);
}

void TransportMapView::paintTiles(QPainter &p)
{
    TransportTileSource &source = TransportTileSource::shared();
    const int z = tileZoom();
    const double scale = std::pow(2.0, m_zoom - z);
    const QPointF c = TransportGeo::project(m_centre, z);
    const QPointF origin = QPointF(width() / 2.0, height() / 2.0) - c * scale;
    const double side = TransportGeo::tileSize * scale;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool fading = false;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QPoint &t : visibleTiles()) {
        const QRectF target(origin.x() + t.x() * side, origin.y() + t.y() * side, side, side);
        const std::optional<QImage> image = source.cached(z, t.x(), t.y());
        if (!image) {
            if (target.intersects(QRectF(rect())))
                source.request(z, t.x(), t.y());
            continue;
        }
        const auto arrived = m_arrived.constFind(tileKey(z, t.x(), t.y()));
        double opacity = 1;
        if (arrived != m_arrived.constEnd()) {
            opacity = std::clamp(double(now - *arrived) / kFadeMs, 0.0, 1.0);
            fading = fading || opacity < 1;
        }
        p.setOpacity(opacity);
        p.drawImage(target, *image);
    }
    p.setOpacity(1);
    if (fading)
        QTimer::singleShot(16, this, qOverload<>(&QWidget::update));
}

void TransportMapView::paintGrid(QPainter &p)
{
    // Lines every `step` degrees, the step chosen so that lines stand about a hundred pixels apart.
    const double degPerPixel = 360.0 / (TransportGeo::tileSize * std::pow(2.0, m_zoom));
    static const double steps[] = {10, 5, 2, 1, 0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001, 0.0005, 0.0002, 0.0001};
    double step = steps[0];
    for (double s : steps) {
        if (s / degPerPixel < 90)
            break;
        step = s;
    }
    const TransportGeoPoint tl = pointAt(QPointF(0, 0)), br = pointAt(QPointF(width(), height()));
    p.setFont(SeftaTheme::font(SeftaTextSize::fine));
    const int decimals = std::max(0, int(std::ceil(-std::log10(step))));
    const QColor line = QColor::fromRgba(SeftaTransportPalette::mapGrid);
    const QColor text = QColor::fromRgba(SeftaTransportPalette::muted);
    for (double lng = std::floor(tl.longitude / step) * step; lng <= br.longitude; lng += step) {
        const double x = pixelOf({m_centre.latitude, lng}).x();
        p.setPen(line);
        p.drawLine(QPointF(x, 0), QPointF(x, height()));
        p.setPen(text);
        p.drawText(QPointF(x + 3, height() - 6), QString::number(lng, 'f', decimals));
    }
    for (double lat = std::floor(br.latitude / step) * step; lat <= tl.latitude; lat += step) {
        const double y = pixelOf({lat, m_centre.longitude}).y();
        p.setPen(line);
        p.drawLine(QPointF(0, y), QPointF(width(), y));
        p.setPen(text);
        p.drawText(QPointF(3, y - 3), QString::number(lat, 'f', decimals));
    }
    // The notice on a white band at the top.
    p.setFont(SeftaTheme::font(SeftaTextSize::tiny, QFont::DemiBold));
    const QFontMetrics fm(p.font());
    const QString shown = fm.elidedText(gridNotice, Qt::ElideRight, width() - 24);
    const QRectF band(8, 8, std::min<double>(width() - 16, fm.horizontalAdvance(shown) + 20), fm.height() + 10);
    p.setPen(Qt::NoPen);
    QColor white = QColor::fromRgba(SeftaTransportPalette::surface);
    white.setAlphaF(0.9);
    p.setBrush(white);
    p.drawRoundedRect(band, 8, 8);
    p.setPen(QColor::fromRgba(SeftaTransportPalette::ink));
    p.setLayoutDirection(Qt::RightToLeft);
    p.drawText(band, Qt::AlignCenter, shown);
}

void TransportMapView::paintAttribution(QPainter &p)
{
    if (!drawsTiles())
        return;
    p.setFont(SeftaTheme::font(SeftaTextSize::fine));
    const QFontMetrics fm(p.font());
    const int w = fm.horizontalAdvance(attributionText) + 12, h = fm.height() + 4;
    const QRectF box(width() - 8 - w, height() - 7 - h, w, h);
    if (m_chip) {
        QColor white = QColor::fromRgba(SeftaTransportPalette::surface);
        white.setAlphaF(0.86);
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawRoundedRect(box, 6, 6);
    }
    p.setPen(QColor::fromRgba(SeftaTransportPalette::slate));
    p.drawText(box, Qt::AlignCenter, attributionText);
}

void TransportMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_pendingFit && width() - 2 * m_pendingFit->second.first >= minimumSide && height() - 2 * m_pendingFit->second.first >= minimumSide) {
        const auto fit = *m_pendingFit;
        m_pendingFit.reset();
        fitPoints(fit.first, fit.second.first, fit.second.second);
        return;
    }
    placeMarkers();
}

void TransportMapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_pressPos = m_lastPos = event->position();
}

void TransportMapView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF pos = event->position();
    if (!m_dragging && (pos - m_pressPos).manhattanLength() < kDragThreshold)
        return;
    m_dragging = true;
    const QPointF c = TransportGeo::project(m_centre, m_zoom) - (pos - m_lastPos);
    m_lastPos = pos;
    setCamera(TransportGeo::unproject(c, m_zoom), m_zoom);
}

void TransportMapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (!m_dragging) {
        const TransportGeoPoint at = pointAt(event->position());
        if (std::isfinite(at.latitude) && std::isfinite(at.longitude))
            emit tapped(at);
    }
    m_dragging = false;
}

void TransportMapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    zoomAbout(event->position(), m_zoom + 1);
}

void TransportMapView::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0)
        zoomAbout(event->position(), m_zoom + notches * 0.5);
    event->accept();
}

bool TransportMapView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            zoomAbout(g->position(), m_zoom + g->value() * 2);
            return true;
        }
    }
    return QWidget::event(event);
}

void TransportMapView::zoomAbout(const QPointF &pos, double newZoom)
{
    newZoom = std::clamp(newZoom, TransportGeo::minZoom, m_maxZoom);
    // The point under the cursor stays under it.
    const TransportGeoPoint under = pointAt(pos);
    const QPointF c = TransportGeo::project(under, newZoom) - (pos - QPointF(width() / 2.0, height() / 2.0));
    setCamera(TransportGeo::unproject(c, newZoom), newZoom);
}

// --- markers ---

TransportCarMarker::TransportCarMarker(double heading, bool active, int box, QWidget *parent)
    : QWidget(parent), m_heading(normalHeading(heading)), m_active(active)
{
    setObjectName(QStringLiteral("carMarker"));
    setFixedSize(box, box);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double TransportCarMarker::normalHeading(double heading)
{
    if (!std::isfinite(heading) || heading < 0)
        return 0;
    return std::fmod(heading, 360.0);
}

double TransportCarMarker::headingOf(const QJsonValue &value)
{
    return TransportGeo::number(value).value_or(0);
}

void TransportCarMarker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_active ? 1.0 : 0.72);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_heading);
    // A 54-pixel car seen from above, its nose up (north at heading 0).
    const double s = 54.0 / 2;
    QColor body = QColor::fromRgba(SeftaTransportPalette::orange);
    p.setPen(QPen(QColor::fromRgba(SeftaTransportPalette::surface), 2));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(-s * 0.42, -s * 0.9, s * 0.84, s * 1.8), s * 0.3, s * 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(SeftaTransportPalette::ink));
    p.drawRoundedRect(QRectF(-s * 0.32, -s * 0.5, s * 0.64, s * 0.34), 4, 4);   // windscreen
    p.drawRoundedRect(QRectF(-s * 0.3, s * 0.45, s * 0.6, s * 0.24), 4, 4);     // rear window
    p.setBrush(QColor::fromRgba(SeftaTransportPalette::surface));
    p.drawEllipse(QPointF(-s * 0.26, -s * 0.8), 2.5, 2.5);                       // lights
    p.drawEllipse(QPointF(s * 0.26, -s * 0.8), 2.5, 2.5);
}

TransportNameMarker::TransportNameMarker(QWidget *avatar, const QString &name, int width, int height, int labelWidth, bool near,
                                         std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_name(name), m_near(near), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("nameMarker"));
    setFixedSize(width, height);
    setLayoutDirection(Qt::RightToLeft);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    if (avatar) {
        // Taps pass through the avatar to the marker.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(avatar, 0, Qt::AlignHCenter);
    }
    auto *label = new QLabel(this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFont(SeftaTheme::font(SeftaTextSize::tiny, QFont::Bold));
    label->setText(QFontMetrics(label->font()).elidedText(name, Qt::ElideRight, labelWidth - 12));
    label->setMaximumWidth(labelWidth);
    label->setAlignment(Qt::AlignCenter);
    const QColor back = near ? QColor::fromRgba(SeftaTransportPalette::near) : QColor::fromRgba(SeftaTransportPalette::surface);
    const QColor ink = near ? QColor::fromRgba(SeftaTransportPalette::surface) : QColor::fromRgba(SeftaTransportPalette::ink);
    SeftaLook::set(label, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ground(back).ink(ink).radius(SeftaRadius::chip).padding(2, 6)));
    col->addWidget(label, 0, Qt::AlignHCenter);
    col->addStretch(1);
    if (m_onTap)
        setCursor(Qt::PointingHandCursor);
}

void TransportNameMarker::tap()
{
    if (m_onTap)
        m_onTap();
}

void TransportNameMarker::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

TransportPinMarker::TransportPinMarker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pinMarker"));
    setFixedSize(64, 64);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TransportPinMarker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 56-pixel pin icon in the middle of the box: the head above, the tip at the icon's bottom.
    const QPointF tip(width() / 2.0, height() / 2.0 + 26);
    QPainterPath pin;
    const double r = 15;
    const QPointF head(tip.x(), height() / 2.0 - 10);
    pin.moveTo(tip);
    pin.cubicTo(QPointF(tip.x() - r * 0.6, head.y() + r * 0.9), QPointF(head.x() - r, head.y() + r * 0.4), QPointF(head.x() - r, head.y()));
    pin.arcTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), 180, -180);
    pin.cubicTo(QPointF(head.x() + r, head.y() + r * 0.4), QPointF(tip.x() + r * 0.6, head.y() + r * 0.9), tip);
    p.setPen(QPen(QColor::fromRgba(SeftaTransportPalette::surface), 2));
    p.setBrush(QColor::fromRgba(SeftaTransportPalette::mapPin));
    p.drawPath(pin);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(SeftaTransportPalette::surface));
    p.drawEllipse(head, r * 0.42, r * 0.42);
}

QWidget *transportPersonCircle(int diameter, QRgb fill, QWidget *parent)
{
    const qreal dpr = 2.0;
    QPixmap pm(QSize(diameter, diameter) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(SeftaTransportPalette::surface), 2));
        p.setBrush(QColor::fromRgba(fill));
        p.drawEllipse(QRectF(1, 1, diameter - 2, diameter - 2));
        const double icon = diameter * 0.55;
        SeftaIcons::paint(p, QRectF((diameter - icon) / 2, (diameter - icon) / 2, icon, icon), SeftaIcon::Person,
                          QColor::fromRgba(SeftaTransportPalette::surface));
    }
    auto *label = new QLabel(parent);
    label->setFixedSize(diameter, diameter);
    label->setPixmap(pm);
    return label;
}

#include "moc_transport_map_view.cpp"
