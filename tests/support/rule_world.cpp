#include "rule_world.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <tuple>

namespace sefta::test {

QString RuleWorld::tagId(const QString &prefix) const
{
    return id(prefix + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')).replace(QLatin1Char(','), QLatin1Char('-')));
}

const HarnessUser &RuleWorld::user(const QString &name) const
{
    static const HarnessUser none;
    const auto it = users.constFind(name);
    return it == users.cend() ? none : *it;
}

QString message(const HttpReply &reply)
{
    return reply.object().value(QStringLiteral("message")).toString();
}

QJsonArray serviceRows(const QString &collection, const QString &field, const QString &value)
{
    QJsonArray out;
    for (QJsonObject row : AccessHarness::rowsWhere(collection, field, value)) {
        row.remove(QStringLiteral("_documentId"));
        out.append(row);
    }
    return out;
}

HttpReply mergeAs(const HarnessUser &who, const QString &collection, const QString &documentId, const QJsonObject &data,
                  const QString &updatedAt)
{
    return AccessHarness::rpc(who, QStringLiteral("sefta_merge_document_v1"),
                              {{"p_path", collection + QLatin1Char('/') + documentId}, {"p_collection_path", collection},
                               {"p_document_id", documentId}, {"p_data", data}, {"p_updated_at", updatedAt}});
}

void checkSelect(const HarnessUser &who, const QString &collection, const QString &id, Outcome expected)
{
    QVERIFY2(!who.uid.isEmpty(), "no such user");
    const Outcome got = AccessHarness::select(who, collection, id);
    if (got != expected) {
        // The outcomes, and whether the user is still the one the table judges.
        const QString note = AccessHarness::profileChangeNote(who);
        const QString text = QStringLiteral("%1 instead of %2%3").arg(outcomeName(got), outcomeName(expected),
                                                                  note.isEmpty() ? QString() : QStringLiteral("; ") + note);
        QFAIL(qPrintable(text));
    }
}

void addReadRows(const QList<ReadRow> &rows, const std::function<QString(const QString &)> &targetTag)
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Outcome>("expected");
    for (const ReadRow &r : rows)
        QTest::addRow("%s reads %s", r.user, qPrintable(targetTag(r.target))) << QString::fromLatin1(r.user) << r.target << r.expected;
}

void checkReadRow(const RuleWorld &world, const QString &collection)
{
    QFETCH(QString, user);
    QFETCH(QString, target);
    QFETCH(Outcome, expected);
    checkSelect(world.user(user), collection, target, expected);
}

void addCollectionReadRows(const QList<CollectionReadRow> &rows, const std::function<QString(const QString &)> &targetTag)
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Outcome>("expected");
    for (const CollectionReadRow &r : rows)
        QTest::addRow("%s %s %s", r.user, r.collection, qPrintable(targetTag(r.target)))
            << QString::fromLatin1(r.user) << QString::fromLatin1(r.collection) << r.target << r.expected;
}

void checkCollectionReadRow(const RuleWorld &world)
{
    QFETCH(QString, user);
    QFETCH(QString, collection);
    QFETCH(QString, target);
    QFETCH(Outcome, expected);
    checkSelect(world.user(user), collection, target, expected);
}

void addOperationRows(const QList<OperationRow> &rows, const std::function<QString(const QString &)> &targetTag)
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Outcome>("expected");
    for (const OperationRow &r : rows)
        QTest::addRow("%s %s %s", r.user, r.operation, qPrintable(targetTag(r.target)))
            << QString::fromLatin1(r.user) << QString::fromLatin1(r.operation) << r.target << r.expected;
}

void addAccessRows(const QList<AccessRow> &rows)
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Outcome>("expected");
    for (const AccessRow &r : rows)
        QTest::addRow("%s %s %s %s", r.user, r.operation, qPrintable(r.collection), qPrintable(r.target.section('-', 0, -2)))
            << QString::fromLatin1(r.user) << QString::fromLatin1(r.operation) << r.collection << r.target << r.expected;
}

void runAccessRow(const QHash<QString, HarnessUser> &users, const QString &otherSchool, const OwnOperation &own)
{
    QFETCH(QString, user);
    QFETCH(QString, operation);
    QFETCH(QString, collection);
    QFETCH(QString, target);
    QFETCH(Outcome, expected);
    const HarnessUser who = users.value(user);
    QVERIFY2(!who.uid.isEmpty(), "no such user");
    const std::optional<Outcome> shared = AccessHarness::sharedOperation(who, operation, collection, target, otherSchool);
    const Outcome got = shared ? *shared : own(who, operation, collection, target);
    QCOMPARE(outcomeName(got), outcomeName(expected));
}

QList<HttpReply> rpcAtOnce(const QString &name, const QList<QPair<HarnessUser, QJsonObject>> &calls,
                           const std::function<void()> &whileSent)
{
    QNetworkAccessManager nam;
    QList<QNetworkReply *> replies;
    for (const auto &[who, params] : calls) {
        QNetworkRequest req{QUrl(Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name)};
        for (const auto &h : who.caller().headers({{"Content-Type", "application/json"}}))
            req.setRawHeader(h.first, h.second);
        // One connection a call: HTTP/2 would put them on one.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        replies << nam.post(req, QJsonDocument(params).toJson(QJsonDocument::Compact));
    }
    if (whileSent)
        whileSent();
    QList<HttpReply> out;
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        HttpReply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError)
            r.networkError = reply->errorString();
        out << r;
        reply->deleteLater();
    }
    return out;
}

void makeAccountsCast(RuleWorld &w, const QJsonArray &a, const QJsonArray &b)
{
    w.make(QStringLiteral("admin"), {{"role", "superAdmin"}, {"fullName", "مدير النظام"}});
    w.make(QStringLiteral("accountsA"), {{"role", "investor"}, {"schoolIds", a}, {"fullName", "حسابات أ"}});
    w.make(QStringLiteral("founderA"), {{"role", "investor"}, {"isFounder", true}, {"schoolIds", a}});
    w.make(QStringLiteral("founderRoleA"), {{"role", "founder"}, {"schoolIds", a}});
    w.make(QStringLiteral("monitorA"), {{"role", "monitor"}, {"schoolIds", a}});
    w.make(QStringLiteral("managerA"), {{"role", "manager"}, {"schoolIds", a}});
    w.make(QStringLiteral("teacherA"), {{"role", "teacher"}, {"schoolIds", a}});
    w.make(QStringLiteral("accountsB"), {{"role", "investor"}, {"schoolIds", b}, {"fullName", "حسابات ب"}});
    w.make(QStringLiteral("inactiveAccountsA"), {{"role", "investor"}, {"schoolIds", a}, {"isActive", false}});
}

QByteArray castTag(const char *name)
{
    static const QHash<QByteArray, QByteArray> tags{
        {"admin", "administrator"},
        {"accountsA", "the school's accounts department"},
        {"founderA", "founder (investor marked founder)"},
        {"founderRoleA", "founder role"},
        {"monitorA", "monitor"},
        {"managerA", "manager"},
        {"teacherA", "teacher"},
        {"accountsB", "another owner's accounts department"},
        {"inactiveAccountsA", "inactive accounts department"},
    };
    return tags.value(QByteArray(name), QByteArray(name));
}

void addMoneyMoverRows()
{
    addRoleRows<bool>({{"admin", true}, {"accountsA", true}, {"founderA", false}, {"founderRoleA", false}, {"monitorA", false},
                       {"managerA", false}, {"teacherA", false}, {"accountsB", false}, {"inactiveAccountsA", false}});
}

void makeCommitteeCast(RuleWorld &w, const QString &schoolA, const QString &schoolB, const QString &committeeName)
{
    const QJsonArray a{schoolA}, b{schoolB};
    w.make(QStringLiteral("committeeA"), {{"role", "examCommittee"}, {"schoolIds", a}, {"fullName", committeeName}});
    w.make(QStringLiteral("committeeB"), {{"role", "examCommittee"}, {"schoolIds", b}});
    w.make(QStringLiteral("offCommitteeA"), {{"role", "examCommittee"}, {"schoolIds", a}, {"isActive", false}});
    w.make(QStringLiteral("teacherB"), {{"role", "teacher"}, {"schoolIds", b},
                                        {"assignments", QJsonArray{QJsonObject{{"schoolId", schoolB}, {"subject", "العلوم"}}}}});
    w.make(QStringLiteral("managerA"), {{"role", "manager"}, {"schoolIds", a}});
    w.make(QStringLiteral("monitorA"), {{"role", "monitor"}, {"schoolIds", a}});
    w.make(QStringLiteral("studentA"), {{"role", "student"}, {"schoolId", schoolA}});
    w.users.insert(QStringLiteral("anonymous"), AccessHarness::anonymous());
}

void addRequestOutsiderRows(int outcomeColumns)
{
    const QList<std::tuple<const char *, const char *, Outcome>> rows{
        {"committee of another school", "committeeB", Outcome::Hidden}, {"teacher of another school", "teacherB", Outcome::Hidden},
        {"manager", "managerA", Outcome::Hidden},  {"monitor", "monitorA", Outcome::Hidden},
        {"student", "studentA", Outcome::Hidden},  {"signed out", "anonymous", Outcome::Refused}};
    for (const auto &[tag, who, outcome] : rows) {
        QTestData &row = QTest::newRow(tag) << QString::fromLatin1(who);
        for (int i = 0; i < outcomeColumns; ++i)
            row << outcome;
    }
}

} // namespace sefta::test
