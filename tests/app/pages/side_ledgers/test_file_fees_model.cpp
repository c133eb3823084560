// The figures of the file-fees page without a backend: previous-record rows for fees whose student is gone, the grade
// and section labels of deleted students and rows without either, the order of rows and lists, the totals with
// unreadable amounts, the search, the card texts and columns; and the page of an owner without schools.
#include "page_layout_check.h"

#include "pages/side_ledgers/sefta_file_fees_page.h"
#include "services/side_ledgers/sefta_file_fee_ledger.h"
#include "services/side_ledgers/sefta_file_fees_model.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QtTest>

using M = SeftaFileFeesModel;

namespace {

// Extra keys are inserted after the defaults, and insert replaces an existing key, so a case can
// blank or change one label and keep the rest. Without extras, a student sits in grade "الأول",
// section "أ".
QJsonObject student(const QString &id, const QString &name, const QJsonObject &extra = {})
{
    QJsonObject s{{"_documentId", id}, {"fullName", name}, {"gradeName", "الأول"}, {"sectionName", "أ"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        s.insert(it.key(), it.value());
    return s;
}

// The fee carries its own copy of name, grade and section, all different from the defaults of
// student(), so a checked label shows whether it came from the student or from the fee.
QJsonObject fee(const QString &studentId, const QJsonValue &amount, const QJsonObject &extra = {})
{
    QJsonObject f{{"studentId", studentId}, {"amount", amount}, {"studentName", "قديم"}, {"gradeName", "الثالث"}, {"sectionName", "ج"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        f.insert(it.key(), it.value());
    return f;
}

} // namespace

class TestFileFeesModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    // Two students and two fees give three rows: the fee of "s1" joins an existing student and
    // adds no row, while "gone" matches no student and gets a row of its own.
    void rowsKeepFeesOfStudentsWhoLeft()
    {
        const QList<QJsonObject> students{student("s2", "يوسف"), student("s1", "أحمد")};
        const QList<QJsonObject> fees{fee("s1", 50000), fee("gone", 25000)};
        const QList<QJsonObject> rows = M::rows(students, fees);
        QCOMPARE(rows.size(), 3);
        // Sorted by name in character-code order.
        QCOMPARE(rows.at(0).value("fullName").toString(), QStringLiteral("أحمد"));
        // With no student to take a name from, the row uses the fee's studentName. It lands in the
        // middle because the first letters are U+0623, U+0642 and U+064A.
        QCOMPARE(rows.at(1).value("fullName").toString(), QStringLiteral("قديم"));
        QCOMPARE(rows.at(2).value("fullName").toString(), QStringLiteral("يوسف"));
        const QJsonObject previous = rows.at(1);
        QVERIFY(M::isPreviousRecord(previous));
        QCOMPARE(M::studentIdOf(previous), QStringLiteral("gone"));
        QCOMPARE(M::gradeOf(previous), M::previousGrade);
        // Only the grade is replaced by the previous-records label. The section stays the one
        // stored on the fee, and the fee's own grade "الثالث" is not shown.
        QCOMPARE(M::sectionOf(previous), QStringLiteral("ج"));
        QVERIFY(!M::canTakeFee(previous));
        // The amount comes in as the second argument and is written with thousands separators. The
        // closing sentence tells the reader why no fee can be taken on this row.
        QCOMPARE(M::cardSubtitle(previous, 25000), QStringLiteral("سجلات سابقة • ج • فتح فايل: 25,000 د.ع • سجل محفوظ لطالب نُقل أو حُذف"));
    }

    void labels_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("canTakeFee");
        QTest::newRow("plain") << student("a", "x") << "الأول" << "أ" << true;
        QTest::newRow("grade and section fallbacks, trimmed")
            << QJsonObject{{"_documentId", "a"}, {"grade", " الثاني "}, {"section", " ب"}} << "الثاني" << "ب" << true;
        // A gradeName of spaces only counts as missing, so the row gets the same kind of
        // placeholder as a section key that is absent. Such a student can still pay.
        QTest::newRow("neither") << QJsonObject{{"_documentId", "a"}, {"gradeName", "  "}} << "بدون صف" << "بدون شعبة" << true;
        QTest::newRow("deleted with its section before deletion")
            << student("a", "x", {{"isDeleted", true}, {"deletedPreviousSectionName", "د"}, {"sectionName", ""}}) << "طلاب محذوفين" << "د" << false;
        // With no section noted before the deletion, the current sectionName is used. The grade
        // still becomes the deleted group, whatever gradeName says.
        QTest::newRow("deleted without one") << student("a", "x", {{"isDeleted", true}}) << "طلاب محذوفين" << "أ" << false;
    }
    void labels()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, grade);
        QFETCH(QString, section);
        QFETCH(bool, canTakeFee);
        // The student goes through rows() with no fees, so the labels are read from a finished
        // row, as in the other tests, and not from the raw student object.
        const QJsonObject r = M::rows({row}, {}).first();
        QCOMPARE(M::gradeOf(r), grade);
        QCOMPARE(M::sectionOf(r), section);
        QCOMPARE(M::canTakeFee(r), canTakeFee);
    }

    void totalsCountEveryFeeAndIgnoreTheSearch()
    {
        const QList<QJsonObject> students{student("s1", "هدى"), student("s2", "علي"), student("s3", "سعد", {{"sectionName", "ب"}})};
        // One amount as text with Arabic-Indic digits, one unreadable, one of a student who left.
        const QList<QJsonObject> fees{fee("s1", QStringLiteral("٥٠٬٠٠٠")), fee("s2", QStringLiteral("abc")), fee("gone", 10000),
                                      fee("s3", 7000)};
        // 50000 + 0 + 10000 + 7000: the Arabic-Indic text is read as a number, "abc" adds nothing,
        // and the fee of the student who left still counts.
        QCOMPARE(M::schoolTotal(fees), 67000);
        const QList<QJsonObject> rows = M::rows(students, fees);
        // Grade "الأول" keeps the three students and drops the row of "gone", which stands under
        // the previous-records grade. Section "أ" then drops "s3", leaving "s1" and "s2".
        const QList<QJsonObject> section = M::sectionRows(M::gradeRows(rows, "الأول"), "أ");
        QCOMPARE(section.size(), 2);
        // Fees are looked up by student id: 50000 for "s1" and 0 for the unreadable amount of
        // "s2".
        QCOMPARE(M::sectionTotal(section, M::feeByStudent(fees)), 50000);
        // Part of a name is enough to match ("هد" finds "هدى"), and an empty search keeps every
        // row of the section.
        QCOMPARE(M::visibleRows(section, "هد").size(), 1);
        QCOMPARE(M::visibleRows(section, "").size(), 2);
        QCOMPARE(M::visibleRows(section, "xyz").size(), 0);
        // An unreadable amount reads as not paid.
        QCOMPARE(M::feeText(SeftaFileFeeLedger::amountOf(fee("s2", QStringLiteral("abc")))), QStringLiteral("فتح فايل: لم يدفع"));
        // Each section is listed once, so the rows "أ", "أ" and "ب" give two entries.
        QCOMPARE(M::sections(M::gradeRows(rows, "الأول")), (QStringList{"أ", "ب"}));
        QCOMPARE(M::countIn(rows, "الأول"), 3);
        QCOMPARE(M::countIn(rows, "الأول", "ب"), 1);
    }

    // The widths sit one pixel either side of each step, so moving a limit by a single pixel fails
    // a row. The steps fall at 700 and 1050, which is 350 per column.
    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow") << 480 << 1;
        QTest::newRow("just below two") << 699 << 1;
        QTest::newRow("two") << 700 << 2;
        QTest::newRow("just below three") << 1049 << 2;
        QTest::newRow("three") << 1050 << 3;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(M::columnsFor(width), columns);
    }

    void recordIdAndMoney()
    {
        // The id is the compact JSON array of both parts in URL-safe base64. Here 13 bytes encode
        // to 18 characters once the two padding signs are left off. Another spacing or order
        // inside the array would give another id for the same pair.
        QCOMPARE(SeftaFileFeeLedger::recordId("s1", "st-1"),
                 QString::fromLatin1(QByteArray("[\"s1\",\"st-1\"]").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        QVERIFY(!SeftaFileFeeLedger::recordId("a", "b").contains(QLatin1Char('=')));
        QVERIFY(SeftaFileFeeLedger::recordId("a", "b") != SeftaFileFeeLedger::recordId("b", "a"));
        QCOMPARE(SeftaFileFeeLedger::money(1234567), QStringLiteral("1,234,567 د.ع"));
        // The technical prefix is cut off, so only the message meant for the reader is left.
        QCOMPARE(SeftaFileFeeLedger::shownError(QStringLiteral("Bad state: خطأ")), QStringLiteral("خطأ"));
    }

    void ownerWithoutSchools()
    {
        auto *page = new SeftaFileFeesPage(QStringLiteral("owner"), {});
        SeftaLayoutHost host(page);
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب")));
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("اختر المدرسة")));
        SEFTA_VERIFY_LAYOUT(page);
    }

    void schoolCardsAndNames()
    {
        // The second school has an id but no name, so the page must supply the general word
        // "مدرسة" itself.
        const QList<QJsonObject> schools{{{"_documentId", "a"}, {"name", "مدرسة النور"}}, {{"_documentId", "b"}}};
        auto *page = new SeftaFileFeesPage(QStringLiteral("owner"), schools);
        SeftaLayoutHost host(page);
        QCOMPARE(page->schools().at(1).name, QStringLiteral("مدرسة"));
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("اختر المدرسة ثم الصف ثم الشعبة")));
        page->setCardMode(false);
        // New content shows on the next turn of the event loop.
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("اختيار سريع")));
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestFileFeesModel)
#include "test_file_fees_model.moc"
