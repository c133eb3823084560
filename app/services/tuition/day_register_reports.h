#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

class SeftaPdfBackground;

// The accountant's day report and range report: the six figures of the day register, the payments, the refunds and
// the hand-overs of a day or a period, on the school's "report" template. The lists are the register's own, already
// filtered by school and day; the reports only print them.
class SEFTA_APP_EXPORT SeftaDayRegisterReports
{
public:
    static inline const QString dailyTitle = QStringLiteral("السجل اليومي للمحاسب");
    static inline const QString rangeTitle = QStringLiteral("التقرير المالي للمحاسب");

    struct Input {
        QString accountantName;   // "المحاسب" when empty
        QDate first;              // the day, or the period's first day
        QDate last;               // the period's last day (the day itself for the day report)
        QList<QJsonObject> payments, refunds, closings;
    };

    static QByteArray dailyPdf(const Input &input, const SeftaPdfBackground &background);
    static QByteArray rangePdf(const Input &input, const SeftaPdfBackground &background);
    // The same on the school's report template (or the built-in background).
    static QCoro::Task<QByteArray> buildDaily(Input input, QString schoolId);
    static QCoro::Task<QByteArray> buildRange(Input input, QString schoolId);

    // "نقداً + بطاقة" for "mixed", "بطاقة" for "card", "نقداً" for anything else.
    static QString methodText(const QJsonObject &payment);
    // File names of the saved reports.
    static QString dailyFileName(const QDate &day);
    static QString rangeFileName(const QDate &first, const QDate &last);
};
