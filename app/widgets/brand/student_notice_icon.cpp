#include "widgets/brand/student_notice_icon.h"

SeftaIcon studentNoticeIcon(StudentNotices::Category c)
{
    using C = StudentNotices::Category;
    switch (c) {
    case C::GeneralAdmin: return SeftaIcon::AdminSettings;
    case C::Homework: return SeftaIcon::Checklist;
    case C::Payments: return SeftaIcon::Wallet;
    case C::Absence: return SeftaIcon::Person;
    case C::Schedule: return SeftaIcon::Calendar;
    case C::QuizMark: return SeftaIcon::Edit;
    case C::Marks: return SeftaIcon::CheckCircle;
    case C::ExamNotice: return SeftaIcon::Calendar;
    case C::LessonMedia: return SeftaIcon::Visibility;
    case C::LessonPlan: return SeftaIcon::Presenter;
    case C::Manager: return SeftaIcon::Bank;
    case C::Teacher: return SeftaIcon::Presenter;
    case C::Other: break;
    }
    return SeftaIcon::NotificationAdd;
}
