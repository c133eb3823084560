/*
 * Builds, lists and changes two kinds of account, founder and inquiry, that are stored under
 * broader roles and told apart by further keys of the users record. The rules turn chosen schools
 * and typed names into a profile, and stored records into sorted lists and card texts. The service
 * joins them to the server: createAccount checks the username, loads the schools, builds the
 * profile and leaves the creation to AdminAccountService, and setSchools sends only the difference
 * between two selections. The kind is passed through nearly every step, because naming, sorting
 * and stored keys differ between the two.
 */
#include "services/admin/founder_inquiry_accounts_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/admin/admin_account_service.h"
#include "services/auth/auth_service.h"
#include "services/backend/backend_client.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>

#include <algorithm>

namespace {

const QString kUsers = QStringLiteral("users");

QString fieldText(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

bool present(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key and a null are both absent, but an empty text counts as present.
    return !v.isUndefined() && !v.isNull();
}

// name, else schoolName, else the fallback: the first key that holds a value.
QString firstName(const QJsonObject &school, const QString &fallback)
{
    // An empty name therefore still wins: {"name": "", "schoolName": "X"} gives an empty text and
    // not X.
    if (present(school, "name"))
        return fieldText(school, "name");
    if (present(school, "schoolName"))
        return fieldText(school, "schoolName");
    return fallback;
}

QString schoolId(const QJsonObject &school)
{
    // The document id comes first; the id field is used only when the former is blank.
    const QString id = fieldText(school, "_documentId").trimmed();
    return id.isEmpty() ? fieldText(school, "id").trimmed() : id;
}

bool isDeleted(const QJsonObject &o)
{
    return o.value(QStringLiteral("_deleted")) == QJsonValue(true);
}

} // namespace

namespace OversightAccountRules {

QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray()) {
        const QString t = json::text(v).trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

bool isFounder(const QJsonObject &user)
{
    static const QString founder = QStringLiteral("founder");
    // accountType is looked at only when appRole is missing or null. With appRole "inquiry" and
    // accountType "founder", the account is a founder only if role or isFounder says so.
    const QString refined = present(user, "appRole") ? fieldText(user, "appRole") : fieldText(user, "accountType");
    // The role alone would miss accounts made by newProfile, which stores founders as "investor";
    // the finer key or the flag identifies them.
    return fieldText(user, "role").trimmed() == founder || refined.trimmed() == founder ||
           user.value(QStringLiteral("isFounder")) == QJsonValue(true);
}

QString schoolName(OversightAccountKind kind, const QJsonObject &school)
{
    const QString fallback = QStringLiteral("مدرسة");
    // The fallback stands in when both keys are absent. A name that is present but blank becomes
    // the fallback for a founder and stays empty for the other kind.
    const QString name = firstName(school, fallback).trimmed();
    if (kind == OversightAccountKind::Founder && name.isEmpty())
        return fallback;
    return name;
}

QList<QJsonObject> sortedSchools(OversightAccountKind kind, QList<QJsonObject> schools)
{
    const auto key = [kind](const QJsonObject &s) {
        // Founder lists sort by the stored name, untrimmed and with a missing one as "", so
        // schools without a name come first. The other kind sorts by the name shown, which puts
        // such schools where the fallback word belongs.
        return kind == OversightAccountKind::Founder ? firstName(s, QString()) : schoolName(kind, s);
    };
    std::stable_sort(schools.begin(), schools.end(), [&key](const QJsonObject &a, const QJsonObject &b) { return key(a) < key(b); });
    return schools;
}

QList<QJsonObject> accountsForList(OversightAccountKind kind, const QList<QJsonObject> &users)
{
    QList<QJsonObject> out;
    for (const QJsonObject &u : users) {
        if (isDeleted(u))
            continue;
        // The inquiry kind gets no such test: apart from deleted records, whatever the caller
        // passes in is listed.
        if (kind == OversightAccountKind::Founder && !isFounder(u))
            continue;
        out << u;
    }
    const auto key = [kind](const QJsonObject &u) {
        if (kind == OversightAccountKind::Inquiry)
            return fieldText(u, "fullName");
        // A founder without fullName is sorted by name; an inquiry account is sorted by fullName
        // alone.
        return present(u, "fullName") ? fieldText(u, "fullName") : fieldText(u, "name");
    };
    std::stable_sort(out.begin(), out.end(), [&key](const QJsonObject &a, const QJsonObject &b) { return key(a) < key(b); });
    return out;
}

QJsonObject schoolFields(OversightAccountKind kind, const QStringList &chosenIds, const QList<QJsonObject> &sortedSchools)
{
    QStringList ids;
    // Ids are compared after trimming, so "5" and " 5 " count as one school, and the order of
    // choosing is kept.
    for (const QString &id : chosenIds)
        if (!id.trimmed().isEmpty() && !ids.contains(id.trimmed()))
            ids << id.trimmed();
    QStringList names;
    QString single;
    for (const QJsonObject &s : sortedSchools) {
        const QString id = schoolId(s);
        // Names are gathered in the order of sortedSchools, not in the order of choosing. A chosen
        // id that is not among the schools stays in schoolIds but adds no name.
        if (id.isEmpty() || !ids.contains(id))
            continue;
        names << schoolName(kind, s);
        if (ids.size() == 1)
            single = names.last();
    }
    const QString empty;
    // The single keys are filled only for exactly one school. Choosing 5 gives schoolId "5" and
    // its name; choosing 5 and 7, or nothing, leaves both empty and the lists tell the rest.
    return QJsonObject{{QStringLiteral("schoolId"), ids.size() == 1 ? ids.first() : empty},
                       {QStringLiteral("schoolName"), ids.size() == 1 ? single : empty},
                       {QStringLiteral("schoolIds"), QJsonArray::fromStringList(ids)},
                       {QStringLiteral("schoolNames"), QJsonArray::fromStringList(names)}};
}

QJsonObject newProfile(OversightAccountKind kind, const QString &name, const QString &username, const QJsonObject &schoolKeys)
{
    const QString trimmedName = name.trimmed();
    QJsonObject p{{QStringLiteral("fullName"), trimmedName},
                  {QStringLiteral("name"), trimmedName},
                  {QStringLiteral("username"), username.trimmed().toLower()},
                  {QStringLiteral("isActive"), true},
                  {QStringLiteral("mustChangePassword"), false}};
    if (kind == OversightAccountKind::Founder) {
        // The broad role is "investor"; the keys after it are the ones isFounder recognises.
        p.insert(QStringLiteral("role"), QStringLiteral("investor"));
        p.insert(QStringLiteral("appRole"), QStringLiteral("founder"));
        p.insert(QStringLiteral("accountType"), QStringLiteral("founder"));
        p.insert(QStringLiteral("isFounder"), true);
        p.insert(QStringLiteral("readOnly"), true);
    } else {
        const QString empty;
        p.insert(QStringLiteral("role"), QStringLiteral("monitor"));
        // This value keeps the account out of monitorsForList, although its role is "monitor".
        p.insert(QStringLiteral("accountType"), QStringLiteral("inquiry"));
        p.insert(QStringLiteral("appRole"), QStringLiteral("inquiry"));
        p.insert(QStringLiteral("readOnly"), false);
        p.insert(QStringLiteral("monitorInvestorId"), empty);
        p.insert(QStringLiteral("monitorInvestorName"), empty);
        p.insert(QStringLiteral("parentInvestorId"), empty);
        p.insert(QStringLiteral("parentInvestorName"), empty);
        p.insert(QStringLiteral("monitorScopeType"), QStringLiteral("directSchools"));
    }
    // The school keys go in last, so they would replace a key of the same name set above.
    for (auto it = schoolKeys.begin(); it != schoolKeys.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

QString cardSubtitle(OversightAccountKind kind, const QJsonObject &user)
{
    const QStringList names = stringList(user.value(QStringLiteral("schoolNames")));
    QStringList lines{fieldText(user, "username")};
    if (kind == OversightAccountKind::Founder) {
        // The number comes from schoolIds and not from the names: two ids and the names A and B
        // give a line with 2 and then "A • B".
        lines << QString::number(stringList(user.value(QStringLiteral("schoolIds"))).size()) + QStringLiteral(" مدارس");
        if (!names.isEmpty())
            lines << names.join(QStringLiteral(" • "));
    } else {
        lines << (names.isEmpty() ? QStringLiteral("لا توجد مدارس مرتبطة") : names.join(QStringLiteral(" • ")));
    }
    // Blank lines are dropped, so an account without a username does not start its card with an
    // empty line.
    QStringList kept;
    for (const QString &l : lines)
        if (!l.trimmed().isEmpty())
            kept << l;
    return kept.join(QLatin1Char('\n'));
}

} // namespace OversightAccountRules

QCoro::Task<int> FounderInquiryAccountsService::bringIntoPresentForm(OversightAccountKind kind)
{
    // The kind selects the server procedure; both are expected to answer with the number of
    // converted accounts.
    const QString procedure = kind == OversightAccountKind::Founder ? QStringLiteral("sefta_admin_normalize_founder_accounts_v1")
                                                                    : QStringLiteral("sefta_admin_convert_inquiry_accounts_v1");
    const QJsonObject noParams;
    const QJsonValue reply = co_await SeftaBackend::client().rpc(procedure, noParams);
    // A missing or non-numeric count becomes -1 and is raised as an error, while 0 is a valid
    // answer.
    const int converted = reply.toObject().value(QStringLiteral("converted")).toInt(-1);
    if (converted < 0)
        throw SeftaError::format(QStringLiteral("رد غير متوقع من الخادم"));
    co_return converted;
}

QCoro::Task<QList<QJsonObject>> FounderInquiryAccountsService::loadSchools(OversightAccountKind kind)
{
    const QString collection = QStringLiteral("schools");
    QList<QJsonObject> schools = co_await SeftaDocumentStore::all(collection);
    // The order set here also decides the order of the names that schoolFields stores.
    QList<QJsonObject> sorted = OversightAccountRules::sortedSchools(kind, schools);
    co_return sorted;
}

QCoro::Task<QString> FounderInquiryAccountsService::createAccount(OversightAccountKind kind, QString name, QString username,
                                                                  QString password, QStringList schoolIds)
{
    // usernameTaken compares with the stored text, and newProfile stores the name trimmed and in
    // lower case, so the same form must be used for the check: " Ali " is looked up as "ali".
    const QString login = username.trimmed().toLower();
    const QString noException;
    const bool taken = co_await AdminAccountService::usernameTaken(login, noException);
    if (taken)
        throw SeftaError::state(QStringLiteral("اسم المستخدم مستخدم سابقاً"));
    // Loaded only after the username is found free, and needed to turn the chosen ids into names.
    const QList<QJsonObject> schools = co_await loadSchools(kind);
    AdminNewAccount account;
    account.email = AuthService::usernameToEmail(login);
    account.password = password;
    account.profile = OversightAccountRules::newProfile(kind, name, login, OversightAccountRules::schoolFields(kind, schoolIds, schools));
    // The password's length is tested in this call, so a short one is refused only after the
    // username query and the loading of the schools.
    const QString uid = co_await AdminAccountService::createAccount(account);
    co_return uid;
}

QCoro::Task<bool> FounderInquiryAccountsService::setSchools(QString documentId, QStringList readIds, QStringList chosenIds)
{
    if (documentId.trimmed().isEmpty())
        throw SeftaError::argument(QStringLiteral("الحساب غير محدد"));
    // Compares the selection with the ids read when the account was opened. Without a difference
    // the answer is false and no request is made.
    const SeftaListChanges change = SeftaListChanges::between(readIds, chosenIds);
    if (change.isEmpty())
        co_return false;
    const bool written = co_await AdminAccountService::changeUserSchools(documentId, change.add, change.remove);
    co_return written;
}
