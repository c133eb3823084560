#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <qcorotask.h>

#include <optional>

// Values of the document-database facade (SeftaFirestoreCompat): what reads hand out besides plain
// JSON values, and the write-time operations a caller may put into the data it writes.

// One date-time. Made by fromDate, or by the read conversion from a stored text. A Timestamp read
// from a stored text remembers that text and is written back as exactly that text, so a document
// read and saved again keeps its dates as they were ("2024-01-05" stays "2024-01-05"); every other
// Timestamp is written as UTC ISO-8601 text.
class SEFTA_APP_EXPORT Timestamp
{
public:
    Timestamp() = default;
    static Timestamp fromDate(const QDateTime &dateTime);
    static Timestamp fromMicrosecondsSinceEpoch(qint64 micros);
    // The Timestamp of a stored text, when it reads as an ISO-8601 date or date-time.
    static std::optional<Timestamp> fromStoredText(const QString &text);

    bool isValid() const { return m_valid; }
    // The date-time in local time.
    QDateTime toDate() const;
    qint64 microsecondsSinceEpoch() const { return m_micros; }
    // Microseconds / 1000, rounded toward minus infinity.
    qint64 millisecondsSinceEpoch() const;
    // The text a write stores: the text it was read from, or the UTC ISO-8601 text.
    QString storedText() const;

    bool operator==(const Timestamp &other) const { return m_valid == other.m_valid && m_micros == other.m_micros; }
    bool operator!=(const Timestamp &other) const { return !(*this == other); }

private:
    qint64 m_micros = 0;
    QString m_source;
    bool m_valid = false;
};
Q_DECLARE_METATYPE(Timestamp)

// A list of byte values, stored as a JSON array of numbers.
class SEFTA_APP_EXPORT Blob
{
public:
    Blob() = default;
    explicit Blob(QList<int> bytes) : m_bytes(std::move(bytes)) {}
    static Blob fromBytes(const QByteArray &bytes);
    const QList<int> &bytes() const { return m_bytes; }
    QByteArray toBytes() const;
    bool operator==(const Blob &other) const { return m_bytes == other.m_bytes; }

private:
    QList<int> m_bytes;
};
Q_DECLARE_METATYPE(Blob)

// Write-time operations: serverTimestamp() stores the writer's clock now (UTC ISO-8601 text);
// delete_() removes the key (taken as written, at the top level).
class SEFTA_APP_EXPORT FieldValue
{
public:
    FieldValue() = default;
    static FieldValue serverTimestamp() { return FieldValue(QStringLiteral("timestamp")); }
    static FieldValue delete_() { return FieldValue(QStringLiteral("delete")); }
    const QString &kind() const { return m_kind; }
    bool isServerTimestamp() const { return m_kind == QLatin1String("timestamp"); }
    bool isDelete() const { return m_kind == QLatin1String("delete"); }
    bool operator==(const FieldValue &other) const { return m_kind == other.m_kind; }

private:
    explicit FieldValue(QString kind) : m_kind(std::move(kind)) {}
    QString m_kind;
};
Q_DECLARE_METATYPE(FieldValue)

struct SEFTA_APP_EXPORT SetOptions {
    bool merge = false;
};

// The conversions between stored documents and the facade's maps.
class SEFTA_APP_EXPORT SeftaFieldValues
{
public:
    // The display form of stored data: texts under keys whose lower-case name ends in "at" that
    // read as ISO-8601 dates become Timestamps, number lists under "bytes" become Blobs, maps and
    // lists are converted inside; everything else as plain values.
    static QVariantMap displayMap(const QJsonObject &stored);
    static QVariant displayValue(const QString &key, const QJsonValue &value);

    // The whole document to store for a write of data: with merge, from the given previous data or
    // else the stored live document (read now); FieldValue operations and dotted keys resolved.
    static QCoro::Task<QJsonObject> resolveOps(QString collectionPath, QString documentId, QVariantMap data, bool merge,
                                               std::optional<QJsonObject> previous = std::nullopt);
    // The same with a base the caller already has (no read).
    static QJsonObject resolveOnto(QJsonObject base, const QVariantMap &data);

    // A facade value as stored JSON (Timestamp as its stored text, Blob as numbers, date-times as
    // UTC ISO-8601 text, maps and lists inside; other objects as their text form).
    static QJsonValue toStored(const QVariant &value);
    static QJsonObject toStored(const QVariantMap &map);

    // Whether a write can be done as one merge on the server: no dotted key.
    static bool isFlatMerge(const QVariantMap &data);
    // Splits flat merge data into the fields to set and the keys to remove.
    static void splitFlatMerge(const QVariantMap &data, QJsonObject &set, QStringList &remove);

    // A text under a key that reads as a date: the rule of the display form.
    static bool isDateKey(const QString &key);
};
