// The accounts department's days without a backend, in a UTC+3 zone: which local day a stored time belongs to across
// midnight, the day register's figures and scope, the range, the daily summary's net with same-day and earlier-day
// deletions, the reports and the summary PDF read back by their text, the student's reminder and due dates, the
// reminder rule and the check of earlier days left open.
#include "pdf_test_support.h"

#include "services/pdf/sefta_pdf_document.h"
#include "services/tuition/accounting_reminder_check.h"
#include "services/tuition/daily_summary_model.h"
#include "services/tuition/daily_summary_pdf.h"
#include "services/tuition/day_register_model.h"
#include "services/tuition/day_register_reports.h"
#include "services/tuition/payment_reminder_service.h"
#include "services/tuition/student_payments_model.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QtTest>

using OptDate = std::optional<QDate>;
// QTest keeps the cells of a data column as meta-type values, so the optional date has to be known
// to that system before it can serve as a column. An empty optional in a row means that no day is
// expected.
Q_DECLARE_METATYPE(OptDate)

namespace {

// Shared by pay() and the closings, refunds and deletions below, so that records agree on their
// school unless a row overrides it on purpose.
const QString kSchool = QStringLiteral("school-1");

// Builds a payment from defaults and then lays the extra fields over them. It sets no time and no
// payment method, so a test that selects by day has to pass createdAt or paymentDate itself.
QJsonObject pay(double amount, const QJsonObject &extra = {})
{
    QJsonObject p{{"schoolId", kSchool}, {"amount", amount}, {"studentName", "سارة"}};
    // insert() replaces a key that is already there, which lets a row swap the school or turn the
    // amount into a text: pay(0, {{"amount", "5000"}}) ends up with the text and not the 0.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// Both the extraction and the normalising come from the shared PDF helper. The report tests search
// this one string for fragments, so they do not depend on where something stands on the page.
QString text(const QByteArray &pdf) { return PdfTestSupport::normalised(PdfTestSupport::allText(pdf)); }

} // namespace

// Qt Test calls a slot's _data partner first and then runs the slot once per row, with QFETCH
// reading that row's cells by column name. Slots without a _data partner run once. Records are
// built in memory and handed straight to the functions under test.
class TestTuitionDays : public QObject
{
    Q_OBJECT

public:
    // Before the application object is made.
    static void initMain()
    {
        // The expected days and clock times in the rows are worked out for UTC+3. In another zone
        // a time such as 22:30 UTC would fall on a different local day or print another hour.
        qputenv("TZ", "Asia/Baghdad");
        // Lets the GUI application start on a machine without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void localDayAcrossMidnight_data();
    void localDayAcrossMidnight();
    void registerFigures_data();
    void registerFigures();
    void hand_oversOfTheSchool_data();
    void hand_oversOfTheSchool();
    void scopeOfTheRegister_data();
    void scopeOfTheRegister();
    void rangeTakesBothEndDaysWhole();
    void summaryNet_data();
    void summaryNet();
    void summarySelection();
    void dayReportByText();
    void emptyRangeReportByText();
    void summaryPdfByText();
    void standingReminder_data();
    void standingReminder();
    void dueDatesAndTimeline();
    void reminderRule_data();
    void reminderRule();
    void earlierOpenDays_data();
    void earlierOpenDays();
};

// Times are placed around local midnight, which is 21:00 UTC in this zone, so a day taken from the
// UTC date by mistake would show up as a wrong result.
void TestTuitionDays::localDayAcrossMidnight_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<OptDate>("day");
    const QDate may9(2024, 5, 9), may10(2024, 5, 10);
    QTest::newRow("01:30 local on the 10th, 22:30 UTC on the 9th") << QJsonObject{{"createdAt", "2024-05-09T22:30:00.000Z"}} << OptDate(may10);
    QTest::newRow("23:59 local on the 9th") << QJsonObject{{"createdAt", "2024-05-09T20:59:59Z"}} << OptDate(may9);
    // The first instant of a day belongs to the new day: 21:00 UTC is 00:00 local on the 10th,
    // while one second earlier, in the row above, is still the 9th.
    QTest::newRow("local midnight exactly") << QJsonObject{{"createdAt", "2024-05-09T21:00:00Z"}} << OptDate(may10);
    QTest::newRow("an offset text") << QJsonObject{{"createdAt", "2024-05-10T00:30:00+03:00"}} << OptDate(may10);
    QTest::newRow("a text without offset is local") << QJsonObject{{"createdAt", "2024-05-10T00:30:00"}} << OptDate(may10);
    QTest::newRow("the payment date comes first") << QJsonObject{{"paymentDate", "2024-05-09T09:00:00Z"}, {"createdAt", "2024-05-10T09:00:00Z"}}
                                                  << OptDate(may9);
    // A JSON null counts as if the key were missing, so createdAt decides: 22:00 UTC is 01:00
    // local on the 10th.
    QTest::newRow("a null payment date falls back") << QJsonObject{{"paymentDate", QJsonValue()}, {"createdAt", "2024-05-09T22:00:00Z"}}
                                                    << OptDate(may10);
    // A value that is present but unreadable ends the search. The record then has no day at all,
    // rather than quietly landing on the 10th through createdAt.
    QTest::newRow("an unreadable payment date does not fall back") << QJsonObject{{"paymentDate", "gestern"}, {"createdAt", "2024-05-10T09:00:00Z"}}
                                                                   << OptDate();
    QTest::newRow("milliseconds") << QJsonObject{{"createdAt", 1715293800000.0}} << OptDate(may10);  // 22:30 UTC on the 9th
    // The same instant as the row above, a thousand times smaller. Nothing in the record names the
    // unit, so it has to be told from the size of the number.
    QTest::newRow("seconds") << QJsonObject{{"createdAt", 1715293800.0}} << OptDate(may10);
    QTest::newRow("a seconds map") << QJsonObject{{"createdAt", QJsonObject{{"_seconds", 1715293800}, {"_nanoseconds", 0}}}} << OptDate(may10);
    // Read as seconds this number would give a day in August 1970. Numbers this small are expected
    // to yield no day instead.
    QTest::newRow("a small number") << QJsonObject{{"createdAt", 20240510}} << OptDate();
    QTest::newRow("no time at all") << QJsonObject{} << OptDate();
}

void TestTuitionDays::localDayAcrossMidnight()
{
    QFETCH(QJsonObject, record);
    QFETCH(OptDate, day);
    // The order of the two keys is the order of preference: paymentDate is looked at first,
    // createdAt after it.
    QCOMPARE(SeftaDayRegister::localDay(record, "paymentDate", "createdAt"), day);
}

// The rows give the figures function records that are already selected, so no times or closing
// dates are needed here.
void TestTuitionDays::registerFigures_data()
{
    QTest::addColumn<QList<QJsonObject>>("payments");
    QTest::addColumn<QList<QJsonObject>>("refunds");
    QTest::addColumn<QList<QJsonObject>>("closings");
    QTest::addColumn<QList<double>>("expected");  // cash, card, refunded, benefit, handed over, open
    using L = QList<QJsonObject>;
    QTest::newRow("a mixed payment by its split")
        << L{pay(150000, {{"paymentMethod", "mixed"}, {"cashAmount", 100000}, {"cardAmount", 50000}})} << L{} << L{}
        << QList<double>{100000, 50000, 0, 0, 0, 150000};
    // Cash is 30,000 without a method plus 20,000 mixed without a split, so 50,000. Card is
    // 40,000, and the open amount is the sum of both, 90,000.
    QTest::newRow("without split: card wholly card, a missing method wholly cash, mixed wholly cash")
        << L{pay(40000, {{"paymentMethod", "card"}}), pay(30000), pay(20000, {{"paymentMethod", "mixed"}})} << L{} << L{}
        << QList<double>{50000, 40000, 0, 0, 0, 90000};
    // Both refunds count in full, 30,000 + 10,000 = 40,000, but only the benefit that was not
    // cleared is shown, 2,000. Open is 100,000 − 40,000 = 60,000, so the benefit is not taken off
    // a second time.
    QTest::newRow("a cleared benefit still refunded, not a benefit")
        << L{pay(100000)} << L{{{"amount", 30000}, {"benefitAmount", 5000}, {"benefitCleared", true}}, {{"amount", 10000}, {"benefitAmount", 2000}}}
        << L{} << QList<double>{100000, 0, 40000, 2000, 0, 60000};
    // 10,000 − 25,000 would be −15,000; the open amount stops at zero, while the refunded figure
    // keeps its full 25,000.
    QTest::newRow("refunds above the receipts leave nothing open")
        << L{pay(10000)} << L{{{"amount", 25000}}} << L{} << QList<double>{10000, 0, 25000, 0, 0, 0};
    QTest::newRow("a hand-over lowers the open amount")
        << L{pay(100000), pay(20000)} << L{} << L{{{"deliveredAmount", 100000}}} << QList<double>{120000, 0, 0, 0, 100000, 20000};
    // A plain number stored as a text is read as 5,000. The text with a thousands separator counts
    // as zero, not as 1 or 1,000.
    QTest::newRow("amounts as text and unreadable ones")
        << L{pay(0, {{"amount", "5000"}}), pay(0, {{"amount", "1,000"}})} << L{} << L{} << QList<double>{5000, 0, 0, 0, 0, 5000};
}

void TestTuitionDays::registerFigures()
{
    QFETCH(QList<QJsonObject>, payments);
    QFETCH(QList<QJsonObject>, refunds);
    QFETCH(QList<QJsonObject>, closings);
    QFETCH(QList<double>, expected);
    const SeftaDayRegister::Figures f = SeftaDayRegister::figures(payments, refunds, closings);
    QCOMPARE((QList<double>{f.cash, f.card, f.refunded, f.benefit, f.handedOver, f.open()}), expected);
    // The received amount is cash and card together, before refunds and hand-overs are taken off.
    QCOMPARE(f.received(), expected.at(0) + expected.at(1));
}

// Tells which closings count as a hand-over of the school on 10 May. Three things have to hold
// together: the school matches, the delivered flag is set and the date is the day asked for.
void TestTuitionDays::hand_oversOfTheSchool_data()
{
    QTest::addColumn<QJsonObject>("closing");
    QTest::addColumn<bool>("counts");
    // Right day and delivered, but without any school field, so each row adds the field it is
    // about or spoils one of the other conditions.
    const QJsonObject base{{"date", "2024-05-10"}, {"delivered", true}, {"deliveredAmount", 1000}};
    auto with = [&](const QJsonObject &extra) {
        QJsonObject c = base;
        for (auto it = extra.begin(); it != extra.end(); ++it)
            c.insert(it.key(), it.value());
        return c;
    };
    QTest::newRow("its own school") << with({{"schoolId", kSchool}}) << true;
    // A school id on the record settles the matter. The accountant key and the school name are
    // consulted only when that id is missing, as the next rows show.
    QTest::newRow("another school, even with this school's accountant key") << with({{"schoolId", "other"}, {"accountantId", kSchool}}) << false;
    QTest::newRow("no school, this school's accountant key") << with({{"accountantId", kSchool}}) << true;
    QTest::newRow("no school, this school's name") << with({{"schoolName", "مدرسة النور"}}) << true;
    QTest::newRow("no school, another name") << with({{"schoolName", "مدرسة الفجر"}}) << false;
    QTest::newRow("not delivered") << with({{"schoolId", kSchool}, {"delivered", false}}) << false;
    // The flag has to be a JSON true; the text "true" does not count as delivered.
    QTest::newRow("delivered as text") << with({{"schoolId", kSchool}, {"delivered", "true"}}) << false;
    QTest::newRow("another day") << with({{"schoolId", kSchool}, {"date", "2024-05-11"}}) << false;
}

void TestTuitionDays::hand_oversOfTheSchool()
{
    QFETCH(QJsonObject, closing);
    QFETCH(bool, counts);
    // The school's name is passed besides its id because closings without an id can be matched by
    // name. Payments and refunds stay empty, since only the closings are examined.
    const SeftaDayRegister::Day d = SeftaDayRegister::dayOf(QDate(2024, 5, 10), kSchool, QStringLiteral("مدرسة النور"), {}, {}, {closing});
    QCOMPARE(d.closings.size(), counts ? 1 : 0);
}

// The order of sources is the profile's own school, then the passed id, then the one school given
// if there is just one. An empty result means that no school could be settled on.
void TestTuitionDays::scopeOfTheRegister_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QString>("passed");
    QTest::addColumn<int>("schoolCount");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the profile's school before the passed one") << QJsonObject{{"schoolId", "s2"}} << "s1" << 3 << "s2";
    // Two different ids in the profile are ambiguous, so neither is picked from the list and the
    // passed id decides.
    QTest::newRow("two school ids fall back to the passed one") << QJsonObject{{"schoolIds", QJsonArray{"s1", "s3"}}} << "s3" << 3 << "s3";
    // Ids are trimmed, blanks dropped and repeats merged, so the three entries come down to the
    // single "s2". That then wins over the passed "s1".
    QTest::newRow("one school id, repeated") << QJsonObject{{"school_ids", QJsonArray{" s2 ", "s2", ""}}} << "s1" << 3 << "s2";
    QTest::newRow("nothing but the one school given") << QJsonObject{} << "" << 1 << "s1";
    // A profile school that is not in the list gives an empty result. It does not fall back to the
    // passed "s1", although that one would be valid.
    QTest::newRow("a school not among those given") << QJsonObject{{"schoolId", "s9"}} << "s1" << 3 << "";
    QTest::newRow("nothing to go by") << QJsonObject{} << "" << 3 << "";
}

void TestTuitionDays::scopeOfTheRegister()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QString, passed);
    QFETCH(int, schoolCount);
    QFETCH(QString, expected);
    // The given schools are numbered s1, s2 and so on, which is why "s9" can never be among them
    // here.
    QList<QJsonObject> schools;
    for (int i = 1; i <= schoolCount; ++i)
        schools << QJsonObject{{"_documentId", QStringLiteral("s%1").arg(i)}, {"name", QStringLiteral("مدرسة %1").arg(i)}};
    QCOMPARE(SeftaDayRegister::resolveSchool(profile, passed, schools), expected);
}

// The payment amounts are powers of two, so the sum alone tells which records were taken: 1 + 2 =
// 3 means the two inside the range and neither neighbour.
void TestTuitionDays::rangeTakesBothEndDaysWhole()
{
    const QList<QJsonObject> payments{
        pay(1, {{"createdAt", "2024-05-01T00:00:00+03:00"}}),   // first day, at midnight: in
        pay(2, {{"createdAt", "2024-05-31T23:30:00+03:00"}}),   // last day 23:30: in
        pay(4, {{"createdAt", "2024-06-01T00:00:00+03:00"}}),   // next day: out
        pay(8, {{"createdAt", "2024-04-30T23:59:00+03:00"}})};  // day before: out
    // Closings are placed by their plain date text rather than by a time. The last day of the
    // range is in, the day after it is out.
    const QList<QJsonObject> closings{{{"schoolId", kSchool}, {"delivered", true}, {"date", "2024-05-31"}, {"deliveredAmount", 1}},
                                      {{"schoolId", kSchool}, {"delivered", true}, {"date", "2024-06-01"}, {"deliveredAmount", 1}}};
    const SeftaDayRegister::Day d = SeftaDayRegister::rangeOf(QDate(2024, 5, 1), QDate(2024, 5, 31), kSchool, {}, payments, {}, closings);
    QCOMPARE(d.figures().cash, 3.0);
    QCOMPARE(d.closings.size(), 1);
}

// A deleted payment is no longer in the payments list. Whether its deletion lowers the net
// therefore depends on whether the payment belonged to the same day.
void TestTuitionDays::summaryNet_data()
{
    QTest::addColumn<QList<QJsonObject>>("payments");
    QTest::addColumn<QList<QJsonObject>>("deletions");
    QTest::addColumn<double>("deleted");  // shown
    QTest::addColumn<double>("net");
    using L = QList<QJsonObject>;
    const QString day = QStringLiteral("2024-05-10T10:00:00+03:00");
    const QJsonObject today{{"schoolId", kSchool}, {"amount", 50000}, {"deletedAt", day}, {"originalPaymentDate", "2024-05-10T12:00:00+03:00"}};
    const QJsonObject earlier{{"schoolId", kSchool}, {"amount", 30000}, {"deletedAt", day}, {"originalPaymentDate", "2024-05-09T12:00:00+03:00"}};
    // Same as the earlier-day deletion except for the recording time, which makes that field the
    // only cause of a different result.
    QJsonObject recordedToday = earlier;
    recordedToday.insert("paymentCreatedAt", "2024-05-09T22:30:00Z");  // recorded 01:30 local today, back-dated
    QJsonObject unknown{{"schoolId", kSchool}, {"amount", 7000}, {"deletedAt", day}};
    // The payment is missing from the day's receipts already. Subtracting the deletion as well
    // would give −50,000 instead of nothing.
    QTest::newRow("paid and deleted the same day: nothing") << L{} << L{today} << 50000.0 << 0.0;
    QTest::newRow("a payment of an earlier day deleted today") << L{pay(100000, {{"createdAt", day}})} << L{earlier} << 30000.0 << 70000.0;
    // The recording time outweighs the original payment date: recorded and deleted on the same
    // local day, it leaves the net at zero even though the payment is dated the 9th.
    QTest::newRow("a back-dated payment recorded today and deleted") << L{} << L{recordedToday} << 30000.0 << 0.0;
    // Without a known payment day the deletion is treated like one of an earlier day and lowers
    // the net by its full 7,000.
    QTest::newRow("a deletion whose payment day is unknown") << L{} << L{unknown} << 7000.0 << -7000.0;
    // The shown total covers both deletions, 50,000 + 30,000 = 80,000, but only the earlier one
    // reaches the net: 20,000 − 30,000 = −10,000.
    QTest::newRow("both kinds") << L{pay(20000, {{"createdAt", day}})} << L{today, earlier} << 80000.0 << -10000.0;
}

void TestTuitionDays::summaryNet()
{
    QFETCH(QList<QJsonObject>, payments);
    QFETCH(QList<QJsonObject>, deletions);
    QFETCH(double, deleted);
    QFETCH(double, net);
    SeftaDailySummary::Sources s;
    s.payments = payments;
    s.deletions = deletions;
    // Every row also carries a refund of zero on the same day, which must leave the net untouched.
    s.refunds = {{{"schoolId", kSchool}, {"amount", 0}, {"refundedAt", "2024-05-10T09:00:00+03:00"}}};
    const SeftaDailySummary::Data d = SeftaDailySummary::select(s, QDate(2024, 5, 10), {kSchool}, SeftaDailySummary::allSchools);
    QCOMPARE(d.deletedTotal(), deleted);
    QCOMPARE(d.netTotal(), net);
}

// One set of sources holds records that must be taken next to ones that must be left out, so the
// totals show the selection rules at work. Unlike the day register, the summary looks at createdAt
// before paymentDate.
void TestTuitionDays::summarySelection()
{
    SeftaDailySummary::Sources s;
    const QString day = QStringLiteral("2024-05-10T10:00:00+03:00");
    // A student counts as new when created from the accounts or by the investor role; the one
    // created by a manager is left out.
    s.students = {{{"schoolId", kSchool}, {"createdFrom", "accounts"}, {"createdAt", day}, {"fullName", "أ"}},
                  {{"schoolId", kSchool}, {"createdByRole", "investor"}, {"createdAt", "2024-05-10T11:00:00+03:00"}, {"fullName", "ب"}},
                  {{"schoolId", kSchool}, {"createdByRole", "manager"}, {"createdAt", day}, {"fullName", "من المدير"}}};
    s.payments = {pay(1000, {{"paymentDate", "2024-05-10T12:00:00+03:00"}}),                       // no createdAt: its payment date
                  pay(2000, {{"createdAt", "kaputt"}, {"paymentDate", "2024-05-10T12:00:00+03:00"}}),  // unreadable createdAt: out
                  pay(4000, {{"createdAt", day}, {"schoolId", "foreign"}})};                         // not one of the page's schools
    // The current benefit is zero but the original one is kept beside it. The summary's benefit
    // total takes the original 3,000.
    s.refunds = {{{"schoolId", kSchool}, {"amount", 9000}, {"benefitAmount", 0}, {"originalBenefitAmount", 3000}, {"refundedAt", day}}};
    // The first closing has no delivery time and is placed by its date. The second is delivered on
    // the 10th but dated the 9th; the delivery time wins, so both count: 500 + 700 = 1,200.
    s.closings = {{{"schoolId", kSchool}, {"date", "2024-05-10"}, {"deliveredAmount", 500}},
                  {{"schoolId", kSchool}, {"deliveredAt", "2024-05-10T20:00:00+03:00"}, {"date", "2024-05-09"}, {"deliveredAmount", 700}}};
    const SeftaDailySummary::Data d = SeftaDailySummary::select(s, QDate(2024, 5, 10), {kSchool, "s2"}, SeftaDailySummary::allSchools);
    QCOMPARE(d.newStudents.size(), 2);
    QCOMPARE(d.newStudents.first().value("fullName").toString(), QStringLiteral("ب"));  // newest first
    QCOMPARE(d.paymentTotal(), 1000.0);
    QCOMPARE(d.benefitTotal(), 3000.0);
    QCOMPARE(d.refundTotal(), 9000.0);
    QCOMPARE(d.deliveredTotal(), 1200.0);
    QCOMPARE(d.closings.last().value("deliveredAmount").toInt(), 500);  // without a time: listed last
    // Receipts less refunds: 1,000 − 9,000 = −8,000. The benefit and the delivered amounts do not
    // enter, and the net may go below zero, unlike the register's open amount.
    QCOMPARE(d.netTotal(), -8000.0);
    // One school chosen: the other's records are left out.
    const SeftaDailySummary::Data other = SeftaDailySummary::select(s, QDate(2024, 5, 10), {kSchool, "s2"}, "s2");
    // "s2" is one of the page's schools but has no records here, so choosing it must leave nothing
    // over.
    QVERIFY(other.isEmpty());
}

void TestTuitionDays::dayReportByText()
{
    SeftaDayRegisterReports::Input in;
    // The daily report takes the same input as the range report; equal ends make it a single day.
    in.first = in.last = QDate(2024, 5, 10);
    in.payments = {pay(150000, {{"paymentMethod", "mixed"}, {"cashAmount", 100000}, {"cardAmount", 50000}, {"studentName", "مريم حسن"}}),
                   pay(40000, {{"paymentMethod", "card"}, {"studentName", "علي كريم"}})};
    in.refunds = {{{"amount", 25000}, {"studentName", "زينب"}}};
    in.closings = {{{"deliveredAmount", 60000}}, {{"deliveredAmount", 5000}}};
    const QString t = text(SeftaDayRegisterReports::dailyPdf(in, SeftaPdfBackground::none()));
    // The figures follow from the input: cash 100,000 from the split, card 50,000 + 40,000 =
    // 90,000, received 190,000, and handed over 60,000 + 5,000 = 65,000.
    for (const QString &expected : {QStringLiteral("السجل اليومي للمحاسب"), QStringLiteral("المحاسب"), QStringLiteral("2024/05/10"),
                                    QStringLiteral("100,000"), QStringLiteral("90,000"), QStringLiteral("190,000"), QStringLiteral("65,000"),
                                    QStringLiteral("100,000"), QStringLiteral("مريم حسن"), QStringLiteral("علي كريم"), QStringLiteral("بطاقة"),
                                    QStringLiteral("زينب"), QStringLiteral("عمليات التسليم للمؤسسة"), QStringLiteral("الباقي للتسليم")})
        QVERIFY2(t.contains(expected), qPrintable(expected + " not in " + t));
    // Open: 190,000 − 25,000 − 65,000 = 100,000.
    QVERIFY(!t.contains(QStringLiteral("التقرير المالي للمحاسب")));
}

// With no records the range report still has to carry its title, both dates, the accountant and
// the payments section, while sections for hand-overs and refunds are left out.
void TestTuitionDays::emptyRangeReportByText()
{
    SeftaDayRegisterReports::Input in;
    in.accountantName = QStringLiteral("سعاد");
    in.first = QDate(2024, 5, 1);
    in.last = QDate(2024, 5, 31);
    const QString t = text(SeftaDayRegisterReports::rangePdf(in, SeftaPdfBackground::none()));
    QVERIFY(t.contains(QStringLiteral("التقرير المالي للمحاسب")));
    QVERIFY(t.contains(QStringLiteral("2024/05/01")) && t.contains(QStringLiteral("2024/05/31")));
    QVERIFY(t.contains(QStringLiteral("سعاد")));
    QVERIFY(t.contains(QStringLiteral("حركات التسديد ضمن المدة")));
    QVERIFY(t.contains(QStringLiteral("التاريخ")));  // the header row of the empty payments table
    QVERIFY(!t.contains(QStringLiteral("عمليات التسليم للمؤسسة")));
    // The text reader drops the lam-alef ligature, so the words before it are looked for.
    QCOMPARE(t.count(QStringLiteral("المبالغ المسترجعة")), 1);  // the box only, no refunds section
}

void TestTuitionDays::summaryPdfByText()
{
    // Filled by hand rather than through select(), so only the drawing is tested. An empty day
    // still gives one page with a notice and the net, but no section for new students.
    SeftaDailySummary::Data empty;
    empty.day = QDate(2024, 5, 10);
    const QByteArray none = SeftaDailySummaryPdf::build(empty, QStringLiteral("كل المدارس المرتبطة"));
    QCOMPARE(PdfTestSupport::pageCount(none), 1);
    const QString n = text(none);
    QVERIFY2(n.contains(QStringLiteral("عمليات حسابية مسجلة في هذا اليوم")), qPrintable(n));
    QVERIFY(n.contains(QStringLiteral("صافي الحركة المالية")));
    QVERIFY(!n.contains(QStringLiteral("الطلاب المضافون اليوم")));

    SeftaDailySummary::Data d;
    d.day = QDate(2024, 5, 10);
    // 07:15 UTC has to be printed as 10:15 local, and the long document id has to appear as it is.
    d.payments = {pay(250000, {{"_documentId", "1715300000000000"}, {"createdAt", "2024-05-10T07:15:00Z"}})};
    d.refunds = {{{"studentName", "زينب"}, {"amount", 20000}, {"refundedAt", "2024-05-10T08:00:00Z"}}};
    d.closings = {{{"deliveredAmount", 100000}, {"deliveredAt", "2024-05-10T15:00:00Z"}}};
    const QString t = text(SeftaDailySummaryPdf::build(d, QStringLiteral("مدرسة النور")));
    // The net is 250,000 − 20,000 = 230,000; the 100,000 handed over does not lower it. The
    // closing's 15:00 UTC is printed as 18:00.
    for (const QString &expected : {QStringLiteral("ملخص اليوم"), QStringLiteral("مدرسة النور"), QStringLiteral("2024/05/10"),
                                    QStringLiteral("1715300000000000"), QStringLiteral("10:15"), QStringLiteral("250,000"),
                                    QStringLiteral("230,000"), QStringLiteral("الحسابات"), QStringLiteral("18:00")})
        QVERIFY2(t.contains(expected), qPrintable(expected + " not in " + t));
    // The refund line is compared in full through its own function, including the thousands
    // separator and the local hour, 08:00 UTC shown as 11:00.
    QCOMPARE(SeftaDailySummaryPdf::refundDetail(d.refunds.first()), QStringLiteral("المبلغ المسترجع: 20,000 دينار - 11:00"));
    QVERIFY(!t.contains(QStringLiteral("عمليات حسابية مسجلة في هذا اليوم")));
}

void TestTuitionDays::standingReminder_data()
{
    QTest::addColumn<QList<QJsonObject>>("payments");
    QTest::addColumn<bool>("shown");
    const QString at = QStringLiteral("2024-05-10T09:00:00.000Z");
    QTest::newRow("no payment since") << QList<QJsonObject>{{{"createdAt", "2024-05-09T09:00:00.000Z"}}} << true;
    // Only a payment strictly later than the reminder clears it; one at the same instant leaves it
    // standing.
    QTest::newRow("a payment at the reminder's very time") << QList<QJsonObject>{{{"createdAt", at}}} << true;
    QTest::newRow("a payment recorded after it") << QList<QJsonObject>{{{"createdAt", "2024-05-10T09:00:01.000Z"}}} << false;
    // When createdAt is missing, the payment date is compared with the reminder's time instead.
    QTest::newRow("a payment dated after it, without createdAt") << QList<QJsonObject>{{{"paymentDate", "2024-05-11T12:00:00+03:00"}}} << false;
}

void TestTuitionDays::standingReminder()
{
    QFETCH(QList<QJsonObject>, payments);
    QFETCH(bool, shown);
    // The newer reminder stands, whichever key its creation time is under. Its due time of 30 May
    // 21:00 UTC is midnight of the 31st local, hence 2024/05/31 in the text. Once a payment clears
    // it, the older reminder does not come back.
    const QList<QJsonObject> reminders{{{"createdAt", "2024-05-01T09:00:00.000Z"}, {"dueDate", "2024-05-20T21:00:00.000Z"}},
                                       {{"_createdAt", "2024-05-10T09:00:00.000Z"}, {"dueDate", "2024-05-30T21:00:00.000Z"}}};
    const std::optional<QJsonObject> r = SeftaStudentPayments::standingReminder(reminders, payments);
    QCOMPARE(r.has_value(), shown);
    if (shown)
        QCOMPARE(SeftaStudentPayments::reminderText(*r), QStringLiteral("مطلوب تسديد دفعة جديدة قبل 2024/05/31."));
}

void TestTuitionDays::dueDatesAndTimeline()
{
    // An unreadable due date does not suppress the reminder; the text just goes without the date.
    QCOMPARE(SeftaStudentPayments::reminderText({{"dueDate", "bald"}}), QStringLiteral("مطلوب تسديد دفعة جديدة."));
    // Texts, milliseconds, seconds and a seconds map may be mixed in one list. The time before
    // 1970, the small number and the unreadable text are dropped, and the rest comes back in
    // ascending order.
    const QList<QDateTime> dates = SeftaStudentPayments::dueDates(
        {"2024-09-01T09:00:00Z", 1706000000000.0, 1700000000.0, QJsonObject{{"seconds", 1710000000}}, "1969-12-31T00:00:00Z", 5, "x"});
    QStringList shown;
    for (const QDateTime &d : dates)
        shown << SeftaStudentPayments::dateText(d);
    // The first date shows the local day: 1700000000 is 22:13 UTC on 14 November, which is already
    // the 15th here.
    QCOMPARE(shown, (QStringList{"2023/11/15", "2024/01/23", "2024/03/09", "2024/09/01"}));

    // Payments 1 and 2 share their payment date, so the later createdAt goes first. The deleted
    // one is placed by its original payment date, 1 May; by its deletion time it would lead the
    // list.
    const QList<SeftaStudentPayments::Entry> t = SeftaStudentPayments::timeline(
        {{{"amount", 1}, {"paymentDate", "2024-05-10T12:00:00+03:00"}, {"createdAt", "2024-05-10T09:00:00Z"}},
         {{"amount", 2}, {"paymentDate", "2024-05-10T12:00:00+03:00"}, {"createdAt", "2024-05-10T10:00:00Z"}},
         {{"amount", 3}, {"paymentDate", "2024-04-01T12:00:00+03:00"}}},
        {{{"amount", 4}, {"originalPaymentDate", "2024-05-01T12:00:00+03:00"}, {"deletedAt", "2024-05-12T09:00:00Z"}}});
    QStringList order;
    for (const auto &e : t)
        order << QString::number(e.record.value("amount").toInt()) + (e.deleted ? "d" : "");
    QCOMPARE(order, (QStringList{"2", "1", "4d", "3"}));
    // Refunds mark their payments: in part with the amount given back, in whole as given back.
    const QList<SeftaStudentPayments::Entry> marked = SeftaStudentPayments::timeline(
        {{{"_documentId", "p1"}, {"amount", 100000}, {"paymentDate", "2024-05-10T12:00:00+03:00"}},
         {{"_documentId", "p2"}, {"amount", 50000}, {"paymentDate", "2024-05-09T12:00:00+03:00"}},
         {{"_documentId", "p3"}, {"amount", 30000}, {"paymentDate", "2024-05-08T12:00:00+03:00"}}},
        {}, {{{"paymentId", "p1"}, {"amount", 25000}}, {{"paymentId", "p2"}, {"amount", 20000}}, {{"paymentId", "p2"}, {"amount", 30000}},
             {{"paymentId", "other"}, {"amount", 5}}});
    QCOMPARE(marked.size(), 3);
    QCOMPARE(marked.at(0).refunded, 25000.0);
    QVERIFY(SeftaStudentPayments::refundMark(marked.at(0)).startsWith(QStringLiteral("مسترجع منها ")));
    QVERIFY(SeftaStudentPayments::refundMark(marked.at(0)).endsWith(QStringLiteral(" دينار")));
    // Refunds of the same payment are added up: 20,000 + 30,000 reaches the full 50,000, so it
    // reads as given back in whole.
    QCOMPARE(SeftaStudentPayments::refundMark(marked.at(1)), QStringLiteral("مسترجعة"));
    // A payment without refunds has no mark, and the refund that names an unlisted payment changes
    // nothing.
    QCOMPARE(SeftaStudentPayments::refundMark(marked.at(2)), QString());
    // An older payment whose amount is stored as a text: a part given back is a part, not the whole.
    const QList<SeftaStudentPayments::Entry> textAmount = SeftaStudentPayments::timeline(
        {{{"_documentId", "p4"}, {"amount", "100000"}, {"paymentDate", "2024-05-10T12:00:00+03:00"}}}, {},
        {{{"paymentId", "p4"}, {"amount", 25000}}});
    // If the text amount were read as zero, the 25,000 given back would exceed it and look like
    // the whole payment.
    QVERIFY(SeftaStudentPayments::refundMark(textAmount.at(0)).startsWith(QStringLiteral("مسترجع منها ")));
    // A refund whose amount is stored as a text counts too: the payment given back in whole says so.
    const QList<SeftaStudentPayments::Entry> textRefund = SeftaStudentPayments::timeline(
        {{{"_documentId", "p5"}, {"amount", 40000}, {"paymentDate", "2024-05-10T12:00:00+03:00"}}}, {},
        {{{"paymentId", " p5 "}, {"amount", "40000"}}, {{"paymentId", "p5"}, {"amount", "not a number"}}});
    // The payment id is trimmed before matching, and the refund with an unreadable amount adds
    // nothing, so the sum stays at 40,000.
    QCOMPARE(textRefund.at(0).refunded, 40000.0);
    QCOMPARE(SeftaStudentPayments::refundMark(textRefund.at(0)), QStringLiteral("مسترجعة"));
    // The linked student's id comes before the record's own id and is trimmed; with neither
    // present the result is empty.
    QCOMPARE(SeftaStudentPayments::studentIdOf({{"linkedStudentId", " s-7 "}, {"id", "u"}}), QStringLiteral("s-7"));
    QCOMPARE(SeftaStudentPayments::studentIdOf({{"name", "x"}}), QString());
}

void TestTuitionDays::reminderRule_data()
{
    QTest::addColumn<QJsonObject>("student");
    QTest::addColumn<bool>("needs");
    QTest::newRow("owes") << QJsonObject{{"tuitionFee", 100}, {"tuitionPaid", 99}} << true;
    QTest::newRow("paid the net fee") << QJsonObject{{"tuitionFee", 100}, {"tuitionPaid", 100}} << false;
    QTest::newRow("no fee") << QJsonObject{{"tuitionPaid", 0}} << false;
    // Half of the fee of 100 is discounted, so the 50 paid covers the net fee and no reminder is
    // needed.
    QTest::newRow("paid after a half discount")
        << QJsonObject{{"tuitionFee", 100}, {"tuitionPaid", 50}, {"tuitionDiscountEnabled", true}, {"tuitionDiscountType", "percent"},
                       {"tuitionDiscountValue", 50}}
        << false;
    QTest::newRow("fee stored as plain text") << QJsonObject{{"tuitionFee", "100"}, {"tuitionPaid", 0}} << true;
}

void TestTuitionDays::reminderRule()
{
    QFETCH(QJsonObject, student);
    QFETCH(bool, needs);
    QCOMPARE(SeftaPaymentReminderService::needsPayment(student), needs);
}

// The check runs as of 5 May 2024. It looks for the most recent earlier day on which a school
// still has money that was not handed over.
void TestTuitionDays::earlierOpenDays_data()
{
    QTest::addColumn<QList<QJsonObject>>("payments");
    QTest::addColumn<QList<QJsonObject>>("closings");
    QTest::addColumn<QString>("asked");  // "" for none
    QTest::addColumn<double>("amount");
    using L = QList<QJsonObject>;
    const QString d1 = QStringLiteral("2024-05-01T12:00:00+03:00"), d3 = QStringLiteral("2024-05-03T12:00:00+03:00");
    // The limit is strict: an open amount has to be above 0.5, so small remainders do not raise
    // the question.
    QTest::newRow("exactly half a dinar is not asked") << L{pay(0.5, {{"paymentDate", d1}})} << L{} << "" << 0.0;
    QTest::newRow("0.51 is") << L{pay(0.51, {{"paymentDate", d1}})} << L{} << "2024-05-01" << 0.51;
    // Ten past midnight local is still 4 May in UTC. Going by the UTC date would ask about today's
    // money as if it were yesterday's.
    QTest::newRow("today does not count") << L{pay(5000, {{"createdAt", "2024-05-05T00:10:00+03:00"}})} << L{} << "" << 0.0;
    QTest::newRow("yesterday 23:59 local counts for yesterday") << L{pay(5000, {{"createdAt", "2024-05-04T20:59:00Z"}})} << L{} << "2024-05-04" << 5000.0;
    // The amount belongs to the day found, 300, and is not added up with the 100 still open from 1
    // May.
    QTest::newRow("the latest open day first") << L{pay(100, {{"paymentDate", d1}}), pay(300, {{"paymentDate", d3}})} << L{} << "2024-05-03" << 300.0;
    // 300 received less 300 delivered leaves 3 May at zero, so the search goes on back to 1 May.
    QTest::newRow("a handed-over day is skipped")
        << L{pay(100, {{"paymentDate", d1}}), pay(300, {{"paymentDate", d3}})}
        << L{{{"schoolId", kSchool}, {"date", "2024-05-03"}, {"delivered", true}, {"deliveredAmount", 300}}} << "2024-05-01" << 100.0;
    QTest::newRow("a closing not delivered lowers nothing")
        << L{pay(300, {{"paymentDate", d3}})} << L{{{"schoolId", kSchool}, {"date", "2024-05-03"}, {"deliveredAmount", 300}}} << "2024-05-03" << 300.0;
}

void TestTuitionDays::earlierOpenDays()
{
    QFETCH(QList<QJsonObject>, payments);
    QFETCH(QList<QJsonObject>, closings);
    QFETCH(QString, asked);
    QFETCH(double, amount);
    QHash<QString, SeftaDayRegister::Records> records;
    // The fields are payments, refunds and closings in that order; the refunds stay empty. The
    // map's key has to be the same id as in the list of schools passed below.
    records.insert(kSchool, SeftaDayRegister::Records{payments, {}, closings});
    const std::optional<SeftaAccountingReminderCheck::OpenDay> open =
        SeftaAccountingReminderCheck::latestOpenDay({{kSchool, QStringLiteral("مدرسة النور")}}, records, QDate(2024, 5, 5));
    QCOMPARE(open.has_value(), !asked.isEmpty());
    // Rows that expect no question have no value to read, so the details are compared only when a
    // day was found.
    if (open) {
        QCOMPARE(open->day.toString(Qt::ISODate), asked);
        QCOMPARE(open->schools.size(), 1);
        QCOMPARE(open->schools.first().second, amount);
        QCOMPARE(SeftaAccountingReminderCheck::question(open->day),
                 QStringLiteral("يوجد مبلغ من يوم ") + asked + QStringLiteral(" لم يُسجّل كتسليم للمؤسسة. هل قمت بالتسليم؟"));
    }
}

// The generated main() calls initMain() before it creates the application. The moc output has to
// be included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestTuitionDays)

#include "test_tuition_days.moc"
