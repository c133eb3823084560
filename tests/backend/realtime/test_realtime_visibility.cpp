// Which subscriber groups may read a batch of changed rows (sefta_realtime.realtime_visible_rows),
// asked of the database directly: the answer agrees with what each caller reads of the table itself,
// for every kind of caller, with a rule that fails on one row, a path given twice and one that is gone.

#include "pg/pg_connection.h"
#include "sefta_test_users.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace sefta::test;
using sefta::pg::PgConnection;

namespace {

QByteArray textArray(const QStringList &items)
{
    QStringList quoted;
    for (const QString &s : items)
        quoted << QLatin1Char('"') + s + QLatin1Char('"');
    return (QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8();
}

QJsonObject group(const QString &role, const QString &uid, const QString &extraClaim = {})
{
    QJsonObject claims{{QStringLiteral("role"), role}};
    if (!uid.isEmpty())
        claims.insert(QStringLiteral("sub"), uid);
    if (!extraClaim.isEmpty())
        claims.insert(QStringLiteral("session_id"), extraClaim);
    return {{QStringLiteral("role"), role},
            {QStringLiteral("claims"), QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))},
            {QStringLiteral("sub"), uid}};
}

} // namespace

class RealtimeVisibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PgConnection> m_db;
    QString m_suffix;
    QString m_collection;

private slots:
    void initTestCase()
    {
        m_db = Backend::shared().superuser();
        m_suffix = uniqueSuffix();
        m_collection = QStringLiteral("rt_vis_") + m_suffix;
        // An owner rule, and a rule that fails (a cast error) on rows marked "boom" for whoever reads them.
        m_db->execScript(QStringLiteral("CREATE POLICY rt_vis_%1 ON public.sefta_documents FOR SELECT TO authenticated "
                                        "USING (collection_path = 'rt_vis_%1' AND data->>'owner' = auth.uid()::text); "
                                        "CREATE POLICY rt_vis_boom_%1 ON public.sefta_documents AS RESTRICTIVE FOR SELECT TO authenticated "
                                        "USING (collection_path <> 'rt_vis_%1' OR data->>'boom' IS NULL OR (data->>'boom')::int > 0)")
                             .arg(m_suffix)
                             .toUtf8());
    }

    void cleanupTestCase()
    {
        if (!m_db)
            return;
        m_db->execScript(QStringLiteral("DROP POLICY IF EXISTS rt_vis_%1 ON public.sefta_documents; "
                                        "DROP POLICY IF EXISTS rt_vis_boom_%1 ON public.sefta_documents; "
                                        "DELETE FROM public.sefta_documents WHERE collection_path = 'rt_vis_%1'")
                             .arg(m_suffix)
                             .toUtf8());
    }

    void batchAgreesWithEachCallersOwnRead()
    {
        const LocalUser alice = makeLocalUser(QStringLiteral("rt.vis.alice"), profileOf(QStringLiteral("teacher"), {}));
        const LocalUser bob = makeLocalUser(QStringLiteral("rt.vis.bob"), profileOf(QStringLiteral("teacher"), {}));
        QJsonObject off = profileOf(QStringLiteral("teacher"), {});
        off.insert(QStringLiteral("isActive"), false);
        const LocalUser carol = makeLocalUser(QStringLiteral("rt.vis.carol"), off);
        auto put = [&](const QString &id, const QJsonObject &data) {
            m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
                       {(m_collection + QLatin1Char('/') + id).toUtf8(), m_collection.toUtf8(), id.toUtf8(),
                        QJsonDocument(data).toJson(QJsonDocument::Compact)});
            return m_collection + QLatin1Char('/') + id;
        };
        const QString a1 = put(QStringLiteral("a1"), {{QStringLiteral("owner"), alice.uid}, {QStringLiteral("schoolId"), QStringLiteral("s1")}});
        const QString b1 = put(QStringLiteral("b1"), {{QStringLiteral("owner"), bob.uid}});
        const QString boom = put(QStringLiteral("boom"), {{QStringLiteral("owner"), bob.uid}, {QStringLiteral("boom"), QStringLiteral("x")}});
        const QString nobody = put(QStringLiteral("nobody"), {{QStringLiteral("owner"), QStringLiteral("nobody")}});
        const QString c1 = put(QStringLiteral("c1"), {{QStringLiteral("owner"), carol.uid}});
        const QString gone = m_collection + QStringLiteral("/gone");
        // Committed order of a burst: a path may come twice (an insert and its update).
        const QStringList paths{a1, b1, boom, nobody, gone, c1, a1};

        struct Caller {
            QString what;
            QJsonObject group;
            QString uid;   // signed-in callers: whose own read the answer must match
            QStringList expected;
        };
        const QList<Caller> callers{
            {QStringLiteral("alice"), group(QStringLiteral("authenticated"), alice.uid), alice.uid, {a1, a1}},
            {QStringLiteral("bob (the failing row hidden from him alone)"), group(QStringLiteral("authenticated"), bob.uid), bob.uid, {b1}},
            {QStringLiteral("inactive carol"), group(QStringLiteral("authenticated"), carol.uid), carol.uid, {}},
            {QStringLiteral("anon (no right on the table)"), group(QStringLiteral("anon"), {}), {}, {}},
            {QStringLiteral("service role"), group(QStringLiteral("service_role"), {}), {}, {a1, b1, boom, nobody, c1, a1}},
            {QStringLiteral("alice, another session"), group(QStringLiteral("authenticated"), alice.uid, QStringLiteral("s2")), alice.uid, {a1, a1}},
            {QStringLiteral("an unknown role"), QJsonObject{{QStringLiteral("role"), QStringLiteral("postgres")}}, {}, {}},
        };
        QJsonArray groups;
        for (const Caller &c : callers)
            groups.append(c.group);

        const auto r = m_db->exec("SELECT change, row_json::text, groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb)",
                                  {textArray(paths), QJsonDocument(groups).toJson(QJsonDocument::Compact)});
        std::vector<QStringList> got(size_t(callers.size()));
        for (int i = 0; i < r.rows(); ++i) {
            const int change = r.value(i, 0).toInt();
            QVERIFY(change >= 1 && change <= paths.size());
            const QJsonObject row = QJsonDocument::fromJson(r.value(i, 1)).object();
            // The row itself, as the REST service renders it, without the columns computed for indexes.
            QCOMPARE(row.value(QStringLiteral("path")).toString(), paths[change - 1]);
            QVERIFY(row.contains(QStringLiteral("data")) && row.contains(QStringLiteral("created_at")));
            QVERIFY(!row.contains(QStringLiteral("school_id")));
            const QByteArray list = r.value(i, 2);
            for (const QByteArray &g : list.mid(1, list.size() - 2).split(',')) {
                const int gi = g.toInt();
                QVERIFY(gi >= 0 && gi < callers.size());
                got[size_t(gi)] << paths[change - 1];
            }
        }
        for (qsizetype c = 0; c < callers.size(); ++c) {
            QVERIFY2(got[size_t(c)] == callers[c].expected, qPrintable(callers[c].what + QStringLiteral(": ") + got[size_t(c)].join(QLatin1Char(' '))));
            if (callers[c].uid.isEmpty())
                continue;
            // The same as the caller's own read of each row (a read that fails shows nothing).
            QStringList own;
            for (const QString &p : paths) {
                try {
                    if (queryAsUser(callers[c].uid, "SELECT 1 FROM public.sefta_documents WHERE path = $1", {p.toUtf8()}).rows() == 1)
                        own << p;
                } catch (const sefta::pg::PgError &) {
                }
            }
            QVERIFY2(got[size_t(c)] == own, qPrintable(callers[c].what));
        }

        // An empty batch answers nothing.
        QCOMPARE(m_db->exec("SELECT count(*) FROM sefta_realtime.realtime_visible_rows('{}'::text[], $1::jsonb)",
                            {QJsonDocument(groups).toJson(QJsonDocument::Compact)})
                     .value(0, 0),
                 QByteArray("0"));
    }

    // Only the server's own session may judge as others: an API role cannot call it at all, and a
    // session that switched to another role is refused.
    void refusedInsideAnotherRole()
    {
        for (const char *role : {"authenticated", "service_role"}) {
            auto db = Backend::shared().superuser();
            db->exec("BEGIN");
            db->exec(QByteArray("SET LOCAL ROLE ") + role);
            bool refused = false;
            try {
                db->exec("SELECT * FROM sefta_realtime.realtime_visible_rows(ARRAY['x/y'], '[{\"role\":\"service_role\"}]'::jsonb)");
            } catch (const sefta::pg::PgError &) {
                refused = true;
            }
            db->exec("ROLLBACK");
            QVERIFY2(refused, role);
        }
    }
};

QTEST_GUILESS_MAIN(RealtimeVisibilityTest)
#include "test_realtime_visibility.moc"
