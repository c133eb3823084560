// The refund register's period read against the real local backend and its rules, in a UTC+3 zone: the year of a
// school's accounts department holds this year's refunds of its school only (by refundedAt, by createdAt when that
// is missing, whatever the offset the time was written with, the first and last minutes of the year included), never
// an earlier year's or another school's; the server sends none of the earlier years; a refund recorded while the
// register is open appears in it, and one of another year does not.
#include "access_harness.h"
#include "app_test_support.h"

#include "pages/tuition/refund_register_state.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;
using Range = TuitionCorrectionService::Range;

namespace {

QString localIso(const QDate &day, const QTime &time)
{
    return QDateTime(day, time).toUTC().toString(Qt::ISODateWithMs);
}

QStringList idsOf(const QList<QJsonObject> &rows)
{
    QStringList out;
    for (const QJsonObject &r : rows)
        out << r.value(QLatin1String("_documentId")).toString();
    out.sort();
    return out;
}

} // namespace

class TestRefundRegisterReads : public QObject
{
    Q_OBJECT

    QString m_school, m_other, m_suffix;
    HarnessUser m_accounts;
    QStringList m_thisYear;

    QString refund(const QString &name, const QString &school, const QJsonObject &times)
    {
        const QString id = name + QLatin1Char('-') + m_suffix;
        QJsonObject data{{"schoolId", school}, {"studentName", name}, {"amount", 1000}, {"benefitAmount", 0}, {"benefitCleared", true}};
        for (auto it = times.begin(); it != times.end(); ++it)
            data.insert(it.key(), it.value());
        AccessHarness::seed(QStringLiteral("tuition_payment_refunds"), id, data);
        return id;
    }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        m_suffix = uniqueSuffix();
        m_school = QStringLiteral("refundreads-a-") + m_suffix;
        m_other = QStringLiteral("refundreads-b-") + m_suffix;
        const int y = QDate::currentDate().year();
        const QDate first(y, 1, 1), last(y, 12, 31);
        m_thisYear << refund("first-minute", m_school, {{"refundedAt", localIso(first, QTime(0, 0, 30))}})
                   << refund("last-minute", m_school, {{"refundedAt", localIso(last, QTime(23, 59, 30))}})
                   << refund("with-offset", m_school, {{"refundedAt", QStringLiteral("%1-01-01T00:10:00.000+03:00").arg(y)}})
                   << refund("created-only", m_school, {{"createdAt", localIso(QDate(y, 6, 1), QTime(9, 0))}})
                   << refund("created-null", m_school, {{"refundedAt", QJsonValue::Null}, {"createdAt", localIso(QDate(y, 3, 1), QTime(9, 0))}});
        refund("last-year", m_school, {{"refundedAt", localIso(first.addDays(-1), QTime(23, 59, 30))}});
        refund("last-year-offset", m_school, {{"refundedAt", QStringLiteral("%1-12-31T23:50:00.000+03:00").arg(y - 1)}});
        refund("years-ago", m_school, {{"refundedAt", localIso(QDate(y - 5, 6, 1), QTime(9, 0))}});
        refund("created-last-year", m_school, {{"createdAt", localIso(QDate(y - 1, 6, 1), QTime(9, 0))}});
        refund("other-school", m_other, {{"refundedAt", localIso(QDate(y, 6, 1), QTime(9, 0))}});
        m_thisYear.sort();
        m_accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{m_school}}, {"fullName", "حسابات"}});
        apptest::signIn(apptest::DbUser{m_accounts.uid, QString(), m_accounts.token});
    }

    void theServerSendsTheYearOnly()
    {
        const Range year = TuitionCorrectionService::yearRange(QDateTime::currentDateTime());
        std::optional<QList<QJsonObject>> rows;
        QObject owner;
        StreamSubscription sub = defaultRefundPeriodSource()({m_school, m_other}, year)
                                     .listen(&owner, [&](const QList<QJsonObject> &r) { rows = r; }, [](const std::exception_ptr &) {});
        QVERIFY(apptest::waitUntil([&] { return rows.has_value(); }, 20000));
        QCOMPARE(idsOf(*rows), m_thisYear);
        // And what the server let through before the client's own test: nothing of the earlier years.
        SeftaDocumentQuery query;
        query.anyIn = {{QStringLiteral("schoolId"), QJsonArray{m_school, m_other}}};
        query.orFilters = RefundRegisterState::serverFilters(year);
        const QList<QJsonObject> sent = apptest::await(SeftaDocumentStore::queryDocuments(QStringLiteral("tuition_payment_refunds"), query));
        for (const QJsonObject &r : sent) {
            const QString id = r.value(QLatin1String("_documentId")).toString();
            QVERIFY2(!id.startsWith(QLatin1String("years-ago")) && !id.startsWith(QLatin1String("created-last-year"))
                         && !id.startsWith(QLatin1String("other-school")),
                     qPrintable(id));
        }
        sub.cancel();
    }

    void theRegisterFollowsTheYearLive()
    {
        RefundRegisterState state({m_school}, true);
        state.setPeriod(TuitionCorrectionService::Period::Year, TuitionCorrectionService::yearRange(QDateTime::currentDateTime()));
        QVERIFY(apptest::waitUntil([&] { return state.status() == RefundRegisterState::Status::Loaded; }, 20000));
        QCOMPARE(idsOf(state.shown().rows), m_thisYear);
        // The newest first: the year's last minute, the first minute's two (the offset one ten minutes later).
        QVERIFY(state.record(0).value(QLatin1String("_documentId")).toString().startsWith(QLatin1String("last-minute")));
        const QString fresh = refund("fresh", m_school, {{"refundedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
        refund("fresh-old", m_school, {{"refundedAt", localIso(QDate(QDate::currentDate().year() - 2, 2, 1), QTime(9, 0))}});
        QVERIFY(apptest::waitUntil([&] { return idsOf(state.shown().rows).contains(fresh); }, 20000));
        apptest::spin(500);
        QCOMPARE(state.rowCount(), int(m_thisYear.size()) + 1);
    }
};

int main(int argc, char **argv)
{
    qputenv("TZ", "Asia/Baghdad");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    TestRefundRegisterReads t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_refund_register_reads.moc"
