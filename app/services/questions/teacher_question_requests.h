#pragma once

#include "core/sefta_export.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

// The question delivery requests addressed to the signed-in teacher, as the server gives them
// (sefta_teacher_question_requests_v1): per request the school, the year, the note, the committee and the teacher's
// own subjects with whether each was received. The teacher reads; only the committee records a delivery.
struct SEFTA_APP_EXPORT TeacherQuestionRequest
{
    struct Subject
    {
        QString subjectName;
        QString schoolName;
        bool delivered = false;
        bool operator==(const Subject &) const = default;
    };
    QString requestId;
    QString schoolName;
    QString academicYear;
    QString note;
    QString committeeName;
    QString createdAt;
    QList<Subject> subjects;
    bool deliveredWhole = false;   // an earlier request that recorded the teacher's questions as a whole

    int deliveredCount() const;
    bool allDelivered() const { return deliveredWhole || (!subjects.isEmpty() && deliveredCount() == subjects.size()); }
};

class SEFTA_APP_EXPORT TeacherQuestionRequests
{
public:
    static inline const QString procedure = QStringLiteral("sefta_teacher_question_requests_v1");
    static inline const QString badAnswerMessage = QStringLiteral("تعذر قراءة طلبات تسليم الأسئلة.");

    // The server's answer as requests in its order (newest first); an answer that is not a list is refused.
    static QList<TeacherQuestionRequest> fromAnswer(const QJsonValue &answer);
    static QCoro::Task<QList<TeacherQuestionRequest>> load();
};
