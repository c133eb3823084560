#pragma once

// What the server-rule tests of many areas share on top of the access harness: the names of one test run and its
// users of each role, looked up by name; the message of a refusal; service-role reads and the merge write; the
// columns, row tags and running of the usual rule tables (who reads, who does what to which row); calls of one
// procedure sent at once; and the casts of users the money and committee rules are tested with, with the rows of
// their by-role tables.

#include "access_harness.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QtTest>

#include <functional>
#include <initializer_list>

namespace sefta::test {

// The names and users of one test run. A test's own world derives from it and adds its schools and records.
struct RuleWorld
{
    QString suffix;
    QHash<QString, HarnessUser> users;

    // A fresh suffix, so that what this run seeds never meets a record of an earlier one.
    void start() { suffix = uniqueSuffix(); }
    // A name made unique to this run.
    QString id(const QString &name) const { return name + QLatin1Char('-') + suffix; }
    // A name made of the prefix and the running row's tag (spaces and commas as dashes), unique to this run.
    QString tagId(const QString &prefix) const;
    // The user made under the name (an empty one, which every rule treats as signed out, when there is none).
    const HarnessUser &user(const QString &name) const;
    // Makes a user with the profile and keeps it under the name.
    void make(const QString &name, const QJsonObject &profile) { users.insert(name, AccessHarness::makeUser(profile)); }
};

// A server procedure called as the user, whether it succeeded, the message field of its reply (a refusal's Arabic
// text) and a figure of a stored record: the short names the rule tables read by.
inline HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params) { return AccessHarness::rpc(who, name, params); }
inline bool ok(const HttpReply &reply) { return AccessHarness::succeeded(reply); }
QString message(const HttpReply &reply);
inline double num(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toDouble(); }

// The data of the rows of a collection whose data field equals the value, read by the service role (past every rule).
QJsonArray serviceRows(const QString &collection, const QString &field, const QString &value);

// The document layer's merge write of one document, as the pages send it.
HttpReply mergeAs(const HarnessUser &who, const QString &collection, const QString &documentId, const QJsonObject &data,
                  const QString &updatedAt = QStringLiteral("2026-01-10T08:00:00Z"));

// Reads the row as the user and compares what came with the expected outcome; a user that was never made fails.
void checkSelect(const HarnessUser &who, const QString &collection, const QString &id, Outcome expected);

// A table of who reads which row of one collection: the columns user, target and expected, a row per read tagged
// "<user> reads <targetTag(target)>"; and the running row of such a table checked against the collection.
struct ReadRow
{
    const char *user;
    QString target;
    Outcome expected;
};
void addReadRows(const QList<ReadRow> &rows, const std::function<QString(const QString &)> &targetTag);
void checkReadRow(const RuleWorld &world, const QString &collection);

// The same across collections: the columns user, collection, target and expected, a row per read tagged
// "<user> <collection> <targetTag(target)>", and the running row checked.
struct CollectionReadRow
{
    const char *user;
    const char *collection;
    QString target;
    Outcome expected;
};
void addCollectionReadRows(const QList<CollectionReadRow> &rows, const std::function<QString(const QString &)> &targetTag);
void checkCollectionReadRow(const RuleWorld &world);

// A table of who does what to which row of one collection: the columns user, operation, target and expected, a row
// per access tagged "<user> <operation> <targetTag(target)>".
struct OperationRow
{
    const char *user;
    const char *operation;
    QString target;
    Outcome expected;
};
void addOperationRows(const QList<OperationRow> &rows, const std::function<QString(const QString &)> &targetTag);

// A table of who does what to which row of several collections: the columns user, operation, collection, target and
// expected, a row per access tagged "<user> <operation> <collection> <target without its run suffix>".
struct AccessRow
{
    const char *user;
    const char *operation;
    QString collection;
    QString target;
    Outcome expected;
};
void addAccessRows(const QList<AccessRow> &rows);
// The running row of such a table done as its user (one never made fails the test): an operation the harness shares
// (otherSchool: where "move-to-B" moves the row), else the table's own (an outcome; Hidden for none), compared with
// the expected.
using OwnOperation = std::function<Outcome(const HarnessUser &who, const QString &operation, const QString &collection, const QString &target)>;
void runAccessRow(const QHash<QString, HarnessUser> &users, const QString &otherSchool, const OwnOperation &own);

// Calls of one procedure sent at once, each on a connection of its own; whileSent runs once all are on their way.
// The replies in the order of the calls.
QList<HttpReply> rpcAtOnce(const QString &name, const QList<QPair<HarnessUser, QJsonObject>> &calls,
                           const std::function<void()> &whileSent = {});

// The accounts cast: the administrator, school A's accounts department (an investor without the founder mark),
// A's founders (the marked investor and the founder role), monitor, manager and teacher, an accounts department of
// another owner (school B) and an inactive accounts department of A. fullName of the accounts departments and the
// administrator as "حسابات أ", "حسابات ب" and "مدير النظام".
void makeAccountsCast(RuleWorld &world, const QJsonArray &schoolsA, const QJsonArray &schoolsB);

// The row tag a by-role table names a cast member by (the name itself for users outside the cast).
QByteArray castTag(const char *name);

// Rows of a by-role table: one per user, tagged by castTag, with the user's name in the "who" column and the
// expected value in the table's second column.
template <typename T>
void addRoleRows(std::initializer_list<QPair<const char *, T>> rows)
{
    for (const auto &[who, expected] : rows)
        QTest::newRow(castTag(who).constData()) << QString::fromLatin1(who) << expected;
}

// The rows of a table of who moves a school's money: the whole cast, where only the administrator and the school's
// own accounts department may.
void addMoneyMoverRows();

// The committee cast: school A's exam committee (fullName as given), another school's committee (committeeB), a
// switched-off committee of A (offCommitteeA), a teacher of school B with a subject there (teacherB), A's manager,
// monitor and student (managerA, monitorA, studentA) and a signed-out caller (anonymous). The teachers of A are the
// test's own.
void makeCommitteeCast(RuleWorld &world, const QString &schoolA, const QString &schoolB, const QString &committeeName);

// The rows a table of who reads a committee's request ends with: another school's committee and teacher, the school's
// manager, monitor and student see nothing of it (Hidden in each of the table's outcome columns); a signed-out caller
// is refused (Refused in each).
void addRequestOutsiderRows(int outcomeColumns);

} // namespace sefta::test
