#pragma once

#include "core/api_context.h"

namespace sefta {

// The system administrator's account functions, answered the way the hosted server functions answer
// (JSON). Only a signed-in, active caller whose own users record has the role superAdmin is served:
// the SQL they run (definitions/55_admin/10_admin_accounts.sql) checks the caller itself, in the same
// transaction as the change.
//
//   POST /functions/v1/create-user-account
//     body {email, password, profile: {role, username, fullName, …}, linkSchool?}
//     The sign-in account (the typed password, trimmed, at least 6 characters) and its users/<uid>
//     profile together, and for linkSchool the manager link on schools/<profile.schoolId>. Nothing is
//     left when any step fails.
//     200 {uid, email, profile}; 401 not_signed_in; 403 forbidden; 404 not_found (the school);
//     409 username_taken / user_already_exists; 422 validation_failed / weak_password.
//
//   POST /functions/v1/deleteUserAccount
//     body {userId, uid}: users/<userId> and the sign-in account uid names (the record's own id, uid or
//     userUid), with its sessions. Protected administrator records and the caller's own are refused.
//     200 {success: true, accountDeleted}; otherwise a non-2xx status with {success: false, error}.
void registerAdminAccountFunctions(http::Server &server, const ApiContext &ctx);

} // namespace sefta
