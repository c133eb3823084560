#include "platform/sefta_location.h"

#include "core/coro_copy.h"

#include <QDesktopServices>
#include <QGeoPositionInfoSource>
#include <QUrl>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cmath>

namespace {

SeftaPosition positionOf(const QGeoPositionInfo &info)
{
    SeftaPosition p;
    p.latitude = info.coordinate().latitude();
    p.longitude = info.coordinate().longitude();
    p.accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy) ? info.attribute(QGeoPositionInfo::HorizontalAccuracy) : 0;
    p.speed = info.hasAttribute(QGeoPositionInfo::GroundSpeed) ? info.attribute(QGeoPositionInfo::GroundSpeed) : 0;
    p.heading = info.hasAttribute(QGeoPositionInfo::Direction) ? info.attribute(QGeoPositionInfo::Direction) : 0;
    if (!std::isfinite(p.accuracy))
        p.accuracy = 0;
    if (!std::isfinite(p.speed))
        p.speed = 0;
    if (!std::isfinite(p.heading))
        p.heading = 0;
    return p;
}

// The system's location service through Qt Positioning (GeoClue on Linux).
class SystemLocationSource final : public SeftaLocationSource
{
public:
    SystemLocationSource() : m_source(QGeoPositionInfoSource::createDefaultSource(this))
    {
        if (m_source) {
            m_source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
            connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
                if (info.isValid() && m_streaming && passesFilter(info))
                    emit positionUpdated(positionOf(info));
            });
        }
    }

    bool serviceEnabled() override { return m_source != nullptr; }
    SeftaLocationPermission permission() override
    {
        return m_source && m_source->error() != QGeoPositionInfoSource::AccessError ? SeftaLocationPermission::WhileInUse
                                                                                      : SeftaLocationPermission::DeniedForever;
    }
    QCoro::Task<SeftaLocationPermission> requestPermission() override { co_return permission(); }

    QCoro::Task<std::optional<SeftaPosition>> currentPosition(int timeoutMs) override
    {
        if (!m_source)
            co_return std::nullopt;
        QPointer<QGeoPositionInfoSource> source(m_source);
        source->requestUpdate(timeoutMs);
        const auto info = co_await qCoro(source.data(), &QGeoPositionInfoSource::positionUpdated, std::chrono::milliseconds(timeoutMs + 500));
        if (!info || !info->isValid())
            co_return std::nullopt;
        co_return positionOf(*info);
    }

    void startUpdates(double distanceFilterMeters) override
    {
        m_filter = distanceFilterMeters;
        m_last.reset();
        m_streaming = true;
        if (m_source)
            m_source->startUpdates();
    }
    void stopUpdates() override
    {
        m_streaming = false;
        if (m_source)
            m_source->stopUpdates();
    }

private:
    bool passesFilter(const QGeoPositionInfo &info)
    {
        if (m_last && m_last->distanceTo(info.coordinate()) < m_filter)
            return false;
        m_last = info.coordinate();
        return true;
    }

    QGeoPositionInfoSource *m_source;
    bool m_streaming = false;
    double m_filter = 0;
    std::optional<QGeoCoordinate> m_last;
};

std::unique_ptr<SeftaLocationSource> &slot()
{
    static std::unique_ptr<SeftaLocationSource> s;
    return s;
}

} // namespace

SeftaLocationSource &SeftaLocationSource::instance()
{
    if (!slot())
        slot() = std::make_unique<SystemLocationSource>();
    return *slot();
}

void SeftaLocationSource::setInstance(std::unique_ptr<SeftaLocationSource> source)
{
    slot() = std::move(source);
}

QCoro::Task<bool> SeftaLocationSource::openLocationSettings()
{
#ifdef Q_OS_WIN
    // Windows' own page of location privacy (where the service and the programs' access are both switched).
    co_return QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:privacy-location")));
#else
    co_return false;
#endif
}

QCoro::Task<bool> SeftaLocationSource::openAppSettings()
{
    co_return co_await openLocationSettings();
}

QCoro::Task<bool> SeftaManualLocationSource::openLocationSettings()
{
    ++locationSettingsOpened;
    co_return true;
}

QCoro::Task<bool> SeftaManualLocationSource::openAppSettings()
{
    ++appSettingsOpened;
    co_return true;
}

QCoro::Task<SeftaLocationPermission> SeftaManualLocationSource::requestPermission()
{
    ++permissionRequests;
    granted = afterRequest;
    co_return granted;
}

QCoro::Task<std::optional<SeftaPosition>> SeftaManualLocationSource::currentPosition(int)
{
    co_return seftaCopy(fix);
}

void SeftaManualLocationSource::startUpdates(double distanceFilterMeters)
{
    updating = true;
    distanceFilter = distanceFilterMeters;
}

void SeftaManualLocationSource::move(const SeftaPosition &position)
{
    if (updating)
        emit positionUpdated(position);
}

#include "moc_sefta_location.cpp"
