#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_services.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <functional>

// The transport pushes to a student's family (push only, no notice document) and the family's switch for them. The
// driver's page sends; the server answers the student's account only to the student's own driver.
class SEFTA_APP_EXPORT TransportPushService
{
public:
    static inline const QString title = QStringLiteral("Sefta");
    static inline const QString noAccount = QStringLiteral("لم يتم العثور على حساب الطالب المرتبط");

    // The push body's data of one event: type "transport", the event, the student, the school and a new event id
    // ("transport_" + event + "_" + student + "_" + microseconds).
    static QJsonObject data(const QString &event, const QString &studentId, const QString &schoolId);

    // Sends one push; never fails (every problem is a log line).
    static QCoro::Task<> sendToStudent(QString driverId, QString event, QString message, QString schoolId, QString studentId);
    // sendToStudent for every row that passes the filter and has a student id, one after the other, with the row's
    // own school when it names one.
    static QCoro::Task<> sendToStudents(QString driverId, QString event, QString message, QString schoolId, TransportRows rows,
                                        std::function<bool(const QJsonObject &)> filter);

    // The switch as the student's page shows it: off when the student's account or record says false.
    static QCoro::Task<bool> notificationsEnabled(QString studentId);
    // Writes the switch to the student's own account; fails with noAccount when the student has none.
    static QCoro::Task<> setNotificationsEnabled(bool enabled, QString studentId);
};
