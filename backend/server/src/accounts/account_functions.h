#pragma once

#include "core/api_context.h"

namespace sefta {

// The privileged account functions, answered the way the hosted server functions answer (JSON; a
// failure is a non-2xx status with {error, message}):
//
//   POST /functions/v1/create-account
//     body {email, password, user_metadata?, role?, schoolId?, schoolIds?}
//     Creates a confirmed e-mail/password account after checking that the caller may create it: the
//     system administrator (or the service key) any account; a manager teacher and student accounts
//     whose schools (schoolId / schoolIds) are all their own. The e-mail is trimmed and lower-cased,
//     the password trimmed (at least 6 characters).
//     200 {id, email, user: {id, email, user_metadata, app_metadata, created_at}}
//     401 not_signed_in, 403 forbidden, 422 weak_password / validation_failed (400 for more than
//     72 bytes of password) /
//     user_already_exists ("User already registered", so that a caller can go on to reuse the
//     account by signing in with the same password).
//
//   POST /functions/v1/change-account-password
//     body {email, newPassword, currentPassword?}
//     Sets another account's password. Passwords are no longer kept readable in users records, so
//     the change is made by the server for callers entitled to manage the account (the account
//     itself, the system administrator, a manager for the teacher and student accounts of their own
//     schools); currentPassword is accepted and not needed. The account's sessions end, except the
//     caller's own session when the caller changed their own password.
//     200 {id, email}; 401, 403, 404 user_not_found, 422 weak_password.
//
//   POST /functions/v1/create-student-account
//     body {studentId, username, email, password}
//     A student's app account in one transaction: the auth user (e-mail = the username at the
//     account domain), the users/<uid> profile (role student, copied from the stored student), the
//     student's username, userUid and issued password (which the students rules keep out of the
//     document; read back with sefta_student_platform_passwords_v1). The caller must be entitled as for
//     create-account with role student and the student's own school. Nothing is left when it fails.
//     200 {uid, username, email, profile}; 401; 403 forbidden; 404 student_not_found;
//     409 already_has_account / student_hidden / username_taken (any letter case, or the e-mail
//     already has an account: take the next username); 422 student_without_school /
//     validation_failed / weak_password.
//
// Also makes public sign-up default to off (SEFTA_AUTH_DISABLE_SIGNUP=1 unless the environment says
// otherwise), so it must run before the auth service is registered.
void registerAccountFunctions(http::Server &server, const ApiContext &ctx);

} // namespace sefta
