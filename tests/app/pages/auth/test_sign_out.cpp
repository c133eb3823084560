// Signing out: a sign-out that waits (the desktop's keyring asking its own question) says why after two seconds; a
// quick one says nothing; a failed one says why it failed.
#include "route_test_support.h"

#include "core/sefta_error.h"
#include "widgets/common/sefta_sign_out.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QtTest>

namespace {

// The timer lives in the coroutine's own frame, so it survives until the wait ends. It is started
// before co_await because awaiting an idle timer would not wait.
QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Turns the coroutine into a plain result by running the event loop until it ends, for 10 seconds
// at most. False means either that the sign-out failed or that it never finished.
bool runToEnd(QWidget *context, std::function<QCoro::Task<>()> work)
{
    std::optional<bool> ran;
    auto task = [&]() -> QCoro::Task<> { ran = co_await SeftaSignOut::run(context, std::move(work)); };
    auto started = task();
    const bool finished = QTest::qWaitFor([&] { return ran.has_value(); }, 10000);
    return finished && *ran;
}

} // namespace

class TestSignOut : public QObject
{
    Q_OBJECT

private slots:
    void aWaitingSignOutSaysWhy()
    {
        auto *page = new QWidget;
        TestNavigator nav(page);
        // 600 ms past the notice time, so the notice is due while the work still runs.
        QVERIFY(runToEnd(page, [] { return pause(SeftaSignOut::waitNoticeMs + 600); }));
        SeftaMessageBar *bar = SeftaMessageBar::of(page);
        QVERIFY(bar && bar->history().contains(SeftaSignOut::waitingText));
    }

    void aQuickSignOutSaysNothing()
    {
        auto *page = new QWidget;
        TestNavigator nav(page);
        QVERIFY(runToEnd(page, [] { return pause(50); }));
        // Waits past the notice time after the work has ended, so a notice timer left running
        // would show up.
        QTest::qWait(SeftaSignOut::waitNoticeMs + 300);
        SeftaMessageBar *bar = SeftaMessageBar::of(page);
        QVERIFY(!bar || !bar->history().contains(SeftaSignOut::waitingText));
    }

    void aFailedSignOutSaysWhy()
    {
        auto *page = new QWidget;
        TestNavigator nav(page);
        // The pause makes the error arrive after a suspension, not during the first call. run()
        // must turn it into false.
        QVERIFY(!runToEnd(page, []() -> QCoro::Task<> {
            co_await pause(10);
            throw SeftaError::state(QStringLiteral("تعذر الوصول إلى حافظة كلمات المرور"));
        }));
        SeftaMessageBar *bar = SeftaMessageBar::of(page);
        QVERIFY(bar && bar->history().contains(SeftaSignOut::failedText + QStringLiteral("تعذر الوصول إلى حافظة كلمات المرور")));
    }
};

QTEST_MAIN(TestSignOut)
#include "test_sign_out.moc"
