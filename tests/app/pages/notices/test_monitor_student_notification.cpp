// The monitor's notice to students, with the records, the writes and the push in memory: validation, slices of 450,
// one notice and push per account, the confirmation, a single student without an account, a push that fails after
// the notices are stored, a failed commit, the selections resetting one another, and the layout.

#include "core/sefta_error.h"
#include "core/coro_copy.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "pages/notices/monitor_student_notification_page.h"
#include "sefta_app_routes.h"
#include "shell/routes/notices_routes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using Page = MonitorStudentNotificationPage;

namespace {

struct World
{
    std::shared_ptr<LiveStreamCore<QList<QJsonObject>>> schools = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    std::shared_ptr<LiveStreamCore<QList<QJsonObject>>> students = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    QList<QJsonObject> grade;
    QList<QList<SeftaDocumentWrite>> commits;
    QList<QStringList> pushes;
    QList<QJsonObject> pushData;
    bool failCommit = false;
    int failFromCommit = -1;  // the commits from this one on fail (counted over every attempt)
    int commitCalls = 0;
    bool pushAnswer = true;
    qint64 now = 77;
    bool clockRuns = false;   // each reading of the clock a microsecond later

    Page::Sources sources()
    {
        Page::Sources s;
        s.schools = [this](QStringList) { return LiveStream<QList<QJsonObject>>(schools); };
        s.students = [this](QString) { return LiveStream<QList<QJsonObject>>(students); };
        s.gradeStudents = [this](QString, QString) -> QCoro::Task<QList<QJsonObject>> { co_return seftaCopy(grade); };
        s.commit = [this](QList<SeftaDocumentWrite> w) -> QCoro::Task<> {
            const int call = commitCalls++;
            if (failCommit || (failFromCommit >= 0 && call >= failFromCommit))
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            commits.append(w);
            co_return;
        };
        s.push = [this](QStringList uids, QString, QString, QJsonObject data) -> QCoro::Task<bool> {
            pushes.append(uids);
            pushData.append(data);
            co_return pushAnswer;
        };
        s.currentUid = [] { return QStringLiteral("mon"); };
        s.nowMicros = [this] { return clockRuns ? now++ : now; };
        return s;
    }
};

QJsonObject kid(int i, const QString &uid = {})
{
    QJsonObject s{{"_documentId", QStringLiteral("s%1").arg(i)}, {"fullName", QStringLiteral("طالب %1").arg(i)}, {"schoolId", "sc1"},
                  {"gradeName", "الأول"}, {"sectionId", "a"}, {"sectionName", "أ"}};
    if (!uid.isEmpty())
        s.insert("userUid", uid);
    return s;
}

void choose(Page &page, World &w)
{
    w.schools->add({QJsonObject{{"_documentId", "sc1"}, {"name", "النور"}}});
    page.chooseSchool("sc1");
    w.students->add(w.grade);
    page.chooseGrade("الأول");
    page.titleField()->setText("رحلة");
    page.bodyField()->setPlainText("غداً صباحاً");
}

void answer(SeftaLayoutHost &host, const char *button)
{
    QTRY_VERIFY(sefta::test::inModal<QPushButton>(*host.navigator(), button));
    sefta::test::inModal<QPushButton>(*host.navigator(), button)->click();
}

} // namespace

class TestMonitorStudentNotification : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    void validation()
    {
        World w;
        auto *page = new Page({"sc1"}, "أ. ليلى", w.sources());
        SeftaLayoutHost host(page);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(sefta::test::messageOn(page), QStringLiteral("اختر المدرسة"));
        w.schools->add({QJsonObject{{"_documentId", "sc1"}, {"name", "النور"}}});
        page->chooseSchool("sc1");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("اختر الصف")));
        w.students->add({kid(1)});
        page->chooseGrade("الأول");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("اكتب عنوان الإشعار ونص الرسالة")));
        QVERIFY(w.commits.isEmpty());
    }

    void groupOf451InTwoSlicesOnePerAccount()
    {
        World w;
        for (int i = 0; i < 451; ++i)
            w.grade.append(kid(i, QStringLiteral("u%1").arg(i)));
        w.grade.append(kid(999, "u3"));  // a second record of account u3: left out
        auto *page = new Page({"sc1"}, "أ. ليلى", w.sources());
        SeftaLayoutHost host(page);
        choose(*page, w);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        answer(host, "confirm");
        QTRY_COMPARE(w.commits.size(), 2);
        QCOMPARE(w.commits[0].size(), 450);
        QCOMPARE(w.commits[1].size(), 1);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم إرسال الإشعار إلى 451 طالب")));
        QCOMPARE(w.pushes.size(), 1);
        QCOMPARE(w.pushes[0].size(), 451);
        QCOMPARE(w.pushData[0].value("targetType").toString(), QStringLiteral("grade"));
        QSet<QString> ids;
        for (const auto &c : w.commits)
            for (const SeftaDocumentWrite &d : c)
                ids.insert(d.documentId);
        QCOMPARE(ids.size(), 451);
        QCOMPARE(w.commits[0][0].data.value("message").toString(), QStringLiteral("رحلة: غداً صباحاً"));
        QTRY_VERIFY(page->titleField()->text().isEmpty());
    }

    void declinedConfirmationSendsNothing()
    {
        World w;
        w.grade = {kid(1, "u1")};
        auto *page = new Page({"sc1"}, "أ. ليلى", w.sources());
        SeftaLayoutHost host(page);
        choose(*page, w);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        answer(host, "cancel");
        QTRY_VERIFY(!page->isSending());
        QVERIFY(w.commits.isEmpty());
        QCOMPARE(page->titleField()->text(), QStringLiteral("رحلة"));
    }

    void failedCommitKeepsTheTextsAndSendsNoPush()
    {
        World w;
        w.grade = {kid(1, "u1")};
        w.failCommit = true;
        auto *page = new Page({"sc1"}, "أ. ليلى", w.sources());
        SeftaLayoutHost host(page);
        choose(*page, w);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        answer(host, "confirm");
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(Page::failedPrefix + QStringLiteral("انقطع الاتصال")));
        QVERIFY(w.pushes.isEmpty());
        QCOMPARE(page->titleField()->text(), QStringLiteral("رحلة"));
    }

    // The second slice fails: the message says how many the notice reached, and sending the same texts again keeps
    // the event id, so the retry writes the same notices (the store skips those it holds) and reaches everyone once.
    void retryAfterAHalfWayFailureKeepsTheNotices()
    {
        World w;
        for (int i = 0; i < 451; ++i)
            w.grade.append(kid(i, QStringLiteral("u%1").arg(i)));
        w.clockRuns = true;
        w.failFromCommit = 1;
        auto *page = new Page({"sc1"}, "أ. ليلى", w.sources());
        SeftaLayoutHost host(page);
        choose(*page, w);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        answer(host, "confirm");
        QTRY_VERIFY(!page->isSending());
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(
            Page::failedPrefix + QStringLiteral("انقطع الاتصال — وصل الإشعار إلى 450 من 451 طالب؛ أعد الإرسال لإكماله دون تكرار")));
        QCOMPARE(w.commits.size(), 1);
        QVERIFY(w.pushes.isEmpty());
        QCOMPARE(page->titleField()->text(), QStringLiteral("رحلة"));
        const QString firstId = w.commits[0][0].documentId;
        const QString firstTime = w.commits[0][0].data.value("createdAt").toString();

        w.failFromCommit = -1;
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        answer(host, "confirm");
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم إرسال الإشعار إلى 451 طالب")));
        QCOMPARE(w.commits.size(), 3);
        QCOMPARE(w.commits[1][0].documentId, firstId);
        QCOMPARE(w.commits[1][0].data.value("createdAt").toString(), firstTime);
        QCOMPARE(w.pushes.size(), 1);

        // Another send afterwards (new texts) is a notice of its own.
        page->titleField()->setText("رحلة أخرى");
        page->bodyField()->setPlainText("بعد غد");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        answer(host, "confirm");
        QTRY_COMPARE(w.commits.size(), 5);
        QVERIFY(w.commits[3][0].documentId != firstId);
    }

    void singleStudentWithoutAccountAndAFailedPush()
    {
        World w;
        w.grade = {kid(1), kid(2, "u2")};
        w.pushAnswer = false;
        auto *page = new Page({"sc1"}, "أ. ليلى", w.sources());
        SeftaLayoutHost host(page);
        choose(*page, w);
        page->setTarget(Page::Target::OneStudent);
        QCOMPARE(page->studentBox()->count(), 2);
        page->chooseStudent("s1");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم إرسال الإشعار إلى الطالب")));
        QCOMPARE(w.commits.size(), 1);
        QCOMPARE(w.commits[0][0].documentId, QStringLiteral("monitorNotice_77_s1_s1"));
        QCOMPARE(w.commits[0][0].data.value("targetType").toString(), QStringLiteral("oneStudent"));
        QVERIFY(w.pushes.isEmpty());
        // With an account: the push is sent; its failure leaves the stored notice standing.
        page->titleField()->setText("رحلة");
        page->bodyField()->setPlainText("غداً");
        page->chooseStudent("s2");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(w.pushes.size(), 1);
        QCOMPARE(w.pushes[0], QStringList{"u2"});
        QTRY_COMPARE(SeftaMessageBar::of(page)->history().count(QStringLiteral("تم إرسال الإشعار إلى الطالب")), 2);
    }

    void anotherSchoolResetsTheDestination()
    {
        World w;
        w.grade = {kid(1), kid(2)};
        Page page({"sc1", "sc2"}, "أ. ليلى", w.sources());
        choose(page, w);
        page.chooseDestination("section:a:أ");
        QCOMPARE(page.destinationBox()->currentText(), QStringLiteral("الشعبة أ"));
        page.chooseSchool("sc2");
        QVERIFY(page.destinationBox()->parentWidget()->isHidden());
        w.students->add(w.grade);
        page.chooseGrade("الأول");
        QCOMPARE(page.destinationBox()->currentText(), QStringLiteral("كل طلاب الصف"));
    }

    void reachedFromTheMonitorHome()
    {
        QVERIFY(SeftaRoutes::isRegistered(SeftaNoticeRoutes::monitorStudents.name()));
    }

    void layoutAtThreeSizes()
    {
        World w;
        w.grade = {kid(1), kid(2)};
        auto *page = new Page({"sc1"}, "أ. ليلى", w.sources());
        SeftaLayoutHost host(page);
        choose(*page, w);
        page->setTarget(Page::Target::OneStudent);
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestMonitorStudentNotification)
#include "test_monitor_student_notification.moc"
