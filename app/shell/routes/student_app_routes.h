#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The student's app: the pages the student home opens whose areas come in a later version (the home itself is
// SeftaHomeRoutes::student; the marks, attendance, timetable and behaviour pages belong to their areas' routes).
namespace SeftaStudentAppRoutes {

// The signed-in student's profile, handed on unchanged.
struct ProfileArgs
{
    QJsonObject profile;
};

struct ContactArgs
{
    QString schoolId;
    QString studentId;
};

struct ChatArgs
{
    QStringList schoolIds;
    bool isTeacher = false;
};

// One notice of the signed-in student, by its event id (what a tapped push of another kind opens).
struct NoticeArgs
{
    QJsonObject profile;
    QString eventId;
};

inline const SeftaPageRoute<ProfileArgs> notifications{"studentApp.notifications"};
inline const SeftaPageRoute<ProfileArgs> lessonPlans{"lessons.studentPlans"};
inline const SeftaPageRoute<ProfileArgs> payments{"tuition.studentPayments"};
inline const SeftaPageRoute<ProfileArgs> transport{"transport.student"};
inline const SeftaPageRoute<ContactArgs> contact{"studentApp.contact"};
inline const SeftaPageRoute<ChatArgs> chat{"studentApp.schoolChat"};
inline const SeftaPageRoute<NoticeArgs> notice{"studentApp.notice"};

} // namespace SeftaStudentAppRoutes
