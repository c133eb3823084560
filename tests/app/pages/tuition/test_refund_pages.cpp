// The payment history, the refund register, the refunds per school and the refund count on the offscreen platform,
// their streams fed by hand: what each card and line shows, which menus are offered (none on a read-only history or
// on a refunded payment; the kept amount's clearing only where allowed), the states around the lists, the dialogs'
// readings, and the layouts at the three window sizes.

#include "page_layout_check.h"

#include "pages/tuition/payment_actions.h"
#include "pages/tuition/payment_history_page.h"
#include "pages/tuition/refund_registry_page.h"
#include "widgets/tuition/amount_typing.h"
#include "pages/tuition/student_account_card.h"
#include "shell/sefta_modal.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <stdexcept>

using Rows = QList<QJsonObject>;

namespace {

// Three streams the test feeds by hand. The page reads the same shared cores, so a call to add()
// or addError() here reaches the page directly.
struct Streams {
    std::shared_ptr<LiveStreamCore<Rows>> payments = std::make_shared<LiveStreamCore<Rows>>();
    std::shared_ptr<LiveStreamCore<Rows>> deletions = std::make_shared<LiveStreamCore<Rows>>();
    std::shared_ptr<LiveStreamCore<Rows>> refunds = std::make_shared<LiveStreamCore<Rows>>();
    StudentPaymentHistoryPage::Source source()
    {
        // The returned function holds its own shared pointers, so it does not depend on this
        // struct staying alive.
        auto p = payments, d = deletions, r = refunds;
        return [p, d, r](QString collection, QString) {
            // The collection name picks the stream; a name that is neither of the two tested gets
            // the refunds.
            if (collection == QLatin1String("tuition_payments"))
                return LiveStream<Rows>(p);
            if (collection == QLatin1String("tuition_payment_deletions"))
                return LiveStream<Rows>(d);
            return LiveStream<Rows>(r);
        };
    }
};

// One and the same student for every page of the history; only the read-only flag differs.
SeftaTuitionStudentArgs student(bool readOnly = false)
{
    return {QStringLiteral("s1"), QStringLiteral("سارة علي"), QStringLiteral("A"), readOnly, QStringLiteral("owner-1")};
}

// Takes a local time and writes it in UTC, so that a refund set for 09:15 today is read back as
// 09:15 local time in any zone.
QString isoLocal(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// One payment for each case: p1 is refunded in part, p2 in full by two refunds, and p3 not at all.
// p3 is also paid by two methods, 200,000 in cash and 50,000 by card, which the edit dialog's test
// relies on.
Rows historyPayments()
{
    return {{{"_documentId", "p1"}, {"studentId", "s1"}, {"amount", 150000}, {"paymentDate", "2026-03-01T09:00:00.000Z"}},
            {{"_documentId", "p2"}, {"studentId", "s1"}, {"amount", 100000}, {"paymentDate", "2026-02-01T09:00:00.000Z"}},
            {{"_documentId", "p3"}, {"studentId", "s1"}, {"amount", 250000}, {"paymentDate", "2026-01-10T09:00:00.000Z"},
             {"paymentMethod", "mixed"}, {"cashAmount", 200000}, {"cardAmount", 50000}}};
}

// The two refunds of p2 add up to 99,999.995, which is 0.005 short of its 100,000. The card must
// still count it as fully refunded.
Rows historyRefunds()
{
    return {{{"paymentId", "p1"}, {"studentId", "s1"}, {"amount", 50000}, {"refundedAt", "2026-04-01T09:00:00.000Z"}},
            {{"paymentId", "p2"}, {"studentId", "s1"}, {"amount", 60000}, {"refundedAt", "2026-03-02T09:00:00.000Z"}},
            {{"paymentId", "p2"}, {"studentId", "s1"}, {"amount", 39999.995}, {"refundedAt", "2026-03-03T09:00:00.000Z"}}};
}

// The payment named here is not among the payments, so its card is built from the deletion record
// alone. The spaces around the name are there to be trimmed.
Rows historyDeletions()
{
    return {{{"studentId", "s1"}, {"paymentId", "gone"}, {"amount", 70000}, {"originalPaymentDate", "2026-01-05T09:00:00.000Z"},
             {"deletedAt", "2026-03-15T08:30:00.000Z"}, {"deletedByName", " مدير المدرسة "}}};
}

// Dates are counted from today, so the day and year filters give the same result whenever the test
// runs. r1 and r2 are today's refunds of school A, r3 belongs to school B, and r4 lies 400 days
// back, which is always before this year.
Rows registerRefunds()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    return {{{"_documentId", "r1"}, {"schoolId", "A"}, {"studentName", "سارة علي"}, {"schoolName", "مدرسة النور"}, {"receiptNumber", "54321"},
             {"amount", 60000}, {"benefitAmount", 40000}, {"benefitCleared", false}, {"refundedByName", "سعاد"},
             {"refundedAt", isoLocal(QDateTime(today, QTime(9, 15)))}},
            {{"_documentId", "r2"}, {"schoolId", "A"}, {"studentName", "علي حسين"}, {"schoolName", "مدرسة النور"}, {"receiptNumber", "11111"},
             {"amount", 90000}, {"benefitAmount", 0}, {"benefitCleared", true}, {"refundedByName", "أحمد"},
             {"refundedAt", isoLocal(QDateTime(today, QTime(11, 40)))}},
            {{"_documentId", "r3"}, {"schoolId", "B"}, {"amount", 1000}, {"benefitAmount", 10}, {"benefitCleared", false},
             {"refundedAt", isoLocal(QDateTime(today, QTime(10, 0)))}},
            {{"_documentId", "r4"}, {"schoolId", "A"}, {"amount", 5000}, {"benefitAmount", 0}, {"benefitCleared", true},
             {"refundedAt", isoLocal(QDateTime(today.addDays(-400), QTime(10, 0)))}}};
}

// The register's reads fed by hand: every read (one per window) gets its own stream, and rows() sends the rows to
// the newest one.
struct RegisterFeed {
    // cores and windows grow together: entry i of one is the stream opened for entry i of the
    // other.
    QList<std::shared_ptr<LiveStreamCore<Rows>>> cores;
    QList<TuitionCorrectionService::Range> windows;
    RefundPeriodSource source()
    {
        // The function keeps a pointer to this feed, so the feed must outlive the page; the tests
        // declare it first. The school list is ignored, which leaves it to the page to drop the
        // rows of school B.
        return [this](QStringList, TuitionCorrectionService::Range window) {
            cores << std::make_shared<LiveStreamCore<Rows>>();
            windows << window;
            return LiveStream<Rows>(cores.last());
        };
    }
    // Needs a read to have been made already, since last() must not be called on an empty list.
    // The page makes its first read while it is constructed.
    void add(const Rows &rows) { cores.last()->add(rows); }
};

QString cell(QTableView *t, int row, int column)
{
    return t->model()->index(row, column).data().toString();
}

} // namespace

// The widgets are driven directly and their state is read through dynamic properties, object names
// and the pages' own accessors.
class TestRefundPages : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so every page and dialog below is built under the same
    // theme.
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void historyCards()
    {
        Streams s;
        // The page must stay loading until the third stream answers, as cards drawn earlier could
        // show a refunded or deleted payment as a live one.
        StudentPaymentHistoryPage page(student(), s.source());
        QVERIFY(page.isLoading());
        s.payments->add(historyPayments());
        s.deletions->add(historyDeletions());
        QVERIFY(page.isLoading());
        s.refunds->add(historyRefunds());
        QVERIFY(!page.isLoading());
        const QList<QWidget *> cards = page.cards();
        // Three payments and one deletion make four cards; a refund has no card of its own but
        // alters that of its payment.
        QCOMPARE(cards.size(), 4);
        // Newest first: p1 by its refund of April, the deletion of 15 March, p2 by its refunds of March, p3.
        QCOMPARE(cards[0]->property("titleText").toString(), QStringLiteral("150,000 دينار"));
        QCOMPARE(cards[0]->property("tagText").toString(), QStringLiteral("استرجاع جزئي"));
        // The title keeps the full 150,000, while the lines split it: 50,000 given back and
        // 150,000 - 50,000 = 100,000 kept.
        QCOMPARE(cards[0]->property("lines").toStringList(),
                 (QStringList{QStringLiteral("تاريخ التسديد: ") + localDay("2026-03-01T09:00:00.000Z"),
                              QStringLiteral("المبلغ المسترجع: 50,000 دينار"), QStringLiteral("المستفاد من الاسترجاع: 100,000 دينار")}));
        QCOMPARE(cards[0]->property("hasMenu").toBool(), false);
        QCOMPARE(cards[0]->property("struck").toBool(), true);
        QCOMPARE(cards[1]->property("tagText").toString(), QStringLiteral("دفعة محذوفة"));
        QCOMPARE(cards[1]->property("titleText").toString(), QStringLiteral("70,000 دينار"));
        const QStringList deleted = cards[1]->property("lines").toStringList();
        QCOMPARE(deleted.size(), 3);
        // The hour depends on the time zone of the machine, so the comparison stops after the day.
        QVERIFY(deleted[1].startsWith(QStringLiteral("تاريخ الحذف: 2026/03/15 - ")));
        QCOMPARE(deleted[2], QStringLiteral("حذفها: مدير المدرسة"));
        QCOMPARE(cards[2]->property("tagText").toString(), QStringLiteral("دفعة مسترجعة"));
        // A full refund has two lines where the partial one above has three.
        QCOMPARE(cards[2]->property("lines").toStringList().size(), 2);
        QCOMPARE(cards[3]->property("tagText").toString(), QString());
        QCOMPARE(cards[3]->property("hasMenu").toBool(), true);
        QCOMPARE(cards[3]->property("struck").toBool(), false);
        // A deletion arriving later removes the payment from the live ones.
        Rows more = historyDeletions();
        // Each answer is the whole collection, so the earlier deletion is sent again with the new
        // one. The payments stream still holds p3, yet its card must turn into a deletion: the
        // count stays at four, and 1 May puts it on top.
        more.append(QJsonObject{{"studentId", "s1"}, {"paymentId", "p3"}, {"amount", 250000}, {"deletedAt", "2026-05-01T08:00:00.000Z"}});
        s.deletions->add(more);
        QCOMPARE(page.cards().size(), 4);
        QCOMPARE(page.cards()[0]->property("tagText").toString(), QStringLiteral("دفعة محذوفة"));
        // p3 was the one payment that still offered a menu, so with it deleted no card may offer
        // one.
        for (QWidget *c : page.cards())
            QVERIFY(!c->property("hasMenu").toBool());
    }

    void historyRebuildsOnlyTheChangedCard()
    {
        // An edit of one payment builds that card again in its place; the other cards stay the widgets they were.
        Streams s;
        StudentPaymentHistoryPage page(student(), s.source());
        s.payments->add(historyPayments());
        s.deletions->add(historyDeletions());
        s.refunds->add(historyRefunds());
        const QList<QWidget *> before = page.cards();
        QCOMPARE(before.size(), 4);
        Rows edited = historyPayments();
        // Index 2 in the answer is p3, which stands at index 3 on the page because the deletion
        // record comes before it.
        edited[2].insert("amount", 260000);
        s.payments->add(edited);
        const QList<QWidget *> after = page.cards();
        QCOMPARE(after.size(), 4);
        // These compare widget pointers, not contents: an equal card built anew would fail here.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(after[i], before[i]);
        QVERIFY(after[3] != before[3]);
        QCOMPARE(after[3]->property("titleText").toString(), QStringLiteral("260,000 دينار"));
        QCOMPARE(page.state()->rowCount(), 4);
        // The card replaced is hidden at once (and deleted later): four cards show.
        int shown = 0;
        // The page is never shown, so isVisible() would be false for every card. isHidden() tells
        // apart the one hidden explicitly.
        for (QWidget *c : page.findChildren<QWidget *>(QStringLiteral("historyEntry")))
            shown += c->isHidden() ? 0 : 1;
        QCOMPARE(shown, 4);
    }

    void historyStates()
    {
        {
            Streams s;
            StudentPaymentHistoryPage page(student(), s.source());
            // Three empty answers are a loaded history without entries, which has its own text and
            // is not the loading state.
            s.payments->add({});
            s.deletions->add({});
            s.refunds->add({});
            QCOMPARE(page.stateText(), StudentPaymentHistoryPage::emptyText);
        }
        {
            Streams s;
            StudentPaymentHistoryPage page(student(), s.source());
            s.payments->add({});
            // The refunds have not answered yet, so a failure must show its message without
            // waiting for the remaining streams.
            s.deletions->addError(std::make_exception_ptr(std::runtime_error("انقطع الاتصال")));
            QVERIFY(page.stateText().startsWith(QStringLiteral("تعذر تحميل سجل الدفعات المحذوفة: ")));
        }
        {
            // A read-only history offers no menu at all.
            Streams s;
            // With no refunds or deletions all three payments are live, so the read-only flag is
            // the one thing that can take their menus away.
            StudentPaymentHistoryPage page(student(true), s.source());
            s.payments->add(historyPayments());
            s.deletions->add({});
            s.refunds->add({});
            QCOMPARE(page.cards().size(), 3);
            for (QWidget *c : page.cards())
                QVERIFY(!c->property("hasMenu").toBool());
        }
    }

    void historyLayout()
    {
        Streams s;
        // The page is put in its host before the rows arrive, so the cards are laid out inside a
        // window as they are built.
        SeftaLayoutHost host(new StudentPaymentHistoryPage(student(), s.source()));
        s.payments->add(historyPayments());
        s.deletions->add(historyDeletions());
        s.refunds->add(historyRefunds());
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void editDialogOpensWithThePayment()
    {
        Streams s;
        SeftaLayoutHost host(new StudentPaymentHistoryPage(student(), s.source()));
        // p3 is the mixed payment, so the method, cash and card fields all have a value to show.
        const QJsonObject p = historyPayments()[2];
        SeftaModal *modal = TuitionPaymentActions::openEditDialog(host.page(), p);
        QWidget *c = modal->content();
        QCOMPARE(c->findChild<QLineEdit *>("editAmount")->text(), QStringLiteral("250000"));
        QCOMPARE(c->findChild<QComboBox *>("editMethod")->currentData().toString(), QStringLiteral("mixed"));
        QCOMPARE(c->findChild<QLineEdit *>("editCash")->text(), QStringLiteral("200000"));
        QCOMPARE(c->findChild<QLineEdit *>("editCard")->text(), QStringLiteral("50000"));
        // The date field shows the local day of the UTC time stored, so the expected day goes
        // through the same conversion.
        QCOMPARE(c->findChild<QDateEdit *>("editDate")->date(), localDate("2026-01-10T09:00:00.000Z"));
        SEFTA_VERIFY_LAYOUT(c);
        c->findChild<QLineEdit *>("editAmount")->setText(QStringLiteral("200,000"));
        // The first method is cash. The old cash and card parts stay in their fields, and the
        // dialog must accept the answer all the same.
        c->findChild<QComboBox *>("editMethod")->setCurrentIndex(0);
        c->findChild<QPushButton *>("confirm")->click();
        const QVariantMap answer = modal->result().toMap();
        QCOMPARE(answer.value("method").toString(), QStringLiteral("cash"));
        // The amount is returned as typed, comma included, so whoever takes the answer has to
        // parse it.
        QCOMPARE(answer.value("amount").toString(), QStringLiteral("200,000"));
    }

    void refundDialogKeepsItsRule()
    {
        Streams s;
        SeftaLayoutHost host(new StudentPaymentHistoryPage(student(), s.source()));
        SeftaModal *modal = TuitionPaymentActions::openRefundDialog(host.page(), 60000);
        QWidget *c = modal->content();
        QCOMPARE(c->findChild<QLabel *>("refundAvailable")->text(), QStringLiteral("قيمة الدفعة المتاحة: 60,000 د.ع"));
        // With nothing typed yet the whole payment counts as kept.
        QCOMPARE(c->findChild<QLabel *>("refundBenefit")->text(), QStringLiteral("المستفاد من الاسترجاع: 60,000 د.ع"));
        auto *amount = c->findChild<QLineEdit *>("refundAmount");
        amount->setText(QStringLiteral("50,000"));
        QCOMPARE(c->findChild<QLabel *>("refundBenefit")->text(), QStringLiteral("المستفاد من الاسترجاع: 10,000 د.ع"));
        SEFTA_VERIFY_LAYOUT(c);
        // More than available, or nothing: the dialog stays with its message.
        for (const char *typed : {"60001", "", "0"}) {
            amount->setText(QString::fromLatin1(typed));
            c->findChild<QPushButton *>("confirm")->click();
            QVERIFY(!modal->isFinished());
            QCOMPARE(c->findChild<QLabel *>("refundProblem")->text(), QStringLiteral("أدخل مبلغاً أكبر من صفر ولا يتجاوز 60,000 د.ع"));
        }
        // The full amount is the upper limit and still allowed: 60,000 of 60,000.
        amount->setText(QStringLiteral("60000"));
        c->findChild<QPushButton *>("confirm")->click();
        QVERIFY(modal->isFinished());
        QCOMPARE(modal->result().toMap().value("amount").toDouble(), 60000.0);
        // Text that is not a number counts as nothing refunded, so all 60,000 is kept.
        QCOMPARE(TuitionPaymentActions::benefitFor(60000, QStringLiteral("abc")), 60000.0);
        // The kept amount stops at zero: 60,000 - 70,000 does not become -10,000.
        QCOMPARE(TuitionPaymentActions::benefitFor(60000, QStringLiteral("70000")), 0.0);
    }

    // Amounts are grouped in thousands as they are typed, the cursor staying before the same digit; a text that is
    // not a number is left for the dialog's message.
    void amountsAreGroupedAsTyped_data()
    {
        // The cursor is a position in the text, commas counted: typed and cursor go in, shown and
        // cursorAfter are expected back.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("cursorAfter");
        QTest::newRow("short") << "100" << 3 << "100" << 3;
        QTest::newRow("thousands") << "1000" << 4 << "1,000" << 5;
        // The old comma is dropped before grouping: 100,0000 holds seven digits and becomes
        // 1,000,000, with the cursor at its end, 9.
        QTest::newRow("typed on") << "100,0000" << 8 << "1,000,000" << 9;
        // Four digits (1, 0, 0, 5) stand before the cursor in 10,0500. In 100,500 the place after
        // the fourth digit is position 5 again, because the comma has moved from one gap to
        // another, still left of the cursor.
        QTest::newRow("digit inside") << "10,0500" << 5 << "100,500" << 5;
        // With three digits left no comma is needed, so the text gets shorter and the cursor goes
        // from 4 to 3.
        QTest::newRow("a digit deleted") << "1,00" << 4 << "100" << 3;
        // Arabic-Indic digits come back as Latin ones, grouped in the same way.
        QTest::newRow("arabic digits") << QStringLiteral("١٠٠٠٠") << 5 << "10,000" << 6;
        QTest::newRow("cursor at the start") << "25000" << 0 << "25,000" << 0;
        QTest::newRow("not a number") << "12a4" << 4 << "12a4" << 4;
        QTest::newRow("empty") << "" << 0 << "" << 0;
        // A text without a single digit is left as it is, comma included.
        QTest::newRow("commas only") << "," << 1 << "," << 1;
    }

    void amountsAreGroupedAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(int, cursor);
        const SeftaAmountTyping::Regrouped r = SeftaAmountTyping::regroup(typed, cursor);
        // QTEST compares with the named column of the current row, so shown and cursorAfter need
        // no QFETCH.
        QTEST(r.text, "shown");
        QTEST(r.cursor, "cursorAfter");
    }

    void refundAmountIsGroupedAsTyped()
    {
        Streams s;
        SeftaLayoutHost host(new StudentPaymentHistoryPage(student(), s.source()));
        SeftaModal *modal = TuitionPaymentActions::openRefundDialog(host.page(), 500000);
        QWidget *c = modal->content();
        auto *amount = c->findChild<QLineEdit *>("refundAmount");
        amount->setFocus();
        // Looping over a QByteArray leaves out the closing null, which a plain char array would
        // send as a seventh key.
        for (const char digit : QByteArray("100000"))
            QTest::keyClick(amount, digit);
        // Every key regroups the text left by the one before: 1,000 and a 0 give 1,0000, which
        // becomes 10,000, and the last 0 makes it 100,000.
        QCOMPARE(amount->text(), QStringLiteral("100,000"));
        // The comma does not disturb the calculation: 500,000 - 100,000 = 400,000.
        QCOMPARE(c->findChild<QLabel *>("refundBenefit")->text(), QStringLiteral("المستفاد من الاسترجاع: 400,000 د.ع"));
        c->findChild<QPushButton *>("confirm")->click();
        QVERIFY(modal->isFinished());
        QCOMPARE(modal->result().toMap().value("amount").toDouble(), 100000.0);
    }

    void registerShowsTheDay()
    {
        RegisterFeed feed;
        // The page covers school A only and is allowed to clear the kept amount.
        RefundRegistryPage page({"A"}, QStringLiteral("المبالغ المسترجعة للطلاب"), true, feed.source());
        // Before the first answer there is nothing to export, so the register's buttons are off.
        QVERIFY(page.registerButtons().first()->isEnabled() == false);
        feed.add(registerRefunds());
        const QStringList summary = page.summaryLines();
        // r1 and r2 are left: r3 belongs to another school and r4 is too old. Their sums are
        // 60,000 + 90,000 = 150,000 refunded and 40,000 + 0 = 40,000 kept.
        QCOMPARE(summary[1], QStringLiteral("عدد العمليات: 2"));
        QCOMPARE(summary[2], QStringLiteral("المبالغ المسترجعة للطلاب: 150,000 د.ع"));
        QCOMPARE(summary[3], QStringLiteral("المستفاد من الاسترجاع: 40,000 د.ع"));
        QTableView *t = page.table();
        QCOMPARE(t->model()->rowCount(), 2);
        // The newest stands first: r2 of 11:40 is row 0 and r1 of 09:15 is row 1.
        QCOMPARE(cell(t, 0, 1), QStringLiteral("علي حسين"));
        QCOMPARE(cell(t, 1, 4), QStringLiteral("60,000 د.ع"));
        QCOMPARE(cell(t, 1, 5), QStringLiteral("40,000 د.ع"));
        QCOMPARE(page.rowActions(0), (QStringList{"preview", "download", "print"}));
        // r1 still has 40,000 kept and not cleared. r2 has 0 and is marked as cleared, so there is
        // nothing left to clear.
        QCOMPARE(page.rowActions(1), (QStringList{"preview", "download", "print", "deleteBenefit"}));
        // One menu, made for the row asked: its actions in order, the clearing only where the row allows it.
        for (int row : {0, 1}) {
            QMenu *menu = page.rowMenu(row);
            QStringList offered;
            for (QAction *a : menu->actions())
                offered << a->data().toString();
            QCOMPARE(offered, page.rowActions(row));
            // The caller owns the menu it asked for, so each one is deleted before the next is
            // made.
            delete menu;
        }
        for (QPushButton *b : page.registerButtons())
            QVERIFY(b->isEnabled());
        // The year takes last year's refund only when it falls in this year; it is read afresh for its own window.
        page.setYear();
        // The day's window is too narrow for the year, so a second read is opened with a stream of
        // its own.
        QCOMPARE(feed.windows.size(), 2);
        QCOMPARE(feed.windows.last().start, TuitionCorrectionService::yearRange(QDateTime::currentDateTime()).start);
        // The new read has not answered yet, and the page shows neither an error nor the empty
        // text meanwhile.
        QVERIFY(page.stateText().isEmpty());
        feed.add(registerRefunds());
        QCOMPARE(page.shown().rows.size(), 2);
        // An end before the start is refused, and the year chosen before stays in force.
        QVERIFY(!page.setCustom(QDate::currentDate(), QTime(12, 0), QDate::currentDate(), QTime(11, 0)));
        QCOMPARE(page.period(), TuitionCorrectionService::Period::Year);
        // From 10:00 to 12:00 only r2 (11:40) is left: r1 was at 09:15, and r3 at 10:00 is of
        // school B.
        QVERIFY(page.setCustom(QDate::currentDate(), QTime(10, 0), QDate::currentDate(), QTime(12, 0)));
        QCOMPARE(page.shown().rows.size(), 1);
        QCOMPARE(feed.windows.size(), 2);   // within the year read already
        QVERIFY(page.setCustom(QDate::currentDate().addDays(-1), QTime(0, 0), QDate::currentDate().addDays(-1), QTime(23, 59)));
        if (feed.windows.size() == 3)   // the first of January: yesterday lies in last year
            feed.add(registerRefunds());
        // No refund is dated yesterday, so the list is empty and the buttons go off again.
        QCOMPARE(page.stateText(), RefundRegistryPage::emptyText);
        for (QPushButton *b : page.registerButtons())
            QVERIFY(!b->isEnabled());
    }

    void registerWithoutClearing()
    {
        RegisterFeed feed;
        RefundRegistryPage page({"A"}, QStringLiteral("المبالغ المسترجعة - مدرسة النور"), false, feed.source());
        feed.add(registerRefunds());
        // Row 1 is r1, which offers the clearing in the test above; here the page's flag alone
        // withholds it.
        QCOMPARE(page.rowActions(1), (QStringList{"preview", "download", "print"}));
        // The failure comes after rows were shown, and its message must appear all the same.
        feed.cores.last()->addError(std::make_exception_ptr(std::runtime_error("انقطع الاتصال")));
        QVERIFY(page.stateText().startsWith(QStringLiteral("تعذر تحميل سجل الاسترجاعات: ")));
    }

    void registerLayout()
    {
        RegisterFeed feed;
        SeftaLayoutHost host(new RefundRegistryPage({"A"}, QStringLiteral("المبالغ المسترجعة للطلاب"), true, feed.source()));
        // The rows are sent once the page is in its host, so the layout is checked with a filled
        // table.
        feed.add(registerRefunds());
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void refundsPerSchool()
    {
        // Every totals request gets this one core, so one add() reaches each page that has asked.
        auto core = std::make_shared<LiveStreamCore<QJsonValue>>();
        QList<QStringList> totalsAsked;
        QStringList asked;
        auto schools = [&asked](QStringList ids) -> QCoro::Task<Rows> {
            asked = ids;
            // B comes back without a name and the id gone not at all, which gives the page a
            // nameless school and a missing one to handle.
            co_return Rows{{{"_documentId", "A"}, {"name", "مدرسة النور"}}, {{"_documentId", "B"}}};
        };
        // The list is untidy on purpose: a leading space, a repeated id and an empty one. It must
        // be reduced to A, B and gone before the schools are asked for.
        MonitorRefundSchoolsPage page({" A", "B", "A", "", "gone"}, [core, &totalsAsked](QStringList ids) {
            totalsAsked << ids;
            return LiveStream<QJsonValue>(core);
        }, schools);
        // The schools come from a coroutine, so the cards may need a turn of the event loop;
        // QTRY_COMPARE keeps processing events until they are there.
        QTRY_COMPARE(page.cardTexts().size(), 2);
        QCOMPARE(asked, (QStringList{"A", "B", "gone"}));
        // Only the totals of the schools found are asked for, once.
        QCOMPARE(totalsAsked, (QList<QStringList>{{"A", "B"}}));
        // Until the totals answer, a school reads as having no refunds.
        QCOMPARE(page.cardTexts()[0], qMakePair(QStringLiteral("مدرسة النور"), QStringLiteral("لا توجد مبالغ مسترجعة")));
        core->add(QJsonObject{{"A", QJsonObject{{"count", 3}, {"amount", 155000}}}, {"B", QJsonObject{{"count", 1}, {"amount", 1000}}}});
        QCOMPARE(page.cardTexts()[0].second, QStringLiteral("3 عملية • 155,000 د.ع"));
        // Without a name the card falls back to the general word for a school.
        QCOMPARE(page.cardTexts()[1], qMakePair(QStringLiteral("مدرسة"), QStringLiteral("1 عملية • 1,000 د.ع")));
        // Totals that change one school build only that school's card again.
        const QList<QWidget *> before = page.cards();
        // The answer holds both schools again, but the figures of A are the same as before, so the
        // widget of A must be kept.
        core->add(QJsonObject{{"A", QJsonObject{{"count", 3}, {"amount", 155000}}}, {"B", QJsonObject{{"count", 2}, {"amount", 3000}}}});
        QCOMPARE(page.cards().size(), 2);
        QCOMPARE(page.cards()[0], before[0]);
        QVERIFY(page.cards()[1] != before[1]);
        QCOMPARE(page.cardTexts()[1].second, QStringLiteral("2 عملية • 3,000 د.ع"));
        // A school the answer leaves out (outside the caller's reach) shows none; a failed ask shows none.
        core->add(QJsonObject{{"A", QJsonObject{{"count", 4}, {"amount", 160000}}}});
        QCOMPARE(page.cardTexts()[0].second, QStringLiteral("4 عملية • 160,000 د.ع"));
        QCOMPARE(page.cardTexts()[1].second, QStringLiteral("لا توجد مبالغ مسترجعة"));
        core->addError(std::make_exception_ptr(std::runtime_error("انقطع الاتصال")));
        QCOMPARE(page.cardTexts()[0].second, QStringLiteral("لا توجد مبالغ مسترجعة"));
        // Blank ids are dropped, which leaves no school to ask for, so the message is there at
        // once and no source is needed.
        MonitorRefundSchoolsPage none({"", "  "});
        QCOMPARE(none.stateText(), MonitorRefundSchoolsPage::noSchoolsText);
        // Here an id is asked for but no school is found. It ends in the same message, though only
        // after the coroutine has answered.
        MonitorRefundSchoolsPage deleted({"gone"}, [core](QStringList) { return LiveStream<QJsonValue>(core); },
                                         [](QStringList) -> QCoro::Task<Rows> { co_return Rows{}; });
        QTRY_COMPARE(deleted.stateText(), MonitorRefundSchoolsPage::noSchoolsText);
    }

    void refundCount()
    {
        auto core = std::make_shared<LiveStreamCore<QJsonValue>>();
        QList<QPair<int, double>> seen;
        // Declared after the list, so it is destroyed first, while the list the callback writes to
        // still exists.
        QObject owner;
        new RefundCountBadge({"A", " B", "A"}, [&seen](int n, double sum) { seen << qMakePair(n, sum); }, &owner,
                             [core](QStringList) { return LiveStream<QJsonValue>(core); });
        // The callback has already been called with zero, before any answer came, so its receiver
        // never starts without a value.
        QCOMPARE(seen.last(), qMakePair(0, 0.0));
        // The schools' totals together; a school named twice counts once, one the caller does not reach adds nothing.
        core->add(QJsonObject{{"A", QJsonObject{{"count", 3}, {"amount", 155000}}}, {"B", QJsonObject{{"count", 1}, {"amount", 1000}}},
                              {"C", QJsonObject{{"count", 9}, {"amount", 9}}}});
        // 3 + 1 = 4 refunds and 155,000 + 1,000 = 156,000. C was not among the schools asked for,
        // so its figures are left out.
        QCOMPARE(seen.last(), qMakePair(4, 156000.0));
        // An answer that is not an object counts as no totals: the figures go back to zero instead
        // of keeping the old ones.
        core->add(QJsonValue(QStringLiteral("not totals")));
        QCOMPARE(seen.last(), qMakePair(0, 0.0));
        // A proper answer brings the figures back, and B, missing from it, adds nothing.
        core->add(QJsonObject{{"A", QJsonObject{{"count", 3}, {"amount", 155000}}}});
        QCOMPARE(seen.last(), qMakePair(3, 155000.0));
        core->addError(std::make_exception_ptr(std::runtime_error("x")));
        // A failure clears the figures in the same way as an unusable answer.
        QCOMPARE(seen.last(), qMakePair(0, 0.0));
        QCOMPARE(RefundCountBadge::subtitleFor(0, 0), QStringLiteral("لا توجد استرجاعات مسجلة"));
        QCOMPARE(RefundCountBadge::subtitleFor(3, 155000), QStringLiteral("3 عملية • 155,000 د.ع"));
    }

    void cardOffersDeleteAndRestore_data()
    {
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("deletes");
        QTest::addColumn<bool>("restores");
        // A student still waiting for the manager's approval and without a section: the one case
        // here that may be deleted.
        const QJsonObject pending{{"_documentId", "s1"}, {"fullName", "سعيد"}, {"registrationStatus", "pending_manager"},
                                  {"managerApprovalStatus", "pending"}, {"sectionId", ""}};
        // The next two students each change a single field of the pending one, so each shows that
        // this field alone takes the deletion away.
        QJsonObject approved = pending;
        approved.insert("managerApprovalStatus", "approved");
        QJsonObject placed = pending;
        placed.insert("sectionId", "sec-1");
        // A deleted student is offered the restoring instead, never both actions.
        const QJsonObject deleted{{"_documentId", "s2"}, {"fullName", "ليلى"}, {"isDeleted", true}, {"sectionId", "sec-1"}};
        QTest::newRow("pending") << pending << false << true << false;
        QTest::newRow("pending, read only") << pending << true << false << false;
        QTest::newRow("approved") << approved << false << false << false;
        QTest::newRow("placed") << placed << false << false << false;
        QTest::newRow("deleted") << deleted << false << false << true;
        QTest::newRow("deleted, read only") << deleted << true << false << false;
    }

    void cardOffersDeleteAndRestore()
    {
        // This local hides the helper function of the same name, so student means the JSON row
        // here.
        QFETCH(QJsonObject, student);
        QFETCH(bool, readOnly);
        QFETCH(bool, deletes);
        QFETCH(bool, restores);
        StudentAccountCard card(student, readOnly, QStringLiteral("owner-1"));
        QCOMPARE(card.actionLabels().contains(QStringLiteral("حذف الطالب المعلّق")), deletes);
        QCOMPARE(card.actionLabels().contains(QStringLiteral("استعادة للصف")), restores);
        // The payment history is offered in every case, the read-only and deleted ones included,
        // since it only shows.
        QVERIFY(card.actionLabels().contains(QStringLiteral("سجل الدفعات")));
    }

private:
    // The expected day is worked out in the machine's own time zone, as the page does, so the test
    // does not depend on where it runs.
    static QString localDay(const char *iso)
    {
        return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
    }
    static QDate localDate(const char *iso)
    {
        return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toLocalTime().date();
    }
};

// The pages are widgets, so this needs the full application object and not the GUI-less one.
QTEST_MAIN(TestRefundPages)
#include "test_refund_pages.moc"
