#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The exam committee's own pages, reached from its home. Pages of other areas that the home opens keep their own
// routes (results, marks, oversight, statistics, exam timetables).
namespace SeftaCommitteeRoutes {

// A page that works on the signed-in committee's profile (its schools, its name).
struct CommitteeProfileArgs
{
    QJsonObject profile;
};

// A page over a set of schools with the title it shows.
struct CommitteeSchoolsTitleArgs
{
    QStringList schoolIds;
    QString title;
};

// The teachers of the committee's schools with their subjects.
inline const SeftaPageRoute<SeftaSchoolsArgs> teachersInfo{"committee.teachersInfo"};
// Choosing teachers and receiving their daily plans.
inline const SeftaPageRoute<CommitteeProfileArgs> dailyPlans{"committee.dailyPlans"};
// The annual plans of the schools' teachers: delivery, files and analysis.
inline const SeftaPageRoute<SeftaSchoolsArgs> annualPlans{"committee.annualPlans"};
// Monthly plans: requests, follow-up, analysis and settling.
inline const SeftaPageRoute<CommitteeProfileArgs> monthlyPlans{"committee.monthlyPlans"};
// Progress along the monthly plans: where each teacher should be and where they are.
inline const SeftaPageRoute<CommitteeSchoolsTitleArgs> plansAnalysis{"committee.plansAnalysis"};
// The correspondence with the teachers, school by school.
inline const SeftaPageRoute<CommitteeProfileArgs> teacherInbox{"committee.teacherInbox"};
// The teacher's side: the committees of the teacher's schools (the signed-in teacher's profile).
inline const SeftaPageRoute<CommitteeProfileArgs> teacherCommitteeInbox{"committee.teacherCommitteeInbox"};

// One conversation of a committee with a teacher for a school; senderRole "examCommittee" or "teacher" tells which
// side is signed in, senderName is that side's display name.
struct ChatThreadArgs
{
    QString teacherUid;
    QString teacherName;
    QString committeeUid;
    QString committeeName;
    QString schoolId;
    QString schoolName;
    QString senderRole;
    QString senderName;
};
inline const SeftaPageRoute<ChatThreadArgs> chatThread{"committee.chatThread"};
// The archive of past years' exam papers of the teachers.
inline const SeftaPageRoute<CommitteeProfileArgs> questionArchive{"committee.questionArchive"};
// Question delivery requests: who delivered and who did not.
inline const SeftaPageRoute<CommitteeProfileArgs> questionDelivery{"committee.questionDelivery"};
// The monthly plan unlock requests waiting for the committee's answer.
inline const SeftaPageRoute<> monthlyEditRequests{"committee.monthlyEditRequests"};
// One monthly plan unlock request with its approve and reject, opened from the inbox and by a tapped push.
struct EditRequestArgs
{
    QString editRequestId;
};
inline const SeftaPageRoute<EditRequestArgs> monthlyEditRequestReview{"committee.monthlyEditRequestReview"};

} // namespace SeftaCommitteeRoutes
