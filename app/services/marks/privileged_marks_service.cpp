/*
 * Sends one student's exam mark patch to the server procedure sefta_privileged_mark_write,
 * wrapping the ids, the descriptive names and the patch in the single JSON object that the call
 * takes.
 */
#include "services/marks/privileged_marks_service.h"

#include "services/backend/backend_client.h"

QJsonObject PrivilegedMarksService::parameters(const QString &documentId, const QJsonObject &patch, const QString &schoolId,
                                               const QString &sectionId, const QString &studentId, const QString &studentName,
                                               const QString &subjectId, const QString &subjectName)
{
    // The student id goes out twice, as p_student_id and inside p_meta, and both must come from
    // the same argument. The section, the subject and the names travel only in p_meta. The patch
    // is passed on as it stands.
    return {{QStringLiteral("p_mark_document_id"), documentId},
            {QStringLiteral("p_school_id"), schoolId},
            {QStringLiteral("p_student_id"), studentId},
            {QStringLiteral("p_meta"), QJsonObject{{QStringLiteral("studentId"), studentId},
                                                   {QStringLiteral("studentName"), studentName},
                                                   {QStringLiteral("sectionId"), sectionId},
                                                   {QStringLiteral("subjectId"), subjectId},
                                                   {QStringLiteral("subjectName"), subjectName}}},
            {QStringLiteral("p_marks_patch"), patch}};
}

// The arguments are taken by value so that the coroutine frame owns them while it is suspended on
// the call.
QCoro::Task<> PrivilegedMarksService::writeMark(QString documentId, QJsonObject patch, QString schoolId, QString sectionId,
                                                QString studentId, QString studentName, QString subjectId, QString subjectName)
{
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_privileged_mark_write"),
                                         parameters(documentId, patch, schoolId, sectionId, studentId, studentName, subjectId,
                                                    subjectName));
}
