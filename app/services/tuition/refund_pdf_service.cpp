#include "services/tuition/refund_pdf_service.h"

#include "core/json_values.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_correction_service.h"

namespace {

const QString kCurrency = QStringLiteral(" د.ع");

QString refundMoney(double amount)
{
    return SeftaTuitionUtils::money(amount) + kCurrency;
}

QString when(const QJsonObject &o)
{
    return TuitionCorrectionService::refundTime(o).toString(QStringLiteral("yyyy/MM/dd - HH:mm"));
}

SeftaPdfCell cell(const QString &t, double size, bool bold, SeftaPdfAlign align, std::optional<QColor> fill = std::nullopt)
{
    SeftaPdfCell c(t);
    c.size = size;
    c.bold = bold;
    c.align = align;
    c.fill = fill;
    return c;
}

} // namespace

QList<QPair<QString, QString>> RefundPdfService::receiptLines(const QJsonObject &refund)
{
    // A refund without a student's name (missing, null or empty) says "طالب".
    const RefundRecord r = RefundRecord::fromJson(refund);
    return {{QStringLiteral("اسم الطالب"), r.studentName().isEmpty() ? QStringLiteral("طالب") : r.studentName()},
            {QStringLiteral("المدرسة"), r.schoolName()},
            {QStringLiteral("المبلغ المسترجع"), refundMoney(r.amount())},
            {QStringLiteral("رقم الوصل الأصلي"), r.receiptNumber()},
            {QStringLiteral("تاريخ الاسترجاع"), when(refund)},
            {QStringLiteral("تم الاسترجاع بواسطة"), r.refundedByName()}};
}

QByteArray RefundPdfService::receiptPdf(const QJsonObject &refund)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat(SeftaPdfPageFormat::a4Width, SeftaPdfPageFormat::a4Height, QMarginsF(32, 32, 32, 32)));
    doc.setTitle(QStringLiteral("إيصال استرجاع مبلغ للطالب"));
    doc.addHeading(QStringLiteral("إيصال استرجاع مبلغ للطالب"), 22, SeftaPdfAlign::Center);
    doc.addSpace(22);
    for (const auto &[label, value] : receiptLines(refund)) {
        doc.addSpace(8);
        doc.addTwoEnds(label + QStringLiteral(":"), value, SeftaPdfTextStyle::of(14, true));
        doc.addSpace(8);
        doc.addRule(1, QColor(0xE0, 0xE0, 0xE0), 0);
    }
    return doc.toPdf();
}

QByteArray RefundPdfService::registerPdf(const QList<QJsonObject> &rows, const QDateTime &start, const QDateTime &end)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat(SeftaPdfPageFormat::a4Height, SeftaPdfPageFormat::a4Width, QMarginsF(24, 24, 24, 24)));
    doc.setTitle(QStringLiteral("سجل المبالغ المسترجعة للطلاب"));
    doc.addHeading(QStringLiteral("سجل المبالغ المسترجعة للطلاب"), 20, SeftaPdfAlign::Center);
    doc.addSpace(5);
    doc.addParagraph(QStringLiteral("من ") + start.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" إلى ")
                         + end.toString(QStringLiteral("yyyy/MM/dd")),
                     SeftaPdfTextStyle::of(12, false, SeftaPdfAlign::Center));
    doc.addSpace(5);
    QList<RefundRecord> refunds;
    refunds.reserve(rows.size());
    double sum = 0;
    for (const QJsonObject &row : rows) {
        refunds << RefundRecord::fromJson(row);
        sum += refunds.last().amount();
    }
    doc.addParagraph(QStringLiteral("عدد العمليات: ") + QString::number(rows.size()) + QStringLiteral("    •    مجموع المبالغ المسترجعة: ")
                         + SeftaTuitionUtils::money(sum) + kCurrency,
                     SeftaPdfTextStyle::of(12, true, SeftaPdfAlign::Center));
    doc.addSpace(14);
    SeftaPdfTable table;
    for (const QString &header : {QStringLiteral("التاريخ"), QStringLiteral("الطالب"), QStringLiteral("المدرسة"), QStringLiteral("رقم الوصل"),
                                  QStringLiteral("المبلغ"), QStringLiteral("المسترجع بواسطة")})
        table.columns.append(SeftaPdfColumn{header, 0, 1, SeftaPdfAlign::Center, std::nullopt});
    table.headerSize = 10;
    table.bodySize = 9;
    table.headerFill = QColor(0xEE, 0xEE, 0xEE);
    table.borderWidth = 1;
    table.paddingH = 5;
    table.paddingV = 5;
    table.repeatHeader = true;
    for (const RefundRecord &r : std::as_const(refunds))
        table.rows.append({cell(when(r.toJson()), 9, false, SeftaPdfAlign::Right), cell(r.studentName(), 9, false, SeftaPdfAlign::Right),
                           cell(r.schoolName(), 9, false, SeftaPdfAlign::Right), cell(r.receiptNumber(), 9, false, SeftaPdfAlign::Right),
                           cell(refundMoney(r.amount()), 9, false, SeftaPdfAlign::Right), cell(r.refundedByName(), 9, false, SeftaPdfAlign::Right)});
    doc.addTable(table);
    return doc.toPdf();
}

QString RefundPdfService::receiptFileName(const QJsonObject &refund, qint64 nowMs)
{
    const QString number = RefundRecord::fromJson(refund).receiptNumber().trimmed();
    return QStringLiteral("Refund_") + (number.isEmpty() ? QString::number(nowMs) : number) + QStringLiteral(".pdf");
}

QString RefundPdfService::rangeFileName(const QDateTime &start, const QDateTime &end)
{
    return QStringLiteral("Refunds_") + start.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_") + end.toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".pdf");
}
