// The marks pages in the program's frame at 1280x720, 480x400 and 1920x1080, with a class held in memory: the kind of
// marks, the exam sheet, and the paper and quiz sheets (a new one and a stored one opened for correction).

#include "marks_screen_data.h"
#include "page_layout_check.h"

#include "pages/marks/exam_marks_page.h"
#include "pages/marks/paper_quiz_marks_page.h"
#include "pages/marks/quiz_fraction.h"
#include "pages/marks/teacher_marks_flow_page.h"
#include "sefta_app_routes.h"

#include <QLineEdit>
#include <QtTest>

class TestMarksLayout : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other tests. The layouts are measured under the program's own theme, since
    // fonts and margins decide what fits, and the routes are registered before any page is built.
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }
    void modeScreen();
    void examSheet();
    void paperSheet();
    void quizSheet();
    void fraction();
};

// A null score is shown as a dash and never as 0, which would read as a real mark. The accessible
// name puts score and full mark into one phrase, and the last check keeps the fraction from
// becoming a flat line.
void TestMarksLayout::fraction()
{
    const QuizFraction missing(QJsonValue(), QJsonValue(10));
    QCOMPARE(missing.scoreText(), QStringLiteral("—"));
    QCOMPARE(missing.accessibleName(), QStringLiteral("— من 10"));
    const QuizFraction half(QJsonValue(7.5), QJsonValue(10));
    QCOMPARE(half.accessibleName(), QStringLiteral("7.5 من 10"));
    QVERIFY(half.sizeHint().height() > half.sizeHint().width() / 4);
}

void TestMarksLayout::modeScreen()
{
    SeftaLayoutHost host(new TeacherMarksFlowPage(QJsonObject{}));
    SEFTA_VERIFY_LAYOUT(host.page());
}

void TestMarksLayout::examSheet()
{
    marks_screens::MemoryStore memory;
    auto *page = new TeacherExamBulkMarksPage(marks_screens::args(), memory.store());
    SeftaLayoutHost host(page);
    // The sheet loads after the page is built, so the fields exist only once the event loop has
    // run.
    QTRY_VERIFY(page->sheet().loaded());
    SeftaLayoutCheck::settle();
    QVERIFY(page->entryOf("st-1"));
    QCOMPARE(page->entryOf("st-1")->text(), QStringLiteral("70"));
    SEFTA_VERIFY_LAYOUT(host.page());
}

void TestMarksLayout::paperSheet()
{
    marks_screens::MemoryStore memory;
    auto *page = new PaperQuizMarksPage(PaperQuizSheet::Kind::Paper, marks_screens::args(), memory.store());
    SeftaLayoutHost host(page);
    QTRY_VERIFY(page->scoreOf("st-1") != nullptr);
    QCOMPARE(page->sheet().number(), 3);
    SEFTA_VERIFY_LAYOUT(host.page());
    // The page opens on a new paper, number 3. The last entry of the sessions is number 1, and
    // opening it swaps in its stored score and locks the full mark.
    page->openStored(page->sheet().sessions().last());
    QCOMPARE(page->sheet().number(), 1);
    QCOMPARE(page->scoreOf("st-1")->text(), QStringLiteral("6"));
    QVERIFY(page->fullMarkField()->isReadOnly());
    SEFTA_VERIFY_LAYOUT(host.page());
}

void TestMarksLayout::quizSheet()
{
    marks_screens::MemoryStore memory;
    auto *page = new PaperQuizMarksPage(PaperQuizSheet::Kind::Quiz, marks_screens::args(), memory.store());
    SeftaLayoutHost host(page);
    QTRY_VERIFY(page->scoreOf("st-1") != nullptr);
    // A quiz has no description, so the field is absent and not merely hidden.
    QVERIFY(!page->descriptionField());
    SEFTA_VERIFY_LAYOUT(host.page());
}

QTEST_MAIN(TestMarksLayout)
#include "test_marks_layout.moc"
