/*
 * Works out the figures of tuition receipts and school account statements, then lays them out as
 * PDF pages. Both documents pass through the same stages: a build coroutine reads the stored data,
 * a plain function turns the JSON into display values, a layout function draws those values
 * without reading anything more, and a print coroutine hands over the bytes. Nothing is kept
 * between calls, so the paper size and the use of a period are passed to calculation and layout
 * separately and must agree. Account totals come from the student record through
 * SeftaTuitionUtils, while payment records supply the single payments and the sums for a period.
 */
#include "services/tuition/tuition_pdf_service.h"

#include "core/coro_copy.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/students/academic_grade_order.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kPayments = QStringLiteral("tuition_payments");
const QString kSchedules = QStringLiteral("ostrel_payment_schedules");
// Starts with a space, so it is appended straight after a formatted amount.
const QString kCurrency = QStringLiteral(" د.ع");
const QColor kLabelGrey(0x61, 0x61, 0x61);
const QColor kGreen(0x15, 0x80, 0x3D);
const QColor kPurple(0x7C, 0x3A, 0xED);
const QColor kCellBorder(0xE0, 0xE0, 0xE0);
const QColor kGridGrey(0xBD, 0xBD, 0xBD);

QString textOf(const QJsonObject &o, const char *key) { return json::text(o.value(QLatin1String(key))); }

QString moneyOf(double v) { return SeftaTuitionUtils::money(v); }

SeftaPdfCell cell(const QString &text, double size, bool bold, const QColor &colour = Qt::black,
                  SeftaPdfAlign align = SeftaPdfAlign::Right, std::optional<QColor> fill = std::nullopt)
{
    SeftaPdfCell c(text);
    c.size = size;
    c.bold = bold;
    c.color = colour;
    c.align = align;
    c.fill = fill;
    return c;
}

SeftaPdfColumn column(const QString &header, double weight, SeftaPdfAlign align = SeftaPdfAlign::Center)
{
    return SeftaPdfColumn{header, 0, weight, align, std::nullopt};
}

// The payment's time of the receipt order: its payment date, else when it was recorded.
QDateTime receiptOrderTime(const PaymentRecord &p)
{
    // A payment without a readable day gets the 1970 placeholder from date(), so it falls behind
    // the dated ones when the newest come first.
    return TuitionPdfService::date(p.dayValue());
}

// Recognises the placeholder that date() returns, local midnight of 1970-01-01. The test covers
// the whole year, so a real moment in 1970 also counts as no date.
bool isNoDate(const QDateTime &d) { return d.toLocalTime().date().year() == 1970; }

// Falls back from gradeName to grade only when gradeName is missing or null. A blank gradeName
// does not fall through: it gives the placeholder text, even if grade is filled. The result is
// also the grouping key of the statement, so students without a grade share one group.
QString gradeOf(const QJsonObject &s)
{
    QJsonValue g = s.value(QLatin1String("gradeName"));
    if (g.isUndefined() || g.isNull())
        g = s.value(QLatin1String("grade"));
    const QString t = (g.isUndefined() || g.isNull()) ? QString() : json::text(g).trimmed();
    return t.isEmpty() ? QStringLiteral("صف غير محدد") : t;
}

// Takes the first key that is present and not null, exactly as stored, so a blank fullName is
// returned and name is not tried. The placeholder appears only when both are missing or null.
QString nameOf(const QJsonObject &s)
{
    for (const char *key : {"fullName", "name"}) {
        const QJsonValue v = s.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            return json::text(v);
    }
    return QStringLiteral("طالب بدون اسم");
}

} // namespace

SeftaPdfPageFormat TuitionPdfService::receiptFormat(bool a5, bool landscape)
{
    if (!a5) {
        // A4 takes its margins before the page is turned, while A5 landscape takes them after. A
        // change to how landscape() treats margins would therefore affect the two sizes
        // differently.
        const SeftaPdfPageFormat a4 = SeftaPdfPageFormat::a4().withMargins(QMarginsF(46, 145, 46, 62));
        return landscape ? a4.landscape() : a4;
    }
    if (landscape)
        return SeftaPdfPageFormat::a5().landscape().withMargins(QMarginsF(26, 82, 26, 24));
    return SeftaPdfPageFormat::a5().withMargins(QMarginsF(28, 112, 28, 32));
}

SeftaPdfPageFormat TuitionPdfService::reportFormat()
{
    return SeftaPdfPageFormat::a4().withMargins(QMarginsF(46, 145, 46, 62));
}

double TuitionPdfService::amount(const QJsonValue &value)
{
    return SeftaTuitionUtils::storedNumber(value);
}

QString TuitionPdfService::money(const QJsonValue &value)
{
    return moneyOf(amount(value));
}

// Reads the two stored shapes of a moment: ISO text, or an object with seconds and optional
// nanoseconds. Anything else, such as a bare number or null, gives the 1970 placeholder instead of
// an error, so callers have to test for it before using the result. Readable values come back in
// local time.
QDateTime TuitionPdfService::date(const QJsonValue &value)
{
    const QDateTime none(QDate(1970, 1, 1), QTime(0, 0));
    if (value.isString()) {
        const std::optional<qint64> micros = iso::parseMicros(value.toString().trimmed());
        return micros ? iso::dateTimeOfMicros(*micros).toLocalTime() : none;
    }
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        // Both spellings of the keys are accepted, with and without the leading underscore.
        // Seconds must be numeric or the whole value counts as no date, whereas missing
        // nanoseconds simply count as 0.
        QJsonValue seconds = o.value(QLatin1String("seconds"));
        if (seconds.isUndefined() || seconds.isNull())
            seconds = o.value(QLatin1String("_seconds"));
        if (!seconds.isDouble())
            return none;
        QJsonValue nanos = o.value(QLatin1String("nanoseconds"));
        if (nanos.isUndefined() || nanos.isNull())
            nanos = o.value(QLatin1String("_nanoseconds"));
        const qint64 n = nanos.isDouble() ? static_cast<qint64>(nanos.toDouble()) : 0;
        // Nanoseconds are cut down to whole microseconds: seconds 1700000000 with nanoseconds
        // 123456789 gives 1700000000123456.
        const qint64 micros = static_cast<qint64>(seconds.toDouble()) * 1000000 + n / 1000;
        return iso::dateTimeOfMicros(micros).toLocalTime();
    }
    return none;
}

QString TuitionPdfService::dateText(const QJsonValue &value)
{
    const QDateTime d = date(value);
    return isNoDate(d) ? QStringLiteral("-") : d.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
}

// The fallback keeps the tail of the id, where neighbouring time-based ids differ:
// "1700000000123456" prints as "0000123456". An id of 10 characters or fewer is used whole.
QString TuitionPdfService::receiptNumberOf(const QJsonObject &payment, const QString &paymentId)
{
    QString n = PaymentRecord::fromJson(payment).receiptNumber().trimmed();
    if (n.isEmpty())
        n = paymentId.size() > 10 ? paymentId.right(10) : paymentId;
    return n.toUpper();
}

// Only "mixed" and "card" are told apart; any other method value reads as cash. The two parts of a
// mixed payment are printed without the currency.
QString TuitionPdfService::methodText(const QJsonObject &payment)
{
    const PaymentRecord p = PaymentRecord::fromJson(payment);
    const QString method = p.method();
    if (method == QLatin1String("mixed"))
        return QStringLiteral("نقداً ") + moneyOf(p.storedCash()) + QStringLiteral(" + بطاقة ") + moneyOf(p.storedCard());
    if (method == QLatin1String("card"))
        return QStringLiteral("بطاقة");
    return QStringLiteral("نقداً");
}

// Turns the raw records into finished texts, so that receiptPdf only has to place them. The
// payments decide the order, the numbering and the payment shown; the fee, total paid and
// remaining amount come from the student record and are not added up from the payments.
TuitionPdfService::Receipt TuitionPdfService::receipt(bool a5, const QJsonObject &student, const QList<QJsonObject> &payments,
                                                      const QString &paymentId, const QJsonObject &schedule)
{
    // An empty list must stop here, because the newest payment is taken with first() below.
    if (payments.isEmpty())
        throw SeftaError::state(noPaymentMessage);
    QList<PaymentRecord> sorted;
    sorted.reserve(payments.size());
    for (const QJsonObject &p : payments)
        sorted << PaymentRecord::fromJson(p);
    // Newest first; payments of one day follow the order they were recorded in (their ids are microseconds).
    std::stable_sort(sorted.begin(), sorted.end(), [](const PaymentRecord &a, const PaymentRecord &b) {
        // The full times are compared, so the id decides only when two are exactly equal. Ids
        // compare as text, which matches their numeric order as long as they have the same number
        // of digits.
        const QDateTime ta = receiptOrderTime(a), tb = receiptOrderTime(b);
        if (ta != tb)
            return ta > tb;
        return a.id() > b.id();
    });
    PaymentRecord chosen = sorted.first();
    // A blank id counts as none named. In that case, and when no id matches, the newest payment
    // chosen above stays.
    if (!paymentId.trimmed().isEmpty())
        for (const PaymentRecord &p : sorted)
            if (p.id() == paymentId.trimmed()) {
                chosen = p;
                break;
            }

    Receipt r;
    r.paymentId = chosen.id();
    // Only fullName is passed on, so the name key is never tried for a receipt. An undefined value
    // is not stored in a QJsonObject, so a missing fullName ends in the placeholder name just as a
    // null one does.
    r.studentName = nameOf(QJsonObject{{QStringLiteral("fullName"), student.value(QLatin1String("fullName"))}});
    r.schoolName = textOf(student, "schoolName");
    const double gross = SeftaTuitionUtils::grossFee(student);
    const double discount = SeftaTuitionUtils::discountAmount(student);
    const double net = SeftaTuitionUtils::netFee(student);
    const double paid = SeftaTuitionUtils::paid(student);
    const double remaining = SeftaTuitionUtils::remaining(student);
    r.receiptNumber = receiptNumberOf(chosen.toJson(), r.paymentId);
    // The student's last payment time stands in only when the payment has no day value at all. A
    // day value that is present but unreadable still prints as "-".
    QJsonValue when = chosen.dayValue();
    if (when.isUndefined() || when.isNull())
        when = student.value(QLatin1String("lastPaymentAt"));
    r.paymentDate = dateText(when);
    r.amount = moneyOf(chosen.amount()) + kCurrency;
    r.method = methodText(chosen.toJson());
    // A receipt never prints an empty accountant: a name missing, null or blank is "المحاسب".
    r.accountant = chosen.accountantName().trimmed().isEmpty() ? QStringLiteral("المحاسب") : chosen.accountantName();
    r.feeLabel = discount > 0 ? QStringLiteral("قيمة القسط بعد الخصم") : QStringLiteral("قيمة القسط");
    r.fee = moneyOf(net) + kCurrency;
    r.paid = moneyOf(paid) + kCurrency;
    r.remaining = moneyOf(remaining) + kCurrency;
    // The last field shows the fixed discount only when there is a discount and this is the
    // student's sole payment. The same flag makes receiptPdf add the strip with the remaining
    // amount before and after the discount, and colours the field.
    r.showFixedDiscount = discount > 0 && sorted.size() == 1;
    if (r.showFixedDiscount) {
        r.lastLabel = QStringLiteral("الخصم الثابت للطالب");
        r.lastValue = moneyOf(discount) + kCurrency;
        const QString note = textOf(student, "tuitionDiscountNote").trimmed();
        if (!note.isEmpty())
            r.lastValue += QStringLiteral(" - ") + note;
    } else {
        r.lastLabel = QStringLiteral("رقم الدفعة");
        r.lastValue = QString::number(sorted.size());
    }
    // Uses the fee before the discount: gross 1,000,000 with 400,000 paid gives 600,000. The lower
    // limit of 0 keeps a student who paid more than the gross fee from showing a negative amount.
    r.remainingBeforeDiscount = moneyOf(std::max(0.0, gross - paid)) + kCurrency;
    for (int i = 0; i < sorted.size(); ++i) {
        const PaymentRecord &p = sorted[i];
        // The list runs newest first but the numbers count from the oldest: with three payments,
        // index 0 gets number 3 and index 2 gets number 1.
        r.payments << Receipt::Row{dateText(p.dayValue()), moneyOf(p.amount()) + kCurrency, int(sorted.size() - i)};
    }
    QList<QDateTime> due;
    for (const QJsonValue &d : schedule.value(QLatin1String("dates")).toArray()) {
        const QDateTime at = date(d);
        // Drops entries that date() could not read, which carry the year 1970, along with anything
        // earlier. A dates value that is not an array gives an empty list, and the receipt then
        // has no due date table.
        if (at.toLocalTime().date().year() > 1970)
            due << at;
    }
    // Sorted as moments before they become text; equal dates are all kept.
    std::sort(due.begin(), due.end());
    for (const QDateTime &d : due)
        r.dueDates << d.toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
    // Each paper size has its own setting. When it is missing or null, A5 defaults to landscape
    // and A4 to portrait; any stored text other than exactly "landscape" means portrait.
    const QString key = a5 ? QStringLiteral("receiptA5Orientation") : QStringLiteral("receiptA4Orientation");
    const QJsonValue orientation = schedule.value(key);
    const QString o = (orientation.isUndefined() || orientation.isNull()) ? (a5 ? QStringLiteral("landscape") : QStringLiteral("portrait"))
                                                                          : json::text(orientation);
    r.landscape = o == QLatin1String("landscape");
    return r;
}

QString TuitionPdfService::receiptFileName(bool a5, const QString &studentName)
{
    return QStringLiteral("وصل تسديد ") + (a5 ? QStringLiteral("A5") : QStringLiteral("A4")) + QStringLiteral(" - ") + studentName;
}

// Draws a Receipt that is already worked out. The a5 flag must be the one given to receipt(),
// because r.landscape was read from the setting of that paper size. A5 puts the title and receipt
// number in a boxed header; A4 has a plain heading and adds the payments, the due dates and the
// signature line.
QByteArray TuitionPdfService::receiptPdf(const Receipt &r, bool a5, const QByteArray &backgroundPng)
{
    SeftaPdfDocument doc(receiptFormat(a5, r.landscape));
    doc.setBackground(SeftaPdfBackground::png(backgroundPng, a5 ? 0.94 : 1.0));
    // The order matters twice: colourOf picks colours by position, and the paired layout reads two
    // fields at a time. Keep the number of fields even, and adjust the indexes in colourOf when a
    // field is inserted or moved.
    const QList<QPair<QString, QString>> fields{{QStringLiteral("اسم الطالب"), r.studentName},
                                                {QStringLiteral("المدرسة"), r.schoolName},
                                                {QStringLiteral("تاريخ التسديد"), r.paymentDate},
                                                {QStringLiteral("مبلغ هذه الدفعة"), r.amount},
                                                {QStringLiteral("نوع التسديد"), r.method},
                                                {QStringLiteral("المحاسب"), r.accountant},
                                                {r.feeLabel, r.fee},
                                                {QStringLiteral("مجموع المدفوع"), r.paid},
                                                {QStringLiteral("المبلغ المتبقي"), r.remaining},
                                                {r.lastLabel, r.lastValue}};
    auto colourOf = [&r](int index) {
        // Positions 6 to 8 are the fee, the total paid and the remaining amount. Position 9 is the
        // field that receipt() fills with either the discount or a number, and it is purple only
        // for the discount.
        if (index >= 6 && index <= 8)
            return kGreen;
        if (index == 9 && r.showFixedDiscount)
            return kPurple;
        return QColor(Qt::black);
    };
    const bool landscapeA5 = a5 && r.landscape;
    const double labelSize = a5 ? (landscapeA5 ? 8.7 : 9.1) : 9.5;
    const double valueSize = a5 ? (landscapeA5 ? 9.4 : 9.8) : 10.5;

    if (a5) {
        SeftaPdfTable header;
        header.columns = {column(QString(), 1)};
        header.showHeader = false;
        header.borderColor = kCellBorder;
        header.borderWidth = 0.7;
        header.paddingH = 10;
        header.paddingV = landscapeA5 ? 6 : 8;
        header.rows.append({cell(QStringLiteral("وصل تسديد قسط دراسي"), landscapeA5 ? 14.5 : 15.5, true, Qt::black, SeftaPdfAlign::Center,
                                 QColor(Qt::white))});
        header.rows.append({cell(QStringLiteral("رقم الوصل: ") + r.receiptNumber, 8.8, false, Qt::black, SeftaPdfAlign::Center,
                                 QColor(Qt::white))});
        doc.addTable(header);
        doc.addSpace(landscapeA5 ? 7 : 9);
    } else {
        doc.addHeading(QStringLiteral("وصل تسديد قسط دراسي"), 24, SeftaPdfAlign::Center);
        doc.addSpace(4);
    }

    // The fields: pairs side by side (the first of a pair in the left half), or one under the other on an A5
    // portrait page. Each place shows its label at the right and its value at the left.
    SeftaPdfTable table;
    table.showHeader = false;
    table.borderColor = kCellBorder;
    table.borderWidth = 0.6;
    table.paddingH = a5 ? (landscapeA5 ? 7 : 8) : 7;
    table.paddingV = a5 ? (landscapeA5 ? 4 : 5) : 5;
    auto labelCell = [&](int i) { return cell(fields[i].first, labelSize, false, a5 ? kLabelGrey : QColor(Qt::black), SeftaPdfAlign::Right); };
    auto valueCell = [&](int i) { return cell(fields[i].second, valueSize, true, colourOf(i), SeftaPdfAlign::Left); };
    if (a5 && !r.landscape) {
        table.columns = {column(QString(), 1, SeftaPdfAlign::Right), column(QString(), 1.6, SeftaPdfAlign::Left)};
        for (int i = 0; i < fields.size(); ++i)
            table.rows.append({labelCell(i), valueCell(i)});
    } else {
        table.columns = {column(QString(), 1, SeftaPdfAlign::Right), column(QString(), 1.6, SeftaPdfAlign::Left),
                         column(QString(), 1, SeftaPdfAlign::Right), column(QString(), 1.6, SeftaPdfAlign::Left)};
        // The second field of a pair fills the first two cells: for i = 0 the row is school label,
        // school, student label, student name. Ten fields make five rows; an odd count would read
        // past the end of the list at i + 1.
        for (int i = 0; i < fields.size(); i += 2)
            table.rows.append({labelCell(i + 1), valueCell(i + 1), labelCell(i), valueCell(i)});
    }
    doc.addTable(table);

    if (r.showFixedDiscount) {
        doc.addSpace(a5 ? 6 : 5);
        SeftaPdfTable strip;
        strip.columns = {column(QString(), 1)};
        strip.showHeader = false;
        strip.borderWidth = 0;
        strip.paddingH = 8;
        strip.paddingV = 5;
        strip.rows.append({cell(QStringLiteral("المتبقي قبل الخصم: ") + r.remainingBeforeDiscount + QStringLiteral("   •   بعد الخصم: ")
                                    + r.remaining,
                                a5 ? (landscapeA5 ? 8.2 : 8.7) : 9.5, false, kLabelGrey, SeftaPdfAlign::Center,
                                a5 ? QColor(Qt::white) : QColor(0xFF, 0xF7, 0xF7))});
        doc.addTable(strip);
    }

    if (!a5) {
        doc.addSpace(8);
        doc.addParagraph(QStringLiteral("الدفعات المسددة"), SeftaPdfTextStyle::of(11.5, true));
        doc.addSpace(3);
        SeftaPdfTable paymentsTable;
        paymentsTable.columns = {column(QStringLiteral("الدفعة"), 1), column(QStringLiteral("المبلغ"), 1), column(QStringLiteral("التاريخ"), 1)};
        paymentsTable.borderColor = kGridGrey;
        paymentsTable.borderWidth = 0.6;
        paymentsTable.headerFill = Qt::transparent;
        paymentsTable.paddingH = 4;
        paymentsTable.paddingV = 4;
        for (const Receipt::Row &row : r.payments)
            paymentsTable.rows.append({SeftaPdfCell(QString::number(row.number)), SeftaPdfCell(row.amount), SeftaPdfCell(row.date)});
        doc.addTable(paymentsTable);
        if (!r.dueDates.isEmpty()) {
            doc.addSpace(8);
            doc.addParagraph(QStringLiteral("مواعيد التسديد"), SeftaPdfTextStyle::of(11.5, true));
            doc.addSpace(3);
            // Copied from the payments table to reuse its borders, padding and header fill. The
            // columns are replaced and the rows cleared, otherwise the payments would be printed
            // again above the due dates.
            SeftaPdfTable due = paymentsTable;
            due.columns = {column(QStringLiteral("الدفعة"), 1), column(QStringLiteral("التاريخ"), 1)};
            due.rows.clear();
            for (int i = 0; i < r.dueDates.size(); ++i)
                due.rows.append({SeftaPdfCell(QString::number(i + 1)), SeftaPdfCell(r.dueDates[i])});
            doc.addTable(due);
        }
        doc.addFlexibleSpace();
        doc.addTwoEnds(QStringLiteral("توقيع المستلم"), QStringLiteral("ختم وتوقيع المحاسب"), SeftaPdfTextStyle::of(12));
    }
    return doc.toPdf();
}

// The arguments are taken by value because a coroutine keeps its own copies across each co_await,
// whereas a reference could outlive the caller's object. A missing school or payment is reported
// as a state error before any settings or background are loaded.
QCoro::Task<QByteArray> TuitionPdfService::buildStudentReceipt(bool a5, QJsonObject student, QString studentId, QString paymentId)
{
    const QString schoolId = textOf(student, "schoolId").trimmed();
    if (schoolId.isEmpty())
        throw SeftaError::state(noSchoolMessage);
    // Both keys are needed: payments the same student made in another school must not enter the
    // list, since they would change the numbering and could be picked as the newest.
    QJsonObject filter;
    filter.insert(QStringLiteral("studentId"), studentId);
    filter.insert(QStringLiteral("schoolId"), schoolId);
    const QList<QJsonObject> payments = co_await SeftaDocumentStore::where(kPayments, filter);
    if (payments.isEmpty())
        throw SeftaError::state(noPaymentMessage);
    std::optional<QJsonObject> schedule = co_await SeftaDocumentStore::get(kSchedules, schoolId);
    QJsonObject settings = schedule.value_or(QJsonObject());
    const QJsonValue dates = settings.value(QLatin1String("dates"));
    // Settings are looked up first under the school's id. If that document is missing or has no
    // due dates, the first document whose schoolId field matches replaces it completely, so the
    // page orientation then comes from that one too. With no match, the first result stays in use.
    if (!dates.isArray() || dates.toArray().isEmpty()) {
        QJsonObject bySchool;
        bySchool.insert(QStringLiteral("schoolId"), schoolId);
        const QList<QJsonObject> others = co_await SeftaDocumentStore::where(kSchedules, bySchool);
        if (!others.isEmpty())
            settings = others.first();
    }
    const Receipt r = receipt(a5, student, payments, paymentId, settings);
    // The background depends on the orientation, so the receipt has to be worked out before the
    // template is loaded. A4 uses one type for both orientations; A5 has one for each.
    const QString type = !a5 ? QStringLiteral("receipt") : (r.landscape ? QStringLiteral("receiptA5Landscape") : QStringLiteral("receiptA5Portrait"));
    const QByteArray background = co_await SchoolPdfTemplateService::loadBackgroundPng(schoolId, type);
    co_return receiptPdf(r, a5, background);
}

QCoro::Task<> TuitionPdfService::printStudentReceipt(bool a5, QJsonObject student, QString studentId, QString paymentId)
{
    const QByteArray bytes = co_await buildStudentReceipt(a5, student, studentId, paymentId);
    // The PDF is already finished, so the callback ignores the page format it is offered and
    // returns the same bytes each time. They are captured by value, which keeps them available
    // after this coroutine's own variables are gone.
    SeftaPdfOutput::LayoutOperation layout = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
    const QString name = receiptFileName(a5, nameOf(QJsonObject{{QStringLiteral("fullName"), student.value(QLatin1String("fullName"))}}));
    co_await SeftaPdfOutput::layoutPdf(name, std::move(layout));
}

// Works in two passes: with a period, the payments are first summed by student id; then each
// student gives at most one line, in the order received. Without a period the payments are not
// looked at.
QList<TuitionPdfService::StatementLine> TuitionPdfService::statementLines(bool byCreationTime, const std::optional<QDateTime> &from,
                                                                          const std::optional<QDateTime> &to,
                                                                          const QList<QJsonObject> &students,
                                                                          const QList<QJsonObject> &payments)
{
    // One bound is enough to make a period, which is then open on the other side.
    const bool withPeriod = from.has_value() || to.has_value();
    QHash<QString, double> sums;
    QHash<QString, int> counts;
    if (withPeriod) {
        QSet<QString> ids;
        for (const QJsonObject &s : students)
            ids.insert(textOf(s, "_documentId"));
        for (const QJsonObject &document : payments) {
            const PaymentRecord p = PaymentRecord::fromJson(document);
            const QString sid = p.studentId();
            // The payments cover the whole school, while the students may be only part of it, so
            // payments of anyone not listed are skipped.
            if (!ids.contains(sid))
                continue;
            // The other time is a fallback: when counting by creation time, a payment without a
            // readable createdAt is placed by its payment date, and the reverse. With neither
            // readable it cannot be placed in a period and is left out.
            const QJsonValue first = byCreationTime ? p.createdAt() : p.paymentDate();
            const QJsonValue second = byCreationTime ? p.paymentDate() : p.createdAt();
            QDateTime at = date(first);
            if (isNoDate(at))
                at = date(second);
            if (isNoDate(at))
                continue;
            // Both bounds are included and compared to the exact time. An end of 2024/03/31 00:00
            // leaves out a payment made at 10:00 that day, so a caller who wants the whole last
            // day must pass its end.
            if ((from && at < *from) || (to && at > *to))
                continue;
            const double a = p.amount();
            sums[sid] += a;
            // The count takes only amounts above zero, while the sum takes every amount: 50,000
            // and -20,000 would give a sum of 30,000 and a count of 1.
            if (a > 0)
                counts[sid] += 1;
        }
    }
    QList<StatementLine> out;
    for (const QJsonObject &s : students) {
        const QString sid = textOf(s, "_documentId");
        // A student with no payments in the period has a sum of 0 and is dropped, as is one whose
        // sum is zero or negative.
        if (withPeriod && !(sums.value(sid) > 0))
            continue;
        StatementLine line;
        line.name = nameOf(s);
        line.grade = gradeOf(s);
        // These figures describe the whole account even when a period is given; only paidInPeriod
        // and paymentsInPeriod are limited to it. Without a period, paidInPeriod repeats the total
        // paid and the payment count stays 0.
        line.net = SeftaTuitionUtils::netFee(s);
        line.discount = SeftaTuitionUtils::discountAmount(s);
        line.paid = SeftaTuitionUtils::paid(s);
        line.paidInPeriod = withPeriod ? sums.value(sid) : line.paid;
        line.remaining = SeftaTuitionUtils::remaining(s);
        line.paymentsInPeriod = counts.value(sid);
        out << line;
    }
    return out;
}

// Lays out the lines as a summary, then one table per grade, then a closing total. withPeriod must
// match how the lines were made: here it only changes a column title and adds the payment count,
// and filters nothing.
QByteArray TuitionPdfService::statementPdf(const QList<StatementLine> &lines, bool withPeriod, const QString &gradeLabel,
                                           const QString &periodLabel, const QString &schoolName, const QDateTime &printedAt,
                                           const QByteArray &backgroundPng)
{
    SeftaPdfDocument doc(reportFormat());
    doc.setBackground(SeftaPdfBackground::png(backgroundPng, 1.0));
    // Everything added up to endPageHeader belongs to the page header, so the two calls must stay
    // around the title, labels and print time.
    doc.beginPageHeader();
    doc.addHeading(QStringLiteral("كشف حسابات المدرسة - ") + schoolName, 24, SeftaPdfAlign::Center);
    doc.addSpace(4);
    doc.addParagraph(QStringLiteral("المرحلة: ") + gradeLabel + QStringLiteral("    •    الفترة: ") + periodLabel,
                     SeftaPdfTextStyle::of(9.5, false, SeftaPdfAlign::Center));
    doc.addSpace(3);
    doc.addParagraph(QStringLiteral("تاريخ الطباعة: ") + printedAt.toLocalTime().toString(QStringLiteral("yyyy/MM/dd - HH:mm")),
                     SeftaPdfTextStyle::of(8.7, false, SeftaPdfAlign::Center));
    doc.addSpace(8);
    doc.endPageHeader();

    // Groups by grade in the one grade order, keeping the students' order inside each.
    QStringList grades;
    QHash<QString, QList<StatementLine>> groups;
    for (const StatementLine &l : lines) {
        if (!groups.contains(l.grade))
            grades << l.grade;
        groups[l.grade] << l;
    }
    // Grades that compare as equal keep the order in which they first appeared, and differently
    // written names still form separate groups.
    std::stable_sort(grades.begin(), grades.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    // A blank line serves as the accumulator. Adding the raw numbers and formatting only the
    // result keeps the formatting of single amounts from affecting the totals.
    StatementLine total;
    int paymentsCounted = 0;
    for (const StatementLine &l : lines) {
        total.net += l.net;
        total.discount += l.discount;
        total.paid += l.paid;
        total.paidInPeriod += l.paidInPeriod;
        total.remaining += l.remaining;
        paymentsCounted += l.paymentsInPeriod;
    }
    const QString periodColumn = withPeriod ? QStringLiteral("المسدد خلال الفترة") : QStringLiteral("المسدد");

    // The summary: two rows of three boxes; in each row the first box named is at the left.
    SeftaPdfTable summary;
    summary.columns = {column(QString(), 1), column(QString(), 1), column(QString(), 1)};
    summary.showHeader = false;
    summary.borderColor = QColor(0x9E, 0x9E, 0x9E);
    summary.borderWidth = 0.5;
    summary.cellSpacing = 4;
    summary.cornerRadius = 4;
    summary.paddingH = 5;
    summary.paddingV = 7;
    const QColor boxFill(0xF5, 0xF5, 0xF5);
    auto box = [&](const QString &label, const QString &value) {
        // The Unicode line separator puts the value on a new line below its label within the same
        // cell.
        SeftaPdfCell c = cell(label + QChar(QChar::LineSeparator) + value, 9.5, true, Qt::black, SeftaPdfAlign::Center, boxFill);
        return c;
    };
    summary.rows.append({box(QStringLiteral("الخصومات"), moneyOf(total.discount) + kCurrency),
                         box(QStringLiteral("الأقساط بعد الخصم"), moneyOf(total.net) + kCurrency),
                         box(QStringLiteral("عدد الطلبة"), QString::number(lines.size()))});
    summary.rows.append({box(QStringLiteral("المتبقي"), moneyOf(total.remaining) + kCurrency),
                         box(periodColumn, moneyOf(total.paidInPeriod) + kCurrency),
                         box(QStringLiteral("المسدد الكلي"), moneyOf(total.paid) + kCurrency)});
    doc.addTable(summary);
    if (withPeriod) {
        doc.addSpace(2);
        doc.addParagraph(QStringLiteral("عدد الدفعات ضمن الفترة: ") + QString::number(paymentsCounted),
                         SeftaPdfTextStyle::of(9, true, SeftaPdfAlign::Center));
    }
    doc.addSpace(10);

    for (const QString &grade : std::as_const(grades)) {
        // The reference into the hash stays valid because nothing is inserted while the groups are
        // drawn.
        const QList<StatementLine> &group = groups[grade];
        SeftaPdfTable bar;
        bar.columns = {column(QString(), 1, SeftaPdfAlign::Right)};
        bar.showHeader = false;
        bar.borderWidth = 0;
        bar.paddingH = 8;
        bar.paddingV = 6;
        bar.rows.append({cell(grade + QStringLiteral("  -  ") + QString::number(group.size()) + QStringLiteral(" طالب"), 11, true,
                              Qt::black, SeftaPdfAlign::Right, QColor(0xF2, 0xE9, 0xD7))});
        doc.addTable(bar);
        doc.addSpace(4);
        SeftaPdfTable table;
        table.columns = {column(QStringLiteral("اسم الطالب"), 2.15), column(QStringLiteral("القسط بعد الخصم"), 1.05),
                         column(QStringLiteral("الخصم"), 0.85), column(QStringLiteral("المسدد الكلي"), 1.05),
                         column(periodColumn, 1.1), column(QStringLiteral("المتبقي"), 1.05)};
        table.borderColor = kLabelGrey;
        table.borderWidth = 0.45;
        table.headerFill = QColor(0xEA, 0xD9, 0xB5);
        table.headerSize = 9.7;
        table.bodySize = 9.2;
        table.paddingH = 4;
        table.paddingV = 6;
        // Starts again from zero for each grade and feeds the closing row of that grade's table.
        StatementLine sum;
        for (const StatementLine &l : group) {
            table.rows.append({SeftaPdfCell(l.name), SeftaPdfCell(moneyOf(l.net)), SeftaPdfCell(moneyOf(l.discount)),
                               SeftaPdfCell(moneyOf(l.paid)), SeftaPdfCell(moneyOf(l.paidInPeriod)), SeftaPdfCell(moneyOf(l.remaining))});
            sum.net += l.net;
            sum.discount += l.discount;
            sum.paid += l.paid;
            sum.paidInPeriod += l.paidInPeriod;
            sum.remaining += l.remaining;
        }
        const QColor totalFill(0xEE, 0xEE, 0xEE);
        auto totalCell = [&](const QString &t) {
            SeftaPdfCell c = cell(t, 9.7, true, Qt::black, SeftaPdfAlign::Center, totalFill);
            return c;
        };
        table.rows.append({totalCell(QStringLiteral("مجموع ") + grade), totalCell(moneyOf(sum.net)), totalCell(moneyOf(sum.discount)),
                           totalCell(moneyOf(sum.paid)), totalCell(moneyOf(sum.paidInPeriod)), totalCell(moneyOf(sum.remaining))});
        doc.addTable(table);
        doc.addSpace(12);
    }

    // With a single grade, its closing row already shows the same totals, so the box appears only
    // from two grades on.
    if (grades.size() >= 2) {
        doc.addSpace(4);
        SeftaPdfTable totalBox;
        totalBox.columns = {column(QString(), 1)};
        totalBox.showHeader = false;
        totalBox.borderWidth = 0;
        totalBox.paddingH = 8;
        totalBox.paddingV = 8;
        const QColor fill(0xEA, 0xD9, 0xB5);
        totalBox.rows.append({cell(QStringLiteral("المجموع الكلي للمدرسة"), 12, true, Qt::black, SeftaPdfAlign::Center, fill)});
        totalBox.rows.append({cell(QStringLiteral("الأقساط بعد الخصم: ") + moneyOf(total.net) + kCurrency + QStringLiteral("   •   الخصومات: ")
                                       + moneyOf(total.discount) + kCurrency + QStringLiteral("   •   المسدد الكلي: ") + moneyOf(total.paid)
                                       + kCurrency + QStringLiteral("   •   ") + periodColumn + QStringLiteral(": ")
                                       + moneyOf(total.paidInPeriod) + kCurrency + QStringLiteral("   •   المتبقي: ")
                                       + moneyOf(total.remaining) + kCurrency,
                                   9.5, true, Qt::black, SeftaPdfAlign::Center, fill)});
        doc.addTable(totalBox);
    }
    return doc.toPdf();
}

// gradeLabel and periodLabel are only printed. The students must already be limited to the wanted
// grade, and the period is applied through from and to.
QCoro::Task<QByteArray> TuitionPdfService::buildSchoolAccountsReport(bool byCreationTime, std::optional<QDateTime> from,
                                                                     QString gradeLabel, QString periodLabel, QString schoolName,
                                                                     QList<QJsonObject> students, std::optional<QDateTime> to)
{
    // The check must come before the school id is read from the first student. That id selects
    // both the payments and the background, so a list mixing schools would lose the other schools'
    // payments.
    if (students.isEmpty())
        throw SeftaError::state(noStudentsMessage);
    const QString schoolId = textOf(students.first(), "schoolId").trimmed();
    const bool withPeriod = from.has_value() || to.has_value();
    QList<QJsonObject> payments;
    // Without a period the figures come from the student records alone, so the payments are not
    // read.
    if (withPeriod) {
        // The school's payments only: the statement's students are one school's.
        QJsonObject filter;
        filter.insert(QStringLiteral("schoolId"), schoolId);
        payments = co_await SeftaDocumentStore::where(kPayments, filter);
    }
    const QList<StatementLine> lines = statementLines(byCreationTime, from, to, students, payments);
    // Can only happen with a period, since without one each student gives a line and the list is
    // known not to be empty.
    if (lines.isEmpty())
        throw SeftaError::state(noPaymentsInPeriodMessage);
    const QByteArray background = co_await SchoolPdfTemplateService::loadBackgroundPng(schoolId, QStringLiteral("report"));
    co_return statementPdf(lines, withPeriod, gradeLabel, periodLabel, schoolName, QDateTime::currentDateTime(), background);
}

QCoro::Task<> TuitionPdfService::printSchoolAccountsReport(bool byCreationTime, std::optional<QDateTime> from, QString gradeLabel,
                                                           QString periodLabel, QString schoolName, QList<QJsonObject> students,
                                                           std::optional<QDateTime> to)
{
    const QByteArray bytes = co_await buildSchoolAccountsReport(byCreationTime, from, gradeLabel, periodLabel, schoolName, students, to);
    // As with the receipt, the finished bytes are returned whatever page format is asked for, so
    // the statement keeps the A4 layout it was built with.
    SeftaPdfOutput::LayoutOperation layout = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
    const QString name = QStringLiteral("كشف حسابات ") + schoolName;
    co_await SeftaPdfOutput::layoutPdf(name, std::move(layout));
}
