#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The period of a typed plan file: from the first day of the from-month of the year to the last day of the
// from-month (a single month) or of the to-month, in the next year when the to-month comes before the from-month
// (September to June ends in June of the following year).
struct SEFTA_APP_EXPORT SchoolPlanPeriod
{
    QDate start;
    QDate end;

    static SchoolPlanPeriod of(int year, int fromMonth, int toMonth, bool singleMonth);
};

// A teacher's plan sent to the school's committee as a file: the file goes to the school-file service (kind "plan")
// and the plan-file row is written by the server's procedure, which checks the teacher's school and subject, that
// the file is the teacher's own upload for that school, and the committee's plan-sending window.
class SEFTA_APP_EXPORT PlanFileService
{
public:
    static inline const QString failedMessage = QStringLiteral("تعذر رفع الخطة. تحقق من الاتصال وموعد قفل الخطط ثم أعد المحاولة.");

    // The teacher's subjects in the school (subject, else subjectName), blanks dropped, first-seen order.
    static QStringList subjectsOf(const QJsonObject &teacher, const QString &schoolId);
    // "yyyy-MM-dd" of a date.
    static QString day(QDate date);
    // The row data the procedure receives (written plans with their period, PDF plans without one).
    static QJsonObject rowData(const QString &schoolId, const QString &subject, const QString &planType, const QString &planSource,
                               const QString &fileKey, const QString &fileName, const SchoolPlanPeriod &period);
    // The stored name of a typed plan: "plan_" + plan type + ".txt".
    static QString writtenFileName(const QString &planType);

    static QCoro::Task<QJsonObject> upload(QByteArray bytes, QString fileName, QString schoolId);
    static QCoro::Task<> write(QString documentId, QJsonObject data);
};
