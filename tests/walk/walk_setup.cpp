// The administrator's set-up of a school group from an empty install, then what the school's manager and the owner's
// people add themselves.
#include "walk_stages.h"

#include "xlsx_fixture.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Opens one of the administrator's tiles and waits for its page's title.
QCoro::Task<> openTile(Walk &walk, QString tile, QString title)
{
    co_await walk.click(walkButton(tile));
    // The callers pass the wording of the page's add button, which they click next, so this wait
    // ends once that button's text is on the page.
    co_await walk.see(title);
}

// Comes first of the administrator's steps: the owner, reception and committee forms later pick
// this school by the same world.school text, so it has to be saved before they open.
QCoro::Task<> addSchool(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the school"));
    co_await openTile(walk, QStringLiteral("المدارس"), QStringLiteral("إضافة مدرسة"));
    co_await walk.shots(QStringLiteral("schools-empty"));
    co_await walk.click(walkButton(QStringLiteral("إضافة مدرسة")));
    co_await walk.type(QStringLiteral("اسم المدرسة"), world.school);
    co_await walk.type(QStringLiteral("الموقع"), QStringLiteral("البصرة / العشار"));
    co_await walk.type(QStringLiteral("رقم التواصل مع الإدارة"), QStringLiteral("07701234567"));
    co_await walk.type(QStringLiteral("رقم الحسابات والتسجيل"), QStringLiteral("07807654321"));
    co_await walk.shots(QStringLiteral("school-form"));
    co_await walk.click(walkButton(QStringLiteral("حفظ")));
    co_await walk.see(world.school);
    co_await walk.shots(QStringLiteral("schools"));
    // Leaves the administrator's home showing again, since the next function starts by clicking a
    // tile there. The other administrator steps end the same way.
    co_await walkBack(walk);
}

// Fills the form without choosing a school, unlike the owner's. The username and password typed
// here are the ones walkSetUp signs in with for the manager's half of the set-up.
QCoro::Task<> addManager(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the school's manager"));
    co_await openTile(walk, QStringLiteral("مدراء المدارس"), QStringLiteral("إضافة مدير"));
    co_await walk.click(walkButton(QStringLiteral("إضافة مدير")));
    co_await walk.type(QStringLiteral("اسم المدير"), world.managerName);
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.managerUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.managerPassword);
    co_await walk.shots(QStringLiteral("manager-form"));
    walk.dump(QStringLiteral("manager-form"));
    co_await walk.click(walkButton(QStringLiteral("حفظ")));
    co_await walk.see(world.managerName);
    co_await walk.shots(QStringLiteral("managers"));
    co_await walkBack(walk);
}

// Makes three accounts in one visit: the owner, an accounts department under it and its monitor.
// The owner has to be saved first, because the other two are added from the owners page through
// buttons that appear with the owner's entry.
QCoro::Task<> addOwner(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the owner with its accounts department and its monitor"));
    co_await openTile(walk, QStringLiteral("المستثمرون"), QStringLiteral("إضافة مستثمر"));
    co_await walk.click(walkButton(QStringLiteral("إضافة مستثمر")));
    co_await walk.type(QStringLiteral("اسم المستثمر"), world.ownerName);
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.ownerUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.ownerPassword);
    // Asking for a check box keeps other elements that show the school's name from matching.
    co_await walk.click(containing(world.school, QAccessible::CheckBox));
    co_await walk.shots(QStringLiteral("owner-form"));
    co_await walk.click(walkButton(QStringLiteral("حفظ")));
    co_await walk.see(world.ownerName);
    co_await walk.shots(QStringLiteral("owners"));

    // The button's name alone is enough here because the walk has made a single owner. With
    // several owners it would need narrowing with inside(), as addStudentAccount does for a
    // student's options.
    co_await walk.click(walkButton(QStringLiteral("إدارات المستثمر")));
    co_await walk.click(walkButton(QStringLiteral("إضافة إدارة")));
    co_await walk.choose(QStringLiteral("المدرسة التابعة لهذه الإدارة"), world.school);
    co_await walk.type(QStringLiteral("اسم إدارة المستثمر"), QStringLiteral("حسابات النور"));
    co_await walk.type(QStringLiteral("اسم مستخدم المستثمر الفرعي"), world.accountsUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.accountsPassword);
    co_await walk.shots(QStringLiteral("accounts-department-form"));
    co_await walk.click(walkButton(QStringLiteral("إنشاء المستثمر الفرعي")));
    co_await walk.see(containing(world.accountsUsername));
    co_await walk.shots(QStringLiteral("administrations"));
    // Closes the departments view to return to the owners page, where the monitor is added.
    co_await walk.click(walkButton(QStringLiteral("إغلاق")));

    co_await walk.click(walkButton(QStringLiteral("إضافة حساب متابعة")));
    co_await walk.type(QStringLiteral("اسم المتابع"), world.monitorName);
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.monitorUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.monitorPassword);
    co_await walk.click(walkButton(QStringLiteral("إنشاء حساب المتابعة")));
    // Success is read from the button itself: its wording changes from adding a monitoring account
    // to saying that the account is active. The monitor's name is not looked for.
    co_await walk.see(walkButton(QStringLiteral("حساب المتابعة فعال")));
    co_await walk.shots(QStringLiteral("owner-with-monitor"));
    co_await walkBack(walk);
}

// The form has two steps: the account's own fields, then, after the next button, the schools it
// serves.
QCoro::Task<> addReception(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the school's reception"));
    co_await openTile(walk, QStringLiteral("الاستعلامات"), QStringLiteral("إضافة حساب"));
    co_await walk.click(walkButton(QStringLiteral("إضافة حساب")));
    co_await walk.type(QStringLiteral("اسم الحساب"), QStringLiteral("استعلامات النور"));
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.receptionUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.receptionPassword);
    co_await walk.click(walkButton(QStringLiteral("التالي")));
    // No role is asked for, unlike the check boxes of the owner and committee forms, so whatever
    // element carries the school's name here can match.
    co_await walk.click(containing(world.school));
    co_await walk.shots(QStringLiteral("reception-schools"));
    // The button's name carries the number of schools picked. One school was clicked, so it reads
    // "ربط 1 مدرسة"; picking a second would call for another name here. Finding it also shows that
    // the click on the school was counted.
    co_await walk.click(walkButton(QStringLiteral("ربط 1 مدرسة")));
    co_await walk.see(containing(QStringLiteral("تم إنشاء حساب الاستعلامات")));
    co_await walk.shots(QStringLiteral("reception-accounts"));
    co_await walkBack(walk);
}

QCoro::Task<> addCommittee(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the administrator adds the exam committee"));
    co_await openTile(walk, QStringLiteral("اللجان الامتحانية"), QStringLiteral("إضافة لجنة"));
    co_await walk.click(walkButton(QStringLiteral("إضافة لجنة")));
    co_await walk.type(QStringLiteral("اسم مسؤول اللجنة"), QStringLiteral("لجنة امتحانات النور"));
    co_await walk.type(QStringLiteral("اسم المستخدم"), world.committeeUsername);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.committeePassword);
    co_await walk.click(containing(world.school, QAccessible::CheckBox));
    co_await walk.shots(QStringLiteral("committee-form"));
    co_await walk.click(walkButton(QStringLiteral("إنشاء الحساب")));
    // Looks for the line of linked schools instead of the committee's name, so the wait covers the
    // link to the school as well as the new account.
    co_await walk.see(containing(QStringLiteral("المدارس المرتبطة: ") + world.school));
    co_await walk.shots(QStringLiteral("committees"));
    co_await walkBack(walk);
}

// Starts at the manager's home. The teacher gets an email and no username; the sign-in page's
// first field takes either one.
QCoro::Task<> addTeacher(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager adds a teacher"));
    co_await walk.click(walkButton(QStringLiteral("المدرسون")));
    co_await walk.click(walkButton(QStringLiteral("إضافة مدرس")));
    co_await walk.click(walkButton(QStringLiteral("إضافة مدرس جديد")));
    co_await walk.type(QStringLiteral("اسم المدرس"), world.teacherName);
    co_await walk.type(QStringLiteral("البريد الإلكتروني"), world.teacherEmail);
    co_await walk.type(QStringLiteral("كلمة المرور"), world.teacherPassword);
    co_await walk.shots(QStringLiteral("teacher-form"));
    co_await walk.click(walkButton(QStringLiteral("إنشاء الحساب")));
    // Expects a count of exactly one, which holds because the walk starts from an empty install.
    // Adding another teacher before this point would mean changing the number.
    co_await walk.see(containing(QStringLiteral("عدد المدرسين: 1")));
    co_await walk.shots(QStringLiteral("teachers"));
    co_await walkBack(walk);
}

// Builds the grade from the top down: the grade, a subject in it, then a section. It goes back
// once, out of the subjects, and otherwise stays where it ends, on the section's page, because
// addStudents carries on from there.
QCoro::Task<> addGrade(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager adds a grade with its subject and section"));
    co_await walk.click(walkButton(QStringLiteral("إدارة الصفوف والشعب")));
    co_await walk.click(walkButton(QStringLiteral("إضافة صف")));
    walk.dump(QStringLiteral("grade-form"));
    co_await walk.type(QStringLiteral("اسم الصف"), world.grade);
    co_await walk.click(walkButton(QStringLiteral("حفظ الصف")));
    co_await walk.see(world.grade);
    co_await walk.shots(QStringLiteral("grades"));
    co_await walk.click(walkButton(world.grade));
    co_await walk.click(walkButton(QStringLiteral("المواد")));
    co_await walk.click(walkButton(QStringLiteral("إضافة مادة")));
    co_await walk.type(QStringLiteral("اسم المادة"), world.subject);
    co_await walk.type(QStringLiteral("ترتيب المادة"), QStringLiteral("1"));
    co_await walk.shots(QStringLiteral("subject-form"));
    co_await walk.click(walkButton(QStringLiteral("حفظ المادة")));
    co_await walk.see(containing(world.subject));
    co_await walk.shots(QStringLiteral("subjects"));
    // Returns from the subjects to the grade's page, where the students button is.
    co_await walkBack(walk);
    co_await walk.click(walkButton(QStringLiteral("الطلاب")));
    co_await walk.click(walkButton(QStringLiteral("إضافة شعبة")));
    co_await walk.type(QStringLiteral("اسم الشعبة"), world.section);
    co_await walk.click(walkButton(QStringLiteral("حفظ الشعبة")));
    co_await walk.see(containing(world.section, QAccessible::Button));
    co_await walk.shots(QStringLiteral("sections"));
    // The section's name is the single letter "أ", which other buttons may contain too. Putting
    // "الشعبة " before it makes the click ask for "الشعبة أ" instead of a lone letter.
    co_await walk.click(containing(QStringLiteral("الشعبة ") + world.section, QAccessible::Button));
    // The add-student button shows that the section has opened; it is also the first thing
    // addStudents clicks.
    co_await walk.see(walkButton(QStringLiteral("إضافة طالب")));
}

// Must follow addGrade directly, as it starts on the section's page. It adds one student by hand
// and three from a spreadsheet, so the grade holds 1 + 3 = 4 students. The monitor's notice later
// computes its expected number of recipients from the same list, so a student added here by hand
// must be counted there too.
QCoro::Task<> addStudents(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager adds a student by hand"));
    co_await walk.click(walkButton(QStringLiteral("إضافة طالب")));
    co_await walk.type(QStringLiteral("اسم الطالب"), world.studentName);
    co_await walk.type(QStringLiteral("رقم ولي الأمر"), QStringLiteral("07711112222"));
    co_await walk.type(QStringLiteral("عنوان الطالب"), QStringLiteral("البصرة - الجزائر"));
    co_await walk.shots(QStringLiteral("student-form"));
    co_await walk.click(walkButton(QStringLiteral("حفظ الطالب")));
    co_await walk.see(containing(world.studentName));

    walk.step(QStringLiteral("the manager imports a class list"));
    // The folder already exists, as WalkWorld::fromEnvironment creates it before the walk starts.
    const QString list = world.files + QStringLiteral("/class-list.xlsx");
    {
        // The block ends the file's life before the import begins. QFile buffers what it writes,
        // and its destructor flushes and closes, so without the block the application could read
        // an incomplete spreadsheet.
        QFile file(list);
        // A failed write returns -1 and empty content returns 0; both stop the walk here, before
        // the dialog is given a file it cannot use.
        if (!file.open(QIODevice::WriteOnly) || file.write(XlsxFixture::classList(world.importedStudents)) <= 0)
            throw WalkFault(QStringLiteral("the class list could not be written to ") + list);
    }
    co_await walk.click(walkButton(QStringLiteral("استيراد PDF / Excel")));
    // Qt's own file dialog, in Arabic: the file's name typed in its field, then its open button.
    co_await walk.type(containing(QStringLiteral("الملفّ:"), QAccessible::EditableText), list);
    co_await walk.shots(QStringLiteral("file-dialog"));
    co_await walk.click(walkButton(QStringLiteral("افتح")));
    // The first name is enough to tell that the review has loaded. The full list is checked after
    // the import.
    co_await walk.see(containing(world.importedStudents.first()));
    co_await walk.shots(QStringLiteral("import-review"));
    co_await walk.click(walkButton(QStringLiteral("استيراد")));
    // Looks for the imported names one by one as buttons in the section, so a list taken in only
    // partly does not pass.
    for (const QString &name : world.importedStudents)
        co_await walk.see(containing(name, QAccessible::Button));
    co_await walk.shots(QStringLiteral("section-students"));
    // Four steps back undo the four pages opened since the manager's home: the grades, the grade,
    // its students and the section. The subjects page was already left in addGrade. Opening one
    // page more or less on the way in changes this number.
    co_await walkBack(walk);
    co_await walkBack(walk);
    co_await walkBack(walk);
    co_await walkBack(walk);
}

// Takes the world as non-const because the application makes up the login: the student's username
// and password start empty and are filled in here for the student's later sign-in. The student,
// grade and section must exist already.
QCoro::Task<> addStudentAccount(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the manager gives the student an app account"));
    co_await walk.click(walkButton(QStringLiteral("إدارة الطلاب")));
    co_await walk.click(containing(QStringLiteral("طلاب ") + world.grade));
    co_await walk.click(containing(QStringLiteral("الشعبة: ") + world.section));
    co_await walk.shots(QStringLiteral("all-students"));
    // The section lists four students and the options button's name does not say whose it is, so
    // the search is narrowed to the entry with this student's name.
    co_await walk.click(inside(walkButton(QStringLiteral("خيارات الطالب")), world.studentName));
    co_await walk.click(named(QStringLiteral("إضافة للمنصة"), QAccessible::MenuItem));
    co_await walk.see(QStringLiteral("تمت الإضافة إلى المنصة"));
    co_await walk.shots(QStringLiteral("student-account"));
    // The login shown once, as the manager would copy it for the family.
    const QString login = co_await walk.read(QStringLiteral("اليوزر:"));
    // Both values are taken from one text. For example, "اليوزر: zainab1 الباسورد: ab12" gives
    // "zainab1" and "ab12". The gap between them may be a space or a line break, and neither value
    // may contain white space.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("اليوزر:\\s*(\\S+)\\s+الباسورد:\\s*(\\S+)")).match(login);
    // Stops here with the text that was read, instead of storing an empty login that would fail
    // much later, at the student's sign-in.
    if (!m.hasMatch())
        throw WalkFault(QStringLiteral("the student's login is not shown as a username and password: ") + login);
    world.studentUsername = m.captured(1);
    world.studentPassword = m.captured(2);
    // Closed after the login has been stored, since it is shown just once.
    co_await walk.click(walkButton(QStringLiteral("تم")));
    co_await walkBack(walk);
}

// Needs the teacher, the grade, its subject and its section, which is why walkSetUp calls it after
// the functions that add them. One teacher exists, so the link button is found by its name alone.
QCoro::Task<> linkTeacher(Walk &walk, const WalkWorld &world)
{
    walk.step(QStringLiteral("the manager links the teacher to the grade's subject and section"));
    co_await walk.click(walkButton(QStringLiteral("المدرسون")));
    co_await walk.click(walkButton(QStringLiteral("إدارة ارتباط المدرس")));
    co_await walk.choose(QStringLiteral("الصف"), world.grade);
    co_await walk.choose(QStringLiteral("المادة"), world.subject);
    co_await walk.choose(QStringLiteral("الشعبة"), world.section);
    co_await walk.shots(QStringLiteral("link-teacher"));
    co_await walk.click(walkButton(QStringLiteral("حفظ الربط")));
    co_await walk.see(containing(QStringLiteral("المواد: ") + world.subject));
    co_await walk.shots(QStringLiteral("teacher-linked"));
    co_await walkBack(walk);
}

// Starts and ends at the manager's home. The contractor's login is made by the application, so the
// values read here replace the ones WalkWorld starts with.
QCoro::Task<> addContractor(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the manager switches transport on and adds a contractor"));
    co_await walk.click(walkButton(QStringLiteral("إدارة النقل")));
    // A click flips the check box, so this relies on transport being off, as it is on an empty
    // install. Were it already on, the same click would switch it off.
    co_await walk.click(named(QStringLiteral("النقل المدرسي"), QAccessible::CheckBox));
    co_await walk.shots(QStringLiteral("manager-transport"));
    co_await walk.click(walkButton(QStringLiteral("المتعهدون")));
    co_await walk.click(walkButton(QStringLiteral("إضافة متعهد")));
    co_await walk.type(QStringLiteral("اسم المتعهد"), QStringLiteral("كريم للنقل المدرسي"));
    co_await walk.click(walkButton(QStringLiteral("إضافة")));
    co_await walk.see(QStringLiteral("تم إنشاء حساب المتعهد"));
    co_await walk.shots(QStringLiteral("contractor-login"));
    // Keeps what follows the first ": ", so "اسم المستخدم: karim" becomes "karim". A later ": "
    // inside the value is kept, and a text without the separator gives an empty string.
    world.contractorUsername = (co_await walk.read(QStringLiteral("اسم المستخدم: "))).section(QStringLiteral(": "), 1).trimmed();
    world.contractorPassword = (co_await walk.read(QStringLiteral("كلمة المرور: "))).section(QStringLiteral(": "), 1).trimmed();
    // The login has to be read before this closes it.
    co_await walk.click(walkButton(QStringLiteral("إغلاق")));
    co_await walk.see(containing(QStringLiteral("كريم للنقل المدرسي")));
    co_await walk.shots(QStringLiteral("contractors"));
    // Two steps back: from the contractors to the transport page, then to the manager's home,
    // where walkSetUp signs out.
    co_await walkBack(walk);
    co_await walkBack(walk);
}

// Starts at the sign-in page with the login addContractor stored, and changes user halfway: the
// contractor signs out and the driver signs in. It ends with the driver still signed in, and
// walkStages does that sign-out.
QCoro::Task<> addDriver(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the contractor adds a driver"));
    // The home is recognised by the contractor's name, written as a literal both here and in
    // addContractor; the two must stay the same.
    co_await walkSignIn(walk, world.contractorUsername, world.contractorPassword, QStringLiteral("كريم للنقل المدرسي"));
    co_await walk.shots(QStringLiteral("contractor-home"));
    co_await walk.click(walkButton(QStringLiteral("السائقون")));
    co_await walk.click(walkButton(QStringLiteral("إضافة سائق")));
    co_await walk.type(QStringLiteral("الاسم الثلاثي"), world.driverName);
    co_await walk.type(QStringLiteral("رقم الهاتف"), QStringLiteral("07733334444"));
    co_await walk.type(QStringLiteral("نوع المركبة"), QStringLiteral("كيا بونغو"));
    co_await walk.type(QStringLiteral("رقم المركبة"), QStringLiteral("12345 البصرة"));
    co_await walk.shots(QStringLiteral("driver-form"));
    co_await walk.click(walkButton(QStringLiteral("إضافة")));
    co_await walk.see(QStringLiteral("تم إنشاء حساب السائق"));
    // Read the same way as the contractor's login. The password has no starting value in
    // WalkWorld, so the driver cannot sign in until this has run.
    world.driverUsername = (co_await walk.read(QStringLiteral("اسم المستخدم: "))).section(QStringLiteral(": "), 1).trimmed();
    world.driverPassword = (co_await walk.read(QStringLiteral("كلمة المرور: "))).section(QStringLiteral(": "), 1).trimmed();
    co_await walk.click(walkButton(QStringLiteral("إغلاق")));
    co_await walk.see(containing(world.driverName));
    co_await walk.shots(QStringLiteral("drivers"));
    co_await walkBack(walk);
    // Needs the contractor at home, hence the step back just before. It puts the students on the
    // bus, so it must come before the driver's trip, which has no riders otherwise.
    co_await walkContractorAssigns(walk, world);
    co_await walkSignOut(walk);
    walk.step(QStringLiteral("the driver signs in"));
    co_await walkSignIn(walk, world.driverUsername, world.driverPassword, world.driverName);
    co_await walk.shots(QStringLiteral("driver-home"));
    co_await walkDriverTrip(walk, world);
    // Follows the trip to school, because the return starts with the driver already there.
    co_await walkDriverReturn(walk, world);
}

} // namespace

// Runs the set-up as three sign-ins, administrator, manager and contractor, and finishes on the
// driver's. Later calls depend on what earlier ones left in the world and on the page they ended
// on, so the order cannot be changed freely.
QCoro::Task<> walkSetUp(Walk &walk, WalkWorld &world)
{
    walk.step(QStringLiteral("the sign-in page of an empty install"));
    WalkTarget signIn = walkButton(QStringLiteral("تسجيل الدخول"));
    // Gives the first page up to 30 seconds, as it also waits for the application to come up.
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
    // The teacher and the grade's parts come before linkTeacher, which picks them from lists.
    // addStudents must come straight after addGrade, because it continues on the page left open
    // there.
    co_await addTeacher(walk, world);
    co_await addGrade(walk, world);
    co_await addStudents(walk, world);
    co_await addStudentAccount(walk, world);
    co_await linkTeacher(walk, world);
    // Runs while the manager is still signed in and after the teacher is linked, so that the
    // teacher, subject and section exist for the section's week.
    co_await walkManagerDay(walk, world);
    co_await addContractor(walk, world);
    co_await walkSignOut(walk);
    // Called from the sign-in page, since it signs in as the contractor that addContractor has
    // just made.
    co_await addDriver(walk, world);
}
