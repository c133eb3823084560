#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// What the owners' read-only accounts (founders) and the monitors see of a group's money: the tuition summary of
// their schools and the log of deleted student payments. Pure functions of the records read.
namespace FinancialOversight {

// A school record's shown name: name, else schoolName, else "مدرسة".
SEFTA_APP_EXPORT QString schoolName(const QJsonObject &school);

struct SchoolSummary {
    QString id;
    QString name;
    int students = 0;
    double fees = 0;
    double paid = 0;
    double remaining = 0;  // fees − paid over the school's students, never below 0
};

struct Summary {
    double fees = 0;
    double paid = 0;
    double remaining = 0;
    int completed = 0;  // students with a fee above 0 who paid at least all of it
    int waiting = 0;    // every other student (no fee included)
    QList<SchoolSummary> schools;  // in the order of the school records given
};

// The summary over the school records (with _documentId) of the students given. A student belongs to a school by
// the accounts folder's rules (ids first, then the school's name); one who belongs to two schools counts in both.
SEFTA_APP_EXPORT Summary summarise(const QList<QJsonObject> &schools, const QList<QJsonObject> &students);

// One card of the deleted-payments log, its texts ready to show.
struct DeletedPayment {
    QDateTime deletedAt;  // local time; 1970-01-01 00:00 when unreadable
    QString student;      // studentName, else "طالب"
    QString amount;       // whole dinars with thousands separators, followed by " د.ع"
    QString school;       // schoolName, else "مدرسة"
    QString gradeSection; // the non-empty ones of grade and section joined by " - " (empty: no line)
    QString description;  // description, else the older note (empty: no line)
    QString deletedBy;    // deletedByName, else deletedByUid, else "غير معروف"
    QString when;         // "yyyy/MM/dd - HH:mm"
};

// The amount as the log shows it: a number, or text holding one, to the nearest whole number (halves away from
// zero) with "," between groups of three digits; anything else 0.
SEFTA_APP_EXPORT QString auditMoney(const QJsonValue &value);

// The deletion records of the given schools, newest first (unreadable dates last).
SEFTA_APP_EXPORT QList<DeletedPayment> deletedPayments(const QList<QJsonObject> &records, const QStringList &schoolIds);

} // namespace FinancialOversight
