#include "services/tuition/daily_summary_model.h"

#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/day_register_model.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &o, const char *key) { return json::text(o.value(QLatin1String(key))).trimmed(); }

double sum(const QList<QJsonObject> &rows, const char *key)
{
    double total = 0;
    for (const QJsonObject &r : rows)
        total += SeftaDayRegister::amount(r.value(QLatin1String(key)));
    return total;
}

// Newest first by key (else fallback); no time counts as 1 January 1970.
void newestFirst(QList<QJsonObject> &rows, const QString &key, const QString &fallback)
{
    auto time = [&](const QJsonObject &r) {
        const std::optional<QDateTime> t = SeftaDayRegister::readTime(SeftaDayRegister::timeOf(r, key, fallback));
        return t ? t->toMSecsSinceEpoch() : QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) { return time(a) > time(b); });
}

bool takenInByAccounts(const QJsonObject &s)
{
    return textOf(s, "createdFrom") == QLatin1String("accounts") || textOf(s, "createdByRole") == QLatin1String("investor");
}

} // namespace

double SeftaDailySummary::Data::paymentTotal() const
{
    double total = 0;
    for (const QJsonObject &p : payments)
        total += PaymentRecord::fromJson(p).amount();
    return total;
}

double SeftaDailySummary::Data::deletedTotal() const { return sum(deletions, "amount"); }

double SeftaDailySummary::Data::refundTotal() const
{
    double total = 0;
    for (const QJsonObject &r : refunds)
        total += RefundRecord::fromJson(r).amount();
    return total;
}

double SeftaDailySummary::Data::deliveredTotal() const { return sum(closings, "deliveredAmount"); }

double SeftaDailySummary::Data::deletedEarlierTotal() const
{
    double total = 0;
    for (const QJsonObject &d : deletions) {
        const std::optional<QDate> paid = deletedPaymentDay(d);
        if (!paid || *paid < day)
            total += SeftaDayRegister::amount(d.value(QLatin1String("amount")));
    }
    return total;
}

double SeftaDailySummary::Data::benefitTotal() const
{
    double total = 0;
    for (const QJsonObject &r : refunds)
        total += SeftaDailySummary::benefit(r);
    return total;
}

double SeftaDailySummary::Data::netTotal() const
{
    return paymentTotal() - deletedEarlierTotal() - refundTotal();
}

bool SeftaDailySummary::Data::isEmpty() const
{
    return newStudents.isEmpty() && payments.isEmpty() && deletions.isEmpty() && refunds.isEmpty() && closings.isEmpty();
}

double SeftaDailySummary::benefit(const QJsonObject &refund)
{
    return RefundRecord::fromJson(refund).originalBenefit();
}

std::optional<QDate> SeftaDailySummary::deletedPaymentDay(const QJsonObject &deletion)
{
    for (const char *key : {"paymentCreatedAt", "originalCreatedAt", "originalPaymentDate"}) {
        const QJsonValue v = deletion.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        const std::optional<QDateTime> t = SeftaDayRegister::readTime(v);
        return t ? std::optional<QDate>(t->date()) : std::nullopt;
    }
    return std::nullopt;
}

bool SeftaDailySummary::schoolAllowed(const QJsonObject &record, const QStringList &schoolIds, const QString &chosen)
{
    const QString school = textOf(record, "schoolId");
    if (school.isEmpty() || !schoolIds.contains(school))
        return false;
    return chosen == allSchools || school == chosen;
}

SeftaDailySummary::Data SeftaDailySummary::select(const Sources &s, const QDate &day, const QStringList &schoolIds, const QString &chosen)
{
    Data d;
    d.day = day;
    const QString createdAt = QStringLiteral("createdAt");
    auto keep = [&](const QList<QJsonObject> &rows, const QString &key, const QString &fallback, QList<QJsonObject> &out) {
        for (const QJsonObject &r : rows)
            if (schoolAllowed(r, schoolIds, chosen) && SeftaDayRegister::onDay(r, key, fallback, day))
                out << r;
        newestFirst(out, key, fallback);
    };
    QList<QJsonObject> taken;
    for (const QJsonObject &st : s.students)
        if (takenInByAccounts(st))
            taken << st;
    keep(taken, createdAt, createdAt, d.newStudents);
    keep(s.payments, createdAt, QStringLiteral("paymentDate"), d.payments);
    keep(s.deletions, QStringLiteral("deletedAt"), createdAt, d.deletions);
    keep(s.refunds, QStringLiteral("refundedAt"), createdAt, d.refunds);
    // Hand-overs: by when they were recorded, else by the day they hand over.
    for (const QJsonObject &c : s.closings) {
        if (!schoolAllowed(c, schoolIds, chosen))
            continue;
        const std::optional<QDateTime> at = SeftaDayRegister::readTime(c.value(QLatin1String("deliveredAt")));
        const QDate key = QDate::fromString(textOf(c, "date"), QStringLiteral("yyyy-MM-dd"));
        if ((at && at->date() == day) || (key.isValid() && key == day))
            d.closings << c;
    }
    const QString deliveredAt = QStringLiteral("deliveredAt");
    newestFirst(d.closings, deliveredAt, deliveredAt);
    return d;
}

QCoro::Task<SeftaDailySummary::Data> SeftaDailySummary::load(QStringList schoolIds, QString chosen, QDate day)
{
    QJsonArray ids;
    for (const QString &id : schoolIds)
        if (!id.trimmed().isEmpty() && (chosen == allSchools || id == chosen))
            ids.append(id.trimmed());
    Sources s;
    if (!ids.isEmpty()) {
        SeftaDocumentQuery q;
        q.anyIn = {qMakePair(QStringLiteral("schoolId"), ids)};
        // One after another: a failed read ends the load with its error.
        // Only the students the accounts department took in: the two marks it leaves, each asked for on the server.
        SeftaDocumentQuery fromAccounts = q;
        fromAccounts.equals = QJsonObject{{QStringLiteral("createdFrom"), QStringLiteral("accounts")}};
        SeftaDocumentQuery byInvestor = q;
        byInvestor.equals = QJsonObject{{QStringLiteral("createdByRole"), QStringLiteral("investor")}};
        QList<QJsonObject> students = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("students"), fromAccounts);
        const QList<QJsonObject> others = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("students"), byInvestor);
        QSet<QString> seen;
        for (const QJsonObject &st : std::as_const(students))
            seen.insert(json::text(st.value(QLatin1String("_documentId"))));
        for (const QJsonObject &st : others)
            if (!seen.contains(json::text(st.value(QLatin1String("_documentId")))))
                students << st;
        QList<QJsonObject> payments = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("tuition_payments"), q);
        QList<QJsonObject> deletions = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("tuition_payment_deletions"), q);
        QList<QJsonObject> refunds = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("tuition_payment_refunds"), q);
        QList<QJsonObject> closings = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("ostrel_accountant_daily_closings"), q);
        s.students = std::move(students);
        s.payments = std::move(payments);
        s.deletions = std::move(deletions);
        s.refunds = std::move(refunds);
        s.closings = std::move(closings);
    }
    co_return select(s, day, schoolIds, chosen);
}

QString SeftaDailySummary::timeText(const QJsonValue &value)
{
    const std::optional<QDateTime> t = SeftaDayRegister::readTime(value);
    return t ? t->toString(QStringLiteral("HH:mm")) : QStringLiteral("-");
}
