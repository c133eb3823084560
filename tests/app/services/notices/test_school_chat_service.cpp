// The school chat service with the server and the realtime feed in memory: the ids, the send and its delivery
// release, the contacts' shape, the message edits, and the live thread (waiting rows, the limit of 50, reloads on
// every subscription, the fallback load, the end of the stream).

#include "core/sefta_error.h"
#include "task_wait.h"
#include "services/notices/school_chat_service.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QtTest>

using Feed = SchoolChatService::FeedStatus;

namespace {

// Holds both sides of a test: the answers a test sets beforehand and the traces the callbacks
// leave. The lambdas from backend() capture this object's address, so it must outlive every
// backend and stream made from it; the tests declare it first, which destroys it last.
struct Server
{
    QList<QPair<QString, QJsonObject>> calls;
    QStringList released;
    QJsonValue inboxAnswer = QJsonArray{};
    bool failRpc = false;
    QList<QJsonObject> documents;
    int loads = 0;
    int loadDelayMs = 0;
    bool failLoad = false;
    QString channelName;
    QString feedPath;
    bool feedClosed = false;
    // Both are empty until openFeed has run, and calling an empty std::function throws. The tests
    // call them right after listen(), so they rely on the feed being opened within that call.
    std::function<void(Feed)> status;
    std::function<void(QJsonObject)> row;

    SchoolChatService::Backend backend()
    {
        SchoolChatService::Backend b;
        // The call is recorded before the failure is raised, so a refused call still shows in
        // calls. Procedures other than the inbox one get an empty object as their answer.
        b.rpc = [this](QString procedure, QJsonObject params) -> QCoro::Task<QJsonValue> {
            calls.append({procedure, params});
            if (failRpc)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("لا يمكنك المراسلة في هذه المحادثة"));
            co_return procedure == SchoolChatService::inboxProcedure ? inboxAnswer : QJsonValue(QJsonObject());
        };
        b.release = [this](QString event) { released.append(event); };
        b.currentUid = [] { return QStringLiteral("uid-t"); };
        b.loadThread = [this](QString) -> QCoro::Task<QList<QJsonObject>> {
            // Counted when the load starts, not when it ends, so a test can see a load that is
            // still waiting.
            ++loads;
            // The answer and the failure flag are copied before the wait. A test that changes
            // documents or failLoad during the delay affects the next load, not the running one.
            const QList<QJsonObject> answer = documents;
            const bool fail = failLoad;
            if (loadDelayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(loadDelayMs));
            if (fail)
                throw SeftaError::state(QStringLiteral("تعذر تحميل الرسائل"));
            co_return answer;
        };
        // Keeps the callbacks of the latest opening only. The returned function is the feed's
        // closer, and feedClosed shows whether it was called.
        b.openFeed = [this](QString name, QString path, std::function<void(Feed)> onStatus, std::function<void(QJsonObject)> onRow) {
            channelName = name;
            feedPath = path;
            status = onStatus;
            row = onRow;
            return std::function<void()>([this] { feedClosed = true; });
        };
        b.nowMicros = [] { return qint64(1700000000000001); };
        return b;
    }
};

// A message in the shape a load returns, with its id inside the object. An empty createdAt leaves
// the key out altogether instead of storing an empty text, which is how the undated message is
// made.
QJsonObject doc(const QString &id, const QString &createdAt, const QString &text = QStringLiteral("نص"), const QString &thread = QStringLiteral("s_t_u"))
{
    QJsonObject o{{"_documentId", id}, {"threadId", thread}, {"text", text}, {"senderUid", "uid-t"}};
    if (!createdAt.isEmpty())
        o.insert("createdAt", createdAt);
    return o;
}

// The same message in the shape of the feed: the id stands beside the data, not in it. The cache
// has to put it back under _documentId, because idsOf() reads it there for loaded and live
// messages alike.
QJsonObject liveRow(const QString &id, const QString &createdAt, const QString &text = QStringLiteral("نص"), const QString &thread = QStringLiteral("s_t_u"))
{
    QJsonObject data = doc(id, createdAt, text, thread);
    data.remove("_documentId");
    return {{"document_id", id}, {"data", data}};
}

// Keeps the list's order, so comparing the result checks the sorting as well as the content.
QStringList idsOf(const QList<QJsonObject> &list)
{
    QStringList out;
    for (const QJsonObject &o : list)
        out << o.value("_documentId").toString();
    return out;
}

// Pads the second to two digits, so at(5) gives 08:00:05.000Z and the order as text equals the
// order in time. The second must stay within 0 to 59.
QString at(int second)
{
    return QStringLiteral("2025-03-01T08:00:%1.000Z").arg(second, 2, 10, QLatin1Char('0'));
}

// Whether the task fails (awaited inside a coroutine, so the failure never crosses the waiting event loop).
template <typename T>
bool fails(QCoro::Task<T> task)
{
    // The task is passed as a parameter because a coroutine keeps its parameters in its own frame.
    // Only a SeftaError counts as the expected failure; another exception is not caught here.
    return apptest::await([](QCoro::Task<T> t) -> QCoro::Task<bool> {
        try {
            co_await std::move(t);
        } catch (const SeftaError &) {
            co_return true;
        }
        co_return false;
    }(std::move(task)));
}

} // namespace

class TestSchoolChatService : public QObject
{
    Q_OBJECT

private slots:
    void idsJoinTheirParts()
    {
        QCOMPARE(SchoolChatService::threadId("school-1", "t", "u"), QStringLiteral("school-1_t_u"));
        QCOMPARE(SchoolChatService::messageId("uid", 1700000000000001), QStringLiteral("sefta_uid_1700000000000001"));
        QCOMPARE(SchoolChatService::collectionPathOf("a_b_c"), QStringLiteral("school_chat_messages/a_b_c"));
    }

    void sendStoresThenReleasesOnlyAfterSuccess()
    {
        Server server;
        // The student comes before the teacher in this call, while the thread id puts the teacher
        // first. The distinct letters s, u and t make a swapped pair visible in the parameters and
        // in the released event.
        apptest::await(SchoolChatService::send("m1", "s", "u", "t", "مرحبا", server.backend()));
        QCOMPARE(server.calls.size(), 1);
        const QJsonObject p = server.calls.first().second;
        QCOMPARE(server.calls.first().first, SchoolChatService::sendProcedure);
        QCOMPARE(p.value("p_school_id").toString(), QStringLiteral("s"));
        QCOMPARE(p.value("p_teacher_id").toString(), QStringLiteral("t"));
        QCOMPARE(p.value("p_student_id").toString(), QStringLiteral("u"));
        QCOMPARE(p.value("p_text").toString(), QStringLiteral("مرحبا"));
        QCOMPARE(p.value("p_message_id").toString(), QStringLiteral("m1"));
        QCOMPARE(server.released, QStringList{"chat:s_t_u:m1"});

        server.failRpc = true;
        // The refused call must leave released with its single entry from m1: the delivery of m2
        // may not be let go when the message was not stored.
        QVERIFY(fails(SchoolChatService::send("m2", "s", "u", "t", "x", server.backend())));
        QCOMPARE(server.released, QStringList{"chat:s_t_u:m1"});
    }

    void manageSendsNoTextForADelete()
    {
        Server server;
        apptest::await(SchoolChatService::manageMessage("delete", "m1", "s", "u", "ignored", server.backend()));
        apptest::await(SchoolChatService::manageMessage("edit", "m1", "s", "u", "جديد", server.backend()));
        // A missing key would read as Undefined, for which isNull() is false, so this demands that
        // the key is sent with an explicit null.
        QVERIFY(server.calls.at(0).second.value("p_text").isNull());
        QCOMPARE(server.calls.at(0).second.value("p_student_uid").toString(), QStringLiteral("u"));
        QCOMPARE(server.calls.at(1).second.value("p_text").toString(), QStringLiteral("جديد"));
    }

    void contactsMustBeAList()
    {
        Server server;
        // The 7 is not an object and is skipped without failing the whole answer: three entries
        // give two rows, in their order.
        server.inboxAnswer = QJsonArray{QJsonObject{{"uid", "a"}}, 7, QJsonObject{{"uid", "b"}}};
        const QList<QJsonObject> rows = apptest::await(SchoolChatService::contacts("s", server.backend()));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).value("uid").toString(), QStringLiteral("b"));
        // A single object in place of the list must be an error, not an empty contact list.
        server.inboxAnswer = QJsonObject{{"uid", "a"}};
        QVERIFY(fails(SchoolChatService::contacts("s", server.backend())));
    }

    void cacheKeepsEarlyRowsAndTheNewestFifty()
    {
        SchoolChatThreadCache cache("s_t_u");
        // Received before any load: the row is held back, so messages() stays empty, and it has to
        // reappear once replaceWith() has run.
        cache.receive(liveRow("early", at(50)));
        cache.receive(liveRow("other", at(51), "x", "s_t_other"));
        QVERIFY(cache.messages().isEmpty());
        QList<QJsonObject> loaded;
        // Gives m00 to m48 at seconds 0 to 48. With the undated one the load has 50 messages, and
        // the early row at second 50 is the newest of the 51.
        for (int i = 0; i < 49; ++i)
            loaded << doc(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), at(i));
        loaded << doc("undated", QString());
        cache.replaceWith(loaded);
        QVERIFY(cache.loaded());
        const QList<QJsonObject> first = cache.messages();
        // 51 kept: the undated one (sorting first) leaves, the early live row is there, the other thread's is not.
        QCOMPARE(first.size(), SchoolChatService::kThreadLimit);
        QCOMPARE(idsOf(first).first(), QStringLiteral("m00"));
        QCOMPARE(idsOf(first).last(), QStringLiteral("early"));
        QVERIFY(!idsOf(first).contains("undated"));
        QVERIFY(!idsOf(first).contains("other"));
        // An edit replaces the copy under the same id.
        cache.receive(liveRow("early", at(50), "معدل"));
        // The edit has the same id and time, so the list neither grows past 50 nor loses m00, and
        // the edited message stays last.
        const QList<QJsonObject> second = cache.messages();
        QCOMPARE(second.size(), SchoolChatService::kThreadLimit);
        QCOMPARE(second.last().value("text").toString(), QStringLiteral("معدل"));
        // A delete event carries no row: nothing changes.
        cache.receive(QJsonObject());
        QCOMPARE(idsOf(cache.messages()), idsOf(second));
    }

    void watchLoadsOnEverySubscriptionAndFollowsLiveRows()
    {
        Server server;
        server.documents = {doc("a", at(1)), doc("b", at(2))};
        QObject context;
        QList<QList<QJsonObject>> lists;
        LiveStream<QList<QJsonObject>> stream = SchoolChatService::watch("s_t_u", server.backend());
        StreamSubscription sub = stream.listen(&context, [&](const QList<QJsonObject> &l) { lists << l; });
        // Checked without waiting, so the feed must open inside listen(). Only the start of the
        // name is compared; what follows the last colon is left open.
        QVERIFY(server.channelName.startsWith("chat:s_t_u:"));
        QCOMPARE(server.feedPath, QStringLiteral("school_chat_messages/s_t_u"));
        server.row(liveRow("c", at(3)));
        // A live row alone emits nothing before the first load. It is kept, and c appears together
        // with a and b in the first list.
        QVERIFY(lists.isEmpty());
        server.status(Feed::Subscribed);
        QTRY_COMPARE(lists.size(), 1);
        QCOMPARE(idsOf(lists.last()), (QStringList{"a", "b", "c"}));
        server.row(liveRow("d", at(4)));
        // Once the thread is loaded, a live row emits within the call itself, so no waiting is
        // needed here.
        QCOMPARE(lists.size(), 2);
        QCOMPARE(idsOf(lists.last()), (QStringList{"a", "b", "c", "d"}));
        server.row(liveRow("x", at(5), "x", "s_t_other"));
        QCOMPARE(lists.size(), 3);  // another thread's row changes nothing but still emits
        QCOMPARE(idsOf(lists.last()), (QStringList{"a", "b", "c", "d"}));
        // A reconnection loads the thread again (the live rows not in the load are gone with the cache).
        server.status(Feed::Subscribed);
        QTRY_COMPARE(server.loads, 2);
        // The count rises when the load starts and the list arrives later, so the two are awaited
        // separately. The documents still hold only a and b, hence c and d disappear.
        QTRY_COMPARE(idsOf(lists.last()), (QStringList{"a", "b"}));
        // A channel error once loaded loads nothing.
        server.status(Feed::ChannelError);
        // That nothing happens cannot be polled for, so a short fixed wait gives an unwanted load
        // the time to start.
        QTest::qWait(20);
        QCOMPARE(server.loads, 2);
        sub.cancel();
        QVERIFY(server.feedClosed);
    }

    void watchFallsBackToALoadWithoutTheFeed()
    {
        Server server;
        server.documents = {doc("a", at(1))};
        QObject context;
        QList<QList<QJsonObject>> lists;
        LiveStream<QList<QJsonObject>> stream = SchoolChatService::watch("s_t_u", server.backend());
        StreamSubscription sub = stream.listen(&context, [&](const QList<QJsonObject> &l) { lists << l; });
        // The feed never reports a status here. Half the fallback time must pass without a load,
        // which shows that the stream gives the feed a chance first.
        QTest::qWait(SchoolChatService::kFallbackLoadMs / 2);
        QCOMPARE(server.loads, 0);
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 1, 2000);
        QCOMPARE(server.loads, 1);
        // The feed subscribing after the fallback load loads the thread a second time.
        server.status(Feed::Subscribed);
        QTRY_COMPARE(server.loads, 2);
    }

    void aFailedLoadIsAnErrorAndTheStreamEndsQuietly()
    {
        Server server;
        server.failLoad = true;
        QObject context;
        QStringList errors;
        int values = 0;
        LiveStream<QList<QJsonObject>> stream = SchoolChatService::watch("s_t_u", server.backend());
        StreamSubscription sub = stream.listen(&context, [&](const QList<QJsonObject> &) { ++values; },
                                               [&](const std::exception_ptr &e) { errors << seftaErrorMessage(e); });
        // The failure reaches the error callback but does not end the stream: the next status
        // still starts a load.
        server.status(Feed::Subscribed);
        QTRY_COMPARE(errors, QStringList{"تعذر تحميل الرسائل"});
        // Before a first load a channel error tries again.
        server.failLoad = false;
        // The delay keeps the second load unfinished when the listener cancels. It would now
        // succeed, so a late delivery would show up in values.
        server.loadDelayMs = 100;
        server.status(Feed::TimedOut);
        QCOMPARE(server.loads, 2);
        // The listener leaves while that load runs: nothing more arrives.
        sub.cancel();
        // Waits longer than the load's 100 ms, so that the load has had time to finish before the
        // counts are checked.
        QTest::qWait(200);
        QCOMPARE(values, 0);
        QCOMPARE(errors.size(), 1);
        QVERIFY(server.feedClosed);
    }
};

QTEST_GUILESS_MAIN(TestSchoolChatService)
#include "test_school_chat_service.moc"
