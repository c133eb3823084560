#include "services/teachers/manager_teacher_send.h"

#include "core/json_values.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_entries.h"
#include "services/oversight/teacher_subjects_loader.h"

#include <algorithm>

namespace ManagerTeacherSend {

namespace {

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

QString subjectNameOf(const QJsonObject &o)
{
    return o.contains(QStringLiteral("subject")) ? field(o, "subject") : field(o, "subjectName");
}

// One option per key in first-seen place, a later one with the same key replacing its values; sorted by name.
QList<Option> distinct(const QList<Option> &all)
{
    QList<Option> out;
    for (const Option &o : all) {
        auto it = std::find_if(out.begin(), out.end(), [&](const Option &x) { return x.key == o.key; });
        if (it == out.end())
            out << o;
        else
            *it = o;
    }
    std::stable_sort(out.begin(), out.end(), [](const Option &a, const Option &b) { return a.name < b.name; });
    return out;
}

bool inSection(const QJsonObject &a, const Choice &choice)
{
    if (!choice.sectionId.isEmpty())
        return field(a, "sectionId") == choice.sectionId;
    return field(a, "sectionName") == choice.sectionName;
}

} // namespace

QStringList scope(const QStringList &schoolIds)
{
    QStringList out;
    for (const QString &id : schoolIds)
        if (const QString t = id.trimmed(); !t.isEmpty() && !out.contains(t))
            out << t;
    return out;
}

QString schoolName(const QJsonObject &school, const QString &id)
{
    for (const char *key : {"name", "schoolName"})
        if (const QString t = field(school, key); !t.isEmpty())
            return t;
    return id;
}

QString teacherUid(const QJsonObject &teacher)
{
    for (const char *key : {"uid", "_documentId", "id"})
        if (const QString t = field(teacher, key); !t.isEmpty())
            return t;
    return {};
}

QString teacherName(const QJsonObject &teacher)
{
    for (const char *key : {"fullName", "name"})
        if (const QString t = field(teacher, key); !t.isEmpty())
            return t;
    return QStringLiteral("مدرس");
}

QList<QJsonObject> teachersOfSchool(const QList<QJsonObject> &teachers, const QString &schoolId)
{
    QList<QJsonObject> out;
    if (schoolId.isEmpty())
        return out;
    for (const QJsonObject &t : teachers)
        if (!assignments(t, schoolId).isEmpty())
            out << t;
    return out;
}

QList<QJsonObject> assignments(const QJsonObject &teacher, const QString &schoolId)
{
    if (schoolId.isEmpty())
        return {};
    return ExamCommitteeService::assignmentsForTeacher(teacher, {schoolId});
}

QStringList gradeNames(const QList<QJsonObject> &assignments)
{
    QStringList out;
    for (const QJsonObject &a : assignments)
        if (const QString g = field(a, "gradeName"); !g.isEmpty() && !out.contains(g))
            out << g;
    std::sort(out.begin(), out.end());
    return out;
}

QList<Option> sections(const QList<QJsonObject> &assignments, const QString &gradeName)
{
    QList<Option> all;
    for (const QJsonObject &a : assignments) {
        if (field(a, "gradeName") != gradeName)
            continue;
        const QString id = field(a, "sectionId"), name = field(a, "sectionName");
        if (id.isEmpty() && name.isEmpty())
            continue;
        all << Option{id, id.isEmpty() ? QStringLiteral("name:") + name : id, name.isEmpty() ? id : name};
    }
    return distinct(all);
}

QList<Option> subjects(const QList<QJsonObject> &assignments, const Choice &choice)
{
    QList<Option> all;
    if (choice.sectionId.isEmpty() && choice.sectionName.isEmpty())
        return all;
    for (const QJsonObject &a : assignments) {
        if (field(a, "gradeName") != choice.gradeName || !inSection(a, choice))
            continue;
        const QString id = field(a, "subjectId"), name = subjectNameOf(a);
        if (name.isEmpty())
            continue;
        all << Option{id, id.isEmpty() ? QStringLiteral("name:") + name : id, name};
    }
    return distinct(all);
}

std::optional<Option> selectedSubject(const QList<QJsonObject> &assignments, const Choice &choice)
{
    for (const Option &o : subjects(assignments, choice))
        if (o.key == choice.subjectKey)
            return o;
    return std::nullopt;
}

bool canOpen(const QList<QJsonObject> &assignments, const Choice &choice)
{
    return !choice.schoolId.isEmpty() && !choice.teacherUid.isEmpty() && !choice.gradeName.isEmpty()
           && (!choice.sectionId.isEmpty() || !choice.sectionName.isEmpty()) && selectedSubject(assignments, choice).has_value();
}

bool matchesScope(const QJsonObject &entry, const Choice &choice, const std::optional<Option> &subject)
{
    if (!subject || choice.teacherUid.isEmpty())
        return false;
    const QString owner = entry.contains(QStringLiteral("teacherId")) ? field(entry, "teacherId") : field(entry, "ownerId");
    if (owner != choice.teacherUid || field(entry, "schoolId") != choice.schoolId || field(entry, "gradeName") != choice.gradeName)
        return false;
    if (!choice.sectionId.isEmpty()) {
        if (field(entry, "sectionId") != choice.sectionId)
            return false;
    } else if (!choice.sectionName.isEmpty() && field(entry, "sectionName") != choice.sectionName) {
        return false;
    }
    const QString entrySubjectId = field(entry, "subjectId");
    if (!subject->id.isEmpty() && !entrySubjectId.isEmpty())
        return entrySubjectId == subject->id;
    const QString name = entry.contains(QStringLiteral("subjectName")) ? field(entry, "subjectName") : field(entry, "subject");
    return name == subject->name;
}

std::optional<QDateTime> createdAt(const QJsonObject &entry)
{
    return ExamCommitteeService::dateOf(entry.value(QStringLiteral("createdAt")));
}

QList<QJsonObject> history(const QList<QJsonObject> &entries, const Choice &choice, const std::optional<Option> &subject)
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : entries)
        if (matchesScope(e, choice, subject))
            out << e;
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const std::optional<QDateTime> da = createdAt(a), db = createdAt(b);
        if (da && db)
            return *da > *db;
        return da.has_value() && !db.has_value();
    });
    return out;
}

QString entryTypeLabel(const QJsonObject &entry)
{
    return LessonEntries::typeLabel(entry);
}

QString pagesText(const QJsonObject &entry)
{
    // Only a preparation has a page range to show.
    return field(entry, "entryType") == QLatin1String("preparation") ? LessonEntries::pagesText(entry) : QString();
}

QCoro::Task<QList<Option>> loadSchools(QStringList ids)
{
    QList<Option> out;
    for (const QString &id : ids) {
        const QString collection = QStringLiteral("schools");
        const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(collection, id);
        out << Option{id, id, schoolName(school.value_or(QJsonObject()), id)};
    }
    std::stable_sort(out.begin(), out.end(), [](const Option &a, const Option &b) { return a.name < b.name; });
    co_return out;
}

QCoro::Task<QList<QJsonObject>> loadTeachers(QStringList ids)
{
    // The statistics' reader of the schools' teachers: the server admits the schools' own manager and answers each
    // teacher's id, names and assignments of those schools only.
    const QList<QJsonObject> rows = co_await OversightTeacherSubjects::backendSources().teachers(ids);
    QList<QJsonObject> out;
    for (QJsonObject t : rows) {
        // A switched-off account sends nothing (the server refuses entries in its name).
        if (t.value(QStringLiteral("isActive")) == QJsonValue(false))
            continue;
        t.insert(QStringLiteral("uid"), t.value(QStringLiteral("id")));
        out << t;
    }
    co_return out;
}

} // namespace ManagerTeacherSend
