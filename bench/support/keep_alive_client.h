#pragma once

// A keep-alive HTTP/1.1 client on a plain blocking socket for the REST benchmarks: one send per
// request and recv into one growing buffer, so the client's own cost stays as small as the server's
// answer allows. It speaks with one key and one bearer token (the service key, or a user's token).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

class KeepAliveClient
{
public:
    KeepAliveClient(const QString &host, quint16 port, QByteArray apiKey, QByteArray bearer = {})
        : m_key(std::move(apiKey)), m_bearer(bearer.isEmpty() ? m_key : std::move(bearer))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        if (m_fd < 0 || ::inet_pton(AF_INET, host.toLatin1().constData(), &addr.sin_addr) != 1
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            qFatal("cannot connect to the backend at %s:%u", qPrintable(host), unsigned(port));
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_host = host.toUtf8() + ':' + QByteArray::number(port);
        m_buf.resize(4 << 20);
    }
    KeepAliveClient(const KeepAliveClient &) = delete;
    KeepAliveClient &operator=(const KeepAliveClient &) = delete;
    ~KeepAliveClient() { ::close(m_fd); }

    // GET target; returns the status and fills body.
    int get(const QByteArray &target, QByteArray &body) { return send("GET", target, {}, {}, body); }

    // A request with a JSON body and extra header lines (each ending in "\r\n"); returns the status.
    int send(const QByteArray &method, const QByteArray &target, const QByteArray &json, const QByteArray &extraHeaders,
             QByteArray &body)
    {
        QByteArray req = method + ' ' + target + " HTTP/1.1\r\nHost: " + m_host + "\r\napikey: " + m_key
            + "\r\nAuthorization: Bearer " + m_bearer + "\r\nAccept: application/json\r\nConnection: keep-alive\r\n" + extraHeaders;
        if (!json.isEmpty())
            req += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n";
        req += "\r\n" + json;
        if (::send(m_fd, req.constData(), size_t(req.size()), 0) != req.size())
            qFatal("send failed");
        qsizetype have = 0, headerEnd = -1, length = -1;
        for (;;) {
            if (have == m_buf.size())
                m_buf.resize(m_buf.size() * 2);
            const ssize_t n = ::recv(m_fd, m_buf.data() + have, size_t(m_buf.size() - have), 0);
            if (n <= 0)
                qFatal("connection closed by the backend");
            have += n;
            if (headerEnd < 0) {
                headerEnd = QByteArrayView(m_buf.constData(), have).indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    continue;
                const QByteArray head = QByteArray(m_buf.constData(), headerEnd).toLower();
                const qsizetype at = head.indexOf("content-length:");
                length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                m_status = head.mid(9, 3).toInt();
            }
            if (have >= headerEnd + 4 + length)
                break;
        }
        body = QByteArray(m_buf.constData() + headerEnd + 4, length);
        return m_status;
    }

private:
    int m_fd = -1;
    int m_status = 0;
    QByteArray m_key;
    QByteArray m_bearer;
    QByteArray m_host;
    QByteArray m_buf;
};
