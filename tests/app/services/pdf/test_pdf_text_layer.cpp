// The text layer of the program's PDFs: read back with pdftotext (poppler's command-line reader, as a user would copy
// the text out), every line reads exactly as it was written — lam-alef in each of its forms, the name of God, digits —
// and in the letters themselves, not their joined presentation forms, in the documents the producers write too.
#include "core/sefta_error.h"
#include "pdf_test_support.h"
#include "services/pdf/sefta_pdf_document.h"
#include "pages/pdf/reports_page.h"
#include "services/student_accounts/student_accounts_pdf.h"

#include <QApplication>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt6.h>

#include <numeric>

namespace {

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

public:
    // Before the application object is made.
    static void initMain()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void initTestCase();
    void linesReadBackAsWritten_data();
    void linesReadBackAsWritten();
    void everyLineOfAPageReadsBack();
    void lettersStayWhereTheGlyphsAre();
    void accountsSheetTitle();
    void marksSheet();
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
    const QString read = PdfTestSupport::pdftotextLines(doc.toPdf()).join(QLatin1Char('/'));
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
    QCOMPARE(PdfTestSupport::pdftotextLines(doc.toPdf()), QStringList(texts.mid(0, 2)) << QStringLiteral("اسم الطالب") << texts.mid(2));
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
    const QStringList lines = PdfTestSupport::pdftotextLines(StudentAccountsPdf::build({group}, {}));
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
    const QStringList lines = PdfTestSupport::pdftotextLines(ReportsPage::sheetPdf(rows, QString(), QStringLiteral("الإسلامية"), QString()));
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("كشف درجات الطلاب")), qPrintable(all));
    for (const QString &text : {QStringLiteral("عبد الله كاظم علي"), QStringLiteral("لا يوجد"), QStringLiteral("الإسلامية")})
        QVERIFY2(all.contains(text), qPrintable(text + QStringLiteral(" / ") + all));
    QVERIFY(!hasPresentationForms(all));
}

QTEST_MAIN(TestPdfTextLayer)

#include "test_pdf_text_layer.moc"
