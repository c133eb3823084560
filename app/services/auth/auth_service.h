#pragma once

#include "core/sefta_export.h"

#include "services/auth/firebase_auth.h"
#include "services/auth/saved_account.h"
#include "services/documents/live_stream.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// What the sign-in lookup tells about a username or e-mail (server procedure sefta_find_login_v1).
// Signed-out callers learn only this: never the record itself.
struct SEFTA_APP_EXPORT SeftaLoginLookup {
    bool found = false;
    bool isActive = true;
    bool requiresAdminUsername = false;  // a system-administrator record asked for under another name
    bool hasAccount = true;              // false: a record from before its owner had a backend account
    QString email;                       // the e-mail to sign in with; empty when refused or not found
};

// The push service's sign-in of this device, given by the push client when it starts. Without one
// (no push service on this computer) sign-in and sign-out simply skip it.
struct SEFTA_APP_EXPORT SeftaPushSessionHooks {
    std::function<QCoro::Task<>(QString externalId)> login;
    std::function<QCoro::Task<>()> logout;
};

// The one place where a person becomes the signed-in user and where every page learns who that is.
// All members are static and run on the UI thread. Errors are SeftaError with an Arabic message or
// FirebaseAuthException (code and message); friendlyLoginError turns both into the sentence the
// sign-in page shows.
//
// Identity checks are the server's: sign-in looks accounts up through sefta_find_login_v1 (nothing
// of the users collection is read while signed out), a record from before its owner had a backend
// account is claimed through sefta_claim_legacy_account_v1 (the server checks the stored password),
// and the profile and school contacts are brought in step by sefta_sync_my_profile_v1 and
// sefta_sync_school_contact_v1; the client writes neither users nor schools at sign-in.
//
// Passwords are trimmed alike everywhere (sign-in, switching, verification, account creation,
// password change), so what was set is what opens the account. No password or token is ever logged.
class SEFTA_APP_EXPORT AuthService
{
public:
    // Minimum wait between two activity records of one student account.
    static constexpr std::chrono::seconds kActivityInterval{300};
    // Attempts and pause of myProfileForGate.
    static constexpr int kGateAttempts = 5;
    static constexpr std::chrono::milliseconds kGatePause{300};

    // Signs the session client in with a username or e-mail and a password. Raises:
    //   "اكتب اسم المستخدم وكلمة المرور" (either blank), "استخدم حساب مدير النظام الأصلي",
    //   "هذا الحساب معطل", "كلمة المرور غير صحيحة" (a claim with the wrong password), the backend's
    //   FirebaseAuthException; after the session exists, a failed profile sync or transport login
    //   save raises too while the session stays.
    static QCoro::Task<> signIn(QString username, QString password);

    // The profile map of the session user (the users record overlaid with the keys every page
    // reads; see profileFromRecord), or none when nobody is signed in. A session whose e-mail is
    // blocked by the deployment is signed out and gives none.
    static QCoro::Task<std::optional<QJsonObject>> myProfile();
    // myProfile retried (kGateAttempts times, kGatePause apart) until its role is not blank; the last
    // read otherwise (none, or a profile with an empty role).
    static QCoro::Task<std::optional<QJsonObject>> myProfileForGate();

    // The sign-in lookup of a username or e-mail (trimmed, lower-cased; blank: not found).
    static QCoro::Task<SeftaLoginLookup> findLogin(QString identifier);

    // Trimmed and lower-cased; unchanged when it holds "@", else with "@" and the deployment's
    // internal login e-mail domain appended. The domain is the one loadLoginSettings fetched
    // (sign-in fetches it), "sefta.local" before that.
    static QString usernameToEmail(const QString &username);
    // A typed username or e-mail as the server knows it: trimmed, lower case, Arabic-Indic and Persian digits as
    // ASCII digits (a username typed on an Arabic keyboard signs in like the same name typed with Latin digits).
    static QString normalizedIdentifier(const QString &identifier);
    // Fetches the deployment's login settings once per run (later calls return at once).
    static QCoro::Task<> loadLoginSettings();
    static QString internalEmailDomain();

    // Checks another account for the saved-accounts list on the isolated client; the session is
    // not touched. Raises as signIn; an unknown name is FirebaseAuthException user-not-found.
    static QCoro::Task<SavedAccount> verifyAccountWithoutSwitch(QString username, QString password);
    // Signs the session client in as a saved account and caches its profile. A failure leaves the
    // previous session in place. Raises "بيانات الحساب المحفوظ غير مكتملة", "هذا الحساب معطل",
    // FirebaseAuthException user-not-found or the backend's refusal.
    static QCoro::Task<> switchToSavedAccount(QString username, QString password);

    // Sets the signed-in user's new password (trimmed) and clears mustChangePassword. Nothing
    // without a session. The record is not touched when the password change fails.
    static QCoro::Task<> changePassword(QString newPassword);
    // Ends the session on this computer whatever the network does (the server is told when it can
    // be reached), empties the profile cache and logs the push service out (at most 2 s).
    static QCoro::Task<> signOut();

    // Records that a student account is active (sefta_record_student_activity_v1), at most once
    // per kActivityInterval per account and never twice at once; other roles and no session:
    // nothing. Failures are only logged.
    static QCoro::Task<> recordCurrentStudentActivity(QJsonObject profile);

    // The session client's auth state: the signed-in user or none on every auth event; a listener
    // first receives the current state.
    static LiveStream<std::optional<User>> authState();
    static QString currentUserId();

    // The profile map built from a stored users record for the session's uid and e-mail: every key
    // of the record, with uid, email, fullName, name, role, mustChangePassword, schoolIds,
    // schoolNames, studentId, schoolId, schoolName, gradeName, sectionId, sectionName filled in.
    static QJsonObject profileFromRecord(const QJsonObject &record, const QString &uid, const QString &sessionEmail);
    // The trimmed role text of a profile ("" when missing).
    static QString roleOf(const QJsonObject &profile);

    // The sentence the sign-in page shows for an error of signIn or verifyAccountWithoutSwitch.
    static QString friendlyLoginError(const std::exception_ptr &error);

    // The push client's hooks (empty: no push service).
    static void setPushSessionHooks(SeftaPushSessionHooks hooks);

    // Test support: forget the cached profile, the activity throttle and the login settings.
    static void resetForTests();
};
