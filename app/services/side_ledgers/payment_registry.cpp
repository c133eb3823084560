/*
 * Computes one person's payment ledger from lists the caller has already loaded, and sends changes
 * to the server. For display, hiddenIds collects the ids of deleted entries, ledgerOf leaves those
 * out and adds up the rest, and netLine puts the difference into words. Writes are remote
 * procedure calls; adding or deleting an entry also hands the notices in the answer to
 * sendNotices. Text conversion, money format and typed amounts come from TeacherSalaryLedger, so
 * both ledgers follow the same rules.
 */
#include "services/side_ledgers/payment_registry.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "services/backend/backend_client.h"
#include "services/push/sefta_push_sender.h"
#include "services/side_ledgers/teacher_salary_ledger.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

bool isDecimal(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return decimal.match(text).hasMatch();
}

} // namespace

QString PaymentRegistry::text(const QJsonValue &value)
{
    return TeacherSalaryLedger::text(value);
}

double PaymentRegistry::amount(const QJsonValue &value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? value.toDouble() : 0;
    const QString t = text(value).trimmed();
    return isDecimal(t) ? t.toDouble() : 0;
}

QDateTime PaymentRegistry::date(const QJsonValue &value)
{
    if (const std::optional<QDateTime> at = iso::dateTimeOfValue(value))
        return at->toLocalTime();
    return Clock::currentDateTimeUtc().toLocalTime();
}

QString PaymentRegistry::money(double x)
{
    return TeacherSalaryLedger::money(QJsonValue(std::isfinite(x) ? x : 0));
}

QString PaymentRegistry::nameOf(const QJsonObject &person)
{
    const QJsonValue name = person.value(QLatin1String("name"));
    // Only a missing or null name gets the placeholder; an empty text stays empty.
    return name.isUndefined() || name.isNull() ? QStringLiteral("شخص") : text(name);
}

PaymentRegistry::People PaymentRegistry::splitPeople(const QList<QJsonObject> &people)
{
    People out;
    // isArchived asks for the stored boolean false, so a person without isActive counts as
    // current.
    for (const QJsonObject &p : people)
        (isArchived(p) ? out.archived : out.current) << p;
    // Names compare by character code, not by the rules of a language, and people with the same
    // name keep the order they came in.
    auto byName = [](const QJsonObject &a, const QJsonObject &b) {
        return text(a.value(QLatin1String("name"))) < text(b.value(QLatin1String("name")));
    };
    std::stable_sort(out.current.begin(), out.current.end(), byName);
    std::stable_sort(out.archived.begin(), out.archived.end(), byName);
    return out;
}

QSet<QString> PaymentRegistry::hiddenIds(const QList<QJsonObject> &deletions, const QString &personId)
{
    QSet<QString> out;
    for (const QJsonObject &d : deletions) {
        if (text(d.value(QLatin1String("personId"))) != personId)
            continue;
        // A record without deletedEntryId falls back on its own document id, which is the id of
        // the deleted entry: a record stored under "e7" hides entry "e7".
        const QJsonValue deleted = d.value(QLatin1String("deletedEntryId"));
        const QString id = deleted.isUndefined() || deleted.isNull() ? d.value(QLatin1String("_documentId")).toString() : text(deleted);
        // An empty id in the set would hide each entry that has no _documentId, because ledgerOf
        // looks such an entry up as an empty string.
        if (!id.isEmpty())
            out.insert(id);
    }
    return out;
}

PaymentRegistry::Ledger PaymentRegistry::ledgerOf(const QList<QJsonObject> &entries, const QSet<QString> &hidden, const QString &personId)
{
    Ledger out;
    for (const QJsonObject &e : entries) {
        if (text(e.value(QLatin1String("personId"))) != personId || hidden.contains(e.value(QLatin1String("_documentId")).toString()))
            continue;
        // Whatever is not "received" is added to the expense side, including an entry with a
        // missing or unknown type. An entry whose amount cannot be read is still listed but adds
        // 0. Received 500 and expense 200 leave a net of 300.
        out.entries << e;
        (isReceived(e) ? out.received : out.expense) += amount(e.value(QLatin1String("amount")));
    }
    // Entries with the same date keep the order the caller passed them in. Ties are common,
    // because addEntry stores noon of the chosen day for each entry.
    std::stable_sort(out.entries.begin(), out.entries.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return date(a.value(QLatin1String("paymentDate"))) > date(b.value(QLatin1String("paymentDate")));
    });
    return out;
}

QPair<QString, int> PaymentRegistry::netLine(const Ledger &ledger)
{
    const double net = ledger.net();
    // The text subtracts the other way round so that the amount carries no minus sign: received
    // 200 and expense 500 show 300, with -1 as the sign. The sign follows the exact net, so a net
    // of 0.4 still gives 1 although the rounded text shows 0.
    if (net < 0)
        return {QStringLiteral("الصادر أكثر من الوارد بـ ") + money(ledger.expense - ledger.received) + QStringLiteral(" د.ع"), -1};
    if (net > 0)
        return {QStringLiteral("صافي الوارد ") + money(net) + QStringLiteral(" د.ع"), 1};
    return {QStringLiteral("الوارد والصادر متساويان"), 0};
}

std::optional<double> PaymentRegistry::parseTypedAmount(const QString &typed)
{
    return TeacherSalaryLedger::parseTypedAmount(typed);
}

QString PaymentRegistry::paymentDateOf(QDate day)
{
    // Noon leaves room on both sides, so the stored instant still falls on the chosen day when
    // read in a zone a few hours away. In a zone three hours ahead of UTC it is stored as 09:00 of
    // the same day.
    return iso::fromDateTime(QDateTime(day, QTime(12, 0), Qt::LocalTime));
}

// The coroutines here take their arguments by value, because a reference could outlive the
// caller's string while the call is suspended.
QCoro::Task<QString> PaymentRegistry::addPerson(QString investorKey, QString name)
{
    const QJsonObject params{{QStringLiteral("p_investor_key"), investorKey}, {QStringLiteral("p_name"), name}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_payment_person_add_v1"), params);
    co_return answer.toString();
}

QCoro::Task<bool> PaymentRegistry::setActive(QString investorKey, QString personId, bool active)
{
    const QJsonObject params{{QStringLiteral("p_investor_key"), investorKey},
                             {QStringLiteral("p_person_id"), personId},
                             {QStringLiteral("p_active"), active}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_payment_person_set_active_v1"), params);
    // An answer that is not a boolean reads as false, the same value as for an archived person.
    co_return answer.toBool();
}

QCoro::Task<QString> PaymentRegistry::addEntry(QString investorKey, QString personId, QString type, double amountValue,
                                               QString note, QDate day)
{
    const QJsonObject params{{QStringLiteral("p_investor_key"), investorKey},
                             {QStringLiteral("p_person_id"), personId},
                             {QStringLiteral("p_type"), type},
                             {QStringLiteral("p_amount"), amountValue},
                             {QStringLiteral("p_note"), note},
                             {QStringLiteral("p_payment_date"), paymentDateOf(day)}};
    const QJsonValue answerValue = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_payment_entry_add_v1"), params);
    const QJsonObject answer = answerValue.toObject();
    // The server has answered the write by now, so the pushes only delay the return of the id.
    co_await sendNotices(answer, investorKey, personId);
    co_return answer.value(QLatin1String("entryId")).toString();
}

QCoro::Task<> PaymentRegistry::deleteEntry(QString investorKey, QString entryId)
{
    const QJsonObject params{{QStringLiteral("p_investor_key"), investorKey}, {QStringLiteral("p_entry_id"), entryId}};
    const QJsonValue answerValue = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_payment_entry_delete_v1"), params);
    const QJsonObject answer = answerValue.toObject();
    // The caller names only the entry, so the person for the push data comes from the server's
    // answer.
    co_await sendNotices(answer, investorKey, answer.value(QLatin1String("personId")).toString());
}

QCoro::Task<> PaymentRegistry::sendNotices(QJsonObject answer, QString investorKey, QString personId)
{
    // One push per monitor, one after the other; a failed push is logged and the next monitor follows.
    const QJsonArray notices = answer.value(QLatin1String("notices")).toArray();
    // A missing notices value becomes an empty array, and then nothing is sent.
    for (const QJsonValue &v : notices) {
        const QJsonObject n = v.toObject();
        const QJsonObject data{{QStringLiteral("type"), QStringLiteral("investorPaymentRegistry")},
                               {QStringLiteral("eventId"), n.value(QLatin1String("eventId")).toString()},
                               {QStringLiteral("investorKey"), investorKey},
                               {QStringLiteral("personId"), personId}};
        const QStringList recipients{n.value(QLatin1String("userUid")).toString()};
        const QString title = n.value(QLatin1String("title")).toString();
        const QString message = n.value(QLatin1String("message")).toString();
        // The result does not reach the caller of addEntry or deleteEntry: the write stands
        // whether or not a monitor got the push.
        const bool pushed = co_await SeftaPushSender::send(recipients, title, message, data, pushErrorPrefix);
        Q_UNUSED(pushed)
    }
}
