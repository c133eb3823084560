#pragma once

#include "core/sefta_export.h"
#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_map_tiles.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QVBoxLayout;
class SeftaModal;
class TransportMapView;

// The contractor's drivers on a map: every three seconds the fresh positions of the drivers of all the contractor's
// schools; either all drivers that sent one, or one chosen driver with the homes of that driver's students.
class SEFTA_APP_EXPORT ContractorDriverTrackingPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("متابعة السواق على الخريطة");
    static inline const QString noDrivers = QStringLiteral("لا يوجد سائقون مضافون حتى الآن.");
    static inline const QString refreshFailed = QStringLiteral("تعذر تحديث مواقع السواق، أعد المحاولة");
    static inline const QString noFreshNotice =
        QStringLiteral("لا يوجد موقع حديث لرحلة فعّالة. إذا السائق بدأ الرحلة، يتأكد من تفعيل الموقع وصلاحيات التطبيق والإنترنت.");
    static constexpr int periodMs = 3000;

    ContractorDriverTrackingPage(QString contractorId, QString schoolId, QStringList linkedSchoolIds, QWidget *parent = nullptr);

    // The page's school, then the linked ones; empty ids dropped, each once.
    QStringList schools() const;
    // A map point of a location row: only a fresh row with coordinates in range.
    static std::optional<TransportGeoPoint> pointFrom(const QJsonObject &row, std::optional<qint64> nowMicros = std::nullopt);
    static QString tripLabel(const QString &tripType);
    // updatedAt in local time as yyyy/MM/dd HH:mm:ss; the raw text when it does not parse; "غير معروف" when empty.
    static QString lastUpdate(const QJsonObject &row);
    // "موقع حديث: " + distinct drivers with a fresh row + " / " + drivers.
    QString badgeText() const;

    QCoro::Task<> refreshLocations(bool moveMap = false);
    QCoro::Task<> loadSelectedDriverStudents();
    void chooseDriver(const QString &driverId);
    void setShowAll(bool on);
    SeftaModal *openDetails();

    const TransportRows &drivers() const { return m_drivers; }
    const TransportRows &locations() const { return m_locations; }
    const TransportRows &students() const { return m_students; }
    QString selectedDriverId() const { return m_selected; }
    bool showAll() const { return m_showAll; }
    std::optional<QString> errorText() const { return m_error; }
    bool polling() const { return m_timer.isActive(); }
    bool driversLoaded() const { return m_driversLoaded; }
    TransportMapView *map() const { return m_map; }
    QString stateText() const { return m_state; }
    // The names of the markers on the map, in order.
    QStringList markerNames() const;

signals:
    void rebuilt();

private:
    QCoro::Task<> loadInitial();
    QCoro::Task<> loadStudentsQuietly();
    void rebuild();
    void rebuildMarkers();
    std::optional<QJsonObject> selectedDriver() const;
    std::optional<QJsonObject> selectedLocation() const;
    void centreLater(TransportGeoPoint point, double zoom);

    QString m_contractorId, m_schoolId;
    QStringList m_linked;
    TransportRows m_drivers, m_locations, m_students;
    bool m_driversLoaded = false;
    QString m_selected;
    bool m_showAll = true;
    std::optional<QString> m_error;
    bool m_refreshing = false;
    bool m_loadingStudents = false;
    QTimer m_timer;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    TransportMapView *m_map = nullptr;
    QString m_state;
};
