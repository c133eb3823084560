// The PDF side of the class-list import: lines rebuilt from positioned text, the names found under the header
// line, and the files refused. The class lists are written here with QPdfWriter in Noto Naskh Arabic, the
// way the program prints its own lists.

#include "class_list_fixture.h"
#include "pdf_fixture.h"
#include "services/pdf/sefta_pdf_document.h"
#include "core/sefta_error.h"
#include "services/students/class_list_pdf_reader.h"
#include "services/students/student_import_service.h"
#include "task_outcome.h"
#include "xlsx_fixture.h"

#include <QtTest>

namespace {

// A box per glyph, laid out from the right edge of a line the way a right-to-left line is printed: each
// entry is a text and its width; a negative width is a gap of that size.
QList<ClassListTextBox> rtlBoxes(const QList<std::pair<QString, qreal>> &glyphs, qreal top = 100, qreal right = 500)
{
    QList<ClassListTextBox> boxes;
    qreal x = right;
    for (const auto &[text, width] : glyphs) {
        if (width < 0) {
            x += width;
            continue;
        }
        boxes.append({text, QRectF(x - width, top, width, 24)});
        x -= width;
    }
    return boxes;
}

QString failureOf(const QByteArray &bytes)
{
    try {
        StudentImportService::extractFromPdf(bytes);
    } catch (const SeftaError &error) {
        return error.kind() == SeftaError::Kind::Format ? error.message() : QStringLiteral("<wrong kind>");
    }
    return QStringLiteral("<accepted>");
}

} // namespace

class TestClassListPdf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!PdfFixture::naskhFontPath().isEmpty(), "fonts-noto-core is needed"); }

    void linesFromBoxes_data()
    {
        QTest::addColumn<QList<ClassListTextBox>>("boxes");
        QTest::addColumn<QStringList>("lines");

        // presentation forms of "علي" (ع initial, ل medial, ي final), right to left
        const QList<std::pair<QString, qreal>> ali = {{QStringLiteral("\uFECB"), 7}, {QStringLiteral("\uFEE0"), 3}, {QStringLiteral("\uFEF2"), 9}};
        QTest::newRow("glyph boxes joined, folded to letters") << rtlBoxes(ali) << QStringList{QStringLiteral("علي")};

        QList<std::pair<QString, qreal>> twoWords = ali;
        twoWords.append({QString(), -3});
        twoWords.append({QStringLiteral("\uFEA3"), 8}); // ح initial
        twoWords.append({QStringLiteral("\uFEB4"), 9}); // س medial
        twoWords.append({QStringLiteral("\uFEE6"), 8}); // ن final
        QTest::newRow("a small gap is a blank") << rtlBoxes(twoWords) << QStringList{QStringLiteral("علي حسن")};

        QList<std::pair<QString, qreal>> cells = {{QStringLiteral("12"), 12}, {QString(), -30}};
        cells.append(ali);
        QTest::newRow("a wide gap starts a new cell") << rtlBoxes(cells) << QStringList{QStringLiteral("12"), QStringLiteral("علي")};

        // digits drawn as separate boxes keep their left-to-right order inside the Arabic line
        QTest::newRow("left-to-right run inside an Arabic line")
            << rtlBoxes({{QStringLiteral("3"), 6}, {QStringLiteral("1"), 6}, {QStringLiteral("."), 3}, {QString(), -3},
                         {QStringLiteral("\uFECB"), 7}, {QStringLiteral("\uFEE0"), 3}, {QStringLiteral("\uFEF2"), 9}})
            // the boxes, right to left, read "3", "1": the number printed is 13
            << QStringList{QStringLiteral("13. علي")};

        // "صلاح": ص initial, then the ligature's missing box, then ح isolated
        QTest::newRow("lost lam-alef after a joining letter")
            << rtlBoxes({{QStringLiteral("\uFEBB"), 11}, {QString(), -8.5}, {QStringLiteral("\u062D"), 9}})
            << QStringList{QStringLiteral("صلاح")};
        // "علا حسن": the gap holds the ligature and a blank
        QTest::newRow("lost lam-alef before a blank")
            << rtlBoxes({{QStringLiteral("\uFECB"), 7}, {QString(), -8.5 - 3.1}, {QStringLiteral("\uFEA3"), 8},
                         {QStringLiteral("\uFEB4"), 9}, {QStringLiteral("\uFEE6"), 8}})
            << QStringList{QStringLiteral("علا حسن")};
        // "الامين": ا isolated, the isolated ligature missing, then م initial
        QTest::newRow("lost lam-alef after alef")
            << rtlBoxes({{QStringLiteral("\u0627"), 3.3}, {QString(), -8.5}, {QStringLiteral("\uFEE3"), 6}, {QStringLiteral("\uFEF4"), 5},
                         {QStringLiteral("\uFEE6"), 8}})
            << QStringList{QStringLiteral("الامين")};
        // text with ordinary letters (a writer that maps glyphs to logical text) is taken as it is
        QTest::newRow("logical text is not repaired")
            << rtlBoxes({{QStringLiteral("دار"), 20}, {QString(), -3}, {QStringLiteral("السلام"), 30}})
            << QStringList{QStringLiteral("دار السلام")};

        QList<ClassListTextBox> twoLines = rtlBoxes(ali, 100);
        twoLines.append(rtlBoxes({{QStringLiteral("\u062D"), 9}}, 130));
        twoLines.append({QStringLiteral("Page 1"), QRectF(40, 102, 30, 16)}); // same printed line, far left
        QTest::newRow("lines by vertical position")
            << twoLines << QStringList{QStringLiteral("علي"), QStringLiteral("Page 1"), QStringLiteral("ح")};
        QTest::newRow("direction marks removed")
            << QList<ClassListTextBox>{{QStringLiteral("\u202Babc\u202C"), QRectF(10, 10, 20, 10)}} << QStringList{QStringLiteral("abc")};
    }

    void linesFromBoxes()
    {
        QFETCH(QList<ClassListTextBox>, boxes);
        QFETCH(QStringList, lines);
        QCOMPARE(ClassListPdfReader::linesFromBoxes(boxes), lines);
    }

    void classListTable()
    {
        const QByteArray pdf = PdfFixture::classListTable(sampleClassList());
        QCOMPARE(StudentImportService::extractFromPdf(pdf), sampleClassListNames());
    }

    void ligatureWithHamzaKeepsItsKey()
    {
        // "لأ" is printed as one glyph without text: the name comes back with a plain alef, the same import key
        const QStringList names = StudentImportService::extractFromPdf(
            PdfFixture::textLines({QStringLiteral("اسم الطالب"), QStringLiteral("الأمين عبد الكريم"), QStringLiteral("آلاء علي")}));
        QCOMPARE(names.size(), 2);
        QCOMPARE(StudentImportService::normalize(names.at(0)), StudentImportService::normalize(QStringLiteral("آلاء علي")));
        QCOMPARE(StudentImportService::normalize(names.at(1)), StudentImportService::normalize(QStringLiteral("الأمين عبد الكريم")));
    }

    void classListFromTheProgramsWriter()
    {
        // The list as the program's own PDF layout prints it: a page header repeated on every page, a table whose
        // heading row repeats, the numbering column at the right edge.
        SeftaPdfDocument document;
        document.beginPageHeader();
        document.addHeading(QStringLiteral("كشف اسماء الطلاب - الأول المتوسط"), 14);
        document.endPageHeader();
        SeftaPdfTable table;
        table.columns = {{QStringLiteral("ت"), 30, 1, SeftaPdfAlign::Center, std::nullopt},
                         {QStringLiteral("اسم الطالب"), 0, 2.6, SeftaPdfAlign::Right, std::nullopt},
                         {QStringLiteral("الملاحظات"), 0, 1.4, SeftaPdfAlign::Center, std::nullopt}};
        table.bodySize = 11;
        table.headerSize = 11;
        for (int copy = 0; copy < 4; ++copy) { // long enough to run over several pages
            for (const ClassListRow &row : sampleClassList())
                table.rows.append({row.number, row.name, row.note});
        }
        document.addTable(table);
        const QByteArray pdf = document.toPdf();
        QVERIFY(ClassListPdfReader::lines(pdf).count(QStringLiteral("اسم الطالب")) > 1);
        QCOMPARE(StudentImportService::extractFromPdf(pdf), sampleClassListNames());
    }

    // Names full of lam-alef (with and without hamza or madda, alone and after a joining letter) and of the name of
    // God: the program's own list comes back letter for letter, each name whole.
    void ligatureNamesFromTheProgramsWriter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bold");
        for (const bool bold : {false, true}) {
            const char *weight = bold ? " (bold)" : "";
            QTest::addRow("the name of God%s", weight) << QStringLiteral("عبد الله كاظم علي") << bold;
            QTest::addRow("the name of God, last%s", weight) << QStringLiteral("نور عبد الله") << bold;
            QTest::addRow("madda and plain lam-alef%s", weight) << QStringLiteral("آلاء صلاح مهدي") << bold;
            QTest::addRow("hamza below%s", weight) << QStringLiteral("عبد الإله فلاح حسن") << bold;
            QTest::addRow("hamza above, madda%s", weight) << QStringLiteral("هلال الأمين الآلوسي") << bold;
            QTest::addRow("every form%s", weight) << QStringLiteral("بلال لأي لإيمان لآلئ") << bold;
        }
    }
    void ligatureNamesFromTheProgramsWriter()
    {
        QFETCH(QString, name);
        QFETCH(bool, bold);
        SeftaPdfDocument document;
        document.addHeading(QStringLiteral("كشف أسماء الطلاب - الأول المتوسط"), 14);
        SeftaPdfTable table;
        table.columns = {{QStringLiteral("ت"), 30, 1, SeftaPdfAlign::Center, std::nullopt},
                         {QStringLiteral("اسم الطالب"), 0, 2.6, SeftaPdfAlign::Right, std::nullopt}};
        table.rows.append({QStringLiteral("1"), name});
        table.rows.append({QStringLiteral("٢"), QStringLiteral("صلاح الدين الملا")});
        table.rows.last()[1].bold = bold;
        table.rows.first()[1].bold = bold;
        document.addTable(table);
        const QStringList names = StudentImportService::extractFromPdf(document.toPdf());
        QStringList expected{name, QStringLiteral("صلاح الدين الملا")};
        std::sort(expected.begin(), expected.end());
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, expected);
    }

    // A list from another writer that gives the name of God's glyph no text (drawn here with QPdfWriter alone):
    // the name is put back from the gap it leaves, and nothing else is taken for it.
    void lostNameOfGodIsPutBack()
    {
        const QStringList written{QStringLiteral("عبد الله كاظم علي"), QStringLiteral("سعد عبد الله"),
                                  QStringLiteral("عبدالله جاسم محمد"), QStringLiteral("خير الله حسن"),
                                  QStringLiteral("بلال والله فالح"), QStringLiteral("فاطمة الزهراء كريم"),
                                  QStringLiteral("نورا علي حسن"), QStringLiteral("رضا سالم الملا")};
        const QStringList lines = ClassListPdfReader::lines(PdfFixture::textLines(written));
        QStringList keys, expected;
        for (const QString &line : lines)
            keys.append(StudentImportService::normalize(line));
        for (const QString &name : written)
            expected.append(StudentImportService::normalize(name));
        QCOMPARE(keys, expected);
        QCOMPARE(lines.first(), written.first());
        const QStringList names = StudentImportService::extractFromPdf(
            PdfFixture::textLines(QStringList{QStringLiteral("اسم الطالب")} + written));
        QCOMPARE(names.size(), written.size());
    }

    void notesColumnIsNotRead_data()
    {
        QTest::addColumn<bool>("programsWriter");
        QTest::newRow("the program's layout") << true;
        QTest::newRow("a plain table") << false;
    }
    void notesColumnIsNotRead()
    {
        // Notes of several Arabic words beside the names look like names; only the header's column is read.
        QFETCH(bool, programsWriter);
        QList<ClassListRow> rows = sampleClassList();
        for (ClassListRow &row : rows) {
            if (!row.name.isEmpty())
                row.note = QStringLiteral("مجتهد جدا في الصف");
        }
        QByteArray pdf;
        if (programsWriter) {
            SeftaPdfDocument document;
            SeftaPdfTable table;
            table.columns = {{QStringLiteral("ت"), 30, 1, SeftaPdfAlign::Center, std::nullopt},
                             {QStringLiteral("اسم الطالب"), 0, 2.6, SeftaPdfAlign::Right, std::nullopt},
                             {QStringLiteral("الملاحظات"), 0, 1.4, SeftaPdfAlign::Right, std::nullopt}};
            for (const ClassListRow &row : rows)
                table.rows.append({row.number, row.name, row.note});
            document.addTable(table);
            pdf = document.toPdf();
        } else {
            pdf = PdfFixture::classListTable(rows);
        }
        QVERIFY(ClassListPdfReader::lines(pdf).contains(QStringLiteral("مجتهد جدا في الصف")));
        QCOMPARE(StudentImportService::extractFromPdf(pdf), sampleClassListNames());
    }

    void headerRepeatedOnEveryPage()
    {
        const QByteArray pdf = PdfFixture::classListTable(sampleClassList(), 4);
        const QStringList lines = ClassListPdfReader::lines(pdf);
        QCOMPARE(lines.count(QStringLiteral("اسم الطالب")), 4);
        QCOMPARE(lines.count(QStringLiteral("كشف اسماء الطلاب - الاول المتوسط")), 4); // the repeated title
        QCOMPARE(StudentImportService::extractFromPdf(pdf), sampleClassListNames());
    }

    void sameNamesAsTheExcelList()
    {
        // the same list as a workbook: header in column B, numbers in A, notes in C
        XlsxFixture book;
        const int sheet = book.addSheet(QStringLiteral("الطلاب"));
        book.sharedString(sheet, QStringLiteral("A1"), QStringLiteral("ت"));
        book.sharedString(sheet, QStringLiteral("B1"), QStringLiteral("اسم الطالب"));
        book.sharedString(sheet, QStringLiteral("C1"), QStringLiteral("الملاحظات"));
        int row = 2;
        for (const ClassListRow &entry : sampleClassList()) {
            if (!entry.number.isEmpty())
                book.inlineString(sheet, QStringLiteral("A%1").arg(row), entry.number);
            if (!entry.name.isEmpty())
                book.sharedString(sheet, QStringLiteral("B%1").arg(row), entry.name);
            if (!entry.note.isEmpty())
                book.sharedString(sheet, QStringLiteral("C%1").arg(row), entry.note);
            ++row;
        }
        QCOMPARE(StudentImportService::extractFromExcel(book.bytes()),
                 StudentImportService::extractFromPdf(PdfFixture::classListTable(sampleClassList())));
    }

    void numberedLinesUnderAHeaderLine()
    {
        const QByteArray pdf = PdfFixture::textLines({QStringLiteral("مدرسة النور"), QStringLiteral("اسم الطالب"),
                                                      QStringLiteral("1. علي حسن كاظم"), QStringLiteral("٢) زينب محمد جاسم")});
        QCOMPARE(StudentImportService::extractFromPdf(pdf),
                 (QStringList{QStringLiteral("زينب محمد جاسم"), QStringLiteral("علي حسن كاظم")}));
    }

    void headerSharingItsLineGivesNoNames()
    {
        const QByteArray pdf = PdfFixture::textLines({QStringLiteral("ت اسم الطالب الصف"), QStringLiteral("1 علي حسن كاظم الأول"),
                                                      QStringLiteral("2 زينب محمد جاسم الأول")});
        QVERIFY(StudentImportService::extractFromPdf(pdf).isEmpty());
        const StudentImportReview review = StudentImportService::readClassListNow(pdf, QStringLiteral("PDF"));
        QCOMPARE(review.source, StudentImportReview::Source::Pdf);
        QVERIFY(review.isEmpty());
    }

    void encryption()
    {
        const QByteArray pdf = PdfFixture::classListTable(sampleClassList());
        QCOMPARE(failureOf(PdfFixture::encrypted(pdf, "secret", "owner")),
                 QStringLiteral("ملف PDF محمي بكلمة مرور؛ أزل الحماية ثم أعد المحاولة"));
        // protected by an owner password only: it opens without one and is read
        QCOMPARE(StudentImportService::extractFromPdf(PdfFixture::encrypted(pdf, "", "owner")), sampleClassListNames());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray pdf = PdfFixture::classListTable(sampleClassList());
        QTest::newRow("empty") << QByteArray() << QStringLiteral("الملف فارغ");
        QTest::newRow("not a pdf") << XlsxFixture::classList({QStringLiteral("علي حسن")}) << QStringLiteral("الملف ليس ملف PDF");
        QTest::newRow("header and garbage") << QByteArray("%PDF-1.7\n\x01\x02garbage\n%%EOF") << QStringLiteral("ملف PDF تالف أو غير صالح");
        QTest::newRow("truncated to its first bytes") << pdf.left(400) << QStringLiteral("ملف PDF تالف أو غير صالح");
    }

    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QCOMPARE(failureOf(bytes), message);
    }

    void readsOnAWorkerThread()
    {
        const auto read = runToEnd(StudentImportService::readClassList(PdfFixture::classListTable(sampleClassList()), QStringLiteral("pdf")));
        QVERIFY(read.value);
        QCOMPARE(read.value->names, sampleClassListNames());
        QCOMPARE(read.value->title(), QStringLiteral("استيراد 11 طالب"));
        const auto locked = runToEnd(StudentImportService::readClassList(
            PdfFixture::encrypted(PdfFixture::classListTable(sampleClassList()), "secret", "owner"), QStringLiteral("pdf")));
        QCOMPARE(locked.error, std::optional<QString>(QStringLiteral("ملف PDF محمي بكلمة مرور؛ أزل الحماية ثم أعد المحاولة")));
    }
};

QTEST_MAIN(TestClassListPdf)
#include "test_class_list_pdf.moc"
