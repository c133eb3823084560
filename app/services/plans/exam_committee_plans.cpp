// The teaching-plan operations of the committee service: the pure rules that tie plans to teaching assignments and
// measure their progress, and the reads and writes of monthly and annual plans, their requests and edit requests.
// Every write goes through a plan procedure of the server (backend/sql/definitions/94_plans), which checks the
// caller, the request, the teacher's own assignment and the lock of a sent plan; the checks made here first only
// give the user the same message without a round trip.

#include "services/committee/exam_committee_service.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/plans/plan_submission_receipts.h"
#include "services/push/sefta_push_sender.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {

const QString kRequests = QStringLiteral("exam_monthly_plan_requests");
const QString kMessages = QStringLiteral("exam_committee_messages");
const QString kMonthlyPlans = QStringLiteral("teacher_monthly_plans");
const QString kEditRequests = QStringLiteral("exam_monthly_plan_edit_requests");
const QString kPushLog = QStringLiteral("Committee plan notification error: ");

QString field(const QJsonObject &o, const QString &key)
{
    return json::text(o.value(key)).trimmed();
}

// The subject name of an assignment: subject, or subjectName when subject is missing (a present blank wins).
QString subjectOf(const QJsonObject &o)
{
    return o.contains(QStringLiteral("subject")) ? field(o, QStringLiteral("subject")) : field(o, QStringLiteral("subjectName"));
}

int parsePage(const QJsonObject &plan, const QStringList &keys, int fallback)
{
    for (const QString &key : keys) {
        if (!plan.contains(key) || plan.value(key).isNull())
            continue;
        bool ok = false;
        const int value = json::text(plan.value(key)).trimmed().toInt(&ok);
        return ok ? value : fallback;
    }
    return fallback;
}

qint64 sortTime(const QJsonObject &o)
{
    const auto d = ExamCommitteeService::dateOf(o.value(QStringLiteral("createdAt")));
    return d ? d->toMSecsSinceEpoch() : QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

QList<QJsonObject> objects(const QJsonValue &value)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : value.toArray())
        if (v.isObject())
            out << v.toObject();
    return out;
}

QStringList texts(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << json::text(v);
    return out;
}

// Teachers by fullName, else name (code-unit order, stable).
void sortTeachersByName(QList<QJsonObject> &teachers)
{
    auto name = [](const QJsonObject &t) {
        const QJsonValue full = t.value(QStringLiteral("fullName"));
        return json::text(full.isNull() || full.isUndefined() ? t.value(QStringLiteral("name")) : full);
    };
    std::stable_sort(teachers.begin(), teachers.end(), [&](const QJsonObject &a, const QJsonObject &b) { return name(a) < name(b); });
}

void sortNewestFirst(QList<QJsonObject> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) { return sortTime(a) > sortTime(b); });
}

QCoro::Task<> pushQuietly(QStringList recipients, QString title, QString message, QJsonObject data)
{
    const QStringList ids = SeftaPushSender::recipients(recipients);
    if (!ids.isEmpty())
        co_await SeftaPushSender::send(ids, title, message, data, kPushLog);
}

QString currentUserOrFail()
{
    const QString uid = ExamCommitteeService::currentUid();
    if (uid.trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد حساب المدرس"));
    return uid;
}

void checkPages(int fromPage, int toPage)
{
    if (fromPage < 1 || toPage < 1)
        throw SeftaError::state(QStringLiteral("اكتب الصفحات بشكل صحيح"));
    if (toPage < fromPage)
        throw SeftaError::state(QStringLiteral("صفحة النهاية لا يمكن أن تكون قبل صفحة البداية"));
}

void checkAssignment(const QJsonObject &assignment)
{
    if (field(assignment, QStringLiteral("schoolId")).isEmpty() || ExamCommitteeService::assignmentKey(assignment).isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد المادة المرتبطة بالخطة"));
}

void checkPeriod(const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid() || !end.isValid())
        throw SeftaError::state(QStringLiteral("حدد فترة الخطة الشهرية"));
    if (end < start)
        throw SeftaError::state(QStringLiteral("تاريخ النهاية يجب أن يكون بعد البداية"));
}

} // namespace

// --- Pure rules ---------------------------------------------------------------------------------------------------

std::optional<QDateTime> ExamCommitteeService::dateOf(const QJsonValue &value)
{
    return iso::dateTimeOfValue(value);
}

QString ExamCommitteeService::assignmentKey(const QJsonObject &item)
{
    const QString school = field(item, QStringLiteral("schoolId"));
    const QString subjectId = field(item, QStringLiteral("subjectId"));
    const QString subject = subjectOf(item);
    const QString gradeId = field(item, QStringLiteral("gradeId"));
    const QString grade = field(item, QStringLiteral("gradeName"));
    const QString sectionId = field(item, QStringLiteral("sectionId"));
    const QString section = field(item, QStringLiteral("sectionName"));
    if ((school + subjectId + subject + gradeId + grade + sectionId + section).isEmpty())
        return {};
    return QStringList{school, subjectId.isEmpty() ? subject : subjectId, gradeId.isEmpty() ? grade : gradeId,
                       sectionId.isEmpty() ? section : sectionId}
        .join(QLatin1Char('|'));
}

QString ExamCommitteeService::assignmentLabel(const QJsonObject &item)
{
    QStringList parts;
    if (!field(item, QStringLiteral("schoolName")).isEmpty())
        parts << field(item, QStringLiteral("schoolName"));
    if (item.contains(QStringLiteral("subject")))
        parts << field(item, QStringLiteral("subject"));
    else if (item.contains(QStringLiteral("subjectName")))
        parts << field(item, QStringLiteral("subjectName"));
    else
        parts << QStringLiteral("مادة");
    if (!field(item, QStringLiteral("gradeName")).isEmpty())
        parts << field(item, QStringLiteral("gradeName"));
    if (!field(item, QStringLiteral("sectionName")).isEmpty())
        parts << QStringLiteral("شعبة ") + field(item, QStringLiteral("sectionName"));
    return parts.join(QStringLiteral(" • "));
}

QList<QJsonObject> ExamCommitteeService::assignmentsForTeacher(const QJsonObject &teacher, const QStringList &allowedSchoolIds)
{
    const QJsonValue list = teacher.value(QStringLiteral("assignments"));
    if (!list.isArray())
        return {};
    const QSet<QString> filter(allowedSchoolIds.begin(), allowedSchoolIds.end());
    QSet<QString> seen;
    QList<QJsonObject> out;
    for (const QJsonObject &item : objects(list)) {
        if (!filter.isEmpty() && !filter.contains(field(item, QStringLiteral("schoolId"))))
            continue;
        const QString key = assignmentKey(item);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        out << item;
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return assignmentLabel(a) < assignmentLabel(b); });
    return out;
}

QString ExamCommitteeService::planNorm(const QJsonValue &value)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString t = json::text(value).trimmed().toLower();
    for (QChar &c : t) {
        if (c == QChar(0x0623) || c == QChar(0x0625) || c == QChar(0x0622))
            c = QChar(0x0627);
        else if (c == QChar(0x0624))
            c = QChar(0x0648);
        else if (c == QChar(0x0626) || c == QChar(0x0649))
            c = QChar(0x064A);
    }
    return t.replace(spaces, QStringLiteral(" "));
}

int ExamCommitteeService::planFromPage(const QJsonObject &plan)
{
    return parsePage(plan, {QStringLiteral("fromPage"), QStringLiteral("pageFrom")}, 1);
}

int ExamCommitteeService::planToPage(const QJsonObject &plan)
{
    return parsePage(plan, {QStringLiteral("toPage"), QStringLiteral("targetPage"), QStringLiteral("pageTo")}, 0);
}

QString ExamCommitteeService::planAssignmentKey(const QJsonObject &plan)
{
    if (plan.value(QStringLiteral("_filePlan")).toBool())
        return {};
    const QString stored = field(plan, QStringLiteral("assignmentKey"));
    if (!stored.isEmpty())
        return stored;
    QJsonObject parts;
    for (const char *key : {"schoolId", "subjectId", "subjectName", "gradeId", "gradeName", "sectionId", "sectionName"})
        if (plan.contains(QLatin1String(key)))
            parts.insert(QLatin1String(key), plan.value(QLatin1String(key)));
    return assignmentKey(parts);
}

bool ExamCommitteeService::assignmentMatchesPlan(const QJsonObject &assignment, const QJsonObject &plan)
{
    if (plan.value(QStringLiteral("_filePlan")).toBool())
        return PlanSubmissionReceipts::matches(assignment, plan);
    auto both = [&](const char *key, bool normalise, bool &present) {
        const QString a = normalise ? planNorm(assignment.value(QLatin1String(key))) : field(assignment, QLatin1String(key));
        const QString p = normalise ? planNorm(plan.value(QLatin1String(key))) : field(plan, QLatin1String(key));
        present = !a.isEmpty() && !p.isEmpty();
        return a == p;
    };
    bool present = false;
    const bool sameSchoolId = both("schoolId", false, present);
    if (present) {
        if (!sameSchoolId)
            return false;
    } else if (!both("schoolName", true, present) && present) {
        return false;
    }
    const QString planSubject = planNorm(plan.value(QStringLiteral("subjectName")));
    bool first = true;
    const bool sameSubjectId = both("subjectId", false, present);
    if (present) {
        first = sameSubjectId;
    } else {
        const QString a = planNorm(assignment.value(QStringLiteral("subject")));
        if (!a.isEmpty() && !planSubject.isEmpty())
            first = a == planSubject;
    }
    if (!first) {
        const QString a = planNorm(QJsonValue(subjectOf(assignment)));
        if (!a.isEmpty() && !planSubject.isEmpty() && a != planSubject)
            return false;
    }
    for (const auto &[idKey, nameKey] : {std::pair{"gradeId", "gradeName"}, std::pair{"sectionId", "sectionName"}}) {
        const bool sameId = both(idKey, false, present);
        if (present) {
            if (!sameId)
                return false;
        } else if (!both(nameKey, true, present) && present) {
            return false;
        }
    }
    return true;
}

int ExamCommitteeService::weekdayForDayName(const QString &dayName)
{
    static const QHash<QString, int> days{
        {QStringLiteral("الاثنين"), 1}, {QStringLiteral("الثلاثاء"), 2}, {QStringLiteral("الاربعاء"), 3},
        {QStringLiteral("الخميس"), 4},  {QStringLiteral("الجمعه"), 5},   {QStringLiteral("الجمعة"), 5},
        {QStringLiteral("السبت"), 6},   {QStringLiteral("الاحد"), 7}};
    return days.value(planNorm(QJsonValue(dayName)), 99);
}

bool ExamCommitteeService::scheduleMatchesAssignment(const QJsonObject &row, const QJsonObject &assignment)
{
    auto fits = [](const QString &a, const QString &b) { return a.isEmpty() || b.isEmpty() || a == b; };
    auto subject = [](const QJsonObject &o) {
        return planNorm(o.contains(QStringLiteral("subject")) ? o.value(QStringLiteral("subject")) : o.value(QStringLiteral("subjectName")));
    };
    return fits(planNorm(row.value(QStringLiteral("schoolName"))), planNorm(assignment.value(QStringLiteral("schoolName"))))
        && fits(subject(row), subject(assignment))
        && fits(planNorm(row.value(QStringLiteral("gradeName"))), planNorm(assignment.value(QStringLiteral("gradeName"))))
        && fits(planNorm(row.value(QStringLiteral("sectionName"))), planNorm(assignment.value(QStringLiteral("sectionName"))));
}

QList<QJsonObject> ExamCommitteeService::sortedScheduleRows(QList<QJsonObject> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const int da = weekdayForDayName(json::text(a.value(QStringLiteral("dayName"))));
        const int db = weekdayForDayName(json::text(b.value(QStringLiteral("dayName"))));
        if (da != db)
            return da < db;
        return json::text(a.value(QStringLiteral("timeText"))) < json::text(b.value(QStringLiteral("timeText")));
    });
    return rows;
}

int ExamCommitteeService::lessonCountInPeriod(const QList<QJsonObject> &rows, const QJsonObject &assignment,
                                              const QDateTime &start, const QDateTime &end)
{
    if (!start.isValid() || !end.isValid() || end < start)
        return 0;
    QHash<int, int> perWeekday;
    for (const QJsonObject &row : rows)
        if (scheduleMatchesAssignment(row, assignment))
            ++perWeekday[weekdayForDayName(json::text(row.value(QStringLiteral("dayName"))))];
    if (perWeekday.isEmpty())
        return 0;
    // Walked by calendar day, so a day-light saving change never skips or repeats a day.
    int count = 0;
    const QDate last = end.date();
    for (QDate day = start.date(); day <= last; day = day.addDays(1))
        count += perWeekday.value(day.dayOfWeek(), 0);
    return count;
}

QList<QJsonObject> ExamCommitteeService::compensationOptionsOf(const QList<QJsonObject> &sortedRows)
{
    QSet<QString> seen;
    QList<QJsonObject> out;
    for (const QJsonObject &row : sortedRows) {
        const QString key = QStringList{planNorm(row.value(QStringLiteral("schoolName"))), planNorm(row.value(QStringLiteral("gradeName"))),
                                        planNorm(row.value(QStringLiteral("sectionName"))), planNorm(row.value(QStringLiteral("timeText")))}
                                .join(QLatin1Char('|'));
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QJsonValue subject = row.contains(QStringLiteral("subject")) ? row.value(QStringLiteral("subject")) : row.value(QStringLiteral("subjectName"));
        out << QJsonObject{{QStringLiteral("schoolName"), json::text(row.value(QStringLiteral("schoolName")))},
                           {QStringLiteral("gradeName"), json::text(row.value(QStringLiteral("gradeName")))},
                           {QStringLiteral("sectionName"), json::text(row.value(QStringLiteral("sectionName")))},
                           {QStringLiteral("timeText"), json::text(row.value(QStringLiteral("timeText")))},
                           {QStringLiteral("dayName"), json::text(row.value(QStringLiteral("dayName")))},
                           {QStringLiteral("subject"), json::text(subject)}};
    }
    return out;
}

std::optional<QJsonObject> ExamCommitteeService::latestPreparationAmong(const QList<QJsonObject> &entries, const QJsonObject &plan)
{
    const QString school = field(plan, QStringLiteral("schoolId"));
    const QString subjectId = field(plan, QStringLiteral("subjectId"));
    const QString subjectName = field(plan, QStringLiteral("subjectName"));
    const QString gradeId = field(plan, QStringLiteral("gradeId"));
    const QString gradeName = field(plan, QStringLiteral("gradeName"));
    const QString sectionId = field(plan, QStringLiteral("sectionId"));
    const QString sectionName = field(plan, QStringLiteral("sectionName"));
    auto classFits = [](const QJsonObject &e, const QString &planId, const QString &planName, const char *idKey, const char *nameKey) {
        if (!planId.isEmpty()) {
            const QString v = field(e, QLatin1String(idKey));
            return v.isEmpty() || v == planId;
        }
        if (!planName.isEmpty()) {
            const QString v = field(e, QLatin1String(nameKey));
            return v.isEmpty() || v == planName;
        }
        return true;
    };
    std::optional<QJsonObject> best;
    qint64 bestTime = 0;
    for (const QJsonObject &e : entries) {
        if (field(e, QStringLiteral("entryType")) != QLatin1String("preparation"))
            continue;
        if (!school.isEmpty() && field(e, QStringLiteral("schoolId")) != school)
            continue;
        if (!subjectId.isEmpty()) {
            if (field(e, QStringLiteral("subjectId")) != subjectId)
                continue;
        } else if (!subjectName.isEmpty()) {
            const QString s = e.contains(QStringLiteral("subjectName")) ? field(e, QStringLiteral("subjectName")) : field(e, QStringLiteral("subject"));
            if (s != subjectName)
                continue;
        }
        if (!classFits(e, gradeId, gradeName, "gradeId", "gradeName") || !classFits(e, sectionId, sectionName, "sectionId", "sectionName"))
            continue;
        const qint64 t = sortTime(e);
        if (!best || t > bestTime) {
            best = e;
            bestTime = t;
        }
    }
    return best;
}

QString ExamCommitteeService::analysisLabel(std::optional<int> reachedPage, const QString &resolutionType, int targetPage, int fromPage)
{
    if (resolutionType == QLatin1String("skipped"))
        return QStringLiteral("تم تخطي الخطة");
    if (!reachedPage || *reachedPage <= 0)
        return QStringLiteral("لا يوجد تحضير موثق");
    if (*reachedPage > targetPage)
        return QStringLiteral("متقدم");
    const int span = targetPage - fromPage + 1;
    if (span <= 0)
        return QStringLiteral("طبيعي");
    const int done = std::clamp(*reachedPage - fromPage + 1, 0, span);
    const double percent = double(done) / double(span) * 100.0;
    return percent >= 50.0 ? QStringLiteral("طبيعي") : QStringLiteral("متأخر");
}

QString ExamCommitteeService::shortDate(const QDateTime &date)
{
    return date.toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy"));
}

QString ExamCommitteeService::monthlyRequestText(const QDateTime &start, const QDateTime &end, const QString &schoolName,
                                                 const QString &note)
{
    QString text = QStringLiteral("يرجى إرسال الخطة الشهرية للفترة ") + shortDate(start) + QStringLiteral(" - ") + shortDate(end);
    if (!schoolName.trimmed().isEmpty())
        text += QStringLiteral("\nالمدرسة: ") + schoolName.trimmed();
    if (!note.trimmed().isEmpty())
        text += QLatin1Char('\n') + note.trimmed();
    return text;
}

QString ExamCommitteeService::teacherDisplayName(const QJsonObject &teacher)
{
    for (const char *key : {"fullName", "name"}) {
        const QString v = json::text(teacher.value(QLatin1String(key)));
        if (!v.isEmpty())
            return v;
    }
    return QStringLiteral("مدرس");
}

QString ExamCommitteeService::submissionText(const QJsonObject &teacher, const QJsonObject &assignment, int fromPage, int toPage)
{
    return QStringLiteral("أرسل ") + teacherDisplayName(teacher) + QStringLiteral(" خطة ") + assignmentLabel(assignment)
         + QStringLiteral(" من صفحة ") + QString::number(fromPage) + QStringLiteral(" إلى صفحة ") + QString::number(toPage)
         + QStringLiteral(".");
}

// --- Backend ------------------------------------------------------------------------------------------------------

QCoro::Task<QList<QJsonObject>> ExamCommitteeService::teachersForSchoolIds(QStringList schoolIds)
{
    QList<QJsonObject> out;
    QSet<QString> seen;
    for (const QString &school : schoolIds) {
        if (school.isEmpty())
            continue;
        const QJsonObject params{{QStringLiteral("p_school_id"), school}};
        const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_school_teachers_v1"), params);
        for (const QJsonObject &t : objects(answer)) {
            const QString id = json::text(t.value(QStringLiteral("_documentId")));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            out << t;
        }
    }
    sortTeachersByName(out);
    co_return out;
}

QCoro::Task<QString> ExamCommitteeService::sendMonthlyPlanRequest(QJsonObject committee, QDateTime start, QDateTime end,
                                                                  QString note, QString schoolId, QString schoolName,
                                                                  QList<QJsonObject> teachers)
{
    Q_UNUSED(committee); // the server names the request after the signed-in committee's own record
    if (teachers.isEmpty())
        throw SeftaError::state(QStringLiteral("اختر مدرساً واحداً على الأقل"));
    checkPeriod(start, end);
    QJsonArray chosen;
    for (const QJsonObject &t : teachers) {
        QString id = json::text(t.value(QStringLiteral("uid"))).trimmed();
        if (id.isEmpty())
            id = json::text(t.value(QStringLiteral("_documentId"))).trimmed();
        chosen.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), teacherDisplayName(t)}});
    }
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId.trimmed()},
                             {QStringLiteral("p_school_name"), schoolName.trimmed()},
                             {QStringLiteral("p_start"), iso::fromDateTime(start)},
                             {QStringLiteral("p_end"), iso::fromDateTime(end)},
                             {QStringLiteral("p_start_label"), shortDate(start)},
                             {QStringLiteral("p_end_label"), shortDate(end)},
                             {QStringLiteral("p_note"), note.trimmed()},
                             {QStringLiteral("p_teachers"), chosen}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_monthly_request_send_v1"), params);
    const QJsonObject answer = reply.toObject();
    const QString requestId = json::text(answer.value(QStringLiteral("requestId")));
    const QJsonObject data{{QStringLiteral("type"), QStringLiteral("monthlyPlanRequest")}, {QStringLiteral("requestId"), requestId}};
    const QStringList recipients = texts(answer.value(QStringLiteral("teacherIds")));
    const QString message = json::text(answer.value(QStringLiteral("message")));
    co_await pushQuietly(recipients, QStringLiteral("طلب خطة شهرية"), message, data);
    co_return requestId;
}

QCoro::Task<> ExamCommitteeService::updateMonthlyPlanRequest(QString requestId, QDateTime start, QDateTime end, QString note)
{
    checkPeriod(start, end);
    const QJsonObject params{{QStringLiteral("p_request_id"), requestId.trimmed()},
                             {QStringLiteral("p_start"), iso::fromDateTime(start)},
                             {QStringLiteral("p_end"), iso::fromDateTime(end)},
                             {QStringLiteral("p_start_label"), shortDate(start)},
                             {QStringLiteral("p_end_label"), shortDate(end)},
                             {QStringLiteral("p_note"), note.trimmed()}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_monthly_request_update_v1"), params);
}

QCoro::Task<> ExamCommitteeService::deleteMonthlyPlanRequest(QString requestId)
{
    const QString id = requestId.trimmed();
    if (id.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد طلب الخطة الشهرية"));
    const QJsonObject params{{QStringLiteral("p_request_type"), QStringLiteral("monthly")}, {QStringLiteral("p_request_id"), id}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_committee_delete_request"), params);
}

QCoro::Task<> ExamCommitteeService::submitMonthlyPlan(QJsonObject assignment, QString details, int fromPage, QString requestId,
                                                      QJsonObject teacher, int toPage)
{
    currentUserOrFail();
    checkPages(fromPage, toPage);
    checkAssignment(assignment);
    const QJsonObject params{{QStringLiteral("p_request_id"), requestId.trimmed()},
                             {QStringLiteral("p_assignment"), assignment},
                             {QStringLiteral("p_from_page"), fromPage},
                             {QStringLiteral("p_to_page"), toPage},
                             {QStringLiteral("p_details"), details.trimmed()}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_monthly_submit_v1"), params);
    const QJsonObject answer = reply.toObject();
    const bool isNew = answer.value(QStringLiteral("isNew")).toBool();
    const QJsonObject data{{QStringLiteral("type"), QStringLiteral("monthlyPlanSubmitted")},
                           {QStringLiteral("requestId"), requestId.trimmed()},
                           {QStringLiteral("planId"), answer.value(QStringLiteral("planId"))},
                           {QStringLiteral("assignmentKey"), answer.value(QStringLiteral("assignmentKey"))}};
    const QStringList recipients = texts(answer.value(QStringLiteral("committeeUids")));
    const QString title = isNew ? QStringLiteral("خطة شهرية مستلمة") : QStringLiteral("تحديث خطة شهرية");
    co_await pushQuietly(recipients, title, submissionText(teacher, assignment, fromPage, toPage), data);
}

QCoro::Task<> ExamCommitteeService::submitAnnualPlan(QString academicYear, QJsonObject assignment, QString details, int fromPage,
                                                     QJsonObject teacher, int toPage)
{
    currentUserOrFail();
    checkPages(fromPage, toPage);
    checkAssignment(assignment);
    const QJsonObject params{{QStringLiteral("p_academic_year"), academicYear.trimmed()},
                             {QStringLiteral("p_assignment"), assignment},
                             {QStringLiteral("p_from_page"), fromPage},
                             {QStringLiteral("p_to_page"), toPage},
                             {QStringLiteral("p_details"), details.trimmed()}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_annual_submit_v1"), params);
    const QJsonObject answer = reply.toObject();
    const bool isNew = answer.value(QStringLiteral("isNew")).toBool();
    const QJsonObject data{{QStringLiteral("type"), QStringLiteral("annualPlanSubmitted")},
                           {QStringLiteral("planId"), answer.value(QStringLiteral("planId"))},
                           {QStringLiteral("assignmentKey"), answer.value(QStringLiteral("assignmentKey"))}};
    const QStringList recipients = texts(answer.value(QStringLiteral("committeeUids")));
    const QString title = isNew ? QStringLiteral("خطة سنوية جديدة") : QStringLiteral("تحديث خطة سنوية");
    co_await pushQuietly(recipients, title, submissionText(teacher, assignment, fromPage, toPage), data);
}

QCoro::Task<QList<QJsonObject>> ExamCommitteeService::editRequestsForPlan(QString planId)
{
    if (planId.trimmed().isEmpty())
        co_return {};
    const QJsonObject equals{{QStringLiteral("planId"), planId}};
    QList<QJsonObject> rows = co_await SeftaDocumentStore::where(kEditRequests, equals);
    sortNewestFirst(rows);
    co_return rows;
}

QCoro::Task<QString> ExamCommitteeService::requestMonthlyPlanEdit(QJsonObject plan, QString reason)
{
    currentUserOrFail();
    const QString why = reason.trimmed();
    if (why.size() < 3)
        throw SeftaError::state(QStringLiteral("اكتب سبب التعديل بشكل واضح"));
    QString planId = json::text(plan.value(QStringLiteral("_documentId"))).trimmed();
    if (planId.isEmpty())
        planId = json::text(plan.value(QStringLiteral("id"))).trimmed();
    if (planId.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد الخطة"));
    const QJsonObject params{{QStringLiteral("p_plan_id"), planId}, {QStringLiteral("p_reason"), why}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_edit_request_v1"), params);
    const QJsonObject answer = reply.toObject();
    const QString editId = json::text(answer.value(QStringLiteral("editRequestId")));
    const QString committeeUid = json::text(answer.value(QStringLiteral("committeeUid")));
    if (!committeeUid.isEmpty()) {
        QString subject = json::text(plan.value(QStringLiteral("subjectName")));
        if (subject.isEmpty())
            subject = QStringLiteral("مادة");
        QString teacherName = json::text(plan.value(QStringLiteral("teacherName")));
        if (teacherName.isEmpty())
            teacherName = QStringLiteral("مدرس");
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("monthlyPlanEditRequest")},
                               {QStringLiteral("editRequestId"), editId},
                               {QStringLiteral("planId"), planId}};
        const QStringList recipients{committeeUid};
        const QString message = teacherName + QStringLiteral(" طلب تعديل خطة ") + subject + QStringLiteral(": ") + why;
        co_await pushQuietly(recipients, QStringLiteral("طلب تعديل خطة شهرية"), message, data);
    }
    co_return editId;
}

QCoro::Task<> ExamCommitteeService::reviewMonthlyPlanEditRequest(bool approved, QString editRequestId, QString note)
{
    const QJsonObject params{{QStringLiteral("p_edit_request_id"), editRequestId.trimmed()},
                             {QStringLiteral("p_approved"), approved},
                             {QStringLiteral("p_note"), note.trimmed()}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_edit_review_v1"), params);
    const QJsonObject answer = reply.toObject();
    const QString teacherId = json::text(answer.value(QStringLiteral("teacherId")));
    // The same answer stored before (a retry, or another member of the committee answering alike) told the teacher
    // then: no second push.
    if (teacherId.isEmpty() || !answer.value(QStringLiteral("written")).toBool(true))
        co_return;
    QString subject = json::text(answer.value(QStringLiteral("subjectName")));
    if (subject.isEmpty())
        subject = QStringLiteral("المادة");
    QString message;
    if (approved) {
        message = QStringLiteral("يمكنك الآن تعديل خطة ") + subject + QStringLiteral(" مرة واحدة.");
    } else {
        message = QStringLiteral("تم رفض طلب تعديل خطة ") + subject;
        if (!note.trimmed().isEmpty())
            message += QStringLiteral(": ") + note.trimmed();
    }
    const QJsonObject data{{QStringLiteral("type"), QStringLiteral("monthlyPlanEditReview")},
                           {QStringLiteral("editRequestId"), editRequestId.trimmed()},
                           {QStringLiteral("approved"), approved}};
    const QStringList recipients{teacherId};
    const QString title = approved ? QStringLiteral("تمت الموافقة على تعديل الخطة") : QStringLiteral("تم رفض تعديل الخطة");
    co_await pushQuietly(recipients, title, message, data);
}

QCoro::Task<> ExamCommitteeService::resolveMonthlyPlan(QString planId, QString resolutionType, QJsonArray compensationLessons,
                                                       QString reason)
{
    if (resolutionType != QLatin1String("extended") && resolutionType != QLatin1String("skipped"))
        throw SeftaError::state(QStringLiteral("نوع معالجة الخطة غير صحيح"));
    const QJsonObject params{{QStringLiteral("p_plan_id"), planId.trimmed()},
                             {QStringLiteral("p_resolution_type"), resolutionType},
                             {QStringLiteral("p_reason"), reason.trimmed()},
                             {QStringLiteral("p_compensation_lessons"), compensationLessons}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_resolve_v1"), params);
}

QCoro::Task<> ExamCommitteeService::markMonthlyRequestRead(QString requestId)
{
    const QJsonObject params{{QStringLiteral("p_request_id"), requestId}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_request_mark_read_v1"), params);
}

QCoro::Task<QList<QJsonObject>> ExamCommitteeService::scheduleRowsForTeacher(QString teacherUid)
{
    if (teacherUid.trimmed().isEmpty())
        co_return {};
    // The server hands a teacher's timetable to the teacher and to the committees, managers and monitors of its
    // schools only; the follow-up never reads the timetable records themselves.
    const QJsonObject params{{QStringLiteral("p_teacher_id"), teacherUid}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_teacher_schedule_v1"), params);
    co_return sortedScheduleRows(objects(answer));
}

QCoro::Task<int> ExamCommitteeService::scheduledLessonCount(QJsonObject assignment, QDateTime end, QDateTime start, QString teacherUid)
{
    if (!start.isValid() || !end.isValid() || end < start)
        co_return 0;
    const QList<QJsonObject> rows = co_await scheduleRowsForTeacher(teacherUid);
    co_return lessonCountInPeriod(rows, assignment, start.toLocalTime(), end.toLocalTime());
}

QCoro::Task<QList<QJsonObject>> ExamCommitteeService::compensationScheduleOptions(QString teacherUid)
{
    const QList<QJsonObject> rows = co_await scheduleRowsForTeacher(teacherUid);
    co_return compensationOptionsOf(rows);
}

QCoro::Task<std::optional<QJsonObject>> ExamCommitteeService::latestPreparationForPlan(QJsonObject plan)
{
    const QString teacherId = field(plan, QStringLiteral("teacherId"));
    if (teacherId.isEmpty())
        co_return std::nullopt;
    const QJsonObject params{{QStringLiteral("p_teacher_id"), teacherId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_plan_teacher_preparations_v1"), params);
    co_return latestPreparationAmong(objects(answer), plan);
}

LiveStream<QList<QJsonObject>> ExamCommitteeService::committeeMonthlyRequests(QString committeeUid)
{
    if (committeeUid.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    return SeftaDocumentStore::streamCollection(kRequests, SeftaStreamFilters{{{QStringLiteral("committeeUid"), committeeUid}}, {}, {}, {}});
}

LiveStream<QList<QJsonObject>> ExamCommitteeService::teacherMessages(QString uid)
{
    if (uid.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    return SeftaDocumentStore::streamCollection(kMessages, SeftaStreamFilters{{{QStringLiteral("recipientUid"), uid}}, {}, {}, {}});
}

LiveStream<int> ExamCommitteeService::teacherUnreadCount(QString uid)
{
    return teacherMessages(uid).map<int>([](const QList<QJsonObject> &rows) {
        return int(std::count_if(rows.begin(), rows.end(),
                                 [](const QJsonObject &r) { return r.value(QStringLiteral("isRead")) != QJsonValue(true); }));
    });
}

LiveStream<QList<QJsonObject>> ExamCommitteeService::committeeEditRequests(QString committeeUid)
{
    if (committeeUid.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    return SeftaDocumentStore::streamCollection(kEditRequests, SeftaStreamFilters{{{QStringLiteral("committeeUid"), committeeUid}}, {}, {}, {}});
}
