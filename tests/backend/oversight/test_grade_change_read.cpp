// Recording that supervisors read mark changes, as real users over REST: sefta_grade_change_logs_mark_read_v1 adds
// the caller's own id once to each change of the caller's schools, leaves changes of other schools and lists that
// already hold the id alone, and refuses another viewer's id, teachers, students, switched-off and signed-out
// callers. The log itself stays closed to writes through the table. The unread count (sefta_grade_changes_unseen_v1)
// as each role: the changes of the caller's schools newer than the marker and not read by the caller, with the
// newest of their times (the count stops at 100); refused for teachers, students, switched-off and signed-out callers.

#include "access_harness.h"
#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

HttpReply markAs(const HarnessUser &who, const QStringList &ids, const QString &viewer)
{
    const QJsonObject body{{"p_ids", QJsonArray::fromStringList(ids)}, {"p_viewer", viewer}};
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/sefta_grade_change_logs_mark_read_v1"),
                   who.caller().headers(), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QStringList readersOf(const QString &id)
{
    QStringList out;
    for (const QJsonValue &v : AccessHarness::dataOf(QStringLiteral("grade_change_logs/") + id).value("readByMonitorIds").toArray())
        out << v.toString();
    return out;
}

} // namespace

class TestGradeChangeRead : public QObject
{
    Q_OBJECT

    QString m_a, m_b;

    QString seedChange(const QString &school, const QJsonArray &readers)
    {
        const QString id = QStringLiteral("gcr-") + uniqueSuffix();
        AccessHarness::seed(QStringLiteral("grade_change_logs"), id,
                            {{"schoolId", school}, {"studentName", "علي"}, {"oldValue", 70}, {"newValue", 85},
                             {"operation", "تعديل"}, {"changedAt", "2026-12-01T08:00:00.000Z"}, {"readByMonitorIds", readers}});
        return id;
    }

private slots:
    void initTestCase()
    {
        m_a = QStringLiteral("gcr-a-") + uniqueSuffix();
        m_b = QStringLiteral("gcr-b-") + uniqueSuffix();
    }

    // Supervisors of school A mark a change of A and one of B: only A's gains their id, once, even when asked twice;
    // a list that already holds someone else keeps them.
    void supervisorsMarkTheirSchoolsOnce_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::newRow("monitor") << QJsonObject{{"role", "monitor"}, {"schoolIds", QJsonArray{m_a}}};
        QTest::newRow("exam committee") << QJsonObject{{"role", "examCommittee"}, {"schoolIds", QJsonArray{m_a}}};
        QTest::newRow("founder") << QJsonObject{{"role", "founder"}, {"schoolIds", QJsonArray{m_a}}};
        QTest::newRow("manager") << QJsonObject{{"role", "manager"}, {"schoolId", m_a}};
    }
    void supervisorsMarkTheirSchoolsOnce()
    {
        QFETCH(QJsonObject, profile);
        const HarnessUser who = AccessHarness::makeUser(profile);
        const QString inA = seedChange(m_a, QJsonArray{"someone-else"});
        const QString inB = seedChange(m_b, QJsonArray{});
        HttpReply r = markAs(who, {inA, inB}, who.uid);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed(), QByteArray("1"));
        QCOMPARE(readersOf(inA), (QStringList{"someone-else", who.uid}));
        QVERIFY(!AccessHarness::dataOf(QStringLiteral("grade_change_logs/") + inA).value("lastReadAt").toString().isEmpty());
        QCOMPARE(readersOf(inB), QStringList{});
        r = markAs(who, {inA}, who.uid);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed(), QByteArray("0"));
        QCOMPARE(readersOf(inA), (QStringList{"someone-else", who.uid}));
    }

    // Nobody records a reading in another viewer's name or outside the supervising roles; nothing changes then.
    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<bool>("otherViewer");
        QTest::newRow("monitor for another viewer") << QJsonObject{{"role", "monitor"}, {"schoolIds", QJsonArray{m_a}}} << true;
        QTest::newRow("teacher") << QJsonObject{{"role", "teacher"}, {"schoolIds", QJsonArray{m_a}}} << false;
        QTest::newRow("student") << QJsonObject{{"role", "student"}, {"schoolId", m_a}} << false;
        QTest::newRow("switched-off monitor") << QJsonObject{{"role", "monitor"}, {"isActive", false}, {"schoolIds", QJsonArray{m_a}}} << false;
        QTest::newRow("no profile") << QJsonObject{} << false;
        QTest::newRow("signed out") << QJsonObject{{"signedOut", true}} << false;
    }
    void refusals()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(bool, otherViewer);
        const bool signedOut = profile.value("signedOut").toBool();
        const HarnessUser who = signedOut ? AccessHarness::anonymous() : AccessHarness::makeUser(profile);
        const QString inA = seedChange(m_a, QJsonArray{});
        const HttpReply r = markAs(who, {inA}, otherViewer ? QStringLiteral("another-viewer") : (signedOut ? QStringLiteral("x") : who.uid));
        QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
        QCOMPARE(readersOf(inA), QStringList{});
    }

    // The count of each role over the same log: school A holds a change the caller has not seen, one the caller read,
    // one older than the marker, a deleted one and one whose time cannot be read; school B one unseen change (its
    // time without a zone, read as UTC). The answer is the count and the newest counted time; "refused" when the
    // server refuses the caller. "A" and "B" in a profile stand for the case's own two schools.
    void unseenCountByRole_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("expected");
        const QString newestA = QStringLiteral("1 2026-12-05T09:30:00.250Z");
        const QString newestB = QStringLiteral("2026-12-06T10:00:00.000Z");
        QTest::newRow("monitor of A") << QJsonObject{{"role", "monitor"}, {"schoolIds", QJsonArray{"A"}}} << newestA;
        QTest::newRow("exam committee of A") << QJsonObject{{"role", "examCommittee"}, {"schoolIds", QJsonArray{"A"}}} << newestA;
        QTest::newRow("founder of A and B") << QJsonObject{{"role", "founder"}, {"schoolIds", QJsonArray{"A", "B"}}} << "2 " + newestB;
        QTest::newRow("manager of A") << QJsonObject{{"role", "manager"}, {"schoolId", "A"}} << newestA;
        QTest::newRow("investor of B") << QJsonObject{{"role", "investor"}, {"schoolIds", QJsonArray{"B"}}} << "1 " + newestB;
        QTest::newRow("administrator") << QJsonObject{{"role", "superAdmin"}} << "2 " + newestB;
        QTest::newRow("monitor of another school") << QJsonObject{{"role", "monitor"}, {"schoolIds", QJsonArray{"gcu-elsewhere"}}} << "0 null";
        QTest::newRow("teacher of A") << QJsonObject{{"role", "teacher"}, {"schoolIds", QJsonArray{"A"}}} << "refused";
        QTest::newRow("student of A") << QJsonObject{{"role", "student"}, {"schoolId", "A"}} << "refused";
        QTest::newRow("switched-off monitor") << QJsonObject{{"role", "monitor"}, {"isActive", false}, {"schoolIds", QJsonArray{"A"}}} << "refused";
        QTest::newRow("no profile") << QJsonObject{} << "refused";
        QTest::newRow("signed out") << QJsonObject{{"signedOut", true}} << "refused";
    }
    void unseenCountByRole()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, expected);
        const QString a = QStringLiteral("gcu-a-") + uniqueSuffix(), b = QStringLiteral("gcu-b-") + uniqueSuffix();
        const auto school = [&](const QJsonValue &v) -> QJsonValue {
            const QString name = v.toString();
            return QJsonValue(name == QLatin1String("A") ? a : name == QLatin1String("B") ? b : name);
        };
        if (profile.contains("schoolId"))
            profile.insert("schoolId", school(profile.value("schoolId")));
        if (profile.contains("schoolIds")) {
            QJsonArray ids;
            for (const QJsonValue &v : profile.value("schoolIds").toArray())
                ids << school(v);
            profile.insert("schoolIds", ids);
        }
        const HarnessUser who = profile.value("signedOut").toBool() ? AccessHarness::anonymous() : AccessHarness::makeUser(profile);
        const auto seedAt = [&](const QString &in, const QJsonValue &at, const QJsonArray &readers, bool deleted = false) {
            QJsonObject data{{"schoolId", in}, {"studentName", "علي"}, {"operation", "تعديل"}, {"changedAt", at}, {"readByMonitorIds", readers}};
            if (deleted)
                data.insert("_deleted", true);
            AccessHarness::seed(QStringLiteral("grade_change_logs"), QStringLiteral("gcu-") + uniqueSuffix(), data);
        };
        seedAt(a, "2026-12-05T09:30:00.250123Z", QJsonArray{"someone-else"});
        seedAt(a, "2026-12-07T08:00:00Z", QJsonArray{who.uid});
        seedAt(a, "2026-11-20T08:00:00.000Z", QJsonArray{});
        seedAt(a, "2026-12-08T08:00:00Z", QJsonArray{}, true);
        seedAt(a, "not a time", QJsonArray{});
        seedAt(b, "2026-12-06T10:00:00", QJsonArray{});
        const HttpReply r = AccessHarness::rpc(who, QStringLiteral("sefta_grade_changes_unseen_v1"),
                                               {{"p_school_ids", QJsonArray{a, b, a}}, {"p_since", "2026-12-01T00:00:00.000Z"}});
        if (expected == QLatin1String("refused")) {
            QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
            return;
        }
        QVERIFY2(AccessHarness::succeeded(r), r.body.constData());
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        const QString got = QString::number(o.value("count").toInt()) + ' '
                            + (o.value("newest").isNull() ? QStringLiteral("null") : o.value("newest").toString());
        QCOMPARE(got, expected);
    }

    // The marker decides what is new: none counts every change, a later one fewer; more than 500 schools are refused.
    // A change counts whatever form its readers list has when the caller is not in it.
    void unseenCountFollowsTheMarker()
    {
        const QString a = QStringLiteral("gcu-m-") + uniqueSuffix();
        const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{a}}});
        // Read by nobody three ways: an empty readers list, none at all, one that is no list.
        const QList<QPair<const char *, QJsonValue>> changes{{"2026-10-01T08:00:00Z", QJsonArray{}},
                                                             {"2026-11-01T08:00:00Z", QJsonValue::Undefined},
                                                             {"2026-12-01T08:00:00Z", QJsonValue("x")}};
        for (const auto &[at, readers] : changes) {
            QJsonObject data{{"schoolId", a}, {"changedAt", at}};
            if (!readers.isUndefined())
                data.insert("readByMonitorIds", readers);
            AccessHarness::seed(QStringLiteral("grade_change_logs"), QStringLiteral("gcu-") + uniqueSuffix(), data);
        }
        const auto countSince = [&](const QJsonValue &since) {
            const HttpReply r = AccessHarness::rpc(monitor, QStringLiteral("sefta_grade_changes_unseen_v1"), {{"p_school_ids", QJsonArray{a}}, {"p_since", since}});
            return AccessHarness::succeeded(r) ? QJsonDocument::fromJson(r.body).object().value("count").toInt() : -1;
        };
        QCOMPARE(countSince(QJsonValue::Null), 3);
        QCOMPARE(countSince("no time"), 3);
        QCOMPARE(countSince("2026-10-15T00:00:00.000Z"), 2);
        QCOMPARE(countSince("2026-12-01T08:00:00.000Z"), 0);   // the newest itself is seen
        QJsonArray many;
        for (int i = 0; i < 501; ++i)
            many << a;
        const HttpReply r = AccessHarness::rpc(monitor, QStringLiteral("sefta_grade_changes_unseen_v1"), {{"p_school_ids", many}, {"p_since", QJsonValue::Null}});
        QVERIFY2(r.status == 400, r.body.constData());
    }

    // The count stops at a hundred (the homes show "99+" from there), so a log never seen costs no more than that;
    // the newest time is still the newest of all.
    void unseenCountStopsAtAHundred()
    {
        const QString a = QStringLiteral("gcu-cap-") + uniqueSuffix();
        const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{a}}});
        sefta::test::Backend::shared().superuser()->exec(
            "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'grade_change_logs/' || $1 || '-' || i, 'grade_change_logs', $1 || '-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'readByMonitorIds', '[]'::jsonb, "
            "    'changedAt', to_char(timestamptz '2026-12-01 08:00:00+00' + make_interval(mins => i), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')) "
            "FROM generate_series(1, 150) i",
            {a.toUtf8()});
        const HttpReply r = AccessHarness::rpc(monitor, QStringLiteral("sefta_grade_changes_unseen_v1"), {{"p_school_ids", QJsonArray{a}}, {"p_since", QJsonValue::Null}});
        QVERIFY2(AccessHarness::succeeded(r), r.body.constData());
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(o.value("count").toInt(), 100);
        QCOMPARE(o.value("newest").toString(), QStringLiteral("2026-12-01T10:30:00.000Z"));
    }

    // The log is the server's: a supervisor cannot add ids (or anything else) through the table.
    void noWritesThroughTheTable()
    {
        const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{m_a}}});
        const QString inA = seedChange(m_a, QJsonArray{});
        QCOMPARE(AccessHarness::select(monitor, QStringLiteral("grade_change_logs"), inA), Outcome::Allowed);
        const Outcome o = AccessHarness::update(monitor, QStringLiteral("grade_change_logs"), inA,
                                                {{"schoolId", m_a}, {"readByMonitorIds", QJsonArray{monitor.uid}}});
        QVERIFY2(o != Outcome::Allowed, qPrintable(outcomeName(o)));
        QCOMPARE(readersOf(inA), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestGradeChangeRead)
#include "test_grade_change_read.moc"
