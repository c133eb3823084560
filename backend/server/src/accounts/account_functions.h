#pragma once

#include "core/api_context.h"

namespace sefta {

// The account functions (create-account, change-account-password, create-student-account and the administrator's
// create-user-account and deleteUserAccount) are server functions like the others: one procedure each in
// backend/sql/definitions/99_functions, carried by the functions service (functions/functions_api.h).
//
// What stays here: public sign-up defaults to off (SEFTA_AUTH_DISABLE_SIGNUP=1 unless the environment says
// otherwise), because accounts are made through create-account, which checks who asks. It must run before the auth
// service is registered, which reads the setting.
void registerAccountFunctions(http::Server &server, const ApiContext &ctx);

} // namespace sefta
