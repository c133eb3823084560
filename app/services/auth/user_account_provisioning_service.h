#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>

// What the server checks before it creates an account for the signed-in caller: the role the new
// account is for and the schools it belongs to (a manager may create teacher and student accounts
// of their own schools only; the system administrator any account). Empty fields are not sent.
struct SEFTA_APP_EXPORT AccountProvisioningScope {
    QString role;
    QString schoolId;
    QStringList schoolIds;
    QString fullName;  // stored as the account's display name (metadata "full_name")
};

// Creates sign-in accounts for other people and changes other accounts' passwords, through the
// server's privileged account functions (create-account, change-account-password), which check
// that the person at the keyboard may do it. The session of the person at the keyboard is never
// changed; the isolated auth client is used only to check an existing account's password and is
// signed out again. E-mails are trimmed and lower-cased, passwords trimmed, as at sign-in, so an
// account made here always opens with what its owner types.
class SEFTA_APP_EXPORT UserAccountProvisioningService
{
public:
    static constexpr int kMinPasswordLength = 6;

    // The new account's auth user id. An e-mail that already has an account is reused when the
    // password opens it (else that sign-in's FirebaseAuthException). Raises FirebaseAuthException
    // weak-password before any backend call, SeftaError with the server's message when the caller
    // may not create this account, or another FirebaseAuthException of the server's refusal.
    static QCoro::Task<QString> createAccount(QString email, QString password, AccountProvisioningScope scope = {});
    // Sets another account's password. Checks, in this order and before any backend call: the
    // e-mail, then the new password. The current password is passed on when known but is not
    // needed: the server decides from who asks (the account itself, the system administrator, a
    // manager for the teacher and student accounts of their schools).
    static QCoro::Task<> changePasswordWithKnownPassword(QString email, QString currentPassword, QString newPassword);
};
