// The school's teachers page against the local backend: its cards, search and history, its dialogs and the linking
// page at the window's default size, its minimum and a large desktop, and one whole path: the manager creates a
// teacher in the page, links a section, and the teacher signs in and finds that section in their week.

#include "page_layout_check.h"
#include "teachers_world.h"

#include "pages/teachers/link_teacher_assignment_page.h"
#include "pages/teachers/manager_teachers_page.h"
#include "pages/teachers/teacher_dialogs.h"
#include "pages/timetables/schedule_page.h"
#include "sefta_app_routes.h"
#include "shell/routes/teachers_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_text_field.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <QLabel>

using namespace sefta::test;
using namespace teachers_test;

namespace {

World &world()
{
    static World w;
    return w;
}

bool cardsLoaded(ManagerTeachersPage *p, int count)
{
    return p->allCards().size() == count;
}

QPushButton *modalButton(SeftaLayoutHost &host, const char *name)
{
    SeftaModal *m = host.navigator()->topModal();
    return m ? m->content()->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

// Messages queue behind each other: waits until the page's bar has shown this one.
bool shown(QWidget *page, const QString &text)
{
    return apptest::waitUntil([&] { return SeftaMessageBar::of(page)->history().contains(text); }, 15000);
}

int indexOfData(QComboBox *box, const QString &data)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toString() == data)
            return i;
    return -1;
}

} // namespace

class TestManagerTeachersPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        world() = makeWorld("mtp");
    }

    void cardsAndSearch()
    {
        const World &w = world();
        signIn(w.manager);
        auto *page = new ManagerTeachersPage(w.school, kSchoolName);
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return cardsLoaded(page, 2) && !page->historyItems().isEmpty(); }, 15000));
        QCOMPARE(page->allCards().at(0).name, QStringLiteral("حيدر كاظم جواد"));
        QCOMPARE(page->allCards().at(0).subjects, QStringList{kMath});
        QCOMPARE(page->historyItems().at(0).title, kScience);
        page->searchField()->setText(QStringLiteral("سامر"));
        QCOMPARE(page->shownCards().size(), 1);
        page->searchField()->setText(QStringLiteral("لا أحد"));
        QCOMPARE(page->stateText(), QStringLiteral("لا يوجد مدرس بهذا الاسم"));
        page->searchField()->setText(QStringLiteral("   "));
        QCOMPARE(page->shownCards().size(), 2);
        // A transfer from a teacher without an entry here is refused before any dialog.
        apptest::await(page->replaceOrUnlinkTeacher(page->allCards().at(1)));
        QVERIFY(shown(page, QStringLiteral("لا توجد مادة مرتبطة بهذا المدرس في المدرسة")));
        // An archive of a teacher who still teaches here is refused before the question.
        apptest::await(page->archiveTeacher(page->allCards().at(0)));
        QVERIFY(shown(page, QStringLiteral("انقل جميع مواد المدرس إلى بديل قبل حذفه")));
        QVERIFY(!host.navigator()->topModal());
    }

    void layouts_data()
    {
        QTest::addColumn<QString>("screen");
        for (const char *name : {"page", "add", "login", "transfer", "link", "adminLink"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void layouts()
    {
        QFETCH(QString, screen);
        const World &w = world();
        signIn(w.manager);
        if (screen == QStringLiteral("adminLink")) {
            signIn(AccessHarness::makeUser({{"role", "superAdmin"}}));
            auto *link = new LinkTeacherAssignmentPage(w.teacherT.uid);
            SeftaLayoutHost host(link);
            QVERIFY(apptest::waitUntil([&] { return indexOfData(link->schoolBox(), w.school) > 0; }, 15000));
            link->schoolBox()->setCurrentIndex(indexOfData(link->schoolBox(), w.school));
            QVERIFY(apptest::waitUntil([&] { return link->gradeBox()->count() > 1; }, 15000));
            SEFTA_VERIFY_LAYOUT(host.page());
            return;
        }
        if (screen == QStringLiteral("link")) {
            auto *link = new LinkTeacherAssignmentPage(w.teacherT.uid, AccessHarness::dataOf("users/" + w.teacherT.uid), w.school, kSchoolName);
            SeftaLayoutHost host(link);
            QVERIFY(apptest::waitUntil([&] { return link->isLoaded() && link->gradeBox()->count() > 1; }, 15000));
            link->gradeBox()->setCurrentIndex(1);
            SEFTA_VERIFY_LAYOUT(host.page());
            return;
        }
        auto *page = new ManagerTeachersPage(w.school, kSchoolName);
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return cardsLoaded(page, 2) && !page->historyItems().isEmpty(); }, 15000));
        if (screen == QStringLiteral("page")) {
            SEFTA_VERIFY_LAYOUT(host.page());
            return;
        }
        if (screen == QStringLiteral("add"))
            TeacherDialogs::openAddTeacher(page, kSchoolName);
        else if (screen == QStringLiteral("login"))
            page->showTeacherLogin(page->allCards().at(0));
        else
            TeacherDialogs::openTransfer(page, page->allCards().at(0), page->allCards().at(0).schoolEntries(w.school), {page->allCards().at(1)});
        QVERIFY(host.navigator()->topModal());
        SEFTA_VERIFY_LAYOUT(host.navigator()->topModal()->content());
    }

    // The administrator's linking page, opened from the users list by the teacher's id alone: the school is chosen,
    // every binding of the teacher is listed, and the save is the server's as for a manager.
    void administratorChoosesTheSchoolAndLinks()
    {
        const World &w = world();
        signIn(AccessHarness::makeUser({{"role", "superAdmin"}}));
        SeftaLayoutHost host(SeftaRoutes::create(SeftaTeacherRoutes::linkTeacherAssignment, {w.teacherU.uid}));
        auto *link = qobject_cast<LinkTeacherAssignmentPage *>(host.page());
        QVERIFY(link);
        QVERIFY(!link->isLocked());
        QVERIFY(apptest::waitUntil([&] { return link->isLoaded() && indexOfData(link->schoolBox(), w.school) > 0; }, 15000));
        QCOMPARE(link->findChild<QLabel *>("teacherName")->text(), QStringLiteral("سامر عادل"));  // read from the stored record
        QVERIFY(!link->gradeBox()->isEnabled());
        QCOMPARE(link->gradeBox()->itemText(0), QStringLiteral("اختر المدرسة حتى تظهر الصفوف"));
        link->saveButton()->click();
        QVERIFY(shown(link, QStringLiteral("اختر المدرسة أولاً")));

        link->schoolBox()->setCurrentIndex(indexOfData(link->schoolBox(), w.school));
        QCOMPARE(link->selectedSchoolId(), w.school);
        QVERIFY(apptest::waitUntil([&] { return link->gradeBox()->count() > 1; }, 15000));
        link->gradeBox()->setCurrentIndex(1);
        link->subjectBox()->setCurrentIndex(indexOfData(link->subjectBox(), w.scienceRow));
        QVERIFY(apptest::waitUntil([&] { return indexOfData(link->sectionBox(), w.secB) > 0; }, 15000));
        link->sectionBox()->setCurrentIndex(indexOfData(link->sectionBox(), w.secB));
        link->saveButton()->click();
        QVERIFY(apptest::waitUntil([&] {
            const QJsonArray a = AccessHarness::dataOf("users/" + w.teacherU.uid).value("assignments").toArray();
            return a.size() == 1 && a.at(0).toObject().value("sectionId").toString() == w.secB;
        }, 20000));
        const QJsonObject stored = AccessHarness::dataOf("users/" + w.teacherU.uid);
        QVERIFY(stored.value("schoolIds").toArray().contains(w.school));
        QCOMPARE(stored.value("assignments").toArray().at(0).toObject().value("subject").toString(), kScience);
        apptest::signOutLocally();
    }

    // The whole path through the page: add a new teacher, link a section, sign in as the teacher.
    void managerCreatesLinksAndTeacherSeesSection()
    {
        const World &w = world();
        signIn(w.manager);
        auto *page = new ManagerTeachersPage(w.school, kSchoolName);
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return cardsLoaded(page, 2); }, 15000));

        page->addButton()->click();
        QVERIFY(apptest::waitUntil([&] { return modalButton(host, "choice0") != nullptr; }));
        modalButton(host, "choice0")->click();
        QVERIFY(apptest::waitUntil([&] { return modalButton(host, "confirm") && host.navigator()->topModal()->content()->objectName() == "addTeacherDialog"; }));
        QWidget *form = host.navigator()->topModal()->content();
        const QString email = QStringLiteral("new.teacher.") + uniqueSuffix() + QStringLiteral("@sefta.local");
        // A short password is refused in the form and keeps it open.
        form->findChild<SeftaTextField *>("name")->input()->setText(QStringLiteral("  زينب علي  "));
        form->findChild<SeftaTextField *>("email")->input()->setText(QStringLiteral(" ") + email.toUpper() + QStringLiteral(" "));
        form->findChild<SeftaTextField *>("password")->input()->setText(QStringLiteral("12345"));
        modalButton(host, "confirm")->click();
        QCOMPARE(form->findChild<QLabel *>("error")->text(), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
        form->findChild<SeftaTextField *>("password")->input()->setText(QStringLiteral("secret-77"));
        modalButton(host, "confirm")->click();
        QVERIFY(apptest::waitUntil([&] {
            const QStringList h = SeftaMessageBar::of(page)->history();
            return !h.isEmpty() && h.last().startsWith(QStringLiteral("تم إنشاء حساب المدرس"));
        }, 15000));
        QCOMPARE(SeftaMessageBar::of(page)->history().last(), QStringLiteral("تم إنشاء حساب المدرس زينب علي وربطه بالمدرسة"));
        QVERIFY(apptest::waitUntil([&] { return cardsLoaded(page, 3); }, 15000));
        TeacherCard created;
        for (const TeacherCard &c : page->allCards())
            if (c.name == QStringLiteral("زينب علي"))
                created = c;
        QCOMPARE(created.email, email);
        QCOMPARE(created.loginName(), email);

        // A save that fails (the e-mail is taken now) opens the form again with what was typed and the reason in it.
        page->addButton()->click();
        QVERIFY(apptest::waitUntil([&] { return modalButton(host, "choice0") != nullptr; }));
        modalButton(host, "choice0")->click();
        QVERIFY(apptest::waitUntil([&] { return modalButton(host, "confirm") && host.navigator()->topModal()->content()->objectName() == "addTeacherDialog"; }));
        QWidget *again = host.navigator()->topModal()->content();
        again->findChild<SeftaTextField *>("name")->input()->setText(QStringLiteral("زينب الثانية"));
        again->findChild<SeftaTextField *>("email")->input()->setText(email);
        again->findChild<SeftaTextField *>("password")->input()->setText(QStringLiteral("secret-78"));
        modalButton(host, "confirm")->click();
        QVERIFY(apptest::waitUntil([&] {
            SeftaModal *top = host.navigator()->topModal();
            if (!top || top->content() == again || top->content()->objectName() != "addTeacherDialog")
                return false;
            auto *error = top->content()->findChild<QLabel *>("error");
            return error && error->isVisible() && !error->text().isEmpty();
        }, 15000));
        QWidget *kept = host.navigator()->topModal()->content();
        QCOMPARE(kept->findChild<SeftaTextField *>("name")->text(), QStringLiteral("زينب الثانية"));
        QCOMPARE(kept->findChild<SeftaTextField *>("email")->text(), email);
        QCOMPARE(kept->findChild<SeftaTextField *>("password")->text(), QStringLiteral("secret-78"));
        modalButton(host, "cancel")->click();
        QVERIFY(apptest::waitUntil([&] { return host.navigator()->topModal() == nullptr; }));

        // Link science of section A: the card's first button opens the linking page.
        page->openLinking(created);
        QVERIFY(apptest::waitUntil([&] { return qobject_cast<LinkTeacherAssignmentPage *>(host.navigator()->currentPage()); }));
        auto *link = qobject_cast<LinkTeacherAssignmentPage *>(host.navigator()->currentPage());
        QVERIFY(apptest::waitUntil([&] { return link->isLoaded() && link->gradeBox()->count() > 1; }, 15000));
        link->gradeBox()->setCurrentIndex(1);
        link->subjectBox()->setCurrentIndex(indexOfData(link->subjectBox(), w.scienceRow));
        QVERIFY(apptest::waitUntil([&] { return indexOfData(link->sectionBox(), w.secA) > 0; }, 15000));
        link->sectionBox()->setCurrentIndex(indexOfData(link->sectionBox(), w.secA));
        link->saveButton()->click();
        QVERIFY(apptest::waitUntil([&] { return host.navigator()->currentPage() == page; }, 20000));
        QVERIFY(shown(page, QStringLiteral("تم ربط المدرس بنجاح")));
        const QJsonObject stored = AccessHarness::dataOf("users/" + created.documentId);
        QCOMPARE(stored.value("assignments").toArray().size(), 1);
        QCOMPARE(stored.value("assignments").toArray().at(0).toObject().value("sectionId").toString(), w.secA);

        // The teacher signs in with the password the manager chose and finds section A in the week.
        const HttpReply session = request("POST", Backend::shared().endpoint + QStringLiteral("/auth/v1/token?grant_type=password"),
                                          Caller{}.headers({{"Content-Type", "application/json"}}),
                                          QJsonDocument(QJsonObject{{"email", email}, {"password", "secret-77"}}).toJson());
        QCOMPARE(session.status, 200);
        apptest::signIn(apptest::DbUser{created.documentId, email, session.object().value("access_token").toString().toUtf8()});
        auto *week = new SchedulePage;
        SeftaLayoutHost teacherHost(week);
        QVERIFY(apptest::waitUntil([&] { return week->hasResult() && !week->rows().isEmpty(); }, 15000));
        const QJsonObject row = week->rows().at(0);
        QCOMPARE(row.value("sectionId").toString(), w.secA);
        QCOMPARE(row.value("subject").toString(), kScience);
        QCOMPARE(row.value("dayName").toString(), QStringLiteral("السبت"));
        QCOMPARE(row.value("startTimeText").toString(), QStringLiteral("08:00"));  // the timetable's own 24-hour form
        QCOMPARE(row.value("_documentId").toString(), WeeklyTimetable::rowId(w.timetable, 0, 0, created.documentId));
        apptest::signOutLocally();
    }
};

QTEST_MAIN(TestManagerTeachersPage)
#include "test_manager_teachers_page.moc"
