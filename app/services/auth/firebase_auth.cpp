#include "services/auth/firebase_auth.h"

#include "services/backend/auth_client.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"

#include <QHash>
#include <QJsonValue>

#include <memory>

FirebaseAuthException::FirebaseAuthException(QString code, QString message)
    : SeftaError(Kind::Auth, std::move(message)), m_code(std::move(code))
{
}

User::User(SeftaAuthClient *client, QJsonObject user) : m_client(client), m_user(std::move(user)) {}

QString User::uid() const
{
    return m_user.value(QStringLiteral("id")).toString();
}

std::optional<QString> User::email() const
{
    const QJsonValue v = m_user.value(QStringLiteral("email"));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

namespace {

std::optional<QString> metadataText(const QJsonObject &meta, const QString &key)
{
    const QJsonValue v = meta.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

std::optional<User> userOf(SeftaAuthClient *client, const AuthSession &session)
{
    if (!session.isValid())
        return std::nullopt;
    QJsonObject user = session.user;
    if (!user.contains(QStringLiteral("id")))
        user.insert(QStringLiteral("id"), session.userId());
    return User(client, user);
}

FirebaseAuthException mapped(const AuthError &e)
{
    FirebaseAuthException out(FirebaseAuth::codeForMessage(e.message()), e.message());
    out.setRetryAfterSeconds(e.retryAfterSeconds());
    return out;
}

} // namespace

std::optional<QString> User::displayName() const
{
    const QJsonObject meta = m_user.value(QStringLiteral("user_metadata")).toObject();
    if (auto v = metadataText(meta, QStringLiteral("full_name")))
        return v;
    return metadataText(meta, QStringLiteral("name"));
}

QCoro::Task<> User::updatePassword(QString newPassword) const
{
    co_await m_client->updatePassword(std::move(newPassword));
}

SeftaAuthClient &FirebaseAuth::authClient() const
{
    return m_isolated ? SeftaBackend::isolatedClient().auth() : SeftaBackend::client().auth();
}

std::optional<User> FirebaseAuth::currentUser() const
{
    SeftaAuthClient &auth = authClient();
    return userOf(&auth, auth.currentSession());
}

QCoro::Task<UserCredential> FirebaseAuth::signInWithEmailAndPassword(QString email, QString password) const
{
    SeftaAuthClient *auth = &authClient();
    AuthSession session;
    try {
        session = co_await auth->signInWithPassword(std::move(email), std::move(password));
    } catch (const AuthError &e) {
        throw mapped(e);
    }
    UserCredential c;
    if (session.isValid() && !session.userId().isEmpty()) {
        QJsonObject user = session.user;
        if (!user.contains(QStringLiteral("id")))
            user.insert(QStringLiteral("id"), session.userId());
        c.user = User(auth, user);
    }
    co_return c;
}

QCoro::Task<UserCredential> FirebaseAuth::createUserWithEmailAndPassword(QString email, QString password) const
{
    SeftaAuthClient *auth = &authClient();
    SignUpResult r;
    try {
        r = co_await auth->signUp(std::move(email), std::move(password));
    } catch (const AuthError &e) {
        throw mapped(e);
    }
    if (r.user.isEmpty() || r.user.value(QStringLiteral("id")).toString().isEmpty())
        throw FirebaseAuthException(
            QStringLiteral("incomplete-account-response"),
            QStringLiteral("لم يُرجع خادم الحسابات معرّف المستخدم؛ لم يكتمل ربط الطالب. أعد المحاولة بعد التحقق من خدمة تسجيل الحسابات."));
    co_return UserCredential{User(auth, r.user)};
}

QCoro::Task<> FirebaseAuth::signOut() const
{
    co_await authClient().signOut();
}

LiveStream<std::optional<User>> FirebaseAuth::authStateChanges() const
{
    // One stream per client for the whole run, fed by the client's auth events.
    using Core = LiveStreamCore<std::optional<User>>;
    static QHash<SeftaAuthClient *, std::shared_ptr<Core>> streams;
    SeftaAuthClient *client = &authClient();
    std::shared_ptr<Core> &core = streams[client];
    if (!core) {
        core = std::make_shared<Core>();
        std::weak_ptr<Core> weak = core;
        core->onListen = [weak, client](quint64 id) {
            if (auto c = weak.lock())
                c->addTo(id, userOf(client, client->currentSession()));
        };
        QObject::connect(client, &SeftaAuthClient::authStateChanged, client,
                         [weak, client](SeftaAuthClient::AuthEvent, const AuthSession &session) {
                             if (auto c = weak.lock())
                                 c->add(userOf(client, session));
                         });
        QObject::connect(client, &QObject::destroyed, [client] { streams.remove(client); });
    }
    return LiveStream<std::optional<User>>(core);
}

QString FirebaseAuth::codeForMessage(const QString &message)
{
    const QString m = message.toLower();
    const auto has = [&m](const char *s) { return m.contains(QLatin1String(s)); };
    if (has("rate limit") || has("too many requests") || has("over_email_send_rate_limit"))
        return QStringLiteral("too-many-requests");
    if (has("signup") && (has("disabled") || has("not allowed")))
        return QStringLiteral("signup-disabled");
    if (has("weak") && has("password"))
        return QStringLiteral("weak-password");
    if (has("already") || has("registered"))
        return QStringLiteral("email-already-in-use");
    if (has("invalid login") || has("credentials"))
        return QStringLiteral("invalid-credential");
    if (has("password"))
        return QStringLiteral("wrong-password");
    return QStringLiteral("auth-error");
}
