// The school office's days on the accounts the set-up made: the manager makes a section's week (the lesson times,
// then a lesson of the teacher's subject on today's day) and records the teacher's arrival and leaving; the reception
// finds that record and records the teacher's absence, which takes the lesson of the timetable with it.
#include "walk_stages.h"

#include "services/timetables/lesson_times.h"

#include <QDate>
#include <QElapsedTimer>

namespace {

// Sets a time in the time picker: hour, minute and the half of the day, then "تم".
QCoro::Task<> pickTime(Walk &walk, QString hour, QString minute, QString half)
{
    // Hour and minute go in as typed text, so each field has to hold exactly the digits given. The
    // strings are taken by value because the coroutine still needs them after it has been
    // suspended.
    co_await walk.type(named(QStringLiteral("الساعة"), QAccessible::SpinBox), hour);
    co_await walk.type(named(QStringLiteral("الدقيقة"), QAccessible::SpinBox), minute);
    co_await walk.click(named(half, QAccessible::CheckBox));
    co_await walk.click(walkButton(QStringLiteral("تم")));
}

// Sets the times for the whole school first, then fills one day of one section, because the day's
// lesson boxes follow from those times. The references are kept across suspensions, so the caller
// has to await this while both objects live.
QCoro::Task<> managerTimetable(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager sets the school's lesson times"));
    co_await walk.click(walkButton(QStringLiteral("جدول الطلاب")));
    co_await walk.see(containing(QStringLiteral("إعداد الجدول الأسبوعي")));
    co_await walk.click(containing(QStringLiteral("تنظيم أوقات الدروس"), QAccessible::Button));
    // A fourth lesson after the three the school starts with.
    co_await walk.click(named(QStringLiteral("4"), QAccessible::CheckBox));
    // Lessons count from 0, so index 3 is the fourth. The prefix is shared by the four button
    // names below, which gain the time once one is set.
    const QString fourth = LessonTimes::lessonName(3) + QStringLiteral(" - ");
    co_await walk.click(walkButton(fourth + QStringLiteral("وقت البداية")));
    co_await pickTime(walk, QStringLiteral("12"), QStringLiteral("30"), QStringLiteral("م"));
    co_await walk.see(walkButton(fourth + QStringLiteral("وقت البداية: 12:30 م")));
    co_await walk.click(walkButton(fourth + QStringLiteral("وقت النهاية")));
    // The hour is typed as "1" but the button shows two digits, so the wait below looks for 01:50
    // and not 1:50.
    co_await pickTime(walk, QStringLiteral("1"), QStringLiteral("50"), QStringLiteral("م"));
    co_await walk.see(walkButton(fourth + QStringLiteral("وقت النهاية: 01:50 م")));
    co_await walk.shots(QStringLiteral("lesson-times"));
    QString said = co_await walkClickAndHear(walk, walkButton(QStringLiteral("حفظ التنظيم")));
    if (said != QStringLiteral("تم حفظ تنظيم الدروس للمدرسة"))
        throw WalkFault(QStringLiteral("the lesson times were not saved: ") + said);

    walk.step(QStringLiteral("the manager puts the teacher's subject in the section's week"));
    co_await walk.choose(QStringLiteral("الصف"), world.grade);
    co_await walk.choose(QStringLiteral("الشعبة"), world.section);
    co_await walk.click(walkButton(world.timetableDay));
    // The rest-day switch carries the day's name, so seeing it tells that the page has moved to
    // the wanted day before a lesson is chosen there.
    co_await walk.see(named(world.timetableDay + QStringLiteral(" يوم استراحة للشعبة"), QAccessible::CheckBox));
    // The box is found by part of its name, but the entry is given whole: subject, dash, title and
    // teacher. A change in how the program words its entries has to be followed here.
    co_await walk.choose(containing(LessonTimes::lessonName(0), QAccessible::ComboBox),
                         world.subject + QStringLiteral(" — أ. ") + world.teacherName);
    // A box for the fourth lesson shows that the times saved above have reached the section's
    // week.
    co_await walk.see(containing(LessonTimes::lessonName(3), QAccessible::ComboBox));
    co_await walk.shots(QStringLiteral("timetable-day"));
    said = co_await walkClickAndHear(walk, walkButton(QStringLiteral("حفظ وإرسال للطلاب")));
    // Only the opening of the message is compared, so whatever follows it is accepted; the fault
    // still quotes the whole text.
    if (!said.startsWith(QStringLiteral("تم حفظ جدول الشعبة")))
        throw WalkFault(QStringLiteral("the section's week was not saved: ") + said);
    // The week as the section's students get it.
    co_await walk.see(containing(world.subject));
    co_await walk.shots(QStringLiteral("timetable-preview"));
    co_await walkBack(walk, 2);
}

// Expects a teacher with no record yet: the first wait is for the undecided state, so a second run
// on the same data would stop there. It leaves the teacher marked present, which walkReceptionDay
// looks for.
QCoro::Task<> managerStaffAttendance(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager records the teacher's arrival and leaving"));
    co_await walk.click(walkButton(QStringLiteral("حضور المدرسين")));
    co_await walk.see(inside(named(QStringLiteral("غير محدد")), world.teacherName));
    co_await walk.click(inside(walkButton(QStringLiteral("دخول")), world.teacherName));
    co_await walk.see(inside(named(QStringLiteral("حاضر")), world.teacherName));
    co_await walk.click(inside(walkButton(QStringLiteral("خروج")), world.teacherName));
    // Both times are on the card now (a missing one is "-").
    co_await walk.see(inside(containing(QStringLiteral("خروج: ")), world.teacherName));
    // The wait above is already satisfied by a line that ends in "-", so the line is read again
    // every 100 ms until a time replaces the dash or 15 seconds have passed.
    QElapsedTimer waited;
    waited.start();
    QString line = co_await walk.read(QStringLiteral("خروج: "));
    while (line.endsWith(QLatin1Char('-')) && waited.elapsed() < 15000) {
        co_await walk.pause(100);
        line = co_await walk.read(QStringLiteral("خروج: "));
    }
    // The loop ends either on a time or on the limit; this second test tells the two apart.
    if (line.endsWith(QLatin1Char('-')))
        throw WalkFault(QStringLiteral("the arrival and the leaving are not both on the teacher's card: ") + line);
    co_await walk.shots(QStringLiteral("staff-attendance-recorded"));
    co_await walk.click(named(QStringLiteral("السجل"), QAccessible::CheckBox));
    co_await walk.see(containing(QStringLiteral("1 حاضر")));
    co_await walk.shots(QStringLiteral("staff-attendance-log"));
    co_await walkBack(walk);
}

} // namespace

QString walkTimetableDay()
{
    // Qt counts Monday as 1; the school week runs from Saturday to Thursday (Friday has no lessons: Saturday then).
    static const QStringList byQtDay{QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء"),
                                     QStringLiteral("الخميس"), QString(), QStringLiteral("السبت"), QStringLiteral("الأحد")};
    // The list starts at 0 and Qt's days at 1, hence the subtraction: Wednesday is 3 and takes
    // entry 2, Friday is 5 and takes entry 4, the empty one that leads to the fallback.
    const QString day = byQtDay.value(QDate::currentDate().dayOfWeek() - 1);
    return day.isEmpty() ? LessonTimes::schoolDays().first() : day;
}

// Starts with the manager already signed in and does not sign out. Both parts leave data that
// walkReceptionDay depends on: a lesson for the teacher and a record of presence.
QCoro::Task<> walkManagerDay(Walk &walk, WalkWorld &world)
{
    co_await managerTimetable(walk, world);
    co_await managerStaffAttendance(walk, world);
}

// Has to come after walkManagerDay, since it waits for the teacher to be shown as present before
// turning that into an absence. Unlike the manager's day, it signs in and out by itself.
QCoro::Task<> walkReceptionDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.receptionUsername, world.receptionPassword, QStringLiteral("سجل حضور المدرسين"));
    co_await walk.shots(QStringLiteral("reception-home"));
    walk.step(QStringLiteral("the reception finds the manager's record and records the teacher's absence"));
    co_await walk.click(containing(world.school, QAccessible::Button));
    co_await walk.see(inside(named(QStringLiteral("حاضر")), world.teacherName));
    const QString said = co_await walkClickAndHear(walk, inside(walkButton(QStringLiteral("غياب")), world.teacherName));
    // On a school day the absence takes today's lesson of the week the manager made.
    const bool schoolDay = QDate::currentDate().dayOfWeek() != Qt::Friday;
    // The count is 1 because managerTimetable gives the teacher a single lesson, the first of the
    // day. A second lesson added there would change this text.
    const QString expected = schoolDay ? QStringLiteral("تم تسجيل الغياب وربط 1 حصة من الجدول")
                                       : QStringLiteral("تم تسجيل الغياب - لا توجد حصص بالجدول لهذا اليوم");
    if (said != expected)
        throw WalkFault(QStringLiteral("the absence said \"%1\" instead of \"%2\"").arg(said, expected));
    co_await walk.see(inside(named(QStringLiteral("غائب")), world.teacherName));
    co_await walk.shots(QStringLiteral("reception-absence"));
    co_await walkBack(walk);
    co_await walkSignOut(walk);
}

namespace {

// The committee changes the mark the teacher may no longer change, then reads the section's result cards.
QCoro::Task<> committeeMarks(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the exam committee reads the teacher's changes and corrects the mark"));
    co_await walk.click(walkButton(QStringLiteral("سجل الدرجات")));
    co_await walk.see(containing(world.studentName));
    co_await walk.shots(QStringLiteral("grade-changes"));
    co_await walk.click(walkButton(QStringLiteral("تعديل درجات الطلاب")));
    co_await walk.choose(QStringLiteral("المدرس"), world.teacherName);
    co_await walk.choose(QStringLiteral("الصف"), world.grade);
    co_await walk.choose(QStringLiteral("الشعبة"), world.section);
    co_await walk.choose(QStringLiteral("المادة"), world.subject);
    co_await walk.click(walkButton(QStringLiteral("عرض الطلاب")));
    // Kept in one variable so that the field read and the field typed into are the same.
    const WalkTarget box = named(QStringLiteral("درجة ") + world.studentName, QAccessible::EditableText);
    // The old mark has to be read before typing, because typing replaces it: 90 becomes 95, not
    // 9095.
    const QString shown = co_await walk.valueOf(box);
    if (shown != QStringLiteral("90"))
        throw WalkFault(QStringLiteral("the committee sees the mark \"%1\" instead of the teacher's 90").arg(shown));
    co_await walk.type(box, QStringLiteral("95"));
    co_await walk.shots(QStringLiteral("committee-marks"));
    const QString said = co_await walkClickAndHear(walk, walkButton(QStringLiteral("حفظ التغييرات")));
    if (said != QStringLiteral("تم حفظ درجات 1 طالب بنجاح."))
        throw WalkFault(QStringLiteral("the committee's mark was not saved: ") + said);
    co_await walkBack(walk, 2);
}

// Grade and section are chosen anew on this page. The last wait is for the subject within the
// student's own card, not just somewhere on the page.
QCoro::Task<> committeeResults(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the exam committee reads the section's result cards"));
    co_await walk.click(walkButton(QStringLiteral("درجات الطلاب")));
    co_await walk.choose(QStringLiteral("الصف"), world.grade);
    co_await walk.choose(QStringLiteral("الشعبة"), world.section);
    co_await walk.see(containing(QStringLiteral("بطاقات الطلاب ")));
    co_await walk.see(inside(named(world.subject), world.studentName));
    co_await walk.shots(QStringLiteral("result-cards"));
    co_await walkBack(walk);
}

// The contractor puts two of the section's students on the driver's bus.
QCoro::Task<> assignToDriver(Walk &walk, const WalkWorld &world, QString student)
{
    co_await walk.click(inside(walkButton(QStringLiteral("إضافة للنقل")), student));
    co_await walk.see(named(QStringLiteral("اختر السائق")));
    // The button role matters on the second call: by then the driver's name also stands on the
    // card of the student assigned first.
    co_await walk.click(containing(world.driverName, QAccessible::Button));
    // Waiting for the driver's name on this student's card keeps the next assignment from starting
    // before this one shows.
    co_await walk.see(inside(named(QStringLiteral("السائق: ") + world.driverName), student));
}

} // namespace

// Needs the mark of 90 to be there already, as committeeMarks stops on any other value. The marks
// come before the result cards, so the cards are opened after the correction.
QCoro::Task<> walkCommitteeDay(Walk &walk, WalkWorld &world)
{
    co_await walkSignInFirst(walk, world.committeeUsername, world.committeePassword, QStringLiteral("درجات الطلاب"));
    co_await walk.shots(QStringLiteral("committee-home"));
    co_await committeeMarks(walk, world);
    co_await committeeResults(walk, world);
    co_await walkSignOut(walk);
}

// Starts with the contractor signed in and stays signed in. The list of imported students must not
// be empty, since its first entry is used here and again in both driver stages.
QCoro::Task<> walkContractorAssigns(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the contractor puts students on the driver's bus"));
    co_await walk.click(walkButton(QStringLiteral("طلاب المدرسة")));
    // The grade's group opens from its header (a switch to readers).
    co_await walk.click(named(world.grade, QAccessible::CheckBox));
    // Confirms both that the group has opened and that the student has no driver yet, which
    // assignToDriver relies on to find the add button.
    co_await walk.see(inside(named(QStringLiteral("بانتظار تعيين سائق")), world.studentName));
    co_await assignToDriver(walk, world, world.studentName);
    co_await assignToDriver(walk, world, world.importedStudents.first());
    co_await walk.shots(QStringLiteral("transport-assigned"));
    co_await walkBack(walk);
}

// Gives the two students different outcomes, one aboard and one absent, so that walkDriverReturn
// can tell who is offered the ride home. Both must already be on this driver's bus.
QCoro::Task<> walkDriverTrip(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the driver starts the trip to school and marks the students"));
    co_await walk.click(walkButton(QStringLiteral("بدء رحلة الذهاب ومشاركة الموقع")));
    co_await walk.click(inside(walkButton(QStringLiteral("وصلت للطالب")), world.studentName));
    co_await walk.click(inside(walkButton(QStringLiteral("ركب الطالب")), world.studentName));
    co_await walk.see(inside(named(QStringLiteral("ركب الطالب")), world.studentName));
    co_await walk.click(inside(walkButton(QStringLiteral("غائب")), world.importedStudents.first()));
    // The undo button on the card is the sign that the absence was taken.
    co_await walk.see(inside(walkButton(QStringLiteral("تراجع")), world.importedStudents.first()));
    co_await walk.shots(QStringLiteral("driver-trip"));
    co_await walk.click(walkButton(QStringLiteral("تم الوصول إلى المدرسة")));
    // The stage ends on this button without going back; walkDriverReturn begins by clicking it.
    co_await walk.see(walkButton(QStringLiteral("تحديد ركاب العودة وبدء الرحلة")));
    co_await walk.shots(QStringLiteral("driver-at-school"));
}

QCoro::Task<> walkDriverReturn(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the driver takes the riders home and ends the return"));
    co_await walk.click(walkButton(QStringLiteral("تحديد ركاب العودة وبدء الرحلة")));
    // Every student who came to school rides home unless unmarked; the one absent this morning is not offered.
    co_await walk.see(named(QStringLiteral("طلاب رحلة العودة")));
    co_await walk.see(named(world.studentName, QAccessible::CheckBox));
    // This check looks only at the present moment and does not wait. The wait for the other
    // student's box comes first, so that the list is up and a missing name means something.
    if (walk.showing(named(world.importedStudents.first(), QAccessible::CheckBox)))
        throw WalkFault(QStringLiteral("the student absent on the way to school is offered for the return"));
    co_await walk.shots(QStringLiteral("return-riders"));
    co_await walk.click(walkButton(QStringLiteral("تأكيد الركوب وبدء رحلة العودة")));
    // The same target serves the click and the wait for its disappearance, which shows that the
    // drop-off was taken before the trip is ended.
    const WalkTarget delivered = inside(walkButton(QStringLiteral("تم إنزال الطالب في المنزل")), world.studentName);
    co_await walk.click(delivered);
    co_await walk.gone(delivered);
    co_await walk.shots(QStringLiteral("driver-return"));
    co_await walkClickUntilSaid(walk, walkButton(QStringLiteral("إنهاء رحلة العودة وإيقاف التتبع والتنبيهات")),
                                QStringLiteral("تم إنهاء رحلة العودة."));
    co_await walk.see(named(QStringLiteral("تم إكمال هذه الرحلة")));
    co_await walk.see(containing(QStringLiteral("بدء رحلة جديدة"), QAccessible::Button));
    co_await walk.shots(QStringLiteral("driver-trip-done"));
}
