#pragma once

#include "core/sefta_export.h"

#include "core/sefta_error.h"

#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <optional>

class SeftaAuthClient;

// A refused auth call in the form the pages test: a text code ("invalid-credential",
// "email-already-in-use", …) and the message (the backend's own text for backend refusals).
class SEFTA_APP_EXPORT FirebaseAuthException : public SeftaError
{
public:
    FirebaseAuthException(QString code, QString message);

    const QString &code() const noexcept { return m_code; }
    // For "too-many-requests": the seconds to wait before the next attempt, 0 when unknown.
    int retryAfterSeconds() const noexcept { return m_retryAfter; }
    void setRetryAfterSeconds(int seconds) noexcept { m_retryAfter = seconds; }

private:
    QString m_code;
    int m_retryAfter = 0;
};

// A backend auth user together with the auth client that produced it.
class SEFTA_APP_EXPORT User
{
public:
    User(SeftaAuthClient *client, QJsonObject user);

    QString uid() const;
    // As the backend stores it; none when the user has no e-mail.
    std::optional<QString> email() const;
    // Metadata "full_name", else "name"; none when neither exists.
    std::optional<QString> displayName() const;
    // Changes the password through the client that produced this user. Backend errors pass
    // unchanged (AuthError).
    QCoro::Task<> updatePassword(QString newPassword) const;

    const QJsonObject &json() const { return m_user; }
    SeftaAuthClient *client() const { return m_client; }

private:
    SeftaAuthClient *m_client;
    QJsonObject m_user;
};

struct SEFTA_APP_EXPORT UserCredential {
    std::optional<User> user;
};

// The entry point of sign-in for the rest of the program. isolated false: the session client (the
// person at the keyboard); true: the isolated client used to create and check other people's
// accounts without touching that session. The value carries no state of its own.
class SEFTA_APP_EXPORT FirebaseAuth
{
public:
    explicit FirebaseAuth(bool isolated = false) : m_isolated(isolated) {}

    bool isolated() const { return m_isolated; }

    // The chosen client's current user; none without a session. Never fails once the backend
    // client is initialised.
    std::optional<User> currentUser() const;
    // E-mail and password are sent as given (callers trim and lower-case). Backend auth errors
    // become FirebaseAuthException (the backend's text, its code from codeForMessage).
    QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password) const;
    // The credential's user is never none: a reply without one is incomplete-account-response.
    // A session in the reply becomes the chosen client's session.
    QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password) const;
    QCoro::Task<> signOut() const;
    // The chosen client's user (or none) on every auth event of that client; a listener that joins
    // later first receives the current state. The two clients' streams are independent.
    LiveStream<std::optional<User>> authStateChanges() const;

    // The code of a backend auth error text; the first rule that holds wins (rate limit,
    // sign-up disabled, weak password, already registered, invalid credentials, any other
    // mention of a password, everything else).
    static QString codeForMessage(const QString &message);

    SeftaAuthClient &authClient() const;

private:
    bool m_isolated;
};
