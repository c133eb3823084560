#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_location.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

// The driver's live position while a trip runs: the location service and permission, a first fix, then the stream
// (a new position every 10 metres), sent so that at most one send is in flight and only the newest waiting position
// goes next. The driver's home page shows its state and messages.
class SEFTA_APP_EXPORT DriverLocationSharing : public QObject
{
    Q_OBJECT
public:
    static constexpr int firstFixTimeoutMs = 12000;
    static constexpr double distanceFilterMeters = 10;
    static inline const QString gpsOff = QStringLiteral("فعّل خدمة الموقع GPS أولًا.");
    static inline const QString permissionNeeded =
        QStringLiteral("يجب السماح للتطبيق بالوصول إلى الموقع حتى يتمكن المتعهد من متابعة السائق.");
    static inline const QString alreadySharing = QStringLiteral("مشاركة الموقع مفعّلة حاليًا.");
    static inline const QString startFailed = QStringLiteral("تعذر تشغيل مشاركة الموقع: ");
    static inline const QString sendFailed = QStringLiteral("تعذّر إرسال الموقع. تحقق من الإنترنت وأعد تشغيل الموقع.");
    static inline const QString stopped = QStringLiteral("تم إيقاف مشاركة الموقع.");
    static inline const QString noFix = QStringLiteral("لم يتم تحديد الموقع خلال 12 ثانية");

    DriverLocationSharing(QString contractorId, QString driverId, QString schoolId, QObject *parent = nullptr);
    ~DriverLocationSharing() override;

    // Short messages for the page's message bar; a change of any state below.
    std::function<void(const QString &)> onMessage;
    std::function<void()> onChanged;

    bool sharing() const { return m_sharing; }
    bool starting() const { return m_starting; }
    QString tripType() const { return m_tripType; }
    std::optional<QString> error() const { return m_error; }
    std::optional<SeftaPosition> position() const { return m_position; }
    // "تعذّر تحديث الموقع" while an error is set, "الموقع مباشر" while sharing, else "التتبع متوقف".
    QString badgeText() const;

    // The location service is on and permission granted (asked once when denied); false with its message otherwise.
    QCoro::Task<bool> ensurePermission();
    // Whether permission is already granted, without asking.
    bool permissionGranted();
    QCoro::Task<> start(QString tripType);
    // Sharing off, the pending position dropped, the running send awaited, the stream stopped, the backend told
    // (its failure ignored), the trip type cleared and "تم إيقاف مشاركة الموقع." shown. The last position and the
    // error stay.
    QCoro::Task<> stop();
    // Sharing off and the stream stopped without telling the backend (the page closes, or a cancelled trip that
    // tells the backend itself).
    QCoro::Task<> halt();

    // The newest position to send; starts the send loop when none runs.
    void queue(const SeftaPosition &position);
    bool flushing() const { return m_flushing; }

private:
    QCoro::Task<> publish(SeftaPosition position);
    QCoro::Task<> flush();
    void changed();
    void say(const QString &text);

    QString m_contractorId, m_driverId, m_schoolId;
    bool m_sharing = false;
    bool m_starting = false;
    bool m_flushing = false;
    bool m_subscribed = false;
    QString m_tripType;
    std::optional<QString> m_error;
    std::optional<SeftaPosition> m_position;
    std::optional<SeftaPosition> m_pending;
    QMetaObject::Connection m_stream;
};
