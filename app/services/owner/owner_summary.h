#pragma once

#include "core/sefta_export.h"
#include "services/oversight/financial_oversight.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The accounts department's tuition position over its schools: per student the fee, the amount received and the
// amount still open, read from the many spellings older records use, the received amount backed by the student's
// recorded payments; per school and over all schools the sums and the counts of students paid in full and waiting.
namespace OwnerSummary {

// A school record's id (its _documentId, trimmed) and its name for matching: name, else schoolName, else title.
SEFTA_APP_EXPORT QString schoolId(const QJsonObject &school);
SEFTA_APP_EXPORT QString schoolMatchName(const QJsonObject &school);

// The school name a student record states: the first non-blank of schoolName, school_name, currentSchoolName and
// school (a map gives its name, else schoolName); empty when none.
SEFTA_APP_EXPORT QString schoolNameFromStudent(const QJsonObject &student);

// Whether a student belongs to a school: by its school id keys, its id lists, its school map's id, and only when
// none of these names the school, by the same school name.
SEFTA_APP_EXPORT bool studentBelongsToSchool(const QJsonObject &student, const QJsonObject &school);

// The first value above or below 0 (by the stored-number rule) among the keys, in order; 0 when none.
SEFTA_APP_EXPORT double firstAmount(const QJsonObject &record, const QStringList &keys);

// One payment record's amount: amount, else paidAmount, else paymentAmount, else value.
SEFTA_APP_EXPORT double paymentAmount(const QJsonObject &payment);

struct StudentFigures {
    double fee = 0;
    double paid = 0;
    double remaining = 0;
    bool completed = false;  // a fee above 0 and nothing left
};

// A student's figures, given the sum of the student's recorded payments.
SEFTA_APP_EXPORT StudentFigures studentFigures(const QJsonObject &student, double paymentsSum);

// The summary of the schools (records with _documentId, in the order to show) over the students (records with
// _documentId) and the payment sums by student id. A student of two of the schools counts in both.
SEFTA_APP_EXPORT FinancialOversight::Summary summarise(const QList<QJsonObject> &schools, const QList<QJsonObject> &students,
                                                       const QHash<QString, double> &paymentsByStudent);

// The payment sums of the given payment records, by studentId, less what was given back of them: the refund records
// whose paymentId names one of these payments (by _documentId). A refunded amount is no longer received, as the
// student's own paid amount says after the refund; a sum does not go below 0.
SEFTA_APP_EXPORT QHash<QString, double> paymentSums(const QList<QJsonObject> &payments, const QList<QJsonObject> &refunds = {});

// The ids of the school records, trimmed, blank ones and repeats left out, in order.
SEFTA_APP_EXPORT QStringList schoolIds(const QList<QJsonObject> &schools);

struct Loaded {
    FinancialOversight::Summary summary;
    // The payments could not be read: the received amounts are the students' stored ones only. Said on the page.
    QString paymentsError;
};

// Reads the students of the schools (the server answers only those of the caller's schools), their payments and the
// refunds of those payments, then sums them up. Fails only when the students cannot be read; when the refunds
// cannot be read, the received amounts are the students' stored ones, as when the payments cannot.
SEFTA_APP_EXPORT QCoro::Task<Loaded> load(QList<QJsonObject> schools);

// The number of students of each school by school id, one query per school in turn.
SEFTA_APP_EXPORT QCoro::Task<QHash<QString, int>> studentCounts(QList<QJsonObject> schools);

} // namespace OwnerSummary
