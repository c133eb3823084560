// The system broadcast page against the local backend: an empty text is refused with its message, a declined
// confirmation sends nothing, a confirmed send reaches the server's push outbox exactly once with the broadcast's
// title and data (a second press while it runs is ignored), a refused send is shown with the server's answer and keeps
// the text, typing stops at 500 characters, and the layout holds at three sizes.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "pages/admin_accounts/system_broadcast_page.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Drives a broadcast page with clicks and direct calls, then judges the outcome from the page's
// own widgets, the message bar's history and the push outbox read straight from the database.
// Cases that need the page build their own Shown, so text and message history start fresh, while
// the accounts and the signed-in client from initTestCase() are shared. A send takes two presses:
// the page's button, then a button in the dialog that confirmation() finds. Messages that may
// reach the server end in a unique suffix, so outboxFor() counts only the rows of that case.
SeftaModal *confirmation(QWidget *within)
{
    // A finished modal that is still a child of the window would otherwise pass for an open
    // dialog. Null means none is open, so the same call serves for polling until one appears and
    // for asserting that none did.
    for (SeftaModal *m : within->findChildren<SeftaModal *>())
        if (!m->isFinished() && m->content() && m->content()->objectName() == QLatin1String("ConfirmBroadcastDialog"))
            return m;
    return nullptr;
}

// The broadcasts in the server's outbox that carry this message: (count, title, data of the first).
struct Outbox
{
    // Stays 0 when no row matches, so "nothing was queued" can be compared like any other count.
    qint64 count = 0;
    QString title;
    QJsonObject data;
};

Outbox outboxFor(const QString &message)
{
    auto db = Backend::shared().superuser();
    // The window count puts the total of matching rows on every row, so the first row alone gives
    // the count, title and data. With no match there is no row to read a count from, hence the
    // check below. The message is matched whole: a text stored with extra spaces is not found.
    const auto r = db->exec("SELECT count(*) OVER (), title, data::text FROM sefta_private.push_outbox WHERE broadcast AND message = $1",
                            {message.toUtf8()});
    Outbox out;
    if (r.rows() > 0) {
        out.count = r.text(0, 0).toLongLong();
        out.title = r.text(0, 1);
        out.data = QJsonDocument::fromJson(r.text(0, 2).toUtf8()).object();
    }
    return out;
}

} // namespace

class SystemBroadcastPageTest : public QObject
{
    Q_OBJECT

    Account m_admin;
    // The account the server turns away; only the refused send signs in with it.
    Account m_manager;

    struct Shown
    {
        SeftaAppNavigator navigator;
        SystemBroadcastPage *page = nullptr;
        Shown()
        {
            // Without transitions no page animation runs while a case clicks or looks for a
            // dialog.
            navigator.setTransitionsEnabled(false);
            navigator.resize(1280, 720);
            page = new SystemBroadcastPage;
            navigator.resetTo(page);
            navigator.show();
        }
        // Looks in the history, so a message counts even if the bar no longer shows it. The whole
        // entry must be equal; a part of it does not match.
        bool said(const QString &text) const { return SeftaMessageBar::of(page)->history().contains(text); }
    };

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        m_admin = makeAccount(QStringLiteral("bcast.admin"), {{"role", "superAdmin"}});
        m_manager = makeAccount(QStringLiteral("bcast.mgr"), {{"role", "manager"}});
        apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token});
    }

    void anEmptyTextIsRefusedWithItsMessage()
    {
        Shown s;
        // Spaces and a line break rather than an empty string: the refusal must come from the
        // trimmed text.
        s.page->messageField()->setPlainText(QStringLiteral("   \n  "));
        QTest::mouseClick(s.page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(s.said(SystemBroadcastPage::emptyRefusal));
        // Gives a wrongly opened dialog time to appear; checked at once, its absence would prove
        // little.
        QTest::qWait(200);
        QVERIFY(!confirmation(&s.navigator));
        QVERIFY(!s.page->isSending());
    }

    void aDeclinedConfirmationSendsNothing()
    {
        Shown s;
        const QString text = QStringLiteral("رسالة لن ترسل ") + uniqueSuffix();
        s.page->messageField()->setPlainText(text);
        QTest::mouseClick(s.page->sendButton(), Qt::LeftButton);
        SeftaModal *m = nullptr;
        // The assignment is itself the condition: it is retried until a dialog is found, and m
        // then points to it.
        QTRY_VERIFY((m = confirmation(&s.navigator)));
        QVERIFY(m->content()->findChildren<QLabel *>().size() > 0);
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        // Leaves time for a wrongly started send to reach the outbox before the rows are counted.
        QTest::qWait(300);
        QCOMPARE(s.page->messageField()->toPlainText(), text);
        QVERIFY(!s.page->isSending());
        QCOMPARE(outboxFor(text).count, 0);
    }

    // Sent once with the broadcast's title and data; a second press while the send runs changes nothing.
    void aConfirmedSendReachesTheOutboxOnce()
    {
        Shown s;
        const QString text = QStringLiteral("يرجى تحديث البرنامج ") + uniqueSuffix();
        // The padding must be trimmed before sending, because the outbox is searched for the bare
        // text below and has to hold exactly one such row.
        s.page->messageField()->setPlainText(QStringLiteral("  ") + text + QStringLiteral("\n"));
        QTest::mouseClick(s.page->sendButton(), Qt::LeftButton);
        SeftaModal *m = nullptr;
        QTRY_VERIFY((m = confirmation(&s.navigator)));
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_VERIFY(s.page->isSending());
        QVERIFY(!s.page->sendButton()->isEnabled());
        QCOMPARE(s.page->sendButton()->text(), SystemBroadcastPage::sendingText);
        // The button is disabled by now and swallows clicks, so send() is also called directly to
        // reach the page's own guard against a second send.
        s.page->send();
        QTest::mouseClick(s.page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.said(SystemBroadcastPage::sent), 30000);
        QVERIFY(!confirmation(&s.navigator));
        QVERIFY(s.page->messageField()->toPlainText().isEmpty());
        QVERIFY(s.page->sendButton()->isEnabled());
        QCOMPARE(s.page->sendButton()->text(), SystemBroadcastPage::sendText);
        const Outbox sent = outboxFor(text);
        QCOMPARE(sent.count, 1);
        QCOMPARE(sent.title, QStringLiteral("رسالة من إدارة Sefta"));
        QCOMPARE(sent.data.value(QStringLiteral("type")).toString(), QStringLiteral("systemBroadcast"));
        const QString eventId = sent.data.value(QStringLiteral("eventId")).toString();
        QVERIFY2(eventId.startsWith(QStringLiteral("systemBroadcast_")), qPrintable(eventId));
        bool digits = false;
        // The prefix "systemBroadcast_" is 16 characters long, so mid(16) is what follows it:
        // "systemBroadcast_42" gives 42. toLongLong() sets digits before && reads it, and a tail
        // that is not a number fails.
        QVERIFY(eventId.mid(16).toLongLong(&digits) > 0 && digits);
    }

    // A caller the server refuses: the failure with the server's answer, the text kept, nothing queued.
    void aRefusedSendIsShownAndKeepsTheText()
    {
        apptest::signIn(apptest::DbUser{m_manager.uid, m_manager.email, m_manager.token});
        Shown s;
        const QString text = QStringLiteral("رسالة مرفوضة ") + uniqueSuffix();
        s.page->messageField()->setPlainText(text);
        QTest::mouseClick(s.page->sendButton(), Qt::LeftButton);
        SeftaModal *m = nullptr;
        QTRY_VERIFY((m = confirmation(&s.navigator)));
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        // Waits for any message, so a wrong one fails in the comparisons below with its text shown
        // instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!SeftaMessageBar::of(s.page)->history().isEmpty(), 30000);
        QVERIFY(!s.page->isSending());
        QVERIFY(s.page->sendButton()->isEnabled());
        // Switched back before the remaining comparisons: a failing one returns from the function
        // at once and would leave the manager signed in for the cases that follow.
        apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token});
        const QStringList history = SeftaMessageBar::of(s.page)->history();
        QCOMPARE(history.size(), 1);
        QVERIFY2(history.first().startsWith(SystemBroadcastPage::failedPrefix + QStringLiteral("فشل الإرسال: ")), qPrintable(history.first()));
        // Being longer than the fixed prefix shows that an answer really follows it.
        QVERIFY(history.first().size() > (SystemBroadcastPage::failedPrefix + QStringLiteral("فشل الإرسال: ")).size());
        QCOMPARE(s.page->messageField()->toPlainText(), text);
        QCOMPARE(outboxFor(text).count, 0);
    }

    void typingStopsAtTheLimit()
    {
        Shown s;
        // The text is set in one step, not typed key by key, so the limit has to hold for pasted
        // or assigned text too: 600 characters become 500.
        s.page->messageField()->setPlainText(QString(600, QLatin1Char('a')));
        QCOMPARE(s.page->messageField()->toPlainText().size(), SystemBroadcastPage::maxLength);
        QCOMPARE(s.page->counter()->text(), QStringLiteral("500/500"));
        s.page->messageField()->setPlainText(QStringLiteral("abc"));
        QCOMPARE(s.page->counter()->text(), QStringLiteral("3/500"));
    }

    void pageLayout()
    {
        SeftaLayoutHost host(new SystemBroadcastPage);
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(SystemBroadcastPageTest)
#include "test_system_broadcast_page.moc"
