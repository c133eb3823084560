#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The daily summary of the accounts department: every money operation of one local calendar day in the owner's
// schools (one school or all of them): students taken in by the accounts department, payments recorded, payments
// deleted, refunds with the part the school keeps (the benefit) and hand-overs to the institution.
//
// The net of the day is payments − deletions of payments recorded on an earlier day − refunds. A payment recorded and
// deleted on the same day is already missing from the day's payments, so its deletion is not subtracted again. The
// benefit is shown on its own and never enters the net (a refund's amount already holds a benefit cleared later).
class SEFTA_APP_EXPORT SeftaDailySummary
{
public:
    static inline const QString allSchools = QStringLiteral("__all__");
    static inline const QString loadErrorPrefix = QStringLiteral("تعذر تحميل ملخص اليوم: ");

    struct Data {
        QList<QJsonObject> newStudents, payments, deletions, refunds, closings;  // newest first
        QDate day;

        double paymentTotal() const;
        double deletedTotal() const;
        // Deletions whose payment was recorded before the day (or whose recording day is unknown).
        double deletedEarlierTotal() const;
        double refundTotal() const;
        double benefitTotal() const;
        double deliveredTotal() const;
        double netTotal() const;
        bool isEmpty() const;
    };

    // The refund's benefit as first written: originalBenefitAmount when the record has the key, else benefitAmount.
    static double benefit(const QJsonObject &refund);
    // The local day the deleted payment was recorded: paymentCreatedAt or originalCreatedAt when the deletion keeps
    // it, else the payment's own date (originalPaymentDate); none when it does not read.
    static std::optional<QDate> deletedPaymentDay(const QJsonObject &deletion);
    // The record lies in one of the allowed schools and in the chosen one ("__all__": any allowed school).
    static bool schoolAllowed(const QJsonObject &record, const QStringList &schoolIds, const QString &chosen);

    struct Sources {
        QList<QJsonObject> students, payments, deletions, refunds, closings;
    };
    // The day's records of the chosen school among the allowed ones, each list newest first.
    static Data select(const Sources &sources, const QDate &day, const QStringList &schoolIds, const QString &chosen);
    // Reads the five collections of the allowed schools (filtered by school on the server) and selects the day.
    static QCoro::Task<Data> load(QStringList schoolIds, QString chosen, QDate day);

    // "HH:mm" of a stored time in local time, "-" when there is none.
    static QString timeText(const QJsonValue &value);
};
