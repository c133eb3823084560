// The school chat pages with the server and the live feed in memory.

#include "core/sefta_error.h"
#include "task_wait.h"
#include "core/coro_copy.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "pages/notices/school_chat_inbox.h"
#include "pages/notices/school_chat_page.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_task.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QtTest>
#include <QLayout>

using Feed = SchoolChatService::FeedStatus;

namespace {

// The server and the feed as the pages see them.
struct Server
{
    // Read at the moment of each currentUid call, so a test may set another account before it
    // builds its page. threadArgs takes the signed-in side's id from here as well.
    QString uid = QStringLiteral("uid-t");
    QHash<QString, QJsonArray> inbox;  // school id → rows
    QHash<QString, QJsonObject> documents;  // collection/id → data
    // School ids whose inbox read throws, while the inboxes of other schools still answer.
    QSet<QString> failingInbox;
    // A call is recorded before its failure is decided, so a send that throws is listed too. The
    // retry test needs that to read the message id of a failed send.
    QList<QPair<QString, QJsonObject>> calls;
    QList<QPair<QString, bool>> switches;
    // The flags are looked at during the call, so a test can flip one between two actions on the
    // same page.
    bool failSend = false;
    bool failManage = false;
    bool failSwitch = false;
    QList<QJsonObject> thread;
    // Both callbacks are empty until a page opens its feed, and calling an empty std::function
    // throws std::bad_function_call. A newly opened feed replaces them, so they reach the latest
    // one.
    std::function<void(Feed)> status;
    std::function<void(QJsonObject)> row;
    qint64 micros = 1000;

    // An inbox read gets the rows kept for p_school_id, and a school that isn't listed gives an
    // empty array. Other procedures get an empty object.
    QJsonValue answer(const QString &procedure, const QJsonObject &params)
    {
        calls.append({procedure, params});
        if (procedure == SchoolChatService::inboxProcedure)
            return inbox.value(params.value("p_school_id").toString());
        return QJsonObject();
    }

    // The functions capture this and not a copy of the data, so the Server must outlive the pages
    // and stay at the same address. The tests declare it before the page's host, which is
    // therefore destroyed first.
    SchoolChatSources sources()
    {
        SchoolChatSources s;
        // Parameters are taken by value because a coroutine keeps its own copy of those; a
        // reference could outlive what it refers to.
        s.chat.rpc = [this](QString procedure, QJsonObject params) -> QCoro::Task<QJsonValue> {
            const QJsonValue a = answer(procedure, params);
            if ((procedure == SchoolChatService::sendProcedure && failSend) || (procedure == SchoolChatService::manageProcedure && failManage)
                || (procedure == SchoolChatService::inboxProcedure && failingInbox.contains(params.value("p_school_id").toString())))
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            co_return a;
        };
        s.chat.release = [](QString) {};
        s.chat.currentUid = [this] { return uid; };
        s.chat.loadThread = [this](QString) -> QCoro::Task<QList<QJsonObject>> { co_return seftaCopy(thread); };
        // Keeps the page's callbacks so that a test can play the feed: status(Feed::Subscribed)
        // reports the subscription and row(...) delivers one document. The returned closer does
        // nothing, so the callbacks stay callable after a page has closed its feed.
        s.chat.openFeed = [this](QString, QString, std::function<void(Feed)> onStatus, std::function<void(QJsonObject)> onRow) {
            status = onStatus;
            row = onRow;
            return std::function<void()>([] {});
        };
        // Counts up before it returns, so the readings are 1001, 1002 and so on: no two are equal
        // and nothing hangs on the real clock.
        s.chat.nowMicros = [this] { return ++micros; };
        // One hash serves every collection, for example schools/s2 for a school's record and
        // teacher_chat_settings/s2_uid-t for a teacher's switch. A missing document is nullopt,
        // which is not the same as an empty object.
        s.get = [this](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            const QString key = collection + "/" + id;
            if (!documents.contains(key))
                co_return std::nullopt;
            co_return documents.value(key);
        };
        // Records the request before it may fail, and leaves documents alone, so a later read of
        // the switch document would not show the change.
        s.setTeacherChat = [this](QString school, bool enabled) -> QCoro::Task<> {
            switches.append({school, enabled});
            if (failSwitch)
                throw SeftaError::state(QStringLiteral("تعذر حفظ الإعداد"));
            co_return;
        };
        return s;
    }

    // Keeps the order of the calls, so last() is the most recent one, failed or not. On an empty
    // list last() is not allowed: the page must have made such a call first.
    QList<QJsonObject> sendsOf(const QString &procedure) const
    {
        QList<QJsonObject> out;
        for (const auto &c : calls)
            if (c.first == procedure)
                out << c.second;
        return out;
    }
};

// Without a time the row has no lastMessageAt key at all and an empty last message. A grade brings
// the section أ with it; without a grade both keys are left out.
QJsonObject contact(const QString &uid, const QString &name, const QString &at, const QString &grade = {}, int unread = 0)
{
    QJsonObject o{{"uid", uid}, {"name", name}, {"unreadCount", unread}, {"lastMessage", at.isEmpty() ? "" : "مرحبا"}};
    if (!at.isEmpty())
        o.insert("lastMessageAt", at);
    if (!grade.isEmpty()) {
        o.insert("gradeName", grade);
        o.insert("sectionName", "أ");
    }
    return o;
}

// Fields in extra are inserted last and replace the defaults, so a text given there wins over the
// generated one. The default thread id is that of teacher uid-t and student st in school s1.
QJsonObject message(const QString &id, const QString &sender, const QString &createdAt, const QJsonObject &extra = {},
                    const QString &thread = QStringLiteral("s1_uid-t_st"))
{
    QJsonObject o{{"_documentId", id}, {"threadId", thread}, {"senderUid", sender}, {"text", "نص " + id}, {"createdAt", createdAt}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Puts the server's account on the chosen side and a fixed partner on the other. With uid-t signed
// in, the teacher's thread is s1_uid-t_st and the student's s1_teacher-x_uid-t, which is why the
// receipt test names its thread by hand.
SeftaNoticeRoutes::ChatThreadArgs threadArgs(Server &server, bool isTeacher)
{
    SeftaNoticeRoutes::ChatThreadArgs a;
    a.schoolId = "s1";
    a.teacherId = isTeacher ? server.uid : QStringLiteral("teacher-x");
    a.studentId = isTeacher ? QStringLiteral("st") : server.uid;
    a.partnerName = isTeacher ? QStringLiteral("سارة") : QStringLiteral("الأستاذ أحمد");
    a.isTeacher = isTeacher;
    a.sources = server.sources();
    return a;
}

// Whether a rebuilt list still holds the widget (a rebuild takes the old ones out and deletes them later).
bool inLayout(QWidget *w)
{
    // The checks stop at a missing parent or layout. indexOf looks at the layout's direct items,
    // so a widget inside a nested layout would count as absent.
    return w->parentWidget() && w->parentWidget()->layout() && w->parentWidget()->layout()->indexOf(w) >= 0;
}

QStringList uidsOf(const QList<QJsonObject> &rows)
{
    QStringList out;
    for (const QJsonObject &r : rows)
        out << r.value("uid").toString();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data supplies the rows of
// its namesake. Tests that need a server build their own, so no calls or flags carry over. Pages
// finish their work through coroutines and the event loop, hence the QTRY_ checks that keep the
// loop turning, and apptest::await where the test holds the task itself.
class TestSchoolChat : public QObject
{
    Q_OBJECT

private slots:
    // Runs once ahead of the other slots, so the theme and the routes are in place before a page
    // is built or a conversation opened.
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    void newestFirstThenNameThenUid()
    {
        // The input order is mixed on purpose. u5 has the latest day; u1, u2 and u3 share one
        // time, where the name أ comes before ب and the equal names fall back to the uid. u9 has
        // no time and u7 an unreadable one: both go last, the empty name before ج.
        const QList<QJsonObject> rows{contact("u3", "ب", "2025-03-01T08:00:00Z"), contact("u9", "", ""),
                                      contact("u2", "ب", "2025-03-01T08:00:00Z"), contact("u1", "أ", "2025-03-01T08:00:00Z"),
                                      contact("u5", "ي", "2025-03-02T08:00:00Z"), contact("u7", "ج", "not a date")};
        QCOMPARE(uidsOf(SchoolChatInbox::newestFirst(rows)), (QStringList{"u5", "u1", "u2", "u3", "u9", "u7"}));
    }

    void timeLabel_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("label");
        QTest::newRow("same day in the schools' clock") << "2025-03-01T05:05:00Z" << "2025-03-01T12:00:00Z" << "08:05";
        // The schools' clock is three hours ahead of UTC: 22:30 becomes 01:30 on 3 November, while
        // now is 15:00 on the 2nd. The days differ, so the label is a date, without leading zeros.
        QTest::newRow("22:30 UTC is the next day there") << "2025-11-02T22:30:00Z" << "2025-11-02T12:00:00Z" << "3/11/2025";
        // Now is 09:00 on 3 November in the schools' clock, the same day as the message, so the
        // time is shown instead of the date.
        QTest::newRow("and 01:30 when that is today") << "2025-11-02T22:30:00Z" << "2025-11-03T06:00:00Z" << "01:30";
        // 08:05+03:00 is 05:05 UTC, the moment of the first row. Adding the three hours to the
        // written time again would give 11:05.
        QTest::newRow("an offset is honoured") << "2025-03-01T08:05:00+03:00" << "2025-03-01T12:00:00Z" << "08:05";
        QTest::newRow("missing") << "" << "2025-03-01T12:00:00Z" << "";
        QTest::newRow("not a date") << "أمس" << "2025-03-01T12:00:00Z" << "";
    }

    void timeLabel()
    {
        QFETCH(QString, value);
        QFETCH(QString, now);
        QFETCH(QString, label);
        // The current time is passed in, so the result doesn't depend on the day or the clock of
        // the machine that runs the test.
        QCOMPARE(SchoolChatInbox::timeLabel(value, QDateTime::fromString(now, Qt::ISODate)), label);
    }

    void tagsLeaveOutEmptyParts()
    {
        // The flag chooses the source: true reads grade and section, false reads subjects. Empty
        // parts go together with their separator, and subjects given as plain text instead of an
        // array yield nothing.
        QCOMPARE(SchoolChatInbox::tags({{"gradeName", "الأول"}, {"sectionName", ""}}, true), QStringLiteral("الأول"));
        QCOMPARE(SchoolChatInbox::tags({{"subjects", QJsonArray{"الرياضيات", "", "العلوم"}}}, false), QStringLiteral("الرياضيات • العلوم"));
        QCOMPARE(SchoolChatInbox::tags({{"subjects", "الرياضيات"}}, false), QString());
    }

    void gradeChoiceFallsBackWhenTheGradeIsGone()
    {
        QList<QJsonObject> opened;
        SchoolChatInbox inbox({contact("a", "سارة", "2025-03-01T08:00:00Z", "الثاني", 2), contact("b", "زيد", "2025-03-01T09:00:00Z", "الأول")},
                              true, [&](const QJsonObject &r) { opened << r; }, [] () -> QCoro::Task<> { co_return; });
        auto *box = inbox.findChild<QComboBox *>("gradeFilter");
        QCOMPARE(box->itemText(0), SchoolChatInbox::allGradesText);
        // Three entries: the one for all grades and the two grades found in the rows.
        QCOMPARE(box->count(), 3);
        inbox.chooseGrade(QStringLiteral("الثاني"));
        QCOMPARE(inbox.shownUids(), QStringList{"a"});
        // The new rows have no الثاني, so keeping that choice would leave an empty list. The inbox
        // drops it, shows b and moves the box back to its first entry.
        inbox.setRows({contact("b", "زيد", "2025-03-01T09:00:00Z", "الأول")});
        QVERIFY(!inbox.effectiveGrade());
        QCOMPARE(inbox.shownUids(), QStringList{"b"});
        QCOMPARE(box->currentIndex(), 0);
        // Rows without grades: no choice at all; no rows: the empty line.
        inbox.setRows({contact("c", "", "")});
        // This inbox is never shown, so isVisible would be false in any case. isHidden tells
        // whether the widget was hidden on purpose.
        QVERIFY(inbox.findChild<QComboBox *>("gradeFilter")->parentWidget()->isHidden());
        QStringList avatars;
        // findChildren also returns rows of earlier lists that still wait for deletion; without
        // inLayout the avatars of the former contacts could be counted too.
        for (QWidget *row : inbox.findChildren<QWidget *>("contactRow"))
            if (inLayout(row))
                avatars << row->findChild<QLabel *>("contactAvatar")->text();
        QCOMPARE(avatars, QStringList{"؟"});
        inbox.setRows({});
        QVERIFY(seftaShownTexts(&inbox).contains(SchoolChatInbox::emptyText) || inbox.findChild<QLabel *>("contactsEmpty"));
    }

    void studentSideShowsEveryRowAndSubjects()
    {
        // The teacher's row carries a grade as well, to prove that the student's side offers no
        // grade filter and takes its tags from the subjects.
        QJsonObject teacher = contact("t1", "أحمد", "2025-03-01T08:00:00Z", "الأول", 3);
        teacher.insert("subjects", QJsonArray{"الرياضيات"});
        SchoolChatInbox inbox({teacher}, false, [](const QJsonObject &) {}, [] () -> QCoro::Task<> { co_return; });
        QVERIFY(inbox.findChild<QComboBox *>("gradeFilter")->parentWidget()->isHidden());
        QCOMPARE(inbox.findChild<QLabel *>("contactTags")->text(), QStringLiteral("الرياضيات"));
        QCOMPARE(inbox.findChild<QLabel *>("contactUnread")->text(), QStringLiteral("3"));
    }

    void teacherPageSchoolsNamesAndSwitch()
    {
        Server server;
        server.documents.insert("schools/s2", {{"schoolName", "مدرسة الرافدين"}});
        // s1 has no record under schools, so its name can come from nowhere but this row, while s2
        // has a record and no rows. Together they cover both sources of a name.
        server.inbox.insert("s1", QJsonArray{QJsonObject{{"uid", "st"}, {"name", "سارة"}, {"schoolName", "مدرسة النور"}}});
        server.inbox.insert("s2", QJsonArray{});
        auto *page = new SchoolChatPage({"s1", "s2"}, true, server.sources());
        SeftaLayoutHost host(page);
        QTRY_COMPARE(page->schoolName("s2"), QStringLiteral("مدرسة الرافدين"));
        QTRY_COMPARE(page->schoolName("s1"), QStringLiteral("مدرسة النور"));  // from the first contact row
        QVERIFY(page->schoolChooser());
        QTRY_VERIFY(page->inbox());
        QCOMPARE(page->inbox()->shownUids(), QStringList{"st"});
        // No switch document: messaging is on.
        QCOMPARE(page->switchButton()->text(), SchoolChatPage::turnOffText);
        QVERIFY(page->switchButton()->isEnabled());
        SEFTA_VERIFY_LAYOUT(host.page());

        // The click asks the server to turn s1 off, and the button's text changes to the opposite
        // offer once the save has succeeded.
        page->switchButton()->click();
        QTRY_COMPARE(server.switches.size(), 1);
        QCOMPARE(server.switches.first(), (QPair<QString, bool>{"s1", false}));
        QTRY_COMPARE(page->switchButton()->text(), SchoolChatPage::turnOnText);
        QCOMPARE(sefta::test::messageOn(page), SchoolChatPage::turnedOffText);
        server.failSwitch = true;
        // Awaited directly, so the failed save is over before the checks. The state stays false,
        // as it was before the attempt.
        apptest::await(page->toggle(true));
        QCOMPARE(page->chatEnabled(), false);
        // Shown and waiting messages are searched together, because the notice about switching off
        // may still be on display when this one arrives.
        QVERIFY((SeftaMessageBar::of(page)->history() + SeftaMessageBar::of(page)->pending()).contains(QStringLiteral("تعذر حفظ الإعداد")));

        // Another school: its own switch state and a new list.
        server.documents.insert("teacher_chat_settings/s2_uid-t", {{"enabled", false}});
        page->chooseSchool("s2");
        // The list of s1 can still be there right after the choice, so a non-null inbox is not
        // enough; its schoolId property tells which school it belongs to.
        QTRY_VERIFY(page->inbox() && page->inbox()->property("schoolId").toString() == "s2");
        QCOMPARE(page->switchButton()->text(), SchoolChatPage::turnOnText);
        QCOMPARE(page->inbox()->shownUids(), QStringList());
    }

    void oneSchoolHasNoChooserAndNoneDisablesTheSwitch()
    {
        Server server;
        server.inbox.insert("s1", QJsonArray{});
        {
            // The block ends this page and its host before the next page is built, while the
            // server and its recorded calls live on for the count at the end.
            auto *page = new SchoolChatPage({"s1"}, true, server.sources());
            SeftaLayoutHost host(page);
            QVERIFY(!page->schoolChooser());
            QTRY_VERIFY(page->inbox());
            QCOMPARE(page->schoolName("s1"), SchoolChatPage::defaultSchoolName(1));  // no record, no row: the default
        }
        auto *none = new SchoolChatPage({}, true, server.sources());
        SeftaLayoutHost host(none);
        QTRY_VERIFY(none->inbox());
        QVERIFY(!none->switchButton()->isEnabled());
        QVERIFY(none->findChild<QLabel *>("contactsEmpty"));
        QCOMPARE(server.sendsOf(SchoolChatService::inboxProcedure).size(), 1);  // the one school above, none for no school
    }

    void aFailedContactsLoadSaysWhy()
    {
        Server server;
        server.failingInbox.insert("s1");
        auto *page = new SchoolChatPage({"s1"}, false, server.sources());
        SeftaLayoutHost host(page);
        // The texts are joined because QStringList::contains needs a whole entry to match, while
        // QString::contains finds the message inside a longer text.
        QTRY_VERIFY(seftaShownTexts(page).join("\n").contains(SchoolChatPage::loadFailedPrefix + QStringLiteral("انقطع الاتصال")));
        // The student's side has no switch at all: the pointer is null, not a disabled button.
        QVERIFY(!page->switchButton());
        QVERIFY(seftaShownTexts(page).contains(SchoolChatPage::studentTitle));
    }

    void openingAConversationAndComingBackRefreshes()
    {
        Server server;
        server.uid = "st";
        server.inbox.insert("s1", QJsonArray{QJsonObject{{"uid", "teacher-x"}, {"name", "الأستاذ أحمد"}}});
        auto *page = new SchoolChatPage({"s1"}, false, server.sources());
        SeftaLayoutHost host(page);
        QTRY_VERIFY(page->inbox());
        const int loadsBefore = int(server.sendsOf(SchoolChatService::inboxProcedure).size());
        // Started but not awaited, since the test itself has to go on, find the opened page and
        // pop it.
        SeftaPageTask::run(page, nullptr, [page] { return page->openConversation({{"uid", "teacher-x"}, {"name", "الأستاذ أحمد"}}); });
        SchoolChatThreadPage *thread = nullptr;
        // The assignment runs again on every try; the cast gives null as long as another page is
        // on top.
        QTRY_VERIFY((thread = qobject_cast<SchoolChatThreadPage *>(host.navigator()->currentPage())) != nullptr);
        // The student's side: the teacher is the row, the student the signed-in account.
        QCOMPARE(thread->threadId(), QStringLiteral("s1_teacher-x_st"));
        host.navigator()->pop();
        QTRY_COMPARE(int(server.sendsOf(SchoolChatService::inboxProcedure).size()), loadsBefore + 1);
    }

    void sendRetriesWithTheSameIdUntilTheTextChanges()
    {
        Server server;
        auto *page = new SchoolChatThreadPage(threadArgs(server, true));
        SeftaLayoutHost host(page);
        page->composer()->setPlainText("  مرحبا  ");
        server.failSend = true;
        apptest::await(page->send());
        // The id is read from the failed call, and the composer keeps the text as typed, spaces
        // included, so nothing has to be written again.
        const QString firstId = server.sendsOf(SchoolChatService::sendProcedure).last().value("p_message_id").toString();
        QVERIFY(firstId.startsWith("sefta_uid-t_"));
        QCOMPARE(page->composer()->toPlainText(), QStringLiteral("  مرحبا  "));
        QVERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("انقطع الاتصال")));
        // Same text, second failure: the same id goes out, so both attempts name one message.
        // Changing the text below makes it a new message with a new id, which then survives its
        // own failure until the send succeeds.
        apptest::await(page->send());
        QCOMPARE(server.sendsOf(SchoolChatService::sendProcedure).last().value("p_message_id").toString(), firstId);
        page->composer()->setPlainText("مرحبا يا سارة");
        apptest::await(page->send());
        const QString secondId = server.sendsOf(SchoolChatService::sendProcedure).last().value("p_message_id").toString();
        QVERIFY(secondId != firstId);
        server.failSend = false;
        apptest::await(page->send());
        QCOMPARE(server.sendsOf(SchoolChatService::sendProcedure).last().value("p_message_id").toString(), secondId);
        QCOMPARE(server.sendsOf(SchoolChatService::sendProcedure).last().value("p_text").toString(), QStringLiteral("مرحبا يا سارة"));
        QCOMPARE(page->composer()->toPlainText(), QString());
        QVERIFY(page->pendingMessageId().isEmpty());
        // An empty text sends nothing.
        const qsizetype sends = server.sendsOf(SchoolChatService::sendProcedure).size();
        page->composer()->setPlainText("   ");
        apptest::await(page->send());
        QCOMPARE(server.sendsOf(SchoolChatService::sendProcedure).size(), sends);
        // Too long: said in Arabic, the text stays.
        page->composer()->setPlainText(QString(SchoolChatThreadPage::kMaxLength + 1, QChar('x')));
        apptest::await(page->send());
        QCOMPARE(server.sendsOf(SchoolChatService::sendProcedure).size(), sends);
        QCOMPARE(page->composer()->toPlainText().size(), SchoolChatThreadPage::kMaxLength + 1);
    }

    void textTypedDuringASendStays()
    {
        Server server;
        auto *page = new SchoolChatThreadPage(threadArgs(server, true));
        SeftaLayoutHost host(page);
        page->composer()->setPlainText("الأولى");
        // The text is replaced between the start of the send and its end. Finishing the first
        // message must not clear the second one.
        auto task = page->send();
        page->composer()->setPlainText("الثانية");
        apptest::await(std::move(task));
        QCOMPARE(page->composer()->toPlainText(), QStringLiteral("الثانية"));
    }

    void ownMessagesAndTheTeachersMenu_data()
    {
        QTest::addColumn<bool>("isTeacher");
        QTest::newRow("teacher") << true;
        QTest::newRow("student") << false;
    }

    void ownMessagesAndTheTeachersMenu()
    {
        QFETCH(bool, isTeacher);
        Server server;
        // m1 is the account's own and edited, m2 its own but deleted, m3 the partner's. m2 also
        // has an editedAt, to show that a deleted message gets no edited mark.
        server.thread = {message("m1", server.uid, "2025-03-01T08:00:00.000Z", {{"editedAt", "2025-03-01T08:01:00.000Z"}}),
                         message("m2", server.uid, "2025-03-01T08:02:00.000Z", {{"isDeleted", true}, {"editedAt", "x"}}),
                         message("m3", "other", "2025-03-01T08:03:00.000Z")};
        auto *page = new SchoolChatThreadPage(threadArgs(server, isTeacher));
        SeftaLayoutHost host(page);
        // The page loads the thread once its feed reports the subscription, so this must come
        // after the host has taken the page and before the wait for messages.
        server.status(Feed::Subscribed);
        QTRY_COMPARE(page->messages().size(), 3);
        QHash<QString, QWidget *> rows;
        for (QWidget *w : page->findChildren<QWidget *>("messageRow"))
            if (inLayout(w))
                rows.insert(w->property("messageId").toString(), w);
        QCOMPARE(rows.size(), 3);
        // The menu must exist for a teacher and be missing for a student, so its presence is
        // compared with the flag itself.
        QCOMPARE(rows["m1"]->findChild<QToolButton *>("messageMenu") != nullptr, isTeacher);
        QVERIFY(!rows["m2"]->findChild<QToolButton *>("messageMenu"));
        QVERIFY(!rows["m3"]->findChild<QToolButton *>("messageMenu"));
        QCOMPARE(rows["m2"]->findChild<QLabel *>("messageText")->text(), SchoolChatThreadPage::deletedText);
        QVERIFY(!rows["m2"]->findChild<QLabel *>("messageEdited"));
        QVERIFY(rows["m1"]->findChild<QLabel *>("messageEdited"));
        QCOMPARE(rows["m1"]->property("own").toBool(), true);
        QCOMPARE(rows["m3"]->property("own").toBool(), false);
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void aFailedEditSaysSoAndASucceededOneReloads()
    {
        Server server;
        server.thread = {message("m1", server.uid, "2025-03-01T08:00:00.000Z")};
        auto *page = new SchoolChatThreadPage(threadArgs(server, true));
        SeftaLayoutHost host(page);
        server.status(Feed::Subscribed);
        QTRY_COMPARE(page->messages().size(), 1);
        server.failManage = true;
        // manage waits for an answer in a dialog, so the task is kept while the test looks for the
        // confirm button. Awaiting it here would block before the click.
        auto task = page->manage(page->messages().first(), "delete");
        QPushButton *confirm = nullptr;
        QTRY_VERIFY((confirm = sefta::test::inModal<QPushButton>(*host.navigator(), "confirm")) != nullptr);
        confirm->click();
        apptest::await(std::move(task));
        QCOMPARE(server.sendsOf(SchoolChatService::manageProcedure).last().value("p_action").toString(), QStringLiteral("delete"));
        QCOMPARE(sefta::test::messageOn(page), SchoolChatThreadPage::manageFailedText);
        server.failManage = false;
        auto edit = page->manage(page->messages().first(), "edit");
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = sefta::test::inModal<QLineEdit>(*host.navigator())) != nullptr);
        // The dialog starts with the message's present text, and the edited text is sent without
        // the spaces around it.
        QCOMPARE(field->text(), QStringLiteral("نص m1"));
        field->setText("  نص جديد ");
        sefta::test::inModal<QPushButton>(*host.navigator(), "confirm")->click();
        apptest::await(std::move(edit));
        QCOMPARE(server.sendsOf(SchoolChatService::manageProcedure).last().value("p_text").toString(), QStringLiteral("نص جديد"));
        // The thread is followed anew: a new feed whose subscription loads it again.
        server.thread = {message("m1", server.uid, "2025-03-01T08:00:00.000Z", {{"text", "نص جديد"}, {"editedAt", "now"}})};
        server.status(Feed::Subscribed);
        QTRY_COMPARE(page->messages().first().value("text").toString(), QStringLiteral("نص جديد"));
    }

    void oneReceiptPerNewestMessage()
    {
        Server server;
        server.thread = {message("m1", "other", "2025-03-01T08:00:00.000Z")};
        auto *page = new SchoolChatThreadPage(threadArgs(server, false));
        SeftaLayoutHost host(page);
        server.status(Feed::Subscribed);
        QTRY_COMPARE(page->messages().size(), 1);
        // Two lists within 300 ms: one receipt, for the newer.
        server.row({{"document_id", "m2"}, {"data", message("m2", "other", "2025-03-01T08:01:00.000Z", {}, "s1_teacher-x_uid-t")}});
        QTRY_COMPARE(page->lastReceiptId(), QStringLiteral("m2"));
        // The extra 100 ms give the delayed receipt room to go out. Its single call names m2, so
        // the receipt due for m1 was replaced and not sent beside it.
        QTest::qWait(SchoolChatThreadPage::kReceiptDelayMs + 100);
        QList<QJsonObject> receipts = server.sendsOf(SchoolChatService::markReadProcedure);
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(receipts.first().value("p_message_id").toString(), QStringLiteral("m2"));
        QCOMPARE(receipts.first().value("p_thread_id").toString(), QStringLiteral("s1_teacher-x_uid-t"));
        // The same newest message again: no second receipt.
        server.row({{"document_id", "m2"}, {"data", message("m2", "other", "2025-03-01T08:01:00.000Z", {}, "s1_teacher-x_uid-t")}});
        QTest::qWait(SchoolChatThreadPage::kReceiptDelayMs + 100);
        QCOMPARE(server.sendsOf(SchoolChatService::markReadProcedure).size(), 1);
    }
};

// Supplies main with an application object and runs the slots. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSchoolChat)
#include "test_school_chat.moc"
