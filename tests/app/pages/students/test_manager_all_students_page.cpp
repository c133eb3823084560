// The all-students page offscreen, signed in as a real manager against the local backend: the register through the
// widgets a user would touch, its contact edits and deletes, the intake approval, the login-sheet export, and a page
// closed while its loads still run; its layout with a section open at every window size, and what the window shows
// once a large section has been filled in steps.

#include "page_layout_check.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"

#include "pages/students/manager_all_students_page.h"
#include "pages/students/manager_all_students_state.h"
#include "platform/sefta_url_opener.h"
#include "pg/pg_connection.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_state_view.h"
#include "test_backend.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

struct Ctx
{
    QString school, emptySchool, grade, secB;
    QJsonObject sectionB;
    HarnessUser manager;
};

Ctx &ctx()
{
    static Ctx c;
    return c;
}

QString seedStudent(const QString &section, const QString &name, const QJsonObject &extra = {})
{
    return seedSectionStudent("ast-", ctx().school, ctx().grade, section, name, extra);
}

void signInManager()
{
    apptest::signIn(apptest::DbUser{ctx().manager.uid, QString(), ctx().manager.token});
}

struct Host
{
    SeftaAppNavigator nav;
    Host()
    {
        nav.setTransitionsEnabled(false);
        nav.resize(1000, 800);
        nav.show();
    }
};

} // namespace

class TestManagerAllStudentsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { signInManager(); }
    void registerAndContacts();
    void intakeApproval();
    void exportWithNoStudents();
    void failuresShownOnThePage();
    void closedWhileLastSeenLoads_data();
    void closedWhileLastSeenLoads();
    void layoutWithASectionOpen();
    void oneSectionRedrawsAlone();
    void filledSectionShowsAsDrawnAfresh();
};

// A section of 200 students is filled in card turns, its grade and every box around it growing at each turn while
// keeping what they had painted: what the window shows afterwards, at the top and scrolled to the last cards, is
// the same as the page drawn afresh.
void TestManagerAllStudentsPage::filledSectionShowsAsDrawnAfresh()
{
    const Ctx &c = ctx();
    const QString sec = "asecBig-" + uniqueSuffix();
    QJsonObject section = c.sectionB;
    section.insert("name", "الكبيرة");
    AccessHarness::seed("sections", sec, section);
    Backend::shared().superuser()->exec(
        "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
        "SELECT 'students/' || $1 || '-' || i, 'students', $1 || '-' || i, "
        "       jsonb_build_object('fullName', 'طالب رقم ' || i, 'schoolId', $2::text, 'gradeName', $3::text, 'sectionId', $1::text, "
        "         'guardianPhone', '0770' || lpad(i::text, 7, '0'), 'username', CASE WHEN i % 2 = 0 THEN 'big' || i END) "
        "FROM generate_series(1, 200) i",
        {sec.toUtf8(), c.school.toUtf8(), c.grade.toUtf8()});
    Host host;
    auto *page = new ManagerAllStudentsPage({c.school});
    host.nav.push(page);
    QVERIFY(apptest::waitUntil([&] { return page->gradesLoaded() && page->gradeCard(c.grade); }, 15000));
    page->setGradeOpen(c.grade, true);
    const QString key = ManagerAllStudentsPage::sectionKey(QJsonObject{{"schoolId", c.school}, {"_documentId", sec}}, c.grade);
    page->setSectionOpen(key, c.grade, true);
    QVERIFY(apptest::waitUntil([&] {
        return page->sectionLoaded(key) && page->lastSeenLoaded(c.grade) && page->sectionStudents(key).size() == 200
               && page->studentCard(sec + "-200") && !page->buildingCards();
    }, 15000));
    auto *scroll = page->findChild<QScrollArea *>();
    QVERIFY(scroll);
    for (const bool atEnd : {false, true}) {
        if (atEnd)
            scroll->verticalScrollBar()->setValue(page->gradeCard(c.grade)->mapTo(scroll->widget(), QPoint()).y()
                                                  + page->gradeCard(c.grade)->height() - scroll->viewport()->height());
        apptest::spin(100);
        const QImage shown = host.nav.screen()->grabWindow(host.nav.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = host.nav.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY2(shown == fresh, atEnd ? "scrolled to the last cards" : "at the top");
    }
}

// When one section's students are read again, only that section is drawn again: the cards of the other open
// sections stay the very widgets they were, and the grade's other boxes stay on screen.
void TestManagerAllStudentsPage::oneSectionRedrawsAlone()
{
    const Ctx &c = ctx();
    const QString s = uniqueSuffix();
    const QString secC = "asecC-" + s;
    QJsonObject sectionC = c.sectionB;
    sectionC.insert("name", "ج");
    AccessHarness::seed("sections", secC, sectionC);
    const QString inB = seedStudent(c.secB, "كرار باقر", {{"username", "redrawB" + s}});
    const QString inC = seedStudent(secC, "زينب علي", {{"username", "redrawC" + s}});
    Host host;
    auto *page = new ManagerAllStudentsPage({c.school});
    host.nav.push(page);
    QVERIFY(apptest::waitUntil([&] { return page->gradesLoaded() && page->gradeCard(c.grade); }, 15000));
    page->setGradeOpen(c.grade, true);
    const QString keyB = ManagerAllStudentsPage::sectionKey(QJsonObject{{"schoolId", c.school}, {"_documentId", c.secB}}, c.grade);
    const QString keyC = ManagerAllStudentsPage::sectionKey(QJsonObject{{"schoolId", c.school}, {"_documentId", secC}}, c.grade);
    page->setSectionOpen(keyB, c.grade, true);
    page->setSectionOpen(keyC, c.grade, true);
    QVERIFY(apptest::waitUntil([&] {
        return page->studentCard(inB) && page->studentCard(inC) && page->lastSeenLoaded(c.grade) && !page->buildingCards();
    }, 15000));
    const QPointer<QWidget> cardB = page->studentCard(inB);
    const QPointer<QWidget> cardC = page->studentCard(inC);
    const QPointer<QWidget> gradeCard = page->gradeCard(c.grade);

    // Section C is read again (as after a move out of it): its card is made anew, B's stays.
    QJsonObject student = AccessHarness::dataOf("students/" + inC);
    student.insert("_documentId", inC);
    page->state()->forgetSectionOf(student);
    QVERIFY(apptest::waitUntil([&] {
        return !cardC && page->studentCard(inC) && page->sectionLoaded(keyC) && !page->buildingCards();
    }, 15000));
    QVERIFY(cardB);
    QCOMPARE(page->studentCard(inB), cardB.data());
    QVERIFY(cardB->isVisibleTo(page));
    QVERIFY(page->studentCard(inC)->isVisibleTo(page));
    QCOMPARE(page->gradeCard(c.grade), gradeCard.data());

    // Closing the grade still draws the page again as a whole.
    page->setGradeOpen(c.grade, false);
    QVERIFY(apptest::waitUntil([&] { return !gradeCard; }, 5000));
}

// The register with a grade and its section open and a student's card on show, at every window size.
void TestManagerAllStudentsPage::layoutWithASectionOpen()
{
    SeftaLayoutCheck::useProgramTheme();
    const Ctx &c = ctx();
    const QString st = seedStudent(c.secB, "عبد الله كاظم علي", {{"username", "layout1"}, {"phone", "07701234567"}});
    auto *page = new ManagerAllStudentsPage({c.school});
    SeftaLayoutHost host(page);
    QVERIFY(apptest::waitUntil([&] { return page->gradesLoaded() && page->gradeCard(c.grade); }, 15000));
    page->setGradeOpen(c.grade, true);
    const QString key = ManagerAllStudentsPage::sectionKey(QJsonObject{{"schoolId", c.school}, {"_documentId", c.secB}}, c.grade);
    page->setSectionOpen(key, c.grade, true);
    QVERIFY(apptest::waitUntil([&] { return page->sectionLoaded(key) && page->studentCard(st) && page->lastSeenLoaded(c.grade); }, 15000));
    SEFTA_VERIFY_LAYOUT(page);
}

void TestManagerAllStudentsPage::initTestCase()
{
    apptest::initSharedClient();
    Ctx &c = ctx();
    const QString s = uniqueSuffix();
    c.school = "asch-" + s;
    c.emptySchool = "aempty-" + s;
    c.grade = "الثاني المتوسط";
    c.secB = "asecB-" + s;
    c.sectionB = {{"name", "ب"}, {"gradeId", "ag1-" + s}, {"gradeName", c.grade}, {"schoolId", c.school}, {"schoolName", "مدرسة الفرات"}};
    AccessHarness::seed("sections", c.secB, c.sectionB);
    AccessHarness::seed("grades", "agr-" + s, {{"name", c.grade}, {"schoolId", c.school}, {"isGradeHeader", true}});
    AccessHarness::seed("schools", c.school, {{"name", "مدرسة الفرات"}});
    AccessHarness::seed("schools", c.emptySchool, {{"name", "مدرسة جديدة"}});
    c.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{c.school, c.emptySchool}}});
}

void TestManagerAllStudentsPage::registerAndContacts()
{
    const Ctx &c = ctx();
    const QString st = seedStudent(c.secB, "حسين", {{"username", "abcde1"}, {"userUid", "u-1"},
                                                     {"lastSeenAt", QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODateWithMs)}});
    QList<QUrl> opened;
    SeftaUrlOpener::setInstance(std::make_unique<RecordingOpener>(&opened, true));
    Host host;
    auto *page = new ManagerAllStudentsPage({c.school});
    host.nav.push(page);
    QVERIFY(apptest::waitUntil([&] { return page->gradesLoaded() && page->gradeCard(c.grade); }));
    QVERIFY(page->gradeNames().contains(c.grade));
    page->setGradeOpen(c.grade, true);
    const QString key = ManagerAllStudentsPage::sectionKey(QJsonObject{{"schoolId", c.school}, {"_documentId", c.secB}}, c.grade);
    page->setSectionOpen(key, c.grade, true);
    QVERIFY(apptest::waitUntil([&] { return page->sectionLoaded(key) && page->studentCard(st) && page->lastSeenLoaded(c.grade); }, 15000));
    QVERIFY(apptest::waitUntil([&] { return page->studentCard(st)->findChild<QLabel *>("lastSeenDot"); }));
    QWidget *card = page->studentCard(st);
    const QString lines = card->findChild<QLabel *>("studentLines")->text();
    QVERIFY2(lines.contains("اليوزر: abcde1") && lines.contains("الحساب: منشأ") && lines.contains("آخر ظهور: "), qPrintable(lines));

    // A phone of five digits is refused; nothing is written.
    QJsonObject studentDoc = AccessHarness::dataOf("students/" + st);
    studentDoc.insert("_documentId", st);
    page->editGuardianPhone(studentDoc);
    QVERIFY(apptest::waitUntil([&] { return inModal<QLineEdit>(host.nav); }));
    inModal<QLineEdit>(host.nav)->setText("12345");
    QTest::mouseClick(inModal<QPushButton>(host.nav, "textSave"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("اكتب رقم هاتف صحيحاً"); }));
    QVERIFY(!AccessHarness::dataOf("students/" + st).contains("guardianPhone"));

    // A good one is saved and the section's cards are drawn again with it.
    page->editGuardianPhone(studentDoc);
    QVERIFY(apptest::waitUntil([&] { return inModal<QLineEdit>(host.nav); }));
    inModal<QLineEdit>(host.nav)->setText("07701234567");
    QTest::mouseClick(inModal<QPushButton>(host.nav, "textSave"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("تم حفظ رقم ولي الأمر"); }));
    QCOMPARE(AccessHarness::dataOf("students/" + st).value("guardianPhone").toString(), QStringLiteral("07701234567"));
    QVERIFY(apptest::waitUntil([&] {
        QWidget *now = page->studentCard(st);
        if (!now)
            return false;
        for (QToolButton *t : now->findChildren<QToolButton *>())
            if (t->toolTip() == QStringLiteral("تعديل رقم الهاتف"))
                return true;
        return false;
    }, 15000));

    // Another number typed on the copy read before that save: refused with the reason, nothing stored; the prompt
    // opens again with the typing and the reason, and saved from there it is judged against the student read anew.
    page->editGuardianPhone(studentDoc);
    QVERIFY(apptest::waitUntil([&] { return inModal<QLineEdit>(host.nav); }));
    inModal<QLineEdit>(host.nav)->setText("07709990000");
    QTest::mouseClick(inModal<QPushButton>(host.nav, "textSave"), Qt::LeftButton);
    const QString stale = QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل");
    QVERIFY(apptest::waitUntil([&] {
        QLineEdit *line = inModal<QLineEdit>(host.nav);
        if (!line || line->text() != QStringLiteral("07709990000"))
            return false;
        for (QLabel *l : line->parentWidget()->findChildren<QLabel *>())
            if (l->text().startsWith(stale))
                return true;
        return false;
    }, 15000));
    QCOMPARE(AccessHarness::dataOf("students/" + st).value("guardianPhone").toString(), QStringLiteral("07701234567"));
    QTest::mouseClick(inModal<QPushButton>(host.nav, "textSave"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] {
        return AccessHarness::dataOf("students/" + st).value("guardianPhone").toString() == QStringLiteral("07709990000");
    }, 15000));
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("تم حفظ رقم ولي الأمر"); }));

    // WhatsApp carries one zero-width space as its text.
    page->openGuardianWhatsApp("07701234567");
    QVERIFY(apptest::waitUntil([&] { return !opened.isEmpty(); }));
    QCOMPARE(opened.first().toString(QUrl::FullyEncoded), QStringLiteral("https://wa.me/9647701234567?text=%E2%80%8B"));
    // A call the desktop cannot place says so.
    SeftaUrlOpener::setInstance(std::make_unique<RecordingOpener>(&opened, false));
    page->callGuardian("0770 123 4567");
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("تعذر فتح تطبيق الاتصال"); }));
    QCOMPARE(opened.last().toString(), QStringLiteral("tel:07701234567"));
    SeftaUrlOpener::setInstance(nullptr);

    // Delete: the record is hidden, the card stays until a refresh.
    page->deleteStudent(studentDoc);
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.nav, "confirm"); }));
    QTest::mouseClick(inModal<QPushButton>(host.nav, "confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("تم إخفاء الطالب من الإدارة مع الاحتفاظ بسجله المالي وتعطيل حسابه"); }));
    QCOMPARE(AccessHarness::dataOf("students/" + st).value("isDeleted").toBool(), true);
    QVERIFY(page->studentCard(st));
    // Refreshed, the card goes and the open grade gets its last-seen values again.
    page->refresh();
    QVERIFY(!page->refreshAction()->isEnabled());
    QVERIFY(apptest::waitUntil([&] { return page->sectionLoaded(key) && !page->studentCard(st); }, 15000));
    QVERIFY(apptest::waitUntil([&] { return page->lastSeenLoaded(c.grade) && page->refreshAction()->isEnabled(); }, 15000));

    // A record that is gone: the delete says why.
    page->deleteStudent(QJsonObject{{"_documentId", "agone-" + uniqueSuffix()}, {"fullName", "غائب"}});
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.nav, "confirm"); }));
    QTest::mouseClick(inModal<QPushButton>(host.nav, "confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !messageOn(page).isEmpty() && messageOn(page) != QStringLiteral("تم إخفاء الطالب من الإدارة مع الاحتفاظ بسجله المالي وتعطيل حسابه"); }));
    QCOMPARE(messageOn(page), QStringLiteral("حدث خطأ أثناء الحذف: سجل الطالب غير موجود"));
}

void TestManagerAllStudentsPage::intakeApproval()
{
    const Ctx &c = ctx();
    const QString pending = seedStudent(QString(), "مصطفى", {{"registrationStatus", "pending_manager"}, {"pendingManagerAssignment", true},
                                                          {"guardianPhone", "07711111111"}});
    const QString other = "aother-" + uniqueSuffix();
    AccessHarness::seed("students", other, {{"fullName", "غريب"}, {"schoolId", "another-school"}, {"registrationStatus", "pending_manager"}});
    Host host;
    auto *page = new ManagerAllStudentsPage({c.school});
    host.nav.push(page);
    QVERIFY(apptest::waitUntil([&] { return page->pendingPanel() && page->pendingPanel()->findChild<QPushButton *>("approve_" + pending); }, 15000));
    for (const QJsonObject &p : page->pendingStudents())
        QVERIFY(p.value("_documentId").toString() != other);
    QTest::mouseClick(page->pendingPanel()->findChild<QPushButton *>("approve_" + pending), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.nav, "approvalYes"); }));
    QVERIFY(!inModal<QPushButton>(host.nav, "approvalYes")->isEnabled());
    QComboBox *combo = inModal<QComboBox>(host.nav, "approvalSection");
    combo->setCurrentIndex(combo->findData(c.secB));
    QVERIFY(inModal<QPushButton>(host.nav, "approvalYes")->isEnabled());
    QTest::mouseClick(inModal<QPushButton>(host.nav, "approvalYes"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return messageOn(page).startsWith(QStringLiteral("تم اعتماد مصطفى ونقله إلى شعبة ب")); }, 15000));
    const QJsonObject approved = AccessHarness::dataOf("students/" + pending);
    QCOMPARE(approved.value("sectionId").toString(), c.secB);
    QVERIFY(approved.value("studentNumber").toInt() >= 1);
    QVERIFY(apptest::waitUntil([&] { return !page->pendingPanel() || !page->pendingPanel()->findChild<QPushButton *>("approve_" + pending); }, 15000));
}

// A school without students: the login-sheet export says, after its failure prefix, that there is nobody to list, and
// its button comes back.
void TestManagerAllStudentsPage::exportWithNoStudents()
{
    const Ctx &c = ctx();
    Host host;
    auto *page = new ManagerAllStudentsPage({c.emptySchool});
    host.nav.push(page);
    QToolButton *button = page->exportAction();
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QVERIFY(apptest::waitUntil([&] { return !messageOn(page).isEmpty(); }, 15000));
    const QString none = QStringLiteral("تعذر تصدير حسابات الطلاب: لا يوجد طلاب للتصدير");
    QCOMPARE(messageOn(page), none);
    QVERIFY(button->isEnabled());
    // Asked again, it says so again (after the first message, on the page's one bar).
    SeftaMessageBar *bar = SeftaMessageBar::of(page);
    QCOMPARE(bar->history(), QStringList{none});
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QVERIFY(apptest::waitUntil([&] { return bar->history().size() + bar->pending().size() == 2; }, 15000));
    QCOMPARE(bar->history() + bar->pending(), (QStringList{none, none}));
    QVERIFY(button->isEnabled());
}

// With a session the server refuses: the last-seen read of an opened grade shows why on the page, and a refresh shows
// the grades' error with its button back.
void TestManagerAllStudentsPage::failuresShownOnThePage()
{
    const Ctx &c = ctx();
    Host host;
    auto *page = new ManagerAllStudentsPage({c.school});
    host.nav.push(page);
    QVERIFY(apptest::waitUntil([&] { return page->gradesLoaded() && page->gradeCard(c.grade) && page->refreshAction()->isEnabled(); }, 15000));
    apptest::signIn(apptest::DbUser{c.manager.uid, QString(), QByteArray("not-a-token")});
    page->setGradeOpen(c.grade, true);
    const QString prefix = QStringLiteral("تعذر جلب آخر ظهور لطلاب ") + c.grade + QStringLiteral(": ");
    QVERIFY(apptest::waitUntil([&] { return messageOn(page).startsWith(prefix); }, 15000));
    QVERIFY(messageOn(page).size() > prefix.size());
    QVERIFY(!page->lastSeenLoaded(c.grade));

    QTest::mouseClick(page->refreshAction(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Error && page->stateView()->isVisible()
                                                && page->stateView()->message().startsWith(QStringLiteral("حدث خطأ في تحميل")); }, 15000));
    QVERIFY(apptest::waitUntil([&] { return page->refreshAction()->isEnabled(); }));

    // The session good again, a refresh draws the register and the open grade's last-seen values.
    signInManager();
    QTest::mouseClick(page->refreshAction(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page->gradeCard(c.grade) && page->lastSeenLoaded(c.grade); }, 15000));
}

void TestManagerAllStudentsPage::closedWhileLastSeenLoads_data()
{
    QTest::addColumn<bool>("popped");
    QTest::newRow("deleted at once") << false;
    QTest::newRow("closed by the navigator") << true;
}

// A grade is opened and the page goes before its last-seen values arrive: the load ends on its own and touches
// nothing of the page. The grade has students and no accounts of its own, so the load reads on after its first
// answers (the school's accounts next) as it would for any school without accounts yet.
void TestManagerAllStudentsPage::closedWhileLastSeenLoads()
{
    QFETCH(bool, popped);
    const Ctx &c = ctx();
    seedStudent(c.secB, "نزار " + uniqueSuffix());
    Host host;
    auto *under = new QWidget;
    host.nav.push(under);
    auto *page = new ManagerAllStudentsPage({c.school});
    host.nav.push(page);
    QVERIFY(apptest::waitUntil([&] { return page->gradesLoaded() && page->gradeCard(c.grade); }, 15000));
    QPointer<ManagerAllStudentsPage> gone(page);
    page->setGradeOpen(c.grade, true);
    if (popped) {
        host.nav.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } else {
        delete page;
    }
    QVERIFY(!gone);

    // The same reads in the same order, started after the page's: once they have answered, so have the page's.
    const QJsonObject byGrade{{"gradeName", c.grade}}, bySchool{{"schoolId", c.school}};
    QVERIFY(!apptest::await(SeftaDocumentStore::where("students", byGrade)).isEmpty());
    QVERIFY(apptest::await(SeftaDocumentStore::where("users", byGrade)).isEmpty());
    apptest::await(SeftaDocumentStore::where("users", bySchool));
    apptest::spin(300);

    // The register opens again and reads the same.
    auto *again = new ManagerAllStudentsPage({c.school});
    host.nav.push(again);
    QVERIFY(apptest::waitUntil([&] { return again->gradesLoaded() && again->gradeCard(c.grade); }, 15000));
    again->setGradeOpen(c.grade, true);
    QVERIFY(apptest::waitUntil([&] { return again->lastSeenLoaded(c.grade); }, 15000));
}

QTEST_MAIN(TestManagerAllStudentsPage)
#include "test_manager_all_students_page.moc"
