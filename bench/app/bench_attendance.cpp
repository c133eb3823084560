// Student attendance of a 600-student school, measured side by side in one run (rounds interleaved, the order
// alternating), signed in as the school's manager against the real rules:
//  1. recording a day: the daily writer for each of the four grades (150 students, every record new) against the
//     same reads and writes made directly through the document store (lookups of 100 ids, upserts of 100 records);
//  2. the month's summary: the register's month read (school and day range) and its per-student counts against the
//     same read made directly through the document store.
// While each runs, a 5 ms timer on the event loop measures the longest gap the UI thread saw (goal: none over 50 ms).

#include "access_harness.h"
#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "services/attendance/attendance_records.h"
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
    QCoreApplication app(argc, argv);
    QTemporaryDir state;
    bool ownBackend = false;
    if (qEnvironmentVariableIsEmpty("SEFTA_TEST_BACKEND")) {
        const int rc = QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"),
                                         {QStringLiteral("start"), state.path(), QStringLiteral(SEFTA_BACKEND_BINARY)});
        if (rc != 0)
            return 1;
        qputenv("SEFTA_TEST_BACKEND", QDir(state.path()).filePath(QStringLiteral("ready.json")).toUtf8());
        ownBackend = true;
    }
    initSharedClient();
    const QString school = QStringLiteral("bench-att-") + uniqueSuffix();
    const QStringList grades{QStringLiteral("الأول"), QStringLiteral("الثاني"), QStringLiteral("الثالث"), QStringLiteral("الرابع")};
    auto db = Backend::shared().superuser();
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
    db->exec("ANALYZE public.sefta_documents");
    const HarnessUser manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{school}}});
    signIn(DbUser{manager.uid, QString(), manager.token});

    QList<QJsonObject> students = await(SeftaDocumentStore::where(QStringLiteral("students"), {{QStringLiteral("schoolId"), school}}));
    QHash<QString, QList<QJsonObject>> byGrade;
    for (const QJsonObject &s : students)
        byGrade[s.value(QStringLiteral("gradeName")).toString()].append(s);

    int day = 0;
    auto nextDay = [&day] { return attendanceDayKey(QDate(2026, 1, 1).addDays(day++)); };
    auto statusesOf = [](const QList<QJsonObject> &list) {
        QHash<QString, QString> st;
        int i = 0;
        for (const QJsonObject &s : list)
            st.insert(s.value(QStringLiteral("_documentId")).toString(), ++i % 7 == 0 ? QStringLiteral("غائب") : QStringLiteral("حاضر"));
        return st;
    };
    auto viaWriter = [&](const QString &date) {
        for (const QString &g : grades) {
            GeneralAttendanceWriter::Args a;
            a.date = date;
            a.gradeName = g;
            a.schoolId = school;
            a.statuses = statusesOf(byGrade.value(g));
            a.students = byGrade.value(g);
            await(GeneralAttendanceWriter::save(a));
        }
    };
    auto direct = [&](const QString &date) {
        for (const QString &g : grades) {
            const QList<QJsonObject> list = byGrade.value(g);
            const QHash<QString, QString> st = statusesOf(list);
            QStringList ids;
            for (const QJsonObject &s : list)
                ids << GeneralAttendanceWriter::dailyId(school, s.value(QStringLiteral("_documentId")).toString(), date);
            for (qsizetype from = 0; from < ids.size(); from += 100) {
                SeftaDocumentQuery q;
                q.documentIds = ids.mid(from, 100);
                await(SeftaDocumentStore::queryDocuments(QStringLiteral("attendance"), q));
            }
            QList<SeftaBulkWrite> writes;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QString sid = list.at(i).value(QStringLiteral("_documentId")).toString();
                writes.append({ids.at(i),
                               {{"studentId", sid}, {"studentName", list.at(i).value("fullName")}, {"schoolId", school}, {"schoolName", ""},
                                {"gradeId", ""}, {"gradeName", g}, {"sectionId", list.at(i).value("sectionId")}, {"sectionName", "أ"},
                                {"date", date}, {"status", st.value(sid)}, {"attendanceType", "dailyGeneral"}, {"source", "manager"},
                                {"updatedAt", "2026-01-01T00:00:00Z"}, {"administrativeExcusePolicy", "ostrel_v1"}}});
            }
            for (qsizetype from = 0; from < writes.size(); from += 100)
                await(SeftaDocumentStore::setMany(QStringLiteral("attendance"), writes.mid(from, 100)));
        }
    };
    qsizetype monthRows = 0;
    auto monthViaRegister = [&] {
        const QList<QJsonObject> rows = await(AttendanceReads::dailyBetween({school}, QStringLiteral("2025-11-01"), QStringLiteral("2025-11-30")));
        QHash<QString, QHash<QString, int>> counts;
        for (const QJsonObject &r : rows)
            counts[r.value(QStringLiteral("studentId")).toString()][r.value(QStringLiteral("status")).toString()] += 1;
        monthRows = rows.size();
    };
    auto monthDirect = [&] {
        SeftaDocumentQuery q;
        q.equals = {{QStringLiteral("schoolId"), school}, {QStringLiteral("attendanceType"), QStringLiteral("dailyGeneral")}};
        q.orFilters << QStringLiteral("data->>date.gte.") + RestQuery::quoteValue(QStringLiteral("2025-11-01"))
                    << QStringLiteral("data->>date.lte.") + RestQuery::quoteValue(QStringLiteral("2025-11-30"));
        await(SeftaDocumentStore::queryDocuments(QStringLiteral("attendance"), q));
    };

    QList<double> dayWriter, dayDirect, monthReg, monthDir;
    double worstDayGap = 0, worstMonthGap = 0;
    constexpr int rounds = 5;
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool mine = (round + k) % 2 == 0;
            const QString date = nextDay();
            const Timing d = mine ? timed([&] { viaWriter(date); }) : timed([&] { direct(date); });
            const Timing m = mine ? timed(monthViaRegister) : timed(monthDirect);
            if (round == 0)
                continue;  // the first round warms the connection and the plans
            (mine ? dayWriter : dayDirect) << d.ms;
            (mine ? monthReg : monthDir) << m.ms;
            if (mine) {
                worstDayGap = std::max(worstDayGap, d.longestGapMs);
                worstMonthGap = std::max(worstMonthGap, m.longestGapMs);
            }
        }
    }
    const double dw = median(dayWriter), dd = median(dayDirect), mr = median(monthReg), md = median(monthDir);
    std::printf("student attendance of a 600-student school, signed in as its manager (median of %d, interleaved)\n", rounds);
    std::printf("  record a day (4 grades)      direct %8.1f ms   register %8.1f ms   register/direct %5.2fx   goal <= 1.5x: %s\n", dd, dw,
                dw / std::max(0.001, dd), dw <= 1.5 * dd ? "met" : "NOT met");
    std::printf("  month summary (%5lld rows)   direct %8.1f ms   register %8.1f ms   register/direct %5.2fx   goal <= 1.5x: %s\n",
                qlonglong(monthRows), md, mr, mr / std::max(0.001, md), mr <= 1.5 * md ? "met" : "NOT met");
    std::printf("  longest UI-thread gap while the register recorded a day: %.1f ms   goal <= 50 ms: %s\n", worstDayGap,
                worstDayGap <= 50 ? "met" : "NOT met");
    std::printf("  longest UI-thread gap while the summary read its month: %.1f ms   goal <= 50 ms: %s\n", worstMonthGap,
                worstMonthGap <= 50 ? "met" : "NOT met");
    if (ownBackend)
        QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"), {QStringLiteral("stop"), state.path()});
    return 0;
}
