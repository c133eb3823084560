#include "services/backend/backend_transport.h"

#include "core/sefta_error.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>

#include <zlib.h>

QByteArray HttpResult::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

constexpr qsizetype maxHeadBytes = 256 * 1024;     // status line and headers of one answer
constexpr qsizetype maxReserveBytes = 64 * 1024 * 1024;

const QString canceledText = QStringLiteral("Operation canceled");
const QString closedText = QStringLiteral("Connection closed");
const QString badAnswerText = QStringLiteral("Invalid HTTP response from the server");
// The most a compressed answer may grow to when inflated (a small answer must not fill the memory).
constexpr qsizetype maxInflatedBytes = qsizetype(1) << 30;

// The bytes of a gzip stream (members one after the other, as gzip allows), or nothing when they are not one
// whole stream or would grow past the limit.
std::optional<QByteArray> gunzip(const QByteArray &in, qsizetype limit)
{
    QByteArray out;
    out.reserve(std::min<qsizetype>(limit, std::max<qsizetype>(in.size() * 4, 4096)));
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    char buffer[64 * 1024];
    int rc = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const qsizetype made = qsizetype(sizeof buffer - z.avail_out);
        if (out.size() + made > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, made);
        if (rc == Z_STREAM_END) {
            if (z.avail_in == 0)
                break;
            if (inflateReset(&z) != Z_OK) {   // a further member follows
                rc = Z_DATA_ERROR;
                break;
            }
        } else if (z.avail_in == 0 && z.avail_out != 0) {
            rc = Z_BUF_ERROR;   // the stream ends before its end mark
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

bool isTls(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

int portOf(const QUrl &url)
{
    return url.port(isTls(url) ? 443 : 80);
}

QString poolKey(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') + QString::number(portOf(url));
}

bool hasHeader(const HttpHeaders &headers, const char *name)
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [name](const auto &h) { return h.first.compare(QByteArray(name), Qt::CaseInsensitive) == 0; });
}

bool hasToken(const QByteArray &value, const char *token)
{
    for (const QByteArray &part : value.split(','))
        if (part.trimmed().compare(QByteArray(token), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The request's head and body as one piece, written to the socket in one call.
QByteArray requestBytes(const HttpCall &call)
{
    QUrl target = call.url;
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    const QByteArray uri = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveUserInfo
                                            | QUrl::RemoveFragment | QUrl::NormalizePathSegments | QUrl::FullyEncoded);
    QByteArray out;
    out.reserve(512 + call.body.size());
    out += call.method + ' ' + uri + " HTTP/1.1\r\n";
    if (!hasHeader(call.headers, "host")) {
        QByteArray host = call.url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (call.url.port() >= 0 && call.url.port() != (isTls(call.url) ? 443 : 80))
            host += ':' + QByteArray::number(call.url.port());
        out += "Host: " + host + "\r\n";
    }
    for (const auto &h : call.headers)
        out += h.first + ": " + h.second + "\r\n";
    const bool sendsBody = !call.body.isEmpty() || call.method == "POST" || call.method == "PUT" || call.method == "PATCH";
    if (sendsBody && !hasHeader(call.headers, "content-length"))
        out += "Content-Length: " + QByteArray::number(call.body.size()) + "\r\n";
    if (!call.body.isEmpty() && !hasHeader(call.headers, "content-type"))
        out += "Content-Type: application/x-www-form-urlencoded\r\n";
    if (!hasHeader(call.headers, "connection"))
        out += "Connection: keep-alive\r\n";
    // Lists and large documents shrink several times over when compressed; the answer is inflated in complete().
    if (!hasHeader(call.headers, "accept-encoding"))
        out += "Accept-Encoding: gzip\r\n";
    if (!hasHeader(call.headers, "user-agent"))
        out += "User-Agent: Mozilla/5.0\r\n";
    out += "\r\n";
    out += call.body;
    return out;
}

// What a socket error says to the caller (the texts of Qt's own HTTP client for the common cases).
QString socketErrorText(QAbstractSocket *socket, QAbstractSocket::SocketError error, const QString &host)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Host %1 not found").arg(host);
    case QAbstractSocket::RemoteHostClosedError:
        return closedText;
    case QAbstractSocket::SslHandshakeFailedError: {
        QString detail = socket->errorString();
        if (auto *ssl = qobject_cast<QSslSocket *>(socket); ssl && !ssl->sslHandshakeErrors().isEmpty())
            detail = ssl->sslHandshakeErrors().constFirst().errorString();
        return QStringLiteral("SSL handshake failed: ") + detail;
    }
    default:
        return socket->errorString();
    }
}

// What the caller's coroutine and its call share: the result, and the coroutine to resume when it is there.
struct ExchangeState
{
    bool done = false;
    HttpResult result;
    std::coroutine_handle<> waiter;

    void finish(HttpResult r)
    {
        if (done)
            return;
        done = true;
        result = std::move(r);
        if (const std::coroutine_handle<> h = std::exchange(waiter, {}))
            // Resumed from the event loop, never inside a socket's signal.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
};

struct ExchangeAwaiter
{
    std::shared_ptr<ExchangeState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    HttpResult await_resume() const { return state->result; }
};

} // namespace

// One kept-alive socket to one scheme, host and port. While a call uses it, the socket's signals go to that
// call; while idle, a closing or unexpected bytes end it.
class HttpConnection : public QObject
{
public:
    HttpConnection(BackendTransport *transport, const QUrl &url, QString key)
        : QObject(transport), m_transport(transport), m_key(std::move(key)), m_tls(isTls(url)), m_host(url.host()),
          m_port(quint16(portOf(url)))
    {
        if (m_tls) {
            auto *ssl = new QSslSocket(this);
            if (transport->m_ssl)
                ssl->setSslConfiguration(*transport->m_ssl);
            m_socket = ssl;
        } else {
            m_socket = new QTcpSocket(this);
        }
        connect(m_socket, &QAbstractSocket::connected, this, [this] {
            // Each write leaves at once (no waiting for the acknowledgement of the one before).
            m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            if (!m_tls && m_user)
                onReady();
        });
        if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
            connect(ssl, &QSslSocket::encrypted, this, [this] {
                if (m_user)
                    onReady();
            });
        connect(m_socket, &QIODevice::readyRead, this, [this] { onReadable(); });
        connect(m_socket, &QIODevice::bytesWritten, this, [this] { onProgress(); });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { onError(e); });
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] { onClosed(); });
    }

    ~HttpConnection() override
    {
        // The socket's last signals (its closing as it goes) reach no one.
        m_socket->disconnect(this);
    }

    const QString &key() const { return m_key; }
    QAbstractSocket *socket() const { return m_socket; }
    const QString &host() const { return m_host; }
    bool reused() const { return m_answered > 0; }
    void countAnswer() { ++m_answered; }

    // Whether a call may send on it now: connected (and encrypted), nothing unread.
    bool usable() const
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0)
            return false;
        auto *ssl = qobject_cast<QSslSocket *>(m_socket);
        return !ssl || ssl->isEncrypted();
    }
    bool connected() const { return usable(); }

    // Hands the socket to a call (nullptr: idle).
    void setUser(HttpExchange *user) { m_user = user; }

    void open()
    {
        if (auto *ssl = qobject_cast<QSslSocket *>(m_socket))
            ssl->connectToHostEncrypted(m_host, m_port);
        else
            m_socket->connectToHost(m_host, m_port);
    }

    void close()
    {
        m_user = nullptr;
        m_socket->abort();
    }

private:
    void onReady();
    void onReadable();
    void onProgress();
    void onError(QAbstractSocket::SocketError error);
    void onClosed();

    BackendTransport *m_transport;
    QString m_key;
    bool m_tls;
    QString m_host;
    quint16 m_port;
    QAbstractSocket *m_socket = nullptr;
    HttpExchange *m_user = nullptr;
    int m_answered = 0;
};

// One call: waits for a connection, sends the request, reads the answer, and gives the connection back.
class HttpExchange : public QObject
{
public:
    HttpExchange(BackendTransport *transport, HttpCall call)
        : QObject(transport), m_transport(transport), m_call(std::move(call)), m_key(poolKey(m_call.url)),
          m_state(std::make_shared<ExchangeState>())
    {
        m_idle.setSingleShot(true);
        m_idle.setTimerType(Qt::PreciseTimer);
        connect(&m_idle, &QTimer::timeout, this, [this] { fail(canceledText, false); });
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::PreciseTimer);
        connect(&m_deadline, &QTimer::timeout, this, [this] { fail(canceledText, true); });
    }

    ~HttpExchange() override
    {
        // The transport went away first: the caller gets an answerless result.
        HttpResult r;
        r.networkError = QStringLiteral("request aborted");
        m_state->finish(std::move(r));
    }

    const QString &key() const { return m_key; }
    const QUrl &url() const { return m_call.url; }
    bool finished() const { return m_state->done; }
    std::shared_ptr<ExchangeState> state() const { return m_state; }

    void begin()
    {
        const QString scheme = m_call.url.scheme().toLower();
        if (!m_call.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            fail(QStringLiteral("Protocol \"%1\" is unknown").arg(m_call.url.scheme()), false);
            return;
        }
        if (m_call.url.host().isEmpty()) {
            fail(QStringLiteral("Host  not found"), false);
            return;
        }
        if (m_call.timeoutMs > 0)
            m_idle.start(m_call.timeoutMs);
        if (m_call.deadlineMs > 0)
            m_deadline.start(m_call.deadlineMs);
        m_transport->acquire(this);
    }

    // The transport gives the call a connection: kept alive (connected) or new (being opened).
    void run(HttpConnection *connection)
    {
        m_connection = connection;
        connection->setUser(this);
        resetAnswer();
        if (connection->connected())
            sendRequest();
        else if (connection->socket()->state() == QAbstractSocket::UnconnectedState)
            connection->open();
    }

    void sendRequest()
    {
        touch();
        m_connection->socket()->write(requestBytes(m_call));
    }

    void readable()
    {
        QAbstractSocket *socket = m_connection->socket();
        const QByteArray bytes = socket->readAll();
        if (bytes.isEmpty())
            return;
        touch();
        m_gotBytes = true;
        m_in += bytes;
        parse();
    }

    void touch()
    {
        if (m_call.timeoutMs > 0 && !finished())
            m_idle.start(m_call.timeoutMs);
    }

    void socketError(QAbstractSocket::SocketError error)
    {
        if (finished() || !m_connection)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError) {
            closed();
            return;
        }
        const QString text = socketErrorText(m_connection->socket(), error, m_connection->host());
        failOnConnection(text);
    }

    void closed()
    {
        if (finished() || !m_connection)
            return;
        // Whatever was still waiting in the socket belongs to this answer.
        m_in += m_connection->socket()->readAll();
        parse();
        if (finished())
            return;
        if (m_stage == Stage::UntilClose) {
            complete(false);
            return;
        }
        failOnConnection(closedText);
    }

private:
    enum class Stage { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };

    void consume(qsizetype n)
    {
        if (n >= m_in.size())
            m_in.clear();
        else
            m_in.remove(0, n);
    }

    void resetAnswer()
    {
        m_in.clear();
        m_gotBytes = false;
        m_stage = Stage::Head;
        m_result = HttpResult{};
        m_left = 0;
        m_keepAlive = false;
    }

    // A failure of the connection itself. A kept-alive connection the server closed before answering anything
    // (it may close an idle one at any moment) is no failure of the call: it is sent again on another.
    void failOnConnection(const QString &text)
    {
        HttpConnection *c = m_connection;
        const bool retry = c->reused() && !m_gotBytes;
        m_connection = nullptr;
        m_transport->release(c, false);
        if (retry) {
            m_transport->acquire(this);
            return;
        }
        fail(text, false);
    }

    void fail(const QString &text, bool deadlinePassed)
    {
        if (finished())
            return;
        if (HttpConnection *c = std::exchange(m_connection, nullptr))
            m_transport->release(c, false);
        HttpResult r;
        r.networkError = text;
        r.timedOut = deadlinePassed;
        done(std::move(r));
    }

    void complete(bool reusable)
    {
        m_stage = Stage::Done;
        if (HttpConnection *c = std::exchange(m_connection, nullptr)) {
            c->countAnswer();
            m_transport->release(c, reusable && m_in.isEmpty());
        }
        // A compressed answer reaches the caller as the server's plain bytes, as it asked for them (a caller
        // that named its own Accept-Encoding gets what it asked for, untouched).
        if (!hasHeader(m_call.headers, "accept-encoding") && hasToken(m_result.header("content-encoding"), "gzip")) {
            std::optional<QByteArray> plain = gunzip(m_result.body, maxInflatedBytes);
            if (!plain) {
                HttpResult r;
                r.networkError = badAnswerText;
                done(std::move(r));
                return;
            }
            m_result.body = std::move(*plain);
            m_result.headers.removeIf([](const auto &h) {
                return h.first.compare("content-encoding", Qt::CaseInsensitive) == 0
                       || h.first.compare("content-length", Qt::CaseInsensitive) == 0;
            });
            m_result.headers.append({QByteArray("Content-Length"), QByteArray::number(m_result.body.size())});
        }
        done(std::move(m_result));
    }

    void done(HttpResult r)
    {
        m_idle.stop();
        m_deadline.stop();
        m_state->finish(std::move(r));
        deleteLater();
    }

    // Reads what has arrived; ends the call once the answer is whole.
    void parse()
    {
        while (!finished()) {
            switch (m_stage) {
            case Stage::Head:
                if (!parseHead())
                    return;
                break;
            case Stage::Length: {
                const qsizetype n = std::min<qsizetype>(m_left, m_in.size());
                m_result.body.append(m_in.constData(), n);
                consume(n);
                m_left -= n;
                if (m_left > 0)
                    return;
                complete(m_keepAlive);
                return;
            }
            case Stage::ChunkSize: {
                const qsizetype eol = m_in.indexOf('\n');
                if (eol < 0) {
                    if (m_in.size() > 1024)
                        return fail(badAnswerText, false);
                    return;
                }
                QByteArray line = m_in.left(eol).trimmed();
                m_in.remove(0, eol + 1);
                if (const qsizetype semi = line.indexOf(';'); semi >= 0)
                    line.truncate(semi);
                bool ok = false;
                const qlonglong size = line.trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0)
                    return fail(badAnswerText, false);
                m_left = size;
                m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
                break;
            }
            case Stage::ChunkData: {
                const qsizetype n = std::min<qsizetype>(m_left, m_in.size());
                m_result.body.append(m_in.constData(), n);
                consume(n);
                m_left -= n;
                if (m_left > 0)
                    return;
                m_stage = Stage::ChunkEnd;
                break;
            }
            case Stage::ChunkEnd: {
                const qsizetype eol = m_in.indexOf('\n');
                if (eol < 0)
                    return;
                if (!m_in.left(eol).trimmed().isEmpty())
                    return fail(badAnswerText, false);
                m_in.remove(0, eol + 1);
                m_stage = Stage::ChunkSize;
                break;
            }
            case Stage::Trailer: {
                const qsizetype eol = m_in.indexOf('\n');
                if (eol < 0)
                    return;
                const bool last = m_in.left(eol).trimmed().isEmpty();
                m_in.remove(0, eol + 1);
                if (last) {
                    complete(m_keepAlive);
                    return;
                }
                break;
            }
            case Stage::UntilClose:
                m_result.body += m_in;
                m_in.clear();
                return;
            case Stage::Done:
                return;
            }
        }
    }

    // The status line and headers; false while they have not all arrived.
    bool parseHead()
    {
        qsizetype end = -1, skip = 0;
        for (qsizetype i = m_in.indexOf('\n'); i >= 0; i = m_in.indexOf('\n', i + 1)) {
            if (i + 1 < m_in.size() && m_in.at(i + 1) == '\n') {
                end = i + 1;
                skip = 1;
                break;
            }
            if (i + 2 < m_in.size() && m_in.at(i + 1) == '\r' && m_in.at(i + 2) == '\n') {
                end = i + 1;
                skip = 2;
                break;
            }
        }
        if (end < 0) {
            if (m_in.size() > maxHeadBytes)
                fail(badAnswerText, false);
            return false;
        }
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + skip);
        const QByteArray statusLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        const int status = parts.value(1).toInt(&ok);
        if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(badAnswerText, false);
            return false;
        }
        const bool http10 = statusLine.startsWith("HTTP/1.0");
        HttpHeaders headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                fail(badAnswerText, false);
                return false;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A header sent several times is one value, joined as the caller reads it.
            auto same = std::find_if(headers.begin(), headers.end(),
                                     [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
            if (same != headers.end())
                same->second += (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
            else
                headers.append({name, value});
        }
        if (status < 200 && status != 101)
            return true;   // an interim answer (100 Continue and the like): the real one follows
        m_result.status = status;
        m_result.headers = headers;
        const QByteArray connection = m_result.header("connection");
        m_keepAlive = http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");
        if (m_call.method == "HEAD" || status == 204 || status == 304 || status == 101) {
            complete(m_keepAlive && status != 101);
            return false;
        }
        if (hasToken(m_result.header("transfer-encoding"), "chunked")) {
            m_stage = Stage::ChunkSize;
            return true;
        }
        const QByteArray length = m_result.header("content-length");
        if (!length.isEmpty()) {
            bool lengthOk = false;
            const qlonglong n = length.toLongLong(&lengthOk);
            if (!lengthOk || n < 0) {
                fail(badAnswerText, false);
                return false;
            }
            m_left = n;
            m_result.body.reserve(qsizetype(std::min<qlonglong>(n, maxReserveBytes)));
            m_stage = Stage::Length;
            if (n == 0) {
                complete(m_keepAlive);
                return false;
            }
            return true;
        }
        m_keepAlive = false;
        m_stage = Stage::UntilClose;
        return true;
    }

    BackendTransport *m_transport;
    HttpCall m_call;
    QString m_key;
    std::shared_ptr<ExchangeState> m_state;
    HttpConnection *m_connection = nullptr;
    QTimer m_idle, m_deadline;
    QByteArray m_in;
    bool m_gotBytes = false;
    Stage m_stage = Stage::Head;
    HttpResult m_result;
    qlonglong m_left = 0;
    bool m_keepAlive = false;
};

void HttpConnection::onReady()
{
    m_user->sendRequest();
}

void HttpConnection::onReadable()
{
    if (m_user) {
        m_user->readable();
        return;
    }
    // Bytes nobody asked for on an idle connection: it can no longer be trusted.
    m_transport->dropIdle(this);
}

void HttpConnection::onProgress()
{
    if (m_user)
        m_user->touch();
}

void HttpConnection::onError(QAbstractSocket::SocketError error)
{
    if (m_user)
        m_user->socketError(error);
    else
        m_transport->dropIdle(this);
}

void HttpConnection::onClosed()
{
    if (m_user)
        m_user->closed();
    else
        m_transport->dropIdle(this);
}

BackendTransport::BackendTransport(const QString &caFile, QObject *parent) : QObject(parent)
{
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (certs.isEmpty())
            throw SeftaError::state(QStringLiteral("ملف شهادة الخادم لا يحتوي شهادة صالحة: %1").arg(caFile));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(certs);
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        m_ssl = ssl;
    }
}

BackendTransport::~BackendTransport()
{
    m_closing = true;
    // The calls still running end answerless before their connections go, and give nothing back to the
    // pools being taken apart.
    for (HttpConnection *connection : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly))
        connection->setUser(nullptr);
    for (HttpExchange *exchange : findChildren<HttpExchange *>(Qt::FindDirectChildrenOnly))
        delete exchange;
    for (HttpConnection *connection : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly))
        delete connection;
}

QCoro::Task<HttpResult> BackendTransport::send(HttpCall call)
{
    ++m_requestCount;
    if (m_observer)
        m_observer(call);
    auto *exchange = new HttpExchange(this, std::move(call));
    ExchangeAwaiter awaiter{exchange->state()};
    exchange->begin();
    HttpResult result = co_await awaiter;
    co_return result;
}

void BackendTransport::acquire(HttpExchange *exchange)
{
    if (m_closing)
        return;
    HostPool &pool = m_pools[exchange->key()];
    while (!pool.idle.isEmpty()) {
        HttpConnection *c = pool.idle.takeLast();   // the most recently used: the least likely to be closed
        if (c->usable()) {
            exchange->run(c);
            return;
        }
        --pool.open;
        c->close();
        c->deleteLater();
    }
    if (pool.open < connectionsPerHost) {
        ++pool.open;
        ++m_connectionsOpened;
        exchange->run(new HttpConnection(this, exchange->url(), exchange->key()));
        return;
    }
    pool.waiting.append(exchange);
}

void BackendTransport::release(HttpConnection *connection, bool reusable)
{
    if (m_closing)
        return;
    connection->setUser(nullptr);
    HostPool &pool = m_pools[connection->key()];
    if (!reusable || !connection->usable()) {
        --pool.open;
        connection->close();
        connection->deleteLater();
    } else {
        pool.idle.append(connection);
    }
    // The next waiting call takes the freed place (a kept connection or a new one).
    while (!pool.waiting.isEmpty()) {
        const QPointer<HttpExchange> next = pool.waiting.takeFirst();
        if (next && !next->finished()) {
            acquire(next);
            break;
        }
    }
}

void BackendTransport::dropIdle(HttpConnection *connection)
{
    if (m_closing)
        return;
    HostPool &pool = m_pools[connection->key()];
    if (pool.idle.removeOne(connection)) {
        --pool.open;
        connection->close();
        connection->deleteLater();
    }
}

#include "moc_backend_transport.cpp"
