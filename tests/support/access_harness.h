#pragma once

// The access-rule harness: real users of each role (auth account + users/<uid> profile), and REST
// calls made as them. Every collection's rules are tested through it as a table of
// role × collection × operation → expected outcome.

#include "test_backend.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace sefta::test {

enum class Outcome {
    Allowed,   // the operation happened (select sees the row; a write changed it)
    Hidden,    // select sees nothing, update/delete change nothing (row-level security filters it)
    Refused,   // the server refuses with an error (401/403: no privilege or a policy check failed)
};

QString outcomeName(Outcome o);

struct HarnessUser {
    QString uid;
    QByteArray token;
    Caller caller() const { return Caller{token, {}}; }
};

class AccessHarness {
public:
    // Makes an auth user directly in the database (the harness must not depend on the auth service's own
    // rules) with the given profile (empty: no users document) and banned flag, and a valid token for it.
    static HarnessUser makeUser(const QJsonObject &profile, bool banned = false);
    static HarnessUser anonymous() { return {}; }
    // The profile a user was made with by makeUser (uid included), as stored; none for a user made otherwise.
    static std::optional<QJsonObject> profileAsMade(const QString &uid);
    // What a failed check of the user's access adds to its outcomes: nothing while the stored profile is still the
    // one the user was made with; else that it was rewritten since (by the test itself, or by another test of the
    // shared backend, such as an administrator's pass over every users record) and what it holds now. A rule
    // table judges a user by the profile it was made with, so a changed one says the table, not a rule, is off.
    static QString profileChangeNote(const HarnessUser &who);

    // A row written by the service role (bypassing rules), returned as its path.
    static QString seed(const QString &collection, const QString &id, const QJsonObject &data);
    static bool exists(const QString &path);
    static QJsonObject dataOf(const QString &path);

    // The four operations through REST as a caller, each reduced to an Outcome.
    static Outcome select(const HarnessUser &who, const QString &collection, const QString &id);
    static Outcome insert(const HarnessUser &who, const QString &collection, const QString &id, const QJsonObject &data);
    static Outcome update(const HarnessUser &who, const QString &collection, const QString &id, const QJsonObject &data);
    static Outcome remove(const HarnessUser &who, const QString &collection, const QString &id);

    // The operations the rule tables of many collections share, on a stored row: "select"; "update" (a changed
    // updatedAt, which must be stored when allowed); "move-to-B" (its schoolId set to otherSchool); "soft-delete"
    // (_deleted set); "delete" (the row must be gone exactly when allowed). A broken "must" fails the running test.
    // None for an operation of the table's own.
    static std::optional<Outcome> sharedOperation(const HarnessUser &who, const QString &operation, const QString &collection,
                                                  const QString &id, const QString &otherSchool);

    // A server procedure (POST rest/v1/rpc/<name>) called as the user (its reply as it came).
    static HttpReply rpc(const HarnessUser &who, const QString &name, const QJsonObject &body);
    static bool succeeded(const HttpReply &reply) { return reply.status >= 200 && reply.status < 300; }
    // The data of the rows of a collection whose data field equals the value, read by the service role, each with its
    // document id under _documentId (soft-deleted rows too).
    static QList<QJsonObject> rowsWhere(const QString &collection, const QString &field, const QString &value);
    // A server function (POST functions/v1/<name>) called as the user.
    static HttpReply function(const HarnessUser &who, const QString &name, const QJsonObject &body);
};

} // namespace sefta::test

// Data-driven rule tests pass outcomes through Qt Test's data tables.
Q_DECLARE_METATYPE(sefta::test::Outcome)
