#pragma once

#include <QString>

#include <qcorotask.h>

// Creates sign-in accounts for other people and changes the password of an account whose current
// password is known. Both work on the isolated auth client and leave it signed out, so the session
// of the person at the keyboard is never touched. E-mails are trimmed and lower-cased, passwords
// trimmed, as at sign-in, so an account made here always opens with what its owner types.
class UserAccountProvisioningService
{
public:
    static constexpr int kMinPasswordLength = 6;

    // The new account's auth user id. An e-mail that already has an account is reused when the
    // password opens it. Raises FirebaseAuthException (weak-password before any backend call, or
    // the backend's refusal) or SeftaError.
    static QCoro::Task<QString> createAccount(QString email, QString password);
    // Checks, in this order and before any backend call: the e-mail, the current password, the new
    // password. Then opens the account with the current password and sets the new one.
    static QCoro::Task<> changePasswordWithKnownPassword(QString email, QString currentPassword, QString newPassword);
};
