// Bounded fuzz runs against the shared test backend, as anybody who can reach the port: random HTTP
// requests over every route (random methods, paths, PostgREST filters, headers, keys and bodies),
// mutated and random bytes on raw sockets, and random channel messages on realtime websockets. Each
// run lasts SEFTA_FUZZ_SECONDS (default 4) and must see no server error (no 5xx answer) and leave the
// server answering. The seed is printed; SEFTA_FUZZ_SEED replays a run.

#include "../realtime/rt_client.h"
#include "test_backend.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

using namespace sefta::test;

namespace {

// Reads the run length from the environment for the three loops. An unset, non-numeric, zero or
// negative value gives 4.
int fuzzSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariable("SEFTA_FUZZ_SECONDS").toInt(&ok);
    return ok && s > 0 ? s : 4;
}

// Zero is a valid seed here, because `ok` decides and not the value. Unset, negative or too large
// input falls back to a random seed. The three runs call this separately, so with the variable set
// they share one seed, and without it they draw one apiece. A seed fixes the order of the draws
// but not how many are made, since the loops end by the clock.
quint32 fuzzSeed()
{
    bool ok = false;
    const quint32 s = qEnvironmentVariable("SEFTA_FUZZ_SEED").toUInt(&ok);
    return ok ? s : QRandomGenerator::system()->generate();
}

// Builds random input from one seeded generator. Its draws go through below(), so an added,
// removed or reordered draw changes what an old seed produces from that point on.
class Gen {
public:
    explicit Gen(quint32 seed) : m_rng(seed) {}
    // Gives 0 to n - 1. For n of zero or less it gives 0 without drawing, so callers need no check
    // for an empty range.
    int below(int n) { return n <= 0 ? 0 : int(m_rng.bounded(quint32(n))); }
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty, since below(0) would still index element 0. The result refers
    // into the list: when a caller passes a temporary list, it has to copy or use the value within
    // the same statement.
    template <typename T> const T &pick(const QList<T> &list) { return list.at(below(int(list.size()))); }

    QByteArray bytes(int max)
    {
        // The length runs from 0 to max inclusive, hence the + 1. The array starts uninitialized
        // because the loop fills it completely.
        QByteArray b(below(max + 1), Qt::Uninitialized);
        for (char &c : b)
            c = char(below(256));
        return b;
    }

    QByteArray word()
    {
        // Entries such as "%00" and "%0d%0a" are plain text. No entry holds a real line break, so
        // a word placed in a request header cannot end that header line early.
        static const QList<QByteArray> words = {"a", "x", "users", "students", "schools", "superAdmin", "null", "true", "1", "-1",
                                                "99999999999999999999", "0.5", "'", "\"", "%", "*", "\\", "%00", "%ff", "..", "/",
                                                "(", ")", ",", "سفتا", "1e309", "NaN", "{}", "[]", "2024-01-01", "\t", "%0d%0a"};
        QByteArray w = pick(words);
        if (chance(20))
            w += QByteArray::number(below(1000));
        // This replaces the word, including a number added above. The run is 0 to 4999 characters
        // long, so the result can also be empty.
        if (chance(5))
            w = QByteArray(below(5000), 'w');
        return w;
    }

    QJsonValue json(int depth = 0)
    {
        // Depth bounds the recursion: beyond depth 3 the draw is 0 to 3, which leaves just the
        // scalar cases. Containers therefore nest at most four deep (depths 0 to 3). Above that
        // limit an array has one chance in seven and an object two, as 5 and 6 both reach the
        // default.
        switch (below(depth > 3 ? 4 : 7)) {
        case 0: return QJsonValue();
        case 1: return chance(50);
        case 2: return double(below(2000000)) - 1000000;
        case 3: return QString::fromUtf8(word());
        case 4: {
            QJsonArray a;
            for (int i = below(4); i > 0; --i)
                a.append(json(depth + 1));
            return a;
        }
        default: {
            static const QList<QString> keys = {"p_identifier", "p_password", "email", "password", "role", "schoolId", "schoolIds",
                                                "data", "path", "collection_path", "document_id", "title", "message", "external_ids",
                                                "broadcast", "refresh_token", "name", "key", "studentId", "username", "newPassword"};
            QJsonObject o;
            // Up to four inserts. A repeated key replaces the earlier value, so the object can end
            // up with fewer members.
            for (int i = below(5); i > 0; --i)
                o.insert(chance(80) ? pick(keys) : QString::fromUtf8(word()), json(depth + 1));
            return o;
        }
        }
    }

    QByteArray filter()
    {
        static const QList<QByteArray> cols = {"path", "collection_path", "document_id", "data", "data->>role", "data->a->>b",
                                               "created_at", "updated_at", "nope", "data->>", "data->0"};
        static const QList<QByteArray> ops = {"eq", "neq", "lt", "gt", "lte", "gte", "like", "ilike", "match", "imatch", "in",
                                              "is", "isdistinct", "cs", "cd", "not.eq", "fts", "zz"};
        // The operator is drawn before the value because it decides the value's shape.
        const QByteArray op = pick(ops);
        // "in" gets a list such as (users,1), while "cs" and "cd" get an object text. The word
        // goes in unquoted, so {"a":true} is valid JSON and {"a":users} is not; both kinds are
        // wanted.
        QByteArray value = op == "in" ? "(" + word() + "," + word() + ")" : op == "cs" || op == "cd" ? "{\"a\":" + word() + "}" : word();
        // Column and value are percent-encoded, the operator is not: data->>role with eq and true
        // becomes data-%3E%3Erole=eq.true. An equals sign inside a value turns into %3D, so the
        // separator is the one "=" in the result, which query() relies on.
        return QUrl::toPercentEncoding(QString::fromUtf8(pick(cols))) + "=" + op + "." + QUrl::toPercentEncoding(QString::fromUtf8(value));
    }

    QByteArray query()
    {
        QList<QByteArray> parts;
        for (int i = below(5); i > 0; --i) {
            // Draws 6 and 7 both fall to the default, so a quarter of the parts are plain filters.
            switch (below(8)) {
            case 0: parts << "select=" + QUrl::toPercentEncoding(QString::fromUtf8(pick(QList<QByteArray>{"*", "path,data", "data->>x", "a:path", "count()", "(", word()})));
                break;
            case 1: parts << "order=" + pick(QList<QByteArray>{"path", "path.desc.nullslast", "data->>a.asc", "x.y.z", word()}); break;
            // Shifted by 5 so that negative limits occur too: the range is -5 to 2994.
            case 2: parts << "limit=" + QByteArray::number(below(3000) - 5); break;
            case 3: parts << "offset=" + QByteArray::number(below(100000) - 5); break;
            // Inside or=(...) a condition is written with dots, so path=eq.x has to become
            // path.eq.x.
            case 4: parts << "or=(" + filter().replace('=', '.') + "," + filter().replace('=', '.') + ")"; break;
            case 5: parts << "grant_type=" + pick(QList<QByteArray>{"password", "refresh_token", "x"}); break;
            default: parts << filter(); break;
            }
        }
        return parts.join('&');
    }

    QByteArray path()
    {
        static const QList<QByteArray> paths = {
            "/rest/v1/sefta_documents", "/rest/v1/rpc/sefta_find_login_v1", "/rest/v1/rpc/sefta_claim_legacy_account_v1",
            "/rest/v1/rpc/sefta_sync_my_profile_v1", "/rest/v1/rpc/sefta_merge_document_v1", "/rest/v1/rpc/pg_sleep",
            "/rest/v1/other", "/rest/v1/", "/auth/v1/token", "/auth/v1/user", "/auth/v1/signup", "/auth/v1/logout",
            "/auth/v1/settings", "/auth/v1/admin/users", "/auth/v1/admin/users/00000000-0000-0000-0000-000000000000",
            "/storage/v1/bucket", "/storage/v1/object/school-notice-images/x/y.png", "/storage/v1/object/public/sefta-updates/a",
            "/storage/v1/object/sign/school-pdf-templates-v1/a/b.pdf", "/storage/v1/object/list/sefta-updates",
            "/functions/v1/send-notification", "/functions/v1/create-account", "/functions/v1/change-account-password",
            "/functions/v1/create-student-account", "/functions/v1/nope", "/media/v1/upload", "/media/v1/delete",
            "/media/v1/object/00000000000000000000000000000000.png", "/upload", "/file", "/sign", "/files/v1/download",
            "/health", "/realtime/v1/websocket", "/", "*"};
        QByteArray p = pick(paths);
        // Encoding turns a "/" in the word into %2F, so it stays within one segment, while ".."
        // passes unchanged because dots are not encoded.
        if (chance(15))
            p += "/" + QUrl::toPercentEncoding(QString::fromUtf8(word()));
        return p;
    }

private:
    QRandomGenerator m_rng;
};

struct Answer {
    int status = 0;   // 0: no answer (closed or timed out)
};

// One request on its own connection; reads the status line of the answer.
Answer send(const QByteArray &raw, int waitMs)
{
    // The socket is plain TCP, so the shared backend's endpoint must be unencrypted and name its
    // port.
    const QUrl url(Backend::shared().endpoint);
    QTcpSocket s;
    s.connectToHost(url.host(), quint16(url.port()));
    Answer a;
    if (!s.waitForConnected(3000))
        return a;
    s.write(raw);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // Stops at the first line end, since the status line is enough, or when time runs out or the
    // peer closes. The short waits also push out the written request, as no event loop runs here.
    while (t.elapsed() < waitMs && !got.contains("\r\n") && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(20);
        got += s.readAll();
    }
    // Picks up bytes that arrived just before the connection closed or the loop ended.
    got += s.readAll();
    // The prefix is 9 characters long, so the code sits at 9 to 11: "HTTP/1.1 404 Not Found" gives
    // 404. Other input leaves 0, which the runs do not count as a server error.
    if (got.startsWith("HTTP/1.1 "))
        a.status = got.mid(9, 3).toInt();
    s.abort();
    return a;
}

bool healthy()
{
    return request("GET", Backend::shared().endpoint + QStringLiteral("/health")).status == 200;
}

} // namespace

// Three independent time-limited runs share the token made in initTestCase. The HTTP and raw
// socket runs collect 5xx answers and fail after their loop, so one run can report several; each
// of the three ends by checking that the server still answers.
class FuzzTest : public QObject {
    Q_OBJECT

    QByteArray m_userToken;

private slots:
    void initTestCase()
    {
        // A signed-in user of the least-entitled kind, for requests that reach the rules.
        m_userToken = createUser(QStringLiteral("fuzz"), {{QStringLiteral("role"), QStringLiteral("student")},
                                                          {QStringLiteral("schoolId"), QStringLiteral("fuzz_school")}}).accessToken;
        QVERIFY(!m_userToken.isEmpty());
    }

    void httpRequests()
    {
        const quint32 seed = fuzzSeed();
        qInfo("http fuzz seed %u", seed);
        Gen g(seed);
        const Backend &b = Backend::shared();
        QElapsedTimer t;
        t.start();
        int sent = 0;
        QStringList errors;
        while (t.elapsed() < fuzzSeconds() * 1000) {
            const QByteArray method = g.pick(QList<QByteArray>{"GET", "POST", "PATCH", "PUT", "DELETE", "HEAD", "OPTIONS", "TRACE", "BREW"});
            const QByteArray path = g.path();
            const QByteArray query = g.chance(70) ? g.query() : QByteArray();
            QByteArray head = method + ' ' + path + (query.isEmpty() ? QByteArray() : "?" + query) + " HTTP/1.1\r\nHost: fuzz\r\n";
            // Five equally likely credential sets: none, the key alone, key and user token, a key
            // with its last two characters replaced, and a bearer value without a key.
            switch (g.below(5)) {
            case 0: break;
            case 1: head += "apikey: " + b.anonKey + "\r\n"; break;
            case 2: head += "apikey: " + b.anonKey + "\r\nAuthorization: Bearer " + m_userToken + "\r\n"; break;
            case 3: head += "apikey: " + b.anonKey.left(b.anonKey.size() - 2) + "xx\r\n"; break;
            default: head += "Authorization: Bearer " + (g.chance(50) ? m_userToken : g.word()) + "\r\n"; break;
            }
            if (g.chance(30))
                head += "Prefer: " + g.pick(QList<QByteArray>{"return=representation", "count=exact", "resolution=merge-duplicates",
                                                              "return=minimal", "tx=rollback", g.word()}) + "\r\n";
            // The bounds are drawn separately, from -5 to 44 and -5 to 94, so reversed and
            // negative ranges such as 40-3 occur.
            if (g.chance(20))
                head += "Range: " + QByteArray::number(g.below(50) - 5) + "-" + QByteArray::number(g.below(100) - 5) + "\r\n";
            if (g.chance(10))
                head += "Accept: " + g.pick(QList<QByteArray>{"application/vnd.pgrst.object+json", "text/csv", "*/*", g.word()}) + "\r\n";
            QByteArray body;
            // toObject() turns a non-object value into {}, so many bodies are empty objects. Of
            // the bodies sent, three quarters are objects, and the rest split evenly between
            // two-element arrays and raw bytes.
            if (method != "GET" && method != "HEAD" && g.chance(80))
                body = g.chance(75) ? QJsonDocument(g.json().toObject()).toJson(QJsonDocument::Compact)
                                    : g.chance(50) ? QJsonDocument(QJsonArray{g.json(), g.json()}).toJson(QJsonDocument::Compact) : g.bytes(400);
            head += "Content-Type: " + g.pick(QList<QByteArray>{"application/json", "image/png", "multipart/form-data; boundary=x", "text/plain", g.word()}) + "\r\n";
            // The length matches the body, so framing stays correct and requests can get past it
            // to the routes. Broken framing is left to rawSockets().
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            const Answer a = send(head + body, 5000);
            ++sent;
            if (a.status >= 500)
                errors << QStringLiteral("%1 %2 %3").arg(a.status).arg(QString::fromLatin1(method), QString::fromUtf8(path + "?" + query));
        }
        qInfo("http fuzz: %d requests", sent);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.mid(0, 10).join(QLatin1Char('\n'))));
        QVERIFY(healthy());
    }

    void rawSockets()
    {
        const quint32 seed = fuzzSeed();
        qInfo("raw socket fuzz seed %u", seed);
        Gen g(seed);
        // A complete, well-formed request, so that small mutations still get some way into
        // parsing.
        const QByteArray base = "POST /rest/v1/sefta_documents?select=path HTTP/1.1\r\nHost: fuzz\r\napikey: " + Backend::shared().anonKey
            + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        QElapsedTimer t;
        t.start();
        int sent = 0;
        QStringList errors;
        while (t.elapsed() < fuzzSeconds() * 1000) {
            QByteArray raw = base;
            switch (g.below(4)) {
            case 0: raw = g.bytes(600); break;
            case 1:
                for (int i = g.below(8) + 1; i > 0; --i)
                    raw[g.below(int(raw.size()))] = char(g.below(256));
                break;
            case 2:
                // One to four insertions, placed before an existing byte. The size is read again
                // each time because the request grows.
                for (int i = g.below(4) + 1; i > 0; --i)
                    raw.insert(g.below(int(raw.size())), g.pick(QList<QByteArray>{"\r\n", "\n", "\r", ":", " ", "\0", "Content-Length: 99999\r\n",
                                                                                  "Transfer-Encoding: chunked\r\n", "\r\n\r\n", "%", "?"}));
                break;
            // Cuts off at least the last byte, possibly everything, so the server is left waiting
            // for the rest.
            default: raw.truncate(g.below(int(raw.size()))); break;
            }
            // Incomplete requests may get no answer, so a short wait keeps them from using up the
            // run.
            const Answer a = send(raw, 150);
            ++sent;
            // Hex keeps binary input printable; 200 digits show the first 100 bytes.
            if (a.status >= 500)
                errors << QStringLiteral("%1 for %2").arg(a.status).arg(QString::fromLatin1(raw.toHex().left(200)));
        }
        qInfo("raw socket fuzz: %d connections", sent);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.mid(0, 10).join(QLatin1Char('\n'))));
        QVERIFY(healthy());
    }

    void websocketMessages()
    {
        const quint32 seed = fuzzSeed();
        qInfo("websocket fuzz seed %u", seed);
        Gen g(seed);
        QElapsedTimer t;
        t.start();
        int sent = 0;
        while (t.elapsed() < fuzzSeconds() * 1000) {
            RtClient c(g.chance(50) ? RtClient::Vsn::V2 : RtClient::Vsn::V1);
            if (!c.open(3000))
                continue;
            // One to 30 messages, ending early if the server closes the connection.
            for (int i = g.below(30) + 1; i > 0 && c.isConnected(); --i) {
                const QString topic = g.pick(QList<QString>{QStringLiteral("phoenix"), QStringLiteral("realtime:fuzz"), QStringLiteral("realtime:"),
                                                            QStringLiteral("x"), QString::fromUtf8(g.word())});
                const QString event = g.pick(QList<QString>{QStringLiteral("phx_join"), QStringLiteral("phx_leave"), QStringLiteral("heartbeat"),
                                                            QStringLiteral("access_token"), QStringLiteral("broadcast"), QString::fromUtf8(g.word())});
                QJsonObject payload = g.json().toObject();
                if (g.chance(50)) {
                    QJsonArray changes;
                    // Counts down to 0 inclusive, which gives one to three changes.
                    for (int k = g.below(3); k >= 0; --k)
                        changes.append(QJsonObject{{QStringLiteral("event"), g.pick(QList<QString>{QStringLiteral("*"), QStringLiteral("INSERT"), QString::fromUtf8(g.word())})},
                                                   {QStringLiteral("schema"), g.chance(80) ? QStringLiteral("public") : QString::fromUtf8(g.word())},
                                                   {QStringLiteral("table"), g.chance(80) ? QStringLiteral("sefta_documents") : QString::fromUtf8(g.word())},
                                                   {QStringLiteral("filter"), g.chance(50) ? QJsonValue(QString::fromUtf8(g.filter())) : g.json()}});
                    payload.insert(QStringLiteral("config"), QJsonObject{{QStringLiteral("postgres_changes"), changes}});
                }
                if (g.chance(30))
                    payload.insert(QStringLiteral("access_token"), g.chance(50) ? QString::fromLatin1(m_userToken) : QString::fromUtf8(g.word()));
                // Mostly well-formed envelopes. The remaining 15% splits evenly between raw text
                // and binary frames, which bypass the envelope.
                if (g.chance(85))
                    c.push(topic, event, payload);
                else if (g.chance(50))
                    c.sendRaw(QString::fromUtf8(g.chance(50) ? g.bytes(200) : g.word()));
                else
                    c.socket().sendBinaryMessage(g.bytes(300));
                ++sent;
                QTest::qWait(1);
            }
            // Runs the event loop so that pending messages can go out before the client is
            // destroyed at the end of this pass.
            QTest::qWait(20);
        }
        qInfo("websocket fuzz: %d messages", sent);
        // The feed still serves a well-formed client.
        RtClient c;
        QVERIFY(c.open());
        const QString ref = c.push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {});
        const auto reply = c.takeReply(ref);
        QVERIFY(reply);
        QCOMPARE(reply->payload.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QVERIFY(healthy());
    }
};

QTEST_GUILESS_MAIN(FuzzTest)
#include "test_fuzz.moc"
