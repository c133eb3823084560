// What one caller may hold of the server, attacked as real callers would, against a backend of its own that
// keeps every limit at its production default: uploads announced by the public key alone, slow uploads of
// signed-in users that would book the whole body budget, and a flood of heavy reads by one signed-in user and
// by one address. Each attacker reaches the server from a loopback address of its own (127.0.x.y), as the
// server counts its shares by address; everyone else keeps being served.

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QtTest>

#include <algorithm>

using namespace sefta;
using namespace sefta::test;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

quint16 serverPort() { return quint16(QUrl(Backend::shared().endpoint).port()); }

// A connection from one loopback address.
std::unique_ptr<QTcpSocket> connectFrom(const QString &source)
{
    auto s = std::make_unique<QTcpSocket>();
    if (!s->bind(QHostAddress(source), 0))
        return nullptr;
    s->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), serverPort());
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    double ms = 0;
};

// Reads one answer (an interim 100 Continue counts as one) off a connection to the backend's process.
Answer readAnswer(QTcpSocket &s, int timeoutMs = 15000)
{
    Answer a;
    QElapsedTimer t;
    t.start();
    QByteArray buf;
    while (t.elapsed() < timeoutMs) {
        buf += s.readAll();
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = buf.left(end);
            const int status = head.split('\n').value(0).split(' ').value(1).toInt();
            qint64 length = 0;
            for (const QByteArray &l : head.split('\n'))
                if (l.toLower().startsWith("content-length:"))
                    length = l.mid(15).trimmed().toLongLong();
            if (status == 100 || buf.size() - (end + 4) >= length) {
                a.status = status;
                a.head = head;
                a.body = buf.mid(end + 4, length);
                a.ms = double(t.nsecsElapsed()) / 1e6;
                return a;
            }
        }
        if (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0)
            break;
        s.waitForReadyRead(50);
    }
    a.head = buf;
    return a;
}

QByteArray requestHead(const QByteArray &method, const QByteArray &target, const QByteArray &token, qint64 length,
                       const QByteArray &extra = {})
{
    const Backend &b = Backend::shared();
    QByteArray h = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + b.anonKey + "\r\n";
    h += "Authorization: Bearer " + (token.isEmpty() ? b.anonKey : token) + "\r\n";
    if (length >= 0)
        h += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return h + extra + "\r\n";
}

// One whole request on a fresh connection from `source`, timed from its first byte to its answer.
Answer call(const QString &source, const QByteArray &method, const QByteArray &target, const QByteArray &token,
            const QByteArray &body = {}, const QByteArray &extra = {})
{
    auto s = connectFrom(source);
    if (!s)
        return {};
    QElapsedTimer t;
    t.start();
    s->write(requestHead(method, target, token, method == "GET" ? -1 : body.size(), extra) + body);
    Answer a = readAnswer(*s);
    a.ms = double(t.nsecsElapsed()) / 1e6;
    return a;
}

QByteArray signInBody(const TestUser &u)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("email"), u.email}, {QStringLiteral("password"), u.password}}).toJson(QJsonDocument::Compact);
}

// The requests everyone else makes while an attack runs: the password sign-in, a 22-byte procedure call with
// the public key alone, a signed-in save. None of them may meet the attack's 503.
void othersAreServed(const QString &source, const TestUser &someone)
{
    const Answer signIn = call(source, "POST", "/auth/v1/token?grant_type=password", {}, signInBody(someone),
                               "Content-Type: application/json\r\n");
    QVERIFY2(signIn.status == 200, signIn.head.constData());
    const QByteArray args = R"({"p_platform":"linux"})";
    QCOMPARE(args.size(), 22);
    const Answer rpc = call(source, "POST", "/rest/v1/rpc/sefta_latest_release_v1", {}, args, "Content-Type: application/json\r\n");
    QVERIFY2(rpc.status == 200 || rpc.status == 204, rpc.head.constData());
    const QString collection = QStringLiteral("sefta_selftest/%1/saves").arg(someone.uid);
    const QString id = uniqueSuffix();
    const QJsonObject doc{{QStringLiteral("path"), collection + QLatin1Char('/') + id},
                          {QStringLiteral("collection_path"), collection},
                          {QStringLiteral("document_id"), id},
                          {QStringLiteral("data"), QJsonObject{{QStringLiteral("n"), 1}}}};
    const Answer save = call(source, "POST", "/rest/v1/sefta_documents", someone.accessToken,
                             QJsonDocument(doc).toJson(QJsonDocument::Compact), "Content-Type: application/json\r\n");
    QVERIFY2(save.status == 201, save.head.constData());
}

// A heavy read within the documented bounds: 40 ilike patterns over one user's large collection.
QByteArray heavyRead(const QString &uid, int salt)
{
    QStringList patterns;
    for (int i = 0; i < 40; ++i)
        patterns << QStringLiteral("data->>name.ilike.*%1*%2*q*").arg(QChar(u'a' + (i + salt) % 26)).arg(i);
    return "/rest/v1/sefta_documents?select=path&collection_path=eq.sefta_selftest/" + uid.toUtf8() + "/big&or=("
        + QUrl::toPercentEncoding(patterns.join(QLatin1Char(',')), "*.,>-") + ")&limit=5";
}

// A WebSocket to the realtime service from one loopback address, spoken to frame by frame (vsn 1.0.0).
class RawWebSocket {
public:
    bool open(const QString &source)
    {
        m_tcp = connectFrom(source);
        if (!m_tcp)
            return false;
        m_tcp->write("GET /realtime/v1/websocket?apikey=" + Backend::shared().anonKey
                     + "&vsn=1.0.0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && !m_buf.contains("\r\n\r\n")) {
            m_tcp->waitForReadyRead(50);
            m_buf += m_tcp->readAll();
        }
        const qsizetype end = m_buf.indexOf("\r\n\r\n");
        if (end < 0 || !m_buf.startsWith("HTTP/1.1 101"))
            return false;
        m_buf.remove(0, end + 4);
        return true;
    }
    bool isOpen() const { return m_tcp && m_tcp->state() == QAbstractSocket::ConnectedState; }
    // Whether the server sent its closing frame.
    bool closed() const { return m_closed; }
    void sendText(const QByteArray &payload)
    {
        QByteArray frame;
        frame.append(char(0x81));
        if (payload.size() < 126) {
            frame.append(char(0x80 | payload.size()));
        } else {
            frame.append(char(0x80 | 126));
            frame.append(char((payload.size() >> 8) & 0xff));
            frame.append(char(payload.size() & 0xff));
        }
        frame.append(QByteArray(4, '\0'));   // a zero mask: the payload as it is
        frame.append(payload);
        m_tcp->write(frame);
        m_tcp->flush();
    }
    // The next text message, or empty after timeoutMs (or when the server closed the socket).
    QByteArray readText(int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (m_buf.size() >= 2) {
                const int opcode = quint8(m_buf[0]) & 0x0f;
                qint64 length = quint8(m_buf[1]) & 0x7f;
                int header = 2;
                if (length == 126 && m_buf.size() >= 4) {
                    length = (qint64(quint8(m_buf[2])) << 8) | quint8(m_buf[3]);
                    header = 4;
                } else if (length == 127 && m_buf.size() >= 10) {
                    length = 0;
                    for (int i = 2; i < 10; ++i)
                        length = (length << 8) | quint8(m_buf[i]);
                    header = 10;
                }
                if ((length < 126 || header > 2) && m_buf.size() >= header + length) {
                    const QByteArray payload = m_buf.mid(header, length);
                    m_buf.remove(0, header + length);
                    if (opcode == 0x1)
                        return payload;
                    if (opcode == 0x8) {
                        m_closed = true;
                        return {};
                    }
                    continue;
                }
            }
            if (t.elapsed() > timeoutMs || !m_tcp || m_tcp->state() != QAbstractSocket::ConnectedState)
                return {};
            m_tcp->waitForReadyRead(50);
            m_buf += m_tcp->readAll();
        }
    }
    // Joins one channel (as the token's user, or anonymously) and answers the reply's status ("ok", "error"
    // with its reason, or "" without a reply).
    QString join(const QString &topic, const QByteArray &token = {})
    {
        QJsonObject payload{{QStringLiteral("config"),
                             QJsonObject{{QStringLiteral("postgres_changes"),
                                          QJsonArray{QJsonObject{{QStringLiteral("event"), QStringLiteral("*")},
                                                                 {QStringLiteral("schema"), QStringLiteral("public")},
                                                                 {QStringLiteral("table"), QStringLiteral("sefta_documents")}}}}}}};
        if (!token.isEmpty())
            payload.insert(QStringLiteral("access_token"), QString::fromLatin1(token));
        const QString ref = QString::number(++m_ref);
        sendText(QJsonDocument(QJsonObject{{QStringLiteral("topic"), topic}, {QStringLiteral("event"), QStringLiteral("phx_join")},
                                           {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref},
                                           {QStringLiteral("join_ref"), ref}})
                     .toJson(QJsonDocument::Compact));
        for (;;) {
            const QByteArray text = readText();
            if (text.isEmpty())
                return {};
            const QJsonObject m = QJsonDocument::fromJson(text).object();
            if (m.value(QStringLiteral("event")).toString() != QLatin1String("phx_reply") || m.value(QStringLiteral("ref")).toString() != ref)
                continue;
            const QJsonObject p = m.value(QStringLiteral("payload")).toObject();
            const QString status = p.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("ok"))
                return status;
            return status + QLatin1Char(' ') + p.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason")).toString();
        }
    }

private:
    std::unique_ptr<QTcpSocket> m_tcp;
    QByteArray m_buf;
    int m_ref = 0;
    bool m_closed = false;
};

} // namespace

class CallerLimitsTest : public QObject {
    Q_OBJECT

    TestUser m_bystander;

private slots:
    void initTestCase()
    {
        // Other loopback addresses than 127.0.0.1 reach the server (Linux routes all of 127/8 to lo).
        auto probe = connectFrom(QStringLiteral("127.0.9.9"));
        QVERIFY2(probe, "cannot connect from 127.0.9.9");
        m_bystander = createUser(QStringLiteral("limits-bystander"), {});
    }

    // Six connections with the public key alone announce uploads that add up to 256 MiB and trickle their
    // bodies: no storage rule admits the anonymous role, so each is refused at its headers and books nothing.
    void anonymousUploadsAreRefusedAtTheirHeaders()
    {
        std::vector<std::unique_ptr<QTcpSocket>> attackers;
        for (int i = 0; i < 6; ++i) {
            auto s = connectFrom(QStringLiteral("127.0.1.%1").arg(i + 1));
            QVERIFY(s);
            s->write(requestHead("POST", "/storage/v1/object/school-notice-images/attack-" + QByteArray::number(i) + ".png", {},
                                 256 * kMiB / 6, "Content-Type: image/png\r\n"));
            s->write(QByteArray(20 * 1024, 'x'));
            const Answer a = readAnswer(*s, 3000);
            QVERIFY2(a.status == 403, a.head.constData());
            attackers.push_back(std::move(s));
        }
        // An anonymous procedure call larger than any anonymous procedure takes is refused unread too.
        {
            auto s = connectFrom(QStringLiteral("127.0.1.7"));
            QVERIFY(s);
            s->write(requestHead("POST", "/rest/v1/rpc/sefta_find_login_v1", {}, 8 * kMiB, "Content-Type: application/json\r\n"));
            const Answer a = readAnswer(*s, 3000);
            QVERIFY2(a.status == 401, a.head.constData());
        }
        othersAreServed(QStringLiteral("127.0.1.8"), m_bystander);
        if (QTest::currentTestFailed())
            return;
    }

    // Signed-in users from three addresses announce 60 MiB uploads each and send 20 KiB a second. While they
    // are fast they keep their booking, and one user or one address can book only its share; once they are
    // slow they hold only what they sent, and the budget they booked is free for others again. Sign-in, the
    // anonymous procedures and signed-in saves never meet a 503 meanwhile.
    void slowSignedInUploadsLoseTheirBooking()
    {
        QList<TestUser> users;
        for (int i = 0; i < 5; ++i)
            users << createUser(QStringLiteral("limits-uploader"), {});
        const QByteArray target = "/storage/v1/object/school-notice-images/slow-upload.png";
        const QByteArray expect = "Content-Type: image/png\r\nExpect: 100-continue\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < 3; ++i) {
            auto s = connectFrom(QStringLiteral("127.0.2.%1").arg(i + 1));
            QVERIFY(s);
            s->write(requestHead("PUT", target, users[i].accessToken, 60 * kMiB, expect));
            const Answer a = readAnswer(*s, 3000);
            QVERIFY2(a.status == 100, a.head.constData());
            s->write(QByteArray(20 * 1024, 'x'));
            slow.push_back(std::move(s));
        }
        QElapsedTimer since;
        since.start();
        // 180 of the signed-in callers' 224 MiB are booked: a fourth 60 MiB upload waits for room.
        auto fourth = [&] {
            auto s = connectFrom(QStringLiteral("127.0.2.4"));
            s->write(requestHead("PUT", target, users[3].accessToken, 60 * kMiB, expect));
            return readAnswer(*s, 3000);
        };
        const Answer early = fourth();
        QVERIFY2(early.status == 503, early.head.constData());
        QVERIFY(early.head.toLower().contains("retry-after"));
        // One user holds at most 64 MiB, one address likewise, whoever sends from it.
        {
            auto s = connectFrom(QStringLiteral("127.0.2.9"));
            s->write(requestHead("PUT", target, users[0].accessToken, 8 * kMiB, expect));
            const Answer a = readAnswer(*s, 3000);
            QVERIFY2(a.status == 503, a.head.constData());
            auto t = connectFrom(QStringLiteral("127.0.2.1"));
            t->write(requestHead("PUT", target, users[4].accessToken, 8 * kMiB, expect));
            const Answer b = readAnswer(*t, 3000);
            QVERIFY2(b.status == 503, b.head.constData());
        }
        othersAreServed(QStringLiteral("127.0.2.8"), m_bystander);
        if (QTest::currentTestFailed())
            return;

        // 20 KiB a second is slow: after the grace period the three give their booking back.
        while (since.elapsed() < 7000) {
            QTest::qWait(500);
            for (auto &s : slow) {
                QVERIFY(s->state() == QAbstractSocket::ConnectedState);
                s->write(QByteArray(10 * 1024, 'x'));
                s->flush();
            }
        }
        const Answer later = fourth();
        QVERIFY2(later.status == 100, later.head.constData());
        othersAreServed(QStringLiteral("127.0.2.8"), m_bystander);
        if (QTest::currentTestFailed())
            return;
    }

    // Anonymous sockets from 51 addresses try to hold the realtime service: ten of one address and 500 in all join,
    // the rest are refused; 500 sockets that never join make way, the one waiting longest first, for a new one;
    // a signed-in user always finds room.
    void anonymousSocketsKeepToTheirShare()
    {
        std::vector<std::unique_ptr<RawWebSocket>> anonymous;
        int joined = 0;
        QStringList refusals;
        for (int a = 1; a <= 51; ++a) {
            for (int i = 0; i < (a == 1 ? 11 : 10); ++i) {
                auto ws = std::make_unique<RawWebSocket>();
                QVERIFY2(ws->open(QStringLiteral("127.0.4.%1").arg(a)), "socket not opened");
                const QString status = ws->join(QStringLiteral("realtime:anon"));
                if (status == QLatin1String("ok"))
                    ++joined;
                else
                    refusals << status;
                anonymous.push_back(std::move(ws));
            }
        }
        QCOMPARE(joined, 500);
        QCOMPARE(refusals.size(), 11);
        for (const QString &r : refusals)
            QCOMPARE(r, QStringLiteral("error Too many anonymous connections"));

        const TestUser user = createUser(QStringLiteral("limits-realtime"), {});
        // 500 sockets that join nothing.
        std::vector<std::unique_ptr<RawWebSocket>> waiting;
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        for (int a = 1; a <= 50; ++a)
            for (int i = 0; i < 10; ++i) {
                auto ws = std::make_unique<RawWebSocket>();
                QVERIFY(ws->open(QStringLiteral("127.0.5.%1").arg(a)));
                waiting.push_back(std::move(ws));
            }
        RawWebSocket mine;
        QVERIFY(mine.open(QStringLiteral("127.0.4.200")));
        QCOMPARE(mine.join(QStringLiteral("realtime:mine"), user.accessToken), QStringLiteral("ok"));
        // The socket that waited longest without joining went for it, well before the join timeout (60 s on this
        // backend) would have closed it; the newest ones stay.
        QVERIFY(waiting.front()->readText(3000).isEmpty());
        QVERIFY(waiting.front()->closed());
        QVERIFY2(sinceFirst.elapsed() < 50000, qPrintable(QString::number(sinceFirst.elapsed())));
        QVERIFY(waiting.back()->readText(200).isEmpty());
        QVERIFY(!waiting.back()->closed());
    }

    // One signed-in user floods the server with heavy reads, and an address floods it with the reads of many
    // users: each runs only its share of the workers at once, the rest wait or are refused with 429, and
    // another user's one-row read keeps its speed.
    void floodsLeaveOthersTheirSpeed()
    {
        const TestUser flooder = createUser(QStringLiteral("limits-flooder"), {});
        QList<TestUser> crowd;
        for (int i = 0; i < 8; ++i)
            crowd << createUser(QStringLiteral("limits-crowd"), {});
        const TestUser victim = createUser(QStringLiteral("limits-victim"), {});
        {
            auto db = Backend::shared().superuser();
            // Arranged without the triggers: no change notices for these rows. (A read of 40 patterns over
            // 6,000 rows takes about a second here; over 60,000 it passes the statement time limit.)
            db->exec("SET session_replication_role = replica");
            QList<TestUser> owners = crowd;
            owners << flooder;
            for (const TestUser &u : owners)
                db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                         "SELECT $1 || '/big/' || n, $1 || '/big', n::text, jsonb_build_object('name', md5(n::text)) "
                         "FROM generate_series(1, $2::int) n",
                         {QByteArray("sefta_selftest/") + u.uid.toUtf8(), u.uid == flooder.uid ? QByteArray("6000") : QByteArray("3000")});
            db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1 || '/own/x', $1 || '/own', 'x', '{}')",
                     {QByteArray("sefta_selftest/") + victim.uid.toUtf8()});
            db->exec("SET session_replication_role = origin");
            db->exec("ANALYZE public.sefta_documents");
        }
        const QByteArray victimRead = "/rest/v1/sefta_documents?select=path,data&path=eq.sefta_selftest/" + victim.uid.toUtf8() + "/own/x";
        const Answer alone = call(QStringLiteral("127.0.3.1"), "GET", heavyRead(flooder.uid, 0), flooder.accessToken);
        QVERIFY2(alone.status == 200, (alone.head + "\n" + alone.body).constData());
        qInfo("one heavy read alone: %.0f ms", alone.ms);
        // Heavy enough that eight of them at once would keep every worker busy for a while.
        QVERIFY2(alone.ms > 100, "the flood's reads are too light to show anything");

        // 80 reads of the flooder at once from one address, two of each of eight users from another.
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 80; ++i) {
            auto s = connectFrom(QStringLiteral("127.0.3.1"));
            QVERIFY(s);
            s->write(requestHead("GET", heavyRead(flooder.uid, i), flooder.accessToken, -1));
            flood.push_back(std::move(s));
        }
        for (int i = 0; i < 16; ++i) {
            auto s = connectFrom(QStringLiteral("127.0.3.2"));
            QVERIFY(s);
            s->write(requestHead("GET", heavyRead(crowd[i % 8].uid, i), crowd[i % 8].accessToken, -1));
            flood.push_back(std::move(s));
        }
        QTest::qWait(300);

        QList<double> times;
        for (int i = 0; i < 10; ++i) {
            const Answer a = call(QStringLiteral("127.0.3.3"), "GET", victimRead, victim.accessToken);
            QVERIFY2(a.status == 200 && a.body.contains("own/x"), a.head.constData());
            times << a.ms;
            QTest::qWait(100);
        }
        std::sort(times.begin(), times.end());
        qInfo("the victim's reads during the flood: fastest %.0f ms, median %.0f ms, slowest %.0f ms", times.first(), times[5], times.last());
        QVERIFY2(times[8] < 200, qPrintable(QStringLiteral("nine of ten reads under 200 ms; the ninth took %1 ms").arg(times[8])));

        // Beyond the waiting room (64 of one user's) the flooder's reads were refused at once with 429 and
        // Retry-After; nothing failed otherwise. The rest are dropped unanswered.
        int refused = 0;
        for (auto &s : flood) {
            s->waitForReadyRead(5);
            const QByteArray got = s->readAll();
            if (got.isEmpty())
                continue;
            QVERIFY2(!got.startsWith("HTTP/1.1 5"), got.left(300).constData());
            if (got.startsWith("HTTP/1.1 429")) {
                ++refused;
                QVERIFY(got.toLower().contains("retry-after"));
            }
        }
        QVERIFY2(refused >= 12, qPrintable(QStringLiteral("%1 refused").arg(refused)));
        flood.clear();
    }
};

QTEST_GUILESS_MAIN(CallerLimitsTest)
#include "test_caller_limits.moc"
