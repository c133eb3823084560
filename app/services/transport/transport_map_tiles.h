#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>

class BackendTransport;

// A point on the earth in degrees.
struct SEFTA_APP_EXPORT TransportGeoPoint
{
    double latitude = 0;
    double longitude = 0;
    bool operator==(const TransportGeoPoint &) const = default;
};

// The geometry the transport maps share: reading points out of reply rows, distances, the camera limits and the
// spherical Web Mercator projection (256-pixel tiles).
namespace TransportGeo {
inline constexpr TransportGeoPoint defaultCentre{30.5085, 47.7804};
// The box the map centre stays in.
inline constexpr double boxSouth = 29.0, boxNorth = 37.5, boxWest = 38.5, boxEast = 49.2;
inline constexpr double minZoom = 6, maxZoom = 18, driverMaxZoom = 19;
inline constexpr double earthRadiusMeters = 6378137.0;
inline constexpr int tileSize = 256;
inline constexpr int nativeMaxZoom = 20;

// A value's text (a number as its shortest text, a missing value as ""), parsed as a number; none when it does not
// parse or is not finite.
SEFTA_APP_EXPORT std::optional<double> number(const QJsonValue &value);
// A point when both numbers exist, the latitude within -90..90 and the longitude within -180..180 (ends included).
SEFTA_APP_EXPORT std::optional<TransportGeoPoint> point(const QJsonValue &latitude, const QJsonValue &longitude);
// A student's home in a row: homeLatitude (homeLat when that key is missing) and homeLongitude (homeLng likewise).
SEFTA_APP_EXPORT std::optional<TransportGeoPoint> homePoint(const QJsonObject &row);
// The great-circle distance in metres (haversine on a sphere of earthRadiusMeters).
SEFTA_APP_EXPORT double distanceMeters(const TransportGeoPoint &a, const TransportGeoPoint &b);
// The centre moved into the camera box.
SEFTA_APP_EXPORT TransportGeoPoint clampToBox(const TransportGeoPoint &p);
// World pixel of a point at a zoom (the world is tileSize * 2^zoom pixels wide) and back.
SEFTA_APP_EXPORT QPointF project(const TransportGeoPoint &p, double zoom);
SEFTA_APP_EXPORT TransportGeoPoint unproject(const QPointF &worldPixel, double zoom);
} // namespace TransportGeo

// The tiles of the transport maps: one tile address template for the whole program (a setting, never a built-in
// address or key), fetched over our own HTTP layer, kept in one persistent cache of at most 150 MiB in the program's
// cache folder and in memory. Without a template there are no tiles, and the maps draw a coordinate grid instead.
//
// The template may carry {s} (one of the subdomains a-d), {z}, {x} and {y}; the map-tile key of the settings is
// added as the query parameter "key" when the template has none. Only https addresses are used (plain http only for
// a loopback host, as the local test servers are).
class SEFTA_APP_EXPORT TransportTileSource : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 cacheLimitBytes = 157286400;
    static inline const QString applicationId = QStringLiteral("app.sefta.desktop");

    // The program's one source, set up from the settings at first use.
    static TransportTileSource &shared();
    // Replaces the template and key of the shared source (and its cache folder; empty keeps the default folder).
    static void configure(const QString &urlTemplate, const QString &key, const QString &cacheFolder = {});

    bool configured() const { return !m_template.isEmpty(); }
    // The address of one tile, or an empty text without a usable template.
    QString tileUrl(int z, int x, int y) const;
    // A tile from memory when it is there (none otherwise; nothing is fetched).
    std::optional<QImage> cached(int z, int x, int y) const;
    // Starts fetching a tile not in memory (from the disk cache, else the network); tileReady follows on success.
    // A tile that failed stays blank and is not asked for again by this run.
    void request(int z, int x, int y);
    // Whole-cache size on disk, as this run counts it.
    qint64 diskBytes() const { return m_diskBytes; }
    QString cacheFolder() const { return m_folder; }
    int fetchesStarted() const { return m_fetches; }

    // Every absolute address the template gives must be http(s) with a host; http only for a loopback host.
    static bool acceptableTemplate(const QString &urlTemplate);

signals:
    void tileReady(int z, int x, int y);

private:
    TransportTileSource();
    ~TransportTileSource() override;
    static QString key(int z, int x, int y) { return QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y); }
    QString filePath(int z, int x, int y) const;
    QCoro::Task<> fetch(int z, int x, int y);
    void store(const QString &path, const QByteArray &bytes);
    void scanDisk();
    void trimDisk();
    void setUp(const QString &urlTemplate, const QString &key, const QString &folder);

    QString m_template;
    QString m_key;
    QString m_folder;
    qint64 m_diskBytes = 0;
    int m_fetches = 0;
    std::unique_ptr<BackendTransport> m_http;
    QHash<QString, QImage> m_memory;
    QList<QString> m_memoryOrder;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
};
