// The state view: loading, content, empty and error; a failed load shows its message and its retry loads again.
#include "kit_test_support.h"

#include "core/sefta_error.h"
#include "widgets/common/sefta_state_view.h"

#include <QLabel>
#include <QTimer>

#include <QCoro/QCoroSignal>

class TestStateView : public QObject
{
    Q_OBJECT
private slots:
    void failedLoadIsRetried()
    {
        auto *content = new QLabel(QStringLiteral("الطلاب"));
        SeftaStateView view(content);
        view.resize(600, 400);
        view.show();
        int loads = 0;
        SeftaStateView::Work work = [&]() -> QCoro::Task<> {
            ++loads;
            if (loads == 1)
                throw SeftaError::state(QStringLiteral("لا يوجد اتصال"));
            co_return;
        };
        kittest::Outcome<bool> first;
        auto started = kittest::collect(view.load(work, QStringLiteral("تعذر التحميل: ")), first);
        QTRY_VERIFY(first.done());
        QVERIFY(!*first.value);
        QCOMPARE(view.state(), SeftaStateView::State::Error);
        QCOMPARE(view.message(), QStringLiteral("تعذر التحميل: لا يوجد اتصال"));
        QVERIFY(view.retryButton()->isVisible());
        QVERIFY(!content->isVisible());

        view.retryButton()->click();
        QTRY_COMPARE(view.state(), SeftaStateView::State::Content);
        QCOMPARE(loads, 2);
        QVERIFY(content->isVisible());
        QCOMPARE(view.message(), QString());
    }

    // A load that finds nothing shows the empty state, which stays after the load ends; no retry there.
    void emptyStaysAfterTheLoad()
    {
        SeftaStateView view(new QLabel);
        view.show();
        kittest::Outcome<bool> outcome;
        QList<SeftaStateView::State> seen;
        connect(&view, &SeftaStateView::stateChanged, this, [&](SeftaStateView::State s) { seen.append(s); });
        SeftaStateView::Work work = [&]() -> QCoro::Task<> {
            view.showEmpty(QStringLiteral("لا يوجد طلاب"));
            co_return;
        };
        auto started = kittest::collect(view.load(work), outcome);
        QTRY_VERIFY(outcome.done());
        QVERIFY(*outcome.value);
        QCOMPARE(view.state(), SeftaStateView::State::Empty);
        QCOMPARE(view.message(), QStringLiteral("لا يوجد طلاب"));
        QVERIFY(!view.retryButton()->isVisible());
        QCOMPARE(seen, (QList<SeftaStateView::State>{SeftaStateView::State::Loading, SeftaStateView::State::Empty}));
    }

    // An error shown by the page retries through its own handler; without one there is no retry button.
    void errorWithAndWithoutRetry()
    {
        SeftaStateView view;
        view.show();
        view.showError(QStringLiteral("تعذر"));
        QVERIFY(!view.retryButton()->isVisible());
        int retried = 0;
        view.setRetry([&] { ++retried; });
        QVERIFY(view.retryButton()->isVisible());
        view.retryButton()->click();
        QCOMPARE(retried, 1);
        view.showLoading();
        QCOMPARE(view.message(), SeftaStateView::loadingText);
        QVERIFY(!view.retryButton()->isVisible());
    }

    // Two loads overlap (a retry while the first is still out): whichever ends first, the view shows the outcome of
    // the newer one, and the older one's answer is still its own.
    void olderLoadLeavesTheViewToTheNewer_data()
    {
        QTest::addColumn<bool>("olderFails");
        QTest::addColumn<bool>("newerEndsFirst");
        QTest::addColumn<bool>("newerFails");
        QTest::newRow("older fails after the newer succeeded") << true << true << false;
        QTest::newRow("older succeeds after the newer failed") << false << true << true;
        QTest::newRow("older fails while the newer loads") << true << false << false;
        QTest::newRow("older succeeds while the newer loads") << false << false << true;
    }
    void olderLoadLeavesTheViewToTheNewer()
    {
        QFETCH(bool, olderFails);
        QFETCH(bool, newerEndsFirst);
        QFETCH(bool, newerFails);
        SeftaStateView view(new QLabel(QStringLiteral("المحتوى")));
        view.show();
        // Each load waits for its own gate (a single-shot timer the test starts) and then succeeds or fails.
        auto gated = [](QTimer &gate, bool fails, QString reason) -> SeftaStateView::Work {
            return [&gate, fails, reason]() -> QCoro::Task<> {
                co_await qCoro(&gate, &QTimer::timeout);
                if (fails)
                    throw SeftaError::state(reason);
            };
        };
        QTimer olderGate, newerGate;
        olderGate.setSingleShot(true);
        newerGate.setSingleShot(true);
        kittest::Outcome<bool> older, newer;
        auto startedOlder = kittest::collect(view.load(gated(olderGate, olderFails, QStringLiteral("قديم"))), older);
        auto startedNewer = kittest::collect(view.load(gated(newerGate, newerFails, QStringLiteral("جديد"))), newer);
        QCOMPARE(view.state(), SeftaStateView::State::Loading);

        QTimer &first = newerEndsFirst ? newerGate : olderGate;
        QTimer &second = newerEndsFirst ? olderGate : newerGate;
        first.start(0);
        QTRY_VERIFY(newerEndsFirst ? newer.done() : older.done());
        if (!newerEndsFirst)
            QCOMPARE(view.state(), SeftaStateView::State::Loading);   // the older outcome does not end the newer load
        second.start(0);
        QTRY_VERIFY(older.done() && newer.done());

        QCOMPARE(*older.value, !olderFails);
        QCOMPARE(*newer.value, !newerFails);
        QCOMPARE(view.state(), newerFails ? SeftaStateView::State::Error : SeftaStateView::State::Content);
        QCOMPARE(view.message(), newerFails ? QStringLiteral("جديد") : QString());
    }
};

QTEST_MAIN(TestStateView)
#include "test_state_view.moc"
