/*
 * Lays the day register out as a PDF, for one day or for a period, on the school's page
 * background. Both kinds run through one build function, whose range flag picks the title, the
 * date wording and the table columns. buildDaily and buildRange first await the background, then
 * call dailyPdf or rangePdf, which draw without waiting. The records are drawn as given, with no
 * filter on school or day, so the caller has to narrow the lists first.
 */
#include "services/tuition/day_register_reports.h"

#include "core/json_values.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/tuition/day_register_model.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_pdf_service.h"

namespace {

const QString kCurrency = QStringLiteral(" د.ع");

QString money(double v) { return SeftaTuitionUtils::money(v) + kCurrency; }

// The student's name of a row; a row without one (missing, null or empty) says "طالب".
QString nameOf(const QString &studentName)
{
    return studentName.isEmpty() ? QStringLiteral("طالب") : studentName;
}

// "yyyy/MM/dd" of a stored time, "-" when there is none.
QString dateOf(const QJsonValue &time)
{
    const std::optional<QDateTime> t = SeftaDayRegister::readTime(time);
    // A time in local year 1970 prints "-" too, so a map with seconds 0, which readTime accepts,
    // does not show as a real date in a zone ahead of UTC.
    return t && t->date().year() != 1970 ? t->toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("-");
}

SeftaPdfColumn column(const QString &header) { return SeftaPdfColumn{header, 0, 1, SeftaPdfAlign::Center, std::nullopt}; }

// Headers named from the left as name, kind, amount are stored as amount, kind, name. Rows must go
// in through addRow, which reverses in the same way, or the cells would land under the wrong
// headers.
SeftaPdfTable gridTable(QList<QString> headersLeftToRight)
{
    SeftaPdfTable t;
    // The table's first column lies at the right edge: the columns named from the left are added the other way round.
    for (auto it = headersLeftToRight.crbegin(); it != headersLeftToRight.crend(); ++it)
        t.columns << column(*it);
    t.borderColor = QColor(0x9E, 0x9E, 0x9E);
    t.borderWidth = 0.4;
    t.headerFill = QColor(0xEE, 0xEE, 0xEE);
    t.headerSize = 9;
    t.bodySize = 9;
    t.paddingV = 5;
    return t;
}

void addRow(SeftaPdfTable &t, QList<QString> cellsLeftToRight)
{
    QList<SeftaPdfCell> row;
    for (auto it = cellsLeftToRight.crbegin(); it != cellsLeftToRight.crend(); ++it)
        row << SeftaPdfCell(*it);
    t.rows << row;
}

QByteArray build(const SeftaDayRegisterReports::Input &in, const SeftaPdfBackground &background, bool range)
{
    // The boxes use the same lists as the tables below. Over a period the open amount is taken
    // once from the sums, not day by day: 50,000 open on one day, then 20,000 more handed over
    // than received on the next, leave 30,000.
    const SeftaDayRegister::Figures f = SeftaDayRegister::figures(in.payments, in.refunds, in.closings);
    const QString accountant = in.accountantName.trimmed().isEmpty() ? QStringLiteral("المحاسب") : in.accountantName.trimmed();
    SeftaPdfDocument doc(TuitionPdfService::reportFormat());
    doc.setBackground(background);
    doc.addHeading(range ? SeftaDayRegisterReports::rangeTitle : SeftaDayRegisterReports::dailyTitle, 20, SeftaPdfAlign::Center);
    doc.addSpace(4);
    const QString when = range ? QStringLiteral("    •    المدة: ") + in.first.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" إلى ")
                                     + in.last.toString(QStringLiteral("yyyy/MM/dd"))
                               : QStringLiteral("    •    التاريخ: ") + in.first.toString(QStringLiteral("yyyy/MM/dd"));
    doc.addParagraph(QStringLiteral("المحاسب: ") + accountant + when, SeftaPdfTextStyle::of(10.5, false, SeftaPdfAlign::Center));
    doc.addSpace(8);

    // Two rows of three boxes; the first box named in each row is the leftmost.
    SeftaPdfTable boxes;
    // The header row is off, so the headers can stay empty; the columns are there to give each row
    // its three boxes.
    boxes.columns = {column(QString()), column(QString()), column(QString())};
    boxes.showHeader = false;
    boxes.borderColor = QColor(0xBD, 0xBD, 0xBD);
    boxes.borderWidth = 0.5;
    boxes.cellSpacing = 5;
    boxes.cornerRadius = 4;
    boxes.paddingV = 7;
    auto box = [](const QString &label, double value) {
        // The line separator puts the amount on its own line while label and amount stay in one
        // cell.
        SeftaPdfCell c(label + QChar(QChar::LineSeparator) + money(value));
        c.size = 10;
        c.bold = true;
        return c;
    };
    boxes.rows << QList<SeftaPdfCell>{box(QStringLiteral("إجمالي التسديد"), f.received()), box(QStringLiteral("المسدد بالبطاقة"), f.card),
                                      box(QStringLiteral("المسدد نقداً"), f.cash)};
    boxes.rows << QList<SeftaPdfCell>{box(QStringLiteral("الباقي للتسليم"), f.open()), box(QStringLiteral("مجموع المسلم للمؤسسة"), f.handedOver),
                                      box(QStringLiteral("المبالغ المسترجعة للطلاب"), f.refunded)};
    doc.addTable(boxes);
    doc.addSpace(10);

    doc.addParagraph(range ? QStringLiteral("حركات التسديد ضمن المدة") : QStringLiteral("حركات التسديد"), SeftaPdfTextStyle::of(12, true));
    doc.addSpace(4);
    SeftaPdfTable payments = range ? gridTable({QStringLiteral("التاريخ"), QStringLiteral("الاسم"), QStringLiteral("النوع"), QStringLiteral("المبلغ")})
                                   : gridTable({QStringLiteral("الاسم"), QStringLiteral("النوع"), QStringLiteral("المبلغ")});
    for (const QJsonObject &document : in.payments) {
        const PaymentRecord p = PaymentRecord::fromJson(document);
        QList<QString> cells;
        // The date cell depends on the same flag as the date header above; changing one without
        // the other would shift the cells against their headers.
        if (range)
            cells << dateOf(p.dayValue());
        cells << nameOf(p.studentName()) << SeftaDayRegisterReports::methodText(document) << money(p.amount());
        addRow(payments, cells);
    }
    // Added even without payments, so such a report still has this heading and the header row,
    // while the refund and hand-over sections are left out when their lists are empty.
    doc.addTable(payments);

    if (!in.refunds.isEmpty()) {
        doc.addSpace(10);
        doc.addParagraph(QStringLiteral("المبالغ المسترجعة للطلاب"), SeftaPdfTextStyle::of(12, true));
        doc.addSpace(4);
        SeftaPdfTable refunds = range ? gridTable({QStringLiteral("التاريخ"), QStringLiteral("الاسم"), QStringLiteral("المبلغ")})
                                      : gridTable({QStringLiteral("الاسم"), QStringLiteral("المبلغ")});
        for (const QJsonObject &document : in.refunds) {
            const RefundRecord r = RefundRecord::fromJson(document);
            QList<QString> cells;
            if (range)
                cells << dateOf(r.timeValue());
            cells << nameOf(r.studentName()) << money(r.amount());
            addRow(refunds, cells);
        }
        doc.addTable(refunds);
    }
    if (!in.closings.isEmpty()) {
        doc.addSpace(10);
        doc.addParagraph(QStringLiteral("عمليات التسليم للمؤسسة"), SeftaPdfTextStyle::of(12, true));
        doc.addSpace(4);
        SeftaPdfTable closings = range ? gridTable({QStringLiteral("التاريخ"), QStringLiteral("المبلغ المسلم")})
                                       : gridTable({QStringLiteral("التسلسل"), QStringLiteral("المبلغ المسلم")});
        int n = 0;
        for (const QJsonObject &c : in.closings) {
            const QString date = json::text(c.value(QLatin1String("date"))).trimmed();
            // A daily report numbers its hand-overs from 1 in the order given. A period shows the
            // stored date text unchanged, so 2024-03-05 keeps its dashes while the other tables
            // print 2024/03/05.
            const QString first = range ? (date.isEmpty() ? QStringLiteral("-") : date) : QString::number(++n);
            addRow(closings, {first, money(SeftaDayRegister::amount(c.value(QLatin1String("deliveredAmount"))))});
        }
        doc.addTable(closings);
    }
    return doc.toPdf();
}

} // namespace

QString SeftaDayRegisterReports::methodText(const QJsonObject &payment)
{
    // The word follows the method alone, not the split amounts that methodPart looks at. Whatever
    // method returns other than mixed or card prints as cash.
    const QString m = PaymentRecord::fromJson(payment).method();
    if (m == QLatin1String("mixed"))
        return QStringLiteral("نقداً + بطاقة");
    if (m == QLatin1String("card"))
        return QStringLiteral("بطاقة");
    return QStringLiteral("نقداً");
}

QByteArray SeftaDayRegisterReports::dailyPdf(const Input &input, const SeftaPdfBackground &background)
{
    return build(input, background, false);
}

QByteArray SeftaDayRegisterReports::rangePdf(const Input &input, const SeftaPdfBackground &background)
{
    return build(input, background, true);
}

// Input and school id are taken by value because they have to stay alive while the coroutine is
// suspended on the background.
QCoro::Task<QByteArray> SeftaDayRegisterReports::buildDaily(Input input, QString schoolId)
{
    const QString type = QStringLiteral("report");
    const SeftaPdfBackground background = co_await SchoolPdfTemplateService::loadBackground(schoolId, type);
    co_return dailyPdf(input, background);
}

QCoro::Task<QByteArray> SeftaDayRegisterReports::buildRange(Input input, QString schoolId)
{
    const QString type = QStringLiteral("report");
    const SeftaPdfBackground background = co_await SchoolPdfTemplateService::loadBackground(schoolId, type);
    co_return rangePdf(input, background);
}

QString SeftaDayRegisterReports::dailyFileName(const QDate &day)
{
    // The day is written with dashes because the slashes used inside the report would act as path
    // separators in a file name; 5 March 2024 ends it with 2024-03-05.pdf.
    return QStringLiteral("السجل_اليومي_") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

QString SeftaDayRegisterReports::rangeFileName(const QDate &first, const QDate &last)
{
    // Both ends are in the name, so two periods that start on the same day but end on different
    // days get different names.
    return QStringLiteral("تقرير_الحسابات_") + first.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_الى_")
           + last.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}
