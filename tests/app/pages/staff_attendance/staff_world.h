/*
 * Writes one fixed set of schools, accounts and lessons and returns their ids, so that a caller
 * can open pages on them and sign in as any of the accounts. seed() needs a running backend and
 * makes new ids from a suffix on each call. The lessons are tied to the weekday on which it runs,
 * so a caller that expects them has to look at that same day.
 */
#pragma once
// The small school the staff attendance page tests, the layout test and the screen tool share: two schools, their
// reception, manager and monitor accounts, teachers (one linked only through schoolId, one archived) and today's
// timetable rows of one teacher (the third lesson written twice, once in 12-hour form).

#include "access_harness.h"
#include "app_test_support.h"

#include "services/staff_attendance/staff_teachers_service.h"

#include <QDate>
#include <QJsonArray>

namespace staffworld {

// Ids and accounts as seed() made them; until it has run, only schoolName has a value.
struct World
{
    QString school, otherSchool, goneSchool;
    QString schoolName = QStringLiteral("ثانوية الرافدين للبنين");
    sefta::test::HarnessUser reception, otherReception, manager, monitor;
    sefta::test::HarnessUser ahmad, suad, karim, archived;
};

// Inline because the header is included by several programs and defines the function itself.
inline World seed()
{
    using sefta::test::AccessHarness;
    World w;
    const QString s = sefta::test::uniqueSuffix();
    w.school = "staff-school-" + s;
    w.otherSchool = "staff-other-" + s;
    w.goneSchool = "staff-gone-" + s;  // in the monitor's scope, without a school record
    AccessHarness::seed("schools", w.school, {{"name", w.schoolName}});
    AccessHarness::seed("schools", w.otherSchool, {{"name", QStringLiteral("متوسطة النور")}});
    const QJsonArray a{w.school};
    // Covers both schools, unlike otherReception below, which has only the second and serves as
    // the account to be refused at the first.
    w.reception = AccessHarness::makeUser({{"role", "monitor"}, {"accountType", "inquiry"}, {"monitorScopeType", "directSchools"},
                                           {"fullName", "استعلامات الرافدين"}, {"schoolIds", QJsonArray{w.school, w.otherSchool}}});
    w.otherReception = AccessHarness::makeUser({{"role", "monitor"}, {"accountType", "inquiry"}, {"schoolIds", QJsonArray{w.otherSchool}}});
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", "مدير المدرسة"}, {"schoolIds", a}});
    w.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"fullName", "المتابع"}, {"schoolIds", QJsonArray{w.school, w.goneSchool}}});
    w.ahmad = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "أحمد كاظم"}, {"schoolIds", a}});
    w.suad = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "سعاد جبار"}, {"schoolIds", a}});
    w.karim = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "كريم حسن"}, {"schoolId", w.school}});
    // Still listed under schoolIds as well, so only archivedSchoolIds sets this teacher apart from
    // the active ones.
    w.archived = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "مدرس مؤرشف"}, {"schoolIds", a}, {"archivedSchoolIds", a}});
    const QString today = StaffTeachersService::dayName(QDate::currentDate());
    // The rows all belong to suad; the other teachers have no lessons, so an absence of theirs has
    // nothing to link.
    auto row = [&](int index, const QString &subject, const QString &start, const QString &end) {
        return QJsonObject{{"schoolId", w.school}, {"teacherId", w.suad.uid}, {"teacherName", "سعاد جبار"}, {"dayName", today},
                           {"subject", subject}, {"gradeName", "الرابع العلمي"}, {"sectionName", "أ"}, {"lessonIndex", index},
                           {"startTimeText", start}, {"endTimeText", end}};
    };
    AccessHarness::seed("schedules", "staff-sch1-" + s, row(1, "الفيزياء", "08:00", "08:45"));
    AccessHarness::seed("schedules", "staff-sch3-" + s, row(3, "الكيمياء", "10:00", "10:45"));
    // Same lesson number and subject as the row above under another document id, so three rows
    // stand for two lessons and a reader has to treat "10:00 ص" and "10:00" as the same time.
    AccessHarness::seed("schedules", "staff-sch3b-" + s, row(3, "الكيمياء", "10:00 ص", "10:45 ص"));
    return w;
}

// Passes the account's uid and token on to the test client; the middle field stays empty.
inline void signIn(const sefta::test::HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

} // namespace staffworld
