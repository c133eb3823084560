// The Excel side of the class-list import: the workbook reader on workbooks written here, the names it finds
// under the header, and the files it refuses; workbooks of the old format (.xls, data/class_list.xls, written by
// data/make_xls_fixtures.py) through freexl.

#include "core/sefta_error.h"
#include "services/students/class_list_xls_reader.h"
#include "services/students/class_list_xlsx_reader.h"
#include "services/students/student_import_service.h"
#include "task_outcome.h"
#include "xlsx_fixture.h"

#include <QtTest>

namespace {

QByteArray oldFormatClassList()
{
    // CTest gives every test the source tree's path (Qt Test's own source-folder lookup is switched off for the tests).
    QFile file(qEnvironmentVariable("SEFTA_SOURCE_DIR")
               + QStringLiteral("/tests/app/services/students/data/class_list.xls"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString cellText(const QList<ClassListCell> &cells, int row, int column)
{
    for (const ClassListCell &cell : cells) {
        if (cell.row == row && cell.column == column)
            return cell.text;
    }
    return QStringLiteral("<none>");
}

// The class list of the tests: an unrelated first sheet; on the second sheet a title, the header in the
// third column after a number and a hyphen, blank rows, duplicates, Arabic-Indic numbering, a rich-text
// shared string, an inline string and cells that are not names.
QByteArray classListWorkbook()
{
    XlsxFixture book;
    const int cover = book.addSheet(QStringLiteral("غلاف"));
    book.sharedString(cover, QStringLiteral("A1"), QStringLiteral("مدرسة النور الأهلية"));
    book.sharedString(cover, QStringLiteral("A2"), QStringLiteral("كشف اسماء الطلاب"));
    book.sharedString(cover, QStringLiteral("B5"), QStringLiteral("سارة خالد محمود")); // not under any header

    const int list = book.addSheet(QStringLiteral("الأول أ"), QStringLiteral("worksheets/list-a.xml"));
    book.sharedString(list, QStringLiteral("A1"), QStringLiteral("الصف الأول المتوسط"));
    book.sharedString(list, QStringLiteral("A2"), QStringLiteral("ت"));
    book.sharedString(list, QStringLiteral("B2"), QStringLiteral("الملاحظات"));
    book.sharedString(list, QStringLiteral("C2"), QStringLiteral("1- اسم الطالب"));
    book.sharedString(list, QStringLiteral("D2"), QStringLiteral("اسم")); // a later header cell in the same row
    book.number(list, QStringLiteral("A3"), QStringLiteral("1"));
    book.sharedString(list, QStringLiteral("C3"), QStringLiteral("أحمد علي حسن"));
    book.sharedString(list, QStringLiteral("B3"), QStringLiteral("منقول من مدرسة اخرى")); // other column: ignored
    // row 4 is missing altogether; row 5 is present but blank in the name column
    book.number(list, QStringLiteral("A5"), QStringLiteral("2"));
    book.sharedString(list, QStringLiteral("C6"), QStringLiteral(" ٢) فاطمة   الزهراء كريم "));
    book.sharedString(list, QStringLiteral("C7"), QStringLiteral("احمد علي حسن")); // same key as row 3
    book.richString(list, QStringLiteral("C8"), {QStringLiteral("زينب "), QStringLiteral("محمد "), QStringLiteral("جاسم")},
                    QStringLiteral("ふりがな"));
    book.inlineString(list, QStringLiteral("C9"), QStringLiteral("٣. عبد الرحيم سالم"));
    book.number(list, QStringLiteral("C10"), QStringLiteral("12345"));
    book.boolean(list, QStringLiteral("C11"), true);
    book.date(list, QStringLiteral("C12"), 45658);
    book.sharedString(list, QStringLiteral("C13"), QStringLiteral("Ali Hassan"));
    book.sharedString(list, QStringLiteral("C14"), QStringLiteral("محمد"));
    book.sharedString(list, QStringLiteral("C15"), QStringLiteral("   "));
    book.sharedString(list, QStringLiteral("C16"), QStringLiteral("يوسف  كاظم جواد"));
    book.sharedString(list, QStringLiteral("C17"), QStringLiteral("يوسف كاظم جواد"));
    book.formulaString(list, QStringLiteral("C18"), QStringLiteral("CONCAT(\"هدى\",\" \",\"سالم\")"), QStringLiteral("هدى سالم"));
    // cells without references: the first is column A, the next column B, then C
    book.rawRow(list, 19,
                QStringLiteral("<row><c t=\"inlineStr\"><is><t>٩</t></is></c><c t=\"inlineStr\"><is><t>x</t></is></c>"
                               "<c t=\"inlineStr\"><is><t>٤- مريم عادل ناصر</t></is></c></row>"));
    return book.bytes();
}

} // namespace

class TestClassListExcel : public QObject
{
    Q_OBJECT

private slots:
    void readsCellsOfEveryKind()
    {
        XlsxFixture book;
        const int sheet = book.addSheet(QStringLiteral("ورقة"));
        book.sharedString(sheet, QStringLiteral("B2"), QStringLiteral(" الخامس ب "));
        book.number(sheet, QStringLiteral("C2"), QStringLiteral("125000"));
        book.number(sheet, QStringLiteral("D2"), QStringLiteral("12.5"));
        book.number(sheet, QStringLiteral("E2"), QStringLiteral("1.0E3"));
        book.richString(sheet, QStringLiteral("A4"), {QStringLiteral("زينب "), QStringLiteral("محمد")}, QStringLiteral("x"));
        book.boolean(sheet, QStringLiteral("E4"), true);
        book.boolean(sheet, QStringLiteral("F4"), false);
        book.formulaString(sheet, QStringLiteral("G4"), QStringLiteral("A4&\"!\""), QStringLiteral("زينب محمد!"));
        book.date(sheet, QStringLiteral("H4"), 45658);
        book.inlineString(sheet, QStringLiteral("AA10"), QStringLiteral("سطر_x000D_ثان"));

        const ClassListXlsxReader reader(book.bytes());
        QCOMPARE(reader.sheetCount(), 1);
        QCOMPARE(reader.sheetName(0), QStringLiteral("ورقة"));
        const QList<ClassListCell> cells = reader.sheetCells(0);
        QCOMPARE(cellText(cells, 2, 2), QStringLiteral(" الخامس ب "));
        QCOMPARE(cellText(cells, 2, 3), QStringLiteral("125000"));
        QCOMPARE(cellText(cells, 2, 4), QStringLiteral("12.5"));
        QCOMPARE(cellText(cells, 2, 5), QStringLiteral("1000"));
        QCOMPARE(cellText(cells, 4, 1), QStringLiteral("زينب محمد"));
        QCOMPARE(cellText(cells, 4, 5), QStringLiteral("true"));
        QCOMPARE(cellText(cells, 4, 6), QStringLiteral("false"));
        QCOMPARE(cellText(cells, 4, 7), QStringLiteral("زينب محمد!"));
        QCOMPARE(cellText(cells, 4, 8), QStringLiteral("2025-01-01"));
        QCOMPARE(cellText(cells, 10, 27), QStringLiteral("سطر\rثان"));
        // ordered by row, then column
        for (qsizetype i = 1; i < cells.size(); ++i)
            QVERIFY(cells[i - 1].row < cells[i].row || (cells[i - 1].row == cells[i].row && cells[i - 1].column < cells[i].column));
    }

    void findsNamesUnderTheHeader()
    {
        const QStringList names = StudentImportService::extractFromExcel(classListWorkbook());
        const QStringList expected = {
            QStringLiteral("أحمد علي حسن"),     QStringLiteral("زينب محمد جاسم"), QStringLiteral("عبد الرحيم سالم"),
            QStringLiteral("فاطمة الزهراء كريم"), QStringLiteral("مريم عادل ناصر"), QStringLiteral("هدى سالم"),
            QStringLiteral("يوسف كاظم جواد"),
        };
        QCOMPARE(names, expected);
    }

    void secondSheetWhenTheFirstHasNoHeader()
    {
        XlsxFixture book;
        const int first = book.addSheet(QStringLiteral("1"));
        book.sharedString(first, QStringLiteral("A1"), QStringLiteral("علي حسين كاظم"));
        const int second = book.addSheet(QStringLiteral("2"));
        book.sharedString(second, QStringLiteral("B3"), QStringLiteral("الطالب"));
        book.sharedString(second, QStringLiteral("B4"), QStringLiteral("نور الهدى سامي"));
        book.sharedString(second, QStringLiteral("A4"), QStringLiteral("علي حسين كاظم"));
        QCOMPARE(StudentImportService::extractFromExcel(book.bytes()), QStringList{QStringLiteral("نور الهدى سامي")});
    }

    void workbookWithoutHeaderGivesNoNames()
    {
        XlsxFixture book;
        const int sheet = book.addSheet(QStringLiteral("درجات"));
        book.sharedString(sheet, QStringLiteral("A1"), QStringLiteral("الاسم الكامل للطالب"));
        book.sharedString(sheet, QStringLiteral("A2"), QStringLiteral("علي حسين كاظم"));
        book.number(sheet, QStringLiteral("B2"), QStringLiteral("87"));
        const StudentImportReview review = StudentImportService::readClassListNow(book.bytes(), QStringLiteral("xlsx"));
        QVERIFY(review.isEmpty());
        QCOMPARE(review.source, StudentImportReview::Source::Excel);
    }

    void refusesFilesThatAreNotWorkbooks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray good = XlsxFixture::classList({QStringLiteral("علي حسين كاظم")});

        QTest::newRow("empty") << QByteArray() << QStringLiteral("الملف فارغ");
        QTest::newRow("plain text") << QByteArray("name,grade\nali,1\n") << QStringLiteral("الملف ليس مصنف Excel بصيغة xlsx");
        QTest::newRow("compound document without a workbook")
            << (QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0'))
            << QStringLiteral("تعذر قراءة ملف Excel القديم (xls)؛ الملف تالف أو ليس ملف Excel");
        QTest::newRow("zip without workbook")
            << XlsxFixture::zip({{QStringLiteral("word/document.xml"), QByteArray("<w/>")}})
            << QStringLiteral("الملف ليس مصنف Excel بصيغة xlsx");
        QTest::newRow("truncated") << good.left(good.size() / 2) << QStringLiteral("ملف Excel تالف أو غير مكتمل");

        QMap<QString, QByteArray> broken;
        broken.insert(QStringLiteral("xl/workbook.xml"), QByteArray("<workbook><sheets><sheet name=\"a\" r:id=\"x\"</sheets>"));
        QTest::newRow("malformed workbook xml") << XlsxFixture::zip(broken) << QStringLiteral("ملف Excel تالف أو غير مكتمل");

        QMap<QString, QByteArray> noSheets;
        noSheets.insert(QStringLiteral("xl/workbook.xml"),
                        QByteArray("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>"));
        QTest::newRow("no sheets") << XlsxFixture::zip(noSheets) << QStringLiteral("لا يحتوي ملف Excel على أي ورقة عمل");

        XlsxFixture badIndex;
        const int sheet = badIndex.addSheet(QStringLiteral("a"));
        badIndex.rawRow(sheet, 1, QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>"));
        QTest::newRow("shared string out of range") << badIndex.bytes() << QStringLiteral("ملف Excel تالف أو غير مكتمل");
    }

    void refusesFilesThatAreNotWorkbooks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            StudentImportService::extractFromExcel(bytes);
            QFAIL("the file was accepted");
        } catch (const SeftaError &error) {
            QCOMPARE(error.kind(), SeftaError::Kind::Format);
            QCOMPARE(error.message(), message);
        }
    }

    void refusesAZipBomb()
    {
        QMap<QString, QByteArray> files;
        files.insert(QStringLiteral("xl/workbook.xml"), QByteArray(ClassListXlsxReader::maxPartSize + 10, ' '));
        try {
            ClassListXlsxReader reader(XlsxFixture::zip(files));
            QFAIL("the file was accepted");
        } catch (const SeftaError &error) {
            QCOMPARE(error.message(), QStringLiteral("محتوى ملف Excel كبير جداً"));
        }
    }

    void readsOnAWorkerThread()
    {
        // The awaiting coroutine gets the names; a bad file comes back as our own format error.
        const auto read = runToEnd(StudentImportService::readClassList(classListWorkbook(), QStringLiteral("XLSX")));
        QVERIFY(read.value);
        QCOMPARE(read.value->names.size(), 7);
        const auto failed = runToEnd(StudentImportService::readClassList(QByteArray("garbage"), QStringLiteral("xls")));
        QVERIFY(!failed.value);
        QVERIFY(failed.error);
        QCOMPARE(StudentImportService::readFailurePrefix() + *failed.error,
                 QStringLiteral("تعذر تحليل الملف: تعذر قراءة ملف Excel القديم (xls)؛ الملف تالف أو ليس ملف Excel"));
    }

    // --- The old format (.xls) ---

    void readsAnOldFormatClassList()
    {
        const QByteArray bytes = oldFormatClassList();
        QVERIFY2(!bytes.isEmpty(), "data/class_list.xls is missing");
        const QList<QList<ClassListCell>> sheets = ClassListXlsReader::sheets(bytes);
        QCOMPARE(sheets.size(), 2);
        QCOMPARE(cellText(sheets.at(0), 1, 1), QStringLiteral("قائمة الصف الأول (أ)"));
        const QList<ClassListCell> &list = sheets.at(1);
        QCOMPARE(cellText(list, 1, 2), QStringLiteral("اسم الطالب"));
        QCOMPARE(cellText(list, 2, 1), QStringLiteral("1"));        // a whole number without a fraction
        QCOMPARE(cellText(list, 2, 3), QStringLiteral("87.5"));
        QCOMPARE(cellText(list, 3, 3), QStringLiteral("90"));
        QCOMPARE(cellText(list, 2, 4), QStringLiteral("2015-03-01")); // a date cell as a date
        QCOMPARE(cellText(list, 6, 2), QStringLiteral("لؤي خليل إسماعيل"));

        // The import reads the names under the header of the second sheet, whatever the file is called.
        for (const QString &extension : {QStringLiteral("xls"), QStringLiteral("XLS"), QStringLiteral("xlsx")}) {
            const StudentImportReview review = StudentImportService::readClassListNow(bytes, extension);
            QCOMPARE(review.source, StudentImportReview::Source::Excel);
            // The review lists the names in the import's own order (by their import key), so the names read are
            // compared whatever their order.
            QStringList names = review.names;
            QStringList expected{QStringLiteral("علي حسين كاظم"), QStringLiteral("زينب عبد الله محمد"),
                                 QStringLiteral("محمد جاسم لطيف"), QStringLiteral("آلاء صلاح عبد الإله"),
                                 QStringLiteral("لؤي خليل إسماعيل")};
            names.sort();
            expected.sort();
            QCOMPARE(names, expected);
        }
        // And on the worker thread.
        const auto read = runToEnd(StudentImportService::readClassList(bytes, QStringLiteral("xls")));
        QVERIFY(read.value);
        QCOMPARE(read.value->names.size(), 5);
    }

    void refusesBrokenOldFormatFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mayRead");   // garbage inside a sound structure may read, as cells that are no names
        const QByteArray good = oldFormatClassList();
        QTest::newRow("cut in half") << good.left(good.size() / 2) << false;
        QTest::newRow("header only") << good.left(512) << false;
        QTest::newRow("text named .xls") << QByteArray("name,grade\nali,1\n") << false;
        QByteArray scrambled = good;
        for (qsizetype i = 512; i < scrambled.size(); i += 7)
            scrambled[i] = char(0xFF);
        QTest::newRow("scrambled") << scrambled << true;
    }

    // A damaged .xls gets the old format's Arabic message, on the worker thread as on the calling one; nothing of the
    // file is taken.
    void refusesBrokenOldFormatFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mayRead);
        const auto outcome = runToEnd(StudentImportService::readClassList(bytes, QStringLiteral("xls")));
        if (outcome.value) {
            QVERIFY2(mayRead, "a damaged file was read");
            QVERIFY2(outcome.value->names.isEmpty(), qPrintable(outcome.value->names.join(QLatin1Char(','))));
            return;
        }
        QVERIFY(outcome.error);
        QVERIFY2(*outcome.error == ClassListXlsReader::damagedMessage ||
                     *outcome.error == QStringLiteral("لا يحتوي ملف Excel على أي ورقة عمل"),
                 qPrintable(*outcome.error));
    }
};

QTEST_GUILESS_MAIN(TestClassListExcel)
#include "test_class_list_excel.moc"
