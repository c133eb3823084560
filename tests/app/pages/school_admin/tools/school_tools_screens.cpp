// The school tools drawn offscreen from real data: the tool starts a throw-away local backend, writes a school with
// grades, a teacher's timetable day, a preparation and two distinguished students with photos, signs in as its
// manager (and as the administrator for the result-card template) and saves each page at 1280x720, 480x400 and
// 1920x1080. Usage: sefta_school_tools_screens <output folder>

#include "screen_sizes.h"
#include "access_harness.h"
#include "screen_backend.h"
#include "screen_frame.h"
#include "shell/sefta_root_frame.h"

#include "pages/school_admin/manager_distinguished_students_page.h"
#include "pages/school_admin/school_activity_panels.h"
#include "pages/school_admin/school_feature_links.h"
#include "pages/school_admin/school_settings_panel.h"
#include "services/distinguished/distinguished_students_service.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "services/staff_attendance/staff_teachers_service.h"
#include "widgets/common/sefta_page_task.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

#include <functional>

using namespace sefta::test;

namespace {

// Fills a throw-away backend and photographs the school pages from it, using portrait() to make
// JPEG bytes in memory, so no image files are needed. The order in main matters: the backend
// starts first, then the documents and users are written, then the manager signs in and the
// distinguished students are added through their service, and only then are the pages built. Each
// page is built anew for each size. Failures after the start are collected in ok, so the remaining
// pictures are still drawn and the exit code tells the result.
QByteArray portrait(QColor colour)
{
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(QColor(250, 220, 190));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(70, 40, 100, 120));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // A local of main, so it outlives every page and request made below.
    screens::LocalBackend backend;
    if (!backend.started())
        return 1;

    const QString school = "tools_" + uniqueSuffix();
    const QString second = school + "_2";
    AccessHarness::seed("schools", school, {{"name", "مدرسة النور الأهلية"}});
    AccessHarness::seed("schools", second, {{"name", "مدرسة الأمل"}});
    // Three grade documents share one grade name and differ by subject. The subject is part of the
    // document id, which keeps them from overwriting each other.
    for (const QString &subject : {QStringLiteral("رسم"), QStringLiteral("رياضيات"), QStringLiteral("اللغة العربية")})
        AccessHarness::seed("grades", school + subject, {{"schoolId", school}, {"name", "الأول المتوسط"}, {"subject", subject}});
    const HarnessUser manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{school, second}}});
    const HarnessUser admin = AccessHarness::makeUser({{"role", "superAdmin"}});
    const HarnessUser teacher = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{school}}, {"fullName", "سارة أحمد"},
                                   {"assignments", QJsonArray{QJsonObject{{"schoolId", school}, {"gradeName", "الأول المتوسط"}, {"subject", "رياضيات"},
                                                                          {"sectionId", "a"}}}}});
    // The day comes from the attendance service and its name from StaffTeachersService, so the
    // lessons below are seeded for the day the service itself calls today.
    const QDate today = SeftaTeacherAttendanceService::today();
    // Three lessons for the same teacher today, with ids ending in _l0, _l1 and _l2.
    for (int i = 0; i < 3; ++i)
        AccessHarness::seed("schedules", school + "_l" + QString::number(i),
                            {{"schoolId", school}, {"dayName", StaffTeachersService::dayName(today)}, {"teacherId", teacher.uid}});
    AccessHarness::seed("lesson_plans", school + "_p1", {{"schoolId", school}, {"ownerId", teacher.uid}, {"entryType", "preparation"},
                                                         {"subject", "رياضيات"}, {"gradeName", "الأول المتوسط"}, {"title", "الكسور"},
                                                         {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
    // The students below are added through the service rather than seeded, so a user has to be
    // signed in first.
    screens::signIn(manager);
    bool ok = true;
    // Both tuples must have the same type for this braced list to compile: writing 97 instead of
    // 97.25 would make an int and break it.
    for (const auto &[name, average, colour] : {std::tuple{"زينب علي حسين", 99.6, QColor(90, 120, 200)}, std::tuple{"حسن كريم", 97.25, QColor(60, 150, 110)}}) {
        bool done = false;
        const QByteArray photo = portrait(colour);
        // Named copies of the tuple's parts, since capturing structured bindings in a lambda is
        // not allowed before C++20.
        const QString student = QString::fromUtf8(name);
        const double mark = average;
        SeftaPageTask::run(nullptr, nullptr, [&]() -> QCoro::Task<> {
            co_await DistinguishedStudentsService::add(mark, 2025, photo, "p.jpg", school, student);
            done = true;
        });
        // The task finishes through the event loop, so main waits in up to 100 short turns and
        // stops as soon as done is set.
        for (int i = 0; i < 100 && !done; ++i)
            screens::wait(100);
        ok &= done;
    }

    // Holds a factory instead of a widget, because each size needs a fresh page, and a pointer to
    // the user who must be signed in while it is built.
    struct Screen
    {
        const char *name;
        const HarnessUser *who;
        std::function<QWidget *()> make;
    };
    // The lambdas capture main's locals by reference, so the list must not outlive them; it is
    // used up in the loop below.
    const QList<Screen> list{
        {"settings-all", &manager, [&] { return new SchoolFeaturePage({school, second}, "إعدادات المدرسة", "sending"); }},
        {"settings-pages", &manager, [&] { return new SchoolFeaturePage({school}, "مواد لا تحتاج إلى صفحات", "pages"); }},
        {"settings-instagram", &manager, [&] { return new SchoolFeaturePage({school}, "حساب المدرسة على إنستغرام", "instagram"); }},
        {"absence", &manager, [&] { return new SchoolFeaturePage({school}, "متابعة المدرسين الغائبين ونهاية الدوام", "absence"); }},
        {"daily", &manager, [&] { return new AbsentTeachersPage(school); }},
        {"subjects", &manager, [&] { return new SchoolFeaturePage({school}, "نشاط المواد وآخر التحاضير", "subjects"); }},
        {"history", &manager, [&] { return new TeacherPreparationHistoryPage(school, teacher.uid); }},
        {"distinguished", &manager, [&] { return new ManagerDistinguishedStudentsPage(school); }},
        {"result-template", &admin, [&] { return new SchoolResultTemplatePage(school, "مدرسة النور الأهلية"); }},
    };
    for (const Screen &screen : list) {
        // Signed in again for each entry, since the last one needs the administrator and the
        // others the manager.
        screens::signIn(*screen.who);
        for (const QSize size : screens::sizes()) {
            screens::Frame frame(size, screen.make());
            // The size is part of the name, for example school-tools-absence-480x400, so the
            // pictures of one page do not replace each other.
            ok &= screens::save(frame.root, folder,
                                QStringLiteral("school-tools-%1-%2x%3").arg(QString::fromLatin1(screen.name)).arg(size.width()).arg(size.height()),
                                1800);
        }
    }
    return ok ? 0 : 1;
}
