// The school-file client: its requests as the local school-file service sees them, the service's refusals as the
// client reports them, and the replies no real service should give (a canned HTTP server on the loopback address).
#include "sefta_test_users.h"
#include "app_test_support.h"
#include "pdf_test_support.h"

#include "services/backend/backend_client.h"
#include "services/backend/sefta_config.h"
#include "services/pdf/cloudflare_school_files.h"
#include "core/sefta_error.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace sefta::test;
using PdfTestSupport::failureOf;

namespace {

// Answers every request with one fixed reply and keeps the raw requests it got.
class CannedServer : public QTcpServer
{
public:
    // Read when a request completes, so a test can change it between two calls to the same server.
    // The value 204 also drops the body and its length from the answer.
    int status = 200;
    QByteArray body;
    QList<QByteArray> requests;
    bool trickle = false;   // answer one byte of the status line every 50 ms, never finishing

    // The server runs on the event loop of the thread that creates it, so it answers while the
    // test waits for its call, not before. A request is collected per connection, stored in
    // requests once complete, and then answered from the fields above.
    CannedServer()
    {
        // No port is given, so the system picks a free one. address() has a usable port from this
        // point on.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Several connections may be waiting when the signal arrives, so the loop takes them
            // until none is left.
            while (QTcpSocket *s = nextPendingConnection()) {
                // One buffer per connection, shared by the two handlers below and freed when the
                // socket disconnects.
                auto *buffer = new QByteArray;
                // TCP may deliver a request in pieces, so this handler can run several times for
                // one request. It returns early until the buffer holds the whole of it.
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    // The blank line ends the headers. Without it the length of the body is not
                    // yet known.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // A request without a Content-Length header, such as a GET, keeps 0 and is
                    // complete at the blank line.
                    qsizetype length = 0;
                    // Splitting at the line feed leaves a carriage return on the lines, which
                    // trimmed() removes before the number is read. The header name with its colon
                    // is 15 characters long, hence mid(15).
                    for (const QByteArray &line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // The 4 is the length of the blank-line marker. With the marker at index 100
                    // and a body of 20 bytes, the request is complete at 124 bytes.
                    if (buffer->size() < end + 4 + length)
                        return;
                    // Stored before the answer is written, so a test whose call has returned
                    // already finds its request here.
                    requests.append(*buffer);
                    // Bytes that arrive later on this connection start a new request.
                    buffer->clear();
                    if (trickle) {
                        // The timer is a child of the socket, so it stops when the socket is
                        // deleted. Since data keeps arriving every 50 ms, a limit on silence alone
                        // would not end the exchange.
                        auto *timer = new QTimer(s);
                        connect(timer, &QTimer::timeout, s, [s] { s->write("H"); });
                        timer->start(50);
                        return;
                    }
                    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n";
                    // HTTP allows no body in a 204 answer, so neither the length nor the body is
                    // sent.
                    if (status != 204)
                        answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
                    // The connection ends after one answer, so the next request has to open a new
                    // one.
                    answer += "Connection: close\r\n\r\n";
                    if (status != 204)
                        answer += body;
                    s->write(answer);
                    // Qt writes out the pending bytes before it closes the socket, so the answer
                    // is not cut short.
                    s->disconnectFromHost();
                });
                // The socket is still emitting its signal here, so it is deleted later instead of
                // at once.
                connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
            }
        });
    }
    // A plain HTTP loopback address, which the client accepts when the last field of its
    // Connection is true.
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};


// Builds a reply in memory, so that resultOf can be tested without a server or a connection.
HttpResult reply(int status, const QByteArray &body)
{
    HttpResult r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace

// The client's connection and the signed-in user are shared by the whole process, so init() sets
// both again before every test function and data row. A test may therefore change either one
// without putting it back. Calls made through the shared transport are recorded in sent by an
// observer.
class TestCloudflareSchoolFiles : public QObject
{
    Q_OBJECT

    QString school;
    // The manager belongs to school, the teacher to a school named school plus "_other". The
    // service should therefore accept uploads for school from the first and refuse them from the
    // second.
    LocalUser manager, teacherElsewhere;
    // Filled by the observer set in initTestCase() and emptied before each test, so its size
    // counts the calls of the current test.
    QList<HttpCall> sent;

    // An empty base selects the shared local backend, so this helper cannot set up an empty
    // address. The final true lets the client use plain HTTP on the loopback address.
    void useLocalService(const QString &base = {})
    {
        SeftaBackendClient &client = SeftaBackend::client();
        CloudflareSchoolFiles::setConnection(CloudflareSchoolFiles::Connection{
            base.isEmpty() ? Backend::shared().endpoint : base, &client.transport(), &client, true});
    }
    // Later requests carry this user's token in the Authorization header.
    void signInAs(const LocalUser &u) { apptest::signIn(apptest::DbUser{u.uid, u.email, u.token}); }

private slots:
    // The shared client is set up first, because the users, the connection and the observer depend
    // on the local backend or the client.
    void initTestCase()
    {
        apptest::initSharedClient();
        // The suffix keeps this run's school apart from those of other runs on the same backend.
        school = QStringLiteral("cfA_") + uniqueSuffix();
        manager = makeLocalUser(QStringLiteral("cf.manager"), profileOf(QStringLiteral("manager"), {school}));
        teacherElsewhere = makeLocalUser(QStringLiteral("cf.teacherB"), profileOf(QStringLiteral("teacher"), {school + QStringLiteral("_other")}));
        SeftaBackend::client().transport().setObserver([this](const HttpCall &c) { sent.append(c); });
    }
    // Runs before each data row as well, so the rows start with an empty call list, the manager
    // signed in and the local service connected.
    void init()
    {
        sent.clear();
        signInAs(manager);
        useLocalService();
    }
    // The observer captures this object, so it is removed before the object goes. The connection
    // is dropped too, as it holds pointers to the transport and the client.
    void cleanupTestCase()
    {
        SeftaBackend::client().transport().setObserver({});
        CloudflareSchoolFiles::setConnection(std::nullopt);
    }

    void uploadReadAndSignRoundTrip()
    {
        // The name holds Arabic letters, spaces, an ampersand and an upper-case extension. Left
        // unencoded, the ampersand would end the name parameter early in the query.
        const QByteArray pdf = QByteArray("%PDF-1.7\n") + QByteArray(2048, 'x') + "\n%%EOF\n";
        const QString name = QStringLiteral("خطة الأسبوع & ملاحظات.PDF");
        const QJsonObject uploaded = apptest::await(CloudflareSchoolFiles::upload(pdf, QStringLiteral("plan"), name, school));
        const QString key = uploaded.value(QStringLiteral("key")).toString();
        QVERIFY(!key.isEmpty());
        QCOMPARE(uploaded.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(uploaded.value(QStringLiteral("schoolId")).toString(), school);
        QCOMPARE(uploaded.value(QStringLiteral("kind")).toString(), QStringLiteral("plan"));

        // One upload is one request: nothing is sent ahead of it or after it.
        QCOMPARE(sent.size(), 1);
        // This reference into the list may not outlive the next append, so the upload is checked
        // in full before read() sends another call.
        const HttpCall &put = sent.first();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.url.path(), QStringLiteral("/upload"));
        // The three query values in their order, each URL-encoded.
        QCOMPARE(put.url.query(QUrl::FullyEncoded),
                 QStringLiteral("name=%1&schoolId=%2&kind=plan").arg(QString::fromLatin1(QUrl::toPercentEncoding(name)), school));
        // Compares names without regard to case, as HTTP does. A missing header gives an empty
        // value, which fails the comparisons below.
        auto header = [](const HttpCall &c, const QByteArray &n) {
            for (const auto &h : c.headers)
                if (h.first.compare(n, Qt::CaseInsensitive) == 0)
                    return h.second;
            return QByteArray();
        };
        QCOMPARE(header(put, "Content-Type"), QByteArray("application/pdf"));   // upper-case .PDF still counts
        QCOMPARE(header(put, "Authorization"), QByteArray("Bearer ") + manager.token);
        // The file is the whole body, with no form wrapping around it.
        QCOMPARE(put.body, pdf);

        QCOMPARE(apptest::await(CloudflareSchoolFiles::read(key)), pdf);
        QCOMPARE(sent.last().method, QByteArray("GET"));
        QCOMPARE(sent.last().url.path(), QStringLiteral("/file"));

        const QString link = apptest::await(CloudflareSchoolFiles::signedUrl(key));
        QCOMPARE(sent.last().method, QByteArray("POST"));
        QCOMPARE(header(sent.last(), "Content-Type"), QByteArray("application/json"));
        // The key travels in a JSON body here, and the object may hold nothing else.
        QCOMPARE(QJsonDocument::fromJson(sent.last().body).object(), (QJsonObject{{QStringLiteral("key"), key}}));
        // The link opens without any credentials.
        const HttpReply opened = request("GET", link);
        QCOMPARE(opened.status, 200);
        QCOMPARE(opened.body, pdf);
    }

    void otherFilesAreOctetStreams()
    {
        const QJsonObject uploaded =
            apptest::await(CloudflareSchoolFiles::upload(QByteArray("plain bytes"), QStringLiteral("lesson"), QStringLiteral("notes.txt"), school));
        QVERIFY(!uploaded.value(QStringLiteral("key")).toString().isEmpty());
        bool found = false;
        // found stays false when the header is missing and when it has another value, so the one
        // check below covers both.
        for (const auto &h : sent.last().headers)
            if (h.first == "Content-Type")
                found = h.second == "application/octet-stream";
        QVERIFY(found);
    }

    // The local backend tells the program where its school-file service is.
    void localBackendNamesTheService()
    {
        // Starts from a default configuration and applies the file the backend wrote to its data
        // directory, the address in it being the one the backend listens on.
        SeftaConfig config;
        config.applyFile(Backend::shared().dataDir + QStringLiteral("/client.json"));
        QCOMPARE(config.schoolFilesEndpoint, Backend::shared().endpoint);
    }

    // The path part of the base address is replaced by the request path.
    void basePathIsReplaced()
    {
        // With this base the request goes to /upload, not to /some/base/path/upload.
        useLocalService(Backend::shared().endpoint + QStringLiteral("/some/base/path/"));
        const QJsonObject uploaded = apptest::await(CloudflareSchoolFiles::upload(QByteArray("x"), QStringLiteral("lesson"), QStringLiteral("a.bin"), school));
        QVERIFY(!uploaded.value(QStringLiteral("key")).toString().isEmpty());
        QCOMPARE(sent.last().url.path(), QStringLiteral("/upload"));
    }

    // Covers both ends of the allowed range. The limit is 25 * 1024 * 1024 = 26214400 bytes, and
    // that size itself is still accepted.
    void sizeLimits_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("sent");
        QTest::newRow("empty") << qint64(0) << false;
        QTest::newRow("one byte over 25 MiB") << CloudflareSchoolFiles::maxUploadBytes + 1 << false;
        QTest::newRow("exactly 25 MiB") << CloudflareSchoolFiles::maxUploadBytes << true;
    }
    void sizeLimits()
    {
        QFETCH(qint64, size);
        // This local hides the member of the same name, which is why the call list is reached
        // through this->sent below.
        QFETCH(bool, sent);
        // failureOf() gives the error's message, or an empty string when the call succeeds.
        const QString failure =
            failureOf(CloudflareSchoolFiles::upload(QByteArray(size, 'b'), QStringLiteral("lesson"), QStringLiteral("big.bin"), school));
        // A refused size must not cause a request at all, so the count is 0 for those rows.
        QCOMPARE(this->sent.size(), sent ? 1 : 0);
        QCOMPARE(failure, sent ? QString() : CloudflareSchoolFiles::sizeMessage);
    }

    // The steps depend on who is signed in: first the wrong teacher, then nobody, then the manager
    // for the missing key.
    void refusalsOfTheService()
    {
        // Another school's staff may not upload for this school: the service's own error text.
        signInAs(teacherElsewhere);
        QCOMPARE(failureOf(CloudflareSchoolFiles::upload(QByteArray("x"), QStringLiteral("lesson"), QStringLiteral("a.bin"), school)),
                 QStringLiteral("لا تملك صلاحية رفع ملفات لهذه المدرسة"));
        // Signed out: "Bearer " with nothing after it, refused.
        apptest::signOutLocally();
        QCOMPARE(CloudflareSchoolFiles::headers().first().second, QByteArray("Bearer "));
        QCOMPARE(failureOf(CloudflareSchoolFiles::upload(QByteArray("x"), QStringLiteral("lesson"), QStringLiteral("a.bin"), school)),
                 QStringLiteral("يجب تسجيل الدخول لاستخدام خدمة الملفات"));
        // headers() shows what the client builds. This loop checks what the last request really
        // carried.
        bool bare = false;
        for (const auto &h : sent.last().headers)
            if (h.first == "Authorization")
                bare = h.second == "Bearer ";
        QVERIFY(bare);
        // A key that does not exist: the read message with the status.
        signInAs(manager);
        // The two calls report the same missing key differently: read() builds its message from
        // the status, while signedUrl() passes on the service's own text.
        QCOMPARE(failureOf(CloudflareSchoolFiles::read(QStringLiteral("no-such-key"))), CloudflareSchoolFiles::readFailedMessage(404));
        QCOMPARE(failureOf(CloudflareSchoolFiles::signedUrl(QStringLiteral("no-such-key"))), QStringLiteral("الملف غير موجود"));
    }

    // The test switch is on for these rows, so the first one shows that it does not open plain
    // HTTP to other hosts.
    void unencryptedOrMissingAddressIsNotConfigured_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://files.example.org");
        QTest::newRow("ftp") << QStringLiteral("ftp://files.example.org");
        QTest::newRow("empty") << QString();
    }
    void unencryptedOrMissingAddressIsNotConfigured()
    {
        QFETCH(QString, base);
        SeftaBackendClient &client = SeftaBackend::client();
        // Set directly, because useLocalService() would replace the empty address with the
        // backend's.
        CloudflareSchoolFiles::setConnection(CloudflareSchoolFiles::Connection{base, &client.transport(), &client, true});
        QVERIFY(!CloudflareSchoolFiles::configured());
        const QString notConfigured = CloudflareSchoolFiles::notConfiguredMessage;
        QCOMPARE(failureOf(CloudflareSchoolFiles::upload(QByteArray("x"), QStringLiteral("lesson"), QStringLiteral("a"), school)), notConfigured);
        QCOMPARE(failureOf(CloudflareSchoolFiles::read(QStringLiteral("k"))), notConfigured);
        QCOMPARE(failureOf(CloudflareSchoolFiles::signedUrl(QStringLiteral("k"))), notConfigured);
        // A bad size is reported first.
        QCOMPARE(failureOf(CloudflareSchoolFiles::upload(QByteArray(), QStringLiteral("lesson"), QStringLiteral("a"), school)),
                 CloudflareSchoolFiles::sizeMessage);
        // None of the four calls above may have reached the network.
        QCOMPARE(sent.size(), 0);
    }

    // Without the test switch, even the loopback address must be HTTPS.
    void loopbackHttpNeedsTheTestSwitch()
    {
        SeftaBackendClient &client = SeftaBackend::client();
        // The same address works in the other tests; here the final false alone makes it unusable.
        CloudflareSchoolFiles::setConnection(CloudflareSchoolFiles::Connection{Backend::shared().endpoint, &client.transport(), &client, false});
        QVERIFY(!CloudflareSchoolFiles::configured());
        CloudflareSchoolFiles::setConnection(CloudflareSchoolFiles::Connection{QStringLiteral("https://files.example.org"), &client.transport(), &client, false});
        QVERIFY(CloudflareSchoolFiles::configured());
        // An HTTPS address needs no switch. This builds an address without sending anything.
        QCOMPARE(CloudflareSchoolFiles::uri(QStringLiteral("/sign")).toString(), QStringLiteral("https://files.example.org/sign"));
    }

    // The failure column holds the expected message. A success that is valid JSON but not an
    // object is still a failure, and an error without an "error" text falls back to the general
    // message.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");   // empty: success
        QTest::newRow("object") << 201 << QByteArray(R"({"key":"k1"})") << QString();
        QTest::newRow("success but a list") << 200 << QByteArray("[1,2]") << CloudflareSchoolFiles::requestFailedMessage;
        QTest::newRow("error with text") << 403 << QByteArray(R"({"error":"ممنوع"})") << QStringLiteral("ممنوع");
        QTest::newRow("error without text") << 500 << QByteArray(R"({"message":"x"})") << CloudflareSchoolFiles::requestFailedMessage;
        QTest::newRow("error as a list") << 400 << QByteArray(R"(["error"])") << CloudflareSchoolFiles::requestFailedMessage;
    }
    // Feeds resultOf() directly. A success leaves got empty, which matches the empty failure of
    // its row.
    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QString got;
        try {
            // In the failure rows resultOf() throws before the comparison is made. If it returned
            // instead, the missing "k1" would fail the test.
            QCOMPARE(CloudflareSchoolFiles::resultOf(reply(status, body)).value(QStringLiteral("key")).toString(), QStringLiteral("k1"));
        } catch (const SeftaError &e) {
            got = e.message();
        }
        QCOMPARE(got, failure);
    }
    // The body is parsed before the status decides anything, so a 500 with an HTML page gives a
    // format error and not the general request message.
    void notJsonFailsWhateverTheStatus()
    {
        for (int status : {200, 500}) {
            try {
                CloudflareSchoolFiles::resultOf(reply(status, "<html>oops</html>"));
                QFAIL("accepted a body that is not JSON");
            } catch (const SeftaError &e) {
                QVERIFY(e.isFormat());
            }
        }
    }

    // The time limit covers the whole exchange: a reply that keeps trickling in still ends at the limit.
    void timeLimitCoversTheWholeReply()
    {
        CannedServer server;
        server.trickle = true;
        // The connection keeps a pointer to this local transport after the test returns. init() or
        // cleanupTestCase() replaces it before another call is made.
        BackendTransport transport(QString{});
        CloudflareSchoolFiles::Connection c{server.address(), &transport, nullptr, true};
        // At one byte every 50 ms, about eight bytes arrive within the 400 ms.
        c.readTimeoutMs = 400;
        CloudflareSchoolFiles::setConnection(c);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(failureOf(CloudflareSchoolFiles::read(QStringLiteral("k"))), CloudflareSchoolFiles::timeoutMessage);
        // The upper bound leaves room for a slow machine. The lower bound shows that the call
        // really waited and was not refused at once, with 50 ms of slack for timer precision.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(timer.elapsed() >= 350);
    }

    void readNeedsExactly200AndLinksNeedAnAddress()
    {
        CannedServer server;
        BackendTransport transport(QString{});
        // No client is given, so there is no session to take a token from.
        CloudflareSchoolFiles::setConnection(CloudflareSchoolFiles::Connection{server.address(), &transport, nullptr, true});
        // 204 lies in the success range, yet read() must refuse it, since it brings no file.
        server.status = 204;
        QCOMPARE(failureOf(CloudflareSchoolFiles::read(QStringLiteral("k"))), CloudflareSchoolFiles::readFailedMessage(204));
        QVERIFY(server.requests.last().startsWith("GET /file?key=k HTTP/1.1"));
        // The line ends right after the space, so the token is empty but the header is still sent.
        QVERIFY(server.requests.last().contains("Authorization: Bearer \r\n"));

        server.status = 200;
        // All of these arrive with status 200: no address, null, an empty string, a number, and a
        // scheme that is not a web address. None may be handed out as a link.
        for (const QByteArray &body : {QByteArray("{}"), QByteArray(R"({"url":null})"), QByteArray(R"({"url":""})"),
                                       QByteArray(R"({"url":42})"), QByteArray(R"x({"url":"javascript:alert(1)"})x")}) {
            server.body = body;
            QCOMPARE(failureOf(CloudflareSchoolFiles::signedUrl(QStringLiteral("k"))), CloudflareSchoolFiles::noAddressMessage);
        }
        server.body = R"({"url":"https://files.example.org/d?t=1"})";
        // A usable address comes back unchanged, its query included.
        QCOMPARE(apptest::await(CloudflareSchoolFiles::signedUrl(QStringLiteral("k"))), QStringLiteral("https://files.example.org/d?t=1"));
    }
};

// The moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestCloudflareSchoolFiles)
#include "test_cloudflare_school_files.moc"
