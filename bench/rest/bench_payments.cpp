// Recording tuition payments under load: 50 accountants of one school's accounts department, each on its own
// connection, record 20 payments each at once (1,000 payments over 100 students, so every student receives payments
// from several accountants at the same moment), through the payment procedure over REST; beside it the same writes
// done directly in SQL (one transaction per payment: lock the student, take a free receipt number, insert the payment,
// raise the totals), 50 connections at once. Rounds alternate (SQL, REST, SQL, REST), each on a fresh school.
// Checked after every round: every student's paid total equals the sum of its payments, every receipt number is
// unique in the school, no payment is lost. Goal: REST at most 2x the SQL time.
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
                    QByteArray receipt;
                    while (receipt.isEmpty()) {
                        const sefta::pg::PgResult r = db.exec(
                            "INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_number, payment_path)"
                            " VALUES ($1, (10000 + floor(random() * 90000))::int::text, 'direct') ON CONFLICT DO NOTHING RETURNING receipt_number",
                            {s.id.toUtf8()});
                        if (r.rows() == 1)
                            receipt = r.value(0, 0);
                    }
                    db.exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)"
                            " SELECT 'tuition_payments/' || id, 'tuition_payments', id, jsonb_build_object('studentId', $1::text, 'schoolId', $2::text,"
                            "   'receiptNumber', $3::text, 'amount', $4::int, 'paymentMethod', 'cash', 'cashAmount', $4::int, 'cardAmount', 0,"
                            "   'paymentDate', '2026-12-15T09:00:00.000Z', 'createdAt', now()::text), now()"
                            " FROM (SELECT (extract(epoch FROM clock_timestamp()) * 1000000)::bigint::text || '-' || $3 AS id) x",
                            {sid, s.id.toUtf8(), receipt, QByteArray::number(kAmount)});
                    db.exec("UPDATE public.sefta_documents SET data = data || jsonb_build_object("
                            " 'tuitionPaid', (data->>'tuitionPaid')::numeric + $2::int,"
                            " 'tuitionRemaining', (data->>'tuitionFee')::numeric - (data->>'tuitionPaid')::numeric - $2::int,"
                            " 'lastPaymentAt', '2026-12-15T09:00:00.000Z'), updated_at = now() WHERE path = 'students/' || $1",
                            {sid, QByteArray::number(kAmount)});
                    db.exec("COMMIT");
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
    return ok ? 0 : 2;
}
