#include "services/transport/transport_map_tiles.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_transport.h"
#include "services/backend/sefta_config.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace TransportGeo {

std::optional<double> number(const QJsonValue &value)
{
    const QString text = json::text(value).trimmed();
    bool ok = false;
    const double n = text.toDouble(&ok);
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    return n;
}

std::optional<TransportGeoPoint> point(const QJsonValue &latitude, const QJsonValue &longitude)
{
    const std::optional<double> lat = number(latitude);
    const std::optional<double> lng = number(longitude);
    if (!lat || !lng || *lat < -90 || *lat > 90 || *lng < -180 || *lng > 180)
        return std::nullopt;
    return TransportGeoPoint{*lat, *lng};
}

std::optional<TransportGeoPoint> homePoint(const QJsonObject &row)
{
    const QJsonValue lat = row.contains(QStringLiteral("homeLatitude")) ? row.value(QStringLiteral("homeLatitude")) : row.value(QStringLiteral("homeLat"));
    const QJsonValue lng = row.contains(QStringLiteral("homeLongitude")) ? row.value(QStringLiteral("homeLongitude")) : row.value(QStringLiteral("homeLng"));
    return point(lat, lng);
}

double distanceMeters(const TransportGeoPoint &a, const TransportGeoPoint &b)
{
    constexpr double rad = std::numbers::pi / 180.0;
    const double dLat = (b.latitude - a.latitude) * rad;
    const double dLng = (b.longitude - a.longitude) * rad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(a.latitude * rad) * std::cos(b.latitude * rad) * std::sin(dLng / 2) * std::sin(dLng / 2);
    return 2 * earthRadiusMeters * std::atan2(std::sqrt(h), std::sqrt(std::max(0.0, 1 - h)));
}

TransportGeoPoint clampToBox(const TransportGeoPoint &p)
{
    return {std::clamp(p.latitude, boxSouth, boxNorth), std::clamp(p.longitude, boxWest, boxEast)};
}

QPointF project(const TransportGeoPoint &p, double zoom)
{
    const double world = tileSize * std::pow(2.0, zoom);
    const double lat = std::clamp(p.latitude, -85.05112878, 85.05112878) * std::numbers::pi / 180.0;
    const double x = (p.longitude + 180.0) / 360.0 * world;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * world;
    return {x, y};
}

TransportGeoPoint unproject(const QPointF &worldPixel, double zoom)
{
    const double world = tileSize * std::pow(2.0, zoom);
    const double lng = worldPixel.x() / world * 360.0 - 180.0;
    const double n = std::numbers::pi - 2.0 * std::numbers::pi * worldPixel.y() / world;
    const double lat = 180.0 / std::numbers::pi * std::atan(0.5 * (std::exp(n) - std::exp(-n)));
    return {lat, lng};
}

} // namespace TransportGeo

namespace {

constexpr int kMemoryTiles = 256;
const QStringList kSubdomains{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};

QString defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/sefta-cache");
    return base + QStringLiteral("/map_tiles");
}

} // namespace

TransportTileSource::TransportTileSource() = default;
TransportTileSource::~TransportTileSource() = default;

TransportTileSource &TransportTileSource::shared()
{
    static TransportTileSource *source = [] {
        auto *s = new TransportTileSource;
        s->setParent(QCoreApplication::instance());
        SeftaConfig config;
        try {
            config = SeftaBackend::isInitialized() ? SeftaBackend::client().config() : SeftaConfig::load();
        } catch (const std::exception &e) {
            qWarning() << "Map tiles: settings not readable:" << e.what();
        }
        s->setUp(config.mapTileUrl, config.mapTileKey, {});
        return s;
    }();
    return *source;
}

void TransportTileSource::configure(const QString &urlTemplate, const QString &key, const QString &cacheFolder)
{
    shared().setUp(urlTemplate, key, cacheFolder);
}

bool TransportTileSource::acceptableTemplate(const QString &urlTemplate)
{
    QString probe = urlTemplate;
    probe.replace(QStringLiteral("{s}"), QStringLiteral("a"))
        .replace(QStringLiteral("{z}"), QStringLiteral("0"))
        .replace(QStringLiteral("{x}"), QStringLiteral("0"))
        .replace(QStringLiteral("{y}"), QStringLiteral("0"));
    const QUrl url(probe, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

void TransportTileSource::setUp(const QString &urlTemplate, const QString &key, const QString &folder)
{
    const QString t = urlTemplate.trimmed();
    if (!t.isEmpty() && !acceptableTemplate(t))
        qWarning() << "Map tiles: the tile address is not https (or http on this machine); no tiles are fetched.";
    m_template = acceptableTemplate(t) ? t : QString();
    m_key = key.trimmed();
    m_folder = folder.isEmpty() ? defaultFolder() : folder;
    m_memory.clear();
    m_memoryOrder.clear();
    m_failed.clear();
    if (!m_http) {
        QString caFile;
        try {
            if (SeftaBackend::isInitialized())
                caFile = SeftaBackend::client().config().caFile;
        } catch (const std::exception &) {
        }
        try {
            m_http = std::make_unique<BackendTransport>(caFile);
        } catch (const std::exception &e) {
            qWarning() << "Map tiles: CA file refused, using the system's:" << e.what();
            m_http = std::make_unique<BackendTransport>(QString());
        }
    }
    scanDisk();
}

QString TransportTileSource::tileUrl(int z, int x, int y) const
{
    if (m_template.isEmpty())
        return {};
    QString s = m_template;
    s.replace(QStringLiteral("{s}"), kSubdomains.at(std::abs(x + y) % kSubdomains.size()))
        .replace(QStringLiteral("{z}"), QString::number(z))
        .replace(QStringLiteral("{x}"), QString::number(x))
        .replace(QStringLiteral("{y}"), QString::number(y));
    QUrl url(s);
    QUrlQuery query(url);
    if (!m_key.isEmpty() && !query.hasQueryItem(QStringLiteral("key"))) {
        query.addQueryItem(QStringLiteral("key"), m_key);
        url.setQuery(query);
    }
    return url.toString(QUrl::FullyEncoded);
}

QString TransportTileSource::filePath(int z, int x, int y) const
{
    // Tiles of one template stay apart from another's: a changed setting never shows the old server's tiles.
    const QByteArray tag = QCryptographicHash::hash(m_template.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("%1/%2/%3/%4/%5.png").arg(m_folder, QString::fromLatin1(tag)).arg(z).arg(x).arg(y);
}

std::optional<QImage> TransportTileSource::cached(int z, int x, int y) const
{
    const auto it = m_memory.constFind(key(z, x, y));
    if (it == m_memory.constEnd())
        return std::nullopt;
    return *it;
}

void TransportTileSource::request(int z, int x, int y)
{
    const QString k = key(z, x, y);
    if (!configured() || m_memory.contains(k) || m_pending.contains(k) || m_failed.contains(k))
        return;
    const int n = 1 << z;
    if (z < 0 || z > TransportGeo::nativeMaxZoom || x < 0 || y < 0 || x >= n || y >= n)
        return;
    m_pending.insert(k);
    fetch(z, x, y);
}

QCoro::Task<> TransportTileSource::fetch(int z, int x, int y)
{
    QPointer<TransportTileSource> self(this);
    const QString k = key(z, x, y);
    const QString path = filePath(z, x, y);
    const QString templ = m_template;
    QImage image;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        image.loadFromData(file.readAll(), "PNG");
        file.close();
        if (!image.isNull()) {
            // Touched, so the cache's trimming keeps the tiles in use.
            QFile touch(path);
            if (touch.open(QIODevice::ReadWrite))
                touch.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        }
    }
    if (image.isNull()) {
        ++m_fetches;
        HttpCall call;
        call.url = QUrl(tileUrl(z, x, y));
        call.timeoutMs = 20000;
        call.deadlineMs = 30000;
        call.headers = {{"User-Agent", QStringLiteral("Sefta/%1 (%2)").arg(QCoreApplication::applicationVersion(), applicationId).toUtf8()},
                        {"Accept", "image/png,image/*"}};
        HttpResult result;
        try {
            result = co_await m_http->send(call);
        } catch (const std::exception &e) {
            result.networkError = QString::fromUtf8(e.what());
        }
        if (!self || self->m_template != templ)
            co_return;
        if (result.ok())
            image.loadFromData(result.body);
        if (image.isNull())
            qWarning() << "Map tiles: no tile came:" << result.status << result.networkError << result.body.size() << "bytes";
        if (!image.isNull())
            store(path, result.body);
    }
    m_pending.remove(k);
    if (image.isNull()) {
        m_failed.insert(k);
        co_return;
    }
    m_memory.insert(k, image);
    m_memoryOrder.append(k);
    while (m_memoryOrder.size() > kMemoryTiles)
        m_memory.remove(m_memoryOrder.takeFirst());
    emit tileReady(z, x, y);
}

void TransportTileSource::store(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        qWarning() << "Map tiles: a tile was not kept on disk:" << out.errorString();
        return;
    }
    m_diskBytes += bytes.size();
    if (m_diskBytes > cacheLimitBytes)
        trimDisk();
}

void TransportTileSource::scanDisk()
{
    m_diskBytes = 0;
    QDirIterator it(m_folder, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        m_diskBytes += it.fileInfo().size();
    }
    if (m_diskBytes > cacheLimitBytes)
        trimDisk();
}

void TransportTileSource::trimDisk()
{
    // The least recently used tiles go first, until the cache is at 90 % of its limit.
    QList<QFileInfo> files;
    QDirIterator it(m_folder, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files << it.fileInfo();
    }
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    qint64 total = 0;
    for (const QFileInfo &f : std::as_const(files))
        total += f.size();
    const qint64 target = cacheLimitBytes / 10 * 9;
    for (const QFileInfo &f : std::as_const(files)) {
        if (total <= target)
            break;
        if (QFile::remove(f.absoluteFilePath()))
            total -= f.size();
    }
    m_diskBytes = total;
}

#include "moc_transport_map_tiles.cpp"
