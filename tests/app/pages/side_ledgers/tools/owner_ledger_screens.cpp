// Screens of the owner's ledgers, drawn offscreen from real data: the tool starts a throw-away local backend, writes
// two schools with teacher accounts, signs in as the owner's accounts department, records salaries and registry
// entries through the server procedures and saves the salary page, a teacher's payments, both editors, the delete
// confirmation, the payment registry, a person's ledger and its add and delete dialogs at 1280x720, 480x400 and
// 1920x1080.
// Usage: sefta_owner_ledger_screens <output folder>

#include "screen_sizes.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "screen_backend.h"
#include "screen_frame.h"
#include "screen_shots.h"

#include "pages/side_ledgers/payment_registry_page.h"
#include "pages/side_ledgers/salary_editors.h"
#include "pages/side_ledgers/teacher_salaries_page.h"
#include "services/documents/sefta_document_store.h"
#include "services/side_ledgers/payment_registry.h"
#include "services/side_ledgers/teacher_salary_ledger.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonArray>

#include <functional>

using namespace sefta::test;

namespace {

// Prepares salaries and registry entries through the same services the pages use, then hands a
// table of page factories to saveShots(). This struct carries what seed() read back or was given,
// such as ids, teachers and payments, into those factories, which hold it by reference. The order
// inside seed() matters: accounts exist before the sync, teachers are read after it, and payments
// are read after they have been saved.
struct World
{
    HarnessUser owner;
    QList<QJsonObject> schools;
    QString teacherId, personId, entryId;
    QList<QJsonObject> teachers, payments;
};

World seed()
{
    World w;
    const QString s = uniqueSuffix();
    const QString a = "shot-ledger-A-" + s, b = "shot-ledger-B-" + s;
    AccessHarness::seed("schools", a, {{"name", QStringLiteral("ثانوية الرافدين للبنين")}});
    AccessHarness::seed("schools", b, {{"name", QStringLiteral("متوسطة النور")}});
    // The same two schools again as plain objects for the pages, keyed by "id", which is also the
    // key the loop below reads for the sync.
    w.schools = {{{"id", a}, {"name", QStringLiteral("ثانوية الرافدين للبنين")}}, {{"id", b}, {"name", QStringLiteral("متوسطة النور")}}};
    w.owner = AccessHarness::makeUser({{"role", "investor"}, {"fullName", "قسم الحسابات"}, {"schoolIds", QJsonArray{a, b}}});
    for (const char *name : {"أحمد علي حسين", "زينب محمد جاسم", "علي حسن عبد الله"})
        AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QString::fromUtf8(name)}, {"schoolIds", QJsonArray{a}}});
    AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "مريم كريم سعيد"}, {"schoolIds", QJsonArray{b}}});
    screens::signIn(w.owner);
    QStringList ids;
    for (const QJsonObject &school : std::as_const(w.schools))
        ids << school.value("id").toString();
    // The teacher list is read only after the sync has ended, since the sync is what fills it from
    // the teacher accounts of these schools. The first() and at(1) below need at least two
    // teachers; four accounts were made above.
    apptest::await(TeacherSalaryLedger::syncTeachers(w.owner.uid, ids));
    w.teachers = TeacherSalaryLedger::sortedTeachers(
        apptest::await(SeftaDocumentStore::where(TeacherSalaryLedger::teachersCollection, {{"investorKey", w.owner.uid}})));
    w.teacherId = TeacherSalaryLedger::idOf(w.teachers.first());
    // Gives the first teacher four months with different amounts: 850000 + 1 * 25000 = 875000 for
    // month 1, up to 950000 for month 4.
    for (int month = 1; month <= 4; ++month)
        apptest::await(TeacherSalaryLedger::savePayment(w.owner.uid, {}, w.teacherId, month, 850000 + month * 25000));
    // One payment for a second teacher, so the salaries do not all belong to the same person.
    apptest::await(TeacherSalaryLedger::savePayment(w.owner.uid, {}, TeacherSalaryLedger::idOf(w.teachers.at(1)), 2, 700000));
    // Read after the five saves, so the payment editor receives the payments as they are stored.
    w.payments = apptest::await(SeftaDocumentStore::where(TeacherSalaryLedger::paymentsCollection, {{"investorKey", w.owner.uid}}));
    w.personId = apptest::await(PaymentRegistry::addPerson(w.owner.uid, QStringLiteral("خالد عبد الرحمن")));
    apptest::await(PaymentRegistry::addPerson(w.owner.uid, QStringLiteral("مكتبة الفراهيدي")));
    const QString archived = apptest::await(PaymentRegistry::addPerson(w.owner.uid, QStringLiteral("سعد المقاول")));
    // A person has to be added before being switched off, so the registry holds two active people
    // and one inactive.
    apptest::await(PaymentRegistry::setActive(w.owner.uid, archived, false));
    // The id of this entry is kept for the delete dialog. The person receives 1500000 and the two
    // expenses below come to 250000 + 1750000 = 2000000, so the ledger is drawn with 500000 more
    // spent than received.
    w.entryId = apptest::await(PaymentRegistry::addEntry(w.owner.uid, w.personId, "received", 1500000, QStringLiteral("دفعة أولى"), QDate(2025, 3, 5)));
    apptest::await(PaymentRegistry::addEntry(w.owner.uid, w.personId, "expense", 250000, QStringLiteral("قرطاسية للمكتب"), QDate(2025, 3, 12)));
    apptest::await(PaymentRegistry::addEntry(w.owner.uid, w.personId, "expense", 1750000, QStringLiteral("أجور صيانة الصفوف"), QDate(2025, 4, 2)));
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

    // Shared by the three ledger shots; each call builds a new page, so a dialog opened for one
    // shot is not there in the next.
    auto ledger = [&] { return new PersonPaymentLedgerPage(w.owner.uid, w.personId, QStringLiteral("خالد عبد الرحمن"), false); };
    const QList<screens::Shot> shots{
        {"salaries", nullptr, [&] { return new TeacherSalariesPage(w.owner.uid, false, w.schools); }, {}},
        {"payments", nullptr, [&] {
             // The name is taken from the same first teacher whose id is teacherId, so the heading
             // fits the payments listed.
             return new TeacherPaymentsPage(w.owner.uid, w.teacherId, w.teachers.first().value("name").toString(),
                                            QStringLiteral("ثانوية الرافدين للبنين"), {}, {}, false);
         }, {}},
        {"teacher-editor", nullptr, [&] { return new TeacherEditorPage(w.owner.uid, w.schools, std::nullopt, {}); }, {}},
        {"payment-editor", nullptr, [&] { return new SalaryPaymentEditorPage(w.owner.uid, w.teachers, w.payments, std::nullopt, {}); }, {}},
        {"delete-confirm", nullptr, [] {
             return new LedgerDeleteConfirmPage(QStringLiteral("حذف المدرس"),
                                                QStringLiteral("سيتم حذف المدرس من قائمة الرواتب فقط. الدفعات السابقة ستبقى محفوظة في السجل."));
         }, {}},
        {"registry", nullptr, [&] { return new PaymentRegistryPage(w.owner.uid); }, {}},
        {"ledger", nullptr, ledger, {}},
        {"ledger-add", nullptr, ledger, [](QWidget *p) { static_cast<PersonPaymentLedgerPage *>(p)->openAddDialog(); }},
        {"ledger-delete", nullptr, ledger, [&](QWidget *p) {
             // The id is that of the stored entry, but type, amount and note are written out again
             // here and have to follow the first addEntry() in seed().
             static_cast<PersonPaymentLedgerPage *>(p)->openDeleteDialog(
                 QJsonObject{{"_documentId", w.entryId}, {"type", "received"}, {"amount", 1500000}, {"note", "دفعة أولى"}});
         }},
    };
    const bool ok = screens::saveShots(folder, QStringLiteral("owner-ledgers-"), shots, {1200, 900, screens::Frame::Place::Pushed, 300});
    return ok ? 0 : 1;
}
