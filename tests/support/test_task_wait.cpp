// Waiting for a task from test code: its result and its error come through as before, and a task that never ends
// fails the wait after its time-out, naming the call, instead of holding the test until CTest stops it.
#include "task_wait.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

namespace {

// A task that waits for a signal nobody sends (a request that never answers).
QCoro::Task<int> taskWaitNeverEnds(QTimer *stopped)
{
    co_await qCoro(stopped, &QTimer::timeout);
    co_return 1;
}

QCoro::Task<QString> taskWaitAnswersLater(int ms, QString answer)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return answer;
}

QCoro::Task<> taskWaitFailsLater(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    throw std::runtime_error("refused");
}

} // namespace

class TestTaskWait : public QObject
{
    Q_OBJECT

private slots:
    void resultAndErrorComeThrough()
    {
        QCOMPARE(apptest::await(taskWaitAnswersLater(20, QStringLiteral("جواب"))), QStringLiteral("جواب"));
        bool raised = false;
        try {
            apptest::await(taskWaitFailsLater(20));
        } catch (const std::runtime_error &e) {
            raised = QByteArray(e.what()) == "refused";
        }
        QVERIFY(raised);
    }

    // A task that never ends fails the wait after its own time-out; the message names this file.
    void neverEndingTaskFailsAfterItsTimeOut()
    {
        QTimer stopped;
        QElapsedTimer clock;
        clock.start();
        QString message;
        try {
            apptest::await(taskWaitNeverEnds(&stopped), 150);
        } catch (const apptest::AwaitTimedOut &e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.contains(QStringLiteral("did not end within 150 ms")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("test_task_wait.cpp")), qPrintable(message));
        QVERIFY(clock.elapsed() >= 140);
        QVERIFY(clock.elapsed() < 10000);
    }

    // A task that ends after its caller gave up leaves its result where nobody reads it, harmlessly.
    void lateEndAfterTheTimeOutIsHarmless()
    {
        bool timedOut = false;
        try {
            apptest::await(taskWaitAnswersLater(200, QStringLiteral("متأخر")), 30);
        } catch (const apptest::AwaitTimedOut &) {
            timedOut = true;
        }
        QVERIFY(timedOut);
        QTest::qWait(400);
        QCOMPARE(apptest::await(taskWaitAnswersLater(10, QStringLiteral("بعده"))), QStringLiteral("بعده"));
    }
};

QTEST_MAIN(TestTaskWait)
#include "test_task_wait.moc"
