#include "services/transport/driver_location_sharing.h"

#include "core/sefta_error.h"
#include "services/transport/transport_services.h"

#include <QCoro/QCoroTimer>
#include <QDebug>

#include <chrono>

DriverLocationSharing::DriverLocationSharing(QString contractorId, QString driverId, QString schoolId, QObject *parent)
    : QObject(parent), m_contractorId(std::move(contractorId)), m_driverId(std::move(driverId)), m_schoolId(std::move(schoolId))
{
}

DriverLocationSharing::~DriverLocationSharing()
{
    m_sharing = false;
    m_pending.reset();
    if (m_subscribed) {
        disconnect(m_stream);
        SeftaLocationSource::instance().stopUpdates();
    }
}

QString DriverLocationSharing::badgeText() const
{
    if (m_error)
        return QStringLiteral("تعذّر تحديث الموقع");
    return m_sharing ? QStringLiteral("الموقع مباشر") : QStringLiteral("التتبع متوقف");
}

void DriverLocationSharing::changed()
{
    if (onChanged)
        onChanged();
}

void DriverLocationSharing::say(const QString &text)
{
    if (onMessage)
        onMessage(text);
}

bool DriverLocationSharing::permissionGranted()
{
    SeftaLocationSource &source = SeftaLocationSource::instance();
    const SeftaLocationPermission p = source.permission();
    return source.serviceEnabled() && (p == SeftaLocationPermission::WhileInUse || p == SeftaLocationPermission::Always);
}

QCoro::Task<bool> DriverLocationSharing::ensurePermission()
{
    QPointer<DriverLocationSharing> self(this);
    SeftaLocationSource &source = SeftaLocationSource::instance();
    if (!source.serviceEnabled()) {
        say(gpsOff);
        co_return false;
    }
    SeftaLocationPermission p = source.permission();
    if (p == SeftaLocationPermission::Denied) {
        try {
            p = co_await source.requestPermission();
        } catch (const std::exception &) {
            p = SeftaLocationPermission::Denied;
        }
        if (!self)
            co_return false;
    }
    if (p != SeftaLocationPermission::Denied && p != SeftaLocationPermission::DeniedForever)
        co_return true;
    say(permissionNeeded);
    co_return false;
}

QCoro::Task<> DriverLocationSharing::start(QString tripType)
{
    QPointer<DriverLocationSharing> self(this);
    if (m_starting)
        co_return;
    if (m_sharing) {
        say(alreadySharing);
        co_return;
    }
    if (!co_await ensurePermission() || !self)
        co_return;
    m_starting = true;
    changed();
    try {
        const std::optional<SeftaPosition> fix = co_await SeftaLocationSource::instance().currentPosition(firstFixTimeoutMs);
        if (!self)
            co_return;
        if (!fix)
            throw SeftaError::state(noFix);
        m_tripType = tripType;
        m_position = fix;
        changed();
        co_await publish(*fix);
        if (!self)
            co_return;
        SeftaLocationSource &source = SeftaLocationSource::instance();
        disconnect(m_stream);
        m_stream = connect(&source, &SeftaLocationSource::positionUpdated, this, [this](const SeftaPosition &p) {
            m_position = p;
            changed();
            queue(p);
        });
        source.startUpdates(distanceFilterMeters);
        m_subscribed = true;
        m_sharing = true;
        m_starting = false;
        changed();
        say(tripType == QLatin1String("return") ? QStringLiteral("بدأت مشاركة الموقع لرحلة العودة.")
                                                : QStringLiteral("بدأت مشاركة الموقع لرحلة الذهاب."));
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        say(startFailed + (s ? s->message() : QString::fromUtf8(e.what())));
    }
    m_starting = false;
    changed();
}

QCoro::Task<> DriverLocationSharing::publish(SeftaPosition position)
{
    QPointer<DriverLocationSharing> self(this);
    co_await TransportTrackingService::updateDriverLocation(m_contractorId, m_driverId, m_schoolId, m_tripType, position.latitude,
                                                            position.longitude, position.accuracy, position.speed, position.heading);
    if (self && m_error) {
        m_error.reset();
        changed();
    }
}

void DriverLocationSharing::queue(const SeftaPosition &position)
{
    m_pending = position;
    if (!m_flushing)
        flush();
}

QCoro::Task<> DriverLocationSharing::flush()
{
    QPointer<DriverLocationSharing> self(this);
    m_flushing = true;
    while (self && m_pending && m_sharing) {
        const SeftaPosition next = *m_pending;
        m_pending.reset();
        try {
            co_await publish(next);
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            qWarning() << "Driver position not sent:" << e.what();
            m_error = sendFailed;
            changed();
        }
    }
    if (self)
        m_flushing = false;
}

QCoro::Task<> DriverLocationSharing::halt()
{
    QPointer<DriverLocationSharing> self(this);
    m_sharing = false;
    m_pending.reset();
    while (self && m_flushing)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (!self)
        co_return;
    if (m_subscribed) {
        disconnect(m_stream);
        SeftaLocationSource::instance().stopUpdates();
        m_subscribed = false;
    }
    changed();
}

QCoro::Task<> DriverLocationSharing::stop()
{
    QPointer<DriverLocationSharing> self(this);
    co_await halt();
    if (!self)
        co_return;
    try {
        co_await TransportTrackingService::stopDriverLocation(m_contractorId, m_driverId, m_schoolId);
    } catch (const std::exception &e) {
        qWarning() << "Driver location stop failed:" << e.what();
    }
    if (!self)
        co_return;
    m_tripType.clear();
    changed();
    say(stopped);
}

#include "moc_driver_location_sharing.cpp"
