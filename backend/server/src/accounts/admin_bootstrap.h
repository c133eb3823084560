#pragma once

#include <QString>

#include <functional>

namespace sefta {

namespace pg { class PgConnection; }

struct AdminBootstrapOptions {
    QString username;   // empty: the deployment setting admin_username
    QString password;   // empty: a generated one, shown once
};

struct AdminBootstrapResult {
    bool created = false;
    QString uid;
    QString username;
    QString email;
};

// The options from the environment: SEFTA_ADMIN_USERNAME and SEFTA_ADMIN_PASSWORD.
AdminBootstrapOptions adminBootstrapOptionsFromEnvironment();

// Makes sure a new local backend has its system administrator. When no live superAdmin record with a
// live account exists and no account holds the administrator's login e-mail, it creates the account
// and its users/<uid> profile (role superAdmin) and tells `print` the username and, for a generated
// password, that password. This is the only time the password is ever shown; it is not stored
// anywhere in the clear. A username given in the options becomes the deployment setting first.
// Throws std::runtime_error for unusable options (a password shorter than 6 characters).
AdminBootstrapResult ensureSystemAdministrator(pg::PgConnection &conn, const AdminBootstrapOptions &options,
                                               const std::function<void(const QString &)> &print);

// The same with the options from the environment, printing to the server's console (stdout; the
// request log goes to stderr).
AdminBootstrapResult ensureSystemAdministrator(pg::PgConnection &conn);

} // namespace sefta
