#pragma once

// Test accounts made directly in the test backend's database (an auth.users row and, when a profile
// is given, the users/<uid> document), with an access token signed by the backend's secret. Used by the
// storage, server-function and file-service tests, so that they do not depend on the auth service.

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>

namespace sefta::test {

struct LocalUser {
    QString uid;
    QString email;
    QByteArray token;
    Caller caller() const { return Caller{token, {}}; }
};

inline LocalUser makeLocalUser(const QString &prefix, QJsonObject profile)
{
    const Backend &b = Backend::shared();
    auto db = b.superuser();
    LocalUser u;
    u.email = (prefix + QLatin1Char('.') + uniqueSuffix() + QStringLiteral("@test.sefta.local")).toLower();
    u.uid = db->exec("INSERT INTO auth.users (email, email_confirmed_at) VALUES ($1, now()) RETURNING id::text", {u.email.toUtf8()})
                .text(0, 0);
    if (!profile.isEmpty()) {
        profile.insert(QStringLiteral("uid"), u.uid);
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
                 {("users/" + u.uid).toUtf8(), u.uid.toUtf8(), QJsonDocument(profile).toJson(QJsonDocument::Compact)});
    }
    u.token = b.accessTokenFor(u.uid, u.email);
    return u;
}

inline QJsonObject profileOf(const QString &role, const QStringList &schoolIds)
{
    QJsonObject p{{QStringLiteral("role"), role}};
    if (!schoolIds.isEmpty()) {
        p.insert(QStringLiteral("schoolId"), schoolIds.first());
        p.insert(QStringLiteral("schoolIds"), QJsonArray::fromStringList(schoolIds));
    }
    return p;
}

// Runs one query as the given user the way the API does (role authenticated, the user's claims), inside a
// transaction that is rolled back. The column values come back as text.
inline pg::PgResult queryAsUser(const QString &uid, const QByteArray &sql, const pg::Params &params = {})
{
    auto db = Backend::shared().superuser();
    db->exec("BEGIN");
    db->exec("SET LOCAL ROLE authenticated");
    const QJsonObject claims{{QStringLiteral("sub"), uid}, {QStringLiteral("role"), QStringLiteral("authenticated")}};
    db->exec("SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), "
             "set_config('request.jwt.claim.role', 'authenticated', true)",
             {QJsonDocument(claims).toJson(QJsonDocument::Compact), uid.toUtf8()});
    pg::PgResult r = db->exec(sql, params);
    db->exec("ROLLBACK");
    return r;
}

// One HTTP/1.1 request with the target sent exactly as given (no client-side clean-up of "." or ".."
// segments, as a hand-written client may send). Answers the status and the body.
inline HttpReply rawHttp(const QByteArray &method, const QByteArray &target, const QList<QPair<QByteArray, QByteArray>> &headers = {},
                         const QByteArray &body = {})
{
    const QUrl base(Backend::shared().endpoint);
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    HttpReply out;
    if (!socket.waitForConnected(5000)) {
        out.networkError = socket.errorString();
        return out;
    }
    QByteArray req = method + ' ' + target + " HTTP/1.1\r\nHost: " + base.host().toLatin1() + "\r\nConnection: close\r\n";
    for (const auto &h : headers)
        req += h.first + ": " + h.second + "\r\n";
    req += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(req);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        if (socket.waitForReadyRead(500))
            answer += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState)
            break;
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end >= 0) {
            qsizetype length = -1;
            for (const QByteArray &line : answer.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (length >= 0 && answer.size() >= end + 4 + length)
                break;
        }
    }
    answer += socket.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
    out.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
    out.body = end >= 0 ? answer.mid(end + 4) : QByteArray();
    return out;
}

inline QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace sefta::test
