#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_map_tiles.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class TransportMapView;
class TransportPinMarker;

// The student's home on a map: a tap moves the pin, "اختيار الموقع المحدد من الخريطة" closes the page with the
// pinned point, "تحديد موقعي الحالي" takes the device's position and closes with it. Leaving by the back control
// answers nothing. The answer is a QPointF (x: latitude, y: longitude).
class SEFTA_APP_EXPORT StudentHomeLocationPicker : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("تحديد موقع بيتي");
    static inline const QString gpsOff = QStringLiteral("فعّل خدمة الموقع GPS أولًا.");
    static inline const QString permissionNeeded = QStringLiteral("اسمح للتطبيق بالوصول إلى الموقع ثم حاول مرة ثانية.");
    static inline const QString tooSlow = QStringLiteral("تعذر تحديد الموقع بسرعة. تأكد أن Safari مسموح له بالموقع ثم حاول مرة ثانية.");
    static constexpr int fixTimeoutMs = 15000;

    explicit StudentHomeLocationPicker(TransportGeoPoint initial, QWidget *parent = nullptr);

    TransportGeoPoint selected() const { return m_selected; }
    bool locating() const { return m_locating; }
    TransportMapView *map() const { return m_map; }
    void select(TransportGeoPoint point);
    void confirm();
    QCoro::Task<> selectCurrentLocation();
    // How the page closes with a point (the navigator's pop by default; tests see the answer here).
    std::function<void(TransportGeoPoint)> onChosen;

private:
    void close(TransportGeoPoint point);
    void showLocating();

    TransportGeoPoint m_selected;
    bool m_locating = false;
    bool m_closed = false;
    TransportMapView *m_map = nullptr;
    TransportPinMarker *m_pin = nullptr;
    QPushButton *m_current = nullptr;
};
