#include "services/teachers/teacher_accounts_service.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/teachers/teacher_timetable_fill.h"
#include "services/timetables/timetable_service.h"

#include <QJsonArray>

namespace {

QCoro::Task<QJsonObject> call(QString name, QJsonObject params)
{
    const QJsonValue answer = co_await SeftaBackend::client().rpc(name, params);
    co_return answer.toObject();
}

} // namespace

std::optional<QString> TeacherAccountsService::formProblem(const QString &name, const QString &email, const QString &password)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("اكتب اسم المدرس");
    const QString e = email.trimmed();
    if (!e.contains(QLatin1Char('@')) || !e.contains(QLatin1Char('.')))
        return QStringLiteral("اكتب بريداً إلكترونياً صحيحاً");
    // Counted as the server keeps it: without the white space around it (the sign-in trims it too).
    if (password.trimmed().size() < 6)
        return QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
    return std::nullopt;
}

QCoro::Task<CreatedTeacher> TeacherAccountsService::createTeacher(QString schoolId, QString fullName, QString email, QString password)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                                         {QStringLiteral("p_full_name"), fullName.trimmed()},
                                         {QStringLiteral("p_email"), email.trimmed().toLower()},
                                         {QStringLiteral("p_password"), password.trimmed()}};
    const QJsonObject o = co_await call(QStringLiteral("sefta_create_teacher_v1"), params);
    CreatedTeacher out;
    out.uid = json::text(o.value(QStringLiteral("uid")));
    out.email = json::text(o.value(QStringLiteral("email")));
    out.fullName = json::text(o.value(QStringLiteral("fullName")));
    out.reused = o.value(QStringLiteral("reused")).toBool(false);
    co_return out;
}

QCoro::Task<TeacherLinkResult> TeacherAccountsService::link(QString teacherId, QString schoolId, QString gradeRowId, QString sectionId)
{
    const QJsonObject params{{QStringLiteral("p_teacher_id"), teacherId},
                                         {QStringLiteral("p_school_id"), schoolId},
                                         {QStringLiteral("p_grade_id"), gradeRowId},
                                         {QStringLiteral("p_section_id"), sectionId}};
    const QJsonObject o = co_await call(QStringLiteral("sefta_teacher_link_v1"), params);
    TeacherLinkResult out;
    out.existed = json::text(o.value(QStringLiteral("status"))) == QStringLiteral("exists");
    out.entry = o.value(QStringLiteral("entry")).toObject();
    out.record = o.value(QStringLiteral("record")).toObject();
    const QString name = TeacherTimetableFill::teacherName(out.record);
    co_await fillTimetables(teacherId, name, out.entry);
    co_return out;
}

QCoro::Task<QJsonObject> TeacherAccountsService::unlink(QString teacherId, QJsonObject entry)
{
    const QJsonObject params{{QStringLiteral("p_teacher_id"), teacherId}, {QStringLiteral("p_entry"), entry}};
    const QJsonObject o = co_await call(QStringLiteral("sefta_teacher_unlink_v1"), params);
    co_return o.value(QStringLiteral("record")).toObject();
}

QCoro::Task<int> TeacherAccountsService::fillTimetables(QString teacherId, QString teacherName, QJsonObject entry)
{
    const QString schoolId = json::text(entry.value(QStringLiteral("schoolId")));
    const QList<QJsonObject> timetables = co_await TimetableService::schoolTimetables(schoolId);
    int saved = 0;
    for (const QJsonObject &doc : timetables) {
        if (!TeacherTimetableFill::concernsSection(doc, entry))
            continue;
        const std::optional<WeeklyTimetable> filled = TeacherTimetableFill::fill(doc, entry, teacherId, teacherName);
        if (!filled)
            continue;
        co_await TimetableService::save(*filled);
        ++saved;
    }
    co_return saved;
}

QCoro::Task<> TeacherAccountsService::transfer(QString schoolId, QString oldTeacherId, QString newTeacherId, QJsonObject entry)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                                         {QStringLiteral("p_old_teacher_id"), oldTeacherId},
                                         {QStringLiteral("p_new_teacher_id"), newTeacherId},
                                         {QStringLiteral("p_entry"), entry}};
    const QJsonObject o = co_await call(QStringLiteral("sefta_teacher_transfer_v1"), params);
    // The changed timetables are saved again so that the teachers' rows are the ones each timetable makes.
    QStringList ids;
    for (const QJsonValue &v : o.value(QStringLiteral("scheduleIds")).toArray())
        ids << json::text(v);
    if (ids.isEmpty())
        co_return;
    const QList<QJsonObject> timetables = co_await TimetableService::schoolTimetables(schoolId);
    for (const QJsonObject &doc : timetables) {
        if (!ids.contains(json::text(doc.value(QStringLiteral("_documentId")))))
            continue;
        co_await TimetableService::save(TeacherTimetableFill::fromDocument(doc));
    }
}

QCoro::Task<> TeacherAccountsService::archive(QString schoolId, QString teacherId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_teacher_id"), teacherId}};
    co_await call(QStringLiteral("sefta_teacher_archive_v1"), params);
}

QCoro::Task<> TeacherAccountsService::restore(QString schoolId, QString recordId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_record_id"), recordId}};
    co_await call(QStringLiteral("sefta_teacher_restore_v1"), params);
}

QCoro::Task<TeacherImportCandidates> TeacherAccountsService::importCandidates(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}};
    const QJsonObject o = co_await call(QStringLiteral("sefta_teacher_import_candidates_v1"), params);
    TeacherImportCandidates out;
    out.mode = json::text(o.value(QStringLiteral("mode")));
    out.sourceSchools = o.value(QStringLiteral("sourceCount")).toInt();
    for (const QJsonValue &v : o.value(QStringLiteral("teachers")).toArray())
        if (v.isObject())
            out.teachers << v.toObject();
    co_return out;
}

QCoro::Task<> TeacherAccountsService::importTeacher(QString schoolId, QString teacherId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_teacher_id"), teacherId}};
    co_await call(QStringLiteral("sefta_teacher_import_v1"), params);
}

QCoro::Task<std::optional<QJsonObject>> TeacherAccountsService::teacherRecord(QString teacherId)
{
    std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("users"), teacherId);
    co_return doc;
}

QCoro::Task<QList<QJsonObject>> TeacherAccountsService::history(QString schoolId)
{
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}};
    QList<QJsonObject> docs = co_await SeftaDocumentStore::where(historyCollection, equals);
    co_return docs;
}

LiveStream<QList<QJsonObject>> TeacherAccountsService::watchTeachers()
{
    return SeftaDocumentStore::streamCollection(QStringLiteral("users"),
                                                SeftaStreamFilters{{{QStringLiteral("role"), QStringLiteral("teacher")}}, {}, {}, {}});
}
