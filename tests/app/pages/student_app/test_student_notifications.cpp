// The student's notice list and the notice of a tapped push, with the notices and the archive held in memory: which
// notices show and in which order, the "more" row from 50 notices, archive pages (fewer than 25 end the archive, a
// live notice replaces its archived copy, a failure says so), opening by kind (marks and lesson pages through their
// routes, the details sheet otherwise, read marking only for unread notices), the deep link's own-document rule, and
// the layout at the three window sizes.

#include "core/sefta_error.h"
#include "core/coro_copy.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "widgets/common/sefta_push_tap_routing.h"
#include "pages/student_app/student_notice_details.h"
#include "pages/student_app/student_notification_deep_link_page.h"
#include "pages/student_app/student_notifications_page.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/student_app_routes.h"
#include "widgets/brand/sefta_notice_message.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace Docs = StudentNotificationDocs;

namespace {

const QJsonObject kProfile{{"role", "student"}, {"uid", "u-1"}, {"studentId", "st-1"}, {"fullName", "سارة"}};

QJsonObject note(const QString &id, int minutesAgo, const QJsonObject &extra = {})
{
    const QDateTime t = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC).addSecs(-60 * minutesAgo);
    QJsonObject n{{"_documentId", id}, {"studentId", "st-1"}, {"title", "تبليغ " + id}, {"message", "نص " + id},
                  {"createdAt", t.toString(Qt::ISODate)}, {"_createdAt", t.toString(Qt::ISODateWithMs)}, {"isRead", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        n.insert(it.key(), it.value());
    return n;
}

QJsonObject row(const QJsonObject &n)
{
    return {{"document_id", n.value("_documentId")}, {"data", n}, {"created_at", n.value("_createdAt")}};
}

struct Fakes
{
    std::shared_ptr<LiveStreamCore<QList<QJsonObject>>> stream = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    QList<QJsonArray> archivePages;  // answered in turn
    bool failArchive = false;
    QList<QPair<QString, QString>> archiveCalls;
    QStringList marked;
    QList<QJsonObject> eventDocs;
    bool failEvent = false;

    Docs::Backend backend()
    {
        Docs::Backend b;
        b.archive = [this](QString before, QString beforeId) -> QCoro::Task<QJsonValue> {
            archiveCalls.append({before, beforeId});
            if (failArchive)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            co_return archivePages.isEmpty() ? QJsonArray() : archivePages.takeFirst();
        };
        b.markRead = [this](QString id) -> QCoro::Task<> {
            marked.append(id);
            co_return;
        };
        b.byEvent = [this](QString) -> QCoro::Task<QList<QJsonObject>> {
            if (failEvent)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            co_return seftaCopy(eventDocs);
        };
        b.image = [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray("not an image"); };
        return b;
    }
    StudentNotificationsPage::Sources sources()
    {
        StudentNotificationsPage::Sources s;
        s.notices = [this](QString) { return LiveStream<QList<QJsonObject>>(stream); };
        s.backend = backend();
        return s;
    }
};

QStringList shownIds(const StudentNotificationsPage *page)
{
    QStringList out;
    for (const QJsonObject &n : page->shown())
        out.append(n.value("_documentId").toString());
    return out;
}

QList<QJsonObject> many(int count, int firstMinutesAgo = 0)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out.append(note(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), firstMinutesAgo + i));
    return out;
}

QStringList labelsOf(QWidget *w)
{
    QStringList out;
    for (QLabel *l : w->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            out.append(l->text());
    return out;
}

} // namespace

class TestStudentNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    void profileWithoutIdentityQueriesNothing()
    {
        Fakes f;
        bool queried = false;
        auto sources = f.sources();
        sources.notices = [&](QString) {
            queried = true;
            return LiveStream<QList<QJsonObject>>(f.stream);
        };
        StudentNotificationsPage page(QJsonObject{{"role", "student"}}, sources);
        QVERIFY(!queried);
        QVERIFY(labelsOf(&page).contains(StudentNotificationsPage::noIdentityTitle));
    }

    void liveErrorAndEmptyListSayWhy()
    {
        Fakes f;
        StudentNotificationsPage page(kProfile, f.sources());
        QVERIFY(page.findChild<QWidget *>("noticesLoading"));
        f.stream->add({note("other", 1, {{"studentId", "st-2"}, {"userUid", "u-2"}}), note("h", 2, {{"type", "managerAbsence"}})});
        QTRY_VERIFY(labelsOf(&page).contains(StudentNotificationsPage::emptyTitle));
        f.stream->addError(std::make_exception_ptr(SeftaError(SeftaError::Kind::Backend, QStringLiteral("x"))));
        QTRY_VERIFY(labelsOf(&page).contains(StudentNotificationsPage::failedTitle));
    }

    void ownVisibleNoticesNewestFirst()
    {
        Fakes f;
        StudentNotificationsPage page(kProfile, f.sources());
        f.stream->add({note("old", 30), note("new", 1, {{"isRead", false}, {"targetType", "allStudents"}}),
                       note("mine-by-account", 5, {{"studentId", "st-9"}, {"userUid", "u-1"}}),
                       note("behavior", 0, {{"type", "behavior"}}), note("exam", 0, {{"type", "examScheduleUpdate"}})});
        QCOMPARE(shownIds(&page), (QStringList{"new", "mine-by-account", "old"}));
        const QList<QWidget *> cards = page.findChildren<QWidget *>("noticeCard");
        QCOMPARE(cards.size(), 3);
        QWidget *unread = nullptr;
        for (QWidget *c : cards)
            if (c->property("documentId").toString() == "new")
                unread = c;
        QVERIFY(unread && unread->property("unread").toBool());
        QVERIFY(unread->findChild<QWidget *>("unreadDot"));
        QVERIFY(unread->findChild<QWidget *>("chipGeneral"));
    }

    void moreRowFromFiftyNotices()
    {
        Fakes f;
        StudentNotificationsPage page(kProfile, f.sources());
        f.stream->add(many(49));
        QVERIFY(!page.moreButton());
        f.stream->add(many(50));
        QVERIFY(page.moreButton());
        QCOMPARE(page.moreButton()->text(), StudentNotificationsPage::moreText);
    }

    void archivePagesFollowTheCursorUntilAShortPage()
    {
        Fakes f;
        const QList<QJsonObject> live = many(50);
        // A full page (one of them also live, with an older archived copy) and then a short one.
        QJsonArray full;
        QJsonObject stale = live[3];
        stale.insert("title", "قديم");
        full.append(row(stale));
        for (int i = 0; i < 24; ++i)
            full.append(row(note(QStringLiteral("a%1").arg(i, 3, 10, QLatin1Char('0')), 100 + i)));
        f.archivePages = {full, QJsonArray{row(note("last", 500))}};
        StudentNotificationsPage page(kProfile, f.sources());
        f.stream->add(live);
        page.moreButton()->click();
        QTRY_COMPARE(page.shown().size(), 74);
        QCOMPARE(f.archiveCalls.size(), 1);
        // The cursor is the oldest live notice.
        QCOMPARE(f.archiveCalls[0].second, QStringLiteral("n049"));
        // The live form wins over its archived copy.
        QCOMPARE(page.shown()[3].value("title").toString(), QStringLiteral("تبليغ n003"));
        QVERIFY(page.moreButton());
        page.moreButton()->click();
        QTRY_COMPARE(page.shown().size(), 75);
        QCOMPARE(f.archiveCalls[1].second, QStringLiteral("a023"));
        // A page of fewer than 25 rows ends the archive; a new live result does not bring the row back.
        QVERIFY(!page.moreButton());
        f.stream->add(live);
        QVERIFY(!page.moreButton());
    }

    void archiveFailureKeepsTheListAndSaysSo()
    {
        Fakes f;
        f.failArchive = true;
        auto *page = new StudentNotificationsPage(kProfile, f.sources());
        SeftaLayoutHost host(page);
        f.stream->add(many(50));
        page->moreButton()->click();
        QTRY_COMPARE(sefta::test::messageOn(page), StudentNotificationsPage::archiveFailedText);
        QCOMPARE(page->shown().size(), 50);
        QVERIFY(page->moreButton() && page->moreButton()->isEnabled());
    }

    void openingByKind_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("tab");
        QTest::newRow("marks") << "marks" << "marks" << 0;
        QTest::newRow("quiz mark") << "quizMark" << "marks" << 1;
        QTest::newRow("paper mark") << "paperMark" << "marks" << 2;
        QTest::newRow("lesson plan") << "lessonPlan" << "lessons" << -1;
        QTest::newRow("lesson media") << "lessonMedia" << "lessons" << -1;
        QTest::newRow("manager notice") << "managerNotice" << "sheet" << -1;
    }

    void openingByKind()
    {
        QFETCH(QString, type);
        QFETCH(QString, route);
        QFETCH(int, tab);
        RouteProbe<SeftaMarksRoutes::StudentMarksArgs> marks(SeftaMarksRoutes::studentMarks);
        RouteProbe<SeftaStudentAppRoutes::ProfileArgs> lessons(SeftaStudentAppRoutes::lessonPlans);
        Fakes f;
        auto *page = new StudentNotificationsPage(kProfile, f.sources());
        TestNavigator nav(page);
        const QJsonObject n = note("x", 1, {{"type", type}, {"isRead", false}, {"subjectName", " العلوم "}});
        f.stream->add({n});
        QWidget *card = page->findChild<QWidget *>("noticeCard");
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_COMPARE(f.marked, QStringList{"x"});
        if (route == "marks") {
            QTRY_COMPARE(marks.opened.size(), 1);
            QCOMPARE(marks.opened[0].subjectName, QStringLiteral("العلوم"));
            QCOMPARE(marks.opened[0].initialTab, tab);
        } else if (route == "lessons") {
            QTRY_COMPARE(lessons.opened.size(), 1);
            QCOMPARE(lessons.opened[0].profile, kProfile);
        } else {
            QTRY_VERIFY(page->openSheet());
            QVERIFY(marks.opened.isEmpty() && lessons.opened.isEmpty());
        }
    }

    void readNoticeOfUnknownKindShowsTheSheetWithoutWriting()
    {
        Fakes f;
        auto *page = new StudentNotificationsPage(kProfile, f.sources());
        SeftaLayoutHost host(page);
        f.stream->add({note("r", 1, {{"type", "somethingNew"}, {"message", "التفاصيل على school.iq/form"}, {"noticeImagePath", "a/b.png"}})});
        page->findChild<QWidget *>("noticeCard");
        bool done = false;
        auto open = [&]() -> QCoro::Task<> {
            co_await page->openNotice(page->shown().first());
            done = true;
        };
        auto task = open();
        QTRY_VERIFY(page->openSheet());
        QVERIFY(f.marked.isEmpty());
        QWidget *content = page->openSheet()->content();
        auto *message = content->findChild<SeftaNoticeMessage *>();
        QVERIFY(message);
        QCOMPARE(message->links(), QList<QUrl>{QUrl("https://school.iq/form")});
        // The attached bytes are no image: only the image area says so.
        QTRY_VERIFY(content->findChild<QLabel *>("imageError"));
        QCOMPARE(content->findChild<QLabel *>("imageError")->text(), StudentNoticeDetails::imageUnreadableText);
        SEFTA_VERIFY_LAYOUT(content);
        page->openSheet()->done();
        QTRY_VERIFY(done);
    }

    void paymentReminderOpensPaymentsFromTheSheet()
    {
        RouteProbe<SeftaStudentAppRoutes::ProfileArgs> payments(SeftaStudentAppRoutes::payments);
        Fakes f;
        auto *page = new StudentNotificationsPage(kProfile, f.sources());
        TestNavigator nav(page);
        f.stream->add({note("p", 1, {{"type", "seftaPaymentReminder"}})});
        QTest::mouseClick(page->findChild<QWidget *>("noticeCard"), Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_VERIFY(page->openSheet());
        auto *button = page->openSheet()->content()->findChild<QPushButton *>("openPayments");
        QVERIFY(button);
        QCOMPARE(button->text(), StudentNotificationsPage::paymentsText);
        button->click();
        QTRY_COMPARE(payments.opened.size(), 1);
        QTRY_VERIFY(!page->openSheet());
    }

    void deepLinkFindsTheStudentsOwnDocument()
    {
        Fakes f;
        f.eventDocs = {note("other", 1, {{"studentId", "st-2"}, {"userUid", "u-2"}}),
                       note("mine", 1, {{"isRead", false}, {"subjectName", "الرياضيات"}, {"senderRole", "teacher"}})};
        StudentNotificationDeepLinkPage page(kProfile, "ev-1", f.backend());
        QTRY_VERIFY(!page.isLoading());
        QVERIFY(page.notice());
        QCOMPARE(page.notice()->value("_documentId").toString(), QStringLiteral("mine"));
        QCOMPARE(f.marked, QStringList{"mine"});
        const QStringList labels = labelsOf(&page);
        QVERIFY(labels.contains(QStringLiteral("المادة: الرياضيات")));
        QVERIFY(labels.contains(QStringLiteral("المرسل: المدرس")));
    }

    void deepLinkCases_data()
    {
        QTest::addColumn<QList<QJsonObject>>("docs");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("writes");
        QTest::newRow("another student's only") << QList<QJsonObject>{note("o", 1, {{"studentId", "st-2"}, {"userUid", "u-2"}, {"isRead", false}})}
                                                << false << StudentNotificationDeepLinkPage::notFoundText << 0;
        QTest::newRow("already read") << QList<QJsonObject>{note("r", 1)} << false << QString() << 0;
        QTest::newRow("query fails") << QList<QJsonObject>{} << true
                                     << StudentNotificationDeepLinkPage::openFailedPrefix + QStringLiteral("انقطع الاتصال") << 0;
    }

    void deepLinkCases()
    {
        QFETCH(QList<QJsonObject>, docs);
        QFETCH(bool, fail);
        QFETCH(QString, error);
        QFETCH(int, writes);
        Fakes f;
        f.eventDocs = docs;
        f.failEvent = fail;
        StudentNotificationDeepLinkPage page(kProfile, "ev-1", f.backend());
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.errorText(), error);
        QCOMPARE(f.marked.size(), writes);
        if (!error.isEmpty())
            QVERIFY(labelsOf(&page).contains(error));
    }

    void deepLinkIsWhatAStudentsTapOpens()
    {
        QVERIFY(SeftaPushTargets::isRegistered(SeftaPushPage::StudentNotice));
        const std::optional<SeftaPushTarget> t = SeftaPushTapRouting::studentTarget({{"type", "monitorNotice"}, {"eventId", "ev-1"}});
        QVERIFY(t);
        SeftaPushTarget withProfile = *t;
        withProfile.arguments.insert("profile", kProfile);
        std::unique_ptr<QWidget> page(SeftaPushTargets::create(withProfile));
        QCOMPARE(page->objectName(), QStringLiteral("StudentNotificationDeepLinkPage"));
    }

    void layoutAtThreeSizes()
    {
        Fakes f;
        auto *page = new StudentNotificationsPage(kProfile, f.sources());
        SeftaLayoutHost host(page);
        QList<QJsonObject> list = many(50);
        list[0].insert("isRead", false);
        list[0].insert("targetType", "allStudents");
        list[0].insert("sentByName", "إدارة مدرسة النور الأهلية");
        list[1].insert("message", QString(40, QChar(0x0628)) + " " + QString(300, QLatin1Char('x')).replace("x", "نص طويل "));
        f.stream->add(list);
        SEFTA_VERIFY_LAYOUT(host.page());

        Fakes g;
        g.eventDocs = {note("mine", 1, {{"subjectName", "الرياضيات"}, {"message", "رابط النموذج: https://forms.example.com/a?b=1"}})};
        auto *deep = new StudentNotificationDeepLinkPage(kProfile, "ev", g.backend());
        SeftaLayoutHost deepHost(deep);
        QTRY_VERIFY(!deep->isLoading());
        SEFTA_VERIFY_LAYOUT(deepHost.page());
    }
};

QTEST_MAIN(TestStudentNotifications)
#include "test_student_notifications.moc"
