#include "services/backend/auth_client.h"

#include "services/backend/backend_errors.h"
#include "platform/preferences_store.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QPointer>

#include <qcorosignal.h>

QString AuthSession::userId() const
{
    const QString id = user.value(QStringLiteral("id")).toString();
    if (!id.isEmpty())
        return id;
    const QList<QByteArray> parts = accessToken.toLatin1().split('.');
    if (parts.size() != 3)
        return {};
    const QByteArray payload = QByteArray::fromBase64(parts.at(1), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument::fromJson(payload).object().value(QStringLiteral("sub")).toString();
}

QJsonObject AuthSession::toJson() const
{
    return {{QStringLiteral("access_token"), accessToken}, {QStringLiteral("token_type"), tokenType.isEmpty() ? QStringLiteral("bearer") : tokenType},
            {QStringLiteral("expires_in"), expiresIn},     {QStringLiteral("expires_at"), expiresAt},
            {QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("user"), user}};
}

AuthSession AuthSession::fromJson(const QJsonObject &o)
{
    AuthSession s;
    s.accessToken = o.value(QStringLiteral("access_token")).toString();
    s.refreshToken = o.value(QStringLiteral("refresh_token")).toString();
    s.tokenType = o.value(QStringLiteral("token_type")).toString();
    s.expiresIn = o.value(QStringLiteral("expires_in")).toInteger();
    s.expiresAt = o.value(QStringLiteral("expires_at")).toInteger();
    s.user = o.value(QStringLiteral("user")).toObject();
    if (s.expiresAt <= 0 && s.expiresIn > 0)
        s.expiresAt = QDateTime::currentSecsSinceEpoch() + s.expiresIn;
    return s;
}

SeftaAuthClient::SeftaAuthClient(SeftaConfig config, BackendTransport *transport, PreferencesStore *storage, Options options, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_transport(transport), m_storage(storage), m_options(options)
{
    qRegisterMetaType<AuthSession>();
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        // Background refresh: its failures are handled inside (retry or sign-out) and only logged.
        [](QPointer<SeftaAuthClient> self) -> QCoro::Task<> {
            try {
                if (self)
                    co_await self->refreshSession();
            } catch (const std::exception &e) {
                qDebug() << "Session refresh failed: " << e.what();
            }
        }(this);
    });
}

qint64 SeftaAuthClient::nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

void SeftaAuthClient::restoreSession()
{
    AuthSession restored;
    if (m_options.persistSession && m_storage) {
        try {
            const std::optional<QString> stored = m_storage->value(m_config.sessionStorageKey());
            if (stored)
                restored = AuthSession::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
        } catch (const std::exception &e) {
            qDebug() << "Stored session not read: " << e.what();
        }
    }
    m_session = restored.isValid() ? restored : AuthSession();
    scheduleRefresh();
    emit authStateChanged(AuthEvent::InitialSession, m_session);
}

QCoro::Task<HttpResult> SeftaAuthClient::call(QByteArray method, QString path, QJsonObject body, QString bearer)
{
    HttpCall c;
    c.method = method;
    c.url = QUrl(m_config.authUrl() + path);
    const QByteArray key = m_config.anonKey.toUtf8();
    c.headers = {{"apikey", key},
                 {"Authorization", "Bearer " + (bearer.isEmpty() ? key : bearer.toUtf8())},
                 {"Content-Type", "application/json"}};
    if (method != "GET")
        c.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    c.timeoutMs = 30000;
    HttpResult r = co_await m_transport->send(std::move(c));
    if (r.status == 0) {
        // The transport's own text goes to the log; the user reads why in Arabic.
        qDebug().noquote() << "Auth: no answer:" << (r.networkError.isEmpty() ? QStringLiteral("network error") : r.networkError);
        throw AuthError(0, QString(), BackendError::unreachableMessage);
    }
    co_return r;
}

QCoro::Task<AuthSession> SeftaAuthClient::signInWithPassword(QString email, QString password)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    const HttpResult r = co_await call(QByteArrayLiteral("POST"), QStringLiteral("/token?grant_type=password"), body, QString());
    if (!r.ok()) {
        AuthError refusal = AuthError::fromReply(r.status, r.body);
        bool ok = false;
        const int wait = r.header(QByteArrayLiteral("retry-after")).trimmed().toInt(&ok);
        if (r.status == 429 && ok && wait > 0)
            refusal.setRetryAfterSeconds(wait);
        throw refusal;
    }
    const AuthSession s = AuthSession::fromJson(QJsonDocument::fromJson(r.body).object());
    if (!s.isValid())
        throw AuthError(r.status, QString(), QStringLiteral("The sign-in answer holds no session"));
    applySession(s, AuthEvent::SignedIn);
    co_return AuthSession(m_session);
}

QCoro::Task<SignUpResult> SeftaAuthClient::signUp(QString email, QString password, QJsonObject userData)
{
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    if (!userData.isEmpty())
        body.insert(QStringLiteral("data"), userData);
    const HttpResult r = co_await call(QByteArrayLiteral("POST"), QStringLiteral("/signup"), body, QString());
    if (!r.ok())
        throw AuthError::fromReply(r.status, r.body);
    const QJsonObject o = QJsonDocument::fromJson(r.body).object();
    SignUpResult out;
    if (o.contains(QStringLiteral("access_token"))) {
        const AuthSession s = AuthSession::fromJson(o);
        out.user = s.user;
        if (s.isValid()) {
            applySession(s, AuthEvent::SignedIn);
            out.session = m_session;
        }
    } else if (o.value(QStringLiteral("user")).isObject()) {
        out.user = o.value(QStringLiteral("user")).toObject();
    } else if (o.contains(QStringLiteral("id"))) {
        out.user = o;
    }
    co_return out;
}

QCoro::Task<> SeftaAuthClient::signOut()
{
    const AuthSession old = m_session;
    clearSession();
    if (!old.isValid())
        co_return;
    try {
        // scope=local: only this session ends; the user's sessions on other computers stay.
        const HttpResult r = co_await call(QByteArrayLiteral("POST"), QStringLiteral("/logout?scope=local"), {}, old.accessToken);
        if (!r.ok() && r.status != 401 && r.status != 403 && r.status != 404)
            qDebug() << "Sign-out not confirmed by the server: " << r.status;
    } catch (const std::exception &e) {
        qDebug() << "Sign-out not confirmed by the server: " << e.what();
    }
}

QCoro::Task<QJsonObject> SeftaAuthClient::getUser()
{
    const QString token = co_await accessToken();
    if (token.isEmpty())
        throw AuthError(401, QStringLiteral("session_missing"), QStringLiteral("Auth session missing!"));
    const HttpResult r = co_await call(QByteArrayLiteral("GET"), QStringLiteral("/user"), {}, token);
    if (!r.ok())
        throw AuthError::fromReply(r.status, r.body);
    co_return QJsonDocument::fromJson(r.body).object();
}

QCoro::Task<QJsonObject> SeftaAuthClient::updatePassword(QString newPassword)
{
    const QString token = co_await accessToken();
    if (token.isEmpty())
        throw AuthError(401, QStringLiteral("session_missing"), QStringLiteral("Auth session missing!"));
    const QJsonObject body{{QStringLiteral("password"), newPassword}};
    const HttpResult r = co_await call(QByteArrayLiteral("PUT"), QStringLiteral("/user"), body, token);
    if (!r.ok())
        throw AuthError::fromReply(r.status, r.body);
    const QJsonObject user = QJsonDocument::fromJson(r.body).object();
    if (m_session.isValid() && m_session.accessToken == token && !user.isEmpty()) {
        m_session.user = user;
        persist();
        emit authStateChanged(AuthEvent::UserUpdated, m_session);
    }
    co_return user;
}

QCoro::Task<AuthSession> SeftaAuthClient::refreshSession()
{
    if (m_refreshing) {
        co_await qCoro(this, &SeftaAuthClient::refreshFinished);
        if (!m_session.isValid())
            throw AuthError(401, QStringLiteral("session_missing"), QStringLiteral("Auth session missing!"));
        co_return AuthSession(m_session);
    }
    if (!m_session.isValid() || m_session.refreshToken.isEmpty())
        throw AuthError(401, QStringLiteral("session_missing"), QStringLiteral("Auth session missing!"));
    m_refreshing = true;
    try {
        AuthSession s = co_await doRefresh(m_session.refreshToken);
        m_refreshing = false;
        emit refreshFinished();
        co_return s;
    } catch (...) {
        m_refreshing = false;
        emit refreshFinished();
        throw;
    }
}

QCoro::Task<AuthSession> SeftaAuthClient::doRefresh(QString refreshToken)
{
    HttpResult r;
    const QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
    try {
        r = co_await call(QByteArrayLiteral("POST"), QStringLiteral("/token?grant_type=refresh_token"), body, QString());
    } catch (const AuthError &) {
        // No answer: keep the session and try again shortly.
        if (m_options.autoRefresh && m_session.refreshToken == refreshToken)
            m_refreshTimer.start(10000);
        throw;
    }
    // A sign-in or sign-out while the request was out wins over its answer.
    const bool stillCurrent = m_session.isValid() && m_session.refreshToken == refreshToken;
    if (!r.ok()) {
        if (stillCurrent) {
            if (r.status >= 400 && r.status < 500)
                clearSession();  // the refresh token is no longer accepted: the session is over
            else if (m_options.autoRefresh)
                m_refreshTimer.start(10000);
        }
        throw AuthError::fromReply(r.status, r.body);
    }
    AuthSession s = AuthSession::fromJson(QJsonDocument::fromJson(r.body).object());
    if (!s.isValid())
        throw AuthError(r.status, QString(), QStringLiteral("The refresh answer holds no session"));
    if (!stillCurrent)
        co_return AuthSession(m_session);
    if (s.user.isEmpty())
        s.user = m_session.user;
    applySession(s, AuthEvent::TokenRefreshed);
    co_return AuthSession(m_session);
}

QCoro::Task<QString> SeftaAuthClient::accessToken()
{
    if (!m_session.isValid())
        co_return QString();
    const bool due = m_session.expiresAt > 0 && nowSeconds() >= m_session.expiresAt - 10;
    if (due && m_options.autoRefresh && !m_session.refreshToken.isEmpty()) {
        try {
            co_await refreshSession();
        } catch (const AuthError &e) {
            if (e.isNetworkError())
                co_return QString(m_session.accessToken);  // the service will judge the old token
        }
    }
    co_return QString(m_session.accessToken);
}

void SeftaAuthClient::setSession(const AuthSession &session, AuthEvent event)
{
    applySession(session, event);
}

void SeftaAuthClient::applySession(const AuthSession &session, AuthEvent event)
{
    m_session = session;
    if (m_session.expiresAt <= 0 && m_session.expiresIn > 0)
        m_session.expiresAt = nowSeconds() + m_session.expiresIn;
    persist();
    scheduleRefresh();
    emit authStateChanged(event, m_session);
}

void SeftaAuthClient::clearSession()
{
    const bool had = m_session.isValid();
    m_session = AuthSession();
    m_refreshTimer.stop();
    persist();
    if (had)
        emit authStateChanged(AuthEvent::SignedOut, m_session);
}

void SeftaAuthClient::persist()
{
    if (!m_options.persistSession || !m_storage)
        return;
    try {
        if (m_session.isValid())
            m_storage->setValue(m_config.sessionStorageKey(), QString::fromUtf8(QJsonDocument(m_session.toJson()).toJson(QJsonDocument::Compact)));
        else
            m_storage->remove(m_config.sessionStorageKey());
    } catch (const std::exception &e) {
        qDebug() << "Session not stored: " << e.what();
    }
}

void SeftaAuthClient::scheduleRefresh()
{
    m_refreshTimer.stop();
    if (!m_options.autoRefresh || !m_session.isValid() || m_session.refreshToken.isEmpty() || m_session.expiresAt <= 0)
        return;
    const qint64 lifetime = m_session.expiresIn > 0 ? m_session.expiresIn : 3600;
    const qint64 margin = qMin<qint64>(60, lifetime / 2);
    const qint64 delay = qMax<qint64>(0, m_session.expiresAt - margin - nowSeconds());
    m_refreshTimer.start(int(qMin<qint64>(delay * 1000, 24LL * 3600 * 1000)));
}

#include "moc_auth_client.cpp"
