#pragma once

#include "core/sefta_export.h"

#include "services/auth/saved_account.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

// The accounts saved on this device (with their passwords, in secure storage only) and the switch
// from one to another. All static; saves and removals read and rewrite the whole list, so callers
// run them one after the other.
//
// The list is JSON text under the secure-storage key kStorageKey: an array of objects with the keys
// uid, username, password, fullName, role, schoolName (in this order), all texts, in list order.
class SEFTA_APP_EXPORT AccountManager
{
public:
    static const QString kStorageKey;  // "varnel_saved_accounts_v1"

    // The saved accounts whose username and password are both non-empty. An unreadable store, a
    // blank value, invalid JSON or a value that is not an array give the empty list.
    static QCoro::Task<QList<SavedAccount>> getAccounts();
    // Adds the account (username trimmed), or replaces the first entry it matches in its place.
    // Returns false when the list could not be written (the old list stays).
    static QCoro::Task<bool> saveVerifiedAccount(SavedAccount account);
    // Saves the session account with this username and password (names and role from its profile).
    // Nothing without a session. false: not written.
    static QCoro::Task<bool> saveCurrentAccount(QString password, QString username);
    // Saves the session account when the login remembered in this run belongs to it (the password
    // is only ever what was typed in this run). false: nothing saved.
    static QCoro::Task<bool> saveCurrentAccountFromStoredRecord();
    // Remembers (in memory only) the username and password typed for the session account.
    static void rememberCurrentLogin(const QString &username, const QString &password);
    // Drops every entry that matches the account.
    static QCoro::Task<> removeAccount(SavedAccount account);
    // Forgets the remembered login and drops every entry of the session user id. Nothing without a
    // session.
    static QCoro::Task<> removeCurrentAccount();
    // Moves the session to the saved account. Raises when the session did not end up on that
    // account: the sign-in's error, "تعذر تسجيل الدخول إلى الحساب" or
    // "تعذر التبديل إلى الحساب المطلوب". A failed switch keeps the previous session.
    static QCoro::Task<> switchTo(SavedAccount account);

    // What the program says when this device's password store could not be read or written (no desktop keyring, or
    // it refused): the accounts are not kept for switching.
    static inline const QString storeUnavailableText =
        QStringLiteral("تعذّر الوصول إلى خزنة كلمات المرور في هذا الجهاز، لذلك لا تُحفظ الحسابات للتبديل بينها.");
    // True once a read or write of the saved accounts failed in this run.
    static bool storeUnavailable();
    // True the first time it is asked after such a failure, false afterwards: the user is told once per run.
    static bool takeStoreUnavailableNotice();

    // Test support: forget the remembered login and any store failure.
    static void resetForTests();

    // The list in storage form, and back (entries without username or password dropped).
    static QString encode(const QList<SavedAccount> &accounts);
    static QList<SavedAccount> decode(const QString &text);
};
