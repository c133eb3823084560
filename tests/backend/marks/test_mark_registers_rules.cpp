// The grade register's teacher list as real users against the local backend: a manager gets the active teachers of
// their own school with only that school's assignments; every other caller is refused. And the student's side of the
// register's marks: a student reads their own marks documents and their own record's lock, and no marks at all while
// the record says the marks are locked.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World
{
    QString suffix, schoolA, schoolB;
    QHash<QString, HarnessUser> users;
};

World &world()
{
    static World w;
    return w;
}

QString id(const char *name) { return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix; }

HttpReply rpc(const HarnessUser &who, const QString &name, const QJsonObject &body)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QJsonObject entry(const QString &school, const QString &subject)
{
    return {{"schoolId", school}, {"gradeName", "الأول المتوسط"}, {"sectionName", "أ"}, {"sectionId", "s-" + subject}, {"subject", subject}};
}

} // namespace

class TestMarkRegistersRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void managerGetsOwnSchoolsActiveTeachers();
    void otherCallersAreRefused_data();
    void otherCallersAreRefused();
    void studentReadsOwnMarksUntilLocked();
};

void TestMarkRegistersRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("admin", {{"role", "superAdmin"}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}});
    make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", id("st-A")}});
    make("lockedStudent", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", id("st-L")}});
    make("teacherBoth", {{"role", "teacher"}, {"fullName", "أستاذ علي"}, {"schoolIds", QJsonArray{w.schoolA, w.schoolB}},
                         {"assignments", QJsonArray{entry(w.schoolA, "رياضيات"), entry(w.schoolB, "كيمياء"), "not a map"}}});
    make("teacherOff", {{"role", "teacher"}, {"fullName", "أستاذ موقوف"}, {"isActive", false}, {"schoolIds", a},
                        {"assignments", QJsonArray{entry(w.schoolA, "فيزياء")}}});
    make("teacherB", {{"role", "teacher"}, {"fullName", "أستاذ ب"}, {"schoolIds", b}, {"assignments", QJsonArray{entry(w.schoolB, "أحياء")}}});
}

void TestMarkRegistersRules::managerGetsOwnSchoolsActiveTeachers()
{
    const World &w = world();
    const HttpReply r = rpc(w.users.value("managerA"), "sefta_grade_register_teachers_v1", {{"p_school_id", w.schoolA}});
    QCOMPARE(r.status, 200);
    const QJsonArray teachers = r.json().array();
    QStringList ids, subjects;
    for (const QJsonValue &t : teachers) {
        ids << t["id"].toString();
        for (const QJsonValue &e : t["assignments"].toArray())
            subjects << e["subject"].toString();
    }
    QVERIFY(ids.contains(w.users.value("teacherBoth").uid));
    QVERIFY2(!ids.contains(w.users.value("teacherOff").uid), "an inactive teacher is left out");
    QVERIFY2(!ids.contains(w.users.value("teacherB").uid), "a teacher of another school is left out");
    // Only school A's entry of the teacher of both schools leaves the server.
    QCOMPARE(subjects, QStringList{"رياضيات"});
    // No other field of the account (its password hash, its other schools' assignments) comes back.
    for (const QJsonValue &t : teachers)
        QCOMPARE(t.toObject().keys(), (QStringList{"assignments", "fullName", "id", "isActive", "name", "username"}));
}

void TestMarkRegistersRules::otherCallersAreRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("ownSchool");
    QTest::newRow("a manager of another school") << "managerB" << true;
    QTest::newRow("a manager asking for another school") << "managerA" << false;
    QTest::newRow("a monitor of the school") << "monitorA" << true;
    QTest::newRow("an exam committee of the school") << "committeeA" << true;
    QTest::newRow("a teacher of the school") << "teacherBoth" << true;
    QTest::newRow("a student of the school") << "studentA" << true;
    QTest::newRow("nobody signed in") << "" << true;
}

void TestMarkRegistersRules::otherCallersAreRefused()
{
    QFETCH(QString, user);
    QFETCH(bool, ownSchool);
    const World &w = world();
    const HarnessUser who = user.isEmpty() ? AccessHarness::anonymous() : w.users.value(user);
    const HttpReply r = rpc(who, "sefta_grade_register_teachers_v1", {{"p_school_id", ownSchool ? w.schoolA : w.schoolB}});
    QVERIFY2(r.status == 401 || r.status == 403, qPrintable(QString::number(r.status) + " " + QString::fromUtf8(r.body)));
    // The administrator may ask for any school.
    QCOMPARE(rpc(w.users.value("admin"), "sefta_grade_register_teachers_v1", {{"p_school_id", w.schoolB}}).status, 200);
}

void TestMarkRegistersRules::studentReadsOwnMarksUntilLocked()
{
    const World &w = world();
    const QString own = id("st-A"), locked = id("st-L");
    AccessHarness::seed("students", own, {{"fullName", "أحمد"}, {"schoolId", w.schoolA}, {"gradesLocked", false}});
    AccessHarness::seed("students", locked, {{"fullName", "سعد"}, {"schoolId", w.schoolA}, {"gradesLocked", true}});
    AccessHarness::seed("marks", "doc-own-" + w.suffix, {{"studentId", own}, {"schoolId", w.schoolA}, {"marks", QJsonObject{{"f1Month1", 80}}}});
    AccessHarness::seed("marks", "doc-other-" + w.suffix, {{"studentId", locked}, {"schoolId", w.schoolA}, {"marks", QJsonObject{{"f1Month1", 60}}}});
    const HarnessUser &student = w.users.value("studentA");
    const HarnessUser &lockedStudent = w.users.value("lockedStudent");
    QCOMPARE(AccessHarness::select(student, "marks", "doc-own-" + w.suffix), Outcome::Allowed);
    QCOMPARE(AccessHarness::select(student, "marks", "doc-other-" + w.suffix), Outcome::Hidden);
    // The lock the page shows comes from the record the student may read; the marks stay closed behind it.
    QCOMPARE(AccessHarness::select(lockedStudent, "students", locked), Outcome::Allowed);
    QCOMPARE(AccessHarness::select(lockedStudent, "marks", "doc-other-" + w.suffix), Outcome::Hidden);
    // Lifting the lock opens them again.
    AccessHarness::seed("students", locked, {{"fullName", "سعد"}, {"schoolId", w.schoolA}, {"gradesLocked", false}});
    QCOMPARE(AccessHarness::select(lockedStudent, "marks", "doc-other-" + w.suffix), Outcome::Allowed);
}

QTEST_MAIN(TestMarkRegistersRules)
#include "test_mark_registers_rules.moc"
