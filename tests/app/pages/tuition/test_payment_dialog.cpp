// The payment dialog on the offscreen platform: its refusals keep it open with their reason, the texts keep what was
// typed across changes of the method, one accountant is chosen already, and "تسجيل" closes it with the parts.
#include "route_test_support.h"

#include "pages/tuition/payment_dialog.h"
#include "widgets/tuition/payment_amount_field.h"
#include "shell/sefta_modal.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Finds a control below the modal's content by type and object name. It gives null when either
// does not match, and the callers use the result unchecked, so a renamed control crashes the test
// instead of failing a comparison.
template <typename T>
T *in(SeftaModal *modal, const char *name)
{
    return modal->content()->findChild<T *>(QString::fromLatin1(name));
}

// The second accountant has no name, which lets the tests see the fallback text in the list and
// still get the id a2 back.
const QList<TuitionPaymentService::Accountant> two{{QStringLiteral("a1"), QStringLiteral("سعاد")}, {QStringLiteral("a2"), QString()}};

} // namespace

class TestPaymentDialog : public QObject
{
    Q_OBJECT

public:
    // Before the application object is made.
    static void initMain()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void refusalsKeepItOpen()
    {
        auto *root = new QWidget;
        TestNavigator nav(root);
        SeftaModal *modal = TuitionPaymentDialog::open(root, QStringLiteral("مريم"), 250000, {50000, 250000}, two, QDate(2025, 9, 15));
        // Starts with a marker, so a later "open" shows that finished has not been emitted and the
        // dialog is still up.
        QVariant result = QStringLiteral("open");
        connect(modal, &SeftaModal::finished, this, [&](const QVariant &r) { result = r; });
        QCOMPARE(modal->content()->findChild<QLabel *>()->text(), QStringLiteral("تسجيل تسديد مريم"));
        auto *accountant = in<QComboBox>(modal, "accountant");
        // With two accountants none is preselected, which makes the missing accountant the first
        // refusal.
        QCOMPARE(accountant->currentIndex(), -1);
        QCOMPARE(accountant->itemText(1), QStringLiteral("محاسب"));
        auto *error = in<QLabel>(modal, "error");
        QTest::mouseClick(in<QPushButton>(modal, "confirm"), Qt::LeftButton);
        QCOMPARE(error->text(), TuitionPaymentService::chooseAccountant);
        accountant->setCurrentIndex(1);
        in<SeftaPaymentAmountField>(modal, "singleField")->choose(SeftaPaymentAmountField::manualValue);
        // One more than the 250000 given to open(), the smallest amount that is too high.
        in<QLineEdit>(modal, "singleAmount")->setText(QStringLiteral("250001"));
        QTest::mouseClick(in<QPushButton>(modal, "confirm"), Qt::LeftButton);
        QCOMPARE(error->text(), TuitionPaymentService::amountProblem);
        QCOMPARE(result.toString(), QStringLiteral("open"));
        // Mixed and back: the single text is kept.
        auto *method = in<QComboBox>(modal, "paymentMethod");
        // Index 2 is the mixed method, as the "mixed" in the final choice shows. It has its own
        // cash and card fields beside the single one of index 0.
        method->setCurrentIndex(2);
        in<QLineEdit>(modal, "cashAmount")->setText(QStringLiteral("100000"));
        method->setCurrentIndex(0);
        QCOMPARE(in<QLineEdit>(modal, "singleAmount")->text(), QStringLiteral("250001"));
        method->setCurrentIndex(2);
        QCOMPARE(in<QLineEdit>(modal, "cashAmount")->text(), QStringLiteral("100000"));
        in<QDateEdit>(modal, "paymentDay")->setDate(QDate(2025, 9, 1));
        // The 250001 still kept in the single field no longer counts: under the mixed method the
        // parts come from the cash and card fields, here 100000 and an untouched card field that
        // gives 0.
        QTest::mouseClick(in<QPushButton>(modal, "confirm"), Qt::LeftButton);
        // Read without a wait, so finished has to be emitted during the click itself.
        const std::optional<TuitionPaymentChoice> choice = TuitionPaymentDialog::choiceOf(result);
        QVERIFY(choice);
        QCOMPARE(choice->parts.method, QStringLiteral("mixed"));
        QCOMPARE(choice->parts.cash, qint64(100000));
        QCOMPARE(choice->parts.card, qint64(0));
        // The nameless accountant was chosen: the list showed the fallback text, but the choice
        // carries the real id.
        QCOMPARE(choice->accountantId, QStringLiteral("a2"));
        QCOMPARE(choice->day, QDate(2025, 9, 1));
    }

    // In the smallest window the dialog's body scrolls: a refusal shows just under the field it is about and is
    // scrolled into view, not added below the visible part.
    void refusalsShowNextToTheirFieldInView()
    {
        auto *root = new QWidget;
        TestNavigator nav(root, QSize(480, 400));
        SeftaModal *modal = TuitionPaymentDialog::open(root, QStringLiteral("مريم"), 250000, {50000, 250000}, two, QDate(2025, 9, 15));
        // The positions and visible regions below mean nothing until the modal is shown and laid
        // out.
        QTRY_VERIFY(modal->content()->isVisible());
        auto *error = in<QLabel>(modal, "error");
        auto *accountant = in<QComboBox>(modal, "accountant");
        auto *amount = in<QWidget>(modal, "singleField");
        auto *method = in<QComboBox>(modal, "paymentMethod");
        // Measures each widget from the same content widget, so two results can be compared
        // wherever the body is scrolled to.
        auto yOf = [&](QWidget *w) { return w->mapTo(modal->content(), QPoint(0, 0)).y(); };

        QTest::mouseClick(in<QPushButton>(modal, "confirm"), Qt::LeftButton);
        QCOMPARE(error->text(), TuitionPaymentService::chooseAccountant);
        // visibleRegion() leaves out what the parents clip, while isVisible() would also be true
        // for a label scrolled out of sight. It is retried, since layout and scrolling may need a
        // turn of the event loop.
        QTRY_VERIFY(!error->visibleRegion().isEmpty());
        QVERIFY(yOf(error) > yOf(accountant));
        QVERIFY(yOf(error) < yOf(in<QDateEdit>(modal, "paymentDay")));
        // Asks the window for its focus widget, because hasFocus() also needs the window to be
        // active.
        QCOMPARE(accountant->window()->focusWidget(), accountant);

        accountant->setCurrentIndex(1);
        in<SeftaPaymentAmountField>(modal, "singleField")->choose(SeftaPaymentAmountField::manualValue);
        in<QLineEdit>(modal, "singleAmount")->setText(QStringLiteral("250001"));
        QTest::mouseClick(in<QPushButton>(modal, "confirm"), Qt::LeftButton);
        QCOMPARE(error->text(), TuitionPaymentService::amountProblem);
        QTRY_VERIFY(!error->visibleRegion().isEmpty());
        // The same label has moved: it was under the accountant and now sits between the amount
        // and the method.
        QVERIFY(yOf(error) > yOf(amount));
        QVERIFY(yOf(error) < yOf(method));
    }

    void oneAccountantIsChosenAlready()
    {
        auto *root = new QWidget;
        TestNavigator nav(root);
        SeftaModal *modal = TuitionPaymentDialog::open(root, QStringLiteral("علي"), 1000, {1000}, {two.first()}, QDate(2025, 9, 15));
        QVariant result;
        connect(modal, &SeftaModal::finished, this, [&](const QVariant &r) { result = r; });
        // The list is locked because there is nothing to choose, yet the choice must still carry
        // this accountant's id.
        QVERIFY(!in<QComboBox>(modal, "accountant")->isEnabled());
        in<SeftaPaymentAmountField>(modal, "singleField")->choose(QStringLiteral("1000"));
        QTest::mouseClick(in<QPushButton>(modal, "confirm"), Qt::LeftButton);
        const std::optional<TuitionPaymentChoice> choice = TuitionPaymentDialog::choiceOf(result);
        QVERIFY(choice);
        // The method was left at its default, which puts the whole single amount into the cash
        // part.
        QCOMPARE(choice->parts.cash, qint64(1000));
        QCOMPARE(choice->accountantId, QStringLiteral("a1"));
    }

    void cancelGivesNothing()
    {
        auto *root = new QWidget;
        TestNavigator nav(root);
        SeftaModal *modal = TuitionPaymentDialog::open(root, QStringLiteral("علي"), 1000, {}, two, QDate(2025, 9, 15));
        QVariant result = QStringLiteral("open");
        connect(modal, &SeftaModal::finished, this, [&](const QVariant &r) { result = r; });
        QTest::mouseClick(in<QPushButton>(modal, "cancel"), Qt::LeftButton);
        // A cancelled dialog also finishes, so callers must test the optional before reading a
        // choice from it.
        QVERIFY(!TuitionPaymentDialog::choiceOf(result));
    }
};

QTEST_MAIN(TestPaymentDialog)

#include "test_payment_dialog.moc"
