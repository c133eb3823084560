#include "services/questions/teacher_question_requests.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

int TeacherQuestionRequest::deliveredCount() const
{
    if (deliveredWhole)
        return int(subjects.size());
    return int(std::count_if(subjects.begin(), subjects.end(), [](const Subject &s) { return s.delivered; }));
}

QList<TeacherQuestionRequest> TeacherQuestionRequests::fromAnswer(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw SeftaError::state(badAnswerMessage);
    QList<TeacherQuestionRequest> out;
    for (const QJsonValue &v : answer.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        TeacherQuestionRequest r;
        r.requestId = json::text(o.value(QStringLiteral("requestId")));
        r.schoolName = json::text(o.value(QStringLiteral("schoolName"))).trimmed();
        r.academicYear = json::text(o.value(QStringLiteral("academicYear"))).trimmed();
        r.note = json::text(o.value(QStringLiteral("note"))).trimmed();
        r.committeeName = json::text(o.value(QStringLiteral("committeeName"))).trimmed();
        r.createdAt = json::text(o.value(QStringLiteral("createdAt")));
        r.deliveredWhole = o.value(QStringLiteral("deliveredWhole")).toBool();
        for (const QJsonValue &item : o.value(QStringLiteral("items")).toArray()) {
            if (!item.isObject())
                continue;
            const QJsonObject i = item.toObject();
            r.subjects << TeacherQuestionRequest::Subject{json::text(i.value(QStringLiteral("subjectName"))).trimmed(),
                                                          json::text(i.value(QStringLiteral("schoolName"))).trimmed(),
                                                          i.value(QStringLiteral("delivered")).toBool()};
        }
        out << r;
    }
    return out;
}

QCoro::Task<QList<TeacherQuestionRequest>> TeacherQuestionRequests::load()
{
    const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, QJsonObject{});
    co_return fromAnswer(answer);
}
