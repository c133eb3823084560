#pragma once

// A small Phoenix-channel client over QWebSocket for the realtime tests: sends messages in either
// protocol version and collects what the server sends.

#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <optional>

namespace sefta::test {

struct RtMessage {
    QJsonValue joinRef;
    QJsonValue ref;
    QString topic;
    QString event;
    QJsonObject payload;
    QString raw;
};

class RtClient {
public:
    enum class Vsn { V1, V2 };
    explicit RtClient(Vsn vsn = Vsn::V2, QByteArray apikey = {});
    ~RtClient();

    static QString socketUrl(const QByteArray &apikey, const QString &vsn);

    // Opens the socket; false when it did not connect in time.
    bool open(int timeoutMs = 5000);
    bool isConnected() const;
    // True when the server closed the socket within the time.
    bool waitClosed(int timeoutMs);
    QWebSocket &socket() { return *m_ws; }

    // Sends one message; returns its ref.
    QString push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef = {});
    void sendRaw(const QString &text);

    // Waits for (and takes) the first message that satisfies pred.
    std::optional<RtMessage> take(const std::function<bool(const RtMessage &)> &pred, int timeoutMs = 5000);
    std::optional<RtMessage> takeReply(const QString &ref, int timeoutMs = 5000);
    std::optional<RtMessage> takeEvent(const QString &topic, const QString &event, int timeoutMs = 5000);
    // Messages received and not taken yet.
    QList<RtMessage> pending() const { return m_messages; }

    // Joins topic with one postgres_changes binding; returns the phx_reply.
    std::optional<RtMessage> join(const QString &topic, const QJsonArray &postgresChanges, const QByteArray &accessToken,
                                  QString *joinRef = nullptr);
    static QJsonObject binding(const QString &filter, const QString &event = QStringLiteral("*"),
                               const QString &table = QStringLiteral("sefta_documents"), const QString &schema = QStringLiteral("public"));

private:
    Vsn m_vsn;
    QByteArray m_apikey;
    std::unique_ptr<QWebSocket> m_ws;
    QList<RtMessage> m_messages;
    int m_nextRef = 0;
    bool m_closed = false;
};

} // namespace sefta::test
