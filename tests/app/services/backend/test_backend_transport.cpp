// The program's HTTP client against small scripted servers on the loopback: answers with a length, chunked,
// ended by closing, without a body, interim answers, redirects returned as they are, answers arriving a few
// bytes at a time; the request as one piece with its head; kept-alive connections used again, a kept one the
// server closed meanwhile, the cap of connections per host; refused, closed, malformed and silent servers;
// TLS with the settings' certificate authority and without it.

#include "app_test_support.h"
#include "services/backend/backend_transport.h"

#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

#include <zlib.h>

using apptest::await;

namespace {

// A request as the server read it.
struct Received
{
    // Request line and headers together with the closing blank line, so a test can look for any
    // header framed by \r\n on both sides, even the last one.
    QByteArray head;
    QByteArray body;
    int connection = 0;     // which connection (0, 1, …) it came on
    int reads = 0;          // how many reads of the socket it took to arrive whole
};

// Answers each request with what `answer` gives; with `pieceBytes` > 0 the answer is written that many bytes
// at a time, one piece per millisecond. An empty answer closes the connection without one; `closeAfter`
// closes it after the answer.
class ScriptServer : public QObject
{
public:
    // Looked up anew for each request, so a test may replace it between two calls. Left unset,
    // every request gets a 200 with the body "ok".
    std::function<QByteArray(const Received &)> answer;
    int pieceBytes = 0;
    bool closeAfter = false;
    QList<Received> requests;
    // Counts every connection ever accepted and never goes down. Its value before the increment is
    // the index of the new connection.
    int connections = 0;
    // openNow falls again when a connection ends, while mostOpen keeps the highest value it
    // reached, which is what the test of the cap compares.
    int openNow = 0, mostOpen = 0;
    QList<QTcpSocket *> sockets;

    // Listens on a loopback port picked by the system. A server passed in becomes a child of this
    // object and is listening when the constructor returns, so its TLS configuration has to be set
    // beforehand.
    explicit ScriptServer(QTcpServer *server = nullptr) : m_server(server ? server : new QTcpServer(this))
    {
        if (server)
            server->setParent(this);
        m_server->listen(QHostAddress::LocalHost);
        // pendingConnectionAvailable is emitted once a socket is in the queue. With QSslServer
        // that is after the handshake, so only connections that completed TLS are adopted and
        // counted.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection())
                adopt(s);
        });
    }

    quint16 port() const { return m_server->serverPort(); }
    QUrl url(const QString &path, const QString &scheme = QStringLiteral("http")) const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path));
    }

    // Closes every connection the server holds (as a server closing idle connections does).
    void closeAll()
    {
        for (QTcpSocket *s : std::as_const(sockets))
            if (s)
                s->disconnectFromHost();
    }

private:
    // Sets up one connection: the buffer and the read counter are shared pointers held by the
    // readyRead handler, so each connection has its own and they live as long as the handler does.
    void adopt(QTcpSocket *s)
    {
        const int index = connections++;
        ++openNow;
        mostOpen = std::max(mostOpen, openNow);
        sockets << s;
        auto buffer = std::make_shared<QByteArray>();
        auto reads = std::make_shared<int>(0);
        connect(s, &QTcpSocket::readyRead, s, [this, s, buffer, reads, index] {
            *buffer += s->readAll();
            ++*reads;
            // One read may bring part of a request or more than one. The loop answers every
            // complete request and returns at the first incomplete one, leaving its bytes in the
            // buffer for the next readyRead.
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                qsizetype length = 0;
                // The name with its colon is 15 characters long, hence mid(15). Splitting at '\n'
                // leaves a '\r' at the end of each line, which trimmed() removes along with the
                // leading space. Without this header the length stays 0 and the request ends with
                // its head.
                for (const QByteArray &line : buffer->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                // The blank line takes 4 bytes: with it found at offset 60 and a Content-Length of
                // 7, the request is whole once 71 bytes are there.
                if (buffer->size() < end + 4 + length)
                    return;
                // Head and body are copied out before the buffer is cut, because the offsets no
                // longer hold after the removal.
                const Received r{buffer->left(end + 4), buffer->mid(end + 4, length), index, *reads};
                buffer->remove(0, end + 4 + length);
                *reads = 0;
                // Recorded before the answer is made, so a request that only gets its connection
                // closed is still counted.
                requests << r;
                const QByteArray out = answer ? answer(r) : QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                if (out.isEmpty()) {
                    s->disconnectFromHost();
                    return;
                }
                write(s, out);
            }
        });
        // Covers closing from either side. The socket is the sender of this signal, so it is
        // deleted later from the event loop and not inside its own emission.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            --openNow;
            sockets.removeOne(s);
            s->deleteLater();
        });
    }

    // Sends one answer, at once or by a timer. disconnectFromHost() closes only after the bytes
    // already queued have been written, so calling it right after write() does not cut the answer
    // short.
    void write(QTcpSocket *s, const QByteArray &out)
    {
        if (pieceBytes <= 0) {
            s->write(out);
            if (closeAfter)
                s->disconnectFromHost();
            return;
        }
        // The timer is a child of the socket, so an answer still being sent stops when the
        // connection is deleted.
        auto *timer = new QTimer(s);
        auto left = std::make_shared<QByteArray>(out);
        connect(timer, &QTimer::timeout, s, [this, s, timer, left] {
            // left() and the min below cope with a short last piece: 10 bytes at pieceBytes 4 go
            // out as 4, 4 and 2.
            s->write(left->left(pieceBytes));
            left->remove(0, std::min<qsizetype>(pieceBytes, left->size()));
            if (left->isEmpty()) {
                // This runs inside the timer's own timeout signal, so the timer is only scheduled
                // for deletion here.
                timer->deleteLater();
                if (closeAfter)
                    s->disconnectFromHost();
            }
        });
        timer->start(1);
    }

    QTcpServer *m_server;
};

// A call with HttpCall's default method, which the TLS test expects to go out as GET. The limit of
// ten seconds turns a client that waits for bytes that never come into a failed comparison instead
// of a hang.
HttpCall get(const QUrl &url)
{
    HttpCall c;
    c.url = url;
    c.timeoutMs = 10000;
    return c;
}

// The bytes as one gzip member.
QByteArray gzip(const QByteArray &plain)
{
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the output can have, so the single deflate() call with
    // Z_FINISH takes in everything without a loop. The array is cut to total_out afterwards.
    QByteArray out(int(deflateBound(&z, uLong(plain.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// Builds a chunked answer with sizes in hexadecimal: 70000 bytes with the extension ";name=v"
// start with the line "11170;name=v". An empty chunk must not be passed, since size 0 ends the
// body, and a trailer has to bring its own \r\n.
QByteArray chunked(const QList<QByteArray> &chunks, const QByteArray &extension = {}, const QByteArray &trailer = {})
{
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Kind: chunked\r\n\r\n";
    for (const QByteArray &c : chunks)
        out += QByteArray::number(c.size(), 16) + extension + "\r\n" + c + "\r\n";
    return out + "0\r\n" + trailer + "\r\n";
}

} // namespace

// Each test, and each round of a table-driven one, makes its own server and transport. The counts
// of requests and connections therefore start at zero, and no kept connection carries over from
// one case to another.
class TestBackendTransport : public QObject
{
    Q_OBJECT

private slots:
    // Every kind of answer, whole at once and a few bytes at a time.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // An empty name means that the row checks no header.
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");

        const QByteArray big(300 * 1024, 'x');
        // The header is sent as "X-A" and looked up as "x-a", so the row also checks that names
        // are matched without regard to case.
        QTest::newRow("length") << QByteArray("GET") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: 1\r\n\r\nhello")
                                << false << 200 << QByteArray("hello") << QByteArray("x-a") << QByteArray("1");
        QTest::newRow("large length") << QByteArray("GET") << ("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(big.size()) + "\r\n\r\n" + big)
                                      << false << 200 << big << QByteArray("content-length") << QByteArray::number(big.size());
        QTest::newRow("empty length") << QByteArray("POST") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n")
                                      << false << 201 << QByteArray() << QByteArray("Content-Length") << QByteArray("0");
        QTest::newRow("chunked") << QByteArray("GET") << chunked({"[1,", "2,3", "]"}) << false << 200 << QByteArray("[1,2,3]")
                                 << QByteArray("X-Kind") << QByteArray("chunked");
        QTest::newRow("chunked, extensions and trailer")
            << QByteArray("GET") << chunked({"ab", QByteArray(70000, 'c')}, ";name=v", "X-Trailer: t\r\n") << false << 200
            << ("ab" + QByteArray(70000, 'c')) << QByteArray("transfer-encoding") << QByteArray("chunked");
        // Neither a length nor chunks mark the end of this body, so the server has to close after
        // it; that is why closeAfter is true here.
        QTest::newRow("ended by closing") << QByteArray("GET") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end")
                                          << true << 200 << QByteArray("until the end") << QByteArray("connection") << QByteArray("close");
        // There is no length and the connection stays open, so the client must conclude from the
        // status 204 alone that nothing follows. Waiting for a close would run into the time
        // limit.
        QTest::newRow("no content") << QByteArray("DELETE") << QByteArray("HTTP/1.1 204 No Content\r\nX-B: 2\r\n\r\n") << false << 204
                                    << QByteArray() << QByteArray("X-B") << QByteArray("2");
        // For HEAD the length describes a body that is not sent. The client has to finish after
        // the head, with an empty body and the header kept at 99.
        QTest::newRow("head") << QByteArray("HEAD") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n") << false << 200
                              << QByteArray() << QByteArray("content-length") << QByteArray("99");
        // Both heads go out in reply to one request. The client has to pass over the 100 and
        // report the 200 that follows.
        QTest::newRow("interim answer first") << QByteArray("POST")
                                              << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                                              << false << 200 << QByteArray("ok") << QByteArray() << QByteArray();
        QTest::newRow("redirect returned") << QByteArray("GET")
                                           << QByteArray("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 3\r\n\r\nmov")
                                           << false << 302 << QByteArray("mov") << QByteArray("location") << QByteArray("/elsewhere");
        QTest::newRow("refusal with body") << QByteArray("PATCH")
                                           << QByteArray("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"code\":\"x\"}\n")
                                           << false << 403 << QByteArray("{\"code\":\"x\"}\n") << QByteArray("content-type")
                                           << QByteArray("application/json");
        // The two names differ only in case and count as one header; the values are joined in
        // order of arrival as "a, b".
        QTest::newRow("repeated header joined") << QByteArray("GET")
                                                << QByteArray("HTTP/1.1 200 OK\r\nVary: a\r\nvary: b\r\nContent-Length: 1\r\n\r\n.")
                                                << false << 200 << QByteArray(".") << QByteArray("Vary") << QByteArray("a, b");
        QTest::newRow("bare line feeds") << QByteArray("GET") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nlf") << false << 200
                                         << QByteArray("lf") << QByteArray() << QByteArray();
    }

    void answers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, raw);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        // 0 sends the answer in one write. 7 splits status lines, header names, chunk sizes and
        // line ends over several writes, so the parser must be able to resume in the middle of any
        // of them.
        for (const int piece : {0, 7}) {
            // The 300 KiB answer in pieces of 7 bytes would take about 43,900 timer ticks, so some
            // 44 seconds at best.
            if (piece > 0 && raw.size() > 20000)
                continue;   // a few bytes a millisecond: the large answers come whole only
            ScriptServer server;
            server.answer = [raw](const Received &) { return raw; };
            server.pieceBytes = piece;
            server.closeAfter = closeAfter;
            BackendTransport transport{QString()};
            // The query holds percent escapes, and the request line is compared literally below:
            // they must arrive neither decoded nor escaped a second time.
            HttpCall c = get(server.url(QStringLiteral("/a/b?x=1&y=%D8%A7")));
            c.method = method;
            if (method == "POST" || method == "PATCH")
                c.body = "{\"k\":1}";
            const HttpResult r = await(transport.send(c));
            QCOMPARE(r.networkError, QString());
            QCOMPARE(r.status, status);
            QCOMPARE(r.body, body);
            QVERIFY(!r.timedOut);
            if (!headerName.isEmpty())
                QCOMPARE(r.header(headerName), headerValue);
            QCOMPARE(server.requests.size(), 1);
            QVERIFY2(server.requests[0].head.startsWith(method + " /a/b?x=1&y=%D8%A7 HTTP/1.1\r\n"), server.requests[0].head.constData());
            // For methods without a body both sides are empty, so this also checks that nothing is
            // sent after the head.
            QCOMPARE(server.requests[0].body, c.body);
        }
    }

    // The client asks for compressed answers and hands the caller the plain bytes: one gzip member or several,
    // with a length or chunked, whole or a few bytes at a time. A broken or truncated stream is a failed call,
    // never a partial body; a caller that names its own Accept-Encoding gets the bytes as they came.
    void compressedAnswers_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("acceptEncoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");

        QByteArray rows;
        for (int i = 0; i < 2000; ++i)
            rows += "{\"id\":\"" + QByteArray::number(i) + "\",\"name\":\"طالب\"},";
        const QByteArray packed = gzip(rows);
        const auto withLength = [](const QByteArray &b) {
            return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(b.size()) + "\r\n\r\n" + b;
        };
        QTest::newRow("length") << withLength(packed) << QByteArray() << rows << false;
        QByteArray viaChunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n";
        // Cuts the compressed stream every 1000 bytes whatever its structure, so the client has to
        // join the chunks before or while unpacking. The last piece may be shorter.
        for (qsizetype at = 0; at < packed.size(); at += 1000) {
            const QByteArray piece = packed.mid(at, 1000);
            viaChunks += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        QTest::newRow("chunked") << (viaChunks + "0\r\n\r\n") << QByteArray() << rows << false;
        // Decoding must go on after the end of the first member; stopping there would give just
        // "first,".
        QTest::newRow("two members") << withLength(gzip("first,") + gzip("second")) << QByteArray() << QByteArray("first,second") << false;
        // An empty text still makes a gzip member with a header and trailer, so the compressed
        // body is not empty although the result is.
        QTest::newRow("empty") << withLength(gzip(QByteArray())) << QByteArray() << QByteArray() << false;
        // Content-Length matches the shortened data, so as HTTP the answer is complete. Only the
        // unpacking can notice that the stream has no end.
        QTest::newRow("truncated") << withLength(packed.left(packed.size() / 2)) << QByteArray() << QByteArray() << true;
        QByteArray broken = packed;
        // Changes bits in the middle and keeps the size, so the framing stays right and the damage
        // shows only while unpacking or in gzip's checksum.
        broken[broken.size() / 2] = char(broken[broken.size() / 2] ^ 0x5a);
        QTest::newRow("corrupt") << withLength(broken) << QByteArray() << QByteArray() << true;
        QTest::newRow("not gzip at all") << withLength("plain text") << QByteArray() << QByteArray() << true;
        QTest::newRow("caller's own encoding") << withLength(packed) << QByteArray("identity") << packed << false;
    }

    void compressedAnswers()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        for (const int piece : {0, 97}) {
            ScriptServer server;
            server.answer = [raw](const Received &) { return raw; };
            server.pieceBytes = piece;
            BackendTransport transport{QString()};
            HttpCall c = get(server.url(QStringLiteral("/rest/v1/sefta_documents")));
            if (!acceptEncoding.isEmpty())
                c.headers = {{"Accept-Encoding", acceptEncoding}};
            const HttpResult r = await(transport.send(c));
            QCOMPARE(server.requests.size(), 1);
            // Exactly one such header may go out: the caller's value takes the place of the
            // default and is not added to it.
            QCOMPARE(server.requests[0].head.count("Accept-Encoding"), 1);
            if (acceptEncoding.isEmpty())
                QVERIFY(server.requests[0].head.contains("\r\nAccept-Encoding: gzip\r\n"));
            if (fails) {
                QCOMPARE(r.networkError, QStringLiteral("Invalid HTTP response from the server"));
                // Whatever was unpacked before the fault must be dropped, so that a caller cannot
                // take part of the data for the whole.
                QCOMPARE(r.body, QByteArray());
                continue;
            }
            QCOMPARE(r.networkError, QString());
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, body);
            if (acceptEncoding.isEmpty()) {
                // After unpacking, the headers have to describe the body handed over: the encoding
                // is gone and the length is that of the plain bytes, also for the chunked row,
                // which was sent without a length.
                QCOMPARE(r.header("content-encoding"), QByteArray());
                QCOMPARE(r.header("content-length"), QByteArray::number(body.size()));
            } else {
                QCOMPARE(r.header("content-encoding"), QByteArray("gzip"));
            }
        }
    }

    // The request leaves as one piece: the head with the caller's headers as given, then the body.
    void requestIsOnePiece()
    {
        ScriptServer server;
        BackendTransport transport{QString()};
        HttpCall c = get(server.url(QStringLiteral("/rest/v1/rows")));
        c.method = "POST";
        // The Authorization value ends in a space, and the check below expects that space to reach
        // the server unchanged.
        c.headers = {{"Authorization", "Bearer "}, {"Content-Type", "application/json"}, {"Prefer", "return=minimal"}};
        c.body = QByteArray(6000, 'b');
        const HttpResult r = await(transport.send(c));
        QCOMPARE(r.status, 200);
        QCOMPARE(server.requests.size(), 1);
        const Received &got = server.requests[0];
        QCOMPARE(got.body, c.body);
        // Head and body written separately could reach the server as two reads.
        QCOMPARE(got.reads, 1);
        QVERIFY(got.head.contains("\r\nAuthorization: Bearer \r\n"));
        QVERIFY(got.head.contains("\r\nContent-Type: application/json\r\n"));
        QVERIFY(got.head.contains("\r\nContent-Length: 6000\r\n"));
        QVERIFY(got.head.contains(QByteArray("\r\nHost: 127.0.0.1:") + QByteArray::number(server.port()) + "\r\n"));
        // The caller's Content-Type must not be joined by a second one from the transport.
        QCOMPARE(got.head.count("Content-Type"), 1);
    }

    // Calls one after another share one connection; a kept one the server closed meanwhile is replaced
    // without the caller seeing it.
    void keptAliveConnections()
    {
        ScriptServer server;
        BackendTransport transport{QString()};
        // Each call is awaited before the next is sent, so the connection is free again every time
        // and a single one serves all three.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(await(transport.send(get(server.url(QStringLiteral("/k"))))).body, QByteArray("ok"));
        QCOMPARE(server.connections, 1);
        QCOMPARE(transport.connectionsOpened(), quint64(1));

        server.closeAll();
        // Waits until the server has really dropped the connection. Without this the next call
        // could still be served on the old one, and the count of 2 below would not hold.
        QVERIFY(QTest::qWaitFor([&] { return server.openNow == 0; }, 5000));
        QCOMPARE(await(transport.send(get(server.url(QStringLiteral("/k"))))).body, QByteArray("ok"));
        QCOMPARE(server.connections, 2);

        // The server says it closes: the next call opens another connection.
        server.answer = [](const Received &) { return QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n1"); };
        QCOMPARE(await(transport.send(get(server.url(QStringLiteral("/k"))))).body, QByteArray("1"));
        QCOMPARE(await(transport.send(get(server.url(QStringLiteral("/k"))))).body, QByteArray("1"));
        // The first of the two calls still goes over connection 2, whose answer announces the
        // close; the second one needs connection 3.
        QCOMPARE(server.connections, 3);
    }

    // Many calls at once: at most connectionsPerHost connections, every call answered, each with its own answer.
    void connectionsPerHostAreCapped()
    {
        ScriptServer server;
        server.pieceBytes = 3;   // slow answers, so the calls overlap
        server.answer = [](const Received &r) {
            // The second word of the request line is the path, such as "/n7". Sending it back as
            // the body shows whether an answer reached the call it belongs to.
            const QByteArray path = r.head.split(' ').value(1);
            return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(path.size()) + "\r\n\r\n" + path;
        };
        BackendTransport transport{QString()};
        // Sized before the calls start, because each task keeps a pointer to its element; growing
        // the list later could move the elements.
        QList<HttpResult> results(15);
        int done = 0;
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < results.size(); ++i) {
            // The lambda captures nothing and takes all it needs as parameters. Those are kept in
            // the coroutine's frame, whereas captures would vanish with the temporary lambda while
            // the coroutine is still suspended.
            tasks.push_back([](BackendTransport *t, HttpCall c, HttpResult *out, int *count) -> QCoro::Task<> {
                HttpResult r = co_await t->send(std::move(c));
                *out = r;
                ++*count;
            }(&transport, get(server.url(QStringLiteral("/n%1").arg(i))), &results[i], &done));
        }
        QVERIFY(QTest::qWaitFor([&] { return done == results.size(); }, 20000));
        for (int i = 0; i < results.size(); ++i)
            QCOMPARE(results[i].body, QStringLiteral("/n%1").arg(i).toLatin1());
        QCOMPARE(server.mostOpen, BackendTransport::connectionsPerHost);
        // mostOpen shows that the cap is reached but not passed. The same number in total shows
        // that waiting calls took over connections that became free, and that none were opened in
        // their place.
        QCOMPARE(server.connections, BackendTransport::connectionsPerHost);
    }

    // Failures come back as answerless results with a text, never as a success.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("raw");      // "" closes without an answer
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("closed before answering") << QByteArray() << 0 << QStringLiteral("Connection closed");
        // Ten bytes are promised and three arrive. The part received must not be passed off as the
        // body.
        QTest::newRow("closed in the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc") << 0
                                            << QStringLiteral("Connection closed");
        // The chunk size is hexadecimal, so "10" announces 16 bytes, of which three come.
        QTest::newRow("closed in a chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n10\r\nabc")
                                           << 0 << QStringLiteral("Connection closed");
        // The blank line makes this look like a finished head, so the client has to reject it by
        // its first line and not wait for more.
        QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << 0 << QStringLiteral("Invalid HTTP response from the server");
        QTest::newRow("bad length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nabcd") << 0
                                    << QStringLiteral("Invalid HTTP response from the server");
        // In pieces of 4 the bad size itself is split: the head is 47 bytes long, so the twelfth
        // piece carries its end and the first "z", and the second "z" comes with the next piece.
        QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n") << 4
                                        << QStringLiteral("Invalid HTTP response from the server");
    }

    void failures()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, pieceBytes);
        QFETCH(QString, error);
        ScriptServer server;
        server.answer = [raw](const Received &) { return raw; };
        server.pieceBytes = pieceBytes;
        // The server closes after the malformed answers too, yet those rows expect the text for an
        // invalid response: the parse error has to win over the close that follows.
        server.closeAfter = true;
        BackendTransport transport{QString()};
        const HttpResult r = await(transport.send(get(server.url(QStringLiteral("/f")))));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.networkError, error);
        QVERIFY(!r.timedOut);
        // A fresh connection that fails is not tried again (the request may have done its work).
        QCOMPARE(server.requests.size(), 1);
    }

    void refusedAndUnknown()
    {
        quint16 port = 0;
        {
            // Takes a port from the system and gives it back at the end of the block, which leaves
            // a port number where nobody is listening.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        BackendTransport transport{QString()};
        HttpResult r = await(transport.send(get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)))));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.networkError, QStringLiteral("Connection refused"));
        // A scheme the transport does not handle must also end as a result with an error text; the
        // wording is left open.
        r = await(transport.send(get(QUrl(QStringLiteral("ftp://127.0.0.1/x")))));
        QCOMPARE(r.status, 0);
        QVERIFY(!r.networkError.isEmpty());
    }

    // No byte for timeoutMs: a network error; past deadlineMs even while bytes trickle in: timedOut.
    void timeLimits()
    {
        ScriptServer silent;
        // The connection stays open after this byte, so only the limit on silence can end the
        // call.
        silent.answer = [](const Received &) { return QByteArray(" "); };   // one byte, then nothing
        BackendTransport transport{QString()};
        HttpCall c = get(silent.url(QStringLiteral("/s")));
        c.timeoutMs = 300;
        QElapsedTimer t;
        t.start();
        HttpResult r = await(transport.send(c));
        QCOMPARE(r.status, 0);
        QVERIFY(!r.networkError.isEmpty());
        QVERIFY(!r.timedOut);
        QVERIFY2(t.elapsed() >= 300 && t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));

        ScriptServer trickle;
        trickle.pieceBytes = 1;
        // One byte per millisecond needs at least 100 seconds, and the steady bytes keep the
        // ten-second limit on silence from being reached. Only the deadline can end this call,
        // which is what timedOut reports.
        trickle.answer = [](const Received &) { return QByteArray(100000, 'H'); };
        c = get(trickle.url(QStringLiteral("/t")));
        c.deadlineMs = 300;
        t.restart();
        r = await(transport.send(c));
        QCOMPARE(r.status, 0);
        QVERIFY(r.timedOut);
        QVERIFY2(t.elapsed() >= 300 && t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        // The connection of a call that ended early is not used again.
        c = get(silent.url(QStringLiteral("/s2")));
        c.timeoutMs = 300;
        QCOMPARE(await(transport.send(c)).status, 0);
        // "/s" and "/s2" each took a connection of their own; the trickle server counts
        // separately. On a connection used again, late bytes of the abandoned answer could be read
        // as the start of the next one.
        QCOMPARE(silent.connections, 2);
    }

    // TLS with the settings' authority: trusted; without it the handshake fails and says so.
    void tls()
    {
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem")), cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.setStandardOutputFile(QProcess::nullDevice());
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("basicConstraints=critical,CA:TRUE")});
        QVERIFY(openssl.waitForFinished(60000));
        // exitCode() means something only after a normal exit, so a crash is turned into -1 and
        // fails the comparison.
        const int made = openssl.exitStatus() == QProcess::NormalExit ? openssl.exitCode() : -1;
        QCOMPARE(made, 0);
        QFile keyFile(key), certFile(cert);
        QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
        // Created without a parent, because ScriptServer takes it over below.
        auto *tlsServer = new QSslServer;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        conf.setLocalCertificate(QSslCertificate(certFile.readAll()));
        // On the server side this concerns certificates of clients: none is asked for.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        tlsServer->setSslConfiguration(conf);
        ScriptServer server(tlsServer);

        BackendTransport trusting(cert);
        for (int i = 0; i < 2; ++i) {
            const HttpResult r = await(trusting.send(get(server.url(QStringLiteral("/secure"), QStringLiteral("https")))));
            QCOMPARE(r.networkError, QString());
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, QByteArray("ok"));
        }
        // Both calls went over one connection, so keeping connections alive works for TLS as well
        // and the second call needed no handshake.
        QCOMPARE(trusting.connectionsOpened(), quint64(1));
        QVERIFY(server.requests.last().head.startsWith("GET /secure HTTP/1.1\r\n"));

        BackendTransport plain{QString()};
        const HttpResult refused = await(plain.send(get(server.url(QStringLiteral("/secure"), QStringLiteral("https")))));
        QCOMPARE(refused.status, 0);
        // Only the fixed start of the text is compared; the reason after it comes from the TLS
        // library.
        QVERIFY2(refused.networkError.startsWith(QStringLiteral("SSL handshake failed: ")), qPrintable(refused.networkError));
    }
};

// Supplies main() with the Qt application object that the event loop, sockets and timers of these
// tests depend on.
QTEST_MAIN(TestBackendTransport)
#include "test_backend_transport.moc"
