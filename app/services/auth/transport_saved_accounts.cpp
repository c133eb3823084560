#include "services/auth/transport_saved_accounts.h"

#include "platform/secure_storage.h"
#include "core/json_values.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

const QString DriverSavedAccountsService::kStorageKey = QStringLiteral("sefta_driver_saved_accounts_v2");
const QString ContractorSavedAccountsService::kStorageKey = QStringLiteral("sefta_contractor_saved_accounts_v2");

namespace {

QString textOr(const QJsonObject &o, const char *key, const QString &fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return (v.isUndefined() || v.isNull()) ? fallback : json::text(v);
}

QString displayName(const QJsonObject &profile, const QString &fallback)
{
    const QJsonValue full = profile.value(QStringLiteral("fullName"));
    if (!full.isUndefined() && !full.isNull())
        return json::text(full);
    return textOr(profile, "name", fallback);
}

QList<QJsonObject> decode(const std::optional<QString> &raw)
{
    QList<QJsonObject> out;
    if (!raw || raw->trimmed().isEmpty())
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8());
    for (const QJsonValue &v : doc.array()) {
        if (v.isObject())
            out.append(v.toObject());
    }
    return out;
}

QString encode(const QList<QJsonObject> &entries)
{
    QJsonArray a;
    for (const QJsonObject &e : entries)
        a.append(e);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QCoro::Task<QList<QJsonObject>> readList(QString key)
{
    const std::optional<QString> raw = co_await SecureStorage::instance().read(key);
    co_return decode(raw);
}

bool sameUsername(const QJsonObject &entry, const QString &username)
{
    return json::text(entry.value(QStringLiteral("username"))).trimmed().toLower() == username;
}

// Newest first, one entry per username.
QCoro::Task<> putFirst(QString key, QJsonObject entry)
{
    const QString username = entry.value(QStringLiteral("username")).toString();
    QList<QJsonObject> list = co_await readList(key);
    list.removeIf([&username](const QJsonObject &e) { return sameUsername(e, username); });
    list.prepend(entry);
    co_await SecureStorage::instance().write(key, encode(list));
}

QCoro::Task<> removeUsername(QString key, QString username)
{
    const QString u = username.trimmed().toLower();
    QList<QJsonObject> list = co_await readList(key);
    list.removeIf([&u](const QJsonObject &e) { return sameUsername(e, u); });
    co_await SecureStorage::instance().write(key, encode(list));
}

QCoro::Task<QList<QJsonObject>> readQuietly(QString key)
{
    try {
        const QList<QJsonObject> list = co_await readList(key);
        co_return list;
    } catch (const std::exception &e) {
        qDebug() << "Saved transport logins not read: " << e.what();
    }
    co_return QList<QJsonObject>();
}

} // namespace

QCoro::Task<> DriverSavedAccountsService::saveDriverLogin(QString password, QJsonObject profile, QString username)
{
    if (json::text(profile.value(QStringLiteral("role"))) != QLatin1String("driver"))
        co_return;
    const QJsonObject entry{{QStringLiteral("username"), username.trimmed().toLower()},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("driverName"), displayName(profile, QStringLiteral("السائق"))},
                            {QStringLiteral("schoolId"), textOr(profile, "schoolId", QString())},
                            {QStringLiteral("schoolName"), textOr(profile, "schoolName", QStringLiteral("المدرسة"))},
                            {QStringLiteral("driverId"), textOr(profile, "driverId", QString())},
                            {QStringLiteral("contractorId"), textOr(profile, "contractorId", QString())}};
    co_await putFirst(kStorageKey, entry);
}

QCoro::Task<QList<QJsonObject>> DriverSavedAccountsService::savedLogins()
{
    const QList<QJsonObject> list = co_await readQuietly(kStorageKey);
    co_return list;
}

QCoro::Task<> DriverSavedAccountsService::removeLogin(QString username)
{
    co_await removeUsername(kStorageKey, std::move(username));
}

QCoro::Task<> ContractorSavedAccountsService::saveContractorLogin(QString password, QJsonObject profile, QString username)
{
    if (json::text(profile.value(QStringLiteral("role"))) != QLatin1String("contractor"))
        co_return;
    const QJsonObject entry{{QStringLiteral("username"), username.trimmed().toLower()},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("contractorName"), displayName(profile, QStringLiteral("المتعهد"))},
                            {QStringLiteral("schoolId"), textOr(profile, "schoolId", QString())},
                            {QStringLiteral("schoolName"), textOr(profile, "schoolName", QStringLiteral("المدرسة"))},
                            {QStringLiteral("contractorId"), textOr(profile, "contractorId", QString())}};
    co_await putFirst(kStorageKey, entry);
}

QCoro::Task<QList<QJsonObject>> ContractorSavedAccountsService::savedLogins()
{
    const QList<QJsonObject> list = co_await readQuietly(kStorageKey);
    co_return list;
}

QCoro::Task<> ContractorSavedAccountsService::removeLogin(QString username)
{
    co_await removeUsername(kStorageKey, std::move(username));
}
