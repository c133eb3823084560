// The students' results page against the local backend: the committee picks a section and sees each student's card
// and result word, switches the decision on (failed subjects raised within the budget), edits one student's
// distribution, switches it off clearing every decided subject; the school's manager sees the same cards read-only;
// and the page's layout at the standard sizes.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"

#include "pages/results/exam_committee_student_grades_page.h"
#include "pages/results/exam_result_visual_card.h"
#include "services/results/exam_result_cards_pdf.h"
#include "services/results/exam_results.h"
#include "sefta_app_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// The page is given this text in chooseGrade, so it must equal the grade name stored with the
// section and the students.
const QString kGrade = QStringLiteral("الخامس الابتدائي");
const QString kSchoolName = QStringLiteral("مدرسة الفرات");

// Ids and users of one run, set once by initTestCase. Seeding before each test and the checks on
// stored marks both build their record ids from them.
struct World
{
    QString school, section, s1, s2, s3;
    HarnessUser committee, manager;
};

World &world()
{
    static World w;
    return w;
}

// Joins section, subject name and student, so each student has one marks record per subject.
QString markId(const World &w, const QString &subject, const QString &student)
{
    return w.section + "_" + subject + "_" + student;
}

// Puts the same number into each part of the year, so the final average agrees with the marks it
// would be worked out from. The map has no decisionApplied key: these are marks before a decision.
void seedMark(const World &w, const QString &student, const QString &subject, int final)
{
    AccessHarness::seed("marks", markId(w, subject, student),
                        {{"studentId", student}, {"schoolId", w.school}, {"subjectName", subject}, {"sectionId", w.section},
                         {"subjectSectionId", w.section},
                         {"marks", QJsonObject{{"firstSemesterAverage", final}, {"midYear", final}, {"secondSemesterAverage", final},
                                               {"annualPursuit", final}, {"finalExam", final}, {"finalAverage", final}}}});
}

// Gives nine passing records of 80 first and then overwrites the failing ones, so the order
// matters. Afterwards s1 has 46, 43 and 80, s2 has 45, 45 and 80, and s3 has 40 in all three
// subjects.
void seedWorld()
{
    World &w = world();
    for (const char *subject : {"رياضيات", "علوم", "عربي"})
        for (const QString &st : {w.s1, w.s2, w.s3})
            seedMark(w, st, QString::fromUtf8(subject), 80);
    seedMark(w, w.s1, QStringLiteral("رياضيات"), 46);
    seedMark(w, w.s1, QStringLiteral("علوم"), 43);
    seedMark(w, w.s2, QStringLiteral("رياضيات"), 45);
    seedMark(w, w.s2, QStringLiteral("علوم"), 45);
    seedMark(w, w.s3, QStringLiteral("رياضيات"), 40);
    seedMark(w, w.s3, QStringLiteral("علوم"), 40);
    seedMark(w, w.s3, QStringLiteral("عربي"), 40);
    // Removes the decision settings of this school and year, so that each test starts with the
    // decision off even if the one before left it switched on.
    AccessHarness::seed("exam_committee_messages", "decision_settings_" + w.school + "_" + ExamResults::academicYearOf(QDate::currentDate()),
                        {{"_deleted", true}});
}

void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

// Gives an empty text when the student has no card, so a comparison with a result word fails with
// a readable message.
QString resultOf(const ExamCommitteeStudentGradesPage *page, const QString &student)
{
    for (const ExamResultCardData &c : page->cards())
        if (c.studentId == student)
            return c.result;
    return {};
}

// Counts the cards that offer the edit button. The replaced cards must be deleted first, as
// findChildren would still find them and count their buttons too.
int editButtons(const ExamCommitteeStudentGradesPage *page)
{
    // Cards replaced by a redraw go at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    for (const ExamResultVisualCard *c : page->findChildren<ExamResultVisualCard *>())
        n += c->editDecisionButton() ? 1 : 0;
    return n;
}

// Waits until the top dialog holds a button of that name, since dialogs open after work that takes
// time. It gives null after ten seconds without one.
QPushButton *modalButton(SeftaAppNavigator *nav, const QString &name)
{
    QPushButton *b = nullptr;
    apptest::waitUntil([&] { return nav->topModal() && (b = nav->topModal()->content()->findChild<QPushButton *>(name)); }, 10000);
    return b;
}

// A message may be showing, waiting its turn or already past when the test looks, so all three
// places are searched until the text turns up or the time runs out.
bool said(QWidget *page, const QString &text)
{
    return apptest::waitUntil(
        [&] {
            const SeftaMessageBar *bar = SeftaMessageBar::of(page);
            return bar->history().contains(text) || bar->pending().contains(text) || bar->text() == text;
        },
        15000);
}

// Takes the id of a marks record, not of a student, as a student has several records here.
QJsonObject marksOf(const QString &doc)
{
    return AccessHarness::dataOf("marks/" + doc).value("marks").toObject();
}

// Opens the page and picks the world's grade and section.
void openSection(ExamCommitteeStudentGradesPage *page)
{
    // The first entry is there before the grades are loaded, so a second one is the sign that
    // loading is done.
    QVERIFY(apptest::waitUntil([&] { return page->findChild<QComboBox *>("gradeField")->count() > 1; }, 15000));
    apptest::await(page->chooseGrade(kGrade));
    QCOMPARE(page->gradeName(), kGrade);
    // Entry 0 stands for no choice; entry 1 is the one real section. Its stored value is what
    // chooseSection takes.
    apptest::await(page->chooseSection(page->findChild<QComboBox *>("sectionField")->itemData(1).toString()));
    QVERIFY(apptest::waitUntil([&] { return page->cards().size() == 3; }, 15000));
}

} // namespace

// The tests share one world but not its marks: init seeds those again before each test. The page's
// actions are coroutines, and where one opens a dialog the test holds its task and presses the
// dialog's buttons itself.
class TestStudentGradesPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        // Keeps this run's records apart from those of other runs in the same backend.
        const QString s = uniqueSuffix();
        w.school = "grades-school-" + s;
        w.section = "grades-sec-" + s;
        w.s1 = "grades-s1-" + s;
        w.s2 = "grades-s2-" + s;
        w.s3 = "grades-s3-" + s;
        AccessHarness::seed("schools", w.school, {{"name", kSchoolName}});
        AccessHarness::seed("grades", "grades-grade-" + s, {{"schoolId", w.school}, {"name", kGrade}});
        AccessHarness::seed("sections", w.section, {{"schoolId", w.school}, {"gradeName", kGrade}, {"name", QStringLiteral("أ")}});
        // A second section marked as standing for no section. It is seeded so that the test can
        // see it left out of the list.
        AccessHarness::seed("sections", "grades-none-" + s,
                            {{"schoolId", w.school}, {"gradeName", kGrade}, {"name", QStringLiteral("بدون")}, {"isNoSection", true}});
        const QStringList names{QStringLiteral("أحمد كريم"), QStringLiteral("بتول علي"), QStringLiteral("جعفر حسن")};
        const QStringList ids{w.s1, w.s2, w.s3};
        for (int i = 0; i < 3; ++i)
            AccessHarness::seed("students", ids.at(i), {{"fullName", names.at(i)}, {"schoolId", w.school}, {"gradeName", kGrade},
                                                         {"sectionId", w.section}, {"sectionName", QStringLiteral("أ")}});
        w.committee = AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", QStringLiteral("اللجنة")},
                                               {"schoolIds", QJsonArray{w.school}}});
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
    }

    void init() { seedWorld(); }

    void committeeAppliesAndTakesOffTheDecision()
    {
        const World &w = world();
        signIn(w.committee);
        auto *page = new ExamCommitteeStudentGradesPage(QJsonObject{{"schoolIds", QJsonArray{w.school}}}, false, QStringLiteral("درجات الطلاب"));
        SeftaLayoutHost host(page);
        openSection(page);
        // The section's students, with the no-section placeholder never offered.
        QCOMPARE(page->findChild<QComboBox *>("sectionField")->count(), 2);
        // Two failed subjects give s1 and s2 the word for a student who may sit them again; three
        // give s3 the word for failed.
        QCOMPARE(resultOf(page, w.s1), QStringLiteral("مكمل"));
        QCOMPARE(resultOf(page, w.s2), QStringLiteral("مكمل"));
        QCOMPARE(resultOf(page, w.s3), QStringLiteral("راسب"));
        QCOMPARE(editButtons(page), 0);   // the decision is off

        // Switch on: confirm, then 46 raised with 4 points (43 needs 7 > 6 left), both 45s raised, the 40s untouched.
        QCoro::Task<> on = page->toggleDecision(true);
        // The task is waiting for this dialog, so it must not be awaited before the click: the
        // test would wait for an answer that only it can give.
        modalButton(host.navigator(), "confirm")->click();
        // The three raised subjects are one of s1 and both of s2. The two 45s need 5 points each,
        // exactly the budget of 10.
        QVERIFY(said(page, QStringLiteral("تم تطبيق القرار على 2 طالب ورفع 3 مادة.")));
        // The message alone does not prove that the page is up to date. The test also waits for
        // the switch, the end of the work and the new result word.
        QVERIFY(apptest::waitUntil([&] { return page->decisionEnabled() && !page->decisionBusy() && resultOf(page, w.s2) == "ناجح بقرار"; }, 15000));
        QCOMPARE(marksOf(markId(w, "رياضيات", w.s1)).value("decisionApplied").toBool(), true);
        QVERIFY(!marksOf(markId(w, "علوم", w.s1)).value("decisionApplied").toBool());
        QVERIFY(!marksOf(markId(w, "رياضيات", w.s3)).value("decisionApplied").toBool());
        // One subject of s1 was raised, but the 43 still counts as failed, so the word does not
        // change.
        QCOMPARE(resultOf(page, w.s1), QStringLiteral("مكمل"));
        QCOMPARE(editButtons(page), 2);   // one or two failed subjects before the decision; not the student with three

        // One student's distribution emptied: the raised subject is taken off, the whole budget left.
        QCoro::Task<> edit = page->editStudentDecision(w.s1);
        modalButton(host.navigator(), "clearDistribution")->click();
        modalButton(host.navigator(), "confirm")->click();
        QVERIFY(said(page, QStringLiteral("تم حفظ توزيع القرار. المتبقي من الرصيد: 10 درجة.")));
        // The stored record is polled, because the message speaks of the save and the check is
        // about what the backend holds.
        QVERIFY(apptest::waitUntil([&] { return !marksOf(markId(w, "رياضيات", w.s1)).value("decisionApplied").toBool(); }));

        // The preview shows the effect afresh and writes nothing.
        QCoro::Task<> preview = page->showDecisionPreview();
        modalButton(host.navigator(), "confirm")->click();
        QVERIFY(apptest::waitUntil([&] { return !page->decisionBusy(); }));

        // Switch off, clearing: the two decided subjects go back.
        QCoro::Task<> off = page->toggleDecision(false);
        // Switching off asks what to do with the decided subjects; this button is the choice that
        // takes the decision off them.
        modalButton(host.navigator(), "choice1")->click();
        // Two records and not three: the raised subject of s1 was already taken off when its
        // distribution was emptied, so those of s2 remain.
        QVERIFY(said(page, QStringLiteral("تم إطفاء القرار وإرجاع 2 سجل إلى الدرجة الأصلية.")));
        QVERIFY(apptest::waitUntil([&] { return !page->decisionEnabled() && resultOf(page, w.s2) == "مكمل"; }, 15000));
        const QJsonObject settings =
            AccessHarness::dataOf("exam_committee_messages/decision_settings_" + w.school + "_" + page->academicYear());
        // The default is true, so a missing field would fail here. The switch must really be
        // stored as off.
        QCOMPARE(settings.value("decisionEnabled").toBool(true), false);
    }

    // The second argument makes the page read-only. The same cards and result words must appear,
    // without the controls for the decision.
    void managerSeesTheCardsReadOnly()
    {
        const World &w = world();
        signIn(w.manager);
        auto *page = new ExamCommitteeStudentGradesPage(
            QJsonObject{{"schoolId", w.school}, {"schoolIds", QJsonArray{w.school}}, {"schoolName", kSchoolName},
                        {"schoolNames", QJsonArray{kSchoolName}}},
            true, QStringLiteral("نتائج الطلاب"));
        SeftaLayoutHost host(page);
        openSection(page);
        QCOMPARE(resultOf(page, w.s3), QStringLiteral("راسب"));
        QCOMPARE(editButtons(page), 0);
        // Every card has the same print button: readers tell whose it is by the card's name, the student's.
        QSet<QString> cardNames, cardStudents;
        // Compares the names as sets, because the order in which child widgets are found need not
        // be the order of the cards.
        for (const ExamResultVisualCard *c : page->findChildren<ExamResultVisualCard *>())
            cardNames << c->accessibleName();
        for (const ExamResultCardData &c : page->cards())
            cardStudents << c.studentName;
        QVERIFY(!cardStudents.isEmpty());
        QCOMPARE(cardNames, cardStudents);
        QVERIFY(!page->findChild<QPushButton *>("decisionSettings"));
        QCOMPARE(page->findChild<QLabel *>("decisionLine")->text(), QStringLiteral("القرار غير مفعّل حالياً"));
        // Nothing a read-only page starts writes.
        apptest::await(page->toggleDecision(true));
        // On this page toggleDecision can be awaited directly: it ends without asking anything, so
        // no dialog may be open afterwards.
        QVERIFY(!host.navigator()->topModal());
        QVERIFY(!marksOf(markId(w, "رياضيات", w.s2)).value("decisionApplied").toBool());
    }

    void resultCardTemplateComesFromTheRuntimeSettings()
    {
        const World &w = world();
        signIn(w.committee);
        // A school without runtime settings gives an empty key, not an error.
        QCOMPARE(apptest::await(ExamResultCardsPdf::templateKey(w.school)), QString());
        // The key is stored with spaces around it, and the lookup must give it back trimmed.
        AccessHarness::seed("school_runtime_settings", w.school,
                            {{"resultCardTemplate", QJsonObject{{"key", " school-files/cards.pdf "}}}});
        QCOMPARE(apptest::await(ExamResultCardsPdf::templateKey(w.school)), QStringLiteral("school-files/cards.pdf"));
        // An empty school id skips the lookup and gives the plain two-to-a-page layout.
        QVERIFY(!apptest::await(ExamResultCardsPdf::buildPdf({}, true, QString())).isEmpty());
    }

    void layout()
    {
        const World &w = world();
        signIn(w.committee);
        auto *page = new ExamCommitteeStudentGradesPage(QJsonObject{{"schoolIds", QJsonArray{w.school}}}, false, QStringLiteral("درجات الطلاب"));
        SeftaLayoutHost host(page);
        openSection(page);
        SEFTA_VERIFY_LAYOUT(host.page());
        // SEFTA_SHOTS_DIR: the page as the window shows it, to look at.
        const QString shots = qEnvironmentVariable("SEFTA_SHOTS_DIR");
        // Pictures are taken only when a folder is given, so a normal run skips the resizing and
        // waiting below.
        if (!shots.isEmpty()) {
            host.window()->resize(1280, 720);
            // Lets the event loop run for a moment, so the new size is laid out and painted before
            // the picture is taken.
            apptest::spin(300);
            host.window()->grab().save(shots + "/results-committee-1280.png");
            // Scrolls down to two thirds of the way, so the second picture shows the cards and not
            // the top of the page again.
            for (QScrollArea *area : host.page()->findChildren<QScrollArea *>())
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() * 2 / 3);
            apptest::spin(300);
            host.window()->grab().save(shots + "/results-committee-1280-cards.png");
            host.window()->resize(480, 400);
            apptest::spin(300);
            host.window()->grab().save(shots + "/results-committee-480.png");
            // Puts the wider size back after the small one, so the checks that follow do not start
            // from 480 by 400.
            host.window()->resize(1280, 720);
        }
        // The other mode shows the page differently, so its layout is checked separately.
        apptest::await(page->chooseMode(true));
        SEFTA_VERIFY_LAYOUT(host.page());
        QCoro::Task<> settings = page->editDecisionSettings();
        // Waits until the settings dialog is open with its buttons; before that there would be no
        // top dialog whose layout could be checked.
        QVERIFY(modalButton(host.navigator(), "cancel"));
        SEFTA_VERIFY_LAYOUT(host.navigator()->topModal()->content());
        // Cancelling answers the dialog, so the settings task is not left waiting when the test
        // ends.
        modalButton(host.navigator(), "cancel")->click();
    }
};

QTEST_MAIN(TestStudentGradesPage)
#include "test_student_grades_page.moc"
