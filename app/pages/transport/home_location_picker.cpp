/*
 * Lets the user choose a home point on a map and hands it over once. A tap and a device position
 * both go through select, which keeps the point and moves the pin; the confirm button and a device
 * position both end in close, which gives the point to onChosen. m_closed lets only the first
 * close through, and m_locating allows one position request at a time.
 */
#include "pages/transport/home_location_picker.h"

#include "widgets/transport/transport_kit.h"
#include "pages/transport/transport_map_view.h"
#include "platform/sefta_location.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

StudentHomeLocationPicker::StudentHomeLocationPicker(TransportGeoPoint initial, QWidget *parent) : QWidget(parent), m_selected(initial)
{
    setObjectName(QStringLiteral("StudentHomeLocationPicker"));
    TransportTheme::apply(this);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Fixed, SeftaPageFrame::Ground::Plain);
    m_map = new TransportMapView(initial, 17);
    m_map->setAttributionChip(true);
    m_pin = new TransportPinMarker;
    m_map->addMarker(m_pin, initial, TransportMapView::Anchor::Centre);
    connect(m_map, &TransportMapView::tapped, this, [this](TransportGeoPoint p) { select(p); });
    frame.column->addWidget(m_map, 1);
    QPushButton *choose = TransportTheme::button(QStringLiteral("اختيار الموقع المحدد من الخريطة"), SeftaTransportPalette::primary, true);
    choose->setObjectName(QStringLiteral("confirm"));
    connect(choose, &QPushButton::clicked, this, [this] { confirm(); });
    frame.column->addWidget(choose);
    m_current = TransportTheme::button(QStringLiteral("تحديد موقعي الحالي"), SeftaTransportPalette::primary, false);
    m_current->setObjectName(QStringLiteral("currentLocation"));
    connect(m_current, &QPushButton::clicked, this, [this] { selectCurrentLocation(); });
    frame.column->addWidget(m_current);
    // The navigator is looked up when the page closes and not here, since the page may not be in
    // the navigator's tree while it is being built.
    onChosen = [this](TransportGeoPoint p) {
        if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this))
            nav->pop(QVariant(QPointF(p.latitude, p.longitude)));
    };
}

void StudentHomeLocationPicker::select(TransportGeoPoint point)
{
    // A NaN or infinite coordinate is dropped before anything changes, so m_selected and the pin
    // keep the last point together.
    if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude))
        return;
    m_selected = point;
    // The pin is the map's one marker.
    m_map->clearMarkers();
    m_pin = new TransportPinMarker;
    m_map->addMarker(m_pin, point, TransportMapView::Anchor::Centre);
}

void StudentHomeLocationPicker::confirm()
{
    close(m_selected);
}

void StudentHomeLocationPicker::close(TransportGeoPoint point)
{
    if (m_closed)
        return;
    // Set before onChosen runs, because popping the page may lead back here or destroy it.
    m_closed = true;
    if (onChosen)
        onChosen(point);
}

void StudentHomeLocationPicker::showLocating()
{
    m_current->setEnabled(!m_locating);
    m_current->setText(m_locating ? QStringLiteral("جاري تحديد موقعك...") : QStringLiteral("تحديد موقعي الحالي"));
}

QCoro::Task<> StudentHomeLocationPicker::selectCurrentLocation()
{
    if (m_locating || m_closed)
        co_return;
    QPointer<StudentHomeLocationPicker> self(this);
    m_locating = true;
    showLocating();
    // Ends an attempt that gave no point: says the message, if there is one, and frees the button
    // for another try. It does nothing once the page is gone, so the catch at the end can call it
    // after any of the awaits.
    auto done = [&](const QString &message) {
        if (!self)
            return;
        if (!message.isEmpty())
            SeftaMessageBar::show(this, message);
        m_locating = false;
        showLocating();
    };
    SeftaLocationSource &source = SeftaLocationSource::instance();
    try {
        if (!source.serviceEnabled()) {
            done(gpsOff);
            co_return;
        }
        SeftaLocationPermission permission = source.permission();
        // Only Denied is asked about; DeniedForever goes straight to the message below. The test
        // after this block covers both, as the user may refuse again.
        if (permission == SeftaLocationPermission::Denied) {
            try {
                permission = co_await source.requestPermission();
            } catch (const std::exception &) {
                // Asking failed: the answer read before stands.
            }
            if (!self)
                co_return;
        }
        if (permission == SeftaLocationPermission::Denied || permission == SeftaLocationPermission::DeniedForever) {
            done(permissionNeeded);
            co_return;
        }
        const std::optional<SeftaPosition> fix = co_await source.currentPosition(fixTimeoutMs);
        // The user can confirm a pinned point by hand while the position is on its way. The page
        // has then given its answer, and the late position is dropped without moving the pin.
        if (!self || m_closed)
            co_return;
        if (!fix) {
            done(tooSlow);
            co_return;
        }
        const TransportGeoPoint p{fix->latitude, fix->longitude};
        select(p);
        m_map->setCamera(p, 17);
        // Cleared before close, because onChosen may take the page away and its members must not
        // be touched after that.
        m_locating = false;
        close(p);
    } catch (const std::exception &e) {
        done(QStringLiteral("تعذر تحديد موقعك. من إعدادات iPhone > الخصوصية والأمان > خدمات الموقع اسمح لـ Safari بالموقع ثم أعد المحاولة.\n") +
             QString::fromUtf8(e.what()));
    }
}

#include "moc_home_location_picker.cpp"
