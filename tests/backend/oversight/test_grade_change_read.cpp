// Recording that supervisors read mark changes, as real users over REST: sefta_grade_change_logs_mark_read_v1 adds
// the caller's own id once to each change of the caller's schools, leaves changes of other schools and lists that
// already hold the id alone, and refuses another viewer's id, teachers, students, switched-off and signed-out
// callers. The log itself stays closed to writes through the table.

#include "access_harness.h"

#include <QJsonArray>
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
