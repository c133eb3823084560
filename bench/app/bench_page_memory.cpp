// What the program keeps of a page once it closes: the heaviest pages of a 5,000-student school opened and closed
// again and again through the navigator, signed in as the school's manager (the all-students register with a grade
// of 625 opened) and its accounts department (the accounts folder with a section open, the refund register's year
// of 2,000 refunds), against the real rules. Prints the program's resident memory at the start, with the pages
// open, and after each round of closing them (the widgets left alive by class when any are), then the growth over
// the cycles beside the goal. Usage: bench_page_memory [cycles] (20 by default)

#include "app_test_support.h"
#include "pages/students/manager_all_students_page.h"
#include "pages/students/manager_all_students_state.h"
#include "pages/tuition/refund_registry_page.h"
#include "pages/tuition/school_accounts_page.h"
#include "pg/pg_connection.h"
#include "shell/sefta_app_navigator.h"
#include "test_backend.h"
#include "../support/bench_measure.h"
#include "../support/bench_session.h"
#include "../support/timed_application.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

using namespace apptest;

using bench::TimedApplication;

namespace {

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The bytes the program's heap holds in use (not the freed ones malloc keeps).
double heapInUseMb()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

QMap<QByteArray, int> liveWidgets()
{
    QMap<QByteArray, int> out;
    for (QWidget *w : QApplication::allWidgets())
        ++out[w->metaObject()->className()];
    return out;
}

void seed(sefta::pg::PgConnection &db, const QString &school)
{
    const QByteArray s = school.toUtf8();
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES "
            "('schools/' || $1, 'schools', $1, jsonb_build_object('name', 'مدرسة النور', 'investorKey', 'bench-owner'))",
            {s});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'grades/' || $1 || '-' || g, 'grades', $1 || '-' || g, "
            "       jsonb_build_object('name', 'الصف ' || g, 'schoolId', $1::text, 'isGradeHeader', true) "
            "FROM generate_series(1, 8) g",
            {s});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'sections/' || $1 || '-' || g || '-' || n, 'sections', $1 || '-' || g || '-' || n, "
            "       jsonb_build_object('name', 'شعبة ' || n, 'gradeName', 'الصف ' || g, 'schoolId', $1::text, 'gradeId', $1 || '-' || g) "
            "FROM generate_series(1, 8) g, generate_series(1, 5) n",
            {s});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'students/' || $1 || '-st-' || i, 'students', $1 || '-st-' || i, "
            "       jsonb_build_object('fullName', 'طالب رقم ' || i, 'schoolId', $1::text, 'schoolName', 'مدرسة النور', "
            "         'registrationStatus', 'active', 'gradeName', 'الصف ' || (1 + (i % 40) / 5), "
            "         'sectionId', $1 || '-' || (1 + (i % 40) / 5) || '-' || (1 + (i % 40) % 5), 'sectionName', 'شعبة ' || (1 + (i % 40) % 5), "
            "         'studentNumber', 1 + i / 40, 'tuitionFee', 1000000, 'tuitionPaid', (i % 5) * 200000, "
            "         'guardianPhone', '0770' || lpad(i::text, 7, '0'), 'isActive', true) "
            "FROM generate_series(0, 4999) i",
            {s});
    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT 'tuition_payment_refunds/' || $1 || '-r-' || i, 'tuition_payment_refunds', $1 || '-r-' || i, "
            "  jsonb_build_object('schoolId', $1::text, 'studentName', 'طالب رقم ' || i, 'schoolName', 'مدرسة النور', "
            "    'receiptNumber', (10000 + i)::text, 'amount', 50000, 'benefitAmount', (i % 3) * 5000, 'benefitCleared', i % 3 = 0, "
            "    'refundedByName', 'سعاد', 'refundedAt', to_char(date_trunc('year', now()) + make_interval(hours => i), "
            "    'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')) "
            "FROM generate_series(1, 2000) i",
            {s});
}

void openAllStudents(SeftaAppNavigator &nav, const QString &school)
{
    auto *page = new ManagerAllStudentsPage({school});
    nav.push(page);
    const QString grade = QStringLiteral("الصف 3");
    waitUntil([&] { return page->gradesLoaded() && page->gradeCard(grade); }, 60000);
    page->setGradeOpen(grade, true);
    for (const QJsonObject &s : page->sectionsOf(grade))
        page->setSectionOpen(ManagerAllStudentsPage::sectionKey(s, grade), grade, true);
    waitUntil([&] { return page->studentCardCount() >= 625 && !page->buildingCards(); }, 60000);
}

void openAccounts(SeftaAppNavigator &nav, const QString &school)
{
    SeftaSchoolAccountsArgs args;
    args.schoolId = school;
    args.schoolName = QStringLiteral("مدرسة النور");
    args.investorKey = QStringLiteral("bench-owner");
    args.memory = std::make_shared<SeftaAccountsViewMemory>();
    auto *page = new SchoolAccountsPage(args);
    nav.push(page);
    waitUntil([&] { return page->hasList(); }, 60000);
    const QString grade = QStringLiteral("الصف 2");
    page->setGrade(grade);
    page->setSection(SchoolAccountsModel::sectionKeys(page->folder().grades.value(grade), grade).value(0));
    spin(50);
}

void openRefunds(SeftaAppNavigator &nav, const QString &school)
{
    auto *page = new RefundRegistryPage({school}, QStringLiteral("المبالغ المسترجعة للطلاب"), true);
    nav.push(page);
    page->setYear();
    waitUntil([&] { return page->state()->status() != RefundRegisterState::Status::Loading; }, 60000);
    spin(50);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int cycles = bench::countArgument(argc, argv, 20);
    BenchBackend backend;
    if (!bench::startClient(backend))
        return 1;
    auto db = sefta::test::Backend::shared().superuser();
    const QString school = QStringLiteral("bench-memory-") + sefta::test::uniqueSuffix();
    seed(*db, school);
    const DbUser manager = bench::staffUser(QStringLiteral("bench.memory.manager"), {{"role", "manager"}, {"schoolIds", QJsonArray{school}}});
    const DbUser accounts = bench::staffUser(QStringLiteral("bench.memory.accounts"), {{"role", "investor"}, {"schoolIds", QJsonArray{school}}});
    db->exec("ANALYZE public.sefta_documents");

    SeftaAppNavigator nav;
    nav.setTransitionsEnabled(false);
    nav.resize(1280, 800);
    nav.show();
    nav.push(new QWidget);   // the pages are pushed above it and popped again
    spin(200);
    const QMap<QByteArray, int> widgetsAtStart = liveWidgets();
    const double start = residentMb();
    const double heapAtStart = heapInUseMb();
    std::printf("resident memory of the program, %d cycles of the heaviest pages of a 5,000-student school\n", cycles);
    std::printf("  at the start: %7.1f MB (heap in use %6.1f MB)\n", start, heapAtStart);
    double afterFirst = 0, last = 0, open = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        // Each cycle opens the pages one above the other, as a user goes deeper, then closes them all.
        signIn(manager);
        openAllStudents(nav, school);
        signIn(accounts);
        openAccounts(nav, school);
        openRefunds(nav, school);
        open = residentMb();
        while (nav.pop())
            ;
        // The bench runs outside a turn of the event loop: the pages' deferred deletes run here as the loop runs them
        // when the closing returns to it. Then the streams' upstreams go and the program gives back what it freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin(2500);
        last = residentMb();
        if (cycle == 1)
            afterFirst = last;
        if (cycle == 1 || cycle % 5 == 0 || cycle == cycles)
            std::printf("  cycle %2d: %7.1f MB with the pages open, %7.1f MB after closing them (heap in use %6.1f MB)\n", cycle, open, last,
                        heapInUseMb());
    }
    const QMap<QByteArray, int> widgetsAtEnd = liveWidgets();
    QStringList kept;
    for (auto it = widgetsAtEnd.cbegin(); it != widgetsAtEnd.cend(); ++it)
        if (it.value() > widgetsAtStart.value(it.key()) + 1)
            kept << QStringLiteral("%1 %2").arg(QString::fromLatin1(it.key())).arg(it.value() - widgetsAtStart.value(it.key()));
    std::printf("  widgets left alive after closing: %s\n", kept.isEmpty() ? "none beyond the start's" : qPrintable(kept.join(QStringLiteral(", "))));
    const double growth = last - start;
    std::printf("  growth over %d cycles: %6.1f MB (from the first cycle's close: %6.1f MB)   goal <= 50 MB: %s\n", cycles, growth,
                last - afterFirst, growth <= 50 ? "met" : "NOT met");
    return 0;
}
