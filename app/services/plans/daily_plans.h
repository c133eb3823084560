#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// Teachers' daily plans (lesson entries of entry type "dailyPlan" in lesson_plans) and the committee switch that
// opens them to a teacher for one school (one "dailyPlanAccess" committee message per school and teacher). The
// server keeps a daily plan to its own teacher, one of its assignments and a school whose access is on; the
// switch goes through a committee procedure that checks the committee's school and the teacher's link to it.
class SEFTA_APP_EXPORT DailyPlanService
{
public:
    static inline const QString collection = QStringLiteral("lesson_plans");
    static inline const QString entryType = QStringLiteral("dailyPlan");

    // --- Pure rules -------------------------------------------------------------------------------------------------

    // subject, else subjectName, else "مادة" (trimmed).
    static QString subjectOf(const QJsonObject &assignment);
    // Whether daily plans are open for the school: the last dailyPlanAccess message of the school decides, and only
    // the boolean true opens (none: closed).
    static bool accessOpen(const QList<QJsonObject> &messages, const QString &schoolId);
    // The stored record of a daily plan (field order as stored; planDate the UTC form of the picked moment).
    static QJsonObject planDocument(const QJsonObject &profile, const QString &teacherUid, const QString &schoolId,
                                    const QString &schoolName, const QJsonObject &assignment, const QString &title,
                                    const QString &details, const QDateTime &planDate, const QString &now);
    // Daily plans among lesson entries: entryType "dailyPlan" and, when schoolIds is not empty, a schoolId among
    // them. No school ids keeps none when `noSchoolsKeepsNone` (the monitor's rule), else every school.
    static QList<QJsonObject> dailyPlansOf(const QList<QJsonObject> &entries, const QStringList &schoolIds, bool noSchoolsKeepsNone);
    // Newest first by the date of `field`, else of `fallbackField` (when given), a missing or unreadable date counting
    // as 1 January 1970; equal dates keep their order.
    static void sortNewestFirst(QList<QJsonObject> &plans, const QString &field, const QString &fallbackField = {});
    // dd/MM/yyyy of the local day of a stored date, "-" when missing or unreadable.
    static QString dayText(const QJsonValue &value);
    // The non-blank ones of the parts joined by " • " ("شعبة " + the section name when that is not blank).
    static QString classLine(const QStringList &leading, const QString &gradeName, const QString &sectionName);

    // --- Backend ----------------------------------------------------------------------------------------------------

    // Sends a daily plan: refuses blank details ("اكتب تفاصيل الخطة اليومية أولاً.") and a signed-out user; answers
    // the new document id. Each call writes a new document.
    static QCoro::Task<QString> submit(QJsonObject profile, QString schoolId, QString schoolName, QJsonObject assignment,
                                       QString title, QString details, QDateTime planDate);
    // Live: whether the signed-in teacher's daily plans are open for the school.
    static LiveStream<bool> accessStream(QString teacherUid, QString schoolId);
    // Live: the teacher's own daily plans of the school, newest planDate first.
    static LiveStream<QList<QJsonObject>> teacherHistory(QString teacherUid, QString schoolId);
    // Live: the daily plans of one school, newest createdAt first.
    static LiveStream<QList<QJsonObject>> schoolPlans(QString schoolId);
    // The committee switches a teacher's access for one of its schools; answers the stored access document.
    static QCoro::Task<QJsonObject> setAccess(QString schoolId, QString schoolName, QJsonObject teacher, bool enabled);
    // The daily plans of the schools (the monitor's view), optionally of one of them only, newest planDate (else
    // createdAt) first.
    static QCoro::Task<QList<QJsonObject>> plansOfSchools(QStringList schoolIds, QString onlySchoolId = {});
};
