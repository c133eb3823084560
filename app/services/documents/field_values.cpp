/*
 * Converts documents between stored JSON and the QVariant maps callers work with, and turns
 * write-time operations into plain JSON. On reads, displayMap and displayValue call each other
 * down through objects and arrays, choosing Timestamp or Blob by key and content. On writes,
 * resolveOps picks the base document and resolveOnto lays the caller's data over it, passing
 * ordinary values through toStored. A flat merge needs no base: isFlatMerge tests for it and
 * splitFlatMerge separates the removals from the fields to set.
 */
#include "services/documents/field_values.h"

#include "services/documents/sefta_document_store.h"
#include "core/iso_time.h"
#include "core/json_values.h"

#include <QJsonArray>

#include <cmath>
#include <functional>

namespace {

// C++ division truncates toward zero, so a remainder between operands of opposite sign means the
// quotient is one too high: -1500 / 1000 gives -1 and is lowered to -2. b must not be zero.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

Timestamp Timestamp::fromDate(const QDateTime &dateTime)
{
    return fromMicrosecondsSinceEpoch(iso::microsOf(dateTime));
}

Timestamp Timestamp::fromMicrosecondsSinceEpoch(qint64 micros)
{
    Timestamp t;
    t.m_micros = micros;
    t.m_valid = true;
    return t;
}

std::optional<Timestamp> Timestamp::fromStoredText(const QString &text)
{
    const std::optional<qint64> us = iso::parseMicros(text);
    if (!us)
        return std::nullopt;
    Timestamp t = fromMicrosecondsSinceEpoch(*us);
    // Only this path sets the source text. Equality ignores it, so two spellings of one instant
    // compare equal yet are written back differently.
    t.m_source = text;
    return t;
}

QDateTime Timestamp::toDate() const
{
    return iso::dateTimeOfMicros(m_micros).toLocalTime();
}

qint64 Timestamp::millisecondsSinceEpoch() const
{
    return floorDiv(m_micros, 1000);
}

QString Timestamp::storedText() const
{
    return m_source.isEmpty() ? iso::fromMicros(m_micros) : m_source;
}

Blob Blob::fromBytes(const QByteArray &bytes)
{
    QList<int> out;
    out.reserve(bytes.size());
    // char may be signed; without the cast the byte 0xFF would be listed as -1 instead of 255.
    for (char c : bytes)
        out << int(static_cast<unsigned char>(c));
    return Blob(out);
}

QByteArray Blob::toBytes() const
{
    QByteArray out;
    out.reserve(m_bytes.size());
    // Only the low eight bits of each number are kept, so 256 becomes 0 and -1 becomes 255.
    for (int b : m_bytes)
        out.append(char(b & 0xff));
    return out;
}

// The ending is only a hint: "createdAt" matches, but so does "format". displayValue therefore
// also requires the text to parse as a date, and otherwise leaves it a string.
bool SeftaFieldValues::isDateKey(const QString &key)
{
    return key.toLower().endsWith(QLatin1String("at"));
}

QVariant SeftaFieldValues::displayValue(const QString &key, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return displayMap(value.toObject());
    case QJsonValue::Array: {
        const QJsonArray a = value.toArray();
        // An empty array under this key also becomes a Blob, since no element disproves it; one
        // non-number makes the whole array an ordinary list.
        if (key == QLatin1String("bytes")) {
            bool numbers = true;
            for (const QJsonValue &e : a)
                numbers = numbers && e.isDouble();
            if (numbers) {
                QList<int> bytes;
                for (const QJsonValue &e : a)
                    bytes << int(e.toDouble());
                return QVariant::fromValue(Blob(bytes));
            }
        }
        QVariantList out;
        out.reserve(a.size());
        // Elements are converted under the array's own key, so date texts in a list under
        // "createdAt" become Timestamps too.
        for (const QJsonValue &e : a)
            out << displayValue(key, e);
        return out;
    }
    case QJsonValue::String:
        if (isDateKey(key)) {
            if (auto t = Timestamp::fromStoredText(value.toString()))
                return QVariant::fromValue(*t);
        }
        return value.toString();
    case QJsonValue::Double: {
        // JSON numbers arrive as doubles. Whole ones below 2^53 in size, where a double holds each
        // integer exactly, become qint64: 3.0 turns into 3, while 2.5 stays a double.
        const double d = value.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 9.007199254740992e15)
            return QVariant(qint64(d));
        return d;
    }
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // A null is a valid QVariant holding nullptr, so displayMap keeps the key with a null value.
    return QVariant::fromValue(nullptr);
}

QVariantMap SeftaFieldValues::displayMap(const QJsonObject &stored)
{
    QVariantMap out;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        out.insert(it.key(), displayValue(it.key(), it.value()));
    return out;
}

QJsonValue SeftaFieldValues::toStored(const QVariant &value)
{
    const int type = value.typeId();
    if (type == qMetaTypeId<Timestamp>())
        return value.value<Timestamp>().storedText();
    if (type == qMetaTypeId<Blob>()) {
        QJsonArray a;
        const Blob blob = value.value<Blob>();
        for (int b : blob.bytes())
            a.append(b);
        return a;
    }
    // resolveOnto handles operations at the top level of the data only; one nested in a map or
    // list ends up here and is stored as text such as "FieldValue(delete)".
    if (type == qMetaTypeId<FieldValue>())
        return QStringLiteral("FieldValue(%1)").arg(value.value<FieldValue>().kind());
    if (type == QMetaType::QVariantMap)
        return toStored(value.toMap());
    if (type == QMetaType::QVariantList) {
        QJsonArray a;
        for (const QVariant &v : value.toList())
            a.append(toStored(v));
        return a;
    }
    return SeftaDocumentStore::safeValue(value);
}

QJsonObject SeftaFieldValues::toStored(const QVariantMap &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), toStored(it.value()));
    return o;
}

QJsonObject SeftaFieldValues::resolveOnto(QJsonObject base, const QVariantMap &data)
{
    // Meta keys are dropped from the base before the data is applied, so a key of the same name in
    // the data is still set.
    for (const QString &meta : SeftaDocumentStore::metaKeys())
        base.remove(meta);
    // QVariantMap iterates in key order, so "a" comes before "a.b": the whole map is replaced
    // first and the path is then set inside the new one.
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString &key = it.key();
        const QVariant &value = it.value();
        if (value.typeId() == qMetaTypeId<FieldValue>()) {
            const FieldValue op = value.value<FieldValue>();
            if (op.isDelete()) {
                base.remove(key);  // the literal key: a dotted key is not split
                continue;
            }
            if (op.isServerTimestamp()) {
                base.insert(key, iso::nowUtc());  // the writer's clock
                continue;
            }
        }
        const QJsonValue converted = toStored(value);
        if (!key.contains(QLatin1Char('.'))) {
            base.insert(key, converted);
            continue;
        }
        // A dotted key is a path into nested maps; siblings on the way stay.
        const QStringList parts = key.split(QLatin1Char('.'));
        // Each level takes its node by value and returns the changed copy, which the parent
        // inserts again. Setting "a.b" to 5 on {"a":{"c":1}} gives {"a":{"b":5,"c":1}}; if "a"
        // held a number, a new map would replace it.
        std::function<QJsonObject(QJsonObject, int)> setAt = [&](QJsonObject node, int i) -> QJsonObject {
            if (i == parts.size() - 1) {
                node.insert(parts.at(i), converted);
                return node;
            }
            const QJsonValue child = node.value(parts.at(i));
            node.insert(parts.at(i), setAt(child.isObject() ? child.toObject() : QJsonObject(), i + 1));
            return node;
        };
        base = setAt(base, 0);
    }
    return base;
}

// The arguments are taken by value because the coroutine still uses them after the read suspends
// it. Without merge the base stays empty and previous is ignored; a merge onto a document that is
// not found also starts from empty.
QCoro::Task<QJsonObject> SeftaFieldValues::resolveOps(QString collectionPath, QString documentId, QVariantMap data, bool merge,
                                                      std::optional<QJsonObject> previous)
{
    QJsonObject base;
    if (merge) {
        if (previous) {
            base = *previous;
        } else {
            const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(collectionPath, documentId);
            if (stored)
                base = *stored;
        }
    }
    co_return resolveOnto(base, data);
}

bool SeftaFieldValues::isFlatMerge(const QVariantMap &data)
{
    for (auto it = data.begin(); it != data.end(); ++it)
        if (it.key().contains(QLatin1Char('.')))
            return false;
    return true;
}

// Call this only when isFlatMerge is true, since resolveOnto would expand a dotted key into nested
// maps. The remove list is appended to, not cleared, and every key in it is left out of set, so
// pass it in empty.
void SeftaFieldValues::splitFlatMerge(const QVariantMap &data, QJsonObject &set, QStringList &remove)
{
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it.value().typeId() == qMetaTypeId<FieldValue>() && it.value().value<FieldValue>().isDelete())
            remove << it.key();
    }
    QVariantMap rest = data;
    for (const QString &k : remove)
        rest.remove(k);
    set = resolveOnto(QJsonObject(), rest);
}
