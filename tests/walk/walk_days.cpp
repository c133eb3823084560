// The first day of the school's people, on the accounts the set-up made: the teacher (timetable, a lesson's attendance,
// marks up to the edit limit, a behaviour note) and the student (marks, payments, notices).
#include "walk_stages.h"

namespace {

WalkTarget button(const QString &name)
{
    return named(name, QAccessible::Button);
}

QCoro::Task<> back(Walk &walk)
{
    co_await walk.click(button(QStringLiteral("رجوع")));
}

// Types a mark into the student's box on the exam marks sheet and saves the sheet; what the page says to it is returned.
QCoro::Task<QString> saveMark(Walk &walk, QString student, QString mark)
{
    co_await walk.type(named(QStringLiteral("درجة ") + student), mark);
    const int before = walk.messages().size();
    co_await walk.click(button(QStringLiteral("حفظ كل الدرجات")));
    co_return co_await walk.nextMessage(before);
}

QCoro::Task<> teacherAttendance(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the teacher takes the lesson's attendance"));
    co_await walk.click(button(QStringLiteral("الحضور والنشاط")));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.click(containing(world.grade + QStringLiteral(" - ") + world.section, QAccessible::Button));
    co_await walk.see(containing(world.studentName));
    walk.dump(QStringLiteral("lesson-attendance"));
    co_await walk.shots(QStringLiteral("lesson-attendance"));
    co_await walk.click(button(QStringLiteral("الجميع حاضر")));
    co_await walk.click(button(QStringLiteral("حفظ")));
    co_await walk.see(containing(QStringLiteral("تم حفظ الحضور والمشاركة")));
    co_await walk.shots(QStringLiteral("lesson-attendance-saved"));
    co_await back(walk);
    co_await back(walk);
    co_await back(walk);
}

QCoro::Task<> teacherMarks(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the teacher enters a month's mark and edits it up to the limit"));
    co_await walk.click(button(QStringLiteral("إضافة درجات")));
    co_await walk.click(containing(QStringLiteral("درجة امتحان"), QAccessible::Button));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.click(containing(world.grade, QAccessible::Button));
    co_await walk.click(containing(world.subject, QAccessible::Button));
    co_await walk.click(containing(QStringLiteral("الشعبة ") + world.section, QAccessible::Button));
    co_await walk.see(containing(world.studentName));
    walk.dump(QStringLiteral("exam-marks"));
    co_await walk.shots(QStringLiteral("exam-marks"));
    // The first mark, then two changes; a third change is the committee's.
    for (const QString &mark : {QStringLiteral("85"), QStringLiteral("88"), QStringLiteral("90")}) {
        const QString said = co_await saveMark(walk, world.studentName, mark);
        if (!said.startsWith(QStringLiteral("تم حفظ")))
            throw WalkFault(QStringLiteral("the mark %1 was not saved: %2").arg(mark, said));
    }
    const QString refused = co_await saveMark(walk, world.studentName, QStringLiteral("95"));
    if (!refused.contains(QStringLiteral("التعديل مقفول بعد محاولتين للطلاب: ") + world.studentName))
        throw WalkFault(QStringLiteral("a third change of the mark was not refused: ") + refused);
    co_await walk.shots(QStringLiteral("exam-marks-limit"));
    for (int i = 0; i < 6; ++i)
        co_await back(walk);
}

QCoro::Task<> teacherBehaviour(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the teacher writes a behaviour note"));
    co_await walk.click(button(QStringLiteral("السلوك")));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.click(containing(world.subject, QAccessible::Button));
    co_await walk.click(containing(world.studentName, QAccessible::Button));
    co_await walk.type(containing(QStringLiteral("ملاحظة سلوك")), QStringLiteral("مشاركة ممتازة في الدرس"));
    co_await walk.shots(QStringLiteral("behaviour-note"));
    co_await walk.click(button(QStringLiteral("حفظ")));
    co_await walk.see(containing(QStringLiteral("مشاركة ممتازة في الدرس")));
    co_await back(walk);
    co_await back(walk);
    co_await back(walk);
    co_await back(walk);
}

QCoro::Task<> teacherDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.teacherEmail, world.teacherPassword, QStringLiteral("جدول المدرس"));
    co_await walk.shots(QStringLiteral("teacher-home"));
    walk.step(QStringLiteral("the teacher opens the week's timetable"));
    co_await walk.click(button(QStringLiteral("جدول المدرس")));
    co_await walk.see(containing(QStringLiteral("جدولك الأسبوعي")));
    co_await walk.shots(QStringLiteral("teacher-week"));
    co_await back(walk);
    co_await teacherAttendance(walk, world);
    co_await teacherMarks(walk, world);
    co_await teacherBehaviour(walk, world);
    co_await walkSignOut(walk);
}

QCoro::Task<> studentDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.studentUsername, world.studentPassword, QStringLiteral("درجاتي"));
    co_await walk.shots(QStringLiteral("student-home"));
    walk.step(QStringLiteral("the student reads the marks"));
    co_await walk.click(button(QStringLiteral("درجاتي")));
    co_await walk.see(containing(world.subject));
    co_await walk.shots(QStringLiteral("student-marks"));
    co_await back(walk);
    walk.step(QStringLiteral("the student reads the payments"));
    co_await walk.click(button(QStringLiteral("الأقساط")));
    co_await walk.pause(500);
    walk.dump(QStringLiteral("student-payments"));
    co_await walk.shots(QStringLiteral("student-payments"));
    co_await back(walk);
    walk.step(QStringLiteral("the student reads the notices"));
    co_await walk.click(button(QStringLiteral("الإشعارات")));
    co_await walk.pause(500);
    walk.dump(QStringLiteral("student-notices"));
    co_await walk.shots(QStringLiteral("student-notices"));
    co_await back(walk);
}

QCoro::Task<> accountsDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.accountsUsername, world.accountsPassword, QStringLiteral("السجل اليومي"));
    co_await walk.shots(QStringLiteral("accounts-home"));
    walk.step(QStringLiteral("the accounts department sets the school's accountant and the grade's fee"));
    co_await walk.click(button(QStringLiteral("الإعدادات")));
    co_await walk.choose(QStringLiteral("المدرسة"), world.school);
    co_await walk.type(QStringLiteral("اسم المحاسب المسؤول"), QStringLiteral("سلمى ناصر"));
    co_await walk.type(world.grade + QStringLiteral(" (د.ع)"), QStringLiteral("1500000"));
    walk.dump(QStringLiteral("accounts-settings"));
    co_await walk.shots(QStringLiteral("accounts-settings"));
    const int before = walk.messages().size();
    co_await walk.click(button(QStringLiteral("حفظ الإعدادات")));
    const QString saved = co_await walk.nextMessage(before);
    if (!saved.startsWith(QStringLiteral("تم")))
        throw WalkFault(QStringLiteral("the school's settings were not saved: ") + saved);

    walk.step(QStringLiteral("the accounts department records a payment and its receipt"));
    co_await walk.click(button(QStringLiteral("الحسابات")));
    co_await walk.click(containing(world.school, QAccessible::Button));
    walk.dump(QStringLiteral("accounts-school"));
    co_await walk.click(containing(world.grade, QAccessible::Button));
    co_await walk.click(containing(QStringLiteral("الشعبة ") + world.section, QAccessible::Button));
    co_await walk.see(containing(world.studentName));
    walk.dump(QStringLiteral("accounts-students"));
    co_await walk.shots(QStringLiteral("accounts-students"));
    co_await walk.click(inside(button(QStringLiteral("تسجيل تسديد")), world.studentName));
    co_await walk.choose(QStringLiteral("مبلغ التسديد"), QStringLiteral("مبلغ يدوي"));
    co_await walk.type(QStringLiteral("اكتب المبلغ (د.ع)"), QStringLiteral("500000"));
    co_await walk.shots(QStringLiteral("payment-form"));
    co_await walk.click(button(QStringLiteral("تسجيل")));
    co_await walk.see(named(QStringLiteral("معاينة وصل التسديد")));
    co_await walk.shots(QStringLiteral("receipt-size"));
    co_await walk.click(button(QStringLiteral("A5")));
    co_await walk.pause(1500);
    walk.dump(QStringLiteral("receipt"));
    co_await walk.shots(QStringLiteral("receipt"));
    co_await walk.key(Qt::Key_Escape);
    co_await walk.pause(500);
    walk.dump(QStringLiteral("receipt-after"));
    co_await walkSignOut(walk);
}

} // namespace

QCoro::Task<> walkDays(Walk &walk, WalkWorld &world)
{
    co_await teacherDay(walk, world);
    co_await accountsDay(walk, world);
    co_await studentDay(walk, world);
}
