#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The annual plans teachers delivered for a set of schools: their typed annual plans and their annual plan files,
// in one list, newest first; and the rules that say whether a stored plan is a teacher's and whether a plan file
// covers one teaching assignment. Static operations only.
class SEFTA_APP_EXPORT PlanSubmissionReceipts
{
public:
    static inline const QString annualPlans = QStringLiteral("teacher_annual_plans");
    static inline const QString planFiles = QStringLiteral("teacher_annual_plan_files");

    // The typed annual plans and the annual plan files (planType missing or "annual") of the schools, newest first
    // (createdAt, else the store's creation time, else 1970). No school: none, without a request.
    static QCoro::Task<QList<QJsonObject>> loadAnnual(QStringList schoolIds);
    // A plan-file row as a receipt: _filePlan true, teacherId from ownerId (else teacherId), subjectName from
    // subject (else subjectName), details "خطة مرفقة: " + the file name (else "ملف").
    static QJsonObject file(const QJsonObject &row);
    static std::optional<QDateTime> date(const QJsonValue &value);
    // Trimmed, lower case, alif forms to plain alif, alif maqsura to ya, white space runs one blank.
    static QString norm(const QJsonValue &value);
    // The plan's sender (teacherId, else ownerId) is one of the teacher's ids (uid, _documentId, teacherId).
    static bool belongsToTeacher(const QJsonObject &plan, const QJsonObject &teacher);
    // Whether a live plan file with a file covers the assignment: same school (exactly), same subject (normalised,
    // both present), and each of grade id, grade name, section id and section name the file names agrees.
    static bool matches(const QJsonObject &assignment, const QJsonObject &plan);
    // Newest first by createdAt, else _createdAt (stable for equal times).
    static void sortNewestFirst(QList<QJsonObject> &receipts);
};
