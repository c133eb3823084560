// The school manager's all-students register at school scale (5,000 students in 40 sections, 10 intake requests),
// signed in as the school's manager against the real rules, measured side by side in one run (rounds interleaved,
// the order alternating, every read cold: no stream left over from the round before):
//  1. the intake panel's read: the former one (the live list of the whole students collection, filtered by the
//     intake test on the client) against the register's own (the server lets through only what may be pending);
//  2. opening a grade of 5 sections, 625 students whose records are read already: the time until every card is
//     built and the longest stall of the UI thread meanwhile (the figure before the change comes from running the
//     former build's bench_student_register beside this build's).
// While each runs, a 5 ms timer on the event loop measures the longest gap the UI thread saw.
// Usage: bench_all_students [rounds]

#include "app_test_support.h"
#include "pages/students/manager_all_students_page.h"
#include "pages/students/manager_all_students_state.h"
#include "pg/pg_connection.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_register_service.h"
#include "shell/sefta_app_navigator.h"
#include "test_backend.h"
#include "../support/bench_measure.h"
#include "../support/timed_application.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace apptest;

using bench::median;
using bench::msSince;
using bench::StallMeter;
using bench::TimedApplication;

namespace {

struct Figure
{
    double ms = 0;
    double stall = 0;
    qsizetype rowsRead = 0;
    qsizetype shown = 0;
};

// The former intake read: every live student, the intake test on the client.
Figure formerIntake(const QString &school)
{
    Figure f;
    StallMeter stall;
    QElapsedTimer t;
    t.start();
    std::optional<QList<QJsonObject>> rows;
    QObject owner;
    StreamSubscription sub = SeftaDocumentStore::streamCollection(QStringLiteral("students"))
                                 .listen(&owner, [&](const QList<QJsonObject> &r) { rows = r; }, [](const std::exception_ptr &) {});
    waitUntil([&] { return rows.has_value(); }, 60000);
    f.shown = StudentRegisterService::pendingStudents(rows.value_or(QList<QJsonObject>()), {school}, true).size();
    f.ms = msSince(t);
    f.stall = stall.finish();
    f.rowsRead = rows ? rows->size() : 0;
    sub.cancel();
    return f;
}

// The register's own intake read.
Figure registerIntake(const QString &school)
{
    Figure f;
    StallMeter stall;
    QElapsedTimer t;
    t.start();
    bool landed = false;
    ManagerAllStudentsState state({school});
    QObject::connect(&state, &ManagerAllStudentsState::pendingChanged, [&] { landed = true; });
    waitUntil([&] { return landed; }, 60000);
    f.shown = state.pendingStudents().size();
    f.ms = msSince(t);
    f.stall = stall.finish();
    f.rowsRead = -1;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir backendDir;
    bool ownBackend = false;
    if (qEnvironmentVariableIsEmpty("SEFTA_TEST_BACKEND")) {
        const int rc = QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"),
                                         {QStringLiteral("start"), backendDir.path(), QStringLiteral(SEFTA_BACKEND_BINARY)});
        if (rc != 0)
            return 1;
        qputenv("SEFTA_TEST_BACKEND", QDir(backendDir.path()).filePath(QStringLiteral("ready.json")).toUtf8());
        ownBackend = true;
    }
    initSharedClient();
    auto db = sefta::test::Backend::shared().superuser();
    const QString run = sefta::test::uniqueSuffix();
    const QString school = QStringLiteral("bench-all-") + run;
    const DbUser manager = insertUser(QStringLiteral("bench.allstudents"));
    const QJsonObject profile{{"role", "manager"}, {"uid", manager.uid}, {"schoolIds", QJsonArray{school}}};
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
             {("users/" + manager.uid).toUtf8(), manager.uid.toUtf8(), QJsonDocument(profile).toJson(QJsonDocument::Compact)});
    signIn(manager);

    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'grades/' || $1 || '-' || g, 'grades', $1 || '-' || g, "
             "       jsonb_build_object('name', 'الصف ' || g, 'schoolId', $1::text, 'isGradeHeader', true) "
             "FROM generate_series(1, 8) g",
             {school.toUtf8()});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'sections/' || $1 || '-' || g || '-' || s, 'sections', $1 || '-' || g || '-' || s, "
             "       jsonb_build_object('name', 'شعبة ' || s, 'gradeName', 'الصف ' || g, 'schoolId', $1::text, 'gradeId', $1 || '-' || g) "
             "FROM generate_series(1, 8) g, generate_series(1, 5) s",
             {school.toUtf8()});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'students/' || $1 || '-st-' || i, 'students', $1 || '-st-' || i, "
             "       jsonb_build_object('fullName', 'طالب رقم ' || i, 'schoolId', $1::text, 'registrationStatus', 'active', "
             "         'gradeName', 'الصف ' || (1 + (i % 40) / 5), 'sectionId', $1 || '-' || (1 + (i % 40) / 5) || '-' || (1 + (i % 40) % 5), "
             "         'studentNumber', 1 + i / 40, 'guardianPhone', '0770' || lpad(i::text, 7, '0'), 'isActive', true) "
             "FROM generate_series(0, 4989) i",
             {school.toUtf8()});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'students/' || $1 || '-pending-' || i, 'students', $1 || '-pending-' || i, "
             "       jsonb_build_object('fullName', 'طالب جديد ' || i, 'schoolId', $1::text, 'gradeName', 'الصف 1', "
             "         'sectionId', '', 'registrationStatus', 'pending_manager', 'pendingManagerAssignment', true) "
             "FROM generate_series(1, 10) i",
             {school.toUtf8()});
    db->exec("ANALYZE public.sefta_documents");
    const qsizetype collectionRows = db->exec("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'students'").value(0, 0).toLongLong();

    // --- 1: the intake panel's read, cold ---
    QList<double> formerMs, registerMs, formerStall, registerStall;
    qsizetype formerRows = 0, formerShown = 0, registerShown = 0;
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool mine = (round + k) % 2 == 0;
            const Figure f = mine ? registerIntake(school) : formerIntake(school);
            spin(800);   // the upstream goes: the next read starts cold
            if (round == 0)
                continue;   // the first round warms the connection and the plans
            (mine ? registerMs : formerMs) << f.ms;
            (mine ? registerStall : formerStall) << f.stall;
            if (mine) {
                registerShown = f.shown;
            } else {
                formerRows = f.rowsRead;
                formerShown = f.shown;
            }
        }
    }
    const double fm = median(formerMs), rm = median(registerMs);
    std::printf("all-students register of a %lld-student collection, 10 intake requests, as the school's manager (median of %d, interleaved, cold)\n",
                qlonglong(collectionRows), rounds);
    std::printf("  intake panel: whole collection live %8.1f ms (%lld rows, %lld shown)   pending only %8.1f ms (%lld shown)   "
                "pending/whole %5.2fx   goal: the same rows, only pending read: %s\n",
                fm, qlonglong(formerRows), qlonglong(formerShown), rm, qlonglong(registerShown), rm / std::max(0.001, fm),
                registerShown == formerShown && rm < fm ? "met" : "NOT met");
    std::printf("  longest UI-thread gap: whole collection %6.1f ms   pending only %6.1f ms   goal <= 50 ms: %s\n", median(formerStall),
                median(registerStall), median(registerStall) <= 50 ? "met" : "NOT met");

    // --- 2: opening a grade of 625 students ---
    const QString grade = QStringLiteral("الصف 3");
    QList<double> openStall, openMs;
    for (int round = 0; round <= rounds; ++round) {
        SeftaAppNavigator nav;
        nav.setTransitionsEnabled(false);
        nav.resize(1280, 800);
        nav.show();
        auto *page = new ManagerAllStudentsPage({school});
        nav.push(page);
        waitUntil([&] { return page->gradesLoaded() && page->gradeCard(grade) && page->pendingPanel(); }, 60000);
        // The grade's sections and last-seen values are read first, so the figure is the cards' own building.
        for (const QJsonObject &s : page->sectionsOf(grade))
            apptest::await(page->state()->loadSection(s, grade));
        apptest::await(page->state()->loadGradeLastSeen(grade));
        spin(100);
        StallMeter stall;
        QElapsedTimer t;
        t.start();
        page->setGradeOpen(grade, true);
        for (const QJsonObject &s : page->sectionsOf(grade))
            page->setSectionOpen(ManagerAllStudentsPage::sectionKey(s, grade), grade, true);
        waitUntil([&] { return page->studentCardCount() >= 625 && !page->buildingCards(); }, 60000);
        const double ms = msSince(t);
        spin(50);
        const double worst = stall.finish();
        if (page->studentCardCount() != 625)
            std::fprintf(stderr, "the grade showed %lld cards\n", qlonglong(page->studentCardCount()));
        spin(800);
        if (round == 0)
            continue;
        openStall << worst;
        openMs << ms;
    }
    const double os = median(openStall);
    std::printf("  open a grade of 5 sections, 625 students (read beforehand): all cards built in %7.1f ms, longest UI-thread gap %6.1f ms   "
                "goal < 50 ms: %s\n",
                median(openMs), os, os < 50 ? "met" : "NOT met");
    if (ownBackend)
        QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"), {QStringLiteral("stop"), backendDir.path()});
    return 0;
}
