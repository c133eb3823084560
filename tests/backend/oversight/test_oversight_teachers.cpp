// The supervisors' teacher list, as real users over REST: sefta_oversight_teachers_v1 answers the teachers with an
// assignment in the asked schools that are among the caller's own (the administrator: any), each with only those
// schools' assignments; other roles are refused and a malformed school list is said to be so.

#include "account_fixtures.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

namespace {

// Asks the teacher-list procedure as callers of different roles and compares the schools that come
// back with those expected. initTestCase makes two schools and one teacher who works in both, plus
// a teacher elsewhere who must not appear. The table names schools by the letters "A" and "B"; the
// test swaps them for this run's ids, makes the caller, sends the request and turns the answered
// ids back into letters. A last test sends a school list of the wrong type.
HttpReply teachersAs(const Account &who, const QByteArray &body)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/sefta_oversight_teachers_v1"),
                   Caller{who.token, {}}.headers(), body);
}

// The key is the procedure's parameter name, which PostgREST matches by name.
QByteArray schoolsBody(const QStringList &ids)
{
    return json(QJsonObject{{"p_school_ids", QJsonArray::fromStringList(ids)}});
}

} // namespace

class TestOversightTeachers : public QObject
{
    Q_OBJECT

    QString m_a, m_b;
    // The one teacher expected in the answers; its uid is compared with the id of each returned
    // entry.
    Account m_teacher;

private slots:
    void initTestCase()
    {
        m_a = QStringLiteral("ovt-a-") + uniqueSuffix();
        m_b = QStringLiteral("ovt-b-") + uniqueSuffix();
        // The three assignments each test something: a plain one in school A, one in school B with
        // blanks around the id, and a string where an object belongs, which the server has to pass
        // over.
        m_teacher = makeAccount(QStringLiteral("ovt-teacher"),
                                {{"role", "teacher"}, {"fullName", "مدرس الرياضيات"}, {"schoolIds", QJsonArray{m_a, m_b}},
                                 {"assignments", QJsonArray{QJsonObject{{"schoolId", m_a}, {"subject", "الرياضيات"}, {"sectionId", "sec-1"}},
                                                            QJsonObject{{"schoolId", " " + m_b + " "}, {"subject", "العلوم"}},
                                                            QString("not a map")}}});
        // This teacher has no assignment in A or B, so its appearance in an answer would fail the
        // uid check.
        makeAccount(QStringLiteral("ovt-other"), {{"role", "teacher"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", "elsewhere"}}}}});
    }

    // who: the caller's record; asked: the schools asked ("A", "B"); seen: the teacher's schools answered, "refused".
    void answersBySchoolsAndRole_data()
    {
        QTest::addColumn<QJsonObject>("who");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("seen");
        // The answer is the overlap of asked and own schools: A and B asked, A owned, so A is
        // seen.
        QTest::newRow("founder of A asks A and B") << QJsonObject{{"role", "investor"}, {"isFounder", true}, {"schoolIds", QJsonArray{"A"}}}
                                                   << QStringList{"A", "B"} << QStringList{"A"};
        // No overlap is not a refusal: the caller gets status 200 and an empty list.
        QTest::newRow("founder role asks B only") << QJsonObject{{"role", "founder"}, {"schoolIds", QJsonArray{"A"}}} << QStringList{"B"}
                                                  << QStringList{};
        QTest::newRow("monitor of both") << QJsonObject{{"role", "monitor"}, {"schoolIds", QJsonArray{"A", "B"}}} << QStringList{"A", "B"}
                                         << QStringList{"A", "B"};
        // The manager's school comes from the single schoolId key instead of the schoolIds list.
        QTest::newRow("manager of B") << QJsonObject{{"role", "manager"}, {"schoolId", "B"}} << QStringList{"A", "B"} << QStringList{"B"};
        // The administrator's record has no schools at all and still gets the school it asks for.
        QTest::newRow("administrator") << QJsonObject{{"role", "superAdmin"}} << QStringList{"A"} << QStringList{"A"};
        QTest::newRow("inactive monitor") << QJsonObject{{"role", "monitor"}, {"isActive", false}, {"schoolIds", QJsonArray{"A"}}}
                                          << QStringList{"A"} << QStringList{"refused"};
        QTest::newRow("teacher") << QJsonObject{{"role", "teacher"}, {"schoolIds", QJsonArray{"A"}}} << QStringList{"A"}
                                 << QStringList{"refused"};
        QTest::newRow("student") << QJsonObject{{"role", "student"}, {"schoolId", "A"}} << QStringList{"A"} << QStringList{"refused"};
    }
    void answersBySchoolsAndRole()
    {
        QFETCH(QJsonObject, who);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, seen);
        // Any letter other than "A" stands for school B, so a third school in the table would need
        // a change here.
        const auto school = [this](const QString &letter) { return letter == QLatin1String("A") ? m_a : m_b; };
        QJsonObject profile = who;
        for (const char *key : {"schoolIds"}) {
            QJsonArray ids;
            for (const QJsonValue &v : who.value(QLatin1String(key)).toArray())
                ids << school(v.toString());
            // The list is written only if the row has one; otherwise the manager and the
            // administrator would be seeded with an empty schoolIds.
            if (who.contains(QLatin1String(key)))
                profile.insert(QLatin1String(key), ids);
        }
        if (who.contains(QStringLiteral("schoolId")))
            profile.insert(QStringLiteral("schoolId"), school(who.value(QStringLiteral("schoolId")).toString()));
        const Account caller = makeAccount(QStringLiteral("ovt-caller"), profile);
        QStringList ids;
        for (const QString &letter : asked)
            ids << school(letter);
        const HttpReply r = teachersAs(caller, schoolsBody(ids));
        // "refused" is a marker in the seen column, not a school; such rows end at the status, as
        // there is no list to compare.
        if (seen == QStringList{QStringLiteral("refused")}) {
            QCOMPARE(r.status, 403);
            return;
        }
        QCOMPARE(r.status, 200);
        QStringList schools;
        bool found = false;
        for (const QJsonValue &t : r.array()) {
            const QJsonObject teacher = t.toObject();
            QVERIFY2(teacher.value("id").toString() == m_teacher.uid, "only teachers with an assignment in the schools");
            found = true;
            QCOMPARE(teacher.value("fullName").toString(), QStringLiteral("مدرس الرياضيات"));
            // Contact and sign-in fields must be left out of the answer, not sent empty.
            QVERIFY(!teacher.contains("email") && !teacher.contains("username"));
            // The id is trimmed before comparing because the stored one may come back with its
            // blanks. Whatever is not school A counts as B, so an unexpected assignment shows up
            // as an extra "B".
            for (const QJsonValue &a : teacher.value("assignments").toArray())
                schools << (a.toObject().value("schoolId").toString().trimmed() == m_a ? QStringLiteral("A") : QStringLiteral("B"));
        }
        // An empty expected list means that the teacher must be absent, not present with no
        // assignments.
        QCOMPARE(found, !seen.isEmpty());
        // Order and number both count: for the monitor of both schools the result must be exactly
        // A, B, so the string entry may not come through as a third.
        QCOMPARE(schools, seen);
    }

    void malformedListIsRefused()
    {
        const Account founder = makeAccount(QStringLiteral("ovt-founder"), {{"role", "founder"}, {"schoolIds", QJsonArray{m_a}}});
        // The caller is a founder with a school, so its role is accepted and the refusal can only
        // concern the list, a string here instead of an array.
        const HttpReply r = teachersAs(founder, QByteArray(R"({"p_school_ids": "all"})"));
        // 400 marks a bad request, as opposed to the 403 that refused roles get.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.object().value("message").toString(), QStringLiteral("قائمة المدارس غير صالحة"));
    }
};

QTEST_MAIN(TestOversightTeachers)
#include "test_oversight_teachers.moc"
