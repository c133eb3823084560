// The daily plans and the committees' switch that opens them, as real users against the local backend: a committee
// of the school and a second one, a committee of another school, a switched-off committee, teachers of the school
// (one opened, one not) and of another school, a manager, monitors of the school and of another school, a student
// and a signed-out caller. Only a committee of the school switches access, only for a teacher linked to it; a
// teacher stores a daily plan only while its access is on, only for its own assignment and never without details;
// daily plans are read by their teacher and by the school's committees, managers and monitors, never by students.

#include "access_harness.h"
#include "plan_rpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Shared by all test slots. initTestCase fills it once and the slots after it only look things up,
// keyed by the short names used in the data rows.
struct World
{
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB;
    // Serves twice: as the assignment in teacherA's profile and as the source of the plan fields,
    // so an unchanged plan matches the profile exactly.
    QJsonObject assignmentA;
};

// The function-local static is built on the first call and the same instance is returned
// afterwards, so the data functions, the tests and the free helpers see the same users and
// schools.
World &world()
{
    static World w;
    return w;
}

// The name has to be one that initTestCase inserted: operator[] on a non-const QHash adds a
// default entry for an unknown key instead of failing.
const HarnessUser &user(const QString &name)
{
    return world().users[name];
}

// Sends the switch request as the named user and returns the raw reply, so callers decide with
// ok() whether success or refusal is expected. The teacher is given by its name in World and sent
// as a uid.
HttpReply setAccess(const QString &who, const QString &school, const QString &teacher, bool enabled)
{
    return rpcAs(user(who), "sefta_plan_daily_access_set_v1",
                 {{"p_school_id", school}, {"p_school_name", QStringLiteral("مدرسة الفجر")}, {"p_teacher_uid", user(teacher).uid},
                  {"p_enabled", enabled}});
}

// There is one access document per pair of school and teacher. School "S" and uid "U" give
// "exam_committee_messages/S_U", so a repeated switch lands on the same path.
QString accessPath(const QString &school, const QString &teacher)
{
    return "exam_committee_messages/" + school + "_" + user(teacher).uid;
}

// A daily plan of the teacher as the page writes it.
QJsonObject dailyPlan(const QString &teacher, const QJsonObject &assignment, const QString &details = QStringLiteral("درس الكسور"))
{
    // A key the assignment lacks is left out of the plan, because value() yields Undefined and
    // QJsonObject drops such entries. An assignment holding only schoolId and subject thus gives a
    // plan without gradeName, sectionId and sectionName.
    return {{"entryType", "dailyPlan"}, {"teacherId", user(teacher).uid}, {"teacherUid", user(teacher).uid},
            {"teacherName", teacher}, {"schoolId", assignment.value("schoolId")}, {"schoolName", QStringLiteral("مدرسة الفجر")},
            {"subjectId", ""}, {"subjectName", assignment.value("subject")}, {"gradeId", ""}, {"gradeName", assignment.value("gradeName")},
            {"sectionId", assignment.value("sectionId")}, {"sectionName", assignment.value("sectionName")}, {"title", ""},
            {"details", details}, {"planDate", "2026-04-14T21:00:00.000Z"}, {"createdAt", "2026-04-15T08:00:00.000Z"},
            {"updatedAt", "2026-04-15T08:00:00.000Z"}};
}

int counter = 0;
// The counter keeps ids apart within one run, so a document left by an earlier row cannot satisfy
// or break a later existence check.
QString newId()
{
    return "daily-" + QString::number(++counter) + "-" + uniqueSuffix();
}

} // namespace

// Qt Test runs initTestCase first and then the slots in declaration order. That order matters:
// switchingAccess expects no access document for teacherA, so it has to come before the tests that
// open access.
class TestPlanDailyAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        World &w = world();
        const QString suffix = uniqueSuffix();
        w.schoolA = "daily-school-A-" + suffix;
        w.schoolB = "daily-school-B-" + suffix;
        const QJsonArray a{w.schoolA}, b{w.schoolB};
        w.assignmentA = {{"schoolId", w.schoolA}, {"schoolName", QStringLiteral("مدرسة الفجر")}, {"subject", QStringLiteral("الرياضيات")},
                         {"gradeName", QStringLiteral("الثاني المتوسط")}, {"sectionId", "sec-2"}, {"sectionName", QStringLiteral("ب")}};
        // Creates the user from the profile and files it under the short name that user() looks
        // up.
        auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
        make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}});
        make("committeeA2", {{"role", "examCommittee"}, {"schoolIds", a}});
        make("committeeB", {{"role", "examCommittee"}, {"schoolIds", b}});
        make("offCommitteeA", {{"role", "examCommittee"}, {"schoolIds", a}, {"isActive", false}});
        // This profile has no schoolIds, so its only link to the school is the schoolId inside the
        // assignment. Opening its access therefore also shows that an assignment is enough of a
        // link.
        make("teacherA", {{"role", "teacher"}, {"fullName", QStringLiteral("أ. علي")}, {"assignments", QJsonArray{w.assignmentA}}});
        // Belongs to the same school but its access is never opened in these tests, which makes it
        // the control for missing access and for reading a colleague's documents.
        make("teacherA2", {{"role", "teacher"}, {"schoolIds", a},
                           {"assignments", QJsonArray{QJsonObject{{"schoolId", w.schoolA}, {"subject", QStringLiteral("العلوم")}}}}});
        make("teacherB", {{"role", "teacher"}, {"schoolIds", b},
                          {"assignments", QJsonArray{QJsonObject{{"schoolId", w.schoolB}, {"subject", QStringLiteral("العلوم")}}}}});
        make("managerA", {{"role", "manager"}, {"schoolIds", a}});
        make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
        make("monitorB", {{"role", "monitor"}, {"schoolIds", b}});
        // Grade and section equal those of assignmentA, so when the student cannot read the plan,
        // a different class is not the reason.
        make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}, {"gradeName", QStringLiteral("الثاني المتوسط")},
                          {"sectionId", "sec-2"}, {"sectionName", QStringLiteral("ب")}});
        w.users.insert("anonymous", AccessHarness::anonymous());
    }

    // Runs after initTestCase, so the school ids are already set. A message of "*" means that only
    // the refusal is checked, not its wording.
    void switchingAccess_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<QString>("message");
        const World &w = world();
        // Committee and school fit together here and only the teacher is foreign. The next row
        // turns this round: school and teacher fit and the committee is foreign.
        QTest::newRow("teacher of another school") << "committeeA" << w.schoolA << "teacherB" << QStringLiteral("هذا المدرس غير مرتبط بهذه المدرسة");
        QTest::newRow("school outside the scope") << "committeeB" << w.schoolA << "teacherA" << QStringLiteral("هذه المدرسة خارج نطاق اللجنة");
        QTest::newRow("switched-off committee") << "offCommitteeA" << w.schoolA << "teacherA" << "*";
        QTest::newRow("the teacher itself") << "teacherA" << w.schoolA << "teacherA" << QStringLiteral("هذا الإجراء من صلاحية اللجنة الامتحانية فقط");
        QTest::newRow("manager") << "managerA" << w.schoolA << "teacherA" << QStringLiteral("هذا الإجراء من صلاحية اللجنة الامتحانية فقط");
        QTest::newRow("monitor") << "monitorA" << w.schoolA << "teacherA" << QStringLiteral("هذا الإجراء من صلاحية اللجنة الامتحانية فقط");
        QTest::newRow("student") << "studentA" << w.schoolA << "teacherA" << "*";
        QTest::newRow("signed out") << "anonymous" << w.schoolA << "teacherA" << "*";
        // The slash would add a segment to the document path, giving
        // "exam_committee_messages/S/x_U" for school "S" and uid "U".
        QTest::newRow("a path in the school id") << "committeeA" << (w.schoolA + "/x") << "teacherA" << QStringLiteral("تعذر تحديد المدرس أو المدرسة");
    }

    void switchingAccess()
    {
        QFETCH(QString, who);
        QFETCH(QString, school);
        QFETCH(QString, teacher);
        QFETCH(QString, message);
        const HttpReply r = setAccess(who, school, teacher, true);
        QVERIFY2(!ok(r), r.body.constData());
        if (message != "*")
            QCOMPARE(messageOf(r), message);
        // Looks under schoolA whatever school the row sent. A refusal must leave nothing behind,
        // and this holds for teacherA only as long as no earlier test has opened its access.
        QVERIFY(!AccessHarness::exists(accessPath(world().schoolA, teacher)));
    }

    void theCommitteeOpensAndEveryCommitteeOfTheSchoolSeesIt()
    {
        const World &w = world();
        HttpReply r = setAccess("committeeA", w.schoolA, "teacherA", true);
        QVERIFY2(ok(r), r.body.constData());
        // Reads the document back from the backend, so the checks cover what was stored and not
        // just what the call replied.
        const QJsonObject stored = AccessHarness::dataOf(accessPath(w.schoolA, "teacherA"));
        QCOMPARE(stored.value("type").toString(), QStringLiteral("dailyPlanAccess"));
        // Compared as a QJsonValue, so a missing field or the string "true" fails. This matters
        // more for the false check below, where toBool() would also return false for a missing
        // field.
        QCOMPARE(stored.value("enabled"), QJsonValue(true));
        QCOMPARE(stored.value("isRead"), QJsonValue(true));
        // Checked right after the first opening, before the later switches touch the document.
        QCOMPARE(stored.value("createdAt"), stored.value("updatedAt"));
        QCOMPARE(stored.value("recipientUid").toString(), user("teacherA").uid);
        QCOMPARE(stored.value("committeeUid").toString(), user("committeeA").uid);
        // The request carries only the teacher's uid, so this name, equal to the profile's
        // fullName, is filled in on the backend.
        QCOMPARE(stored.value("teacherName").toString(), QStringLiteral("أ. علي"));
        QCOMPARE(stored.value("schoolIds").toArray(), QJsonArray{w.schoolA});
        // A second committee of the school switches it off: the same document, the last switch wins.
        r = setAccess("committeeA2", w.schoolA, "teacherA", false);
        QVERIFY2(ok(r), r.body.constData());
        QCOMPARE(AccessHarness::dataOf(accessPath(w.schoolA, "teacherA")).value("enabled"), QJsonValue(false));
        // Switched on again so that the forged update below, which sets enabled to false, would be
        // a real change.
        QVERIFY(ok(setAccess("committeeA", w.schoolA, "teacherA", true)));

        const QString id = w.schoolA + "_" + user("teacherA").uid;
        // The manager is Hidden here although readingDailyPlans lets the same user read the plans:
        // access documents have a narrower audience.
        const QList<QPair<QString, Outcome>> reads{
            {"teacherA", Outcome::Allowed},   {"committeeA", Outcome::Allowed}, {"committeeA2", Outcome::Allowed},
            {"committeeB", Outcome::Hidden},  {"teacherA2", Outcome::Hidden},   {"managerA", Outcome::Hidden},
            {"studentA", Outcome::Hidden},    {"offCommitteeA", Outcome::Hidden}};
        // A failed QCOMPARE returns from the slot, so the first mismatch ends the loop. Comparing
        // names instead of enum values makes the failure message readable.
        for (const auto &[who, expected] : reads)
            QCOMPARE(outcomeName(AccessHarness::select(user(who), "exam_committee_messages", id)), outcomeName(expected));
        QVERIFY(AccessHarness::select(user("anonymous"), "exam_committee_messages", id) != Outcome::Allowed);
        // Nobody writes an access document directly.
        QJsonObject forged = AccessHarness::dataOf(accessPath(w.schoolA, "teacherA"));
        // A full copy with one changed field, so a refusal cannot come from an incomplete
        // document.
        forged.insert("enabled", false);
        for (const char *who : {"committeeA", "teacherA", "managerA"}) {
            QVERIFY(AccessHarness::update(user(who), "exam_committee_messages", id, forged) != Outcome::Allowed);
            // Uses teacherA2 because no test opens its access: the id is still free and the insert
            // cannot fail as a duplicate.
            QVERIFY(AccessHarness::insert(user(who), "exam_committee_messages", w.schoolA + "_" + user("teacherA2").uid,
                                          QJsonObject{{"type", "dailyPlanAccess"}, {"schoolId", w.schoolA}, {"enabled", true},
                                                      {"recipientUid", user("teacherA2").uid}}) != Outcome::Allowed);
        }
    }

    void storingDailyPlans_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("plan");
        QTest::addColumn<Outcome>("expected");
        const World &w = world();
        QJsonObject otherSubject = w.assignmentA;
        // Only the subject differs from the teacher's real assignment; school, grade and section
        // still match.
        otherSubject.insert("subject", QStringLiteral("الفيزياء"));
        QJsonObject forgedTeacher = dailyPlan("teacherA", w.assignmentA);
        // Only teacherId changes while teacherUid still names the writer, so the two fields
        // disagree and the plan must be refused.
        forgedTeacher.insert("teacherId", user("teacherA2").uid);
        QTest::newRow("own assignment, access on") << "teacherA" << dailyPlan("teacherA", w.assignmentA) << Outcome::Allowed;
        // Three spaces are not an empty string, so a plain emptiness test would let this plan
        // through.
        QTest::newRow("details of spaces") << "teacherA" << dailyPlan("teacherA", w.assignmentA, "   ") << Outcome::Refused;
        QTest::newRow("a subject not its own") << "teacherA" << dailyPlan("teacherA", otherSubject) << Outcome::Refused;
        QTest::newRow("in another teacher's name") << "teacherA" << forgedTeacher << Outcome::Refused;
        // The subject and school match this teacher's own assignment, which leaves the closed
        // access as the reason for refusal.
        QTest::newRow("teacher without access") << "teacherA2"
                                                << dailyPlan("teacherA2", QJsonObject{{"schoolId", w.schoolA}, {"subject", QStringLiteral("العلوم")}})
                                                << Outcome::Refused;
        // This row and the two below send the plan that the first row stores successfully, so only
        // the writer differs.
        QTest::newRow("committee") << "committeeA" << dailyPlan("teacherA", w.assignmentA) << Outcome::Refused;
        QTest::newRow("student") << "studentA" << dailyPlan("teacherA", w.assignmentA) << Outcome::Refused;
        QTest::newRow("signed out") << "anonymous" << dailyPlan("teacherA", w.assignmentA) << Outcome::Refused;
    }

    void storingDailyPlans()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, plan);
        QFETCH(Outcome, expected);
        // Opened anew for each row, so the refusals for teacherA's plans are not caused by closed
        // access and no row depends on what ran before.
        QVERIFY(ok(setAccess("committeeA", world().schoolA, "teacherA", true)));
        const QString id = newId();
        const Outcome got = AccessHarness::insert(user(who), "lesson_plans", id, plan);
        // Refused in the table stands for anything but Allowed. Such rows also need the document
        // to be absent, so a write that reports failure yet stores the plan is caught.
        if (expected == Outcome::Allowed)
            QCOMPARE(outcomeName(got), outcomeName(Outcome::Allowed));
        else
            QVERIFY2(got != Outcome::Allowed && !AccessHarness::exists("lesson_plans/" + id), qPrintable(outcomeName(got)));
    }

    void closedAccessStopsTheNextPlan()
    {
        const World &w = world();
        QVERIFY(ok(setAccess("committeeA", w.schoolA, "teacherA", false)));
        const QString id = newId();
        // The same plan is accepted in storingDailyPlans with access on, so the switch is the only
        // difference.
        QVERIFY(AccessHarness::insert(user("teacherA"), "lesson_plans", id, dailyPlan("teacherA", w.assignmentA)) != Outcome::Allowed);
        QVERIFY(!AccessHarness::exists("lesson_plans/" + id));
        // Leaves access open again. If a check above fails this line is skipped, which does no
        // harm to readingDailyPlans because it opens access itself.
        QVERIFY(ok(setAccess("committeeA", w.schoolA, "teacherA", true)));
    }

    void readingDailyPlans()
    {
        const World &w = world();
        QVERIFY(ok(setAccess("committeeA", w.schoolA, "teacherA", true)));
        const QString id = newId();
        // The insert must succeed before the reads mean anything: with no stored plan, a Hidden
        // result would prove nothing about the reader's rights.
        QCOMPARE(outcomeName(AccessHarness::insert(user("teacherA"), "lesson_plans", id, dailyPlan("teacherA", w.assignmentA))),
                 outcomeName(Outcome::Allowed));
        const QList<QPair<QString, Outcome>> reads{
            {"teacherA", Outcome::Allowed},  {"committeeA", Outcome::Allowed}, {"managerA", Outcome::Allowed},
            {"monitorA", Outcome::Allowed},  {"committeeB", Outcome::Hidden},  {"monitorB", Outcome::Hidden},
            {"teacherA2", Outcome::Hidden},  {"studentA", Outcome::Hidden}};
        for (const auto &[who, expected] : reads)
            QCOMPARE(outcomeName(AccessHarness::select(user(who), "lesson_plans", id)), outcomeName(expected));
        // For the signed-out caller any outcome but Allowed is accepted, whereas the readers above
        // must match exactly.
        QVERIFY(AccessHarness::select(user("anonymous"), "lesson_plans", id) != Outcome::Allowed);
    }
};

// The guiless variant runs on QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlanDailyAccess)
#include "test_plan_daily_access.moc"
