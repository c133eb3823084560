// The school tools' pages against the local backend, signed in as real users: the settings panel (defaults of a
// school that never saved, a daily pause and an Instagram user name saved through the procedure, the page
// exemptions of a grade, a refused save), the result-card template page (the administrator uploads and resets, a
// manager's buttons are off), the feature links reached from the administration page with their school chooser, the
// board of distinguished students with a photo, and the layout of every page at the three window sizes.
#include "account_fixtures.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "route_test_support.h"

#include "pages/school_admin/manager_administration_page.h"
#include "pages/school_admin/manager_distinguished_students_page.h"
#include "pages/school_admin/school_activity_panels.h"
#include "pages/school_admin/school_feature_links.h"
#include "pages/school_admin/school_settings_panel.h"
#include "platform/image_picker.h"
#include "sefta_app_routes.h"
#include "services/backend/backend_client.h"
#include "services/distinguished/distinguished_students_service.h"
#include "services/pdf/cloudflare_school_files.h"
#include "services/school_runtime/school_runtime_service.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "services/staff_attendance/staff_teachers_service.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_image_cropper.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/distinguished/distinguished_widgets.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QtTest>
#include <QVBoxLayout>

using namespace sefta::test;

namespace {

// Draws a one-page PDF in memory, as a real document for templatePage to upload next to its
// damaged one.
QByteArray a4Pdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Set before the painter starts, so that the first page already has the A4 size.
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    p.drawText(QPointF(100, 100), QStringLiteral("template"));
    // Ending the painter writes the closing part of the PDF, so the bytes are a complete file when
    // they are returned.
    p.end();
    return bytes;
}

// A plain 120 by 80 picture, truly encoded as JPEG, so that the board can decode and show it as a
// photo.
QByteArray jpeg()
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Asks for both the settings and the content state, because the widgets the cases touch belong to
// a panel that has finished loading. A panel that ends in an error or empty state makes this fail
// after 20 seconds.
bool loaded(SchoolSettingsPanel *panel)
{
    return apptest::waitUntil([&] { return panel->settings().has_value() && panel->stateView()->state() == SeftaStateView::State::Content; },
                              20000);
}

// Every message shown in the window so far, then those waiting their turn behind the one on show (a panel shows
// its messages on the page around it; a second message within a bar's few seconds queues).
QStringList messages(QWidget *window)
{
    QStringList out;
    // Shown messages come before queued ones for each bar, so last() is the newest message when
    // the window has one bar, even if it still waits its turn.
    for (SeftaMessageBar *bar : window->findChildren<SeftaMessageBar *>())
        out << bar->history() << bar->pending();
    // One empty string stands for no message, so callers may use last() freely and a missing
    // message shows up as a failed compare.
    return out.isEmpty() ? QStringList{QString()} : out;
}

// Answers the dialog on top of the window with its confirm button.
bool confirmDialog(QWidget *within)
{
    // The click happens inside the polled condition, which returns true right after it, so one
    // dialog gets one click. Finished dialogs are passed over, since they can still be children of
    // the window while they go away.
    return apptest::waitUntil([&] {
        for (SeftaModal *m : within->window()->findChildren<SeftaModal *>())
            if (!m->isFinished())
                if (auto *b = m->findChild<QPushButton *>(QStringLiteral("confirm"))) {
                    b->click();
                    return true;
                }
        return false;
    });
}

// A page around a panel, as the feature links and the absence page show one: the app bar over a scrolling column.
QWidget *pageAround(QWidget *panel)
{
    // Made without a parent: the caller hands the page to a SeftaLayoutHost. Adding the panel to
    // the column makes it a child within the page.
    auto *page = new QWidget;
    page->setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(page, QStringLiteral("إعدادات المدرسة"));
    frame.column->setContentsMargins(16, 12, 16, 12);
    frame.column->addWidget(panel);
    // Takes up the spare height below the panel, so a short panel stays at the top instead of
    // being stretched.
    frame.column->addStretch(1);
    return page;
}

} // namespace

// The cases share one backend and run in the order they are declared, so what one stores is there
// for the next. m_fresh must keep its default settings for freshSchoolShowsTheDefaults and
// chooserSwitchesTheSchool, and m_twice serves the case with two panels alone. A new case that
// saves settings should choose its school with this in mind.
class TestSchoolToolsPages : public QObject
{
    Q_OBJECT
    QString m_school, m_fresh, m_other, m_twice;
    // The manager has three of the schools, the other manager only m_other, and the administrator
    // is tied to none.
    apptest::DbUser m_manager, m_otherManager, m_admin;

    // Keeps the three values that signing in needs from a freshly made account.
    static apptest::DbUser asUser(const Account &a) { return apptest::DbUser{a.uid, a.email, a.token}; }

    // A teacher of the fresh school with one lesson in today's timetable (so the school's daily panel lists it).
    Account teacherWithALessonToday(const char *key, const QString &name, const QString &subject) const
    {
        // Belongs to m_fresh, so this works only after initTestCase has set the ids. The key also
        // goes into the lesson's document id, next to the uid.
        const Account teacher = makeAccount(key, {{"role", "teacher"}, {"fullName", name}, {"schoolIds", QJsonArray{m_fresh}}});
        // The day name comes from the attendance service's own date and not from the system clock,
        // so the lesson falls on the day the panel lists.
        putDoc("schedules/stp_" + QString::fromLatin1(key) + "_" + teacher.uid,
               {{"schoolId", m_fresh}, {"teacherId", teacher.uid},
                {"dayName", StaffTeachersService::dayName(SeftaTeacherAttendanceService::today())}, {"subject", subject}});
        return teacher;
    }

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        // A new suffix for each run keeps the documents apart from those an earlier run left in
        // the same backend.
        const QString sfx = uniqueSuffix();
        m_school = "stp_" + sfx;
        m_fresh = "stp_fresh_" + sfx;
        m_other = "stp_other_" + sfx;
        m_twice = "stp_twice_" + sfx;
        putDoc("schools/" + m_twice, {{"name", "مدرسة الاثنين"}});
        putDoc("schools/" + m_school, {{"name", "مدرسة النور الأهلية"}});
        putDoc("schools/" + m_fresh, {{"name", "مدرسة الأمل"}});
        putDoc("schools/" + m_other, {{"name", "مدرسة الغد"}});
        // One header row and two subject rows share the grade's name. pageExemptionsOfAGrade
        // expects the two subjects and no switch for the header.
        putDoc("grades/stp_g1_" + sfx, {{"schoolId", m_school}, {"name", "الأول"}, {"isGradeHeader", true}});
        putDoc("grades/stp_g1s1_" + sfx, {{"schoolId", m_school}, {"name", "الأول"}, {"subject", "رسم"}});
        putDoc("grades/stp_g1s2_" + sfx, {{"schoolId", m_school}, {"name", "الأول"}, {"subject", "رياضيات"}});
        m_manager = asUser(makeAccount("stpman", {{"role", "manager"}, {"schoolIds", QJsonArray{m_school, m_fresh, m_twice}}}));
        // Having no share in m_school is what makes this account's save and its board entry
        // refused in the later cases.
        m_otherManager = asUser(makeAccount("stpoth", {{"role", "manager"}, {"schoolIds", QJsonArray{m_other}}}));
        m_admin = asUser(makeAccount("stpadm", {{"role", "superAdmin"}}));
        SeftaBackendClient &client = SeftaBackend::client();
        // Sends the template files to the local backend through the signed-in client. The
        // connection holds plain pointers to that client and its transport.
        CloudflareSchoolFiles::setConnection(
            CloudflareSchoolFiles::Connection{Backend::shared().endpoint, &client.transport(), &client, true});
    }
    // Drops the connection with its pointers once the last case is over.
    void cleanupTestCase() { CloudflareSchoolFiles::setConnection(std::nullopt); }
    // Runs before each case, so a case that signs in as someone else need not sign the manager in
    // again at its end.
    void init() { apptest::signIn(m_manager); }

    // Nothing has been stored for this school, so the values seen here are the panel's own
    // defaults.
    void freshSchoolShowsTheDefaults()
    {
        auto *panel = new SchoolSettingsPanel(m_fresh, false, "all");
        SeftaLayoutHost host(pageAround(panel));
        QVERIFY(loaded(panel));
        QCOMPARE(panel->role(), QStringLiteral("manager"));
        // Button 0 is the open mode, in force when nothing is stored. As the later cases show,
        // mode 1 is stored as manualClosed and mode 2 as scheduleEnabled.
        QVERIFY(panel->sendingButton(0)->isChecked());
        // Compared by its end, so that other text on the button before the hour does not matter.
        QVERIFY(panel->timeButton("absenceEndAt")->text().endsWith("13:00"));
        QVERIFY(!panel->toggle("absencePushEnabled")->isChecked());
        // The manager keeps no plan deadline (an exam committee's section) and no template here.
        QVERIFY(!panel->deadlineButton());
        QVERIFY(!panel->templateButton());
        QVERIFY(panel->instagramLinkField());
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void dailyPauseAndInstagramAreSaved()
    {
        auto *panel = new SchoolSettingsPanel(m_school, false, "all");
        SeftaLayoutHost host(panel);
        QVERIFY(loaded(panel));
        panel->setSending(2);
        // isHidden() tells whether the widget itself was hidden, whatever its position on the
        // page, so this checks that mode 2 brought the time buttons out.
        QVERIFY(!panel->timeButton("pauseStartsAt")->isHidden());
        // Times are minutes since midnight: 22 * 60 = 1320 is stored as "22:00" and 6 * 60 = 360
        // as "06:00". The start is later than the end on purpose: a pause across midnight must be
        // accepted.
        panel->setTime("pauseStartsAt", 22 * 60);
        panel->setTime("pauseEndsAt", 6 * 60);
        // The spaces and the @ are part of the test: both must be gone from the stored address,
        // which is built from the bare name.
        panel->instagramLinkField()->setText("  @nour.school ");
        panel->instagramTextField()->setPlainText("تابعونا");
        apptest::await(panel->save());
        QCOMPARE(messages(panel->window()).last(), SchoolSettingsPanel::savedMessage);
        // Read back from the backend, not from the panel, so the compares show what was really
        // stored.
        const QJsonObject stored = apptest::await(SchoolRuntimeService::read(m_school));
        QCOMPARE(stored.value("scheduleEnabled").toBool(), true);
        // The daily pause and the manual closing are separate fields, and choosing one must leave
        // the other off.
        QCOMPARE(stored.value("manualClosed").toBool(), false);
        QCOMPARE(stored.value("pauseStartsAt").toString(), QStringLiteral("22:00"));
        QCOMPARE(stored.value("pauseEndsAt").toString(), QStringLiteral("06:00"));
        QCOMPARE(stored.value("instagramUrl").toString(), QStringLiteral("https://www.instagram.com/nour.school/"));
        QCOMPARE(stored.value("instagramText").toString(), QStringLiteral("تابعونا"));
        // The typed field is not rewritten with the saved address.
        QCOMPARE(panel->instagramLinkField()->text(), QStringLiteral("  @nour.school "));
    }

    void pageExemptionsOfAGrade()
    {
        auto *panel = new SchoolSettingsPanel(m_school, false, "pages");
        SeftaLayoutHost host(pageAround(panel));
        QVERIFY(loaded(panel));
        QVERIFY(!panel->saveButton()->isHidden());
        QVERIFY(!panel->sendingButton(0));   // only the asked section
        // Above 0 and not just found: findText gives -1 for a missing text, and index 0 belongs to
        // an entry that is not this grade.
        QCOMPARE(panel->gradeChooser()->findText("الأول") > 0, true);
        panel->selectGrade("الأول");
        QStringList subjects;
        for (QCheckBox *b : panel->exemptionSwitches())
            subjects << b->text();
        // The grade has three documents but two switches, as its header row names no subject.
        QCOMPARE(subjects, (QStringList{"رسم", "رياضيات"}));
        panel->setExempt("رسم", true);
        apptest::await(panel->save());
        const QJsonArray stored = apptest::await(SchoolRuntimeService::read(m_school)).value("pageExemptions").toArray();
        // An exemption is stored by the grade's name and the subject, and the subject left alone
        // gets no entry.
        QCOMPARE(stored, (QJsonArray{QJsonObject{{"gradeName", "الأول"}, {"subject", "رسم"}}}));
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    // Two panels opened on one school: the first closes teachers' sending; the second, opened before, saves another
    // setting and the closing stays; its own change of the sending mode (the daily pause, which would reopen
    // sending), made on the old copy, is refused with the stale message and nothing is stored.
    void aSaveOnAnOldCopyNeverUndoesAnotherChange()
    {
        auto *first = new SchoolSettingsPanel(m_twice, false, "all");
        SeftaLayoutHost host(first);
        QVERIFY(loaded(first));
        auto *second = new SchoolSettingsPanel(m_twice, false, "all");
        SeftaLayoutHost otherHost(second);
        // The second panel has to finish loading before the first one saves. Otherwise it would
        // read the closed state and its copy would not be an old one.
        QVERIFY(loaded(second));
        first->setSending(1);
        apptest::await(first->save());
        QCOMPARE(messages(first->window()).last(), SchoolSettingsPanel::savedMessage);
        // Touches a field the first panel left alone, so the save goes through: 21 * 60 = 1260 is
        // stored as "21:00".
        second->setTime("pauseStartsAt", 21 * 60);
        apptest::await(second->save());
        QCOMPARE(messages(second->window()).last(), SchoolSettingsPanel::savedMessage);
        QJsonObject stored = apptest::await(SchoolRuntimeService::read(m_twice));
        // The second panel still held false here from its loading, so sending its whole copy would
        // have reopened the school.
        QCOMPARE(stored.value("manualClosed").toBool(), true);
        QCOMPARE(stored.value("pauseStartsAt").toString(), QStringLiteral("21:00"));
        // Now both panels have changed the sending mode, and the second one started from a state
        // that no longer holds.
        second->setSending(2);
        apptest::await(second->save());
        QCOMPARE(messages(second->window()).last(), SchoolRuntimeService::staleMessage);
        stored = apptest::await(SchoolRuntimeService::read(m_twice));
        QCOMPARE(stored.value("manualClosed").toBool(), true);
        // The refused save must store no part of itself: neither the reopening nor the daily
        // pause.
        QCOMPARE(stored.value("scheduleEnabled").toBool(), false);
    }

    void refusedSaveSaysSoAndKeepsTheChanges()
    {
        // Replaces the manager signed in by init(), who would be allowed to save.
        apptest::signIn(m_otherManager);
        auto *panel = new SchoolSettingsPanel(m_school, false, "sending");
        SeftaLayoutHost host(panel);
        // Loading succeeds for this account too: reading the settings is open to it and the
        // refusal comes with the save.
        QVERIFY(loaded(panel));
        panel->setSending(1);
        apptest::await(panel->save());
        // The server's reason is said, not the fixed connection text.
        QCOMPARE(messages(panel->window()).last(), QStringLiteral("لا تملك صلاحية تعديل إعدادات هذه المدرسة"));
        QVERIFY(panel->settings()->value("manualClosed").toBool());   // the change stays for another try
        QVERIFY(panel->saveButton()->isEnabled());
    }

    void invalidInstagramLinkSaysWhy()
    {
        auto *panel = new SchoolSettingsPanel(m_school, false, "instagram");
        SeftaLayoutHost host(pageAround(panel));
        QVERIFY(loaded(panel));
        // An earlier case stored an address for this school, so the compare is made with the value
        // read here and not with an empty one.
        const QJsonObject before = apptest::await(SchoolRuntimeService::read(m_school));
        panel->instagramLinkField()->setText("https://example.org/nour");
        apptest::await(panel->save());
        // The second argument prints the message that did come when the check fails.
        QVERIFY2(messages(panel->window()).last().startsWith(QStringLiteral("رابط إنستغرام غير صالح")),
                 qPrintable(messages(panel->window()).last()));
        QCOMPARE(apptest::await(SchoolRuntimeService::read(m_school)).value("instagramUrl"), before.value("instagramUrl"));
        QCOMPARE(panel->instagramLinkField()->text(), QStringLiteral("https://example.org/nour"));   // kept for a fix
    }

    void invitationTextStopsAtTheServersLimit()
    {
        auto *panel = new SchoolSettingsPanel(m_school, false, "instagram");
        SeftaLayoutHost host(pageAround(panel));
        QVERIFY(loaded(panel));
        QPlainTextEdit *field = panel->instagramTextField();
        // 995 letters leave room for five more, which puts the limit at 1000. Each letter here is
        // one QChar, so size() counts letters.
        field->setPlainText(QString(995, QChar(u'ب')));
        // setPlainText leaves the cursor at the start. Without this the typed letters would go in
        // front and the check on the ending could not hold.
        field->moveCursor(QTextCursor::End);
        // Typed one key at a time (QTest::keyClicks only knows Latin-1 keys): 11 more, only 5 fit.
        for (const QChar c : QStringLiteral("تابعوناالآن"))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QCOMPARE(field->toPlainText().size(), SchoolSettingsRules::maxInstagramTextLength);
        // The first five of the eleven typed letters, so typing is cut at the limit and does not
        // push earlier text out.
        QVERIFY(field->toPlainText().endsWith(QStringLiteral("تابعو")));
        field->setPlainText(QString(1500, QChar(u'ج')));   // a paste stops there too
        QCOMPARE(field->toPlainText().size(), SchoolSettingsRules::maxInstagramTextLength);
        // A bare user name without the @ is accepted as well; an invalid link would stop the save
        // before the text could be checked.
        panel->instagramLinkField()->setText("nour.school");
        apptest::await(panel->save());
        QCOMPARE(messages(panel->window()).last(), SchoolSettingsPanel::savedMessage);
        // The stored text has the full length, so the field's limit and the server's agree:
        // nothing more is cut and nothing is refused.
        QCOMPARE(apptest::await(SchoolRuntimeService::read(m_school)).value("instagramText").toString().size(),
                 SchoolSettingsRules::maxInstagramTextLength);
    }

    void deadlineNeedsADayCount()
    {
        // The deadline belongs to the exam committee, and a manager's panel has no button for it,
        // so this case needs an account of its own.
        const Account committee = makeAccount("stpcom", {{"role", "examCommittee"}, {"accountType", "examCommittee"},
                                                          {"schoolIds", QJsonArray{m_school}}});
        apptest::signIn(asUser(committee));
        auto *panel = new SchoolSettingsPanel(m_school, false, "plans");
        SeftaLayoutHost host(panel);
        QVERIFY(loaded(panel));
        QVERIFY(panel->deadlineButton());
        // One day over the limit, with 365 tried below as the largest count accepted.
        panel->daysField()->setText("366");
        apptest::await(panel->deadline());
        QCOMPARE(messages(panel->window()).last(), QStringLiteral("المدة بين يوم و365 يوماً"));
        // Asks for the key itself, so even an empty or null deadline would count as written. No
        // case before this one may store a deadline for m_school.
        QVERIFY(!apptest::await(SchoolRuntimeService::read(m_school)).contains("planClosesAt"));
        panel->daysField()->setText("365");
        apptest::await(panel->deadline());
        QVERIFY(apptest::await(SchoolRuntimeService::read(m_school)).contains("planClosesAt"));
    }

    void templatePage()
    {
        // A manager sees the template and cannot change it.
        {
            // Built through the route, which also checks that its arguments reach the page.
            auto *page = qobject_cast<SchoolResultTemplatePage *>(
                SeftaRoutes::create(SeftaPdfRoutes::resultTemplate, {m_school, "مدرسة النور الأهلية"}));
            QVERIFY(page);
            // The host lives in this inner block, so the manager's page is gone before the
            // administrator signs in.
            SeftaLayoutHost host(page);
            QVERIFY(loaded(page->panel()));
            // Here the button exists but is disabled, while the manager's general settings panel
            // has none at all.
            QVERIFY(!page->panel()->templateButton()->isEnabled());
            QVERIFY(!page->panel()->saveButton());   // template only: no section, no save
            QCOMPARE(page->panel()->templateLabel()->text(), QStringLiteral("القالب الافتراضي"));
        }
        apptest::signIn(m_admin);
        auto *page = new SchoolResultTemplatePage(m_school, "مدرسة النور الأهلية");
        SeftaLayoutHost host(page);
        SchoolSettingsPanel *panel = page->panel();
        QVERIFY(loaded(panel));
        QVERIFY(panel->templateButton()->isEnabled());
        // Hidden as long as no template is stored, since there is nothing to go back from.
        QVERIFY(panel->resetTemplateButton()->isHidden());
        SEFTA_VERIFY_LAYOUT(page);
        // A damaged file is refused before anything is stored.
        apptest::await(panel->uploadTemplate("%PDF-1.4 broken", "bad.pdf"));
        // The damaged file begins like a PDF, so looking at its first bytes would not be enough to
        // refuse it. A missing value and a null both pass this check.
        QVERIFY(!apptest::await(SchoolRuntimeService::read(m_school)).value("resultCardTemplate").isObject());
        apptest::await(panel->uploadTemplate(a4Pdf(), "card.pdf"));
        const QJsonObject tpl = apptest::await(SchoolRuntimeService::read(m_school)).value("resultCardTemplate").toObject();
        QCOMPARE(tpl.value("name").toString(), QStringLiteral("card.pdf"));
        QCOMPARE(tpl.value("storage").toString(), QStringLiteral("cloudflare"));
        // Only its presence is checked: the key is made during the upload and not known here.
        QVERIFY(!tpl.value("key").toString().isEmpty());
        // Waited for, because the label may follow a moment after the upload itself has returned.
        QVERIFY(apptest::waitUntil([&] { return panel->templateLabel()->text() == QStringLiteral("card.pdf"); }));
        QVERIFY(!panel->resetTemplateButton()->isHidden());
        SEFTA_VERIFY_LAYOUT(page);
        // Back to the built-in design after the question.
        bool done = false;
        // removeTemplate() stops at its question until someone answers. Awaiting it here would
        // block the click that answers it, so it runs as a page task and done tells when it is
        // over. The flag is captured by reference, so the case must wait for it before leaving.
        SeftaPageTask::run(page, nullptr, [&]() -> QCoro::Task<> {
            co_await panel->removeTemplate();
            done = true;
        });
        QVERIFY(confirmDialog(page));
        QVERIFY(apptest::waitUntil([&] { return done; }, 20000));
        // The reset stores an explicit null. A removed key would read as Undefined and fail this
        // compare.
        QCOMPARE(apptest::await(SchoolRuntimeService::read(m_school)).value("resultCardTemplate"), QJsonValue(QJsonValue::Null));
        QCOMPARE(panel->templateLabel()->text(), QStringLiteral("القالب الافتراضي"));
    }

    void featureLinksFromTheAdministration()
    {
        // Created by route with a single school, as a manager's home would open it.
        auto *admin = qobject_cast<ManagerAdministrationPage *>(SeftaRoutes::create(SeftaSchoolRoutes::administration, {m_school, "مدرسة"}));
        QVERIFY(admin);
        TestNavigator nav(admin);
        auto *links = admin->findChild<SchoolFeatureLinks *>();
        QVERIFY(links);
        QCOMPARE(links->titles().size(), 6);
        links->openLink(0);
        // The opened page is taken from the top of the navigator, so this also shows that the link
        // went through navigation.
        auto *featurePage = qobject_cast<SchoolFeaturePage *>(nav.top());
        QVERIFY(featurePage);
        QVERIFY(!featurePage->chooser());   // one school: no drop-down
        QVERIFY(qobject_cast<SchoolSettingsPanel *>(featurePage->panel()));
    }

    void teacherLinksOpenThePlanUploads()
    {
        // A teacher's two links open the plan-file page of the teacher's schools directly, no school panel between.
        // (The probe takes the route over for the rest of this run; no later case opens it.)
        RouteProbe<SeftaPlanRoutes::PlanFileArgs> planFiles(SeftaPlanRoutes::teacherPlanFile);
        // The second id is the first with a space in front. Trimmed it is a duplicate, so three
        // ids go in and two come out, in their order.
        auto *links = new SchoolFeatureLinks({m_school, " " + m_school, m_fresh}, "teacher");
        TestNavigator nav(links);
        QCOMPARE(links->titles(), (QStringList{"رفع الخطة السنوية — كتابة أو PDF", "رفع الخطة الشهرية — كتابة أو PDF"}));
        // Opened in reverse, so the recorded order is monthly, then annual. A link that passed its
        // neighbour's plan type would show.
        links->openLink(1);
        links->openLink(0);
        QCOMPARE(planFiles.opened.size(), 2);
        QCOMPARE(planFiles.opened[0].planType, QStringLiteral("monthly"));
        QCOMPARE(planFiles.opened[1].planType, QStringLiteral("annual"));
        QCOMPARE(planFiles.opened[0].schoolIds, (QStringList{m_school, m_fresh}));
    }

    void chooserSwitchesTheSchool()
    {
        auto *page = new SchoolFeaturePage({m_school, m_fresh}, "إغلاق إرسال التحضير والكوز", "sending");
        SeftaLayoutHost host(page);
        QVERIFY(page->chooser());
        // The school names are read from the backend after the page is built. Index 1 is the
        // second id given, m_fresh.
        QVERIFY(apptest::waitUntil([&] { return page->chooser()->itemText(1) == QStringLiteral("مدرسة الأمل"); }));
        auto *first = qobject_cast<SchoolSettingsPanel *>(page->panel());
        QVERIFY(loaded(first));
        first->setSending(1);   // unsaved
        // A QPointer turns null when its object is deleted, which is how the case sees that the
        // panel is gone. The plain pointer must not be used after choose().
        QPointer<SchoolSettingsPanel> firstGuard(first);
        page->choose(m_fresh);
        QCOMPARE(page->chosen(), m_fresh);
        // Checked with no wait in between, so choose() has to delete the old panel at once and not
        // leave it to the event loop.
        QVERIFY(!firstGuard);   // the other school's panel, with its unsaved change, is gone
        auto *second = qobject_cast<SchoolSettingsPanel *>(page->panel());
        QVERIFY(second);
        QVERIFY(loaded(second));
        // The closing picked on the first panel must not carry over: this school still shows its
        // open default.
        QVERIFY(second->sendingButton(0)->isChecked());
        SEFTA_VERIFY_LAYOUT(page);
    }

    void activityPagesLayout()
    {
        // No case writes a timetable for m_school, as the lessons of teacherWithALessonToday go to
        // m_fresh. The empty state is therefore the right outcome.
        auto *absent = qobject_cast<AbsentTeachersPage *>(SeftaRoutes::create(SeftaSchoolRoutes::absentTeachers, {m_school, {}}));
        QVERIFY(absent);
        {
            SeftaLayoutHost host(absent);
            QVERIFY(apptest::waitUntil([&] { return absent->panel()->stateView()->state() == SeftaStateView::State::Empty; }, 20000));
            QCOMPARE(absent->panel()->stateView()->message(), QStringLiteral("لا توجد حصص فعلية في الجدول لهذا اليوم"));
            SEFTA_VERIFY_LAYOUT(absent);
        }
        auto *history = new TeacherPreparationHistoryPage(m_school, m_manager.uid);
        SeftaLayoutHost host(history);
        // No particular end state is expected of this page, so it gets a fixed time to settle
        // before its layout is measured.
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(history);
    }

    void dayNotesAreSaved()
    {
        // The lesson has to exist before the panel is made, because the panel lists teachers from
        // the timetable.
        const Account teacher = teacherWithALessonToday("stptea", QStringLiteral("ليلى كاظم"), QStringLiteral("رياضيات"));
        const QDate today = SeftaTeacherAttendanceService::today();
        auto *panel = new SchoolDailyPanel(m_fresh);
        SeftaLayoutHost host(pageAround(panel));
        // Exactly one row: this case must run before dayNotesOnAnOldCopyKeepOtherChanges, which
        // adds a second teacher to the same school.
        QVERIFY(apptest::waitUntil([&] { return panel->rows().size() == 1; }, 20000));
        QCOMPARE(panel->rows().first().value("teacherName").toString(), QStringLiteral("ليلى كاظم"));
        SEFTA_VERIFY_LAYOUT(host.page());
        bool done = false;
        // A copy, so that it stays as it was when the panel reads its list again after the save.
        const QJsonObject row = panel->rows().first();
        // edit() waits for its dialog, so it runs as a task while the case fills the dialog in.
        SeftaPageTask::run(panel, nullptr, [&]() -> QCoro::Task<> {
            co_await panel->edit(row);
            done = true;
        });
        SeftaModal *dialog = nullptr;
        QVERIFY(apptest::waitUntil([&] {
            for (SeftaModal *m : panel->window()->findChildren<SeftaModal *>())
                if (!m->isFinished() && m->objectName() == QLatin1String("dailyEditDialog"))
                    dialog = m;
            return dialog != nullptr;
        }));
        SEFTA_VERIFY_LAYOUT(dialog->content());
        dialog->findChild<QPlainTextEdit *>("notes")->setPlainText("غادر لموعد طبي");
        dialog->findChild<QPushButton *>("confirm")->click();
        QVERIFY(apptest::waitUntil([&] { return done; }, 20000));
        // The document id is made of the day, the school and the teacher, so each teacher has one
        // attendance record a day in a school.
        const auto stored = readDoc("ostrel_teacher_attendance/" + SeftaTeacherAttendanceService::docId(today, m_fresh, teacher.uid));
        QVERIFY(stored.has_value());
        QCOMPARE(stored->value("notes").toString(), QStringLiteral("غادر لموعد طبي"));
        // The list was read again and shows the note.
        QVERIFY(apptest::waitUntil([&] {
            return panel->rows().size() == 1
                && panel->rows().first().value("attendance").toObject().value("notes").toString() == QStringLiteral("غادر لموعد طبي");
        }, 20000));
    }

    // A dialog opened before someone else recorded the day: its save of a note leaves the reception's arrival as
    // it is (only what the dialog changed is sent); a second save on that old copy, of a note someone else changed
    // meanwhile, is refused with the stale message and nothing is stored.
    void dayNotesOnAnOldCopyKeepOtherChanges()
    {
        const Account teacher = teacherWithALessonToday("stpold", QStringLiteral("سعاد ناجي"), QStringLiteral("علوم"));
        const QDate today = SeftaTeacherAttendanceService::today();
        auto *panel = new SchoolDailyPanel(m_fresh);
        SeftaLayoutHost host(pageAround(panel));
        // Finds the row by teacher, not by position, as the teacher of dayNotesAreSaved is listed
        // in this school too. It gives nothing until the list has loaded.
        auto rowOf = [&]() -> std::optional<QJsonObject> {
            for (const QJsonObject &r : panel->rows())
                if (r.value("teacherId").toString() == teacher.uid)
                    return r;
            return std::nullopt;
        };
        QVERIFY(apptest::waitUntil([&] { return rowOf().has_value(); }, 20000));
        // Copied before the arrival is recorded: this row knows neither the arrival nor a note,
        // and both saves below start from it.
        const QJsonObject oldRow = *rowOf();
        const QString path = "ostrel_teacher_attendance/" + SeftaTeacherAttendanceService::docId(today, m_fresh, teacher.uid);

        // Someone records the arrival after the list was read.
        apptest::await(SeftaTeacherAttendanceService::checkIn(today, m_fresh, teacher.uid, QStringLiteral("سعاد ناجي")));
        // Kept to compare exactly later: a save that sent the old row whole would clear it or
        // change it.
        const QString arrival = readDoc(path)->value("checkInAt").toString();
        QVERIFY(!arrival.isEmpty());

        // True means that the dialog was answered and edit() ended, not that the note was stored.
        // A refused save returns true as well, so callers look at the record and the messages.
        auto saveNote = [&](const QJsonObject &row, const QString &note) -> bool {
            bool finished = false;
            SeftaPageTask::run(panel, nullptr, [&, row]() -> QCoro::Task<> {
                // Sets the flag from a destructor, so the wait ends even if edit() leaves with an
                // exception.
                struct Done { bool *flag; ~Done() { *flag = true; } } done{&finished};
                co_await panel->edit(row);
            });
            SeftaModal *dialog = nullptr;
            if (!apptest::waitUntil([&] {
                    for (SeftaModal *m : panel->window()->findChildren<SeftaModal *>())
                        if (!m->isFinished() && m->objectName() == QLatin1String("dailyEditDialog"))
                            dialog = m;
                    return dialog != nullptr;
                }))
                return false;
            dialog->findChild<QPlainTextEdit *>("notes")->setPlainText(note);
            dialog->findChild<QPushButton *>("confirm")->click();
            return apptest::waitUntil([&] { return finished; }, 20000);
        };
        // The stored note still equals the old copy's, namely none, so this change is accepted
        // although the arrival was recorded meanwhile.
        QVERIFY(saveNote(oldRow, QStringLiteral("حضر متأخراً")));
        std::optional<QJsonObject> stored = readDoc(path);
        QCOMPARE(stored->value("notes").toString(), QStringLiteral("حضر متأخراً"));
        QCOMPARE(stored->value("checkInAt").toString(), arrival);
        // The status was set by the check-in and is missing from the old row, so it too must come
        // through the save unchanged.
        QCOMPARE(stored->value("status").toString(), QStringLiteral("present"));

        // The same old copy (it read no note) once more: the note stored since is someone else's change to it.
        QVERIFY(saveNote(oldRow, QStringLiteral("غادر مبكراً")));
        // Looks through all the messages, because the refusal may be queued behind an earlier one.
        QVERIFY(apptest::waitUntil([&] { return messages(panel->window()).contains(OstrelTeacherAttendanceService::staleMessage); }));
        stored = readDoc(path);
        QCOMPARE(stored->value("notes").toString(), QStringLiteral("حضر متأخراً"));
        QCOMPARE(stored->value("checkInAt").toString(), arrival);
    }

    void distinguishedBoard()
    {
        auto *page = qobject_cast<ManagerDistinguishedStudentsPage *>(
            SeftaRoutes::create(SeftaSchoolRoutes::distinguishedStudents, {m_school, {}}));
        QVERIFY(page);
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Empty; }, 20000));
        SEFTA_VERIFY_LAYOUT(page);
        // The spaces around the name are deliberate: the board must show it trimmed.
        apptest::await(DistinguishedStudentsService::add(99.5, 2025, jpeg(), "photo.jpg", m_school, "  زينب علي  "));
        apptest::await(DistinguishedStudentsService::add(88, 2024, jpeg(), "photo.jpg", m_school, "حسن"));
        // Nobody tells the page to reload, so it has to notice the new entries by itself.
        QVERIFY(apptest::waitUntil([&] { return page->students().size() == 2; }, 20000));
        QCOMPARE(page->students().first().studentName, QStringLiteral("زينب علي"));
        QVERIFY(apptest::waitUntil([&] {
            const auto photos = page->findChildren<DistinguishedPhoto *>();
            // The count is checked as well, since all_of is true for an empty list and would pass
            // before the photos exist.
            return photos.size() == 2 && std::all_of(photos.begin(), photos.end(), [](auto *p) { return p->hasPhoto(); });
        }, 20000));
        SEFTA_VERIFY_LAYOUT(page);
        // A manager of another school cannot add to this board, and nothing is left behind.
        apptest::signIn(m_otherManager);
        // A refusal arrives as an exception from await, so the flag is what tells it from a silent
        // success.
        bool refused = false;
        try {
            apptest::await(DistinguishedStudentsService::add(90, 2024, jpeg(), "p.jpg", m_school, "غريب"));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        // The other manager was needed for one step. init() restores the manager only between
        // cases, so it is done by hand here.
        apptest::signIn(m_manager);
        // The add form: its layout, and a photo-less entry refused with the one message, the dialog staying open.
        bool addDone = false;
        // addStudent() runs as long as its dialog is open, and that is until the cancel near the
        // end of this case.
        SeftaPageTask::run(page, nullptr, [&]() -> QCoro::Task<> {
            co_await page->addStudent();
            addDone = true;
        });
        SeftaModal *dialog = nullptr;
        QVERIFY(apptest::waitUntil([&] {
            for (SeftaModal *m : page->window()->findChildren<SeftaModal *>())
                if (!m->isFinished() && m->objectName() == QLatin1String("addDistinguishedDialog"))
                    dialog = m;
            return dialog != nullptr;
        }));
        SEFTA_VERIFY_LAYOUT(dialog->content());
        auto *form = dialog->findChild<DistinguishedStudentForm *>();
        // The three text fields are filled and the photo is left out.
        form->nameField()->setText("مريم");
        form->averageField()->setText("99,5");
        form->yearField()->setText("2024");
        form->saveButton()->click();
        QVERIFY(apptest::waitUntil([&] { return messages(page->window()).contains(DistinguishedStudentForm::invalidMessage); }));
        // The same open form is used for the cropping steps below.
        QVERIFY(!dialog->isFinished());

        // The photo is framed by hand: a wide picture, red on its right half and blue on its left, moved so the circle
        // holds the blue side; cancelling the cropper keeps the earlier choice.
        QImage wide(400, 100, QImage::Format_RGB32);
        // Filled red first, then the columns 0 to 199 of 400 are painted blue, so the colour tells
        // which half was framed.
        wide.fill(Qt::red);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                wide.setPixel(x, y, qRgb(0, 0, 255));
        QByteArray png;
        QBuffer pngBuffer(&png);
        pngBuffer.open(QIODevice::WriteOnly);
        // PNG keeps the colours exact, so a mixed colour later could not come from this step.
        wide.save(&pngBuffer, "PNG");
        // Answers the image button with this picture at once, with no system dialog that a test
        // could not operate.
        ImagePicker::setInstance(std::make_unique<FixedImagePicker>(ChosenImage{png, QStringLiteral("wide.png")}));
        // Waits for an open cropper and gives nullptr when none appears. It looks at the content's
        // name, because the add dialog is open in the same window and must be passed over, as must
        // a cropper already finished.
        const auto cropper = [&]() -> SeftaModal * {
            SeftaModal *found = nullptr;
            apptest::waitUntil([&] {
                for (SeftaModal *m : page->window()->findChildren<SeftaModal *>())
                    if (!m->isFinished() && m->content() && m->content()->objectName() == QLatin1String("imageCropper"))
                        found = m;
                return found != nullptr;
            });
            return found;
        };
        form->imageButton()->click();
        SeftaModal *crop = cropper();
        QVERIFY(crop);
        crop->content()->findChild<QPushButton *>("cancel")->click();
        // The button is enabled again once the choice is over, so the checks below do not run too
        // early.
        QVERIFY(apptest::waitUntil([&] { return form->imageButton()->isEnabled(); }));
        // Nothing had been chosen before, so keeping the earlier choice means an empty image and
        // the first button text.
        QVERIFY(form->image().isEmpty());
        QCOMPARE(form->imageButton()->text(), DistinguishedStudentForm::chooseText);
        form->imageButton()->click();
        crop = cropper();
        QVERIFY(crop);
        SEFTA_VERIFY_LAYOUT(crop->content());
        auto *area = crop->content()->findChild<SeftaCropArea *>("cropArea");
        QVERIFY(area);
        // The picture is 400 wide, so a move of 10000 must be held at its edge.
        area->moveBy(QPointF(10000, 0));   // as far right as it goes: the picture's left (blue) edge under the circle
        QCOMPARE(area->cropRect().left(), 0);
        crop->content()->findChild<QPushButton *>("confirm")->click();
        QVERIFY(apptest::waitUntil([&] { return !form->image().isEmpty(); }));
        QCOMPARE(form->imageButton()->text(), DistinguishedStudentForm::chosenText);
        const QImage framed = QImage::fromData(form->image());
        // The result is square although the picture is four times as wide as it is high.
        QCOMPARE(framed.width(), framed.height());
        // A square inside a picture 100 high is at most 100 wide, so from the left edge it covers
        // columns 0 to 99, all of them blue. The bounds of 200 and 60 leave room for small colour
        // changes when the result is encoded.
        const QColor middle = framed.pixelColor(framed.width() / 2, framed.height() / 2);
        QVERIFY2(middle.blue() > 200 && middle.red() < 60, qPrintable(middle.name()));
        // Takes the fixed picker away again, as it was set for the whole program and not just for
        // this form.
        ImagePicker::setInstance(nullptr);
        form->cancelButton()->click();
        // Cancelling ends addStudent(). The task holds references to locals of this case, so it
        // has to be over before the case goes on.
        QVERIFY(apptest::waitUntil([&] { return addDone; }));
        // The photo was chosen but the form cancelled, so the board still has its two entries.
        QCOMPARE(page->students().size(), 2);
        // Deleting after the question removes the entry.
        bool done = false;
        // Deleting asks first, so it runs as a task while confirmDialog answers it.
        SeftaPageTask::run(page, nullptr, [&]() -> QCoro::Task<> {
            co_await page->deleteStudent(page->students().last());
            done = true;
        });
        QVERIFY(confirmDialog(page));
        // Waits for both, as the end of the task and the shorter list need not come at the same
        // moment.
        QVERIFY(apptest::waitUntil([&] { return done && page->students().size() == 1; }, 20000));
    }
};

// Runs the private slots in the order of their declaration, on which several cases here depend.
QTEST_MAIN(TestSchoolToolsPages)
#include "test_school_tools_pages.moc"
