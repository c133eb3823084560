/*
 * Turns the choices of a statement form into the arguments of a tuition statement. The grade list
 * offered and the filter in make() both go through gradeOf(), so a picked entry matches the same
 * students it was built from. make() filters students first, then resolves the period, and stops
 * at the first refusal. A caller must look at refusal before anything else, because a refused
 * request can already hold students and a grade label.
 */
#include "services/tuition/tuition_statement_request.h"

#include "core/json_values.h"
#include "services/students/academic_grade_order.h"

#include <algorithm>

TuitionStatementChoices TuitionStatementChoices::defaults(const QDate &today)
{
    TuitionStatementChoices c;
    c.day = c.fromDate = c.toDate = today;
    return c;
}

QString TuitionStatementRequest::gradeOf(const QJsonObject &student)
{
    // Only a missing or null gradeName gives way to grade. A gradeName of blanks is kept, trims to
    // nothing and yields the placeholder.
    QJsonValue g = student.value(QLatin1String("gradeName"));
    if (g.isUndefined() || g.isNull())
        g = student.value(QLatin1String("grade"));
    const QString t = (g.isUndefined() || g.isNull()) ? QString() : json::text(g).trimmed();
    return t.isEmpty() ? QStringLiteral("صف غير محدد") : t;
}

QStringList TuitionStatementRequest::gradeChoices(const QList<QJsonObject> &students)
{
    QStringList out;
    for (const QJsonObject &s : students) {
        const QString g = gradeOf(s);
        if (!out.contains(g))
            out << g;
    }
    std::stable_sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return out;
}

TuitionStatementRequest TuitionStatementRequest::make(const TuitionStatementChoices &c, const QList<QJsonObject> &students)
{
    TuitionStatementRequest r;
    const bool all = c.grade == TuitionStatementChoices::allGrades;
    for (const QJsonObject &s : students)
        if (all || gradeOf(s) == c.grade)
            r.students << s;
    if (r.students.isEmpty()) {
        r.refusal = noStudentsInGrade;
        return r;
    }
    r.gradeLabel = all ? QStringLiteral("كل المراحل") : c.grade;
    const QString dayFormat = QStringLiteral("yyyy/MM/dd");
    // The bounds stay unset for any period type other than day and range.
    if (c.periodType == QLatin1String("day")) {
        r.from = QDateTime(c.day, QTime(0, 0, 0, 0));
        r.to = QDateTime(c.day, QTime(23, 59, 59, 999));
        r.periodLabel = QStringLiteral("يوم ") + c.day.toString(dayFormat);
    } else if (c.periodType == QLatin1String("range")) {
        const QDateTime start(c.fromDate, QTime(c.fromTime.hour(), c.fromTime.minute(), 0, 0));
        // The end covers its whole minute: 08:00 to 08:00 on one date spans 08:00:00.000 to
        // 08:00:59.999, so it is accepted.
        const QDateTime end(c.toDate, QTime(c.toTime.hour(), c.toTime.minute(), 59, 999));
        if (end < start) {
            r.refusal = endBeforeStart;
            return r;
        }
        r.from = start;
        r.to = end;
        r.byCreationTime = true;
        const QString format = QStringLiteral("yyyy/MM/dd HH:mm");
        r.periodLabel = QStringLiteral("من ") + start.toString(format) + QStringLiteral(" إلى ") + end.toString(format);
    } else {
        r.periodLabel = QStringLiteral("كشف كامل للحسابات");
    }
    return r;
}
