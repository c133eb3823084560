// The exam committee's home without a backend: the values drawn from the profile, the tiles' accents, columns and
// routes (all disabled without a school), the grade-change badge, the unlock requests card following its live count,
// the loading and error states of the committee's schools with their retry, the school timetable links, and the
// sign-out at the first press.

#include "core/sefta_error.h"
#include "core/coro_copy.h"
#include "pages/committee/exam_committee_home_page.h"
#include "route_test_support.h"
#include "services/auth/auth_service.h"
#include "sefta_app_routes.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/exam_schedules_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/oversight_routes.h"
#include "shell/routes/results_routes.h"
#include "shell/routes/statistics_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_tile.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include "widgets/brand/pro_card.h"

#include <QtTest>

namespace {

using Options = QList<CommitteeSchoolOption>;

struct Home
{
    std::shared_ptr<LiveStreamCore<int>> unlocks = std::make_shared<LiveStreamCore<int>>();
    int signOuts = 0;
    int loads = 0;
    int failFirst = 0;  // loads that fail before one succeeds
    Options options;
    QString askedUnlocksFor;
    ExamCommitteeHomePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;

    explicit Home(const QJsonObject &profile, Options schoolOptions = {}, int failures = 0, QSize size = QSize(1280, 720))
        : failFirst(failures), options(std::move(schoolOptions))
    {
        SeftaHomeContext context{profile, [this]() -> QCoro::Task<> {
                                     ++signOuts;
                                     co_return;
                                 }};
        ExamCommitteeHomePage::Sources sources;
        sources.signedInUid = QStringLiteral("committee-uid");
        sources.schoolOptions = [this](QJsonObject) -> QCoro::Task<Options> {
            ++loads;
            if (loads <= failFirst)
                throw SeftaError::state(QStringLiteral("انقطع الاتصال"));
            co_return seftaCopy(options);
        };
        auto core = unlocks;
        sources.pendingUnlocks = [this, core](QString uid) {
            askedUnlocksFor = uid;
            return LiveStream<int>(core);
        };
        page = new ExamCommitteeHomePage(context, sources);
        nav = std::make_unique<TestNavigator>(page, size);
    }
    void back()
    {
        while (nav->navigator.canPop())
            nav->navigator.pop();
    }
    SeftaModal *modal() const
    {
        for (SeftaModal *m : nav->navigator.findChildren<SeftaModal *>())
            if (!m->isFinished())
                return m;
        return nullptr;
    }
    QLabel *badge(int index) const { return page->tiles().at(index)->findChild<QLabel *>(QStringLiteral("tileBadge")); }
};

const QJsonObject kTwoSchools{{"fullName", "لجنة الرصافة"}, {"schoolIds", QJsonArray{"s1", "s2"}},
                              {"schoolNames", QJsonArray{"الأولى", "الثانية"}}};

} // namespace

class TestCommitteeHome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { seftaRegisterAllRoutes(); }

    void profileValues_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("schoolsText");
        QTest::addColumn<QStringList>("schoolIds");
        QTest::newRow("full name, names joined") << kTwoSchools << "لجنة الرصافة" << "المدارس المرتبطة: الأولى، الثانية"
                                                 << QStringList{"s1", "s2"};
        QTest::newRow("name when no full name; schoolId appended once")
            << QJsonObject{{"name", "لجنة"}, {"schoolIds", QJsonArray{" s1 ", "", "s1"}}, {"schoolId", " s2 "}} << "لجنة"
            << "المدارس المرتبطة: " << QStringList{"s1", "s2"};
        QTest::newRow("only a schoolId: one school") << QJsonObject{{"schoolId", "s1"}, {"schoolIds", QJsonArray{}}}
                                                     << "اللجنة الامتحانية" << "المدارس المرتبطة: " << QStringList{"s1"};
        QTest::newRow("nothing") << QJsonObject{{"schoolIds", "s1"}} << "اللجنة الامتحانية" << "المدارس المرتبطة: " << QStringList{};
    }
    void profileValues()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, name);
        QFETCH(QString, schoolsText);
        QFETCH(QStringList, schoolIds);
        QCOMPARE(ExamCommitteeHomePage::committeeName(profile), name);
        QCOMPARE(ExamCommitteeHomePage::linkedSchoolsText(profile), schoolsText);
        QCOMPARE(ExamCommitteeService::schoolIdsFromProfile(profile), schoolIds);
        Home home(profile);
        QCOMPARE(home.page->heroCount()->text(), QString::number(schoolIds.size()));
        QCOMPARE(home.page->heroSubtitle()->text(), schoolsText);
        QCOMPARE(home.page->tiles().size(), 12);
        for (SeftaHomeTile *tile : home.page->tiles())
            QCOMPARE(tile->isTappable(), !schoolIds.isEmpty());
        // The ways to the timetables: the school feature links (which hold both timetables) take the place of the
        // page's own links once their area has registered them.
        QCOMPARE(home.page->featureLinks() != nullptr, !schoolIds.isEmpty());
        if (home.page->featureLinks())
            QCOMPARE(!home.page->featureLinks()->findChildren<ProCard *>().isEmpty(), true);
        QVERIFY(home.page->timetableLinks()->isHidden());
    }

    void serviceRules()
    {
        QCOMPARE(ExamCommitteeService::stringList(QJsonArray{" أ ", "أ", "", QJsonValue(), 3}), (QStringList{"أ", "null", "3"}));
        QCOMPARE(ExamCommitteeService::stringList(QJsonValue("أ")), QStringList{});
        QCOMPARE(ExamCommitteeService::stringList(QJsonObject{{"a", "b"}}), QStringList{});
        // A missing isActive or teacherPortalEnabled counts as on; only false switches off.
        QVERIFY(ExamCommitteeService::isActive(QJsonObject{}));
        QVERIFY(!ExamCommitteeService::isActive(QJsonObject{{"isActive", false}}));
        QVERIFY(ExamCommitteeService::isShownToTeachers(QJsonObject{{"teacherPortalEnabled", "false"}}));
        QVERIFY(!ExamCommitteeService::isShownToTeachers(QJsonObject{{"teacherPortalEnabled", false}}));
        const QList<QJsonObject> sorted = ExamCommitteeService::sortedAccounts(
            {QJsonObject{{"fullName", "ب"}}, QJsonObject{{"name", "أ"}}, QJsonObject{}, QJsonObject{{"fullName", "أ"}, {"name", "ي"}}});
        QCOMPARE(ExamCommitteeService::committeeName(sorted.at(0)), ExamCommitteeService::defaultName);
        QCOMPARE(sorted.at(1).value("name").toString(), QStringLiteral("أ"));
        QCOMPARE(sorted.at(2).value("fullName").toString(), QStringLiteral("أ"));
        QCOMPARE(sorted.at(3).value("fullName").toString(), QStringLiteral("ب"));
        QCOMPARE(ExamCommitteeService::pendingUnlockCount({QJsonObject{{"status", "pending"}}, QJsonObject{{"status", "approved"}},
                                                           QJsonObject{{"status", "pending"}}, QJsonObject{}}),
                 2);
    }

    void signInEmails_data()
    {
        const QString domain = AuthService::usernameToEmail(QStringLiteral("x")).mid(1);
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::newRow("plain name, lower-cased") << " Exam1 " << "exam1" + domain;
        QTest::newRow("dots, dashes and underscores") << "lj.na_1-a" << "lj.na_1-a" + domain;
        QTest::newRow("a plain address as it is") << "Lajna@School.iq" << "lajna@school.iq";
        QTest::newRow("an address without a top domain: generated") << "a@b" << "exam.";
        QTest::newRow("Arabic: generated") << "لجنة" << "exam.";
        QTest::newRow("a space: generated") << "la jna" << "exam.";
    }
    void signInEmails()
    {
        QFETCH(QString, username);
        QFETCH(QString, email);
        const QString made = ExamCommitteeService::committeeAuthEmail(username);
        if (email == QLatin1String("exam.")) {
            QVERIFY2(made.startsWith(email), qPrintable(made));
            QVERIFY(made.endsWith(AuthService::usernameToEmail(QStringLiteral("x")).mid(1)));
        } else {
            QCOMPARE(made, email);
        }
    }

    void accents_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("accent");
        QTest::newRow("annual") << "الخطط السنوية" << "#6c5ce7";
        QTest::newRow("monthly") << "الخطط الشهرية" << "#0288d1";
        QTest::newRow("analysis") << "تحليل الخطط الشهرية" << "#0288d1";
        QTest::newRow("correspondence") << "مراسلات المدرسين" << "#2e7d32";
        QTest::newRow("questions") << "أسئلة المدرسين" << "#e67e22";
        QTest::newRow("grade log") << "سجل الدرجات" << "#c0392b";
        QTest::newRow("students' marks take the default") << "درجات الطلاب" << "#2f6f8f";
        QTest::newRow("success") << "نسب النجاح" << "#8e44ad";
        QTest::newRow("activity") << "نشاط المواد" << "#16a085";
        QTest::newRow("progress") << "متابعة التقدم حسب الخطط" << "#2f6f8f";
    }
    void accents()
    {
        QFETCH(QString, title);
        QFETCH(QString, accent);
        QCOMPARE(ExamCommitteeHomePage::accentForTitle(title).name(), accent);
    }

    void columnsFollowThePageWidth()
    {
        QCOMPARE(ExamCommitteeHomePage::columnsForWidth(899), 2);
        QCOMPARE(ExamCommitteeHomePage::columnsForWidth(900), 4);
        Home home(kTwoSchools);
        home.nav->navigator.resize(1280, 720);
        QTRY_COMPARE(home.page->grid()->columnsAt(home.page->grid()->width()), 4);
        home.nav->navigator.resize(600, 720);
        QTRY_COMPARE(home.page->grid()->columnsAt(home.page->grid()->width()), 2);
        // Every tile is 1.22 times as wide as it is high.
        const QSize tile = home.page->grid()->tileSizeAt(home.page->grid()->width());
        QVERIFY(qAbs(double(tile.width()) / tile.height() - 1.22) < 0.02);
    }

    void tilesOpenTheirRoutes()
    {
        RouteProbe<SeftaSchoolsArgs> teachers(SeftaCommitteeRoutes::teachersInfo);
        RouteProbe<SeftaSchoolsArgs> success(SeftaOversightRoutes::successRates);
        RouteProbe<SeftaResultRoutes::StudentGradesArgs> grades(SeftaResultRoutes::studentGrades);
        RouteProbe<SeftaMarksRoutes::GradeChangesArgs> changes(SeftaMarksRoutes::supervisorGradeChanges);
        RouteProbe<SeftaCommitteeRoutes::CommitteeSchoolsTitleArgs> analysis(SeftaCommitteeRoutes::plansAnalysis);
        RouteProbe<SeftaCommitteeRoutes::CommitteeProfileArgs> delivery(SeftaCommitteeRoutes::questionDelivery);
        RouteProbe<SeftaSchoolsArgs> activity(SeftaStatisticsRoutes::subjectsActivity);
        Home home(kTwoSchools);
        const QStringList ids{"s1", "s2"};
        home.page->tiles().at(0)->activate();
        QTRY_COMPARE(teachers.opened.size(), 1);
        QCOMPARE(teachers.opened[0].schoolIds, ids);
        home.back();
        home.page->tiles().at(1)->activate();
        QTRY_COMPARE(success.opened.size(), 1);
        QCOMPARE(success.opened[0].schoolIds, ids);
        home.back();
        home.page->tiles().at(2)->activate();
        QTRY_COMPARE(activity.opened.size(), 1);
        QCOMPARE(activity.opened[0].schoolIds, ids);
        home.back();
        home.page->tiles().at(3)->activate();
        QTRY_COMPARE(grades.opened.size(), 1);
        QCOMPARE(grades.opened[0].scope, kTwoSchools);
        QVERIFY(!grades.opened[0].readOnly);
        QCOMPARE(grades.opened[0].title, QStringLiteral("درجات الطلاب"));
        home.back();
        home.page->tiles().at(5)->activate();
        QTRY_COMPARE(changes.opened.size(), 1);
        QCOMPARE(changes.opened[0].schoolIds, ids);
        QCOMPARE(changes.opened[0].viewerId, QStringLiteral("committee-uid"));
        QVERIFY(changes.opened[0].canEditMarks);
        home.back();
        home.page->tiles().at(8)->activate();
        QTRY_COMPARE(analysis.opened.size(), 1);
        QCOMPARE(analysis.opened[0].title, QStringLiteral("تحليل الخطط الشهرية"));
        home.back();
        home.page->tiles().at(11)->activate();
        QTRY_COMPARE(delivery.opened.size(), 1);
        QCOMPARE(delivery.opened[0].profile, kTwoSchools);
        home.back();
        {
            RouteProbe<SeftaCommitteeRoutes::CommitteeProfileArgs> archive(SeftaCommitteeRoutes::questionArchive);
            home.page->tiles().at(10)->activate();
            QTRY_COMPARE(archive.opened.size(), 1);
            QCOMPARE(archive.opened[0].profile, kTwoSchools);
            home.back();
        }
        {
            RouteProbe<SeftaCommitteeRoutes::CommitteeProfileArgs> monthly(SeftaCommitteeRoutes::monthlyPlans);
            home.page->tiles().at(7)->activate();
            QTRY_COMPARE(monthly.opened.size(), 1);
            QCOMPARE(monthly.opened[0].profile, kTwoSchools);
            home.back();
        }
        // The correspondence with the teachers opens the committee's list of conversations.
        home.page->tiles().at(9)->activate();
        QTRY_VERIFY(home.nav->top() && home.nav->top()->objectName() == QLatin1String("CommitteeTeacherInboxPage"));
        home.back();
        {
            RouteProbe<SeftaCommitteeRoutes::CommitteeProfileArgs> inbox(SeftaCommitteeRoutes::teacherInbox);
            home.page->tiles().at(9)->activate();
            QTRY_COMPARE(inbox.opened.size(), 1);
            QCOMPARE(inbox.opened[0].profile, kTwoSchools);
            home.back();
        }
        {
            RouteProbe<SeftaCommitteeRoutes::CommitteeProfileArgs> daily(SeftaCommitteeRoutes::dailyPlans);
            home.page->tiles().at(4)->activate();
            QTRY_COMPARE(daily.opened.size(), 1);
            QCOMPARE(daily.opened[0].profile, kTwoSchools);
            home.back();
            RouteProbe<SeftaSchoolsArgs> annual(SeftaCommitteeRoutes::annualPlans);
            home.page->tiles().at(6)->activate();
            QTRY_COMPARE(annual.opened.size(), 1);
            QCOMPARE(annual.opened[0].schoolIds, ids);
            home.back();
        }
    }

    void gradeChangesBadge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("badge");
        QTest::newRow("none") << 0 << "تعديل وحذف واستبدال الدرجات" << "";
        QTest::newRow("one") << 1 << "1 تغيير غير مقروء" << "1";
        QTest::newRow("99") << 99 << "99 تغيير غير مقروء" << "99";
        QTest::newRow("100") << 100 << "100 تغيير غير مقروء" << "99+";
    }
    void gradeChangesBadge()
    {
        QFETCH(int, count);
        QFETCH(QString, subtitle);
        QFETCH(QString, badge);
        Home home(kTwoSchools);
        home.page->showUnseenGradeChanges(5);
        home.page->showUnseenGradeChanges(count);
        QCOMPARE(home.page->gradeChangesTile()->subtitle(), subtitle);
        QCOMPARE(!home.badge(5)->isHidden(), !badge.isEmpty());
        if (!badge.isEmpty())
            QCOMPARE(home.badge(5)->text().remove(QChar(0x202A)).remove(QChar(0x202C)), badge);
        // No other tile carries a badge.
        QVERIFY(home.badge(4)->isHidden());
    }

    void unlockCardFollowsTheCount()
    {
        RouteProbe<SeftaNoArgs> inbox(SeftaCommitteeRoutes::monthlyEditRequests);
        Home home(kTwoSchools);
        QCOMPARE(home.askedUnlocksFor, QStringLiteral("committee-uid"));
        QVERIFY(home.page->unlockCard()->isHidden());
        home.unlocks->add(3);
        QVERIFY(!home.page->unlockCard()->isHidden());
        QCOMPARE(home.page->unlockLine()->text(), QStringLiteral("3 طلب بانتظار الموافقة أو الرفض"));
        home.page->openUnlockRequests();
        QTRY_COMPARE(inbox.opened.size(), 1);
        home.back();
        // The last request answered: the card goes away on its own.
        home.unlocks->add(0);
        QVERIFY(home.page->unlockCard()->isHidden());
        home.unlocks->add(1);
        QVERIFY(!home.page->unlockCard()->isHidden());
        // A failing count shows as no count.
        home.unlocks->addError(std::make_exception_ptr(SeftaError::state(QStringLiteral("x"))));
        QVERIFY(home.page->unlockCard()->isHidden());
    }

    void noViewerFollowsNoCount()
    {
        SeftaHomeContext context{kTwoSchools, []() -> QCoro::Task<> { co_return; }};
        ExamCommitteeHomePage::Sources sources;
        sources.signedInUid = QString();
        bool asked = false;
        sources.pendingUnlocks = [&asked](QString) {
            asked = true;
            return LiveStream<int>::empty();
        };
        sources.schoolOptions = [](QJsonObject) -> QCoro::Task<Options> { co_return Options{}; };
        auto *page = new ExamCommitteeHomePage(context, sources);
        TestNavigator nav(page);
        QVERIFY(!asked);
        QVERIFY(page->unlockCard()->isHidden());
    }

    void schoolsLoadFailsThenRetries()
    {
        Home home(kTwoSchools, Options{{"s1", "الأولى"}}, 1);
        QTRY_COMPARE(home.page->stateView()->state(), SeftaStateView::State::Error);
        QCOMPARE(home.page->stateView()->message(), QStringLiteral("تعذر تحميل مدارس اللجنة: انقطع الاتصال"));
        QVERIFY(!home.page->stateView()->retryButton()->isHidden());
        QTest::mouseClick(home.page->stateView()->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(home.page->stateView()->state(), SeftaStateView::State::Content);
        QCOMPARE(home.loads, 2);
        QCOMPARE(home.page->schoolOptions().size(), 1);
    }

    void loadingUntilTheSchoolsArrive()
    {
        SeftaHomeContext context{kTwoSchools, []() -> QCoro::Task<> { co_return; }};
        ExamCommitteeHomePage::Sources sources;
        sources.signedInUid = QStringLiteral("u");
        sources.pendingUnlocks = [](QString) { return LiveStream<int>::empty(); };
        auto release = std::make_shared<bool>(false);
        sources.schoolOptions = [release](QJsonObject) -> QCoro::Task<Options> {
            while (!*release) {
                QTimer t;
                t.setSingleShot(true);
                t.start(10);
                co_await t;
            }
            co_return Options{{"s1", "الأولى"}};
        };
        auto *page = new ExamCommitteeHomePage(context, sources);
        TestNavigator nav(page);
        QCOMPARE(page->stateView()->state(), SeftaStateView::State::Loading);
        *release = true;
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Content);
    }

    void timetableLinksAskForASchool()
    {
        RouteProbe<SeftaExamScheduleRoutes::SchoolTimetablesArgs> timetables(SeftaExamScheduleRoutes::schoolTimetables);
        Home home(kTwoSchools, Options{{"s1", "الأولى"}, {"s2", "الثانية"}});
        QTRY_COMPARE(home.page->stateView()->state(), SeftaStateView::State::Content);
        QTest::mouseClick(home.page->examTimetablesButton(), Qt::LeftButton);
        SeftaModal *sheet = nullptr;
        QTRY_VERIFY((sheet = home.modal()));
        sheet->done(1);
        QTRY_COMPARE(timetables.opened.size(), 1);
        QCOMPARE(timetables.opened[0].schoolId, QStringLiteral("s2"));
        QCOMPARE(timetables.opened[0].schoolName, QStringLiteral("الثانية"));
        QCOMPARE(timetables.opened[0].scheduleType, QStringLiteral("exam"));
        home.back();
        QTest::mouseClick(home.page->quizTimetablesButton(), Qt::LeftButton);
        QTRY_VERIFY((sheet = home.modal()));
        sheet->done();  // dismissed: nothing opens
        QTest::qWait(50);
        QCOMPARE(timetables.opened.size(), 1);
    }

    void appBarAndSignOutAtTheFirstPress()
    {
        Home home(kTwoSchools);
        QCOMPARE(home.page->switchAccountButton()->toolTip(), QStringLiteral("تبديل أو إضافة حساب"));
        QCOMPARE(home.page->signOutButton()->toolTip(), QStringLiteral("تسجيل الخروج"));
        QTest::mouseClick(home.page->signOutButton(), Qt::LeftButton);
        QTRY_COMPARE(home.signOuts, 1);
        QVERIFY(!home.modal());
    }
};

QTEST_MAIN(TestCommitteeHome)
#include "test_committee_home.moc"
