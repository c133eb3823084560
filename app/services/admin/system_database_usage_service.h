#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <optional>

// One measurement of the backend's database, as the server reports it (sefta_system_usage).
struct SEFTA_APP_EXPORT SystemDatabaseUsage {
    qint64 databaseBytes = 0;
    qint64 documentsBytes = 0;
    qint64 storageBytes = 0;
    qint64 quotaBytes = 0;
    // The storage quotas of one account and of one school (the server's settings), and what the account and the
    // school that store the most hold.
    qint64 accountStorageQuotaBytes = 0;
    qint64 schoolStorageQuotaBytes = 0;
    qint64 largestAccountStorageBytes = 0;
    qint64 largestSchoolStorageBytes = 0;
    qint64 documentsCount = 0;
    qint64 usersCount = 0;
    qint64 studentsCount = 0;
    qint64 teachersCount = 0;
    QDateTime checkedAt;

    // Each integer from the text form of its value (missing or null: 0); a value that is not a whole decimal number
    // (12.5, 1.0, a word) gives 0. checkedAt from ISO-8601 text, else the current local time.
    static SystemDatabaseUsage fromJson(const QJsonObject &map);
    // databaseBytes / quotaBytes clamped to 0..1; 0 without a positive quota.
    double ratio() const;
    qint64 remainingBytes() const;
};

class SEFTA_APP_EXPORT SystemDatabaseUsageService
{
public:
    // The largest quota entry in megabytes whose byte count still fits a signed 64-bit integer.
    static constexpr qint64 kMaxQuotaMegabytes = 8796093022207LL;

    // Calls sefta_system_usage; a reply that is not a JSON object raises a state error
    // "استجابة استخدام قاعدة البيانات غير صالحة".
    static QCoro::Task<SystemDatabaseUsage> load();
    // Writes system_settings/database_usage (merge): quotaBytes = megabytes × 1048576, updatedAt now.
    static QCoro::Task<> saveQuotaMegabytes(qint64 megabytes);

    // "1.50 GB", "1.0 MB", "1.0 KB", "1023 B" (Western digits, "." as the decimal point).
    static QString sizeText(qint64 bytes);
    // ratio × 100 with one decimal and "%".
    static QString percentText(double ratio);
    // The field's first value: quotaBytes / 1048576 rounded half away from zero.
    static qint64 prefillMegabytes(qint64 quotaBytes);
    // The entry, trimmed, as a whole number of megabytes from 1 to kMaxQuotaMegabytes (digits 0-9 only); none
    // otherwise.
    static std::optional<qint64> parseQuotaEntry(const QString &text);
    enum class Level { Normal, Warning, Danger };
    // Danger from 0.9, warning from 0.7.
    static Level levelOf(double ratio);
};
