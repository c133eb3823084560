#include "services/tuition/daily_summary_pdf.h"

#include "core/json_values.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/tuition/day_register_model.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"

namespace {

const QString kDinar = QStringLiteral(" دينار");

QString textOf(const QJsonObject &o, const char *key) { return json::text(o.value(QLatin1String(key))).trimmed(); }

QString firstOf(const QJsonObject &o, std::initializer_list<const char *> keys, const QString &otherwise)
{
    for (const char *key : keys) {
        const QString t = textOf(o, key);
        if (!t.isEmpty())
            return t;
    }
    return otherwise;
}

QString moneyOf(const QJsonObject &o, const char *key) { return SeftaTuitionUtils::money(SeftaDayRegister::amount(o.value(QLatin1String(key)))); }

QString timeOf(const QJsonObject &o, const char *key, const char *fallback)
{
    return SeftaDailySummary::timeText(SeftaDayRegister::timeOf(o, QLatin1String(key), QLatin1String(fallback)));
}

SeftaPdfCell cell(const QString &text, double size, bool bold, SeftaPdfAlign align, std::optional<QColor> fill = std::nullopt)
{
    SeftaPdfCell c(text);
    c.size = size;
    c.bold = bold;
    c.align = align;
    c.fill = fill;
    return c;
}

} // namespace

QString SeftaDailySummaryPdf::studentDetail(const QJsonObject &s)
{
    const bool pending = textOf(s, "registrationStatus") == QLatin1String("pending_manager")
                         || s.value(QLatin1String("pendingManagerAssignment")) == QJsonValue(true);
    return firstOf(s, {"gradeName", "grade"}, QString()) + QStringLiteral(" - ")
           + (pending ? QStringLiteral("بانتظار المدير") : QStringLiteral("مفعّل")) + QStringLiteral(" - ") + timeOf(s, "createdAt", "createdAt");
}

QString SeftaDailySummaryPdf::paymentDetail(const QJsonObject &payment)
{
    // The time the payment was recorded (the day's order), else its payment date.
    const PaymentRecord p = PaymentRecord::fromJson(payment);
    const QString receipt = p.receiptNumber().trimmed();
    const QJsonValue recorded = p.createdAt();
    return SeftaTuitionUtils::money(p.amount()) + kDinar + QStringLiteral(" - رقم الوصل: ") + (receipt.isEmpty() ? p.id() : receipt)
           + QStringLiteral(" - ") + SeftaDailySummary::timeText(recorded.isUndefined() || recorded.isNull() ? p.paymentDate() : recorded);
}

QString SeftaDailySummaryPdf::deletionDetail(const QJsonObject &d)
{
    return moneyOf(d, "amount") + kDinar + QStringLiteral(" - حذف بواسطة ") + firstOf(d, {"deletedByName", "accountantName"}, QString())
           + QStringLiteral(" - ") + timeOf(d, "deletedAt", "createdAt");
}

QString SeftaDailySummaryPdf::refundDetail(const QJsonObject &refund)
{
    const RefundRecord r = RefundRecord::fromJson(refund);
    QString out = QStringLiteral("المبلغ المسترجع: ") + SeftaTuitionUtils::money(r.amount()) + kDinar;
    if (r.originalBenefit() > 0)
        out += QStringLiteral(" - المستفاد من الاسترجاع: ") + SeftaTuitionUtils::money(r.originalBenefit()) + kDinar;
    const QString reason = r.reason().trimmed();
    if (!reason.isEmpty())
        out += QStringLiteral(" - السبب: ") + reason;
    return out + QStringLiteral(" - ") + SeftaDailySummary::timeText(r.timeValue());
}

QString SeftaDailySummaryPdf::closingDetail(const QJsonObject &c)
{
    return moneyOf(c, "deliveredAmount") + kDinar + QStringLiteral(" - ") + timeOf(c, "deliveredAt", "deliveredAt");
}

QByteArray SeftaDailySummaryPdf::build(const SeftaDailySummary::Data &data, const QString &schoolLabel)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat(595, 842, QMarginsF(28, 28, 28, 28)));
    doc.setTitle(title);
    doc.addParagraph(QStringLiteral("ملخص اليوم - الحسابات"), SeftaPdfTextStyle::of(19, true, SeftaPdfAlign::Center));
    doc.addParagraph(schoolLabel, SeftaPdfTextStyle::of(11, true, SeftaPdfAlign::Center));
    doc.addParagraph(data.day.toString(QStringLiteral("yyyy/MM/dd")), SeftaPdfTextStyle::of(10, false, SeftaPdfAlign::Center));
    doc.addSpace(10);

    // The summary: item, count, amount in right-to-left reading order (the first column lies at the right edge).
    const QColor grey(0xE6, 0xE6, 0xE6);
    SeftaPdfTable summary;
    summary.columns = {SeftaPdfColumn{QStringLiteral("البند"), 0, 0.46, SeftaPdfAlign::Right, grey},
                       SeftaPdfColumn{QStringLiteral("عدد العمليات"), 0, 0.20, SeftaPdfAlign::Center, grey},
                       SeftaPdfColumn{QStringLiteral("المبلغ (دينار)"), 0, 0.34, SeftaPdfAlign::Center, grey}};
    summary.headerSize = 9.5;
    summary.bodySize = 9.2;
    summary.headerFill = grey;
    summary.borderColor = QColor(0x9E, 0x9E, 0x9E);
    summary.paddingH = 6;
    summary.paddingV = 5;
    auto row = [&](const QString &item, const QString &count, const QString &amount) {
        summary.rows << QList<SeftaPdfCell>{cell(item, 9.2, false, SeftaPdfAlign::Right), cell(count, 9.2, false, SeftaPdfAlign::Center),
                                            cell(amount, 9.2, false, SeftaPdfAlign::Center)};
    };
    auto count = [](const QList<QJsonObject> &l) { return QString::number(l.size()); };
    const auto m = [](double v) { return SeftaTuitionUtils::money(v); };
    row(QStringLiteral("الطلاب الجدد"), count(data.newStudents), QStringLiteral("-"));
    row(QStringLiteral("التسديدات"), count(data.payments), m(data.paymentTotal()));
    row(QStringLiteral("الدفعات المحذوفة"), count(data.deletions), m(data.deletedTotal()));
    row(QStringLiteral("المبالغ المسترجعة"), count(data.refunds), m(data.refundTotal()));
    row(QStringLiteral("المستفاد من الاسترجاع"), QStringLiteral("-"), m(data.benefitTotal()));
    row(QStringLiteral("المبالغ المسلّمة للمؤسسة"), count(data.closings), m(data.deliveredTotal()));
    row(QStringLiteral("صافي الحركة المالية"), QStringLiteral("-"), m(data.netTotal()));
    doc.addTable(summary);
    doc.addSpace(14);

    auto section = [&](const QString &heading, const QList<QJsonObject> &entries, auto name, auto detail) {
        if (entries.isEmpty())
            return;
        SeftaPdfTable t;
        t.columns = {SeftaPdfColumn{heading, 0, 1, SeftaPdfAlign::Right, grey}};
        t.headerSize = 11;
        t.bodySize = 9.2;
        t.headerFill = grey;
        t.borderColor = QColor(0x9E, 0x9E, 0x9E);
        t.paddingH = 6;
        t.paddingV = 5;
        for (const QJsonObject &e : entries)
            t.rows << QList<SeftaPdfCell>{cell(name(e) + QChar(QChar::LineSeparator) + detail(e), 9.2, false, SeftaPdfAlign::Right)};
        doc.addTable(t);
        doc.addSpace(12);
    };
    auto studentName = [](const QJsonObject &o) { return firstOf(o, {"fullName", "name"}, QStringLiteral("طالب")); };
    auto payerName = [](const QJsonObject &o) { return firstOf(o, {"studentName"}, QStringLiteral("طالب")); };
    auto closerName = [](const QJsonObject &o) { return firstOf(o, {"accountantName"}, QStringLiteral("الحسابات")); };
    section(QStringLiteral("الطلاب المضافون اليوم"), data.newStudents, studentName, &SeftaDailySummaryPdf::studentDetail);
    section(QStringLiteral("التسديدات"), data.payments, payerName, &SeftaDailySummaryPdf::paymentDetail);
    section(QStringLiteral("الدفعات المحذوفة"), data.deletions, payerName, &SeftaDailySummaryPdf::deletionDetail);
    section(QStringLiteral("المبالغ المسترجعة والمستفاد من الاسترجاع"), data.refunds, payerName, &SeftaDailySummaryPdf::refundDetail);
    section(QStringLiteral("المبالغ المسلّمة للمؤسسة"), data.closings, closerName, &SeftaDailySummaryPdf::closingDetail);
    if (data.isEmpty())
        doc.addParagraph(emptyText, SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    return doc.toPdf();
}

QString SeftaDailySummaryPdf::fileName(const QDate &day)
{
    return QStringLiteral("Daily_Accounting_Summary_") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}
