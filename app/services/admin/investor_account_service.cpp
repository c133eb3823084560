#include "services/admin/investor_account_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>

#include <algorithm>

namespace {

const QString kUsers = QStringLiteral("users");

QString uidOf(const QJsonValue &result)
{
    const QString uid = json::text(SeftaBackendClient::asObject(result).value(QStringLiteral("uid")));
    if (uid.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر إنشاء معرّف الحساب"));
    return uid;
}

} // namespace

QCoro::Task<QString> InvestorAccountService::createInvestor(InvestorAccountInput input)
{
    const QJsonObject params{{QStringLiteral("p_name"), input.name.trimmed()},
                             {QStringLiteral("p_username"), input.username.trimmed().toLower()},
                             {QStringLiteral("p_password"), input.password},
                             {QStringLiteral("p_school_ids"), QJsonArray::fromStringList(input.schoolIds)}};
    const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_create_investor_v1"), params);
    const QString uid = uidOf(result);
    co_return uid;
}

QCoro::Task<> InvestorAccountService::updateInvestor(QString investorId, InvestorAccountInput input)
{
    const QJsonObject params{{QStringLiteral("p_investor_id"), investorId},
                             {QStringLiteral("p_name"), input.name.trimmed()},
                             {QStringLiteral("p_password"), input.password},
                             {QStringLiteral("p_school_ids"), QJsonArray::fromStringList(input.schoolIds)}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_update_investor_v1"), params);
}

QCoro::Task<bool> InvestorAccountService::saveInvestor(QString investorId, QJsonObject read, InvestorAccountInput input)
{
    const QString name = input.name.trimmed();
    SeftaReadCopyChanges keys;
    if (name != InvestorRules::displayName(read, QString()).trimmed())
        keys = SeftaReadCopyChanges::between(read, QJsonObject{{QStringLiteral("fullName"), name}, {QStringLiteral("name"), name}});
    // Every edit makes the account active and clears a forced password change; the server judges both against the
    // values read, as it judges the name.
    for (const char *judged : {"isActive", "mustChangePassword"}) {
        const QString key = QString::fromLatin1(judged);
        const QJsonValue was = read.value(key);
        keys.read.insert(key, was.isUndefined() ? QJsonValue() : was);
    }
    QStringList shown = InvestorRules::textList(read.value(QStringLiteral("schoolIds")));
    shown.removeDuplicates();
    const SeftaListChanges schools = SeftaListChanges::between(shown, input.schoolIds);
    const QJsonObject params{{QStringLiteral("p_investor_id"), investorId},
                             {QStringLiteral("p_changes"), keys.changes},
                             {QStringLiteral("p_read"), keys.read},
                             {QStringLiteral("p_add"), QJsonArray::fromStringList(schools.add)},
                             {QStringLiteral("p_remove"), QJsonArray::fromStringList(schools.remove)},
                             {QStringLiteral("p_password"), input.password.trimmed()}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_investor_save_v1"), params);
    co_return answer.toObject().value(QLatin1StringView("written")).toBool();
}

QCoro::Task<int> InvestorAccountService::deleteInvestor(QString investorId)
{
    const QJsonObject params{{QStringLiteral("p_investor_id"), investorId}};
    const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_delete_investor_v1"), params);
    const QJsonObject o = SeftaBackendClient::asObject(result);
    if (o.value(QStringLiteral("success")) != QJsonValue(true))
        throw SeftaError::state(QStringLiteral("تعذر حذف المستثمر"));
    const int detached = o.value(QStringLiteral("detachedSchools")).toInt();
    co_return detached;
}

QCoro::Task<QPair<QString, QString>> InvestorAccountService::createAdministration(InvestorSubAccountInput input)
{
    const QJsonObject params{{QStringLiteral("p_investor_id"), input.investorId},
                             {QStringLiteral("p_school_id"), input.schoolId},
                             {QStringLiteral("p_name"), input.name.trimmed()},
                             {QStringLiteral("p_username"), input.username.trimmed().toLower()},
                             {QStringLiteral("p_password"), input.password}};
    const QJsonValue result =
        co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_create_investor_administration_v1"), params);
    const QPair<QString, QString> out{uidOf(result), json::text(SeftaBackendClient::asObject(result).value(QStringLiteral("schoolName")))};
    co_return out;
}

QCoro::Task<QString> InvestorAccountService::createMonitor(InvestorSubAccountInput input)
{
    const QJsonObject params{{QStringLiteral("p_investor_id"), input.investorId},
                             {QStringLiteral("p_name"), input.name.trimmed()},
                             {QStringLiteral("p_username"), input.username.trimmed().toLower()},
                             {QStringLiteral("p_password"), input.password}};
    const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_create_investor_monitor_v1"), params);
    const QString uid = uidOf(result);
    co_return uid;
}

QCoro::Task<std::optional<QJsonObject>> InvestorAccountService::findMonitor(QString investorId)
{
    const QJsonObject equals{{QStringLiteral("monitorInvestorId"), investorId}};
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(kUsers, equals);
    const std::optional<QJsonObject> monitor = InvestorRules::firstMonitor(rows);
    co_return monitor;
}

QCoro::Task<QList<QJsonObject>> InvestorAccountService::loadAdministrations(QString investorId)
{
    const QJsonObject equals{{QStringLiteral("role"), QStringLiteral("investor")}};
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(kUsers, equals);
    QList<QJsonObject> mine;
    for (const QJsonObject &u : rows)
        if (InvestorRules::isAdministrationOf(u, investorId))
            mine << u;
    const QList<QJsonObject> sorted = InvestorRules::sortedAdministrations(mine);
    co_return sorted;
}

QCoro::Task<bool> InvestorAccountService::usernameTaken(QString username)
{
    SeftaDocumentQuery query;
    query.equals = QJsonObject{{QStringLiteral("username"), username}};
    query.limit = 1;
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(kUsers, query);
    co_return !rows.isEmpty();
}

namespace InvestorRules {

bool isMainAccount(const QJsonObject &user)
{
    if (user.value(QStringLiteral("isInvestorAdministration")) == QJsonValue(true))
        return false;
    // Founder accounts carry role investor too; they have their own page.
    if (user.value(QStringLiteral("isFounder")) == QJsonValue(true))
        return false;
    for (const char *key : {"appRole", "accountType"})
        if (json::text(user.value(QLatin1String(key))).trimmed() == QLatin1String("founder"))
            return false;
    return true;
}

QList<QJsonObject> mainAccounts(const QList<QJsonObject> &users)
{
    QList<QJsonObject> out;
    for (const QJsonObject &u : users)
        if (json::text(u.value(QStringLiteral("role"))) == QLatin1String("investor") && isMainAccount(u))
            out << u;
    return out;
}

bool isAdministrationOf(const QJsonObject &user, const QString &investorId)
{
    return json::text(user.value(QStringLiteral("role"))) == QLatin1String("investor")
           && user.value(QStringLiteral("isInvestorAdministration")) == QJsonValue(true)
           && json::text(user.value(QStringLiteral("parentInvestorId"))).trimmed() == investorId;
}

QList<QJsonObject> sortedAdministrations(QList<QJsonObject> administrations)
{
    const auto key = [](const QJsonObject &a) {
        const QString school = json::text(a.value(QStringLiteral("schoolName")));
        return school.isEmpty() ? json::text(a.value(QStringLiteral("fullName"))) : school;
    };
    std::stable_sort(administrations.begin(), administrations.end(),
                     [&](const QJsonObject &a, const QJsonObject &b) { return key(a) < key(b); });
    return administrations;
}

bool isMonitor(const QJsonObject &user)
{
    return json::text(user.value(QStringLiteral("role"))) == QLatin1String("monitor");
}

std::optional<QJsonObject> firstMonitor(const QList<QJsonObject> &users)
{
    for (const QJsonObject &u : users)
        if (isMonitor(u))
            return u;
    return std::nullopt;
}

QString displayName(const QJsonObject &user, const QString &fallback)
{
    const QString full = json::text(user.value(QStringLiteral("fullName")));
    if (!full.isEmpty())
        return full;
    const QString name = json::text(user.value(QStringLiteral("name")));
    return name.isEmpty() ? fallback : name;
}

QStringList textList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray()) {
        const QString t = json::text(v);
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

QString cardSubtitle(const QJsonObject &investor, bool hasMonitor)
{
    // What is counted is the owner's schools (an accounts department is an account of its own, made later).
    QString out = QStringLiteral("عدد المدارس: ") + QString::number(textList(investor.value(QStringLiteral("schoolIds"))).size())
                  + QStringLiteral("\nاسم المستخدم: ") + json::text(investor.value(QStringLiteral("username")));
    if (hasMonitor)
        out += QStringLiteral("\nالمتابعة: فعالة");
    return out;
}

} // namespace InvestorRules
