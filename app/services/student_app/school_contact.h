#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// The contact data of a school: what the manager keeps (three numbers and the location, saved through the server) and
// what the students' «حول مدرستنا» page shows (the accounts and the administration numbers, with their call and
// WhatsApp links).
namespace SchoolContact {

inline const QString updateProcedure = QStringLiteral("sefta_manager_update_school_contact");
inline const QString whatsAppPrefix = QStringLiteral("https://wa.me/");

// Digits and "+" only, trimmed.
SEFTA_APP_EXPORT QString cleanPhone(const QString &phone);
// Empty, or at least 10 digits (the "+" not counted).
SEFTA_APP_EXPORT bool validPhone(const QString &cleaned);
// The number for WhatsApp: digits and "+", a leading "+" or "00" dropped, a leading 0 replaced by 964.
SEFTA_APP_EXPORT QString internationalPhone(const QString &phone);

// The manager's form as read from the school record.
struct SEFTA_APP_EXPORT Form
{
    QString schoolName;
    QString accountsPhone;   // ostrelAccountsRegistrationPhone, else accountsPhone
    QString transportPhone;
    QString inquiriesPhone;
    QString location;
    bool operator==(const Form &) const = default;
};
SEFTA_APP_EXPORT Form formOf(const QJsonObject &school, const QString &passedName);

// The school a student's contact page shows: the given id, else the school of the student's record (the record
// itself, else the one record whose studentId names the student); none when it cannot be told.
struct SEFTA_APP_EXPORT Sources
{
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString collection, QString id)> get;
    std::function<QCoro::Task<QList<QJsonObject>>(QString collection, QJsonObject equals)> where;
    std::function<QCoro::Task<>(QString schoolId, Form form)> save;
    static Sources documents();
};
SEFTA_APP_EXPORT QCoro::Task<QString> resolveSchoolId(Sources sources, QString schoolId, QString studentId);

} // namespace SchoolContact
