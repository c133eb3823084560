#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The exam questions: the follow-up of question delivery requests (the request list itself and the archive are
// committee routes, opened from the committee's home).
namespace SeftaQuestionRoutes {

// A page over one stored question delivery request (its row map with _documentId, as the list showed it).
struct RequestArgs
{
    QJsonObject request;
};

// Who delivered the questions of which subject, teacher by teacher, with the ticks that record a delivery.
inline const SeftaPageRoute<RequestArgs> requestDetails{"questions.requestDetails"};

// The archive of one course of a teacher: the committee's profile and schools, the teacher's map and the course
// ({schoolId, schoolName, subjectId, subjectName, gradeId, gradeName}).
struct ArchiveSubjectArgs
{
    QJsonObject profile;
    QStringList schoolIds;
    QJsonObject teacher;
    QJsonObject course;
};
inline const SeftaPageRoute<ArchiveSubjectArgs> archiveSubject{"questions.archiveSubject"};

// The pages of one archived exam (a period map with its images), shown one by one and printed.
struct ArchivePreviewArgs
{
    QJsonObject period;
    QString teacherName;
    QString subjectName;
};
inline const SeftaPageRoute<ArchivePreviewArgs> archivePreview{"questions.archivePreview"};

// Several archived exams side by side (period maps, newest year first), each paging through its own images.
struct ArchiveCompareArgs
{
    QList<QJsonObject> periods;
};
inline const SeftaPageRoute<ArchiveCompareArgs> archiveCompare{"questions.archiveCompare"};

// The teacher's side: the question delivery requests the committees sent the signed-in teacher, with its subjects'
// delivery (opened from the teacher's committee hub).
inline const SeftaPageRoute<SeftaNoArgs> teacherRequests{"questions.teacherRequests"};

} // namespace SeftaQuestionRoutes
