// The accounts department's students page writes a student's marks lock, account lock, guardian phone and address
// into the student's record and reads the students of its schools. As real users over REST: the school's own
// accounts department reads and writes them; another school's accounts department, a founder (who only reads), a
// monitor, a teacher and the student do not write them, and nobody outside the school reads them.
#include "access_harness.h"

#include <QJsonArray>
#include <QUuid>
#include <QtTest>

using namespace sefta::test;

namespace {

QString suffix()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(10);
}

} // namespace

class TestOwnerStudentRules : public QObject
{
    Q_OBJECT

    QString m_a, m_b;
    QHash<QString, HarnessUser> m_users;

private slots:
    void initTestCase()
    {
        const QString s = suffix();
        m_a = QStringLiteral("own-a-") + s;
        m_b = QStringLiteral("own-b-") + s;
        m_users.insert("ownerA", AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{m_a}}}));
        m_users.insert("ownerB", AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{m_b}}}));
        m_users.insert("founderA", AccessHarness::makeUser({{"role", "investor"}, {"isFounder", true}, {"schoolIds", QJsonArray{m_a}}}));
        m_users.insert("monitorA", AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{m_a}}}));
        m_users.insert("teacherA", AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{m_a}}}));
    }

    // Per case: the caller, and what it may do with a student of school A: read it, write its lock and contact fields.
    void studentOfSchoolA_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<Outcome>("read");
        QTest::addColumn<bool>("writes");
        QTest::newRow("the school's accounts department") << "ownerA" << Outcome::Allowed << true;
        QTest::newRow("another school's accounts department") << "ownerB" << Outcome::Hidden << false;
        QTest::newRow("founder of the school") << "founderA" << Outcome::Allowed << false;
        QTest::newRow("monitor of the school") << "monitorA" << Outcome::Allowed << false;
        QTest::newRow("teacher of the school") << "teacherA" << Outcome::Hidden << false;
        QTest::newRow("nobody signed in") << "" << Outcome::Refused << false;
    }
    void studentOfSchoolA()
    {
        QFETCH(QString, who);
        QFETCH(Outcome, read);
        QFETCH(bool, writes);
        const HarnessUser user = who.isEmpty() ? AccessHarness::anonymous() : m_users.value(who);
        const QString id = QStringLiteral("st-") + suffix();
        const QJsonObject before{{"fullName", "علي"}, {"schoolId", m_a}, {"guardianPhone", "07700000000"}};
        const QString path = AccessHarness::seed("students", id, before);
        QCOMPARE(AccessHarness::select(user, "students", id), read);
        QJsonObject after = before;
        after.insert("gradesLocked", true);
        after.insert("ostrelStudentAccountLocked", true);
        after.insert("guardianPhone", "07811112222");
        after.insert("address", "البصرة");
        const Outcome wrote = AccessHarness::update(user, "students", id, after);
        QCOMPARE(wrote == Outcome::Allowed, writes);
        const QJsonObject stored = AccessHarness::dataOf(path);
        QCOMPARE(stored.value("gradesLocked").toBool(), writes);
        QCOMPARE(stored.value("guardianPhone").toString(), writes ? QStringLiteral("07811112222") : QStringLiteral("07700000000"));
    }

    // The school's accounts department cannot move a student of its school into a school it does not keep.
    void noMoveOutOfOwnSchools()
    {
        const QString id = QStringLiteral("st-") + suffix();
        const QString path = AccessHarness::seed("students", id, {{"fullName", "سعد"}, {"schoolId", m_a}});
        QVERIFY(AccessHarness::update(m_users.value("ownerA"), "students", id, {{"fullName", "سعد"}, {"schoolId", m_b}}) != Outcome::Allowed);
        QCOMPARE(AccessHarness::dataOf(path).value("schoolId").toString(), m_a);
    }
};

QTEST_MAIN(TestOwnerStudentRules)
#include "test_owner_student_rules.moc"
