// The program's coroutine helpers: a value a coroutine answers from something it does not own stays with its
// owner (g++ 12 moves from it otherwise), and the bounded wait for detached work ends on time, tells whether the
// work ended, hands on its failure however late it comes and never hangs.

#include "app_test_support.h"
#include "core/coro_copy.h"
#include "services/backend/detached_wait.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <stdexcept>

using apptest::await;
using namespace std::chrono_literals;

namespace {

struct Holder {
    QString name = QStringLiteral("الصف الأول");
    QStringList names{QStringLiteral("أ"), QStringLiteral("ب")};
    QCoro::Task<QString> nameCopied() { co_return seftaCopy(name); }
    QCoro::Task<QStringList> namesCopied() { co_return seftaCopy(names); }
};

QCoro::Task<> sleep(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

class TestCoroutineHelpers : public QObject
{
    Q_OBJECT

private slots:
    void copiedValueStaysWithItsOwner()
    {
        Holder h;
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(await(h.nameCopied()), QStringLiteral("الصف الأول"));
            QCOMPARE(await(h.namesCopied()).size(), 2);
        }
        QCOMPARE(h.name, QStringLiteral("الصف الأول"));
        QCOMPARE(h.names.size(), 2);
        // The same through a lambda's capture, called twice.
        const QString grade = QStringLiteral("الثاني");
        auto lambda = [grade]() -> QCoro::Task<QString> { co_return seftaCopy(grade); };
        QCOMPARE(await(lambda()), grade);
        QCOMPARE(await(lambda()), grade);
    }

    void detachedWait_data()
    {
        QTest::addColumn<int>("workMs");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("ends at once") << 0 << 2000 << false << true;
        QTest::newRow("ends within the limit") << 50 << 2000 << false << true;
        QTest::newRow("fails within the limit") << 50 << 2000 << true << true;
        QTest::newRow("fails at once") << 0 << 2000 << true << true;
        QTest::newRow("outlasts the limit") << 800 << 100 << false << false;
        QTest::newRow("fails after the limit") << 800 << 100 << true << false;
    }
    void detachedWait()
    {
        QFETCH(int, workMs);
        QFETCH(int, limitMs);
        QFETCH(bool, throws);
        QFETCH(bool, inTime);
        auto finished = std::make_shared<bool>(false);
        auto failures = std::make_shared<int>(0);
        std::function<QCoro::Task<>()> op = [workMs, throws, finished]() -> QCoro::Task<> {
            if (workMs > 0)
                co_await sleep(std::chrono::milliseconds(workMs));
            *finished = true;
            if (throws)
                throw std::runtime_error("refused");
        };
        std::function<void(std::exception_ptr)> onError = [failures](std::exception_ptr) { ++*failures; };
        QElapsedTimer clock;
        clock.start();
        const bool ended = await(SeftaDetachedWait::within(std::move(op), std::chrono::milliseconds(limitMs), std::move(onError)));
        QCOMPARE(ended, inTime);
        // It never waits past the limit (with room for a busy machine), nor for the whole limit when the work ends.
        QVERIFY2(clock.elapsed() < limitMs + 1500, qPrintable(QString::number(clock.elapsed())));
        if (inTime)
            QVERIFY(clock.elapsed() < workMs + 1500);
        // Work that outlasted the wait still runs to its end, and its failure is still handed on.
        QTRY_VERIFY_WITH_TIMEOUT(*finished, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(*failures, throws ? 1 : 0, 5000);
    }

    void noWorkIsEndedAtOnce()
    {
        QVERIFY(await(SeftaDetachedWait::within({}, 10s)));
    }
};

QTEST_MAIN(TestCoroutineHelpers)
#include "test_coroutine_helpers.moc"
