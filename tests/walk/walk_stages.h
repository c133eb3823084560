#pragma once

#include "walk_driver.h"

#include <QString>

// What the walk makes and later signs in with: the accounts the administrator and the others create.
struct WalkWorld
{
    QString adminUsername;
    QString adminPassword;
    // The folder the walk writes its files to (the class list it imports).
    QString files;

    QString school = QStringLiteral("مدرسة النور الأهلية");
    QString managerName = QStringLiteral("سعاد كريم");
    QString managerUsername = QStringLiteral("suad.manager");
    QString managerPassword = QStringLiteral("Manager#2026");
    QString teacherName = QStringLiteral("علي حسن");
    QString teacherEmail = QStringLiteral("ali.teacher@sefta.local");
    QString teacherPassword = QStringLiteral("Teacher#2026");
    QString grade = QStringLiteral("الصف الأول");
    QString section = QStringLiteral("أ");
    QString subject = QStringLiteral("الرياضيات");
    QString studentName = QStringLiteral("زينب علي حسين");
    QStringList importedStudents{QStringLiteral("أحمد محمد جاسم"), QStringLiteral("مريم سالم عبد الله"),
                                 QStringLiteral("يوسف كاظم ناصر")};
    QString studentUsername;
    QString studentPassword;
    QString ownerName = QStringLiteral("شركة الرافدين للتعليم");
    QString ownerUsername = QStringLiteral("rafidain.owner");
    QString ownerPassword = QStringLiteral("Owner#2026");
    QString accountsUsername = QStringLiteral("rafidain.accounts");
    QString accountsPassword = QStringLiteral("Accounts#2026");
    QString monitorUsername = QStringLiteral("huda.monitor");
    QString monitorPassword = QStringLiteral("Monitor#2026");
    QString monitorName = QStringLiteral("هدى جواد");
    // The notice the monitor sends the grade, which the student reads later.
    QString noticeTitle = QStringLiteral("اجتماع أولياء الأمور");
    QString receptionUsername = QStringLiteral("nour.reception");
    QString receptionPassword = QStringLiteral("Reception#2026");
    QString committeeUsername = QStringLiteral("exam.committee");
    QString committeePassword = QStringLiteral("Committee#2026");
    QString contractorUsername = QStringLiteral("karim.transport");
    QString contractorPassword = QStringLiteral("Contractor#2026");
    QString driverName = QStringLiteral("حيدر سلمان");
    QString driverUsername = QStringLiteral("haider.driver");
    QString driverPassword;
    // The day of the week the manager gives the teacher a lesson: today's (the reception's absence takes it).
    QString timetableDay;

    static WalkWorld fromEnvironment();
};

// A button of that name.
WalkTarget walkButton(const QString &name);
// Goes back through the pages' back arrows.
QCoro::Task<> walkBack(Walk &walk, int times = 1);
// Clicks the target and gives what the page says to it first (a message bar's text).
QCoro::Task<QString> walkClickAndHear(Walk &walk, WalkTarget target);
// Clicks the target and waits until the page says the expected text, among whatever else it says first (a step that
// reports its parts one after another); fails with what was said instead.
QCoro::Task<> walkClickUntilSaid(Walk &walk, WalkTarget target, QString expected);

// Signs in from the sign-in page and waits for the role's home (a text it shows).
QCoro::Task<> walkSignIn(Walk &walk, QString username, QString password, QString homeText);
// Signs in for the first time: where the account must change its temporary password first, it chooses a new one
// (kept in place of the old) and goes on to the role's home.
QCoro::Task<> walkSignInFirst(Walk &walk, QString username, QString &password, QString homeText);
// Signs out from a home page through its sign-out action and its confirmation.
QCoro::Task<> walkSignOut(Walk &walk);

// The set-up of a school group from an empty install: the administrator's accounts, the manager's teacher, grade,
// students and contractor, the contractor's driver, and the driver's first sign-in.
QCoro::Task<> walkSetUp(Walk &walk, WalkWorld &world);

// The first days of the reception, the teacher, the committee, the accounts department and the student on the
// accounts the set-up made (the driver signed in last).
QCoro::Task<> walkDays(Walk &walk, WalkWorld &world);

// The day of the school week that is today, else the week's first (on Friday).
QString walkTimetableDay();
// The manager's day, on the manager's sign-in after the set-up: a section's week and the teacher's attendance.
QCoro::Task<> walkManagerDay(Walk &walk, WalkWorld &world);
// The reception signs in, finds the manager's record of the teacher and records the teacher's absence; signs out.
QCoro::Task<> walkReceptionDay(Walk &walk, WalkWorld &world);

// The exam committee signs in, corrects the teacher's mark and reads the section's result cards; signs out.
QCoro::Task<> walkCommitteeDay(Walk &walk, WalkWorld &world);
// The contractor (signed in, at home) puts two students on the driver's bus.
QCoro::Task<> walkContractorAssigns(Walk &walk, WalkWorld &world);
// The driver (signed in, at home) starts the trip to school, marks one student on board and one absent, arrives.
QCoro::Task<> walkDriverTrip(Walk &walk, WalkWorld &world);

// The driver (at school after the trip there) takes the riders home: the return's riders, one student delivered,
// the return ended.
QCoro::Task<> walkDriverReturn(Walk &walk, WalkWorld &world);

// The monitor signs in, reads the teachers' attendance and the subjects' activity and sends the grade a notice;
// signs out.
QCoro::Task<> walkMonitorDay(Walk &walk, WalkWorld &world);
// The owner signs in and reads the schools, the financial summary and the day's summary with its PDF; signs out.
QCoro::Task<> walkOwnerDay(Walk &walk, WalkWorld &world);

// Every stage in order.
QCoro::Task<> walkStages(Walk &walk, WalkWorld &world);
