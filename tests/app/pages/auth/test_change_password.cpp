// The forced password change page: its two rules (checked on the trimmed text, which is what every sign-in uses),
// the trimmed password handed on, one change at a time, and the message when the change fails.

#include "pages/auth/change_password_page.h"
#include "widgets/common/sefta_text_field.h"

#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <stdexcept>

// Drives ChangePasswordPage with callbacks of its own instead of a backend: the second constructor
// argument performs the change, the first is told when it is done. The table test asks
// validationError directly; the others fill both fields, save, and watch the button, the error
// text and the counters.
class TestChangePassword : public QObject
{
    Q_OBJECT

private slots:
    void validation_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        // An empty text means the pair is accepted.
        QTest::addColumn<QString>("error");
        QTest::newRow("7 characters, matching") << "1234567" << "1234567" << ChangePasswordPage::tooShort;
        QTest::newRow("8 characters, different") << "12345678" << "12345679" << ChangePasswordPage::mismatch;
        QTest::newRow("8 characters") << "12345678" << "12345678" << "";
        QTest::newRow("8 spaces are no password") << "        " << "        " << ChangePasswordPage::tooShort;
        // 11 characters as typed, but 7 once trimmed, one short of the 8 needed.
        QTest::newRow("outer spaces do not count") << "  1234567  " << "  1234567  " << ChangePasswordPage::tooShort;
        QTest::newRow("repeat differs only in outer spaces") << "abcdefgh" << " abcdefgh" << "";
        // Six Arabic letters and two digits are exactly 8 code units, the shortest length
        // accepted; in UTF-8 they would be 14 bytes.
        QTest::newRow("UTF-16 code units") << "كلمةسر12" << "كلمةسر12" << "";
    }
    void validation()
    {
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, error);
        QCOMPARE(ChangePasswordPage::validationError(password, repeat), error);
    }

    void saveHandsOnTheTrimmedPasswordOnce()
    {
        QStringList changes;
        int changed = 0;
        // The 100 ms pause keeps the change running while the test looks at the disabled button
        // and saves again. The lambdas hold references to the list and the counter, which are
        // declared before the page and so outlive it.
        ChangePasswordPage page([&] { ++changed; }, [&](QString p) -> QCoro::Task<> {
            changes << p;
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        });
        page.show();
        page.newField()->setText(QStringLiteral(" secret-123 "));
        page.repeatField()->setText(QStringLiteral(" secret-123 "));
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        QVERIFY(!page.saveButton()->isEnabled());
        page.save();  // a second press while the change runs does nothing
        QTRY_COMPARE(changed, 1);
        // Exactly one entry shows that the second save never reached the callback.
        QCOMPARE(changes, QStringList{QStringLiteral("secret-123")});
        QVERIFY(page.saveButton()->isEnabled());
        QVERIFY(page.errorText().isEmpty());
    }

    void invalidInputKeepsTheText()
    {
        int calls = 0;
        ChangePasswordPage page([] {}, [&](QString) -> QCoro::Task<> {
            ++calls;
            co_return;
        });
        page.newField()->setText(QStringLiteral("short"));
        page.repeatField()->setText(QStringLiteral("short"));
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        QCOMPARE(page.errorText(), ChangePasswordPage::tooShort);
        QCOMPARE(page.newField()->text(), QStringLiteral("short"));
        QCOMPARE(calls, 0);
        // Both fields are masked.
        QCOMPARE(page.newField()->input()->echoMode(), QLineEdit::Password);
        QCOMPARE(page.repeatField()->input()->echoMode(), QLineEdit::Password);
    }

    void failedChangeIsShown()
    {
        int changed = 0;
        ChangePasswordPage page([&] { ++changed; }, [](QString) -> QCoro::Task<> {
            throw std::runtime_error("network down");
            // Never reached, but it makes the lambda a coroutine: the exception is then kept in
            // the task and rethrown where that is awaited, instead of leaving the call itself.
            co_return;
        });
        page.newField()->setText(QStringLiteral("abcdefgh"));
        page.repeatField()->setText(QStringLiteral("abcdefgh"));
        QTest::mouseClick(page.saveButton(), Qt::LeftButton);
        QTRY_COMPARE(page.errorText(), ChangePasswordPage::failedPrefix + QStringLiteral("network down"));
        QCOMPARE(changed, 0);
        // A failure must release the button as a success does, or the user could not try again.
        QVERIFY(page.saveButton()->isEnabled());
    }
};

QTEST_MAIN(TestChangePassword)
#include "test_change_password.moc"
