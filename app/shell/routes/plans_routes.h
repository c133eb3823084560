#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Teaching plans: the committees' follow-up of monthly requests and the monitors' plan views.
namespace SeftaPlanRoutes {

// A page over one stored monthly plan request (its row map with _documentId).
struct MonthlyRequestArgs
{
    QJsonObject request;
};

// The follow-up of one monthly plan request: its teachers, their plans and progress, extensions, skips and edit
// requests.
inline const SeftaPageRoute<MonthlyRequestArgs> monthlyRequestDetails{"plans.monthlyRequestDetails"};

// A teacher's page about one of its schools: its profile, the school and its assignments there; a request id for the
// page that answers one monthly request.
struct TeacherSchoolArgs
{
    QJsonObject profile;
    QString schoolId;
    QString schoolName;
    QList<QJsonObject> assignments;
    QString requestId;
};

// The monthly plan requests of one school of the teacher, and the batch page that answers one of them.
inline const SeftaPageRoute<TeacherSchoolArgs> teacherMonthlyRequests{"plans.teacherMonthlyRequests"};
inline const SeftaPageRoute<TeacherSchoolArgs> teacherMonthlyBatch{"plans.teacherMonthlyBatch"};

// The teacher's plans of one school (annual, monthly and, while a committee opened them, daily), the annual plans
// of its assignments there and its daily plan page.
inline const SeftaPageRoute<TeacherSchoolArgs> teacherPlansMenu{"plans.teacherPlansMenu"};
inline const SeftaPageRoute<TeacherSchoolArgs> teacherAnnualPlans{"plans.teacherAnnualPlans"};
inline const SeftaPageRoute<TeacherSchoolArgs> teacherDailyPlan{"plans.teacherDailyPlan"};

// A teacher's annual or monthly plan sent as a file (typed or PDF) to the committee of one of its schools.
struct PlanFileArgs
{
    QStringList schoolIds;
    QString planType;   // "annual" or "monthly"
};
inline const SeftaPageRoute<PlanFileArgs> teacherPlanFile{"plans.teacherPlanFile"};

// The choice of sent annual (monthly: false) or monthly plans of the schools for the printable plan sheets; a
// request id limits monthly plans to one request; the title names the document.
struct PlanPdfSelectionArgs
{
    bool monthly = false;
    QStringList schoolIds;
    QString requestId;
    QString title;
};
inline const SeftaPageRoute<PlanPdfSelectionArgs> pdfSelection{"plans.pdfSelection"};

// The plan files of one school and plan type ("annual" or "monthly") that its teachers sent, for the committee.
struct SchoolPlanFilesArgs
{
    QString schoolId;
    QString schoolName;
    QString planType;
};
inline const SeftaPageRoute<SchoolPlanFilesArgs> schoolPlanFiles{"plans.schoolPlanFiles"};

// The monitor's daily, monthly and annual plans of the given schools, for review and printing.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorPlans{"plans.monitor"};
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorDailyPlans{"plans.monitorDaily"};

// The stored monthly (or annual) plans of the monitor's schools.
struct MonitorStoredPlansArgs
{
    QStringList schoolIds;
    bool monthly = true;
};
inline const SeftaPageRoute<MonitorStoredPlansArgs> monitorStoredPlans{"plans.monitorStored"};

} // namespace SeftaPlanRoutes
