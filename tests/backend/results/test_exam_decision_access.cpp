// The server rules of the students' results and the committee's decision, as real users of every role in two schools
// against the local backend: who lists a school's students for the result cards, who raises a failed subject or takes
// the decision off it (the numbers always the stored ones), who stores and reads the decision settings, and who
// notifies a student of a decision.

#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kGrade = QStringLiteral("السادس الابتدائي");
const QString kYear = QStringLiteral("2025-2026");

struct World : RuleWorld
{
    QString schoolA, schoolB, secA, secB;
    QString stA1, stA2, stNamed, stB1, stDeleted;
    QString mathA1, scienceA1, arabicA1, mathB1, mathA2;
};

World &world()
{
    static World w;
    return w;
}

HttpReply rpc(const HarnessUser &who, const QString &name, const QJsonObject &body) { return rpcAs(who, name, body); }

QJsonObject marksOf(const QString &doc)
{
    return AccessHarness::dataOf("marks/" + doc).value("marks").toObject();
}

QJsonObject markRecord(const QString &school, const QString &section, const QString &student, const QString &subject, int final)
{
    return {{"studentId", student}, {"schoolId", school}, {"subjectName", subject}, {"sectionId", section},
            {"subjectSectionId", section},
            {"marks", QJsonObject{{"annualPursuit", final}, {"finalExam", final}, {"finalAverage", final}}}};
}

QJsonObject raise(const QString &school, const QString &doc, const QString &student, bool enable, QJsonValue original,
                  QJsonValue decided, int points)
{
    return {{"p_mark_document_id", doc}, {"p_school_id", school}, {"p_student_id", student}, {"p_enable", enable},
            {"p_original_final", original}, {"p_decision_final", decided}, {"p_points", points}, {"p_academic_year", kYear}};
}

void seedWorld()
{
    World &w = world();
    AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة الرافدين"}});
    AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة دجلة"}});
    auto student = [&](const QString &id, const QString &school, const QString &section, const QString &name, bool withSectionId) {
        QJsonObject s{{"fullName", name}, {"schoolId", school}, {"gradeName", kGrade}, {"sectionName", "أ"}};
        if (withSectionId)
            s.insert("sectionId", section);
        return AccessHarness::seed("students", id, s);
    };
    student(w.stA1, w.schoolA, w.secA, "أحمد", true);
    QJsonObject a1 = AccessHarness::dataOf("students/" + w.stA1);
    a1.insert("userUid", w.users.value("studentA1").uid);
    AccessHarness::seed("students", w.stA1, a1);
    student(w.stA2, w.schoolA, w.secA, "بشرى", true);
    student(w.stB1, w.schoolB, w.secB, "علي", true);
    QJsonObject deleted{{"fullName", "محذوف"}, {"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", w.secA},
                        {"sectionName", "أ"}, {"isDeleted", true}};
    AccessHarness::seed("students", w.stDeleted, deleted);
    AccessHarness::seed("marks", w.mathA1, markRecord(w.schoolA, w.secA, w.stA1, "رياضيات", 46));
    AccessHarness::seed("marks", w.scienceA1, markRecord(w.schoolA, w.secA, w.stA1, "علوم", 43));
    AccessHarness::seed("marks", w.arabicA1, markRecord(w.schoolA, w.secA, w.stA1, "عربي", 80));
    AccessHarness::seed("marks", w.mathA2, markRecord(w.schoolA, w.secA, w.stA2, "رياضيات", 45));
    AccessHarness::seed("marks", w.mathB1, markRecord(w.schoolB, w.secB, w.stB1, "رياضيات", 40));
}

} // namespace

class TestExamDecisionAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { seedWorld(); }
    void studentsList_data();
    void studentsList();
    void studentsByNameWhenNoSectionId();
    void decisionWrite_data();
    void decisionWrite();
    void takingOffRestoresTheStoredState();
    void teacherWritesKeepTheDecision();
    void settings_data();
    void settings();
    void settingsAreReadByTheSchoolOnly_data();
    void settingsAreReadByTheSchoolOnly();
    void notify_data();
    void notify();
};

void TestExamDecisionAccess::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    auto id = [&](const char *name) { return QString::fromLatin1(name) + QLatin1Char('-') + w.suffix; };
    w.schoolA = id("rs-school-A");
    w.schoolB = id("rs-school-B");
    w.secA = id("rs-sec-A");
    w.secB = id("rs-sec-B");
    w.stA1 = id("rs-st-A1");
    w.stA2 = id("rs-st-A2");
    w.stB1 = id("rs-st-B1");
    w.stDeleted = id("rs-st-del");
    w.stNamed = id("rs-st-named");
    w.mathA1 = w.secA + "_رياضيات_" + w.stA1;
    w.scienceA1 = w.secA + "_علوم_" + w.stA1;
    w.arabicA1 = w.secA + "_عربي_" + w.stA1;
    w.mathA2 = w.secA + "_رياضيات_" + w.stA2;
    w.mathB1 = w.secB + "_رياضيات_" + w.stB1;
    auto make = [&](const char *name, const QJsonObject &profile) {
        w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile));
    };
    const QJsonArray a{w.schoolA}, b{w.schoolB};
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}});
    make("committeeB", {{"role", "examCommittee"}, {"schoolIds", b}});
    make("inactiveCommitteeA", {{"role", "examCommittee"}, {"schoolIds", a}, {"isActive", false}});
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", a},
                      {"assignments", QJsonArray{QJsonObject{{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", w.secA},
                                                             {"sectionName", "أ"}, {"subject", "رياضيات"}}}}});
    make("studentA1", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", w.stA1}});
    w.users.insert("anonymous", AccessHarness::anonymous());
}

void TestExamDecisionAccess::studentsList_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("school");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    QTest::newRow("committee of the school") << "committeeA" << w.schoolA << true;
    QTest::newRow("manager of the school") << "managerA" << w.schoolA << true;
    QTest::newRow("monitor of the school") << "monitorA" << w.schoolA << true;
    QTest::newRow("committee of another school") << "committeeB" << w.schoolA << false;
    QTest::newRow("manager of another school") << "managerB" << w.schoolA << false;
    QTest::newRow("inactive committee") << "inactiveCommitteeA" << w.schoolA << false;
    QTest::newRow("teacher") << "teacherA" << w.schoolA << false;
    QTest::newRow("student") << "studentA1" << w.schoolA << false;
    QTest::newRow("signed out") << "anonymous" << w.schoolA << false;
}

void TestExamDecisionAccess::studentsList()
{
    QFETCH(QString, user);
    QFETCH(QString, school);
    QFETCH(bool, allowed);
    const World &w = world();
    const HttpReply r = rpc(w.users.value(user), "sefta_exam_results_students_v1",
                            {{"p_school_id", school}, {"p_grade_name", kGrade}, {"p_section_id", w.secA}, {"p_section_name", "أ"}});
    QVERIFY2(ok(r) == allowed, r.body.constData());
    if (!allowed)
        return;
    const QJsonArray rows = r.array();
    QStringList ids;
    for (const QJsonValue &v : rows)
        ids << v.toObject().value("id").toString();
    // The section's live students by name; the removed one never; only what a card shows.
    QCOMPARE(ids, (QStringList{w.stA1, w.stA2}));
    QVERIFY(!rows.first().toObject().contains("userUid"));
}

void TestExamDecisionAccess::studentsByNameWhenNoSectionId()
{
    const World &w = world();
    AccessHarness::seed("students", w.stNamed, {{"fullName", "جنى"}, {"schoolId", w.schoolA}, {"grade", " " + kGrade + " "},
                                               {"sectionName", " ب "}});
    const HttpReply r = rpc(w.users.value("committeeA"), "sefta_exam_results_students_v1",
                            {{"p_school_id", w.schoolA}, {"p_grade_name", kGrade}, {"p_section_id", "no-such-section"},
                             {"p_section_name", "ب"}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.array().size(), 1);
    QCOMPARE(r.array().first().toObject().value("id").toString(), w.stNamed);
    // The whole school (no grade) for the decision over all students.
    const HttpReply all = rpc(w.users.value("committeeA"), "sefta_exam_results_students_v1",
                              {{"p_school_id", w.schoolA}, {"p_grade_name", ""}, {"p_section_id", ""}, {"p_section_name", ""}});
    QVERIFY2(ok(all), all.body.constData());
    QCOMPARE(all.array().size(), 3);
}

void TestExamDecisionAccess::decisionWrite_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("call");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    const QJsonObject good = raise(w.schoolA, w.mathA1, w.stA1, true, 46, 50, 4);
    QTest::newRow("committee of the school") << "committeeA" << good << true;
    QTest::newRow("committee without numbers takes the stored ones") << "committeeA"
                                                                      << raise(w.schoolA, w.mathA1, w.stA1, true, QJsonValue(), QJsonValue(), 4)
                                                                      << true;
    QTest::newRow("committee of another school") << "committeeB" << good << false;
    QTest::newRow("committee names its own school for another school's record")
        << "committeeB" << raise(w.schoolB, w.mathA1, w.stA1, true, 46, 50, 4) << false;
    QTest::newRow("inactive committee") << "inactiveCommitteeA" << good << false;
    QTest::newRow("manager") << "managerA" << good << false;
    QTest::newRow("monitor") << "monitorA" << good << false;
    QTest::newRow("teacher") << "teacherA" << good << false;
    QTest::newRow("student") << "studentA1" << good << false;
    QTest::newRow("signed out") << "anonymous" << good << false;
    QTest::newRow("numbers that are not the stored ones") << "committeeA" << raise(w.schoolA, w.mathA1, w.stA1, true, 40, 50, 10) << false;
    QTest::newRow("a decided value above 50") << "committeeA" << raise(w.schoolA, w.mathA1, w.stA1, true, 46, 90, 44) << false;
    QTest::newRow("a subject that passed") << "committeeA" << raise(w.schoolA, w.arabicA1, w.stA1, true, 80, 50, 0) << false;
    QTest::newRow("another student's record") << "committeeA" << raise(w.schoolA, w.mathA2, w.stA1, true, 45, 50, 5) << false;
    QTest::newRow("a removed student") << "committeeA" << raise(w.schoolA, w.mathA1, w.stDeleted, true, 46, 50, 4) << false;
}

void TestExamDecisionAccess::decisionWrite()
{
    QFETCH(QString, user);
    QFETCH(QJsonObject, call);
    QFETCH(bool, allowed);
    const World &w = world();
    const QString doc = call.value("p_mark_document_id").toString();
    const QJsonObject before = AccessHarness::dataOf("marks/" + doc);
    const HttpReply r = rpc(w.users.value(user), "sefta_exam_decision_write", call);
    QVERIFY2(ok(r) == allowed, r.body.constData());
    if (!allowed) {
        QCOMPARE(AccessHarness::dataOf("marks/" + doc), before);
        return;
    }
    const QJsonObject m = marksOf(doc);
    QCOMPARE(m.value("decisionApplied").toBool(), true);
    QCOMPARE(m.value("decisionOriginalFinalAverage").toInt(), 46);
    QCOMPARE(m.value("decisionFinalAverage").toInt(), 50);
    QCOMPARE(m.value("decisionPointsApplied").toInt(), 4);
    QCOMPARE(m.value("decisionAcademicYear").toString(), kYear);
    QCOMPARE(m.value("finalAverage").toInt(), 46);   // the stored final average is never rewritten
}

void TestExamDecisionAccess::takingOffRestoresTheStoredState()
{
    const World &w = world();
    const HarnessUser &committee = w.users.value("committeeA");
    QVERIFY(ok(rpc(committee, "sefta_exam_decision_write", raise(w.schoolA, w.mathA1, w.stA1, true, 46, 50, 4))));
    // Raising again (already decided) keeps the original before the decision.
    QVERIFY(ok(rpc(committee, "sefta_exam_decision_write", raise(w.schoolA, w.mathA1, w.stA1, true, 46, 50, 4))));
    QCOMPARE(marksOf(w.mathA1).value("decisionOriginalFinalAverage").toInt(), 46);
    const HttpReply off = rpc(committee, "sefta_exam_decision_write", raise(w.schoolA, w.mathA1, w.stA1, false, QJsonValue(), QJsonValue(), 0));
    QVERIFY2(ok(off), off.body.constData());
    const QJsonObject m = marksOf(w.mathA1);
    QCOMPARE(m.value("decisionApplied").toBool(true), false);
    QVERIFY(!m.contains("decisionFinalAverage"));
    QVERIFY(!m.contains("decisionOriginalFinalAverage"));
    QCOMPARE(m.value("finalAverage").toInt(), 46);
}

void TestExamDecisionAccess::teacherWritesKeepTheDecision()
{
    const World &w = world();
    QVERIFY(ok(rpc(w.users.value("committeeA"), "sefta_exam_decision_write", raise(w.schoolA, w.mathA1, w.stA1, true, 46, 50, 4))));
    // A teacher's merge that tries to take the decision off through the document layer leaves it as stored.
    QJsonObject data = AccessHarness::dataOf("marks/" + w.mathA1);
    QJsonObject marks = data.value("marks").toObject();
    marks.insert("decisionApplied", false);
    marks.insert("decisionFinalAverage", 90);
    data.insert("marks", marks);
    AccessHarness::update(w.users.value("teacherA"), "marks", w.mathA1, data);
    QCOMPARE(marksOf(w.mathA1).value("decisionApplied").toBool(), true);
    QCOMPARE(marksOf(w.mathA1).value("decisionFinalAverage").toInt(), 50);
}

void TestExamDecisionAccess::settings_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    const QJsonObject good{{"decisionPoints", 12}, {"decisionMaxSubjects", 3}, {"decisionEnabled", true},
                           {"distributionMode", "nearest_to_pass_first"}, {"lastAppliedStudents", 2}, {"lastAppliedSubjects", 3}};
    QTest::newRow("committee of the school") << "committeeA" << w.schoolA << good << true;
    QTest::newRow("committee of another school") << "committeeB" << w.schoolA << good << false;
    QTest::newRow("manager") << "managerA" << w.schoolA << good << false;
    QTest::newRow("student") << "studentA1" << w.schoolA << good << false;
    QTest::newRow("signed out") << "anonymous" << w.schoolA << good << false;
    QTest::newRow("points 0") << "committeeA" << w.schoolA << QJsonObject{{"decisionPoints", 0}} << false;
    QTest::newRow("points 101") << "committeeA" << w.schoolA << QJsonObject{{"decisionPoints", 101}} << false;
    QTest::newRow("subjects 21") << "committeeA" << w.schoolA << QJsonObject{{"decisionMaxSubjects", 21}} << false;
    QTest::newRow("a text switch") << "committeeA" << w.schoolA << QJsonObject{{"decisionEnabled", "yes"}} << false;
    QTest::newRow("a field of its own") << "committeeA" << w.schoolA << QJsonObject{{"recipientUid", "someone"}} << false;
}

void TestExamDecisionAccess::settings()
{
    QFETCH(QString, user);
    QFETCH(QString, school);
    QFETCH(QJsonObject, fields);
    QFETCH(bool, allowed);
    const World &w = world();
    const QString path = "exam_committee_messages/decision_settings_" + school + "_" + kYear;
    const QJsonObject before = AccessHarness::dataOf(path);
    const HttpReply r = rpc(w.users.value(user), "sefta_exam_decision_settings_write_v1",
                            {{"p_school_id", school}, {"p_academic_year", kYear}, {"p_settings", fields}});
    QVERIFY2(ok(r) == allowed, r.body.constData());
    if (!allowed) {
        QCOMPARE(AccessHarness::dataOf(path), before);
        return;
    }
    const QJsonObject stored = AccessHarness::dataOf(path);
    QCOMPARE(stored.value("decisionPoints").toInt(), 12);
    QCOMPARE(stored.value("type").toString(), QStringLiteral("examDecisionSettings"));
    QCOMPARE(stored.value("committeeUid").toString(), w.users.value(user).uid);
    QVERIFY(!stored.value("lastAppliedAt").toString().isEmpty());
    // A later write merges: what it leaves out keeps its stored value.
    QVERIFY(ok(rpc(w.users.value(user), "sefta_exam_decision_settings_write_v1",
                   {{"p_school_id", school}, {"p_academic_year", kYear}, {"p_settings", QJsonObject{{"decisionEnabled", false}}}})));
    QCOMPARE(AccessHarness::dataOf(path).value("decisionPoints").toInt(), 12);
    QCOMPARE(AccessHarness::dataOf(path).value("decisionEnabled").toBool(true), false);
}

void TestExamDecisionAccess::settingsAreReadByTheSchoolOnly_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("outcome");
    QTest::newRow("committee of the school") << "committeeA" << int(Outcome::Allowed);
    QTest::newRow("manager of the school") << "managerA" << int(Outcome::Allowed);
    QTest::newRow("monitor of the school") << "monitorA" << int(Outcome::Allowed);
    QTest::newRow("committee of another school") << "committeeB" << int(Outcome::Hidden);
    QTest::newRow("manager of another school") << "managerB" << int(Outcome::Hidden);
    QTest::newRow("teacher") << "teacherA" << int(Outcome::Hidden);
    QTest::newRow("student") << "studentA1" << int(Outcome::Hidden);
}

void TestExamDecisionAccess::settingsAreReadByTheSchoolOnly()
{
    QFETCH(QString, user);
    QFETCH(int, outcome);
    const World &w = world();
    QVERIFY(ok(rpc(w.users.value("committeeA"), "sefta_exam_decision_settings_write_v1",
                   {{"p_school_id", w.schoolA}, {"p_academic_year", kYear}, {"p_settings", QJsonObject{{"decisionPoints", 9}}}})));
    const QString id = "decision_settings_" + w.schoolA + "_" + kYear;
    QCOMPARE(int(AccessHarness::select(w.users.value(user), "exam_committee_messages", id)), outcome);
    // Nobody writes the settings past the procedure.
    QCOMPARE(AccessHarness::update(w.users.value(user), "exam_committee_messages", id, {{"decisionPoints", 99}}) == Outcome::Allowed, false);
}

void TestExamDecisionAccess::notify_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QString>("student");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    QTest::newRow("committee of the school") << "committeeA" << w.schoolA << w.stA1 << true;
    QTest::newRow("committee of another school") << "committeeB" << w.schoolA << w.stA1 << false;
    QTest::newRow("committee names its school for another school's student") << "committeeB" << w.schoolB << w.stA1 << false;
    QTest::newRow("manager") << "managerA" << w.schoolA << w.stA1 << false;
    QTest::newRow("teacher") << "teacherA" << w.schoolA << w.stA1 << false;
    QTest::newRow("signed out") << "anonymous" << w.schoolA << w.stA1 << false;
}

void TestExamDecisionAccess::notify()
{
    QFETCH(QString, user);
    QFETCH(QString, school);
    QFETCH(QString, student);
    QFETCH(bool, allowed);
    const World &w = world();
    const int before = serviceRows("notifications", "studentId", student).size();
    const HttpReply r = rpc(w.users.value(user), "sefta_exam_decision_notify_v1",
                            {{"p_school_id", school}, {"p_student_id", student}, {"p_academic_year", kYear},
                             {"p_raised", QJsonArray{"رياضيات"}}, {"p_left", QJsonArray{"علوم"}}});
    QVERIFY2(ok(r) == allowed, r.body.constData());
    const QJsonArray after = serviceRows("notifications", "studentId", student);
    if (!allowed) {
        QCOMPARE(after.size(), before);
        return;
    }
    QCOMPARE(after.size(), before + 1);
    const QString eventId = r.object().value("eventId").toString();
    QVERIFY(eventId.startsWith("exam_decision_"));
    const QJsonObject notice = AccessHarness::dataOf("notifications/" + eventId);
    QCOMPARE(notice.value("title").toString(), QStringLiteral("تحديث النتيجة بقرار اللجنة"));
    QCOMPARE(notice.value("message").toString(),
             QStringLiteral("تم رفع مواد: رياضيات بالقرار، وبقيت مكملاً في: علوم بسبب عدم كفاية رصيد القرار."));
    QCOMPARE(notice.value("userUid").toString(), w.users.value("studentA1").uid);
    // The student reads it; the push went to the student's app account.
    QCOMPARE(AccessHarness::select(w.users.value("studentA1"), "notifications", eventId), Outcome::Allowed);
    bool pushed = false;
    for (const QJsonValue &v : serviceRows("push_deliveries", "recipientUid", w.users.value("studentA1").uid))
        pushed = pushed || v.toObject().value("data").toObject().value("eventId").toString() == eventId;
    QVERIFY(pushed);
}

QTEST_MAIN(TestExamDecisionAccess)
#include "test_exam_decision_access.moc"
