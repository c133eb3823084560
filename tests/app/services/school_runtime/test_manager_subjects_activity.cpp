// The rows and counts of the manager's subjects activity from fixture records: grouping of sections into one row,
// grades from the grade documents, the teacher name rules, and which lesson entries and timetable items count.

#include "services/school_runtime/manager_subjects_activity.h"

#include <QJsonArray>
#include <QtTest>

namespace {

QJsonObject teacher(const QString &id, const QJsonValue &fullName, const QJsonArray &assignments)
{
    QJsonObject u{{"_documentId", id}, {"role", "teacher"}, {"assignments", assignments}};
    if (!fullName.isUndefined())
        u.insert("fullName", fullName);
    return u;
}

QJsonObject entry(const QString &school, const QString &gradeId, const QString &grade, const QString &subject, const QString &section)
{
    return {{"schoolId", school}, {"gradeId", gradeId}, {"gradeName", grade}, {"subject", subject}, {"sectionId", section}};
}

} // namespace

class TestManagerSubjectsActivity : public QObject
{
    Q_OBJECT
private slots:
    // The server's answer for supervisors reads as the teachers' records: the id, the names (a null one as none)
    // and the assignments of the school.
    void teachersFromTheOversightAnswer()
    {
        const QList<QJsonObject> answer{
            {{"id", "t1"}, {"fullName", "سارة"}, {"name", QJsonValue::Null}, {"isActive", true},
             {"assignments", QJsonArray{entry("s1", "g1", "الأول", "رياضيات", "a")}}},
            {{"id", "t2"}, {"fullName", QJsonValue::Null}, {"name", QJsonValue::Null}, {"assignments", QJsonArray{entry("s1", "", "الأول", "علوم", "a")}}},
        };
        const QList<QJsonObject> users = ManagerSubjectsActivity::teachersFromOversight(answer);
        QCOMPARE(users.size(), 2);
        QCOMPARE(users[0], teacher("t1", "سارة", {entry("s1", "g1", "الأول", "رياضيات", "a")}));
        const QList<ManagerTeacherSubject> rows = ManagerSubjectsActivity::teacherSubjects(users, {}, "s1", "مدرسة");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].teacherName, QStringLiteral("سارة"));
        QCOMPARE(rows[0].subject, QStringLiteral("رياضيات"));
        QCOMPARE(rows[1].teacherName, QStringLiteral("مدرس"));
    }

    void rowsAndCounts()
    {
        const QList<QJsonObject> users{
            teacher("t1", "سارة", {entry("s1", "g1", "الأول", "رياضيات", "a"), entry("s1", "g1", "الأول", "رياضيات", "b"),
                                   entry("s1", "g2", "الثاني", "رياضيات", "a"), entry("s2", "g9", "الأول", "فيزياء", "a")}),
            teacher("t2", "   ", {entry("s1", "", "الأول", "علوم", "a"), entry("s1", "", "الأول", "علوم", "b")}),
            teacher("t3", QJsonValue(QJsonValue::Undefined), {QJsonObject{{"schoolId", "s1"}, {"gradeId", "g3"}}}),
            teacher("t4", "بلا مواد", {QJsonObject{{"schoolId", "s1"}, {"gradeName", "الأول"}}}),
            QJsonObject{{"_documentId", "m1"}, {"role", "manager"}, {"assignments", QJsonArray{entry("s1", "g1", "الأول", "رسم", "a")}}},
        };
        const QList<QJsonObject> grades{{{"_documentId", "g3"}, {"name", "الثالث"}, {"subject", "تاريخ"}}};
        const QList<ManagerTeacherSubject> rows = ManagerSubjectsActivity::teacherSubjects(users, grades, "s1", "مدرسة");
        QStringList got;
        for (const auto &r : rows)
            got << r.teacherName + "/" + r.gradeName + "/" + r.subject;
        // Sections of a grade make one row; rows sort by teacher, grade, subject; a name of blanks and a missing name.
        QCOMPARE(got, (QStringList{"سارة/الأول/رياضيات", "سارة/الثاني/رياضيات", "مدرس/الثالث/تاريخ", "مدرس بدون اسم/الأول/علوم"}));

        const QList<QJsonObject> plans{
            {{"teacherId", "t1"}, {"schoolId", "s1"}, {"subjectName", "رياضيات"}, {"gradeName", "الأول"}, {"entryType", "preparation"}},
            {{"teacherId", "t1"}, {"schoolId", "s1"}, {"subject", "رياضيات"}, {"entryType", "preparation"}, {"isCompleted", true}},
            {{"teacherId", "t1"}, {"schoolId", "s1"}, {"subjectName", "رياضيات"}, {"entryType", "quiz"}, {"isCompleted", true}},
            {{"teacherId", "t1"}, {"schoolId", "s1"}, {"subjectName", "رياضيات"}, {"entryType", "quiz"}, {"isCompleted", "true"}},
            {{"teacherId", "t1"}, {"schoolId", "s1"}, {"subjectName", "رياضيات"}, {"entryType", "quiz"}},
            {{"teacherId", "t1"}, {"schoolId", "s1"}, {"subjectName", "رياضيات"}, {"gradeName", "الثاني"}, {"entryType", "preparation"}},
            {{"teacherId", "t2"}, {"schoolId", "s1"}, {"subjectName", "رياضيات"}, {"entryType", "preparation"}},
        };
        const QList<QJsonObject> exams{
            {{"schoolId", "s1"}, {"gradeName", "الأول"}, {"items", QJsonArray{QJsonObject{{"subjectName", " رياضيات "}, {"isCompleted", true}},
                                                                                QJsonObject{{"subjectName", "رياضيات"}, {"isCompleted", false}}, 5}}},
            {{"schoolId", "s1"}, {"items", QJsonArray{QJsonObject{{"subjectName", "رياضيات"}, {"isCompleted", true}}}}},
            {{"schoolId", "s1"}, {"gradeName", "الثاني"}, {"items", QJsonArray{QJsonObject{{"subjectName", "رياضيات"}, {"isCompleted", true}}}}},
        };
        const auto first = ManagerSubjectsActivity::countsOf(rows.at(0), plans, exams);
        QCOMPARE(first.preparations, 2);   // the grade's own and the one without a grade, completed or not
        QCOMPARE(first.quizzes, 1);        // only the boolean true
        QCOMPARE(first.exams, 2);          // the grade's timetable and the one without a grade
        const auto second = ManagerSubjectsActivity::countsOf(rows.at(1), plans, exams);
        QCOMPARE(second.preparations, 2);
        QCOMPARE(second.exams, 2);
        // A school whose teachers have no assignment there gives no row, whatever entries exist.
        QVERIFY(ManagerSubjectsActivity::teacherSubjects(users, grades, "s3", "مدرسة").isEmpty());
    }
};

QTEST_MAIN(TestManagerSubjectsActivity)
#include "test_manager_subjects_activity.moc"
