// The grade registers and the student's marks page signed in as real users against the local backend: the manager's
// register of a section (one table per subject, a student's only document under its own subject alone), the
// teacher's file of all their subjects, and the student's three tabs, opened from a tapped push on its tab and
// subject, following a new mark live, and closed by the lock of the student's record. Each page is also checked in
// the program's frame at the three window sizes.

#include "app_test_support.h"
#include "page_layout_check.h"
#include "pdf_test_support.h"
#include "register_world.h"

#include "pages/marks/manager_grade_register_page.h"
#include "pages/marks/student_marks_page.h"
#include "pages/marks/teacher_all_marks_pdf_page.h"
#include "widgets/common/sefta_push_tap_routing.h"
#include "platform/sefta_pdf_platform.h"
#include "sefta_app_routes.h"
#include "widgets/common/sefta_message_bar.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QLabel>

using namespace sefta::test;
using namespace register_test;

namespace {

World &world()
{
    static World w;
    return w;
}

void signIn(const HarnessUser &user) { apptest::signIn(apptest::DbUser{user.uid, QString(), user.token}); }

QJsonObject profileOf(const HarnessUser &user) { return AccessHarness::dataOf("users/" + user.uid); }

// Records what the preview would show and closes at once.
class RecordingPreview : public SeftaPdfNavigator
{
public:
    QStringList names, titles;
    QList<QByteArray> documents;
    bool isMounted() const override { return true; }
    QCoro::Task<> showPreview(QByteArray bytes, QString fileName, QString title) override
    {
        names << fileName;
        titles << title;
        documents << bytes;
        co_return;
    }
};

QString word(const char *text) { return PdfTestSupport::normalised(QString::fromUtf8(text)); }

} // namespace

class TestRegisterPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { SeftaPdfPlatform::setNavigator(nullptr); }
    void managerRegister();
    void registerLayout();
    void teacherFile();
    void studentTabs();
    void pushOpensTabAndSubject();
    void newMarkShowsLive();
    void lockFromTheStudentsRecord();
    void studentLayout();
};

void TestRegisterPages::initTestCase()
{
    apptest::initSharedClient();
    seftaRegisterAllRoutes();
    SeftaLayoutCheck::useProgramTheme();
    world() = makeWorld("reg");
}

void TestRegisterPages::managerRegister()
{
    const World &w = world();
    signIn(w.manager);
    RecordingPreview preview;
    SeftaPdfPlatform::setNavigator(&preview);
    ManagerGradeRegisterPage page(w.school, kSchoolName);
    QVERIFY(apptest::waitUntil([&] { return !page.isLoading(); }, 15000));
    QCOMPARE(page.assignments().size(), 2);
    QCOMPARE(page.selectedGrade(), kGrade);
    QCOMPARE(page.selectedSection(), QStringLiteral("أ"));
    QCOMPARE(page.teacherField()->count(), 3);   // all teachers, then the two
    QCOMPARE(page.heading()->text(), QStringLiteral("المواد والمدرسون في السجل"));
    QCOMPARE(page.cards().size(), 2);   // one card per table of the model
    QVERIFY(page.previewButton()->isEnabled());
    QCOMPARE(page.fileName(), QStringLiteral("سجل_درجات_الأول_المتوسط_أ_كل_المدرسين.pdf"));

    page.previewButton()->click();
    QVERIFY(apptest::waitUntil([&] { return !preview.documents.isEmpty() && !page.isBusy(); }, 20000));
    QCOMPARE(preview.titles.first(), QStringLiteral("معاينة سجل الدرجات العام"));
    const QByteArray pdf = preview.documents.first();
    QCOMPARE(PdfTestSupport::pageCount(pdf), 2);   // mathematics by أ. سالم, then science by أ. هدى
    const QString maths = PdfTestSupport::pageText(pdf, 0);
    const QString science = PdfTestSupport::pageText(pdf, 1);
    for (const char *text : {"متوسطة النور للبنين", "سالم", "رياضيات", "سعد ناصر", "علي حسن", "أنس كاظم", "80", "64", "77"})
        QVERIFY2(maths.contains(word(text)), text);
    // The third student's only document is mathematics: the science table leaves that row empty.
    QVERIFY(science.contains(word("علوم")));
    QVERIFY(science.contains(word("أنس كاظم")));
    QVERIFY(!science.contains("77"));
    QVERIFY(!science.contains("80"));
    // The students in register order: the numbered ones, then the one without a number (its place, 3).
    QVERIFY(maths.indexOf(word("سعد ناصر")) < maths.indexOf(word("أنس كاظم")));

    // One teacher: one table, and that teacher in the file name.
    const int science_ = page.teacherField()->findText(QStringLiteral("أ. هدى كريم"));
    QVERIFY(science_ > 0);
    page.chooseTeacher(page.teacherField()->itemData(science_).toString());
    QCOMPARE(page.heading()->text(), QStringLiteral("مواد المدرس المختار"));
    QCOMPARE(page.selectedAssignments().size(), 1);
    QCOMPARE(page.cards().size(), 1);
    QCOMPARE(page.fileName(), QStringLiteral("سجل_درجات_الأول_المتوسط_أ_أ._هدى_كريم.pdf"));
    page.chooseSection(QStringLiteral("أ"));
    QCOMPARE(page.selectedTeacher(), GradeRegister::allTeachers);
}

void TestRegisterPages::registerLayout()
{
    const World &w = world();
    signIn(w.manager);
    auto *page = new ManagerGradeRegisterPage(w.school, kSchoolName);
    SeftaLayoutHost host(page);
    QVERIFY(apptest::waitUntil([&] { return !page->isLoading(); }, 15000));
    SeftaLayoutCheck::settle();
    SEFTA_VERIFY_LAYOUT(host.page());
    // A school whose teachers teach nothing there says so.
    auto *empty = new ManagerGradeRegisterPage("no-such-school-" + w.suffix, kSchoolName);
    SeftaLayoutHost other(empty);
    QVERIFY(apptest::waitUntil([&] { return !empty->isLoading(); }, 15000));
    QVERIFY(SeftaMessageBar::of(empty)->history().join(' ').contains(QStringLiteral("تعذر تحميل سجل الدرجات: ")));
}

void TestRegisterPages::teacherFile()
{
    const World &w = world();
    signIn(w.teacherMaths);
    RecordingPreview preview;
    SeftaPdfPlatform::setNavigator(&preview);
    auto *page = new TeacherAllMarksPdfPage(profileOf(w.teacherMaths));
    SeftaLayoutHost host(page);
    QVERIFY(apptest::waitUntil([&] { return !preview.documents.isEmpty() && !page->isBusy(); }, 20000));
    QCOMPARE(preview.names.first(), GradeRegister::teacherFileName);
    QCOMPARE(page->statusText(), QStringLiteral("تم تجهيز الملف"));
    QVERIFY(page->againButton()->isVisible());
    const QString text = PdfTestSupport::allText(preview.documents.first());
    for (const char *t : {"متوسطة النور للبنين", "رياضيات", "سعد ناصر", "أنس كاظم", "80", "77", "متميز"})
        QVERIFY2(text.contains(word(t)), t);
    QVERIFY(PdfTestSupport::fontNames(preview.documents.first()).join(' ').contains("NotoNaskhArabic"));
    SEFTA_VERIFY_LAYOUT(host.page());

    // Again builds a new file from fresh data.
    AccessHarness::seed("marks", docId(w.sectionMaths, kMaths, w.st2), marksDoc(w, w.sectionMaths, kMaths, w.st2, {{"f1Month1", 93}}));
    page->againButton()->click();
    QVERIFY(apptest::waitUntil([&] { return preview.documents.size() == 2 && !page->isBusy(); }, 20000));
    QVERIFY(PdfTestSupport::allText(preview.documents.last()).contains("93"));

    // A teacher without assignments gets the error and the retry button.
    auto *none = new TeacherAllMarksPdfPage(QJsonObject{{"role", "teacher"}});
    SeftaLayoutHost second(none);
    QVERIFY(apptest::waitUntil([&] { return !none->errorText().isEmpty(); }, 10000));
    QCOMPARE(none->errorText(), GradeRegister::noTeacherAssignmentsError);
    QCOMPARE(none->statusText(), QStringLiteral("تعذر إنشاء الملف"));
    QVERIFY(none->retryButton()->isVisible());
    SEFTA_VERIFY_LAYOUT(second.page());
}

void TestRegisterPages::studentTabs()
{
    const World &w = world();
    signIn(w.student1);
    StudentMarksPage page(profileOf(w.student1), QString(), 0);
    page.show();
    QVERIFY(apptest::waitUntil([&] { return page.phase() == StudentMarksPage::Phase::Shown && page.examLoaded(); }, 15000));
    QCOMPARE(page.cardTitles(0), QStringList{kMaths});   // science holds quizzes only
    const QStringList exam = page.tabTexts(0);
    for (const char *t : {"درجاتك من مدرسي المواد مباشرةً", "الفصل الأول", "الشهر الأول", "80", "معدل الفصل الأول", "78", "السعي السنوي",
                          "79", "المعدل النهائي", "70", "جيد", "أ. سالم عبد الله"})
        QVERIFY2(exam.contains(QString::fromUtf8(t)), t);
    QCOMPARE(page.cardTitles(1), (QStringList{kMaths, kScience}));
    const QStringList quiz = page.tabTexts(1);
    QVERIFY(quiz.indexOf(QStringLiteral("كوز رقم 1")) < quiz.indexOf(QStringLiteral("كوز رقم 2")));
    QVERIFY(quiz.contains(QStringLiteral("6.5 / 10")));
    QVERIFY(quiz.contains(QStringLiteral("غائب")));
    QVERIFY(quiz.contains(QStringLiteral("التاريخ: 2026/10/20")));
    QVERIFY(quiz.contains(QStringLiteral("درجات الكوزات للتقييم والمتابعة فقط، ولا تُجمع تلقائياً مع درجات الامتحانات.")));
    QCOMPARE(page.cardTitles(2), QStringList{kMaths});
    QVERIFY(page.tabTexts(2).contains(QStringLiteral("ورقة الكسور")));
    QCOMPARE(page.cardsOpen(1), (QList<bool>{true, true}));
}

void TestRegisterPages::pushOpensTabAndSubject()
{
    const World &w = world();
    signIn(w.student1);
    // The tap's target as the routing makes it for a quiz-mark push, created without a profile.
    const std::optional<SeftaPushTarget> target =
        SeftaPushTapRouting::studentTarget(QJsonObject{{"type", "quizMark"}, {"subjectName", kScience}, {"eventId", "e1"}});
    QVERIFY(target);
    QVERIFY(SeftaPushTargets::isRegistered(target->page));
    std::unique_ptr<QWidget> widget(SeftaPushTargets::create(*target));
    auto *page = qobject_cast<StudentMarksPage *>(widget.get());
    QVERIFY(page);
    page->show();
    QCOMPARE(page->currentTab(), 1);
    QVERIFY(apptest::waitUntil([&] { return page->phase() == StudentMarksPage::Phase::Shown && page->examLoaded(); }, 15000));
    QCOMPARE(page->cardTitles(1), (QStringList{kScience, kMaths}));
    QCOMPARE(page->cardsOpen(1), (QList<bool>{true, false}));
    // A tab outside 0..2 opens the nearest.
    StudentMarksPage far(profileOf(w.student1), QString(), 5);
    QCOMPARE(far.currentTab(), 2);
}

void TestRegisterPages::newMarkShowsLive()
{
    const World &w = world();
    signIn(w.student1);
    StudentMarksPage page(profileOf(w.student1), QString(), 0);
    page.show();
    QVERIFY(apptest::waitUntil([&] { return page.phase() == StudentMarksPage::Phase::Shown && page.examLoaded(); }, 15000));
    const int before = page.listsReceived();
    // A teacher saves the first science exam mark: the page's stream brings it without reopening.
    QJsonObject science = marksDoc(w, w.sectionScience, kScience, w.st1, {{"f1Month1", 66}});
    science.insert("quizzes", QJsonArray{QJsonObject{{"quizNumber", 1}, {"status", "absent"}, {"maxScore", 10}}});
    AccessHarness::seed("marks", docId(w.sectionScience, kScience, w.st1), science);
    QVERIFY(apptest::waitUntil([&] { return page.listsReceived() > before && page.cardTitles(0).size() == 2; }, 15000));
    QCOMPARE(page.cardTitles(0), (QStringList{kMaths, kScience}));
    // The card's values may be drawn a turn of the event loop after its title (a loaded machine shows it).
    QVERIFY(apptest::waitUntil([&] { return page.tabTexts(0).contains(QStringLiteral("66")); }, 5000));
    QVERIFY(page.tabTexts(0).contains(QStringLiteral("أ. هدى كريم")));   // from the section, the document names no teacher
}

void TestRegisterPages::lockFromTheStudentsRecord()
{
    const World &w = world();
    signIn(w.lockedStudent);
    // The profile says nothing of a lock; the record on the server does.
    QJsonObject profile = profileOf(w.lockedStudent);
    profile.remove("gradesLocked");
    StudentMarksPage page(profile, QString(), 1);
    page.show();
    QVERIFY(apptest::waitUntil([&] { return page.phase() == StudentMarksPage::Phase::Locked; }, 15000));
    QCOMPARE(page.messageTitle(), QStringLiteral("الدرجات غير متاحة حالياً"));
    QCOMPARE(page.messageText(), QStringLiteral("يرجى مراجعة إدارة المدرسة."));
    QCOMPARE(page.listsReceived(), 0);
    page.tabBar()->setCurrentIndex(0);
    QCOMPARE(page.messageTitle(), QStringLiteral("الدرجات غير متاحة حالياً"));
    // A profile without a student names nobody and reads nothing.
    StudentMarksPage nobody(QJsonObject{{"role", "student"}, {"studentId", "  "}}, QString(), 0);
    QCOMPARE(nobody.phase(), StudentMarksPage::Phase::NoStudent);
    QCOMPARE(nobody.messageTitle(), QStringLiteral("تعذر تحديد الطالب"));
}

void TestRegisterPages::studentLayout()
{
    const World &w = world();
    signIn(w.student1);
    for (int tab = 0; tab < 3; ++tab) {
        auto *page = new StudentMarksPage(profileOf(w.student1), QString(), tab);
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return page->phase() == StudentMarksPage::Phase::Shown && page->examLoaded(); }, 15000));
        apptest::spin(900);   // the cards' entrance
        SEFTA_VERIFY_LAYOUT(host.page());
    }
    signIn(w.lockedStudent);
    auto *locked = new StudentMarksPage(profileOf(w.lockedStudent), QString(), 0);
    SeftaLayoutHost host(locked);
    QVERIFY(apptest::waitUntil([&] { return locked->phase() == StudentMarksPage::Phase::Locked; }, 15000));
    SEFTA_VERIFY_LAYOUT(host.page());
}

QTEST_MAIN(TestRegisterPages)
#include "test_register_pages.moc"
