// The administrator's set-up of a school group from an empty install, then what the school's manager and the owner's
// people add themselves.
#include "walk_stages.h"

namespace {

WalkTarget button(const QString &name)
{
    return named(name, QAccessible::Button);
}

// Opens one of the administrator's tiles and waits for its page's title.
QCoro::Task<> openTile(Walk &walk, QString tile, QString title)
{
    co_await walk.click(button(tile));
    co_await walk.see(title);
}

QCoro::Task<> back(Walk &walk)
{
    co_await walk.click(button(QStringLiteral("رجوع")));
    co_await walk.pause(300);
}

QCoro::Task<> addSchool(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the school"));
    co_await openTile(walk, QStringLiteral("المدارس"), QStringLiteral("إضافة مدرسة"));
    co_await walk.shots(QStringLiteral("schools-empty"));
    co_await walk.click(button(QStringLiteral("إضافة مدرسة")));
    co_await walk.type(QStringLiteral("اسم المدرسة"), world.school);
    co_await walk.type(QStringLiteral("الموقع"), QStringLiteral("البصرة / العشار"));
    co_await walk.type(QStringLiteral("رقم التواصل مع الإدارة"), QStringLiteral("07701234567"));
    co_await walk.type(QStringLiteral("رقم الحسابات والتسجيل"), QStringLiteral("07807654321"));
    co_await walk.shots(QStringLiteral("school-form"));
    co_await walk.click(button(QStringLiteral("حفظ")));
    co_await walk.see(world.school);
    co_await walk.shots(QStringLiteral("schools"));
    co_await back(walk);
}

QCoro::Task<> addManager(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the school's manager"));
    co_await openTile(walk, QStringLiteral("مدراء المدارس"), QStringLiteral("إضافة مدير"));
    co_await walk.click(button(QStringLiteral("إضافة مدير")));
    co_await walk.type(QStringLiteral("اسم المدير"), world.managerName);
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.managerUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.managerPassword);
    co_await walk.shots(QStringLiteral("manager-form"));
    walk.dump(QStringLiteral("manager-form"));
    co_await walk.click(button(QStringLiteral("حفظ")));
    co_await walk.see(world.managerName);
    co_await walk.shots(QStringLiteral("managers"));
    co_await back(walk);
}

QCoro::Task<> addOwner(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the owner with its accounts department and its monitor"));
    co_await openTile(walk, QStringLiteral("المستثمرون"), QStringLiteral("إضافة مستثمر"));
    co_await walk.click(button(QStringLiteral("إضافة مستثمر")));
    co_await walk.type(QStringLiteral("اسم المستثمر"), world.ownerName);
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.ownerUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.ownerPassword);
    co_await walk.click(containing(world.school, QAccessible::CheckBox));
    co_await walk.shots(QStringLiteral("owner-form"));
    co_await walk.click(button(QStringLiteral("حفظ")));
    co_await walk.see(world.ownerName);
    co_await walk.shots(QStringLiteral("owners"));

    co_await walk.click(button(QStringLiteral("إدارات المستثمر")));
    co_await walk.click(button(QStringLiteral("إضافة إدارة")));
    co_await walk.choose(QStringLiteral("المدرسة التابعة لهذه الإدارة"), world.school);
    co_await walk.type(QStringLiteral("اسم إدارة المستثمر"), QStringLiteral("حسابات النور"));
    co_await walk.type(QStringLiteral("اسم مستخدم المستثمر الفرعي"), world.accountsUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.accountsPassword);
    co_await walk.shots(QStringLiteral("accounts-department-form"));
    co_await walk.click(button(QStringLiteral("إنشاء المستثمر الفرعي")));
    co_await walk.see(containing(world.accountsUsername));
    co_await walk.shots(QStringLiteral("administrations"));
    co_await walk.click(button(QStringLiteral("إغلاق")));

    co_await walk.click(button(QStringLiteral("إضافة حساب متابعة")));
    co_await walk.type(QStringLiteral("اسم المتابع"), QStringLiteral("هدى جواد"));
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.monitorUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.monitorPassword);
    co_await walk.click(button(QStringLiteral("إنشاء حساب المتابعة")));
    co_await walk.see(button(QStringLiteral("حساب المتابعة فعال")));
    co_await walk.shots(QStringLiteral("owner-with-monitor"));
    co_await back(walk);
}

QCoro::Task<> addReception(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the school's reception"));
    co_await openTile(walk, QStringLiteral("الاستعلامات"), QStringLiteral("إضافة حساب"));
    co_await walk.click(button(QStringLiteral("إضافة حساب")));
    co_await walk.type(QStringLiteral("اسم الحساب"), QStringLiteral("استعلامات النور"));
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.receptionUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.receptionPassword);
    co_await walk.click(button(QStringLiteral("التالي")));
    co_await walk.click(containing(world.school));
    co_await walk.shots(QStringLiteral("reception-schools"));
    co_await walk.click(button(QStringLiteral("ربط 1 مدرسة")));
    co_await walk.see(containing(QStringLiteral("تم إنشاء حساب الاستعلامات")));
    co_await walk.shots(QStringLiteral("reception-accounts"));
    co_await back(walk);
}

QCoro::Task<> addCommittee(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the exam committee"));
    co_await openTile(walk, QStringLiteral("اللجان الامتحانية"), QStringLiteral("إضافة لجنة"));
    co_await walk.click(button(QStringLiteral("إضافة لجنة")));
    co_await walk.type(QStringLiteral("اسم مسؤول اللجنة"), QStringLiteral("لجنة امتحانات النور"));
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.committeeUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.committeePassword);
    co_await walk.click(containing(world.school, QAccessible::CheckBox));
    co_await walk.shots(QStringLiteral("committee-form"));
    co_await walk.click(button(QStringLiteral("إنشاء الحساب")));
    co_await walk.see(containing(QStringLiteral("المدارس المرتبطة: ") + world.school));
    co_await walk.shots(QStringLiteral("committees"));
    co_await back(walk);
}

QCoro::Task<> addTeacher(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager adds a teacher"));
    co_await walk.click(button(QStringLiteral("المدرسون")));
    co_await walk.click(button(QStringLiteral("إضافة مدرس")));
    co_await walk.click(button(QStringLiteral("إضافة مدرس جديد")));
    co_await walk.type(QStringLiteral("اسم المدرس"), world.teacherName);
    co_await walk.type(QStringLiteral("البريد الإلكتروني"), world.teacherEmail);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.teacherPassword);
    co_await walk.shots(QStringLiteral("teacher-form"));
    co_await walk.click(button(QStringLiteral("إنشاء الحساب")));
    co_await walk.see(containing(QStringLiteral("عدد المدرسين: 1")));
    co_await walk.shots(QStringLiteral("teachers"));
    co_await back(walk);
}

QCoro::Task<> addGrade(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager adds a grade with its subject and section"));
    co_await walk.click(button(QStringLiteral("إدارة الصفوف والشعب")));
    co_await walk.click(button(QStringLiteral("إضافة صف")));
    walk.dump(QStringLiteral("grade-form"));
    co_await walk.type(QStringLiteral("اسم الصف"), world.grade);
    co_await walk.click(button(QStringLiteral("حفظ الصف")));
    co_await walk.see(world.grade);
    co_await walk.shots(QStringLiteral("grades"));
    co_await walk.click(button(world.grade));
    co_await walk.click(button(QStringLiteral("المواد")));
    co_await walk.click(button(QStringLiteral("إضافة مادة")));
    co_await walk.type(QStringLiteral("اسم المادة"), world.subject);
    co_await walk.type(QStringLiteral("ترتيب المادة"), QStringLiteral("1"));
    co_await walk.shots(QStringLiteral("subject-form"));
    co_await walk.click(button(QStringLiteral("حفظ المادة")));
    co_await walk.see(containing(world.subject));
    co_await walk.shots(QStringLiteral("subjects"));
    co_await back(walk);
    co_await walk.click(button(QStringLiteral("الطلاب")));
    co_await walk.click(button(QStringLiteral("إضافة شعبة")));
    co_await walk.type(QStringLiteral("اسم الشعبة"), world.section);
    co_await walk.click(button(QStringLiteral("حفظ الشعبة")));
    co_await walk.see(containing(world.section, QAccessible::Button));
    co_await walk.shots(QStringLiteral("sections"));
    walk.dump(QStringLiteral("sections"));
    co_await walk.click(containing(world.section, QAccessible::Button));
    co_await walk.pause(1500);
    walk.dump(QStringLiteral("section"));
}

} // namespace

QCoro::Task<> walkSetUp(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the sign-in page of an empty install"));
    WalkTarget signIn = button(QStringLiteral("تسجيل الدخول"));
    signIn.timeoutMs = 30000;
    co_await walk.see(signIn);
    co_await walk.shots(QStringLiteral("sign-in"));
    co_await walkSignIn(walk, world.adminUsername, world.adminPassword, QStringLiteral("لوحة مدير النظام"));
    co_await walk.shots(QStringLiteral("admin-home"));
    co_await addSchool(walk, world);
    co_await addManager(walk, world);
    co_await addOwner(walk, world);
    co_await addReception(walk, world);
    co_await addCommittee(walk, world);
    co_await walkSignOut(walk);

    co_await walkSignIn(walk, world.managerUsername, world.managerPassword, QStringLiteral("لوحة المدير"));
    co_await walk.shots(QStringLiteral("manager-home"));
    co_await addTeacher(walk, world);
    co_await addGrade(walk, world);
}
