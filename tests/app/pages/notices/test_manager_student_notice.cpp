// The manager's notice composer and its history, with the records and the server in memory.

#include "core/sefta_error.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "pages/notices/manager_notice_history.h"
#include "pages/notices/manager_student_notice_page.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/notices_routes.h"
#include "widgets/common/sefta_confirm_dialog.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace MN = ManagerNotices;

namespace {

struct Server
{
    std::shared_ptr<LiveStreamCore<QList<QJsonObject>>> schools = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    std::shared_ptr<LiveStreamCore<QList<QJsonObject>>> students = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    QList<QJsonObject> sends;
    QList<QJsonObject> updates;
    QStringList released;
    int historyLoads = 0;
    bool failSend = false;
    bool failUpdate = false;
    QJsonValue history = QJsonArray{QJsonObject{{"eventId", "e1"}, {"originalTitle", "عطلة"}, {"body", "تعطل الدوام"},
                                                {"recipientCount", 30}, {"readCount", 12}, {"pushState", "أُرسل"}},
                                    QJsonObject{{"eventId", "e0"}, {"originalTitle", ""}, {"body", "قديم"}, {"_deleted", true}}};
    qint64 micros = 1000;

    // What the server answers (made outside the coroutine).
    QJsonValue answerTo(const QString &procedure, const QJsonObject &params)
    {
        if (procedure == MN::sendProcedure) {
            sends.append(params);
            QJsonObject o;
            o.insert(QStringLiteral("recipientCount"), 1);
            return o;
        }
        if (procedure == MN::historyProcedure) {
            ++historyLoads;
            return history;
        }
        updates.append(params);
        return QJsonObject();
    }

    MN::Backend backend()
    {
        MN::Backend b;
        b.rpc = [this](QString procedure, QJsonObject params) -> QCoro::Task<QJsonValue> {
            QJsonValue answer = answerTo(procedure, params);
            if ((procedure == MN::sendProcedure && failSend) || (procedure == MN::updateProcedure && failUpdate))
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع"));
            co_return answer;
        };
        b.release = [this](QString e) { released.append(e); };
        b.currentUid = [] { return QStringLiteral("mgr"); };
        return b;
    }
    ManagerStudentNoticePage::Sources sources()
    {
        ManagerStudentNoticePage::Sources s;
        s.schools = [this](QStringList) { return LiveStream<QList<QJsonObject>>(schools); };
        s.students = [this](QString) { return LiveStream<QList<QJsonObject>>(students); };
        s.backend = backend();
        s.nowMicros = [this] { return ++micros; };
        return s;
    }
};

const QList<QJsonObject> kSchools{{{"_documentId", "sc1"}, {"name", "مدرسة النور"}}, {{"_documentId", "sc9"}, {"name", "أخرى"}}};
const QList<QJsonObject> kStudents{
    {{"_documentId", "st1"}, {"fullName", "سارة"}, {"schoolId", "sc1"}, {"gradeName", "الأول"}, {"sectionId", "a"}, {"sectionName", "أ"}},
    {{"_documentId", "st2"}, {"fullName", "زيد"}, {"schoolId", "sc9"}, {"gradeName", "الأول"}, {"sectionId", ""}, {"sectionName", ""}},
};

void chooseFirstStudent(ManagerStudentNoticePage &page, Server &server, const QString &id = "st1")
{
    server.schools->add(kSchools);
    page.chooseSchool("sc1");
    server.students->add(kStudents);
    page.chooseGrade("الأول");
    page.chooseStudent(id);
}

} // namespace

class TestManagerStudentNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    void historyRowsEditAndWithdraw()
    {
        Server server;
        auto *history = new ManagerNoticeHistory(server.backend());
        SeftaLayoutHost host(history);
        QTRY_VERIFY(history->isLoaded());
        const QList<QWidget *> cards = history->findChildren<QWidget *>("historyCard");
        QCOMPARE(cards.size(), 2);
        // The withdrawn notice has no menu.
        QWidget *withdrawn = cards[0]->property("eventId").toString() == QLatin1String("e0") ? cards[0] : cards[1];
        QVERIFY(!withdrawn->findChild<QWidget *>("noticeMenu"));
        QVERIFY(withdrawn->findChild<QLabel *>("historySubtitle")->text().startsWith(QStringLiteral("مسحوب")));

        // An edit confirmed with an empty title is dropped.
        bool done = false;
        auto edit = [&](bool withdraw) -> QCoro::Task<> {
            co_await history->edit(history->rows().first(), withdraw);
            done = true;
        };
        auto t1 = edit(false);
        QTRY_VERIFY(sefta::test::inModal<QLineEdit>(*host.navigator(), "titleField"));
        sefta::test::inModal<QLineEdit>(*host.navigator(), "titleField")->clear();
        sefta::test::inModal<QPushButton>(*host.navigator(), "confirm")->click();
        QTRY_VERIFY(done);
        QVERIFY(server.updates.isEmpty());

        done = false;
        auto t2 = edit(false);
        QTRY_VERIFY(sefta::test::inModal<QLineEdit>(*host.navigator(), "titleField"));
        sefta::test::inModal<QLineEdit>(*host.navigator(), "titleField")->setText(" عطلة رسمية ");
        sefta::test::inModal<QPushButton>(*host.navigator(), "confirm")->click();
        QTRY_VERIFY(done);
        QCOMPARE(server.updates.size(), 1);
        QCOMPARE(server.updates[0].value("p_title").toString(), QStringLiteral("عطلة رسمية"));
        QCOMPARE(server.updates[0].value("p_delete").toBool(), false);
        QCOMPARE(server.historyLoads, 2);

        server.failUpdate = true;
        done = false;
        auto t3 = edit(true);
        QTRY_VERIFY(sefta::test::inModal<QPushButton>(*host.navigator(), "confirm"));
        sefta::test::inModal<QPushButton>(*host.navigator(), "confirm")->click();
        QTRY_VERIFY(done);
        QCOMPARE(server.updates.last().value("p_delete").toBool(), true);
        QCOMPARE(server.historyLoads, 2);
        QVERIFY(!history->isBusy());
    }

    void validationMessages()
    {
        Server server;
        auto *page = new ManagerStudentNoticePage({"sc1"}, server.sources());
        SeftaLayoutHost host(page);
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(sefta::test::messageOn(page), ManagerStudentNoticePage::missingTextsText);
        page->titleField()->setText("عطلة");
        page->bodyField()->setPlainText("  ");
        QCOMPARE(SeftaMessageBar::of(page)->history().size(), 1);
        page->bodyField()->setPlainText("تعطل الدوام");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(ManagerStudentNoticePage::chooseStudentText));
        QVERIFY(server.sends.isEmpty());
    }

    void schoolsAreOnlyThePagesAndSectionsFilterStudents()
    {
        Server server;
        ManagerStudentNoticePage page({"sc1"}, server.sources());
        server.schools->add(kSchools);
        QCOMPARE(page.schoolBox()->count(), 1);
        QCOMPARE(page.schoolBox()->itemText(0), QStringLiteral("مدرسة النور"));
        QVERIFY(page.gradeBox()->parentWidget()->isHidden());
        page.chooseSchool("sc1");
        server.students->add(kStudents);
        page.chooseGrade("الأول");
        QCOMPARE(page.sectionBox()->currentText(), MN::allGradeLabel);
        QCOMPARE(page.studentBox()->count(), 2);
        page.chooseSection(MN::noSectionKey);
        QCOMPARE(page.studentBox()->count(), 1);
        QCOMPARE(page.studentBox()->itemText(0), QStringLiteral("زيد"));
    }

    void retryKeepsTheEventIdAndAChangeMakesANewOne()
    {
        Server server;
        server.failSend = true;
        auto *page = new ManagerStudentNoticePage({"sc1"}, server.sources());
        SeftaLayoutHost host(page);
        chooseFirstStudent(*page, server);
        page->titleField()->setText("عطلة");
        page->bodyField()->setPlainText("تعطل الدوام");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(server.sends.size(), 1);
        QTRY_VERIFY(!page->isSending());
        QVERIFY(SeftaMessageBar::of(page)->history().contains(ManagerStudentNoticePage::failedText));
        QVERIFY(server.released.isEmpty());
        QCOMPARE(page->titleField()->text(), QStringLiteral("عطلة"));
        const QString first = server.sends[0].value("p_event_id").toString();
        QCOMPARE(first, QStringLiteral("sefta_managerNotice_mgr_1001"));
        QCOMPARE(server.sends[0].value("p_school_ids").toArray(), QJsonArray{"sc1"});
        QCOMPARE(server.sends[0].value("p_student_id").toString(), QStringLiteral("st1"));
        QVERIFY(server.sends[0].value("p_grade").isNull() && server.sends[0].value("p_section").isNull());

        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(server.sends.size(), 2);
        QCOMPARE(server.sends[1].value("p_event_id").toString(), first);

        page->bodyField()->setPlainText("تعطل الدوام!");
        server.failSend = false;
        const int loadsBefore = server.historyLoads;
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(server.sends.size(), 3);
        QVERIFY(server.sends[2].value("p_event_id").toString() != first);
        QTRY_VERIFY(page->titleField()->text().isEmpty());
        QCOMPARE(server.released, QStringList{"notice:" + server.sends[2].value("p_event_id").toString()});
        // Shown after the two failure messages before it.
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(
                                     QStringLiteral("تم حفظ التبليغ داخل التطبيق لـ 1 طالب؛ حالة البوش والقراءة تظهر في السجل")),
                                 15000);
        // The history below the form is loaded afresh.
        QTRY_COMPARE(server.historyLoads, loadsBefore + 1);
        QVERIFY(page->pendingEventId().isEmpty());
    }

    void studentOfAnotherSchoolIsRefused()
    {
        Server server;
        auto *page = new ManagerStudentNoticePage({"sc1"}, server.sources());
        SeftaLayoutHost host(page);
        chooseFirstStudent(*page, server, "st2");
        page->titleField()->setText("عطلة");
        page->bodyField()->setPlainText("نص");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(ManagerStudentNoticePage::chooseSchoolText));
        QVERIFY(server.sends.isEmpty());
        QVERIFY(!page->isSending());
    }

    void allStudentsAsksFirstAndNeedsSchools()
    {
        Server server;
        auto *page = new ManagerStudentNoticePage({}, server.sources());
        SeftaLayoutHost host(page);
        page->setTarget(MN::Target::AllStudents);
        QCOMPARE(page->sendButton()->text(), ManagerStudentNoticePage::sendAllText);
        page->titleField()->setText("عطلة");
        page->bodyField()->setPlainText("نص");
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(sefta::test::inModal<QPushButton>(*host.navigator(), "cancel"));
        sefta::test::inModal<QPushButton>(*host.navigator(), "cancel")->click();
        QTRY_VERIFY(!page->isSending());
        QVERIFY(SeftaMessageBar::of(page)->history().isEmpty());
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        QTRY_VERIFY(sefta::test::inModal<QPushButton>(*host.navigator(), "confirm"));
        sefta::test::inModal<QPushButton>(*host.navigator(), "confirm")->click();
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(ManagerStudentNoticePage::chooseSchoolText));
        QVERIFY(server.sends.isEmpty());
    }

    void switchingTargetClearsTheChoices()
    {
        Server server;
        ManagerStudentNoticePage page({"sc1"}, server.sources());
        chooseFirstStudent(page, server);
        QCOMPARE(page.studentBox()->currentText(), QStringLiteral("سارة"));
        page.setTarget(MN::Target::AllStudents);
        page.setTarget(MN::Target::OneStudent);
        QCOMPARE(page.schoolBox()->currentIndex(), -1);
        QVERIFY(page.gradeBox()->parentWidget()->isHidden());
    }

    void historyThatIsNoListSaysSo()
    {
        Server server;
        server.history = QJsonObject{};
        ManagerNoticeHistory history(server.backend());
        QTRY_VERIFY(history.findChild<QLabel *>("historyError"));
        QCOMPARE(history.findChild<QLabel *>("historyError")->text(), ManagerNoticeHistory::loadFailedText);
    }

    void managerReachesItThroughTheRoute()
    {
        QVERIFY(SeftaRoutes::isRegistered(SeftaNoticeRoutes::managerStudentNotice.name()));
    }

    void layoutAtThreeSizes()
    {
        Server server;
        auto *page = new ManagerStudentNoticePage({"sc1"}, server.sources());
        SeftaLayoutHost host(page);
        chooseFirstStudent(*page, server);
        QTRY_VERIFY(page->history()->isLoaded());
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestManagerStudentNotice)
#include "test_manager_student_notice.moc"
