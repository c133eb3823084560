#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// The school statement as the accounts page asks for it: a grade (or all of them) and a period (the full statement,
// one day by payment date, or a range of dates and times by the time payments were recorded), turned into the
// statement's arguments.
struct SEFTA_APP_EXPORT TuitionStatementChoices
{
    static inline const QString allGrades = QStringLiteral("__all_grades__");
    QString grade = allGrades;
    QString periodType = QStringLiteral("all");   // all, day, range
    QDate day, fromDate, toDate;
    QTime fromTime = QTime(0, 0);
    QTime toTime = QTime(23, 59);

    static TuitionStatementChoices defaults(const QDate &today);
};

struct SEFTA_APP_EXPORT TuitionStatementRequest
{
    static inline const QString noStudentsInGrade = QStringLiteral("لا يوجد طلبة ضمن المرحلة المحددة");
    static inline const QString endBeforeStart = QStringLiteral("وقت نهاية الفترة يجب أن يكون بعد وقت البداية");

    bool byCreationTime = false;
    std::optional<QDateTime> from, to;
    QString gradeLabel, periodLabel;
    QList<QJsonObject> students;
    QString refusal;   // not empty: nothing is printed, this is shown

    // The grade of a student here: gradeName, else grade, else "صف غير محدد", trimmed ("صف غير محدد" when blank).
    static QString gradeOf(const QJsonObject &student);
    // The distinct grades of the students, in the one grade order.
    static QStringList gradeChoices(const QList<QJsonObject> &students);
    static TuitionStatementRequest make(const TuitionStatementChoices &choices, const QList<QJsonObject> &students);
};
