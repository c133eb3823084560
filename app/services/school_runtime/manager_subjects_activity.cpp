#include "services/school_runtime/manager_subjects_activity.h"

#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/oversight/teacher_subjects_loader.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace {

QString firstText(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isUndefined() && !v.isNull())
            return json::text(v);
    }
    return {};
}

struct Resolved {
    QString gradeName;
    QString subject;
};

Resolved resolve(const QJsonObject &entry, const QHash<QString, QJsonObject> &grades)
{
    const QString gradeId = json::text(entry.value(QStringLiteral("gradeId"))).trimmed();
    const QJsonObject grade = grades.value(gradeId);
    QString gradeName = firstText(entry, {"gradeName"});
    if (gradeName.isEmpty())
        gradeName = firstText(grade, {"name"});
    if (gradeName.isEmpty())
        gradeName = firstText(grade, {"gradeName"});
    QString subject = firstText(entry, {"subject"});
    if (subject.isEmpty())
        subject = firstText(entry, {"subjectName"});
    if (subject.isEmpty())
        subject = firstText(grade, {"subject"});
    return {gradeName.trimmed(), subject.trimmed()};
}

} // namespace

QList<ManagerTeacherSubject> ManagerSubjectsActivity::teacherSubjects(const QList<QJsonObject> &users, const QList<QJsonObject> &grades,
                                                                      const QString &schoolId, const QString &schoolName)
{
    QHash<QString, QJsonObject> byId;
    for (const QJsonObject &g : grades)
        byId.insert(json::text(g.value(QStringLiteral("_documentId"))), g);
    QList<ManagerTeacherSubject> rows;
    for (const QJsonObject &u : users) {
        if (json::text(u.value(QStringLiteral("role"))) != QLatin1String("teacher"))
            continue;
        const QString teacherId = json::text(u.value(QStringLiteral("_documentId"))).trimmed();
        if (teacherId.isEmpty())
            continue;
        auto present = [&u](const char *k) { const QJsonValue v = u.value(QLatin1String(k)); return !v.isUndefined() && !v.isNull(); };
        const QString name = (present("fullName") || present("name") ? firstText(u, {"fullName", "name"}) : QStringLiteral("مدرس")).trimmed();
        const QJsonValue list = u.value(QStringLiteral("assignments"));
        if (!list.isArray())
            continue;
        QStringList order;
        QHash<QString, QJsonObject> firstOfGroup;
        for (const QJsonValue &v : list.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject entry = v.toObject();
            if (json::text(entry.value(QStringLiteral("schoolId"))).trimmed() != schoolId)
                continue;
            const Resolved r = resolve(entry, byId);
            if (r.subject.isEmpty())
                continue;
            const QString gradeId = json::text(entry.value(QStringLiteral("gradeId"))).trimmed();
            const QString key = r.subject + QLatin1Char('|') + (gradeId.isEmpty() ? r.gradeName : gradeId);
            if (!firstOfGroup.contains(key)) {
                order << key;
                firstOfGroup.insert(key, entry);
            }
        }
        for (const QString &key : std::as_const(order)) {
            const Resolved r = resolve(firstOfGroup.value(key), byId);
            rows << ManagerTeacherSubject{teacherId, name.isEmpty() ? QStringLiteral("مدرس بدون اسم") : name, schoolId, schoolName,
                                          r.subject, r.gradeName.isEmpty() ? QStringLiteral("صف غير محدد") : r.gradeName};
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const ManagerTeacherSubject &a, const ManagerTeacherSubject &b) {
        if (a.teacherName != b.teacherName)
            return a.teacherName < b.teacherName;
        if (a.gradeName != b.gradeName)
            return a.gradeName < b.gradeName;
        return a.subject < b.subject;
    });
    return rows;
}

ManagerSubjectsActivity::Counts ManagerSubjectsActivity::countsOf(const ManagerTeacherSubject &row, const QList<QJsonObject> &plans,
                                                                  const QList<QJsonObject> &examSchedules)
{
    Counts c;
    for (const QJsonObject &p : plans) {
        if (json::text(p.value(QStringLiteral("teacherId"))) != row.teacherId
            || json::text(p.value(QStringLiteral("schoolId"))) != row.schoolId)
            continue;
        QString subject = firstText(p, {"subjectName"});
        if (subject.isEmpty() && !p.contains(QStringLiteral("subjectName")))
            subject = firstText(p, {"subject"});
        if (subject.trimmed() != row.subject)
            continue;
        const QString grade = json::text(p.value(QStringLiteral("gradeName"))).trimmed();
        if (!grade.isEmpty() && grade != row.gradeName)
            continue;
        const QString type = json::text(p.value(QStringLiteral("entryType")));
        if (type == QLatin1String("preparation"))
            ++c.preparations;
        else if (type == QLatin1String("quiz") && p.value(QStringLiteral("isCompleted")) == QJsonValue(true))
            ++c.quizzes;
    }
    for (const QJsonObject &s : examSchedules) {
        if (json::text(s.value(QStringLiteral("schoolId"))) != row.schoolId)
            continue;
        const QString grade = json::text(s.value(QStringLiteral("gradeName"))).trimmed();
        if (!grade.isEmpty() && grade != row.gradeName)
            continue;
        const QJsonValue items = s.value(QStringLiteral("items"));
        if (!items.isArray())
            continue;
        for (const QJsonValue &it : items.toArray()) {
            if (!it.isObject())
                continue;
            const QJsonObject item = it.toObject();
            if (json::text(item.value(QStringLiteral("subjectName"))).trimmed() == row.subject
                && item.value(QStringLiteral("isCompleted")) == QJsonValue(true))
                ++c.exams;
        }
    }
    return c;
}

QList<QJsonObject> ManagerSubjectsActivity::teachersFromOversight(const QList<QJsonObject> &answer)
{
    QList<QJsonObject> users;
    for (const QJsonObject &t : answer) {
        QJsonObject u{{QStringLiteral("_documentId"), t.value(QLatin1String("id"))},
                      {QStringLiteral("role"), QStringLiteral("teacher")},
                      {QStringLiteral("assignments"), t.value(QLatin1String("assignments"))}};
        for (const QLatin1String key : {QLatin1String("fullName"), QLatin1String("name")})
            if (const QJsonValue v = t.value(key); !v.isUndefined() && !v.isNull())
                u.insert(key, v);
        users << u;
    }
    return users;
}

QCoro::Task<ManagerSubjectsActivity::Data> ManagerSubjectsActivity::load(QString schoolId, QString schoolName)
{
    // The school's teachers with only their assignments of this school, as the server gives them to the school's
    // managers, monitors, committees and owners: none of these but the manager may read the teachers' accounts, so
    // a read of the users collection left the supervisors' page without a single subject.
    const OversightTeacherSubjects::Sources sources = OversightTeacherSubjects::backendSources();
    const QStringList ids{schoolId};
    auto users = sources.teachers(ids);
    auto grades = SeftaDocumentStore::where(QStringLiteral("grades"), {{QStringLiteral("schoolId"), schoolId}});
    auto plans = SeftaDocumentStore::where(QStringLiteral("lesson_plans"), {{QStringLiteral("schoolId"), schoolId}});
    auto exams = SeftaDocumentStore::where(QStringLiteral("exam_schedules"), {{QStringLiteral("schoolId"), schoolId}});
    Data d;
    const QList<QJsonObject> answer = co_await std::move(users);
    const QList<QJsonObject> u = teachersFromOversight(answer);
    const QList<QJsonObject> g = co_await std::move(grades);
    d.plans = co_await std::move(plans);
    d.examSchedules = co_await std::move(exams);
    d.rows = teacherSubjects(u, g, schoolId, schoolName);
    co_return d;
}
