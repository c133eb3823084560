// The pages over the local backend: the register's account actions (add to the platform, login data, rename) with
// their dialogs and messages, the complete profile page (loaded, missing student), the teacher's report page and
// the level page opening a student's profile.

#include "account_fixtures.h"
#include "app_test_support.h"

#include "widgets/student_accounts/student_platform_actions.h"
#include "pages/student_reports/manager_student_details_page.h"
#include "pages/student_reports/student_full_report_page.h"
#include "pages/student_reports/student_level_pages.h"
#include "pages/student_reports/student_reports_routes.h"
#include "services/student_accounts/student_account_service.h"
#include "services/student_accounts/student_accounts_pdf.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"

#include "widgets/common/sefta_state_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace sefta::test;

namespace {

// The texts of the labels inside the navigator's topmost modal.
QStringList modalTexts(SeftaAppNavigator &navigator)
{
    // Without an open modal the list stays empty, so a check on a text fails in the normal way
    // instead of reading a null pointer.
    QStringList out;
    if (SeftaModal *modal = navigator.topModal())
        for (QLabel *label : modal->findChildren<QLabel *>())
            out.append(label->text());
    return out;
}

} // namespace

// The school and the signed-in manager are shared by all tests, while each test gets its own
// navigator. Students are created with fresh ids, so the tests do not meet in the data.
class StudentAccountPagesTest : public QObject {
    Q_OBJECT

    QString m_school;
    Account m_manager;
    // Created in init and deleted in cleanup, so a pointer to it or to one of its pages must not
    // be kept from one test to the next.
    SeftaAppNavigator *m_navigator = nullptr;
    QWidget *m_page = nullptr;

    QString student(const QString &name)
    {
        // The suffix keeps the id apart from those of other tests and earlier runs. The record has
        // no username and no userUid, so the student starts without an account, which
        // addShowAndRename relies on.
        const QString id = QStringLiteral("pg_stu_") + uniqueSuffix();
        putDoc(QStringLiteral("students/") + id, {{"fullName", name}, {"schoolId", m_school}, {"schoolName", "مدرسة الصفحات"},
                                                   {"gradeName", "الأول"}, {"sectionId", "s1"}, {"sectionName", "أ"}});
        return id;
    }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        // The login dialog's "open" opens the student's details through their route.
        seftaRegisterStudentReportsRoutes();
        // The school id comes first because the manager's account is tied to it, and the sign-in
        // last because it needs the uid and token of that account. All tests start out as this
        // manager.
        m_school = QStringLiteral("pg_sch_") + uniqueSuffix();
        m_manager = makeAccount(QStringLiteral("pgmgr"), {{"role", "manager"}, {"schoolId", m_school}});
        apptest::signIn(apptest::DbUser{m_manager.uid, m_manager.email, m_manager.token});
    }

    void init()
    {
        m_navigator = new SeftaAppNavigator;
        // Without transitions a page or modal is in place at once, so the tests can look at
        // currentPage right after a click or a push.
        m_navigator->setTransitionsEnabled(false);
        m_navigator->resize(900, 900);
        m_page = new QWidget;
        m_navigator->push(m_page);
        m_navigator->show();
    }
    // Runs after each test, also after a failed one, so modals and pages left open do not reach
    // the next test.
    void cleanup() { delete m_navigator; }

    // The steps build on each other: the account created by the first is the one shown and renamed
    // later. Each task stays pending while its dialog is open, so the test waits for the modal,
    // closes it, and only then awaits the task. Awaiting first would wait for a dialog nobody
    // closes.
    void addShowAndRename()
    {
        const QString id = student(QStringLiteral("نادية"));
        auto *actions = new StudentPlatformActions(m_page);
        QSignalSpy messages(actions, &StudentPlatformActions::message);
        // This card is not updated after the account is made. It later stands for a view that is
        // out of date and for a student without an account.
        const QJsonObject card{{"schoolId", m_school}, {"fullName", "نادية"}};

        // Add: the dialog shows the name, the username and the password; the entry is busy meanwhile.
        QCoro::Task<> adding = actions->addStudentToPlatform(id, card);
        // The task runs up to its first wait as soon as it is called, so the student is already
        // marked busy before the event loop turns.
        QVERIFY(actions->isInProgress(id));
        QVERIFY(apptest::waitUntil([&] { return m_navigator->topModal() != nullptr; }, 20000));
        const QString created = modalTexts(*m_navigator).join('\n');
        // Read back from the backend, so the username in the dialog is compared with what was
        // really stored and not with a value from the same screen.
        const QJsonObject stored = readDoc(QStringLiteral("students/") + id).value_or(QJsonObject());
        const QString username = stored.value("username").toString();
        QVERIFY(created.contains(QStringLiteral("الطالب: نادية")));
        QVERIFY(created.contains(QStringLiteral("اليوزر: ") + username));
        // The password is random, so only its form is checked: six digits, the first of them not
        // zero.
        QVERIFY(QRegularExpression(QStringLiteral("الباسورد: [1-9][0-9]{5}")).match(created).hasMatch());
        m_navigator->topModal()->done();
        apptest::await(std::move(adding));
        QVERIFY(!actions->isInProgress(id));

        // A second add from the card that still shows no account.
        apptest::await(actions->addStudentToPlatform(id, card));
        // The card shows no account, but the student has one by now, so the answer has to come
        // from the stored state. The last message is read because earlier steps may have sent
        // others.
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("الطالب مضاف إلى المنصة سابقاً"));

        // The login data, with the password read from the server.
        QJsonObject withAccount = stored;
        QCoro::Task<> showing = actions->showStudentLogin(id, withAccount, QStringLiteral("نادية"));
        QVERIFY(apptest::waitUntil([&] { return m_navigator->topModal() != nullptr; }, 20000));
        const QString login = modalTexts(*m_navigator).join('\n');
        QVERIFY(login.contains(QStringLiteral("بيانات دخول نادية")));
        QVERIFY(login.contains(QStringLiteral("اسم المستخدم: ") + username));
        QVERIFY(QRegularExpression(QStringLiteral("كلمة المرور: [1-9][0-9]{5}")).match(login).hasMatch());
        // "فتح ملف الطالب" opens the complete profile.
        m_navigator->topModal()->done(QStringLiteral("open"));
        apptest::await(std::move(showing));
        QVERIFY(qobject_cast<ManagerStudentDetailsPage *>(m_navigator->currentPage()));
        // Back to the first page, so the dialogs of the next steps open over the same page as
        // before.
        m_navigator->pop();

        // A student without an account.
        QCoro::Task<> none = actions->showStudentLogin(id, card, QStringLiteral("نادية"));
        QVERIFY(apptest::waitUntil([&] { return m_navigator->topModal() != nullptr; }));
        QVERIFY(modalTexts(*m_navigator).contains(QStringLiteral("لم يُنشأ حساب منصة لهذا الطالب بعد.")));
        m_navigator->topModal()->done();
        apptest::await(std::move(none));

        // Rename through the dialog: the field is prefilled, Enter saves in lower case.
        QCoro::Task<> renaming = actions->changeStudentUsername(id, withAccount);
        QVERIFY(apptest::waitUntil([&] { return m_navigator->topModal() != nullptr; }));
        auto *field = m_navigator->topModal()->findChild<QLineEdit *>(QStringLiteral("username"));
        QCOMPARE(field->text(), username);
        // Kept in lower case because it is the expected result. The field gets the same name in
        // capitals with two blanks in front, and both must be gone after saving.
        const QString fresh = QStringLiteral("nadia_") + uniqueSuffix().toLower();
        field->setText(QStringLiteral("  ") + fresh.toUpper());
        QTest::keyClick(field, Qt::Key_Return);
        apptest::await(std::move(renaming));
        QCOMPARE(messages.last().at(0).toString(),
                 QStringLiteral("تم تغيير اسم المستخدم إلى ") + fresh + QStringLiteral("، وكلمة المرور بقيت نفسها"));
        // The message alone would not prove the change, so the account record itself is read,
        // found through the userUid that was stored when the account was made.
        QCOMPARE(readDoc(QStringLiteral("users/") + stored.value("userUid").toString())->value("username").toString(), fresh);

        // Without an account there is nothing to rename.
        apptest::await(actions->changeStudentUsername(id, card));
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("هذا الطالب لا يملك حساب دخول بعد"));
    }

    void exportWithoutStudents()
    {
        // No student is ever written for this school id, so the export finds nobody. If it did not
        // throw, error would stay empty and the comparison below would fail.
        const QString empty = QStringLiteral("pg_empty_") + uniqueSuffix();
        QString error;
        try {
            apptest::await(StudentAccountsPdf::exportStudentAccountsPdf({empty}));
        } catch (const SeftaError &e) {
            error = e.message();
        }
        QCOMPARE(error, QStringLiteral("لا يوجد طلاب للتصدير"));
    }

    void detailsPage()
    {
        const QString id = student(QStringLiteral("هدى"));
        auto *page = new ManagerStudentDetailsPage(id, QStringLiteral("هدى"));
        // The spy is set up before the page is pushed, so the signal is caught even if the page
        // finishes loading early.
        QSignalSpy loaded(page, &ManagerStudentDetailsPage::loaded);
        m_navigator->push(page);
        QVERIFY(loaded.wait(20000));
        QVERIFY(page->profile());
        QCOMPARE(page->profile()->fullName, QStringLiteral("هدى"));
        QCOMPARE(page->profile()->schoolName, QStringLiteral("مدرسة الصفحات"));

        auto *missing = new ManagerStudentDetailsPage(QStringLiteral("none_") + uniqueSuffix(), QStringLiteral("مجهول"));
        // The page sends loaded for a failed load as well, so the same signal is awaited here.
        // What tells the two apart is the profile, which is null after a failure, and the error
        // text.
        QSignalSpy failed(missing, &ManagerStudentDetailsPage::loaded);
        m_navigator->push(missing);
        QVERIFY(failed.wait(20000));
        QVERIFY(!missing->profile());
        QCOMPARE(missing->errorText(), QStringLiteral("لم يتم العثور على ملف الطالب"));
        QCOMPARE(missing->stateView()->state(), SeftaStateView::State::Error);
        QVERIFY(missing->stateView()->message().startsWith(QStringLiteral("حدث خطأ:\n")));
    }

    void fullReportPage()
    {
        // A new student has neither marks nor attendance, so the report must say so in words and
        // show a count of 0 instead of leaving these lines out.
        const QString id = student(QStringLiteral("رنا"));
        auto *page = new StudentFullReportPage(id, QStringLiteral("رنا"));
        QSignalSpy loaded(page, &StudentFullReportPage::loaded);
        m_navigator->push(page);
        QVERIFY(loaded.wait(20000));
        const QStringList lines = page->summaryLines();
        QVERIFY(lines.contains(QStringLiteral("المدرسة: مدرسة الصفحات")));
        QVERIFY(lines.contains(QStringLiteral("لا توجد درجات محفوظة بعد")));
        QVERIFY(lines.contains(QStringLiteral("عدد سجلات الحضور: 0")));
    }

    void levelPageOpensTheProfile()
    {
        const QString id = student(QStringLiteral("سلمى"));
        auto *page = new ManagerStudentLevelPage({m_school}, false);
        m_navigator->push(page);
        // The students are handed to the page directly, so the test does not depend on loading the
        // register. The id still belongs to a stored record, since the click opens the page of
        // that student.
        page->setStudents({QJsonObject{{"_documentId", id}, {"schoolId", m_school}, {"gradeName", "الأول"}, {"sectionId", "s1"},
                                       {"sectionName", "أ"}, {"fullName", "سلمى"}}});
        page->chooseGrade(QStringLiteral("الأول"));
        page->chooseSection(QStringLiteral("s1"));
        QCOMPARE(page->cards().size(), 1);
        // Found by object name. Only one student is in the chosen section, so the first match can
        // only be the right card.
        QPushButton *card = page->findChild<QPushButton *>(QStringLiteral("student"));
        QVERIFY(card);
        card->click();
        // Checked right after the click, without waiting, because only the opening matters here
        // and not the loading of the profile.
        auto *details = qobject_cast<ManagerStudentDetailsPage *>(m_navigator->currentPage());
        QVERIFY(details);
        QCOMPARE(details->studentId(), id);
    }

    // The monitor's level page as a real monitor: the register of its school, a section's students by name with the
    // last-seen line of each student's record (a monitor reads no accounts, so a student known only by an account
    // shows none), and the section's accounts asked for by key when it is shown, which the server answers empty.
    void monitorLevelPageFollowsItsSchool()
    {
        const QString other = QStringLiteral("pg_sch_other_") + uniqueSuffix();
        // A monitor is tied to schools through a list, where the manager has a single schoolId.
        // The second school is left out of the list.
        const Account monitor = makeAccount(QStringLiteral("pgmon"), {{"role", "monitor"}, {"schoolIds", QJsonArray{m_school}}});
        const QString tag = uniqueSuffix();
        // The name is the id itself, so sorting by name puts lv_a before lv_b. Values in extra are
        // inserted last and replace a default of the same key.
        auto put = [&](const QString &id, const QString &school, const QString &section, QJsonObject extra) {
            QJsonObject data{{"fullName", id}, {"schoolId", school}, {"gradeName", "الثاني"}, {"sectionId", section}, {"sectionName", section}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                data.insert(it.key(), it.value());
            putDoc(QStringLiteral("students/") + id, data);
        };
        const QString own = "lv_a_" + tag, byAccount = "lv_b_" + tag;
        put(own, m_school, "lv1", {{"lastSeenAt", "2026-12-01T08:00:00Z"}});
        put(byAccount, m_school, "lv1", {});
        put("lv_c_" + tag, m_school, "lv2", {});
        // The same grade and section id as the two students above but in the other school. If it
        // slipped through, the section would show three cards instead of two.
        put("lv_x_" + tag, other, "lv1", {});
        // The account of lv_b holds a last-seen time that its student record lacks. The monitor's
        // page must not show it, so its card ends with the text for no time.
        putDoc("users/acct_b_" + tag, {{"role", "student"}, {"schoolId", m_school}, {"studentId", byAccount}, {"lastSeenAt", "2026-12-02T08:00:00Z"}});
        apptest::signIn(apptest::DbUser{monitor.uid, monitor.email, monitor.token});
        {
            // The page lives in its own block, so it is destroyed before the manager signs in
            // again and does not run on under another account.
            MonitorStudentLevelPage page({m_school});
            QVERIFY(apptest::waitUntil([&] { return page.view().grades.contains(QStringLiteral("الثاني")); }, 20000));
            page.chooseGrade(QStringLiteral("الثاني"));
            QStringList sections;
            for (const auto &section : page.view().sections)
                sections << section.id;
            QCOMPARE(sections, (QStringList{"lv1", "lv2"}));
            page.chooseSection(QStringLiteral("lv1"));
            const QList<StudentLevelPage::Card> cards = page.cards();
            QCOMPARE(cards.size(), 2);
            QCOMPARE(cards.at(0).studentId, own);
            // The expected text comes from the same formatter, so the check does not depend on the
            // time zone or on how far the day lies from now.
            QCOMPARE(cards.at(0).lastSeen, StudentLastSeen::text(QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC)));
            // The test looks for something that must not appear, and there is no signal to wait
            // for. The pause gives the answer time to arrive; without it the check could pass
            // simply by being too early.
            apptest::spin(500);   // the section's accounts: none readable by a monitor
            QCOMPARE(page.cards().at(1).lastSeen, StudentLastSeen::text(std::nullopt));
        }
        // The manager is signed in only once, in initTestCase, so the test that changes the
        // account has to restore it.
        apptest::signIn(apptest::DbUser{m_manager.uid, m_manager.email, m_manager.token});
    }
};

// The pages and dialogs are widgets and need the application object this macro creates. The moc
// include below it is needed because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(StudentAccountPagesTest)
#include "test_student_account_pages.moc"
