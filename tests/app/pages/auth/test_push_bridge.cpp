// The push bridge against the local backend: a push request for the signed-in user reaches the bridge through the
// realtime feed and is shown as a system notification whose click hands the data map on; another user's push never
// arrives; logout stops the following; start-up failure is one log line; login and logout return within their limits.

#include "app_test_support.h"
#include "platform/preferences_store.h"
#include "services/push/sefta_push_bridge.h"
#include "test_backend.h"

#include <QDateTime>
#include <QtTest>

using namespace sefta::test;

namespace {

class RecordingNotifier : public SeftaPushNotifier
{
public:
    bool available = true;
    struct Shown
    {
        QString title;
        QString message;
        std::optional<QJsonObject> data;
    };
    QList<Shown> shown;
    bool isAvailable() const override { return available; }
    void show(const QString &title, const QString &message, const std::optional<QJsonObject> &data) override
    {
        shown.append({title, message, data});
    }
    void click(const std::optional<QJsonObject> &data) { emit clicked(data); }
};

void signInShared(const TestUser &user)
{
    apptest::initSharedClient();
    AuthSession s;
    s.accessToken = QString::fromLatin1(user.accessToken);
    s.tokenType = QStringLiteral("bearer");
    s.expiresIn = 3600;
    s.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    s.user = QJsonObject{{QStringLiteral("id"), user.uid}, {QStringLiteral("email"), user.email}};
    SeftaBackend::client().auth().setSession(s);
}

int sendPush(const QJsonObject &body)
{
    const Backend &b = Backend::shared();
    return request("POST", b.endpoint + QStringLiteral("/functions/v1/send-notification"),
                   {{"apikey", b.serviceKey}, {"Authorization", "Bearer " + b.serviceKey}, {"Content-Type", "application/json"}},
                   QJsonDocument(body).toJson(QJsonDocument::Compact))
        .status;
}

QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

} // namespace

class TestPushBridge : public QObject
{
    Q_OBJECT

private slots:
    void deliveriesOfTheSignedInUserOnly()
    {
        const QJsonObject school{{"role", "manager"}, {"schoolId", "push-school"}, {"schoolIds", QJsonArray{"push-school"}}};
        const TestUser a = createUser(QStringLiteral("push.a"), school);
        const TestUser b = createUser(QStringLiteral("push.b"), school);
        signInShared(a);

        auto notifier = std::make_unique<RecordingNotifier>();
        RecordingNotifier *shown = notifier.get();
        SeftaPushClient client(&SeftaBackend::client(), std::move(notifier));
        MemoryPreferencesStore markers;
        client.setMarkerStore(&markers);
        client.initialize(QStringLiteral("test-app"));
        QList<QJsonObject> taps;
        client.setTapListener([&](const QJsonObject &data) { taps.append(data); });
        QSignalSpy subscribed(&client, &SeftaPushClient::subscribed);
        client.login(a.uid);
        QVERIFY(subscribed.wait(10000));

        const QJsonObject dataA{{"type", "marks"}, {"eventId", "ev-a"}, {"subjectName", "رياضيات"}};
        QCOMPARE(sendPush({{"external_id", b.uid}, {"title", "لغيرك"}, {"message", "لا تصل"}, {"data", QJsonObject{{"type", "x"}}}}), 200);
        QCOMPARE(sendPush({{"external_id", a.uid}, {"title", "درجة جديدة"}, {"message", "رياضيات: 95"}, {"data", dataA}}), 200);
        QTRY_COMPARE_WITH_TIMEOUT(shown->shown.size(), 1, 10000);
        QCOMPARE(shown->shown.first().title, QStringLiteral("درجة جديدة"));
        QCOMPARE(shown->shown.first().message, QStringLiteral("رياضيات: 95"));
        QCOMPARE(*shown->shown.first().data, dataA);
        // Give the other user's delivery every chance to arrive.
        QTest::qWait(500);
        QCOMPARE(shown->shown.size(), 1);

        // A click hands a copy of the data on; one without data opens nothing; an empty map is still handed on.
        shown->click(shown->shown.first().data);
        shown->click(std::nullopt);
        shown->click(QJsonObject());
        QCOMPARE(taps.size(), 2);
        QCOMPARE(taps.at(0), dataA);
        QCOMPARE(taps.at(1), QJsonObject());

        // After logout nothing more is shown.
        QVERIFY(markers.value(SeftaPushClient::markerKey(a.uid)).has_value());   // the newest seen is kept
        client.logout();
        QCOMPARE(sendPush({{"external_id", a.uid}, {"title", "بعد الخروج"}, {"message", "m"}, {"data", QJsonObject{{"type", "y"}}}}), 200);
        QCOMPARE(sendPush({{"external_id", a.uid}, {"title", "والثانية"}, {"message", "m2"}, {"data", QJsonObject{{"type", "z"}}}}), 200);
        QTest::qWait(800);
        QCOMPARE(shown->shown.size(), 1);

        // The next start (a new client over the same preferences): what came while closed is shown, oldest first,
        // once; the data of each is there for a click.
        auto nextNotifier = std::make_unique<RecordingNotifier>();
        RecordingNotifier *nextShown = nextNotifier.get();
        SeftaPushClient next(&SeftaBackend::client(), std::move(nextNotifier));
        next.setMarkerStore(&markers);
        next.initialize(QStringLiteral("test-app"));
        next.login(a.uid);
        QTRY_COMPARE_WITH_TIMEOUT(nextShown->shown.size(), 2, 10000);
        QCOMPARE(nextShown->shown.at(0).title, QStringLiteral("بعد الخروج"));
        QCOMPARE(nextShown->shown.at(1).title, QStringLiteral("والثانية"));
        QCOMPARE(*nextShown->shown.at(1).data, (QJsonObject{{"type", "z"}}));
        QTest::qWait(500);
        QCOMPARE(nextShown->shown.size(), 2);
        // And the start after that has nothing to catch up on; another user's marker is their own.
        next.logout();
        auto thirdNotifier = std::make_unique<RecordingNotifier>();
        RecordingNotifier *thirdShown = thirdNotifier.get();
        SeftaPushClient third(&SeftaBackend::client(), std::move(thirdNotifier));
        third.setMarkerStore(&markers);
        third.initialize(QStringLiteral("test-app"));
        QSignalSpy thirdSubscribed(&third, &SeftaPushClient::subscribed);
        third.login(a.uid);
        QVERIFY(thirdSubscribed.wait(10000));
        QTest::qWait(800);
        QVERIFY(thirdShown->shown.isEmpty());
        QVERIFY(!markers.value(SeftaPushClient::markerKey(b.uid)).has_value());
        third.logout();
        apptest::signOutLocally();
    }

    void firstLoginReplaysNoHistory()
    {
        // A user's first login on this computer shows nothing of what came before it.
        const QJsonObject school{{"role", "manager"}, {"schoolId", "push-school"}, {"schoolIds", QJsonArray{"push-school"}}};
        const TestUser c = createUser(QStringLiteral("push.c"), school);
        signInShared(c);
        QCOMPARE(sendPush({{"external_id", c.uid}, {"title", "قديم"}, {"message", "m"}, {"data", QJsonObject{{"type", "q"}}}}), 200);
        auto notifier = std::make_unique<RecordingNotifier>();
        RecordingNotifier *shown = notifier.get();
        SeftaPushClient client(&SeftaBackend::client(), std::move(notifier));
        MemoryPreferencesStore markers;
        client.setMarkerStore(&markers);
        client.initialize(QStringLiteral("test-app"));
        QSignalSpy subscribed(&client, &SeftaPushClient::subscribed);
        client.login(c.uid);
        QVERIFY(subscribed.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(markers.value(SeftaPushClient::markerKey(c.uid)).has_value(), 10000);
        QVERIFY(shown->shown.isEmpty());
        client.logout();
        apptest::signOutLocally();
    }

    void startupWithoutNotificationsIsOneLogLine()
    {
        apptest::initSharedClient();
        auto notifier = std::make_unique<RecordingNotifier>();
        notifier->available = false;
        SeftaPushBridge::setClient(std::make_unique<SeftaPushClient>(&SeftaBackend::client(), std::move(notifier)));
        g_log.clear();
        QtMessageHandler previous = qInstallMessageHandler(captureLog);
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await SeftaPushBridge::startAfterFirstFrame([](const QJsonObject &) {},
                                                           []() { return QStringLiteral("someone"); });
            done = true;
        };
        run();
        QTRY_VERIFY(done);
        qInstallMessageHandler(previous);
        QCOMPARE(g_log.size(), 1);
        QVERIFY(g_log.first().startsWith(SeftaPushBridge::startupSkippedPrefix));
        QVERIFY(!SeftaPushBridge::client().isInitialized());

        // Login and logout on a client that could not start never fail their callers and return at once.
        g_log.clear();
        previous = qInstallMessageHandler(captureLog);
        QElapsedTimer timer;
        timer.start();
        apptest::await(SeftaPushBridge::loginGuarded(QStringLiteral("someone")));
        apptest::await(SeftaPushBridge::logoutGuarded());
        qInstallMessageHandler(previous);
        QVERIFY(timer.elapsed() < SeftaPushBridge::logoutLimitMs);
        QVERIFY(g_log.contains(SeftaPushBridge::loginDeferredText));
        SeftaPushBridge::setClient(nullptr);
    }
};

QTEST_MAIN(TestPushBridge)
#include "test_push_bridge.moc"
