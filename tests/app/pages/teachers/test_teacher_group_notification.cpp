// A teacher's group notice: the schools, grades and destinations offered (from records given here), and against the
// local backend the server's choice of recipients (whole grade, a section by id or by name, one notice per account,
// no removed student), its rule as every role, a repeated send, the page's send with its confirmation, its
// messages and the route from the teacher's home; and the page's layout.

#include "access_harness.h"
#include "app_test_support.h"
#include "layout_look_shot.h"
#include "page_layout_check.h"
#include "page_test_support.h"

#include "pages/teachers/teacher_group_notification_page.h"
#include "sefta_app_routes.h"
#include "services/teachers/teacher_group_notice.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;
namespace Notice = TeacherGroupNotice;

namespace {

const QString kGrade = QStringLiteral("الثالث المتوسط");

struct World
{
    QString school, other;
    QString sA1, sA2, sB, sNameOnly, sTwin, sNoAccount, sRemoved, sOtherGrade, sColon;
    HarnessUser teacher, otherTeacher, manager, student, twinUser, studentA2, studentB, committee;
};

World &world()
{
    static World w;
    return w;
}

// The notices of one send, read by the service role: student id -> notice.
QHash<QString, QJsonObject> noticesOf(const QString &eventId)
{
    QHash<QString, QJsonObject> out;
    for (const QJsonObject &d : AccessHarness::rowsWhere("notifications", "eventId", eventId))
        out.insert(d.value("studentId").toString(), d);
    return out;
}

int eventCounter = 100000;
QString nextEvent()
{
    return "teacherNotice_" + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000 + ++eventCounter);
}

HttpReply sendAs(const HarnessUser &who, const QString &event, const QString &key, const QString &school = world().school)
{
    return AccessHarness::rpc(who, "sefta_teacher_group_notice_send_v1",
               {{"p_event_id", event}, {"p_school_id", school}, {"p_grade_name", kGrade}, {"p_destination_key", key},
                {"p_title", QStringLiteral("  تنبيه  ")}, {"p_message", QStringLiteral(" غداً امتحان ")}});
}

void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QJsonObject teacherProfile()
{
    const World &w = world();
    return {{"role", "teacher"}, {"fullName", QStringLiteral("سعاد كريم")}, {"schoolIds", QJsonArray{}},
            {"assignments", QJsonArray{QJsonObject{{"schoolId", w.school}, {"gradeName", QStringLiteral("الأول المتوسط")},
                                                   {"sectionId", "x"}, {"subject", QStringLiteral("الكيمياء")}}}}};
}

} // namespace

class TestTeacherGroupNotification : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        const QString s = uniqueSuffix();
        w.school = "tgn-school-" + s;
        w.other = "tgn-other-" + s;
        AccessHarness::seed("schools", w.school, {{"name", QStringLiteral("متوسطة الرافدين")}});
        AccessHarness::seed("schools", w.other, {{"name", QStringLiteral("متوسطة أخرى")}});
        // The teacher's only school link is an assignment entry (of a grade other than the one written to).
        w.teacher = AccessHarness::makeUser(teacherProfile());
        w.otherTeacher = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{w.other}}});
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
        w.committee = AccessHarness::makeUser({{"role", "examCommittee"}, {"schoolIds", QJsonArray{w.school}}});
        w.sA1 = "tgn-a1-" + s;
        w.sA2 = "tgn-a2-" + s;
        w.sB = "tgn-b-" + s;
        w.sNameOnly = "tgn-name-" + s;
        w.sTwin = "tgn-twin-" + s;
        w.sNoAccount = "tgn-noacc-" + s;
        w.sRemoved = "tgn-removed-" + s;
        w.sOtherGrade = "tgn-othergrade-" + s;
        w.sColon = "tgn-colon-" + s;
        w.student = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.sA1}});
        w.studentA2 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.sA2}});
        w.studentB = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.sB}});
        auto student = [&](const QString &id, const QString &sectionId, const QString &sectionName, const QString &uid,
                           const QJsonObject &extra = {}) {
            QJsonObject d{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", sectionId}, {"sectionName", sectionName},
                          {"fullName", "طالب " + id.left(10)}, {"userUid", uid}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                d.insert(it.key(), it.value());
            AccessHarness::seed("students", id, d);
        };
        student(w.sA1, "sec-a", QStringLiteral("أ"), w.student.uid);
        student(w.sA2, "sec-a", QStringLiteral("أ"), w.studentA2.uid);
        student(w.sB, "sec-b", QStringLiteral("ب"), w.studentB.uid);
        // Known by its section name only.
        student(w.sNameOnly, "", QStringLiteral("أ"), "");
        // A second record of the first student's account.
        student(w.sTwin, "sec-a", QStringLiteral("أ"), w.student.uid);
        student(w.sNoAccount, "", QStringLiteral("غير محدد"), "");
        student(w.sRemoved, "sec-a", QStringLiteral("أ"), "", {{"isDeleted", true}});
        student(w.sColon, "sec-c", QStringLiteral("ج:مسائي"), "");
        AccessHarness::seed("students", w.sOtherGrade, {{"schoolId", w.school}, {"gradeName", QStringLiteral("الأول المتوسط")},
                                                        {"sectionId", "x"}, {"sectionName", QStringLiteral("س")}});
    }

    // ---- the choices

    void schoolsOfTheProfile()
    {
        const QJsonObject profile{{"schoolIds", QJsonArray{" s2 ", "s1"}}, {"schoolId", "s1"},
                                  {"assignments", QJsonArray{QJsonObject{{"schoolId", "s3"}}, "x", QJsonObject{{"schoolId", "s2"}}}}};
        QCOMPARE(Notice::allowedSchoolIds(profile), (QStringList{"s2", "s1", "s3"}));
        QCOMPARE(Notice::allowedSchoolIds({}), QStringList());
        QCOMPARE(Notice::teacherName({{"name", QStringLiteral("علي")}}), QStringLiteral("علي"));
        QCOMPARE(Notice::teacherName({}), QStringLiteral("مدرس"));
    }

    void destinationsOfAGrade()
    {
        const QList<Notice::Target> targets{{kGrade, "sec-b", QStringLiteral("ب")},
                                            {kGrade, "sec-a", QStringLiteral("أ")},
                                            {kGrade, "sec-a", QStringLiteral("أ")},
                                            {kGrade, "", QStringLiteral("غير محدد")},
                                            {kGrade, "", ""},
                                            {kGrade, "sec-c", QStringLiteral("ج:مسائي")},
                                            {QStringLiteral("الأول"), "x", QStringLiteral("س")}};
        QCOMPARE(Notice::grades(targets), (QStringList{QStringLiteral("الأول"), kGrade}));
        QList<QString> keys, labels;
        for (const auto &[k, l] : Notice::destinations(targets, kGrade)) {
            keys << k;
            labels << l;
        }
        // The students without a section (no name, or "غير محدد") are a destination of their own, last.
        QCOMPARE(keys, (QList<QString>{Notice::allGradeKey, "section:sec-a:أ", "section:sec-b:ب", "section:sec-c:ج:مسائي",
                                       Notice::noSectionKey}));
        QCOMPARE(labels.first(), QStringLiteral("كل طلاب الصف"));
        QCOMPARE(labels.at(1), QStringLiteral("الشعبة أ"));
        QCOMPARE(labels.last(), QStringLiteral("طلاب الصف بدون شعبة"));
        // A grade whose students all have a section offers no such destination.
        QList<QString> sectioned;
        for (const auto &[k, l] : Notice::destinations(targets, QStringLiteral("الأول")))
            sectioned << k;
        QCOMPARE(sectioned, (QList<QString>{Notice::allGradeKey, "section:x:س"}));
    }

    // ---- the server

    void recipients_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("students");
        QTest::addColumn<QStringList>("pushed");
        const World &w = world();
        // The twin record shares the first student's account: one notice, for the first record.
        QTest::newRow("whole grade") << Notice::allGradeKey
                                     << QStringList{w.sA1, w.sA2, w.sB, w.sNameOnly, w.sNoAccount, w.sColon}
                                     << QStringList{w.student.uid, w.studentA2.uid, w.studentB.uid};
        QTest::newRow("a section by id, and by name where a record has no id")
            << "section:sec-a:أ" << QStringList{w.sA1, w.sA2, w.sNameOnly} << QStringList{w.student.uid, w.studentA2.uid};
        QTest::newRow("an id nobody has reaches the section by name") << "section:gone:ب" << QStringList{w.sB}
                                                                     << QStringList{w.studentB.uid};
        QTest::newRow("a name holding a colon") << "section:sec-c:ج:مسائي" << QStringList{w.sColon} << QStringList{};
        QTest::newRow("the students without a section") << Notice::noSectionKey << QStringList{w.sNoAccount} << QStringList{};
    }
    void recipients()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, students);
        QFETCH(QStringList, pushed);
        const QString event = nextEvent();
        const HttpReply r = sendAs(world().teacher, event, key);
        QVERIFY2(AccessHarness::succeeded(r), r.body.constData());
        const QHash<QString, QJsonObject> notices = noticesOf(event);
        QStringList got = notices.keys();
        got.sort();
        students.sort();
        QCOMPARE(got, students);
        QCOMPARE(r.object().value("recipientCount").toInt(), students.size());
        QStringList ids;
        for (const QJsonValue &v : r.object().value("externalIds").toArray())
            ids << v.toString();
        ids.sort();
        pushed.sort();
        QCOMPARE(ids, pushed);
        const QJsonObject one = notices.value(students.first());
        QCOMPARE(one.value("title").toString(), QStringLiteral("تبليغ من المدرس - سعاد كريم"));
        QCOMPARE(one.value("message").toString(), QStringLiteral("تنبيه: غداً امتحان"));
        QCOMPARE(one.value("originalTitle").toString(), QStringLiteral("تنبيه"));
        QCOMPARE(one.value("type").toString(), QStringLiteral("teacherGroupNotice"));
        QCOMPARE(one.value("senderRole").toString(), QStringLiteral("teacher"));
        QCOMPARE(one.value("sentByUid").toString(), world().teacher.uid);
        QCOMPARE(one.value("targetType").toString(), key == Notice::allGradeKey   ? QStringLiteral("grade")
                                                     : key == Notice::noSectionKey ? QStringLiteral("gradeDirect")
                                                                                   : QStringLiteral("section"));
        QCOMPARE(r.object().value("targetType").toString(), one.value("targetType").toString());
        QCOMPARE(one.value("isRead").toBool(true), false);
    }

    void ruleAsEveryRole_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("school");
        QTest::addColumn<bool>("allowed");
        const World &w = world();
        QTest::newRow("teacher of the school") << "teacher" << w.school << true;
        QTest::newRow("teacher of another school") << "otherTeacher" << w.school << false;
        QTest::newRow("teacher names another school") << "teacher" << w.other << false;
        QTest::newRow("manager of the school") << "manager" << w.school << false;
        QTest::newRow("committee of the school") << "committee" << w.school << false;
        QTest::newRow("student") << "student" << w.school << false;
        QTest::newRow("signed out") << "anonymous" << w.school << false;
    }
    void ruleAsEveryRole()
    {
        QFETCH(QString, who);
        QFETCH(QString, school);
        QFETCH(bool, allowed);
        const World &w = world();
        const QHash<QString, HarnessUser> users{{"teacher", w.teacher}, {"otherTeacher", w.otherTeacher}, {"manager", w.manager},
                                                {"committee", w.committee}, {"student", w.student},
                                                {"anonymous", AccessHarness::anonymous()}};
        const QString event = nextEvent();
        const HttpReply r = sendAs(users.value(who), event, Notice::allGradeKey, school);
        QVERIFY2(AccessHarness::succeeded(r) == allowed, r.body.constData());
        QCOMPARE(noticesOf(event).isEmpty(), !allowed);
        // The grades and sections are the teacher's to read only, too.
        const HttpReply targets = AccessHarness::rpc(users.value(who), "sefta_teacher_notice_targets_v1", {{"p_school_id", school}});
        QCOMPARE(AccessHarness::succeeded(targets), allowed);
    }

    void badRequestsStoreNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank title") << Notice::allGradeKey << "  " << "نص";
        QTest::newRow("blank message") << Notice::allGradeKey << "عنوان" << "";
        QTest::newRow("unknown destination") << "student:x" << "عنوان" << "نص";
        QTest::newRow("empty section") << "section::" << "عنوان" << "نص";
        QTest::newRow("title too long") << Notice::allGradeKey << QString(201, QChar(u'ع')) << "نص";
    }
    void badRequestsStoreNothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const QString event = nextEvent();
        const HttpReply r = AccessHarness::rpc(world().teacher, "sefta_teacher_group_notice_send_v1",
                                {{"p_event_id", event}, {"p_school_id", world().school}, {"p_grade_name", kGrade},
                                 {"p_destination_key", key}, {"p_title", title}, {"p_message", message}});
        QVERIFY(!AccessHarness::succeeded(r));
        QVERIFY(noticesOf(event).isEmpty());
    }

    void aRepeatedSendWritesNothingMore()
    {
        const World &w = world();
        const QString event = nextEvent();
        QVERIFY(AccessHarness::succeeded(sendAs(w.teacher, event, "section:sec-b:ب")));
        const HttpReply again = sendAs(w.teacher, event, Notice::allGradeKey);
        QVERIFY(AccessHarness::succeeded(again));
        QVERIFY(again.object().value("repeated").toBool());
        QCOMPARE(noticesOf(event).size(), 1);
        // Another teacher cannot take over the event id.
        const HarnessUser second = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{w.school}}});
        QVERIFY(!AccessHarness::succeeded(sendAs(second, event, Notice::allGradeKey)));
        QCOMPARE(noticesOf(event).size(), 1);
    }

    // ---- the page

    void pageSendsAfterTheConfirmation()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *page = new TeacherGroupNotificationPage(teacherProfile());
        SeftaLayoutHost host(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QComboBox *>("schoolField")->count(), 1, 15000);

        // Stops before anything is asked.
        apptest::await(page->sendNotification());
        QVERIFY(saidOn(page, QStringLiteral("اختر المدرسة")));
        apptest::await(page->chooseSchool(w.school));
        QCOMPARE(page->findChild<QComboBox *>("gradeField")->count(), 2);   // every grade with students
        apptest::await(page->sendNotification());
        QVERIFY(saidOn(page, QStringLiteral("اختر الصف")));
        page->chooseGrade(kGrade);
        page->chooseDestination("section:sec-b:ب");
        QCOMPARE(page->destinationLabel(), QStringLiteral("الشعبة ب"));
        apptest::await(page->sendNotification());
        QVERIFY(saidOn(page, QStringLiteral("اكتب عنوان الإشعار ونص الرسالة")));

        // Another grade resets the destination.
        page->chooseGrade(QStringLiteral("الأول المتوسط"));
        QCOMPARE(page->destinationKey(), Notice::allGradeKey);
        page->chooseGrade(kGrade);
        page->chooseDestination("section:sec-b:ب");
        page->titleInput()->setText(QStringLiteral(" تذكير "));
        page->messageInput()->setPlainText(QStringLiteral("أحضروا الكتب"));

        // Cancelled: nothing written, the texts stay.
        {
            QCoro::Task<> send = page->sendNotification();
            QTRY_VERIFY(host.navigator()->topModal());
            QTest::mouseClick(buttonWithText(host.navigator()->topModal()->content(), QStringLiteral("إلغاء")), Qt::LeftButton);
            QTRY_VERIFY(!page->isSending());
        }
        QCOMPARE(page->titleInput()->text(), QStringLiteral(" تذكير "));

        QCoro::Task<> send = page->sendNotification();
        QTRY_VERIFY(host.navigator()->topModal());
        QVERIFY(!page->sendButton()->isEnabled());
        QTest::mouseClick(buttonWithText(host.navigator()->topModal()->content(), QStringLiteral("إرسال")), Qt::LeftButton);
        QVERIFY(saidOn(page, QStringLiteral("تم إرسال الإشعار إلى 1 طالب")));
        QTRY_VERIFY(!page->isSending());
        QCOMPARE(page->titleInput()->text(), QString());
        QCOMPARE(page->messageInput()->toPlainText(), QString());
    }

    void aProfileWithoutSchoolsOffersNone()
    {
        signIn(world().teacher);
        TeacherGroupNotificationPage page(QJsonObject{{"role", "teacher"}});
        QCOMPARE(page.findChild<QComboBox *>("schoolField")->count(), 0);
        apptest::await(page.sendNotification());
        QVERIFY(saidOn(&page, QStringLiteral("اختر المدرسة")));
    }

    void layout()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *page = new TeacherGroupNotificationPage(teacherProfile());
        SeftaLayoutHost host(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QComboBox *>("schoolField")->count(), 1, 15000);
        apptest::await(page->chooseSchool(w.school));
        page->chooseGrade(kGrade);
        SEFTA_VERIFY_LAYOUT(host.page());
        saveLookShot(host, QStringLiteral("teacher_group_notification"));
    }

    // The page follows the school's students: a grade and a section that appear after the school was chosen are
    // offered at the next refresh, the choices made stay, and nothing is redrawn while nothing changed.
    void newGradesAndSectionsAreOffered()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *page = new TeacherGroupNotificationPage(teacherProfile());
        SeftaLayoutHost host(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QComboBox *>("schoolField")->count(), 1, 15000);
        apptest::await(page->chooseSchool(w.school));
        auto *grades = page->findChild<QComboBox *>("gradeField");
        const int before = grades->count();
        page->chooseGrade(kGrade);
        page->chooseDestination("section:sec-b:ب");
        QSignalSpy loaded(page, &TeacherGroupNotificationPage::targetsLoaded);
        apptest::await(page->refreshTargets());
        QCOMPARE(loaded.count(), 0);
        const QString late = QStringLiteral("الرابع العلمي");
        AccessHarness::seed("students", "tgn-late-" + uniqueSuffix(), {{"schoolId", w.school}, {"gradeName", late},
                                                                      {"sectionId", "sec-late"}, {"sectionName", QStringLiteral("د")}});
        apptest::await(page->refreshTargets());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(grades->count(), before + 1);
        QVERIFY(grades->findData(late) >= 0);
        QCOMPARE(page->gradeName(), kGrade);
        QCOMPARE(page->destinationKey(), QStringLiteral("section:sec-b:ب"));
        page->chooseGrade(late);
        QVERIFY(page->destinationField()->findData(QStringLiteral("section:sec-late:د")) >= 0);
    }
};

QTEST_MAIN(TestTeacherGroupNotification)
#include "test_teacher_group_notification.moc"
