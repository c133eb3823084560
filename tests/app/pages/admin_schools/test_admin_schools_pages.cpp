// The schools pages over fixed records, offscreen: the administration list and its dialog, the schools page of each
// role, the logo of the add and edit page, the linked schools page's rows and ticks, the statistics, and the routes
// the pages open.

#include "png_bytes.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "core/sefta_error.h"
#include "route_test_support.h"

#include "pages/admin_schools/add_school_page.h"
#include "pages/admin_schools/admin_schools_sources.h"
#include "pages/admin_schools/linked_schools_management_page.h"
#include "pages/admin_schools/schools_admin_page.h"
#include "pages/admin_schools/schools_page.h"
#include "pages/admin_schools/students_statistics_page.h"
#include "platform/image_picker.h"
#include "services/schools/school_logo.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/grades_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_state_view.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

namespace {

// Builds one school record. The named arguments are written over whatever extra holds under the
// same keys. A null name leaves the key out altogether, which is how school f comes to have only
// its schoolName; an empty but non-null name would still be written. An empty createdAt leaves the
// record undated.
QJsonObject school(const QString &id, const QString &name, const QString &createdAt = {}, QJsonObject extra = {})
{
    extra.insert("_documentId", id);
    if (!name.isNull())
        extra.insert("name", name);
    if (!createdAt.isEmpty())
        extra.insert("createdAt", createdAt);
    return extra;
}

// The fixture of most tests. Schools a and b form a group with root a, e and d one with root e, c
// is in no group and has no date, and f points to a root that is not in the list. The order
// matters: tests take first() as a, and index 1 and 2 as b and c. It is not sorted by date, so a
// page that showed the records as they come would fail the order checks.
QList<QJsonObject> records()
{
    const QJsonArray group{"a", "b"};
    return {
        school("a", "مدرسة أ", "2024-01-01T00:00:00Z",
               {{"location", "بغداد"}, {"linkedSchoolRootId", "a"}, {"linkedSchoolIds", group}, {"teacherName", "مدير النظام"},
                {"managerName", "سعد"}, {"managerEmail", "saad@x.example"}}),
        school("b", "مدرسة ب", "2025-01-01T00:00:00Z", {{"linkedSchoolRootId", "a"}, {"linkedSchoolIds", group}}),
        school("c", "مدرسة ج", {}, {{"teacherId", "t1"}}),
        school("d", "مدرسة د", "2023-01-01T00:00:00Z", {{"linkedSchoolRootId", "e"}, {"linkedSchoolRootName", "مدرسة هـ"}}),
        school("e", "مدرسة هـ", "2022-01-01T00:00:00Z", {{"linkedSchoolRootId", "e"}, {"linkedSchoolIds", QJsonArray{"e", "d"}}}),
        school("f", QString(), "2021-01-01T00:00:00Z", {{"schoolName", "اسم قديم"}, {"linkedSchoolRootId", "gone"}}),
    };
}

// Reduces records to their ids in list order, so that one comparison checks both which schools are
// there and how they are sorted.
QStringList idsOf(const QList<QJsonObject> &rows)
{
    QStringList ids;
    for (const QJsonObject &r : rows)
        ids << r.value("_documentId").toString();
    return ids;
}

// The colour has alpha 128, so the picture starts half transparent, while the JPEG that the logo
// test expects in the end has no alpha channel.
QByteArray pngOf(int width, int height) { return pngBytes(QSize(width, height), QColor(20, 120, 200, 128), QImage::Format_ARGB32); }

// A new page of the area by its row's name ("dialog": the administration page, whose school dialog the row opens).
QWidget *makePage(const QString &page)
{
    // Both names give the same page; for "dialog" the caller opens the dialog itself afterwards.
    if (page == "admin" || page == "dialog")
        return new SchoolsAdminPage;
    if (page == "schools")
        return new SchoolsPage({{"role", "superAdmin"}});
    if (page == "teacher")
        return new SchoolsPage({{"role", "teacher"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", "a"}}}}});
    // An empty id with an empty record makes the page an add page; the edit page below gets the id
    // a together with a's record.
    if (page == "add")
        return new AddSchoolPage({QString(), "admin", "مدير", QJsonObject()});
    if (page == "edit")
        return new AddSchoolPage({"a", "admin", "مدير", records().first()});
    if (page == "linked")
        return new LinkedSchoolsManagementPage("b", "مدرسة ب");
    // Any name not matched above ends here, "statistics" included, so a misspelt row name would
    // silently test the statistics page.
    return new StudentsStatisticsPage;
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the slot of the
// same name; the names given to addColumn must match the QFETCH variables. A test usually sets its
// sources, builds a page, hands it to a TestNavigator and waits for the page to leave its loading
// state before looking at widgets. QVERIFY and QCOMPARE return from the slot when they fail.
class TestAdminSchoolsPages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. The map holds student
    // counts by school id: the entry with the empty id is the overall total, and a school without
    // an entry, such as c, counts as 0. A test that needs other sources calls setCurrent again
    // before it builds its page.
    void init() { AdminSchoolsSources::setCurrent(AdminSchoolsSources::fixed(records(), {{"", 40}, {"a", 25}, {"b", 3}})); }
    // Runs after a failed test too. Sources and picker are shared by the whole process, so without
    // the reset a replacement set by one test would still be there for the next.
    void cleanup()
    {
        AdminSchoolsSources::reset();
        ImagePicker::setInstance(nullptr);
    }

    void adminListNewestFirst()
    {
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }));
        // By date this is 2025, 2024, 2023, 2022, 2021, and then c, which has no date and goes
        // last although it stands third in the records.
        QCOMPARE(idsOf(page->schools()), (QStringList{"b", "a", "d", "e", "f", "c"}));
        // Index 1 is school a. Its group list is a and b; the school itself is not counted, which
        // leaves 1 linked school after the location.
        QCOMPARE(SchoolsAdminPage::subtitleOf(page->schools().at(1)), QStringLiteral("بغداد • مدارس مرتبطة: 1"));
        // A school whose list names only itself, and one without location or group, have no linked part.
        QCOMPARE(SchoolsAdminPage::subtitleOf(school("x", "س", {}, {{"linkedSchoolIds", QJsonArray{"x"}}})), QString());
        QWidget *card = page->findChild<QWidget *>("school:f");
        QVERIFY(card);
        // School f has no name key, so the title falls back to schoolName.
        QCOMPARE(card->findChild<QLabel *>("title")->text(), QStringLiteral("اسم قديم"));
    }

    // A new list after a change keeps the cards of the schools that did not change, in the list's order; a changed
    // school gets a new card and a school gone loses its card at once.
    void adminListKeepsTheCardsOfUnchangedSchools()
    {
        // The core is the test's end of the live list: what is added here reaches the page through
        // the stream. The lambda below holds the shared pointer too and ignores the filters, so
        // every request gets a stream on this same core.
        auto core = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
        AdminSchoolsSources sources = AdminSchoolsSources::fixed(records());
        sources.schools = [core](const SeftaStreamFilters &) { return LiveStream<QList<QJsonObject>>(core); };
        AdminSchoolsSources::setCurrent(sources);
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        core->add(records());
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }));
        // A QPointer turns null when its widget is destroyed. That lets the test tell a card that
        // is only hidden from one that is really deleted, and keeps the later checks from reading
        // a dangling pointer.
        const QPointer<QWidget> a = page->findChild<QWidget *>("school:a");
        const QPointer<QWidget> b = page->findChild<QWidget *>("school:b");
        const QPointer<QWidget> c = page->findChild<QWidget *>("school:c");
        QVERIFY(a && b && c);
        // The second list differs in three ways: b is renamed, c (index 2) is removed and g is
        // added with the newest date. Schools a, d, e and f stay as they were.
        QList<QJsonObject> rows = records();
        rows[1].insert("name", QStringLiteral("مدرسة ب الجديدة"));
        rows.removeAt(2);
        rows << school("g", "مدرسة ز", "2026-01-01T00:00:00Z");
        core->add(rows);
        // There is no wait after the add, so the page has to take in a new list within the call
        // itself.
        QCOMPARE(idsOf(page->schools()), (QStringList{"g", "b", "a", "d", "e", "f"}));
        // Compares pointers, not contents: the card of a must be the very same widget as before.
        QCOMPARE(page->findChild<QWidget *>("school:a"), a.data());
        // The removed card still exists here but must already be hidden, so that it is not seen
        // between the update and its deletion.
        QVERIFY(c && c->isHidden());
        // The cards left were given to the event loop to delete (the test runs none of its own).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!b && !c);
        // Looked up only after the deferred deletes have run, because the old card of b was found
        // under the same object name.
        QWidget *renamed = page->findChild<QWidget *>("school:b");
        QCOMPARE(renamed->findChild<QLabel *>("title")->text(), QStringLiteral("مدرسة ب الجديدة"));
        // The kept card leads to the layout that holds the list. Its order is checked apart from
        // schools(), since new cards must be placed among the kept ones: g and the new b go above
        // a. The loop reads widget() of every item, so the layout may hold only cards, with no
        // spacer or stretch.
        QLayout *list = a->parentWidget()->layout();
        QStringList order;
        for (int i = 0; i < list->count(); ++i)
            order << list->itemAt(i)->widget()->objectName();
        QCOMPARE(order, (QStringList{"school:g", "school:b", "school:a", "school:d", "school:e", "school:f"}));
        // Nothing left: the empty state, no card.
        core->add({});
        QVERIFY(page->stateView()->state() == SeftaStateView::State::Empty);
        QCOMPARE(list->count(), 0);
    }

    void adminListEmpty()
    {
        AdminSchoolsSources::setCurrent(AdminSchoolsSources::fixed({}));
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Empty; }));
        QVERIFY(page->stateView()->message().contains(QStringLiteral("لا توجد مدارس")));
        QVERIFY(page->stateView()->message().contains(QStringLiteral("ابدأ بإضافة أول مدرسة من الزر بالأسفل")));
    }

    void dialogKeepsAnEmptyNameOpen()
    {
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        // Without a school the dialog opens for a new one; dialogStartsFromTheSchool passes a
        // record instead.
        page->openSchoolDialog(std::nullopt);
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }));
        SeftaModal *modal = nav.navigator.topModal();
        // Three spaces are not an empty string, so the name must be trimmed before it is tested.
        // The line edit sits inside a field widget that carries the object name, hence the two
        // lookups.
        modal->content()->findChild<QWidget *>("name")->findChild<QLineEdit *>()->setText("   ");
        QTest::mouseClick(modal->content()->findChild<QPushButton *>("confirm"), Qt::LeftButton);
        QVERIFY(!modal->isFinished());
        QCOMPARE(modal->content()->findChild<QLabel *>("error")->text(), QStringLiteral("اكتب اسم المدرسة أولاً"));
        QTest::mouseClick(modal->content()->findChild<QPushButton *>("cancel"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() == nullptr; }));
    }

    void dialogStartsFromTheSchool()
    {
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        page->openSchoolDialog(school("a", "مدرسة أ", {}, {{"location", "بغداد"}, {"accountsPhone", "0770"}}));
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }));
        QWidget *content = nav.navigator.topModal()->content();
        QCOMPARE(content->findChild<QWidget *>("name")->findChild<QLineEdit *>()->text(), QStringLiteral("مدرسة أ"));
        QCOMPARE(content->findChild<QWidget *>("accountsPhone")->findChild<QLineEdit *>()->text(), QStringLiteral("0770"));
        // A phone number is typed left to right even though the labels around it are Arabic.
        QCOMPARE(content->findChild<QWidget *>("accountsPhone")->findChild<QLineEdit *>()->layoutDirection(), Qt::LeftToRight);
        // Finishes the dialog with false so that it is not still open when the navigator goes out
        // of scope.
        nav.navigator.topModal()->done(false);
    }

    void adminRoutes()
    {
        // The probes stand in for the two routes and record the arguments each is opened with.
        // They are set up before the page opens anything and must stay in scope until the last
        // check.
        RouteProbe<SeftaSchoolArgs> linked(SeftaAdminRoutes::linkedSchools);
        RouteProbe<SeftaAdminRoutes::SchoolsPageArgs> schoolsPage(SeftaAdminRoutes::schools);
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return !page->schools().isEmpty(); }));
        // The list is sorted newest first, so its first school is b and not a, the first of the
        // records.
        page->openLinkedSchools(page->schools().first());
        QCOMPARE(linked.opened.size(), 1);
        QCOMPARE(linked.opened.first().schoolId, QStringLiteral("b"));
        QCOMPARE(linked.opened.first().schoolName, QStringLiteral("مدرسة ب"));
        // Takes the opened route off again, so that the administration page is back on top and its
        // app bar action can be seen and clicked.
        nav.navigator.pop();
        // The app bar's action leads to the schools page (and from there to each school's grade levels).
        QToolButton *action = page->findChild<QToolButton *>("openSchoolsPage");
        QVERIFY(action && action->isVisible());
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(schoolsPage.opened.size(), 1);
        QVERIFY(schoolsPage.opened.first().profile.isEmpty());
    }

    void accountOfProfile_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("schools");
        // The current id "me" wins over the profile's uid "u". The name comes from fullName; the
        // next row has only name and uses that.
        QTest::newRow("the store's user first") << QJsonObject{{"uid", "u"}, {"fullName", "علي"}} << "me" << "me" << "علي" << QStringList{};
        QTest::newRow("uid, then id, then teacherId, then email")
            << QJsonObject{{"teacherId", "t"}, {"email", "e@x"}, {"name", "س"}} << "" << "t" << "س" << QStringList{};
        // With no other id the email serves as one, and a missing name is replaced by the general
        // word for a teacher.
        QTest::newRow("no name") << QJsonObject{{"email", "e@x"}} << "" << "e@x" << "مدرس" << QStringList{};
        // Of the four entries two remain: " a " becomes a, the string "x" is no map, the blank id
        // is dropped, and c is kept as it is.
        QTest::newRow("assignment ids trimmed, blanks and non-maps skipped")
            << QJsonObject{{"role", "teacher"},
                           {"assignments", QJsonArray{QJsonObject{{"schoolId", " a "}}, "x", QJsonObject{{"schoolId", ""}},
                                                      QJsonObject{{"schoolId", "c"}}}}}
            << "me" << "me" << "مدرس" << QStringList{"a", "c"};
    }
    void accountOfProfile()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, current);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QStringList, schools);
        const SchoolsPage::Account a = SchoolsPage::accountOf(profile, current);
        QCOMPARE(a.id, id);
        QCOMPARE(a.name, name);
        // The ids are compared as a set, so they are sorted first; the expected lists in the rows
        // must therefore be in sorted order.
        QStringList got = a.assignmentSchoolIds.values();
        got.sort();
        QCOMPARE(got, schools);
    }

    void schoolsOfEachRole_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("adminActions");
        QTest::newRow("administrator: all, newest first, undated last")
            << QJsonObject{{"role", "superAdmin"}} << QStringList{"b", "a", "d", "e", "f", "c"} << false << true;
        // The second id is " a" with a leading space and must still match school a. By name مدرسة
        // أ comes before مدرسة د, so a is shown first although the profile lists d first.
        QTest::newRow("teacher with assignments: those, by name, under the greeting")
            << QJsonObject{{"role", "teacher"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", "d"}}, QJsonObject{{"schoolId", " a"}}}}}
            << QStringList{"a", "d"} << true << false;
        // The assignments are not blank, but none matches a record. The page then shows neither
        // schools nor the greeting.
        QTest::newRow("teacher whose assignments name gone schools")
            << QJsonObject{{"role", "teacher"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", "gone"}}}}} << QStringList{} << false
            << false;
        // Without assignments the account's id decides: uid t1 equals the teacherId of school c,
        // the only record that has one.
        QTest::newRow("teacher without assignments: the schools it saved")
            << QJsonObject{{"role", "teacher"}, {"uid", "t1"}} << QStringList{"c"} << false << false;
        QTest::newRow("another role: the schools it saved, no actions")
            << QJsonObject{{"role", "manager"}, {"uid", "t1"}} << QStringList{"c"} << false << false;
    }
    void schoolsOfEachRole()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QStringList, expected);
        QFETCH(bool, header);
        QFETCH(bool, adminActions);
        auto *page = new SchoolsPage(profile);
        TestNavigator nav(page);
        // Waits for the end of loading and not for Content, because one of the rows ends with an
        // empty list.
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() != SeftaStateView::State::Loading; }));
        QCOMPARE(idsOf(page->shownSchools()), expected);
        // The greeting must not exist at all when it is not due, whereas the add button always
        // exists and is only hidden; that is why the two are checked in different ways.
        QCOMPARE(page->findChild<QWidget *>("teacherHeader") != nullptr, header);
        if (header)
            QCOMPARE(page->findChild<QLabel *>("schoolCount")->text(), QStringLiteral("عدد المدارس: ") + QString::number(expected.size()));
        QCOMPARE(page->addButton()->isVisibleTo(page), adminActions);
        // Delete buttons belong to the school cards, so an administrator's page has one only when
        // at least one school is shown.
        QCOMPARE(page->findChild<QPushButton *>("delete") != nullptr, adminActions && !expected.isEmpty());
        if (expected.isEmpty())
            QCOMPARE(page->stateView()->message(),
                     SchoolsPage::accountOf(profile, {}).isTeacher() ? QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب")
                                                                     : QStringLiteral("لا توجد مدارس بعد"));
    }

    void subtitleLinesByRole()
    {
        // One record is read by two roles. The administrator gets location, teacher, manager and
        // manager's email on four lines; the teacher gets the location alone, although the record
        // holds the rest.
        const QJsonObject a = records().first();
        QCOMPARE(SchoolsPage::subtitleOf(SchoolsPage::accountOf({{"role", "superAdmin"}}, {}), a),
                 QStringLiteral("الموقع: بغداد\nالمدرس: مدير النظام\nالمدير: سعد\nإيميل المدير: saad@x.example"));
        QCOMPARE(SchoolsPage::subtitleOf(SchoolsPage::accountOf({{"role", "teacher"}}, {}), a), QStringLiteral("الموقع: بغداد"));
    }

    void cardOpensGradeLevels()
    {
        RouteProbe<SeftaGradeRoutes::GradesArgs> grades(SeftaGradeRoutes::grades);
        auto *page = new SchoolsPage({{"role", "superAdmin"}});
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("school:a"); }));
        QWidget *card = page->findChild<QWidget *>("school:a");
        // The position is in the card's own coordinates, here its centre, so the test does not
        // depend on where the list puts the card.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 2));
        QCOMPARE(grades.opened.size(), 1);
        QCOMPARE(grades.opened.first().schoolId, QStringLiteral("a"));
        QCOMPARE(grades.opened.first().schoolName, QStringLiteral("مدرسة أ"));
        QVERIFY(!grades.opened.first().managerMode);
        QVERIFY(!grades.opened.first().committeeMode);
    }

    void logoPickAndRemove()
    {
        auto *page = new AddSchoolPage({QString(), "admin", "مدير", QJsonObject()});
        TestNavigator nav(page);
        QVERIFY(page->shownLogo().isEmpty());
        QVERIFY(!page->findChild<QPushButton *>("removeLogo")->isVisibleTo(page));

        // Not an image: a clear message, the logo unchanged.
        ImagePicker::setInstance(std::make_unique<FixedImagePicker>(ChosenImage{QByteArray("%PDF-1.4 not a picture"), "a.pdf"}));
        apptest::await(page->pickLogo());
        // A message may have been shown already or still be queued. Joining the history with the
        // pending ones and taking the last finds the newest in both cases.
        QCOMPARE((SeftaMessageBar::of(page)->history() + SeftaMessageBar::of(page)->pending()).last(), SchoolLogo::notAnImageMessage());
        QVERIFY(page->shownLogo().isEmpty());

        // A wide picture is scaled to 1000 pixels and re-encoded as JPEG.
        ImagePicker::setInstance(std::make_unique<FixedImagePicker>(ChosenImage{pngOf(2400, 600), "wide.png"}));
        apptest::await(page->pickLogo());
        const QByteArray logo = page->shownLogo();
        // FF D8 is the marker every JPEG starts with, so the PNG cannot have been kept as it was.
        QVERIFY(logo.startsWith("\xFF\xD8"));
        // The longer side goes from 2400 to 1000 and the other follows in proportion: 600 * 1000 /
        // 2400 = 250.
        QCOMPARE(QImage::fromData(logo).size(), QSize(1000, 250));
        QVERIFY(page->findChild<QPushButton *>("removeLogo")->isVisibleTo(page));

        // A cancelled dialog changes nothing.
        ImagePicker::setInstance(std::make_unique<FixedImagePicker>(std::nullopt));
        apptest::await(page->pickLogo());
        // Compares the whole bytes, so a cancelled dialog may neither clear the logo nor encode it
        // again.
        QCOMPARE(page->shownLogo(), logo);

        page->removeLogo();
        QVERIFY(page->shownLogo().isEmpty());
        QVERIFY(!page->findChild<QPushButton *>("removeLogo")->isVisibleTo(page));
    }

    void storedLogoThatDoesNotDecode()
    {
        // The character @ is not in the base64 alphabet. A stored logo that cannot be decoded is
        // treated like none: the page opens with no bytes, no remove button and a logo label that
        // shows no picture.
        auto *page = new AddSchoolPage({"a", "admin", "مدير", school("a", "مدرسة أ", {}, {{"logoBase64", "@@not base64@@"}})});
        TestNavigator nav(page);
        QVERIFY(page->shownLogo().isEmpty());
        QVERIFY(!page->findChild<QPushButton *>("removeLogo")->isVisibleTo(page));
        QCOMPARE(page->findChild<QLabel *>("logo")->property("seftaShowsLogo").toBool(), false);
    }

    void emptyNameIsRefusedBeforeAnyWrite()
    {
        auto *page = new AddSchoolPage({QString(), "admin", "مدير", QJsonObject()});
        TestNavigator nav(page);
        // The page was opened without a name. Saving must end with the message and with isSaving
        // back at false, so the user can correct the name and try again.
        apptest::await(page->saveSchool());
        QCOMPARE((SeftaMessageBar::of(page)->history() + SeftaMessageBar::of(page)->pending()).last(), QStringLiteral("اكتب اسم المدرسة أولاً"));
        QVERIFY(!page->isSaving());
    }

    void linkedRows_data()
    {
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("rootName");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<bool>("clearShown");
        // Only the school itself is ticked, so there is no group to clear and the clear button
        // stays hidden.
        QTest::newRow("a school in no group is its own root") << "c" << "مدرسة ج" << QStringList{"c"} << false;
        // The page is opened for b, but the root is a: the name shown is a's and both members
        // start ticked.
        QTest::newRow("a member shows its group's root") << "b" << "مدرسة أ" << QStringList{"a", "b"} << true;
        // The record of f names the root "gone", which no record has. The page falls back to f as
        // its own root, under its old schoolName.
        QTest::newRow("a school whose root is gone stands alone") << "f" << "اسم قديم" << QStringList{"f"} << false;
    }
    void linkedRows()
    {
        QFETCH(QString, school);
        QFETCH(QString, rootName);
        QFETCH(QStringList, ticked);
        QFETCH(bool, clearShown);
        // The name passed in differs from every record's name, so the root name checked below can
        // only come from the loaded records.
        auto *page = new LinkedSchoolsManagementPage(school, QStringLiteral("الاسم المعروض"));
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return !page->state().loading; }));
        QCOMPARE(page->findChild<QLabel *>("rootName")->text(), rootName);
        QCOMPARE(page->state().ticked, ticked);
        QCOMPARE(page->clearButton()->isVisibleTo(page), clearShown);
        // The root cannot be unticked; a school of another group cannot be ticked and says so.
        QVERIFY(!page->checkBoxFor(page->state().rootId)->isEnabled());
        QVERIFY(page->checkBoxFor(page->state().rootId)->isChecked());
        // School d belongs to the group of e, and no row opens either of them, so d is a foreign
        // school in every row.
        QCheckBox *other = page->checkBoxFor("d");
        QVERIFY(!other->isEnabled());
        QCOMPARE(page->findChild<QWidget *>("row:d")->findChild<QLabel *>("subtitle")->text(), QStringLiteral("مرتبطة حالياً بمجموعة: مدرسة هـ"));
        // A school whose root is gone is free to tick.
        if (school != QLatin1String("f"))
            QVERIFY(page->checkBoxFor("f")->isEnabled());
        // Picks a school that is free in each row: c as a rule, or f when c is the opened school
        // and thus the root, whose box is disabled.
        QCheckBox *free = page->checkBoxFor(school == QLatin1String("c") ? "f" : "c");
        // One more tick beside the root makes a group, so the clear button appears even in the
        // rows where it started hidden.
        free->setChecked(true);
        QVERIFY(page->clearButton()->isVisibleTo(page));
    }

    // Every page at the window's default, minimum and a large size: no button or field is squeezed below what its
    // text needs, nothing sticks out sideways, and what does not fit the height scrolls.
    void pagesFitEverySize_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QSize>("size");
        // Seven pages at three sizes give 21 rows. The size is part of the row name, so a failure
        // tells at once which window it happened in.
        for (const char *page : {"admin", "schools", "teacher", "add", "edit", "linked", "statistics"})
            for (const QSize &size : {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2x%3").arg(QLatin1String(page)).arg(size.width()).arg(size.height())))
                    << QString::fromLatin1(page) << size;
    }
    void pagesFitEverySize()
    {
        QFETCH(QString, page);
        QFETCH(QSize, size);
        QWidget *w = makePage(page);
        // The navigator starts on a blank widget and the page is pushed on top of it, so the page
        // is laid out as a pushed route in a window of the given size.
        TestNavigator nav(new QWidget, size);
        nav.navigator.push(w);
        // The pages come as plain widgets with no common state to wait for, so a fixed time is
        // given for loading and layout.
        apptest::spin(150);
        const QRect pageRect(w->mapTo(&nav.navigator, QPoint(0, 0)), w->size());
        for (QWidget *child : w->findChildren<QWidget *>()) {
            if (!child->isVisibleTo(w) || child->width() == 0)
                continue;
            const bool hasText = qobject_cast<QPushButton *>(child) || qobject_cast<QLineEdit *>(child);
            if (hasText) {
                // A control needs its minimum hint, but no more than the page width less 32. On a
                // page 480 wide, a hint of 120 demands 120, while a hint of 600 demands only 448.
                QVERIFY2(child->width() >= std::min(child->minimumSizeHint().width(), pageRect.width() - 32),
                         qPrintable(child->objectName() + QStringLiteral(" squeezed: %1 < %2").arg(child->width()).arg(child->minimumSizeHint().width())));
            }
            // A label that wraps may be narrower than its text because it breaks into lines. One
            // that does not wrap would be cut off, so it gets no allowance for the page width.
            if (auto *label = qobject_cast<QLabel *>(child); label && !label->wordWrap() && !label->text().isEmpty())
                QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
        }
        for (QScrollArea *scroll : w->findChildren<QScrollArea *>()) {
            if (!scroll->isVisibleTo(w) || !scroll->widget())
                continue;
            // Only widths are compared, with one pixel to spare; content taller than the viewport
            // is allowed, since it scrolls.
            QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width() + 1, qPrintable(page));
        }
    }

    // The project's layout check at 1280x720, 480x400 and 1920x1080, on each page once its records are shown, and on
    // the school dialog.
    void sharedLayoutCheck_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : {"admin", "schools", "teacher", "add", "edit", "linked", "statistics", "dialog"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }
    void sharedLayoutCheck()
    {
        QFETCH(QString, page);
        QWidget *w = makePage(page);
        SeftaLayoutHost host(w);
        apptest::spin(100);
        if (page == "dialog") {
            // The cast holds because makePage returns a SchoolsAdminPage for "dialog".
            auto *admin = static_cast<SchoolsAdminPage *>(w);
            admin->openSchoolDialog(records().first());
            QVERIFY(apptest::waitUntil([&] { return host.navigator()->topModal() != nullptr; }));
            // Here the dialog's content is checked and not the page behind it, which the "admin"
            // row covers.
            SEFTA_VERIFY_LAYOUT(host.navigator()->topModal()->content());
            host.navigator()->topModal()->done(false);
            return;
        }
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void statistics()
    {
        auto *page = new StudentsStatisticsPage;
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }));
        // The total is the count stored under the empty id, not a sum over the schools: a and b
        // together would give only 28.
        QCOMPARE(page->findChild<QLabel *>("total")->text(), QStringLiteral("40"));
        QCOMPARE(page->findChild<QWidget *>("school:a")->findChild<QLabel *>("count")->text(), QStringLiteral("25"));
        QCOMPARE(page->findChild<QWidget *>("school:c")->findChild<QLabel *>("count")->text(), QStringLiteral("0"));
        QVERIFY(!page->findChild<QWidget *>("emptySchools"));
    }

    void statisticsWithoutSchools()
    {
        AdminSchoolsSources::setCurrent(AdminSchoolsSources::fixed({}, {{"", 7}}));
        auto *page = new StudentsStatisticsPage;
        TestNavigator nav(page);
        // Having no schools is still Content, because the total of 7 is shown. The note about
        // missing data is a second state view inside the page, found by its object name.
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }));
        QCOMPARE(page->findChild<QLabel *>("total")->text(), QStringLiteral("7"));
        auto *empty = page->findChild<SeftaStateView *>("emptySchools");
        QVERIFY(empty);
        QCOMPARE(empty->message(), QStringLiteral("لا توجد بيانات\nأضف المدارس والطلاب أولاً"));
    }

    void statisticsFailureShowsNoFigures()
    {
        AdminSchoolsSources failing = AdminSchoolsSources::fixed(records());
        // The filter is taken by value, so the coroutine keeps its own copy. The co_return makes
        // the lambda a coroutine, which means the error is delivered through the task to whoever
        // awaits it and is not thrown at the call.
        failing.countStudents = [](QJsonObject equals) -> QCoro::Task<qint64> {
            if (equals.value("schoolId").toString() == QLatin1String("b"))
                throw SeftaError::state(QStringLiteral("انقطع الاتصال"));
            co_return 1;
        };
        AdminSchoolsSources::setCurrent(failing);
        auto *page = new StudentsStatisticsPage;
        TestNavigator nav(page);
        // Only the count of school b fails and every other one returns 1, yet the whole page must
        // go to the error state. A partial set of figures would look like real numbers, so the
        // total label must not exist either.
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Error; }));
        QCOMPARE(page->stateView()->message(), QStringLiteral("تعذر تحميل الإحصائيات: انقطع الاتصال"));
        QVERIFY(!page->findChild<QLabel *>("total"));
    }
};

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAdminSchoolsPages)
#include "test_admin_schools_pages.moc"
