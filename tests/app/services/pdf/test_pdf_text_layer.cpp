// The text layer of the program's PDFs: read back with pdftotext (poppler's command-line reader, as a user would copy
// the text out), every line reads exactly as it was written — lam-alef in each of its forms, the name of God, digits —
// and in the letters themselves, not their joined presentation forms.
#include "core/sefta_error.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_text_layer.h"
#include "pages/pdf/reports_page.h"
#include "services/student_accounts/student_accounts_pdf.h"

#include <QApplication>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt6.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <numeric>

namespace {

// The text pdftotext reads from the file, line by line, without the bidi embedding marks it puts around
// right-to-left runs and without empty lines.
QStringList pdftotextLines(const QByteArray &pdf)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {QStringLiteral("(no temporary folder)")};
    QFile file(dir.filePath(QStringLiteral("in.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {QStringLiteral("(the PDF could not be written)")};
    file.close();
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file.fileName(), QStringLiteral("-")});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0)
        return {QStringLiteral("(pdftotext failed: %1)").arg(QString::fromLocal8Bit(reader.readAllStandardError()))};
    QString text = QString::fromUtf8(reader.readAllStandardOutput());
    text.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}\\x{200E}\\x{200F}\\f]")));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    return lines;
}

bool hasPresentationForms(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF);
    });
}

} // namespace

class TestPdfTextLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void linesReadBackAsWritten_data();
    void linesReadBackAsWritten();
    void everyLineOfAPageReadsBack();
    void lettersStayWhereTheGlyphsAre();
    void pageLooksTheSame();
    void mendingTwiceChangesNothing();
    void accountsSheetTitle();
    void marksSheet();
    void presentationFormsBecomeLetters_data();
    void presentationFormsBecomeLetters();
    void toUnicodeMapsRoundTrip();
};

void TestPdfTextLayer::initTestCase()
{
    QProcess probe;
    probe.start(QStringLiteral("pdftotext"), {QStringLiteral("-v")});
    QVERIFY2(probe.waitForFinished(10000), "pdftotext (poppler-utils) is needed");
}

void TestPdfTextLayer::linesReadBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::newRow("lam-alef alone") << QStringLiteral("لا") << 14.0 << false;
    QTest::newRow("lam-alef after a joining letter") << QStringLiteral("صلاح الدين") << 14.0 << false;
    QTest::newRow("hamza above") << QStringLiteral("لأن الأمل بلأواء") << 12.0 << false;
    QTest::newRow("hamza below") << QStringLiteral("لإبراهيم إسلام") << 12.0 << false;
    QTest::newRow("madda") << QStringLiteral("لآلئ الآن بلآلئ") << 12.0 << false;
    QTest::newRow("every form, bold") << QStringLiteral("لا بلا لأ بلأ لإ بلإ لآ بلآ") << 16.0 << true;
    QTest::newRow("the name of God") << QStringLiteral("عبد الله كاظم علي") << 12.0 << false;
    QTest::newRow("the name of God, bold") << QStringLiteral("بالله لله والله عبد الله") << 14.0 << true;
    QTest::newRow("accounts title") << QStringLiteral("حسابات طلاب الأول") << 16.0 << true;
    QTest::newRow("marks title") << QStringLiteral("كشف درجات الطلاب") << 14.0 << true;
    QTest::newRow("digits") << QStringLiteral("الصف ٣ الشعبة 12 العام 2025") << 11.0 << false;
    QTest::newRow("small print") << QStringLiteral("السلام عليكم والأهلا وسهلا") << 7.0 << false;
}

void TestPdfTextLayer::linesReadBackAsWritten()
{
    QFETCH(QString, text);
    QFETCH(double, size);
    QFETCH(bool, bold);
    SeftaPdfDocument doc;
    doc.addParagraph(text, SeftaPdfTextStyle::of(size, bold));
    const QString read = pdftotextLines(doc.toPdf()).join(QLatin1Char('/'));
    // Around a number in a right-to-left line the reader puts the blank on the number's other side ("الصف  ٣الشعبة"),
    // as it does for any file: there every letter and digit is compared, in order, without the blanks.
    if (text.contains(QRegularExpression(QStringLiteral("[0-9\\x{0660}-\\x{0669}]"))))
        QCOMPARE(QString(read).remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
    else
        QCOMPARE(read, text);
}

// A page of several lines and a table: the lines stay apart and each reads back.
void TestPdfTextLayer::everyLineOfAPageReadsBack()
{
    const QStringList texts{QStringLiteral("كشف درجات الطلاب"), QStringLiteral("الأول المتوسط شعبة أ"),
                            QStringLiteral("عبد الله كاظم علي"), QStringLiteral("آلاء صلاح عبد الإله"),
                            QStringLiteral("لؤي خليل إسماعيل")};
    SeftaPdfDocument doc;
    doc.addHeading(texts.at(0), 16);
    doc.addParagraph(texts.at(1));
    SeftaPdfTable table;
    table.columns = {{QStringLiteral("اسم الطالب"), 0, 1}};
    for (qsizetype i = 2; i < texts.size(); ++i)
        table.rows.append({texts.at(i)});
    doc.addTable(table);
    QCOMPARE(pdftotextLines(doc.toPdf()), QStringList(texts.mid(0, 2)) << QStringLiteral("اسم الطالب") << texts.mid(2));
}

// Each letter of a glyph that stands for several letters lies inside that glyph's box, in reading order from the right.
void TestPdfTextLayer::lettersStayWhereTheGlyphsAre()
{
    SeftaPdfDocument doc;
    doc.addParagraph(QStringLiteral("صلاح"), SeftaPdfTextStyle::of(20));
    const QByteArray pdf = doc.toPdf();
    std::unique_ptr<Poppler::Document> reader = Poppler::Document::loadFromData(pdf);
    QVERIFY(reader);
    std::unique_ptr<Poppler::Page> page = reader->page(0);
    QVERIFY(page);
    QString letters;
    QList<QRectF> boxes;
    for (const std::unique_ptr<Poppler::TextBox> &box : page->textList()) {
        for (int i = 0; i < box->text().size(); ++i) {
            letters.append(box->text().at(i));
            boxes.append(box->charBoundingBox(i));
        }
    }
    std::vector<int> order(letters.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&boxes](int a, int b) { return boxes.at(a).center().x() > boxes.at(b).center().x(); });
    QString byPosition;
    for (int i : order)
        byPosition.append(letters.at(i));
    QCOMPARE(byPosition, QStringLiteral("صلاح"));
    const QRectF whole = std::accumulate(boxes.cbegin(), boxes.cend(), QRectF(), [](QRectF a, QRectF b) { return a.united(b); });
    QVERIFY2(whole.width() > 20 && whole.width() < 80, qPrintable(QString::number(whole.width())));
}

// The letters are drawn invisibly and leave the text position where it was: without them the page renders the same.
void TestPdfTextLayer::pageLooksTheSame()
{
    SeftaPdfDocument doc;
    doc.addParagraph(QStringLiteral("لا صلاح لأن الله بلإ لآ"), SeftaPdfTextStyle::of(28));
    doc.addParagraph(QStringLiteral("عبد الله - 2025"), SeftaPdfTextStyle::of(18, true));
    const QByteArray mended = doc.toPdf();

    QPDF pdf;
    pdf.processMemoryFile("mended", mended.constData(), size_t(mended.size()));
    QPDFPageObjectHelper page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
    std::string content;
    Pl_String sink("content", nullptr, content);
    page.pipeContents(&sink);
    static const QRegularExpression letters(QStringLiteral("\\n3 Tr\\n(?:[^\\n]* Td <[0-9A-F]{4}> Tj\\n)+\\d+ Tr\\n"));
    const QString before = QString::fromLatin1(QByteArray::fromStdString(content));
    QString stripped = before;
    stripped.remove(letters);
    QVERIFY2(stripped.size() < before.size(), "no letters were added to the page");
    page.getObjectHandle().replaceKey("/Contents", pdf.newStream(stripped.toLatin1().toStdString()));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    const QByteArray plain(reinterpret_cast<const char *>(out->getBuffer()), qsizetype(out->getSize()));

    auto render = [](const QByteArray &bytes) {
        std::unique_ptr<Poppler::Document> reader = Poppler::Document::loadFromData(bytes);
        return reader ? reader->page(0)->renderToImage(100, 100) : QImage();
    };
    const QImage a = render(mended), b = render(plain);
    QVERIFY(!a.isNull() && !b.isNull());
    QCOMPARE(a, b);
    // Without them the name of God and lam-alef are lost again.
    QVERIFY(!pdftotextLines(plain).join(QString()).contains(QStringLiteral("الله")));
}

// A file mended once is left as it is: its letters are not added a second time.
void TestPdfTextLayer::mendingTwiceChangesNothing()
{
    SeftaPdfDocument doc;
    doc.addParagraph(QStringLiteral("عبد الله صلاح الأمين"), SeftaPdfTextStyle::of(14));
    const QByteArray once = doc.toPdf();
    QPDF pdf;
    pdf.processMemoryFile("once", once.constData(), size_t(once.size()));
    SeftaPdfTextLayer::mend(pdf);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    const QByteArray twice(reinterpret_cast<const char *>(out->getBuffer()), qsizetype(out->getSize()));
    QCOMPARE(pdftotextLines(twice), QStringList{QStringLiteral("عبد الله صلاح الأمين")});
}

void TestPdfTextLayer::accountsSheetTitle()
{
    StudentAccountsPdf::Group group;
    group.schoolName = QStringLiteral("مدرسة الإخلاص");
    group.gradeName = QStringLiteral("الأول");
    QJsonObject student;
    student.insert(QStringLiteral("id"), QStringLiteral("s1"));
    student.insert(QStringLiteral("fullName"), QStringLiteral("عبد الله كاظم علي"));
    student.insert(QStringLiteral("username"), QStringLiteral("abdullah.k"));
    group.students.append(student);
    const QStringList lines = pdftotextLines(StudentAccountsPdf::build({group}, {}));
    QVERIFY2(lines.contains(QStringLiteral("حسابات طلاب الأول")), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.join(QLatin1Char('\n')).contains(QStringLiteral("عبد الله كاظم علي")), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(!hasPresentationForms(lines.join(QString())));
}

void TestPdfTextLayer::marksSheet()
{
    QList<QStringList> rows;
    rows.append({QStringLiteral("1"), QStringLiteral("عبد الله كاظم علي"), QStringLiteral("80"), QStringLiteral("75"),
                 QStringLiteral("77"), QStringLiteral("70"), QStringLiteral("90"), QStringLiteral("88"), QStringLiteral("89"),
                 QStringLiteral("80"), QStringLiteral("85"), QStringLiteral("83"), QStringLiteral("لا يوجد")});
    const QStringList lines = pdftotextLines(ReportsPage::sheetPdf(rows, QString(), QStringLiteral("الإسلامية"), QString()));
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("كشف درجات الطلاب")), qPrintable(all));
    for (const QString &text : {QStringLiteral("عبد الله كاظم علي"), QStringLiteral("لا يوجد"), QStringLiteral("الإسلامية")})
        QVERIFY2(all.contains(text), qPrintable(text + QStringLiteral(" / ") + all));
    QVERIFY(!hasPresentationForms(all));
}

void TestPdfTextLayer::presentationFormsBecomeLetters_data()
{
    QTest::addColumn<QString>("mapped");
    QTest::addColumn<QString>("letters");
    QTest::newRow("initial") << QStringLiteral("\uFEBB") << QStringLiteral("ص");
    QTest::newRow("final") << QStringLiteral("\uFE8E") << QStringLiteral("ا");
    QTest::newRow("lam-alef ligature") << QStringLiteral("\uFEFC") << QStringLiteral("لا");
    QTest::newRow("lam-alef with hamza") << QStringLiteral("\uFEF7") << QStringLiteral("لأ");
    QTest::newRow("the name of God") << QStringLiteral("\uFDF2") << QStringLiteral("الله");
    QTest::newRow("a mark on a blank stays") << QStringLiteral("\uFE7C") << QStringLiteral("\uFE7C");
    QTest::newRow("plain letter") << QStringLiteral("ب") << QStringLiteral("ب");
    QTest::newRow("latin") << QStringLiteral("A") << QStringLiteral("A");
}

void TestPdfTextLayer::presentationFormsBecomeLetters()
{
    QFETCH(QString, mapped);
    QFETCH(QString, letters);
    QCOMPARE(SeftaPdfTextLayer::lettersOf(mapped), letters);
}

// Both forms of bfrange and bfchar are read, and the written map reads back the same.
void TestPdfTextLayer::toUnicodeMapsRoundTrip()
{
    const QByteArray cmap = "begincmap\n2 beginbfrange\n<0001> <0003> [<FE97> <0627> <FEDF>]\n<0010> <0012> <0041>\n"
                            "endbfrange\n1 beginbfchar\n<0020> <06440627>\nendbfchar\nendcmap\n";
    const QHash<int, QString> map = SeftaPdfTextLayer::parseToUnicode(cmap);
    const QHash<int, QString> expected{{1, QStringLiteral("\uFE97")}, {2, QStringLiteral("ا")}, {3, QStringLiteral("\uFEDF")},
                                       {16, QStringLiteral("A")}, {17, QStringLiteral("B")}, {18, QStringLiteral("C")},
                                       {32, QStringLiteral("لا")}};
    QCOMPARE(map, expected);
    QCOMPARE(SeftaPdfTextLayer::parseToUnicode(SeftaPdfTextLayer::writeToUnicode(map)), expected);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestPdfTextLayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pdf_text_layer.moc"
