#include "services/plans/daily_plans.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

qint64 orderTime(const QJsonObject &plan, const QString &fieldName, const QString &fallbackField)
{
    QJsonValue v = plan.value(fieldName);
    if ((v.isUndefined() || v.isNull()) && !fallbackField.isEmpty())
        v = plan.value(fallbackField);
    const auto d = ExamCommitteeService::dateOf(v);
    return d ? d->toMSecsSinceEpoch() : QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

} // namespace

QString DailyPlanService::subjectOf(const QJsonObject &assignment)
{
    for (const char *key : {"subject", "subjectName"}) {
        const QString v = field(assignment, key);
        if (!v.isEmpty())
            return v;
    }
    return QStringLiteral("مادة");
}

bool DailyPlanService::accessOpen(const QList<QJsonObject> &messages, const QString &schoolId)
{
    bool open = false;
    for (const QJsonObject &m : messages) {
        if (json::text(m.value(QStringLiteral("type"))) != QLatin1String("dailyPlanAccess"))
            continue;
        if (json::text(m.value(QStringLiteral("schoolId"))) != schoolId)
            continue;
        open = m.value(QStringLiteral("enabled")) == QJsonValue(true);
    }
    return open;
}

QJsonObject DailyPlanService::planDocument(const QJsonObject &profile, const QString &teacherUid, const QString &schoolId,
                                           const QString &schoolName, const QJsonObject &assignment, const QString &title,
                                           const QString &details, const QDateTime &planDate, const QString &now)
{
    QString teacherName = field(profile, "fullName");
    if (teacherName.isEmpty())
        teacherName = field(profile, "name");
    if (teacherName.isEmpty())
        teacherName = QStringLiteral("مدرس");
    auto raw = [&](const char *key) { return json::text(assignment.value(QLatin1String(key))); };
    return QJsonObject{
        {QStringLiteral("entryType"), entryType},
        {QStringLiteral("teacherId"), teacherUid},
        {QStringLiteral("teacherUid"), teacherUid},
        {QStringLiteral("teacherName"), teacherName},
        {QStringLiteral("schoolId"), schoolId},
        {QStringLiteral("schoolName"), schoolName},
        {QStringLiteral("subjectId"), raw("subjectId")},
        {QStringLiteral("subjectName"), subjectOf(assignment)},
        {QStringLiteral("gradeId"), raw("gradeId")},
        {QStringLiteral("gradeName"), raw("gradeName")},
        {QStringLiteral("sectionId"), raw("sectionId")},
        {QStringLiteral("sectionName"), raw("sectionName")},
        {QStringLiteral("title"), title.trimmed()},
        {QStringLiteral("details"), details.trimmed()},
        {QStringLiteral("planDate"), iso::fromDateTime(planDate.toUTC())},
        {QStringLiteral("createdAt"), now},
        {QStringLiteral("updatedAt"), now},
    };
}

QList<QJsonObject> DailyPlanService::dailyPlansOf(const QList<QJsonObject> &entries, const QStringList &schoolIds, bool noSchoolsKeepsNone)
{
    QList<QJsonObject> out;
    if (schoolIds.isEmpty() && noSchoolsKeepsNone)
        return out;
    for (const QJsonObject &e : entries) {
        if (json::text(e.value(QStringLiteral("entryType"))) != entryType)
            continue;
        if (!schoolIds.isEmpty() && !schoolIds.contains(json::text(e.value(QStringLiteral("schoolId")))))
            continue;
        out << e;
    }
    return out;
}

void DailyPlanService::sortNewestFirst(QList<QJsonObject> &plans, const QString &fieldName, const QString &fallbackField)
{
    std::stable_sort(plans.begin(), plans.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        return orderTime(a, fieldName, fallbackField) > orderTime(b, fieldName, fallbackField);
    });
}

QString DailyPlanService::dayText(const QJsonValue &value)
{
    const auto d = ExamCommitteeService::dateOf(value);
    return d ? ExamCommitteeService::shortDate(*d) : QStringLiteral("-");
}

QString DailyPlanService::classLine(const QStringList &leading, const QString &gradeName, const QString &sectionName)
{
    QStringList parts;
    for (const QString &p : leading)
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    if (!gradeName.trimmed().isEmpty())
        parts << gradeName.trimmed();
    if (!sectionName.trimmed().isEmpty())
        parts << QStringLiteral("شعبة ") + sectionName.trimmed();
    return parts.join(QStringLiteral(" • "));
}

QCoro::Task<QString> DailyPlanService::submit(QJsonObject profile, QString schoolId, QString schoolName, QJsonObject assignment,
                                              QString title, QString details, QDateTime planDate)
{
    if (details.trimmed().isEmpty())
        throw SeftaError::argument(QStringLiteral("اكتب تفاصيل الخطة اليومية أولاً."));
    const QString uid = SeftaDocumentStore::currentUserId();
    if (uid.trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد حساب المدرس"));
    const QJsonObject doc = planDocument(profile, uid, schoolId, schoolName, assignment, title, details, planDate, iso::nowUtc());
    co_return co_await SeftaDocumentStore::add(collection, doc);
}

LiveStream<bool> DailyPlanService::accessStream(QString teacherUid, QString schoolId)
{
    return ExamCommitteeService::teacherMessages(teacherUid).map<bool>(
        [schoolId](const QList<QJsonObject> &rows) { return accessOpen(rows, schoolId); });
}

LiveStream<QList<QJsonObject>> DailyPlanService::teacherHistory(QString teacherUid, QString schoolId)
{
    if (teacherUid.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    return SeftaDocumentStore::streamCollection(collection, SeftaStreamFilters{{{QStringLiteral("teacherId"), teacherUid}}, {}, {}, {}})
        .map<QList<QJsonObject>>([schoolId](const QList<QJsonObject> &rows) {
            QList<QJsonObject> plans = dailyPlansOf(rows, {schoolId}, true);
            sortNewestFirst(plans, QStringLiteral("planDate"));
            return plans;
        });
}

LiveStream<QList<QJsonObject>> DailyPlanService::schoolPlans(QString schoolId)
{
    if (schoolId.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    return SeftaDocumentStore::streamCollection(collection, SeftaStreamFilters{{{QStringLiteral("schoolId"), schoolId}}, {}, {}, {}})
        .map<QList<QJsonObject>>([](const QList<QJsonObject> &rows) {
            QList<QJsonObject> plans = dailyPlansOf(rows, {}, false);
            sortNewestFirst(plans, QStringLiteral("createdAt"));
            return plans;
        });
}

QCoro::Task<QJsonObject> DailyPlanService::setAccess(QString schoolId, QString schoolName, QJsonObject teacher, bool enabled)
{
    QString uid = field(teacher, "uid");
    if (uid.isEmpty())
        uid = field(teacher, "_documentId");
    if (uid.isEmpty() || schoolId.trimmed().isEmpty())
        throw SeftaError::argument(QStringLiteral("تعذر تحديد المدرس أو المدرسة"));
    if (SeftaDocumentStore::currentUserId().trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد حساب اللجنة الحالي"));
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId.trimmed()},
                             {QStringLiteral("p_school_name"), schoolName},
                             {QStringLiteral("p_teacher_uid"), uid},
                             {QStringLiteral("p_enabled"), enabled}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_daily_access_set_v1"), params);
    co_return answer.toObject();
}

QCoro::Task<QList<QJsonObject>> DailyPlanService::plansOfSchools(QStringList schoolIds, QString onlySchoolId)
{
    QStringList wanted = schoolIds;
    if (!onlySchoolId.isEmpty())
        wanted = schoolIds.contains(onlySchoolId) ? QStringList{onlySchoolId} : QStringList{};
    if (wanted.isEmpty())
        co_return {};
    SeftaDocumentQuery query;
    query.equals = {{QStringLiteral("entryType"), entryType}};
    query.anyIn = {{QStringLiteral("schoolId"), QJsonArray::fromStringList(wanted)}};
    QList<QJsonObject> plans = dailyPlansOf(co_await SeftaDocumentStore::queryDocuments(collection, query), wanted, true);
    sortNewestFirst(plans, QStringLiteral("planDate"), QStringLiteral("createdAt"));
    co_return plans;
}
