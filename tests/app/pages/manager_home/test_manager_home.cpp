// The manager's home without a backend: the school scope rules, the states, every tile opening its route (with the
// arguments it must pass) or the "not available yet" page, the school chooser and sign-out.

#include "core/sefta_error.h"
#include "pages/manager_home/manager_home_page.h"
#include "pages/pdf/pdf_routes.h"
#include "pages/shell/shell_routes.h"
#include "pages/student_reports/student_reports_routes.h"
#include "widgets/transport/transport_kit.h"
#include "pages/students/students_routes.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/attendance_routes.h"
#include "shell/routes/grades_routes.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teachers_routes.h"
#include "shell/routes/transport_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/home/sefta_home_tile.h"
#include "home_test_support.h"
#include "widgets/home/sefta_school_chooser.h"

#include <QJsonArray>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {

using Rows = QList<QJsonObject>;

// Covers ManagerSchoolScope directly, as rules from a profile and rows to school ids, and
// ManagerHomePage through the Home fixture. A test pushes rows with Home::feed into the stream the
// page listens to, activates tiles, and reads the outcome from the navigator, the open modal or a
// RouteProbe, which records the arguments its route was opened with. Routes are registered once
// for the class. A probe takes a route over, so the test that probes today's pages registers the
// real ones again afterwards. Rows come from school(), which leaves out a field when its argument
// is undefined or null.
QJsonObject school(const QString &id, const QJsonValue &name = QJsonValue::Undefined, const QString &managerEmail = {})
{
    QJsonObject o{{"_documentId", id}};
    if (!name.isUndefined())
        o.insert("name", name);
    if (!managerEmail.isNull())
        o.insert("managerEmail", managerEmail);
    return o;
}

// A home fed by a stream the test controls.
struct Home
{
    // Shared with the page's source below, so the test can go on adding rows or errors to the very
    // stream the page reads.
    std::shared_ptr<LiveStreamCore<Rows>> schools = std::make_shared<LiveStreamCore<Rows>>();
    int signOuts = 0;
    ManagerHomePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;

    explicit Home(const QJsonObject &profile, const QString &email = QStringLiteral("boss@school.local"))
    {
        // Stands in for the real sign-out and only counts. It captures this, so a Home must stay
        // where it was built for as long as its page can call it.
        SeftaHomeContext context{profile, [this]() -> QCoro::Task<> {
                                     ++signOuts;
                                     co_return;
                                 }};
        ManagerHomePage::Sources sources;
        // The copy lets the source hold the stream itself and not reach it through the fixture.
        auto core = schools;
        sources.schools = [core] { return LiveStream<Rows>(core); };
        sources.signedInEmail = email;
        page = new ManagerHomePage(context, sources);
        // The navigator takes the page as its root, so the page has to exist first.
        nav = std::make_unique<TestNavigator>(page);
    }
    // The tests read the page's state straight after this call without waiting, so they rely on
    // the rows being delivered before it returns.
    void feed(const Rows &rows) { schools->add(rows); }
    SeftaHomeTile *tile(const QString &title) const { return tileTitled(page, title); }
    // Back to the home from the pages opened on it.
    void back()
    {
        popToRoot(nav->navigator);
    }
    // An answered modal can remain a child of the navigator for a while, so finished ones are
    // skipped. Returns null when nothing is open, which tests use to show that no question was
    // asked.
    SeftaModal *modal() const
    {
        const auto modals = nav->navigator.findChildren<SeftaModal *>();
        for (SeftaModal *m : modals)
            if (!m->isFinished())
                return m;
        return nullptr;
    }
};

// How many schools are visible depends on the rows fed. With both s-a and s-b a tile has to ask
// which school is meant; with s-a alone there is nothing to choose.
const QJsonObject twoSchools{{"fullName", "مدير الاختبار"}, {"schoolIds", QJsonArray{"s-b", "s-a"}}};

} // namespace

class TestManagerHome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { seftaRegisterAllRoutes(); }

    void managerSchoolIds_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QStringList>("ids");
        // " S1 " is trimmed to S1, the " S1" in the list is then a repeat and dropped, "S2 "
        // becomes S2, the empty text is skipped and the number 7 turns into "7".
        QTest::newRow("schoolId first, then schoolIds trimmed, blanks skipped, numbers as text")
            << QJsonObject{{"schoolId", " S1 "}, {"schoolIds", QJsonArray{" S1", "S2 ", "", 7}}} << QStringList{"S1", "S2", "7"};
        // The ids keep the order in which they first appear and are not sorted: B, A, B gives B,
        // A.
        QTest::newRow("schoolIds only, each once") << QJsonObject{{"schoolIds", QJsonArray{"B", "A", "B"}}} << QStringList{"B", "A"};
        // A plain text in schoolIds is ignored and not taken as a single id, so B is missing from
        // the result.
        QTest::newRow("schoolIds not a list") << QJsonObject{{"schoolId", "A"}, {"schoolIds", "B"}} << QStringList{"A"};
        QTest::newRow("blank schoolId") << QJsonObject{{"schoolId", "  "}} << QStringList{};
        QTest::newRow("nothing") << QJsonObject{} << QStringList{};
    }
    void managerSchoolIds()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QStringList, ids);
        QCOMPARE(ManagerSchoolScope(profile, {}).managerSchoolIds(), ids);
    }

    void namesAndEmail_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("sessionEmail");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        // fullName wins over name, and the session's e-mail wins over the profile's, after
        // trimming and lower-casing.
        QTest::newRow("full name, session e-mail lower-cased")
            << QJsonObject{{"fullName", "أحمد"}, {"name", "x"}, {"email", "p@x"}} << " Boss@School.Local " << "أحمد"
            << "boss@school.local";
        // A session e-mail of only spaces counts as none, so the profile's address is used and
        // cleaned in the same way.
        QTest::newRow("name, profile e-mail when the session has none")
            << QJsonObject{{"name", "علي"}, {"email", " P@X.local "}} << "  " << "علي" << "p@x.local";
        QTest::newRow("defaults") << QJsonObject{} << "" << "مدير" << "";
    }
    void namesAndEmail()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, sessionEmail);
        QFETCH(QString, name);
        QFETCH(QString, email);
        const ManagerSchoolScope scope(profile, sessionEmail);
        QCOMPARE(scope.managerName(), name);
        QCOMPARE(scope.managerEmail(), email);
    }

    void schoolScope_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("sessionEmail");
        QTest::addColumn<Rows>("schools");
        QTest::addColumn<QStringList>("visible");
        // s-1 and s-4 carry the manager's e-mail, the latter in mixed case with spaces around it
        // and with no name. The id "7" is text here, while the profile gives it as a number.
        const Rows all{school("s-1", "ب", "boss@school.local"), school("s 2", "أ"), school("7", "ج"),
                       school("s-4", QJsonValue::Undefined, " BOSS@School.local  ")};
        // Only the outer spaces of " s 2 " go; the inner one is part of the id. The names أ, ب, ج
        // then give the order s 2, s-1, 7, whatever the profile's order was.
        QTest::newRow("ids with spaces and numbers, in name order")
            << QJsonObject{{"schoolId", " s 2 "}, {"schoolIds", QJsonArray{"s-1", 7}}} << "boss@school.local" << all
            << QStringList{"s 2", "s-1", "7"};
        // Having any id at all switches the e-mail match off: s-1 has the right address, yet
        // nothing is visible.
        QTest::newRow("ids without a record: no fallback to the e-mail")
            << QJsonObject{{"schoolIds", QJsonArray{"gone"}}} << "boss@school.local" << all << QStringList{};
        // A missing name sorts before every real one, which puts s-4 ahead of s-1.
        QTest::newRow("no ids: the e-mail in any letter case and spaces; a school without name first")
            << QJsonObject{} << "Boss@School.local" << all << QStringList{"s-4", "s-1"};
        QTest::newRow("no ids and no e-mail: nothing") << QJsonObject{} << "" << all << QStringList{};
        QTest::newRow("no ids, other e-mail") << QJsonObject{} << "other@school.local" << all << QStringList{};
    }
    void schoolScope()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, sessionEmail);
        QFETCH(Rows, schools);
        QFETCH(QStringList, visible);
        const ManagerSchoolScope scope(profile, sessionEmail);
        QCOMPARE(ManagerSchoolScope::idsOf(scope.visibleSchools(schools)), visible);
        // filterSchools keeps the order given.
        const QStringList filtered = ManagerSchoolScope::idsOf(scope.filterSchools(schools));
        // Compared as sets because visibleSchools sorts by name while filterSchools does not; both
        // must still pick the same schools.
        QCOMPARE(QSet<QString>(filtered.begin(), filtered.end()), QSet<QString>(visible.begin(), visible.end()));
    }

    void headerSubtitle_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("subtitle");
        // One school has a wording of its own without a digit. From the next row on the count is
        // written as a number, and a blank e-mail takes its separating dot away with it.
        QTest::newRow("one") << "a@b" << 1 << "a@b • مدرسة واحدة مرتبطة";
        QTest::newRow("three") << "a@b" << 3 << "a@b • 3 مدارس مرتبطة";
        QTest::newRow("blank e-mail") << "  " << 2 << "2 مدارس مرتبطة";
    }
    void headerSubtitle()
    {
        QFETCH(QString, email);
        QFETCH(int, count);
        QFETCH(QString, subtitle);
        QCOMPARE(ManagerSchoolScope::headerSubtitle(email, count), subtitle);
    }

    void statesFollowTheStream()
    {
        Home home(QJsonObject{{"schoolIds", QJsonArray{"s-a", "s-b"}}});
        QCOMPARE(home.page->state(), ManagerHomePage::State::Loading);
        // The profile has ids but the only row fed matches none of them, so the page is empty and
        // explains itself with the text for a manager who does have ids.
        home.feed({school("other", "x")});
        QCOMPARE(home.page->state(), ManagerHomePage::State::Empty);
        QCOMPARE(home.page->emptyExplanation()->text(), ManagerHomePage::emptyWithIds);
        QCOMPARE(home.page->emptyEmail()->text(), QStringLiteral("boss@school.local"));
        home.feed({school("s-a", "الأولى")});
        QCOMPARE(home.page->state(), ManagerHomePage::State::Ready);
        // The subtitle counts the schools that are visible, not the ids in the profile: two ids
        // with one record give one school.
        QCOMPARE(home.page->header()->subtitleText()->text(), QStringLiteral("boss@school.local • مدرسة واحدة مرتبطة"));
        // The stream carries errors as exception pointers. The page shows the message of the
        // SeftaError on a line below its own heading.
        home.schools->addError(std::make_exception_ptr(SeftaError::state(QStringLiteral("انقطع الاتصال"))));
        QCOMPARE(home.page->state(), ManagerHomePage::State::Error);
        QCOMPARE(home.page->errorLabel()->text(), QStringLiteral("حدث خطأ:\nانقطع الاتصال"));
        // The next good emission brings the page back.
        home.feed({school("s-a", "الأولى"), school("s-b", "الثانية")});
        QCOMPARE(home.page->state(), ManagerHomePage::State::Ready);
        QCOMPARE(home.page->header()->subtitleText()->text(), QStringLiteral("boss@school.local • 2 مدارس مرتبطة"));
    }

    void emptyWithoutIds()
    {
        // The null e-mail leaves the scope with neither ids nor an address, so the row's
        // managerEmail has nothing to match and the page shows its placeholder instead of an
        // address.
        Home home(QJsonObject{}, QString());
        home.feed({school("s-a", "x", "someone@else")});
        QCOMPARE(home.page->state(), ManagerHomePage::State::Empty);
        QCOMPARE(home.page->emptyExplanation()->text(), ManagerHomePage::emptyWithoutIds);
        QCOMPARE(home.page->emptyEmail()->text(), ManagerHomePage::noEmail);
    }

    // Every tile with one school opens its route at once, with the school's id and name or the visible ids.
    void everyTileOpensItsRoute_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("route");
        // One row for each tile, thirteen in all, the number the test also expects from tiles().
        // The transport card is not among them; tilesPassTheirArguments opens it.
        QTest::newRow("1") << "المدرسون" << SeftaTeacherRoutes::managerTeachers.name();
        QTest::newRow("2") << "إدارة الصفوف والشعب" << SeftaGradeRoutes::grades.name();
        QTest::newRow("3") << "مستوى الطالب" << SeftaStudentRoutes::managerLevels.name();
        QTest::newRow("4") << "استيراد / تصدير PDF" << SeftaPdfRoutes::managerCenter.name();
        QTest::newRow("5") << "إدارة الطلاب" << SeftaStudentRoutes::allStudents.name();
        QTest::newRow("6") << "جدول الطلاب" << SeftaGradeRoutes::studentSchedule.name();
        QTest::newRow("7") << "سجل الغياب العام" << SeftaAttendanceRoutes::managerGeneral.name();
        QTest::newRow("8") << "إرسال تبليغ لطالب" << SeftaNoticeRoutes::managerStudentNotice.name();
        QTest::newRow("9") << "حضور المدرسين" << SeftaAttendanceRoutes::teacherAttendance.name();
        QTest::newRow("10") << "موافقة التحضير والكوز" << SeftaLessonRoutes::submissionControl.name();
        QTest::newRow("11") << "الإرسال باسم المدرس" << SeftaTeacherRoutes::managerSendAsTeacher.name();
        QTest::newRow("12") << "الإدارة" << SeftaSchoolRoutes::administration.name();
        QTest::newRow("13") << "حول البرنامج" << SeftaShellRoutes::about.name();
    }
    void everyTileOpensItsRoute()
    {
        QFETCH(QString, title);
        QFETCH(QString, route);
        Home home(QJsonObject{{"schoolId", "s-a"}});
        // A single visible school, so a tile that needs one can use it without asking.
        home.feed({school("s-a")});
        QCOMPARE(home.page->tiles().size(), 13);
        SeftaHomeTile *tile = home.tile(title);
        QVERIFY(tile);
        QVERIFY(tile->isTappable());
        // For a route that has a page, the row ends here after checking that the tile exists and
        // can be tapped. Only routes without a page go on to be activated.
        if (SeftaRoutes::isRegistered(route)) {
            // A page of today: opened with its arguments in builtPagesOpenWithTheirArguments.
            QVERIFY(!SeftaRouteCatalog::declared().isEmpty());
            return;
        }
        tile->activate();
        QVERIFY(!home.modal());   // one school: no chooser
        QTRY_VERIFY2(home.nav->showsNotAvailable(route), qPrintable(route));
    }

    // The tiles of today's pages open them with the school's id and name or the visible ids, in name order.
    void builtPagesOpenWithTheirArguments()
    {
        {
            // The probes live in a block of their own so that they are destroyed before the real
            // pages are registered below.
            RouteProbe<SeftaStudentRoutes::SchoolsArgs> levels(SeftaStudentRoutes::managerLevels);
            RouteProbe<SeftaStudentRoutes::SchoolsArgs> students(SeftaStudentRoutes::allStudents);
            RouteProbe<SeftaPdfRoutes::SchoolArgs> pdf(SeftaPdfRoutes::managerCenter);
            RouteProbe<SeftaNoArgs> about(SeftaShellRoutes::about);
            Home home(QJsonObject{{"schoolIds", QJsonArray{"s-z", "s-y"}}});
            // By name s-y (أ) comes before s-z (ب), the reverse of the profile's order, so the id
            // lists compared below show that the sorting took place.
            home.feed({school("s-z", "ب"), school("s-y", "أ")});
            // These three open at once even with two schools, as they take the visible ids or no
            // argument; the PDF tile after them needs one school and asks.
            for (const char *title : {"مستوى الطالب", "إدارة الطلاب", "حول البرنامج"}) {
                home.tile(QString::fromUtf8(title))->activate();
                QTRY_COMPARE(home.nav->top()->objectName(), QStringLiteral("routeProbe"));
                home.back();
            }
            home.tile("استيراد / تصدير PDF")->activate();
            QVERIFY(home.modal());
            // The modal's result is the index of the row in name order, so 1 means s-z.
            home.modal()->done(1);
            QTRY_COMPARE(pdf.opened.size(), 1);
            QCOMPARE(pdf.opened[0].schoolId, QStringLiteral("s-z"));
            QCOMPARE(pdf.opened[0].schoolName, QStringLiteral("ب"));
            // value(0) gives an empty entry when the probe saw nothing, so the comparison fails
            // with a message instead of reading past the end of the list.
            QCOMPARE(levels.opened.value(0).schoolIds, (QStringList{"s-y", "s-z"}));
            QCOMPARE(students.opened.value(0).schoolIds, (QStringList{"s-y", "s-z"}));
            QCOMPARE(about.opened.size(), 1);
        }
        // The probes are gone: the areas register their pages again.
        seftaRegisterShellRoutes();
        seftaRegisterPdfRoutes();
        seftaRegisterStudentsRoutes();
        seftaRegisterStudentReportsRoutes();
        for (const QString &name : {SeftaStudentRoutes::managerLevels.name(), SeftaStudentRoutes::allStudents.name(),
                                    SeftaPdfRoutes::managerCenter.name(), SeftaShellRoutes::about.name()})
            QVERIFY(SeftaRoutes::isRegistered(name));
    }

    // The arguments: the chosen school's id and name ("مدرسة" for a school without name), the visible ids in name order.
    void tilesPassTheirArguments()
    {
        RouteProbe<SeftaSchoolArgs> teachers(SeftaTeacherRoutes::managerTeachers);
        RouteProbe<SeftaGradeRoutes::GradesArgs> grades(SeftaGradeRoutes::grades);
        RouteProbe<SeftaLessonRoutes::SchoolIdArgs> control(SeftaLessonRoutes::submissionControl);
        RouteProbe<SeftaSchoolArgs> transport(SeftaTransportRoutes::managerTransport);
        RouteProbe<SeftaSchoolsArgs> general(SeftaAttendanceRoutes::managerGeneral);
        Home home(QJsonObject{{"schoolIds", QJsonArray{"s-z", "s-y"}}});
        home.feed({school("s-z", "ب"), school("s-y")});

        home.tile("المدرسون")->activate();
        SeftaModal *sheet = home.modal();
        QVERIFY(sheet);
        QList<QLabel *> labels = sheet->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == SeftaSchoolChooser::heading; }));
        // The chooser's text for a nameless school differs from the name passed on: the sheet
        // shows "مدرسة بدون اسم", while the opened page receives "مدرسة".
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == QStringLiteral("مدرسة بدون اسم"); }));
        // Rows in name order: the school without a name first.
        auto rows = sheet->findChildren<SeftaWatermarkCard *>(QStringLiteral("schoolChoice"));
        QCOMPARE(rows.size(), 2);
        // Row 0 is s-y, the school without a name, which sorts first.
        sheet->done(0);
        QTRY_COMPARE(teachers.opened.size(), 1);
        QCOMPARE(teachers.opened[0].schoolId, QStringLiteral("s-y"));
        QCOMPARE(teachers.opened[0].schoolName, QStringLiteral("مدرسة"));

        home.back();
        home.tile("إدارة الصفوف والشعب")->activate();
        QVERIFY(home.modal());
        home.modal()->done(1);
        QTRY_COMPARE(grades.opened.size(), 1);
        QCOMPARE(grades.opened[0].schoolId, QStringLiteral("s-z"));
        QCOMPARE(grades.opened[0].schoolName, QStringLiteral("ب"));
        // The grades page is opened for a manager and not for a committee, so both flags are
        // checked along with the school.
        QVERIFY(grades.opened[0].managerMode);
        QVERIFY(!grades.opened[0].committeeMode);

        home.back();
        home.tile("موافقة التحضير والكوز")->activate();
        home.modal()->done(1);
        QTRY_COMPARE(control.opened.size(), 1);
        QCOMPARE(control.opened[0].schoolId, QStringLiteral("s-z"));

        home.back();
        home.page->transportCard()->setFocus();
        // The transport card is pressed with a real mouse event, whereas the tiles are triggered
        // through activate().
        QTest::mouseClick(home.page->transportCard(), Qt::LeftButton);
        QVERIFY(home.modal());
        home.modal()->done(0);
        QTRY_COMPARE(transport.opened.size(), 1);
        QCOMPARE(transport.opened[0].schoolId, QStringLiteral("s-y"));

        // Several schools: the visible ids in name order, not the profile's order; a rename re-sorts them.
        home.back();
        home.tile("سجل الغياب العام")->activate();
        QTRY_COMPARE(general.opened.size(), 1);
        QCOMPARE(general.opened[0].schoolIds, (QStringList{"s-y", "s-z"}));
        // s-y goes from no name to ت, which sorts after ب, so the next opening must pass s-z
        // first. The rows arrive while another page is still on top of the home.
        home.feed({school("s-z", "ب"), school("s-y", "ت")});
        home.back();
        home.tile("سجل الغياب العام")->activate();
        QTRY_COMPARE(general.opened.size(), 2);
        QCOMPARE(general.opened[1].schoolIds, (QStringList{"s-z", "s-y"}));

        // Sending in a teacher's name: the same visible ids, no chooser.
        RouteProbe<SeftaSchoolsArgs> send(SeftaTeacherRoutes::managerSendAsTeacher);
        home.back();
        home.tile("الإرسال باسم المدرس")->activate();
        QTRY_COMPARE(send.opened.size(), 1);
        QCOMPARE(send.opened[0].schoolIds, (QStringList{"s-z", "s-y"}));
    }

    void dismissingTheChooserOpensNothing()
    {
        RouteProbe<SeftaSchoolArgs> teachers(SeftaTeacherRoutes::managerTeachers);
        Home home(twoSchools);
        home.feed({school("s-a", "أ"), school("s-b", "ب")});
        home.tile("المدرسون")->activate();
        QVERIFY(home.modal());
        home.modal()->done();
        // The opening of a page may follow the answer with a delay, so the test waits a moment
        // before it claims that nothing was opened.
        QTest::qWait(50);
        QVERIFY(teachers.opened.isEmpty());
        QCOMPARE(home.nav->top(), home.page);
    }

    void aChooserAnsweredAfterTheHomeClosedOpensNothing()
    {
        RouteProbe<SeftaSchoolArgs> teachers(SeftaTeacherRoutes::managerTeachers);
        Home home(twoSchools);
        home.feed({school("s-a", "أ"), school("s-b", "ب")});
        home.tile("المدرسون")->activate();
        // A guarded pointer, because replacing the home may delete the sheet with it. If the sheet
        // is gone the answer below is skipped; if it survives, answering it must still open
        // nothing.
        QPointer<SeftaModal> sheet = home.modal();
        QVERIFY(sheet);
        // An account switch replaces the home while the sheet is open.
        home.nav->navigator.resetTo(new QWidget);
        if (sheet)
            sheet->done(0);
        QTest::qWait(50);
        QVERIFY(teachers.opened.isEmpty());
    }

    void signOutAsksFirst_data()
    {
        // Three answers need a QVariant: false for cancel, true for exit, and an invalid value for
        // closing the dialog without choosing. Only true may sign out.
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("signOuts");
        QTest::newRow("cancel") << QVariant(false) << 0;
        QTest::newRow("dismiss") << QVariant() << 0;
        QTest::newRow("exit") << QVariant(true) << 1;
    }
    void signOutAsksFirst()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, signOuts);
        Home home(twoSchools);
        home.feed({school("s-a", "أ")});
        home.page->signOutButton()->click();
        SeftaModal *dialog = home.modal();
        QVERIFY(dialog);
        // A second tap while the question is open asks nothing more.
        home.page->signOutButton()->click();
        const auto modals = home.nav->navigator.findChildren<SeftaModal *>();
        // Finished modals are left out of the count, so the 1 stands for the question that is
        // still open.
        QCOMPARE(std::count_if(modals.begin(), modals.end(), [](SeftaModal *m) { return !m->isFinished(); }), 1);
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *l) { return l->text() == QStringLiteral("هل تريد تسجيل الخروج من الحساب؟"); }));
        dialog->done(answer);
        QTRY_COMPARE(home.signOuts, signOuts);
        // With an expected count of 0 the wait above passes at once. The pause and the second
        // comparison catch a sign-out that comes late, or one that runs twice.
        QTest::qWait(30);
        QCOMPARE(home.signOuts, signOuts);
        // Once answered, the button asks again.
        home.page->signOutButton()->click();
        QTRY_VERIFY(home.modal());
    }

    void disabledTileAndEntrance()
    {
        // Built without an action, which makes the tile untappable; activate() then has to do
        // nothing.
        SeftaHomeTile tile(SeftaIcon::Info, Qt::blue, QStringLiteral("عنوان"), QStringLiteral("سطر"));
        QVERIFY(!tile.isTappable());
        tile.activate();   // nothing to run
        tile.resize(240, 170);
        tile.show();
        QTRY_COMPARE(tile.entranceProgress(), 1.0);
        tile.setHighlighted(true);
        // The pulse rises by animation, so the test waits for it to pass a small threshold. Scale
        // and accent colour follow from it and are read right afterwards.
        QTRY_VERIFY(tile.pulse() > 0.2);
        QVERIFY(tile.currentScale() > 1.0);
        QVERIFY(tile.currentAccent() != QColor::fromRgba(SeftaHomeTile::pulseFrom));
        tile.setHighlighted(false);
        // Turning the highlight off resets the values at once and does not fade, so these
        // comparisons do not wait.
        QCOMPARE(tile.pulse(), 0.0);
        QCOMPARE(tile.currentScale(), 1.0);
        QCOMPARE(tile.currentAccent(), QColor(Qt::blue));
    }

    void gridColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The limits belong to the wider side: 1180 already gives four columns and 1179 three, 900
        // still gives three and 899 two.
        QTest::newRow("wide") << 1180 << 4;
        QTest::newRow("middle") << 1179 << 3;
        QTest::newRow("900") << 900 << 3;
        QTest::newRow("narrow") << 899 << 2;
    }
    void gridColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        Home home(twoSchools);
        home.feed({school("s-a", "أ")});
        auto *grid = home.page->findChild<SeftaHomeTileGrid *>();
        QCOMPARE(grid->columnsAt(width), columns);
        const QSize tile = grid->tileSizeAt(width);
        // 14 is the gap between neighbouring tiles. At 1180 with four columns the three gaps take
        // 42, which leaves at most 284 for each tile.
        QCOMPARE(tile.width() * columns + 14 * (columns - 1) <= width, true);
        // Tile sizes are whole pixels, so the ratio of width to height can only come near 1.42;
        // the tolerance takes up the rounding.
        QVERIFY(qAbs(double(tile.width()) / tile.height() - 1.42) < 0.02);
    }
};

QTEST_MAIN(TestManagerHome)
#include "test_manager_home.moc"
