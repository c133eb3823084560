// Writes of the document table through /rest/v1: inserts, upserts, PATCH, DELETE, their answers,
// their errors, and the rules of the signed-in roles.

#include "rest_test_util.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace sefta::test;
using namespace sefta::test::rest;

// Drives the document table's REST endpoint over HTTP and compares each answer with what the
// database really holds. A test builds rows with row() or docRow(), sends them through post() or
// request() as a chosen caller, then checks status, error code and body, and usually reads the row
// back with stored(). Qt Test runs the private slots one by one, feeding a slot from the table of
// the same name ending in _data where there is one. The tests share one collection, named afresh
// for each run, so each uses document ids and filter values of its own. Most send as the service
// role; the later ones switch to anonymous and signed-in callers to check permissions and size
// limits.
class RestWriteTest : public QObject {
    Q_OBJECT

    QString m_collection;
    // Direct connection as superuser, which PostgreSQL exempts from row security. Checks made
    // through it therefore show the real table, even when the REST caller under test would be
    // shown nothing. It is also used to install and remove the trigger in
    // errorsAtCommitAreReported.
    std::unique_ptr<sefta::pg::PgConnection> m_db;

    QString coll() const { return m_collection; }
    // The pairs are a flat list that alternates name and value, such as "path", "eq.a/1", so its
    // length must be even.
    QString url(const QStringList &pairs = QStringList()) const { return restUrl(QStringLiteral("sefta_documents"), pairs); }
    QJsonObject row(const QString &id, const QJsonObject &data) const { return docRow(m_collection, id, data); }

    // Sends one row object or an array of rows as compact JSON. An empty prefer leaves the Prefer
    // header out altogether, which is how the tests reach the server's default behaviour. The
    // caller is the service role unless another is passed.
    HttpReply post(const QJsonValue &body, const QByteArray &prefer, const QStringList &pairs = QStringList(),
                   const Caller &caller = serviceCaller()) const
    {
        Headers h;
        if (!prefer.isEmpty())
            h << qMakePair(QByteArray("Prefer"), prefer);
        return request("POST", url(pairs), caller.headers(h), compact(body));
    }

    // The stored row of one document, read as the superuser.
    QJsonObject stored(const QString &id) const
    {
        // The key is rebuilt as collection/id, the form the path column holds. to_json turns the
        // whole row into one object keyed by column name, so a single query serves checks on data,
        // created_at and the rest. When no row matches, the result is an empty object, and the
        // tests use isEmpty() to mean that the document does not exist.
        const auto r = m_db->exec("SELECT to_json(d)::text FROM public.sefta_documents d WHERE path = $1",
                                {(m_collection + QLatin1Char('/') + id).toUtf8()});
        return r.rows() ? QJsonDocument::fromJson(r.value(0, 0)).object() : QJsonObject();
    }

    // Refusals answer with a JSON object whose code is either a five-character PostgreSQL SQLSTATE
    // or a PGRST code of the REST layer. Comparing it tells apart errors that share an HTTP
    // status, such as the many kinds of 400.
    static QString code(const HttpReply &r) { return r.object().value(QStringLiteral("code")).toString(); }

private slots:
    // Runs once before the other slots. If a check fails here, Qt Test skips the tests, since they
    // depend on the collection name and on the connection.
    void initTestCase()
    {
        // The suffix gives each run a collection of its own, so fixed ids such as "dup" do not
        // collide with rows from an earlier run.
        m_collection = QStringLiteral("rest_write_") + uniqueSuffix();
        m_db = Backend::shared().superuser();
        // anonymousCannotWrite aims its PATCH and DELETE at this row and expects to find v still
        // 1, so no other test may change it.
        QCOMPARE(post(row(QStringLiteral("anon_target"), {{"v", 1}}), {}).status, 201);
    }

    // Each row pairs a Prefer value with the expected status and with whether a body and a
    // Location header come back. The row names also become document ids, so they must stay
    // distinct.
    void insertReturnsWhatWasAsked_data()
    {
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("body");
        QTest::addColumn<bool>("location");
        QTest::newRow("default is minimal") << QByteArray() << 201 << false << false;
        QTest::newRow("minimal") << QByteArray("return=minimal") << 201 << false << false;
        QTest::newRow("headers-only") << QByteArray("return=headers-only") << 201 << false << true;
        QTest::newRow("representation") << QByteArray("return=representation") << 201 << true << false;
    }

    void insertReturnsWhatWasAsked()
    {
        QFETCH(QByteArray, prefer);
        QFETCH(int, status);
        QFETCH(bool, body);
        QFETCH(bool, location);
        // The id comes from the row's name with spaces made into underscores: "default is minimal"
        // inserts ins_default_is_minimal. Each data row thus inserts a new document rather than
        // running into the previous one's key.
        const QString id = QStringLiteral("ins_") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        const HttpReply r = post(row(id, {{"v", 1}}), prefer);
        QVERIFY2(r.status == status, r.body.constData());
        QCOMPARE(!r.body.isEmpty(), body);
        if (body) {
            const QJsonObject got = r.array().first().toObject();
            QCOMPARE(got.value(QStringLiteral("document_id")).toString(), id);
            QCOMPARE(got.value(QStringLiteral("data")).toObject(), (QJsonObject{{"v", 1}}));
            QVERIFY(!got.value(QStringLiteral("created_at")).toString().isEmpty());
        }
        QCOMPARE(!r.header("Location").isEmpty(), location);
        // The header arrives percent-encoded, so it is decoded before being compared with the
        // plain filter form path=eq.collection/id.
        if (location)
            QCOMPARE(QUrl::fromPercentEncoding(r.header("Location")), QStringLiteral("/sefta_documents?path=eq.%1/%2").arg(coll(), id));
        // Read from the database in every case, because the minimal and headers-only answers carry
        // no row that could prove what was stored.
        QCOMPARE(stored(id).value(QStringLiteral("data")).toObject(), (QJsonObject{{"v", 1}}));
    }

    void insertManyInOneRequest()
    {
        QJsonArray rows;
        // The number is padded to two digits, giving many_00 to many_49. The text mixes quotes,
        // commas and parentheses, characters that have a meaning of their own in SQL literals, so
        // a slip in quoting would show up as altered text or a failed insert.
        for (int i = 0; i < 50; ++i)
            rows.append(row(QStringLiteral("many_%1").arg(i, 2, 10, QLatin1Char('0')), {{"i", i}, {"text", QStringLiteral("\"quoted\", (parens) 'single'")}}));
        // The select parameter shapes the returned rows: "i:data->i" takes the key i out of data
        // and names the result i. The single arrow keeps the JSON type, so the value comes back as
        // the number 7 and not as the string "7".
        const HttpReply r = post(rows, "return=representation", {QStringLiteral("select"), QStringLiteral("document_id,i:data->i")});
        QCOMPARE(r.status, 201);
        QCOMPARE(r.array().size(), 50);
        // Index 7 must hold many_07, so this also checks that the answer keeps the order in which
        // the rows were sent.
        QCOMPARE(r.array().at(7).toObject(), (QJsonObject{{"document_id", "many_07"}, {"i", 7}}));
        QCOMPARE(stored(QStringLiteral("many_49")).value(QStringLiteral("data")).toObject().value(QStringLiteral("text")).toString(),
                 QStringLiteral("\"quoted\", (parens) 'single'"));
    }

    // A second insert of the same path must be refused as a unique violation, 23505, mapped to
    // HTTP 409, and must leave the first row as it was.
    void duplicateInsertFails()
    {
        QCOMPARE(post(row(QStringLiteral("dup"), {{"v", 1}}), {}).status, 201);
        const HttpReply r = post(row(QStringLiteral("dup"), {{"v", 2}}), {});
        QCOMPARE(r.status, 409);
        const QJsonObject e = r.object();
        QCOMPARE(e.value(QStringLiteral("code")).toString(), QStringLiteral("23505"));
        QVERIFY(e.value(QStringLiteral("message")).toString().contains(QStringLiteral("duplicate key")));
        QVERIFY(e.value(QStringLiteral("details")).toString().contains(QStringLiteral("already exists")));
        // Only the presence of the key is checked, because the hint may be null; clients can count
        // on the field being there.
        QVERIFY(e.contains(QStringLiteral("hint")));
        QCOMPARE(stored(QStringLiteral("dup")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"v", 1}}));
        // A plain insert names on_conflict but no resolution: still a plain insert.
        QCOMPARE(post(row(QStringLiteral("dup"), {{"v", 3}}), {}, {QStringLiteral("on_conflict"), QStringLiteral("path")}).status, 409);
    }

    // The same request is sent twice for one path. The first finds no row and inserts, the second
    // meets the conflict and updates, and both answer 201. The update must take the new data and
    // updated_at but leave created_at alone.
    void mergeUpsertKeepsCreatedAt()
    {
        QJsonObject first = row(QStringLiteral("up"), {{"a", 1}, {"b", 1}});
        first.insert(QStringLiteral("updated_at"), QStringLiteral("2024-01-02T03:04:05.678Z"));
        HttpReply r = post(first, "return=representation,resolution=merge-duplicates", {QStringLiteral("on_conflict"), QStringLiteral("path")});
        QCOMPARE(r.status, 201);
        // Kept now because r is overwritten by the second request, and this is the value the later
        // row must still show.
        const QString created = r.array().first().toObject().value(QStringLiteral("created_at")).toString();
        // The timestamp sent with Z comes back with an explicit +00:00 offset and the same
        // milliseconds, so it is stored as sent and not replaced by the server's clock.
        QCOMPARE(r.array().first().toObject().value(QStringLiteral("updated_at")).toString(), QStringLiteral("2024-01-02T03:04:05.678+00:00"));

        QJsonObject second = row(QStringLiteral("up"), {{"a", 2}});
        // Seven microseconds, chosen to be smaller than a millisecond: any step that rounded to
        // milliseconds would lose the fraction, and the comparison below would fail.
        second.insert(QStringLiteral("updated_at"), QStringLiteral("2024-02-03T04:05:06.000007Z"));
        r = post(second, "return=representation,resolution=merge-duplicates",
                 {QStringLiteral("on_conflict"), QStringLiteral("path")});
        QCOMPARE(r.status, 201);
        const QJsonObject got = r.array().first().toObject();
        QCOMPARE(got.value(QStringLiteral("data")).toObject(), (QJsonObject{{"a", 2}}));   // data is replaced whole
        QCOMPARE(got.value(QStringLiteral("created_at")).toString(), created);
        QCOMPARE(got.value(QStringLiteral("updated_at")).toString(), QStringLiteral("2024-02-03T04:05:06.000007+00:00"));
        QCOMPARE(stored(QStringLiteral("up")).value(QStringLiteral("created_at")).toString(), created);
    }

    // One batch holds a path that exists and one that does not. The first must be updated and the
    // second inserted within the same request, with a single 201 for both.
    void upsertManyMixesNewAndExisting()
    {
        QCOMPARE(post(row(QStringLiteral("mix_old"), {{"v", "old"}}), {}).status, 201);
        // Read before the upsert, since afterwards there would be nothing to compare the preserved
        // creation time with.
        const QString created = stored(QStringLiteral("mix_old")).value(QStringLiteral("created_at")).toString();
        const QJsonArray rows{row(QStringLiteral("mix_old"), {{"v", "new"}}), row(QStringLiteral("mix_new"), {{"v", "new"}})};
        HttpReply r = post(rows, "resolution=merge-duplicates,return=minimal", {QStringLiteral("on_conflict"), QStringLiteral("path")});
        QCOMPARE(r.status, 201);
        QVERIFY(r.body.isEmpty());
        QCOMPARE(stored(QStringLiteral("mix_old")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"v", "new"}}));
        QCOMPARE(stored(QStringLiteral("mix_old")).value(QStringLiteral("created_at")).toString(), created);
        QCOMPARE(stored(QStringLiteral("mix_new")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"v", "new"}}));
    }

    // With ignore-duplicates, a conflicting row is skipped without an error while the rest of the
    // batch is still inserted.
    void ignoreDuplicatesKeepsStoredRow()
    {
        QCOMPARE(post(row(QStringLiteral("ign"), {{"v", "first"}}), {}).status, 201);
        const QJsonArray rows{row(QStringLiteral("ign"), {{"v", "second"}}), row(QStringLiteral("ign_new"), {{"v", "second"}})};
        const HttpReply r = post(rows, "resolution=ignore-duplicates,return=representation", {QStringLiteral("on_conflict"), QStringLiteral("path")});
        QCOMPARE(r.status, 201);
        // The representation lists only rows that were really written. The skipped "ign" is
        // missing from it, so a client can tell from the answer which rows were new.
        QCOMPARE(idsOf(r), QStringList{"ign_new"});
        QCOMPARE(stored(QStringLiteral("ign")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"v", "first"}}));
    }

    void columnsParameter()
    {
        // With columns=, keys outside the list are ignored and listed keys an object lacks are null, or
        // the column default with missing=default.
        QJsonObject body = row(QStringLiteral("cols"), {});
        // Dropping data leaves a listed column without a value in the body, and the extra key
        // below is one the table does not have. Without the columns parameter, such a key is
        // refused, as the "unknown column" row of badBodies_data shows.
        body.remove(QStringLiteral("data"));
        body.insert(QStringLiteral("ignored_key"), 1);
        // The names are given in double quotes here and bare in the next request; both spellings
        // must be accepted.
        HttpReply r = post(QJsonArray{body}, "return=representation,missing=default",
                           {QStringLiteral("columns"), QStringLiteral("\"path\",\"collection_path\",\"document_id\",\"data\"")});
        QVERIFY2(r.status == 201, r.body.constData());
        // missing=default lets the column's own default apply, which is an empty object.
        QCOMPARE(r.array().first().toObject().value(QStringLiteral("data")).toObject(), QJsonObject());
        // Moves to a fresh path and id, so that the next request can fail only over data and not
        // over a key already taken by "cols".
        body.insert(QStringLiteral("path"), coll() + QStringLiteral("/cols2"));
        body.insert(QStringLiteral("document_id"), QStringLiteral("cols2"));
        r = post(QJsonArray{body}, "return=representation", {QStringLiteral("columns"), QStringLiteral("path,collection_path,document_id,data")});
        QCOMPARE(r.status, 400);
        QCOMPARE(code(r), QStringLiteral("23502"));   // data is not null and was given as null
        // A name in columns that the table lacks is refused by the REST layer itself, with
        // PGRST204 in place of an SQLSTATE.
        r = post(QJsonArray{body}, {}, {QStringLiteral("columns"), QStringLiteral("path,nope")});
        QCOMPARE(r.status, 400);
        QCOMPARE(code(r), QStringLiteral("PGRST204"));
    }

    // Each row is a raw body, the query pairs, and the expected status, code and message. An empty
    // message means that only the status and code are compared.
    void badBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("malformed") << QByteArray("{\"path\": ") << QStringList() << 400 << "PGRST102" << "Empty or invalid json";
        QTest::newRow("empty") << QByteArray() << QStringList() << 400 << "PGRST102" << "Empty or invalid json";
        QTest::newRow("scalar") << QByteArray("42") << QStringList() << 400 << "PGRST102" << "Empty or invalid json";
        QTest::newRow("array of scalars") << QByteArray("[1,2]") << QStringList() << 400 << "PGRST102" << "Empty or invalid json";
        // Each object is valid alone, but a batch is inserted with one column list, so objects
        // with different keys are refused as a whole.
        QTest::newRow("keys differ") << QByteArray(R"([{"path":"a/1"},{"document_id":"1"}])") << QStringList() << 400 << "PGRST102"
                                     << "All object keys must match";
        QTest::newRow("unknown column") << QByteArray(R"({"path":"a/1","bogus":1})") << QStringList() << 400 << "PGRST204"
                                        << "Could not find the 'bogus' column of 'sefta_documents' in the schema cache";
        // The key is a piece of SQL. It must be treated as a plain column name that does not exist
        // and be quoted back unchanged in the message.
        QTest::newRow("hostile column") << QByteArray(R"({"path; DROP TABLE x":1})") << QStringList() << 400 << "PGRST204"
                                        << "Could not find the 'path; DROP TABLE x' column of 'sefta_documents' in the schema cache";
        QTest::newRow("unknown on_conflict") << QByteArray(R"({"path":"a/1"})") << QStringList{"on_conflict", "nope"} << 400 << "PGRST204"
                                             << "Could not find the 'nope' column of 'sefta_documents' in the schema cache";
        // The path x/1 disagrees with collection y and document 1. The database's own check
        // constraint reports this, as 23514, so the refusal comes from PostgreSQL and not from the
        // parsing of the body.
        QTest::newRow("path must match") << QByteArray(R"({"path":"x/1","collection_path":"y","document_id":"1"})") << QStringList() << 400
                                         << "23514" << QString();
        // An insert has no rows to filter, so a column filter in its query string is an error and
        // is not silently ignored.
        QTest::newRow("filters on insert") << QByteArray(R"({"path":"a/1"})") << QStringList{"path", "eq.a"} << 400 << "PGRST100" << QString();
    }

    void badBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, pairs);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // This calls request() directly because post() takes a JSON value and could not send
        // truncated or empty bytes.
        Headers h{{"Content-Type", "application/json"}};
        // on_conflict only has an effect together with a resolution; without one, the request
        // remains a plain insert, as duplicateInsertFails shows. The header makes the server act
        // on the unknown column name.
        if (pairs.contains(QStringLiteral("on_conflict")))
            h << qMakePair(QByteArray("Prefer"), QByteArray("resolution=merge-duplicates"));
        const HttpReply r = request("POST", url(pairs), serviceCaller().headers(h), body);
        QVERIFY2(r.status == status, r.body.constData());
        // The class name is needed because the fetched variable code hides the static function.
        QCOMPARE(RestWriteTest::code(r), code);
        if (!message.isEmpty())
            QCOMPARE(r.object().value(QStringLiteral("message")).toString(), message);
    }

    void keysMustMatchAcrossRows()
    {
        // The first row is complete and valid by itself; the second has only a path.
        const HttpReply r = post(QJsonArray{row(QStringLiteral("k1"), {}), QJsonObject{{"path", coll() + QStringLiteral("/k2")}}}, {});
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("All object keys must match"));
        // The request is refused as a whole, so the valid first row must not have been stored
        // either.
        QVERIFY(stored(QStringLiteral("k1")).isEmpty());
    }

    // Checks that a PATCH touches just the rows its filters select, and compares the answers with
    // and without a requested representation.
    void patchUpdatesFilteredRows()
    {
        QCOMPARE(post(QJsonArray{row(QStringLiteral("p1"), {{"g", "x"}}), row(QStringLiteral("p2"), {{"g", "x"}}), row(QStringLiteral("p3"), {{"g", "y"}})}, {}).status, 201);
        const QString created = stored(QStringLiteral("p1")).value(QStringLiteral("created_at")).toString();
        // data is replaced as a whole and not merged, so the matching rows end up with exactly
        // {"g":"z"}.
        const QJsonObject patch{{"data", QJsonObject{{"g", "z"}}}, {"updated_at", "2025-05-05T05:05:05.5Z"}};
        // data->>g reads the key as text, so eq.x matches p1 and p2 but not p3, whose g is y. The
        // collection filter keeps the update away from rows outside this run.
        HttpReply r = request("PATCH", url({QStringLiteral("collection_path"), QStringLiteral("eq.") + coll(), QStringLiteral("data->>g"), QStringLiteral("eq.x"),
                                            QStringLiteral("select"), QStringLiteral("document_id,data,created_at"), QStringLiteral("order"), QStringLiteral("document_id")}),
                              serviceCaller().headers({{"Prefer", "return=representation,count=exact"}}), compact(patch));
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(idsOf(r), (QStringList{"p1", "p2"}));
        // The range counts from zero: rows 0 to 1 are returned, and the total after the slash is
        // 2, which is there because count=exact was asked for.
        QCOMPARE(r.header("Content-Range"), QByteArray("0-1/2"));
        QCOMPARE(r.array().first().toObject().value(QStringLiteral("created_at")).toString(), created);
        QCOMPARE(stored(QStringLiteral("p2")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"g", "z"}}));
        QCOMPARE(stored(QStringLiteral("p3")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"g", "y"}}));
        // Minimal answer.
        r = request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.") + coll() + QStringLiteral("/p3")}), serviceCaller().headers(),
                    compact(QJsonObject{{"data", QJsonObject{{"g", "w"}}}}));
        // No representation was requested, so success is 204 with an empty body and not 200.
        QCOMPARE(r.status, 204);
        QVERIFY(r.body.isEmpty());
        QCOMPARE(stored(QStringLiteral("p3")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"g", "w"}}));
    }

    // The pgrst.object Accept type asks for exactly one row as a bare object. When a write matches
    // a different number, the answer is an error and the write itself must be undone.
    void singleObjectWriteRollsBack()
    {
        QCOMPARE(post(QJsonArray{row(QStringLiteral("s1"), {{"g", "s"}}), row(QStringLiteral("s2"), {{"g", "s"}})}, {}).status, 201);
        // Both s1 and s2 match this filter, one row too many for a single-object answer.
        const HttpReply r = request("PATCH", url({QStringLiteral("collection_path"), QStringLiteral("eq.") + coll(), QStringLiteral("data->>g"), QStringLiteral("eq.s")}),
                                    serviceCaller().headers({{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}}),
                                    compact(QJsonObject{{"data", QJsonObject{{"g", "changed"}}}}));
        QCOMPARE(r.status, 406);
        QCOMPARE(code(r), QStringLiteral("PGRST116"));
        // The update ran before the row count was known to be wrong, so an unchanged s1 shows that
        // the transaction was rolled back and not merely answered with an error.
        QCOMPARE(stored(QStringLiteral("s1")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"g", "s"}}));
        const HttpReply one = request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.") + coll() + QStringLiteral("/s1")}),
                                      serviceCaller().headers({{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}}),
                                      compact(QJsonObject{{"data", QJsonObject{{"g", "one"}}}}));
        QCOMPARE(one.status, 200);
        // Read with object() and not array(): one matching row arrives without the surrounding
        // list.
        QCOMPARE(one.object().value(QStringLiteral("data")).toObject(), (QJsonObject{{"g", "one"}}));
    }

    // Covers deleting several rows with their contents returned, deleting one without a body, and
    // deleting a row that is already gone.
    void deleteWithRepresentation()
    {
        QCOMPARE(post(QJsonArray{row(QStringLiteral("del1"), {{"k", 1}}), row(QStringLiteral("del2"), {{"k", 2}}), row(QStringLiteral("del3"), {{"k", 3}})}, {}).status, 201);
        // The in filter names two ids, so del3 stays for the next step. The order parameter sorts
        // the returned rows, which the comparison by position needs.
        HttpReply r = request("DELETE", url({QStringLiteral("collection_path"), QStringLiteral("eq.") + coll(), QStringLiteral("document_id"),
                                             QStringLiteral("in.(del1,del2)"), QStringLiteral("order"), QStringLiteral("document_id")}),
                              serviceCaller().headers({{"Prefer", "return=representation"}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(idsOf(r), (QStringList{"del1", "del2"}));
        // The answer holds each row as it was before the delete; by now, this is the only place
        // its data can still be read.
        QCOMPARE(r.array().at(1).toObject().value(QStringLiteral("data")).toObject(), (QJsonObject{{"k", 2}}));
        QVERIFY(stored(QStringLiteral("del1")).isEmpty());
        QVERIFY(!stored(QStringLiteral("del3")).isEmpty());
        r = request("DELETE", url({QStringLiteral("path"), QStringLiteral("eq.") + coll() + QStringLiteral("/del3")}), serviceCaller().headers());
        QCOMPARE(r.status, 204);
        QVERIFY(stored(QStringLiteral("del3")).isEmpty());
        // Deleting what is not there succeeds with nothing deleted.
        r = request("DELETE", url({QStringLiteral("path"), QStringLiteral("eq.") + coll() + QStringLiteral("/del3")}),
                    serviceCaller().headers({{"Prefer", "return=representation"}}));
        // Matching nothing is no error: the empty list, not a 404, tells the caller that no row
        // was deleted.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("[]"));
    }

    void unfilteredWritesRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("PATCH") << QByteArray("PATCH");
        QTest::newRow("DELETE") << QByteArray("DELETE");
    }

    // A PATCH or DELETE without any filter would hit the whole table, so the server must refuse it
    // before anything changes.
    void unfilteredWritesRefused()
    {
        QFETCH(QByteArray, method);
        // url() is called without pairs, so the request has no filter at all. The body is valid
        // for a PATCH, which leaves the missing filter as the reason for the refusal; the DELETE
        // sends the same body only to share the call.
        const HttpReply r = request(method, url(), serviceCaller().headers(), compact(QJsonObject{{"data", QJsonObject()}}));
        QCOMPARE(r.status, 400);
        QCOMPARE(code(r), QStringLiteral("21000"));
        // The message uses the SQL verb and not the HTTP method, so PATCH is reported as "UPDATE
        // requires a WHERE clause".
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QString::fromLatin1(method == "PATCH" ? "UPDATE" : "DELETE")
                                                                             + QStringLiteral(" requires a WHERE clause"));
    }

    // Order and limit must decide which rows are deleted, not just how the answer is listed.
    void limitedDelete()
    {
        QJsonArray rows;
        for (int i = 0; i < 5; ++i)
            rows.append(row(QStringLiteral("lim%1").arg(i), {{"i", i}}));
        QCOMPARE(post(rows, {}).status, 201);
        // The star in like.lim* is the URL's wildcard for any text. Of lim0 to lim4 sorted
        // downwards, a limit of 2 picks lim4 and lim3, and lim2 is the first that must survive.
        const HttpReply r = request("DELETE", url({QStringLiteral("collection_path"), QStringLiteral("eq.") + coll(), QStringLiteral("document_id"),
                                                   QStringLiteral("like.lim*"), QStringLiteral("order"), QStringLiteral("document_id.desc"),
                                                   QStringLiteral("limit"), QStringLiteral("2")}),
                                    serviceCaller().headers({{"Prefer", "return=representation"}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(idsOf(r).size(), 2);
        QVERIFY(stored(QStringLiteral("lim4")).isEmpty());
        QVERIFY(stored(QStringLiteral("lim3")).isEmpty());
        QVERIFY(!stored(QStringLiteral("lim2")).isEmpty());
    }

    void anonymousCannotWrite_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("PATCH") << QByteArray("PATCH");
        QTest::newRow("DELETE") << QByteArray("DELETE");
    }

    // An anonymous caller is refused with 401, while a signed-in one without the right gets 403 in
    // signedInRolesFollowTheRules. The SQLSTATE is 42501 in both cases.
    void anonymousCannotWrite()
    {
        QFETCH(QByteArray, method);
        // POST creates a new row and takes no filter. PATCH and DELETE name the existing
        // anon_target, so their refusal cannot be put down to a missing filter or row.
        const QStringList filter = method == "POST" ? QStringList() : QStringList{QStringLiteral("path"), QStringLiteral("eq.") + coll() + QStringLiteral("/anon_target")};
        const QJsonObject body = method == "POST" ? row(QStringLiteral("anon_new"), {{"v", 1}}) : QJsonObject{{"data", QJsonObject{{"v", 2}}}};
        const HttpReply r = request(method, url(filter), anonCaller().headers(), compact(body));
        QCOMPARE(r.status, 401);
        QCOMPARE(code(r), QStringLiteral("42501"));
        // Both checks run for each method: the insert must not have created anon_new, and neither
        // the update nor the delete may have touched anon_target.
        QVERIFY(stored(QStringLiteral("anon_new")).isEmpty());
        QCOMPARE(stored(QStringLiteral("anon_target")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"v", 1}}));
    }

    // A status of 200 here just marks the write as accepted; the test translates it to the 204
    // that a PATCH without representation returns.
    void documentsWrittenBySignedInUsersAreBounded_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("a large but fair record") << 1024 * 1024 << 200;
        // The number counts only the characters of the notes. Quotes, commas and the other fields
        // come on top, so the document is certainly larger than 2 MB.
        QTest::newRow("over 2 MB") << 2 * 1024 * 1024 + 64 << 413;
    }

    void documentsWrittenBySignedInUsersAreBounded()
    {
        // A student writes only their own record, and that record only up to 2 MB: nobody signed in
        // fills the database through a collection they may write.
        QFETCH(int, bytes);
        QFETCH(int, status);
        const QJsonObject profile{{"role", "student"}, {"schoolId", "bounded_school"}};
        const DbUser student = makeDbUser(profile);
        // A PATCH replaces data whole, so the role and school are sent again along with the notes;
        // otherwise the write would also remove them.
        QJsonObject data = profile;
        data.insert(QStringLiteral("uid"), student.uid);
        // The bytes as many short texts (each text has a length limit of its own, tested below).
        QJsonArray notes;
        // Splits the size into texts of at most 4096 characters. For 2 MB plus 64, that gives 512
        // full texts and a last one of 64; left then drops below zero and the loop ends.
        for (int left = bytes; left > 0; left -= 4096)
            notes.append(QString(std::min(left, 4096), QLatin1Char('n')));
        data.insert(QStringLiteral("notes"), notes);
        const HttpReply r = request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.users/") + student.uid}),
                                    student.caller().headers(), compact(QJsonObject{{"data", data}}));
        // Only the first 300 bytes of the answer go into the failure text, which keeps a test log
        // readable.
        QVERIFY2(r.status == (status == 200 ? 204 : status), r.body.left(300).constData());
        if (status == 413)
            QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("حجم المستند يتجاوز الحد المسموح (2 ميغابايت)"));
        auto db = Backend::shared().superuser();
        // Adds up the lengths of the stored notes, so an accepted write must have kept every
        // character. A refused one leaves no notes to expand, where sum gives null and coalesce
        // turns it into the expected 0.
        const int stored = db->exec("SELECT coalesce(sum(char_length(n)), 0) FROM public.sefta_documents, "
                                    "jsonb_array_elements_text(data -> 'notes') n WHERE path = $1",
                                    {("users/" + student.uid).toUtf8()}).text(0, 0).toInt();
        QCOMPARE(stored, status == 200 ? bytes : 0);
    }

    // Each row gives a key, a text length, whether the key sits inside nested lists, the expected
    // refusal, and the character to repeat. An empty refusal means the write must succeed. Pairs
    // such as 200 and 201, or 300 and 301, fix the exact edge of each limit.
    void textsWrittenBySignedInUsersAreBounded_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("fill");   // the character the text is made of
        const QString name = QStringLiteral("الاسم طويل جداً: 200 حرف على الأكثر");
        const QString text = QStringLiteral("النص طويل جداً: 10000 حرف على الأكثر");
        // This Arabic letter takes two bytes in UTF-8. A name of 200 letters is 400 bytes and must
        // still pass, so the limits have to count characters and not bytes.
        const QString letter(QChar(0x0628));
        QTest::newRow("a name of 200") << "name" << 200 << false << QString() << letter;
        QTest::newRow("a name of 201") << "name" << 201 << false << name << letter;
        // studentName and teacherName are held to the same 200 as name and give the same message.
        QTest::newRow("a student name of 5000") << "studentName" << 5000 << false << name << letter;
        QTest::newRow("a name inside a list") << "teacherName" << 201 << true << name << letter;
        QTest::newRow("a title of 300") << "title" << 300 << false << QString() << letter;
        QTest::newRow("a title of 301") << "title" << 301 << false << QStringLiteral("العنوان طويل جداً: 300 حرف على الأكثر") << letter;
        QTest::newRow("a note of 10000") << "note" << 10000 << false << QString() << letter;
        QTest::newRow("a note of 10001") << "note" << 10001 << false << text << letter;
        QTest::newRow("a note inside a list") << "description" << 20000 << true << text << letter;
        // Six times the length allowed for a note, yet accepted: the picture field is not held to
        // the general text limit.
        QTest::newRow("a logo picture") << "logoBase64" << 60000 << false << QString() << letter;
        // Texts that the JSON text writes with escapes: each character is still one.
        QTest::newRow("a name of 200 quotation marks") << "name" << 200 << false << QString() << "\"";
        // In JSON each quotation mark is written as two characters, so a count over the raw JSON
        // would also refuse the row of 200 above. The two rows together show that the decoded text
        // is what gets measured.
        QTest::newRow("a name of 201 quotation marks") << "name" << 201 << false << name << "\"";
        QTest::newRow("a name of 201 backslashes") << "name" << 201 << false << name << "\\";
        QTest::newRow("a name of 201 backslashes inside a list") << "teacherName" << 201 << true << name << "\\";
        QTest::newRow("a name of 201 line breaks") << "studentName" << 201 << false << name << "\n";
        QTest::newRow("a note of 10001 quotation marks") << "note" << 10001 << false << text << "\"";
    }

    // Has two stages. A student first writes the text to their own record, and an accepted text
    // ends the test there. For a refused text, the service role then stores it anyway, and the
    // student's later edits show when the limit applies to text that is already in the row.
    void textsWrittenBySignedInUsersAreBounded()
    {
        QFETCH(QString, key);
        QFETCH(int, length);
        QFETCH(bool, nested);
        QFETCH(QString, refusal);
        QFETCH(QString, fill);
        const QJsonObject profile{{"role", "student"}, {"schoolId", "bounded_school"}};
        const DbUser student = makeDbUser(profile);
        QJsonObject data = profile;
        data.insert(QStringLiteral("uid"), student.uid);
        const QString value = fill.repeated(length);
        // The nested form puts the key at items[0].rows[0], two lists deep, so the check has to
        // walk the whole document and not just its top-level keys.
        if (nested)
            data.insert(QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("rows"), QJsonArray{QJsonObject{{key, value}}}}}});
        else
            data.insert(key, value);
        const QString path = QStringLiteral("users/") + student.uid;
        const HttpReply r = request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.") + path}),
                                    student.caller().headers(), compact(QJsonObject{{"data", data}}));
        auto db = Backend::shared().superuser();
        // The stored text under the key, where the write puts it.
        auto storedValue = [&] {
            // For a nested text the key is absent at the top level, so the first expression is
            // null and coalesce moves on to the path through items and rows. One query thus serves
            // both shapes. Each call reads the row anew.
            return QString::fromUtf8(db->exec("SELECT coalesce(data ->> $2, data #>> ARRAY['items', '0', 'rows', '0', $2]) "
                                              "FROM public.sefta_documents WHERE path = $1",
                                              {path.toUtf8(), key.toUtf8()}).value(0, 0));
        };
        if (refusal.isEmpty()) {
            QVERIFY2(r.status == 204, r.body.left(300).constData());
            QCOMPARE(storedValue(), value);
            // The rest concerns texts over the limit, which an accepted row does not have.
            return;
        }
        QVERIFY2(r.status == 400, r.body.left(300).constData());
        QCOMPARE(code(r), QStringLiteral("22001"));
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), refusal);
        // The message states only the limit, so details must name the key for the caller to know
        // which field was too long.
        QVERIFY(r.object().value(QStringLiteral("details")).toString().contains(key));
        QVERIFY2(storedValue().isEmpty(), "nothing of the long text is stored");

        // A long text stored before the limit (by the server's own work) still takes edits to the other fields, and
        // the service role is not limited.
        QJsonObject old = data;
        // Puts the overlong text into the row, which the student could not do. The steps below
        // depend on this, since they test edits of a record that already holds such a text.
        QCOMPARE(request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.") + path}), serviceCaller().headers(),
                         compact(QJsonObject{{"data", old}})).status, 204);
        // Written again as it is stored.
        const HttpReply same = request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.") + path}),
                                       student.caller().headers(), compact(QJsonObject{{"data", old}}));
        QVERIFY2(same.status == 204, same.body.left(300).constData());
        old.insert(QStringLiteral("phone"), QStringLiteral("0790000000"));
        // Since data is replaced whole, even a change of phone has to carry the long text along.
        // If unchanged text were refused, the student could no longer edit any field of this
        // record.
        const HttpReply edit = request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.") + path}),
                                       student.caller().headers(), compact(QJsonObject{{"data", old}}));
        QVERIFY2(edit.status == 204, edit.body.left(300).constData());
        // The same through an upsert (the insert trigger fires first and finds the stored row).
        old.insert(QStringLiteral("phone"), QStringLiteral("0790000001"));
        const HttpReply upsert = post(docRow(QStringLiteral("users"), student.uid, old), "return=minimal,resolution=merge-duplicates",
                                      {QStringLiteral("on_conflict"), QStringLiteral("path")}, student.caller());
        // Any of the three success codes will do, as the point here is that the upsert is not
        // refused.
        QVERIFY2(upsert.status == 201 || upsert.status == 200 || upsert.status == 204, upsert.body.left(300).constData());
        // Changing the long text itself is checked again.
        if (nested)
            old.insert(QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("rows"), QJsonArray{QJsonObject{{key, value + QLatin1Char('x')}}}}}});
        else
            old.insert(key, value + QLatin1Char('x'));
        // One added character makes the text differ from the stored one, so a name of 201 is now
        // 202 and the exemption for unchanged text no longer covers it.
        QCOMPARE(request("PATCH", url({QStringLiteral("path"), QStringLiteral("eq.") + path}), student.caller().headers(),
                         compact(QJsonObject{{"data", old}})).status, 400);
    }

    // Compares an administrator with a teacher on a collection the rules do not open to teachers,
    // and then checks a column that not even the administrator may set.
    void signedInRolesFollowTheRules()
    {
        const DbUser admin = makeDbUser({{QStringLiteral("role"), QStringLiteral("superAdmin")}});
        const DbUser plain = makeDbUser({{QStringLiteral("role"), QStringLiteral("teacher")}});
        // The administrator writes and reads any collection.
        HttpReply r = post(row(QStringLiteral("rls_admin"), {{"by", "admin"}}), "return=representation", {}, admin.caller());
        QVERIFY2(r.status == 201, r.body.constData());
        // Sent as a merge because the row exists by now; the administrator needs both the insert
        // and the update to be allowed for it to pass.
        r = post(row(QStringLiteral("rls_admin"), {{"by", "admin2"}}), "return=representation,resolution=merge-duplicates",
                 {QStringLiteral("on_conflict"), QStringLiteral("path")}, admin.caller());
        QVERIFY2(r.status == 201, r.body.constData());
        QCOMPARE(stored(QStringLiteral("rls_admin")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"by", "admin2"}}));
        // A user the rules do not admit cannot insert, and sees, changes and deletes nothing.
        r = post(row(QStringLiteral("rls_plain"), {{"by", "plain"}}), {}, {}, plain.caller());
        // An insert that the rules reject is an outright error, unlike the PATCH and DELETE below.
        QCOMPARE(r.status, 403);
        QCOMPARE(code(r), QStringLiteral("42501"));
        QVERIFY(stored(QStringLiteral("rls_plain")).isEmpty());
        const QStringList target{QStringLiteral("path"), QStringLiteral("eq.") + coll() + QStringLiteral("/rls_admin")};
        // The row is hidden from this user, so the filter matches nothing and the request succeeds
        // with an empty list. Asking for the representation makes that visible; a bare 204 would
        // not show whether a row was changed.
        r = request("PATCH", url(target), plain.caller().headers({{"Prefer", "return=representation"}}), compact(QJsonObject{{"data", QJsonObject()}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("[]"));
        r = request("DELETE", url(target), plain.caller().headers({{"Prefer", "return=representation"}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("[]"));
        // Confirms through the superuser that the row survived both requests, since the empty
        // answers only show what this user could see.
        QCOMPARE(stored(QStringLiteral("rls_admin")).value(QStringLiteral("data")).toObject(), (QJsonObject{{"by", "admin2"}}));
        // created_at belongs to the server: the signed-in role may not send it.
        QJsonObject withCreated = row(QStringLiteral("rls_created"), {});
        // The refusal is 42501, a missing privilege, and comes even though this administrator
        // could insert a row into the same collection above.
        withCreated.insert(QStringLiteral("created_at"), QStringLiteral("2000-01-01T00:00:00Z"));
        r = post(withCreated, {}, {}, admin.caller());
        QCOMPARE(r.status, 403);
        QCOMPARE(code(r), QStringLiteral("42501"));
    }

    // Many first writes of one document at once, through several connections: every one succeeds
    // (none meets a duplicate key of another unique index) and, for merges, the stored document
    // holds the key of every writer.
    void concurrentFirstWritesOfOneDocument()
    {
        const DbUser admin = makeDbUser({{QStringLiteral("role"), QStringLiteral("superAdmin")}});
        // The 36 writers are spread over 6 managers, 6 requests each. A QNetworkAccessManager
        // opens up to six HTTP/1.1 connections to one host, so a whole round can be in flight at
        // once. Several rounds are needed because a race does not show up every time.
        constexpr int kManagers = 6, kWriters = 36, kRounds = 15;
        // Held by pointer because a QObject can be neither copied nor moved. They outlive the
        // rounds, so connections can be reused, and each stays alive until its replies have been
        // read.
        std::vector<std::unique_ptr<QNetworkAccessManager>> nams;
        for (int i = 0; i < kManagers; ++i)
            nams.push_back(std::make_unique<QNetworkAccessManager>());
        // Sends all bodies at once and waits for every answer; returns "status body" of each failure.
        auto sendAll = [&](const QString &address, const Caller &caller, const QByteArray &prefer, const QList<QByteArray> &bodies) {
            QNetworkRequest req{QUrl(address)};
            Headers extra;
            if (!prefer.isEmpty())
                extra << qMakePair(QByteArray("Prefer"), prefer);
            for (const auto &h : caller.headers(extra))
                req.setRawHeader(h.first, h.second);
            req.setRawHeader("Content-Type", "application/json");
            // HTTP/2 would carry a manager's requests over one shared connection; turning it off
            // keeps them on separate ones, which the test relies on for real concurrency.
            req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            QList<QNetworkReply *> replies;
            // Requests are dealt out in turn: body 0 goes to manager 0, body 5 to manager 5, body
            // 6 to manager 0 again.
            for (qsizetype i = 0; i < bodies.size(); ++i)
                replies << nams[size_t(i % kManagers)]->post(req, bodies[i]);
            QEventLoop loop;
            // Counts the replies still outstanding; the last to finish ends the loop. The signals
            // arrive in this thread while the loop runs, so the counter needs no lock. With the
            // loop as the receiver, the connections end with it, and the captured references are
            // not used after the function returns.
            int open = int(replies.size());
            for (QNetworkReply *reply : replies)
                QObject::connect(reply, &QNetworkReply::finished, &loop, [&] { if (--open == 0) loop.quit(); });
            // Stops waiting after a minute, so a request that hangs makes the test fail instead of
            // blocking it for good.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            // With no replies nothing would ever call quit, and the loop would sit until the
            // timeout.
            if (open > 0)
                loop.exec();
            QStringList failures;
            for (QNetworkReply *reply : replies) {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // A reply still open after the timeout counts as a failure, as does any status
                // outside 200 to 299. Where no HTTP answer came at all, the attribute is missing
                // and the status reads as 0.
                if (!reply->isFinished() || status < 200 || status >= 300)
                    failures << QString::number(status) + QLatin1Char(' ') + QString::fromUtf8(reply->readAll());
                reply->deleteLater();
            }
            return failures;
        };

        // Each round uses new document ids, because only the first write of a document can race to
        // create it; afterwards, writers would just update the existing row.
        for (int round = 0; round < kRounds; ++round) {
            // Merges through the document store's procedure.
            const QString id = QStringLiteral("race_merge_%1").arg(round);
            QList<QByteArray> bodies;
            QJsonObject expected;
            for (int w = 0; w < kWriters; ++w) {
                // Every writer adds a key of its own, k0 with 0 up to k35 with 35. If one merge
                // overwrote another's result, its key would be missing from the stored document.
                const QString key = QStringLiteral("k%1").arg(w);
                expected.insert(key, w);
                bodies << compact(QJsonObject{{"p_path", coll() + QLatin1Char('/') + id}, {"p_collection_path", coll()},
                                              {"p_document_id", id}, {"p_data", QJsonObject{{key, w}}},
                                              {"p_updated_at", QStringLiteral("2024-01-01T00:00:00Z")}});
            }
            QStringList failures = sendAll(restUrl(QStringLiteral("rpc/sefta_merge_document_v1")), admin.caller(), {}, bodies);
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
            // The comparison is exact, so it catches lost keys as well as wrong values.
            QCOMPARE(stored(id).value(QStringLiteral("data")).toObject(), expected);

            // Table upserts that resolve duplicates by merging.
            const QString upId = QStringLiteral("race_upsert_%1").arg(round);
            bodies.clear();
            for (int w = 0; w < kWriters; ++w)
                bodies << compact(row(upId, {{"writer", w}}));
            // Sent as the service role, directly to the table, whereas the merges above go through
            // the procedure as the administrator.
            failures = sendAll(url({QStringLiteral("on_conflict"), QStringLiteral("path")}), serviceCaller(),
                               "resolution=merge-duplicates,return=minimal", bodies);
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
            // An upsert replaces data whole and the winner depends on timing, so only the presence
            // of the key can be checked, not its value.
            QVERIFY(stored(upId).value(QStringLiteral("data")).toObject().contains(QStringLiteral("writer")));
        }
    }

    void errorsAtCommitAreReported()
    {
        // A check deferred to commit fails after the statement itself succeeded: the answer must be the
        // error, and nothing stays stored.
        const QString deferred = QStringLiteral("rest_deferred_") + uniqueSuffix();
        // The function raises only for collections starting with rest_deferred_, so other inserts
        // pass while the trigger exists. The old trigger is dropped first because one left by an
        // interrupted run would make the create fail. INITIALLY DEFERRED moves the check from the
        // end of the statement to the commit.
        m_db->execScript(
            "CREATE OR REPLACE FUNCTION public.rest_test_refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS $$ "
            "BEGIN IF NEW.collection_path LIKE 'rest_deferred_%' THEN "
            "RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'refused at commit'; END IF; RETURN NULL; END $$;"
            "DROP TRIGGER IF EXISTS rest_test_refuse_at_commit ON public.sefta_documents;"
            "CREATE CONSTRAINT TRIGGER rest_test_refuse_at_commit AFTER INSERT ON public.sefta_documents "
            "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.rest_test_refuse_at_commit();");
        // A representation is requested on purpose: the inserted row is available before the
        // commit, and the server must not send it as a success when the commit then fails.
        const HttpReply r = request("POST", url(), serviceCaller().headers({{"Prefer", "return=representation"}}),
                                    compact(docRow(deferred, QStringLiteral("x"), {{"v", 1}})));
        // Removed before any check, because a failing QCOMPARE returns from the function at once
        // and would leave the trigger in the database. The trigger goes first, as the function
        // cannot be dropped while a trigger depends on it.
        m_db->execScript("DROP TRIGGER rest_test_refuse_at_commit ON public.sefta_documents;"
                         "DROP FUNCTION public.rest_test_refuse_at_commit();");
        QCOMPARE(r.status, 400);
        QCOMPARE(code(r), QStringLiteral("P0001"));
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("refused at commit"));
        // Counted by collection instead of through stored(), which looks only in this run's own
        // collection.
        QCOMPARE(m_db->exec("SELECT count(*) FROM public.sefta_documents WHERE collection_path = $1", {deferred.toUtf8()}).text(0, 0),
                 QStringLiteral("0"));
        // The connection that carried the failed commit serves the next requests normally (reads, and the
        // catalog lookup of a procedure call).
        for (int i = 0; i < 3; ++i) {
            // The procedure does not exist, so 404 is the right answer and shows that the lookup
            // itself worked. PostgreSQL rejects ordinary statements on a connection left inside a
            // failed transaction, which would give a different status here.
            QCOMPARE(request("POST", restUrl(QStringLiteral("rpc/sefta_test_nothing_here_v1")), serviceCaller().headers(), "{}").status, 404);
            QCOMPARE(request("GET", url({QStringLiteral("collection_path"), QStringLiteral("eq.") + coll(), QStringLiteral("limit"), QStringLiteral("1")}),
                             serviceCaller().headers()).status, 200);
        }
    }

    void unsupportedMethod()
    {
        // The request is otherwise well formed, with a filter and a JSON body, so the 405 is about
        // the method alone.
        const HttpReply r = request("PUT", url({QStringLiteral("path"), QStringLiteral("eq.x")}), serviceCaller().headers(), "{}");
        QCOMPARE(r.status, 405);
    }
};

// Supplies main() with a QCoreApplication, which gives the network code its event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(RestWriteTest)
#include "test_rest_write.moc"
