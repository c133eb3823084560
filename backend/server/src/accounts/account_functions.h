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
//     401 not_signed_in, 403 forbidden, 422 weak_password / validation_failed /
//     user_already_exists ("User already registered", so that a caller can go on to reuse the
//     account by signing in with the same password).
//
//   POST /functions/v1/change-account-password
//     body {email, newPassword, currentPassword?}
//     Sets another account's password. Passwords are no longer kept readable in users records, so
//     the change is made by the server for callers entitled to manage the account (the account
//     itself, the system administrator, a manager for the teacher and student accounts of their own
//     schools); currentPassword is accepted and not needed.
//     200 {id, email}; 401, 403, 404 user_not_found, 422 weak_password.
void registerAccountFunctions(http::Server &server, const ApiContext &ctx);

} // namespace sefta
