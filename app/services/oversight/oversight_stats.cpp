/*
 * Groups teachers' assignments into rows by school and subject and works out pass rates from marks
 * records, all in memory. teacherSubjects() makes the rows; sectionIds() collects the sections
 * they cover, and successRate() finds a row's marks again by section id and subject name. That
 * last match relies on the subject having been trimmed when the row was made.
 */
#include "services/oversight/oversight_stats.h"

#include "core/json_values.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace OversightStats {

namespace {

QString trimmed(const QJsonValue &v)
{
    return json::text(v).trimmed();
}

QString firstText(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (const QString t = trimmed(o.value(QLatin1String(key))); !t.isEmpty())
            return t;
    return {};
}

// A mark's text as a decimal number, or none.
std::optional<double> markValue(const QJsonValue &v)
{
    // A JSON number is taken as it is unless it is infinite or NaN; any other kind of value must
    // pass the text pattern below.
    if (v.isDouble())
        return std::isfinite(v.toDouble()) ? std::optional<double>(v.toDouble()) : std::nullopt;
    // Only plain decimals pass: "49.5", "50." and ".5" are numbers, while "1e2", "50%" and "12,5"
    // give none and so stay out of the rate.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString t = trimmed(v);
    if (t.isEmpty() || !decimal.match(t).hasMatch())
        return std::nullopt;
    return t.toDouble();
}

} // namespace

QList<TeacherSubject> teacherSubjects(const QList<QJsonObject> &teachers, const QList<QJsonObject> &grades,
                                      const QHash<QString, QString> &schoolNames, const QStringList &schoolIds)
{
    // Keyed by the document id as stored, so an assignment's gradeId must equal it exactly; of two
    // grade records with one id, the later wins.
    QHash<QString, QJsonObject> gradeById;
    for (const QJsonObject &g : grades)
        gradeById.insert(json::text(g.value(QLatin1String("_documentId"))), g);
    // Assignments' school ids are trimmed before they are looked up here, so the caller must pass
    // trimmed ids; one with outer spaces would match nothing.
    const QSet<QString> wanted(schoolIds.begin(), schoolIds.end());
    QList<TeacherSubject> out;
    for (const QJsonObject &teacher : teachers) {
        const QJsonValue list = teacher.value(QLatin1String("assignments"));
        if (!list.isArray())
            continue;
        QStringList order;
        QHash<QString, QList<QJsonObject>> groups;
        for (const QJsonValue &item : list.toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject a = item.toObject();
            const QString school = trimmed(a.value(QLatin1String("schoolId")));
            if (!wanted.contains(school))
                continue;
            QJsonValue subject = a.value(QLatin1String("subject"));
            // Only an absent or null subject moves on to the next source. A blank text counts as
            // given, and the empty-name check below then drops the assignment.
            if (subject.isUndefined() || subject.isNull())
                subject = gradeById.value(json::text(a.value(QLatin1String("gradeId")))).value(QLatin1String("subject"));
            if (subject.isUndefined() || subject.isNull())
                subject = a.value(QLatin1String("subjectName"));
            const QString name = trimmed(subject);
            if (name.isEmpty())
                continue;
            // The first '|' parts the school id from the subject, so a subject may hold that
            // character itself: "s1|A|B" is read back as school "s1" and subject "A|B".
            const QString key = school + QLatin1Char('|') + name;
            // QHash has no dependable order, so the keys are also listed as they first appear.
            if (!groups.contains(key))
                order << key;
            groups[key] << a;
        }
        QString teacherName = firstText(teacher, {"fullName", "name"});
        if (teacherName.isEmpty())
            teacherName = QStringLiteral("مدرس");
        for (const QString &key : std::as_const(order)) {
            TeacherSubject row;
            row.schoolId = key.section(QLatin1Char('|'), 0, 0);
            row.subject = key.section(QLatin1Char('|'), 1);
            row.teacherId = json::text(teacher.value(QLatin1String("id")));
            if (row.teacherId.isEmpty())
                row.teacherId = json::text(teacher.value(QLatin1String("_documentId")));
            row.teacherName = teacherName;
            row.schoolName = schoolNames.value(row.schoolId);
            if (row.schoolName.isEmpty())
                row.schoolName = QStringLiteral("مدرسة");
            row.assignments = groups.value(key);
            for (const QJsonObject &a : std::as_const(row.assignments)) {
                QString grade = trimmed(a.value(QLatin1String("gradeName")));
                // The name written in the assignment goes before the one in the grade record; with
                // neither, the assignment stays in the row but adds no grade.
                if (grade.isEmpty())
                    grade = firstText(gradeById.value(json::text(a.value(QLatin1String("gradeId")))), {"name", "gradeName"});
                if (!grade.isEmpty() && !row.grades.contains(grade))
                    row.grades << grade;
            }
            std::sort(row.grades.begin(), row.grades.end());
            out << row;
        }
    }
    // Texts are compared by character code, not by locale. Rows equal in all three, such as those
    // of two teachers with the same name, keep the order they were read in.
    std::stable_sort(out.begin(), out.end(), [](const TeacherSubject &a, const TeacherSubject &b) {
        if (a.schoolName != b.schoolName)
            return a.schoolName < b.schoolName;
        if (a.teacherName != b.teacherName)
            return a.teacherName < b.teacherName;
        return a.subject < b.subject;
    });
    return out;
}

QStringList sectionIds(const QList<TeacherSubject> &rows)
{
    QStringList out;
    for (const TeacherSubject &row : rows)
        for (const QJsonObject &a : row.assignments)
            if (const QString id = json::text(a.value(QLatin1String("sectionId"))); !id.isEmpty() && !out.contains(id))
                out << id;
    return out;
}

const QList<Period> &periods()
{
    static const QList<Period> all{{QStringLiteral("f1Month1"), QStringLiteral("الفصل الأول - الشهر الأول")},
                                   {QStringLiteral("f1Month2"), QStringLiteral("الفصل الأول - الشهر الثاني")},
                                   {QStringLiteral("midYear"), QStringLiteral("نصف السنة")},
                                   {QStringLiteral("f2Month1"), QStringLiteral("الفصل الثاني - الشهر الأول")},
                                   {QStringLiteral("f2Month2"), QStringLiteral("الفصل الثاني - الشهر الثاني")},
                                   {QStringLiteral("finalExam"), QStringLiteral("الامتحان النهائي")}};
    return all;
}

QString successRate(const QList<QJsonObject> &marks, const TeacherSubject &row, const QString &periodKey)
{
    QSet<QString> sections;
    for (const QJsonObject &a : row.assignments)
        if (const QString id = json::text(a.value(QLatin1String("sectionId"))); !id.isEmpty())
            sections.insert(id);
    int total = 0;
    int passes = 0;
    for (const QJsonObject &m : marks) {
        // The teacher plays no part in the match, so two teachers who share a section and subject
        // count the same marks.
        if (!sections.contains(json::text(m.value(QLatin1String("sectionId")))) || trimmed(m.value(QLatin1String("subjectName"))) != row.subject)
            continue;
        const QJsonValue values = m.value(QLatin1String("marks"));
        if (!values.isObject())
            continue;
        // A missing or unreadable mark leaves both counters alone, so it does not lower the rate
        // as a zero would.
        const std::optional<double> v = markValue(values.toObject().value(periodKey));
        if (!v)
            continue;
        ++total;
        if (*v >= 50)
            ++passes;
    }
    if (total == 0)
        return QStringLiteral("-");
    // Marks of 50, 49.5 and "80" give 2 passes of 3, or 66.67, shown as "67%".
    return QString::number(static_cast<long long>(std::round(passes * 100.0 / total))) + QLatin1Char('%');
}

} // namespace OversightStats
