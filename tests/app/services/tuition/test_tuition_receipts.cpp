// The payment rules the dialog applies before anything is sent, the receipt search, the statement request, and the
// receipt and statement PDFs checked by their text: amounts, Arabic names, method, accountant, the payment chosen.
#include "pdf_test_support.h"

#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/tuition/tuition_payment_service.h"
#include "services/tuition/tuition_pdf_service.h"
#include "services/tuition/tuition_statement_request.h"

#include <QFile>
#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

namespace {

using Parts = std::optional<TuitionPaymentService::Parts>;

// The PDF builders take the background as bytes, so each test passes in this built-in one.
QByteArray builtinBackground()
{
    return SeftaPdfFonts::assetBytes(SeftaPdfBackground::builtinAsset);
}

// Builds a payment of student "s1", the id that student() uses; the two must stay the same for the
// records to belong together.
QJsonObject payment(const QString &id, double amount, const QString &date, const QString &method = QStringLiteral("cash"),
                    const QString &receipt = QStringLiteral("12345"), const QString &accountant = QStringLiteral("سعاد"))
{
    QJsonObject p{{"_documentId", id}, {"amount", amount}, {"paymentMethod", method}, {"receiptNumber", receipt},
                  {"accountantName", accountant}, {"studentId", "s1"}};
    // Without a date the key is left out altogether, so the record is one with no payment date and
    // not one with an empty text.
    if (!date.isEmpty())
        p.insert("paymentDate", date);
    return p;
}

// The paid total is a stored figure and is not summed from any payments. A test has to pass a
// total that suits the payments it makes.
QJsonObject student(double fee, double paid)
{
    return {{"_documentId", "s1"}, {"fullName", "مريم حسن"}, {"schoolName", "مدرسة النور"}, {"schoolId", "school-1"},
            {"gradeName", "الأول"}, {"tuitionFee", fee}, {"tuitionPaid", paid}};
}

// The text of the whole PDF after the helper's normalising, so that the tests can look for Arabic
// as it is typed.
QString text(const QByteArray &pdf) { return PdfTestSupport::normalised(PdfTestSupport::allText(pdf)); }

} // namespace

// Calls the services' static functions on records made in memory. Slots ending in _data fill the
// table for the slot of the same name, which then runs once per row.
class TestTuitionReceipts : public QObject
{
    Q_OBJECT

public:
    // Before the application object is made.
    static void initMain()
    {
        // The expected times below are those of a zone three hours ahead of UTC. With the
        // machine's own zone, noon would not be 09:00 UTC and the statement's day limits would
        // shift.
        qputenv("TZ", "Asia/Baghdad");
        // Lets the GUI application start without a display. Qt picks its platform when the
        // application is made, so setting this later would have no effect.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void paymentParts_data();
    void paymentParts();
    void paymentDateIsNoonOfTheDay();
    void receiptSearch_data();
    void receiptSearch();
    void receiptYearOf_data();
    void receiptYearOf();
    void oneNumberInSeveralYears();
    void statementRequest_data();
    void statementRequest();
    void receiptPrintsThePaymentNamed();
    void receiptFigures_data();
    void receiptFigures();
    void receiptPdfText_data();
    void receiptPdfText();
    void statementLines();
    void statementPdfText();
};

// "single" is the text of a plain cash or card payment, while "cash" and "card" are the two texts
// of a mixed one. For refused rows the expected parts are placeholders that are not compared.
void TestTuitionReceipts::paymentParts_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("single");
    QTest::addColumn<QString>("cash");
    QTest::addColumn<QString>("card");
    QTest::addColumn<double>("remaining");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("cashPart");
    QTest::addColumn<qint64>("cardPart");
    // Paying exactly what remains is allowed; the limit is included. The row with 250001 goes one
    // above it and is refused.
    QTest::newRow("cash of the whole remaining") << "cash" << "250000" << "" << "" << 250000.0 << true << qint64(250000) << qint64(0);
    // The whole sum goes to the part named by the method, and the other part is 0.
    QTest::newRow("card") << "card" << "1,000" << "" << "" << 5000.0 << true << qint64(0) << qint64(1000);
    QTest::newRow("Arabic-Indic digits with a separator") << "cash" << "١٠٠٬٠٠٠" << "" << "" << 250000.0 << true << qint64(100000) << qint64(0);
    // Refused, not rounded: a payment of 100000 would not be what was typed.
    QTest::newRow("fractional") << "cash" << "100000.5" << "" << "" << 250000.0 << false << qint64(0) << qint64(0);
    QTest::newRow("above the remaining") << "cash" << "250001" << "" << "" << 250000.0 << false << qint64(0) << qint64(0);
    QTest::newRow("empty") << "card" << "" << "" << "" << 250000.0 << false << qint64(0) << qint64(0);
    // A part left empty counts as 0 as long as the other one holds an amount.
    QTest::newRow("mixed with an empty card part") << "mixed" << "" << "100000" << "" << 250000.0 << true << qint64(100000) << qint64(0);
    // A typed 0 is not the same as an empty field: it is no valid amount, so the whole payment is
    // refused.
    QTest::newRow("mixed with a card part of 0") << "mixed" << "" << "100000" << "0" << 250000.0 << false << qint64(0) << qint64(0);
    // Unreadable text must not pass as an empty part, or a mistyped card sum would be lost and
    // only the cash recorded.
    QTest::newRow("mixed with a card part that is no amount") << "mixed" << "" << "100000" << "abc" << 250000.0 << false << qint64(0) << qint64(0);
    QTest::newRow("mixed both empty") << "mixed" << "" << "" << "" << 250000.0 << false << qint64(0) << qint64(0);
    // Each part fits on its own, but 200000 + 60000 = 260000 exceeds 250000. The sum is what is
    // checked.
    QTest::newRow("mixed above the remaining") << "mixed" << "" << "200000" << "60000" << 250000.0 << false << qint64(0) << qint64(0);
    // Text left over in the single field plays no role once the method is mixed; otherwise this
    // huge number would get the payment refused.
    QTest::newRow("mixed ignores the single text") << "mixed" << "999999999" << "1000" << "2000" << 5000.0 << true << qint64(1000) << qint64(2000);
}

void TestTuitionReceipts::paymentParts()
{
    QFETCH(QString, method);
    QFETCH(QString, single);
    QFETCH(QString, cash);
    QFETCH(QString, card);
    QFETCH(double, remaining);
    QFETCH(bool, accepted);
    QFETCH(qint64, cashPart);
    QFETCH(qint64, cardPart);
    // Returns no value when the payment is refused, with no reason attached.
    const Parts parts = TuitionPaymentService::partsOf(method, single, cash, card, remaining);
    QCOMPARE(parts.has_value(), accepted);
    // The parts exist for accepted rows alone. A failed QCOMPARE above leaves the function, so an
    // empty optional is not dereferenced here.
    if (accepted) {
        QCOMPARE(parts->cash, cashPart);
        QCOMPARE(parts->card, cardPart);
        QCOMPARE(parts->method, method);
    }
}

// Noon keeps the stored instant well inside its day: 09:00 UTC is still 10 May from UTC-9 to
// UTC+14, where local midnight would already be 9 May in UTC.
void TestTuitionReceipts::paymentDateIsNoonOfTheDay()
{
    // The program runs in Baghdad time here (three hours ahead of UTC).
    QCOMPARE(TuitionPaymentService::paymentDateText(QDate(2024, 5, 10)), QStringLiteral("2024-05-10T09:00:00.000Z"));
}

// The ids refer to the payments made in receiptSearch(). The second of them has a blank receipt
// number.
void TestTuitionReceipts::receiptSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");   // the payment id, or empty
    QTest::newRow("white space inside the number") << "12 345" << "p1";
    QTest::newRow("a payment without a number by its whole id") << "1700000000123456" << "1700000000123456";
    // The last ten characters of 1700000000123456 are 0000123456, leading zeros included, so the
    // key has to be handled as text and not as a number.
    QTest::newRow("the same by its last ten characters") << "0000123456" << "1700000000123456";
    // Upper and lower case are the same in a receipt number: "ab-9" finds "AB-9".
    QTest::newRow("lower case letters") << "ab-9" << "p4";
    // p5 and p6 share the number, and the order of the list decides.
    QTest::newRow("two payments with one number: the first") << "55555" << "p5";
    QTest::newRow("no receipt") << "99999" << "";
    // A blank search finds nothing. It must not match the payment whose stored number is blank as
    // well.
    QTest::newRow("blank") << "   " << "";
}

void TestTuitionReceipts::receiptSearch()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    const QList<QJsonObject> payments{
        payment("p1", 1000, {}, "cash", "12345"),
        payment("1700000000123456", 1000, {}, "cash", "  "),
        payment("p4", 1000, {}, "cash", "AB-9"),
        payment("p5", 1000, {}, "cash", "55555"),
        payment("p6", 1000, {}, "cash", "55555"),
    };
    // The typed text is turned into a key first; findReceipt() expects such a key and not the raw
    // text.
    const std::optional<QJsonObject> hit = TuitionPaymentService::findReceipt(payments, TuitionPaymentService::receiptKey(typed));
    QCOMPARE(hit.has_value(), !found.isEmpty());
    if (hit)
        QCOMPARE(hit->value("_documentId").toString(), found);
}

// The year in which a receipt number counts: the stored one if there is one, else worked out from
// the payment date, else from the creation date.
void TestTuitionReceipts::receiptYearOf_data()
{
    QTest::addColumn<QJsonObject>("payment");
    QTest::addColumn<QString>("year");
    // The stored year wins, trimmed. The payment date alone would give 2025-2026.
    QTest::newRow("the stored year") << QJsonObject{{"receiptYear", " 2024-2025 "}, {"paymentDate", "2026-01-10T09:00:00.000Z"}} << "2024-2025";
    // The school year turns on 1 August, so 31 July 2025 still belongs to the year begun in 2024,
    // and the next row, one day later, to the new one.
    QTest::newRow("a day of July, earlier payments") << QJsonObject{{"paymentDate", "2025-07-31T09:00:00.000Z"}} << "2024-2025";
    QTest::newRow("1 August opens the year") << QJsonObject{{"paymentDate", "2025-08-01T09:00:00.000Z"}} << "2025-2026";
    // March comes before August, so a creation in March 2026 falls in the year begun in 2025.
    QTest::newRow("no day: its creation") << QJsonObject{{"createdAt", "2026-03-02T10:00:00.000Z"}} << "2025-2026";
    // With no date at all the year stays empty; no current year is assumed.
    QTest::newRow("neither") << QJsonObject{{"receiptNumber", "12345"}} << "";
}

void TestTuitionReceipts::receiptYearOf()
{
    // This local hides the payment() builder within the function.
    QFETCH(QJsonObject, payment);
    QFETCH(QString, year);
    QCOMPARE(TuitionPaymentService::receiptYearOf(payment), year);
}

void TestTuitionReceipts::oneNumberInSeveralYears()
{
    // A number of each year, one earlier receipt without a stored year, and another number.
    QJsonObject older = payment("p-old", 1000, "2024-11-05T09:00:00.000Z", "cash", "40404");
    // The same number as p-old, a year later. Receipt numbers may repeat from one year to the
    // next, so a number alone does not name a receipt.
    QJsonObject newer = payment("p-new", 1000, "2025-10-01T09:00:00.000Z", "cash", "40404");
    newer.insert("receiptYear", "2025-2026");
    // The same number within the same year, so the search gives two receipts under one year.
    QJsonObject same = payment("p-same", 1000, "2025-12-01T09:00:00.000Z", "cash", "40404");
    same.insert("receiptYear", "2025-2026");
    const QList<QJsonObject> payments{older, payment("p-other", 1000, "2025-10-01T09:00:00.000Z", "cash", "50505"), newer, same};
    // The blanks around and inside the typed number are dropped by receiptKey(), giving 40404.
    const QList<QJsonObject> found = TuitionPaymentService::findReceipts(payments, TuitionPaymentService::receiptKey(" 40 404 "));
    QCOMPARE(found.size(), 3);
    // The hits keep the order of the given list and are not sorted by year.
    QCOMPARE(found.first().value("_documentId").toString(), QStringLiteral("p-old"));
    // Three receipts give two years: each is listed once, the newest first. 2024-2025 is worked
    // out from p-old's November date, as no year is stored there.
    QCOMPARE(TuitionPaymentService::receiptYears(found), (QStringList{"2025-2026", "2024-2025"}));
    // This payment has no stored year either; October 2025 gives 2025-2026.
    QCOMPARE(TuitionPaymentService::receiptYears({payments.at(1)}), QStringList{"2025-2026"});
    QVERIFY(TuitionPaymentService::findReceipts(payments, TuitionPaymentService::receiptKey("60606")).isEmpty());
}

// "refusal" is empty for a request that is accepted. Where it is set, the label, the count and the
// creation flag of the row are not compared.
void TestTuitionReceipts::statementRequest_data()
{
    QTest::addColumn<QString>("grade");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QDate>("fromDate");
    QTest::addColumn<QTime>("fromTime");
    QTest::addColumn<QDate>("toDate");
    QTest::addColumn<QTime>("toTime");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("periodLabel");
    QTest::addColumn<int>("students");
    QTest::addColumn<bool>("byCreation");
    const QDate d(2025, 9, 1);
    // A full statement has no period: the dates and times in the row must be ignored.
    QTest::newRow("full statement of all grades") << TuitionStatementChoices::allGrades << "all" << d << QTime(0, 0) << d << QTime(23, 59) << ""
                                                  << "كشف كامل للحسابات" << 3 << false;
    // Two students, one with the grade under gradeName and one under grade with blanks around it.
    QTest::newRow("one day of one grade") << "الأول" << "day" << d << QTime(0, 0) << d << QTime(23, 59) << "" << "يوم 2025/09/01" << 2 << false;
    // The label for a missing grade works as a choice of its own and picks the student whose grade
    // is blank.
    QTest::newRow("students without a grade") << "صف غير محدد" << "all" << d << QTime(0, 0) << d << QTime(23, 59) << "" << "كشف كامل للحسابات"
                                              << 1 << false;
    QTest::newRow("a grade without students") << "السادس" << "all" << d << QTime(0, 0) << d << QTime(23, 59)
                                              << TuitionStatementRequest::noStudentsInGrade << "" << 0 << false;
    // Equal start and end are valid because the end covers its whole minute. A range given with
    // times goes by when payments were recorded, unlike a day.
    QTest::newRow("one minute") << TuitionStatementChoices::allGrades << "range" << d << QTime(10, 5) << d << QTime(10, 5) << ""
                                << "من 2025/09/01 10:05 إلى 2025/09/01 10:05" << 3 << true;
    // The times are compared along with the dates: 10:04 is before 10:05 on the same day.
    QTest::newRow("end before start, same day") << TuitionStatementChoices::allGrades << "range" << d << QTime(10, 5) << d << QTime(10, 4)
                                                << TuitionStatementRequest::endBeforeStart << "" << 0 << true;
    // The later time of day, 23:59 against 00:00, does not make up for the earlier date.
    QTest::newRow("end date before start date") << TuitionStatementChoices::allGrades << "range" << d << QTime(0, 0) << d.addDays(-1)
                                                << QTime(23, 59) << TuitionStatementRequest::endBeforeStart << "" << 0 << true;
}

void TestTuitionReceipts::statementRequest()
{
    QFETCH(QString, grade);
    QFETCH(QString, period);
    QFETCH(QDate, fromDate);
    QFETCH(QTime, fromTime);
    QFETCH(QDate, toDate);
    QFETCH(QTime, toTime);
    QFETCH(QString, refusal);
    QFETCH(QString, periodLabel);
    QFETCH(int, students);
    QFETCH(bool, byCreation);
    // Students a and b are in الأول; c has only blanks for a grade, which is why the choices below
    // must offer the one for no grade.
    const QList<QJsonObject> folder{{{"_documentId", "a"}, {"gradeName", "الأول"}}, {{"_documentId", "b"}, {"grade", " الأول "}},
                                    {{"_documentId", "c"}, {"gradeName", "  "}}};
    QCOMPARE(TuitionStatementRequest::gradeChoices(folder).contains(QStringLiteral("صف غير محدد")), true);
    // Starts from the defaults and writes the row's choices over them.
    TuitionStatementChoices c = TuitionStatementChoices::defaults(fromDate);
    c.grade = grade;
    c.periodType = period;
    c.fromDate = fromDate;
    c.fromTime = fromTime;
    c.toDate = toDate;
    c.toTime = toTime;
    const TuitionStatementRequest r = TuitionStatementRequest::make(c, folder);
    QCOMPARE(r.refusal, refusal);
    // Nothing more is compared for a refused request, so its other fields should not be relied on.
    if (!refusal.isEmpty())
        return;
    QCOMPARE(r.periodLabel, periodLabel);
    QCOMPARE(int(r.students.size()), students);
    QCOMPARE(r.byCreationTime, byCreation);
    if (period == QLatin1String("range")) {
        // The end is stretched to the last millisecond of its minute: 10:05 becomes 10:05:59.999.
        // A payment recorded at 10:05:30 would otherwise fall outside a range ending at 10:05.
        QCOMPARE(r.to->time(), QTime(toTime.hour(), toTime.minute(), 59, 999));
        QCOMPARE(r.from->time().second(), 0);
    }
    // The missing limits are what marks a full statement; statementLines() is given std::nullopt
    // for both in its own test.
    if (period == QLatin1String("all"))
        QVERIFY(!r.from && !r.to);
}

void TestTuitionReceipts::receiptPrintsThePaymentNamed()
{
    // A back-dated payment recorded last: without its id the receipt would print the other (newer-dated) payment.
    const QList<QJsonObject> payments{payment("1700000000000001", 300000, "2025-10-01T09:00:00.000Z", "card", "11111", "أحمد"),
                                      payment("1700000000000002", 200000, "2025-09-01T09:00:00.000Z", "cash", "22222", "سعاد")};
    // Without an id the payment with the latest payment date is printed, 1 October over 1
    // September, whatever the order of recording.
    const TuitionPdfService::Receipt newest = TuitionPdfService::receipt(true, student(1000000, 500000), payments, {}, {});
    QCOMPARE(newest.receiptNumber, QStringLiteral("11111"));
    // Given the id, the receipt takes amount, method, accountant and date from that payment alone.
    const TuitionPdfService::Receipt named = TuitionPdfService::receipt(true, student(1000000, 500000), payments, "1700000000000002", {});
    QCOMPARE(named.receiptNumber, QStringLiteral("22222"));
    QCOMPARE(named.amount, QStringLiteral("200,000 د.ع"));
    QCOMPARE(named.method, QStringLiteral("نقداً"));
    QCOMPARE(named.accountant, QStringLiteral("سعاد"));
    QCOMPARE(named.paymentDate, QStringLiteral("2025/09/01"));
    // The count and the totals are the student's current ones.
    QCOMPARE(named.lastValue, QStringLiteral("2"));
    // 300000 + 200000, read from the student's stored total and not from the one payment printed.
    QCOMPARE(named.paid, QStringLiteral("500,000 د.ع"));
    // An id that is not among the payments is no error: the receipt falls back to the one with the
    // latest date. A caller that needs the exact payment has to check the id itself.
    const TuitionPdfService::Receipt unknown = TuitionPdfService::receipt(true, student(1000000, 500000), payments, "missing", {});
    QCOMPARE(unknown.receiptNumber, QStringLiteral("11111"));
    // With no payment there is nothing to print, and the call throws instead of returning an empty
    // receipt.
    QVERIFY_THROWS_EXCEPTION(SeftaError, TuitionPdfService::receipt(true, student(1, 0), {}, {}, {}));
}

// What the last figure shows depends on the number of payments and on a discount. "strip" is the
// expected showFixedDiscount.
void TestTuitionReceipts::receiptFigures_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<int>("payments");
    QTest::addColumn<QString>("feeLabel");
    QTest::addColumn<QString>("lastLabel");
    QTest::addColumn<QString>("lastValue");
    QTest::addColumn<bool>("strip");
    // The blanks around the note are there to show that it is trimmed before it is joined to the
    // amount.
    const QJsonObject discount{{"tuitionDiscountEnabled", true}, {"tuitionDiscountType", "amount"}, {"tuitionDiscountValue", 100000},
                               {"tuitionDiscountNote", " خصم أخوة "}};
    // On the first payment the discount and its note take the place of the payment number.
    QTest::newRow("one payment with a discount") << discount << 1 << "قيمة القسط بعد الخصم" << "الخصم الثابت للطالب"
                                                 << "100,000 د.ع - خصم أخوة" << true;
    // From the second payment on the number returns and the strip goes, but the fee is still
    // labelled as the one after the discount.
    QTest::newRow("two payments with a discount") << discount << 2 << "قيمة القسط بعد الخصم" << "رقم الدفعة" << "2" << false;
    QTest::newRow("no discount") << QJsonObject() << 1 << "قيمة القسط" << "رقم الدفعة" << "1" << false;
}

void TestTuitionReceipts::receiptFigures()
{
    QFETCH(QJsonObject, extra);
    QFETCH(int, payments);
    QFETCH(QString, feeLabel);
    QFETCH(QString, lastLabel);
    QFETCH(QString, lastValue);
    QFETCH(bool, strip);
    QJsonObject s = student(1000000, 300000);
    // Lays the row's discount fields over the plain student, so the rows differ in nothing else.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s.insert(it.key(), it.value());
    QList<QJsonObject> rows;
    // Builds dates from 2025-09-01 upwards. The fixed 0 before the digit limits this to nine
    // payments.
    for (int i = 0; i < payments; ++i)
        rows << payment(QStringLiteral("p%1").arg(i), 150000, "2025-09-0" + QString::number(i + 1) + "T09:00:00.000Z");
    const TuitionPdfService::Receipt r = TuitionPdfService::receipt(false, s, rows, {}, {});
    QCOMPARE(r.feeLabel, feeLabel);
    QCOMPARE(r.lastLabel, lastLabel);
    QCOMPARE(r.lastValue, lastValue);
    QCOMPARE(r.showFixedDiscount, strip);
    QCOMPARE(r.landscape, false);
    // The list opens with the highest payment number, which equals the count: with two payments
    // the first entry is number 2.
    QCOMPARE(r.payments.first().number, payments);
}

// Page sizes are in points, 72 to the inch: A5 is 419.53 by 595.28 and A4 is 595.28 by 841.89. The
// two papers have opposite default orientations.
void TestTuitionReceipts::receiptPdfText_data()
{
    QTest::addColumn<bool>("a5");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<QSizeF>("page");
    QTest::newRow("A5 landscape (the default)") << true << "" << QSizeF(595.28, 419.53);
    QTest::newRow("A5 portrait") << true << "portrait" << QSizeF(419.53, 595.28);
    QTest::newRow("A4 portrait (the default)") << false << "" << QSizeF(595.28, 841.89);
    QTest::newRow("A4 landscape") << false << "landscape" << QSizeF(841.89, 595.28);
}

void TestTuitionReceipts::receiptPdfText()
{
    QFETCH(bool, a5);
    QFETCH(QString, orientation);
    QFETCH(QSizeF, page);
    // The due dates are out of order and one is unreadable, which must not stop the receipt from
    // being made.
    QJsonObject schedule{{"dates", QJsonArray{"2025-11-01T09:00:00.000Z", "2025-10-01T09:00:00.000Z", "not a date"}}};
    // Each paper has its own orientation key. For the default rows the key is left out rather than
    // set to an empty text.
    if (!orientation.isEmpty())
        schedule.insert(a5 ? "receiptA5Orientation" : "receiptA4Orientation", orientation);
    QJsonObject mixed = payment("1700000000000009", 350000, "2025-09-15T09:00:00.000Z", "mixed", "48213", "سعاد");
    // The parts add up to the payment, 250000 + 100000 = 350000. All three sums are looked for in
    // the text below.
    mixed.insert("cashAmount", 250000);
    mixed.insert("cardAmount", 100000);
    // The orientation reaches the PDF through the receipt made from this schedule; receiptPdf() is
    // told the paper again and must get the same value.
    const TuitionPdfService::Receipt r = TuitionPdfService::receipt(a5, student(1500000, 350000), {mixed}, {}, schedule);
    const QByteArray pdf = TuitionPdfService::receiptPdf(r, a5, builtinBackground());
    QCOMPARE(PdfTestSupport::pageCount(pdf), 1);
    const QSizeF size = PdfTestSupport::pageSize(pdf, 0);
    // Half a point of slack for rounding in the file, far less than the gap between any two of the
    // sizes.
    QVERIFY2(qAbs(size.width() - page.width()) < 0.5 && qAbs(size.height() - page.height()) < 0.5, qPrintable(QString::number(size.width())));
    const QString t = text(pdf);
    // 1,150,000 is worked out and not given: 1500000 - 350000. The accountant, the day and the
    // card label show that the payment itself was printed.
    for (const QString &expected : {QStringLiteral("مريم حسن"), QStringLiteral("مدرسة النور"), QStringLiteral("350,000"),
                                    QStringLiteral("250,000"), QStringLiteral("100,000"), QStringLiteral("بطاقة"), QStringLiteral("سعاد"),
                                    QStringLiteral("2025/09/15"), QStringLiteral("1,150,000"), QStringLiteral("وصل تسديد قسط دراسي")})
        QVERIFY2(t.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + t));
    // The A5 receipt carries the receipt number; the A4 one the payments and due dates.
    QCOMPARE(t.contains(QStringLiteral("48213")), a5);
    QCOMPARE(t.contains(QStringLiteral("مواعيد التسديد")), !a5);
    // 2025/10/01 occurs in the schedule alone, as the payment was made on 2025/09/15. Finding it
    // shows that the due dates were printed.
    QCOMPARE(t.contains(QStringLiteral("2025/10/01")), !a5);
}

void TestTuitionReceipts::statementLines()
{
    // Student b has the name under "name" and c has none, to try both ways out when fullName is
    // missing.
    const QList<QJsonObject> students{{{"_documentId", "a"}, {"fullName", "علي"}, {"gradeName", "الأول"}, {"tuitionFee", 1000000}, {"tuitionPaid", 600000}},
                                      {{"_documentId", "b"}, {"name", "زينب"}, {"gradeName", "الثاني"}, {"tuitionFee", 800000}, {"tuitionPaid", 0}},
                                      {{"_documentId", "c"}, {"gradeName", "الثاني"}, {"tuitionFee", 500000}, {"tuitionPaid", 100000}}};
    // Besides the two of student a: an amount of 0, a payment without any date, and one of a
    // student who is not in the list. None of these may bring a line into a period.
    const QList<QJsonObject> payments{
        // Paid on 31 August (its payment date), recorded on 2 September.
        {{"studentId", "a"}, {"amount", 400000}, {"paymentDate", "2025-08-31T09:00:00.000Z"}, {"createdAt", "2025-09-02T07:00:00.000Z"}},
        {{"studentId", "a"}, {"amount", 200000}, {"paymentDate", "2025-09-02T09:00:00.000Z"}, {"createdAt", "2025-09-02T08:00:00.000Z"}},
        {{"studentId", "c"}, {"amount", 0}, {"paymentDate", "2025-09-02T09:00:00.000Z"}},
        {{"studentId", "c"}, {"amount", 100000}},
        {{"studentId", "other"}, {"amount", 100000}, {"paymentDate", "2025-09-02T09:00:00.000Z"}}};
    // Baghdad time, through the TZ set in initMain().
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime dayStart(QDate(2025, 9, 2), QTime(0, 0), zone), dayEnd(QDate(2025, 9, 2), QTime(23, 59, 59, 999), zone);
    // By payment date. Of student a's payments the one of 31 August is outside and the 200000 of 2
    // September inside. Student c's dated payment is 0 and the other has no date, so one line is
    // left.
    const QList<TuitionPdfService::StatementLine> byDate = TuitionPdfService::statementLines(false, dayStart, dayEnd, students, payments);
    QCOMPARE(byDate.size(), 1);
    QCOMPARE(byDate.first().name, QStringLiteral("علي"));
    QCOMPARE(byDate.first().paidInPeriod, 200000.0);
    // The paid and remaining figures are those of the whole account, 1000000 - 600000 = 400000.
    // Only paidInPeriod is cut to the period.
    QCOMPARE(byDate.first().paid, 600000.0);
    QCOMPARE(byDate.first().remaining, 400000.0);
    // By recording time both payments fall on 2 September, 10:00 and 11:00 in Baghdad, so 400000 +
    // 200000 count.
    const QList<TuitionPdfService::StatementLine> byRecording = TuitionPdfService::statementLines(true, dayStart, dayEnd, students, payments);
    QCOMPARE(byRecording.first().paidInPeriod, 600000.0);
    QCOMPARE(byRecording.first().paymentsInPeriod, 2);
    // Without limits each student gets a line, even b who has paid nothing. No payments are
    // passed, so the period's sum has to come from the stored total, as the 100000 of c shows.
    const QList<TuitionPdfService::StatementLine> full = TuitionPdfService::statementLines(false, std::nullopt, std::nullopt, students, {});
    QCOMPARE(full.size(), 3);
    QCOMPARE(full[1].name, QStringLiteral("زينب"));
    QCOMPARE(full[2].name, QStringLiteral("طالب بدون اسم"));
    QCOMPARE(full[2].paidInPeriod, 100000.0);
    const QDateTime empty(QDate(2026, 1, 1), QTime(0, 0), zone);
    // A period without payments gives an empty list and not lines of zeros.
    QVERIFY(TuitionPdfService::statementLines(false, empty, empty.addDays(1), students, payments).isEmpty());
}

void TestTuitionReceipts::statementPdfText()
{
    QList<TuitionPdfService::StatementLine> lines;
    // The values are set by position, so reordering the struct's fields would mix up the sums
    // without a compile error. The fee is already net of the discount: 900000 - 600000 paid leaves
    // the 300000 given as remaining.
    lines << TuitionPdfService::StatementLine{QStringLiteral("علي كريم"), QStringLiteral("الأول"), 900000, 100000, 600000, 600000, 300000, 0};
    lines << TuitionPdfService::StatementLine{QStringLiteral("زينب حسين"), QStringLiteral("الثاني"), 800000, 0, 200000, 200000, 600000, 0};
    const QByteArray two = TuitionPdfService::statementPdf(lines, false, QStringLiteral("كل المراحل"), QStringLiteral("كشف كامل للحسابات"),
                                                           QStringLiteral("مدرسة النور"), QDateTime(QDate(2025, 9, 3), QTime(10, 30)),
                                                           builtinBackground());
    const QString t = text(two);
    // 1,700,000 is the school's total fee, 900000 + 800000, and is found nowhere in the lines
    // themselves.
    for (const QString &expected : {QStringLiteral("مدرسة النور"), QStringLiteral("علي كريم"), QStringLiteral("زينب حسين"),
                                    QStringLiteral("1,700,000"), QStringLiteral("900,000"), QStringLiteral("800,000"),
                                    QStringLiteral("2025/09/03"), QStringLiteral("10:30"), QStringLiteral("المجموع الكلي للمدرسة")})
        QVERIFY2(t.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + t));
    // One grade: no school total.
    const QByteArray one = TuitionPdfService::statementPdf(lines.mid(0, 1), true, QStringLiteral("الأول"), QStringLiteral("يوم 2025/09/02"),
                                                           QStringLiteral("مدرسة النور"), QDateTime::currentDateTime(), builtinBackground());
    QVERIFY(!text(one).contains(QStringLiteral("المجموع الكلي للمدرسة")));
    // This statement is for a day and made with the second argument true; it must show the heading
    // for the number of payments in the period.
    QVERIFY(text(one).contains(QStringLiteral("عدد الدفعات ضمن الفترة")));
    // Many students run over pages, with the header repeated.
    QList<TuitionPdfService::StatementLine> many;
    // Far more lines than one page holds. Short names and small sums keep each to a plain row, so
    // the page break comes from their number.
    for (int i = 0; i < 80; ++i)
        many << TuitionPdfService::StatementLine{QStringLiteral("طالب رقم ") + QString::number(i), QStringLiteral("الأول"), 1000, 0, 0, 0, 1000, 0};
    const QByteArray long_ = TuitionPdfService::statementPdf(many, false, QStringLiteral("الأول"), QStringLiteral("كشف كامل للحسابات"),
                                                             QStringLiteral("مدرسة النور"), QDateTime::currentDateTime(), builtinBackground());
    // At least two and not an exact count, so a change of row height or margins does not break the
    // test.
    QVERIFY(PdfTestSupport::pageCount(long_) >= 2);
    // Pages are counted from 0, so this is the second one. The title has to be on it again, or a
    // loose page could not be told apart.
    QVERIFY(PdfTestSupport::normalised(PdfTestSupport::pageText(long_, 1)).contains(QStringLiteral("كشف حسابات المدرسة")));
}

// Unlike the guiless variant, this makes a GUI application when the GUI module is linked, which Qt
// needs for work with fonts. initMain() runs before it.
QTEST_MAIN(TestTuitionReceipts)

#include "test_tuition_receipts.moc"
