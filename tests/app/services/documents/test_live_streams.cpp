// Live collection streams over the local backend's realtime feed: one channel and one load for all
// listeners of a key, replay and linger timings, changes of other writers (inserts, soft deletes,
// rows that stop matching, hard deletes), a change that arrives during the first load, the 750 ms
// fallback load when the feed never confirms, single-document streams and a reload after the
// connection was lost.

#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "services/backend/realtime_client.h"
#include "services/documents/collection_stream.h"
#include "services/documents/sefta_document_store.h"
#include "test_backend.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

using namespace apptest;
using Store = SeftaDocumentStore;

namespace {

void sql(const QByteArray &statement, const sefta::pg::Params &params = {})
{
    sefta::test::Backend::shared().superuser()->exec(statement, params);
}

void put(const QString &coll, const QString &id, const char *json)
{
    sql("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb) "
        "ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
        {(coll + "/" + id).toUtf8(), coll.toUtf8(), id.toUtf8(), QByteArray(json)});
}

void drop(const QString &coll, const QString &id)
{
    sql("DELETE FROM public.sefta_documents WHERE path = $1", {(coll + "/" + id).toUtf8()});
}

QStringList idsOf(const QList<QJsonObject> &rows)
{
    QStringList out;
    for (const QJsonObject &r : rows)
        out << r.value(QStringLiteral("_documentId")).toString();
    return out;
}

// Everything one listener received.
struct Recorder {
    QList<QList<QJsonObject>> lists;
    int errors = 0;
    StreamSubscription sub;
    void listen(const LiveStream<QList<QJsonObject>> &s)
    {
        sub = s.listen(nullptr, [this](const QList<QJsonObject> &l) { lists << l; }, [this](const std::exception_ptr &) { ++errors; });
    }
    QStringList last() const { return lists.isEmpty() ? QStringList{QStringLiteral("<none>")} : idsOf(lists.last()); }
};

SeftaStreamFilters withEquals(const char *json)
{
    SeftaStreamFilters f;
    f.equals = QJsonDocument::fromJson(json).object();
    return f;
}

} // namespace

class LiveStreamsTest : public QObject
{
    Q_OBJECT
    DbUser m_user;

private slots:
    void initTestCase()
    {
        initSharedClient();
        m_user = insertUser(QStringLiteral("streams"));
        signIn(m_user);
        // Written before anyone listens, so the feed has long delivered (and dropped) these inserts
        // when changeDuringFirstLoad follows it.
        sql("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT $1 || '/' || lpad(i::text, 5, '0'), $1, lpad(i::text, 5, '0'), jsonb_build_object('v', 0) FROM generate_series(1, 2000) i",
            {selftest(m_user, QStringLiteral("duringload")).toUtf8()});
    }

    void sharedUpstream()
    {
        const QString coll = selftest(m_user, QStringLiteral("share"));
        put(coll, QStringLiteral("s1"), R"({"sectionId":"A"})");
        put(coll, QStringLiteral("s2"), R"({"sectionId":"B"})");
        const auto before = Store::streamStats();
        const quint64 channelsBefore = SeftaBackend::client().realtime().channelCount();
        Recorder first, second;
        first.listen(Store::streamCollection(coll, withEquals(R"({"sectionId":"A"})")));
        QVERIFY(waitUntil([&] { return !first.lists.isEmpty(); }));
        QCOMPARE(first.last(), QStringList{"s1"});
        second.listen(Store::streamCollection(coll, withEquals(R"({"sectionId":"A"})")));
        QVERIFY(waitUntil([&] { return !second.lists.isEmpty(); }, 1000));
        QCOMPARE(second.last(), QStringList{"s1"});
        const auto after = Store::streamStats();
        QCOMPARE(after.upstreams - before.upstreams, 1u);
        QCOMPARE(after.loads - before.loads, 1u);
        QCOMPARE(SeftaBackend::client().realtime().channelCount() - channelsBefore, 1u);
        first.sub.cancel();
        second.sub.cancel();
    }

    void keysIgnoreOrder()
    {
        SeftaStreamFilters a = withEquals(R"({"a":1,"b":2})"), b = withEquals(R"({"b":2,"a":1})");
        a.documentIds = QStringList{QStringLiteral("y"), QStringLiteral("x")};
        b.documentIds = QStringList{QStringLiteral("x"), QStringLiteral("y")};
        QCOMPARE(Store::fullStreamKey(QStringLiteral("c"), a), Store::fullStreamKey(QStringLiteral("c"), b));
        QVERIFY(Store::streamCollection(QStringLiteral("c"), a).sameAs(Store::streamCollection(QStringLiteral("c"), b)));
        SeftaStreamFilters c = a;
        c.equals = withEquals(R"({"a":"1","b":2})").equals;  // the text "1" is another key
        QVERIFY(Store::fullStreamKey(QStringLiteral("c"), a) != Store::fullStreamKey(QStringLiteral("c"), c));
    }

    void lingerTimings_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("newLoads");
        QTest::newRow("back after 300 ms") << 300 << 0;
        QTest::newRow("back after 600 ms") << 600 << 1;
    }
    void lingerTimings()
    {
        QFETCH(int, pauseMs);
        QFETCH(int, newLoads);
        const QString coll = selftest(m_user, QStringLiteral("linger") + QString::number(pauseMs));
        put(coll, QStringLiteral("d"), "{}");
        Recorder r;
        r.listen(Store::streamCollection(coll));
        QVERIFY(waitUntil([&] { return !r.lists.isEmpty(); }));
        r.sub.cancel();
        spin(pauseMs);
        const auto before = Store::streamStats();
        Recorder again;
        again.listen(Store::streamCollection(coll));
        QVERIFY(waitUntil([&] { return !again.lists.isEmpty(); }));
        QCOMPARE(again.last(), QStringList{"d"});
        QCOMPARE(int(Store::streamStats().loads - before.loads), newLoads);
        again.sub.cancel();
    }

    void changesOfOtherWriters()
    {
        const QString coll = selftest(m_user, QStringLiteral("changes"));
        put(coll, QStringLiteral("a"), R"({"k":1})");
        put(coll, QStringLiteral("b"), R"({"k":1})");
        Recorder r;
        r.listen(Store::streamCollection(coll, withEquals(R"({"k":1})")));
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"a", "b"}; }));
        // The feed is joined before the load starts, so changes from now on arrive.
        put(coll, QStringLiteral("c"), R"({"k":1})");
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"a", "b", "c"}; }));
        put(coll, QStringLiteral("a"), R"({"k":1,"_deleted":true})");
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"b", "c"}; }));
        put(coll, QStringLiteral("b"), R"({"k":2})");  // no longer matches
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"c"}; }));
        put(coll, QStringLiteral("t"), R"({"k":"1"})");  // the text "1" is not 1, as in the first load
        drop(coll, QStringLiteral("c"));                 // a hard delete
        QVERIFY(waitUntil([&] { return r.last() == QStringList{}; }));
        const int emissions = int(r.lists.size());
        put(coll, QStringLiteral("u"), R"({"k":3})");  // concerns no listed or matching document
        spin(400);
        QCOMPARE(int(r.lists.size()), emissions);
        put(coll, QStringLiteral("b"), R"({"k":1})");  // matches again, goes to the end
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"b"}; }));
        r.sub.cancel();
    }

    void changeDuringFirstLoad()
    {
        // Three pages to read; the first document changes while the second page is asked for. The
        // change is queued and applied on top of the load: the first list already shows it.
        const QString coll = selftest(m_user, QStringLiteral("duringload"));  // filled at the start, long before
        int pages = 0;
        bool arrived = false;
        SeftaBackend::client().transport().setObserver([&](const HttpCall &c) {
            const QString collection = QUrlQuery(c.url).queryItemValue(QStringLiteral("collection_path"), QUrl::FullyDecoded);
            if (c.method != "GET" || collection != QStringLiteral("eq.") + coll || ++pages != 2)
                return;
            // Hold the second page back until the feed has delivered the change.
            for (SeftaRealtimeChannel *ch : SeftaBackend::client().realtime().channels())
                if (ch->name().endsWith(QLatin1Char(':') + coll))
                    QObject::connect(ch, &SeftaRealtimeChannel::changeReceived, ch, [&] { arrived = true; });
            put(coll, QStringLiteral("00001"), R"({"v":1})");
            QVERIFY(waitUntil([&] { return arrived; }));
        });
        Recorder r;
        r.listen(Store::streamCollection(coll));
        QVERIFY(waitUntil([&] { return !r.lists.isEmpty(); }));
        SeftaBackend::client().transport().setObserver({});
        QCOMPARE(r.lists.first().size(), 2000);
        QCOMPARE(r.lists.first().first().value(QStringLiteral("v")).toInt(), 1);
        r.sub.cancel();
    }

    void fallbackLoadWithoutFeed()
    {
        const QString coll = selftest(m_user, QStringLiteral("fallback"));
        put(coll, QStringLiteral("f"), "{}");
        SeftaRealtimeClient &rt = SeftaBackend::client().realtime();
        rt.setOffline(true);
        QElapsedTimer t;
        t.start();
        Recorder r;
        r.listen(Store::streamCollection(coll));
        QVERIFY(waitUntil([&] { return !r.lists.isEmpty(); }, 5000));
        const qint64 ms = t.elapsed();
        QVERIFY2(ms >= CollectionStreamUpstream::kFallbackLoadMs - 5, qPrintable(QString::number(ms)));
        QVERIFY2(ms < CollectionStreamUpstream::kFallbackLoadMs + 1500, qPrintable(QString::number(ms)));
        QCOMPARE(r.last(), QStringList{"f"});
        rt.setOffline(false);
        r.sub.cancel();
    }

    void singleDocument()
    {
        const QString coll = selftest(m_user, QStringLiteral("single"));
        put(coll, QStringLiteral("one"), R"({"x":1})");
        put(coll, QStringLiteral("two"), R"({"x":2})");
        SeftaStreamFilters f;
        f.documentId = QStringLiteral("one");
        Recorder r;
        r.listen(Store::streamCollection(coll, f));
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"one"}; }));
        put(coll, QStringLiteral("one"), R"({"x":1,"_deleted":true})");
        QVERIFY(waitUntil([&] { return r.last() == QStringList{}; }));
        put(coll, QStringLiteral("one"), R"({"x":5})");
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"one"}; }));
        QCOMPARE(r.lists.last().first().value(QStringLiteral("x")).toInt(), 5);
        r.sub.cancel();
    }

    void reloadAfterReconnect()
    {
        const QString coll = selftest(m_user, QStringLiteral("reconnect"));
        put(coll, QStringLiteral("r1"), "{}");
        Recorder r;
        r.listen(Store::streamCollection(coll));
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"r1"}; }));
        SeftaRealtimeClient &rt = SeftaBackend::client().realtime();
        rt.setOffline(true);
        QVERIFY(waitUntil([&] { return !rt.isConnected(); }));
        put(coll, QStringLiteral("r2"), "{}");  // written while this client hears nothing
        spin(200);
        QCOMPARE(r.last(), QStringList{"r1"});  // the last list stays
        rt.setOffline(false);
        // Connected again, the channel is joined again and its Subscribed status reloads.
        QVERIFY(waitUntil([&] { return r.last() == (QStringList{"r1", "r2"}); }, 15000));
        QCOMPARE(r.errors, 0);
        r.sub.cancel();
    }

    void heartbeatsKeepTheConnection()
    {
        // Heartbeats every 400 ms (five in the two seconds): a client that missed the server's answers
        // would drop the connection at the second one. (At 150 ms a loaded machine answered late.)
        const QString coll = selftest(m_user, QStringLiteral("heartbeat"));
        put(coll, QStringLiteral("h"), "{}");
        SeftaRealtimeClient &rt = SeftaBackend::client().realtime();
        Recorder r;
        r.listen(Store::streamCollection(coll));
        QVERIFY(waitUntil([&] { return r.last() == QStringList{"h"}; }));
        QVERIFY(waitUntil([&] { return rt.isConnected(); }));
        int drops = 0;
        const auto c = connect(&rt, &SeftaRealtimeClient::disconnected, this, [&] { ++drops; });
        rt.setHeartbeatInterval(400);
        spin(2000);
        rt.setHeartbeatInterval(25000);
        disconnect(c);
        QCOMPARE(drops, 0);
        put(coll, QStringLiteral("i"), "{}");
        QVERIFY(waitUntil([&] { return r.last() == (QStringList{"h", "i"}); }));
        r.sub.cancel();
    }

    void failedLoadReachesListeners()
    {
        signOutLocally();  // a signed-out caller may not read the table: the load fails
        Recorder r;
        r.listen(Store::streamCollection(selftest(m_user, QStringLiteral("refused"))));
        QVERIFY(waitUntil([&] { return r.errors > 0; }));
        QVERIFY(r.lists.isEmpty());
        Recorder late;
        late.listen(Store::streamCollection(selftest(m_user, QStringLiteral("refused"))));
        QVERIFY(waitUntil([&] { return late.errors > 0; }, 1000));  // the error is kept for late listeners
        r.sub.cancel();
        late.sub.cancel();
        signIn(m_user);
    }
};

QTEST_GUILESS_MAIN(LiveStreamsTest)
#include "test_live_streams.moc"
