#include "services/admin/system_database_usage_service.h"

#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <QVariant>

namespace {

qint64 wholeNumber(const QJsonValue &v)
{
    QString text;
    if (v.isString()) {
        text = v.toString();
    } else if (v.isDouble()) {
        // Integers arrive stored as integers; a number in floating form (12.5, also 1.0) is not a whole number.
        const QVariant n = v.toVariant();
        if (n.typeId() != QMetaType::LongLong && n.typeId() != QMetaType::Int)
            return 0;
        return n.toLongLong();
    } else {
        return 0;
    }
    static const QRegularExpression form(QStringLiteral("^-?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return 0;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? n : 0;
}

} // namespace

SystemDatabaseUsage SystemDatabaseUsage::fromJson(const QJsonObject &map)
{
    SystemDatabaseUsage u;
    u.databaseBytes = wholeNumber(map.value(QStringLiteral("databaseBytes")));
    u.documentsBytes = wholeNumber(map.value(QStringLiteral("documentsBytes")));
    u.storageBytes = wholeNumber(map.value(QStringLiteral("storageBytes")));
    u.quotaBytes = wholeNumber(map.value(QStringLiteral("quotaBytes")));
    u.accountStorageQuotaBytes = wholeNumber(map.value(QStringLiteral("accountStorageQuotaBytes")));
    u.schoolStorageQuotaBytes = wholeNumber(map.value(QStringLiteral("schoolStorageQuotaBytes")));
    u.largestAccountStorageBytes = wholeNumber(map.value(QStringLiteral("largestAccountStorageBytes")));
    u.largestSchoolStorageBytes = wholeNumber(map.value(QStringLiteral("largestSchoolStorageBytes")));
    u.documentsCount = wholeNumber(map.value(QStringLiteral("documentsCount")));
    u.usersCount = wholeNumber(map.value(QStringLiteral("usersCount")));
    u.studentsCount = wholeNumber(map.value(QStringLiteral("studentsCount")));
    u.teachersCount = wholeNumber(map.value(QStringLiteral("teachersCount")));
    const QDateTime at = QDateTime::fromString(map.value(QStringLiteral("checkedAt")).toString(), Qt::ISODateWithMs);
    u.checkedAt = at.isValid() ? at : QDateTime::currentDateTime();
    return u;
}

double SystemDatabaseUsage::ratio() const
{
    if (quotaBytes <= 0)
        return 0.0;
    return std::clamp(double(databaseBytes) / double(quotaBytes), 0.0, 1.0);
}

qint64 SystemDatabaseUsage::remainingBytes() const
{
    return databaseBytes < quotaBytes ? quotaBytes - databaseBytes : 0;
}

QCoro::Task<SystemDatabaseUsage> SystemDatabaseUsageService::load()
{
    const QJsonValue reply = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_system_usage"));
    if (!reply.isObject())
        throw SeftaError::state(QStringLiteral("استجابة استخدام قاعدة البيانات غير صالحة"));
    co_return SystemDatabaseUsage::fromJson(reply.toObject());
}

QCoro::Task<> SystemDatabaseUsageService::saveQuotaMegabytes(qint64 megabytes)
{
    if (megabytes <= 0 || megabytes > kMaxQuotaMegabytes)
        throw SeftaError::argument(QStringLiteral("حد الخطة غير صالح"));
    const QJsonObject data{{QStringLiteral("quotaBytes"), QJsonValue(qint64(megabytes * 1048576LL))},
                           {QStringLiteral("updatedAt"), iso::nowUtc()}};
    co_await SeftaDocumentStore::set(QStringLiteral("system_settings"), QStringLiteral("database_usage"), data, true);
}

QString SystemDatabaseUsageService::sizeText(qint64 bytes)
{
    if (bytes >= 1073741824LL)
        return QString::number(double(bytes) / 1073741824.0, 'f', 2) + QStringLiteral(" GB");
    if (bytes >= 1048576LL)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    if (bytes >= 1024LL)
        return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

QString SystemDatabaseUsageService::percentText(double ratio)
{
    return QString::number(ratio * 100.0, 'f', 1) + QLatin1Char('%');
}

qint64 SystemDatabaseUsageService::prefillMegabytes(qint64 quotaBytes)
{
    return std::llround(double(quotaBytes) / 1048576.0);
}

std::optional<qint64> SystemDatabaseUsageService::parseQuotaEntry(const QString &text)
{
    const QString t = text.trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,19}$"));
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = t.toLongLong(&ok, 10);
    if (!ok || n <= 0 || n > kMaxQuotaMegabytes)
        return std::nullopt;
    return n;
}

SystemDatabaseUsageService::Level SystemDatabaseUsageService::levelOf(double ratio)
{
    if (ratio >= 0.9)
        return Level::Danger;
    if (ratio >= 0.7)
        return Level::Warning;
    return Level::Normal;
}
