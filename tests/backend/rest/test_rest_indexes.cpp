// Which index serves each data-field filter the pages send, asked of PostgreSQL as a signed-in user
// (row-level security on), not as the superuser: under the rules only a condition PostgreSQL may run
// before them can use an index, so a read that looks indexed to the superuser may scan the whole
// collection for a manager. The REST service's own SQL is explained, with sequential scans priced out.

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

// An in-list of JSON texts as the document store writes it: each value JSON-encoded, then quoted.
QString jsonList(const QStringList &values)
{
    QStringList items;
    for (const QString &v : values)
        items << QStringLiteral("\"\\\"") + v + QStringLiteral("\\\"\"");
    return QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

} // namespace

class TestRestIndexes : public QObject {
    Q_OBJECT

    QString m_run;
    QString m_school;
    QString m_other;
    HarnessUser m_manager;

private slots:
    void initTestCase()
    {
        const QString run = uniqueSuffix();
        m_run = QStringLiteral("ix") + run;
        m_school = QStringLiteral("ix-") + run;
        m_other = QStringLiteral("ix-other-") + run;
        auto db = Backend::shared().superuser();
        // Thirty schools of students and attendance records, so a read of one school is worth an index.
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                 "SELECT c || '/' || $1 || '-' || s || '-' || g, c, $1 || '-' || s || '-' || g, "
                 "       jsonb_build_object('schoolId', CASE s WHEN 0 THEN $2 WHEN 1 THEN $3 ELSE $1 || '-' || s END, "
                 "                          'sectionId', $1 || '-sec' || s || '-' || (g % 10), 'gradeId', 'g' || (g % 6), "
                 "                          'studentId', $1 || '-st' || s || '-' || g, 'date', '2026-12-' || lpad((1 + g % 28)::text, 2, '0')) "
                 "  FROM generate_series(0, 29) s, generate_series(1, 100) g, unnest(ARRAY['students', 'attendance']) c",
                 {m_run.toUtf8(), m_school.toUtf8(), m_other.toUtf8()});
        db->exec("ANALYZE public.sefta_documents");
        m_manager = AccessHarness::makeUser(QJsonObject{{QStringLiteral("role"), QStringLiteral("manager")},
                                                        {QStringLiteral("schoolId"), m_school},
                                                        {QStringLiteral("schoolIds"), QJsonArray{m_school, m_other}},
                                                        {QStringLiteral("isActive"), true}});
    }

    void servedBy_data()
    {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QStringList>("filters");   // key, value, key, value …
        QTest::addColumn<QString>("index");         // the index whose condition tests `column`; empty: none may
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("ordered");          // the index gives the page's order (no sort)

        const QString order = QStringLiteral("created_at.asc,document_id.asc,path.asc");
        const QString live = QStringLiteral("(and(or(data->>_deleted.is.null,data->>_deleted.neq.true)))");
        // The register: one school's students, in the store's order, live ones only.
        QTest::newRow("students of a school")
            << "students" << QStringList{"data->>schoolId", "eq." + m_school, "or", live, "order", order}
            << "sefta_documents_school_created_idx" << "school_id" << true;
        // The monitor's and owner's lists: the students of several schools.
        QTest::newRow("students of several schools")
            << "students" << QStringList{"data->>schoolId", "in.(" + m_school + "," + m_other + ")", "or", live}
            << "sefta_documents_school_created_idx" << "school_id" << false;
        // A class list: one section's students.
        QTest::newRow("students of a section")
            << "students" << QStringList{"data->>sectionId", "eq." + m_run + "-sec3-4", "or", live}
            << "sefta_documents_section_idx" << "section_id" << false;
        // The day's register: one school, one day.
        QTest::newRow("attendance of a school's day")
            << "attendance" << QStringList{"data->>schoolId", "eq." + m_school, "data->>date", "eq.2026-12-05"}
            << "sefta_documents_school_created_idx" << "school_id" << false;
        // A student's own records.
        QTest::newRow("attendance of a student")
            << "attendance" << QStringList{"data->>studentId", "eq." + m_run + "-st0-7"}
            << "sefta_documents_student_idx" << "student_id" << false;
        // The document store's forms: equality as JSON containment, lists as JSON values.
        QTest::newRow("students of a school by containment")
            << "students" << QStringList{"data", "cs.{\"schoolId\":\"" + m_school + "\",\"gradeId\":\"g1\"}", "or", live, "order", order}
            << "sefta_documents_school_created_idx" << "school_id" << true;
        QTest::newRow("students of several schools as JSON values")
            << "students" << QStringList{"data->schoolId", jsonList({m_school, m_other}), "or", live}
            << "sefta_documents_school_created_idx" << "school_id" << false;
        QTest::newRow("a student's records by containment")
            << "attendance" << QStringList{"data", "cs.{\"studentId\":\"" + m_run + "-st0-7\"}"}
            << "sefta_documents_student_idx" << "student_id" << false;
        // A field the table does not keep as a column is tested after the rules, with no index: the
        // check tells the two apart.
        QTest::newRow("students of a grade (no index)")
            << "students" << QStringList{"data->>gradeId", "eq.g1"} << QString() << "gradeId" << false;
        // Nor can a containment filter use the GIN index on data under the rules (jsonb @> is not leak-proof).
        QTest::newRow("students by containment (no index)")
            << "students" << QStringList{"data", "cs.{\"gradeId\":\"g1\"}"} << QString() << "@>" << false;
    }

    void servedBy()
    {
        QFETCH(QString, collection);
        QFETCH(QStringList, filters);
        QFETCH(QString, index);
        QFETCH(QString, column);
        QFETCH(bool, ordered);
        QList<QPair<QString, QString>> query{{QStringLiteral("collection_path"), QStringLiteral("eq.") + collection}};
        for (qsizetype i = 0; i + 1 < filters.size(); i += 2)
            query.append({filters[i], filters[i + 1]});
        query.append({QStringLiteral("limit"), QStringLiteral("801")});
        for (const bool generic : {false, true}) {
        const PlanFacts plan = planAs(m_manager.uid, query, generic, /*bitmapScans=*/false);
        const QString conds = plan.indexConds.join(QStringLiteral(" | "));
        QVERIFY2(!plan.seqScan, qPrintable(conds));
        bool served = false;
        for (const QString &c : plan.indexConds)
            served = served || c.contains(column);
        if (index.isEmpty()) {
            QVERIFY2(!served, qPrintable(conds));
            continue;
        }
        bool byIndex = false;
        for (const QString &c : plan.indexConds)
            byIndex = byIndex || (c.startsWith(index + QStringLiteral(": ")) && c.contains(column));
        QVERIFY2(byIndex, qPrintable(QStringLiteral("%1 plan: expected %2 on %3, plan: %4")
                                         .arg(generic ? QStringLiteral("generic") : QStringLiteral("custom"), index, column, conds)));
        if (ordered)
            QVERIFY2(!plan.sort, qPrintable(conds));
        }
    }

    // Every form of filter gives a manager exactly the rows its JSON meaning gives among the rows the
    // manager may read (the students of both schools), negated forms included.
    void sameRowsAsTheJsonMeaning_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("meaning");   // SQL over data alone, $1 the school, $2 the other school, $3 the run
        QTest::newRow("text equality") << QStringList{"data->>schoolId", "eq." + m_school} << "data ->> 'schoolId' = $1";
        QTest::newRow("text list") << QStringList{"data->>schoolId", "in.(" + m_school + "," + m_other + ")"}
                                   << "data ->> 'schoolId' IN ($1, $2)";
        QTest::newRow("text inequality") << QStringList{"data->>schoolId", "neq." + m_school} << "data ->> 'schoolId' <> $1";
        QTest::newRow("containment") << QStringList{"data", "cs.{\"schoolId\":\"" + m_school + "\",\"gradeId\":\"g2\"}"}
                                     << "data @> jsonb_build_object('schoolId', $1, 'gradeId', 'g2')";
        QTest::newRow("negated containment") << QStringList{"data", "not.cs.{\"schoolId\":\"" + m_school + "\"}"}
                                             << "NOT data @> jsonb_build_object('schoolId', $1)";
        QTest::newRow("JSON values") << QStringList{"data->schoolId", jsonList({m_other})}
                                     << "data -> 'schoolId' = to_jsonb($2::text)";
        QTest::newRow("JSON value negated") << QStringList{"data->schoolId", "not.eq.\"" + m_other + "\""}
                                            << "NOT data -> 'schoolId' = to_jsonb($2::text)";
        QTest::newRow("section in an or tree")
            << QStringList{"or", "(data->>sectionId.eq." + m_run + "-sec0-1,data->>sectionId.eq." + m_run + "-sec1-2)"}
            << "data ->> 'sectionId' IN ($3 || '-sec0-1', $3 || '-sec1-2')";
        QTest::newRow("an escaped key is read as PostgreSQL reads it")
            << QStringList{"data", "cs.{\"school\\u0049d\":\"" + m_school + "\"}"} << "data ->> 'schoolId' = $1";
    }

    void sameRowsAsTheJsonMeaning()
    {
        QFETCH(QStringList, filters);
        QFETCH(QString, meaning);
        auto db = Backend::shared().superuser();
        const QByteArray expected =
            db->exec("SELECT coalesce(string_agg(path, ',' ORDER BY path), '') FROM public.sefta_documents "
                     "WHERE collection_path = 'students' AND data ->> 'schoolId' IN ($1, $2) AND $3::text <> '' AND ("
                     + meaning.toUtf8() + ")",
                     {m_school.toUtf8(), m_other.toUtf8(), m_run.toUtf8()})
                .value(0, 0);
        QStringList pairs{QStringLiteral("select"), QStringLiteral("path"), QStringLiteral("collection_path"), QStringLiteral("eq.students")};
        pairs << filters << QStringLiteral("order") << QStringLiteral("path.asc") << QStringLiteral("limit") << QStringLiteral("5000");
        QString url = Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents");
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            url += (i == 0 ? QLatin1Char('?') : QLatin1Char('&')) + QString::fromLatin1(QUrl::toPercentEncoding(pairs[i])) + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(pairs[i + 1]));
        const HttpReply answer = request("GET", url, m_manager.caller().headers());
        QVERIFY2(answer.status == 200, answer.body.left(300).constData());
        QStringList paths;
        for (const QJsonValue &v : answer.array())
            paths << v.toObject().value(QStringLiteral("path")).toString();
        QVERIFY(!expected.isEmpty());
        QCOMPARE(paths.join(QLatin1Char(',')).toUtf8(), expected);
    }

    // No statement of the API roles is compiled to machine code: the rules make every signed-in statement's
    // expressions large, and PostgreSQL compiled them again at every execution of a list it expected to be
    // large (a grade of a 100,000-student collection: about 290 ms instead of 50). The local cluster runs
    // without JIT, and the API roles carry the setting for a hosted project's REST service, which applies it.
    void noJitForTheApiRoles()
    {
        auto db = Backend::shared().superuser();
        QCOMPARE(db->exec("SHOW jit").value(0, 0), QByteArray("off"));
        QCOMPARE(db->exec("SELECT string_agg(r.rolname, ',' ORDER BY r.rolname) FROM pg_db_role_setting s "
                          "JOIN pg_roles r ON r.oid = s.setrole WHERE 'jit=off' = ANY (s.setconfig)")
                     .value(0, 0),
                 QByteArray("anon,authenticated"));
    }

    void cleanupTestCase()
    {
        auto db = Backend::shared().superuser();
        db->exec("DELETE FROM public.sefta_documents WHERE collection_path IN ('students', 'attendance') AND document_id LIKE $1",
                 {m_run.toUtf8() + "-%"});
    }
};

QTEST_GUILESS_MAIN(TestRestIndexes)
#include "test_rest_indexes.moc"
