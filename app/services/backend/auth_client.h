#pragma once

#include "core/sefta_export.h"

#include "services/backend/backend_transport.h"
#include "services/backend/sefta_config.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <optional>

class PreferencesStore;

// One signed-in session of the authentication service, in the service's own JSON form
// (access_token, token_type, expires_in, expires_at, refresh_token, user). That form is also
// what the preferences store keeps.
struct SEFTA_APP_EXPORT AuthSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0;
    qint64 expiresAt = 0;  // seconds since the epoch
    QJsonObject user;

    bool isValid() const { return !accessToken.isEmpty(); }
    // user.id, or the token's "sub" claim when the user object is missing.
    QString userId() const;
    QJsonObject toJson() const;
    static AuthSession fromJson(const QJsonObject &o);
};
Q_DECLARE_METATYPE(AuthSession)

struct SEFTA_APP_EXPORT SignUpResult {
    QJsonObject user;                  // empty when the service answered without one
    std::optional<AuthSession> session;  // present when the account may sign in at once
};

// The client of the authentication service (the hosted service's API under /auth/v1): password
// sign-in, sign-up, sign-out, the current user and password change, and the session's life:
// kept in a preferences store when persistence is on, restored at start, refreshed before it
// expires when automatic refresh is on, and announced through authStateChanged.
class SEFTA_APP_EXPORT SeftaAuthClient : public QObject
{
    Q_OBJECT
public:
    enum class AuthEvent { InitialSession, SignedIn, SignedOut, TokenRefreshed, UserUpdated };
    Q_ENUM(AuthEvent)

    struct Options {
        bool autoRefresh = true;
        // The session is written under config.sessionStorageKey(); off: memory only.
        bool persistSession = true;
    };

    SeftaAuthClient(SeftaConfig config, BackendTransport *transport, PreferencesStore *storage, Options options, QObject *parent = nullptr);

    // Reads the stored session (when persistence is on) and announces InitialSession with it, or
    // with no session. A stored session that has expired or is about to is refreshed in the
    // background. A store that cannot be read counts as no session.
    void restoreSession();

    // Raises AuthError with the service's text ("Invalid login credentials", …).
    QCoro::Task<AuthSession> signInWithPassword(QString email, QString password);
    // A session in the answer becomes this client's session (SignedIn).
    QCoro::Task<SignUpResult> signUp(QString email, QString password, QJsonObject userData = {});
    // Always ends the local session (SignedOut); then asks the service to end it too. A failure
    // of that request is not raised: the session is gone from this computer either way.
    QCoro::Task<> signOut();
    // The current user as the service knows it (GET /user). Raises AuthError.
    QCoro::Task<QJsonObject> getUser();
    // Changes the signed-in user's password (PUT /user). Raises AuthError.
    QCoro::Task<QJsonObject> updatePassword(QString newPassword);
    // Exchanges the refresh token for a new session (TokenRefreshed). A refused refresh token ends
    // the session (SignedOut); a network failure keeps it and raises. Concurrent calls share one request.
    QCoro::Task<AuthSession> refreshSession();

    // The access token to send now, refreshed first when it is about to expire (automatic refresh
    // on); the empty text without a session.
    QCoro::Task<QString> accessToken();

    // Installs a session given from outside (tests, hand-over); event is announced.
    void setSession(const AuthSession &session, AuthEvent event = AuthEvent::SignedIn);
    const AuthSession &currentSession() const { return m_session; }
    QString currentUserId() const { return m_session.isValid() ? m_session.userId() : QString(); }
    const Options &options() const { return m_options; }

signals:
    void authStateChanged(SeftaAuthClient::AuthEvent event, const AuthSession &session);
    void refreshFinished();

private:
    QCoro::Task<HttpResult> call(QByteArray method, QString path, QJsonObject body, QString bearer);
    QCoro::Task<AuthSession> doRefresh(QString refreshToken);
    void applySession(const AuthSession &session, AuthEvent event);
    void clearSession();
    void persist();
    void scheduleRefresh();
    static qint64 nowSeconds();

    SeftaConfig m_config;
    BackendTransport *m_transport;
    PreferencesStore *m_storage;
    Options m_options;
    AuthSession m_session;
    QTimer m_refreshTimer;
    bool m_refreshing = false;
};
