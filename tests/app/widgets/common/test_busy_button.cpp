// The busy button: disabled with its busy text while the work runs, restored afterwards, the failure on the page's
// message bar; a click while busy starts nothing.
#include "kit_test_support.h"

#include "core/sefta_error.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoro/QCoroSignal>

namespace {

// A gate the work waits on until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool isOpen = false;
    void open()
    {
        isOpen = true;
        emit opened();
    }
signals:
    void opened();
};

} // namespace

class TestBusyButton : public QObject
{
    Q_OBJECT
private slots:
    void restoresAfterTheWork_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("succeeds") << false;
        QTest::newRow("fails") << true;
    }
    void restoresAfterTheWork()
    {
        QFETCH(bool, fails);
        QWidget page;
        page.resize(600, 400);
        auto *button = new SeftaBusyButton(QStringLiteral("حفظ"), &page);
        button->setBusyText(QStringLiteral("جاري الحفظ..."));
        Gate gate;
        int runs = 0;
        button->setWork(&page, [&]() -> QCoro::Task<> {
            ++runs;
            if (!gate.isOpen)
                co_await qCoro(&gate, &Gate::opened);
            if (fails)
                throw SeftaError::state(QStringLiteral("تعذر الحفظ"));
        }, QStringLiteral("خطأ: "));
        QList<bool> finished;
        connect(button, &SeftaBusyButton::finished, this, [&](bool ok) { finished.append(ok); });
        page.show();

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->isBusy());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("جاري الحفظ..."));
        button->click();   // ignored while busy
        QCOMPARE(runs, 1);

        gate.open();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first(), !fails);
        QVERIFY(!button->isBusy());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("حفظ"));
        SeftaMessageBar *bar = SeftaMessageBar::current(&page);
        QCOMPARE(bar != nullptr, fails);
        if (fails)
            QCOMPARE(bar->text(), QStringLiteral("خطأ: تعذر الحفظ"));
    }

    // A button disabled before its work stays disabled after it.
    void disabledStaysDisabled()
    {
        QWidget page;
        auto *button = new SeftaBusyButton(QStringLiteral("تصدير"), &page);
        button->setWork(&page, []() -> QCoro::Task<> { co_return; });
        button->setEnabled(false);
        kittest::Outcome<bool> outcome;
        auto started = kittest::collect(button->run(), outcome);
        QTRY_VERIFY(outcome.done());
        QVERIFY(*outcome.value);
        QVERIFY(!button->isEnabled());
    }

    // The work ends after the page is gone: nothing is touched, nothing crashes.
    void pageClosedWhileBusy()
    {
        auto *page = new QWidget;
        auto *button = new SeftaBusyButton(QStringLiteral("حفظ"), page);
        Gate gate;
        bool ended = false;
        button->setWork(page, [&]() -> QCoro::Task<> {
            co_await qCoro(&gate, &Gate::opened);
            ended = true;
            throw SeftaError::state(QStringLiteral("تعذر"));
        });
        button->click();
        delete page;
        gate.open();
        QTRY_VERIFY(ended);
    }
};

QTEST_MAIN(TestBusyButton)
#include "test_busy_button.moc"
