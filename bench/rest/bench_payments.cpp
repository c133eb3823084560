// Recording tuition payments under load: 50 accountants of one school's accounts department, each on its own
// connection, record 20 payments each at once (1,000 payments over 100 students, so every student receives payments
// from several accountants at the same moment), through the payment procedure over REST; beside it the same writes
// done directly in SQL (one transaction per payment: lock the student, raise the totals, take the school year's
// next receipt number, insert the payment), 50 connections at once. Rounds alternate (SQL, REST, SQL, REST), each on
// a fresh school. Checked after every round: every student's paid total equals the sum of its payments, every
// receipt number is unique in the school, no payment is lost. Goal: REST at most 2x the SQL time.
//
// Then the cost of one payment as the system grows: one accountant records payments one after another through
// REST, at the system's size 1x (40 accountant records of other owners; the school has issued 8,000 receipt numbers
// this year) and 10x (400 accountant records; a school that has issued 80,000 of the year's 90,000), alternating
// 1x, 10x, 1x, 10x in the same run. Goal: the median payment at 10x at most 1.25x the one at 1x.
//
// Starts its own throw-away backend unless SEFTA_TEST_BACKEND names a running one.

#include "../support/bench_backend.h"
#include "../support/keep_alive_client.h"
#include "access_harness.h"
#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kAccountants = 50;
constexpr int kPaymentsEach = 20;
constexpr int kStudents = 100;
constexpr int kAmount = 1000;

QString studentId(const QString &school, int i) { return QStringLiteral("%1-s%2").arg(school).arg(i, 3, 10, QLatin1Char('0')); }

struct School
{
    QString id;
    QString accountantId;
    std::vector<sefta::test::HarnessUser> users;
};

School makeSchool(const QString &run, const QString &tag, bool withUsers)
{
    School s;
    s.id = QStringLiteral("bp-%1-%2").arg(run, tag);
    const QString owner = s.id + QStringLiteral("-owner");
    sefta::test::AccessHarness::seed(QStringLiteral("schools"), s.id, {{"name", "مدرسة القياس"}, {"investorKey", owner}});
    s.accountantId = s.id + QStringLiteral("-acc");
    sefta::test::AccessHarness::seed(QStringLiteral("ostrel_accountants"), s.accountantId, {{"name", "محاسب"}, {"investorKey", owner}});
    auto db = sefta::test::Backend::shared().superuser();
    // The students, with their fee, written as the database owner (a direct write may not set a fee).
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)"
             " SELECT 'students/' || $1 || '-s' || lpad(n::text, 3, '0'), 'students', $1 || '-s' || lpad(n::text, 3, '0'),"
             " jsonb_build_object('fullName', 'طالب ' || n, 'schoolId', $1, 'schoolName', 'مدرسة القياس', 'gradeName', 'الأول',"
             "   'tuitionFee', 100000000, 'tuitionPaid', 0, 'tuitionRemaining', 100000000), now()"
             " FROM generate_series(0, $2::int - 1) n",
             {s.id.toUtf8(), QByteArray::number(kStudents)});
    if (withUsers)
        for (int i = 0; i < kAccountants; ++i)
            s.users.push_back(sefta::test::AccessHarness::makeUser(
                {{"role", "investor"}, {"schoolIds", QJsonArray{s.id}}, {"fullName", QStringLiteral("محاسب %1").arg(i)}}));
    return s;
}

// The student the k-th payment of accountant a goes to: consecutive accountants hit the same students at once.
int target(int a, int k) { return (a + k * 7) % kStudents; }

double runRest(const School &s)
{
    const sefta::test::Backend &b = sefta::test::Backend::shared();
    const QUrl endpoint(b.endpoint);
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<KeepAliveClient>> clients;
    for (int a = 0; a < kAccountants; ++a)
        clients.push_back(std::make_unique<KeepAliveClient>(endpoint.host(), quint16(endpoint.port()), b.anonKey, s.users[size_t(a)].token));
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    for (int a = 0; a < kAccountants; ++a)
        threads.emplace_back([&, a] {
            QByteArray body;
            for (int k = 0; k < kPaymentsEach; ++k) {
                const QJsonObject params{{"p_student_id", studentId(s.id, target(a, k))}, {"p_method", "cash"}, {"p_cash_amount", kAmount},
                                         {"p_card_amount", 0}, {"p_payment_date", "2026-12-15T12:00:00+03:00"}, {"p_accountant_id", s.accountantId}};
                const int status = clients[size_t(a)]->send("POST", "/rest/v1/rpc/sefta_record_tuition_payment_v1",
                                                            QJsonDocument(params).toJson(QJsonDocument::Compact), {}, body);
                if (status != 200)
                    ++failures;
            }
        });
    for (std::thread &th : threads)
        th.join();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (failures)
        std::printf("  REST: %d payments refused\n", failures.load());
    return ms;
}

double runSql(const School &s)
{
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<sefta::pg::PgConnection>> connections;
    for (int a = 0; a < kAccountants; ++a)
        connections.push_back(sefta::test::Backend::shared().superuser());
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    for (int a = 0; a < kAccountants; ++a)
        threads.emplace_back([&, a] {
            sefta::pg::PgConnection &db = *connections[size_t(a)];
            for (int k = 0; k < kPaymentsEach; ++k) {
                const QByteArray sid = studentId(s.id, target(a, k)).toUtf8();
                try {
                    db.exec("BEGIN");
                    db.exec("SELECT data FROM public.sefta_documents WHERE path = 'students/' || $1 FOR UPDATE", {sid});
                    db.exec("UPDATE public.sefta_documents SET data = data || jsonb_build_object("
                            " 'tuitionPaid', (data->>'tuitionPaid')::numeric + $2::int,"
                            " 'tuitionRemaining', (data->>'tuitionFee')::numeric - (data->>'tuitionPaid')::numeric - $2::int,"
                            " 'lastPaymentAt', '2026-12-15T09:00:00.000Z'), updated_at = now() WHERE path = 'students/' || $1",
                            {sid, QByteArray::number(kAmount)});
                    // The school year's next number, as the procedure takes it, the payment and the commit in one
                    // round trip, as the procedure's own statement holds the year's counter row until its commit.
                    // (The texts are the bench's own ids and numbers.)
                    const QByteArray id = QByteArray::number(a) + '-' + QByteArray::number(k) + '-' + sid;
                    db.execScript("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)"
                                  " SELECT 'tuition_payments/" + id + "', 'tuition_payments', '" + id + "', jsonb_build_object('studentId', '" + sid
                                  + "', 'schoolId', '" + s.id.toUtf8() + "', 'receiptNumber', sefta_private.tuition_allocate_receipt('" + s.id.toUtf8()
                                  + "', '2026-2027', 'tuition_payments/" + id + "'), 'receiptYear', '2026-2027', 'amount', " + QByteArray::number(kAmount)
                                  + ", 'paymentMethod', 'cash', 'cashAmount', " + QByteArray::number(kAmount)
                                  + ", 'cardAmount', 0, 'paymentDate', '2026-12-15T09:00:00.000Z', 'createdAt', now()::text), now(); COMMIT");
                } catch (...) {
                    ++failures;
                    try {
                        db.exec("ROLLBACK");
                    } catch (...) {
                    }
                }
            }
        });
    for (std::thread &th : threads)
        th.join();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (failures)
        std::printf("  SQL: %d payments failed\n", failures.load());
    return ms;
}

// Every total equals the sum of its payments, every receipt number is unique, nothing is lost.
bool check(const School &s, const char *what)
{
    auto db = sefta::test::Backend::shared().superuser();
    const QString payments = db->exec("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'tuition_payments'"
                                      " AND data->>'schoolId' = $1", {s.id.toUtf8()}).text(0, 0);
    const QString distinct = db->exec("SELECT count(DISTINCT data->>'receiptNumber') FROM public.sefta_documents"
                                      " WHERE collection_path = 'tuition_payments' AND data->>'schoolId' = $1", {s.id.toUtf8()}).text(0, 0);
    const QString wrong = db->exec(
        "SELECT count(*) FROM public.sefta_documents st WHERE st.collection_path = 'students' AND st.data->>'schoolId' = $1"
        " AND (st.data->>'tuitionPaid')::numeric <> coalesce((SELECT sum((p.data->>'amount')::numeric) FROM public.sefta_documents p"
        "   WHERE p.collection_path = 'tuition_payments' AND p.data->>'studentId' = st.document_id), 0)", {s.id.toUtf8()}).text(0, 0);
    const int expected = kAccountants * kPaymentsEach;
    const bool ok = payments.toInt() == expected && distinct.toInt() == expected && wrong.toInt() == 0;
    std::printf("  %s: %s payments, %s distinct receipt numbers, %s students whose total is not the sum of their payments%s\n", what,
                qPrintable(payments), qPrintable(distinct), qPrintable(wrong), ok ? "" : "  <-- FAULT");
    return ok;
}

// Accountant records of other owners, each owner with one school: owners from..to-1 of this run.
void addOtherOwners(const QString &run, int from, int to)
{
    auto db = sefta::test::Backend::shared().superuser();
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)"
             " SELECT 'ostrel_accountants/' || id, 'ostrel_accountants', id, jsonb_build_object('name', 'محاسب ' || n, 'investorKey', owner), now()"
             " FROM (SELECT n, $1 || '-oacc-' || n AS id, $1 || '-oown-' || (n / 2) AS owner FROM generate_series($2::int, $3::int - 1) n) x",
             {QByteArray("bp-") + run.toUtf8(), QByteArray::number(from * 2), QByteArray::number(to * 2)});
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)"
             " SELECT 'schools/' || id, 'schools', id, jsonb_build_object('name', 'مدرسة ' || n, 'investorKey', $1 || '-oown-' || n), now()"
             " FROM (SELECT n, $1 || '-osch-' || n AS id FROM generate_series($2::int, $3::int - 1) n) x ON CONFLICT DO NOTHING",
             {QByteArray("bp-") + run.toUtf8(), QByteArray::number(from), QByteArray::number(to)});
}

void removeOtherOwners(const QString &run, int from)
{
    auto db = sefta::test::Backend::shared().superuser();
    db->exec("DELETE FROM public.sefta_documents WHERE collection_path = 'ostrel_accountants' AND document_id LIKE $1 || '-oacc-%'"
             " AND substr(document_id, length($1) + 7)::int >= $2::int",
             {QByteArray("bp-") + run.toUtf8(), QByteArray::number(from * 2)});
}

// Payments one after another by one accountant; the median milliseconds of one.
double onePaymentMs(KeepAliveClient &client, const School &s, int count, int &refused)
{
    std::vector<double> times;
    QByteArray body;
    for (int k = 0; k < count; ++k) {
        const QJsonObject params{{"p_student_id", studentId(s.id, k % kStudents)}, {"p_method", "cash"}, {"p_cash_amount", kAmount},
                                 {"p_card_amount", 0}, {"p_payment_date", "2026-12-15T12:00:00+03:00"}, {"p_accountant_id", s.accountantId}};
        const QByteArray json = QJsonDocument(params).toJson(QJsonDocument::Compact);
        QElapsedTimer t;
        t.start();
        const int status = client.send("POST", "/rest/v1/rpc/sefta_record_tuition_payment_v1", json, {}, body);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (status != 200)
            ++refused;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool systemGrowth(const QString &run)
{
    constexpr int kOwners1x = 20, kOwners10x = 200, kPayments = 60;
    std::printf("one payment after another as the system grows (1x: %d accountant records of other owners, 8,000 numbers issued"
                " this year; 10x: %d, 80,000 of 90,000)\n", kOwners1x * 2, kOwners10x * 2);
    addOtherOwners(run, 0, kOwners1x);
    const School small = makeSchool(run, QStringLiteral("grow1"), false);
    const School large = makeSchool(run, QStringLiteral("grow10"), false);
    auto db = sefta::test::Backend::shared().superuser();
    // The numbers issued earlier this year: the year's counter and the numbers registered at its first places, as
    // that many payments would have left them (one statement cannot take them one by one: each payment updates the
    // counter in a transaction of its own).
    for (const auto &[school, issued] : {std::pair{&small, 8000}, std::pair{&large, 80000}}) {
        db->exec("SELECT sefta_private.tuition_allocate_receipt($1, '2026-2027', 'tuition_payments/earlier-0')", {school->id.toUtf8()});
        db->exec("INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_year, receipt_number, payment_path)"
                 " SELECT c.school_id, c.receipt_year, sefta_private.tuition_receipt_number_at(c.draw_key, n)::text, 'tuition_payments/earlier-' || n"
                 " FROM sefta_private.tuition_receipt_counters c, generate_series(1, $2::int - 1) n"
                 " WHERE c.school_id = $1 AND c.receipt_year = '2026-2027'",
                 {school->id.toUtf8(), QByteArray::number(issued)});
        db->exec("UPDATE sefta_private.tuition_receipt_counters SET issued = $2::int WHERE school_id = $1 AND receipt_year = '2026-2027'",
                 {school->id.toUtf8(), QByteArray::number(issued)});
    }
    const sefta::test::HarnessUser accountant = sefta::test::AccessHarness::makeUser(
        {{"role", "investor"}, {"schoolIds", QJsonArray{small.id, large.id}}, {"fullName", "محاسب القياس"}});
    const sefta::test::Backend &b = sefta::test::Backend::shared();
    const QUrl endpoint(b.endpoint);
    KeepAliveClient client(endpoint.host(), quint16(endpoint.port()), b.anonKey, accountant.token);
    int refused = 0;
    onePaymentMs(client, small, 10, refused);   // warm: the session's statements are prepared
    std::vector<double> at1, at10;
    for (int round = 0; round < 2; ++round) {
        removeOtherOwners(run, kOwners1x);
        at1.push_back(onePaymentMs(client, small, kPayments, refused));
        addOtherOwners(run, kOwners1x, kOwners10x);
        at10.push_back(onePaymentMs(client, large, kPayments, refused));
        std::printf("  round %d: 1x %.2f ms, 10x %.2f ms a payment\n", round + 1, at1.back(), at10.back());
    }
    removeOtherOwners(run, 0);
    const double one = (at1[0] + at1[1]) / 2, ten = (at10[0] + at10[1]) / 2;
    std::printf("a payment at 10x the system: %.2f ms beside %.2f ms at 1x: %.2fx (goal <= 1.25x)%s\n", ten, one, ten / one,
                refused ? "  <-- payments refused" : "");
    return refused == 0 && ten / one <= 1.25;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchBackend backend;
    if (!backend.start())
        return 1;
    const QString run = sefta::test::uniqueSuffix();
    std::printf("%d accountants x %d payments at once, %d students of one school\n", kAccountants, kPaymentsEach, kStudents);
    bool ok = true;
    std::vector<double> sql, rest;
    for (int round = 0; round < 2; ++round) {
        const School direct = makeSchool(run, QStringLiteral("sql%1").arg(round), false);
        sql.push_back(runSql(direct));
        ok &= check(direct, "SQL ");
        const School viaRest = makeSchool(run, QStringLiteral("rest%1").arg(round), true);
        rest.push_back(runRest(viaRest));
        ok &= check(viaRest, "REST");
        std::printf("  round %d: SQL %.0f ms, REST %.0f ms, ratio %.2f\n", round + 1, sql.back(), rest.back(), rest.back() / sql.back());
    }
    const double s = (sql[0] + sql[1]) / 2, r = (rest[0] + rest[1]) / 2;
    std::printf("1,000 payments: SQL %.0f ms, REST %.0f ms: REST / SQL = %.2f (goal <= 2.00)\n", s, r, r / s);
    ok &= systemGrowth(run);
    return ok ? 0 : 2;
}
