#pragma once

// Fixtures of the account tests: accounts made directly in the test backend's database (auth user +
// users/<uid> record), documents written and read with the superuser, and statements run the way the
// server runs a request: inside a transaction with SET LOCAL ROLE and the caller's JWT claims.

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace sefta::test {

struct Account {
    QString uid;
    QString email;
    QString password;
    QByteArray token;   // access token for HTTP calls
    QString path() const { return QStringLiteral("users/") + uid; }
};

// An auth user (confirmed, bcrypt password, the given app_metadata) and, unless profile is empty, its
// users/<uid> record (profile plus uid and email).
Account makeAccount(const QString &prefix, const QJsonObject &profile, const QString &password = QStringLiteral("pass-123456"),
                    const QJsonObject &appMetadata = {});

QByteArray json(const QJsonObject &o);
void putDoc(const QString &path, const QJsonObject &data);                 // superuser upsert
std::optional<QJsonObject> readDoc(const QString &path);                    // superuser, soft-deleted included
bool authUserExists(const QString &email);
bool authPasswordIs(const QString &email, const QString &password);        // bcrypt check in the database
bool passwordHashStored(const QString &path);

// The outcome of one statement run as a caller.
struct Outcome {
    bool ok = false;
    QByteArray state;        // SQLSTATE when refused
    QString message;
    QList<QString> rows;     // first column of each row, as text
    qint64 affected = 0;
    QString first() const { return rows.isEmpty() ? QString() : rows.first(); }
    QJsonObject object() const;   // first column of the first row parsed as a JSON object
};

// Runs sql as `who` (nullptr: anon; an Account with an empty uid: the service role). Committed
// when commit is true, rolled back otherwise.
Outcome runAs(const Account *who, const QByteArray &sql, const pg::Params &params = {}, bool commit = true);
Account serviceRole();

// An upsert of one users record as the document store sends it.
Outcome upsertUser(const Account *who, const QString &documentId, const QJsonObject &data);

QString setting(const QString &key);

} // namespace sefta::test
