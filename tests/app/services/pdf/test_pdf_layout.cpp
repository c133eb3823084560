// The layout helper: right-to-left text and tables in the bundled fonts, pages and their boxes, the information
// dictionary, and the two kinds of background (a picture, or a template page laid under the content).
#include "pdf_test_support.h"

#include "core/sefta_error.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"

#include <QApplication>
#include <QtTest>

#include <poppler-qt6.h>

// The macro has to be set before the first qpdf header is read. At level 4 qpdf leaves its old
// PointerHolder class out altogether and hands out std::shared_ptr, which is the type the
// nested-template test stores its stream buffer in.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

using namespace PdfTestSupport;

namespace {

// Rows are numbered from 1, and the codes in the last two columns are padded to three digits: row
// 7 gives B007 and R007. The padding lets a test search for one row, since an unpadded R1 would
// also be found inside R10 to R19. It holds up to 999 rows.
SeftaPdfTable numberedTable(int rows, bool repeatHeader = true)
{
    SeftaPdfTable t;
    t.columns = {{QStringLiteral("التسلسل"), 60}, {QStringLiteral("اسم الطالب"), 0, 2}, {QStringLiteral("COLB"), 80},
                 {QStringLiteral("COLA"), 80}};
    t.repeatHeader = repeatHeader;
    t.bodySize = 10;
    for (int i = 1; i <= rows; ++i)
        t.rows.append({QString::number(i), QStringLiteral("طالب رقم %1").arg(i), QStringLiteral("B%1").arg(i, 3, 10, QLatin1Char('0')),
                       QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0'))});
    return t;
}

// Gives the first hit only. A word that is not on the page yields a null rectangle, so a caller
// that compares positions should test isNull() first, because a null rectangle lies at 0,0 and
// could satisfy a "left of" check by accident.
QRectF findOne(const QByteArray &pdf, int page, const QString &word)
{
    const QList<QRectF> hits = find(pdf, page, word);
    return hits.isEmpty() ? QRectF() : hits.first();
}

// The rectangle is in points and indexes the image directly, so the page must have been rendered
// at 72 dpi, where one point is one pixel. The rectangle is widened to whole pixels and then
// clipped to the image, which keeps pixel() inside its range; a rectangle wholly outside counts as
// 0.
int darkPixelsIn(const QImage &image, const QRectF &rect)
{
    int dark = 0;
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += isDark(image.pixel(x, y));
    return dark;
}

// Compares each channel on its own and ignores alpha. With the default tolerance a red of 200
// matches 192 to 208, and one channel that is 9 off is enough to fail.
bool near(QRgb a, QRgb b, int tolerance = 8)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the table for the slot of the same name without the ending, which then
// runs once for each row.
class TestPdfLayout : public QObject
{
    Q_OBJECT

private slots:
    void fontsComeFromTheResources();
    void arabicTextIsWrittenAndExtractable_data();
    void arabicTextIsWrittenAndExtractable();
    void pageBoxesAreExact_data();
    void pageBoxesAreExact();
    void informationDictionaryOnlyWithTitle();
    void firstTableColumnIsAtTheRight();
    void tilesFlowFromTheRightInLines();
    void tableRunsOverPagesWithRepeatedHeader_data();
    void tableRunsOverPagesWithRepeatedHeader();
    void longParagraphContinuesOnTheNextPage();
    void flexibleSpacePushesTheStackToTheBottom();
    void keyValuesPutTheKeyAtTheRight();
    void pageHeaderOnEveryPage();
    void templateLiesUnderTheText();
    void templateIsStretchedToThePage();
    void templateIsStoredOnce();
    void pictureBackgroundCoversThePage();
    void brokenTemplatesAreRefused_data();
    void brokenTemplatesAreRefused();
    void deeplyNestedTemplateIsCopiedWithoutRecursion();
    void templateWithoutPagesFallsBackToTheBuiltinBackground();
};

void TestPdfLayout::fontsComeFromTheResources()
{
    SeftaPdfFonts::ensureLoaded();
    QCOMPARE(SeftaPdfFonts::families(), QStringList({QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Sans")}));
    // The length 4 is needed because the prefix contains zero bytes. Without it the constructor
    // would stop at the first zero, the prefix would be empty, and startsWith() would accept
    // whatever the asset holds.
    QVERIFY(SeftaPdfFonts::assetBytes(SeftaPdfFonts::regularAsset).startsWith(QByteArray("\x00\x01\x00\x00", 4)));
    // An unknown asset must throw; returning empty bytes would let a missing font go unnoticed
    // until the text is drawn.
    QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaPdfFonts::assetBytes(QStringLiteral("assets/fonts/missing.ttf")));

    // Arabic, Western digits and the punctuation the Naskh face lacks: only the bundled faces end up in the file.
    SeftaPdfDocument doc;
    doc.addParagraph(QStringLiteral("التاريخ: 2025/01/31 (رقم - 7) Sefta"));
    const QByteArray pdf = doc.toPdf();
    const QStringList fonts = fontNames(pdf);
    // The loop below passes on an empty list, so the list has to be shown non-empty first.
    QVERIFY(!fonts.isEmpty());
    for (const QString &name : fonts)
        QVERIFY2(name.contains(QLatin1String("NotoNaskhArabic")) || name.contains(QLatin1String("NotoSans")),
                 qPrintable(fonts.join(QLatin1Char(','))));
    // The loop would also accept a file that used Noto Sans alone; this makes sure the Arabic
    // letters really came from the Naskh face.
    QVERIFY(fonts.join(QLatin1Char(',')).contains(QLatin1String("NotoNaskhArabic")));
}

void TestPdfLayout::arabicTextIsWrittenAndExtractable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::newRow("regular") << QStringLiteral("مدرسة النور للبنين") << false;
    QTest::newRow("bold") << QStringLiteral("تقرير رسمي عن درجات الصف الخامس") << true;
    QTest::newRow("mixed digits") << QStringLiteral("المبلغ 125,000 د.ع") << false;
}

void TestPdfLayout::arabicTextIsWrittenAndExtractable()
{
    QFETCH(QString, text);
    QFETCH(bool, bold);
    SeftaPdfDocument doc;
    doc.addParagraph(text, SeftaPdfTextStyle::of(14, bold));
    const QByteArray pdf = doc.toPdf();
    QCOMPARE(pageCount(pdf), 1);
    // Extraction may break lines and add blanks wherever the page does. Reducing each run of white
    // space to one blank leaves the words to be compared one by one, without depending on the
    // spacing between them.
    const QString extracted = pageText(pdf, 0).simplified();
    // Every word arrives; numbers inside a right-to-left line come out as they read.
    for (const QString &word : text.split(QLatin1Char(' ')))
        QVERIFY2(extracted.contains(word), qPrintable(extracted + QStringLiteral(" / ") + word));
}

void TestPdfLayout::pageBoxesAreExact_data()
{
    QTest::addColumn<bool>("landscape");
    QTest::newRow("portrait") << false;
    QTest::newRow("landscape") << true;
}

// Checks the format object first and then the size read back from the finished file, so an error
// can be placed either in the format or in the writing.
void TestPdfLayout::pageBoxesAreExact()
{
    QFETCH(bool, landscape);
    const SeftaPdfPageFormat format = landscape ? SeftaPdfPageFormat::a4().landscape() : SeftaPdfPageFormat::a4();
    // Turning the page must leave the margins alone, so both rows expect the same value on all
    // four sides.
    QCOMPARE(format.margins(), QMarginsF(56.69291338582677, 56.69291338582677, 56.69291338582677, 56.69291338582677));
    SeftaPdfDocument doc(format);
    doc.addParagraph(QStringLiteral("صفحة"));
    const QByteArray pdf = doc.toPdf();
    const QSizeF size = pageSize(pdf, 0);
    // The tolerance allows for the decimal numbers a PDF stores, but not for whole points: A4 is
    // 595.2756 x 841.8898, and a page written as 595 x 842 would be off by 0.28 and 0.11 and fail.
    QVERIFY2(qAbs(size.width() - format.width()) < 0.01 && qAbs(size.height() - format.height()) < 0.01,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
    // Ties the orientation to the row's flag, so a landscape() that returned the format unchanged
    // would be caught.
    QCOMPARE(landscape, size.width() > size.height());
}

void TestPdfLayout::informationDictionaryOnlyWithTitle()
{
    SeftaPdfDocument plain;
    plain.addParagraph(QStringLiteral("نص"));
    std::unique_ptr<Poppler::Document> a = Poppler::Document::loadFromData(plain.toPdf());
    QVERIFY(a);
    // Without a title not a single key may appear, not even one that names the producing library.
    QVERIFY2(a->infoKeys().isEmpty(), qPrintable(a->infoKeys().join(QLatin1Char(','))));

    SeftaPdfDocument titled;
    titled.setTitle(QStringLiteral("بطاقة النتائج"));
    titled.addParagraph(QStringLiteral("نص"));
    // PDF dates carry whole seconds. A file made at 10:00:00.900 is stamped 10:00:00, which lies
    // before the moment noted here, so both ends of the window get two seconds of slack.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    std::unique_ptr<Poppler::Document> b = Poppler::Document::loadFromData(titled.toPdf());
    QVERIFY(b);
    QStringList keys = b->infoKeys();
    // The order of keys in a dictionary has no meaning, so they are sorted before the comparison.
    // Comparing the complete list also rejects additional keys, such as a producer or a
    // modification date.
    keys.sort();
    QCOMPARE(keys, QStringList({QStringLiteral("CreationDate"), QStringLiteral("Creator"), QStringLiteral("Title")}));
    QCOMPARE(b->info(QStringLiteral("Title")), QStringLiteral("بطاقة النتائج"));
    QCOMPARE(b->info(QStringLiteral("Creator")), QStringLiteral("Sefta"));
    const QDateTime created = b->date(QStringLiteral("CreationDate"));
    QVERIFY(created.isValid());
    QVERIFY(created >= before && created <= QDateTime::currentDateTimeUtc().addSecs(2));
}

// The order is checked twice, in the layout's items and in the finished file, because text could
// be placed correctly in the layout and still be mirrored when it is written.
void TestPdfLayout::firstTableColumnIsAtTheRight()
{
    SeftaPdfTable t;
    t.columns = {{QStringLiteral("FIRST"), 120}, {QStringLiteral("SECOND"), 120}, {QStringLiteral("THIRD"), 0}};
    // Red marks the first column and blue the last, so the rendered page shows which side each one
    // landed on without reading any text.
    t.columns[0].headerFill = QColor(200, 0, 0);
    t.columns[2].headerFill = QColor(0, 0, 200);
    t.rows = {{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")}};
    SeftaPdfDocument doc;
    doc.addTable(t);

    // In the layout: the texts of the columns go from right to left.
    const QList<SeftaPdfItem> texts = doc.layout().first().textItems();
    // Three header texts and three cells. The items come in the order of the columns, not from
    // left to right on the page, so index 0 is FIRST although it stands furthest to the right.
    QCOMPARE(texts.size(), 6);
    QCOMPARE(texts.at(0).text, QStringLiteral("FIRST"));
    QVERIFY(texts.at(0).rect.left() > texts.at(1).rect.left());
    QVERIFY(texts.at(1).rect.left() > texts.at(2).rect.left());
    const QRectF content = SeftaPdfPageFormat::a4().contentRect();
    // The text box ends 3 pt inside the cell, and the cell's right edge is the edge of the content
    // box.
    QVERIFY(qAbs(texts.at(0).rect.right() + 3 - content.right()) < 0.5);

    // In the file: the words lie in that order, and the first column's colour is at the right edge of the content.
    const QByteArray pdf = doc.toPdf();
    const QRectF first = findOne(pdf, 0, QStringLiteral("FIRST"));
    const QRectF second = findOne(pdf, 0, QStringLiteral("SECOND"));
    const QRectF third = findOne(pdf, 0, QStringLiteral("THIRD"));
    QVERIFY(!first.isNull() && !second.isNull() && !third.isNull());
    QVERIFY(first.left() > second.left() && second.left() > third.left());
    // The order alone would also hold for a table squeezed into the left half of the page, so
    // FIRST must lie beyond the middle as well.
    QVERIFY(first.left() > content.center().x());

    // At 72 dpi one point is one pixel, so the layout's coordinates can be used on the picture as
    // they are.
    const QImage page = render(pdf, 0, 72);
    const int y = int(texts.at(0).rect.center().y());
    // Both samples lie 4 pt inside the content box. With margins of 56.69 on a page 595.28 wide,
    // the box runs from 56.69 to 538.58, so the pixels read are x = 534 and x = 60. The colour
    // limits below are loose enough for a pixel touched by a glyph's soft edge.
    const QRgb right = page.pixel(int(content.right() - 4), y);
    const QRgb left = page.pixel(int(content.left() + 4), y);
    QVERIFY2(qRed(right) > 150 && qBlue(right) < 80, "the first column's header is at the right");
    QVERIFY2(qBlue(left) > 150 && qRed(left) < 80, "the last column's header is at the left");
}

// Three 100 pt boxes in a cell with room for two: the first two side by side from the right edge, the third alone on
// the next line; the row grows to hold both lines and each box holds its two texts.
void TestPdfLayout::tilesFlowFromTheRightInLines()
{
    SeftaPdfTable t;
    t.showHeader = false;
    t.columns = {{QStringLiteral("DAY"), 60}, {QStringLiteral("LESSONS"), 230}};
    SeftaPdfCell boxes;
    boxes.padding = 5;
    SeftaPdfTileFlow flow;
    // The cell is 230 wide and its padding takes 5 on each side, which leaves 220. Two boxes with
    // the 6 pt gap need 206 and fit; three need 312 and do not. Changing one of these numbers can
    // change how many boxes share a line.
    flow.width = 100;
    flow.tiles = {{QStringLiteral("T1"), QStringLiteral("D1")}, {QStringLiteral("T2"), QStringLiteral("D2")},
                  {QStringLiteral("T3"), QStringLiteral("D3")}};
    boxes.tiles = flow;
    t.rows = {{QStringLiteral("DAY1"), boxes}, {QStringLiteral("DAY2"), QStringLiteral("NONE")}};
    SeftaPdfDocument doc;
    doc.addTable(t);
    const SeftaPdfLaidOutPage page = doc.layout().first();
    QList<QRectF> tiles;
    // The boxes of the flow are told from the other boxes on the page by their corner radius of 5.
    // If that radius changes, the count below fails before the list is indexed.
    for (const SeftaPdfItem &item : page.items)
        if (item.kind == SeftaPdfItem::Kind::Box && qFuzzyCompare(item.radius, 5.0))
            tiles.append(item.rect);
    QCOMPARE(tiles.size(), 3);
    const QRectF content = SeftaPdfPageFormat::a4().contentRect();
    // DAY is the first column and takes the rightmost 60 pt, so the cell with the boxes ends at
    // 538.58 - 60 = 478.58. The first box then spans 373.58 to 473.58, and the second ends at
    // 367.58.
    const double cellRight = content.right() - 60;
    QVERIFY(qAbs(tiles.at(0).right() - (cellRight - 5)) < 0.5);        // at the cell's right edge, inside its padding
    QVERIFY(qAbs(tiles.at(0).left() - tiles.at(1).right() - 6) < 0.5);  // the second 6 pt to its left
    QVERIFY(qAbs(tiles.at(0).top() - tiles.at(1).top()) < 0.01);
    QVERIFY(qAbs(tiles.at(2).right() - tiles.at(0).right()) < 0.5);     // the third starts the next line
    QVERIFY(qAbs(tiles.at(2).top() - tiles.at(0).bottom() - 6) < 0.5);
    // Matches the whole text, so D1 does not pick up DAY1. A text that is absent gives a null
    // rectangle, which QRectF::contains() rejects, so the checks below fail instead of passing on
    // a missing item.
    const auto textIn = [&](const QString &text) {
        for (const SeftaPdfItem &item : page.textItems())
            if (item.text == text)
                return item.rect;
        return QRectF();
    };
    // T and D of the same number must both lie in their own box, with T entirely above D.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(tiles.at(i).contains(textIn(QStringLiteral("T%1").arg(i + 1))));
        QVERIFY(tiles.at(i).contains(textIn(QStringLiteral("D%1").arg(i + 1))));
        QVERIFY(textIn(QStringLiteral("T%1").arg(i + 1)).bottom() <= textIn(QStringLiteral("D%1").arg(i + 1)).top());
    }
    // The next row starts below both lines of boxes.
    QVERIFY(textIn(QStringLiteral("DAY2")).top() > tiles.at(2).bottom());
}

void TestPdfLayout::tableRunsOverPagesWithRepeatedHeader_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("repeated header") << true;
    QTest::newRow("header once") << false;
}

void TestPdfLayout::tableRunsOverPagesWithRepeatedHeader()
{
    QFETCH(bool, repeat);
    const int rows = 90;
    SeftaPdfDocument doc;
    doc.addHeading(QStringLiteral("سجل الطلبة"));
    doc.addTable(numberedTable(rows, repeat));
    const QByteArray pdf = doc.toPdf();
    const int pages = pageCount(pdf);
    // With three pages or more there is at least one page in the middle that both continues the
    // table and is continued itself.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));

    int seen = 0;
    double lastBottom = -1;
    // Each page is searched from the row after the last one found, up to the first row that is not
    // there. If page 0 ends with R030, page 1 starts at R031. A lost row therefore stops the count
    // for good: without R040, seen stays at 39 and the final comparison with 90 fails.
    for (int p = 0; p < pages; ++p) {
        const QString text = pageText(pdf, p);
        // Only the table's header row contains COLA, so its presence tells whether the header was
        // printed on this page.
        QCOMPARE(text.contains(QLatin1String("COLA")), repeat || p == 0);
        // Rows continue in order from page to page; none is lost or printed twice.
        for (int i = seen + 1; i <= rows; ++i) {
            const QList<QRectF> hits = find(pdf, p, QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
            if (hits.isEmpty())
                break;
            QCOMPARE(hits.size(), 1);
            seen = i;
            lastBottom = hits.first().bottom();
        }
        // The last row found on the page must end inside the content box, so a row that does not
        // fit has to move on as a whole and not run into the margin.
        QVERIFY(lastBottom <= SeftaPdfPageFormat::a4().contentRect().bottom());
    }
    QCOMPARE(seen, rows);

    // On a continued page the header row is at the top of the content box, above the first row.
    const QList<SeftaPdfLaidOutPage> laid = doc.layout();
    // Calling layout() after toPdf() must give the same pages again; the checks below rely on the
    // two agreeing.
    QCOMPARE(laid.size(), pages);
    const QList<SeftaPdfItem> secondPage = laid.at(1).textItems();
    const double top = SeftaPdfPageFormat::a4().contentRect().top();
    QVERIFY(secondPage.first().rect.top() < top + 20);
    // With a repeated header the second page opens with the first column's title, otherwise
    // directly with a row. In both cases the first text has to start within 20 pt of the top.
    QCOMPARE(secondPage.first().text == QStringLiteral("التسلسل"), repeat);
}

void TestPdfLayout::longParagraphContinuesOnTheNextPage()
{
    QStringList words;
    // Every fiftieth word is a marker, from W49 to W1399. Since 1399 % 50 is 49, the last word of
    // the paragraph is itself a marker and shows that the text was not cut at a page's end.
    for (int i = 0; i < 1400; ++i)
        words.append(i % 50 == 49 ? QStringLiteral("W%1").arg(i) : QStringLiteral("كلمة"));
    SeftaPdfDocument doc;
    doc.addParagraph(words.join(QLatin1Char(' ')), SeftaPdfTextStyle::of(12, false, SeftaPdfAlign::Justify));
    const QList<SeftaPdfLaidOutPage> pages = doc.layout();
    QVERIFY(pages.size() >= 2);
    // Only the lower edge is checked: a line that does not fit must move to the next page instead
    // of running into the bottom margin.
    const QRectF content = SeftaPdfPageFormat::a4().contentRect();
    for (const auto &page : pages)
        for (const auto &item : page.textItems())
            QVERIFY(item.rect.bottom() <= content.bottom() + 0.01);
    const QString all = allText(doc.toPdf());
    QVERIFY(all.contains(QLatin1String("W49")) && all.contains(QLatin1String("W1399")));
}

void TestPdfLayout::flexibleSpacePushesTheStackToTheBottom()
{
    // QMarginsF takes left, top, right, bottom. The content box therefore runs from 145 down to
    // 841.89 - 70 = 771.89, where the stack's last line has to end.
    const SeftaPdfPageFormat format(SeftaPdfPageFormat::a4Width, SeftaPdfPageFormat::a4Height, QMarginsF(55, 145, 55, 70));
    SeftaPdfDocument doc(format);
    doc.addParagraph(QStringLiteral("م/ فصل طالب"), SeftaPdfTextStyle::of(14, true, SeftaPdfAlign::Center));
    // The space takes whatever height the blocks before and after it leave over. It must not take
    // more, or the stack would move to a second page, which the page count below would show.
    doc.addFlexibleSpace();
    doc.addStack({{QStringLiteral("المدير"), SeftaPdfTextStyle::of(11, true)},
                  {QStringLiteral("سعد محمود"), SeftaPdfTextStyle::of(11), 4}},
                 SeftaPdfAlign::Left, 52);
    const QList<SeftaPdfLaidOutPage> pages = doc.layout();
    QCOMPARE(pages.size(), 1);
    const QList<SeftaPdfItem> texts = pages.first().textItems();
    // Item 0 is the centred paragraph, items 1 and 2 are the two lines of the stack. The stack
    // starts 52 pt from the left edge of the content, at 55 + 52 = 107.
    QCOMPARE(texts.size(), 3);
    const QRectF content = format.contentRect();
    QVERIFY(qAbs(texts.at(2).rect.bottom() - content.bottom()) < 0.5);
    QVERIFY(qAbs(texts.at(1).rect.left() - (content.left() + 52)) < 0.01);
    QCOMPARE(texts.at(1).rect.left(), texts.at(2).rect.left());           // centred on each other: same box
    QVERIFY(qAbs(texts.at(0).rect.center().x() - content.center().x()) < 0.01);
}

void TestPdfLayout::keyValuesPutTheKeyAtTheRight()
{
    SeftaPdfDocument doc;
    doc.addKeyValues({{QStringLiteral("الاسم:"), QStringLiteral("KVVALUE")}, {QStringLiteral("الصف:"), QStringLiteral("الخامس")}});
    const QList<SeftaPdfItem> texts = doc.layout().first().textItems();
    // The items alternate between key and value: 0 and 2 are the keys, 1 and 3 the values.
    QCOMPARE(texts.size(), 4);
    QVERIFY(texts.at(0).rect.left() > texts.at(1).rect.right());
    QCOMPARE(texts.at(1).rect.left(), texts.at(3).rect.left());   // the values line up
    const QByteArray pdf = doc.toPdf();
    // Compares a position found in the file with one from the layout, which works because both are
    // in points from the same corner of the page.
    QVERIFY(findOne(pdf, 0, QStringLiteral("KVVALUE")).right() < texts.at(0).rect.left());
}

void TestPdfLayout::pageHeaderOnEveryPage()
{
    SeftaPdfDocument doc;
    // What is added between begin and end is not placed once in the flow but drawn on each page.
    // The first text of addTwoEnds() goes to the right end, the second to the left.
    doc.beginPageHeader();
    doc.addTwoEnds(QStringLiteral("HEADR"), QStringLiteral("HEADL"), SeftaPdfTextStyle::of(11, true), 0.5, 6);
    doc.endPageHeader();
    // The table's own header is switched off for the following pages, and 70 rows are enough to
    // need more than one page.
    doc.addTable(numberedTable(70, false));
    const QByteArray pdf = doc.toPdf();
    QVERIFY(pageCount(pdf) >= 2);
    for (int p = 0; p < pageCount(pdf); ++p) {
        const QRectF right = findOne(pdf, p, QStringLiteral("HEADR"));
        const QRectF left = findOne(pdf, p, QStringLiteral("HEADL"));
        QVERIFY(!right.isNull() && !left.isNull());
        QVERIFY(right.left() > left.right());
    }
}

void TestPdfLayout::templateLiesUnderTheText()
{
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::templatePdf(makeTemplate()));
    // Moves the text down to 56.69 + 300 = 356.69, onto the template's grey disc. Without the
    // space it would miss the disc, and nothing would show which of the two lies on top.
    doc.addSpace(300);
    doc.addParagraph(QStringLiteral("OVERTEXT"), SeftaPdfTextStyle::of(40, true, SeftaPdfAlign::Center));
    const QByteArray pdf = doc.toPdf();
    const QImage page = render(pdf, 0, 72);
    // The template's band and frame are there ...
    QCOMPARE(page.pixel(100, 40), qRgb(0, 90, 200));
    QCOMPARE(page.pixel(12, 400), qRgb(0, 90, 200));
    // ... and the text is drawn over the template's grey disc, not hidden by it.
    const QRectF word = findOne(pdf, 0, QStringLiteral("OVERTEXT"));
    QVERIFY(!word.isNull());
    // The rectangle encloses the disc around (297, 421) and reaches 148 to each side. The point
    // tested further down, (297, 560), lies 139 below the centre: still on the disc, but clear of
    // the text, so the plain grey must show there.
    QVERIFY(word.intersects(QRectF(297 - 148, 421 - 148, 296, 296)));
    QVERIFY(darkPixelsIn(page, word) > 200);
    QCOMPARE(qGray(page.pixel(297, 560)), qGray(qRgb(190, 190, 190)));
    // The template's own text comes along with its font.
    QVERIFY(!findOne(pdf, 0, QStringLiteral("TPLTEXT")).isNull());
    const QRectF stationery = findOne(pdf, 0, QStringLiteral("TPLTEXT"));
    // Counts light pixels in the word's box. The band's blue (0, 90, 200) has a qGray of 76, far
    // below the limit of 200, so only the white letters can be counted.
    int light = 0;
    const QRect area = stationery.toAlignedRect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            light += qGray(page.pixel(x, y)) > 200;
    QVERIFY2(light > 20, "the stationery's white text is drawn on its band");
}

void TestPdfLayout::templateIsStretchedToThePage()
{
    // A letter-sized template on an A4 page: stretched in both directions, edge to edge.
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::templatePdf(makeTemplate(QSizeF(612, 792), QColor(0, 160, 0))));
    doc.addParagraph(QStringLiteral("نص"));
    const QImage page = render(doc.toPdf(), 0, 72);
    QCOMPARE(page.size(), QSize(595, 842));
    // The height grows by 841.8898 / 792 = 1.063 while the width shrinks by 595.2756 / 612 =
    // 0.973. Row 88 of the template lands on pixel row 93 and row 95 on 100, and the band must end
    // between them. Scaling both directions by 0.973 from the top would end the band above row 93.
    const double sy = 841.8898 / 792;
    QCOMPARE(page.pixel(297, int(88 * sy)), qRgb(0, 160, 0));     // the band reaches its stretched depth
    QVERIFY(page.pixel(297, int(95 * sy)) != qRgb(0, 160, 0));
    QCOMPARE(page.pixel(2, 300), qRgb(255, 255, 255));              // the frame is inset, nothing at the very edge
    // The frame's left line moves inwards with the narrower page: 12 * 0.973 gives pixel column
    // 11.
    QCOMPARE(page.pixel(int(12 * 595.2756 / 612), 400), qRgb(0, 160, 0));
}

void TestPdfLayout::templateIsStoredOnce()
{
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::templatePdf(makeTemplate()));
    doc.addTable(numberedTable(120));
    const QByteArray pdf = doc.toPdf();
    QPDF q;
    // qpdf reads from the given memory without copying it, so pdf has to outlive q.
    q.processMemoryFile("out", pdf.constData(), size_t(pdf.size()));
    // Collects the object number behind each page's reference to the template. One entry for all
    // pages means they share one stored copy, so the file does not grow by a template per page.
    std::set<QPDFObjGen> forms;
    int pages = 0;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(q).getAllPages()) {
        ++pages;
        // The false asks qpdf not to copy shared resources; the pages are only read here.
        // getAttribute() also finds resources that a page inherits from its parent.
        QPDFObjectHandle xobjects = page.getAttribute("/Resources", false).getKey("/XObject");
        QVERIFY(xobjects.hasKey("/SeftaTpl1"));
        forms.insert(xobjects.getKey("/SeftaTpl1").getObjGen());
    }
    QVERIFY(pages >= 4);
    QCOMPARE(forms.size(), size_t(1));
}

void TestPdfLayout::pictureBackgroundCoversThePage()
{
    // The picture is 2:3 and so not of the page's proportions. Its red strip takes 10 of the 300
    // rows, about 28 of the page's 842 pixels when stretched to full height. The samples are taken
    // close to the top left and bottom right corners, where a picture that did not reach the edges
    // would leave white.
    QImage picture(200, 300, QImage::Format_RGB32);
    picture.fill(QColor(250, 240, 200));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, qRgb(200, 0, 0));
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::image(picture));
    doc.addParagraph(QStringLiteral("نص على الخلفية"));
    doc.addPageBreak();
    doc.addParagraph(QStringLiteral("الصفحة الثانية"));
    const QByteArray pdf = doc.toPdf();
    QCOMPARE(pageCount(pdf), 2);
    for (int p = 0; p < 2; ++p) {
        const QImage page = render(pdf, p, 72);
        // (pictures are stored lossily compressed; colours come back within a few steps)
        QVERIFY(near(page.pixel(1, 3), qRgb(200, 0, 0)));
        QVERIFY(near(page.pixel(590, 830), qRgb(250, 240, 200)));
    }
    // Picture data that cannot be read is refused as soon as the background is made, whereas the
    // template tests below expect the error only from toPdf().
    QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaPdfBackground::png(QByteArray("not a picture")));
}

void TestPdfLayout::brokenTemplatesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const QString damaged = QStringLiteral("تعذر قراءة قالب PDF؛ الملف تالف أو ليس PDF");
    const QString locked = QStringLiteral("قالب PDF محمي بكلمة مرور أو مشفّر ولا يمكن استخدامه");
    // The data starts like a PDF but has nothing behind the header, so looking at the first bytes
    // is not enough to accept a file.
    QTest::newRow("not a pdf") << QByteArray("%PDF-1.4 nothing here") << damaged;
    QTest::newRow("password to open") << encrypted(makeTemplate(), "secret", "owner") << locked;
    // A file with only an owner password can be opened without typing one, yet it is refused with
    // the same message as one that cannot be opened.
    QTest::newRow("owner password only") << encrypted(makeTemplate(), "", "owner") << locked;
}

void TestPdfLayout::brokenTemplatesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::templatePdf(bytes));
    doc.addParagraph(QStringLiteral("نص"));
    // Only toPdf() stands inside the try: setting a broken template must not throw, and the error
    // has to come when the file is produced.
    try {
        doc.toPdf();
        QFAIL("a broken template was accepted");
    } catch (const SeftaError &e) {
        QCOMPARE(e.message(), message);
    }
}

void TestPdfLayout::deeplyNestedTemplateIsCopiedWithoutRecursion()
{
    // A chain of 100,000 references under the template page's resources: copying it recursively would exhaust the
    // stack long before the end.
    const int depth = 100000;
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::templatePdf(deeplyNestedPdf(depth)));
    doc.addParagraph(QStringLiteral("نص"));
    const QByteArray pdf = doc.toPdf();
    QPDF q;
    q.processMemoryFile("out", pdf.constData(), size_t(pdf.size()));
    QPDFObjectHandle form = QPDFPageDocumentHelper(q).getAllPages().at(0).getAttribute("/Resources", false)
                                .getKey("/XObject").getKey("/SeftaTpl1");
    // The stream is fetched with its general-purpose filters undone, so the search below finds the
    // drawing command whether or not the writer compressed it.
    std::shared_ptr<Buffer> content = form.getStreamData(qpdf_dl_generalized);
    QVERIFY(QByteArray(reinterpret_cast<const char *>(content->getBuffer()), qsizetype(content->getSize()))
                .contains("50 700 200 100 re f"));
    QPDFObjectHandle link = form.getDict().getKey("/Resources").getKey("/Chain");
    // The first link is already in hand, so counting starts at 1. A chain of three steps twice
    // through the loop and ends with seen = 3.
    int seen = 1;
    while (link.hasKey("/Next")) {
        link = link.getKey("/Next");
        ++seen;
    }
    QCOMPARE(seen, depth);
    // The last link carries /End. Finding it shows that the chain was copied to its real end with
    // the final link's contents, not merely to the right length.
    QVERIFY(link.getKey("/End").isBool());
}

void TestPdfLayout::templateWithoutPagesFallsBackToTheBuiltinBackground()
{
    // Well formed, but its page tree is empty. That is not treated as damage: no error is expected
    // here, unlike in the refused cases above.
    const QByteArray empty = rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::templatePdf(empty));
    doc.addParagraph(QStringLiteral("نص"));
    const QImage page = render(doc.toPdf(), 0, 72);
    SeftaPdfDocument builtin;
    builtin.setBackground(SeftaPdfBackground::builtin());
    builtin.addParagraph(QStringLiteral("نص"));
    // Both documents hold the same text, so the rendered pages must agree in every pixel. The
    // check after it rules out that they agree only because neither drew a background.
    QCOMPARE(page, render(builtin.toPdf(), 0, 72));
    QVERIFY(page.pixel(300, 2) != qRgb(255, 255, 255));   // the built-in band at the top
}

QTEST_MAIN(TestPdfLayout)

#include "test_pdf_layout.moc"
