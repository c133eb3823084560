#pragma once

// The wire format of the realtime feed: Phoenix channel messages (protocol versions 1.0.0 and
// 2.0.0), change filters, and the change payloads the JavaScript client parses.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace sefta::realtime {

// 1.0.0: each message is a JSON object {topic, event, payload, ref, join_ref}.
// 2.0.0: each message is a JSON array [join_ref, ref, topic, event, payload].
enum class Vsn { V1, V2 };
std::optional<Vsn> parseVsn(const QString &text);   // empty text: 1.0.0 (the protocol's original framing)

struct Message {
    QJsonValue joinRef;   // string or null
    QJsonValue ref;       // string or null
    QString topic;
    QString event;
    QJsonValue payload;
};

// Nothing when the text is not a message of that version.
std::optional<Message> decodeMessage(const QByteArray &text, Vsn vsn);
// payloadJson is compact JSON text (spliced in as is, so a change is serialised once for many sockets).
QByteArray encodeMessage(Vsn vsn, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic, const QString &event,
                         const QByteArray &payloadJson);
QByteArray compactJson(const QJsonObject &o);

// A postgres_changes message in two halves around its "data" object: before + data + after is
// encodeMessage(vsn, joinRef, null, topic, "postgres_changes", {"ids": ids, "data": data}). One change
// goes to many sockets: each gets its own halves (its topic and binding ids) around the one shared data.
struct ChangeEnvelope {
    QByteArray before;
    QByteArray after;
};
ChangeEnvelope changeEnvelope(Vsn vsn, const QJsonValue &joinRef, const QString &topic, const QList<int> &ids);

// The header of one unmasked, final WebSocket text frame (a server's frame) of the given length.
QByteArray webSocketTextFrameHeader(quint64 payloadLength);
QByteArray jsonString(const QString &s);

// One condition of a change filter: column = value.
struct EqCondition {
    QString column;
    QString value;
};

// The columns a filter may compare (the document table's key columns).
bool isFilterColumn(const QString &column);

// Parses "col=eq.value" conditions joined by commas (values may be double-quoted to hold commas or
// parentheses; inside quotes \" and \\ escape). Only eq on the key columns is accepted; error says
// why otherwise. An empty filter is no condition at all.
std::optional<QList<EqCondition>> parseFilter(const QString &filter, QString *error);

// The keys of a changed row, as the change notification carries them.
struct RowKeys {
    QString path;
    QString collectionPath;
    QString documentId;
    // A reference to the key itself (an empty text for another column): a change is matched against every channel.
    const QString &value(const QString &column) const;
};

bool conditionsMatch(const QList<EqCondition> &conditions, const RowKeys &keys);

// A change as announced by the database ({"s","o","p","c","d","t"} or {"s","o","t","x"}).
struct ChangeNotice {
    qint64 seq = 0;
    QString op;            // INSERT, UPDATE or DELETE
    RowKeys keys;
    QString commitTime;    // ISO 8601, UTC
    bool keysStored = false;   // keys too long for a notification: read them from the change table
};
std::optional<ChangeNotice> parseNotice(const QByteArray &payload);
// {"f": …}: the auth accounts or the deployment settings changed (what signed-in callers are made of).
bool isCallerSourceNotice(const QByteArray &payload);

// The "data" object of a postgres_changes message. rowJson is the row as PostgreSQL rendered it
// (inserts and updates); deletes carry the old row's keys only.
QByteArray changeData(const ChangeNotice &change, const QByteArray &columnsJson, const QByteArray &rowJson);

} // namespace sefta::realtime
