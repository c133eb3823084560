/*
 * Turns the payment dialog's texts into a server call, tells the student's app of the result, and
 * finds stored payments by receipt. A payment goes from `partsOf` through `record` to
 * `notifyStudent`, which needs the `Recorded` answer for its recipient and figures. The receipt
 * search reduces typed text with `receiptKey`, matches it with `findReceipts` and tells equal
 * numbers apart by academic year. No state is kept between calls, and every rule here works only
 * on its arguments or on what the server and document store answer.
 */
#include "services/tuition/tuition_payment_service.h"

#include "core/iso_time.h"
#include "services/backend/backend_client.h"
#include "services/push/sefta_push_sender.h"
#include "services/results/exam_results.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/sefta_payment_preferences.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_pdf_service.h"
#include "core/json_values.h"

#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>
#include <functional>

std::optional<TuitionPaymentService::Parts> TuitionPaymentService::partsOf(const QString &method, const QString &single,
                                                                          const QString &cashText, const QString &cardText,
                                                                          double remaining)
{
    Parts parts;
    parts.method = method;
    if (method == QLatin1String("mixed")) {
        // An empty part means 0, while text that does not parse stays none and refuses the whole
        // payment, so a typing error is not taken for an unused part.
        auto part = [](const QString &text) -> std::optional<qint64> {
            if (text.trimmed().isEmpty())
                return 0;
            return SeftaPaymentPreferences::parseAmount(text);
        };
        const std::optional<qint64> cash = part(cashText);
        const std::optional<qint64> card = part(cardText);
        if (!cash || !card)
            return std::nullopt;
        parts.cash = *cash;
        parts.card = *card;
    } else if (method == QLatin1String("cash") || method == QLatin1String("card")) {
        // Only the field of the chosen method is filled; the other keeps its default 0, so
        // `total()` equals the single amount.
        const std::optional<qint64> amount = SeftaPaymentPreferences::parseAmount(single);
        if (!amount)
            return std::nullopt;
        (method == QLatin1String("cash") ? parts.cash : parts.card) = *amount;
    } else {
        return std::nullopt;
    }
    // The limit applies to the sum as well as to each text: the cash part may take only what the
    // card part leaves of `maxAmount`. With cash 100000, card 50000 and 120000 remaining, the
    // total 150000 is refused; with 150000 remaining it passes, since paying exactly the rest is
    // allowed.
    if (parts.total() <= 0 || parts.cash > SeftaPaymentPreferences::maxAmount - parts.card
        || static_cast<double>(parts.total()) > remaining)
        return std::nullopt;
    return parts;
}

QString TuitionPaymentService::paymentDateText(const QDate &day)
{
    // Noon keeps the calendar day when the time is turned into UTC: at UTC+3 it becomes 09:00 on
    // the same day, while local midnight would become 21:00 on the day before.
    return iso::fromDateTime(QDateTime(day, QTime(12, 0), QTimeZone::systemTimeZone()));
}

QCoro::Task<QList<TuitionPaymentService::Accountant>> TuitionPaymentService::accountants(QString schoolId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId.trimmed());
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_payment_accountants_v1"), params);
    QList<Accountant> out;
    // An answer that is not an array reads as an empty one, so the list is then empty; the
    // server's order is kept.
    for (const QJsonValue &v : answer.toArray()) {
        const QJsonObject o = v.toObject();
        out << Accountant{o.value(QLatin1String("id")).toString(), o.value(QLatin1String("name")).toString()};
    }
    co_return out;
}

// The arguments are taken by value because the coroutine can suspend at the call and outlive the
// caller's variables. A field absent from the answer, or of another type, reads as empty text or 0
// instead of raising. `userUid` is trimmed so that a blank one counts as no account in
// `notifyStudent`.
QCoro::Task<TuitionPaymentService::Recorded> TuitionPaymentService::record(QString studentId, Parts parts, QDate day, QString accountantId)
{
    const QJsonObject params{{QStringLiteral("p_student_id"), studentId},
                             {QStringLiteral("p_method"), parts.method},
                             {QStringLiteral("p_cash_amount"), static_cast<double>(parts.cash)},
                             {QStringLiteral("p_card_amount"), static_cast<double>(parts.card)},
                             {QStringLiteral("p_payment_date"), paymentDateText(day)},
                             {QStringLiteral("p_accountant_id"), accountantId.trimmed()}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_record_tuition_payment_v1"), params);
    const QJsonObject o = answer.toObject();
    Recorded r;
    r.paymentId = o.value(QLatin1String("paymentId")).toString();
    r.receiptNumber = o.value(QLatin1String("receiptNumber")).toString();
    r.amount = o.value(QLatin1String("amount")).toDouble();
    r.net = o.value(QLatin1String("net")).toDouble();
    r.paid = o.value(QLatin1String("paid")).toDouble();
    r.remaining = o.value(QLatin1String("remaining")).toDouble();
    r.userUid = o.value(QLatin1String("userUid")).toString().trimmed();
    r.studentName = o.value(QLatin1String("studentName")).toString();
    co_return r;
}

QJsonObject TuitionPaymentService::pushData(const QString &studentId, double amount, double remaining)
{
    return {{QStringLiteral("type"), QStringLiteral("tuitionPayment")},
            {QStringLiteral("eventId"), SeftaPushSender::eventId(QStringLiteral("tuitionPayment"), studentId)},
            {QStringLiteral("senderRole"), QStringLiteral("investor")},
            {QStringLiteral("studentId"), studentId},
            {QStringLiteral("amount"), amount},
            {QStringLiteral("remaining"), remaining}};
}

QString TuitionPaymentService::pushMessage(double amount, double remaining)
{
    return QStringLiteral("تم استلام ") + SeftaTuitionUtils::money(amount) + QStringLiteral(" دينار. المتبقي من القسط: ")
           + SeftaTuitionUtils::money(remaining) + QStringLiteral(" دينار.");
}

QCoro::Task<bool> TuitionPaymentService::notifyStudent(Recorded recorded, QString studentId)
{
    // Without an app account there is nobody to address, so the result is false and nothing is
    // sent.
    if (recorded.userUid.isEmpty())
        co_return false;
    const QStringList recipients{recorded.userUid};
    const QString message = pushMessage(recorded.amount, recorded.remaining);
    const QJsonObject data = pushData(studentId, recorded.amount, recorded.remaining);
    const bool sent = co_await SeftaPushSender::send(recipients, QStringLiteral("تم تسجيل دفعة القسط"), message, data, pushLogPrefix);
    co_return sent;
}

// Typed and stored numbers compare equal whatever their spacing or case: " ab 12 " becomes "AB12".
QString TuitionPaymentService::receiptKey(const QString &text)
{
    QString out;
    for (const QChar c : text.trimmed())
        if (!c.isSpace())
            out += c;
    return out.toUpper();
}

std::optional<QJsonObject> TuitionPaymentService::findReceipt(const QList<QJsonObject> &payments, const QString &key)
{
    const QList<QJsonObject> found = findReceipts(payments, key);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// `key` must already have passed through `receiptKey`, because only the stored side is normalised
// here; a raw "ab12" would match nothing.
QList<QJsonObject> TuitionPaymentService::findReceipts(const QList<QJsonObject> &payments, const QString &key)
{
    QList<QJsonObject> out;
    // Without this check an empty key would match a payment whose id is empty.
    if (key.isEmpty())
        return out;
    for (const QJsonObject &p : payments) {
        const QString id = PaymentRecord::fromJson(p).id();
        if (receiptKey(TuitionPdfService::receiptNumberOf(p, id)) == key || receiptKey(id) == key)
            out << p;
    }
    return out;
}

QString TuitionPaymentService::receiptYearOf(const QJsonObject &payment)
{
    const PaymentRecord p = PaymentRecord::fromJson(payment);
    if (!p.receiptYear().isEmpty())
        return p.receiptYear();
    // The payment's day is tried before its creation time. A value that is invalid or falls in
    // 1970 or earlier counts as no date, and the next one is tried.
    for (const QJsonValue &v : {p.paymentDate(), p.createdAt()}) {
        if (v.isUndefined() || v.isNull())
            continue;
        const QDateTime when = SeftaTuitionUtils::paymentDate(v);
        // The day is taken in local time because the year turns at a month's start: 31 July 22:00
        // UTC is already 1 August at UTC+3 and belongs to the new academic year.
        if (when.isValid() && when.date().year() > 1970)
            return ExamResults::academicYearOf(when.toLocalTime().date());
    }
    return {};
}

// Payments without a known year add one empty entry, which counts towards the size of the list and
// sorts last.
QStringList TuitionPaymentService::receiptYears(const QList<QJsonObject> &payments)
{
    QStringList years;
    for (const QJsonObject &p : payments) {
        const QString year = receiptYearOf(p);
        if (!years.contains(year))
            years << year;
    }
    // Sorting as text gives the order of time because the years have the same width: "2025-2026"
    // comes before "2024-2025".
    std::sort(years.begin(), years.end(), std::greater<QString>());
    return years;
}

std::optional<QJsonObject> TuitionPaymentService::studentOfPayment(const QJsonObject &payment, const QList<QJsonObject> &students)
{
    const QString sid = PaymentRecord::fromJson(payment).studentId().trimmed();
    if (sid.isEmpty())
        return std::nullopt;
    // Both ids are tested on each student before moving to the next, so with several matches the
    // order of the list decides.
    for (const QJsonObject &s : students)
        if (json::text(s.value(QLatin1String("_documentId"))) == sid || json::text(s.value(QLatin1String("studentId"))) == sid)
            return s;
    return std::nullopt;
}

QCoro::Task<QList<QJsonObject>> TuitionPaymentService::schoolPayments(QString schoolId)
{
    // A blank id widens the query to every school, so a caller limited to one school must make
    // sure its id is filled in.
    if (schoolId.trimmed().isEmpty()) {
        const QList<QJsonObject> all = co_await SeftaDocumentStore::all(QStringLiteral("tuition_payments"));
        co_return all;
    }
    QJsonObject filter;
    filter.insert(QStringLiteral("schoolId"), schoolId.trimmed());
    const QList<QJsonObject> rows = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payments"), filter);
    co_return rows;
}
