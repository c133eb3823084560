// The days of those who oversee the school, on the accounts the set-up made: the monitor (the teachers' attendance, the
// subjects' activity, a notice to the grade) and the owner (the schools, the financial summary, the day's summary and
// its PDF), after the school's own people have had their day.
#include "walk_stages.h"

namespace {

// Opens a page from the monitor's home, waits for what it shows, shoots it and goes back.
QCoro::Task<> monitorVisit(Walk &walk, QString step, QString opener, WalkTarget shown, QString tag)
{
    walk.step(step);
    co_await walk.click(walkButton(opener));
    co_await walk.see(shown);
    co_await walk.shots(tag);
    co_await walkBack(walk);
}

QCoro::Task<> monitorNotice(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the monitor sends the grade a notice"));
    co_await walk.click(walkButton(QStringLiteral("إرسال إشعار للطلاب")));
    co_await walk.choose(QStringLiteral("المدرسة"), world.school);
    co_await walk.choose(QStringLiteral("الصف"), world.grade);
    co_await walk.type(QStringLiteral("عنوان الإشعار"), world.noticeTitle);
    co_await walk.type(QStringLiteral("نص الإشعار"), QStringLiteral("يوم الخميس في قاعة المدرسة"));
    co_await walk.shots(QStringLiteral("monitor-notice"));
    co_await walk.click(walkButton(QStringLiteral("إرسال الإشعار")));
    // The whole grade: the student added by hand and the three of the class list.
    const int students = 1 + int(world.importedStudents.size());
    co_await walk.see(named(QStringLiteral("سيصل الإشعار إلى %1 طالب. هل تريد المتابعة؟").arg(students)));
    const QString said = co_await walkClickAndHear(walk, walkButton(QStringLiteral("إرسال")));
    if (said != QStringLiteral("تم إرسال الإشعار إلى %1 طالب").arg(students))
        throw WalkFault(QStringLiteral("the monitor's notice was not sent: ") + said);
    co_await walkBack(walk);
}

// Opens a card of the owner's workspace as a tab, waits for what it shows, shoots it and closes the tab.
QCoro::Task<> ownerTab(Walk &walk, QString step, QString card, WalkTarget shown, QString tag)
{
    walk.step(step);
    co_await walk.click(walkButton(card));
    co_await walk.see(shown);
    co_await walk.shots(tag);
    co_await walk.click(walkButton(QStringLiteral("إغلاق تبويب ") + card));
    co_await walk.gone(walkButton(QStringLiteral("إغلاق تبويب ") + card));
}

} // namespace

QCoro::Task<> walkMonitorDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.monitorUsername, world.monitorPassword, QStringLiteral("نشاط المواد"));
    co_await walk.shots(QStringLiteral("monitor-home"));
    // The teacher was absent today (the reception's record).
    co_await monitorVisit(walk, QStringLiteral("the monitor reads the teachers' attendance"), QStringLiteral("حضور المدرسين"),
                          named(world.teacherName), QStringLiteral("monitor-teacher-attendance"));
    walk.step(QStringLiteral("the monitor reads the subjects' activity"));
    co_await walk.click(walkButton(QStringLiteral("نشاط المواد")));
    co_await walk.click(containing(world.teacherName + QStringLiteral(" - ") + world.subject));
    co_await walk.see(containing(QStringLiteral("عدد التحاضير")));
    co_await walk.shots(QStringLiteral("monitor-subject-activity"));
    co_await walkBack(walk);
    co_await monitorNotice(walk, world);
    co_await walkSignOut(walk);
}

QCoro::Task<> walkOwnerDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.ownerUsername, world.ownerPassword, QStringLiteral("الملخص المالي"));
    co_await walk.shots(QStringLiteral("owner-home"));

    walk.step(QStringLiteral("the owner reads the school's grades and students"));
    co_await walk.click(walkButton(QStringLiteral("المدارس")));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.see(containing(world.grade));
    co_await walk.shots(QStringLiteral("owner-school"));
    co_await walkBack(walk);
    co_await walk.click(walkButton(QStringLiteral("إغلاق تبويب المدارس")));

    // What came in today, less the refund: the payment of 500,000 with 100,000 of it given back.
    co_await ownerTab(walk, QStringLiteral("the owner reads the financial summary"), QStringLiteral("الملخص المالي"),
                      containing(QStringLiteral("400,000 دينار")), QStringLiteral("owner-financial-summary"));

    walk.step(QStringLiteral("the owner reads the day's summary and its PDF"));
    co_await walk.click(walkButton(QStringLiteral("ملخص اليوم")));
    co_await walk.see(containing(QStringLiteral("• التسديدات: 1 عملية - 500,000 دينار")));
    co_await walk.see(containing(QStringLiteral("• الاسترجاعات: 1 عملية - 100,000 دينار")));
    co_await walk.shots(QStringLiteral("owner-day-summary"));
    co_await walk.click(walkButton(QStringLiteral("تحميل PDF لكل عمليات اليوم")));
    co_await walk.see(walkButton(QStringLiteral("طباعة")));
    co_await walk.shots(QStringLiteral("owner-day-summary-pdf"));
    co_await walk.key(Qt::Key_Escape);
    co_await walk.gone(walkButton(QStringLiteral("طباعة")));
    co_await walk.click(walkButton(QStringLiteral("إغلاق تبويب ملخص اليوم")));
    co_await walkSignOut(walk);
}
