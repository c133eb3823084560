/*
 * Seeds one school into the test backend and hands back the ids and accounts a caller needs to act
 * as its people. makeWorld has to run first: it invents the ids and creates the accounts, and the
 * World it returns is where signIn takes its uid and token and sectionAWeek its school, section
 * and teacher ids. The seeded records refer to one another by those ids, so they are written in an
 * order that has each id ready before it is used. The week from sectionAWeek exists in memory
 * alone until a caller saves it.
 */
#pragma once

// One school's timetable data for the page tests, the layout test and the screens: a manager, two teachers of the
// section's subjects (one of them also teaching a second section), the section's students with app accounts, and a
// student of another section.

#include "access_harness.h"
#include "app_test_support.h"
#include "section_week.h"
#include "services/timetables/weekly_timetable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace timetable_test {

using sefta::test::AccessHarness;
using sefta::test::HarnessUser;

inline const QString kGrade = QStringLiteral("الرابع العلمي");
inline const QString kSchoolName = QStringLiteral("ثانوية الرافدين للبنين");

// Filled by makeWorld. studentAId and studentBId name the records in "students", while
// studentA.uid and studentB.uid name the login accounts; the two are different ids, tied together
// by the record's userUid and the account's studentId.
struct World
{
    QString school, secA, secB;
    HarnessUser manager, teacherT, teacherU, studentA, studentB;
    QString studentAId, studentBId;
};

// Reads w.school, so the school id must be set before this is called. The school and grade names
// are the shared constants, which keeps them equal to the names in the student records and in the
// week.
inline QJsonObject assignment(const World &w, const QString &section, const QString &sectionName, const QString &subject,
                              const QString &subjectId)
{
    return {{"schoolId", w.school}, {"schoolName", kSchoolName}, {"gradeId", subjectId}, {"gradeName", kGrade},
            {"sectionId", section}, {"sectionName", sectionName}, {"subject", subject}, {"subjectId", subjectId}};
}

// Each school, section and student id carries the prefix and a suffix drawn once per call: prefix
// "shot" and suffix X give "shot-school-X". The subject ids have no suffix, so two worlds with one
// prefix share them.
inline World makeWorld(const QString &prefix)
{
    World w;
    const QString s = sefta::test::uniqueSuffix();
    w.school = prefix + "-school-" + s;
    w.secA = prefix + "-secA-" + s;
    w.secB = prefix + "-secB-" + s;
    AccessHarness::seed("schools", w.school, {{"name", kSchoolName}});
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", QStringLiteral("مدير المدرسة")},
                                         {"schoolIds", QJsonArray{w.school}}});
    // Two assignments with one subject id, in sections A and B; the other teacher has section A
    // alone.
    w.teacherT = AccessHarness::makeUser(
        {{"role", "teacher"}, {"fullName", QStringLiteral("أ. حيدر كاظم")}, {"schoolIds", QJsonArray{w.school}},
         {"assignments", QJsonArray{assignment(w, w.secA, QStringLiteral("أ"), QStringLiteral("الرياضيات"), prefix + "-math"),
                                    assignment(w, w.secB, QStringLiteral("ب"), QStringLiteral("الرياضيات"), prefix + "-math")}}});
    w.teacherU = AccessHarness::makeUser(
        {{"role", "teacher"}, {"fullName", QStringLiteral("الأستاذ سامر عادل")}, {"schoolIds", QJsonArray{w.school}},
         {"assignments", QJsonArray{assignment(w, w.secA, QStringLiteral("أ"), QStringLiteral("الفيزياء"), prefix + "-phys")}}});
    w.studentAId = prefix + "-stA-" + s;
    w.studentBId = prefix + "-stB-" + s;
    // The student accounts come before the student records because the records store the accounts'
    // uids.
    w.studentA = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.studentAId},
                                          {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}});
    w.studentB = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.studentBId},
                                          {"gradeName", kGrade}, {"sectionId", w.secB}, {"sectionName", QStringLiteral("ب")}});
    AccessHarness::seed("students", w.studentAId, {{"fullName", QStringLiteral("أحمد علي حسين")}, {"schoolId", w.school},
                                                   {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")},
                                                   {"userUid", w.studentA.uid}});
    // A second student of section A without an account: the record has no userUid, and its id is
    // not kept in World.
    AccessHarness::seed("students", prefix + "-stA2-" + s, {{"fullName", QStringLiteral("زينب محمد جاسم")}, {"schoolId", w.school},
                                                            {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}});
    AccessHarness::seed("students", w.studentBId, {{"fullName", QStringLiteral("علي حسن عبد الله")}, {"schoolId", w.school},
                                                   {"gradeName", kGrade}, {"sectionId", w.secB}, {"sectionName", QStringLiteral("ب")},
                                                   {"userUid", w.studentB.uid}});
    return w;
}

// The middle field of DbUser stays empty; the uid and token that makeUser returned carry the
// identity.
inline void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

// Section A's week: the mathematics teacher in the first and third lesson of every school day, the physics teacher
// in the second (and in the third of thirdToPhysics, when one is named), Thursday off.
inline WeeklyTimetable sectionAWeek(const World &w, const QString &thirdToPhysics = {})
{
    WeeklyTimetable tt = emptySectionWeek(w.school, kSchoolName, kGrade, w.secA, QStringLiteral("أ"));
    // The teacher names here lack the titles their accounts have; the uid is the value both share.
    const ScheduleAssignmentChoice math{"m", QStringLiteral("الرياضيات"), w.teacherT.uid, QStringLiteral("حيدر كاظم")};
    const ScheduleAssignmentChoice phys{"p", QStringLiteral("الفيزياء"), w.teacherU.uid, QStringLiteral("سامر عادل")};
    for (const QString &day : LessonTimes::schoolDays()) {
        tt.setSlot(day, 0, math);
        tt.setSlot(day, 1, phys);
        // Slots count from 0, so 2 is the third lesson. With thirdToPhysics "الأحد" that day reads
        // math, physics, physics and the others math, physics, math; a name that matches no school
        // day leaves all days alike.
        tt.setSlot(day, 2, day == thirdToPhysics ? phys : math);
    }
    // Set after the loop, which fills the lessons of each school day and makes no exception for
    // Thursday.
    tt.setRestDay(QStringLiteral("الخميس"), true);
    return tt;
}

} // namespace timetable_test
