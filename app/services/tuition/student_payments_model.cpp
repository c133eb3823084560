/*
 * Builds what a student's payment view shows: the timeline of payments and deletions with their
 * refund marks, the reminder still standing, and the due dates. The load functions are coroutines
 * that fetch records from the document store or the backend and hand them to plain functions,
 * which decide from their arguments alone and can be called without any fetching. Dates go through
 * readDate, so a missing one becomes the 1970 date and sorts as the oldest.
 */
#include "services/tuition/student_payments_model.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// The order of the keys is their priority. A null is passed over like a missing key, but an empty
// text counts as present and stops the search.
QJsonValue present(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return v;
    }
    return QJsonValue();
}

} // namespace

// A blank id does not end the search, so a profile with an empty studentId still falls back to
// linkedStudentId and then id.
QString SeftaStudentPayments::studentIdOf(const QJsonObject &profile)
{
    for (const char *key : {"studentId", "linkedStudentId", "id"}) {
        const QString t = json::text(profile.value(QLatin1String(key))).trimmed();
        if (!t.isEmpty())
            return t;
    }
    return {};
}

QDateTime SeftaStudentPayments::readDate(const QJsonValue &value)
{
    return SeftaTuitionUtils::paymentDate(value).toLocalTime();
}

QString SeftaStudentPayments::dateText(const QDateTime &date)
{
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

QDateTime SeftaStudentPayments::paymentDate(const QJsonObject &entry)
{
    return readDate(present(entry, {"originalPaymentDate", "paymentDate", "createdAt"}));
}

QString SeftaStudentPayments::money(const QJsonValue &value)
{
    const double v = SeftaTuitionUtils::storedNumber(value);
    return v < 0 ? QStringLiteral("-") + SeftaTuitionUtils::money(-v) : SeftaTuitionUtils::money(v);
}

QList<SeftaStudentPayments::Entry> SeftaStudentPayments::timeline(const QList<QJsonObject> &payments, const QList<QJsonObject> &deletions,
                                                                  const QList<QJsonObject> &refunds)
{
    // Refunds add up per payment: 20000 and 30000 against one payment id make 50000. Those without
    // a payment id or with an amount of 0 or less are left out.
    QHash<QString, double> refundedBy;
    // Refund amounts by the stored-number rule, as the payments': a refund holding its amount as a text counts.
    for (const QJsonObject &document : refunds) {
        const RefundRecord r = RefundRecord::fromJson(document);
        if (!r.paymentId().isEmpty() && r.amount() > 0)
            refundedBy[r.paymentId()] += r.amount();
    }
    QList<Entry> out;
    for (const QJsonObject &p : payments)
        out << Entry{p, false, refundedBy.value(PaymentRecord::fromJson(p).id(), 0)};
    for (const QJsonObject &d : deletions)
        out << Entry{d, true, 0};
    // Newest payment date first, then newest createdAt. Entries equal in both keep the order they
    // were added in, payments before deletions.
    std::stable_sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        const qint64 da = paymentDate(a.record).toMSecsSinceEpoch(), db = paymentDate(b.record).toMSecsSinceEpoch();
        if (da != db)
            return da > db;
        return readDate(a.record.value(QLatin1String("createdAt"))).toMSecsSinceEpoch()
               > readDate(b.record.value(QLatin1String("createdAt"))).toMSecsSinceEpoch();
    });
    return out;
}

std::optional<QJsonObject> SeftaStudentPayments::standingReminder(const QList<QJsonObject> &reminders, const QList<QJsonObject> &payments)
{
    if (reminders.isEmpty())
        return std::nullopt;
    auto created = [](const QJsonObject &r) { return readDate(present(r, {"createdAt", "_createdAt"})).toMSecsSinceEpoch(); };
    // Points into the caller's list, which stays unchanged here; the record is copied on return.
    // The strict comparison keeps the first of several equally new reminders.
    const QJsonObject *newest = &reminders.first();
    for (const QJsonObject &r : reminders)
        if (created(r) > created(*newest))
            newest = &r;
    const qint64 at = created(*newest);
    // One payment later than the reminder cancels it; one at the same millisecond does not. Here
    // createdAt comes before paymentDate, so a payment recorded after the reminder counts even
    // when its paymentDate lies earlier.
    for (const QJsonObject &p : payments)
        if (readDate(present(p, {"createdAt", "paymentDate"})).toMSecsSinceEpoch() > at)
            return std::nullopt;
    return *newest;
}

QString SeftaStudentPayments::reminderText(const QJsonObject &reminder)
{
    QString out = QStringLiteral("مطلوب تسديد دفعة جديدة");
    const QDateTime due = readDate(reminder.value(QLatin1String("dueDate")));
    // A date that known() rejects is left out, and the sentence closes without a deadline.
    if (known(due))
        out += QStringLiteral(" قبل ") + dateText(due);
    return out + QStringLiteral(".");
}

QList<QDateTime> SeftaStudentPayments::dueDates(const QJsonArray &stored)
{
    QList<QDateTime> out;
    for (const QJsonValue &v : stored) {
        const QDateTime d = readDate(v);
        if (known(d))
            out << d;
    }
    // Earliest first, the reverse of the timeline.
    std::stable_sort(out.begin(), out.end());
    return out;
}

// The id is taken by value so that the coroutine owns its copy while suspended; a reference could
// outlive the caller's string. The other loaders do the same.
QCoro::Task<QJsonObject> SeftaStudentPayments::loadStudent(QString studentId)
{
    const QString collection = QStringLiteral("students");
    const std::optional<QJsonObject> row = co_await SeftaDocumentStore::get(collection, studentId);
    // A student that is not found comes back as an empty object, so callers test for emptiness.
    co_return row.value_or(QJsonObject());
}

QCoro::Task<QList<SeftaStudentPayments::Entry>> SeftaStudentPayments::loadTimeline(QString studentId)
{
    const QJsonObject filter{{QStringLiteral("studentId"), studentId}};
    QList<QJsonObject> payments = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payments"), filter);
    QList<QJsonObject> deletions = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payment_deletions"), filter);
    QList<QJsonObject> refunds = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payment_refunds"), filter);
    co_return timeline(payments, deletions, refunds);
}

QString SeftaStudentPayments::refundMark(const Entry &entry)
{
    // Deleted entries carry a refunded sum of 0 from timeline and get no mark.
    if (entry.deleted || entry.refunded <= 0)
        return {};
    // Amounts by the stored-number rule: an older payment holding its amount as a text is not taken for 0 (which
    // made any refund of it read as the whole payment).
    const double amount = PaymentRecord::fromJson(entry.record).amount();
    // The small tolerance absorbs floating-point error in summed refunds. For a payment of 100000,
    // refunds of 60000 and 40000 give the full mark, while 40000 alone gives the partial one with
    // "40,000".
    if (entry.refunded >= amount - 0.0001)
        return QStringLiteral("مسترجعة");
    return QStringLiteral("مسترجع منها ") + money(QJsonValue(entry.refunded)) + QStringLiteral(" دينار");
}

QCoro::Task<std::optional<QJsonObject>> SeftaStudentPayments::loadReminder(QString studentId)
{
    const QJsonObject filter{{QStringLiteral("studentId"), studentId}, {QStringLiteral("type"), QStringLiteral("seftaPaymentReminder")}};
    QList<QJsonObject> reminders = co_await SeftaDocumentStore::where(QStringLiteral("notifications"), filter);
    // Without a reminder the payments are not fetched at all.
    if (reminders.isEmpty())
        co_return std::nullopt;
    const QJsonObject byStudent{{QStringLiteral("studentId"), studentId}};
    QList<QJsonObject> payments = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payments"), byStudent);
    co_return standingReminder(reminders, payments);
}

QCoro::Task<QList<QDateTime>> SeftaStudentPayments::loadDueDates()
{
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_student_due_dates_v1"));
    // An answer that is not an array converts to an empty one and so gives no due dates.
    co_return dueDates(answer.toArray());
}
