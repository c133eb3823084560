// The forms every area builds on follow their reading order with the Tab key: the account form dialog (text,
// password and choice fields), the one-line prompt, the yes/no question, the sign-in page, the payment dialog with
// an amount typed by hand and the lesson times with a lesson added, at the window's default size and its smallest.
#include "route_test_support.h"
#include "tab_order_check.h"

#include "widgets/admin/admin_form_dialog.h"
#include "pages/auth/login_page.h"
#include "pages/timetables/lesson_organizer_dialog.h"
#include "pages/tuition/payment_dialog.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QComboBox>
#include <QDate>
#include <QtTest>

class TestTabOrderForms : public QObject
{
    Q_OBJECT

private slots:
    // Six forms at two sizes make twelve rows. The size is part of each row's name, so a failure
    // tells at which one the order broke; a form may place its fields differently when it is
    // narrow.
    void forms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(1280, 720), QSize(480, 400)}) {
            const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(QStringLiteral("account form") + at)) << "account" << size;
            QTest::newRow(qPrintable(QStringLiteral("prompt") + at)) << "prompt" << size;
            QTest::newRow(qPrintable(QStringLiteral("question") + at)) << "question" << size;
            QTest::newRow(qPrintable(QStringLiteral("sign-in") + at)) << "sign-in" << size;
            QTest::newRow(qPrintable(QStringLiteral("payment with an amount typed by hand") + at)) << "payment" << size;
            QTest::newRow(qPrintable(QStringLiteral("lesson times with a fourth lesson") + at)) << "lesson times" << size;
        }
    }
    void forms()
    {
        QFETCH(QString, form);
        QFETCH(QSize, size);
        auto *root = new QWidget;
        // Children inherit the direction, so it is set before any form is opened on root.
        root->setLayoutDirection(Qt::RightToLeft);
        TestNavigator nav(root, size);
        // Each branch sets this to the form's own content, or to the page itself for the sign-in,
        // and the check is run on that and not on root.
        QWidget *checked = nullptr;
        if (form == QLatin1String("account")) {
            AdminFormSpec spec;
            spec.title = QStringLiteral("إضافة مستثمر فرعي");
            // Choice, text and password fields stand in one form, so Tab has to pass between
            // different kinds of widget.
            spec.fields = {AdminFormField{QStringLiteral("school"), QStringLiteral("المدرسة"), AdminFormField::Kind::Choice, {},
                                          {QStringLiteral("اختر المدرسة"), QStringLiteral("مدرسة النور")}, 0},
                           AdminFormField{QStringLiteral("name"), QStringLiteral("الاسم")},
                           AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text, {}, {}, 0, true},
                           AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password}};
            checked = AdminFormDialog::open(root, spec)->content();
        } else if (form == QLatin1String("prompt")) {
            SeftaTextPromptSpec spec;
            spec.title = QStringLiteral("إضافة متعهد");
            spec.label = QStringLiteral("اسم المتعهد");
            checked = SeftaTextPrompt::open(root, spec)->content();
        } else if (form == QLatin1String("question")) {
            SeftaConfirmDialogSpec spec{QStringLiteral("تسجيل الخروج"), QStringLiteral("هل تريد تسجيل الخروج من الحساب؟"),
                                        QStringLiteral("إلغاء"), QStringLiteral("خروج")};
            checked = SeftaConfirmDialog::open(root, spec)->content();
        } else if (form == QLatin1String("payment")) {
            // The date is fixed, so the dialog is given the same one on whatever day the test
            // runs.
            checked = TuitionPaymentDialog::open(root, QStringLiteral("زينب علي حسين"), 1500000, {250000},
                                                 {{QStringLiteral("a1"), QStringLiteral("سلمى ناصر")}}, QDate(2026, 12, 18))
                          ->content();
            // The amount is typed by hand: its field shows under the choice.
            auto *amount = checked->findChild<QComboBox *>(QStringLiteral("amountChoice"));
            // Stops the test here if the object name no longer matches, before the pointer is
            // used.
            QVERIFY(amount);
            // Typing by hand is taken to be the last entry: with three entries, index 2. An entry
            // added after it would make this pick the wrong one.
            const int manual = amount->count() - 1;
            amount->setCurrentIndex(manual);
            // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
            // user, so it is emitted here to run what is connected to it.
            emit amount->activated(manual);
        } else if (form == QLatin1String("lesson times")) {
            // open() fills this through its last argument. The count buttons are reached through
            // it, while the check gets the content.
            LessonOrganizerDialog *organizer = nullptr;
            checked = LessonOrganizerDialog::open(root, LessonTimes::defaults(), &organizer)->content();
            // A count chosen makes the lessons again, after the dialog's buttons.
            QTest::mouseClick(organizer->countButton(4), Qt::LeftButton);
        } else {
            // The sign-in is a page and not a dialog, so it is pushed on the navigator instead of
            // being opened over root.
            checked = new LoginPage(LoginPage::Options{});
            nav.navigator.push(checked);
        }
        // Polls until the form is up, since hidden widgets are left out of the order and a check
        // made too early would have nothing to compare.
        QTRY_VERIFY(checked->isVisible());
        // Runs the event loop a little longer, so that layout requests still queued are handled
        // before positions are read.
        QTest::qWait(50);
        // With fewer than two stops there is no step from one field to the next, and an empty
        // problem list would prove nothing.
        QVERIFY(SeftaTabOrder::readingOrder(checked).size() >= 2);
        const QStringList problems = SeftaTabOrder::problems(checked);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTabOrderForms)
#include "test_tab_order_forms.moc"
