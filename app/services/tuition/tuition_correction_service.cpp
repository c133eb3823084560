#include "services/tuition/tuition_correction_service.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_account_service.h"
#include "services/tuition/tuition_payment_service.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// A stored time that does not read gives 1970 (no time); such times never sort a record by themselves.
bool hasYear(const QDateTime &t)
{
    return t.isValid() && t.date().year() > 1970;
}

} // namespace

TuitionCorrectionService::Right TuitionCorrectionService::paymentRight(const std::optional<QJsonObject> &profile)
{
    if (!profile)
        return Right::Refused;
    if (TuitionAccountService::isFounder(*profile))
        return Right::RefusedSilently;
    const QString role = json::text(profile->value(QLatin1String("role")));
    if (role == QLatin1String("superAdmin") || role == QLatin1String("investor") || role == QLatin1String("manager"))
        return Right::Allowed;
    return Right::Refused;
}

std::optional<qint64> TuitionCorrectionService::parseWholeAmount(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    cleaned = cleaned.trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,16}$"));
    if (!digits.match(cleaned).hasMatch())
        return std::nullopt;
    const qint64 v = cleaned.toLongLong();
    if (v <= 0 || v > 9007199254740991LL)
        return std::nullopt;
    return v;
}

std::optional<TuitionCorrectionService::EditInput> TuitionCorrectionService::editInput(const QString &method, const QString &amountText,
                                                                                       const QString &cashText, const QString &cardText,
                                                                                       QString *problem)
{
    auto fail = [problem](const QString &why) -> std::optional<EditInput> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const std::optional<qint64> amount = parseWholeAmount(amountText);
    if (!amount)
        return fail(invalidAmountMessage);
    EditInput in;
    in.method = method;
    in.amount = *amount;
    if (method == QLatin1String("cash")) {
        in.cash = *amount;
    } else if (method == QLatin1String("card")) {
        in.card = *amount;
    } else if (method == QLatin1String("mixed")) {
        auto part = [](const QString &t) -> std::optional<qint64> {
            QString c = t;
            c.remove(QLatin1Char(','));
            if (c.trimmed().isEmpty())
                return 0;
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,16}$"));
            if (!digits.match(c.trimmed()).hasMatch())
                return std::nullopt;
            return c.trimmed().toLongLong();
        };
        const std::optional<qint64> cash = part(cashText), card = part(cardText);
        if (!cash || !card)
            return fail(invalidAmountMessage);
        if (*cash + *card != *amount)
            return fail(QStringLiteral("مجموع المبلغ نقداً والمبلغ بالبطاقة يجب أن يساوي مبلغ التسديد"));
        in.cash = *cash;
        in.card = *card;
    } else {
        return fail(QStringLiteral("اختر نوع التسديد"));
    }
    return in;
}

QString TuitionCorrectionService::storedMethod(const QJsonObject &payment)
{
    const QString m = PaymentRecord::fromJson(payment).method();
    return m == QLatin1String("card") || m == QLatin1String("mixed") ? m : QStringLiteral("cash");
}

QCoro::Task<TuitionCorrectionService::Figures> TuitionCorrectionService::edit(QString paymentId, EditInput input, QDate day)
{
    const QJsonObject params{{QStringLiteral("p_payment_id"), paymentId},
                             {QStringLiteral("p_method"), input.method},
                             {QStringLiteral("p_cash_amount"), static_cast<double>(input.cash)},
                             {QStringLiteral("p_card_amount"), static_cast<double>(input.card)},
                             {QStringLiteral("p_payment_date"), TuitionPaymentService::paymentDateText(day)}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_edit_tuition_payment_v1"), params);
    const QJsonObject o = answer.toObject();
    co_return Figures{o.value(QLatin1String("paid")).toDouble(), o.value(QLatin1String("remaining")).toDouble()};
}

QCoro::Task<TuitionCorrectionService::Deleted> TuitionCorrectionService::remove(QString paymentId)
{
    const QJsonObject params{{QStringLiteral("p_payment_id"), paymentId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_delete_tuition_payment_v1"), params);
    const QJsonObject o = answer.toObject();
    co_return Deleted{o.value(QLatin1String("deletionId")).toString(), o.value(QLatin1String("notified")).toInt()};
}

QCoro::Task<TuitionCorrectionService::Refunded> TuitionCorrectionService::refund(QString paymentId, qint64 amount, QString reason)
{
    const QJsonObject params{{QStringLiteral("p_payment_id"), paymentId},
                             {QStringLiteral("p_amount"), static_cast<double>(amount)},
                             {QStringLiteral("p_reason"), reason.trimmed()}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_refund_tuition_payment_v1"), params);
    const QJsonObject o = answer.toObject();
    co_return Refunded{o.value(QLatin1String("refundId")).toString(), o.value(QLatin1String("amount")).toDouble(),
                       o.value(QLatin1String("benefit")).toDouble(), o.value(QLatin1String("notified")).toInt()};
}

QCoro::Task<bool> TuitionCorrectionService::clearBenefit(QString refundId)
{
    const QJsonObject params{{QStringLiteral("p_refund_id"), refundId.trimmed()}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_clear_refund_benefit_v1"), params);
    co_return answer.toObject().value(QLatin1String("cleared")).toBool();
}

QCoro::Task<> TuitionCorrectionService::deletePendingStudent(QString studentId)
{
    const QJsonObject params{{QStringLiteral("p_student_id"), studentId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_tuition_delete_pending_student_v1"), params);
    Q_UNUSED(answer);
}

QCoro::Task<bool> TuitionCorrectionService::restoreStudent(QString studentId)
{
    const QJsonObject params{{QStringLiteral("p_student_id"), studentId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_tuition_restore_student_v1"), params);
    co_return answer.toObject().value(QLatin1String("restored")).toBool();
}

TuitionCorrectionService::RefundState TuitionCorrectionService::refundState(double amount, double refunded)
{
    if (!(refunded > 0))
        return RefundState::None;
    return refunded >= amount - 0.01 ? RefundState::Full : RefundState::Partial;
}

QList<TuitionCorrectionService::HistoryEntry> TuitionCorrectionService::mergeHistory(const QString &studentId,
                                                                                      const QList<QJsonObject> &payments,
                                                                                      const QList<QJsonObject> &deletions,
                                                                                      const QList<QJsonObject> &refunds)
{
    QList<QJsonObject> ownDeletions;
    QSet<QString> deleted;
    for (const QJsonObject &d : deletions) {
        if (text(d, "studentId") != studentId)
            continue;
        ownDeletions << d;
        const QString pid = text(d, "paymentId").trimmed();
        if (!pid.isEmpty())
            deleted.insert(pid);
    }
    QHash<QString, double> refunded;
    QHash<QString, QDateTime> latest;
    for (const QJsonObject &document : refunds) {
        const RefundRecord r = RefundRecord::fromJson(document);
        const QString pid = r.paymentId();
        if (pid.isEmpty() || deleted.contains(pid))
            continue;
        refunded[pid] += r.amount();
        const QDateTime t = refundTime(document);
        if (t.isValid() && (!latest.contains(pid) || t > latest.value(pid)))
            latest.insert(pid, t);
    }
    QList<HistoryEntry> out;
    for (const QJsonObject &document : payments) {
        const PaymentRecord p = PaymentRecord::fromJson(document);
        const QString id = p.id();
        if (p.studentId() != studentId || deleted.contains(id))
            continue;
        HistoryEntry e;
        e.record = document;
        e.refunded = refunded.value(id);
        const QDateTime last = latest.value(id);
        e.sortDate = e.refunded > 0 && hasYear(last) ? last : SeftaTuitionUtils::paymentDate(p.dayValue());
        out << e;
    }
    for (const QJsonObject &d : ownDeletions) {
        HistoryEntry e;
        e.deleted = true;
        e.record = d;
        const QDateTime at = SeftaTuitionUtils::paymentDate(d.value(QLatin1String("deletedAt")));
        QJsonValue original = d.value(QLatin1String("originalPaymentDate"));
        if (original.isUndefined() || original.isNull())
            original = d.contains(QLatin1String("paymentDate")) ? d.value(QLatin1String("paymentDate")) : d.value(QLatin1String("createdAt"));
        e.sortDate = hasYear(at) ? at : SeftaTuitionUtils::paymentDate(original);
        out << e;
    }
    std::stable_sort(out.begin(), out.end(), [](const HistoryEntry &a, const HistoryEntry &b) { return a.sortDate > b.sortDate; });
    return out;
}

QString TuitionCorrectionService::historyMoney(double value)
{
    return SeftaTuitionUtils::money(value) + QStringLiteral(" دينار");
}

TuitionCorrectionService::PendingMoney TuitionCorrectionService::pendingMoney(const QList<QJsonObject> &payments,
                                                                              const QList<QJsonObject> &refunds)
{
    // Counted in whole dinars, the smallest unit the accounts keep and print: each stored amount is taken as the
    // dinars it shows, so sums of stored fractions (0.1 + 0.2 …) leave no phantom remainder of 0.01 that would refuse
    // a delete with "قدره 0 د.ع".
    auto units = [](double amount) { return std::isfinite(amount) ? qint64(std::llround(amount)) : qint64(0); };
    PendingMoney m;
    qint64 paid = 0;
    for (const QJsonObject &p : payments)
        paid += units(PaymentRecord::fromJson(p).amount());
    qint64 settled = 0;
    for (const QJsonObject &document : refunds) {
        const RefundRecord r = RefundRecord::fromJson(document);
        settled += units(r.amount()) + units(r.heldBenefit());
    }
    m.paid = double(paid);
    m.unsettled = double(std::max<qint64>(0, paid - settled));
    m.refunds = static_cast<int>(refunds.size());
    return m;
}

bool TuitionCorrectionService::isDeletablePending(const QJsonObject &student)
{
    const QString status = text(student, "registrationStatus").trimmed();
    const bool pending = status == QLatin1String("pending_manager") || status == QLatin1String("returned_to_accounts")
                         || student.value(QLatin1String("pendingManagerAssignment")) == QJsonValue(true);
    return pending && status != QLatin1String("active") && text(student, "managerApprovalStatus").trimmed() != QLatin1String("approved")
           && text(student, "sectionId").trimmed().isEmpty();
}

QString TuitionCorrectionService::unsettledMessage(const QString &name, double unsettled)
{
    return QStringLiteral("لا يمكن حذف ") + name + QStringLiteral(" لأن لديه مبلغاً مدفوعاً فعلياً قدره ") + SeftaTuitionUtils::money(unsettled)
           + QStringLiteral(" د.ع. يجب تسوية المبلغ أولاً باسترجاعه أو تسجيل المستفاد من الاسترجاع.");
}

QString TuitionCorrectionService::pendingConfirmText(const QString &name, bool hasRefunds)
{
    if (hasRefunds)
        return QStringLiteral("سيتم حذف \"") + name
               + QStringLiteral("\" من الطلبات المعلّقة. لا يوجد عليه مبلغ مدفوع غير مسوّى؛ المبالغ السابقة مصنفة ضمن الاسترجاع أو المستفاد من الاسترجاع، وتبقى سجلاتها المحاسبية محفوظة.");
    return QStringLiteral("سيتم حذف \"") + name + QStringLiteral("\" من الطلبات المعلّقة لأنه لم يُعتمد من المدير ولا يوجد عليه مبلغ مدفوع.");
}

QCoro::Task<TuitionCorrectionService::PendingMoney> TuitionCorrectionService::loadPendingMoney(QString studentId)
{
    const QJsonObject equals{{QStringLiteral("studentId"), studentId}};
    const QList<QJsonObject> payments = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payments"), equals);
    const QList<QJsonObject> refunds = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payment_refunds"), equals);
    co_return pendingMoney(payments, refunds);
}

TuitionCorrectionService::Range TuitionCorrectionService::todayRange(const QDateTime &now)
{
    const QDate d = now.toLocalTime().date();
    return {QDateTime(d, QTime(0, 0)), QDateTime(d, QTime(23, 59, 59, 999))};
}

TuitionCorrectionService::Range TuitionCorrectionService::yearRange(const QDateTime &now)
{
    const int y = now.toLocalTime().date().year();
    return {QDateTime(QDate(y, 1, 1), QTime(0, 0)), QDateTime(QDate(y, 12, 31), QTime(23, 59, 59, 999))};
}

std::optional<TuitionCorrectionService::Range> TuitionCorrectionService::customRange(const QDate &from, const QTime &startTime,
                                                                                     const QDate &to, const QTime &endTime)
{
    const Range r{QDateTime(from, QTime(startTime.hour(), startTime.minute(), 0)),
                  QDateTime(to, QTime(endTime.hour(), endTime.minute(), 59, 999))};
    if (!r.start.isValid() || !r.end.isValid() || r.end < r.start)
        return std::nullopt;
    return r;
}

namespace {

QString refundTimeText(const QJsonObject &refund)
{
    return json::text(RefundRecord::timeOf(refund)).trimmed();
}

// "yyyy-MM-ddTHH:mm:ss[.zzz](Z|±HH:mm)" read by hand; none for any other form (which Qt's reading then decides).
// A date or time Qt would refuse is refused here too, so both readings agree wherever this one answers.
std::optional<qint64> isoZonedMsecs(QStringView t)
{
    auto digits = [&t](qsizetype at, qsizetype n, int *out) {
        int v = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            const char16_t c = t.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        *out = v;
        return true;
    };
    if (t.size() < 20 || t.at(4) != u'-' || t.at(7) != u'-' || t.at(10) != u'T' || t.at(13) != u':' || t.at(16) != u':')
        return std::nullopt;
    int y, mo, d, h, mi, s, ms = 0;
    if (!digits(0, 4, &y) || !digits(5, 2, &mo) || !digits(8, 2, &d) || !digits(11, 2, &h) || !digits(14, 2, &mi) || !digits(17, 2, &s))
        return std::nullopt;
    qsizetype at = 19;
    if (t.at(at) == u'.') {
        if (t.size() < at + 4 || !digits(at + 1, 3, &ms))
            return std::nullopt;
        at += 4;
    }
    int offsetMinutes = 0;
    if (t.size() == at + 1 && t.at(at) == u'Z') {
        offsetMinutes = 0;
    } else if (t.size() == at + 6 && (t.at(at) == u'+' || t.at(at) == u'-') && t.at(at + 3) == u':') {
        int oh, om;
        if (!digits(at + 1, 2, &oh) || !digits(at + 4, 2, &om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (t.at(at) == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const QDate date(y, mo, d);
    if (!date.isValid() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const qint64 day = date.toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    return day * 86400000 + ((h * 60 + mi) * 60 + s) * qint64(1000) + ms - qint64(offsetMinutes) * 60000;
}

} // namespace

QDateTime TuitionCorrectionService::refundTime(const QJsonObject &refund)
{
    const QDateTime t = QDateTime::fromString(refundTimeText(refund), Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime() : QDateTime(QDate(1970, 1, 1), QTime(0, 0));
}

qint64 TuitionCorrectionService::refundMsecs(const QJsonObject &refund)
{
    const QString text = refundTimeText(refund);
    if (const std::optional<qint64> ms = isoZonedMsecs(text))
        return *ms;
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    return (t.isValid() ? t : QDateTime(QDate(1970, 1, 1), QTime(0, 0))).toMSecsSinceEpoch();
}

TuitionCorrectionService::Register TuitionCorrectionService::registerOf(const QList<QJsonObject> &refunds, const QStringList &schoolIds,
                                                                        const Range &range)
{
    Register out;
    // Each time is read once: the sort compares the times read, not the texts parsed again.
    const qint64 from = range.start.toMSecsSinceEpoch(), until = range.end.toMSecsSinceEpoch();
    QList<QPair<qint64, qsizetype>> kept;
    for (qsizetype i = 0; i < refunds.size(); ++i) {
        const QJsonObject &r = refunds.at(i);
        if (!schoolIds.contains(RefundRecord::schoolIdOf(r)))
            continue;
        const qint64 t = refundMsecs(r);
        if (t < from || t > until)
            continue;
        kept.append({t, i});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    out.rows.reserve(kept.size());
    for (const auto &k : std::as_const(kept))
        out.rows << refunds.at(k.second);
    for (const QJsonObject &document : std::as_const(out.rows)) {
        const RefundRecord r = RefundRecord::fromJson(document);
        out.refunded += r.amount();
        out.benefit += r.heldBenefit();
    }
    return out;
}

bool TuitionCorrectionService::canClearBenefit(const QJsonObject &row)
{
    const RefundRecord r = RefundRecord::fromJson(row);
    return !r.benefitCleared() && r.benefitAmount() > 0;
}

TuitionCorrectionService::SchoolRefunds TuitionCorrectionService::countFor(const QList<QJsonObject> &refunds, const QStringList &schoolIds)
{
    SchoolRefunds out;
    for (const QJsonObject &r : refunds) {
        if (!schoolIds.contains(RefundRecord::schoolIdOf(r)))
            continue;
        ++out.count;
        out.sum += RefundRecord::fromJson(r).amount();
    }
    return out;
}

TuitionCorrectionService::RefundTotals TuitionCorrectionService::refundTotalsOf(const QJsonValue &answer)
{
    RefundTotals out;
    const QJsonObject schools = answer.toObject();
    for (auto it = schools.begin(); it != schools.end(); ++it) {
        if (!it.value().isObject() || it.key().trimmed().isEmpty())
            continue;
        const QJsonObject t = it.value().toObject();
        SchoolRefunds n;
        n.count = int(std::max(0.0, SeftaTuitionUtils::storedNumber(t.value(QLatin1String("count")))));
        n.sum = SeftaTuitionUtils::storedNumber(t.value(QLatin1String("amount")));
        out.insert(it.key(), n);
    }
    return out;
}

TuitionCorrectionService::SchoolRefunds TuitionCorrectionService::totalFor(const RefundTotals &totals, const QStringList &schoolIds)
{
    SchoolRefunds out;
    for (const QString &id : cleanIds(schoolIds)) {
        const SchoolRefunds n = totals.value(id);
        out.count += n.count;
        out.sum += n.sum;
    }
    return out;
}

QStringList TuitionCorrectionService::cleanIds(const QStringList &ids)
{
    QStringList out;
    for (const QString &id : ids) {
        const QString t = id.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}
