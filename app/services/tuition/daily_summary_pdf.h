#pragma once

#include "core/sefta_export.h"
#include "services/tuition/daily_summary_model.h"

#include <QByteArray>
#include <QString>

// The daily summary's PDF (A4, no school template): a header, a table of counts and amounts, then one section per
// kind of operation that happened on the day, each entry a name over a detail line. Built from the data on screen;
// nothing is read again.
class SEFTA_APP_EXPORT SeftaDailySummaryPdf
{
public:
    static inline const QString title = QStringLiteral("ملخص اليوم");
    static inline const QString emptyText = QStringLiteral("لا توجد عمليات حسابية مسجلة في هذا اليوم.");
    static inline const QString errorPrefix = QStringLiteral("تعذر إنشاء PDF: ");

    static QByteArray build(const SeftaDailySummary::Data &data, const QString &schoolLabel);
    static QString fileName(const QDate &day);

    // The detail lines of the entries, as the sections print them.
    static QString studentDetail(const QJsonObject &student);
    static QString paymentDetail(const QJsonObject &payment);
    static QString deletionDetail(const QJsonObject &deletion);
    static QString refundDetail(const QJsonObject &refund);
    static QString closingDetail(const QJsonObject &closing);
};
