#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The accounts department's transport fees: the fee of each student who rides, kept in the student's transport
// assignment (ostrelTransportFee, whole Iraqi dinars or a decimal amount). The server stores it only for the
// accounts department of the student's school (and the system administrator), only on an existing assignment and
// only that one field.
class SEFTA_APP_EXPORT TransportFeeService
{
public:
    static inline const QString collection = QStringLiteral("transport_assignments");
    static inline const QString noGrade = QStringLiteral("صف غير محدد");
    static inline const QString noSection = QStringLiteral("بدون شعبة");

    // Stores the fee (procedure sefta_transport_set_fee_v1); errors propagate.
    static QCoro::Task<> setFee(QString studentId, double fee);

    // The typed amount: trimmed, every "," and space removed, parsed as a decimal number of at least 0; none otherwise
    // (Arabic-Indic digits included: they are refused).
    static std::optional<double> parseAmount(const QString &text);
    // A stored fee as a number: a number unchanged, text parsed as a decimal number, anything else 0.
    static double feeNumber(const QJsonValue &value);
    // Above 0: the nearest whole number (halves away from zero) grouped by "," and " د.ع"; else "غير محددة".
    static QString money(const QJsonValue &value);
    // gradeName, else grade, trimmed; "صف غير محدد" when empty. sectionName, else section; "بدون شعبة" when empty.
    static QString gradeOf(const QJsonObject &assignment);
    static QString sectionOf(const QJsonObject &assignment);
    // The assignments whose transportEnabled is the boolean true.
    static QList<QJsonObject> subscribers(const QList<QJsonObject> &assignments);
    // The subscribers by grade, grades in the academic order.
    static QList<QPair<QString, QList<QJsonObject>>> byGrade(const QList<QJsonObject> &assignments);
    // The subscribers of one grade by section: groups and students in plain text order (section, then studentName).
    static QList<QPair<QString, QList<QJsonObject>>> bySection(const QList<QJsonObject> &assignments, const QString &grade);
};
