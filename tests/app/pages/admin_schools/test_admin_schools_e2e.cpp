// The schools pages signed in as a real system administrator against the local backend: the dialog's add and edit,
// the delete with all the school's data (and a failure half-way shown with nothing deleted), the add and edit page with
// a logo, an edit made on an old copy (refused with the form or the dialog kept; the fields left alone keep another
// administrator's change), the schools page's delete of the record alone, a group saved and refused, and exact
// student counts.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"
#include "route_test_support.h"

#include "pages/admin_schools/add_school_page.h"
#include "pages/admin_schools/linked_schools_management_page.h"
#include "pages/admin_schools/schools_admin_page.h"
#include "pages/admin_schools/schools_page.h"
#include "pages/admin_schools/students_statistics_page.h"
#include "platform/image_picker.h"
#include "services/schools/linked_schools_service.h"
#include "services/schools/school_record.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_state_view.h"

#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

HarnessUser &admin()
{
    static HarnessUser u;
    return u;
}

// The latest message the page asked for, shown or still waiting for its turn.
QString lastMessage(QWidget *page)
{
    SeftaMessageBar *bar = SeftaMessageBar::of(page);
    const QStringList all = bar->history() + bar->pending();
    return all.isEmpty() ? QString() : all.last();
}

void setField(QWidget *content, const char *name, const QString &text)
{
    content->findChild<QWidget *>(QLatin1String(name))->findChild<QLineEdit *>()->setText(text);
}

bool confirmTopModal(TestNavigator &nav)
{
    if (!apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }))
        return false;
    QTest::mouseClick(nav.navigator.topModal()->content()->findChild<QPushButton *>("confirm"), Qt::LeftButton);
    return true;
}

QJsonObject stored(const QString &id)
{
    return AccessHarness::dataOf(QStringLiteral("schools/") + id);
}

} // namespace

class TestAdminSchoolsE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        admin() = AccessHarness::makeUser({{"role", "superAdmin"}, {"fullName", "مدير النظام"}});
    }
    void init() { apptest::signIn(apptest::DbUser{admin().uid, QString(), admin().token}); }
    void cleanup() { ImagePicker::setInstance(nullptr); }

    void dialogAddsAndEdits()
    {
        const QString name = QStringLiteral("مدرسة الحوار ") + uniqueSuffix();
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() != SeftaStateView::State::Loading; }));
        page->openSchoolDialog(std::nullopt);
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }));
        QWidget *content = nav.navigator.topModal()->content();
        setField(content, "name", QStringLiteral("  ") + name + QStringLiteral(" "));
        setField(content, "location", QStringLiteral("كربلاء"));
        setField(content, "accountsPhone", QStringLiteral(" 07701234567 "));
        content->findChild<QPlainTextEdit *>("note")->setPlainText(QStringLiteral("ملاحظة"));
        QTest::mouseClick(content->findChild<QPushButton *>("confirm"), Qt::LeftButton);

        QJsonObject added;
        QVERIFY(apptest::waitUntil([&] {
            for (const QJsonObject &s : page->schools())
                if (SchoolRecord::label(s) == name)
                    added = s;
            return !added.isEmpty();
        }));
        const QString id = SchoolRecord::id(added);
        QJsonObject data = stored(id);
        QCOMPARE(data.value("accountsPhone").toString(), QStringLiteral("07701234567"));
        QCOMPARE(data.value("note").toString(), QStringLiteral("ملاحظة"));
        QVERIFY(!data.value("createdAt").toString().isEmpty());
        QVERIFY(!data.contains("managerId"));

        // Editing keeps what others wrote into the record.
        data.insert("managerName", QStringLiteral("مدير المدرسة"));
        data.insert("investorId", QStringLiteral("owner-1"));
        AccessHarness::seed("schools", id, data);
        added.insert("managerName", QStringLiteral("مدير المدرسة"));
        page->openSchoolDialog(added);
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }));
        setField(nav.navigator.topModal()->content(), "name", name + QStringLiteral(" الجديدة"));
        QTest::mouseClick(nav.navigator.topModal()->content()->findChild<QPushButton *>("confirm"), Qt::LeftButton);
        // A save is a round trip through the backend: give it the time a loaded test machine needs.
        QVERIFY(apptest::waitUntil([&] { return stored(id).value("name").toString() == name + QStringLiteral(" الجديدة"); },
                                   30000));
        const QJsonObject after = stored(id);
        QCOMPARE(after.value("managerName").toString(), QStringLiteral("مدير المدرسة"));
        QCOMPARE(after.value("investorId").toString(), QStringLiteral("owner-1"));
        QCOMPARE(after.value("createdAt").toString(), data.value("createdAt").toString());
    }

    void deleteWithAllData()
    {
        const QString s = uniqueSuffix();
        const QString id = "e2edel-" + s;
        AccessHarness::seed("schools", id, {{"name", "مدرسة للحذف"}, {"createdAt", "2030-01-01T00:00:00Z"}});
        AccessHarness::seed("students", "e2edel-st-" + s, {{"schoolId", id}, {"fullName", "طالب"}});
        AccessHarness::seed("marks", "e2edel-mk-" + s, {{"schoolId", id}});
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("school:" + id); }));
        page->deleteSchool(QJsonObject{{"_documentId", id}, {"name", "مدرسة للحذف"}});
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != nullptr; }));
        QVERIFY(nav.navigator.topModal()->content()->findChild<QLabel *>() != nullptr);
        QVERIFY(confirmTopModal(nav));
        // The delete runs through every collection of the shared test database in one transaction: on a machine busy
        // with the whole suite it takes well over the usual wait.
        QVERIFY(apptest::waitUntil([&] { return lastMessage(page) == QStringLiteral("تم حذف مدرسة \"مدرسة للحذف\" وجميع بياناتها"); }, 60000));
        QVERIFY(!AccessHarness::exists("schools/" + id));
        QVERIFY(!AccessHarness::exists("students/e2edel-st-" + s));
        QVERIFY(!AccessHarness::exists("marks/e2edel-mk-" + s));
        QVERIFY(apptest::waitUntil([&] { return !page->findChild<QWidget *>("school:" + id); }));
    }

    void deleteFailureIsShownAndNothingGoes()
    {
        const QString s = uniqueSuffix();
        const QString id = "e2efail-" + s;
        AccessHarness::seed("schools", id, {{"name", "مدرسة عالقة"}});
        AccessHarness::seed("students", "e2efail-st-" + s, {{"schoolId", id}});
        AccessHarness::seed("tuition_payments", "e2efail-tp-" + s, {{"schoolId", id}, {"_testFailCascade", true}});
        auto *page = new SchoolsAdminPage;
        TestNavigator nav(page);
        page->deleteSchool(QJsonObject{{"_documentId", id}, {"name", "مدرسة عالقة"}});
        QVERIFY(confirmTopModal(nav));
        QVERIFY(apptest::waitUntil([&] { return lastMessage(page).startsWith(QStringLiteral("تعذر حذف المدرسة: ")); }, 60000));
        QVERIFY(AccessHarness::exists("schools/" + id));
        QVERIFY(AccessHarness::exists("students/e2efail-st-" + s));
        QVERIFY(!page->isDeleting(id));
    }

    void addAndEditPage()
    {
        QImage image(1600, 800, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        ImagePicker::setInstance(std::make_unique<FixedImagePicker>(ChosenImage{png, "logo.png"}));

        const QString name = QStringLiteral("مدرسة الشعار ") + uniqueSuffix();
        auto *page = new AddSchoolPage({QString(), admin().uid, QStringLiteral("مدير النظام"), QJsonObject()});
        TestNavigator nav(new QWidget);
        nav.navigator.push(page);
        apptest::await(page->pickLogo());
        page->findChild<QWidget *>("name")->findChild<QLineEdit *>()->setText(name);
        page->findChild<QWidget *>("managerEmail")->findChild<QLineEdit *>()->setText(QStringLiteral("  Head@School.Example "));
        QPointer<AddSchoolPage> guard(page);
        page->saveSchool();
        QVERIFY(apptest::waitUntil([&] { return !guard; }, 15000));  // closed itself after the save

        const QList<QJsonObject> rows = apptest::await(SchoolRecord::allSchools());
        QJsonObject saved;
        for (const QJsonObject &r : rows)
            if (SchoolRecord::label(r) == name)
                saved = r;
        QVERIFY(!saved.isEmpty());
        QCOMPARE(saved.value("managerEmail").toString(), QStringLiteral("head@school.example"));
        QCOMPARE(saved.value("managerId").toString(QStringLiteral("-")), QString());
        QCOMPARE(saved.value("teacherId").toString(), admin().uid);
        QCOMPARE(saved.value("logoUrl").toString(QStringLiteral("-")), QString());
        QCOMPARE(QImage::fromData(SchoolRecord::logoBytes(saved)).width(), 1000);
        const QString createdAt = saved.value("createdAt").toString();
        QVERIFY(!createdAt.isEmpty());

        // An edit by another account keeps createdAt and managerId, writes the logo back, and names the new saver.
        const QString id = SchoolRecord::id(saved);
        auto *edit = new AddSchoolPage({id, "other-account", QStringLiteral("حساب آخر"), saved});
        nav.navigator.push(edit);
        QPointer<AddSchoolPage> editGuard(edit);
        edit->saveSchool();
        QVERIFY(apptest::waitUntil([&] { return !editGuard; }, 15000));
        const QJsonObject after = stored(id);
        QCOMPARE(after.value("createdAt").toString(), createdAt);
        QCOMPARE(after.value("teacherId").toString(), QStringLiteral("other-account"));
        QCOMPARE(after.value("logoBase64").toString(), saved.value("logoBase64").toString());
        QVERIFY(after.contains("managerId"));
    }

    // The edit page opened on a school; another administrator renames it meanwhile. The page's rename is refused with
    // the reason, the page stays with what was typed, nothing stored; the dialog opened on the old copy does the same
    // in the dialog. The dialog's change of the location only: saved, the other administrator's name kept.
    void anEditOnAnOldCopyIsRefusedAndTheFormKept()
    {
        const QString id = QStringLiteral("stale-school-") + uniqueSuffix();
        AccessHarness::seed("schools", id, {{"name", QStringLiteral("مدرسة كما قرئت")}, {"location", QStringLiteral("النجف")},
                                            {"createdAt", "2099-01-01T00:00:00.000Z"}});
        const QJsonObject read = [&] { QJsonObject o = stored(id); o.insert("_documentId", id); return o; }();
        QJsonObject other = stored(id);
        other.insert("name", QStringLiteral("اسم من مدير آخر"));
        AccessHarness::seed("schools", id, other);

        auto *edit = new AddSchoolPage({id, admin().uid, QStringLiteral("مدير النظام"), read});
        TestNavigator nav(new QWidget);
        nav.navigator.push(edit);
        QPointer<AddSchoolPage> guard(edit);
        edit->findChild<QWidget *>("name")->findChild<QLineEdit *>()->setText(QStringLiteral("اسم من هذه الصفحة"));
        edit->saveSchool();
        QVERIFY(apptest::waitUntil([&] { return lastMessage(edit).contains(QStringLiteral("تغيّرت بيانات المدرسة منذ فتحها، أعد التحميل")); }, 15000));
        QVERIFY(guard);
        QCOMPARE(edit->findChild<QWidget *>("name")->findChild<QLineEdit *>()->text(), QStringLiteral("اسم من هذه الصفحة"));
        QCOMPARE(stored(id), other);

        auto *page = new SchoolsAdminPage;
        TestNavigator list(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() != SeftaStateView::State::Loading; }));
        // The dialog on the old copy: a rename stays in the dialog with the reason and the typed name.
        page->openSchoolDialog(read);
        QVERIFY(apptest::waitUntil([&] { return list.navigator.topModal() != nullptr; }));
        SeftaModal *dialog = list.navigator.topModal();
        setField(dialog->content(), "name", QStringLiteral("اسم من الحوار"));
        QTest::mouseClick(dialog->content()->findChild<QPushButton *>("confirm"), Qt::LeftButton);
        auto *error = dialog->content()->findChild<QLabel *>("error");
        QVERIFY(apptest::waitUntil([&] { return error->text().contains(QStringLiteral("تغيّرت بيانات المدرسة منذ فتحها، أعد التحميل")); }, 15000));
        QVERIFY(!dialog->isFinished());
        QCOMPARE(dialog->content()->findChild<QWidget *>("name")->findChild<QLineEdit *>()->text(), QStringLiteral("اسم من الحوار"));
        QCOMPARE(stored(id), other);
        QTest::mouseClick(dialog->content()->findChild<QPushButton *>("cancel"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return list.navigator.topModal() == nullptr; }));
        // The fields left alone: a location changed on the old copy is saved, the other administrator's name kept.
        page->openSchoolDialog(read);
        QVERIFY(apptest::waitUntil([&] { return list.navigator.topModal() != nullptr; }));
        setField(list.navigator.topModal()->content(), "location", QStringLiteral("كربلاء"));
        QTest::mouseClick(list.navigator.topModal()->content()->findChild<QPushButton *>("confirm"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return stored(id).value("location").toString() == QStringLiteral("كربلاء"); }, 30000));
        QCOMPARE(stored(id).value("name").toString(), QStringLiteral("اسم من مدير آخر"));
    }

    void schoolsPageDeletesTheRecordAlone()
    {
        const QString s = uniqueSuffix();
        const QString id = "e2erec-" + s;
        const QString partner = "e2erecp-" + s;
        const QJsonArray group{id, partner};
        AccessHarness::seed("schools", id, {{"name", "مدرسة السجل"}, {"linkedSchoolRootId", id}, {"linkedSchoolIds", group}});
        AccessHarness::seed("schools", partner, {{"name", "الشريكة"}, {"linkedSchoolRootId", id}, {"linkedSchoolIds", group}});
        AccessHarness::seed("students", "e2erec-st-" + s, {{"schoolId", id}});
        auto *page = new SchoolsPage({{"role", "superAdmin"}});
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("school:" + id); }));
        page->deleteSchool(QJsonObject{{"_documentId", id}, {"name", "مدرسة السجل"}});
        QVERIFY(confirmTopModal(nav));
        // The delete locks every school record and rewrites the profiles that name it: on the shared test database
        // other tests hold school locks meanwhile, so it is given the time the other deletes of this test have.
        QVERIFY2(apptest::waitUntil([&] { return lastMessage(page) == QStringLiteral("تم حذف مدرسة مدرسة السجل"); }, 60000),
                 qPrintable(QStringLiteral("last message: ") + lastMessage(page)));
        QVERIFY(!AccessHarness::exists("schools/" + id));
        QVERIFY(AccessHarness::exists("students/e2erec-st-" + s));
        // Taken out of its group first: the partner names no missing root.
        QVERIFY(!stored(partner).contains("linkedSchoolRootId"));
    }

    void groupSavedAndRefused()
    {
        const QString s = uniqueSuffix();
        const QString a = "e2egrp-a-" + s, b = "e2egrp-b-" + s, c = "e2egrp-c-" + s, d = "e2egrp-d-" + s;
        AccessHarness::seed("schools", a, {{"name", "مجموعة أ " + s}});
        AccessHarness::seed("schools", b, {{"name", "مجموعة ب " + s}});
        AccessHarness::seed("schools", c, {{"name", "مجموعة ج " + s}});
        AccessHarness::seed("schools", d, {{"name", "مجموعة د " + s}});
        auto *page = new LinkedSchoolsManagementPage(a, "مجموعة أ " + s);
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return !page->state().loading && page->checkBoxFor(b); }, 15000));
        page->checkBoxFor(b)->setChecked(true);
        page->checkBoxFor(c)->setChecked(true);
        apptest::await(page->save());
        QCOMPARE(lastMessage(page), QStringLiteral("تم حفظ المدارس المرتبطة بنجاح"));
        QCOMPARE(stored(b).value("linkedSchoolIds").toArray(), (QJsonArray{a, b, c}));
        QCOMPARE(page->state().ticked, (QStringList{a, b, c}));

        // d joins another group after this page was loaded: the save is refused and nothing changes.
        page->checkBoxFor(d)->setChecked(true);
        AccessHarness::seed("schools", d, {{"name", "مجموعة د " + s}, {"linkedSchoolRootId", b}});
        apptest::await(page->save());
        QCOMPARE(lastMessage(page), QStringLiteral("تعذر حفظ الربط: المدرسة \"مجموعة د ") + s +
                                        QStringLiteral("\" مرتبطة بمجموعة أخرى. فك الربط عنها أولاً."));
        QCOMPARE(stored(a).value("linkedSchoolIds").toArray(), (QJsonArray{a, b, c}));
        QVERIFY(!page->state().saving);

        // Dissolving after the confirmation clears every member.
        AccessHarness::seed("schools", d, {{"name", "مجموعة د " + s}});
        page->clearGroup();
        QVERIFY(confirmTopModal(nav));
        QVERIFY(apptest::waitUntil([&] { return lastMessage(page) == QStringLiteral("تم فك ربط مجموعة المدارس"); }, 15000));
        QVERIFY(apptest::waitUntil([&] { return !page->state().saving; }));
        for (const QString &id : {a, b, c})
            QVERIFY(!stored(id).contains("linkedSchoolRootId"));
    }

    // Two pages on one group: a school the other page added meanwhile stays through this page's save. A page opened on
    // a school before another administrator put it into a group: its save is refused in the band, the ticks kept and
    // nothing stored; "إعادة التحميل" reads the group again with this page's tick on it, and the save goes through.
    void groupSavedOnAnOldCopy()
    {
        const QString s = uniqueSuffix();
        const QString a = "e2eold-a-" + s, b = "e2eold-b-" + s, c = "e2eold-c-" + s, x = "e2eold-x-" + s, y = "e2eold-y-" + s,
                      z = "e2eold-z-" + s;
        for (const QString &id : {a, b, c, x, y, z})
            AccessHarness::seed("schools", id, {{"name", "نسخة " + id}});
        auto *page = new LinkedSchoolsManagementPage(a, "نسخة " + a);
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return !page->state().loading && page->checkBoxFor(b); }, 15000));
        page->checkBoxFor(b)->setChecked(true);
        apptest::await(page->save());
        QCOMPARE(stored(a).value("linkedSchoolIds").toArray(), (QJsonArray{a, b}));
        // Another page of the same group adds x.
        apptest::await(LinkedSchoolsService::saveGroup(a, LinkedSchoolGroup{a, {}, {a, b}}, {a, b, x}));
        page->checkBoxFor(c)->setChecked(true);
        apptest::await(page->save());
        QCOMPARE(lastMessage(page), QStringLiteral("تم حفظ المدارس المرتبطة بنجاح"));
        QCOMPARE(stored(a).value("linkedSchoolIds").toArray(), (QJsonArray{a, b, x, c}));

        auto *other = new LinkedSchoolsManagementPage(y, "نسخة " + y);
        TestNavigator otherNav(other);
        QVERIFY(apptest::waitUntil([&] { return !other->state().loading && other->checkBoxFor(z); }, 15000));
        apptest::await(LinkedSchoolsService::saveGroup(a, LinkedSchoolGroup{a, {}, {a, b, x, c}}, {a, b, x, c, y}));
        other->checkBoxFor(z)->setChecked(true);
        apptest::await(other->save());
        QVERIFY(other->staleNotice()->isVisible());
        QCOMPARE(other->staleNotice()->text(), QStringLiteral("تغيّرت مجموعة المدارس منذ فتحها، أعد التحميل"));
        QVERIFY(!stored(z).contains("linkedSchoolRootId"));
        QVERIFY(other->state().isTicked(z));
        QTest::mouseClick(other->staleNotice()->reloadButton(), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return !other->state().loading && !other->staleNotice()->isVisible(); }, 15000));
        QCOMPARE(other->state().rootId, a);
        QVERIFY(other->state().isTicked(z) && other->state().isTicked(x));
        apptest::await(other->save());
        QCOMPARE(stored(z).value("linkedSchoolRootId").toString(), a);
        QCOMPARE(stored(a).value("linkedSchoolIds").toArray(), (QJsonArray{a, b, x, c, y, z}));
    }

    void statisticsCountOnTheServer()
    {
        const QString s = uniqueSuffix();
        const QString id = "e2estat-" + s;
        AccessHarness::seed("schools", id, {{"name", "مدرسة العد"}});
        for (int i = 0; i < 3; ++i)
            AccessHarness::seed("students", QStringLiteral("e2estat-%1-%2").arg(i).arg(s), {{"schoolId", id}});
        AccessHarness::seed("students", "e2estat-del-" + s, {{"schoolId", id}, {"_deleted", true}});
        auto *page = new StudentsStatisticsPage;
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content; }, 20000));
        QCOMPARE(page->statistics().countOf(id), 3);
        QVERIFY(page->statistics().total() >= 3);
        QCOMPARE(page->findChild<QWidget *>("school:" + id)->findChild<QLabel *>("count")->text(), QStringLiteral("3"));
    }
};

QTEST_MAIN(TestAdminSchoolsE2e)
#include "test_admin_schools_e2e.moc"
