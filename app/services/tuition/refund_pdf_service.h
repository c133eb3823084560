#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// The refund register's documents: the receipt of one refund (A4 portrait) and the register of a period (A4
// landscape, the table's header row repeated on every page), both right to left in the program's bundled Arabic
// fonts. The kept amounts are not printed.
class SEFTA_APP_EXPORT RefundPdfService
{
public:
    static QByteArray receiptPdf(const QJsonObject &refund);
    static QByteArray registerPdf(const QList<QJsonObject> &rows, const QDateTime &start, const QDateTime &end);
    // "Refund_" and the receipt number (the epoch milliseconds given when it has none), ".pdf".
    static QString receiptFileName(const QJsonObject &refund, qint64 nowMs);
    // "Refunds_" start "_" end (yyyy-MM-dd), ".pdf".
    static QString rangeFileName(const QDateTime &start, const QDateTime &end);
    // The lines of a refund's receipt: (label, value).
    static QList<QPair<QString, QString>> receiptLines(const QJsonObject &refund);
};
