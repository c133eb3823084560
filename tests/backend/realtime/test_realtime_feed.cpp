// The realtime change feed at /realtime/v1/websocket: channel protocol, change delivery (also of
// changes made inside procedures), read rules per subscriber, tokens and filters.

#include "pg/pg_connection.h"
#include "rt_client.h"
#include "sefta_test_users.h"
#include "test_backend.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

using namespace sefta::test;
using sefta::pg::PgConnection;

namespace {

// The same name is the default table in RtClient::binding, so bindings made without a table are
// compared with this constant.
const QString kTable = QStringLiteral("sefta_documents");

// Adds the prefix that the wire topic carries. The system message names its channel without it,
// which is why joinReplyAndSystemMessage compares that field with the bare name.
QString topicFor(const QString &name) { return QStringLiteral("realtime:") + name; }

// An auth account and its users/<uid> profile, made directly in the database.
QString makeUser(PgConnection &db)
{
    // The suffix keeps addresses apart between accounts and runs. The database makes the uid and
    // returns it as text, and the profile below must use exactly that uid as its document id.
    const QString email = QStringLiteral("rt.%1@test.sefta.local").arg(uniqueSuffix());
    const QString uid = db.exec("INSERT INTO auth.users (email) VALUES ($1) RETURNING id::text", {email.toUtf8()}).text(0, 0);
    // The profile holds a role and nothing else, no school and no sections, so the tests that use
    // these accounts give them rows through a policy on the owner field instead.
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
            {("users/" + uid).toUtf8(), uid.toUtf8(), QByteArray(R"({"role":"teacher"})")});
    return uid;
}

// Stores one document, building path from the other two keys: "rt_feed_1" and "crud" give
// "rt_feed_1/crud". The updated_at column is left out, and insertUpdateDeleteDelivered relies on
// it being null until the first update.
void insertDoc(PgConnection &db, const QString &collection, const QString &id, const QJsonObject &data)
{
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
            {(collection + QLatin1Char('/') + id).toUtf8(), collection.toUtf8(), id.toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact)});
}

// Replaces the whole data value, with no merging, so a caller that changes one field must pass the
// others as well. It also sets updated_at. A path that matches no row changes nothing and raises
// no SQL error, which would show up later as a change that does not arrive.
void updateDoc(PgConnection &db, const QString &path, const QJsonObject &data)
{
    db.exec("UPDATE public.sefta_documents SET data = $2::jsonb, updated_at = now() WHERE path = $1",
            {path.toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact)});
}

// Deleting a path that is not stored is no SQL error; it just produces no change to wait for.
void deleteDoc(PgConnection &db, const QString &path) { db.exec("DELETE FROM public.sefta_documents WHERE path = $1", {path.toUtf8()}); }

// Gives an empty object when the payload has no data object, so callers see empty strings and a
// failed comparison instead of a crash.
QJsonObject changeData(const RtMessage &m) { return m.payload.value(QStringLiteral("data")).toObject(); }

// Tells whether a message is the given change of the given row. A delete carries its row under
// old_record and the other types under record: for "DELETE" of "c/x" the path is read from
// old_record, for "UPDATE" from the new record. An update that also changed the path would
// therefore be matched by its new path.
bool isChange(const RtMessage &m, const QString &topic, const QString &type, const QString &path)
{
    if (m.topic != topic || m.event != QLatin1String("postgres_changes"))
        return false;
    const QJsonObject d = changeData(m);
    const QJsonObject row = d.value(type == QLatin1String("DELETE") ? QStringLiteral("old_record") : QStringLiteral("record")).toObject();
    return d.value(QStringLiteral("type")).toString() == type && row.value(QStringLiteral("path")).toString() == path;
}

// Removes the one matching change and leaves those that came before it in the queue. Many tests
// build on this: they take the change they expect and then use countChanges to show that nothing
// else was delivered. The lambda may capture by reference because take finishes with it before
// returning.
std::optional<RtMessage> takeChange(RtClient &c, const QString &topic, const QString &type, const QString &path, int timeoutMs = 5000)
{
    return c.take([&](const RtMessage &m) { return isChange(m, topic, type, path); }, timeoutMs);
}

// Waits for a system message with status "error". The status test matters, since a successful join
// also produces a system message on the same topic, with status "ok", and that one may still be
// queued.
std::optional<RtMessage> takeSystemError(RtClient &c, const QString &topic, int timeoutMs = 5000)
{
    return c.take([&](const RtMessage &m) {
        return m.topic == topic && m.event == QLatin1String("system")
            && m.payload.value(QStringLiteral("status")).toString() == QLatin1String("error");
    }, timeoutMs);
}

// Counts the changes already received and not yet taken. It does not run the event loop, so a zero
// proves something only after the test has waited, either for a change committed later or for a
// fixed time.
int countChanges(const RtClient &c, const QString &topic)
{
    int n = 0;
    for (const RtMessage &m : c.pending())
        if (m.topic == topic && m.event == QLatin1String("postgres_changes"))
            ++n;
    return n;
}

// Makes a signed token whose times are relative to now. A negative expiresIn gives one that has
// already run out: with -10 and 3600 it was issued an hour ago and expired ten seconds ago. A
// different issuedAgo gives the same user a different token, which
// everyRoleAndSchoolGetsExactlyWhatItMayRead uses to open two kinds of session for one person.
QByteArray tokenFor(const QString &uid, qint64 expiresIn, qint64 issuedAgo = 0)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return Backend::shared().mintToken({{QStringLiteral("sub"), uid}, {QStringLiteral("role"), QStringLiteral("authenticated")},
                                        {QStringLiteral("aud"), QStringLiteral("authenticated")}, {QStringLiteral("iat"), double(now - issuedAgo)},
                                        {QStringLiteral("exp"), double(now + expiresIn)}});
}

} // namespace

// The tests share one database connection, two accounts, a policy and a procedure, all made in
// initTestCase, and open their own sockets. Qt Test runs the slots one after another in the order
// they are declared, with a _data slot supplying the rows for the slot it is named after. Because
// collections are shared as well, a new test needs its own document ids and must not leave a
// subscription open that counts other tests' rows.
class RealtimeFeedTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PgConnection> m_db;
    // Part of the names of the collections, the policy and the procedure, and of most topics, so
    // that one run does not meet the rows or objects of another.
    QString m_suffix;
    QString m_collection;   // a collection only these tests write, readable by the service role only
    QString m_ruled;        // a collection with an owner rule for authenticated users
    // The uids of two accounts that differ in nothing but identity. The owner field of a row in
    // m_ruled decides which of them may read it.
    QString m_alice;
    QString m_bob;

private slots:
    void initTestCase()
    {
        // PostgreSQL does not apply row policies to a superuser, so the tests can write rows for
        // any owner, while the subscribers are judged by the role in their tokens.
        m_db = Backend::shared().superuser();
        m_suffix = uniqueSuffix();
        m_collection = QStringLiteral("rt_feed_") + m_suffix;
        m_ruled = QStringLiteral("rt_probe_") + m_suffix;
        m_alice = makeUser(*m_db);
        m_bob = makeUser(*m_db);
        // The suffix is digits and underscores only, so it can stand in an identifier and a literal.
        m_db->execScript(QStringLiteral("CREATE POLICY rt_probe_%1 ON public.sefta_documents FOR SELECT TO authenticated "
                                        "USING (collection_path = 'rt_probe_%1' AND data->>'owner' = auth.uid()::text)")
                             .arg(m_suffix)
                             .toUtf8());
        // The procedure inserts a row and updates it within one call, so both changes belong to
        // one transaction. %2 is put in as text because the body is a quoted block that takes no
        // bind parameters; p_id stays a real argument. The procedure writes step 1 and then step
        // 2, which lets a test see which version of the row it was sent.
        m_db->execScript(QStringLiteral("CREATE FUNCTION public.rt_test_proc_%1(p_id text) RETURNS void LANGUAGE plpgsql AS $$ "
                                        "BEGIN "
                                        "  INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                                        "    VALUES ('%2/' || p_id, '%2', p_id, '{\"step\":1}'); "
                                        "  UPDATE public.sefta_documents SET data = '{\"step\":2}' WHERE path = '%2/' || p_id; "
                                        "END $$")
                             .arg(m_suffix, m_collection)
                             .toUtf8());
    }

    void cleanupTestCase()
    {
        // Qt Test calls this slot even after initTestCase failed, and then there may be no
        // connection.
        if (!m_db)
            return;
        // IF EXISTS lets this run when the setup stopped between its two scripts. The policy has
        // to go because it sits on the shared table and would outlive the run.
        m_db->execScript(QStringLiteral("DROP POLICY IF EXISTS rt_probe_%1 ON public.sefta_documents; "
                                        "DROP FUNCTION IF EXISTS public.rt_test_proc_%1(text)")
                             .arg(m_suffix)
                             .toUtf8());
    }

    void joinReplyAndSystemMessage_data()
    {
        // The version travels as a plain int and is cast back to the enum in the test, so the
        // values here must come from the enum itself.
        QTest::addColumn<int>("vsn");
        QTest::newRow("1.0.0") << int(RtClient::Vsn::V1);
        QTest::newRow("2.0.0") << int(RtClient::Vsn::V2);
    }

    void joinReplyAndSystemMessage()
    {
        QFETCH(int, vsn);
        // Braces are used here because parentheses around the cast could be read as a function
        // declaration.
        RtClient c{RtClient::Vsn(vsn)};
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("sefta:1:") + m_collection);
        const QString filter = QStringLiteral("collection_path=eq.") + m_collection;
        QString joinRef;
        // The service key is passed as the access token, so that the rows of m_collection, which
        // has no policy for ordinary users, can be read on this channel.
        const auto reply = c.join(topic, {RtClient::binding(filter)}, Backend::shared().serviceKey, &joinRef);
        QVERIFY(reply);
        QCOMPARE(reply->topic, topic);
        QCOMPARE(reply->joinRef.toString(), joinRef);
        QCOMPARE(reply->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        // The reply repeats the bindings asked for, each with an id added by the server. The id is
        // compared further down with the one that a change carries, which ties a delivery to the
        // binding it came from.
        const QJsonArray changes = reply->payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("postgres_changes")).toArray();
        QCOMPARE(changes.size(), 1);
        const QJsonObject b = changes.at(0).toObject();
        QVERIFY(b.value(QStringLiteral("id")).isDouble());
        QCOMPARE(b.value(QStringLiteral("event")).toString(), QStringLiteral("*"));
        QCOMPARE(b.value(QStringLiteral("schema")).toString(), QStringLiteral("public"));
        QCOMPARE(b.value(QStringLiteral("table")).toString(), kTable);
        QCOMPARE(b.value(QStringLiteral("filter")).toString(), filter);

        // The system message is separate from the reply and is expected to say that the
        // subscription is running. It may already be queued when takeReply returns; take looks
        // through the queue first, so the order of the two does not matter here.
        const auto sys = c.takeEvent(topic, QStringLiteral("system"));
        QVERIFY(sys);
        QCOMPARE(sys->joinRef.toString(), joinRef);
        QCOMPARE(sys->payload.value(QStringLiteral("extension")).toString(), QStringLiteral("postgres_changes"));
        QCOMPARE(sys->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(sys->payload.value(QStringLiteral("message")).toString(), QStringLiteral("Subscribed to PostgreSQL"));
        QCOMPARE(sys->payload.value(QStringLiteral("channel")).toString(), QStringLiteral("sefta:1:") + m_collection);

        // The same framing carries changes.
        const QString id = QStringLiteral("framing_%1").arg(vsn);
        // This insert is made after the confirmation was seen, so the subscription is known to be
        // running. The id holds the version number, since both data rows write to the same
        // collection.
        insertDoc(*m_db, m_collection, id, {{QStringLiteral("n"), 1}});
        const auto change = takeChange(c, topic, QStringLiteral("INSERT"), m_collection + QLatin1Char('/') + id);
        QVERIFY(change);
        QCOMPARE(change->joinRef.toString(), joinRef);
        // A change lists the ids of the bindings it matched. With one binding on the channel the
        // list must be exactly that one id.
        QCOMPARE(change->payload.value(QStringLiteral("ids")).toArray(), QJsonArray{b.value(QStringLiteral("id"))});
    }

    void heartbeatAndUnknownTopic()
    {
        RtClient c;
        QVERIFY(c.open());
        // The heartbeat goes to the "phoenix" topic, which needs no join, so join_ref is sent as
        // null. The other tests use it as a probe that the socket still answers.
        const QString ref = c.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
        const auto r = c.takeReply(ref);
        QVERIFY(r);
        QCOMPARE(r->topic, QStringLiteral("phoenix"));
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

        // A message for a topic that was not joined must be answered with an error on its own ref
        // and must not be left without a reply.
        const QString ref2 = c.push(topicFor(QStringLiteral("never-joined")), QStringLiteral("access_token"), {});
        const auto e = c.takeReply(ref2);
        QVERIFY(e);
        QCOMPARE(e->payload.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QCOMPARE(e->payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("unmatched topic"));
    }

    void leaveRepliesAndCloses()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("leave-") + m_suffix);
        QString joinRef;
        // Only the presence of a reply is checked here; its status is the subject of
        // joinReplyAndSystemMessage. The joinRef is kept because the leave and the close both
        // refer to it.
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)}, Backend::shared().serviceKey, &joinRef));
        const QString ref = c.push(topic, QStringLiteral("phx_leave"), {}, joinRef);
        // Leaving gives two messages: a reply that carries the ref of the leave, and then a
        // phx_close that carries the ref of the original join. A client that has rejoined the same
        // topic can use the latter to tell which join was closed.
        const auto r = c.takeReply(ref);
        QVERIFY(r);
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        const auto closed = c.takeEvent(topic, QStringLiteral("phx_close"));
        QVERIFY(closed);
        QCOMPARE(closed->joinRef.toString(), joinRef);
        // Nothing more arrives on the left channel.
        insertDoc(*m_db, m_collection, QStringLiteral("after_leave"), {});
        // An absence can be shown only by waiting, so this line takes the full 800 ms whenever the
        // test passes. A shorter time would make the check weaker, not faster to fail.
        QVERIFY(!takeChange(c, topic, QStringLiteral("INSERT"), m_collection + QStringLiteral("/after_leave"), 800));
    }

    void insertUpdateDeleteDelivered()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("crud-") + m_suffix);
        // The binding uses the default event "*", so one channel receives all three kinds of
        // change.
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)}, Backend::shared().serviceKey));
        const QString path = m_collection + QStringLiteral("/crud");
        // Letters outside ASCII take several bytes in UTF-8, so the comparison below would fail if
        // the text were cut or decoded wrongly on its way from the database to the frame.
        const QString arabic = QStringLiteral("الصف الأول");
        insertDoc(*m_db, m_collection, QStringLiteral("crud"), {{QStringLiteral("name"), arabic}, {QStringLiteral("n"), 1}});
        const auto ins = takeChange(c, topic, QStringLiteral("INSERT"), path);
        QVERIFY(ins);
        QJsonObject d = changeData(*ins);
        QCOMPARE(d.value(QStringLiteral("schema")).toString(), QStringLiteral("public"));
        QCOMPARE(d.value(QStringLiteral("table")).toString(), kTable);
        QCOMPARE(d.value(QStringLiteral("eventType")).toString(), QStringLiteral("INSERT"));
        QVERIFY(d.value(QStringLiteral("errors")).isNull());
        // An insert has no former row, so the key must be missing altogether and not just be empty
        // or null. The delete below has the opposite rule for record.
        QVERIFY(!d.contains(QStringLiteral("old_record")));
        // The commit time has exactly six decimals and ends in Z, as in
        // 2024-01-02T03:04:05.000006Z. The times inside the record follow another form and end in
        // +00:00, which is checked separately below.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$)"))
                    .match(d.value(QStringLiteral("commit_timestamp")).toString()).hasMatch());
        // Turns the column list into "name:type" strings, so that one lookup checks the name
        // together with its type, and a failure prints the whole list.
        QStringList columns;
        for (const QJsonValue &col : d.value(QStringLiteral("columns")).toArray())
            columns << col.toObject().value(QStringLiteral("name")).toString() + QLatin1Char(':') + col.toObject().value(QStringLiteral("type")).toString();
        QVERIFY2(columns.contains(QStringLiteral("data:jsonb")) && columns.contains(QStringLiteral("created_at:timestamptz")),
                 qPrintable(columns.join(QLatin1Char(','))));
        QJsonObject rec = d.value(QStringLiteral("record")).toObject();
        QCOMPARE(rec.value(QStringLiteral("path")).toString(), path);
        QCOMPARE(rec.value(QStringLiteral("collection_path")).toString(), m_collection);
        QCOMPARE(rec.value(QStringLiteral("document_id")).toString(), QStringLiteral("crud"));
        QCOMPARE(rec.value(QStringLiteral("data")).toObject().value(QStringLiteral("name")).toString(), arabic);
        // insertDoc does not set updated_at, so it must come as null here; updateDoc sets it, and
        // the check after the update expects a string.
        QVERIFY(rec.value(QStringLiteral("updated_at")).isNull());
        // Timestamps read exactly as the REST service renders them (UTC, to_json of timestamptz).
        m_db->exec("SET TIME ZONE 'UTC'");
        // to_jsonb writes a timestamptz in the session's time zone, which is why the zone is set
        // first. The setting stays in force on this shared connection for the tests that follow.
        const QString created = m_db->exec("SELECT to_jsonb(created_at) #>> '{}' FROM public.sefta_documents WHERE path = $1",
                                           {path.toUtf8()}).text(0, 0);
        QCOMPARE(rec.value(QStringLiteral("created_at")).toString(), created);
        QVERIFY(created.endsWith(QStringLiteral("+00:00")));

        updateDoc(*m_db, path, {{QStringLiteral("name"), arabic}, {QStringLiteral("n"), 2}});
        const auto upd = takeChange(c, topic, QStringLiteral("UPDATE"), path);
        QVERIFY(upd);
        // The variables d and rec are reused for the next change, so checks added below this point
        // read the update and no longer the insert.
        d = changeData(*upd);
        rec = d.value(QStringLiteral("record")).toObject();
        QCOMPARE(rec.value(QStringLiteral("data")).toObject().value(QStringLiteral("n")).toInt(), 2);
        // The creation time must be the same string as in the insert, which shows that the record
        // is the stored row with its new data and not a row built anew.
        QCOMPARE(rec.value(QStringLiteral("created_at")).toString(), created);
        QVERIFY(rec.value(QStringLiteral("updated_at")).isString());
        // An update carries the keys of the former row beside the full new record; here both have
        // the same path because the update changed just the data.
        QCOMPARE(d.value(QStringLiteral("old_record")).toObject().value(QStringLiteral("path")).toString(), path);

        deleteDoc(*m_db, path);
        const auto del = takeChange(c, topic, QStringLiteral("DELETE"), path);
        QVERIFY(del);
        d = changeData(*del);
        // After a delete the row's keys are what a client has left to find its own copy, so the
        // test requires path, collection_path and document_id while refusing the data.
        const QJsonObject old = d.value(QStringLiteral("old_record")).toObject();
        QCOMPARE(old.value(QStringLiteral("collection_path")).toString(), m_collection);
        QCOMPARE(old.value(QStringLiteral("document_id")).toString(), QStringLiteral("crud"));
        QVERIFY2(!old.contains(QStringLiteral("data")), "a delete must not carry the old row's data");
        QVERIFY(!d.contains(QStringLiteral("record")));
        // The three expected changes have been taken out of the queue, so any that is left would
        // be a repeated or unexpected one that had arrived by now.
        QCOMPARE(countChanges(c, topic), 0);
    }

    // Rows of every size arrive whole in both protocol versions: a change's frame takes the 16-bit length
    // form for most rows and the 64-bit form beyond 64 KiB, and the socket goes on working after it.
    void rowsOfEverySizeArriveWhole_data()
    {
        QTest::addColumn<int>("vsn");
        QTest::addColumn<int>("letters");
        // Two versions times four lengths give eight cases. With two bytes a letter the text takes
        // 2, 120, 80000 and 300000 bytes, so the last two go beyond what a 16-bit length can state
        // (65535), while the first two depend on the rest of the message to pass the 125 bytes of
        // the shortest form.
        for (int v = 0; v < 2; ++v)
            for (int letters : {1, 60, 40000, 150000})
                QTest::addRow("%s, %d letters", v ? "2.0.0" : "1.0.0", letters) << v << letters;
    }

    void rowsOfEverySizeArriveWhole()
    {
        QFETCH(int, vsn);
        QFETCH(int, letters);
        // Here vsn is a plain 0 or 1 and not the enum's value, so it is mapped by hand.
        RtClient c(vsn ? RtClient::Vsn::V2 : RtClient::Vsn::V1);
        QVERIFY(c.open());
        // Version and length are both part of the id, which keeps the eight cases apart; the topic
        // is built from the same id.
        const QString id = QStringLiteral("size_%1_%2").arg(vsn).arg(letters);
        const QString topic = topicFor(id + m_suffix);
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)}, Backend::shared().serviceKey));
        const QString text(letters, QChar(0x0635));   // two bytes each in UTF-8
        const QString path = m_collection + QLatin1Char('/') + id;
        insertDoc(*m_db, m_collection, id, {{QStringLiteral("text"), text}});
        const auto ins = takeChange(c, topic, QStringLiteral("INSERT"), path);
        QVERIFY(ins);
        // The whole text is compared, not its length, so a part that was lost, repeated or swapped
        // is noticed too.
        QCOMPARE(changeData(*ins).value(QStringLiteral("record")).toObject().value(QStringLiteral("data")).toObject()
                     .value(QStringLiteral("text")).toString(),
                 text);
        // If a frame's stated length were wrong, the damage would show in what follows it. The
        // answered heartbeat proves that the stream is still read correctly after the large frame.
        const QString ref = c.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
        QVERIFY(c.takeReply(ref));
        // Removes the row, which can be several hundred kilobytes, instead of leaving it to the
        // end of the run.
        deleteDoc(*m_db, path);
    }

    void changesKeepCommitOrder()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("order-") + m_suffix);
        // Bound to inserts alone, so the changes taken below need no check of their type, and rows
        // of other tests that are deleted meanwhile could not mix in.
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection, QStringLiteral("INSERT"))},
                       Backend::shared().serviceKey));
        // The number is padded to two digits, giving ord_00 to ord_19, so that the alphabetical
        // order equals the order of insertion. Without the padding ord_10 would sort before ord_2
        // and the comparison below would fail on a correct feed.
        for (int i = 0; i < 20; ++i)
            insertDoc(*m_db, m_collection, QStringLiteral("ord_%1").arg(i, 2, 10, QLatin1Char('0')), {});
        QStringList seen;
        for (int i = 0; i < 20; ++i) {
            // The predicate accepts any change on the topic and does not ask for a certain id.
            // take returns the earliest match in the queue, so seen records the order of arrival.
            const auto m = c.take([&](const RtMessage &x) { return x.topic == topic && x.event == QLatin1String("postgres_changes"); });
            QVERIFY(m);
            seen << changeData(*m).value(QStringLiteral("record")).toObject().value(QStringLiteral("document_id")).toString();
        }
        QStringList sorted = seen;
        sorted.sort();
        QCOMPARE(seen, sorted);
    }

    // A change for many sockets is written to them from several threads at once: every socket gets each of its
    // channels' changes once, whole (a row larger than a socket takes at once among them) and in commit order, in
    // both protocol versions, with two channels on one socket, and the socket goes on answering afterwards.
    void manySocketsGetEveryChangeWholeAndInOrder()
    {
        // Half of the 40 sockets use each version. Every fourth one also joins the second topic,
        // which makes 10 sockets with two channels and 50 channels altogether, so the four rows
        // lead to 200 deliveries. Since i % 4 == 0 implies an even i, the sockets with two
        // channels are all of version 1.0.0.
        constexpr int sockets = 40;
        const QString topicA = topicFor(QStringLiteral("fan-a-") + m_suffix);
        const QString topicB = topicFor(QStringLiteral("fan-b-") + m_suffix);
        // Other tests write to the same collection; the prefix in the document id lets the
        // predicate below pass over their rows.
        const QString prefix = QStringLiteral("fan_") + m_suffix + QLatin1Char('_');
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection, QStringLiteral("INSERT"))};
        std::vector<std::unique_ptr<RtClient>> clients;
        for (int i = 0; i < sockets; ++i) {
            clients.push_back(std::make_unique<RtClient>(i % 2 ? RtClient::Vsn::V2 : RtClient::Vsn::V1));
            QVERIFY(clients.back()->open());
            QVERIFY(clients.back()->join(topicA, b, Backend::shared().serviceKey));
            if (i % 4 == 0)
                QVERIFY(clients.back()->join(topicB, b, Backend::shared().serviceKey));
        }
        // Small and large rows alternate: 2, 300000, 2 and 140000 bytes of text. A small change
        // right behind a large one would arrive early, or in the middle of it, if the server did
        // not finish one frame before it began the next.
        const QStringList texts{QStringLiteral("أ"), QString(150000, QChar(0x0635)), QStringLiteral("ب"), QString(70000, QChar(0x0634))};
        for (qsizetype k = 0; k < texts.size(); ++k)
            insertDoc(*m_db, m_collection, prefix + QString::number(k), {{QStringLiteral("text"), texts[k]}});
        // Clients are checked one by one, but all of them live on this thread: while the first
        // waits, the event loop also reads for the others, and their changes queue up until their
        // turn.
        for (int i = 0; i < sockets; ++i) {
            RtClient &c = *clients[size_t(i)];
            for (const QString &topic : i % 4 == 0 ? QStringList{topicA, topicB} : QStringList{topicA}) {
                for (qsizetype k = 0; k < texts.size(); ++k) {
                    // Matches any row of this test on the given topic, so the earliest one is
                    // taken, and the comparison of its id with k is what checks the order. Changes
                    // for the second topic stay queued until the loop reaches it. The wait is
                    // longer than the default because many large frames are on their way at once.
                    const auto m = c.take([&](const RtMessage &x) {
                        return x.topic == topic && x.event == QLatin1String("postgres_changes")
                            && changeData(x).value(QStringLiteral("record")).toObject().value(QStringLiteral("document_id")).toString().startsWith(prefix);
                    }, 15000);
                    QVERIFY2(m, qPrintable(QStringLiteral("socket %1, %2, change %3").arg(i).arg(topic).arg(k)));
                    const QJsonObject rec = changeData(*m).value(QStringLiteral("record")).toObject();
                    // A missing, repeated or swapped change would show here as a different number:
                    // if change 1 were lost, k = 1 would find the id that ends in 2.
                    QCOMPARE(rec.value(QStringLiteral("document_id")).toString(), prefix + QString::number(k));
                    QCOMPARE(rec.value(QStringLiteral("data")).toObject().value(QStringLiteral("text")).toString(), texts[k]);
                }
            }
            // Runs after this socket has received its large rows, and shows that it can still
            // carry a request and its answer.
            const QString ref = c.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
            QVERIFY(c.takeReply(ref));
        }
        for (qsizetype k = 0; k < texts.size(); ++k)
            deleteDoc(*m_db, m_collection + QLatin1Char('/') + prefix + QString::number(k));
    }

    // A subscriber that reads nothing while 12 MB of changes are written for it: the socket takes part of a change
    // and the server's buffer the rest, and everything still arrives whole and in order once it reads.
    void aSocketThatReadsLateGetsEveryChangeWhole()
    {
        // Forty rows of 150000 letters at two bytes each are 12,000,000 bytes for each of the two
        // clients, the 12 MB named above.
        constexpr int rows = 40;
        const QString topic = topicFor(QStringLiteral("late-") + m_suffix);
        const QString prefix = QStringLiteral("late_") + m_suffix + QLatin1Char('_');
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection, QStringLiteral("INSERT"))};
        // One client for each protocol version; v2 uses the default of the constructor.
        RtClient v1(RtClient::Vsn::V1), v2;
        for (RtClient *c : {&v1, &v2}) {
            QVERIFY(c->open());
            QVERIFY(c->join(topic, b, Backend::shared().serviceKey));
        }
        // No event loop meanwhile: neither client reads while the rows are written and sent.
        for (int k = 0; k < rows; ++k)
            insertDoc(*m_db, m_collection, prefix + QString::number(k),
                      {{QStringLiteral("k"), k}, {QStringLiteral("text"), QString(150000, QChar(0x0635 + k % 3))}});
        // qSleep blocks the thread without running the event loop, whereas qWait would let both
        // clients read. Replacing it would remove the very situation this test is about.
        QTest::qSleep(1000);
        for (RtClient *c : {&v1, &v2}) {
            // The first client is read to the end before the second is asked for anything, but the
            // event loop serves both sockets, so the second client's changes gather in its own
            // queue during that time.
            for (int k = 0; k < rows; ++k) {
                const auto m = c->take([&](const RtMessage &x) { return x.topic == topic && x.event == QLatin1String("postgres_changes"); },
                                       20000);
                QVERIFY2(m, qPrintable(QStringLiteral("change %1").arg(k)));
                const QJsonObject rec = changeData(*m).value(QStringLiteral("record")).toObject();
                QCOMPARE(rec.value(QStringLiteral("document_id")).toString(), prefix + QString::number(k));
                // The letter depends on the row: k % 3 picks one of three neighbouring letters, so
                // row 4 has 0x0636 and row 5 has 0x0637. Two rows next to each other therefore
                // differ, and a piece of one that ended up in the other would break the comparison
                // although the lengths agree.
                QCOMPARE(rec.value(QStringLiteral("data")).toObject().value(QStringLiteral("text")).toString(), QString(150000, QChar(0x0635 + k % 3)));
            }
            const QString ref = c->push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
            QVERIFY(c->takeReply(ref));
        }
        for (int k = 0; k < rows; ++k)
            deleteDoc(*m_db, m_collection + QLatin1Char('/') + prefix + QString::number(k));
    }

    void procedureChangesDelivered()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("proc-") + m_suffix);
        const QString path = m_collection + QStringLiteral("/by_proc");
        // Bound by path and not by collection, which covers the second kind of filter and keeps
        // the other rows of m_collection out of this channel.
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("path=eq.") + path)}, Backend::shared().serviceKey));
        // The procedure's name is built into the statement because an identifier cannot be a bind
        // parameter; the document id is passed as one.
        m_db->exec(QStringLiteral("SELECT public.rt_test_proc_%1($1)").arg(m_suffix).toUtf8(), {QByteArray("by_proc")});
        const auto ins = takeChange(c, topic, QStringLiteral("INSERT"), path);
        QVERIFY(ins);
        // Both statements ran within one call, yet the insert and the update must arrive as two
        // changes. They are not merged into one insert with the final data.
        const auto upd = takeChange(c, topic, QStringLiteral("UPDATE"), path);
        QVERIFY(upd);
        // The update must carry the data that the second statement wrote, which is step 2.
        QCOMPARE(changeData(*upd).value(QStringLiteral("record")).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("step")).toInt(), 2);
    }

    // One statement that writes many rows announces each of them once: an insert of many rows, an upsert that
    // updates some and inserts others, an update that moves a row to another key (gone from the old key, come under
    // the new one), a row whose keys are too long for a notice, and a delete of many rows.
    void oneStatementOfManyRowsDeliversEachRow()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("bulk-") + m_suffix);
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)}, Backend::shared().serviceKey));
        const QByteArray coll = m_collection.toUtf8();
        // The next `count` changes as "TYPE path" (a delete's path from its old record).
        const auto takeAll = [&](qsizetype count) -> QStringList {
            // Stops at the first wait that finds nothing and returns what it has. The caller then
            // compares a shorter list, so the failure shows which rows are missing, and the test
            // does not wait once more for each of them.
            QStringList seen;
            for (qsizetype i = 0; i < count; ++i) {
                const auto m = c.take([&](const RtMessage &x) { return x.topic == topic && x.event == QLatin1String("postgres_changes"); });
                if (!m)
                    break;
                const QJsonObject d = changeData(*m);
                const QString type = d.value(QStringLiteral("type")).toString();
                // The row's path is under a different key for a delete, as in isChange, so the key
                // is chosen by type before it is read.
                const QString key = type == QLatin1String("DELETE") ? QStringLiteral("old_record") : QStringLiteral("record");
                seen << type + QLatin1Char(' ') + d.value(key).toObject().value(QStringLiteral("path")).toString();
            }
            return seen;
        };
        // Builds the same "TYPE path" strings as takeAll, so that the two lists can be compared
        // directly.
        const auto expected = [](const QString &type, const QStringList &paths) {
            QStringList out;
            for (const QString &p : paths)
                out << type + QLatin1Char(' ') + p;
            return out;
        };
        // These must be the same 50 paths that the SQL below forms with lpad: both pad to two
        // digits, bulk_00 to bulk_49.
        QStringList paths;
        for (int i = 0; i < 50; ++i)
            paths << m_collection + QStringLiteral("/bulk_%1").arg(i, 2, 10, QLatin1Char('0'));

        m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                   "SELECT $1 || '/bulk_' || lpad(i::text, 2, '0'), $1, 'bulk_' || lpad(i::text, 2, '0'), jsonb_build_object('n', i) "
                   "FROM generate_series(0, 49) i ORDER BY i",
                   {coll});
        // Compared without sorting: the insert reads its numbers with ORDER BY, and the changes
        // must come in the order in which the rows were written.
        QCOMPARE(takeAll(paths.size()), expected(QStringLiteral("INSERT"), paths));

        // Rows 40..49 are stored (updated), 50..54 are not (inserted).
        m_db->exec("INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data) "
                   "SELECT $1 || '/bulk_' || lpad(i::text, 2, '0'), $1, 'bulk_' || lpad(i::text, 2, '0'), jsonb_build_object('n', -i) "
                   "FROM generate_series(40, 54) i ORDER BY i "
                   "ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
                   {coll});
        // Fifteen rows are 10 updates and 5 inserts. Both lists are sorted, so this step checks
        // which rows were announced and with which type, but not the order among them.
        QStringList upserted = takeAll(15);
        upserted.sort();
        // mid(40) gives the last ten of the fifty paths, bulk_40 to bulk_49, which were stored by
        // the first insert.
        QStringList wanted = expected(QStringLiteral("UPDATE"), paths.mid(40));
        // These numbers have two digits already, so they need no padding to match the ids made by
        // lpad.
        for (int i = 50; i < 55; ++i)
            wanted << QStringLiteral("INSERT %1/bulk_%2").arg(m_collection).arg(i);
        wanted.sort();
        QCOMPARE(upserted, wanted);

        // path is the key by which clients know a row, so a new path has to look like one row
        // going and another one coming. The next two lines wait for a DELETE of the old path and
        // an INSERT of the new one, not for an UPDATE.
        m_db->exec("UPDATE public.sefta_documents SET path = $1 || '/bulk_moved', document_id = 'bulk_moved' WHERE path = $1 || '/bulk_00'",
                   {coll});
        QVERIFY(takeChange(c, topic, QStringLiteral("DELETE"), paths.at(0)));
        QVERIFY(takeChange(c, topic, QStringLiteral("INSERT"), m_collection + QStringLiteral("/bulk_moved")));

        // The id has 10 + 4000 = 4010 characters and appears in path as well as in document_id, so
        // the keys alone exceed 8020 bytes. PostgreSQL's NOTIFY takes a payload of less than 8000
        // bytes in its default configuration.
        const QString longId = QStringLiteral("bulk_long_") + QString(4000, QLatin1Char('L'));
        m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                   "VALUES ($1 || '/bulk_short', $1, 'bulk_short', '{}'), ($1 || '/' || $2, $1, $2, '{}')",
                   {coll, longId.toUtf8()});
        // The short row was written by the same statement as the long one, so this also checks
        // that a row too long for a notice does not hold back its neighbour.
        QVERIFY(takeChange(c, topic, QStringLiteral("INSERT"), m_collection + QStringLiteral("/bulk_short")));
        QVERIFY(takeChange(c, topic, QStringLiteral("INSERT"), m_collection + QLatin1Char('/') + longId));

        // bulk_00 was moved away above and is left out. What remains is 49 rows of the first
        // insert, 5 of the upsert and 3 single ones, 57 in total; the list has to be kept in step
        // with the statements above.
        QStringList all = QStringList(paths.mid(1));
        for (int i = 50; i < 55; ++i)
            all << QStringLiteral("%1/bulk_%2").arg(m_collection).arg(i);
        all << m_collection + QStringLiteral("/bulk_moved") << m_collection + QStringLiteral("/bulk_short") << m_collection + QLatin1Char('/') + longId;
        // The pattern takes in the moved, the short and the long row too, since their ids begin
        // with bulk as well.
        m_db->exec("DELETE FROM public.sefta_documents WHERE collection_path = $1 AND document_id LIKE 'bulk%'", {coll});
        QStringList deleted = takeAll(all.size());
        deleted.sort();
        QStringList deletedWanted = expected(QStringLiteral("DELETE"), all);
        deletedWanted.sort();
        QCOMPARE(deleted, deletedWanted);
        // A repeated change could still be on its way after the last expected one, so the event
        // loop runs a little longer before the queue is counted.
        QTest::qWait(300);
        QCOMPARE(countChanges(c, topic), 0);
    }

    void eventAndPathFiltersNarrowDelivery()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("narrow-") + m_suffix);
        const QString watched = m_collection + QStringLiteral("/watched");
        // The binding narrows in two ways, by path and by event. Of the four changes below, the
        // two inserts fail on the event and the delete of "other" fails on the path, which leaves
        // one.
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("path=eq.") + watched, QStringLiteral("DELETE"))}, Backend::shared().serviceKey));
        insertDoc(*m_db, m_collection, QStringLiteral("watched"), {});
        insertDoc(*m_db, m_collection, QStringLiteral("other"), {});
        deleteDoc(*m_db, m_collection + QStringLiteral("/other"));
        deleteDoc(*m_db, watched);
        QVERIFY(takeChange(c, topic, QStringLiteral("DELETE"), watched));
        // Everything before the watched delete was committed earlier, so it would have arrived first.
        QCOMPARE(countChanges(c, topic), 0);
    }

    void readRulesDecidePerSubscriber()
    {
        RtClient alice;
        RtClient bob;
        QVERIFY(alice.open());
        QVERIFY(bob.open());
        const QString topic = topicFor(QStringLiteral("sefta:2:") + m_ruled);
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + m_ruled)};
        // Both join the same topic with the same binding and differ in their tokens alone, so a
        // difference in what they are sent can come only from the read rule.
        const auto ra = alice.join(topic, b, Backend::shared().accessTokenFor(m_alice));
        const auto rb = bob.join(topic, b, Backend::shared().accessTokenFor(m_bob));
        QVERIFY(ra && rb);
        QCOMPARE(ra->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(rb->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));

        const QString a1 = m_ruled + QStringLiteral("/a1");
        const QString b1 = m_ruled + QStringLiteral("/b1");
        // The order of the two inserts matters: alice's row is committed first, so once bob has
        // his own, hers can no longer be on its way to him.
        insertDoc(*m_db, m_ruled, QStringLiteral("a1"), {{QStringLiteral("owner"), m_alice}});
        insertDoc(*m_db, m_ruled, QStringLiteral("b1"), {{QStringLiteral("owner"), m_bob}});
        QVERIFY(takeChange(alice, topic, QStringLiteral("INSERT"), a1));
        QVERIFY(takeChange(bob, topic, QStringLiteral("INSERT"), b1));
        // Changes arrive in commit order: bob's own row came after alice's, so alice's is not coming.
        QCOMPARE(countChanges(bob, topic), 0);
        // For alice there is no later row of her own to act as a marker at this point, so the
        // absence is checked by a short wait instead.
        QVERIFY(!takeChange(alice, topic, QStringLiteral("INSERT"), b1, 300));

        // alice's row is handed to bob: bob sees it come, alice does not see the update (she may no
        // longer read the row) and gets no data of it.
        updateDoc(*m_db, a1, {{QStringLiteral("owner"), m_bob}, {QStringLiteral("secret"), QStringLiteral("for bob")}});
        // bob was not sent the insert of this row, so the first he hears of it is an UPDATE. The
        // type describes what was done to the row and not whether the subscriber knew it before.
        QVERIFY(takeChange(bob, topic, QStringLiteral("UPDATE"), a1));

        // Deletes reach only subscribers who could read the row before it went.
        deleteDoc(*m_db, b1);
        // This insert serves as the marker for alice: it is committed after the update and after
        // the delete that she must not see, so the count of zero below covers both of them.
        insertDoc(*m_db, m_ruled, QStringLiteral("a2"), {{QStringLiteral("owner"), m_alice}});
        QVERIFY(takeChange(bob, topic, QStringLiteral("DELETE"), b1));
        QVERIFY(takeChange(alice, topic, QStringLiteral("INSERT"), m_ruled + QStringLiteral("/a2")));
        QCOMPARE(countChanges(alice, topic), 0);
        // Searches the raw text of whatever alice still has queued, of any event, so a value that
        // leaked outside the usual fields would be found as well.
        for (const RtMessage &m : alice.pending())
            QVERIFY2(!m.raw.contains(QStringLiteral("for bob")) && !m.raw.contains(QStringLiteral("/b1")), qPrintable(m.raw));

        // The anonymous role reads nothing of the table: it may join but is never sent a row.
        RtClient anon;
        QVERIFY(anon.open());
        // The key itself is passed as the access token here, so the channel is judged by the key's
        // own role and not by that of a user.
        const auto rn = anon.join(topic, b, Backend::shared().anonKey);
        QVERIFY(rn);
        QCOMPARE(rn->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        // This row is written and deleted for the sake of the check on anon; alice may read it,
        // and the delete that reaches her shows that the server has dealt with both changes.
        insertDoc(*m_db, m_ruled, QStringLiteral("a3"), {{QStringLiteral("owner"), m_alice}});
        deleteDoc(*m_db, m_ruled + QStringLiteral("/a3"));
        QVERIFY(takeChange(alice, topic, QStringLiteral("DELETE"), m_ruled + QStringLiteral("/a3")));
        // The predicate leaves the topic out, so a change on any channel would fail the test.
        QVERIFY(!anon.take([&](const RtMessage &m) { return m.event == QLatin1String("postgres_changes"); }, 300));
    }

    // A policy created or dropped while the server runs decides the very next change, whenever the server
    // last asked whether its generated checker is still current: a row becomes readable with the policy and
    // stops being readable without it. Each hidden row is followed by one alice may read, so its absence
    // is known once that one has come (changes arrive in commit order).
    void policyChangesDecideTheNextChange()
    {
        RtClient alice;
        QVERIFY(alice.open());
        // The collection is new and has no policy yet, so the authenticated role cannot read its
        // rows at first. The policy below happens to bear the same name; the two are separate
        // objects.
        const QString changing = QStringLiteral("rt_pol_") + m_suffix;
        const QString policy = QStringLiteral("rt_pol_") + m_suffix;
        const QString topic = topicFor(QStringLiteral("sefta:2:") + changing);
        // Two bindings on one channel: the first for the collection whose rule changes, the second
        // for m_ruled, which alice can read throughout and which supplies the markers.
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + changing),
                           RtClient::binding(QStringLiteral("collection_path=eq.") + m_ruled)};
        const auto ra = alice.join(topic, b, Backend::shared().accessTokenFor(m_alice));
        QVERIFY(ra);
        QCOMPARE(ra->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        const QJsonObject mine{{QStringLiteral("owner"), m_alice}};
        // Writes a row that alice should not get and then a marker that she should. True means
        // that the marker came and that nothing else is queued, so a change left untaken by an
        // earlier step would fail it too.
        auto hiddenThenMarker = [&](const QString &id) {
            insertDoc(*m_db, changing, id, mine);
            insertDoc(*m_db, m_ruled, id + QStringLiteral("_marker"), mine);
            return takeChange(alice, topic, QStringLiteral("INSERT"), m_ruled + QLatin1Char('/') + id + QStringLiteral("_marker"))
                && countChanges(alice, topic) == 0;
        };
        QVERIFY(hiddenThenMarker(QStringLiteral("p1")));
        m_db->execScript(QStringLiteral("CREATE POLICY %1 ON public.sefta_documents FOR SELECT TO authenticated "
                                        "USING (collection_path = '%2' AND data->>'owner' = auth.uid()::text)")
                             .arg(policy, changing)
                             .toUtf8());
        insertDoc(*m_db, changing, QStringLiteral("p2"), mine);
        // The result is kept and checked only after the policy has been dropped. QVERIFY returns
        // from the function on failure, and the policy would then stay on the shared table for the
        // tests that follow.
        const bool shown = bool(takeChange(alice, topic, QStringLiteral("INSERT"), changing + QStringLiteral("/p2")));
        m_db->execScript(QStringLiteral("DROP POLICY %1 ON public.sefta_documents").arg(policy).toUtf8());
        QVERIFY(shown);
        // The same check as at the start, with a new id: without the policy the row must be hidden
        // again, although one like it was just delivered.
        QVERIFY(hiddenThenMarker(QStringLiteral("p3")));
    }

    // The server keeps each subscriber's caller (profile, account, sections, own students record) across changes: a
    // change of what it is made of decides the very next change the subscriber could have read. Each case: a
    // subscriber who reads two probes (the second judged on the kept caller), then the change, then a third probe,
    // which a manager of the school gets and the subscriber must not (the manager's copy is written after anything
    // the subscriber would have got of it).
    void callerChangesDecideTheNextChange_data()
    {
        QTest::addColumn<QString>("change");
        // Each text is both the name of the case and the value on which the test branches, so the
        // spelling must match the comparisons there. A text without a branch of its own would fall
        // into the final else, which moves the student to another school.
        for (const char *c : {"teacher moved off the section in the profile", "teacher moved off the section in the section record",
                              "user deactivated", "account banned", "account deleted", "manager moved to another school",
                              "student withdrawn", "student moved to another school"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }

    void callerChangesDecideTheNextChange()
    {
        QFETCH(QString, change);
        // A suffix per case instead of m_suffix: the eight cases run one after another in one
        // process and would otherwise meet each other's schools and records.
        const QString s = uniqueSuffix();
        const QString school = QStringLiteral("rt_kept_school_") + s;
        const QString otherSchool = QStringLiteral("rt_kept_school2_") + s;
        const QString section = QStringLiteral("rt_kept_sec_") + s;
        const QString studentId = QStringLiteral("rt_kept_st_") + s;
        const QString subject = QStringLiteral("rt_kept_subj_") + s;
        // The first word of the case decides the role; the three cases that begin neither with
        // teacher nor with student use a manager.
        const bool teacher = change.startsWith(QLatin1String("teacher"));
        const bool student = change.startsWith(QLatin1String("student"));
        QJsonObject profile = profileOf(teacher ? QStringLiteral("teacher") : student ? QStringLiteral("student") : QStringLiteral("manager"), {school});
        // There are two ways to tie a teacher to a section, and each has its own case: an
        // assignment in the profile, set here, and a record in sections that names the teacher,
        // which is written further down.
        if (change == QLatin1String("teacher moved off the section in the profile"))
            profile.insert(QStringLiteral("assignments"), QJsonArray{QJsonObject{{QStringLiteral("schoolId"), school}, {QStringLiteral("sectionId"), section}}});
        if (student) {
            // The student's record is stored before the account is made, and the profile points to
            // it by studentId. It holds the school, grade and section by which the student is
            // judged.
            profile.insert(QStringLiteral("studentId"), studentId);
            insertDoc(*m_db, QStringLiteral("students"), studentId,
                      {{QStringLiteral("schoolId"), school}, {QStringLiteral("gradeName"), QStringLiteral("g1")}, {QStringLiteral("sectionId"), section}});
        }
        const LocalUser x = makeLocalUser(QStringLiteral("rt.kept"), profile);
        // Written after makeLocalUser because the record needs the uid, which does not exist
        // before that call.
        if (change == QLatin1String("teacher moved off the section in the section record"))
            insertDoc(*m_db, QStringLiteral("sections"), subject,
                      {{QStringLiteral("schoolId"), school}, {QStringLiteral("teacherId"), x.uid}, {QStringLiteral("rosterSectionId"), section}});
        // The control subscriber. A manager of the same school gets the third probe as well, which
        // tells a row that was withheld from x apart from one that has not been handled yet.
        const LocalUser manager = makeLocalUser(QStringLiteral("rt.kept"), profileOf(QStringLiteral("manager"), {school}));
        // A student reads the attendance records of their own record (withdrawn) and the exam timetable of their class
        // (moved); the others the students of the section.
        const QString probes = change == QLatin1String("student withdrawn") ? QStringLiteral("attendance")
                               : change == QLatin1String("student moved to another school") ? QStringLiteral("exam_schedules")
                                                                                           : QStringLiteral("students");
        const QString topic = topicFor(QStringLiteral("sefta:kept:") + s);
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + probes)};
        // xs belongs to the person whose access is changed and ms to the manager. Both use the
        // same topic and binding, and their tokens stay as they are for the whole test, so the
        // later refusal cannot come from a new token.
        RtClient xs, ms;
        QVERIFY(xs.open());
        QVERIFY(ms.open());
        for (auto [c, token] : {std::pair<RtClient *, QByteArray>{&xs, x.token}, {&ms, manager.token}}) {
            const auto r = c->join(topic, b, token);
            QVERIFY(r);
            QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        }
        // Writes a row that x may read as long as nothing has changed, and returns its path. Two
        // collections need one more field to tie the row to the student: attendance the studentId,
        // and exam_schedules the grade, whose "g1" must equal the one in the student's record.
        auto probe = [&](int n) {
            const QString id = QStringLiteral("rt_kept_p%1_").arg(n) + s;
            QJsonObject data{{QStringLiteral("schoolId"), school}, {QStringLiteral("sectionId"), section}};
            if (probes == QLatin1String("attendance"))
                data.insert(QStringLiteral("studentId"), studentId);
            if (probes == QLatin1String("exam_schedules"))
                data.insert(QStringLiteral("gradeName"), QStringLiteral("g1"));
            insertDoc(*m_db, probes, id, data);
            return probes + QLatin1Char('/') + id;
        };
        // Both subscribers have to receive both probes. Without this the missing third probe would
        // prove nothing, because x might have had no access from the start.
        for (int n = 1; n <= 2; ++n) {
            const QString path = probe(n);
            QVERIFY2(takeChange(xs, topic, QStringLiteral("INSERT"), path), qPrintable(path));
            QVERIFY(takeChange(ms, topic, QStringLiteral("INSERT"), path));
        }
        // updateDoc replaces the whole document, so the full profile is sent again with one field
        // changed. The local profile is altered as well, and what was set by an earlier call is
        // kept.
        auto setProfile = [&](const QString &key, const QJsonValue &value) {
            profile.insert(key, value);
            profile.insert(QStringLiteral("uid"), x.uid);
            updateDoc(*m_db, QStringLiteral("users/") + x.uid, profile);
        };
        // Exactly one branch runs, and it changes one thing on which x's access rests: the
        // profile, the section record, the account or the student's record. The token remains
        // valid, so the new state must be read from the database.
        if (change == QLatin1String("teacher moved off the section in the profile"))
            setProfile(QStringLiteral("assignments"), QJsonArray{QJsonObject{{QStringLiteral("schoolId"), school}, {QStringLiteral("sectionId"), section + QStringLiteral("_b")}}});
        else if (change == QLatin1String("teacher moved off the section in the section record"))
            updateDoc(*m_db, QStringLiteral("sections/") + subject,
                      {{QStringLiteral("schoolId"), school}, {QStringLiteral("teacherId"), manager.uid}, {QStringLiteral("rosterSectionId"), section}});
        else if (change == QLatin1String("user deactivated"))
            setProfile(QStringLiteral("isActive"), false);
        else if (change == QLatin1String("account banned"))
            m_db->exec("UPDATE auth.users SET banned_until = now() + interval '1 day' WHERE id = $1::uuid", {x.uid.toUtf8()});
        else if (change == QLatin1String("account deleted"))
            m_db->exec("UPDATE auth.users SET deleted_at = now() WHERE id = $1::uuid", {x.uid.toUtf8()});
        else if (change == QLatin1String("manager moved to another school")) {
            // The school is held in two fields, so both are changed: the list here in the local
            // profile, then schoolId, whose call stores the two together.
            profile.insert(QStringLiteral("schoolIds"), QJsonArray{otherSchool});
            setProfile(QStringLiteral("schoolId"), otherSchool);
        }
        else if (change == QLatin1String("student withdrawn"))
            updateDoc(*m_db, QStringLiteral("students/") + studentId,
                      {{QStringLiteral("schoolId"), school}, {QStringLiteral("gradeName"), QStringLiteral("g1")}, {QStringLiteral("sectionId"), section},
                       {QStringLiteral("isDeleted"), true}});
        else
            updateDoc(*m_db, QStringLiteral("students/") + studentId,
                      {{QStringLiteral("schoolId"), otherSchool}, {QStringLiteral("gradeName"), QStringLiteral("g1")}, {QStringLiteral("sectionId"), section}});
        const QString hidden = probe(3);
        // The manager is awaited first. By the time that copy has come, a copy for x would have
        // been sent, so 300 ms are enough for the check that follows.
        QVERIFY(takeChange(ms, topic, QStringLiteral("INSERT"), hidden));
        QVERIFY2(!takeChange(xs, topic, QStringLiteral("INSERT"), hidden, 300), qPrintable(change));
        // Matches ids that begin with rt_kept_ and end in this case's suffix, which covers the
        // probes and the student and section records.
        m_db->exec("DELETE FROM public.sefta_documents WHERE document_id LIKE $1", {("rt_kept_%" + s).toUtf8()});
    }

    // Many subscriber groups at once (read side by side on several connections): each subscriber gets
    // the inserts and deletes of exactly the rows its rules let it read, in commit order, and nothing
    // of anyone else's.
    void manyGroupsEachGetExactlyTheirRows()
    {
        // With 24 users and 3 rounds, each user owns three rows, and one row in each round belongs
        // to nobody.
        constexpr int users = 24;
        constexpr int rowsPerUser = 3;
        std::vector<QString> uids;
        std::vector<std::unique_ptr<RtClient>> clients;
        const QString topic = topicFor(QStringLiteral("sefta:many:") + m_ruled);
        // The binding covers the whole collection for every client, so the separation of the rows
        // is entirely up to the policy on owner.
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.") + m_ruled)};
        for (int i = 0; i < users; ++i) {
            uids.push_back(makeUser(*m_db));
            clients.push_back(std::make_unique<RtClient>());
            QVERIFY(clients.back()->open());
            const auto r = clients.back()->join(topic, b, Backend::shared().accessTokenFor(uids.back()));
            QVERIFY(r);
            QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        }
        // Rows of every user interleaved, and rows nobody may read, in one transaction each round.
        QStringList expectedOrder[users];
        for (int k = 0; k < rowsPerUser; ++k) {
            QStringList values;
            for (int i = 0; i < users; ++i) {
                // 7 and 24 have no common factor, so i * 7 + k runs through all 24 owners once in
                // each round. In round 1, for example, i = 4 gives 29 % 24 = 5. Every user
                // therefore gets exactly one row a round, which is what rowsPerUser counts on.
                const int owner = (i * 7 + k) % users;   // a different order of owners in each round
                const QString id = QStringLiteral("many_%1_%2").arg(k).arg(i);
                // Rows are noted as they are generated, round by round, so each list has the order
                // in which its owner's changes must arrive.
                expectedOrder[owner] << m_ruled + QLatin1Char('/') + id;
                values << QStringLiteral("('%1/%2', '%1', '%2', jsonb_build_object('owner', '%3'))").arg(m_ruled, id, uids[size_t(owner)]);
            }
            values << QStringLiteral("('%1/nobody_%2', '%1', 'nobody_%2', jsonb_build_object('owner', 'nobody'))").arg(m_ruled).arg(k);
            // One INSERT for the whole round: 24 owned rows and the one that nobody may read go in
            // together, and the server has to split them among the subscribers.
            m_db->execScript(("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES " + values.join(QStringLiteral(", ")))
                                 .toUtf8());
        }
        // The changes each one is sent, in the order they arrive, as "<type> <path>".
        auto received = [&](RtClient &c, qsizetype count) {
            // Stops early when a wait finds nothing, so the comparison shows a shorter list. It
            // takes just the number asked for; extra changes stay queued and are found by the
            // count at the end.
            QStringList got;
            while (got.size() < count) {
                const auto m = c.take([&](const RtMessage &x) { return x.topic == topic && x.event == QLatin1String("postgres_changes"); }, 5000);
                if (!m)
                    break;
                const QJsonObject d = changeData(*m);
                const QString type = d.value(QStringLiteral("type")).toString();
                const QJsonObject row = d.value(type == QLatin1String("DELETE") ? QStringLiteral("old_record") : QStringLiteral("record")).toObject();
                got << type + QLatin1Char(' ') + row.value(QStringLiteral("path")).toString();
            }
            return got;
        };
        auto expected = [&](const QString &type, int i) {
            QStringList out;
            for (const QString &path : expectedOrder[i])
                out << type + QLatin1Char(' ') + path;
            return out;
        };
        // The order is compared here, unlike for the deletes: the three rows of one owner come
        // from three separate statements.
        for (int i = 0; i < users; ++i)
            QCOMPARE(received(*clients[size_t(i)], rowsPerUser), expected(QStringLiteral("INSERT"), i));
        // Each one's deletes go to that one alone.
        m_db->exec("DELETE FROM public.sefta_documents WHERE collection_path = $1 AND document_id LIKE 'many\\_%'", {m_ruled.toUtf8()});
        // The backslash makes the underscore an ordinary character in LIKE, where it would
        // otherwise stand for any single character.
        m_db->exec("DELETE FROM public.sefta_documents WHERE collection_path = $1 AND document_id LIKE 'nobody\\_%'", {m_ruled.toUtf8()});
        for (int i = 0; i < users; ++i) {
            // The deletes come in the table's order of the one statement; each one's own, and only those.
            QStringList got = received(*clients[size_t(i)], rowsPerUser);
            QStringList want = expected(QStringLiteral("DELETE"), i);
            // Both sides are sorted, as the table's order within the one DELETE is not something
            // this test sets.
            got.sort();
            want.sort();
            QCOMPARE(got, want);
        }
        // A last row of the first user marks the end of the feed: whatever the others were sent has
        // arrived by the time it does.
        insertDoc(*m_db, m_ruled, QStringLiteral("many_end"), {{QStringLiteral("owner"), uids[0]}});
        QVERIFY(takeChange(*clients[0], topic, QStringLiteral("INSERT"), m_ruled + QStringLiteral("/many_end")));
        // The marker reached the first client, but the other sockets are read separately, so the
        // event loop gets a moment to take in what is waiting on them.
        QTest::qWait(200);
        for (int i = 0; i < users; ++i) {
            const RtClient &c = *clients[size_t(i)];
            // What was expected has been taken before, so a change that is left is either a
            // repeated one or a row of somebody else.
            QCOMPARE(countChanges(c, topic), 0);
        }
        deleteDoc(*m_db, m_ruled + QStringLiteral("/many_end"));
    }

    // The table's own rules, people of every role in two schools (and an inactive account, and the
    // system administrator), and bursts of changes judged together: each subscriber is sent exactly the
    // rows a read of its own would return, none more, whether the change came alone or in a burst.
    // Students, their marks and their attendance in one channel: the rules of those collections judge
    // each subscriber by more than its role and schools (a teacher's sections, a student's own record,
    // a student's locked marks).
    void everyRoleAndSchoolGetsExactlyWhatItMayRead()
    {
        const QString schoolA = QStringLiteral("rt_school_a_") + m_suffix;
        const QString schoolB = QStringLiteral("rt_school_b_") + m_suffix;
        const QString sectionA = QStringLiteral("rt_section_a_") + m_suffix;
        // Every row of this test has this prefix in its id. The collections used here are the
        // application's own and not made for the test, so the prefix is what tells these rows from
        // others.
        const QString prefix = QStringLiteral("rt_roles_") + m_suffix + QLatin1Char('_');
        struct Person {
            // The label serves for looking a person up and for the failure messages; what the
            // server sees is the profile.
            QString what;
            QJsonObject profile;
        };
        QList<Person> people;
        // Nine roles in two schools are 18 people. The four added below make 22, and with two
        // sockets each there are 44 clients.
        for (const QString &role : {QStringLiteral("manager"), QStringLiteral("investor"), QStringLiteral("founder"), QStringLiteral("monitor"),
                                    QStringLiteral("teacher"), QStringLiteral("accountant"), QStringLiteral("inquiry"),
                                    QStringLiteral("examCommittee"), QStringLiteral("student")}) {
            people.append({role + QStringLiteral(" of A"), profileOf(role, {schoolA})});
            people.append({role + QStringLiteral(" of B"), profileOf(role, {schoolB})});
        }
        // The teacher of A teaches section A; the student of A is record 0 (of school A), the student of B
        // record 1 (of school B), whose marks are locked.
        auto setIn = [&](const QString &what, const QString &key, const QJsonValue &value) {
            // Finds the person by label and changes the profile in place. A label that fits nobody
            // changes nothing, so the texts must match those built above. It has to run before the
            // accounts are made from the profiles.
            for (Person &p : people)
                if (p.what == what)
                    p.profile.insert(key, value);
        };
        setIn(QStringLiteral("teacher of A"), QStringLiteral("assignments"),
              QJsonArray{QJsonObject{{QStringLiteral("schoolId"), schoolA}, {QStringLiteral("sectionId"), sectionA}}});
        setIn(QStringLiteral("student of A"), QStringLiteral("studentId"), prefix + QStringLiteral("0"));
        setIn(QStringLiteral("student of B"), QStringLiteral("studentId"), prefix + QStringLiteral("1"));
        setIn(QStringLiteral("student of B"), QStringLiteral("gradesLocked"), true);
        people.append({QStringLiteral("investor of A and B"), profileOf(QStringLiteral("investor"), {schoolA, schoolB})});
        QJsonObject inactive = profileOf(QStringLiteral("manager"), {schoolA});
        // Same role and school as the manager of A, so the one difference between them is
        // isActive, and the test expects it to take away every row.
        inactive.insert(QStringLiteral("isActive"), false);
        people.append({QStringLiteral("inactive manager of A"), inactive});
        people.append({QStringLiteral("system administrator"), QJsonObject{{QStringLiteral("role"), QStringLiteral("superAdmin")}}});
        // An empty profile without even a role; the account can join, but is expected to read
        // nothing.
        people.append({QStringLiteral("no profile"), QJsonObject{}});

        const QString topic = topicFor(QStringLiteral("sefta:roles:students"));
        const QJsonArray b{RtClient::binding(QStringLiteral("collection_path=eq.students")), RtClient::binding(QStringLiteral("collection_path=eq.marks")),
                           RtClient::binding(QStringLiteral("collection_path=eq.attendance"))};
        std::vector<LocalUser> users;
        std::vector<std::unique_ptr<RtClient>> clients;
        for (const Person &p : people) {
            users.push_back(makeLocalUser(QStringLiteral("rt.roles"), p.profile));
            // Two sockets of each person with tokens of different ages: two subscriber groups of one user.
            for (qint64 age : {0, 30}) {
                // The clients are pushed two at a time, so those of person u are at u * 2 and u *
                // 2 + 1, and client c belongs to person c / 2. expectAll depends on this layout.
                clients.push_back(std::make_unique<RtClient>());
                QVERIFY(clients.back()->open());
                const auto r = clients.back()->join(topic, b, tokenFor(users.back().uid, 3600, age));
                QVERIFY(r);
                QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
            }
        }
        // Students of both schools and one of a third school, then marks and attendance of students 0-5
        // (half of them of section A), in one transaction: a burst the server judges together. Every
        // third row (from the first) is of school A.
        QStringList values;
        QStringList paths;
        for (int i = 0; i < 24; ++i) {
            // The remainder by three picks the school: 0 is A, 1 is B and 2 the third one. Of the
            // 24 rows each school therefore has 8, among them 4 students, 2 marks and 2 attendance
            // records.
            const QString school = i % 3 == 0 ? schoolA : i % 3 == 1 ? schoolB : QStringLiteral("rt_school_other_") + m_suffix;
            const QString id = prefix + QString::number(i);
            const QString collection = i < 12 ? QStringLiteral("students") : i < 18 ? QStringLiteral("marks") : QStringLiteral("attendance");
            // Marks and attendance refer to students 0 to 5. As 6 is a multiple of 3, the
            // remainder by three stays the same, so a record has the school of its student: row 19
            // belongs to student 1, and both are of school B.
            const QString student = prefix + QString::number(i % 6);
            // Even rows are of section A. Among the marks these are 12, 14 and 16, which lie in
            // school A, the third school and school B, so the teacher of A is expected to read
            // them by section and not by school.
            const QString section = i % 2 == 0 ? sectionA : QStringLiteral("rt_section_x_") + m_suffix;
            paths << collection + QLatin1Char('/') + id;
            // The first twelve rows are students with a name and a school. The others hold the
            // student and the section too, the latter under two keys with the same value.
            values << (i < 12 ? QStringLiteral("('students/%1', 'students', '%1', jsonb_build_object('schoolId', '%2', 'name', 'Student %3'))")
                                    .arg(id, school)
                                    .arg(i)
                              : QStringLiteral("('%1/%2', '%1', '%2', jsonb_build_object('schoolId', '%3', 'studentId', '%4', "
                                               "'subjectSectionId', '%5', 'sectionId', '%5'))")
                                    .arg(collection, id, school, student, section));
        }
        m_db->execScript(("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES " + values.join(QStringLiteral(", ")))
                             .toUtf8());

        // What each one may read, asked of the table as that user.
        auto readable = [&](const LocalUser &u) {
            QStringList out;
            // The expected result comes from a query under the user's own rights and is not worked
            // out in the test, so the feed is compared with the rules in force. The paths can be
            // joined into an array literal because they hold no commas or quotes.
            const auto r = queryAsUser(u.uid, "SELECT path FROM public.sefta_documents WHERE path = ANY ($1::text[]) ORDER BY path",
                                       {("{" + paths.join(QLatin1Char(',')) + "}").toUtf8()});
            for (int i = 0; i < r.rows(); ++i)
                out << r.text(i, 0);
            return out;
        };
        // The changes of this test's rows one socket is sent, as "<type> <path>", sorted.
        auto received = [&](RtClient &c, qsizetype count, int timeoutMs) {
            // Collects up to count changes and returns them sorted, since a burst is compared by
            // content. With a timeout of 0 it takes what is already queued and hardly waits, which
            // is how expectAll looks for extras.
            QStringList got;
            while (got.size() < count) {
                const auto m = c.take([&](const RtMessage &x) {
                    if (x.topic != topic || x.event != QLatin1String("postgres_changes"))
                        return false;
                    // The binding covers whole collections, so changes of rows from elsewhere may
                    // arrive as well. Looking for the prefix in the raw text skips them, whether
                    // the row is under record or old_record.
                    return x.raw.contains(prefix);
                }, timeoutMs);
                if (!m)
                    break;
                const QJsonObject d = changeData(*m);
                const QString type = d.value(QStringLiteral("type")).toString();
                const QJsonObject row = d.value(type == QLatin1String("DELETE") ? QStringLiteral("old_record") : QStringLiteral("record")).toObject();
                got << type + QLatin1Char(' ') + row.value(QStringLiteral("path")).toString();
            }
            got.sort();
            return got;
        };
        auto expectAll = [&](const QString &type, const std::vector<QStringList> &may) {
            // First each socket must get precisely its list, then nothing may be left over. A
            // person who may read nothing has an empty list, so received returns at once for them
            // and the second loop does the real check.
            for (size_t u = 0; u < users.size(); ++u) {
                QStringList want;
                for (const QString &path : may[u])
                    want << type + QLatin1Char(' ') + path;
                want.sort();
                for (size_t k = 0; k < 2; ++k) {
                    // Both sockets of a person are held to the same list: the age of a token must
                    // make no difference to what is sent.
                    const QStringList got = received(*clients[u * 2 + k], want.size(), 5000);
                    QVERIFY2(got == want, qPrintable(people[qsizetype(u)].what + QStringLiteral(": got ") + got.join(QStringLiteral(", "))
                                                     + QStringLiteral("; may read ") + want.join(QStringLiteral(", "))));
                }
            }
            // A burst's results are sent together: anything more for anyone would have come by now.
            QTest::qWait(300);
            for (size_t c = 0; c < clients.size(); ++c) {
                // Asking for one change is enough, as a single extra is already a failure. The
                // index is halved to get from the socket back to its person.
                const QStringList extra = received(*clients[c], 1, 0);
                QVERIFY2(extra.isEmpty(), qPrintable(people[qsizetype(c / 2)].what + QStringLiteral(" was also sent ") + extra.join(QString())));
            }
        };
        // Read while the rows are as they were inserted. The lists describe that state alone, so
        // they are read again after the schools change below.
        std::vector<QStringList> may;
        for (const LocalUser &u : users)
            may.push_back(readable(u));
        // The rules give the cases something to tell apart.
        const auto who = [&](const QString &what) {
            // Turns a label into an index that fits both people and the lists, which were filled
            // in the same order. A label that is not found gives 0, the manager of A, so the
            // spelling matters here too.
            for (qsizetype i = 0; i < people.size(); ++i)
                if (people[i].what == what)
                    return size_t(i);
            return size_t(0);
        };
        // Keeps the paths of one collection. The pattern is tied to the start and includes the
        // slash, so a collection whose name merely begins the same way would not match.
        const auto in = [](const QStringList &list, const QString &collection) {
            return list.filter(QRegularExpression(QLatin1Char('^') + collection + QLatin1Char('/')));
        };
        // School A has the students 0, 3, 6 and 9, which makes four; the investor with both
        // schools also gets 1, 4, 7 and 10. These fixed numbers guard against a state in which the
        // rules let nobody read anything and the feed would agree with an empty list.
        QCOMPARE(in(may[who(QStringLiteral("manager of A"))], QStringLiteral("students")).size(), 4);
        QCOMPARE(in(may[who(QStringLiteral("investor of A and B"))], QStringLiteral("students")).size(), 8);
        QCOMPARE(may[who(QStringLiteral("system administrator"))].size(), 24);
        QVERIFY(may[who(QStringLiteral("inactive manager of A"))].isEmpty());
        QVERIFY(may[who(QStringLiteral("no profile"))].isEmpty());
        // Row 1 is a student of school B.
        QVERIFY(!may[who(QStringLiteral("manager of A"))].contains(paths[1]));
        // The marks of the teacher's section, the student's own marks unless locked, and their attendance.
        QCOMPARE(in(may[who(QStringLiteral("teacher of A"))], QStringLiteral("marks")), (QStringList{paths[12], paths[14], paths[16]}));
        QCOMPARE(in(may[who(QStringLiteral("teacher of B"))], QStringLiteral("marks")), QStringList());
        // Student 0 has the marks of row 12, because 12 % 6 is 0.
        QCOMPARE(in(may[who(QStringLiteral("student of A"))], QStringLiteral("marks")), QStringList{paths[12]});
        // Row 13 holds the marks of student 1, and gradesLocked in the profile must hide it. The
        // attendance of the same student, row 19, stays readable, so the lock is seen to affect
        // the marks alone.
        QCOMPARE(in(may[who(QStringLiteral("student of B"))], QStringLiteral("marks")), QStringList());
        QCOMPARE(in(may[who(QStringLiteral("student of B"))], QStringLiteral("attendance")), QStringList{paths[19]});
        expectAll(QStringLiteral("INSERT"), may);

        // Rows of school A move to school B in one burst: A's staff lose them (no update is sent to them),
        // B's staff see them come.
        m_db->exec("UPDATE public.sefta_documents SET data = jsonb_set(data, '{schoolId}', to_jsonb($2::text)) "
                   "WHERE path = ANY ($1::text[]) AND data->>'schoolId' = $3",
                   {("{" + paths.join(QLatin1Char(',')) + "}").toUtf8(), schoolB.toUtf8(), schoolA.toUtf8()});
        // Read again after the move. These lists also say who may be told of the deletes further
        // down.
        std::vector<QStringList> mayAfter;
        for (const LocalUser &u : users)
            mayAfter.push_back(readable(u));
        QCOMPARE(mayAfter[who(QStringLiteral("manager of A"))].size(), 0);
        // The four students that school B had, plus the four that came from A.
        QCOMPARE(in(mayAfter[who(QStringLiteral("manager of B"))], QStringLiteral("students")).size(), 8);
        std::vector<QStringList> movedFor;
        for (size_t u = 0; u < users.size(); ++u) {
            QStringList moved;
            // Rows 0, 3, 6 and so on are those that were of school A and have just been changed.
            // An UPDATE is expected for people who may read the row now, whether or not they could
            // before; rows that the statement did not touch must produce nothing.
            for (int i = 0; i < paths.size(); i += 3)
                if (mayAfter[u].contains(paths[i]))
                    moved << paths[i];
            movedFor.push_back(moved);
        }
        expectAll(QStringLiteral("UPDATE"), movedFor);

        // Deletes reach those who could read the row, with its keys only. A delete is judged by the rules
        // and profiles as they are when it is handled: the marks and attendance go first, while the
        // students' own records (which their access depends on) are still there.
        auto only = [&](const std::vector<QStringList> &lists, bool students) {
            std::vector<QStringList> out;
            for (const QStringList &l : lists)
                out.push_back(students ? in(l, QStringLiteral("students")) : in(l, QStringLiteral("marks")) + in(l, QStringLiteral("attendance")));
            return out;
        };
        // The two deletes must stay in this order and apart, and the first must be checked before
        // the second runs: otherwise the students' records could be gone before the deletes of
        // their marks are judged.
        m_db->exec("DELETE FROM public.sefta_documents WHERE path = ANY ($1::text[]) AND collection_path <> 'students'",
                   {("{" + paths.join(QLatin1Char(',')) + "}").toUtf8()});
        expectAll(QStringLiteral("DELETE"), only(mayAfter, false));
        m_db->exec("DELETE FROM public.sefta_documents WHERE path = ANY ($1::text[])", {("{" + paths.join(QLatin1Char(',')) + "}").toUtf8()});
        expectAll(QStringLiteral("DELETE"), only(mayAfter, true));
        // The profiles go last, since the deletes before them are still judged by what the
        // profiles say.
        m_db->exec("DELETE FROM public.sefta_documents WHERE collection_path = 'users' AND document_id = ANY ($1::text[])",
                   {[&] {
                        QStringList ids;
                        for (const LocalUser &u : users)
                            ids << u.uid;
                        return ("{" + ids.join(QLatin1Char(',')) + "}").toUtf8();
                    }()});
    }

    void joinRefusals_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("reasonPart");
        // Each case has one thing wrong and is otherwise a valid binding, so the reason can be
        // traced to that one thing. reasonPart is a piece of the message expected from the server
        // and not the whole text.
        QTest::newRow("other operator") << kTable << "public" << "*" << "collection_path=neq.x" << "eq";
        QTest::newRow("like operator") << kTable << "public" << "*" << "path=like.x%" << "eq";
        QTest::newRow("data column") << kTable << "public" << "*" << "data=eq.x" << "data";
        QTest::newRow("no operator") << kTable << "public" << "*" << "collection_path" << "column=eq.value";
        QTest::newRow("open quote") << kTable << "public" << "*" << "path=eq.\"x" << "quote";
        // An empty filter in this table means no filter at all; the test turns it into a null
        // string.
        QTest::newRow("other table") << "other_table" << "public" << "*" << "" << "sefta_documents";
        QTest::newRow("other schema") << kTable << "auth" << "*" << "" << "sefta_documents";
        QTest::newRow("unknown event") << kTable << "public" << "TRUNCATE" << "" << "TRUNCATE";
    }

    void joinRefusals()
    {
        QFETCH(QString, table);
        QFETCH(QString, schema);
        QFETCH(QString, event);
        QFETCH(QString, filter);
        QFETCH(QString, reasonPart);
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("refuse"));
        // binding leaves out the filter key for a null string only. Passing the empty one on would
        // send an empty filter, and the cases about table, schema and event could then be refused
        // for the wrong reason.
        const auto r = c.join(topic, {RtClient::binding(filter.isEmpty() ? QString() : filter, event, table, schema)}, Backend::shared().serviceKey);
        QVERIFY(r);
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        // The refusal comes as an ordinary phx_reply with status "error", and its reason is inside
        // response.
        const QString why = r->payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString();
        QVERIFY2(why.contains(reasonPart), qPrintable(why));
        // A refused join delivers nothing, and the socket stays usable.
        QVERIFY(!c.takeEvent(topic, QStringLiteral("system"), 200));
        // Joins the same topic on the same socket again, now with a valid binding. Its quoted
        // value contains a comma and has its closing quote, the counterpart of the "open quote"
        // case.
        const auto ok = c.join(topic, {RtClient::binding(QStringLiteral("path=eq.\"x,y\""))}, Backend::shared().serviceKey);
        QVERIFY(ok);
        QCOMPARE(ok->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }

    void tokenRefusals_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("reasonPart");
        // A good token whose second to last character is then changed, so that the signature no
        // longer fits. The very last character of base64url may hold bits that are not used, and a
        // change there could decode to the same bytes; the one before it has no such bits.
        QByteArray forged = tokenFor(QStringLiteral("00000000-0000-0000-0000-000000000001"), 3600);
        forged[forged.size() - 2] = forged[forged.size() - 2] == 'A' ? 'B' : 'A';
        // Issued an hour ago and expired ten seconds ago, so the signature and the order of the
        // times are in order and the expiry is the one reason to refuse it.
        QTest::newRow("expired") << tokenFor(QStringLiteral("00000000-0000-0000-0000-000000000001"), -10, 3600) << "expired";
        QTest::newRow("forged") << forged << "InvalidJWTToken";
        QTest::newRow("garbage") << QByteArray("not-a-token") << "InvalidJWTToken";
        // Properly signed, but for a role that the feed must not take on. This shows that a valid
        // signature is not enough.
        QTest::newRow("odd role") << Backend::shared().mintToken({{QStringLiteral("role"), QStringLiteral("postgres")}}) << "role";
    }

    void tokenRefusals()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, reasonPart);
        RtClient c;
        // The socket opens with the default key, so it is the join that is refused here and not
        // the connection; badApiKeyClosesSocket covers the latter.
        QVERIFY(c.open());
        const auto r = c.join(topicFor(QStringLiteral("tok")), {RtClient::binding(QStringLiteral("collection_path=eq.") + m_collection)}, token);
        QVERIFY(r);
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        const QString why = r->payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString();
        QVERIFY2(why.contains(reasonPart), qPrintable(why));
    }

    void badApiKeyClosesSocket_data()
    {
        QTest::addColumn<QByteArray>("apikey");
        // An empty key cannot be tried this way, because the constructor of RtClient replaces it
        // with the anonymous one.
        QTest::newRow("garbage") << QByteArray("nonsense");
        // A user's access token is not one of the project's keys.
        QTest::newRow("user token") << tokenFor(QStringLiteral("00000000-0000-0000-0000-000000000001"), 3600);
    }

    void badApiKeyClosesSocket()
    {
        QFETCH(QByteArray, apikey);
        RtClient c(RtClient::Vsn::V2, apikey);
        // The result is ignored on purpose: a refusal may come during the handshake, where open
        // gives false, or right after it, where open may give true. waitClosed covers both, as it
        // accepts a socket that has closed or is not connected.
        c.open(3000);
        QVERIFY(c.waitClosed(5000));
    }

    void accessTokenRefreshAndExpiry()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("refresh-") + m_suffix);
        QString joinRef;
        // A token that runs out in two seconds, replaced by a fresh one of the same user: delivery goes on.
        const auto r = c.join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_ruled)}, tokenFor(m_alice, 2), &joinRef);
        QVERIFY(r);
        QCOMPARE(r->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        // Sent on the joined topic with the join's ref, so it replaces the token of this channel.
        // It has to arrive within the two seconds for which the first token is valid.
        c.push(topic, QStringLiteral("access_token"), {{QStringLiteral("access_token"), QString::fromLatin1(tokenFor(m_alice, 3600))}}, joinRef);
        // Longer than the two seconds of the first token, so what is delivered after this rests on
        // the new one.
        QTest::qWait(2500);
        insertDoc(*m_db, m_ruled, QStringLiteral("refreshed"), {{QStringLiteral("owner"), m_alice}});
        QVERIFY(takeChange(c, topic, QStringLiteral("INSERT"), m_ruled + QStringLiteral("/refreshed")));
        // The channel must not have been closed when the first token ran out.
        QVERIFY(!c.takeEvent(topic, QStringLiteral("phx_close"), 100));

        // An expired token sent as a refresh ends the channel with a system error.
        c.push(topic, QStringLiteral("access_token"), {{QStringLiteral("access_token"), QString::fromLatin1(tokenFor(m_alice, -5, 3600))}}, joinRef);
        // Looks for status "error", as the "ok" message of the join was not taken and is still in
        // the queue.
        const auto sys = takeSystemError(c, topic);
        QVERIFY(sys);
        // The extension is "system" here, whereas the message that confirms a subscription names
        // "postgres_changes".
        QCOMPARE(sys->payload.value(QStringLiteral("extension")).toString(), QStringLiteral("system"));
        QVERIFY(c.takeEvent(topic, QStringLiteral("phx_close")));
        insertDoc(*m_db, m_ruled, QStringLiteral("after_bad_refresh"), {{QStringLiteral("owner"), m_alice}});
        // The row is one that alice may read, so its absence is due to the closed channel and not
        // to the read rule.
        QVERIFY(!takeChange(c, topic, QStringLiteral("INSERT"), m_ruled + QStringLiteral("/after_bad_refresh"), 600));
    }

    void expiringTokenStopsDelivery()
    {
        RtClient c;
        QVERIFY(c.open());
        const QString topic = topicFor(QStringLiteral("expiry-") + m_suffix);
        QString joinRef;
        QVERIFY(c.join(topic, {RtClient::binding(QStringLiteral("collection_path=eq.") + m_ruled)}, tokenFor(m_alice, 2), &joinRef));
        // Has to be written and delivered within the two seconds of the token; it shows that the
        // channel worked before it ended.
        insertDoc(*m_db, m_ruled, QStringLiteral("before_expiry"), {{QStringLiteral("owner"), m_alice}});
        QVERIFY(takeChange(c, topic, QStringLiteral("INSERT"), m_ruled + QStringLiteral("/before_expiry")));
        // Nothing is sent to bring this about: the server must notice the expiry by itself. The
        // default wait of five seconds leaves about three after the token has run out.
        const auto sys = takeSystemError(c, topic);
        QVERIFY(sys);
        QVERIFY(sys->payload.value(QStringLiteral("message")).toString().contains(QStringLiteral("expired")));
        // The close follows the error and carries the ref of the join, as it does after a leave.
        const auto closed = c.takeEvent(topic, QStringLiteral("phx_close"));
        QVERIFY(closed);
        QCOMPARE(closed->joinRef.toString(), joinRef);
        insertDoc(*m_db, m_ruled, QStringLiteral("after_expiry"), {{QStringLiteral("owner"), m_alice}});
        QVERIFY(!takeChange(c, topic, QStringLiteral("INSERT"), m_ruled + QStringLiteral("/after_expiry"), 600));
    }

    void malformedMessageClosesSocket()
    {
        RtClient c;
        QVERIFY(c.open());
        // Goes through sendRaw because push can produce nothing but well-formed JSON. Unlike a
        // refused join, which leaves the socket usable, such text must end the whole connection.
        c.sendRaw(QStringLiteral("{not json"));
        QVERIFY(c.waitClosed(5000));
    }
};

// Runs the tests with a QCoreApplication, which gives the sockets and the waiting calls their
// event loop without needing a display. The moc file is included below because the class with
// Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(RealtimeFeedTest)
#include "test_realtime_feed.moc"
