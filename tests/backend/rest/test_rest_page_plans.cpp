// The plans of the document store's own list reads, asked of PostgreSQL as a signed-in manager (row-level security
// on, the server's generic plan and the plan for the values): the intake panel's read of the students that may be
// pending and the keyed pages of a list in a data field's order are served by the school index, never by a scan of
// the whole collection. The REST service's own SQL is explained, with sequential scans priced out.

#include "access_harness.h"
#include "rest_plan_probe.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

using namespace sefta::test;

namespace {

// The filter groups of the intake panel's read, as the student record gives them to the store.
const QString kIntakeGroups = QStringLiteral(
    "or(data->isDeleted.is.null,data->isDeleted.neq.true),"
    "or(data->>sectionId.is.null,data->>sectionId.not.match.[0-9A-Za-z],data->>registrationStatus.like.*pending_manager*,"
    "data->>registrationStatus.like.*returned_to_accounts*,data->pendingManagerAssignment.eq.true)");
const QString kLive = QStringLiteral("or(data->>_deleted.is.null,data->>_deleted.neq.true)");

} // namespace

class TestRestPagePlans : public QObject {
    Q_OBJECT

    QString m_run;
    QString m_school;
    HarnessUser m_manager;

private slots:
    void initTestCase()
    {
        const QString run = uniqueSuffix();
        m_run = QStringLiteral("pp") + run;
        m_school = QStringLiteral("pp-") + run;
        auto db = Backend::shared().superuser();
        // Thirty schools of 150 placed students each and a few intake requests, so one school's read is worth an index.
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                 "SELECT 'students/' || $1 || '-' || s || '-' || g, 'students', $1 || '-' || s || '-' || g, "
                 "       jsonb_build_object('schoolId', CASE s WHEN 0 THEN $2 ELSE $1 || '-' || s END, "
                 "                          'sectionId', CASE WHEN g % 50 = 0 THEN '' ELSE $1 || '-sec' || s || '-' || (g % 10) END, "
                 "                          'registrationStatus', CASE WHEN g % 50 = 0 THEN 'pending_manager' ELSE 'active' END, "
                 "                          'rank', g % 7, 'fullName', 'طالب ' || g) "
                 "  FROM generate_series(0, 29) s, generate_series(1, 150) g",
                 {m_run.toUtf8(), m_school.toUtf8()});
        db->exec("ANALYZE public.sefta_documents");
        m_manager = AccessHarness::makeUser(QJsonObject{{QStringLiteral("role"), QStringLiteral("manager")},
                                                        {QStringLiteral("schoolIds"), QJsonArray{m_school}},
                                                        {QStringLiteral("isActive"), true}});
    }

    void servedBySchoolIndex_data()
    {
        QTest::addColumn<QStringList>("filters");   // key, value, key, value …
        const QString school = QStringLiteral("in.(\"\\\"") + m_school + QStringLiteral("\\\"\")");
        const QString byCreation = QStringLiteral("created_at.asc,document_id.asc");
        QTest::newRow("intake panel, first page")
            << QStringList{"data->schoolId", school, "or", "(and(" + kLive + "," + kIntakeGroups + "))", "order", byCreation};
        QTest::newRow("intake panel, a following page")
            << QStringList{"data->schoolId", school, "created_at", "gte.2026-01-01T00:00:00Z", "or",
                           "(and(" + kLive + "," + kIntakeGroups + ",or(created_at.gt.\"2026-01-01T00:00:00Z\",document_id.gt.\"x\")))",
                           "order", byCreation};
        const QString byRank = QStringLiteral("data->rank.asc.nullsfirst,document_id.asc.nullslast,path.asc.nullslast");
        QTest::newRow("a school's list by a data field, first page")
            << QStringList{"data", "cs.{\"schoolId\":\"" + m_school + "\"}", "or", "(and(" + kLive + "))", "order", byRank};
        QTest::newRow("a school's list by a data field, a following page")
            << QStringList{"data", "cs.{\"schoolId\":\"" + m_school + "\"}", "or",
                           "(and(" + kLive + ",or(data->rank.gt.\"3\",and(data->rank.eq.\"3\",or(document_id.gt.\"x\")))))", "order", byRank};
    }

    void servedBySchoolIndex()
    {
        QFETCH(QStringList, filters);
        QList<QPair<QString, QString>> query{{QStringLiteral("collection_path"), QStringLiteral("eq.students")}};
        for (qsizetype i = 0; i + 1 < filters.size(); i += 2)
            query.append({filters[i], filters[i + 1]});
        query.append({QStringLiteral("limit"), QStringLiteral("800")});
        for (const bool generic : {false, true}) {
            const PlanFacts plan = planAs(m_manager.uid, query, generic);
            const QString conds = plan.indexConds.join(QStringLiteral(" | "));
            QVERIFY2(!plan.seqScan, qPrintable(conds));
            bool bySchool = false;
            for (const QString &c : plan.indexConds)
                bySchool = bySchool || (c.startsWith(QStringLiteral("sefta_documents_school_created_idx: ")) && c.contains(QStringLiteral("school_id")));
            QVERIFY2(bySchool, qPrintable(QStringLiteral("%1 plan: %2").arg(generic ? QStringLiteral("generic") : QStringLiteral("custom"), conds)));
        }
    }

    // The intake read answers the manager's intake requests and none of the placed students.
    void intakeReadAnswersThePendingOnes()
    {
        auto db = Backend::shared().superuser();
        const QByteArray expected =
            db->exec("SELECT string_agg(path, ',' ORDER BY path) FROM public.sefta_documents WHERE collection_path = 'students' "
                     "AND data ->> 'schoolId' = $1 AND data ->> 'registrationStatus' = 'pending_manager'",
                     {m_school.toUtf8()})
                .value(0, 0);
        const QString url = Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?select=path&collection_path=eq.students&")
            + QStringLiteral("data-%3EschoolId=in.(%22%5C%22") + m_school + QStringLiteral("%5C%22%22)&or=")
            + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("(and(") + kLive + QLatin1Char(',') + kIntakeGroups + QStringLiteral("))")))
            + QStringLiteral("&order=path.asc");
        const HttpReply answer = request("GET", url, m_manager.caller().headers());
        QVERIFY2(answer.status == 200, answer.body.left(300).constData());
        QStringList paths;
        for (const QJsonValue &v : answer.array())
            paths << v.toObject().value(QStringLiteral("path")).toString();
        QCOMPARE(paths.size(), 3);
        QCOMPARE(paths.join(QLatin1Char(',')).toUtf8(), expected);
    }

    void cleanupTestCase()
    {
        Backend::shared().superuser()->exec("DELETE FROM public.sefta_documents WHERE collection_path = 'students' AND document_id LIKE $1",
                                            {m_run.toUtf8() + "-%"});
    }
};

QTEST_GUILESS_MAIN(TestRestPagePlans)
#include "test_rest_page_plans.moc"
