// The text layer of the PDFs the program writes: what pdftotext reads back is the Arabic that was written, letters
// and not presentation forms, lam-alef and "الله" included, in regular and bold type, in paragraphs and tables, and
// on the accounts sheet and the marks sheet. The ToUnicode rewriting on its own.
#include "core/sefta_error.h"
#include "pages/pdf/reports_page.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_font_text.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/student_accounts/student_accounts_pdf.h"

#include <QApplication>

#include <algorithm>
#include <QJsonObject>
#include <QProcess>
#include <QTextLayout>
#include <QGlyphRun>
#include <QFontDatabase>
#include <QtTest>

namespace {

// What pdftotext gives, without the embedding marks it puts around right-to-left runs and with each run of white
// space made one blank. No compatibility folding: presentation forms would show as a difference.
QString extracted(const QByteArray &pdf, bool keepLines = false)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-"), QStringLiteral("-")});
    if (!process.waitForStarted())
        qFatal("pdftotext is missing (poppler-utils)");
    process.write(pdf);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    text.removeIf([](QChar c) { return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) || c.unicode() == 0x200E || c.unicode() == 0x200F; });
    if (keepLines) {
        QStringList lines;
        for (const QString &line : text.split(QLatin1Char('\n')))
            lines.append(line.simplified());
        return lines.join(QLatin1Char('\n'));
    }
    return text.simplified();
}

bool hasPresentationForms(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFE);
    });
}

const QString kLamAlefText = QStringLiteral("لا إلا الأول الآن لإدارة طلاب السلام عبد الله بسم الله كاظم علي الطلاب لله");

} // namespace

class TestPdfTextLayer : public QObject
{
    Q_OBJECT
private slots:
    void paragraphsReadBackAsWritten_data();
    void paragraphsReadBackAsWritten();
    void tableCellsReadBackAsWritten();
    void accountsSheetReadsBack();
    void marksSheetReadsBack();
    void facesKeepTheirGlyphsAndTakeTheirOwnFamily();
    void toUnicodeMapGivesLetters_data();
    void toUnicodeMapGivesLetters();
    void damagedInputIsRefused();
    void fileNameReadsAsWrittenInRightToLeftText_data();
    void fileNameReadsAsWrittenInRightToLeftText();
};

void TestPdfTextLayer::paragraphsReadBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::newRow("lam-alef and Allah") << kLamAlefText << false;
    QTest::newRow("lam-alef and Allah, bold") << kLamAlefText << true;
    QTest::newRow("title of the accounts sheet") << QStringLiteral("حسابات طلاب الأول") << true;
    QTest::newRow("marks") << QStringLiteral("كشف درجات الطلاب") << true;
    QTest::newRow("alef forms after lam") << QStringLiteral("لأحمد لإبراهيم لآمنة سلاما فلان") << false;
    QTest::newRow("marks on letters") << QStringLiteral("مُحَمَّد عَلِيّ") << false;
    QTest::newRow("mixed with digits and Latin") << QStringLiteral("الصف الأول 2026 Sefta") << false;
}

void TestPdfTextLayer::paragraphsReadBackAsWritten()
{
    QFETCH(QString, text);
    QFETCH(bool, bold);
    SeftaPdfDocument doc;
    doc.addParagraph(text, SeftaPdfTextStyle::of(14, bold));
    const QString back = extracted(doc.toPdf());
    QCOMPARE(back, text);
    QVERIFY(!hasPresentationForms(back));
}

void TestPdfTextLayer::tableCellsReadBackAsWritten()
{
    SeftaPdfTable table;
    table.columns = {{QStringLiteral("ت"), 40}, {QStringLiteral("اسم الطالب"), 0, 2}, {QStringLiteral("الملاحظات"), 0, 1}};
    table.rows = {{QStringLiteral("1"), QStringLiteral("عبد الله كاظم علي"), QStringLiteral("لا توجد")},
                  {QStringLiteral("2"), QStringLiteral("بلال عبد الإله سلام"), QStringLiteral("الأول")}};
    SeftaPdfDocument doc;
    doc.addTable(table);
    const QString back = extracted(doc.toPdf(), true);
    for (const QString &cell : {QStringLiteral("اسم الطالب"), QStringLiteral("الملاحظات"), QStringLiteral("عبد الله كاظم علي"),
                                QStringLiteral("لا توجد"), QStringLiteral("بلال عبد الإله سلام"), QStringLiteral("الأول")})
        QVERIFY2(back.contains(cell), qPrintable(cell + QStringLiteral(" in: ") + back));
    QVERIFY(!hasPresentationForms(back));
}

void TestPdfTextLayer::accountsSheetReadsBack()
{
    StudentAccountsPdf::Group group;
    group.schoolName = QStringLiteral("مدرسة السلام");
    group.gradeName = QStringLiteral("الأول");
    QJsonObject student{{QStringLiteral("_documentId"), QStringLiteral("s1")},
                        {QStringLiteral("fullName"), QStringLiteral("عبد الله كاظم علي")},
                        {QStringLiteral("studentUsername"), QStringLiteral("abd.allah")}};
    group.students = {student};
    const QString back = extracted(StudentAccountsPdf::build({group}, {{QStringLiteral("s1"), QStringLiteral("Pw123456")}}), true);
    QVERIFY2(back.contains(QStringLiteral("حسابات طلاب الأول")), qPrintable(back));
    QVERIFY2(back.contains(QStringLiteral("مدرسة السلام")), qPrintable(back));
    QVERIFY2(back.contains(QStringLiteral("عبد الله كاظم علي")), qPrintable(back));
    QVERIFY(!hasPresentationForms(back));
}

void TestPdfTextLayer::marksSheetReadsBack()
{
    QStringList row{QStringLiteral("1"), QStringLiteral("عبد الله كاظم علي")};
    for (int i = 0; i < 10; ++i)
        row.append(QString::number(50 + i));
    row.append(QStringLiteral("لا ملاحظات"));
    const QString back = extracted(ReportsPage::_sheetPdf({row}, QString(), QStringLiteral("الإسلامية"), QStringLiteral("الأول / أ")), true);
    QVERIFY2(back.contains(QStringLiteral("كشف درجات الطلاب")), qPrintable(back));
    QVERIFY2(back.contains(QStringLiteral("عبد الله كاظم علي")), qPrintable(back));
    QVERIFY2(back.contains(QStringLiteral("الإسلامية")), qPrintable(back));
    QVERIFY2(back.contains(QStringLiteral("لا ملاحظات")), qPrintable(back));
    QVERIFY(!hasPresentationForms(back));
}

void TestPdfTextLayer::facesKeepTheirGlyphsAndTakeTheirOwnFamily()
{
    // The document faces are the bundled ones under their own family; the text is laid out exactly as in the
    // original face (same glyphs, same advances).
    SeftaPdfFonts::ensureLoaded();
    QCOMPARE(SeftaPdfFonts::arabicFamily(), SeftaPdfFonts::documentArabicFamily);
    const QByteArray original = SeftaPdfFonts::assetBytes(SeftaPdfFonts::regularAsset);
    const int id = QFontDatabase::addApplicationFontFromData(original);
    const QString originalFamily = QFontDatabase::applicationFontFamilies(id).value(0);
    QVERIFY(originalFamily != SeftaPdfFonts::documentArabicFamily);
    auto glyphs = [](const QString &family) {
        QFont font(family);
        font.setPointSizeF(20);
        QTextLayout layout(kLamAlefText, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            indexes += run.glyphIndexes();
            positions += run.positions();
        }
        return std::make_pair(indexes, positions);
    };
    const auto mended = glyphs(SeftaPdfFonts::documentArabicFamily);
    QVERIFY(!mended.first.isEmpty());
    QVERIFY(mended == glyphs(originalFamily));
    QFontDatabase::removeApplicationFont(id);
}

void TestPdfTextLayer::toUnicodeMapGivesLetters_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("presentation forms in an array range")
        << QByteArray("2 beginbfrange\n<0001> <0003> [<FEA3> <FEFB> <0627>]\n<0004> <0004> <FDF2>\nendbfrange\n")
        << QByteArray("4 beginbfchar\n<0001> <062D>\n<0002> <06440627>\n<0003> <0627>\n<0004> <0627064406440647>\nendbfchar\n");
    QTest::newRow("a counting range and single entries")
        << QByteArray("1 beginbfrange\n<0010> <0012> <0041>\nendbfrange\n1 beginbfchar\n<0020> <FEDF>\nendbfchar\n")
        << QByteArray("4 beginbfchar\n<0010> <0041>\n<0011> <0042>\n<0012> <0043>\n<0020> <0644>\nendbfchar\n");
}

void TestPdfTextLayer::toUnicodeMapGivesLetters()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    const QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" + body + "endcmap\n";
    const QByteArray out = SeftaPdfFontText::toUnicodeMap(map);
    QVERIFY2(out.contains("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"), out.constData());
    QVERIFY2(out.contains(expected), out.constData());
}

void TestPdfTextLayer::damagedInputIsRefused()
{
    QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaPdfFontText::textMappedFace(QByteArray("not a font at all"), QStringLiteral("X")));
    QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaPdfFontText::textMappedFace(QByteArray(), QStringLiteral("X")));
    QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaPdfFontText::toUnicodeMap("1 beginbfchar\n<0001> endbfchar\n"));
    QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaPdfFontText::toUnicodeMap("1 beginbfrange\n<0005> <0001> <0041>\nendbfrange\n"));
}

void TestPdfTextLayer::fileNameReadsAsWrittenInRightToLeftText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("latinRun"); // the run that must read left to right as one piece
    QTest::addColumn<QString>("lastArabicWord");
    QTest::newRow("digits and extension") << QStringLiteral("ترويسة النور 2026.pdf") << QStringLiteral("2026.pdf") << QStringLiteral("النور");
    QTest::newRow("version and extension") << QStringLiteral("قالب v2.pdf") << QStringLiteral("v2.pdf") << QStringLiteral("قالب");
}

void TestPdfTextLayer::fileNameReadsAsWrittenInRightToLeftText()
{
    QFETCH(QString, name);
    QFETCH(QString, latinRun);
    QFETCH(QString, lastArabicWord);
    const QString shown = QStringLiteral("الملف: ") + SeftaPdfOutput::displayFileName(name);
    QString visible = shown;
    visible.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
    QCOMPARE(visible, QStringLiteral("الملف: ") + name);

    // Laid out in a right-to-left line, the Latin run goes left to right, to the left of the last Arabic word.
    QTextLayout layout(shown, SeftaPdfFonts::font(12));
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    const qsizetype run = shown.indexOf(latinRun);
    QVERIFY(run > 0);
    for (qsizetype i = run; i + 1 < run + latinRun.size(); ++i)
        QVERIFY2(line.cursorToX(int(i)) < line.cursorToX(int(i + 1)), qPrintable(QString::number(i)));
    const qsizetype word = shown.indexOf(lastArabicWord);
    QVERIFY(line.cursorToX(int(run + latinRun.size())) < line.cursorToX(int(word + lastArabicWord.size())));
}

QTEST_MAIN(TestPdfTextLayer)
#include "test_pdf_text_layer.moc"
