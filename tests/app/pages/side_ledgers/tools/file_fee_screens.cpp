// Screens of the file-opening fees, drawn offscreen from real data: the tool starts a throw-away local backend, writes
// one school's students and fees into it (one fee of a student who has since moved away), signs in as the school's
// accounts department and saves the file-fees page (schools, grades, a section in cards and in lists), the fee dialog
// (to register and with a record) and the student's fee page at 1280x720, 480x400 and 1920x1080.
// Usage: sefta_file_fee_screens <output folder>

#include "screen_sizes.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "screen_backend.h"
#include "screen_frame.h"

#include "pages/side_ledgers/sefta_file_fee_dialog.h"
#include "pages/side_ledgers/sefta_file_fee_student_page.h"
#include "pages/side_ledgers/sefta_file_fees_page.h"
#include "services/side_ledgers/sefta_file_fee_ledger.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonArray>

#include <functional>

using namespace sefta::test;

namespace {

// Fills the backend once, then walks a table of screens and builds each one anew for each size.
// seed() returns this struct with the ids, the account and the school list that the constructors
// and steps in main() use, so it has to live as long as the table that refers to it. The backend
// must be running before seed(), and seed() signs in before it registers a fee. A picture that
// cannot be saved shows up in the exit code without stopping the ones after it.
struct World
{
    QString school, other;
    HarnessUser accounts;
    QString paidStudent, unpaidStudent;
    QList<QJsonObject> schools;
};

// Pupils 0 to 5 go to the first grade and 6 and 7 to the second; even numbers go to section أ, odd
// ones to ب. The section drawn later, first grade أ, therefore holds pupils 0, 2 and 4: 0 paid
// 75000, 4 paid 50000 and 2 paid nothing, so paid and unpaid students appear side by side.
World seed()
{
    World w;
    const QString s = uniqueSuffix();
    w.school = "shot-fee-" + s;
    w.other = "shot-fee-other-" + s;
    const QString name = QStringLiteral("ثانوية الرافدين للبنين");
    AccessHarness::seed("schools", w.school, {{"name", name}});
    AccessHarness::seed("schools", w.other, {{"name", QStringLiteral("متوسطة النور")}});
    AccessHarness::seed("sefta_account_payment_preferences", w.school,
                        {{"fileOpeningFee", 75000}, {"fixedPaymentAmounts", QJsonArray{50000, 100000}}, {"schoolId", w.school}});
    w.schools = {{{"_documentId", w.school}, {"name", name}}, {{"_documentId", w.other}, {"name", QStringLiteral("متوسطة النور")}}};
    w.accounts = AccessHarness::makeUser({{"role", "investor"}, {"fullName", "قسم الحسابات"}, {"schoolIds", QJsonArray{w.school, w.other}}});
    screens::signIn(w.accounts);
    const QStringList pupils{"أحمد علي حسين", "زينب محمد جاسم", "علي حسن عبد الله", "مريم كريم سعيد", "حسين فاضل عباس",
                             "نور الهدى سامي", "يوسف ماجد حميد", "سارة عادل نعمة"};
    for (int i = 0; i < pupils.size(); ++i) {
        const QString id = "shot-fee-st" + QString::number(i) + "-" + s;
        const QString grade = i < 6 ? QStringLiteral("الأول المتوسط") : QStringLiteral("الثاني المتوسط");
        const QString section = i % 2 ? QStringLiteral("ب") : QStringLiteral("أ");
        AccessHarness::seed("students", id, {{"fullName", pupils.at(i)}, {"schoolId", w.school}, {"gradeName", grade},
                                             {"sectionId", "sec-" + section}, {"sectionName", section}});
        // Pupils 0 and 4 pay. Only the first of each kind is kept, pupil 0 as paid and pupil 1 as
        // unpaid, and main() repeats their names by hand in the dialogs, so a new order of the
        // names has to be carried over there.
        if (i % 4 == 0) {
            apptest::await(SeftaFileFeeLedger::registerFee(i == 0 ? 75000 : 50000, w.accounts.uid, w.school, id));
            w.paidStudent = w.paidStudent.isEmpty() ? id : w.paidStudent;
        } else if (w.unpaidStudent.isEmpty()) {
            w.unpaidStudent = id;
        }
    }
    // A student who paid and then moved to the other school.
    const QString moved = "shot-fee-moved-" + s;
    AccessHarness::seed("students", moved, {{"fullName", "كرار جاسم محمد"}, {"schoolId", w.school}, {"gradeName", "الأول المتوسط"},
                                            {"sectionName", "أ"}});
    // The fee is registered between two seeds of the same student id: it is recorded under the
    // first school while the student still belongs there, and the second seed then names the other
    // school.
    apptest::await(SeftaFileFeeLedger::registerFee(60000, w.accounts.uid, w.school, moved));
    AccessHarness::seed("students", moved, {{"fullName", "كرار جاسم محمد"}, {"schoolId", w.other}, {"gradeName", "الأول المتوسط"},
                                            {"sectionName", "أ"}});
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    QApplication::setLayoutDirection(Qt::RightToLeft);

    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const World w = seed();

    using Step = std::function<void(QWidget *)>;
    auto fees = [&] { return new SeftaFileFeesPage(w.accounts.uid, w.schools); };
    // Returns the step to run later. The flag is copied into it because the parameter is gone by
    // then, while w is held by reference and lives until main() ends.
    auto chooseSection = [&w](bool cards) {
        return [&w, cards](QWidget *p) {
            auto *page = static_cast<SeftaFileFeesPage *>(p);
            page->setCardMode(cards);
            page->chooseSchool(w.school);
            // The grade and section come from the chosen school's students, so the pause stands
            // between the two choices.
            screens::wait(1500);
            page->chooseGrade(QStringLiteral("الأول المتوسط"));
            page->chooseSection(QStringLiteral("أ"));
        };
    };
    struct Screen
    {
        const char *name;
        std::function<QWidget *()> make;
        // Runs on the page after it has been framed; left empty, the page is drawn as it opens.
        Step step;
    };
    const QList<Screen> list{
        {"schools", fees, {}},
        {"grades", fees, [&](QWidget *p) { static_cast<SeftaFileFeesPage *>(p)->chooseSchool(w.school); }},
        {"section", fees, chooseSection(true)},
        {"section-lists", fees, chooseSection(false)},
        {"previous-records", fees,
         [&](QWidget *p) {
             auto *page = static_cast<SeftaFileFeesPage *>(p);
             page->chooseSchool(w.school);
             screens::wait(1500);
             page->chooseGrade(QStringLiteral("سجلات سابقة"));
             page->chooseSection(QStringLiteral("أ"));
         }},
        {"dialog-register", [] { return new QWidget; },
         [&](QWidget *p) { openSeftaFileFeeDialog(p, w.accounts.uid, false, w.school, w.unpaidStudent, QStringLiteral("زينب محمد جاسم")); }},
        {"dialog-record", [] { return new QWidget; },
         [&](QWidget *p) { openSeftaFileFeeDialog(p, w.accounts.uid, false, w.school, w.paidStudent, QStringLiteral("أحمد علي حسين")); }},
        {"student-page",
         [&] { return new SeftaFileFeeStudentPage(w.accounts.uid, false, w.school, w.paidStudent, QStringLiteral("أحمد علي حسين")); }, {}},
    };
    bool ok = true;
    for (const Screen &screen : list) {
        for (const QSize size : screens::sizes()) {
            // A new page for each size, so that no choice made by a step carries over into the
            // next picture.
            QWidget *page = screen.make();
            screens::Frame frame(size, page, QString::fromLatin1(screen.name) == QLatin1String("student-page")
                                                 ? screens::Frame::Place::Pushed : screens::Frame::Place::Root);
            screens::wait(300);
            // The schools and student-page entries have no step, and calling an empty
            // std::function would throw.
            if (screen.step)
                screen.step(page);
            // The &= still calls save() after an earlier failure, so the remaining pictures are
            // drawn. The section screen at 480x400 is named file-fees-section-480x400.
            ok &= screens::save(frame.root, folder,
                                QStringLiteral("file-fees-%1-%2x%3").arg(QString::fromLatin1(screen.name)).arg(size.width()).arg(size.height()),
                                1800);
        }
        screens::wait(400);
    }
    return ok ? 0 : 1;
}
