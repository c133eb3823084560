// The mobile app's update notice: sefta_mobile_update_admin_v1 as real users (only an active system administrator
// reads or changes it; the scope is checked against the stored schools and students), and the administrator's page
// against the local backend.

#include "account_fixtures.h"
#include "core/coro_copy.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "pages/updates/sefta_mobile_update_page.h"
#include "widgets/common/sefta_message_bar.h"

#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

Outcome callAs(const Account *who, const QString &action, const QJsonValue &school = QJsonValue::Null,
               const QJsonValue &student = QJsonValue::Null, const QJsonValue &grade = QJsonValue::Null,
               const QJsonValue &section = QJsonValue::Null, bool commit = false)
{
    auto param = [](const QJsonValue &v) -> sefta::pg::Param {
        if (v.isNull())
            return std::nullopt;
        return v.toString().toUtf8();
    };
    const sefta::pg::Params params{action.toUtf8(), param(school), param(student), param(grade), param(section)};
    const QByteArray sql = "SELECT public.sefta_mobile_update_admin_v1($1::text, $2::text, $3::text, $4::text, $5::text)::text";
    return runAs(who, sql, params, commit);
}

} // namespace

class TestMobileUpdate : public QObject
{
    Q_OBJECT

    Account m_admin;
    Account m_inactiveAdmin;
    Account m_manager;
    Account m_student;
    QString m_school;
    QString m_otherSchool;
    QString m_studentId;
    QString m_foreignStudentId;

    void signInAsAdmin() { apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token}); }

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        const QString s = uniqueSuffix();
        m_school = QStringLiteral("mob-school-") + s;
        m_otherSchool = QStringLiteral("mob-other-") + s;
        putDoc(QStringLiteral("schools/") + m_school, {{"name", "مدرسة التنبيه"}});
        putDoc(QStringLiteral("schools/") + m_otherSchool, {{"name", "مدرسة أخرى"}});
        m_studentId = QStringLiteral("mob-st-") + s;
        m_foreignStudentId = QStringLiteral("mob-fst-") + s;
        putDoc(QStringLiteral("students/") + m_studentId,
               {{"schoolId", m_school}, {"fullName", "سارة علي"}, {"gradeName", "الأول"}, {"sectionId", "sec-a"}, {"sectionName", "أ"}});
        putDoc(QStringLiteral("students/mob-st2-") + s,
               {{"schoolId", m_school}, {"fullName", "ليث"}, {"gradeName", "الثاني"}, {"sectionId", ""}});
        putDoc(QStringLiteral("students/") + m_foreignStudentId, {{"schoolId", m_otherSchool}, {"fullName", "غريب"}, {"gradeName", "الأول"}, {"sectionId", "sec-z"}});
        m_admin = makeAccount(QStringLiteral("mob.admin"), {{"role", "superAdmin"}});
        m_inactiveAdmin = makeAccount(QStringLiteral("mob.admin.off"), {{"role", "superAdmin"}, {"isActive", false}});
        m_manager = makeAccount(QStringLiteral("mob.manager"), {{"role", "manager"}, {"schoolId", m_school}, {"schoolIds", QJsonArray{m_school}}});
        m_student = makeAccount(QStringLiteral("mob.student"), {{"role", "student"}, {"schoolId", m_school}});
    }

    void onlyAnActiveAdministratorCalls()
    {
        for (const Account *who : {&m_manager, &m_student, &m_inactiveAdmin}) {
            for (const QString &action : {QStringLiteral("read"), QStringLiteral("publish"), QStringLiteral("disable")}) {
                const Outcome o = callAs(who, action);
                QCOMPARE(o.state, QByteArray("42501"));
                QCOMPARE(o.message, QStringLiteral("Admin access denied"));
            }
        }
        // Not even reachable without a session.
        QVERIFY(!callAs(nullptr, QStringLiteral("read")).ok);
        QVERIFY(callAs(&m_admin, QStringLiteral("read")).ok);
        QCOMPARE(callAs(&m_admin, QStringLiteral("drop")).message, QStringLiteral("Invalid action"));
    }

    void theScopeIsChecked_data()
    {
        QTest::addColumn<QJsonValue>("school");
        QTest::addColumn<QJsonValue>("student");
        QTest::addColumn<QJsonValue>("grade");
        QTest::addColumn<QJsonValue>("section");
        QTest::addColumn<QString>("refusal");
        const QJsonValue none = QJsonValue::Null;
        QTest::newRow("all accounts") << none << none << none << none << QString();
        QTest::newRow("class") << QJsonValue(m_school) << none << QJsonValue("الأول") << QJsonValue("sec-a") << QString();
        QTest::newRow("test student") << QJsonValue(m_school) << QJsonValue(m_studentId) << none << none << QString();
        QTest::newRow("missing school") << QJsonValue("no-such-school") << none << QJsonValue("الأول") << QJsonValue("sec-a") << "Invalid school";
        QTest::newRow("path in the school id") << QJsonValue("x/../" + m_school) << none << QJsonValue("الأول") << QJsonValue("sec-a") << "Invalid school";
        QTest::newRow("student without school") << none << QJsonValue(m_studentId) << none << none << "Invalid school";
        QTest::newRow("another school's student") << QJsonValue(m_school) << QJsonValue(m_foreignStudentId) << none << none << "Invalid test student";
        QTest::newRow("class with nobody in it") << QJsonValue(m_school) << none << QJsonValue("الأول") << QJsonValue("sec-z") << "Invalid grade or section";
        QTest::newRow("grade missing") << QJsonValue(m_school) << none << none << QJsonValue("sec-a") << "Invalid grade or section";
        QTest::newRow("class beside all accounts") << none << none << QJsonValue("الأول") << QJsonValue("sec-a") << "Invalid grade or section";
    }
    void theScopeIsChecked()
    {
        QFETCH(QJsonValue, school);
        QFETCH(QJsonValue, student);
        QFETCH(QJsonValue, grade);
        QFETCH(QJsonValue, section);
        QFETCH(QString, refusal);
        const Outcome o = callAs(&m_admin, QStringLiteral("publish"), school, student, grade, section);
        QCOMPARE(o.message, refusal);
        QCOMPARE(o.ok, refusal.isEmpty());
    }

    void aStoredTestStudentNoticeOpensAsStored()
    {
        QVERIFY(callAs(&m_admin, QStringLiteral("publish"), m_school, m_studentId, QJsonValue::Null, QJsonValue::Null, true).ok);
        const QJsonObject stored = callAs(&m_admin, QStringLiteral("read")).object();
        QCOMPARE(stored.value("student_id").toString(), m_studentId);
        QCOMPARE(stored.value("active"), QJsonValue(true));

        signInAsAdmin();
        SeftaLayoutHost host(new SeftaMobileUpdatePage);
        auto *page = qobject_cast<SeftaMobileUpdatePage *>(host.page());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        QVERIFY(!page->loadFailed());
        QVERIFY(!page->allAccounts());
        QVERIFY(page->oneStudent());
        QCOMPARE(page->schoolId(), m_school);
        QCOMPARE(page->testStudentName(), QStringLiteral("سارة علي"));
        QVERIFY(page->isActive());
        QCOMPARE(page->stateLine(), QStringLiteral("التنبيه فعّال"));
        QCOMPARE(page->sendLabel(), QStringLiteral("إعادة إرسال التنبيه"));
        QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("pickStudent"))->text(), QStringLiteral("سارة علي"));
        SEFTA_VERIFY_LAYOUT(page);

        // Switching off through the page reaches the server.
        apptest::await(page->send(false));
        QVERIFY(!page->isActive());
        QCOMPARE(callAs(&m_admin, QStringLiteral("read")).object().value("active"), QJsonValue(false));
        QVERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم إيقاف التنبيه")));
    }

    void choosingAndSending()
    {
        signInAsAdmin();
        int confirmations = 0;
        bool answer = false;
        SeftaMobileUpdatePage::Services services;
        services.confirm = [&](QWidget *, QString title, QString) -> QCoro::Task<bool> {
            ++confirmations;
            Q_UNUSED(title);
            co_return answer;
        };
        QJsonObject chosenStudent;
        services.searchStudent = [&](QWidget *, SeftaMobileUpdatePage::StudentList list) -> QCoro::Task<std::optional<QJsonObject>> {
            QCoro::Task<QList<QJsonObject>> read = list();
            const QList<QJsonObject> rows = co_await std::move(read);
            for (const QJsonObject &r : rows)
                if (r.value(QStringLiteral("_documentId")).toString() == m_studentId)
                    chosenStudent = r;
            co_return seftaCopy(chosenStudent);
        };
        auto *page = new SeftaMobileUpdatePage(services);
        SeftaLayoutHost host(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);

        // All accounts asks first; cancelling sends nothing.
        page->setAllAccounts(true);
        QCOMPARE(page->sendLabel(), QStringLiteral("إرسال للجميع"));
        apptest::await(page->send(true));
        QCOMPARE(confirmations, 1);
        QVERIFY(!page->isActive());

        // A class: the roster feeds the choices; the school change clears them.
        page->setAllAccounts(false);
        page->chooseSchool(m_school);
        QTRY_VERIFY_WITH_TIMEOUT(!page->rosterLoading(), 15000);
        page->setOneStudent(false);
        QCOMPARE(page->gradeChoices(), QStringList({"الأول", "الثاني"}));
        page->chooseGrade(QStringLiteral("الثاني"));
        QVERIFY(page->sectionChoices().isEmpty());   // nobody of that grade has a section: the choice is disabled
        page->chooseGrade(QStringLiteral("الأول"));
        QCOMPARE(page->sectionChoices(), (QList<QPair<QString, QString>>{{"sec-a", "أ"}}));
        apptest::await(page->send(true));   // no section yet
        QVERIFY(SeftaMessageBar::of(page)->history().contains(SeftaMobileUpdatePage::incompleteScopeText));
        page->chooseSection(QStringLiteral("sec-a"));
        answer = true;
        apptest::await(page->send(true));
        QCOMPARE(confirmations, 2);
        QVERIFY(page->isActive());
        QCOMPARE(callAs(&m_admin, QStringLiteral("read")).object().value("section_id").toString(), QStringLiteral("sec-a"));

        // A test student needs no confirmation.
        page->setOneStudent(true);
        apptest::await(page->pickStudent());
        QCOMPARE(page->testStudentId(), m_studentId);
        apptest::await(page->send(true));
        QCOMPARE(confirmations, 2);
        QCOMPARE(callAs(&m_admin, QStringLiteral("read")).object().value("student_id").toString(), m_studentId);

        page->chooseSchool(m_otherSchool);
        QVERIFY(page->gradeName().isEmpty() && page->sectionId().isEmpty() && page->testStudentId().isEmpty());
        page->setAllAccounts(true);
        QVERIFY(!page->oneStudent());
    }

    // A search answered after the school was changed is dropped; an empty roster leaves the grade choice empty.
    void aLateStudentSearchIsIgnored()
    {
        SeftaMobileUpdatePage::Services services;
        services.loadSchools = []() -> QCoro::Task<QList<QJsonObject>> {
            co_return QList<QJsonObject>{{{"_documentId", "a"}, {"name", "أ"}}, {{"_documentId", "b"}}};
        };
        services.call = [](QJsonObject) -> QCoro::Task<QJsonValue> { co_return QJsonValue(QStringLiteral("no notice")); };
        services.loadRoster = [](QString) -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>{{{"fullName", "بلا صف"}}}; };
        SeftaMobileUpdatePage *page = nullptr;
        services.searchStudent = [&page](QWidget *, SeftaMobileUpdatePage::StudentList) -> QCoro::Task<std::optional<QJsonObject>> {
            page->chooseSchool(QStringLiteral("b"));   // the administrator changed the school meanwhile
            co_return QJsonObject{{"_documentId", "st"}, {"fullName", "متأخر"}};
        };
        page = new SeftaMobileUpdatePage(services);
        SeftaLayoutHost host(page);
        QTRY_VERIFY(!page->isLoading());
        // A reply that is not an object: no stored notice.
        QVERIFY(page->allAccounts());
        QVERIFY(!page->isActive());
        QCOMPARE(page->sendLabel(), QStringLiteral("إرسال للجميع"));
        page->setAllAccounts(false);
        page->chooseSchool(QStringLiteral("a"));
        QTRY_VERIFY(!page->rosterLoading());
        QVERIFY(page->gradeChoices().isEmpty());
        page->setOneStudent(true);
        apptest::await(page->pickStudent());
        QCOMPARE(page->schoolId(), QStringLiteral("b"));
        QVERIFY(page->testStudentId().isEmpty());
        QVERIFY(page->testStudentName().isEmpty());
    }

    void refusalsAreTranslated_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("school") << "Invalid school" << "المدرسة المختارة غير متاحة. أعد اختيار المدرسة.";
        QTest::newRow("student") << "Invalid test student" << "الطالب المختار غير متاح في هذه المدرسة. أعد اختياره.";
        QTest::newRow("class") << "Invalid grade or section" << "لا يوجد طلاب في الصف والشعبة المختارين. أعد اختيارهما.";
        QTest::newRow("caller") << "Admin access denied" << "حفظ التنبيه يتطلب حساب مدير النظام.";
        QTest::newRow("other") << "boom" << "تعذّر حفظ التنبيه (P0001)";
    }
    void refusalsAreTranslated()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(SeftaMobileUpdatePage::refusalText(QStringLiteral("P0001"), message), shown);
    }

    // A manager who reaches the page gets the server's refusal in Arabic, and the notice stays as it was.
    void aManagerIsRefusedByTheServer()
    {
        const QJsonObject before = callAs(&m_admin, QStringLiteral("read")).object();
        apptest::signIn(apptest::DbUser{m_manager.uid, m_manager.email, m_manager.token});
        SeftaMobileUpdatePage::Services services;
        services.loadSchools = []() -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>(); };
        services.call = [](QJsonObject params) -> QCoro::Task<QJsonValue> {
            if (params.value(QStringLiteral("p_action")) == QLatin1String("read"))
                co_return QJsonValue();
            QCoro::Task<QJsonValue> run = SeftaBackend::client().rpc(SeftaMobileUpdatePage::procedure, params);
            QJsonValue v = co_await std::move(run);
            co_return v;
        };
        services.confirm = [](QWidget *, QString, QString) -> QCoro::Task<bool> { co_return true; };
        auto *page = new SeftaMobileUpdatePage(services);
        SeftaLayoutHost host(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        QVERIFY(page->allAccounts());
        QCOMPARE(page->stateLine(), QStringLiteral("التنبيه متوقف"));
        apptest::await(page->send(true));
        QVERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("حفظ التنبيه يتطلب حساب مدير النظام.")));
        QVERIFY(!page->isActive());
        QCOMPARE(callAs(&m_admin, QStringLiteral("read")).object(), before);
    }
};

QTEST_MAIN(TestMobileUpdate)
#include "test_mobile_update.moc"
