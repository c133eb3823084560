/*
 * Turns a school's stored payment, refund and hand-over records into the totals of a day or a
 * period. load fetches the three lists in the form rangeOf takes; rangeOf keeps those of the
 * school and days asked for, and figures adds up whatever it is given, so the narrowing has to
 * come first. Instants pass through readTime to become local times, while a hand-over is matched
 * by its day text. Nothing is kept between calls: the records travel as arguments.
 */
#include "services/tuition/day_register_model.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QJsonArray>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace {

const QString kPayments = QStringLiteral("tuition_payments");
const QString kRefunds = QStringLiteral("tuition_payment_refunds");
const QString kClosings = QStringLiteral("ostrel_accountant_daily_closings");

QString textOf(const QJsonObject &o, const char *key) { return json::text(o.value(QLatin1String(key))).trimmed(); }

// Only the JSON boolean true counts; the text "true", the number 1 and a missing field all leave
// the hand-over out of the day.
bool delivered(const QJsonObject &c) { return c.value(QLatin1String("delivered")) == QJsonValue(true); }

// The text is a plain calendar date, so no time zone can shift it. One that is no real date, such
// as 2024-02-30, gives none, and rangeOf then skips the hand-over.
std::optional<QDate> dayKey(const QJsonObject &closing)
{
    const QDate d = QDate::fromString(textOf(closing, "date"), QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

} // namespace

std::optional<QDateTime> SeftaDayRegister::readTime(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound comes before the cast because converting a double outside the range of qint64
        // is undefined; 9.0e15 also stays below 2^53, up to which doubles hold whole numbers
        // exactly.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
            return std::nullopt;
        const qint64 n = static_cast<qint64>(std::trunc(d));
        // The size tells the unit: 1700000000000 is taken as milliseconds and 1700000000 as
        // seconds, both 14 November 2023 in UTC. Numbers up to 1000000000, zero and negatives
        // included, give none.
        if (n > 1000000000000LL)
            return QDateTime::fromMSecsSinceEpoch(n).toLocalTime();
        if (n > 1000000000LL)
            return QDateTime::fromMSecsSinceEpoch(n * 1000).toLocalTime();
        return std::nullopt;
    }
    if (value.isObject()) {
        const QJsonObject m = value.toObject();
        // The plain key wins when both are present, even if its value is unusable. Unlike a bare
        // number, seconds has no lower limit here, so 0 reads as the start of 1970 in UTC.
        const QJsonValue seconds = m.contains(QLatin1String("seconds")) ? m.value(QLatin1String("seconds")) : m.value(QLatin1String("_seconds"));
        if (!seconds.isDouble() || !std::isfinite(seconds.toDouble()) || std::fabs(seconds.toDouble()) > 9.0e12)
            return std::nullopt;
        const QJsonValue nanos = m.contains(QLatin1String("nanoseconds")) ? m.value(QLatin1String("nanoseconds")) : m.value(QLatin1String("_nanoseconds"));
        const qint64 ns = nanos.isDouble() && std::isfinite(nanos.toDouble()) ? static_cast<qint64>(std::trunc(nanos.toDouble())) : 0;
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds.toDouble()) * 1000 + ns / 1000000).toLocalTime();
    }
    if (value.isString()) {
        const std::optional<qint64> micros = iso::parseMicros(value.toString().trimmed());
        if (micros)
            return iso::dateTimeOfMicros(*micros).toLocalTime();
    }
    return std::nullopt;
}

QJsonValue SeftaDayRegister::timeOf(const QJsonObject &record, const QString &key, const QString &fallback)
{
    // Only a missing or null value brings in the fallback. An unreadable value is returned as it
    // is, so localDay then gives none without trying the second key.
    const QJsonValue v = record.value(key);
    return v.isUndefined() || v.isNull() ? record.value(fallback) : v;
}

std::optional<QDate> SeftaDayRegister::localDay(const QJsonObject &record, const QString &key, const QString &fallback)
{
    const std::optional<QDateTime> t = readTime(timeOf(record, key, fallback));
    return t ? std::optional<QDate>(t->date()) : std::nullopt;
}

bool SeftaDayRegister::onDay(const QJsonObject &record, const QString &key, const QString &fallback, const QDate &day)
{
    const std::optional<QDate> d = localDay(record, key, fallback);
    return d && *d == day;
}

bool SeftaDayRegister::inRange(const QJsonObject &record, const QString &key, const QString &fallback, const QDate &first,
                               const QDate &last)
{
    const std::optional<QDate> d = localDay(record, key, fallback);
    return d && *d >= first && *d <= last;
}

double SeftaDayRegister::amount(const QJsonValue &value)
{
    return SeftaTuitionUtils::storedNumber(value);
}

double SeftaDayRegister::cashPart(const QJsonObject &p)
{
    return PaymentRecord::fromJson(p).cashPart();
}

double SeftaDayRegister::cardPart(const QJsonObject &p)
{
    return PaymentRecord::fromJson(p).cardPart();
}

QString SeftaDayRegister::methodPart(const QJsonObject &p)
{
    const PaymentRecord payment = PaymentRecord::fromJson(p);
    // These are the stored split amounts, not cashPart and cardPart, which can take in the whole
    // amount. A payment of 50,000 without a split thus yields only the word for its method.
    const double cash = payment.storedCash();
    const double card = payment.storedCard();
    QString out;
    if (cash > 0)
        out = QStringLiteral("نقداً ") + SeftaTuitionUtils::money(cash);
    if (cash > 0 && card > 0)
        out += QStringLiteral(" + ");
    if (card > 0)
        out += QStringLiteral("بطاقة ") + SeftaTuitionUtils::money(card);
    else if (payment.isCard())
        out += QStringLiteral("بطاقة");
    else if (cash <= 0)
        out += QStringLiteral("نقداً");
    return out;
}

bool SeftaDayRegister::closingOfSchool(const QJsonObject &closing, const QString &schoolId, const QString &schoolName)
{
    const QString school = schoolId.trimmed();
    // A blank school must stop here: a hand-over whose schoolId and accountantId are both blank
    // would otherwise match it in the accountantId comparison.
    if (school.isEmpty())
        return false;
    const QString own = textOf(closing, "schoolId");
    // A schoolId settles the matter either way: a hand-over naming another school is refused even
    // when its schoolName matches. The other fields are tried only when it is blank.
    if (!own.isEmpty())
        return own == school;
    if (textOf(closing, "accountantId") == school)
        return true;
    const QString name = textOf(closing, "schoolName");
    return !name.isEmpty() && name == schoolName.trimmed();
}

double SeftaDayRegister::Figures::open() const
{
    // With 100,000 cash, 50,000 card, 20,000 refunded and 90,000 handed over, 40,000 is open. With
    // 140,000 handed over the sum would be -10,000, and 0 is returned.
    return std::max(0.0, cash + card - refunded - handedOver);
}

SeftaDayRegister::Figures SeftaDayRegister::figures(const QList<QJsonObject> &payments, const QList<QJsonObject> &refunds,
                                                    const QList<QJsonObject> &closings)
{
    Figures f;
    for (const QJsonObject &document : payments) {
        const PaymentRecord p = PaymentRecord::fromJson(document);
        f.cash += p.cashPart();
        f.card += p.cardPart();
    }
    for (const QJsonObject &document : refunds) {
        const RefundRecord r = RefundRecord::fromJson(document);
        f.refunded += r.amount();
        f.benefit += r.heldBenefit();
    }
    // Hand-overs are summed without checking delivered, school or day; those tests are in rangeOf.
    for (const QJsonObject &c : closings)
        f.handedOver += amount(c.value(QLatin1String("deliveredAmount")));
    return f;
}

SeftaDayRegister::Day SeftaDayRegister::dayOf(const QDate &day, const QString &schoolId, const QString &schoolName,
                                              const QList<QJsonObject> &payments, const QList<QJsonObject> &refunds,
                                              const QList<QJsonObject> &closings)
{
    return rangeOf(day, day, schoolId, schoolName, payments, refunds, closings);
}

SeftaDayRegister::Day SeftaDayRegister::rangeOf(const QDate &first, const QDate &last, const QString &schoolId,
                                                const QString &schoolName, const QList<QJsonObject> &payments,
                                                const QList<QJsonObject> &refunds, const QList<QJsonObject> &closings)
{
    Day d;
    const QString school = schoolId.trimmed();
    // Without this exit a blank school would equal the blank schoolId of unassigned payments and
    // refunds and collect them.
    if (school.isEmpty())
        return d;
    // Only the local date is compared, so a payment at 23:59 on the last day is still in. An
    // unreadable time keeps the record out.
    auto within = [&first, &last](const QJsonValue &time) {
        const std::optional<QDateTime> t = readTime(time);
        return t && t->date() >= first && t->date() <= last;
    };
    for (const QJsonObject &document : payments) {
        const PaymentRecord p = PaymentRecord::fromJson(document);
        if (p.schoolId().trimmed() == school && within(p.dayValue()))
            d.payments << document;
    }
    for (const QJsonObject &document : refunds) {
        const RefundRecord r = RefundRecord::fromJson(document);
        if (r.schoolId().trimmed() == school && within(r.timeValue()))
            d.refunds << document;
    }
    for (const QJsonObject &c : closings) {
        // Undelivered hand-overs are dropped here, so they do not reduce the open amount worked
        // out from the result.
        const std::optional<QDate> key = dayKey(c);
        if (key && *key >= first && *key <= last && delivered(c) && closingOfSchool(c, school, schoolName))
            d.closings << c;
    }
    return d;
}

QString SeftaDayRegister::resolveSchool(const QJsonObject &profile, const QString &passedSchoolId, const QList<QJsonObject> &schools)
{
    QString id;
    for (const char *key : {"schoolId", "school_id", "currentSchoolId"}) {
        id = textOf(profile, key);
        if (!id.isEmpty())
            break;
    }
    if (id.isEmpty()) {
        for (const char *key : {"schoolIds", "school_ids"}) {
            const QJsonValue v = profile.value(QLatin1String(key));
            if (!v.isArray())
                continue;
            QStringList ids;
            // Duplicates are dropped so that a list repeating one id still counts as one school:
            // "A" and " A" give A. Two different ids leave the choice open, so the list is passed
            // over and the next key is tried.
            for (const QJsonValue &e : v.toArray()) {
                const QString t = json::text(e).trimmed();
                if (!t.isEmpty() && !ids.contains(t))
                    ids << t;
            }
            if (ids.size() == 1) {
                id = ids.first();
                break;
            }
        }
    }
    if (id.isEmpty())
        id = passedSchoolId.trimmed();
    if (id.isEmpty() && schools.size() == 1)
        id = textOf(schools.first(), "_documentId");
    // Whatever its source, the id must be that of a given school. A profile id that fails this
    // gives an empty result; the passed id and the single school are not tried in its place.
    for (const QJsonObject &s : schools)
        if (textOf(s, "_documentId") == id && !id.isEmpty())
            return id;
    return {};
}

QString SeftaDayRegister::timeZoneName()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    return id.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(id);
}

QCoro::Task<SeftaDayRegister::Records> SeftaDayRegister::load(QString schoolId)
{
    const QJsonObject filter{{QStringLiteral("schoolId"), schoolId.trimmed()}};
    Records r;
    // One after another: a failed read ends the load with its error and leaves no read behind.
    QList<QJsonObject> payments = co_await SeftaDocumentStore::where(kPayments, filter);
    QList<QJsonObject> refunds = co_await SeftaDocumentStore::where(kRefunds, filter);
    QList<QJsonObject> closings = co_await SeftaDocumentStore::where(kClosings, filter);
    r.payments = std::move(payments);
    r.refunds = std::move(refunds);
    r.closings = std::move(closings);
    co_return r;
}

QCoro::Task<QString> SeftaDayRegister::accountantName(QString schoolId)
{
    const std::optional<QJsonObject> schedule = co_await SeftaDocumentStore::get(QStringLiteral("ostrel_payment_schedules"), schoolId.trimmed());
    co_return schedule ? textOf(*schedule, "accountantName") : QString();
}

QCoro::Task<double> SeftaDayRegister::handOver(QString schoolId, QDate day, double confirmedAmount, QString investorKey,
                                               bool confirmedNextDay)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId.trimmed()},
                             {QStringLiteral("p_day"), day.toString(QStringLiteral("yyyy-MM-dd"))},
                             {QStringLiteral("p_time_zone"), timeZoneName()},
                             {QStringLiteral("p_amount"), confirmedAmount},
                             {QStringLiteral("p_investor_key"), investorKey.trimmed()},
                             {QStringLiteral("p_confirmed_next_day"), confirmedNextDay}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_hand_over_day_v1"), params);
    // The result is the amount in the server's answer, not confirmedAmount. An answer that is no
    // object, or has no numeric deliveredAmount, gives 0.
    co_return answer.toObject().value(QLatin1String("deliveredAmount")).toDouble();
}
