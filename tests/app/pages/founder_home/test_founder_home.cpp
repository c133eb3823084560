// The founder's home without a backend (its schools from a source given here): which tiles work with which profile,
// the header and the school list, the routes the tiles open, a failed read that can be retried, the financial
// register opening each school's day register read-only, and the sign-out at the first tap.

#include "pages/founder_home/founder_home_page.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "core/sefta_error.h"
#include "widgets/common/sefta_state_view.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/routes/tuition_routes.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/home/sefta_home_tile.h"

#include <QJsonArray>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

using Rows = QList<QJsonObject>;

// An empty name leaves the key out altogether instead of storing an empty string, so school("s3")
// stands for a document without a name.
QJsonObject school(const QString &id, const QString &name = {})
{
    QJsonObject o{{"_documentId", id}};
    if (!name.isEmpty())
        o.insert("name", name);
    return o;
}

// The schools the backend holds.
const Rows kStored{school("s1", "مدرسة النور"), school("s2", "ثانوية الرواد"), school("s3")};

// Builds the page on two sources that answer from memory and record what they were asked. The
// callbacks hold the address of this object, so it must stay where it was built for as long as the
// page can call them.
struct Home
{
    // One entry per read, with the ids in the order the page sent them, so the size tells how
    // often the schools were read.
    QList<QStringList> asked;
    bool fail = false;
    int signOuts = 0;
    FounderHomePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;

    // The test keeps the sending end of the refund stream: a value added here reaches the page
    // through the LiveStream made from the same core.
    std::shared_ptr<LiveStreamCore<QJsonValue>> refunds = std::make_shared<LiveStreamCore<QJsonValue>>();
    QList<QStringList> refundsAsked;

    explicit Home(const QJsonObject &profile, bool failing = false) : fail(failing)
    {
        // Only counts the calls, so a test can tell a single sign-out from none or several.
        SeftaHomeContext context{profile, [this]() -> QCoro::Task<> {
                                     ++signOuts;
                                     co_return;
                                 }};
        page = new FounderHomePage(context, [this](QStringList ids) -> QCoro::Task<Rows> {
            asked << ids;
            // The flag is looked up on every read, not once at construction, so a test can let the
            // first read fail and clear the flag before the retry. The ids are recorded before the
            // throw, so failed reads count as well.
            if (fail)
                throw SeftaError::state(QStringLiteral("الشبكة غير متاحة"));
            // The loop runs over the stored schools, not over the ids, so a repeated id gives one
            // row and an unknown one gives none. For s2, s1, s2, s3, gone the result is s1, s2, s3
            // in stored order, which leaves the sorting to the page.
            Rows found;
            for (const QJsonObject &s : kStored)
                if (ids.contains(s.value("_documentId").toString()))
                    found << s;
            co_return found;
        }, [this](QStringList ids) {
            refundsAsked << ids;
            return LiveStream<QJsonValue>(refunds);
        });
        nav = std::make_unique<TestNavigator>(page);
    }
    // The flags follow the order of the page's tiles, so they can be compared with the six-value
    // lists of the data table.
    QList<bool> tappable() const
    {
        QList<bool> out;
        for (SeftaHomeTile *t : page->tiles())
            out << t->isTappable();
        return out;
    }
};

} // namespace

class TestFounderHome : public QObject
{
    Q_OBJECT
private slots:
    // Tiles open pages through the route table, so it is filled once before the first test
    // function.
    void initTestCase() { seftaRegisterAllRoutes(); }

    void profiles_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<bool>>("tiles");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("rows");
        // Three patterns cover the rows: without ids no tile works, with listed ids that match no
        // school the four middle tiles work, and with found schools the first and the last work
        // too.
        const QList<bool> none{false, false, false, false, false, false};
        const QList<bool> idsOnly{false, true, true, true, true, false};
        const QList<bool> all{true, true, true, true, true, true};
        QTest::newRow("no schoolIds") << QJsonObject{{"fullName", "أحمد"}} << QStringList{} << none
                                      << FounderHomePage::noSchoolsSubtitle << QStringList{FounderHomePage::noSchoolsCard};
        // A single schoolId is not taken as a replacement for the list: the page reads nothing and
        // shows the card for no schools.
        QTest::newRow("schoolId only") << QJsonObject{{"schoolId", "s1"}} << QStringList{} << none
                                       << FounderHomePage::noSchoolsSubtitle << QStringList{FounderHomePage::noSchoolsCard};
        // A plain string under schoolIds counts as no ids at all, even though "s1" is the id of a
        // stored school.
        QTest::newRow("schoolIds not a list") << QJsonObject{{"schoolIds", "s1"}} << QStringList{} << none
                                              << FounderHomePage::noSchoolsSubtitle << QStringList{FounderHomePage::noSchoolsCard};
        // The id is asked for, but no school comes back. The text is the same as without ids,
        // while the tiles that need only the ids still work.
        QTest::newRow("only gone schools") << QJsonObject{{"schoolIds", QJsonArray{"gone"}}} << QStringList{"gone"} << idsOnly
                                           << FounderHomePage::noSchoolsSubtitle << QStringList{FounderHomePage::noSchoolsCard};
        // Blanks dropped, a repeated id gives one school, the nameless school sorts first as "مدرسة", the header counts
        // the schools found.
        QTest::newRow("schools found") << QJsonObject{{"schoolIds", QJsonArray{" s2 ", "", "s1", "s2", "s3", "gone"}}}
                                       << QStringList{"s2", "s1", "s2", "s3", "gone"} << all << QStringLiteral("3 مدارس مرتبطة")
                                       << QStringList{"مدرسة", "ثانوية الرواد", "مدرسة النور"};
    }
    void profiles()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QStringList, ids);
        QFETCH(QList<bool>, tiles);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, rows);
        Home h(profile);
        // The schools arrive through a coroutine, so the checks wait for the page to report the
        // end of loading. That also holds for a profile without ids, where no read takes place.
        QTRY_VERIFY(h.page->isLoaded());
        QCOMPARE(h.page->schoolIds(), ids);
        QCOMPARE(h.asked.size(), ids.isEmpty() ? 0 : 1);   // nothing is read without ids
        QCOMPARE(h.tappable(), tiles);
        QCOMPARE(h.page->header()->subtitleText()->text(), subtitle);
        QCOMPARE(h.page->schoolRows(), rows);
    }

    void displayNameAndKey()
    {
        // fullName wins over name, and the general title for a founder stands in when the profile
        // has neither.
        QCOMPARE(FounderHomePage::displayNameOf({}), QStringLiteral("المؤسس"));
        QCOMPARE(FounderHomePage::displayNameOf({{"name", "سالم"}}), QStringLiteral("سالم"));
        QCOMPARE(FounderHomePage::displayNameOf({{"name", "سالم"}, {"fullName", "سالم علي"}}), QStringLiteral("سالم علي"));
        // The uid comes before the document id; the latter is trimmed when it has to serve as the
        // key.
        QCOMPARE(FounderHomePage::founderKeyOf({{"_documentId", " doc "}}), QStringLiteral("doc"));
        QCOMPARE(FounderHomePage::founderKeyOf({{"_documentId", "doc"}, {"uid", "u1"}}), QStringLiteral("u1"));
    }

    // Each tile opens its page: the found schools for the summary and the register, the listed ids for the others.
    void tilesOpenTheirRoutes()
    {
        // The probes are set up before the tiles are activated, so that each opening is caught
        // with its arguments.
        RouteProbe<SeftaFounderSchoolsArgs> summary(SeftaOversightRoutes::founderFinancialSummary);
        RouteProbe<SeftaSchoolsArgs> rates(SeftaOversightRoutes::successRates);
        RouteProbe<SeftaMarksRoutes::GradeChangesArgs> changes(SeftaMarksRoutes::supervisorGradeChanges);
        RouteProbe<SeftaSchoolsArgs> deleted(SeftaOversightRoutes::deletedPayments);
        RouteProbe<SeftaRefundRegistryArgs> refunds(SeftaTuitionRoutes::refundSchools);
        RouteProbe<SeftaFounderSchoolsArgs> register_(SeftaOversightRoutes::founderAccountingSchools);
        // One listed id has a school and the other has none, which keeps the two kinds of
        // arguments apart: a list of found schools holds s1 alone, a list of ids holds both.
        Home h({{"uid", "founder-1"}, {"schoolIds", QJsonArray{"s1", "gone"}}});
        QTRY_VERIFY(h.page->isLoaded());
        for (SeftaHomeTile *t : h.page->tiles())
            t->activate();
        QCOMPARE(summary.opened.size(), 1);
        QCOMPARE(summary.opened.first().schools, Rows{kStored.first()});
        QCOMPARE(rates.opened.first().schoolIds, (QStringList{"s1", "gone"}));
        QCOMPARE(changes.opened.first().schoolIds, (QStringList{"s1", "gone"}));
        QCOMPARE(changes.opened.first().viewerId, QStringLiteral("founder-1"));
        // The founder may look at the grade changes but not edit marks; the refund register below
        // likewise opens without the right to clear a benefit.
        QVERIFY(!changes.opened.first().canEditMarks);
        QCOMPARE(deleted.opened.first().schoolIds, (QStringList{"s1", "gone"}));
        QCOMPARE(refunds.opened.first().schoolIds, (QStringList{"s1", "gone"}));
        QVERIFY(!refunds.opened.first().canClearBenefit);
        QCOMPARE(register_.opened.first().schools, Rows{kStored.first()});
        QCOMPARE(register_.opened.first().founderKey, QStringLiteral("founder-1"));
    }

    void failedReadIsShownAndRetried()
    {
        Home h({{"schoolIds", QJsonArray{"s1"}}}, true);
        QTRY_VERIFY(!h.page->stateView()->message().isEmpty());
        // The text of the thrown error is shown after the page's own prefix, so both parts are
        // compared.
        QCOMPARE(h.page->stateView()->message(), FounderHomePage::loadErrorPrefix + QStringLiteral("الشبكة غير متاحة"));
        QVERIFY(!h.page->isLoaded());
        // The flag must be cleared before the click, because the retry calls the same source
        // again. The page itself is kept, and its new read ends in the loaded state.
        h.fail = false;
        h.page->findChild<QPushButton *>(QStringLiteral("retry"))->click();
        QTRY_VERIFY(h.page->isLoaded());
        QCOMPARE(h.page->schoolRows(), QStringList{"مدرسة النور"});
    }

    void registerOpensTheDayRegisterReadOnly()
    {
        RouteProbe<SeftaDailyAccountantArgs> day(SeftaTuitionRoutes::dailyAccountant);
        auto *page = new FounderAccountingSchoolsPage({school("s2", "ثانوية الرواد"), school("s3")}, QStringLiteral("founder-1"));
        TestNavigator nav(page);
        QStringList names;
        for (SeftaClampedText *t : page->findChildren<SeftaClampedText *>(QStringLiteral("schoolName")))
            names << t->text();
        QCOMPARE(names, (QStringList{"ثانوية الرواد", "مدرسة"}));
        // The argument is an index into the given list, so 1 opens s3. The day register receives
        // the whole list as well, not just the school opened.
        page->openSchool(1);
        QCOMPARE(day.opened.size(), 1);
        QCOMPARE(day.opened.first().schoolId, QStringLiteral("s3"));
        QCOMPARE(day.opened.first().schools.size(), 2);
        QCOMPARE(day.opened.first().investorKey, QStringLiteral("founder-1"));
        QVERIFY(day.opened.first().readOnly);
    }

    // The refund tile follows the refunds of the listed schools live.
    void refundTileFollowsTheRefunds()
    {
        Home h({{"schoolIds", QJsonArray{"s1", "gone"}}});
        QTRY_VERIFY(h.page->isLoaded());
        // Refunds are asked for once and by the listed ids, so "gone" is included although no
        // school was found for it.
        QCOMPARE(h.refundsAsked, (QList<QStringList>{{"s1", "gone"}}));
        // The refund tile is found by its position, so a change in the order of the tiles has to
        // be followed here.
        SeftaHomeTile *tile = h.page->tiles().at(4);
        QCOMPARE(tile->subtitle(), QStringLiteral("لا توجد استرجاعات مسجلة"));
        // The counts and amounts of both ids are added up: 1 + 1 = 2 operations, and 250000 +
        // 1000000.5 = 1250000.5, which is shown rounded as 1,250,001. The subtitle is compared
        // right after add(), without waiting, so the value has to reach the tile within that call.
        h.refunds->add(QJsonObject{{"s1", QJsonObject{{"count", 1}, {"amount", 250000}}}, {"gone", QJsonObject{{"count", 1}, {"amount", 1000000.5}}}});
        QCOMPARE(tile->subtitle(), QStringLiteral("2 عملية • 1,250,001 د.ع"));
        QVERIFY(tile->isTappable());
    }

    void signsOutAtTheFirstTap()
    {
        Home h({{"schoolIds", QJsonArray{"s1"}}});
        // The click comes without waiting for the schools to load, and no second tap follows, so a
        // confirmation step or a button locked during loading would fail here.
        h.page->signOutButton()->click();
        QTRY_COMPARE(h.signOuts, 1);
    }
};

// QTEST_MAIN supplies the application object and runs the private slots. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFounderHome)
#include "test_founder_home.moc"
