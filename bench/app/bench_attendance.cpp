// Student attendance of a 600-student school, measured side by side in one run (rounds interleaved, the order
// alternating), signed in as the school's manager against the real rules:
//  1. recording a day of all 600 students (every record new): the daily writer's one call of its server procedure
//     against the requests the register sent before it (lookups of 100 ids, upserts of 100 records through the
//     document store, then the push claim: 13 requests), goal <= 100 ms;
//  2. the month's summary: the register's month read (school and day range) and its per-student counts against the
//     same read made directly through the document store.
// While each runs, a 5 ms timer on the event loop measures the longest gap the UI thread saw (goal: none over 50 ms).

#include "access_harness.h"
#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "services/attendance/attendance_records.h"
#include "services/backend/backend_client.h"
#include "services/backend/rest_query.h"
#include "services/documents/sefta_document_store.h"
#include "test_backend.h"
#include "../support/bench_measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace apptest;
using namespace sefta::test;

using bench::median;

namespace {

// The work's time in ms and the longest gap between two ticks of a 5 ms timer while it ran.
struct Timing
{
    double ms = 0;
    double longestGapMs = 0;
};

// Runs the work once under both measures. The elapsed time is read before the meter is finished,
// so closing the meter does not add to the work's figure.
Timing timed(const std::function<void()> &work)
{
    bench::StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    work();
    const double ms = bench::msSince(clock);
    return {ms, stall.finish()};
}

} // namespace

int main(int argc, char **argv)
{
    // The event loop behind the timers and the awaited calls needs an application object; no
    // widgets are used, so the core one is enough.
    QCoreApplication app(argc, argv);
    QTemporaryDir state;
    // Stays false when the environment already names a backend, so that the end of the run stops
    // only a backend started here.
    bool ownBackend = false;
    if (qEnvironmentVariableIsEmpty("SEFTA_TEST_BACKEND")) {
        // The server as it ships: a durable cluster (every commit waits for the disk), no test-only rules.
        qputenv("SEFTA_TEST_BACKEND_AS_SHIPPED", "1");
        const int rc = QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"),
                                         {QStringLiteral("start"), state.path(), QStringLiteral(SEFTA_BACKEND_BINARY)});
        if (rc != 0)
            return 1;
        // Set before the shared client and Backend are first used below, so they come up after the
        // new backend has been announced.
        qputenv("SEFTA_TEST_BACKEND", QDir(state.path()).filePath(QStringLiteral("ready.json")).toUtf8());
        ownBackend = true;
    }
    initSharedClient();
    // A fresh suffix for each run keeps its rows apart from those an earlier run left in the same
    // backend.
    const QString school = QStringLiteral("bench-att-") + uniqueSuffix();
    auto db = Backend::shared().superuser();
    // Seeds 600 students directly in SQL, outside the measured work. Grade follows i % 4 and
    // section i % 8, so a section lies within one grade: student 5 gets the second grade and
    // "sec5", and each section has 75 students.
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'students/' || $1 || '-' || i, 'students', $1 || '-' || i, jsonb_build_object('schoolId', $1, 'fullName', 'طالب ' || i, "
             "'gradeName', (ARRAY['الأول','الثاني','الثالث','الرابع'])[1 + i % 4], 'sectionId', 'sec' || (i % 8), 'sectionName', 'أ') "
             "FROM generate_series(0, 599) i",
             {school.toUtf8()});
    // A recorded month: 20 school days of every student.
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'attendance/daily_' || $1 || '_' || $1 || '-' || i || '_2025-11-' || lpad(d::text, 2, '0'), 'attendance', "
             "'daily_' || $1 || '_' || $1 || '-' || i || '_2025-11-' || lpad(d::text, 2, '0'), "
             "jsonb_build_object('studentId', $1 || '-' || i, 'schoolId', $1, 'date', '2025-11-' || lpad(d::text, 2, '0'), "
             "'status', CASE WHEN (i + d) % 9 = 0 THEN 'غائب' ELSE 'حاضر' END, 'attendanceType', 'dailyGeneral', 'source', 'manager', "
             "'gradeName', (ARRAY['الأول','الثاني','الثالث','الرابع'])[1 + i % 4]) "
             "FROM generate_series(0, 599) i, generate_series(1, 20) d",
             {school.toUtf8()});
    // Refreshes the planner's statistics after 12,600 inserted rows, so the measured queries are
    // not planned on figures from before the seeding.
    db->exec("ANALYZE public.sefta_documents");
    // The seeding ran as superuser; from here on the client works as this manager, whose profile
    // lists the one school.
    const HarnessUser manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{school}}});
    signIn(DbUser{manager.uid, QString(), manager.token});

    // Read once before any timing. Both ways of recording use this same list, so neither figure
    // includes the cost of loading it.
    QList<QJsonObject> students = await(SeftaDocumentStore::where(QStringLiteral("students"), {{QStringLiteral("schoolId"), school}}));

    int day = 0;
    // Hands out a new date at each call, from 2026-01-01 on, so no day is recorded twice and each
    // record is an insert. The dates lie outside November 2025, which keeps the month read at its
    // seeded size.
    auto nextDay = [&day] { return attendanceDayKey(QDate(2026, 1, 1).addDays(day++)); };
    // Marks every seventh student absent: 85 of 600. The result depends only on the list's order,
    // so both ways save the same statuses.
    auto statusesOf = [](const QList<QJsonObject> &list) {
        QHash<QString, QString> st;
        int i = 0;
        for (const QJsonObject &s : list)
            st.insert(s.value(QStringLiteral("_documentId")).toString(), ++i % 7 == 0 ? QStringLiteral("غائب") : QStringLiteral("حاضر"));
        return st;
    };
    int formerRequests = 0;
    // The measured call of the daily writer: it gets the whole day in one Args and is awaited, so
    // the time includes the server's answer.
    auto viaWriter = [&](const QString &date) {
        GeneralAttendanceWriter::Args a;
        a.date = date;
        a.schoolId = school;
        a.statuses = statusesOf(students);
        a.students = students;
        await(GeneralAttendanceWriter::save(a));
    };
    // Rebuilds the former sequence for one day, each request awaited before the next: 6 lookups, 6
    // upserts and the claim make 13. The counter is reset at the start, so the printed number is
    // that of a single day and not a sum over the rounds.
    auto direct = [&](const QString &date) {
        formerRequests = 0;
        QStringList saved;
        QJsonArray pushes;
        {
            const QList<QJsonObject> &list = students;
            const QHash<QString, QString> st = statusesOf(list);
            // Built in the order of the student list, because the writes below pair ids.at(i) with
            // list.at(i).
            QStringList ids;
            for (const QJsonObject &s : list)
                ids << GeneralAttendanceWriter::dailyId(school, s.value(QStringLiteral("_documentId")).toString(), date);
            // The answers are dropped, as only the time of the lookups matters here. mid() stops
            // at the end of the list, so a last group shorter than 100 would work too.
            for (qsizetype from = 0; from < ids.size(); from += 100) {
                SeftaDocumentQuery q;
                q.documentIds = ids.mid(from, 100);
                await(SeftaDocumentStore::queryDocuments(QStringLiteral("attendance"), q));
                ++formerRequests;
            }
            QList<SeftaBulkWrite> writes;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QString sid = list.at(i).value(QStringLiteral("_documentId")).toString();
                saved << sid;
                // Only absences go into the pushes, while saved lists all the students.
                if (st.value(sid) == QStringLiteral("غائب"))
                    pushes.append(QJsonObject{{"studentId", sid}, {"status", st.value(sid)}});
                writes.append({ids.at(i),
                               {{"studentId", sid}, {"studentName", list.at(i).value("fullName")}, {"schoolId", school}, {"schoolName", ""},
                                {"gradeId", ""}, {"gradeName", list.at(i).value("gradeName")}, {"sectionId", list.at(i).value("sectionId")}, {"sectionName", "أ"},
                                {"date", date}, {"status", st.value(sid)}, {"attendanceType", "dailyGeneral"}, {"source", "manager"},
                                {"updatedAt", "2026-01-01T00:00:00Z"}, {"administrativeExcusePolicy", "ostrel_v1"}}});
            }
            for (qsizetype from = 0; from < writes.size(); from += 100) {
                await(SeftaDocumentStore::setMany(QStringLiteral("attendance"), writes.mid(from, 100)));
                ++formerRequests;
            }
        }
        // Comes after the last upsert has been answered, so the claim is made for records that are
        // already stored.
        await(SeftaBackend::client().rpc(QStringLiteral("sefta_attendance_push_claim_v1"),
                                         {{"p_school_id", school}, {"p_day", date}, {"p_saved", QJsonArray::fromStringList(saved)},
                                          {"p_pushes", pushes}}));
        ++formerRequests;
    };
    qsizetype monthRows = 0;
    // Reads the month and tallies it per student and status. The tally itself is thrown away; it
    // is there so that its cost is part of the register's figure. The row count is kept for the
    // report.
    auto monthViaRegister = [&] {
        const QList<QJsonObject> rows = await(AttendanceReads::dailyBetween({school}, QStringLiteral("2025-11-01"), QStringLiteral("2025-11-30")));
        QHash<QString, QHash<QString, int>> counts;
        for (const QJsonObject &r : rows)
            counts[r.value(QStringLiteral("studentId")).toString()][r.value(QStringLiteral("status")).toString()] += 1;
        monthRows = rows.size();
    };
    auto monthDirect = [&] {
        SeftaDocumentQuery q;
        // The same school, attendance type and days as the register's read, but without the tally.
        // Days written as yyyy-MM-dd sort as text in calendar order, so text comparison is enough
        // for the range.
        q.equals = {{QStringLiteral("schoolId"), school}, {QStringLiteral("attendanceType"), QStringLiteral("dailyGeneral")}};
        q.orFilters << QStringLiteral("data->>date.gte.") + RestQuery::quoteValue(QStringLiteral("2025-11-01"))
                    << QStringLiteral("data->>date.lte.") + RestQuery::quoteValue(QStringLiteral("2025-11-30"));
        await(SeftaDocumentStore::queryDocuments(QStringLiteral("attendance"), q));
    };

    QList<double> dayWriter, dayDirect, monthReg, monthDir;
    double worstDayGap = 0, worstMonthGap = 0;
    constexpr int rounds = 5;
    // Runs rounds + 1 times, because round 0 is not recorded; five figures for each way remain for
    // the medians.
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            // Even rounds start with the register and odd rounds with the direct way, so neither
            // gains throughout from running second.
            const bool mine = (round + k) % 2 == 0;
            // Taken anew for each way, not once per round; with a shared date the second way would
            // find the first one's records.
            const QString date = nextDay();
            const Timing d = mine ? timed([&] { viaWriter(date); }) : timed([&] { direct(date); });
            const Timing m = mine ? timed(monthViaRegister) : timed(monthDirect);
            if (round == 0)
                continue;  // the first round warms the connection and the plans
            (mine ? dayWriter : dayDirect) << d.ms;
            (mine ? monthReg : monthDir) << m.ms;
            // Only the register's own gaps are held to the goal, and as the worst of the measured
            // rounds, since a median would hide a single long stall.
            if (mine) {
                worstDayGap = std::max(worstDayGap, d.longestGapMs);
                worstMonthGap = std::max(worstMonthGap, m.longestGapMs);
            }
        }
    }
    const double dw = median(dayWriter), dd = median(dayDirect), mr = median(monthReg), md = median(monthDir);
    std::printf("student attendance of a 600-student school, signed in as its manager (median of %d, interleaved)\n", rounds);
    // The factor is former time over new time: 300 ms against 60 ms would print 5.00x. The floor
    // of 0.001 avoids a division by zero, and the goal looks at the one call's median alone.
    std::printf("  record a day (600 students)  former %d requests %8.1f ms   one call %8.1f ms   %5.2fx faster   goal <= 100 ms: %s\n",
                formerRequests, dd, dw, dd / std::max(0.001, dw), dw <= 100 ? "met" : "NOT met");
    // Here the ratio is the other way round, register over direct, so a smaller number is better;
    // the goal allows the register half as much time again.
    std::printf("  month summary (%5lld rows)   direct %8.1f ms   register %8.1f ms   register/direct %5.2fx   goal <= 1.5x: %s\n",
                qlonglong(monthRows), md, mr, mr / std::max(0.001, md), mr <= 1.5 * md ? "met" : "NOT met");
    std::printf("  longest UI-thread gap while the register recorded a day: %.1f ms   goal <= 50 ms: %s\n", worstDayGap,
                worstDayGap <= 50 ? "met" : "NOT met");
    std::printf("  longest UI-thread gap while the summary read its month: %.1f ms   goal <= 50 ms: %s\n", worstMonthGap,
                worstMonthGap <= 50 ? "met" : "NOT met");
    // Has to run before main returns, because the temporary directory the script is given is
    // removed when state is destroyed.
    if (ownBackend)
        QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"), {QStringLiteral("stop"), state.path()});
    // A goal that is not met shows only in the printed text; the exit code is 1 only when the
    // backend could not be started.
    return 0;
}
