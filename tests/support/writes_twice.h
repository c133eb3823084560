#pragma once

// The harness for writes done twice: a flow's calls (each a server procedure called as a real signed-in user) sent
// at once, each on a connection of its own, optionally while a superuser transaction holds the lock the flow must
// queue behind, so that every call is inside the server, waiting, when the lock opens; then what was stored is
// checked. Every write that creates a record or sends a notice is run through it twice: two people at once, a
// double click, a retry of a call whose answer was lost.

#include "access_harness.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPair>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sefta::test {

// One call: a POST as the user to a path of the server with a JSON body and extra headers.
struct TwiceCall
{
    HarnessUser who;
    QString path;
    QJsonValue body;
    QList<QPair<QByteArray, QByteArray>> headers = {};
};
// A server procedure called as the user (POST rest/v1/rpc/<procedure>).
TwiceCall procedureCall(const HarnessUser &who, const QString &procedure, const QJsonObject &params);
// Document rows inserted as the user, rows whose path already holds a document skipped (the document layer's
// insertNew: POST sefta_documents?on_conflict=path with resolution=ignore-duplicates).
TwiceCall insertNewCall(const HarnessUser &who, const QJsonArray &rows);
// A document row as that insert sends it.
QJsonObject documentRow(const QString &collection, const QString &id, const QJsonObject &data);

// A statement the superuser runs in an open transaction before the calls are sent (it takes a lock; $1… are
// params), and commits once every call has waited holdMs.
struct TwiceGate
{
    QString sql;
    QList<QByteArray> params;
};

struct TwiceRun
{
    QList<HttpReply> replies;  // in the order of the calls
    bool queued = true;        // with a gate: no call finished before the gate opened

    int succeeded() const;
    // The message fields of the refused replies, in the order of the calls.
    QStringList refusals() const;
};

TwiceRun runAtOnce(const QList<TwiceCall> &calls, const std::optional<TwiceGate> &gate = std::nullopt, int holdMs = 700);

// The gate of an advisory transaction lock keyed like the procedures key theirs:
// pg_advisory_xact_lock(hashtextextended(<key>, 0)).
TwiceGate advisoryGate(const QString &key);
// The same with the older hashtext(<key>) key.
TwiceGate advisoryGate32(const QString &key);

// The number of live rows (no _deleted mark) of a collection whose data contains the pairs, as the superuser sees them.
int liveRows(const QString &collection, const QJsonObject &contains);
// The ids of those rows in creation order.
QStringList liveIds(const QString &collection, const QJsonObject &contains);
// The push deliveries one account received whose data holds the pairs.
int deliveries(const QString &recipientUid, const QJsonObject &dataContains);

} // namespace sefta::test
