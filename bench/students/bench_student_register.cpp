// The student register against the local backend, measured side by side in one run and printed as ratios:
//  1. importing a 1,000-row Excel class list (reading the workbook, the review model, the duplicate test against
//     the section, the chunked writes and the renumbering) against writing the same 1,000 records straight to the
//     table in the same chunks;
//  2. the all-students page's first display for 5,000 students in 40 sections: the time until the grade cards
//     are on screen, the longest stall of the event loop while the rest (the intake panel's live list of every
//     student) arrives, and the time until an opened grade shows every card of its 625 students with the longest
//     stall of the event loop meanwhile. The grade's opening is measured side by side, rounds interleaved, with the
//     page as it is (the boxes that grow as the cards are made keep their pixels, so each step paints only what it
//     adds) and with every box painting itself whole again when it grows (as the page did before).
// Signed in as a real school manager, so the access rules run as in use. Starts its own throw-away backend unless
// SEFTA_TEST_BACKEND names a running one. With SEFTA_BENCH_TRACE set (to a number of milliseconds, 30 if empty),
// it prints where each stall of the grade opening longer than that went, event by event.

#include "../support/bench_backend.h"
#include "app_test_support.h"
#include "class_list_fixture.h"
#include "pages/students/manager_all_students_page.h"
#include "pg/pg_connection.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_import_service.h"
#include "services/students/student_register_service.h"
#include "shell/sefta_app_navigator.h"
#include "test_backend.h"
#include "core/iso_time.h"
#include "xlsx_fixture.h"
#include "../support/bench_measure.h"
#include "event_trace.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace apptest;

using bench::median;
using bench::msSince;
using bench::StallMeter;

namespace {

// Takes every widget's wish to keep its pixels when resized away as it is polished (before it is first shown): the
// page then paints every box that grows whole again, as it did before its growing boxes kept their pixels.
struct RepaintWhole : QObject
{
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType())
            static_cast<QWidget *>(watched)->setAttribute(Qt::WA_StaticContents, false);
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::TracingApplication app(argc, argv);
    const bool tracing = qEnvironmentVariableIsSet("SEFTA_BENCH_TRACE");
    const double traceMs = qEnvironmentVariableIntValue("SEFTA_BENCH_TRACE") > 0 ? qEnvironmentVariableIntValue("SEFTA_BENCH_TRACE") : 30;
    BenchBackend backend;
    if (!backend.start())
        return 1;
    initSharedClient();
    auto db = sefta::test::Backend::shared().superuser();
    const QString run = sefta::test::uniqueSuffix();
    const QString school = QStringLiteral("bench-school-") + run;

    // A manager of the school (auth user, profile).
    const DbUser manager = insertUser(QStringLiteral("bench.manager"));
    const QJsonObject profile{{"role", "manager"}, {"uid", manager.uid}, {"schoolIds", QJsonArray{school}}};
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
             {("users/" + manager.uid).toUtf8(), manager.uid.toUtf8(), QJsonDocument(profile).toJson(QJsonDocument::Compact)});
    signIn(manager);

    // --- 1: import against raw writes ---
    const QByteArray workbook = XlsxFixture::classList(thousandClassListNames());
    const QJsonObject section{{"name", "أ"}, {"gradeId", "g1"}, {"gradeName", "الأول المتوسط"}, {"schoolId", school},
                              {"schoolName", "النور"}, {"subject", "الرياضيات"}, {"teacherId", "t1"}, {"teacherName", "سعاد"}};
    QList<double> importMs, rawMs;
    for (int round = 0; round < 4; ++round) {
        const QString importSection = QStringLiteral("bench-imp-%1-%2").arg(run).arg(round);
        const QString rawSection = QStringLiteral("bench-raw-%1-%2").arg(run).arg(round);
        QElapsedTimer t;
        t.start();
        const StudentImportReview review = StudentImportService::readClassListNow(workbook, QStringLiteral("xlsx"));
        const int created = await(StudentRegisterService::writeImported(importSection, section, review.names, {}));
        const double imp = msSince(t);
        if (created != 1000)
            std::fprintf(stderr, "import created %d students\n", created);

        const QList<QJsonObject> docs = StudentImportService::importedStudents(section, rawSection, review.names, iso::nowUtc());
        t.restart();
        for (int i = 0; i < docs.size(); i += StudentImportService::writeChunkSize) {
            QList<SeftaBulkWrite> chunk;
            for (int j = i; j < std::min<int>(docs.size(), i + StudentImportService::writeChunkSize); ++j)
                chunk.append({SeftaDocumentStore::newDocumentId(), docs[j]});
            await(SeftaDocumentStore::setMany(QStringLiteral("students"), chunk));
        }
        const double raw = msSince(t);
        if (round > 0) { // the first round warms the connection and the plans
            importMs << imp;
            rawMs << raw;
        }
    }
    const double imp = median(importMs), raw = median(rawMs);
    std::printf("import of a 1,000-row Excel list (median of %d)\n", int(importMs.size()));
    std::printf("  read + review + duplicate test + 20 chunks + numbering  %8.1f ms\n", imp);
    std::printf("  the same 1,000 records written straight, 20 chunks      %8.1f ms\n", raw);
    std::printf("  ratio import/raw                                        %8.2fx   goal <= 3x: %s\n", imp / std::max(0.001, raw),
                imp / std::max(0.001, raw) <= 3.0 ? "met" : "NOT met");

    // --- 2: the all-students page with 5,000 students in 40 sections ---
    const QString reg = QStringLiteral("bench-reg-") + run;
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'grades/' || $1 || '-' || g, 'grades', $1 || '-' || g, "
             "       jsonb_build_object('name', 'الصف ' || g, 'schoolId', $2::text, 'isGradeHeader', true) "
             "FROM generate_series(1, 8) g",
             {reg.toUtf8(), school.toUtf8()});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'sections/' || $1 || '-' || g || '-' || s, 'sections', $1 || '-' || g || '-' || s, "
             "       jsonb_build_object('name', 'شعبة ' || s, 'gradeName', 'الصف ' || g, 'schoolId', $2::text, 'gradeId', $1 || '-' || g) "
             "FROM generate_series(1, 8) g, generate_series(1, 5) s",
             {reg.toUtf8(), school.toUtf8()});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'students/' || $1 || '-st-' || i, 'students', $1 || '-st-' || i, "
             "       jsonb_build_object('fullName', 'طالب رقم ' || i, 'schoolId', $2::text, "
             "         'gradeName', 'الصف ' || (1 + (i % 40) / 5), 'sectionId', $1 || '-' || (1 + (i % 40) / 5) || '-' || (1 + (i % 40) % 5), "
             "         'studentNumber', 1 + i / 40, 'guardianPhone', '0770' || lpad(i::text, 7, '0'), 'isActive', true) "
             "FROM generate_series(0, 4989) i",
             {reg.toUtf8(), school.toUtf8()});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'students/' || $1 || '-pending-' || i, 'students', $1 || '-pending-' || i, "
             "       jsonb_build_object('fullName', 'طالب جديد ' || i, 'schoolId', $2::text, 'gradeName', 'الصف 1', "
             "         'sectionId', '', 'registrationStatus', 'pending_manager', 'pendingManagerAssignment', true) "
             "FROM generate_series(1, 10) i",
             {reg.toUtf8(), school.toUtf8()});
    // The students of the import part are not of this register's grades; take them out so the page has 5,000.
    db->exec("UPDATE public.sefta_documents SET data = data || '{\"schoolId\": \"elsewhere\"}'::jsonb "
             "WHERE collection_path = 'students' AND (data->>'sectionId' LIKE 'bench-imp-%' OR data->>'sectionId' LIKE 'bench-raw-%')");

    QList<double> firstScreen, panelReady, gradeOpen, stalls, openStalls, wholeOpen, wholeStalls;
    for (int round = 0; round < 9; ++round) {
        // Round 0 warms up; then the two kinds in the order whole, kept, kept, whole, ...
        const bool whole = round > 0 && round % 4 <= 1;
        RepaintWhole repaintWhole;
        if (whole)
            app.installEventFilter(&repaintWhole);
        SeftaAppNavigator nav;
        nav.setTransitionsEnabled(false);
        nav.resize(1280, 800);
        nav.show();
        StallMeter stall;
        QElapsedTimer t;
        t.start();
        auto *page = new ManagerAllStudentsPage({school});
        nav.push(page);
        waitUntil([&] { return page->gradesLoaded() && page->gradeCard(QStringLiteral("الصف 1")); }, 30000);
        const double first = msSince(t);
        waitUntil([&] { return page->pendingPanel() != nullptr; }, 60000);
        const double panel = msSince(t);
        const double worst = stall.worst;
        StallMeter openStall;
        if (tracing)
            app.begin(&openStall.timer);
        t.restart();
        page->setGradeOpen(QStringLiteral("الصف 3"), true);
        for (const QJsonObject &s : page->sectionsOf(QStringLiteral("الصف 3")))
            page->setSectionOpen(ManagerAllStudentsPage::sectionKey(s, QStringLiteral("الصف 3")), QStringLiteral("الصف 3"), true);
        // Until every card of the grade is on screen: the sections read, the last-seen values read, and the
        // card turns done.
        qsizetype wanted = -1;
        waitUntil([&] {
            const QList<QJsonObject> sections = page->sectionsOf(QStringLiteral("الصف 3"));
            const bool loaded = !sections.isEmpty() && page->lastSeenLoaded(QStringLiteral("الصف 3"))
                                && std::all_of(sections.cbegin(), sections.cend(), [&](const QJsonObject &s) {
                                       return page->sectionLoaded(ManagerAllStudentsPage::sectionKey(s, QStringLiteral("الصف 3")));
                                   });
            if (!loaded)
                return false;
            wanted = 0;
            for (const QJsonObject &s : sections)
                wanted += page->sectionStudents(ManagerAllStudentsPage::sectionKey(s, QStringLiteral("الصف 3"))).size();
            return !page->buildingCards() && page->studentCardCount() >= wanted;
        }, 30000);
        spin(50);
        const double open = msSince(t);
        if (tracing) {
            app.end();
            std::printf("round %d (%s): the grade's stalls over %.0f ms\n", round, whole ? "boxes painted whole" : "as it is", traceMs);
            app.report(traceMs);
        }
        if (page->studentCardCount() != wanted)
            std::fprintf(stderr, "the opened grade shows %lld cards of %lld\n", qlonglong(page->studentCardCount()), qlonglong(wanted));
        if (whole) {
            wholeOpen << open;
            wholeStalls << openStall.worst;
        } else if (round > 0) {
            firstScreen << first;
            panelReady << panel;
            gradeOpen << open;
            stalls << worst;
            openStalls << openStall.worst;
        }
        spin(700); // the shared stream lingers, then goes: every round starts cold
    }
    const double f = median(firstScreen), p = median(panelReady), o = median(gradeOpen), w = median(stalls);
    std::printf("all-students page, 5,000 students in 40 sections (median of %d)\n", int(firstScreen.size()));
    std::printf("  grade cards on screen                      %8.1f ms   goal < 1000 ms: %s\n", f, f < 1000 ? "met" : "NOT met");
    std::printf("  intake panel ready (live list of all)      %8.1f ms   (%.1fx the first screen)\n", p, p / std::max(0.001, f));
    std::printf("  longest event-loop stall until then        %8.1f ms   goal < 100 ms: %s\n", w, w < 100 ? "met" : "NOT met");
    const double os = median(openStalls);
    std::printf("  a grade of 5 sections opened, 625 students %8.1f ms   (until every card is on screen)\n", o);
    std::printf("  longest event-loop stall while it opens    %8.1f ms   goal < 50 ms: %s\n", os, os < 50 ? "met" : "NOT met");
    const double wo = median(wholeOpen), ws = median(wholeStalls);
    std::printf("  the same, every growing box painted whole (as before; median of %d):\n", int(wholeOpen.size()));
    std::printf("    until every card is on screen            %8.1f ms   (%.2fx the page as it is)\n", wo, wo / std::max(0.001, o));
    std::printf("    longest event-loop stall while it opens  %8.1f ms   goal < 50 ms: %s\n", ws, ws < 50 ? "met" : "NOT met");

    return 0;
}
