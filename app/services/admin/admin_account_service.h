#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// What the server marks as the protected administrator identities (lower case): such accounts are never deleted, and
// their username, role and status are not changed from the users pages.
struct SEFTA_APP_EXPORT AdminProtectedIdentities {
    QStringList usernames;
    QStringList emails;
};

// A new account the system administrator makes: the login e-mail, the typed password (never stored in a document)
// and the fields of its users profile (role and username at least). linkSchool: a manager's link on the school named
// by profile.schoolId is written in the same step.
struct SEFTA_APP_EXPORT AdminNewAccount {
    QString email;
    QString password;
    QJsonObject profile;
    bool linkSchool = false;
};

// The system administrator's account work. Accounts are made by the server in one step (the sign-in account with the
// typed password and its users profile together: create-user-account), deleted in one step (the profile and its
// sign-in account: deleteUserAccount), and their passwords set by the server (change-account-password). The server
// checks that the caller is the system administrator; refusals arrive as SeftaError with the server's Arabic text.
class SEFTA_APP_EXPORT AdminAccountService
{
public:
    static constexpr int kMinPasswordLength = 6;

    // The new account's id (= its users document id).
    static QCoro::Task<QString> createAccount(AdminNewAccount account);
    // Deletes users/<userId> and the sign-in account uid. The reply's success must be exactly true; otherwise its
    // error text (or "تعذر حذف حساب Authentication") is raised.
    static QCoro::Task<> deleteUserAccount(QString userId, QString uid);
    // Sets the password of the account with this login e-mail (at least 6 characters after trimming).
    static QCoro::Task<> setPassword(QString email, QString newPassword);
    static QCoro::Task<AdminProtectedIdentities> protectedIdentities();
    // True when a live users record other than exceptDocumentId holds this username (compared as stored).
    static QCoro::Task<bool> usernameTaken(QString username, QString exceptDocumentId = {});
    static QCoro::Task<bool> emailTaken(QString email, QString exceptDocumentId = {});
    // The signed-in user's own users record: users/<id>, else the first record whose uid is the id; none without a
    // session or record.
    static QCoro::Task<std::optional<QJsonObject>> currentUserProfile();
    // The signed-in user's stored role is exactly "superAdmin" (no trimming); false on any failure.
    static QCoro::Task<bool> currentUserIsSuperAdmin();
    // Adds schools to and removes schools from a manager's, a monitor's, a founder's or a reception account's lists on
    // the server, under the record's lock, on the lists as stored (never on lists read earlier); the names are the
    // schools' as the account's page shows them. Adding a linked school or removing one not linked changes nothing.
    // Answers whether anything was written.
    static QCoro::Task<bool> changeUserSchools(QString userId, QStringList add, QStringList remove);
    // The user form's edit: only the keys of `values` (fullName, name, username, role, isActive) that differ from
    // the record read, with the values read for them. Someone else's change of one of them since is refused with
    // the server's "تغيّر حساب المستخدم منذ فتحه، أعد التحميل" (seftaStaleWrite) and nothing is stored. Answers
    // whether anything was written (false: nothing changed, or a retry of what is stored).
    static QCoro::Task<bool> saveUserChanges(QString userId, QJsonObject read, QJsonObject values);
    // The managers page's edit: the keys of `values` (fullName, name, username) that differ from the record read,
    // with the values read for them, and the move of the manager from `schoolRead` (its stored schoolId as read) to
    // `school`, which takes the read school's place in its lists (every other linked school stays) and names the
    // manager. One server transaction; a manager renamed or moved since is refused with "تغيّر حساب المستخدم منذ
    // فتحه، أعد التحميل" (seftaStaleWrite), nothing stored. Answers whether anything was written.
    static QCoro::Task<bool> saveManager(QString userId, QJsonObject read, QJsonObject values, QString schoolRead, QString school);
    // The managers page's delete: the schools' links to the manager (only where they still name it) and the profile
    // with its sign-in account `uid`, in one server transaction. A manager already gone answers false, nothing done.
    static QCoro::Task<bool> deleteManager(QString userId, QString uid);
    // The users records of one role, live (the account lists of managers, owners and monitors).
    static LiveStream<QList<QJsonObject>> usersOfRole(QString role);
};

// The pure rules of the accounts pages (no backend).
namespace AdminUserRules {

// A list of texts from a stored value: not a list gives none; blank elements are dropped (the rest kept as they are).
SEFTA_APP_EXPORT QStringList readStringList(const QJsonValue &value);
// The same with every element trimmed.
SEFTA_APP_EXPORT QStringList trimmedStringList(const QJsonValue &value);
// fullName, else name, else the fallback.
SEFTA_APP_EXPORT QString displayName(const QJsonObject &user, const QString &fallback);
// The role label of the users list: the four known roles by name, any other text as stored, "غير محدد" when empty.
SEFTA_APP_EXPORT QString roleText(const QString &role);
// Disabled only when isActive is exactly false.
SEFTA_APP_EXPORT bool isActive(const QJsonObject &user);
// Protected: the stored username or e-mail (trimmed, lower-cased) is a protected identity, or the role trimmed is
// superAdmin.
SEFTA_APP_EXPORT bool isProtected(const QJsonObject &user, const AdminProtectedIdentities &identities);
// The users list's order: by role text (missing as "") in code-unit order; equal roles keep their order.
SEFTA_APP_EXPORT QList<QJsonObject> sortedByRole(QList<QJsonObject> users);
// The monitors page's list: not reception (accountType "inquiry"), sorted by fullName, else name, else "".
SEFTA_APP_EXPORT QList<QJsonObject> monitorsForList(const QList<QJsonObject> &users);
// The sign-in account id a users record names for deletion: uid trimmed; the document id when uid is absent.
SEFTA_APP_EXPORT QString signInAccountId(const QJsonObject &user);
// The school display name: name, else schoolName, trimmed; "مدرسة بدون اسم" when empty.
SEFTA_APP_EXPORT QString schoolName(const QJsonObject &school);
// Appends id and name to the lists as a pair when the id is not among them yet (repeated entries collapse).
SEFTA_APP_EXPORT void addSchoolPair(QStringList &ids, QStringList &names, const QString &id, const QString &name);

} // namespace AdminUserRules
