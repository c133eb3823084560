#pragma once

// One school's teachers for the page tests and the screens: a manager, a grade with two subjects and two sections,
// two teachers (one teaching mathematics in section A), one archive record, and a saved weekly timetable of
// section A whose Saturday starts with science.

#include "section_week.h"
#include "access_harness.h"
#include "app_test_support.h"

#include "services/timetables/timetable_service.h"
#include "services/timetables/weekly_timetable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace teachers_test {

using sefta::test::AccessHarness;
using sefta::test::HarnessUser;

inline const QString kGrade = QStringLiteral("الأول المتوسط");
inline const QString kSchoolName = QStringLiteral("متوسطة النور للبنين");
inline const QString kMath = QStringLiteral("الرياضيات");
inline const QString kScience = QStringLiteral("العلوم");

struct World
{
    QString school, header, mathRow, scienceRow, secA, secB, timetable;
    HarnessUser manager, teacherT, teacherU;
};

inline void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

inline HarnessUser makeTeacher(const QJsonObject &fields)
{
    HarnessUser u = AccessHarness::makeUser(fields);
    QJsonObject doc = AccessHarness::dataOf(QStringLiteral("users/") + u.uid);
    doc.insert(QStringLiteral("uid"), u.uid);
    AccessHarness::seed(QStringLiteral("users"), u.uid, doc);
    return u;
}

inline World makeWorld(const QString &prefix)
{
    World w;
    const QString s = sefta::test::uniqueSuffix();
    auto id = [&](const char *name) { return prefix + QLatin1Char('-') + QLatin1String(name) + QLatin1Char('-') + s; };
    w.school = id("school");
    w.header = id("grade");
    w.mathRow = id("math");
    w.scienceRow = id("science");
    w.secA = id("secA");
    w.secB = id("secB");
    AccessHarness::seed("schools", w.school, {{"name", kSchoolName}});
    AccessHarness::seed("grades", w.header, {{"schoolId", w.school}, {"name", kGrade}, {"subject", ""}, {"isGradeHeader", true}});
    AccessHarness::seed("grades", w.mathRow, {{"schoolId", w.school}, {"name", kGrade}, {"subject", kMath}, {"sortOrder", 1}});
    AccessHarness::seed("grades", w.scienceRow, {{"schoolId", w.school}, {"name", kGrade}, {"subject", kScience}, {"sortOrder", 2}});
    AccessHarness::seed("sections", w.secA, {{"schoolId", w.school}, {"gradeId", w.header}, {"gradeName", kGrade}, {"name", QStringLiteral("أ")}, {"sortOrder", 0}});
    AccessHarness::seed("sections", w.secB, {{"schoolId", w.school}, {"gradeId", w.header}, {"gradeName", kGrade}, {"name", QStringLiteral("ب")}, {"sortOrder", 1}});
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", QStringLiteral("مدير المدرسة")}, {"schoolIds", QJsonArray{w.school}}});
    const QJsonObject math{{"schoolId", w.school}, {"schoolName", kSchoolName}, {"gradeId", w.mathRow}, {"gradeName", kGrade},
                           {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}, {"subject", kMath}};
    w.teacherT = makeTeacher({{"role", "teacher"}, {"fullName", QStringLiteral("حيدر كاظم جواد")}, {"email", prefix + "-t-" + s + "@sefta.local"},
                              {"username", prefix + "-t-" + s + "@sefta.local"}, {"schoolIds", QJsonArray{w.school}},
                              {"schoolNames", QJsonArray{kSchoolName}}, {"subjects", QJsonArray{kMath}}, {"assignments", QJsonArray{math}}});
    w.teacherU = makeTeacher({{"role", "teacher"}, {"fullName", QStringLiteral("سامر عادل")}, {"email", prefix + "-u-" + s + "@sefta.local"},
                              {"schoolIds", QJsonArray{w.school}}, {"schoolNames", QJsonArray{kSchoolName}}});
    AccessHarness::seed("teacher_transfer_history", id("hist"),
                        {{"schoolId", w.school}, {"schoolName", kSchoolName}, {"oldTeacherId", w.teacherU.uid},
                         {"oldTeacherName", QStringLiteral("سامر عادل")}, {"newTeacherId", w.teacherT.uid},
                         {"newTeacherName", QStringLiteral("حيدر كاظم جواد")}, {"subject", kScience}, {"gradeName", kGrade},
                         {"sectionName", QStringLiteral("ب")}, {"status", "transferred"}, {"action", "transfer_assignment"},
                         {"createdAt", "2026-01-02T08:00:00.000Z"}});
    // Section A's week: science first on Saturday (no teacher yet), mathematics second.
    signIn(w.manager);
    WeeklyTimetable tt = emptySectionWeek(w.school, kSchoolName, kGrade, w.secA, QStringLiteral("أ"));
    tt.days[QStringLiteral("السبت")] = QStringList{kScience, kMath, QString(), QString(), QString(), QString()};
    tt.setSlot(QStringLiteral("السبت"), 1, ScheduleAssignmentChoice{w.mathRow, kMath, w.teacherT.uid, QStringLiteral("حيدر كاظم جواد")});
    w.timetable = apptest::await(TimetableService::save(tt)).scheduleId;
    apptest::signOutLocally();
    return w;
}

} // namespace teachers_test
