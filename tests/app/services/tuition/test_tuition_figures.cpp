// The tuition figures and the typed amounts as tables: what a student's account derives to, how stored numbers, money
// texts and payment dates read, how Arabic names match, how payment amounts parse (Arabic-Indic and Persian digits,
// separators, overflow, negatives), the payment preferences, and what the school accounts folder derives from a list.

#include "services/tuition/school_accounts_model.h"
#include "services/tuition/sefta_payment_preferences.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_account_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Parses a table row's JSON literal. Text that does not parse gives an empty object rather than an
// error, so a typo in a literal makes the row test a record without fields.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// Qt Test runs each private slot. A slot ending in _data fills a table first, then the slot of the
// same name runs once per row. QFETCH finds a column by name and type, so a renamed column must be
// renamed in both slots.
class TestTuitionFigures : public QObject
{
    Q_OBJECT

private slots:
    // The expected figures follow the order of the columns below. A streamed value must have
    // exactly its column's type, which is why whole amounts are written as 1000.0: an int would be
    // refused in a double column.
    void figures_data()
    {
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<double>("gross");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("net");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("remaining");
        // What would be left if no discount existed: gross less paid, not below 0. It differs from
        // "remaining" once a discount applies.
        QTest::addColumn<double>("beforeDiscount");
        QTest::newRow("no tuition field") << QJsonObject{} << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
        // A stored fee may be text, as long as it reads as a number: 1500000 - 500000 leaves
        // 1000000, with or without a discount.
        QTest::newRow("fee as plain digits text") << obj(R"({"tuitionFee":"1500000","tuitionPaid":500000})")
                                                  << 1500000.0 << 0.0 << 1500000.0 << 500000.0 << 1000000.0 << 1000000.0;
        // Stored text is read more strictly than typed text: the commas make it unreadable and the
        // fee falls to 0, while plainAmount_data expects "1,800,000" to be read.
        QTest::newRow("fee with grouping commas counts as 0") << obj(R"({"tuitionFee":"1,500,000"})") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
        // The percentage is capped before use: 100% of 1000 is 1000, where 150% would give a
        // discount of 1500, larger than the fee.
        QTest::newRow("percent 150 counts as 100") << obj(R"({"tuitionFee":1000,"tuitionDiscountEnabled":true,"tuitionDiscountType":"percent","tuitionDiscountValue":150})")
                                                   << 1000.0 << 1000.0 << 0.0 << 0.0 << 0.0 << 1000.0;
        // A fixed discount is limited to the fee, min(5000, 1000) = 1000, so the net is 0 and not
        // -4000. The figure before discount keeps the full 1000.
        QTest::newRow("fixed discount above the fee") << obj(R"({"tuitionFee":1000,"tuitionDiscountEnabled":true,"tuitionDiscountType":"amount","tuitionDiscountValue":5000})")
                                                      << 1000.0 << 1000.0 << 0.0 << 0.0 << 0.0 << 1000.0;
        // The flag alone grants nothing. Without a known type the value 10 is neither a percentage
        // nor an amount, and the discount is 0.
        QTest::newRow("enabled with an empty type") << obj(R"({"tuitionFee":1000,"tuitionDiscountEnabled":true,"tuitionDiscountType":"","tuitionDiscountValue":10})")
                                                    << 1000.0 << 0.0 << 1000.0 << 0.0 << 1000.0 << 1000.0;
        // The type is matched with its exact case, so "Percent" is not "percent" and gives no
        // discount.
        QTest::newRow("type in another case") << obj(R"({"tuitionFee":1000,"tuitionDiscountEnabled":true,"tuitionDiscountType":"Percent","tuitionDiscountValue":10})")
                                              << 1000.0 << 0.0 << 1000.0 << 0.0 << 1000.0 << 1000.0;
        // The flag must be a JSON boolean. The text "true" does not switch the discount on, even
        // though a fee is accepted as text.
        QTest::newRow("enabled stored as text") << obj(R"({"tuitionFee":1000,"tuitionDiscountEnabled":"true","tuitionDiscountType":"percent","tuitionDiscountValue":10})")
                                                << 1000.0 << 0.0 << 1000.0 << 0.0 << 1000.0 << 1000.0;
        // Half of 1000000 is 500000, less than the 600000 paid, so the remaining is held at 0
        // instead of -100000. Before the discount it is 1000000 - 600000 = 400000.
        QTest::newRow("paid above the net after a discount") << obj(R"({"tuitionFee":1000000,"tuitionPaid":600000,"tuitionDiscountEnabled":true,"tuitionDiscountType":"percent","tuitionDiscountValue":50})")
                                                             << 1000000.0 << 500000.0 << 500000.0 << 600000.0 << 0.0 << 400000.0;
        // The fraction of the percentage counts: 1000000 x 12.5 / 100 = 125000. Rounding the
        // percentage first would give 120000 or 130000.
        QTest::newRow("percent 12.5 kept exactly") << obj(R"({"tuitionFee":1000000,"tuitionDiscountEnabled":true,"tuitionDiscountType":"percent","tuitionDiscountValue":12.5})")
                                                   << 1000000.0 << 125000.0 << 875000.0 << 0.0 << 875000.0 << 1000000.0;
        // The gross fee passes a negative through unchanged, while the discount, the net and both
        // remaining figures stop at 0. Code that shows the gross must not take it to be 0 or more.
        QTest::newRow("negative fee") << obj(R"({"tuitionFee":-100,"tuitionDiscountEnabled":true,"tuitionDiscountType":"amount","tuitionDiscountValue":10})")
                                      << -100.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
        // Blanks around the text are dropped and an exponent is read, so " 1.5e6 " is 1500000.
        // Text that is no number, as in the paid field, counts as 0.
        QTest::newRow("exponent and blanks") << obj(R"({"tuitionFee":" 1.5e6 ","tuitionPaid":"abc"})") << 1500000.0 << 0.0 << 1500000.0 << 0.0 << 1500000.0 << 1500000.0;
    }
    // Asks for six figures of one record, each derived by its own call. QCOMPARE allows doubles a
    // tiny relative difference, but a figure expected as 0 must be exactly 0.
    void figures()
    {
        QFETCH(QJsonObject, student);
        QFETCH(double, gross);
        QFETCH(double, discount);
        QFETCH(double, net);
        QFETCH(double, paid);
        QFETCH(double, remaining);
        QFETCH(double, beforeDiscount);
        QCOMPARE(SeftaTuitionUtils::grossFee(student), gross);
        QCOMPARE(SeftaTuitionUtils::discountAmount(student), discount);
        QCOMPARE(SeftaTuitionUtils::netFee(student), net);
        // The paid figure is not limited by the net fee: the row with 600000 paid against 500000
        // expects 600000 back.
        QCOMPARE(SeftaTuitionUtils::paid(student), paid);
        QCOMPARE(SeftaTuitionUtils::remaining(student), remaining);
        QCOMPARE(SeftaTuitionUtils::remainingBeforeDiscount(student), beforeDiscount);
    }

    // A plain literal streamed into a row is stored as a QString decoded from UTF-8, so it fits a
    // QString column. The Arabic rows of the other tables rely on this too.
    void money_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The rounding comes before the grouping: 1249999.5 becomes 1250000, and the carry changes
        // the digits of two groups.
        QTest::newRow("half rounds up") << 1249999.5 << "1,250,000";
        QTest::newRow("below a thousand") << 999.0 << "999";
        QTest::newRow("one thousand") << 1000.0 << "1,000";
        QTest::newRow("zero") << 0.0 << "0";
        // Halves move away from zero on both sides: -1500.5 gives -1,501, where adding a half and
        // flooring would give -1,500.
        QTest::newRow("negative half away from zero") << -1500.5 << "-1,501";
        // The top of the range in which a double holds every whole number exactly. All sixteen
        // digits must be printed, with no exponent and no lost digit.
        QTest::newRow("large") << 9007199254740991.0 << "9,007,199,254,740,991";
    }
    void money()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(SeftaTuitionUtils::money(value), text);
    }

    // A payment date may be stored as a number, a map or ISO text. These checks pin how each is
    // read and what takes its place when nothing can be read.
    void paymentDates()
    {
        // The same instant in seconds and in milliseconds. A bare number names no unit, so its
        // size has to decide: 1700000000 is taken as seconds, the value a thousand times larger as
        // milliseconds.
        const QDateTime seconds = SeftaTuitionUtils::paymentDate(QJsonValue(1700000000.0));
        const QDateTime millis = SeftaTuitionUtils::paymentDate(QJsonValue(1700000000000.0));
        QCOMPARE(seconds, millis);
        QCOMPARE(seconds.toMSecsSinceEpoch(), 1700000000000LL);
        // A timestamp map keeps its fraction down to the millisecond: 1700000000 x 1000 +
        // 500000000 / 1000000 = 1700000000500.
        const QDateTime map = SeftaTuitionUtils::paymentDate(QJsonObject{{"_seconds", 1700000000}, {"_nanoseconds", 500000000}});
        QCOMPARE(map.toMSecsSinceEpoch(), 1700000000500LL);
        const QDateTime none(QDate(1970, 1, 1), QTime(0, 0));
        QCOMPARE(SeftaTuitionUtils::paymentDate(QJsonValue(QString())).toLocalTime(), none);
        QCOMPARE(SeftaTuitionUtils::paymentDate(QJsonValue(QJsonValue::Undefined)).toLocalTime(), none);
        QCOMPARE(SeftaTuitionUtils::paymentDate(QJsonValue(12.0)).toLocalTime(), none);
        QCOMPARE(SeftaTuitionUtils::dateText(QJsonValue(QJsonValue::Undefined)), QStringLiteral("لا توجد دفعة"));
        QCOMPARE(SeftaTuitionUtils::dateText(QJsonValue(QStringLiteral("nonsense"))), QStringLiteral("1970/01/01"));
        // Made in local time and sent as UTC text. The expected day is the local one, so dateText
        // has to convert back before it prints.
        const QDateTime noon(QDate(2026, 3, 5), QTime(12, 0));
        QCOMPARE(SeftaTuitionUtils::dateText(QJsonValue(noon.toUTC().toString(Qt::ISODateWithMs))), QStringLiteral("2026/03/05"));
    }

    // Pairs of spellings with whether they count as one name. The normal form itself is not
    // pinned, so it may change as long as these pairs still agree or differ.
    void normalize_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("alef with hamza") << "الأول" << "الاول" << true;
        // Three foldings at once: alef with madda and alef wasla both become a bare alef, and the
        // closing taa marbuta becomes haa.
        QTest::newRow("alef with madda and wasla") << "آمنة ٱلنور" << "امنه النور" << true;
        QTest::newRow("taa marbuta against haa") << "فاطمة" << "فاطمه" << true;
        QTest::newRow("alef maqsura") << "مصطفى" << "مصطفي" << true;
        // A hamza on its seat falls back to the bare letter: waw with hamza to waw, yaa with hamza
        // to yaa.
        QTest::newRow("hamza seats") << "مؤمن رئيس" << "مومن رييس" << true;
        // Vowel marks, the shadda and the stretching tatweel carry no meaning for a match and are
        // dropped.
        QTest::newRow("diacritics and tatweel") << "مُحَمَّـد" << "محمد" << true;
        // Blanks at the ends go and a run inside becomes one, so both sides are two words with one
        // blank between them.
        QTest::newRow("trailing and doubled blanks") << " الأول  المتوسط " << "الاول المتوسط" << true;
        // Tab, line feed, carriage return, vertical tab and form feed count as blanks; together
        // with the space after them they shrink to a single one.
        QTest::newRow("blanks of every kind") << "الأول\t\n\r\v\f المتوسط" << "الاول المتوسط" << true;
        // A lone vowel mark stands between two blanks. Marks have to go before runs of blanks are
        // shrunk: in the other order, removing the mark would leave two blanks side by side and
        // the names would differ.
        QTest::newRow("a mark between blanks") << "علي َ حسن" << "علي حسن" << true;
        QTest::newRow("a blank is not dropped") << "عبد الله" << "عبدالله" << false;
        // U+00A0 is kept as a character of its own. QString::simplified() treats it as white
        // space, so using that here would turn this row around.
        QTest::newRow("a no-break space is no blank") << "عبد\u00A0الله" << "عبد الله" << false;
        QTest::newRow("different names") << "علي" << "عمر" << false;
    }
    // Both sides go through normalize(), which is how callers must compare names: a raw name
    // against a normalised one would fail for most of these pairs.
    void normalize()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(SeftaTuitionUtils::normalize(a) == SeftaTuitionUtils::normalize(b), same);
    }

    // Looks up a grade's fee in the schedule's tuitionByGrade map. A fee of 0 is the answer for an
    // absent, unreadable or unusable entry; there is no separate error.
    void approvedFee_data()
    {
        QTest::addColumn<QJsonObject>("schedule");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<double>("fee");
        // Both keys normalise to the same grade and the first holds 0, so the lookup must go on to
        // 1500000. QJsonObject sorts its keys, which would put the 1500000 spelling first, hence
        // the separate order list. The asked spelling has a shadda and equals neither key as
        // written.
        QTest::newRow("first alike key 0, second 1500000") << obj(R"({"tuitionByGrade":{"الاول":0,"الأول":1500000}})") << QStringList{"الاول", "الأول"} << "الأوّل" << 1500000.0;
        QTest::newRow("value as text") << obj(R"({"tuitionByGrade":{"الثاني":"1500000"}})") << QStringList{} << "الثاني" << 1500000.0;
        // Words in place of a number count as 0 and do not fail the lookup.
        QTest::newRow("unreadable value") << obj(R"({"tuitionByGrade":{"الثاني":"كثير"}})") << QStringList{} << "الثاني" << 0.0;
        // The key ends in haa and the asked grade in taa marbuta, so an exact key lookup would
        // miss it.
        QTest::newRow("taa marbuta key") << obj(R"({"tuitionByGrade":{"الروضه":900000}})") << QStringList{} << "الروضة" << 900000.0;
        // An array where the map should be is read as no schedule.
        QTest::newRow("not a map") << obj(R"({"tuitionByGrade":[1,2]})") << QStringList{} << "الأول" << 0.0;
        // A blank grade normalises to nothing and must not match the empty key, or a student
        // without a grade would be charged the 5 stored there.
        QTest::newRow("empty grade") << obj(R"({"tuitionByGrade":{"":5}})") << QStringList{} << " " << 0.0;
    }
    void approvedFee()
    {
        QFETCH(QJsonObject, schedule);
        QFETCH(QStringList, order);
        QFETCH(QString, grade);
        QFETCH(double, fee);
        QCOMPARE(SeftaTuitionUtils::approvedFee(schedule, grade, order), fee);
    }

    // Amounts are whole and positive. Anything else gives no amount, never a rounded or shortened
    // one.
    void parseAmount_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("amount");  // 0: none
        QTest::newRow("plain") << QJsonValue("150000") << qint64(150000);
        // The digits are Arabic-Indic and the separator is the Arabic thousands mark, not a Latin
        // comma; both are turned into plain digits before the number is read.
        QTest::newRow("Arabic-Indic with Arabic thousands separator") << QJsonValue("١٢٠٬٠٠٠") << qint64(120000);
        QTest::newRow("Persian digits") << QJsonValue("۲۵۰۰۰۰") << qint64(250000);
        // Grouping need not be regular: the Arabic comma and the blanks, inside as well as around,
        // are dropped, leaving 1500000.
        QTest::newRow("Arabic comma and blanks") << QJsonValue(" 1،500 000 ") << qint64(1500000);
        QTest::newRow("grouping commas") << QJsonValue("1,250,000") << qint64(1250000);
        // A decimal point is accepted when nothing but zero follows it. The "fraction" row,
        // 150000.5, is refused instead of being cut to 150000.
        QTest::newRow("whole decimal") << QJsonValue("150000.0") << qint64(150000);
        QTest::newRow("a number") << QJsonValue(75000.0) << qint64(75000);
        QTest::newRow("fraction") << QJsonValue("150000.5") << qint64(0);
        QTest::newRow("negative") << QJsonValue("-5") << qint64(0);
        QTest::newRow("zero") << QJsonValue("0") << qint64(0);
        // The upper limit is included. Up to here a JSON number, which is commonly held as a
        // double, cannot silently become its neighbour.
        QTest::newRow("largest exact whole number") << QJsonValue("9007199254740991") << qint64(9007199254740991LL);
        // 9007199254740993 has no exact double; the nearest one is a different amount. It is
        // refused so that no other sum than the typed one is taken.
        QTest::newRow("beyond it") << QJsonValue("9007199254740993") << qint64(0);
        // Above the largest finite double, about 1.8e308, so no number comes out and no amount is
        // given.
        QTest::newRow("overflow") << QJsonValue("1e400") << qint64(0);
        QTest::newRow("letters") << QJsonValue("مئة") << qint64(0);
        QTest::newRow("empty") << QJsonValue("") << qint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    }
    void parseAmount()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, amount);
        const std::optional<qint64> parsed = SeftaPaymentPreferences::parseAmount(value);
        // "No amount" and 0 are folded together here, so a row that expects success needs an
        // amount above 0.
        QCOMPARE(parsed.value_or(0), amount);
    }

    // The second parser for typed amounts, looser in one way and stricter in another than
    // parseAmount: it keeps fractions but reads Latin digits only.
    void plainAmount_data()
    {
        QTest::addColumn<QString>("typed");
        // -1 can stand for "none" because a negative amount is itself refused, as the row with -5
        // shows.
        QTest::addColumn<double>("value");  // -1: none
        QTest::newRow("grouped") << "1,800,000" << 1800000.0;
        // parseAmount would read this as 1800000. Swapping one parser for the other changes what a
        // form accepts.
        QTest::newRow("Arabic-Indic digits are not read") << "١٨٠٠٠٠٠" << -1.0;
        QTest::newRow("negative") << "-5" << -1.0;
        QTest::newRow("fraction") << "12.5" << 12.5;
        QTest::newRow("blank") << "  " << -1.0;
        QTest::newRow("overflow") << "1e400" << -1.0;
    }
    void plainAmount()
    {
        QFETCH(QString, typed);
        QFETCH(double, value);
        const std::optional<double> v = TuitionAccountService::parsePlainAmount(typed);
        QCOMPARE(v.value_or(-1), value);
    }

    // Covers how stored preferences are cleaned when read, and what is refused when they are to be
    // saved.
    void preferences()
    {
        QJsonArray forty;
        // Forty different amounts, 1000 to 40000, so the list can shrink through the limit of 30
        // alone and not through duplicates.
        for (int i = 1; i <= 40; ++i)
            forty.append(i * 1000);
        QCOMPARE(SeftaPaymentPreferences::normalizeAmounts(forty).size(), 30);
        // Traced: 5000 stays, "x" is no amount, the second 5000 is a duplicate, "٢٠٠٠" reads as
        // 2000 and -1 is dropped. The order of first appearance is kept, not sorted. The expected
        // list is in parentheses because the macro would split it at its comma.
        QCOMPARE(SeftaPaymentPreferences::normalizeAmounts(QJsonArray{5000, "x", 5000, "٢٠٠٠", -1}), (QList<qint64>{5000, 2000}));
        // A value that is no list falls back to the defaults, while the empty list on the next
        // check stays empty: a school may choose to have no fixed amounts.
        QCOMPARE(SeftaPaymentPreferences::normalizeAmounts(QJsonValue(12.0)), SeftaPaymentPreferences::defaultAmounts());
        QCOMPARE(SeftaPaymentPreferences::normalizeAmounts(QJsonArray{}), QList<qint64>{});
        QCOMPARE(SeftaPaymentPreferences::fromMap(obj(R"({"fileOpeningFee":"٥٠٬٠٠٠"})")).fileOpeningFee, 50000);
        // A negative fee is not kept; the default of 50000 takes its place.
        QCOMPARE(SeftaPaymentPreferences::fromMap(obj(R"({"fileOpeningFee":-3})")).fileOpeningFee, 50000);
        // 65000 differs from the default, so this check proves that a stored fee is really read.
        QCOMPARE(SeftaPaymentPreferences::fromMap(obj(R"({"fileOpeningFee":65000})")).fileOpeningFee, 65000);
        SeftaPaymentPreferences p;
        // A save is stricter than a read: problemOf() reports the duplicate, where
        // normalizeAmounts() would drop it without a word.
        p.fixedPaymentAmounts = {1000, 1000};
        QVERIFY(SeftaFileFeeService::problemOf(p).has_value());
        p.fixedPaymentAmounts = {1000, 2000};
        QVERIFY(!SeftaFileFeeService::problemOf(p).has_value());
        // Writing and reading back must lose nothing; a field added to one side and forgotten on
        // the other breaks this.
        QCOMPARE(SeftaPaymentPreferences::fromMap(p.toMap()), p);
    }

    // What a save of preferences edited from a read sends: a key only when its edited value is not the one the form
    // showed (the stored value read as the form reads it, defaults for a missing key), with the value as stored.
    void preferenceChanges_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<qint64>("fee");
        QTest::addColumn<QList<qint64>>("amounts");
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QJsonObject>("read");
        // Taken from the class and not written out, so the rows still hold if the default amounts
        // are changed.
        const QList<qint64> defaults = SeftaPaymentPreferences::defaultAmounts();
        // Showing defaults for missing keys is no edit: saving the untouched form must not write
        // them into the record.
        QTest::newRow("nothing stored, the defaults kept") << QJsonObject{} << qint64(50000) << defaults << QJsonObject{} << QJsonObject{};
        // "read" holds the stored value of each changed key, and null marks a key that was not
        // there. The untouched amounts appear in neither object.
        QTest::newRow("nothing stored, a fee typed") << QJsonObject{} << qint64(60000) << defaults
                                                     << obj(R"({"fileOpeningFee":60000})") << obj(R"({"fileOpeningFee":null})");
        // The stored text reads as 50000 and the form still says 50000, so the fee is not sent and
        // keeps its text form. Only the amounts differ, [1000] against [1000,2000].
        QTest::newRow("a text fee read as its amount, left alone")
            << obj(R"({"fileOpeningFee":"٥٠٬٠٠٠","fixedPaymentAmounts":[1000]})") << qint64(50000) << QList<qint64>{1000, 2000}
            << obj(R"({"fixedPaymentAmounts":[1000,2000]})") << obj(R"({"fixedPaymentAmounts":[1000]})");
        QTest::newRow("both changed") << obj(R"({"fileOpeningFee":70000,"fixedPaymentAmounts":[1000]})") << qint64(80000)
                                      << QList<qint64>{3000}
                                      << obj(R"({"fileOpeningFee":80000,"fixedPaymentAmounts":[3000]})")
                                      << obj(R"({"fileOpeningFee":70000,"fixedPaymentAmounts":[1000]})");
    }

    void preferenceChanges()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(qint64, fee);
        QFETCH(QList<qint64>, amounts);
        QFETCH(QJsonObject, changes);
        QFETCH(QJsonObject, read);
        SeftaPaymentPreferences edited;
        edited.fileOpeningFee = fee;
        edited.fixedPaymentAmounts = amounts;
        // Takes the raw stored object, not parsed preferences: once parsed, a missing key and a
        // default would look alike, and the stored form of a text fee would be lost.
        const SeftaReadCopyChanges sent = SeftaFileFeeService::preferenceChanges(stored, edited);
        QCOMPARE(sent.changes, changes);
        QCOMPARE(sent.read, read);
    }

    // Two roles may manage accounts, superAdmin and investor, and a founder mark takes the right
    // away again.
    void canManage_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("administrator") << obj(R"({"role":"superAdmin"})") << true;
        QTest::newRow("accounts department") << obj(R"({"role":"investor"})") << true;
        // The same role as the row above, which is allowed; the flag alone turns the answer
        // around.
        QTest::newRow("founder flag") << obj(R"({"role":"investor","isFounder":true})") << false;
        QTest::newRow("founder by appRole") << obj(R"({"role":"investor","appRole":"founder"})") << false;
        // An appRole that is present wins even when empty, so the "founder" in accountType is not
        // looked at. Skipping empty values would refuse this user.
        QTest::newRow("empty appRole hides accountType") << obj(R"({"role":"investor","appRole":"","accountType":"founder"})") << true;
        QTest::newRow("manager") << obj(R"({"role":"manager"})") << false;
        QTest::newRow("monitor") << obj(R"({"role":"monitor"})") << false;
    }
    void canManage()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(bool, allowed);
        QCOMPARE(TuitionAccountService::canManageAccounts(profile), allowed);
        // No profile means no right. A caller can pass on a profile that has not been loaded
        // without testing it first.
        QVERIFY(!TuitionAccountService::canManageAccounts(std::nullopt));
    }

    // Tells whether two written school names mean one school; folder() relies on this for a record
    // with another school id.
    void schoolNames_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Words for the kind of school are ignored on both sides, which leaves النور against
        // النور.
        QTest::newRow("generic words") << "مدرسة النور الأهلية" << "ثانوية النور" << true;
        // One remaining name may be part of the other: النور is found within the longer name.
        QTest::newRow("contained") << "النور" << "ثانوية النور للبنين" << true;
        // نو does occur inside النور, but a name this short must be equal to match, or it would
        // join unrelated schools.
        QTest::newRow("short forms match only when equal") << "نو" << "النور" << false;
        // Nothing is left once the generic word is dropped. Two empty names do not match, even
        // though the texts are identical.
        QTest::newRow("empty") << "مدرسة" << "مدرسة" << false;
        QTest::newRow("other school") << "الفجر" << "النور" << false;
    }
    void schoolNames()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(SchoolAccountsModel::sameSchoolName(a, b), same);
    }

    // A pending student waits for the manager. The sectionId in the first three rows shows that an
    // explicit status or flag counts even when a section is set.
    void pending_data()
    {
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<bool>("pending");
        QTest::newRow("waiting") << obj(R"({"registrationStatus":"pending_manager","sectionId":"s"})") << true;
        // The status is trimmed before it is compared.
        QTest::newRow("returned") << obj(R"({"registrationStatus":" returned_to_accounts ","sectionId":"s"})") << true;
        QTest::newRow("assignment flag") << obj(R"({"pendingManagerAssignment":true,"sectionId":"s"})") << true;
        // Without any status, the lack of both a section and an app account marks the student as
        // pending; the next row shows that a userUid is enough to end it.
        QTest::newRow("old record without section or account") << obj(R"({"fullName":"x"})") << true;
        QTest::newRow("old record with an app account") << obj(R"({"fullName":"x","userUid":"u"})") << false;
        // Deletion is decided first, since this record also lacks a section and an account and
        // would otherwise count as pending.
        QTest::newRow("deleted without section") << obj(R"({"isDeleted":true})") << false;
        // An explicit status settles the question: neither this record nor the approved one has a
        // section, yet neither is pending.
        QTest::newRow("active") << obj(R"({"registrationStatus":"active"})") << false;
        QTest::newRow("approved") << obj(R"({"managerApprovalStatus":"approved"})") << false;
    }
    void pending()
    {
        QFETCH(QJsonObject, student);
        QFETCH(bool, pending);
        QCOMPARE(SchoolAccountsModel::isPendingStudent(student), pending);
    }

    void folder()
    {
        // Fills in school A and a section unless the row names its own. Without the default
        // section, rows with no status would all turn pending and change the counts below.
        auto s = [](const QString &id, const QString &name, const char *json) {
            QJsonObject o = obj(json);
            o.insert("_documentId", id);
            o.insert("fullName", name);
            if (!o.contains("schoolId"))
                o.insert("schoolId", "A");
            if (!o.contains("sectionId"))
                o.insert("sectionId", "sec");
            return o;
        };
        // Each row adds one case: 1 overpaid, 2 a blank section and a discount, 3 deleted, 4
        // pending, 5 without a grade, 6 from another school, 7 with another school id but a
        // matching school name.
        const QList<QJsonObject> rows{
            s("1", "أحمد", R"({"gradeName":" الأول ","sectionName":"أ","tuitionFee":1000,"tuitionPaid":1500})"),
            s("2", "احمد", R"({"gradeName":"الأول","sectionName":"  ","tuitionFee":2000,"tuitionDiscountEnabled":true,"tuitionDiscountType":"amount","tuitionDiscountValue":500})"),
            s("3", "باسم", R"({"isDeleted":true,"deletedPreviousSectionName":"ب","gradeName":"","tuitionFee":300})"),
            s("4", "تامر", R"({"registrationStatus":"pending_manager","gradeName":"الثاني"})"),
            s("5", "ثامر", R"({"grade":""})"),
            s("6", "غريب", R"({"schoolId":"B","gradeName":"الأول"})"),
            s("7", "جواد", R"({"schoolId":"B","schoolName":"مدرسة النور الأهلية","gradeName":"الأول"})"),
        };
        // The last argument lists the defined grades, of which الرابع has no student here.
        const SchoolAccountsModel::Folder f = SchoolAccountsModel::build(rows, "A", "ثانوية النور", {"الأول", "الرابع"});
        // Seven rows less row 6. Row 7 comes in through its school name, although its id is B.
        QCOMPARE(f.students.size(), 6);
        QCOMPARE(f.totals.count, 5);       // the deleted student is listed apart, not counted
        // 1000 + 2000 + 300: the deleted student's fee is part of the sum although the student is
        // not in the count.
        QCOMPARE(f.totals.fees, 3300.0);   // discounts do not enter the totals
        QCOMPARE(f.totals.paid, 1500.0);
        // Taken from the sums, 3300 - 1500, not added up per student: that would give 0 + 2000 +
        // 300 = 2300. One student's overpayment therefore lowers the total for the rest.
        QCOMPARE(f.totals.remaining, 1800.0);
        QCOMPARE(f.pending.size(), 1);
        // Deleted students form a group of their own, kept after the real grades.
        QCOMPARE(f.gradeKeys.last(), SchoolAccountsModel::deletedGrade);
        // A defined grade is offered even when empty.
        QVERIFY(f.gradeKeys.contains("الرابع"));
        QVERIFY(f.gradeKeys.contains(SchoolAccountsModel::unknownGrade));
        // Rows 1, 2 and 7. The blanks around row 1's grade are trimmed, or it would open a second
        // group.
        QCOMPARE(f.grades.value("الأول").size(), 3);
        QCOMPARE(f.grades.value("الرابع").size(), 0);
        // Rows 2 and 7 have no usable section and share one key, which comes after the named
        // sections.
        QCOMPARE(SchoolAccountsModel::sectionKeys(f.grades.value("الأول"), "الأول"), (QStringList{"أ", SchoolAccountsModel::noSection}));
        // A deleted student is placed by the section held before deletion, from
        // deletedPreviousSectionName.
        QCOMPARE(SchoolAccountsModel::sectionKeys(f.grades.value(SchoolAccountsModel::deletedGrade), SchoolAccountsModel::deletedGrade),
                 QStringList{"ب"});
        // 10 - 50 would be negative; the total stops at 0 as the single student's figure does.
        const SchoolAccountsModel::Folder overpaid = SchoolAccountsModel::build({s("9", "x", R"({"tuitionFee":10,"tuitionPaid":50})")}, "A", "", {});
        QCOMPARE(overpaid.totals.remaining, 0.0);
    }

    // A list that changes: the folder updated in place is the folder built of the new list, or the update declines.
    void folderUpdate_data()
    {
        QTest::addColumn<QString>("id");       // the student changed ("" : one more student)
        QTest::addColumn<QString>("change");   // keys written over the record
        // True when update() can keep the folder's arrangement. False means it declines and the
        // caller has to build the folder again.
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("a payment") << "1" << R"({"tuitionPaid":900})" << true;
        QTest::newRow("a fee and a discount") << "2" << R"({"tuitionFee":2500,"tuitionDiscountEnabled":true,"tuitionDiscountType":"percent","tuitionDiscountValue":10})" << true;
        QTest::newRow("a pending student's phone") << "4" << R"({"guardianPhone":"0770"})" << true;
        QTest::newRow("a deleted student's payment") << "3" << R"({"tuitionPaid":100})" << true;
        // Accepted with nothing to do: the record belongs to school B and is not in the folder.
        QTest::newRow("another school's student") << "6" << R"({"tuitionPaid":100})" << true;
        // Sections are derived on demand by sectionKeys() from the records, so a new section moves
        // nothing in the stored folder.
        QTest::newRow("the section only") << "1" << R"({"sectionName":"ب"})" << true;
        // From here on, a change of name, grade, status, deletion or school affects where a
        // student stands, and is left to a full build.
        QTest::newRow("a renamed student") << "1" << R"({"fullName":"زيد"})" << false;
        QTest::newRow("another grade") << "1" << R"({"gradeName":"الثاني"})" << false;
        // The key is written with the value it already has, so the lists are equal and no record
        // is reported as changed.
        QTest::newRow("the grade written the same way") << "1" << R"({"gradeName":"الأول"})" << true;
        QTest::newRow("approved by the manager") << "4" << R"({"registrationStatus":"active"})" << false;
        QTest::newRow("deleted") << "2" << R"({"isDeleted":true})" << false;
        QTest::newRow("moved to this school") << "6" << R"({"schoolId":"A"})" << false;
        QTest::newRow("moved away") << "1" << R"({"schoolId":"B"})" << false;
        QTest::newRow("one more student") << "" << R"({})" << false;
    }
    void folderUpdate()
    {
        QFETCH(QString, id);
        QFETCH(QString, change);
        QFETCH(bool, inPlace);
        // Unlike the helper in folder(), this one adds no defaults: the school and the section are
        // spelled out in each row.
        auto s = [](const QString &id, const QString &name, const char *json) {
            QJsonObject o = obj(json);
            o.insert("_documentId", id);
            o.insert("fullName", name);
            return o;
        };
        // The payments of 0.1 and 0.2 have no exact binary form, so a total adjusted by
        // differences may drift from one summed afresh. The totals are compared with those of a
        // new build below.
        const QList<QJsonObject> before{
            s("1", "أحمد", R"({"schoolId":"A","sectionId":"s1","gradeName":"الأول","sectionName":"أ","tuitionFee":1000,"tuitionPaid":500})"),
            s("2", "احمد", R"({"schoolId":"A","sectionId":"s2","gradeName":"الأول","tuitionFee":2000,"tuitionPaid":0.1})"),
            s("3", "باسم", R"({"schoolId":"A","isDeleted":true,"gradeName":"الأول","tuitionFee":300})"),
            s("4", "تامر", R"({"schoolId":"A","registrationStatus":"pending_manager","gradeName":"الثاني","tuitionPaid":0.2})"),
            s("6", "غريب", R"({"schoolId":"B","sectionId":"s3","gradeName":"الأول","tuitionFee":700})"),
        };
        QList<QJsonObject> now = before;
        if (id.isEmpty()) {
            now << s("7", "جواد", R"({"schoolId":"A","gradeName":"الأول"})");
        } else {
            for (QJsonObject &row : now) {
                if (row.value("_documentId").toString() != id)
                    continue;
                // Each key replaces the stored one or is added, and the row keeps its place in the
                // list, which the lookup by position further down depends on.
                const QJsonObject keys = obj(change.toUtf8().constData());
                for (auto it = keys.begin(); it != keys.end(); ++it)
                    row.insert(it.key(), it.value());
            }
        }
        const QStringList grades{"الأول", "الثالث"};
        SchoolAccountsModel::Folder folder = SchoolAccountsModel::build(before, "A", "", grades);
        // Copied before the update, to prove that a declined update leaves the folder exactly as
        // it was and not half changed.
        const SchoolAccountsModel::Folder kept = folder;
        QHash<QString, QJsonObject> changed;
        // Needs the list the folder was built from as well as the new one. The changed records are
        // handed back by document id.
        QCOMPARE(SchoolAccountsModel::update(folder, before, now, "A", "", &changed), inPlace);
        if (inPlace) {
            // The folder's changed records, for the cards that show them; another school's student is none of them,
            // nor is a record written as it was.
            const bool shown = id != "6" && now != before;
            QCOMPARE(changed.keys(), shown ? QStringList{id} : QStringList());
            // The ids are listed in the order of the rows above, so the position of an id is also
            // the position of its record. Keep both in step when adding a row.
            if (shown)
                QCOMPARE(changed.value(id), now.at(QStringList({"1", "2", "3", "4", "6"}).indexOf(id)));
        }
        // An accepted update must equal a fresh build of the new list; a declined one must equal
        // the copy taken before.
        const SchoolAccountsModel::Folder expected = inPlace ? SchoolAccountsModel::build(now, "A", "", grades) : kept;
        QCOMPARE(folder.students, expected.students);
        QCOMPARE(folder.pending, expected.pending);
        QCOMPARE(folder.gradeKeys, expected.gradeKeys);
        QCOMPARE(folder.grades, expected.grades);
        QCOMPARE(folder.totals.count, expected.totals.count);
        QCOMPARE(folder.totals.fees, expected.totals.fees);
        QCOMPARE(folder.totals.paid, expected.totals.paid);
        QCOMPARE(folder.totals.remaining, expected.totals.remaining);
    }

    // Tests both sides of each step: one column below 720, two from 720 to 1119, three from 1120
    // on.
    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("719") << 719 << 1;
        QTest::newRow("720") << 720 << 2;
        QTest::newRow("1119") << 1119 << 2;
        QTest::newRow("1120") << 1120 << 3;
    }
    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(SchoolAccountsModel::browserColumns(width), columns);
    }

    void nameSearch()
    {
        const QList<QJsonObject> students{obj(R"({"fullName":"أحمد علي"})"), obj(R"({"fullName":"محمد أحمد"})"), obj(R"({"fullName":"سعد"})")};
        // Typed without the hamza, the name is found in both records, at the start of one and at
        // the end of the other.
        QCOMPARE(SchoolAccountsModel::searchByName(students, "احمد").size(), 2);
        QCOMPARE(SchoolAccountsModel::searchByName(students, "سعد").size(), 1);
        QCOMPARE(SchoolAccountsModel::searchByName(students, "12345").size(), 0);
    }

    // Turns typed fees into the pairs worth saving. "2,000,000" stays; the empty text, the 0 and
    // the Arabic-Indic digits, which parsePlainAmount does not read either, are dropped.
    void keptFees()
    {
        const auto kept = TuitionAccountService::keptFees({{"الأول", "2,000,000"}, {"الثاني", ""}, {"الثالث", "0"}, {"الرابع", "٣٠٠"}});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().first, QStringLiteral("الأول"));
        QCOMPARE(kept.first().second, 2000000.0);
    }

    // Collects grade names from mixed records: الثاني occurs in three of them and is listed once,
    // الأول comes from gradeName, and the blank name adds nothing.
    void definedGrades()
    {
        const QList<QJsonObject> docs{obj(R"({"name":"الثاني","isGradeHeader":true})"), obj(R"({"name":"الثاني","subject":"رياضيات"})"),
                                      obj(R"({"gradeName":"الأول"})"), obj(R"({"name":"الثاني"})"), obj(R"({"name":"  "})")};
        const QStringList names = TuitionAccountService::definedGrades(docs);
        QCOMPARE(names.size(), 2);
        QVERIFY(names.contains("الأول"));
    }
};

// Starts a QCoreApplication, without any GUI. The .moc include after it is required because a
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTuitionFigures)
#include "test_tuition_figures.moc"
