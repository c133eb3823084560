#pragma once

#include <QString>

#include <functional>

namespace sefta {

namespace pg { class PgConnection; }

struct AdminBootstrapOptions {
    QString username;   // empty: the deployment setting admin_username
    QString password;   // empty: a generated one, shown once
    // A lost password: the administrator's account (the deployment's administrator login) gets a new password, the
    // given one or a generated one shown once, at this start.
    bool resetPassword = false;
};

struct AdminBootstrapResult {
    bool created = false;
    QString uid;
    QString username;
    QString email;
};

// The options from the environment: SEFTA_ADMIN_USERNAME, SEFTA_ADMIN_PASSWORD and SEFTA_ADMIN_RESET_PASSWORD ("1").
AdminBootstrapOptions adminBootstrapOptionsFromEnvironment();

// Makes sure a new local backend has its system administrator. When no live superAdmin record with a
// live account exists and no account holds the administrator's login e-mail, it creates the account
// and its users/<uid> profile (role superAdmin) and tells `print` the username and, for a generated
// password, that password. This is the only time the password is ever shown; it is not stored
// anywhere in the clear. A username given in the options becomes the deployment setting first.
// With resetPassword and an administrator already there, that account's password is set anew and shown the same way
// (nothing else changes). Throws std::runtime_error for unusable options (a password shorter than 6 characters).
AdminBootstrapResult ensureSystemAdministrator(pg::PgConnection &conn, const AdminBootstrapOptions &options,
                                               const std::function<void(const QString &)> &print);

// The same with the options from the environment, printing to the server's console (stdout; the
// request log goes to stderr).
AdminBootstrapResult ensureSystemAdministrator(pg::PgConnection &conn);

} // namespace sefta
