// The document-database facade and its write batches against the local backend: display values and
// write-time operations, set/update/delete, date texts that survive a read and a save, equality
// queries (null filters, conflicting filters, ids, local order, limits), counts, live snapshots,
// combined and step-by-step batches with their undo.

#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "services/documents/sefta_document_store.h"
#include "services/documents/sefta_firestore_compat.h"
#include "test_backend.h"
#include "core/iso_time.h"
#include "core/sefta_error.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

using namespace apptest;

namespace {

// Text that is not valid JSON, or whose top level is not an object, comes back as an empty object
// and raises no error. A typo in an expected literal therefore shows up as a comparison against
// {}.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Writes a row straight into the table as superuser, past the facade under test, so a test can
// start from forms the facade would not write itself. Seeding the same path again replaces only
// data; created_at keeps its first value. Without createdAt the fifth parameter is SQL null and
// the row takes the current time.
void seed(const QString &coll, const QString &id, const char *json, const char *createdAt = nullptr)
{
    auto db = sefta::test::Backend::shared().superuser();
    // In the replica role ordinary triggers do not fire, so the given created_at reaches the row
    // untouched by them. The setting holds for the rest of this connection's session.
    if (createdAt)
        db->exec("SET session_replication_role = replica");
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, created_at) "
             "VALUES ($1, $2, $3, $4::jsonb, coalesce($5::timestamptz, clock_timestamp())) "
             "ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
             {(coll + "/" + id).toUtf8(), coll.toUtf8(), id.toUtf8(), QByteArray(json),
              createdAt ? sefta::pg::Param(QByteArray(createdAt)) : sefta::pg::Param()});
}

// Reads the raw JSON past the facade, without date or blob conversion. nullopt means there is no
// row at all; a row that is only marked _deleted still comes back as an object.
std::optional<QJsonObject> stored(const QString &coll, const QString &id)
{
    auto db = sefta::test::Backend::shared().superuser();
    const auto r = db->exec("SELECT data::text FROM public.sefta_documents WHERE path = $1", {(coll + "/" + id).toUtf8()});
    if (r.rows() == 0)
        return std::nullopt;
    return QJsonDocument::fromJson(r.value(0, 0)).object();
}

// Keeps the order of the snapshot, so comparing the result with a list checks sorting as well as
// membership.
QStringList ids(const QuerySnapshot &s)
{
    QStringList out;
    for (const auto &d : s.docs())
        out << d.id();
    return out;
}

} // namespace

// The tests share one signed-in user and one database, and rows stay behind after each test. They
// stay apart by using different sub-collections; the two batch tests that share "readonly" use
// different ids there.
class FacadeTest : public QObject
{
    Q_OBJECT
    DbUser m_user;
    // Bound when the test object is constructed, which is before initTestCase runs.
    SeftaFirestoreCompat &db = SeftaFirestoreCompat::instance();

    // Usable only once initTestCase has filled m_user, because the path is built from that user.
    QString coll(const QString &sub) const { return selftest(m_user, sub); }

private slots:
    // Qt Test runs this first and skips the test functions if it fails. The user has to be
    // inserted before signIn can use it.
    void initTestCase()
    {
        initSharedClient();
        m_user = insertUser(QStringLiteral("facade"));
        signIn(m_user);
    }

    void displayForm()
    {
        // Conversion depends on both key and value. The same text "2024-01-05" becomes a Timestamp
        // under "format" but stays text under "title", and "nope" stays text even under
        // "createdAt". For "bytes", an empty list becomes an empty Blob, while a list holding a
        // text stays a list. Nested maps and maps inside lists are converted too.
        const QVariantMap m = SeftaFieldValues::displayMap(obj(R"({"format":"2024-01-05","title":"2024-01-05","createdAt":"nope",
            "bytes":[],"nested":{"bytes":["x"],"readAt":"2024-03-05T07:08:09Z"},"list":[{"seenAt":"2024-03-05T07:08:09Z"}],"n":5,"f":2.5})"));
        QCOMPARE(m.value("format").typeId(), qMetaTypeId<Timestamp>());
        QCOMPARE(m.value("title").toString(), QStringLiteral("2024-01-05"));
        QCOMPARE(m.value("createdAt").toString(), QStringLiteral("nope"));
        QCOMPARE(m.value("bytes").typeId(), qMetaTypeId<Blob>());
        QVERIFY(m.value("bytes").value<Blob>().bytes().isEmpty());
        const QVariantMap nested = m.value("nested").toMap();
        QCOMPARE(nested.value("bytes").toList(), QVariantList{QStringLiteral("x")});
        QCOMPARE(nested.value("readAt").value<Timestamp>().microsecondsSinceEpoch(), qint64(1709622489000000));
        QCOMPARE(m.value("list").toList().at(0).toMap().value("seenAt").typeId(), qMetaTypeId<Timestamp>());
        QCOMPARE(m.value("n").toLongLong(), 5);
        QCOMPARE(m.value("f").toDouble(), 2.5);
        // Rounds down, not towards zero: -1500 microseconds is -1.5 ms and gives -2, where plain
        // integer division would give -1.
        QCOMPARE(Timestamp::fromMicrosecondsSinceEpoch(-1500).millisecondsSinceEpoch(), qint64(-2));
    }

    // An empty "before" means the document does not exist at the start. The row name also becomes
    // the document id, so names must stay unique.
    void writeOperations_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<int>("how");  // 0 set, 1 set merge, 2 update
        QTest::addColumn<QString>("after");
        QTest::newRow("update creates a missing document") << "" << QVariantMap{{"x", 1}} << 2 << R"({"x":1})";
        QTest::newRow("set replaces") << R"({"y":2})" << QVariantMap{{"x", 1}} << 0 << R"({"x":1})";
        QTest::newRow("set with merge keeps") << R"({"y":2})" << QVariantMap{{"x", 1}} << 1 << R"({"y":2,"x":1})";
        // Deleting "a.b" removes the top-level key spelled with a dot and leaves b inside a alone.
        // Writing a value to "a.b", as in the next row, goes into the nested map instead.
        QTest::newRow("delete removes the literal dotted key")
            << R"({"a.b":1,"a":{"b":2}})" << QVariantMap{{"a.b", QVariant::fromValue(FieldValue::delete_())}} << 2 << R"({"a":{"b":2}})";
        // A text cannot hold a child key, so the text under a gives way to a new map {"b":3}; the
        // unrelated c stays.
        QTest::newRow("dotted key over a text") << R"({"a":"text","c":1})" << QVariantMap{{"a.b", 3}} << 2 << R"({"a":{"b":3},"c":1})";
        // Only the leaf a.y.w is added. Replacing a or y as a whole would lose x or z.
        QTest::newRow("dotted key keeps siblings") << R"({"a":{"x":1,"y":{"z":1}}})" << QVariantMap{{"a.y.w", 2}} << 2
                                                   << R"({"a":{"x":1,"y":{"z":1,"w":2}}})";
        // Microseconds are kept: 1709622489123456 ends in .123456, six digits. Blob bytes are
        // stored as unsigned numbers, so \xff becomes 255 and not -1.
        QTest::newRow("timestamp and blob") << "" << QVariantMap{{"when", QVariant::fromValue(Timestamp::fromMicrosecondsSinceEpoch(1709622489123456))},
                                                                 {"bytes", QVariant::fromValue(Blob::fromBytes("\x01\xff"))}}
                                            << 0 << R"({"when":"2024-03-05T07:08:09.123456Z","bytes":[1,255]})";
        QTest::newRow("delete in a flat merge") << R"({"x":1,"y":2})" << QVariantMap{{"y", QVariant::fromValue(FieldValue::delete_())}, {"z", 3}} << 1
                                                << R"({"x":1,"z":3})";
        // A document marked _deleted counts as missing, so the update starts from nothing: both
        // the old x and the _deleted mark are gone afterwards.
        QTest::newRow("merge over a soft-deleted document") << R"({"x":1,"_deleted":true})" << QVariantMap{{"z", 3}} << 2 << R"({"z":3})";
    }
    void writeOperations()
    {
        QFETCH(QString, before);
        QFETCH(QVariantMap, data);
        QFETCH(int, how);
        QFETCH(QString, after);
        const QString c = coll(QStringLiteral("writes"));
        // "set replaces" becomes the id "set_replaces", which keeps the rows from overwriting one
        // another in the shared collection.
        const QString id = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        if (!before.isEmpty())
            seed(c, id, before.toUtf8());
        const DocumentReference ref = db.collection(c).doc(id);
        if (how == 0)
            await(ref.set(data));
        else if (how == 1)
            await(ref.set(data, SetOptions{true}));
        else
            await(ref.update(data));
        // Compares the whole stored object, so a leftover or added field fails the test just as a
        // wrong value does. Key order does not matter.
        QCOMPARE(stored(c, id), std::optional<QJsonObject>(obj(after.toUtf8())));
    }

    void serverTimestampReadsAsTimestamp()
    {
        const DocumentReference ref = db.collection(coll(QStringLiteral("ts"))).doc(QStringLiteral("t"));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        await(ref.set({{"updatedAt", QVariant::fromValue(FieldValue::serverTimestamp())}, {"note", QVariant::fromValue(FieldValue::serverTimestamp())}}));
        const DocumentSnapshot s = await(ref.get());
        QVERIFY(s.exists());
        const Timestamp t = s["updatedAt"].value<Timestamp>();
        QVERIFY(t.isValid());
        // The 5 ms on either side leave room for rounding and small clock differences.
        QVERIFY(t.millisecondsSinceEpoch() >= before - 5 && t.millisecondsSinceEpoch() <= QDateTime::currentMSecsSinceEpoch() + 5);
        QVERIFY(s["note"].toString().endsWith(QLatin1Char('Z')));  // the same text, but "note" is no date key
        // This key was not written by the set above; reading adds it, already as a Timestamp.
        QCOMPARE(s["_createdAt"].typeId(), qMetaTypeId<Timestamp>());
    }

    // A date that was read as a Timestamp and saved unchanged must keep its original spelling, not
    // just its instant. "2024-01-05" must not turn into a full UTC time, nor may the +03 offset or
    // the .100 fraction be rewritten.
    void datesSurviveReadAndSave()
    {
        const QString c = coll(QStringLiteral("roundtrip"));
        const char *data = R"({"startAt":"2024-01-05","createdAt":"2024-03-05 07:08:09+03","seat":"20240105","readAt":"2024-03-05T07:08:09.100Z"})";
        seed(c, QStringLiteral("r"), data);
        const DocumentReference ref = db.collection(c).doc(QStringLiteral("r"));
        QVariantMap m = *await(ref.get()).data();
        QCOMPARE(m.value("startAt").typeId(), qMetaTypeId<Timestamp>());
        // Reading mixes the store's own keys into the map. They are taken out so that only the
        // document's fields are written back and compared.
        for (const QString &meta : SeftaDocumentStore::metaKeys())
            m.remove(meta);
        await(ref.set(m));
        QCOMPARE(stored(c, QStringLiteral("r")), std::optional<QJsonObject>(obj(data)));
        // A changed date is written in the one stored form.
        await(ref.update({{"startAt", QVariant::fromValue(Timestamp::fromDate(QDateTime(QDate(2024, 2, 1), QTime(0, 0), Qt::UTC)))}}));
        QCOMPARE(stored(c, QStringLiteral("r"))->value("startAt").toString(), QStringLiteral("2024-02-01T00:00:00.000Z"));
    }

    void concurrentUpdatesLoseNothing()
    {
        const DocumentReference ref = db.collection(coll(QStringLiteral("accounts"))).doc(QStringLiteral("student"));
        await(ref.set({{"name", QStringLiteral("طالب")}}));
        // QCoro tasks start running when they are created, so the ten updates overlap before the
        // first one is awaited. An update that wrote back a stale copy of the document would drop
        // another one's paid field.
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < 10; ++i)
            tasks.push_back(ref.update({{QStringLiteral("paid%1").arg(i), i}, {"updatedAt", QVariant::fromValue(FieldValue::serverTimestamp())}}));
        for (auto &t : tasks)
            await(std::move(t));
        // name, updatedAt and paid0 to paid9 make 12 fields.
        QCOMPARE(stored(ref.collectionPath(), ref.id())->size(), 12);
    }

    // kind picks the query built in queries(). The last two kinds check their order there and
    // return early, so their expected list is not used.
    void queries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        // A null filter matches an absent field, a null and an empty text. The ids come in the
        // order of the seeded creation times, not in alphabetical order.
        QTest::newRow("null filter: missing, null or empty") << 0 << QStringList{"missing", "null", "empty"};
        QTest::newRow("null filter with limit: limit after filtering") << 1 << QStringList{"missing", "null"};
        QTest::newRow("false needs the field") << 2 << QStringList{"false"};
        // An empty text is stricter than null: "missing" and "null" drop out. No document has the
        // field "other", so the added null filter excludes nothing.
        QTest::newRow("empty text needs the field, also with a null filter") << 3 << QStringList{"empty"};
        QTest::newRow("__name__") << 4 << QStringList{"num"};
        QTest::newRow("two __name__ filters that differ") << 5 << QStringList{};
        QTest::newRow("two values of one field") << 6 << QStringList{};
        QTest::newRow("the same value twice") << 7 << QStringList{"num"};
        QTest::newRow("number filter and the text 5") << 8 << QStringList{"num"};
        QTest::newRow("order by instants across offsets") << 9 << QStringList{};
        QTest::newRow("order mixed numbers and texts") << 10 << QStringList{};
    }
    void queries()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        const QString c = coll(QStringLiteral("queries"));
        // This function runs once per data row, but the documents are needed only once, so "num"
        // serves as the sign that they exist. The fixed creation days, 1 to 6 January, make the
        // default order predictable.
        if (!stored(c, QStringLiteral("num"))) {
            seed(c, QStringLiteral("missing"), R"({"when":"2024-01-01T10:00:00+03:00"})", "2024-01-01T00:00:00Z");
            seed(c, QStringLiteral("null"), R"({"v":null,"rank":"10"})", "2024-01-02T00:00:00Z");
            seed(c, QStringLiteral("empty"), R"({"v":"","when":"2024-01-01T07:30:00Z"})", "2024-01-03T00:00:00Z");
            seed(c, QStringLiteral("false"), R"({"v":false,"when":"2024-01-01T09:00:00+02:00"})", "2024-01-04T00:00:00Z");
            seed(c, QStringLiteral("num"), R"({"v":5,"rank":9})", "2024-01-05T00:00:00Z");
            seed(c, QStringLiteral("text"), R"({"v":"5","rank":"x"})", "2024-01-06T00:00:00Z");
        }
        const CollectionReference col = db.collection(c);
        Query q = col;
        switch (kind) {
        case 0: q = col.where("v", QVariant()); break;
        case 1: q = col.where("v", QVariant()).limit(2); break;
        case 2: q = col.where("v", false); break;
        // QString() here is a text value without characters, not the null filter that QVariant()
        // stands for.
        case 3: q = col.where("v", QString()).where("other", QVariant()); break;
        case 4: q = col.where("__name__", QStringLiteral("num")); break;
        case 5: q = col.where("__name__", QStringLiteral("num")).where("__name__", QStringLiteral("text")); break;
        case 6: q = col.where("v", 5).where("v", QStringLiteral("5")); break;
        // 5 and 5.0 count as the same value, so the two filters agree. In kind 6 the number 5 and
        // the text "5" conflict, and the result is empty.
        case 7: q = col.where("v", 5).where("v", 5.0); break;
        case 8: q = col.where("v", 5); break;
        default: break;
        }
        if (kind == 10) {
            // rank: 9 (number) and "10", "x" (texts) and missing ones: pairs that are not both numbers compare as texts
            q = col.orderBy("rank");
            QStringList got = ids(await(q.get()));
            // The other three documents have no rank; where they are placed is deliberately left
            // unchecked.
            got.removeIf([](const QString &id) { return id != QLatin1String("num") && id != QLatin1String("null") && id != QLatin1String("text"); });
            QCOMPARE(got, (QStringList{"null", "num", "text"}));  // "10" < "9" < "x" by code units
            return;
        }
        if (kind == 9) {
            // when: 07:00Z (missing, written +03:00), 07:30Z (empty), 07:00Z (false, written +02:00):
            // by the text "2024-01-01T07:30Z" would come last; by the instant it comes first.
            q = col.orderBy("when", true);
            QStringList got = ids(await(q.get()));
            got.removeIf([](const QString &id) { return id != QLatin1String("missing") && id != QLatin1String("empty") && id != QLatin1String("false"); });
            QCOMPARE(got.size(), 3);
            // The other two fall on the same instant, 07:00Z, so their order between themselves is
            // not checked.
            QCOMPARE(got.first(), QStringLiteral("empty"));
            return;
        }
        QCOMPARE(ids(await(q.get())), expected);
        // The count must agree with the documents returned, limits included: kind 1 has three
        // matches but counts 2.
        QCOMPARE(await(q.count().get()).count, qint64(expected.size()));
    }

    // Three rows are seeded, but the one marked _deleted is not counted, hence 2. An unfiltered
    // count is a single HEAD request, whose reply has no body and so transfers no documents; the
    // __name__ filter makes the count use GET.
    void countRequests()
    {
        const QString c = coll(QStringLiteral("count"));
        seed(c, QStringLiteral("a"), "{}");
        seed(c, QStringLiteral("b"), R"({"_deleted":true})");
        seed(c, QStringLiteral("c"), R"({"k":1})");
        RequestLog log;
        QCOMPARE(await(db.collection(c).count().get()).count, 2);
        QCOMPARE(log.count(), 1);
        QCOMPARE(log.methods.first(), QByteArray("HEAD"));
        QCOMPARE(await(db.collection(c).where("__name__", QStringLiteral("c")).count().get()).count, 1);
        QCOMPARE(log.methods.last(), QByteArray("GET"));
    }

    void fromStoreNeedsIdentity()
    {
        // Declared outside the try block so that a call that does not throw leaves it empty and
        // fails the comparison below.
        QString message;
        try {
            QueryDocumentSnapshot::fromStore(obj(R"({"_collectionPath":"x"})"));
        } catch (const SeftaError &e) {
            message = e.message();
            QCOMPARE(e.kind(), SeftaError::Kind::Argument);
        }
        QCOMPARE(message, QStringLiteral("Document identity is required"));
        // The reference is built from _collectionPath and _documentId, and the remaining fields go
        // through the display conversion, so the createdAt text arrives as a Timestamp.
        const QueryDocumentSnapshot s = QueryDocumentSnapshot::fromStore(obj(R"({"_collectionPath":"x","_documentId":"y","createdAt":"2024-01-01"})"));
        QCOMPARE(s.reference(), DocumentReference(QStringLiteral("x"), QStringLiteral("y")));
        QCOMPARE(s.data().value("createdAt").typeId(), qMetaTypeId<Timestamp>());
    }

    void liveSnapshots()
    {
        const QString c = coll(QStringLiteral("live"));
        seed(c, QStringLiteral("d"), R"({"k":1})");
        QList<DocumentSnapshot> docSnaps;
        QList<QuerySnapshot> querySnaps;
        QObject ctx;
        db.collection(c).doc(QStringLiteral("d")).snapshots().listen(&ctx, [&](const DocumentSnapshot &s) { docSnaps << s; });
        db.collection(c).where("k", 1).orderBy("n", true).limit(1).snapshots().listen(&ctx, [&](const QuerySnapshot &s) { querySnaps << s; });
        // Both first snapshots must be in before anything changes, so that what follows is the
        // effect of the later seeds. The calls to last() also need a list that is not empty.
        QVERIFY(waitUntil([&] { return !docSnaps.isEmpty() && !querySnaps.isEmpty(); }));
        QVERIFY(docSnaps.last().exists());
        // Both documents match k = 1, but d has no n. With n descending and a limit of 1, e takes
        // the place of d.
        seed(c, QStringLiteral("e"), R"({"k":1,"n":2})");
        QVERIFY(waitUntil([&] { return ids(querySnaps.last()) == QStringList{"e"}; }));  // sorted and limited locally
        // The row stays in the table with its mark, yet the listener must report the document as
        // no longer existing.
        seed(c, QStringLiteral("d"), R"({"k":1,"_deleted":true})");
        QVERIFY(waitUntil([&] { return !docSnaps.last().exists(); }));

        // Conflicting filters: one empty snapshot.
        QList<QuerySnapshot> none;
        db.collection(c).where("k", 1).where("k", 2).snapshots().listen(&ctx, [&](const QuerySnapshot &s) { none << s; });
        QVERIFY(waitUntil([&] { return !none.isEmpty(); }, 1000));
        QVERIFY(none.first().isEmpty());

        bool online = false, ended = false;
        db.connectionChanges().listen(&ctx, [&](const bool &v) { online = v; }, {}, [&] { ended = true; });
        // Waits for the end of the stream before looking at online, so the value must have been
        // delivered before the stream finished.
        QVERIFY(waitUntil([&] { return ended; }, 1000));
        QVERIFY(online);
    }

    // Many writes in one commit are merged into few requests. The 250 updates need the current
    // documents, which are read in groups of at most 100. "same" needs no read, because its set
    // replaces the whole document and the later update builds on that. One write then carries
    // everything.
    void combinedBatch()
    {
        const QString c = coll(QStringLiteral("batch"));
        WriteBatch b = db.batch();
        for (int i = 0; i < 250; ++i)
            b.update(db.collection(c).doc(QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'))), {{"i", i}});
        const DocumentReference same = db.collection(c).doc(QStringLiteral("same"));
        b.set(same, {{"a", 1}});
        b.update(same, {{"b", 2}});
        // Created just before commit, so it records only the requests that the commit sends.
        RequestLog log;
        await(b.commit());
        QStringList reads;
        int writes = 0;
        for (int i = 0; i < log.count(); ++i) {
            if (log.methods.at(i) == "GET")
                reads << QString::number(QUrlQuery(log.urls.at(i)).queryItemValue(QStringLiteral("document_id"), QUrl::FullyDecoded).count(QLatin1Char(',')) + 1);
            else
                ++writes;
        }
        QCOMPARE(reads, (QStringList{"100", "100", "50"}));
        QCOMPARE(writes, 1);
        QCOMPARE(stored(c, QStringLiteral("same")), std::optional<QJsonObject>(obj(R"({"a":1,"b":2})")));
        QCOMPARE(stored(c, QStringLiteral("m249")), std::optional<QJsonObject>(obj(R"({"i":249})")));
        // Nothing written when the one upsert is refused.
        WriteBatch refused = db.batch();
        refused.set(db.collection(c).doc(QStringLiteral("fresh")), {{"x", 1}});
        // The backend refuses this user's write to "readonly". Both documents go in the same
        // upsert, so the valid one is dropped with it.
        refused.set(db.collection(coll(QStringLiteral("readonly"))).doc(QStringLiteral("nope")), {{"x", 1}});
        QVERIFY_THROWS_EXCEPTION(std::exception, await(refused.commit()));
        QVERIFY(!stored(c, QStringLiteral("fresh")));
        // An empty batch sends nothing.
        RequestLog none;
        await(db.batch().commit());
        QCOMPARE(none.count(), 0);
    }

    // This batch includes a deletion, unlike the combined one. The refused write is queued last,
    // after a replacement, a creation and a deletion, so the undo has one of each to reverse.
    void stepByStepBatchUndo()
    {
        const QString c = coll(QStringLiteral("undo"));
        const QString ro = coll(QStringLiteral("readonly"));
        // The date-only text is there on purpose: the undo must bring back the stored spelling,
        // not a converted date. The set on "kept" would otherwise drop startAt altogether.
        seed(c, QStringLiteral("kept"), R"({"v":1,"startAt":"2024-01-05"})");
        seed(c, QStringLiteral("gone"), R"({"v":2})");
        seed(ro, QStringLiteral("locked"), R"({"v":3})");
        WriteBatch b = db.batch();
        b.set(db.collection(c).doc(QStringLiteral("kept")), {{"v", 10}});
        b.set(db.collection(c).doc(QStringLiteral("new")), {{"v", 20}});
        b.delete_(db.collection(c).doc(QStringLiteral("gone")));
        b.update(db.collection(ro).doc(QStringLiteral("locked")), {{"v", 30}});  // refused
        QVERIFY_THROWS_EXCEPTION(std::exception, await(b.commit()));
        // Every touched document reads as before: written back whole, or deleted again.
        QCOMPARE(stored(c, QStringLiteral("kept")), std::optional<QJsonObject>(obj(R"({"v":1,"startAt":"2024-01-05"})")));
        QCOMPARE(stored(c, QStringLiteral("gone")), std::optional<QJsonObject>(obj(R"({"v":2})")));
        QVERIFY(!stored(c, QStringLiteral("new")));
        QCOMPARE(stored(ro, QStringLiteral("locked")), std::optional<QJsonObject>(obj(R"({"v":3})")));

        // The same kinds of step without a refused write must take lasting effect, on the very
        // documents that the undo restored.
        WriteBatch ok = db.batch();
        ok.update(db.collection(c).doc(QStringLiteral("kept")), {{"w", 1}});
        ok.delete_(db.collection(c).doc(QStringLiteral("gone")));
        await(ok.commit());
        QCOMPARE(stored(c, QStringLiteral("kept"))->value("w").toInt(), 1);
        QVERIFY(!stored(c, QStringLiteral("gone")));
    }

    void docIdsDistinct()
    {
        // Only used to generate ids; nothing is written to this collection.
        const CollectionReference col = db.collection(QStringLiteral("x"));
        const QString a = col.doc().id(), b = col.doc().id();
        QVERIFY(a != b);
        bool okA = false, okB = false;
        // Ids from doc() are numeric texts that grow from one call to the next. They are compared
        // as numbers, and the flags are checked afterwards because a failed conversion yields 0.
        QVERIFY(b.toLongLong(&okB) > a.toLongLong(&okA));
        QVERIFY(okA && okB);
        const DocumentReference added = await(db.collection(coll(QStringLiteral("added"))).add({{"at", QVariant::fromValue(FieldValue::serverTimestamp())}}));
        // add() chooses its own id, which ends in an underscore and the signed-in user's uid.
        QVERIFY(added.id().endsWith(QLatin1Char('_') + m_user.uid));
        QVERIFY(stored(added.collectionPath(), added.id())->value("at").toString().endsWith(QLatin1Char('Z')));
    }
};

QTEST_GUILESS_MAIN(FacadeTest)
#include "test_facade.moc"
