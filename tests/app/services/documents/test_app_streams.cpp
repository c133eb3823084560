// The live stream type and the shared stream pool, against an upstream the test drives by hand.

#include "app_test_support.h"
#include "services/documents/live_stream.h"
#include "services/documents/shared_stream_pool.h"

#include <QElapsedTimer>
#include <QtTest>

using apptest::spin;
using apptest::waitUntil;

namespace {

// An upstream the test feeds: counts how often it was made and whether it still has its listener.
struct FakeUpstreams {
    int made = 0;
    std::shared_ptr<LiveStreamCore<int>> current;
    LiveStream<int> make()
    {
        ++made;
        current = std::make_shared<LiveStreamCore<int>>();
        return LiveStream<int>(current);
    }
    bool live() const { return current && current->hasListeners(); }
};

} // namespace

class AppStreamsTest : public QObject
{
    Q_OBJECT
private slots:
    void oneUpstreamPerKeyAndReplay()
    {
        SharedStreamPool<int> pool;
        FakeUpstreams up;
        auto create = [&up] { return up.make(); };
        const LiveStream<int> a = pool.acquire(QStringLiteral("k"), create);
        const LiveStream<int> b = pool.acquire(QStringLiteral("k"), create);
        QVERIFY(a.sameAs(b));
        QCOMPARE(up.made, 0);  // nothing is made before the first listener

        QList<int> first, second;
        QObject ctx;
        a.listen(&ctx, [&](const int &v) { first << v; });
        QCOMPARE(up.made, 1);
        up.current->add(7);
        QCOMPARE(first, QList<int>{7});

        b.listen(&ctx, [&](const int &v) { second << v; });
        QCOMPARE(up.made, 1);
        QVERIFY(waitUntil([&] { return !second.isEmpty(); }, 1000));
        QCOMPARE(second, QList<int>{7});  // the late listener gets the last value
        up.current->add(8);
        QCOMPARE(first, (QList<int>{7, 8}));
        QCOMPARE(second, (QList<int>{7, 8}));

        // A different key is a different upstream.
        pool.acquire(QStringLiteral("other"), create).listen(&ctx, [](const int &) {});
        QCOMPARE(up.made, 2);
    }

    void lingerKeepsUpstream_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("reused");
        QTest::newRow("back within the linger") << 300 << true;
        QTest::newRow("back after the linger") << 600 << false;
    }
    void lingerKeepsUpstream()
    {
        QFETCH(int, pauseMs);
        QFETCH(bool, reused);
        SharedStreamPool<int> pool(500);
        FakeUpstreams up;
        auto create = [&up] { return up.make(); };
        StreamSubscription s = pool.acquire(QStringLiteral("k"), create).listen(nullptr, [](const int &) {});
        up.current->add(1);
        s.cancel();
        QVERIFY(up.live());  // still there during the linger
        spin(pauseMs);
        QCOMPARE(pool.contains(QStringLiteral("k")), reused);
        QCOMPARE(up.live(), reused);
        QList<int> got;
        StreamSubscription t = pool.acquire(QStringLiteral("k"), create).listen(nullptr, [&](const int &v) { got << v; });
        QCOMPARE(up.made, reused ? 1 : 2);
        spin(20);
        // A reused upstream replays its last value; a fresh one has none yet.
        QCOMPARE(got, reused ? QList<int>{1} : QList<int>{});
        t.cancel();
    }

    void errorsReplayAndEndCloses()
    {
        SharedStreamPool<int> pool;
        FakeUpstreams up;
        const LiveStream<int> s = pool.acquire(QStringLiteral("k"), [&up] { return up.make(); });
        int errors = 0, done = 0;
        s.listen(nullptr, [](const int &) {}, [&](const std::exception_ptr &) { ++errors; }, [&] { ++done; });
        up.current->add(1);
        up.current->addError(std::make_exception_ptr(std::runtime_error("load failed")));
        QCOMPARE(errors, 1);
        QList<int> late;
        int lateErrors = 0;
        s.listen(nullptr, [&](const int &v) { late << v; }, [&](const std::exception_ptr &) { ++lateErrors; });
        QVERIFY(waitUntil([&] { return lateErrors == 1; }, 1000));
        QCOMPARE(late, QList<int>{1});  // the last value stays, the error follows it
        up.current->close();
        QCOMPARE(done, 1);
        QVERIFY(!pool.contains(QStringLiteral("k")));
    }

    void contextEndsSubscription()
    {
        auto core = std::make_shared<LiveStreamCore<int>>();
        LiveStream<int> s(core);
        int seen = 0;
        {
            QObject page;
            s.listen(&page, [&](const int &) { ++seen; });
            core->add(1);
            QCOMPARE(core->listenerCount(), 1);
        }
        QCOMPARE(core->listenerCount(), 0);
        core->add(2);
        QCOMPARE(seen, 1);
    }

    void cancelInsideCallback()
    {
        auto core = std::make_shared<LiveStreamCore<int>>();
        LiveStream<int> s(core);
        QList<int> order;
        StreamSubscription first;
        first = s.listen(nullptr, [&](const int &v) {
            order << v * 10 + 1;
            first.cancel();
        });
        s.listen(nullptr, [&](const int &v) { order << v * 10 + 2; });
        core->add(1);
        core->add(2);
        QCOMPARE(order, (QList<int>{11, 12, 22}));
    }

    void mapSharesItsSource()
    {
        SharedStreamPool<int> pool;
        FakeUpstreams up;
        const LiveStream<QString> mapped =
            pool.acquire(QStringLiteral("k"), [&up] { return up.make(); }).map<QString>([](const int &v) { return QString::number(v * 2); });
        QStringList a, b;
        StreamSubscription sa = mapped.listen(nullptr, [&](const QString &v) { a << v; });
        up.current->add(2);
        StreamSubscription sb = mapped.listen(nullptr, [&](const QString &v) { b << v; });
        QVERIFY(waitUntil([&] { return !b.isEmpty(); }, 1000));
        QCOMPARE(a, QStringList{QStringLiteral("4")});
        QCOMPARE(b, QStringList{QStringLiteral("4")});
        QCOMPARE(up.made, 1);
        sa.cancel();
        sb.cancel();
        QVERIFY(up.live());  // the pool's linger still holds it
        QVERIFY(waitUntil([&] { return !up.live(); }, 2000));
    }
};

QTEST_GUILESS_MAIN(AppStreamsTest)
#include "test_app_streams.moc"
