// Sending in a teacher's name: the choices and the history's matching and wording from records given here; against
// the local backend the school's manager chooses a teacher's assignment, opens the teacher's lesson composer
// through the route registry, saves an entry that is stored as the teacher's own, and marks it done and deletes it
// from the history; and the page's layout.

#include "access_harness.h"
#include "app_test_support.h"
#include "layout_look_shot.h"
#include "page_layout_check.h"

#include "widgets/lessons/lesson_cards.h"
#include "pages/lessons/lesson_plan_page.h"
#include "pages/teachers/manager_teacher_send_page.h"
#include "sefta_app_routes.h"
#include "services/teachers/manager_teacher_send.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_state_view.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;
namespace Send = ManagerTeacherSend;

namespace {

const QString kGrade = QStringLiteral("الخامس الابتدائي");
const QString kSubject = QStringLiteral("العلوم");

struct World
{
    QString school, other;
    HarnessUser manager, teacher, otherTeacher;
};

World &world()
{
    static World w;
    return w;
}

QJsonObject assignment(const QString &school, const QString &sectionId, const QString &sectionName, const QString &subject,
                       const QString &subjectId = {})
{
    QJsonObject a{{"schoolId", school}, {"gradeName", kGrade}, {"sectionId", sectionId}, {"sectionName", sectionName}, {"subject", subject}};
    if (!subjectId.isEmpty())
        a.insert("subjectId", subjectId);
    return a;
}

// The teacher's live entries, read by the service role.
QList<QJsonObject> entriesOf(const QString &teacher)
{
    QList<QJsonObject> out;
    for (const QJsonObject &d : AccessHarness::rowsWhere("lesson_plans", "teacherId", teacher))
        if (!d.value("_deleted").toBool())
            out << d;
    return out;
}

} // namespace

class TestManagerTeacherSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        const QString s = uniqueSuffix();
        w.school = "mts-school-" + s;
        w.other = "mts-other-" + s;
        AccessHarness::seed("schools", w.school, {{"schoolName", QStringLiteral("ابتدائية الفجر")}});
        AccessHarness::seed("schools", w.other, {{"name", QStringLiteral("مدرسة أخرى")}});
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
        w.teacher = AccessHarness::makeUser(
            {{"role", "teacher"}, {"fullName", QStringLiteral("حيدر ناصر")}, {"schoolIds", QJsonArray{w.school}},
             {"assignments", QJsonArray{assignment(w.school, "sec-a", QStringLiteral("أ"), kSubject),
                                        assignment(w.other, "sec-o", QStringLiteral("أ"), QStringLiteral("الفنية"))}}});
        // Linked to the school by its list only, with no assignment there: not offered.
        w.otherTeacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("غير مرتبط")},
                                                  {"schoolIds", QJsonArray{w.school}},
                                                  {"assignments", QJsonArray{assignment(w.other, "sec-o", "أ", kSubject)}}});
    }

    // ---- choices and history, from records given here

    void sectionsAndSubjects()
    {
        const QList<QJsonObject> mine{assignment("s", "", QStringLiteral("ب"), QStringLiteral("الرياضيات")),
                                      assignment("s", "id-a", QStringLiteral("أ"), QStringLiteral("العربية"), "sub-ar"),
                                      assignment("s", "id-a", QStringLiteral("أ"), QStringLiteral("الإسلامية"))};
        const QList<Send::Option> sections = Send::sections(mine, kGrade);
        QCOMPARE(sections.size(), 2);
        QCOMPARE(sections.at(0).key, QStringLiteral("id-a"));
        QCOMPARE(sections.at(1).key, QStringLiteral("name:ب"));
        Send::Choice byName{"s", "t", kGrade, "", QStringLiteral("ب"), ""};
        const QList<Send::Option> subjects = Send::subjects(mine, byName);
        QCOMPARE(subjects.size(), 1);
        QCOMPARE(subjects.first().key, QStringLiteral("name:الرياضيات"));
        byName.subjectKey = subjects.first().key;
        QVERIFY(Send::canOpen(mine, byName));
        Send::Choice byId{"s", "t", kGrade, "id-a", QStringLiteral("أ"), "sub-ar"};
        QCOMPARE(Send::subjects(mine, byId).size(), 2);
        QVERIFY(Send::canOpen(mine, byId));
        byId.subjectKey = "gone";
        QVERIFY(!Send::canOpen(mine, byId));
    }

    void historyMatching_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<bool>("subjectHasId");
        QTest::addColumn<bool>("matches");
        const QJsonObject base{{"teacherId", "t"}, {"schoolId", "s"}, {"gradeName", kGrade}, {"sectionId", "id-a"},
                               {"subjectName", QStringLiteral("العربية")}};
        QTest::newRow("the assignment") << base << false << true;
        QJsonObject other = base;
        other.insert("teacherId", "u");
        QTest::newRow("another teacher") << other << false << false;
        QJsonObject owner = base;
        owner.remove("teacherId");
        owner.insert("ownerId", "t");
        QTest::newRow("owner when no teacher id") << owner << false << true;
        QJsonObject section = base;
        section.insert("sectionId", "id-b");
        QTest::newRow("another section") << section << false << false;
        QJsonObject withId = base;
        withId.insert("subjectId", "sub-x");
        QTest::newRow("subject ids differ") << withId << true << false;
        QTest::newRow("by name when the choice has no id") << withId << false << true;
    }
    void historyMatching()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(bool, subjectHasId);
        QFETCH(bool, matches);
        const Send::Choice choice{"s", "t", kGrade, "id-a", QStringLiteral("أ"), "k"};
        const Send::Option subject{subjectHasId ? "sub-ar" : "", "k", QStringLiteral("العربية")};
        QCOMPARE(Send::matchesScope(entry, choice, subject), matches);
    }

    void wording_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("pages");
        QTest::newRow("a label wins") << QJsonObject{{"typeLabel", QStringLiteral("واجب")}, {"entryType", "quiz"}} << "واجب" << "";
        QTest::newRow("daily plan") << QJsonObject{{"entryType", "dailyPlan"}} << "تحضير" << "";
        QTest::newRow("exam") << QJsonObject{{"entryType", "exam"}} << "امتحان" << "";
        QTest::newRow("quiz with pages") << QJsonObject{{"entryType", "quiz"}, {"fromPage", 3}} << "كوز" << "";
        QTest::newRow("both pages") << QJsonObject{{"entryType", "preparation"}, {"fromPage", 3}, {"toPage", "9"}} << "تحضير"
                                    << "من صفحة 3 إلى صفحة 9";
        QTest::newRow("only to") << QJsonObject{{"entryType", "preparation"}, {"toPage", 9}} << "تحضير" << "إلى صفحة 9";
    }
    void wording()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, label);
        QFETCH(QString, pages);
        QCOMPARE(Send::entryTypeLabel(entry), label);
        QCOMPARE(Send::pagesText(entry), pages);
    }

    void historyOrder()
    {
        const Send::Choice choice{"s", "t", kGrade, "id-a", "", "k"};
        const Send::Option subject{"", "k", QStringLiteral("العربية")};
        auto e = [](const QString &id, const QJsonValue &at) {
            return QJsonObject{{"_documentId", id}, {"teacherId", "t"}, {"schoolId", "s"}, {"gradeName", kGrade},
                               {"sectionId", "id-a"}, {"subject", QStringLiteral("العربية")}, {"createdAt", at}};
        };
        QStringList ids;
        for (const QJsonObject &h : Send::history({e("none", QJsonValue()), e("old", "2026-01-01T08:00:00Z"),
                                                   e("new", "2026-02-01T08:00:00Z")},
                                                  choice, subject))
            ids << h.value("_documentId").toString();
        QCOMPARE(ids, (QStringList{"new", "old", "none"}));
    }

    // ---- against the backend

    void managerSendsInTheTeachersName()
    {
        const World &w = world();
        apptest::signIn(apptest::DbUser{w.manager.uid, QString(), w.manager.token});
        auto *page = new ManagerTeacherSendPage({w.school, " " + w.school + " ", ""});
        SeftaLayoutHost host(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        QCOMPARE(page->stateView()->state(), SeftaStateView::State::Content);
        // One school: chosen at once, named by its schoolName.
        QCOMPARE(page->choice().schoolId, w.school);
        QCOMPARE(page->schools().first().name, QStringLiteral("ابتدائية الفجر"));
        QCOMPARE(page->teachersForSchool().size(), 1);
        QVERIFY(!page->openButton()->isEnabled());

        page->chooseTeacher(w.teacher.uid);
        page->chooseGrade(kGrade);
        page->chooseSection("sec-a");
        page->chooseSubject("name:" + kSubject);
        QVERIFY(page->canOpen());
        QVERIFY(page->openButton()->isEnabled());
        // The history of the assignment is followed: empty so far.
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>("historyEmpty"), 15000);

        // The teacher's composer, opened through the registry with the assignment fixed.
        page->openButton()->click();
        LessonPlanPage *composer = nullptr;
        QTRY_VERIFY((composer = qobject_cast<LessonPlanPage *>(host.navigator()->currentPage())));
        QCOMPARE(composer->effectiveTeacherUid(), w.teacher.uid);
        QCOMPARE(composer->teacherName(), QStringLiteral("حيدر ناصر"));
        SeftaModal *dialog = nullptr;
        QTRY_VERIFY((dialog = host.navigator()->topModal()));
        dialog->content()->findChild<QPlainTextEdit *>("note")->setPlainText(QStringLiteral("الدرس الرابع: النبات"));
        dialog->content()->findChild<QLineEdit *>("fromPage")->setText("10");
        dialog->content()->findChild<QLineEdit *>("toPage")->setText("14");
        dialog->content()->findChild<QPushButton *>("confirm")->click();
        // The composer's own confirmation of the send.
        QTRY_VERIFY(host.navigator()->topModal() && host.navigator()->topModal() != dialog);
        host.navigator()->topModal()->content()->findChild<QPushButton *>("confirm")->click();
        QPointer<QLabel> error = dialog->content()->findChild<QLabel *>("error");
        QTRY_VERIFY2_WITH_TIMEOUT(entriesOf(w.teacher.uid).size() == 1, qPrintable(error ? error->text() : QString()), 15000);
        const QJsonObject stored = entriesOf(w.teacher.uid).first();
        QCOMPARE(stored.value("ownerId").toString(), w.teacher.uid);
        QCOMPARE(stored.value("schoolId").toString(), w.school);
        QCOMPARE(stored.value("sectionId").toString(), QStringLiteral("sec-a"));
        QCOMPARE(stored.value("subject").toString(), kSubject);

        // Back on the page, the history shows it; done, then deleted after the confirmation.
        QTRY_VERIFY(!host.navigator()->topModal());
        host.navigator()->pop();
        QTRY_COMPARE_WITH_TIMEOUT(page->historyShown().size(), 1, 15000);
        const QString id = stored.value("_documentId").toString();
        QTRY_VERIFY(page->findChild<LessonPlanCard *>());
        page->findChild<LessonPlanCard *>()->findChild<QPushButton *>("completeAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(entriesOf(w.teacher.uid).first().value("isCompleted").toBool(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(page->historyShown().first().value("isCompleted").toBool(), 15000);

        QCoro::Task<> removal = page->deleteEntry(id);
        QTRY_VERIFY(host.navigator()->topModal());
        host.navigator()->topModal()->content()->findChild<QPushButton *>("confirm")->click();
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(w.teacher.uid).size(), 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>("historyEmpty"), 15000);
    }

    void changingTheSchoolEmptiesTheChoices()
    {
        const World &w = world();
        apptest::signIn(apptest::DbUser{w.manager.uid, QString(), w.manager.token});
        ManagerTeacherSendPage page({w.school});
        QTRY_VERIFY_WITH_TIMEOUT(!page.isLoading(), 15000);
        page.chooseTeacher(w.teacher.uid);
        page.chooseGrade(kGrade);
        page.chooseSection("sec-a");
        page.chooseSubject("name:" + kSubject);
        page.chooseSection("sec-a");
        QVERIFY(page.choice().subjectKey.isEmpty());
        QCOMPARE(page.choice().gradeName, kGrade);
        page.chooseSchool(w.school);
        QVERIFY(page.choice().teacherUid.isEmpty() && page.choice().gradeName.isEmpty() && page.choice().sectionId.isEmpty());
        // An empty scope offers nothing.
        ManagerTeacherSendPage none(QStringList{});
        QTRY_VERIFY_WITH_TIMEOUT(!none.isLoading(), 15000);
        QVERIFY(none.schools().isEmpty());
        QVERIFY(!none.openButton()->isEnabled());
    }

    void layout()
    {
        const World &w = world();
        apptest::signIn(apptest::DbUser{w.manager.uid, QString(), w.manager.token});
        auto *page = new ManagerTeacherSendPage({w.school});
        SeftaLayoutHost host(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        page->chooseTeacher(w.teacher.uid);
        page->chooseGrade(kGrade);
        page->chooseSection("sec-a");
        page->chooseSubject("name:" + kSubject);
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>("historyEmpty"), 15000);
        SEFTA_VERIFY_LAYOUT(host.page());
        saveLookShot(host, QStringLiteral("manager_teacher_send"));
    }
};

QTEST_MAIN(TestManagerTeacherSend)
#include "test_manager_teacher_send.moc"
