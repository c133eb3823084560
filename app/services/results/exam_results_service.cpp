#include "services/results/exam_results_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

const QString kSchoolId = QStringLiteral("schoolId");

QJsonArray textArray(const QStringList &list)
{
    QJsonArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

QJsonObject baseFields(int points, int maxSubjects)
{
    return {{QStringLiteral("decisionPoints"), points}, {QStringLiteral("decisionMaxSubjects"), maxSubjects}};
}

} // namespace

QCoro::Task<QStringList> ExamResultsService::gradeNames(QString schoolId)
{
    if (schoolId.isEmpty())
        co_return QStringList();
    const QJsonObject filter{{kSchoolId, schoolId}};
    const QList<QJsonObject> grades = co_await SeftaDocumentStore::where(QStringLiteral("grades"), filter);
    co_return ExamResults::gradeNames(grades);
}

QCoro::Task<QList<QJsonObject>> ExamResultsService::sections(QString schoolId, QString gradeName)
{
    if (schoolId.isEmpty() || gradeName.isEmpty())
        co_return QList<QJsonObject>();
    const QJsonObject filter{{kSchoolId, schoolId}, {QStringLiteral("gradeName"), gradeName}};
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(QStringLiteral("sections"), filter);
    co_return ExamResults::sectionsOfGrade(rows, gradeName);
}

QCoro::Task<QList<QJsonObject>> ExamResultsService::students(QString schoolId, QString gradeName, QString sectionId,
                                                              QString sectionName)
{
    if (schoolId.isEmpty())
        co_return QList<QJsonObject>();
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_grade_name"), gradeName},
                             {QStringLiteral("p_section_id"), sectionId},
                             {QStringLiteral("p_section_name"), sectionName}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_results_students_v1"), params);
    QList<QJsonObject> out;
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            out << v.toObject();
    co_return out;
}

QCoro::Task<QList<QJsonObject>> ExamResultsService::marksOfStudent(QString studentId)
{
    if (studentId.isEmpty())
        co_return QList<QJsonObject>();
    const QJsonObject filter{{QStringLiteral("studentId"), studentId}};
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(QStringLiteral("marks"), filter);
    co_return ExamResults::sortedBySubject(rows);
}

QCoro::Task<QList<QList<QJsonObject>>> ExamResultsService::marksOfStudents(QString schoolId, QList<QJsonObject> students)
{
    // The school's records only (marks carry their school, set by the server), not every marks record of the system.
    const QJsonObject filter{{kSchoolId, schoolId}};
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(QStringLiteral("marks"), filter);
    QHash<QString, int> index;
    for (int i = 0; i < students.size(); ++i)
        index.insert(json::text(students.at(i).value(QStringLiteral("id"))), i);
    QList<QList<QJsonObject>> out(students.size());
    for (const QJsonObject &row : rows) {
        const auto it = index.constFind(json::text(row.value(QStringLiteral("studentId"))));
        if (it != index.constEnd())
            out[it.value()] << row;
    }
    co_return out;
}

QCoro::Task<ExamDecisionSettings> ExamResultsService::readSettings(QString schoolId, QString academicYear)
{
    ExamDecisionSettings settings;
    if (schoolId.isEmpty() || academicYear.isEmpty())
        co_return settings;
    const std::optional<QJsonObject> doc =
        co_await SeftaDocumentStore::get(settingsCollection, ExamDecision::settingsId(schoolId, academicYear));
    if (!doc)
        co_return settings;
    settings.points = ExamResults::num(doc->value(QStringLiteral("decisionPoints")));
    settings.maxSubjects = ExamResults::num(doc->value(QStringLiteral("decisionMaxSubjects")));
    settings.enabled = doc->value(QStringLiteral("decisionEnabled")) == QJsonValue(true);
    co_return settings;
}

QCoro::Task<> ExamResultsService::writeSettings(QString schoolId, QString academicYear, QJsonObject fields)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_academic_year"), academicYear},
                             {QStringLiteral("p_settings"), fields}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_decision_settings_write_v1"), params);
}

QCoro::Task<bool> ExamResultsService::writeDecisionMark(QString schoolId, QString academicYear, bool enable, QString markDocumentId,
                                                    QString studentId, std::optional<int> originalFinal,
                                                    std::optional<int> decisionFinal, int points)
{
    const QJsonObject params{{QStringLiteral("p_mark_document_id"), markDocumentId},
                             {QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_student_id"), studentId},
                             {QStringLiteral("p_enable"), enable},
                             {QStringLiteral("p_original_final"), originalFinal ? QJsonValue(*originalFinal) : QJsonValue()},
                             {QStringLiteral("p_decision_final"), decisionFinal ? QJsonValue(*decisionFinal) : QJsonValue()},
                             {QStringLiteral("p_points"), points},
                             {QStringLiteral("p_academic_year"), academicYear}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_decision_write"), params);
    co_return answer.toObject().value(QStringLiteral("changed")).toBool(true);
}

QCoro::Task<> ExamResultsService::notifyStudent(QString schoolId, QString academicYear, QString studentId, QStringList raised,
                                                QStringList left)
{
    if (raised.isEmpty())
        co_return;
    try {
        const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                                 {QStringLiteral("p_student_id"), studentId},
                                 {QStringLiteral("p_academic_year"), academicYear},
                                 {QStringLiteral("p_raised"), textArray(raised)},
                                 {QStringLiteral("p_left"), textArray(left)}};
        co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_decision_notify_v1"), params);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Exam decision notification error: ") + seftaErrorMessage(std::current_exception());
    }
}

QCoro::Task<ExamDecisionApplied> ExamResultsService::applyToAll(QString schoolId, QString academicYear, int points, int maxSubjects)
{
    const QList<QJsonObject> all = co_await students(schoolId, QString(), QString(), QString());
    const QList<QList<QJsonObject>> records = co_await marksOfStudents(schoolId, all);
    ExamDecisionApplied applied;
    std::exception_ptr failure;
    try {
        for (int i = 0; i < all.size(); ++i) {
            const QString studentId = json::text(all.at(i).value(QStringLiteral("id")));
            const ExamDecision::StudentPlan plan = ExamDecision::planForStudent(records.at(i), points, maxSubjects);
            if (plan.overLimit || plan.raise.isEmpty())
                continue;
            QStringList raised;
            bool changed = false;
            for (const ExamDecision::Subject &s : plan.raise) {
                if (co_await writeDecisionMark(schoolId, academicYear, true, s.documentId, studentId, s.before,
                                               ExamResults::passMark, s.need))
                    changed = true;
                raised << s.subjectName;
                ++applied.subjects;
            }
            if (changed)
                co_await notifyStudent(schoolId, academicYear, studentId, raised, plan.left);
            ++applied.students;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Subjects raised before the failure stay raised: the settings say the decision is on, so the switch shows
        // what is in force (and switching it off takes them off again). The failure itself reaches the caller.
        if (applied.subjects > 0) {
            try {
                co_await writeSettings(schoolId, academicYear,
                                       appliedFields(points, maxSubjects, applied.students, applied.subjects));
            } catch (...) {
                qDebug().noquote() << QStringLiteral("Exam decision settings error: ") + seftaErrorMessage(std::current_exception());
            }
        }
        std::rethrow_exception(failure);
    }
    co_await writeSettings(schoolId, academicYear, appliedFields(points, maxSubjects, applied.students, applied.subjects));
    co_return applied;
}

QCoro::Task<ExamDecision::PreviewCounts> ExamResultsService::preview(QString schoolId, int points, int maxSubjects)
{
    const QList<QJsonObject> all = co_await students(schoolId, QString(), QString(), QString());
    const QList<QList<QJsonObject>> records = co_await marksOfStudents(schoolId, all);
    co_return ExamDecision::preview(records, points, maxSubjects);
}

QCoro::Task<int> ExamResultsService::removeFromAll(QString schoolId, QString academicYear, int points, int maxSubjects)
{
    const QList<QJsonObject> all = co_await students(schoolId, QString(), QString(), QString());
    const QList<QList<QJsonObject>> records = co_await marksOfStudents(schoolId, all);
    int count = 0;
    for (int i = 0; i < all.size(); ++i) {
        const QString studentId = json::text(all.at(i).value(QStringLiteral("id")));
        for (const QJsonObject &record : records.at(i)) {
            if (!ExamResults::decisionApplied(record))
                continue;
            co_await writeDecisionMark(schoolId, academicYear, false, json::text(record.value(QStringLiteral("_documentId"))),
                                       studentId);
            ++count;
        }
    }
    co_await writeSettings(schoolId, academicYear, switchedOffClearFields(points, maxSubjects));
    co_return count;
}

QCoro::Task<int> ExamResultsService::saveStudentDistribution(QString schoolId, QString academicYear, QString studentId,
                                                             QList<ExamDecision::Subject> entries, QStringList chosen, int points)
{
    // The subjects the chosen order raises within the budget; only the differences from what is stored are written,
    // so a failure midway never leaves the student with fewer raised subjects than the two states have in common.
    const QHash<QString, int> grant = ExamDecision::grants(entries, chosen, points);
    QSet<QString> target;
    for (auto it = grant.constBegin(); it != grant.constEnd(); ++it)
        if (it.value() > 0)
            target.insert(it.key());
    QStringList raised, left;
    for (const QString &id : chosen) {
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const ExamDecision::Subject &s) { return s.documentId == id; });
        if (entry == entries.end())
            continue;
        if (target.contains(id)) {
            if (!entry->applied)
                co_await writeDecisionMark(schoolId, academicYear, true, id, studentId, entry->before, ExamResults::passMark,
                                           entry->need);
            raised << entry->subjectName;
        } else {
            left << entry->subjectName;
        }
    }
    for (const ExamDecision::Subject &entry : entries) {
        if (entry.applied && !target.contains(entry.documentId))
            co_await writeDecisionMark(schoolId, academicYear, false, entry.documentId, studentId);
        if (!chosen.contains(entry.documentId))
            left << entry.subjectName;
    }
    co_await notifyStudent(schoolId, academicYear, studentId, raised, left);
    co_return ExamDecision::remaining(grant, points);
}

QJsonObject ExamResultsService::settingsFields(int points, int maxSubjects)
{
    QJsonObject o = baseFields(points, maxSubjects);
    o.insert(QStringLiteral("distributionMode"), QStringLiteral("full_subject_only"));
    return o;
}

QJsonObject ExamResultsService::switchedOffKeepFields(int points, int maxSubjects)
{
    QJsonObject o = baseFields(points, maxSubjects);
    o.insert(QStringLiteral("decisionEnabled"), false);
    o.insert(QStringLiteral("keepManualDistribution"), true);
    o.insert(QStringLiteral("distributionMode"), QStringLiteral("full_subject_only"));
    return o;
}

QJsonObject ExamResultsService::switchedOffClearFields(int points, int maxSubjects)
{
    QJsonObject o = baseFields(points, maxSubjects);
    o.insert(QStringLiteral("decisionEnabled"), false);
    o.insert(QStringLiteral("distributionMode"), QStringLiteral("nearest_to_pass_first"));
    return o;
}

QJsonObject ExamResultsService::appliedFields(int points, int maxSubjects, int students, int subjects)
{
    QJsonObject o = baseFields(points, maxSubjects);
    o.insert(QStringLiteral("decisionEnabled"), true);
    o.insert(QStringLiteral("distributionMode"), QStringLiteral("nearest_to_pass_first"));
    o.insert(QStringLiteral("lastAppliedStudents"), students);
    o.insert(QStringLiteral("lastAppliedSubjects"), subjects);
    return o;
}
