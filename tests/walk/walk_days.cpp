// The first day of the school's people, on the accounts the set-up made: the teacher (timetable, a lesson's attendance,
// marks up to the edit limit, a behaviour note), the accounts department (settings, a payment and its receipt, part of
// it refunded, the day's hand-over) and the student (marks, payments, notices); the reception and the committee come
// from walk_office.cpp.
#include "walk_stages.h"

namespace {

// Opens a page from a home's button, waits for what it shows, shoots it and goes back.
QCoro::Task<> visit(Walk &walk, QString step, QString opener, WalkTarget shown, QString tag)
{
    walk.step(step);
    co_await walk.click(walkButton(opener));
    co_await walk.see(shown);
    co_await walk.shots(tag);
    co_await walkBack(walk);
}

// Types a mark into the student's box on the exam marks sheet and saves the sheet with the given button; what the page
// says to it is returned.
QCoro::Task<QString> saveMark(Walk &walk, QString student, QString mark, QString save)
{
    co_await walk.type(named(QStringLiteral("درجة ") + student), mark);
    co_return co_await walkClickAndHear(walk, walkButton(save));
}

QCoro::Task<> teacherAttendance(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the teacher takes the lesson's attendance"));
    co_await walk.click(walkButton(QStringLiteral("الحضور والنشاط")));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.click(containing(world.grade + QStringLiteral(" - ") + world.section, QAccessible::Button));
    co_await walk.see(containing(world.studentName));
    co_await walk.shots(QStringLiteral("lesson-attendance"));
    co_await walk.click(walkButton(QStringLiteral("الجميع حاضر")));
    co_await walk.click(walkButton(QStringLiteral("حفظ")));
    co_await walk.see(containing(QStringLiteral("تم حفظ الحضور والمشاركة")));
    co_await walk.shots(QStringLiteral("lesson-attendance-saved"));
    co_await walkBack(walk, 3);
}

QCoro::Task<> teacherMarks(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the teacher enters a month's mark and edits it up to the limit"));
    co_await walk.click(walkButton(QStringLiteral("إضافة درجات")));
    co_await walk.click(containing(QStringLiteral("درجة امتحان"), QAccessible::Button));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.click(containing(world.grade, QAccessible::Button));
    co_await walk.click(containing(world.subject, QAccessible::Button));
    co_await walk.click(containing(QStringLiteral("الشعبة ") + world.section, QAccessible::Button));
    co_await walk.see(containing(world.studentName));
    co_await walk.shots(QStringLiteral("exam-marks"));
    // The first mark, then two changes; a third change is the committee's.
    // The sheet's own button first; then the title bar's (the message bar covers the sheet's for its seconds).
    QString save = QStringLiteral("حفظ كل الدرجات");
    for (const QString &mark : {QStringLiteral("85"), QStringLiteral("88"), QStringLiteral("90")}) {
        const QString said = co_await saveMark(walk, world.studentName, mark, save);
        save = QStringLiteral("حفظ كل التغييرات");
        if (!said.startsWith(QStringLiteral("تم حفظ")))
            throw WalkFault(QStringLiteral("the mark %1 was not saved: %2").arg(mark, said));
    }
    const QString refused = co_await saveMark(walk, world.studentName, QStringLiteral("95"), save);
    if (!refused.contains(QStringLiteral("التعديل مقفول بعد محاولتين للطلاب: ") + world.studentName))
        throw WalkFault(QStringLiteral("a third change of the mark was not refused: ") + refused);
    co_await walk.shots(QStringLiteral("exam-marks-limit"));
    co_await walkBack(walk, 6);
}

QCoro::Task<> teacherBehaviour(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the teacher writes a behaviour note"));
    co_await walk.click(walkButton(QStringLiteral("السلوك")));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.click(containing(world.subject, QAccessible::Button));
    co_await walk.click(containing(world.studentName, QAccessible::Button));
    co_await walk.type(containing(QStringLiteral("ملاحظة سلوك")), QStringLiteral("مشاركة ممتازة في الدرس"));
    co_await walk.shots(QStringLiteral("behaviour-note"));
    co_await walk.click(walkButton(QStringLiteral("حفظ")));
    co_await walk.see(containing(QStringLiteral("مشاركة ممتازة في الدرس")));
    co_await walkBack(walk, 4);
}

QCoro::Task<> teacherDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.teacherEmail, world.teacherPassword, QStringLiteral("جدول المدرس"));
    co_await walk.shots(QStringLiteral("teacher-home"));
    co_await visit(walk, QStringLiteral("the teacher opens the week's timetable"), QStringLiteral("جدول المدرس"),
                   containing(QStringLiteral("جدولك الأسبوعي")), QStringLiteral("teacher-week"));
    co_await teacherAttendance(walk, world);
    co_await teacherMarks(walk, world);
    co_await teacherBehaviour(walk, world);
    co_await walkSignOut(walk);
}

QCoro::Task<> studentDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.studentUsername, world.studentPassword, QStringLiteral("درجاتي"));
    co_await walk.shots(QStringLiteral("student-home"));
    co_await visit(walk, QStringLiteral("the student reads the marks"), QStringLiteral("درجاتي"), containing(world.subject),
                   QStringLiteral("student-marks"));
    // The payment the accounts department recorded, in the student's own list.
    co_await visit(walk, QStringLiteral("the student reads the payments"), QStringLiteral("الأقساط"),
                   named(QStringLiteral("500,000 دينار")), QStringLiteral("student-payments"));
    // The monitor's notice to the grade.
    co_await visit(walk, QStringLiteral("the student reads the notices"), QStringLiteral("الإشعارات"),
                   containing(world.noticeTitle), QStringLiteral("student-notices"));
}

// Part of the payment goes back to the student, from the student's list of payments.
QCoro::Task<> accountsRefund(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the accounts department refunds part of the payment"));
    co_await walk.click(inside(walkButton(QStringLiteral("سجل الدفعات")), world.studentName));
    co_await walk.see(containing(QStringLiteral("500,000")));
    co_await walk.click(named(QStringLiteral("خيارات الدفعة"), QAccessible::ButtonMenu));
    co_await walk.click(named(QStringLiteral("استرجاع مبلغ"), QAccessible::MenuItem));
    // Amounts are grouped in thousands as they are typed.
    co_await walk.type(QStringLiteral("المبلغ المراد استرجاعه"), QStringLiteral("100000"), QStringLiteral("100,000"));
    co_await walk.see(named(QStringLiteral("المستفاد من الاسترجاع: 400,000 د.ع")));
    co_await walk.type(QStringLiteral("سبب الاسترجاع (اختياري)"), QStringLiteral("انسحاب من النشاط الصيفي"));
    co_await walk.shots(QStringLiteral("refund-form"));
    const QString said = co_await walkClickAndHear(walk, walkButton(QStringLiteral("تأكيد الاسترجاع")));
    if (said != QStringLiteral("تم استرجاع 100,000 د.ع وتحديث حساب الطالب"))
        throw WalkFault(QStringLiteral("the refund was not recorded: ") + said);
    co_await walk.see(containing(QStringLiteral("استرجاع جزئي")));
    co_await walk.shots(QStringLiteral("payment-refunded"));
    co_await walkBack(walk);
}

// What the day brought in, less what went back, handed over to the owner.
QCoro::Task<> accountsHandOver(Walk &walk)
{
    walk.step(QStringLiteral("the accounts department hands the day's money over"));
    co_await walk.click(walkButton(QStringLiteral("السجل اليومي")));
    const WalkTarget handOver = named(QStringLiteral("تسليم 400,000 د.ع للمؤسسة"), QAccessible::Button);
    co_await walk.see(handOver);
    co_await walk.shots(QStringLiteral("day-register"));
    co_await walk.click(handOver);
    co_await walk.see(named(QStringLiteral("تسليم الأموال للمؤسسة")));
    co_await walk.shots(QStringLiteral("hand-over-question"));
    co_await walk.click(walkButton(QStringLiteral("تأكيد التسليم")));
    co_await walk.see(containing(QStringLiteral("عمليات التسليم للمؤسسة اليوم")));
    co_await walk.see(containing(QStringLiteral("400,000")));
    co_await walk.gone(handOver);
    co_await walk.shots(QStringLiteral("handed-over"));
}

QCoro::Task<> accountsDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.accountsUsername, world.accountsPassword, QStringLiteral("السجل اليومي"));
    co_await walk.shots(QStringLiteral("accounts-home"));
    walk.step(QStringLiteral("the accounts department sets the school's accountant and the grade's fee"));
    co_await walk.click(walkButton(QStringLiteral("الإعدادات")));
    co_await walk.choose(QStringLiteral("المدرسة"), world.school);
    co_await walk.type(QStringLiteral("اسم المحاسب المسؤول"), QStringLiteral("سلمى ناصر"));
    co_await walk.type(world.grade + QStringLiteral(" (د.ع)"), QStringLiteral("1500000"));
    co_await walk.shots(QStringLiteral("accounts-settings"));
    const QString saved = co_await walkClickAndHear(walk, walkButton(QStringLiteral("حفظ الإعدادات")));
    if (!saved.startsWith(QStringLiteral("تم")))
        throw WalkFault(QStringLiteral("the school's settings were not saved: ") + saved);

    walk.step(QStringLiteral("the accounts department records a payment and its receipt"));
    co_await walk.click(walkButton(QStringLiteral("الحسابات")));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.click(containing(world.grade, QAccessible::Button));
    co_await walk.click(containing(QStringLiteral("الشعبة ") + world.section, QAccessible::Button));
    co_await walk.see(containing(world.studentName));
    co_await walk.shots(QStringLiteral("accounts-students"));
    co_await walk.click(inside(walkButton(QStringLiteral("تسجيل تسديد")), world.studentName));
    co_await walk.choose(QStringLiteral("مبلغ التسديد"), QStringLiteral("مبلغ يدوي"));
    co_await walk.type(QStringLiteral("اكتب المبلغ (د.ع)"), QStringLiteral("500000"), QStringLiteral("500,000"));
    co_await walk.shots(QStringLiteral("payment-form"));
    co_await walk.click(walkButton(QStringLiteral("تسجيل")));
    co_await walk.see(named(QStringLiteral("معاينة وصل التسديد")));
    co_await walk.shots(QStringLiteral("receipt-size"));
    co_await walk.click(walkButton(QStringLiteral("A5")));
    co_await walk.see(containing(QStringLiteral("وصل تسديد A5")));
    co_await walk.shots(QStringLiteral("receipt"));
    // Escape leaves the preview as its back arrow does.
    co_await walk.key(Qt::Key_Escape);
    co_await walk.gone(containing(QStringLiteral("وصل تسديد A5")));
    co_await accountsRefund(walk, world);
    co_await accountsHandOver(walk);
    co_await walkSignOut(walk);
}

} // namespace

QCoro::Task<> walkDays(Walk &walk, WalkWorld &world)
{
    co_await walkReceptionDay(walk, world);
    co_await teacherDay(walk, world);
    co_await walkCommitteeDay(walk, world);
    co_await accountsDay(walk, world);
    co_await walkOwnerDay(walk, world);
    co_await walkMonitorDay(walk, world);
    co_await studentDay(walk, world);
}
