#pragma once

#include "shell/sefta_routes.h"

#include <QString>

// The system administrator's console: the pages its home's cards open (none takes arguments) and the pages the users
// and schools pages open in turn. Each area flips its routes to built when it registers their pages.
namespace SeftaAdminRoutes {

// A school being edited: empty id for a new school.
struct SchoolFormArgs
{
    QString schoolId;
};

// A users record being edited: empty id for a new record.
struct UserFormArgs
{
    QString userId;
};

// Schools and their groups.
inline const SeftaPageRoute<> schoolsAdmin{"admin.schoolsAdmin", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> schools{"admin.schools", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<SchoolFormArgs> schoolForm{"admin.schoolForm", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> linkedSchools{"admin.linkedSchools", SeftaRouteStatus::ComingLater};
// Accounts.
inline const SeftaPageRoute<> managers{"admin.managers", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> monitors{"admin.monitors", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> users{"admin.users"};
inline const SeftaPageRoute<UserFormArgs> userForm{"admin.userForm"};
inline const SeftaPageRoute<UserFormArgs> linkManagerSchool{"admin.linkManagerSchool", SeftaRouteStatus::ComingLater};
// The figures.
inline const SeftaPageRoute<> studentsStatistics{"admin.studentsStatistics", SeftaRouteStatus::ComingLater};
// Pages of other areas that the console opens.
inline const SeftaPageRoute<> mobileUpdateNotice{"admin.mobileUpdateNotice", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> releasePublishing{"admin.releasePublishing", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> contractorSchoolLinks{"admin.contractorSchoolLinks", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> investorsAdmin{"admin.investors", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> founderAccountsAdmin{"admin.founderAccounts", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> inquiryAccountsAdmin{"admin.inquiryAccounts", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> examCommitteeAdmin{"admin.examCommittees", SeftaRouteStatus::ComingLater};
inline const SeftaPageRoute<> systemBroadcast{"admin.systemBroadcast", SeftaRouteStatus::ComingLater};

} // namespace SeftaAdminRoutes
