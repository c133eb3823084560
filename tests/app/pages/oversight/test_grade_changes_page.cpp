// The supervisors' mark change log offscreen, signed in as a real monitor against the local backend: the page lists
// the changes of the monitor's schools newest first, then records the reading (the monitor's id on each unread change,
// the last-seen marker in the preferences), and a badge of the same viewer drops to 0 at once; a read-only opening
// (no viewer) writes nothing; the bar's action and its tooltip; the page at every window size; a long log read by
// its newest changes.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"

#include "pages/oversight/grade_changes_page.h"
#include "platform/preferences_store.h"
#include "sefta_app_routes.h"
#include "services/backend/backend_client.h"
#include "services/oversight/grade_change_audit.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_show_more.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

QStringList readersOf(const QString &id)
{
    QStringList out;
    for (const QJsonValue &v : AccessHarness::dataOf(QStringLiteral("grade_change_logs/") + id).value("readByMonitorIds").toArray())
        out << v.toString();
    return out;
}

} // namespace

class TestGradeChangesPage : public QObject
{
    Q_OBJECT

    QString m_school, m_other;
    HarnessUser m_monitor;
    QString m_older, m_newer, m_read, m_elsewhere;

    QString seed(const QString &school, const QString &student, const QString &at, const QJsonArray &readers = {})
    {
        const QString id = QStringLiteral("gcp-") + uniqueSuffix();
        AccessHarness::seed(QStringLiteral("grade_change_logs"), id,
                            {{"schoolId", school}, {"schoolName", "مدرسة الفرات"}, {"studentName", student}, {"gradeName", "الأول المتوسط"},
                             {"sectionName", "أ"}, {"subjectName", "العلوم"}, {"teacherName", "سعاد"}, {"markLabel", "الشهر الأول"},
                             {"oldValue", 60}, {"newValue", 75}, {"operation", "تعديل"}, {"changedAt", at}, {"readByMonitorIds", readers}});
        return id;
    }

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        const QString s = uniqueSuffix();
        m_school = "gcp-s-" + s;
        m_other = "gcp-o-" + s;
        m_monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{m_school}}});
        m_older = seed(m_school, "علي", "2026-11-01T08:00:00.000Z");
        m_newer = seed(m_school, "زينب", "2026-12-01T08:00:00.000Z");
        m_read = seed(m_school, "حسن", "2026-11-15T08:00:00.000Z", QJsonArray{m_monitor.uid});
        m_elsewhere = seed(m_other, "غريب", "2026-12-05T08:00:00.000Z");
        apptest::signIn(apptest::DbUser{m_monitor.uid, QString(), m_monitor.token});
    }

    // A read-only opening lists the changes and records nothing.
    void readOnlyOpeningWritesNothing()
    {
        int badgeCount = -1;
        MonitorGradeChangesBadge badge({m_school}, m_monitor.uid, [&](int n) { badgeCount = n; });
        QVERIFY(apptest::waitUntil([&] { return badgeCount == 2; }, 15000));   // the newer and the older change

        MonitorGradeChangesPage page({m_school}, QString(), false);
        QVERIFY(apptest::waitUntil([&] { return page.stateView()->state() == SeftaStateView::State::Content; }, 15000));
        QCOMPARE(page.rows().size(), 3);
        QCOMPARE(page.editAction()->toolTip(), QStringLiteral("عرض درجات الطلاب"));
        QVERIFY(page.editAction()->isEnabled());
        apptest::spin(300);
        QVERIFY(!page.marking());
        QCOMPARE(readersOf(m_older), QStringList{});
        QCOMPARE(badgeCount, 2);
    }

    // The monitor's opening: newest first, only the monitor's school; the unread ones gain the monitor's id, the one
    // already read is left alone, the marker moves to the newest change and the badge clears.
    void monitorOpeningRecordsTheReading()
    {
        int badgeCount = -1;
        MonitorGradeChangesBadge badge({m_school}, m_monitor.uid, [&](int n) { badgeCount = n; });
        QVERIFY(apptest::waitUntil([&] { return badgeCount == 2; }, 15000));

        MonitorGradeChangesPage page({m_school, " " + m_school}, m_monitor.uid, true);
        QCOMPARE(page.editAction()->toolTip(), QStringLiteral("تعديل درجات الطلاب"));
        QSignalSpy done(&page, &MonitorGradeChangesPage::markingDone);
        QVERIFY(apptest::waitUntil([&] { return !done.isEmpty(); }, 15000));
        QStringList students;
        for (const QJsonObject &row : page.rows())
            students << row.value("studentName").toString();
        QCOMPARE(students, (QStringList{"زينب", "حسن", "علي"}));
        const QString shown = seftaShownTexts(&page).join('\n');
        QVERIFY2(shown.contains("\nالشهر الأول: 60 ← 75\n"), qPrintable(shown));
        QVERIFY(shown.contains("\nالمدرس: سعاد\n"));
        QVERIFY(!shown.contains("غريب"));

        QCOMPARE(readersOf(m_newer), QStringList{m_monitor.uid});
        QCOMPARE(readersOf(m_older), QStringList{m_monitor.uid});
        QCOMPARE(readersOf(m_read), QStringList{m_monitor.uid});
        QCOMPARE(readersOf(m_elsewhere), QStringList{});
        QCOMPARE(GradeChangeAudit::loadLastSeen(SeftaBackend::preferences(), m_monitor.uid),
                 QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC));
        QCOMPARE(badgeCount, 0);

        // The live list brings the written rows back; nothing is written a second time.
        apptest::spin(500);
        QCOMPARE(done.size(), 1);
    }

    void noSchools()
    {
        MonitorGradeChangesPage page({}, m_monitor.uid, true);
        QCOMPARE(page.stateView()->message(), MonitorGradeChangesPage::emptyText);
        QVERIFY(!page.editAction()->isEnabled());
    }

    void layout()
    {
        auto *page = new MonitorGradeChangesPage({m_school}, QString(), false);
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }, 15000));
        SEFTA_VERIFY_LAYOUT(page);
    }

    // A long log: the page reads its newest changes only, newest first, and the next ones on request; a change
    // written while it is open joins the list at the top; the reading is recorded for the changes shown only.
    void longLogShowsTheNewestFirst()
    {
        const QString school = "gcp-long-" + uniqueSuffix();
        const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{school}}});
        const int total = MonitorGradeChangesPage::kPageRecords + 5;
        QStringList ids;
        for (int i = 0; i < total; ++i)
            ids << seed(school, QStringLiteral("طالب ") + QString::number(i),
                        QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC).addSecs(3600 * i).toString(Qt::ISODateWithMs));
        apptest::signIn(apptest::DbUser{monitor.uid, QString(), monitor.token});
        MonitorGradeChangesPage page({school}, monitor.uid, false);
        QSignalSpy done(&page, &MonitorGradeChangesPage::markingDone);
        QVERIFY(apptest::waitUntil([&] { return !done.isEmpty(); }, 15000));
        QCOMPARE(page.rows().size(), MonitorGradeChangesPage::kPageRecords);
        QCOMPARE(page.rows().first().value("studentName").toString(), QStringLiteral("طالب ") + QString::number(total - 1));
        QCOMPARE(page.rows().last().value("studentName").toString(), QStringLiteral("طالب 5"));
        QCOMPARE(readersOf(ids.at(4)), QStringList{});   // not shown: not read
        QCOMPARE(readersOf(ids.at(5)), QStringList{monitor.uid});
        QVERIFY(page.moreButton());
        QCOMPARE(page.moreButton()->text(), seftaShowMoreText);
        page.moreButton()->click();
        QVERIFY(apptest::waitUntil([&] { return page.rows().size() == total; }, 15000));
        QVERIFY(apptest::waitUntil([&] { return readersOf(ids.at(0)) == QStringList{monitor.uid}; }, 15000));
        QVERIFY(!page.moreButton());
        const QString late = seed(school, QStringLiteral("طالب جديد"), QStringLiteral("2026-12-30T08:00:00.000Z"));
        QVERIFY(apptest::waitUntil([&] { return page.rows().size() == total + 1; }, 15000));
        QCOMPARE(page.rows().first().value("_documentId").toString(), late);
        apptest::signIn(apptest::DbUser{m_monitor.uid, QString(), m_monitor.token});
    }
};

QTEST_MAIN(TestGradeChangesPage)
#include "test_grade_changes_page.moc"
