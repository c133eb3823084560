// The teachers' information page: its cards from rows given here (one per teacher and school, the subjects with
// their grades, other schools left out, a failed read that says why and can be retried, the empty state); against
// the local backend, a monitor reaches it from the teacher performance page through the route registry and sees the
// teachers of the school only; and the page's layouts.
#include "access_harness.h"
#include "app_test_support.h"
#include "layout_look_shot.h"
#include "page_layout_check.h"
#include "route_test_support.h"

#include "core/sefta_error.h"
#include "pages/oversight/teachers_info_page.h"
#include "pages/teachers/monitor_teacher_performance_page.h"
#include "sefta_app_routes.h"
#include "widgets/brand/pro_card.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;
using Rows = QList<QJsonObject>;

namespace {

QJsonObject assignment(const QString &school, const QString &grade, const QString &subject)
{
    return {{"schoolId", school}, {"gradeName", grade}, {"sectionId", "sec-" + grade}, {"subject", subject}};
}

Rows teachers()
{
    return {{{"id", "t1"},
             {"fullName", QStringLiteral("زينب علي")},
             {"assignments", QJsonArray{assignment("s1", QStringLiteral("الثاني"), QStringLiteral("الرياضيات")),
                                        assignment("s1", QStringLiteral("الأول"), QStringLiteral("الرياضيات")),
                                        assignment("s1", QStringLiteral("الأول"), QStringLiteral("العلوم")),
                                        assignment("s2", QStringLiteral("الأول"), QStringLiteral("العربية")),
                                        assignment("s9", QStringLiteral("الأول"), QStringLiteral("الفنية"))}}},
            {{"id", "t2"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", "s1"}, {"subject", QStringLiteral("الإنكليزية")}}}}}};
}

OversightTeacherSubjects::Sources sources(bool *fail = nullptr)
{
    OversightTeacherSubjects::Sources s;
    s.teachers = [fail](QStringList) -> QCoro::Task<Rows> {
        if (fail && *fail)
            throw SeftaError::state(QStringLiteral("انقطع"));
        co_return teachers();
    };
    s.grades = [](QStringList) -> QCoro::Task<Rows> { co_return Rows{}; };
    s.schools = [](QStringList) -> QCoro::Task<Rows> {
        co_return Rows{{{"_documentId", "s1"}, {"name", QStringLiteral("مدرسة النور")}},
                       {{"_documentId", "s2"}, {"schoolName", QStringLiteral("ثانوية الرواد")}}};
    };
    return s;
}

QStringList linesOf(SeftaExpandableCard *card)
{
    QStringList out;
    for (QLabel *l : card->findChildren<QLabel *>(QStringLiteral("subjectLine")))
        out << l->text();
    return out;
}

} // namespace

class TestTeachersInfo : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
    }

    void cards()
    {
        bool fail = true;
        InvestorTeachersPage page({" s1 ", "s2", "s1"}, sources(&fail));
        QTRY_COMPARE(page.stateView()->state(), SeftaStateView::State::Error);
        QCOMPARE(page.stateView()->message(), QStringLiteral("تعذر تحميل المدرسين: انقطع"));
        fail = false;
        page.stateView()->retryButton()->click();
        QTRY_COMPARE(page.stateView()->state(), SeftaStateView::State::Content);
        // Sorted by school name: "ثانوية الرواد" before "مدرسة النور"; one card per teacher and school; the school
        // outside the list gives no card.
        const QList<SeftaExpandableCard *> cards = page.cards();
        QCOMPARE(cards.size(), 3);
        QVERIFY(seftaShownTexts(cards.at(0)).contains(QStringLiteral("ثانوية الرواد")));
        QCOMPARE(linesOf(cards.at(0)), QStringList{QStringLiteral("العربية | الأول")});
        // A teacher without a name is "مدرس"; a subject without grades shows the subject alone.
        QCOMPARE(cards.at(1)->title(), QStringLiteral("زينب علي"));
        QCOMPARE(linesOf(cards.at(1)), (QStringList{QStringLiteral("الرياضيات | الأول، الثاني"), QStringLiteral("العلوم | الأول")}));
        QCOMPARE(cards.at(2)->title(), QStringLiteral("مدرس"));
        QCOMPARE(linesOf(cards.at(2)), QStringList{QStringLiteral("الإنكليزية")});
        QVERIFY(!cards.at(1)->isOpen());

        OversightTeacherSubjects::Sources none = sources();
        none.teachers = [](QStringList) -> QCoro::Task<Rows> { co_return Rows{}; };
        InvestorTeachersPage empty({"s1"}, none);
        QTRY_COMPARE(empty.stateView()->state(), SeftaStateView::State::Empty);
        QCOMPARE(empty.stateView()->message(), InvestorTeachersPage::emptyText);
    }

    void monitorReachesItThroughTheRegistry()
    {
        const QString s = uniqueSuffix();
        const QString school = "tinfo-school-" + s, other = "tinfo-other-" + s;
        AccessHarness::seed("schools", school, {{"name", QStringLiteral("مدرسة الكوثر")}});
        AccessHarness::seed("schools", other, {{"name", QStringLiteral("مدرسة أخرى")}});
        AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("مدرس الكوثر")},
                                 {"assignments", QJsonArray{assignment(school, QStringLiteral("الأول"), QStringLiteral("الرياضيات")),
                                                            assignment(other, QStringLiteral("الأول"), QStringLiteral("الفنية"))}}});
        AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("مدرس آخر")},
                                 {"assignments", QJsonArray{assignment(other, QStringLiteral("الأول"), QStringLiteral("العلوم"))}}});
        const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{school}}});
        apptest::signIn(apptest::DbUser{monitor.uid, QString(), monitor.token});

        auto *performance = new MonitorTeacherPerformancePage({school});
        TestNavigator nav(performance);
        ProCard *info = nullptr;
        for (ProCard *c : performance->findChildren<ProCard *>())
            if (c->title() == QStringLiteral("معلومات المدرسين"))
                info = c;
        QVERIFY(info);
        QTest::mouseClick(info, Qt::LeftButton);
        InvestorTeachersPage *page = nullptr;
        QTRY_VERIFY((page = qobject_cast<InvestorTeachersPage *>(nav.top())));
        QTRY_COMPARE_WITH_TIMEOUT(page->stateView()->state(), SeftaStateView::State::Content, 15000);
        const QList<SeftaExpandableCard *> cards = page->cards();
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards.first()->title(), QStringLiteral("مدرس الكوثر"));
        QCOMPARE(linesOf(cards.first()), QStringList{QStringLiteral("الرياضيات | الأول")});
    }

    void layout()
    {
        auto *page = new InvestorTeachersPage({"s1", "s2"}, sources());
        SeftaLayoutHost host(page);
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Content);
        page->cards().at(1)->setOpen(true);
        QTest::qWait(50);
        SEFTA_VERIFY_LAYOUT(page);
        saveLookShot(host, QStringLiteral("teachers_info"));
    }
};

QTEST_MAIN(TestTeachersInfo)
#include "test_teachers_info.moc"
