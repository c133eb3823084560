// The school accounts page with its students fed by hand: the totals, the empty state, the grade → section → students
// browser in both modes with the memory that outlives a page, the pending section, the account card (read-only and
// refused actions, the discount line), a failing list; the settings form, the preferences card, the amount field; and
// the layouts at 1280x720, 480x400 and 1920x1080.

#include "page_layout_check.h"
#include "core/coro_copy.h"
#include "tuition_screen_data.h"

#include "pages/tuition/payment_schedule_page.h"
#include "widgets/tuition/payment_amount_field.h"
#include "pages/tuition/school_accounts_page.h"
#include "pages/tuition/student_account_card.h"
#include "widgets/tuition/tuition_widgets.h"
#include "sefta_app_routes.h"
#include "shell/sefta_app_navigator.h"
#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_accessibility.h"
#include "widgets/common/sefta_message_bar.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace tuition_screens;
using Rows = QList<QJsonObject>;

namespace {

// Stands in for the backend: a test pushes lists or errors into core, and the page receives them
// through the stream that sources() hands out. The lambda holds its own shared pointer, so the
// core lives as long as either side needs it, and one Fed can serve several pages in turn.
struct Fed {
    std::shared_ptr<LiveStreamCore<Rows>> core = std::make_shared<LiveStreamCore<Rows>>();
    QStringList grades;
    SchoolAccountsPage::Sources sources()
    {
        SchoolAccountsPage::Sources s;
        auto c = core;
        s.students = [c](QString) { return LiveStream<Rows>(c); };
        // The grades are copied here, when sources() is called, so a test must fill them before
        // that; a later change to the field does not reach the page.
        const QStringList g = grades;
        s.grades = [g](QString) -> QCoro::Task<QStringList> { co_return seftaCopy(g); };
        return s;
    }
};

// Sets no view memory, so a page built from these arguments starts without an earlier choice of
// grade or section. Tests that need another start change the returned copy.
SeftaSchoolAccountsArgs noorArgs(bool readOnly = false)
{
    SeftaSchoolAccountsArgs a;
    a.readOnly = readOnly;
    a.schoolId = QStringLiteral("school-noor");
    a.schoolName = QStringLiteral("مدرسة النور الأهلية");
    a.investorKey = QStringLiteral("owner-1");
    a.desktopSchools = schools();
    return a;
}

} // namespace

// Each test builds its own page, card or field and its own feed. What the pages share across tests
// is the last view mode, a program-wide value that init() sets back.
class TestSchoolAccountsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        SeftaAccessibility::install();
        seftaRegisterAllRoutes();
    }
    // Runs before every test and every data row. memoryOutlivesThePage leaves the mode compact,
    // and without this line a later page with no memory would open in the compact view.
    void init() { seftaAccountsLastCompactView() = false; }

    // A choice card's title and subtitle stand beside its icon, at the same edge, in both directions.
    void choiceCardTextBesideItsIcon_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("right to left") << true;
        QTest::newRow("left to right") << false;
    }
    void choiceCardTextBesideItsIcon()
    {
        QFETCH(bool, rtl);
        TuitionChoiceCard card(QColor(0x25, 0x63, 0xEB), SeftaIcon::School, QStringLiteral("النور"), QStringLiteral("حسابات"), {});
        card.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        card.resize(600, 112);
        // grab() draws the card without showing it. It gives device pixels, so the widths compared
        // below hold at a device pixel ratio of 1.
        const QImage image = card.grab().toImage();
        // The dark title ink: its columns' span across the card.
        int first = image.width(), last = -1;
        // Scans every pixel for ink with a gray value under 80. The card's own blue (37, 99, 235)
        // has gray 98 by qGray, so plain blue areas are not taken for the title.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 80) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        // last stays -1 when no dark pixel was found, so this stops the test before the edges are
        // compared with meaningless values.
        QVERIFY(last >= 0);
        const int iconEdge = 16 + 54 + 14;  // the text column starts this far from the icon's edge
        // With a width of 600 and an icon edge of 84, the rightmost ink must fall in 505 to 516
        // from right to left, and the leftmost in 84 to 95 from left to right. The 12 pixels leave
        // room for the blank margin of the first letter.
        if (rtl)
            QVERIFY2(last > image.width() - iconEdge - 12 && last <= image.width() - iconEdge, qPrintable(QString::number(last)));
        else
            QVERIFY2(first >= iconEdge && first < iconEdge + 12, qPrintable(QString::number(first)));
    }

    // A choice card with an action is a button to readers, pressed by their action as by Return; one without is not.
    void choiceCardIsAButtonWhileItHasAnAction()
    {
        int taps = 0;
        TuitionChoiceCard card(QColor(0x25, 0x63, 0xEB), SeftaIcon::School, QStringLiteral("النور"), QStringLiteral("حسابات"),
                               [&taps] { ++taps; });
        // The empty last argument is a card without an action: it keeps its name for readers but
        // must not take the button role.
        TuitionChoiceCard still(QColor(0x25, 0x63, 0xEB), SeftaIcon::School, QStringLiteral("الفجر"), {}, {});
        card.show();
        still.show();
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&card);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("النور"));
        // Presses through the accessibility interface, not by a mouse event, so the count proves
        // that a reader's press reaches the card's own action.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 1);
        QVERIFY(QAccessible::queryAccessibleInterface(&still)->role() != QAccessible::Button);
        QCOMPARE(QAccessible::queryAccessibleInterface(&still)->text(QAccessible::Name), QStringLiteral("الفجر"));
    }

    void totalsAndBrowser()
    {
        Fed fed;
        fed.grades = {"الأول المتوسط", "الثاني المتوسط", "الثالث المتوسط"};
        SchoolAccountsPage page(noorArgs(), fed.sources());
        // No list has been fed yet. hasList() tells "nothing received" apart from "received, but
        // empty", which emptyStates relies on.
        QVERIFY(!page.hasList());
        fed.core->add(schoolStudents());
        QTRY_VERIFY(page.hasList());
        QTRY_VERIFY(page.browserCardTitles().contains(QStringLiteral("الثالث المتوسط")));
        // Six students (the deleted one is no longer counted); the money still counts what the deleted one owed and paid.
        QCOMPARE(page.summaryValues(), (QStringList{"6", "9,000,000", "2,900,000", "6,100,000"}));
        QVERIFY(page.searchButton()->isEnabled());
        QTRY_COMPARE(page.pendingCards().size(), 2);   // the cards come a few at a time after the body
        // The three defined grades keep their order, and the deleted students get a folder of
        // their own after them.
        QCOMPARE(page.browserCardTitles(), (QStringList{"الأول المتوسط", "الثاني المتوسط", "الثالث المتوسط", "طلاب محذوفين"}));
        QCOMPARE(page.browserTitle(), QStringLiteral("اختر الصف"));
        page.setGrade(QStringLiteral("الأول المتوسط"));
        QCOMPARE(page.browserCardTitles(), (QStringList{"الشعبة أ", "الشعبة ب"}));
        QVERIFY(page.addStudentButton());
        page.setSection(QStringLiteral("أ"));
        // Checked before the event loop turns: the section is chosen at once, but its account
        // cards are built later, which is why the next line waits for them.
        QVERIFY(page.buildingCards());
        QTRY_COMPARE(page.accountCards().size(), 2);
        QCOMPARE(page.browserTitle(), QStringLiteral("الأول المتوسط • الشعبة أ"));
        // A section that vanishes shows its grade's level (a defined grade stays, empty); when the students return the
        // section is chosen again.
        fed.core->add(Rows{schoolStudents().at(3)});
        // Read straight after add() with no wait, so a short list has to reach the browser within
        // that call. The title drops from the section to its grade.
        QCOMPARE(page.browserTitle(), QStringLiteral("الأول المتوسط"));
        QVERIFY(page.browserCardTitles().isEmpty());
        QCOMPARE(page.accountCards().size(), 0);
        fed.core->add(schoolStudents());
        // Nothing calls setSection again here; the two cards come back because the page kept the
        // section while it was missing.
        QTRY_COMPARE(page.accountCards().size(), 2);
        // The deleted students are grouped by their previous section and offer no intake.
        page.setGrade(SchoolAccountsModel::deletedGrade);
        // Section ج belongs to the deleted student and was not among the sections of the first
        // grade above.
        QCOMPARE(page.browserCardTitles(), QStringList{"الشعبة ج"});
        QVERIFY(!page.addStudentButton());
    }

    // A whole school's list is put in order on a worker thread: the folder shown is always the latest list's, a
    // failure that comes while an earlier list is being built stays on the screen, and a payment then changes the
    // totals in place.
    void aWholeSchoolsList()
    {
        // Builds count active students of one grade and section, each with a fee of 1000 and the
        // same paid sum, so the expected totals are plain products. The ids repeat from call to
        // call, so the next list updates the same students.
        auto school = [](int count, double paid) {
            Rows rows;
            for (int i = 0; i < count; ++i)
                rows << QJsonObject{{"_documentId", QStringLiteral("st-%1").arg(i)}, {"fullName", QStringLiteral("طالب %1").arg(i)},
                                    {"schoolId", "school-noor"}, {"registrationStatus", "active"}, {"sectionId", "sec-a"},
                                    {"gradeName", "الأول المتوسط"}, {"sectionName", "أ"}, {"tuitionFee", 1000}, {"tuitionPaid", paid}};
            return rows;
        };
        Fed fed;
        fed.grades = {"الأول المتوسط"};
        SchoolAccountsPage page(noorArgs(), fed.sources());
        fed.core->add(school(1500, 100));
        // No event loop turn lies between the two adds, so the first result has not been shown
        // when the second list arrives.
        fed.core->add(school(1500, 200));   // before the first is in order
        QTRY_VERIFY(page.hasList());
        // Leaves time for a late result of the first list. Had it replaced the second, the paid
        // total would read 150,000 (1500 x 100) and not 300,000 (1500 x 200).
        QTest::qWait(50);
        QCOMPARE(page.summaryValues(), (QStringList{"1500", "1,500,000", "300,000", "1,200,000"}));
        QCOMPARE(page.browserCardTitles(), QStringList{"الأول المتوسط"});

        Rows paid = school(1500, 200);
        // One student goes from 200 to 1000, which adds 800: paid becomes 300,800 and remaining
        // 1,199,200.
        paid[7].insert("tuitionPaid", 1000);
        fed.core->add(paid);
        // Compared without a wait: a list that differs just in a payment must change the totals
        // within add() and not go through the slower ordering again.
        QCOMPARE(page.summaryValues(), (QStringList{"1500", "1,500,000", "300,800", "1,199,200"}));

        fed.core->add(school(1600, 200));
        // Sent right behind the list of 1600, while that list is still being put in order. The
        // wait after it gives the worker time to finish, so a late folder would have covered the
        // error by then.
        fed.core->addError(std::make_exception_ptr(SeftaError::state(QStringLiteral("انقطع الاتصال"))));
        QTest::qWait(300);
        QCOMPARE(page.errorLabel()->text(), QStringLiteral("تعذر تحميل الحسابات: انقطع الاتصال"));
        // isVisibleTo asks whether the label would show if the page did; the page itself is never
        // shown here, so isVisible would be false.
        QVERIFY(page.errorLabel()->isVisibleTo(&page));   // not covered by the folder of the list before it
        // The count is still 1500, so the totals of the 1600 list were not taken over after the
        // failure.
        QCOMPARE(page.summaryValues().value(0), QStringLiteral("1500"));
    }

    void memoryOutlivesThePage()
    {
        Fed fed;
        auto first = std::make_unique<SchoolAccountsPage>(noorArgs(), fed.sources());
        fed.core->add(schoolStudents());
        QTRY_VERIFY(first->hasList());
        first->setGrade(QStringLiteral("الأول المتوسط"));
        first->toggleView();
        QVERIFY(first->isCompactView());
        // The mode is written to the program-wide value as soon as it is toggled, not when the
        // page closes.
        QVERIFY(seftaAccountsLastCompactView());
        QCOMPARE(first->gradeList()->currentData().toString(), QStringLiteral("الأول المتوسط"));
        QVERIFY(first->sectionList()->isEnabled());
        QCOMPARE(first->schoolList()->currentData().toString(), QStringLiteral("school-noor"));
        QVERIFY(first->schoolList()->isEnabled());
        // Switching the mode keeps the choices; the next page without a memory starts in the last mode.
        first->toggleView();
        QCOMPARE(first->browserCardTitles(), (QStringList{"الشعبة أ", "الشعبة ب"}));
        first->toggleView();
        // Destroys the first page before the second is made, so what the second one knows cannot
        // come from a living page.
        first.reset();
        SchoolAccountsPage second(noorArgs(), fed.sources());
        QVERIFY(second.isCompactView());
        // Only the mode carries over. The grade chosen on the first page belonged to that page's
        // memory, and these arguments bring none.
        QVERIFY(!second.memory()->selectedGrade);
        // A page without the owner's schools has an empty, disabled school list; a read-only one adds no student.
        SeftaSchoolAccountsArgs plain = noorArgs(true);
        plain.desktopSchools.clear();
        SchoolAccountsPage third(plain, fed.sources());
        fed.core->add(schoolStudents());
        // The third page needs a list before a grade is chosen, so that the missing add button is
        // due to the read-only flag and not to a page still loading.
        QTRY_VERIFY(third.hasList());
        third.setGrade(QStringLiteral("الأول المتوسط"));
        QVERIFY(!third.schoolList()->isEnabled());
        QCOMPARE(third.schoolList()->count(), 0);
        QVERIFY(!third.addStudentButton());
    }

    void emptyStates_data()
    {
        QTest::addColumn<QStringList>("grades");
        QTest::addColumn<bool>("empty");
        // With neither grades nor students there is nothing to browse; one defined grade is enough
        // to show the browser instead of the empty state.
        QTest::newRow("no grades, no students") << QStringList{} << true;
        QTest::newRow("defined grades, no students") << QStringList{"الأول المتوسط"} << false;
    }
    void emptyStates()
    {
        QFETCH(QStringList, grades);
        QFETCH(bool, empty);
        Fed fed;
        fed.grades = grades;
        SchoolAccountsPage page(noorArgs(), fed.sources());
        // Lets pending events run before the list is fed; the second wait below does the same for
        // what the list sets off.
        QTest::qWait(10);
        fed.core->add(Rows{});
        // An empty list is still a list: the page leaves its loading state and shows zeros, not an
        // error.
        QTRY_VERIFY(page.hasList());
        QTest::qWait(10);
        QCOMPARE(page.showsEmptyState(), empty);
        QCOMPARE(page.summaryValues(), (QStringList{"0", "0", "0", "0"}));
        // Search and statement need at least one student, so both stay disabled even when a grade
        // is defined.
        QVERIFY(!page.searchButton()->isEnabled());
        QVERIFY(!page.statementButton()->isEnabled());
        if (!empty) {
            QCOMPARE(page.browserCardTitles(), QStringList{"الأول المتوسط"});
            page.setGrade(QStringLiteral("الأول المتوسط"));
            QVERIFY(page.browserCardTitles().isEmpty());
        }
    }

    void failingList()
    {
        Fed fed;
        SchoolAccountsPage page(noorArgs(), fed.sources());
        // The failure comes before any list. The text is read at once, so the error must be shown
        // within addError(), with the page's prefix before the message.
        fed.core->addError(std::make_exception_ptr(SeftaError::state(QStringLiteral("انقطع الاتصال"))));
        QCOMPARE(page.errorLabel()->text(), QStringLiteral("تعذر تحميل الحسابات: انقطع الاتصال"));
    }

    void cards()
    {
        const Rows rows = schoolStudents();
        // A read-only card offers three actions. This student has paid 0, and the receipt button
        // is there but disabled.
        StudentAccountCard readOnly(rows.at(3), true, {});
        QCOMPARE(readOnly.actionLabels(), (QStringList{"سجل الدفعات", "طباعة وصل PDF", "فتح فايل"}));
        QVERIFY(!readOnly.action(QStringLiteral("طباعة وصل PDF"))->isEnabled());
        QCOMPARE(readOnly.moneyLines(), (QStringList{"القسط: 1,800,000", "المسدّد: 0", "المتبقي: 1,800,000"}));
        StudentAccountCard discounted(rows.at(1), false, {});
        // Whose actions these are, for readers.
        QCOMPARE(discounted.accessibleName(), rows.at(1).value(QStringLiteral("fullName")).toString());
        QVERIFY(!discounted.accessibleName().isEmpty());
        QCOMPARE(discounted.actionLabels().at(3), QStringLiteral("بيانات حساب المنصة"));
        // 150,000 is 10% of a full fee of 1,500,000, which leaves 1,350,000.
        QCOMPARE(discounted.discountLine(), QStringLiteral("الخصم: 10% = 150,000 د.ع • القسط بعد الخصم: 1,350,000 د.ع • خصم أخوة"));
        // With 600,000 paid, the rest is 1,500,000 - 600,000 = 900,000 before the discount and
        // 1,350,000 - 600,000 = 750,000 after it. A card without a discount has three lines, this
        // one four.
        QCOMPARE(discounted.moneyLines(), (QStringList{"القسط بعد الخصم: 1,350,000", "المسدّد: 600,000", "المتبقي قبل الخصم: 900,000",
                                                       "المتبقي بعد الخصم: 750,000"}));
        StudentAccountCard pending(rows.at(4), false, {});
        QVERIFY(pending.showsPendingBanner());
        // The fourth action depends on the student: here it creates the platform account, while
        // the discounted student's card offers the account's data.
        QCOMPARE(pending.actionLabels().at(3), QStringLiteral("إنشاء حساب المنصة"));
        StudentAccountCard returned(rows.at(5), false, {});
        QVERIFY(!returned.showsPendingBanner());
        StudentAccountCard deleted(rows.at(6), false, {});
        QVERIFY(deleted.showsDeletedBanner());
        // A user name of blanks counts as missing and gives the "not available" text.
        QCOMPARE(StudentAccountCard::accountText(QStringLiteral("زينب"), QStringLiteral("  ")), QStringLiteral("الطالب: زينب\n\nاليوزر: غير متوفر"));
    }

    void changingActionsNeedTheAccountsRole()
    {
        // Nobody is signed in: every changing action is refused with the role message and changes nothing.
        SeftaLayoutHost host(new StudentAccountCard(schoolStudents().at(0), false, {}));
        auto *card = qobject_cast<StudentAccountCard *>(host.page());
        card->action(QStringLiteral("تحديد القسط"))->click();
        // The message bar may not exist yet while QTRY_COMPARE polls, so a null bar is read as an
        // empty text.
        QTRY_COMPARE(SeftaMessageBar::current(card) ? SeftaMessageBar::current(card)->text() : QString(),
                     QStringLiteral("تعديل الحسابات متاح لمدير النظام أو المستثمر"));
        // The refusal comes before any dialog: the user is not asked for a fee that could not be
        // saved.
        QVERIFY(!host.navigator()->topModal());
    }

    void amountField_data()
    {
        QTest::addColumn<QList<qint64>>("amounts");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("manualShown");
        QTest::newRow("no fixed amounts") << QList<qint64>{} << "" << "manual" << true;
        QTest::newRow("text of a fixed amount") << QList<qint64>{50000, 100000} << "100000" << "100000" << false;
        QTest::newRow("another text") << QList<qint64>{50000, 100000} << "75000" << "manual" << true;
        // An empty text with fixed amounts means nothing is chosen yet, so the manual field stays
        // hidden. Without fixed amounts, as in the first row, manual entry is the one way in and
        // shows at once.
        QTest::newRow("empty text") << QList<qint64>{50000, 100000} << "" << "" << false;
    }
    void amountField()
    {
        QFETCH(QList<qint64>, amounts);
        QFETCH(QString, text);
        QFETCH(QString, choice);
        QFETCH(bool, manualShown);
        // The line edit holds the amount itself; the field reads its text at the start to find the
        // choice, and writes a chosen amount back into it.
        auto *owned = new QLineEdit;
        owned->setText(text);
        SeftaPaymentAmountField field(owned, amounts, QStringLiteral("المبلغ"), QStringLiteral("المتبقي: 1,000"));
        QCOMPARE(field.choice(), choice);
        QCOMPARE(field.showsManualField(), manualShown);
        // The steps below choose 50000, which the case without fixed amounts does not offer.
        if (amounts.isEmpty())
            return;
        owned->setText(QStringLiteral("12345"));
        field.choose(QStringLiteral("50000"));
        QCOMPARE(owned->text(), QStringLiteral("50000"));
        // Going from a fixed amount to manual entry clears the text, so 50000 is not left behind
        // as if it had been typed.
        field.choose(SeftaPaymentAmountField::manualValue);
        QCOMPARE(owned->text(), QString());
        owned->setText(QStringLiteral("777"));
        // Choosing manual while it is already chosen must keep what was typed.
        field.choose(SeftaPaymentAmountField::manualValue);
        QCOMPARE(owned->text(), QStringLiteral("777"));
        QCOMPARE(field.dropDown()->itemText(0), QStringLiteral("50,000 د.ع"));
    }

    void preferencesCard()
    {
        // Declared before the host because the save lambda holds a reference to it, and the card
        // that keeps the lambda must go first.
        QList<SeftaPaymentPreferences> saved;
        auto load = [](QString) -> QCoro::Task<SeftaFileFeeService::Read> { co_return SeftaFileFeeService::Read{}; };
        auto save = [&saved](QString, SeftaPaymentPreferences p, QJsonObject) -> QCoro::Task<bool> {
            saved << p;
            co_return true;
        };
        SeftaLayoutHost host(new SeftaPaymentPreferencesCard(QStringLiteral("school-noor"), load, save));
        auto *card = qobject_cast<SeftaPaymentPreferencesCard *>(host.page());
        QTRY_VERIFY(!card->isLoading());
        QCOMPARE(card->amounts(), SeftaPaymentPreferences::defaultAmounts());
        // Arabic digits with the Arabic thousands separator are read as 100000, already among the
        // amounts. applyValue() returns the message of a refusal, or nothing when the value was
        // taken.
        card->valueField()->setText(QStringLiteral("١٠٠٬٠٠٠"));
        QCOMPARE(card->applyValue().value_or(QString()), QStringLiteral("هذه القيمة موجودة بالفعل"));
        card->editAmount(1);
        QCOMPARE(card->valueField()->text(), QStringLiteral("100000"));
        QVERIFY(!card->applyValue());  // the edited amount keeps its own value
        card->valueField()->setText(QStringLiteral("0"));
        QCOMPARE(card->applyValue().value_or(QString()), QStringLiteral("أدخل مبلغاً صحيحاً أكبر من صفر"));
        card->valueField()->setText(QStringLiteral("٢٥٠٬٠٠٠"));
        QVERIFY(!card->applyValue());
        QCOMPARE(card->amounts().last(), 250000);
        // Fills the list to its limit of 30. The loop ends by the list's size; i just keeps the
        // values distinct (300000, 300001, ...), as a repeated one would be refused.
        for (int i = 0; card->amounts().size() < 30; ++i) {
            card->valueField()->setText(QString::number(300000 + i));
            QVERIFY(!card->applyValue());
        }
        QVERIFY(!card->applyButton()->isEnabled());
        card->valueField()->setText(QStringLiteral("999"));
        // The limit is kept twice: the button is disabled, and a direct call to applyValue() is
        // refused as well.
        QCOMPARE(card->applyValue().value_or(QString()), QStringLiteral("الحد الأقصى 30 قيمة"));
        card->save();
        QVERIFY(saved.isEmpty());  // the typed value must be applied or cancelled first
        card->cancelEntry();
        // A negative fee stops the save too. The pending entry was cancelled first, so the fee is
        // what holds this one back.
        card->feeField()->setText(QStringLiteral("-5"));
        card->save();
        QVERIFY(saved.isEmpty());
        // The thousands comma is accepted: "60,000" is saved as 60000.
        card->feeField()->setText(QStringLiteral("60,000"));
        card->save();
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(saved.first().fileOpeningFee, 60000);
        QCOMPARE(saved.first().fixedPaymentAmounts.size(), 30);
    }

    // A save refused because another person changed the values since the card read them keeps what was typed, says
    // so in the band, and judges the next save against the values read again; a save that went through is the base
    // of the next one.
    void preferencesCardOnAnOldCopy()
    {
        QList<QJsonObject> readsSent;
        int loads = 0;
        auto load = [&loads](QString) -> QCoro::Task<SeftaFileFeeService::Read> {
            SeftaFileFeeService::Read read;
            // The first read gives 50000 and later ones 70000, as if another person had saved in
            // between. loads is raised after this line, so it is still 0 on the first read.
            read.stored = QJsonObject{{QStringLiteral("fileOpeningFee"), loads == 0 ? 50000 : 70000}};
            read.preferences = SeftaPaymentPreferences::fromMap(read.stored);
            ++loads;
            co_return read;
        };
        bool refuse = true;
        auto save = [&readsSent, &refuse](QString, SeftaPaymentPreferences, QJsonObject stored) -> QCoro::Task<bool> {
            // Recorded before the throw, so a refused save is counted as well and its base can be
            // checked.
            readsSent << stored;
            if (refuse)
                throw BackendError(409, QStringLiteral("40001"), QStringLiteral("تغيّرت قيم الدفع منذ فتحها، أعد التحميل"));
            co_return true;
        };
        SeftaLayoutHost host(new SeftaPaymentPreferencesCard(QStringLiteral("school-noor"), load, save));
        auto *card = qobject_cast<SeftaPaymentPreferencesCard *>(host.page());
        QTRY_VERIFY(!card->isLoading());
        QVERIFY(card->staleNotice()->isHidden());
        card->feeField()->setText(QStringLiteral("60000"));
        card->save();
        QTRY_COMPARE(readsSent.size(), 1);
        QCOMPARE(readsSent.first().value(QStringLiteral("fileOpeningFee")).toInt(), 50000);
        QTRY_VERIFY(!card->staleNotice()->isHidden());
        QCOMPARE(card->staleNotice()->text(), QStringLiteral("تغيّرت قيم الدفع منذ فتحها، أعد التحميل"));
        // The refused 60000 stays in the field until the reload button is pressed; the reload then
        // replaces it with the stored 70000.
        QCOMPARE(card->feeField()->text(), QStringLiteral("60000"));
        card->staleNotice()->reloadButton()->click();
        QTRY_COMPARE(loads, 2);
        QTRY_VERIFY(card->staleNotice()->isHidden());
        QCOMPARE(card->feeField()->text(), QStringLiteral("70000"));
        refuse = false;
        card->feeField()->setText(QStringLiteral("80000"));
        card->save();
        QTRY_COMPARE(readsSent.size(), 2);
        QCOMPARE(readsSent.last().value(QStringLiteral("fileOpeningFee")).toInt(), 70000);
        // Waits for the second save to finish, so that the third starts from its result.
        QTRY_VERIFY(card->saveButton()->isEnabled());
        card->feeField()->setText(QStringLiteral("90000"));
        card->save();
        QTRY_COMPARE(readsSent.size(), 3);
        // Reading again would have given 70000, so 80000 shows that the card took its own saved
        // value as the new base.
        QCOMPARE(readsSent.last().value(QStringLiteral("fileOpeningFee")).toInt(), 80000);
    }

    void settingsForm()
    {
        SeftaPaymentSchedulePage::Sources sources;
        sources.schedule = [](QString) -> QCoro::Task<QJsonObject> { co_return schedule(); };
        sources.grades = [](QString) -> QCoro::Task<QList<QJsonObject>> { co_return gradeDocuments(); };
        sources.preferences = [](QString) -> QCoro::Task<SeftaFileFeeService::Read> { co_return SeftaFileFeeService::Read{}; };
        SeftaLayoutHost host(new SeftaPaymentSchedulePage(schools(), sources));
        auto *page = qobject_cast<SeftaPaymentSchedulePage *>(host.page());
        SEFTA_VERIFY_LAYOUT(page);
        page->chooseSchool(QStringLiteral("school-noor"));
        QTRY_VERIFY(!page->isLoading());
        // The accountant field is null until the form is built, so it is waited for before it is
        // used.
        QTRY_VERIFY(page->accountantField());
        QCOMPARE(page->accountantField()->text(), QStringLiteral("محمد عبد الله"));
        QCOMPARE(page->gradeNames(), (QStringList{"الأول المتوسط", "الثاني المتوسط", "الثالث المتوسط"}));
        QCOMPARE(page->feeField(QStringLiteral("الأول المتوسط"))->text(), QStringLiteral("1500000"));
        // A grade without a fee shows an empty field, not a 0.
        QCOMPARE(page->feeField(QStringLiteral("الثالث المتوسط"))->text(), QString());
        QCOMPARE(page->dates().size(), 2);
        page->addDate(QDate(2026, 2, 1));
        // The same day twice is kept twice: 2 dates become 4. The new date stands at index 1, not
        // at the end, and its time is noon.
        page->addDate(QDate(2026, 2, 1));
        QCOMPARE(page->dates().size(), 4);
        QCOMPARE(page->dates().at(1).date(), QDate(2026, 2, 1));
        QCOMPARE(page->dates().at(1).time(), QTime(12, 0));
        page->removeDate(0);
        QCOMPARE(page->dates().size(), 3);
        // Blanks do not count as a name, so the save stops with a message that asks for the
        // accountant.
        page->accountantField()->setText(QStringLiteral("   "));
        page->save();
        QTRY_COMPARE(SeftaMessageBar::current(page) ? SeftaMessageBar::current(page)->text() : QString(),
                     QStringLiteral("اكتب اسم المحاسب المسؤول عن المدرسة"));
        // Gives the page time to settle, then checks the layout again with the message and the
        // changed dates in place.
        QTest::qWait(50);
        SEFTA_VERIFY_LAYOUT(page);
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("compact");
        // An empty text here means "not chosen". The rows open the page at each level of the
        // browser, and the last one opens the same section in compact view.
        QTest::newRow("grades") << "" << "" << false;
        QTest::newRow("sections") << "الأول المتوسط" << "" << false;
        QTest::newRow("accounts of a section") << "الأول المتوسط" << "أ" << false;
        QTest::newRow("quick selection") << "الأول المتوسط" << "أ" << true;
    }
    void layouts()
    {
        QFETCH(QString, grade);
        QFETCH(QString, section);
        QFETCH(bool, compact);
        Fed fed;
        fed.grades = {"الأول المتوسط", "الثاني المتوسط", "الثالث المتوسط"};
        SeftaSchoolAccountsArgs args = noorArgs();
        // noorArgs() sets no memory, so one is made here and filled before the page is built; the
        // page then opens at the wanted level without any clicks.
        args.memory = std::make_shared<SeftaAccountsViewMemory>();
        if (!grade.isEmpty())
            args.memory->selectedGrade = grade;
        if (!section.isEmpty())
            args.memory->selectedSection = section;
        args.memory->compactView = compact;
        auto *page = new SchoolAccountsPage(args, fed.sources());
        SeftaLayoutHost host(page);
        fed.core->add(schoolStudents());
        QTRY_VERIFY(page->hasList());
        // The cards are built in steps after the list arrives; measuring earlier would check a
        // page that is still half filled.
        QTRY_VERIFY(!page->buildingCards());
        QTest::qWait(50);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestSchoolAccountsPage)
#include "test_school_accounts_page.moc"
