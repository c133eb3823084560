#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_map_tiles.h"
#include "services/transport/transport_services.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QCheckBox;
class TransportMapView;
class QVBoxLayout;

// One timed event or note of a day in the student's trip log.
struct SEFTA_APP_EXPORT TransportHistoryEvent
{
    QString label;
    QString time;   // "HH:mm" in local time, or the raw text when it is not a time; empty for notes
    bool note = false;
};

// The student's (and family's) transport page: the line's driver and vehicle, today's trip, the push switch, the
// home point, the fee and the trip log; reloaded every 5 seconds while open.
class SEFTA_APP_EXPORT StudentTransportPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("النقل المدرسي");
    static inline const QString loadFailed = QStringLiteral("تعذر تحميل بيانات خط النقل. يمكنك السحب للأسفل لإعادة المحاولة.");
    static inline const QString noHistory = QStringLiteral("لا يوجد سجل رحلات حتى الآن.");
    static constexpr int periodMs = 5000;

    explicit StudentTransportPage(QJsonObject profile, QWidget *parent = nullptr);

    QString studentId() const;
    QString studentName() const;
    QString schoolId() const;
    bool isRegistered() const;
    QString phaseText() const;
    bool canShowLiveBus() const;
    QString adminPhone() const;
    std::optional<double> transportFee() const { return m_fee; }
    bool pushEnabled() const { return m_pushEnabled; }
    bool loading() const { return m_loading; }

    QCoro::Task<> load(bool silent = false);
    QCoro::Task<> setPushEnabled(bool enabled);
    // The bus's point and the home's point of the line, when valid.
    std::optional<TransportGeoPoint> driverPoint() const;
    std::optional<TransportGeoPoint> homePoint() const;
    // The home picker, then the save and a reload. `picked` replaces the picker (tests); none: the picker page.
    QCoro::Task<> chooseHomeLocation(std::optional<std::optional<TransportGeoPoint>> picked = std::nullopt);
    // The live bus map while it is shown (it lives through the page's redraws).
    TransportMapView *busMap() const { return m_map; }

    static QString phaseTextOf(const QJsonValue &phase);
    // The fee of an assignment record for this school: only while transportEnabled is true; a number or its text.
    static std::optional<double> feeOf(const std::optional<QJsonObject> &assignment, const QString &schoolId);
    // Rounded (halves away from zero), grouped by "," with " د.ع".
    static QString feeText(double fee);
    // The day keys of the rows, newest first ("بدون تاريخ" for rows without a date, above all others).
    static QStringList historyDays(const TransportRows &rows);
    static QString displayDate(const QString &key);
    static QString timeText(const QString &raw);
    static QList<TransportHistoryEvent> dayEvents(const TransportRows &rowsOfDay);
    QStringList shownTexts() const;

private:
    void rebuild();
    QCoro::Task<> loadFee();

    QJsonObject m_profile;
    std::optional<QJsonObject> m_info;
    QJsonObject m_status;
    TransportRows m_history;
    bool m_loading = true;
    bool m_loadBusy = false;
    bool m_pushEnabled = true;
    std::optional<double> m_fee;
    QTimer m_timer;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QCheckBox *m_pushSwitch = nullptr;
    TransportMapView *m_map = nullptr;
    void updateBusMap();
};
