#include "services/tuition/accounting_reminder_check.h"

#include "core/json_values.h"

#include <QSet>

QString SeftaAccountingReminderCheck::question(const QDate &day)
{
    return QStringLiteral("يوجد مبلغ من يوم ") + day.toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(" لم يُسجّل كتسليم للمؤسسة. هل قمت بالتسليم؟");
}

std::optional<SeftaAccountingReminderCheck::OpenDay>
SeftaAccountingReminderCheck::latestOpenDay(const QList<QPair<QString, QString>> &schools,
                                            const QHash<QString, SeftaDayRegister::Records> &records, const QDate &today)
{
    // Every earlier local day on which something happened in one of the schools.
    QSet<QDate> days;
    const QString paymentDate = QStringLiteral("paymentDate"), createdAt = QStringLiteral("createdAt"), refundedAt = QStringLiteral("refundedAt");
    for (const auto &school : schools) {
        const SeftaDayRegister::Records r = records.value(school.first);
        for (const QJsonObject &p : r.payments)
            if (const std::optional<QDate> d = SeftaDayRegister::localDay(p, paymentDate, createdAt); d && *d < today)
                days.insert(*d);
        for (const QJsonObject &x : r.refunds)
            if (const std::optional<QDate> d = SeftaDayRegister::localDay(x, refundedAt, createdAt); d && *d < today)
                days.insert(*d);
    }
    QList<QDate> ordered(days.begin(), days.end());
    std::sort(ordered.begin(), ordered.end(), std::greater<QDate>());
    for (const QDate &day : std::as_const(ordered)) {
        OpenDay open{day, {}};
        for (const auto &school : schools) {
            const SeftaDayRegister::Records r = records.value(school.first);
            const SeftaDayRegister::Day d = SeftaDayRegister::dayOf(day, school.first, school.second, r.payments, r.refunds, r.closings);
            const double amount = d.figures().open();
            if (amount > 0.5)
                open.schools << qMakePair(school.first, amount);
        }
        if (!open.schools.isEmpty())
            return open;
    }
    return std::nullopt;
}
