#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>

// The system administrator's console: the pages its home's cards open (none takes arguments) and the pages the users
// and schools pages open in turn. Each area flips its routes to built when it registers their pages.
namespace SeftaAdminRoutes {

// A school being edited: empty id for a new school. The account that saves it (its id and display name) and the
// school's record as the caller holds it may be given; what is missing the page reads itself (the signed-in
// account, the stored record).
struct SchoolFormArgs
{
    QString schoolId;
    QString ownerId;
    QString ownerName;
    QJsonObject school;
};

// The schools page of one account: its profile (`users` record). An empty profile stands for the signed-in account's,
// which the page reads itself.
struct SchoolsPageArgs
{
    QJsonObject profile;
};

// A users record being edited: empty id for a new record.
struct UserFormArgs
{
    QString userId;
};

// Schools and their groups.
inline const SeftaPageRoute<> schoolsAdmin{"admin.schoolsAdmin"};
inline const SeftaPageRoute<SchoolsPageArgs> schools{"admin.schools"};
inline const SeftaPageRoute<SchoolFormArgs> schoolForm{"admin.schoolForm"};
// The group of one school (its id and the name shown where it was chosen).
inline const SeftaPageRoute<SeftaSchoolArgs> linkedSchools{"admin.linkedSchools"};
// Accounts.
inline const SeftaPageRoute<> managers{"admin.managers"};
inline const SeftaPageRoute<> monitors{"admin.monitors"};
inline const SeftaPageRoute<> users{"admin.users"};
inline const SeftaPageRoute<UserFormArgs> userForm{"admin.userForm"};
inline const SeftaPageRoute<UserFormArgs> linkManagerSchool{"admin.linkManagerSchool"};
// The figures.
inline const SeftaPageRoute<> studentsStatistics{"admin.studentsStatistics"};
// Pages of other areas that the console opens.
inline const SeftaPageRoute<> mobileUpdateNotice{"admin.mobileUpdateNotice"};
inline const SeftaPageRoute<> releasePublishing{"admin.releasePublishing"};
inline const SeftaPageRoute<> contractorSchoolLinks{"admin.contractorSchoolLinks"};
inline const SeftaPageRoute<> investorsAdmin{"admin.investors"};
inline const SeftaPageRoute<> founderAccountsAdmin{"admin.founderAccounts"};
inline const SeftaPageRoute<> inquiryAccountsAdmin{"admin.inquiryAccounts"};
inline const SeftaPageRoute<> examCommitteeAdmin{"admin.examCommittees"};
inline const SeftaPageRoute<> systemBroadcast{"admin.systemBroadcast"};

} // namespace SeftaAdminRoutes
