// Every procedure the API offers, called by callers it should refuse (the public key alone, a signed-in account
// without a profile, accounts of each everyday role with a school that does not exist) with all its arguments
// empty: a refusal is the caller's fault or the record's state, never the server's, so none answers 5xx, and a
// refusal with a message carries it.

#include "pg/pg_connection.h"
#include "sefta_test_users.h"
#include "test_backend.h"

#include <QtTest>

using namespace sefta;
using namespace sefta::test;

namespace {

struct Procedure {
    QString name;
    QStringList arguments;   // the named input arguments
};

// The procedures of schema public that the API roles may run and the REST service offers (prefix sefta_/ostrel_),
// one per name and argument list.
QList<Procedure> procedures()
{
    auto db = Backend::shared().superuser();
    const pg::PgResult r = db->exec(
        "SELECT p.proname, CASE WHEN p.proargnames IS NULL THEN '[]' ELSE array_to_json(ARRAY(SELECT n FROM unnest(p.proargnames, "
        "  coalesce(p.proargmodes, array_fill('i'::\"char\", ARRAY[cardinality(p.proargnames)]))) AS a(n, m) "
        "  WHERE m IN ('i', 'b') AND n <> '')) END::text "
        "FROM pg_proc p JOIN pg_namespace s ON s.oid = p.pronamespace "
        "WHERE s.nspname = 'public' AND (p.proname LIKE 'sefta\\_%' OR p.proname LIKE 'ostrel\\_%') AND p.prokind = 'f' "
        "AND (has_function_privilege('anon', p.oid, 'EXECUTE') OR has_function_privilege('authenticated', p.oid, 'EXECUTE')) "
        "ORDER BY 1, 2");
    QList<Procedure> out;
    for (int i = 0; i < r.rows(); ++i) {
        Procedure p{r.text(i, 0), {}};
        for (const QJsonValue &v : QJsonDocument::fromJson(r.value(i, 1)).array())
            p.arguments << v.toString();
        out << p;
    }
    return out;
}

} // namespace

class RpcRefusalsTest : public QObject {
    Q_OBJECT

private slots:
    void noRefusalIsAServerError()
    {
        QList<QPair<QString, Caller>> callers{{QStringLiteral("anonymous"), Caller{}},
                                             {QStringLiteral("no profile"), makeLocalUser(QStringLiteral("rpc-bare"), {}).caller()}};
        const QString school = QStringLiteral("no-such-school-") + uniqueSuffix();
        for (const QString &role : {QStringLiteral("manager"), QStringLiteral("teacher"), QStringLiteral("student"),
                                    QStringLiteral("investor"), QStringLiteral("monitor"), QStringLiteral("examCommittee"),
                                    QStringLiteral("inquiry"), QStringLiteral("transportContractor"), QStringLiteral("driver")})
            callers.append({role, makeLocalUser(QStringLiteral("rpc-") + role.toLower(), profileOf(role, {school})).caller()});

        const QList<Procedure> all = procedures();
        QVERIFY2(all.size() > 100, qPrintable(QString::number(all.size())));
        const QString base = Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/");
        QStringList faults;
        int calls = 0;
        for (const Procedure &p : all) {
            QJsonObject args;
            for (const QString &a : p.arguments)
                args.insert(a, QJsonValue(QJsonValue::Null));
            const QByteArray body = QJsonDocument(args).toJson(QJsonDocument::Compact);
            for (const auto &[who, caller] : callers) {
                const HttpReply r = request("POST", base + p.name, caller.headers({{"Content-Type", "application/json"}}), body);
                ++calls;
                if (r.status == 0 || r.status >= 500)
                    faults << QStringLiteral("%1 as %2: %3 %4").arg(p.name, who).arg(r.status).arg(QString::fromUtf8(r.body.left(300)));
                else if (r.status >= 400 && r.object().contains(QStringLiteral("code")))
                    QVERIFY2(!r.object().value(QStringLiteral("message")).toString().isEmpty(), qPrintable(p.name + QStringLiteral(" as ") + who));
            }
        }
        qInfo("%d procedures, %d calls", int(all.size()), calls);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(RpcRefusalsTest)
#include "test_rpc_refusals.moc"
