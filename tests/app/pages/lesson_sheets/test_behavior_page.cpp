// The teacher's behaviour notes page signed in as a real teacher against the local backend: a note that arrives or
// is deleted adds or removes its own card, and the other cards stay the widgets they were; the layout at the three
// window sizes with two notes.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"

#include "pages/lesson_sheets/behavior_pages.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QPointer>
#include <QtTest>

using namespace sefta::test;

class TestBehaviorPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
    }
    void aNoteThatCameOrWentTouchesOnlyItsCard();
};

void TestBehaviorPage::aNoteThatCameOrWentTouchesOnlyItsCard()
{
    const QString suffix = uniqueSuffix();
    const QString school = "school-bp-" + suffix, student = "st-bp-" + suffix;
    const HarnessUser teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "أستاذ سالم"},
                                                         {"schoolIds", QJsonArray{school}}, {"isActive", true}});
    apptest::signIn(apptest::DbUser{teacher.uid, QString(), teacher.token});
    auto *page = new BehaviorPage(student, QStringLiteral("سعد ناصر"), "sec-bp-" + suffix, QStringLiteral("رياضيات"), {});
    SeftaLayoutHost host(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->isLoaded(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->listView()->state(), SeftaStateView::State::Empty, 10000);

    const auto note = [&](const char *text, const char *date) {
        return QJsonObject{{"studentId", student}, {"studentName", "سعد ناصر"}, {"schoolId", school}, {"teacherId", teacher.uid},
                           {"createdBy", teacher.uid}, {"subjectKey", page->subjectKey()}, {"subjectName", "رياضيات"}, {"note", text}, {"date", date}};
    };
    AccessHarness::seed("behavior_notes", "bn1-" + suffix, note("مشارك", "2026-03-01"));
    QTRY_COMPARE_WITH_TIMEOUT(page->noteCards().size(), 1, 10000);
    QCOMPARE(page->listView()->state(), SeftaStateView::State::Content);
    const QPointer<QWidget> first = page->noteCards().first();
    QCOMPARE(first->objectName(), "note_bn1-" + suffix);

    // A newer note comes on top; the older card is the same widget.
    AccessHarness::seed("behavior_notes", "bn2-" + suffix, note("كثير الكلام", "2026-03-02"));
    QTRY_COMPARE_WITH_TIMEOUT(page->noteCards().size(), 2, 10000);
    QCOMPARE(page->noteCards().at(0)->objectName(), "note_bn2-" + suffix);
    QCOMPARE(page->noteCards().at(1), first.data());
    SeftaLayoutCheck::settle();
    SEFTA_VERIFY_LAYOUT(host.page());

    // The author deletes the newer one: its card goes, the other stays.
    QCOMPARE(AccessHarness::remove(teacher, "behavior_notes", "bn2-" + suffix), Outcome::Allowed);
    QTRY_COMPARE_WITH_TIMEOUT(page->noteCards().size(), 1, 10000);
    QCOMPARE(page->noteCards().first(), first.data());
    QCOMPARE(page->shownNotes().size(), 1);
}

QTEST_MAIN(TestBehaviorPage)
#include "test_behavior_page.moc"
