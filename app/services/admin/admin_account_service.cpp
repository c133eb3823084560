/*
 * Carries the administrator's account work to the server and holds the rules by which the accounts
 * pages read users records. Creating and deleting an account call server functions, whose refusals
 * are turned into SeftaError with a readable text; edits, school links and a manager's deletion
 * are remote procedures that answer with a yes or no. Lookups go through the document store. The
 * functions in AdminUserRules work on JSON already loaded and keep no state, so they can be called
 * in any order, but isProtected needs the lower-case identities that protectedIdentities delivers.
 */
#include "services/admin/admin_account_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/auth/user_account_provisioning_service.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kUsers = QStringLiteral("users");

// The server's Arabic text of a refused account function (error, else message, else the transport's text).
QString refusalText(const FunctionError &e)
{
    // A body that is not a JSON object parses to an empty one; both lookups then find nothing and
    // the transport's message is returned.
    const QJsonObject o = QJsonDocument::fromJson(e.body()).object();
    QString text = json::text(o.value(QStringLiteral("error")));
    // "forbidden" is a code and not a sentence to show, so it counts like an empty error and the
    // message key is tried in its place.
    if (text.isEmpty() || text == QLatin1String("forbidden"))
        text = json::text(o.value(QStringLiteral("message")));
    return text.isEmpty() ? e.message() : text;
}

// With an empty exceptDocumentId any matching record counts as taken. The value is not trimmed or
// lower-cased here, so callers pass it in the form in which it is stored.
QCoro::Task<bool> valueTaken(QString field, QString value, QString exceptDocumentId)
{
    SeftaDocumentQuery query;
    query.equals = QJsonObject{{field, value}};
    // Two rows are enough, since at most one of them can be the excepted record. With A excepted,
    // the rows A and B give true because of B, and A alone gives false.
    query.limit = 2;
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(kUsers, query);
    for (const QJsonObject &row : rows)
        if (exceptDocumentId.isEmpty() || json::text(row.value(QStringLiteral("_documentId"))) != exceptDocumentId)
            co_return true;
    co_return false;
}

} // namespace

QCoro::Task<QString> AdminAccountService::createAccount(AdminNewAccount account)
{
    // The trimmed text is both measured and sent: " abc12 " has 5 characters left and is refused
    // before any request, " abc123 " has 6 and the server gets "abc123".
    const QString password = account.password.trimmed();
    if (password.size() < kMinPasswordLength)
        throw SeftaError::argument(QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
    QJsonObject body{{QStringLiteral("email"), account.email.trimmed().toLower()},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("profile"), account.profile},
                     {QStringLiteral("linkSchool"), account.linkSchool}};
    QString uid;
    try {
        const FunctionResponse r = co_await SeftaBackend::client().invokeFunction(QStringLiteral("create-user-account"), body);
        uid = json::text(r.data.toObject().value(QStringLiteral("uid")));
    } catch (const FunctionError &e) {
        // A network failure is passed on as the FunctionError it is, so a caller can tell a lost
        // connection from a refusal by the server.
        if (e.isNetworkError())
            throw;
        throw SeftaError::state(refusalText(e));
    }
    // A reply without an id is raised as an error, so a caller that gets a value back can use it
    // as the users document id.
    if (uid.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر إنشاء معرّف الحساب"));
    co_return uid;
}

QCoro::Task<> AdminAccountService::deleteUserAccount(QString userId, QString uid)
{
    const QJsonObject body{{QStringLiteral("userId"), userId}, {QStringLiteral("uid"), uid}};
    QJsonValue reply;
    try {
        const FunctionResponse r = co_await SeftaBackend::client().invokeFunction(QStringLiteral("deleteUserAccount"), body);
        reply = r.data;
    } catch (const FunctionError &e) {
        if (e.isNetworkError())
            throw;
        throw SeftaError::state(refusalText(e));
    }
    // The function always answers an object; anything else is not taken as a success.
    const QJsonObject o = reply.toObject();
    // The comparison is with the JSON boolean, so "true" as text or the number 1 is a failure too.
    // A reply that is no object became an empty one above and therefore ends in the fixed text.
    if (!reply.isObject() || o.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QString error = json::text(o.value(QStringLiteral("error")));
        throw SeftaError::state(error.isEmpty() ? QStringLiteral("تعذر حذف حساب Authentication") : error);
    }
}

QCoro::Task<> AdminAccountService::setPassword(QString email, QString newPassword)
{
    // The e-mail and the new password are passed on as given; nothing is trimmed or measured at
    // this point.
    co_await UserAccountProvisioningService::changePasswordWithKnownPassword(email, QString(), newPassword);
}

QCoro::Task<bool> AdminAccountService::changeUserSchools(QString userId, QStringList add, QStringList remove)
{
    const QJsonObject params{{QStringLiteral("p_user_id"), userId}, {QStringLiteral("p_add"), QJsonArray::fromStringList(add)},
                             {QStringLiteral("p_remove"), QJsonArray::fromStringList(remove)}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_user_schools_change_v1"), params);
    // A reply that is no object, or has no boolean under this key, reads as false. The other
    // procedures below read their answer the same way, so false means that no write was confirmed.
    co_return answer.toObject().value(QLatin1StringView("written")).toBool();
}

QCoro::Task<bool> AdminAccountService::saveUserChanges(QString userId, QJsonObject read, QJsonObject values)
{
    // The comparison with the record read is made before anything is sent, so saving an unchanged
    // form costs no request and answers false.
    const SeftaReadCopyChanges keys = SeftaReadCopyChanges::between(read, values);
    if (keys.isEmpty())
        co_return false;
    const QJsonObject params{{QStringLiteral("p_user_id"), userId}, {QStringLiteral("p_changes"), keys.changes},
                             {QStringLiteral("p_read"), keys.read}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_user_save_changes_v1"), params);
    co_return answer.toObject().value(QLatin1StringView("written")).toBool();
}

QCoro::Task<bool> AdminAccountService::saveManager(QString userId, QJsonObject read, QJsonObject values, QString schoolRead, QString school)
{
    // Unlike in saveUserChanges, an empty set of changes does not end the call: the move from
    // schoolRead to school travels in its own parameters and may be the only edit.
    const SeftaReadCopyChanges keys = SeftaReadCopyChanges::between(read, values);
    const QJsonObject params{{QStringLiteral("p_user_id"), userId}, {QStringLiteral("p_changes"), keys.changes},
                             {QStringLiteral("p_read"), keys.read}, {QStringLiteral("p_school_read"), schoolRead},
                             {QStringLiteral("p_school"), school}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_manager_save_v1"), params);
    co_return answer.toObject().value(QLatin1StringView("written")).toBool();
}

QCoro::Task<bool> AdminAccountService::deleteManager(QString userId, QString uid)
{
    const QJsonObject params{{QStringLiteral("p_user_id"), userId}, {QStringLiteral("p_uid"), uid}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_manager_delete_v1"), params);
    co_return answer.toObject().value(QLatin1StringView("deleted")).toBool();
}

QCoro::Task<AdminProtectedIdentities> AdminAccountService::protectedIdentities()
{
    const QJsonValue v = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_protected_identities_v1"));
    const QJsonObject o = v.toObject();
    AdminProtectedIdentities out;
    // isProtected lower-cases the stored side and then looks for an exact match, so the identities
    // must be lower-cased here or "Admin" from the server would never match.
    for (const QString &u : AdminUserRules::trimmedStringList(o.value(QStringLiteral("usernames"))))
        out.usernames << u.toLower();
    for (const QString &e : AdminUserRules::trimmedStringList(o.value(QStringLiteral("emails"))))
        out.emails << e.toLower();
    co_return out;
}

QCoro::Task<bool> AdminAccountService::usernameTaken(QString username, QString exceptDocumentId)
{
    co_return co_await valueTaken(QStringLiteral("username"), username, exceptDocumentId);
}

QCoro::Task<bool> AdminAccountService::emailTaken(QString email, QString exceptDocumentId)
{
    co_return co_await valueTaken(QStringLiteral("email"), email, exceptDocumentId);
}

QCoro::Task<std::optional<QJsonObject>> AdminAccountService::currentUserProfile()
{
    const QString uid = SeftaDocumentStore::currentUserId();
    if (uid.isEmpty())
        co_return std::nullopt;
    // The usual case is a record whose document id is the user's id; the query on the uid field
    // below runs only when that record does not exist.
    std::optional<QJsonObject> own = co_await SeftaDocumentStore::get(kUsers, uid);
    if (own)
        co_return own;
    SeftaDocumentQuery query;
    query.equals = QJsonObject{{QStringLiteral("uid"), uid}};
    query.limit = 1;
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(kUsers, query);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<bool> AdminAccountService::currentUserIsSuperAdmin()
{
    // Any failure, from a missing session to a backend error, ends as false, so rights are
    // withheld when the role cannot be read. The caller cannot tell such a failure from a real no.
    try {
        const std::optional<QJsonObject> profile = co_await currentUserProfile();
        co_return profile && json::text(profile->value(QStringLiteral("role"))) == QLatin1String("superAdmin");
    } catch (...) {
        co_return false;
    }
}

LiveStream<QList<QJsonObject>> AdminAccountService::usersOfRole(QString role)
{
    // For the role monitor this stream can also bring reception accounts, because they are stored
    // with that role and accountType "inquiry"; monitorsForList takes them out.
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("role"), role}};
    return SeftaDocumentStore::streamCollection(QStringLiteral("users"), filters);
}

namespace AdminUserRules {

QStringList readStringList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray()) {
        const QString t = json::text(v);
        // Trimming serves the test only: " A " is kept with its spaces, while an element of spaces
        // is dropped.
        if (!t.trimmed().isEmpty())
            out << t;
    }
    return out;
}

QStringList trimmedStringList(const QJsonValue &value)
{
    QStringList out;
    // Blank elements are already gone, so trimming cannot leave an empty text in the result.
    for (const QString &t : readStringList(value))
        out << t.trimmed();
    return out;
}

QString displayName(const QJsonObject &user, const QString &fallback)
{
    // A name made of spaces counts as missing, but a name that is accepted is returned untrimmed.
    const QString full = json::text(user.value(QStringLiteral("fullName")));
    if (!full.trimmed().isEmpty())
        return full;
    const QString name = json::text(user.value(QStringLiteral("name")));
    return name.trimmed().isEmpty() ? fallback : name;
}

QString roleText(const QString &role)
{
    if (role == QLatin1String("superAdmin"))
        return QStringLiteral("مدير النظام");
    if (role == QLatin1String("manager"))
        return QStringLiteral("مدير مدرسة");
    if (role == QLatin1String("teacher"))
        return QStringLiteral("مدرس");
    if (role == QLatin1String("monitor"))
        return QStringLiteral("المتابعة");
    // The other roles of the program by their Arabic names (a users list shows no codes).
    static const QHash<QString, QString> others = {
        {QStringLiteral("investor"), QStringLiteral("الحسابات")},
        {QStringLiteral("founder"), QStringLiteral("المؤسس")},
        {QStringLiteral("inquiry"), QStringLiteral("الاستعلامات")},
        {QStringLiteral("examCommittee"), QStringLiteral("اللجنة الامتحانية")},
        {QStringLiteral("student"), QStringLiteral("طالب")},
        {QStringLiteral("contractor"), QStringLiteral("متعهد")},
        {QStringLiteral("driver"), QStringLiteral("سائق")},
    };
    // Seven roles come from this table and four from the comparisons above. The match is exact, so
    // a role with stray spaces or other letter case is shown as stored.
    if (const auto it = others.constFind(role); it != others.cend())
        return it.value();
    return role.isEmpty() ? QStringLiteral("غير محدد") : role;
}

bool isActive(const QJsonObject &user)
{
    // A missing key, a null or the text "false" differs from the boolean false and leaves the
    // account active.
    return user.value(QStringLiteral("isActive")) != QJsonValue(false);
}

bool isProtected(const QJsonObject &user, const AdminProtectedIdentities &identities)
{
    const QString username = json::text(user.value(QStringLiteral("username"))).trimmed().toLower();
    const QString email = json::text(user.value(QStringLiteral("email"))).trimmed().toLower();
    // The empty test keeps a record without a username from matching an empty entry in the list;
    // the e-mail has the same guard. A stored " Admin " becomes "admin" and matches that identity.
    if (!username.isEmpty() && identities.usernames.contains(username))
        return true;
    if (!email.isEmpty() && identities.emails.contains(email))
        return true;
    // Only spaces are forgiven for the role: "superadmin" in small letters is not protected by
    // this line.
    return json::text(user.value(QStringLiteral("role"))).trimmed() == QLatin1String("superAdmin");
}

QList<QJsonObject> sortedByRole(QList<QJsonObject> users)
{
    std::stable_sort(users.begin(), users.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return json::text(a.value(QStringLiteral("role"))) < json::text(b.value(QStringLiteral("role")));
    });
    return users;
}

QList<QJsonObject> monitorsForList(const QList<QJsonObject> &users)
{
    QList<QJsonObject> out;
    for (const QJsonObject &u : users) {
        // Only the boolean true marks a record as deleted, so records without the key stay in the
        // list.
        if (u.value(QStringLiteral("_deleted")) == QJsonValue(true))
            continue;
        if (json::text(u.value(QStringLiteral("accountType"))) == QLatin1String("inquiry"))
            continue;
        out << u;
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return displayName(a, QString()) < displayName(b, QString());
    });
    return out;
}

QString signInAccountId(const QJsonObject &user)
{
    // The presence of the key decides, not its content. {"_documentId": "a1"} gives "a1", but a
    // uid that is there and blank gives an empty text and does not fall back to the document id.
    if (!user.contains(QStringLiteral("uid")))
        return json::text(user.value(QStringLiteral("_documentId"))).trimmed();
    return json::text(user.value(QStringLiteral("uid"))).trimmed();
}

QString schoolName(const QJsonObject &school)
{
    // Trimming comes before the test, so a name of spaces gives way to schoolName.
    QString name = json::text(school.value(QStringLiteral("name"))).trimmed();
    if (name.isEmpty())
        name = json::text(school.value(QStringLiteral("schoolName"))).trimmed();
    return name.isEmpty() ? QStringLiteral("مدرسة بدون اسم") : name;
}

// With ids 1, 1, 2 and names A, A, B, adding 3 and C leaves 1, 2, 3 and A, B, C. The first name of
// a repeated id wins, even if the later one differs.
void addSchoolPair(QStringList &ids, QStringList &names, const QString &id, const QString &name)
{
    // The lists are rewritten pair by pair: a repeated id goes with its name, so ids and names stay side by side.
    QStringList outIds;
    QStringList outNames;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (outIds.contains(ids.at(i)))
            continue;
        outIds << ids.at(i);
        // The names may be fewer than the ids, and at() must not be called past the end.
        if (i < names.size())
            outNames << names.at(i);
    }
    // Names beyond the last id belong to none; they are kept, each text once.
    for (qsizetype i = ids.size(); i < names.size(); ++i)
        if (!outNames.contains(names.at(i)))
            outNames << names.at(i);
    // With an empty id, or one already present, the call only tidies the lists.
    if (!id.isEmpty() && !outIds.contains(id)) {
        outIds << id;
        outNames << name;
    }
    // Assigned last because the loops still read the old lists by index, and id or name may refer
    // to an element of them.
    ids = outIds;
    names = outNames;
}

} // namespace AdminUserRules
