/*
 * Builds the subject-and-teacher pairs that can fill a section's lessons, out of the assignments
 * inside teacher records, and converts such pairs to and from JSON. In gather each assignment
 * passes a row of filters, gets its teacher's name from bestTeacherName, and is merged by id
 * before the final sort. Both bestTeacherName and fromMap clean names through cleanTeacherName, so
 * gathered and stored choices follow the same naming rule and can be compared.
 */
#include "services/timetables/schedule_assignment_choice.h"

#include "core/json_values.h"

#include <QHash>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>

QJsonObject ScheduleAssignmentChoice::toMap() const
{
    return {{QStringLiteral("subjectId"), subjectId},
            {QStringLiteral("subject"), subject},
            {QStringLiteral("teacherId"), teacherId},
            {QStringLiteral("teacherName"), teacherName}};
}

// The ids and the subject are taken as stored, since id() is built from them and any change would
// make a different choice; only the teacher's name is altered.
ScheduleAssignmentChoice ScheduleAssignmentChoice::fromMap(const QJsonObject &map)
{
    return {json::text(map.value(QStringLiteral("subjectId"))), json::text(map.value(QStringLiteral("subject"))),
            json::text(map.value(QStringLiteral("teacherId"))),
            ScheduleChoices::cleanTeacherName(json::text(map.value(QStringLiteral("teacherName"))))};
}

QString ScheduleAssignmentChoice::label() const
{
    return subject + QStringLiteral(" — أ. ") + teacherName;
}

QString ScheduleChoices::cleanTeacherName(const QString &text)
{
    static const QStringList words{QStringLiteral("الأستاذ"), QStringLiteral("الاستاذ"), QStringLiteral("أستاذ"),
                                   QStringLiteral("استاذ"), QStringLiteral("استاد")};
    QString name = text.trimmed();
    // Titles can be stacked, so the search starts over after each removal: "الأستاذ أ. علي"
    // becomes "أ. علي" and then "علي". Every removal shortens the name, which guarantees an end.
    for (;;) {
        bool removed = false;
        for (const QString &w : words) {
            if (name.startsWith(w)) {
                name = name.mid(w.size()).trimmed();
                removed = true;
                break;
            }
        }
        // These are the letter alef with hamza (U+0623) and without it (U+0627). The following
        // character decides: in "أحمد" it is a letter, so the name stays whole. The size test
        // protects the read of the second character.
        if (!removed && name.size() >= 2 && (name.at(0) == QChar(0x0623) || name.at(0) == QChar(0x0627))) {
            const QChar next = name.at(1);
            if (next == QLatin1Char('.') || next.isSpace()) {
                name = name.mid(next == QLatin1Char('.') ? 2 : 1).trimmed();
                removed = true;
            }
        }
        if (!removed)
            return name;
    }
}

QString ScheduleChoices::bestTeacherName(const QJsonObject &teacher)
{
    QStringList names;
    for (const char *key : {"fullName", "name", "displayName"}) {
        const QString n = cleanTeacherName(json::text(teacher.value(QLatin1String(key))));
        if (!n.isEmpty() && !names.contains(n))
            names << n;
    }
    QString best;
    for (const QString &n : names)
        if (n.size() > best.size())
            best = n;
    return best.isEmpty() ? noName : best;
}

QList<ScheduleAssignmentChoice> ScheduleChoices::gather(const QList<QJsonObject> &teachers, const QString &schoolId,
                                                        const QString &gradeName, const QString &sectionId,
                                                        const QString &sectionLabel)
{
    const QString school = schoolId.trimmed();
    QList<ScheduleAssignmentChoice> ordered;
    // Maps a choice's id to its position in `ordered`. The positions hold only while the list
    // grows at its end, so the sort must wait until all teachers are done.
    QHash<QString, qsizetype> at;
    for (const QJsonObject &teacher : teachers) {
        QStringList schools;
        const QString own = json::text(teacher.value(QStringLiteral("schoolId"))).trimmed();
        if (!own.isEmpty())
            schools << own;
        // The single school and the list are pooled. If both are empty the teacher has no recorded
        // school, and the membership test further down lets the assignment through.
        for (const QJsonValue &v : teacher.value(QStringLiteral("schoolIds")).toArray()) {
            const QString s = json::text(v).trimmed();
            if (!s.isEmpty())
                schools << s;
        }
        if (!teacher.value(QStringLiteral("assignments")).isArray())
            continue;
        QString teacherId = json::text(teacher.value(QStringLiteral("_documentId")));
        if (teacherId.isEmpty())
            teacherId = json::text(teacher.value(QStringLiteral("id")));
        const QString teacherName = bestTeacherName(teacher);
        for (const QJsonValue &v : teacher.value(QStringLiteral("assignments")).toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject a = v.toObject();
            // School ids are compared trimmed on both sides, while the grade and section texts
            // below are compared as stored.
            if (json::text(a.value(QStringLiteral("schoolId"))).trimmed() != school)
                continue;
            if (!schools.isEmpty() && !schools.contains(school))
                continue;
            if (json::text(a.value(QStringLiteral("gradeName"))) != gradeName)
                continue;
            const QString aSectionName = json::text(a.value(QStringLiteral("sectionName")));
            // An assignment whose section id differs can still qualify by its section name. The
            // emptiness test keeps an assignment without a name from matching an empty label.
            if (json::text(a.value(QStringLiteral("sectionId"))) != sectionId &&
                (aSectionName.isEmpty() || aSectionName != sectionLabel))
                continue;
            const QString subject = json::text(a.value(QStringLiteral("subject"))).trimmed();
            if (subject.isEmpty())
                continue;
            QString subjectId;
            // Being present and not null is what counts: a subjectId that is an empty text is
            // kept, and gradeId stands in only when subjectId is missing or null.
            if (a.contains(QStringLiteral("subjectId")) && !a.value(QStringLiteral("subjectId")).isNull())
                subjectId = json::text(a.value(QStringLiteral("subjectId")));
            else if (a.contains(QStringLiteral("gradeId")) && !a.value(QStringLiteral("gradeId")).isNull())
                subjectId = json::text(a.value(QStringLiteral("gradeId")));
            const ScheduleAssignmentChoice c{subjectId, subject, teacherId, teacherName};
            if (at.contains(c.id())) {
                // The later assignment replaces the earlier one in its old position. The id leaves
                // out the teacher's name, so two merged choices may differ in it and the later
                // name wins.
                ordered[at.value(c.id())] = c;
            } else {
                at.insert(c.id(), ordered.size());
                ordered << c;
            }
        }
    }
    // QString's operator compares character codes, not the user's language rules. The sort is
    // stable, so choices with equal subject and teacher name stay in the order they were first
    // met.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ScheduleAssignmentChoice &a, const ScheduleAssignmentChoice &b) {
        if (a.subject != b.subject)
            return a.subject < b.subject;
        return a.teacherName < b.teacherName;
    });
    return ordered;
}
