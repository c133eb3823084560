/*
 * Seeds a school with its staff and students into the test backend and hands back the ids and
 * users a test needs to act on them. makeWorld comes first, because timetables take their school
 * and section ids from its result and signing in takes one of its users. Timetable entries are
 * built separately as JSON objects and passed in as an array. The documents live in the backend,
 * not in the returned value, and a new suffix for each world keeps the ids of different worlds
 * apart.
 */
#pragma once

// One school's data for the exam-timetable tests and screens: its manager and exam committee, a manager of another
// school, two sections of one grade with students (some with app accounts), and a student of each section.

#include "access_harness.h"
#include "app_test_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace exam_schedule_test {

using sefta::test::AccessHarness;
using sefta::test::HarnessUser;

// Users, student records and timetables all take the grade from here, so their gradeName values
// match exactly.
inline const QString kGrade = QStringLiteral("الثاني المتوسط");
inline const QString kSchoolName = QStringLiteral("متوسطة النهرين للبنات");

// Holds ids and users only. The two students without an account are seeded as well but cannot be
// reached from here.
struct World
{
    QString school, otherSchool, secA, secB;
    HarnessUser manager, committee, otherManager, studentA, studentB;
};

// One suffix serves the whole world: with the prefix "p" the school is "p-school-<s>" and the
// first section "p-secA-<s>".
inline World makeWorld(const QString &prefix)
{
    World w;
    const QString s = sefta::test::uniqueSuffix();
    w.school = prefix + "-school-" + s;
    w.otherSchool = prefix + "-other-" + s;
    w.secA = prefix + "-secA-" + s;
    w.secB = prefix + "-secB-" + s;
    // Only the main school gets a document; otherSchool exists just as an id in the other
    // manager's schoolIds.
    AccessHarness::seed("schools", w.school, {{"name", kSchoolName}});
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", QStringLiteral("مديرة المدرسة")},
                                         {"schoolIds", QJsonArray{w.school}}});
    w.committee = AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", QStringLiteral("اللجنة الامتحانية")},
                                           {"schoolIds", QJsonArray{w.school}}});
    w.otherManager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.otherSchool}}});
    // Account and student record point at each other. The record ids are fixed first so that the
    // accounts can carry them as studentId, and the accounts are made before the records because
    // userUid needs their uid.
    const QString stA = prefix + "-stA-" + s, stB = prefix + "-stB-" + s;
    w.studentA = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", stA}, {"gradeName", kGrade},
                                          {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}});
    w.studentB = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", stB}, {"gradeName", kGrade},
                                          {"sectionId", w.secB}, {"sectionName", QStringLiteral("ب")}});
    AccessHarness::seed("students", stA, {{"fullName", QStringLiteral("مريم علي")}, {"schoolId", w.school}, {"gradeName", kGrade},
                                          {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}, {"userUid", w.studentA.uid}});
    // No userUid: a second student of section A who has no app account.
    AccessHarness::seed("students", prefix + "-stA2-" + s, {{"fullName", QStringLiteral("نور حسين")}, {"schoolId", w.school},
                                                            {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}});
    AccessHarness::seed("students", stB, {{"fullName", QStringLiteral("سارة محمد")}, {"schoolId", w.school}, {"gradeName", kGrade},
                                          {"sectionId", w.secB}, {"sectionName", QStringLiteral("ب")}, {"userUid", w.studentB.uid}});
    // A student of another grade and section, so a list filtered by kGrade should hold three
    // students and not four.
    AccessHarness::seed("students", prefix + "-stC-" + s, {{"fullName", QStringLiteral("هدى كريم")}, {"schoolId", w.school},
                                                           {"gradeName", QStringLiteral("الأول المتوسط")}, {"sectionId", prefix + "-secC-" + s}});
    return w;
}

// A stored timetable of the world's school, written as the database owner.
inline QString seedTimetable(const World &w, const QString &type, const QString &section, const QString &title,
                             const QString &updatedAt, const QJsonArray &items)
{
    // Each call gets its own id, so seeding twice with the same arguments gives two timetables.
    // Pass secA or secB as the section: whatever is not secA is labelled "ب".
    const QString id = "seed-" + sefta::test::uniqueSuffix();
    QJsonObject data{{"schoolId", w.school}, {"schoolName", kSchoolName}, {"gradeName", kGrade}, {"sectionId", section},
                     {"sectionName", section == w.secA ? QStringLiteral("أ") : QStringLiteral("ب")}, {"title", title},
                     {"items", items}, {"updatedAt", updatedAt}};
    // An empty type leaves scheduleType out of the document instead of storing an empty string,
    // which lets a test seed a timetable that lacks the field.
    if (!type.isEmpty())
        data.insert("scheduleType", type);
    AccessHarness::seed("exam_schedules", id, data);
    return id;
}

inline QJsonObject examItem(const QString &date, const QString &day, const QString &dateText, const QString &subject,
                            const QString &lesson, const QString &note)
{
    // date must be a plain ISO day, as midnight is appended as text: "2030-01-15" becomes
    // "2030-01-15T00:00:00.000", with no time zone. day and dateText are stored as given and not
    // checked against it.
    return {{"day", day}, {"date", date + "T00:00:00.000"}, {"dateText", dateText}, {"lessonName", lesson},
            {"subjectName", subject}, {"note", note}, {"isCompleted", false}};
}

inline void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

} // namespace exam_schedule_test
