// The subjects activity page against the local backend, signed in as the school's manager: a teacher's two sections of
// one grade make one card, the entries count, a school without assignments shows the empty text, and the page passes
// the layout check at the three sizes.
#include "account_fixtures.h"
#include "app_test_support.h"
#include "page_layout_check.h"

#include "pages/school_admin/manager_subjects_activity_page.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QLabel>
#include <QtTest>

using namespace sefta::test;

// Loads ManagerSubjectsActivityPage from documents written to the backend and reads the result
// from its widgets. initTestCase writes one school with activity and one without, then signs in
// once. Each test builds its own page, waits for the state view to leave loading, and only then
// looks at cards or text. Qt Test runs the slots in declaration order, and the first two tests use
// the manager's session, so supervisorsSeeTheSubjects, which signs in as other accounts and does
// not switch back, comes last.
class TestSubjectsActivityPage : public QObject
{
    Q_OBJECT
    QString m_school, m_empty;

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        // One suffix goes into both school ids and the exam document's id, so a repeated run on
        // the same backend does not meet the documents of an earlier one.
        const QString sfx = uniqueSuffix();
        m_school = "sap_" + sfx;
        m_empty = "sap_empty_" + sfx;
        putDoc("schools/" + m_school, {{"name", "مدرسة النور الأهلية"}});
        putDoc("schools/" + m_empty, {{"name", "مدرسة بلا مواد"}});
        // The two assignments differ only in sectionId, "a" and "b". A page that grouped by
        // section would show two cards and fail the count of one.
        const Account t = makeAccount("saptea", {{"role", "teacher"}, {"fullName", "سارة أحمد"}, {"schoolIds", QJsonArray{m_school}},
                                                 {"assignments", QJsonArray{QJsonObject{{"schoolId", m_school}, {"gradeName", "الأول"}, {"subject", "رياضيات"}, {"sectionId", "a"}},
                                                                            QJsonObject{{"schoolId", m_school}, {"gradeName", "الأول"}, {"subject", "رياضيات"}, {"sectionId", "b"}}}}});
        // The only activity entry written for this school, so it accounts for the single "1" among
        // the expected counts "0", "0", "1".
        putDoc("exam_schedules/sap_exam_" + sfx, {{"schoolId", m_school}, {"gradeName", "الأول"},
                                                  {"items", QJsonArray{QJsonObject{{"subjectName", "رياضيات"}, {"isCompleted", true}}}}});
        const Account m = makeAccount("sapman", {{"role", "manager"}, {"schoolIds", QJsonArray{m_school, m_empty}}});
        apptest::signIn(apptest::DbUser{m.uid, m.email, m.token});
    }

    void oneCardPerGradeAndSubject()
    {
        auto *page = new ManagerSubjectsActivityPage({m_school});
        SeftaLayoutHost host(page);
        // The cards are built from loaded data, so searching for them before the Content state
        // could find none.
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }, 20000));
        const QList<SeftaExpandableCard *> cards = page->findChildren<SeftaExpandableCard *>();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards.first()->title(), QStringLiteral("سارة أحمد - رياضيات"));
        // Opened before the layout check, so the card is measured with its details showing.
        cards.first()->setOpen(true);
        QStringList counts;
        for (QLabel *l : cards.first()->findChildren<QLabel *>(QStringLiteral("activityCount")))
            counts << l->text();
        // Comparing whole lists fixes the order of the three labels as well as their number.
        QCOMPARE(counts, (QStringList{"0", "0", "1"}));
        QTest::qWait(100);
        SEFTA_VERIFY_LAYOUT(page);
    }

    void schoolWithoutAssignments()
    {
        auto *page = new ManagerSubjectsActivityPage({m_empty});
        SeftaLayoutHost host(page);
        // Waits for Empty itself, so a page that ends in another state runs into the limit of
        // 20000 and fails.
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Empty; }, 20000));
        QCOMPARE(page->stateView()->message(), ManagerSubjectsActivityPage::emptyText);
        SEFTA_VERIFY_LAYOUT(page);
    }

    // The school's monitor and exam committee, who may not read the teachers' accounts, see the same card (the
    // server answers them with the teachers' assignments of their schools).
    void supervisorsSeeTheSubjects()
    {
        for (const char *role : {"monitor", "examCommittee"}) {
            // The first three letters of the role keep the account names apart: "sapmon" and
            // "sapexa".
            const Account a = makeAccount(QStringLiteral("sap") + QLatin1String(role).left(3),
                                          {{"role", QLatin1String(role)}, {"schoolIds", QJsonArray{m_school}}});
            apptest::signIn(apptest::DbUser{a.uid, a.email, a.token});
            auto *page = new ManagerSubjectsActivityPage({m_school});
            SeftaLayoutHost host(page);
            // The role is passed as the failure text, because both passes of the loop fail at the
            // same line.
            QVERIFY2(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }, 20000), role);
            const QList<SeftaExpandableCard *> cards = page->findChildren<SeftaExpandableCard *>();
            QCOMPARE(cards.size(), 1);
            QCOMPARE(cards.first()->title(), QStringLiteral("سارة أحمد - رياضيات"));
        }
    }
};

QTEST_MAIN(TestSubjectsActivityPage)
#include "test_subjects_activity_page.moc"
