#include "realtime_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sefta::realtime {

std::optional<Vsn> parseVsn(const QString &text)
{
    if (text.isEmpty() || text == QStringLiteral("1.0.0"))
        return Vsn::V1;
    if (text == QStringLiteral("2.0.0"))
        return Vsn::V2;
    return std::nullopt;
}

static bool isRef(const QJsonValue &v) { return v.isNull() || v.isUndefined() || v.isString(); }

std::optional<Message> decodeMessage(const QByteArray &text, Vsn vsn)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        return std::nullopt;
    Message m;
    if (vsn == Vsn::V2) {
        if (!doc.isArray())
            return std::nullopt;
        const QJsonArray a = doc.array();
        if (a.size() != 5 || !isRef(a.at(0)) || !isRef(a.at(1)) || !a.at(2).isString() || !a.at(3).isString())
            return std::nullopt;
        m.joinRef = a.at(0).isString() ? a.at(0) : QJsonValue(QJsonValue::Null);
        m.ref = a.at(1).isString() ? a.at(1) : QJsonValue(QJsonValue::Null);
        m.topic = a.at(2).toString();
        m.event = a.at(3).toString();
        m.payload = a.at(4);
    } else {
        if (!doc.isObject())
            return std::nullopt;
        const QJsonObject o = doc.object();
        const QJsonValue joinRef = o.value(QStringLiteral("join_ref"));
        const QJsonValue ref = o.value(QStringLiteral("ref"));
        if (!isRef(joinRef) || !isRef(ref) || !o.value(QStringLiteral("topic")).isString() || !o.value(QStringLiteral("event")).isString())
            return std::nullopt;
        m.joinRef = joinRef.isString() ? joinRef : QJsonValue(QJsonValue::Null);
        m.ref = ref.isString() ? ref : QJsonValue(QJsonValue::Null);
        m.topic = o.value(QStringLiteral("topic")).toString();
        m.event = o.value(QStringLiteral("event")).toString();
        m.payload = o.value(QStringLiteral("payload"));
    }
    return m;
}

// Written directly (every message carries its topic and event this way, for every subscriber): the
// same text Qt's JSON writer gives, without building a document for each string.
QByteArray jsonString(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    static const char hex[] = "0123456789abcdef";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

static QByteArray refJson(const QJsonValue &v) { return v.isString() ? jsonString(v.toString()) : QByteArray("null"); }

QByteArray compactJson(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QByteArray encodeMessage(Vsn vsn, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic, const QString &event,
                         const QByteArray &payloadJson)
{
    QByteArray out;
    out.reserve(payloadJson.size() + topic.size() + 64);
    if (vsn == Vsn::V2) {
        out += '[';
        out += refJson(joinRef);
        out += ',';
        out += refJson(ref);
        out += ',';
        out += jsonString(topic);
        out += ',';
        out += jsonString(event);
        out += ',';
        out += payloadJson;
        out += ']';
    } else {
        out += "{\"event\":";
        out += jsonString(event);
        out += ",\"join_ref\":";
        out += refJson(joinRef);
        out += ",\"payload\":";
        out += payloadJson;
        out += ",\"ref\":";
        out += refJson(ref);
        out += ",\"topic\":";
        out += jsonString(topic);
        out += '}';
    }
    return out;
}

ChangeEnvelope changeEnvelope(Vsn vsn, const QJsonValue &joinRef, const QString &topic, const QList<int> &ids)
{
    // The general encoder writes the message around a marker standing where the data goes. Its strings never
    // hold a raw control character (jsonString escapes them), so the marker is found there and nowhere else.
    constexpr char kData = '\x01';
    QByteArray payload = "{\"ids\":[";
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            payload += ',';
        payload += QByteArray::number(ids[i]);
    }
    payload += "],\"data\":";
    payload += kData;
    payload += '}';
    const QByteArray whole = encodeMessage(vsn, joinRef, QJsonValue::Null, topic, QStringLiteral("postgres_changes"), payload);
    const qsizetype at = whole.indexOf(kData);
    return {whole.left(at), whole.mid(at + 1)};
}

QByteArray webSocketTextFrameHeader(quint64 payloadLength)
{
    QByteArray h;
    h += char(0x81);   // FIN, text
    if (payloadLength < 126) {
        h += char(payloadLength);
    } else if (payloadLength <= 0xFFFF) {
        h += char(126);
        h += char((payloadLength >> 8) & 0xFF);
        h += char(payloadLength & 0xFF);
    } else {
        h += char(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            h += char((payloadLength >> shift) & 0xFF);
    }
    return h;
}

bool isFilterColumn(const QString &column)
{
    return column == QLatin1String("collection_path") || column == QLatin1String("path") || column == QLatin1String("document_id");
}

// Splits on commas outside double quotes.
static std::optional<QStringList> splitConditions(const QString &filter)
{
    QStringList parts;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < filter.size(); ++i) {
        const QChar c = filter.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < filter.size()) {
            cur += c;
            cur += filter.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            parts << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (quoted)
        return std::nullopt;
    parts << cur;
    return parts;
}

static std::optional<QString> unquote(const QString &raw)
{
    if (!raw.startsWith(QLatin1Char('"')))
        return raw;
    if (raw.size() < 2 || !raw.endsWith(QLatin1Char('"')))
        return std::nullopt;
    QString out;
    const QString inner = raw.mid(1, raw.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= inner.size())
                return std::nullopt;
            out += inner.at(++i);
        } else if (c == QLatin1Char('"')) {
            return std::nullopt;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QList<EqCondition>> parseFilter(const QString &filter, QString *error)
{
    QList<EqCondition> out;
    if (filter.isEmpty())
        return out;
    const auto parts = splitConditions(filter);
    if (!parts) {
        *error = QStringLiteral("unterminated quote in filter");
        return std::nullopt;
    }
    for (const QString &part : *parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            *error = QStringLiteral("filter condition must look like column=eq.value: ") + part;
            return std::nullopt;
        }
        const QString column = part.left(eq);
        const QString rest = part.mid(eq + 1);
        if (!isFilterColumn(column)) {
            *error = QStringLiteral("filtering on column '%1' is not supported (only collection_path, path, document_id)").arg(column);
            return std::nullopt;
        }
        if (!rest.startsWith(QLatin1String("eq."))) {
            *error = QStringLiteral("only the eq operator is supported in filters: ") + part;
            return std::nullopt;
        }
        const auto value = unquote(rest.mid(3));
        if (!value) {
            *error = QStringLiteral("badly quoted filter value: ") + part;
            return std::nullopt;
        }
        out.append({column, *value});
    }
    return out;
}

const QString &RowKeys::value(const QString &column) const
{
    static const QString none;
    if (column == QLatin1String("collection_path"))
        return collectionPath;
    if (column == QLatin1String("path"))
        return path;
    if (column == QLatin1String("document_id"))
        return documentId;
    return none;
}

bool conditionsMatch(const QList<EqCondition> &conditions, const RowKeys &keys)
{
    for (const EqCondition &c : conditions)
        if (keys.value(c.column) != c.value)
            return false;
    return true;
}

bool isCallerSourceNotice(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object().contains(QStringLiteral("f"));
}

std::optional<ChangeNotice> parseNotice(const QByteArray &payload)
{
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    ChangeNotice n;
    n.seq = qint64(o.value(QStringLiteral("s")).toDouble());
    n.op = o.value(QStringLiteral("o")).toString();
    n.commitTime = o.value(QStringLiteral("t")).toString();
    n.keysStored = o.value(QStringLiteral("x")).toBool();
    n.keys.path = o.value(QStringLiteral("p")).toString();
    n.keys.collectionPath = o.value(QStringLiteral("c")).toString();
    n.keys.documentId = o.value(QStringLiteral("d")).toString();
    if (n.seq <= 0 || (n.op != QLatin1String("INSERT") && n.op != QLatin1String("UPDATE") && n.op != QLatin1String("DELETE")))
        return std::nullopt;
    if (!n.keysStored && n.keys.path.isEmpty())
        return std::nullopt;
    return n;
}

QByteArray changeData(const ChangeNotice &change, const QByteArray &columnsJson, const QByteArray &rowJson)
{
    const QByteArray keys = compactJson({{QStringLiteral("collection_path"), change.keys.collectionPath},
                                         {QStringLiteral("document_id"), change.keys.documentId},
                                         {QStringLiteral("path"), change.keys.path}});
    QByteArray out;
    out.reserve(rowJson.size() + columnsJson.size() + 256);
    out += "{\"schema\":\"public\",\"table\":\"sefta_documents\",\"commit_timestamp\":";
    out += jsonString(change.commitTime);
    out += ",\"type\":";
    out += jsonString(change.op);
    out += ",\"eventType\":";
    out += jsonString(change.op);
    out += ",\"columns\":";
    out += columnsJson;
    if (change.op != QLatin1String("DELETE")) {
        out += ",\"record\":";
        out += rowJson.isEmpty() ? QByteArray("{}") : rowJson;
    }
    if (change.op != QLatin1String("INSERT")) {
        out += ",\"old_record\":";
        out += keys;
    }
    out += ",\"errors\":null}";
    return out;
}

} // namespace sefta::realtime
