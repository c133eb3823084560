#include "services/lessons/lesson_targets.h"

#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_entries.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

QString trimmed(const QJsonObject &o, const QString &key) { return json::text(o.value(key)).trimmed(); }

QList<QJsonObject> assignmentsOf(const QJsonObject &teacher)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : teacher.value(QStringLiteral("assignments")).toArray())
        if (v.isObject())
            out.append(v.toObject());
    return out;
}

QString subjectOf(const QJsonObject &a)
{
    return json::text(a.contains(QStringLiteral("subject")) ? a.value(QStringLiteral("subject")) : a.value(QStringLiteral("subjectName"))).trimmed();
}

QCoro::Task<QJsonObject> userRecord(QString uid)
{
    if (uid.isEmpty())
        co_return QJsonObject{};
    const auto doc = co_await SeftaDocumentStore::get(QStringLiteral("users"), uid);
    co_return doc.value_or(QJsonObject{});
}

void sortByName(QList<LessonChoice> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const LessonChoice &a, const LessonChoice &b) { return a.name < b.name; });
}

} // namespace

QString LessonTargets::teacherName(const QJsonObject &teacher, const QString &fallback)
{
    for (const char *key : {"fullName", "name"}) {
        const QString v = trimmed(teacher, QString::fromLatin1(key));
        if (!v.isEmpty())
            return v;
    }
    return fallback;
}

QStringList LessonTargets::subjectNames(const QJsonObject &teacher)
{
    QStringList names;
    for (const QJsonObject &a : assignmentsOf(teacher)) {
        const QString s = subjectOf(a);
        if (!s.isEmpty() && !names.contains(s))
            names.append(s);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QList<LessonChoice> LessonTargets::schoolsOf(const QString &uid, const QJsonObject &teacher, const QList<QJsonObject> &schools)
{
    QSet<QString> ids, names;
    if (!trimmed(teacher, QStringLiteral("schoolId")).isEmpty())
        ids.insert(trimmed(teacher, QStringLiteral("schoolId")));
    for (const QJsonValue &v : teacher.value(QStringLiteral("schoolIds")).toArray())
        if (!json::text(v).isEmpty())
            ids.insert(json::text(v));
    if (!trimmed(teacher, QStringLiteral("schoolName")).isEmpty())
        names.insert(trimmed(teacher, QStringLiteral("schoolName")));
    for (const QJsonValue &v : teacher.value(QStringLiteral("schoolNames")).toArray())
        if (!json::text(v).trimmed().isEmpty())
            names.insert(json::text(v).trimmed());
    for (const QJsonObject &a : assignmentsOf(teacher)) {
        if (!trimmed(a, QStringLiteral("schoolId")).isEmpty())
            ids.insert(trimmed(a, QStringLiteral("schoolId")));
        if (!trimmed(a, QStringLiteral("schoolName")).isEmpty())
            names.insert(trimmed(a, QStringLiteral("schoolName")));
    }
    QList<LessonChoice> out;
    for (const QJsonObject &s : schools) {
        const QString id = s.value(QStringLiteral("_documentId")).toString();
        const QString name = trimmed(s, QStringLiteral("name")).isEmpty() ? trimmed(s, QStringLiteral("schoolName")) : trimmed(s, QStringLiteral("name"));
        bool keep = ids.contains(id) || (!name.isEmpty() && names.contains(name));
        for (const char *key : {"teacherId", "ownerId", "createdBy"})
            keep = keep || (!uid.isEmpty() && trimmed(s, QString::fromLatin1(key)) == uid);
        for (const QJsonValue &v : s.value(QStringLiteral("teacherIds")).toArray())
            keep = keep || (!uid.isEmpty() && json::text(v) == uid);
        if (keep)
            out.append({id, json::text(s.value(QStringLiteral("name")))});
    }
    sortByName(out);
    return out;
}

QCoro::Task<QList<LessonChoice>> LessonTargets::teacherSchools()
{
    const QString uid = SeftaDocumentStore::currentUserId();
    if (uid.isEmpty())
        co_return QList<LessonChoice>{};
    const QJsonObject teacher = co_await userRecord(uid);
    // The school records the signed-in teacher may read: the server's rules keep it to the teacher's own.
    const QList<QJsonObject> schools = co_await SeftaDocumentStore::all(QStringLiteral("schools"));
    co_return schoolsOf(uid, teacher, schools);
}

LiveStream<QList<QJsonObject>> LessonTargets::gradesStream(QString schoolId)
{
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("schoolId"), schoolId}};
    return SeftaDocumentStore::streamCollection(QStringLiteral("grades"), filters);
}

QStringList LessonTargets::gradeNames(const QList<QJsonObject> &grades)
{
    QStringList names;
    for (const QJsonObject &g : grades) {
        const QString n = trimmed(g, QStringLiteral("name"));
        if (!n.isEmpty() && !names.contains(n))
            names.append(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QList<LessonChoice> LessonTargets::subjectsOf(const QJsonObject &teacher, const QList<QJsonObject> &grades, const QString &schoolId,
                                              const QString &gradeName)
{
    QHash<QString, QString> gradeById;
    for (const QJsonObject &g : grades) {
        const QString name = trimmed(g, QStringLiteral("name")).isEmpty() ? trimmed(g, QStringLiteral("gradeName")) : trimmed(g, QStringLiteral("name"));
        gradeById.insert(g.value(QStringLiteral("_documentId")).toString(), name);
    }
    QList<LessonChoice> out;
    for (const QJsonObject &a : assignmentsOf(teacher)) {
        if (trimmed(a, QStringLiteral("schoolId")) != schoolId)
            continue;
        const QString grade = a.contains(QStringLiteral("gradeName")) ? trimmed(a, QStringLiteral("gradeName"))
                                                                      : gradeById.value(json::text(a.value(QStringLiteral("gradeId"))));
        if (grade != gradeName)
            continue;
        const QString subject = subjectOf(a);
        if (subject.isEmpty())
            continue;
        QString id = trimmed(a, QStringLiteral("subjectId"));
        if (id.isEmpty())
            id = QStringLiteral("name:") + subject;
        const LessonChoice choice{id, subject};
        const auto at = std::find_if(out.begin(), out.end(), [&](const LessonChoice &c) { return c.id == id; });
        if (at != out.end())
            *at = choice;
        else
            out.append(choice);
    }
    sortByName(out);
    return out;
}

QCoro::Task<QList<LessonChoice>> LessonTargets::teacherSubjects(QString uid, QString schoolId, QString gradeName)
{
    const QJsonObject teacher = co_await userRecord(uid);
    if (!teacher.value(QStringLiteral("assignments")).isArray())
        co_return QList<LessonChoice>{};
    const QJsonObject filter{{QStringLiteral("schoolId"), schoolId}};
    const QList<QJsonObject> grades = co_await SeftaDocumentStore::where(QStringLiteral("grades"), filter);
    co_return subjectsOf(teacher, grades, schoolId, gradeName);
}

QList<LessonChoice> LessonTargets::sectionsOf(const QJsonObject &teacher, const QString &schoolId, const QString &gradeName,
                                              const QString &subject)
{
    QList<LessonChoice> out;
    QSet<QString> seen;
    for (const QJsonObject &a : assignmentsOf(teacher)) {
        if (json::text(a.value(QStringLiteral("schoolId"))) != schoolId || json::text(a.value(QStringLiteral("gradeName"))) != gradeName)
            continue;
        if (!subject.isEmpty() && subjectOf(a) != subject)
            continue;
        const QString id = json::text(a.value(QStringLiteral("sectionId")));
        if (id.isEmpty())
            continue;
        const QString name = json::text(a.value(QStringLiteral("sectionName")));
        const QString key = LessonEntries::sectionKey(id, name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append({key, name.isEmpty() ? id : name});
    }
    return out;
}

QCoro::Task<QList<LessonChoice>> LessonTargets::teacherSections(QString uid, QString schoolId, QString gradeName, QString subject)
{
    const QJsonObject teacher = co_await userRecord(uid);
    co_return sectionsOf(teacher, schoolId, gradeName, subject.trimmed());
}
