// The program's PDF writer against Qt's own: the same pages painted on both render alike (within a small tolerance for
// the two writers' rounding), and the text read back from the program's file is the text that was drawn, through
// pdftotext (as a user copies it) and through poppler's library, without any normalisation.
#include "pdf_test_support.h"

#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_post_process.h"
#include "services/pdf/sefta_pdf_writer.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextOption>
#include <QtTest>

#include <poppler-qt6.h>

#include <functional>

using namespace PdfTestSupport;

namespace {

using Scene = std::function<void(QPainter &, const std::function<void()> &newPage)>;

// Paints the scene on Qt's writer and on the program's, at the resolution every producer uses, and gives both files
// after the same final pass (exact page boxes).
QPair<QByteArray, QByteArray> bothWriters(QSizeF page, const Scene &scene)
{
    QBuffer qtBytes;
    qtBytes.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&qtBytes);
        writer.setResolution(SeftaPdfDocument::writerResolution);
        writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&writer);
        scene(painter, [&writer] { writer.newPage(); });
    }
    SeftaPdfWriter ours(page, SeftaPdfDocument::writerResolution);
    {
        QPainter painter(&ours);
        scene(painter, [&ours] { ours.newPage(); });
    }
    SeftaPdfPostProcess::Options options;
    options.width = page.width();
    options.height = page.height();
    return {SeftaPdfPostProcess::finish(qtBytes.data(), options), SeftaPdfPostProcess::finish(ours.toPdf(), options)};
}

QPair<QByteArray, QByteArray> bothWriters(const SeftaPdfDocument &doc)
{
    const QList<SeftaPdfLaidOutPage> pages = doc.layout();
    return bothWriters(doc.format().size(), [&](QPainter &painter, const std::function<void()> &newPage) {
        doc.paint(painter, pages, newPage);
    });
}

// The share of pixels (0..1) that differ clearly between two renders of a page, and the share of dark pixels of the
// first: two renders of the same page differ only along the edges of what is drawn.
struct Difference
{
    double differing = 1;
    double ink = 0;
};

Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    if (a.isNull() || a.size() != b.size())
        return d;
    qint64 differing = 0, ink = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int delta = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                        std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            differing += delta > 96 ? 1 : 0;
            ink += qGray(pa[x]) < 160 ? 1 : 0;
        }
    }
    const double all = double(a.width()) * a.height();
    d.differing = differing / all;
    d.ink = ink / all;
    return d;
}

void looksTheSame(const QPair<QByteArray, QByteArray> &files)
{
    const int pages = pageCount(files.first);
    QCOMPARE(pageCount(files.second), pages);
    QVERIFY(pages > 0);
    for (int p = 0; p < pages; ++p) {
        const QImage qt = render(files.first, p, 100);
        const QImage ours = render(files.second, p, 100);
        QCOMPARE(ours.size(), qt.size());
        const Difference d = compare(qt, ours);
        QVERIFY2(d.ink > 0.001, "the page is empty");
        // Anti-aliased edges of glyphs and lines may fall a pixel apart; a moved word or a missing stroke does not.
        QVERIFY2(d.differing < 0.003 && d.differing < d.ink * 0.08,
                 qPrintable(QStringLiteral("page %1: %2% of the pixels differ, %3% are ink")
                                .arg(p)
                                .arg(d.differing * 100, 0, 'f', 3)
                                .arg(d.ink * 100, 0, 'f', 3)));
    }
}

// The page's text through poppler's library: the words in reading order, each as poppler read it.
QString popplerWords(const QByteArray &pdf)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->numPages() < 1)
        return QStringLiteral("(unreadable)");
    QString text = doc->page(0)->text(QRectF());
    text.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}\\x{200E}\\x{200F}]")));
    return text.simplified();
}

bool hasPresentationForms(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF);
    });
}

QImage picture(QSize size, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x * 255 / size.width(), y * 255 / size.height(), 120, alpha ? (x + y) % 256 : 255));
    return image;
}

// How a shape painted after a text is drawn.
enum class Shape { Rect, Path, Picture };

// A large text painted first, then an opaque box (in points, placed by `turn`, inside `clip` when one is given).
struct Overlay
{
    QString text;
    QRectF box;
    QTransform turn;
    Shape shape = Shape::Rect;
    QRectF clip;
};

const QColor overlayColor(250, 200, 40);
constexpr double overlayDpi = 144;

QByteArray paintOverlay(const Overlay &o, bool withBox)
{
    const double k = SeftaPdfDocument::writerResolution / 72.0;
    const QTransform toDevice = QTransform::fromScale(k, k);
    SeftaPdfWriter writer(QSizeF(400, 200), SeftaPdfDocument::writerResolution);
    {
        QPainter p(&writer);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setFont(SeftaPdfFonts::font(60, true));
        p.setPen(Qt::black);
        p.drawText(toDevice.map(QPointF(40, 120)), o.text);
        if (withBox) {
            p.save();
            if (!o.clip.isNull())
                p.setClipRect(toDevice.mapRect(o.clip));
            p.setTransform(o.turn * toDevice);
            p.setPen(Qt::NoPen);
            p.setBrush(overlayColor);
            switch (o.shape) {
            case Shape::Rect:
                p.drawRect(o.box);
                break;
            case Shape::Path: {
                QPainterPath path;
                path.addEllipse(o.box);
                p.drawPath(path);
                break;
            }
            case Shape::Picture: {
                QImage solid(8, 8, QImage::Format_RGB32);
                solid.fill(overlayColor);
                p.drawImage(o.box, solid);
                break;
            }
            }
            p.restore();
        }
    }
    return writer.toPdf();
}

bool isOverlayColor(QRgb c)
{
    return std::abs(qRed(c) - overlayColor.red()) < 40 && std::abs(qGreen(c) - overlayColor.green()) < 40 &&
           std::abs(qBlue(c) - overlayColor.blue()) < 40;
}

// Whether a point (in the box's own points) lies inside the box's shape, at least `margin` inside its edge.
bool insideBox(const Overlay &o, QPointF at, double margin)
{
    const QRectF core = o.box.adjusted(margin, margin, -margin, -margin);
    if (o.shape != Shape::Path)
        return core.contains(at);
    const double dx = (at.x() - core.center().x()) / (core.width() / 2);
    const double dy = (at.y() - core.center().y()) / (core.height() / 2);
    return dx * dx + dy * dy <= 1;
}

// The page's pixels sorted by where they lie against the box: well inside it, or clearly outside it.
struct OverlayPixels
{
    QList<QPoint> inside;
    QList<QPoint> outside;
};

OverlayPixels overlayPixels(const Overlay &o, QSize size)
{
    OverlayPixels pixels;
    const QTransform back = o.turn.inverted();
    const double perPixel = 72.0 / overlayDpi;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QPointF at = back.map(QPointF((x + 0.5) * perPixel, (y + 0.5) * perPixel));
            if (insideBox(o, at, 1.0))
                pixels.inside.append(QPoint(x, y));
            else if (!o.box.adjusted(-2, -2, 2, 2).contains(at))
                pixels.outside.append(QPoint(x, y));
        }
    }
    return pixels;
}

} // namespace

class TestPdfWriter : public QObject
{
    Q_OBJECT

public:
    // Before the application object is made.
    static void initMain()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void initTestCase()
    {
        SeftaPdfFonts::ensureLoaded();
        QProcess probe;
        probe.start(QStringLiteral("pdftotext"), {QStringLiteral("-v")});
        QVERIFY2(probe.waitForFinished(10000), "pdftotext (poppler-utils) is needed");
    }

    void documentsLookAsQtDrewThem_data()
    {
        QTest::addColumn<std::shared_ptr<SeftaPdfDocument>>("doc");
        auto make = [](const char *name, const std::function<void(SeftaPdfDocument &)> &fill,
                       SeftaPdfPageFormat format = SeftaPdfPageFormat::a4()) {
            auto doc = std::make_shared<SeftaPdfDocument>(format);
            fill(*doc);
            QTest::newRow(name) << doc;
        };
        make("heading, paragraphs and key values", [](SeftaPdfDocument &d) {
            d.addHeading(QStringLiteral("وصل قبض رقم (١٢٣) — الأول"), 18);
            d.addParagraph(QStringLiteral("استلمنا من ولي أمر الطالب عبد الله كاظم مبلغ 125,000 د.ع عن القسط الأول "
                                          "للعام الدراسي 2025/2026 (Sefta نظام) بلا تأخير والله الموفق."));
            d.addKeyValues({{QStringLiteral("الطالب:"), QStringLiteral("آلاء صلاح عبد الإله")},
                            {QStringLiteral("الصف:"), QStringLiteral("الخامس الإعدادي (أ)")},
                            {QStringLiteral("المبلغ:"), QStringLiteral("75,000 د.ع")}});
            d.addTwoEnds(QStringLiteral("توقيع المحاسب"), QStringLiteral("2026/01/15"), SeftaPdfTextStyle::of(10), 0.8, 6);
            d.addRule(1.0, QColor(0x40, 0x60, 0x90));
            d.addStack({{QStringLiteral("مدير المدرسة"), SeftaPdfTextStyle::of(11, true)},
                        {QStringLiteral("الختم والتوقيع"), SeftaPdfTextStyle::of(9), 4}},
                       SeftaPdfAlign::Left, 20);
        });
        make("justified letter", [](SeftaPdfDocument &d) {
            SeftaPdfTextStyle body = SeftaPdfTextStyle::of(12, false, SeftaPdfAlign::Justify);
            body.lineGap = 3;
            QString text;
            for (int i = 0; i < 6; ++i)
                text += QStringLiteral("نود إعلامكم بأن الطالب المذكور أعلاه مستمر بالدوام في مدرستنا للعام 2025 ولا مانع "
                                       "من منحه هذا الكتاب (بناءً على طلبه) لتقديمه إلى الجهة المعنية. ");
            d.addParagraph(text, body);
        });
        make("a register on a picture background", [](SeftaPdfDocument &d) {
            d.setBackground(SeftaPdfBackground::builtin());
            SeftaPdfTable table;
            table.columns = {{QStringLiteral("ت"), 30}, {QStringLiteral("اسم الطالب"), 0, 2},
                             {QStringLiteral("الدرجة"), 60}, {QStringLiteral("الملاحظات"), 0, 1}};
            for (int i = 1; i <= 60; ++i)
                table.rows.append({QString::number(i), QStringLiteral("طالب رقم %1 (الأول)").arg(i),
                                   QString::number(50 + i % 50), i % 4 ? QString() : QStringLiteral("لا يوجد")});
            table.rows[2][0].fill = QColor(0xFF, 0xEE, 0xCC);
            table.rows[3][1].bold = true;
            d.addTable(table);
        });
        make("boxes, tiles and pictures", [](SeftaPdfDocument &d) {
            SeftaPdfTable table;
            table.cellSpacing = 4;
            table.cornerRadius = 5;
            table.columns = {{QStringLiteral("الحصة"), 0, 1}, {QStringLiteral("الصورة"), 90}};
            SeftaPdfCell tiles;
            tiles.tiles = SeftaPdfTileFlow{};
            tiles.tiles->tiles = {{QStringLiteral("الرياضيات"), QStringLiteral("الحصة ١ — 08:00")},
                                  {QStringLiteral("اللغة الإنكليزية"), QStringLiteral("English, p. 12")},
                                  {QStringLiteral("التربية الإسلامية"), QStringLiteral("سورة (الفاتحة)")}};
            table.rows.append({tiles, SeftaPdfCell::picture(picture(QSize(64, 48), false), QSizeF(64, 48))});
            table.rows.append({QStringLiteral("صورة شفافة"), SeftaPdfCell::picture(picture(QSize(40, 40), true), QSizeF(40, 40))});
            d.addTable(table);
            d.addImage(picture(QSize(120, 30), false), QSizeF(240, 60), SeftaPdfAlign::Right);
        });
        make("landscape A5 with small print", [](SeftaPdfDocument &d) {
            d.beginPageHeader();
            d.addParagraph(QStringLiteral("مدرسة النور الأهلية — كشف الحضور"), SeftaPdfTextStyle::of(7, true, SeftaPdfAlign::Center));
            d.endPageHeader();
            for (int i = 0; i < 40; ++i)
                d.addParagraph(QStringLiteral("%1) حضر الطالب محمد علي في الساعة 08:%2 AM").arg(i + 1).arg(i % 60, 2, 10, QLatin1Char('0')),
                               SeftaPdfTextStyle::of(7));
        }, SeftaPdfPageFormat::a5().landscape());
    }

    void documentsLookAsQtDrewThem()
    {
        QFETCH(std::shared_ptr<SeftaPdfDocument>, doc);
        looksTheSame(bothWriters(*doc));
        // The document's own file is the program's writer's.
        QVERIFY(pdftotextLines(doc->toPdf()).size() > 0);
    }

    // What producers paint with a painter of their own (the result cards): clipped text, a struck-through number,
    // translucency, dashes, curves and pictures scaled and cut.
    void painterDrawingLooksAsQtDrewIt()
    {
        const QSizeF page(SeftaPdfPageFormat::a4Height, SeftaPdfPageFormat::a4Width);
        const QImage photo = picture(QSize(80, 60), false);
        const QImage mark = picture(QSize(32, 32), true);
        looksTheSame(bothWriters(page, [&](QPainter &p, const std::function<void()> &newPage) {
            const double k = 10;
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setLayoutDirection(Qt::RightToLeft);
            for (int pageNo = 0; pageNo < 2; ++pageNo) {
                if (pageNo)
                    newPage();
                p.save();
                p.setPen(QPen(QColor(0x1F, 0x2A, 0x44), 1.2 * k));
                p.setBrush(QColor(0xF4, 0xF6, 0xFA));
                p.drawRoundedRect(QRectF(200, 200, 4000, 2500), 6 * k, 6 * k);
                p.restore();
                p.save();
                p.setOpacity(0.3);
                p.drawImage(QRectF(600, 300, 1500, 1200), photo);
                p.restore();
                p.drawImage(QRectF(5000, 400, 640, 480), photo, QRectF(10, 10, 40, 30));
                p.drawImage(QRectF(5000, 1000, 320, 320), mark);
                p.save();
                p.setPen(QPen(QColor(0xC9, 0xA4, 0x52), 0.8 * k, Qt::DashLine));
                p.drawLine(QPointF(200, 3000), QPointF(7000, 3000));
                p.setPen(QPen(Qt::darkGreen, 2 * k));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(QPointF(6500, 4500), 600, 400);
                p.restore();
                const QStringList texts{QStringLiteral("نتيجة الطالب: ناجح (الدور الأول)"), QStringLiteral("عبد الله لا يوجد"),
                                        QStringLiteral("المعدل 87.5 من 100"), QStringLiteral("English mark: A+")};
                for (int i = 0; i < texts.size(); ++i) {
                    p.save();
                    QFont f = SeftaPdfFonts::font(9 + i * 2, i % 2 == 0);
                    p.setFont(f);
                    p.setPen(QColor(0x1B, 0x1F, 0x27));
                    QTextOption option;
                    option.setTextDirection(Qt::RightToLeft);
                    option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
                    option.setWrapMode(QTextOption::WordWrap);
                    const QRectF box(3000, 3200 + i * 600, 3500, 500);
                    p.setClipRect(box);
                    p.drawText(box, texts.at(i), option);
                    p.restore();
                }
                p.save();
                QFont struck = SeftaPdfFonts::font(8, false);
                struck.setStrikeOut(true);
                p.setFont(struck);
                p.setPen(QColor(0xB4, 0x23, 0x18));
                p.drawText(QRectF(1000, 5000, 1200, 400), Qt::AlignCenter, QStringLiteral("64"));
                p.restore();
            }
        }));
    }

    // Each line, alone on a page, comes back from both readers exactly as it was written.
    void linesReadBackAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("bold");
        QTest::newRow("brackets") << QStringLiteral("الصف (الأول) أ") << 14.0 << false;
        QTest::newRow("brackets, bold") << QStringLiteral("نتيجة (الدور الثاني)") << 14.0 << true;
        QTest::newRow("lam-alef") << QStringLiteral("لا صلاح لأن الإسلام لآلئ بلا") << 12.0 << false;
        QTest::newRow("the name of God") << QStringLiteral("عبد الله بالله والله") << 12.0 << true;
        QTest::newRow("western digits") << QStringLiteral("المبلغ 125000 دينار") << 11.0 << false;
        QTest::newRow("arabic-indic digits") << QStringLiteral("الصف ٣ الشعبة ٢") << 11.0 << false;
        QTest::newRow("latin words") << QStringLiteral("برنامج Sefta للمدارس") << 11.0 << false;
        QTest::newRow("small print") << QStringLiteral("السلام عليكم والأهلا وسهلا") << 7.0 << false;
    }

    void linesReadBackAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(double, size);
        QFETCH(bool, bold);
        SeftaPdfDocument doc;
        doc.addParagraph(text, SeftaPdfTextStyle::of(size, bold));
        const QByteArray pdf = doc.toPdf();
        const QStringList lines = pdftotextLines(pdf);
        QCOMPARE(lines.size(), 1);
        // Around a left-to-right run (a number, a Latin word) inside a right-to-left line both readers put the blank
        // on the run's other side, as they do for any file: there the characters are compared in order without blanks.
        if (text.contains(QRegularExpression(QStringLiteral("[0-9A-Za-z\\x{0660}-\\x{0669}]")))) {
            const QString letters = QString(text).remove(QLatin1Char(' '));
            QCOMPARE(QString(lines.first()).remove(QLatin1Char(' ')), letters);
            QCOMPARE(popplerWords(pdf).remove(QLatin1Char(' ')), letters);
        } else {
            QCOMPARE(lines.first(), text);
            QCOMPARE(popplerWords(pdf), text);
        }
    }

    // A whole receipt-like page: every line and cell is found as written, and no presentation form is left.
    void aPageReadsBackLineByLine()
    {
        const QStringList texts{QStringLiteral("كشف درجات الطلاب (الأول المتوسط)"), QStringLiteral("العام الدراسي 2025/2026"),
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
        const QStringList lines = pdftotextLines(doc.toPdf());
        QCOMPARE(lines, QStringList(texts.mid(0, 2)) << QStringLiteral("اسم الطالب") << texts.mid(2));
        QVERIFY(!hasPresentationForms(lines.join(QString())));
    }

    // The letters of a glyph that stands for several (lam-alef) lie within the word's box, in reading order.
    void lettersStayWhereTheGlyphsAre()
    {
        SeftaPdfDocument doc;
        doc.addParagraph(QStringLiteral("صلاح"), SeftaPdfTextStyle::of(20));
        std::unique_ptr<Poppler::Document> reader = Poppler::Document::loadFromData(doc.toPdf());
        QVERIFY(reader);
        std::unique_ptr<Poppler::Page> page = reader->page(0);
        QList<QPair<QRectF, QChar>> letters;
        QRectF whole;
        for (const std::unique_ptr<Poppler::TextBox> &box : page->textList()) {
            for (int i = 0; i < box->text().size(); ++i)
                letters.append({box->charBoundingBox(i), box->text().at(i)});
            whole = whole.united(box->boundingBox());
        }
        // From the right edge leftwards, every letter with a box of its own.
        std::sort(letters.begin(), letters.end(), [](const auto &a, const auto &b) { return a.first.center().x() > b.first.center().x(); });
        QString read;
        for (const auto &letter : letters) {
            QVERIFY(letter.first.width() > 1);
            read.append(letter.second);
        }
        QCOMPARE(read, QStringLiteral("صلاح"));
        QVERIFY2(whole.width() > 20 && whole.width() < 80, qPrintable(QString::number(whole.width())));
        QVERIFY(!page->search(QStringLiteral("صلاح")).isEmpty());
    }

    // A shape or picture painted after a text lies over it where they meet, however little they do, while the rest of
    // the text's ink stays; apart, both show. Turned and stretched painters and a new clip keep the same order, and the
    // text reads back as written in every case.
    void aShapePaintedAfterATextLiesOverIt_data()
    {
        QTest::addColumn<Overlay>("overlay");
        QTest::addColumn<bool>("covers");
        const QString text = QStringLiteral("الطالب");
        const QRectF middle(90, 70, 50, 70);
        // Under a turned or stretched painter the box is given around its own origin, far from the text in the
        // painter's coordinates, and placed over the text's middle by the transformation.
        const QRectF centred(-25, -35, 50, 70);
        QTransform turned;
        turned.translate(115, 105).rotate(20);
        QTest::newRow("a box over the middle of the text") << Overlay{text, middle, {}, Shape::Rect, {}} << true;
        QTest::newRow("a thin picture across the text")
            << Overlay{text, {110, 50, 4, 100}, {}, Shape::Picture, {}} << true;
        QTest::newRow("an ellipse over the text's end") << Overlay{text, {20, 75, 40, 60}, {}, Shape::Path, {}} << true;
        QTest::newRow("a box far from the text") << Overlay{text, {300, 20, 60, 40}, {}, Shape::Rect, {}} << false;
        QTest::newRow("a box under a turned painter") << Overlay{text, centred, turned, Shape::Rect, {}} << true;
        QTest::newRow("a box under a stretched painter")
            << Overlay{text, {-12.5, -35, 25, 70}, QTransform(2, 0, 0, 1, 115, 105), Shape::Rect, {}} << true;
        QTest::newRow("a box inside a new clip") << Overlay{text, middle, {}, Shape::Rect, {80, 0, 70, 200}} << true;
    }

    void aShapePaintedAfterATextLiesOverIt()
    {
        QFETCH(Overlay, overlay);
        QFETCH(bool, covers);
        const QImage alone = render(paintOverlay(overlay, false), 0, overlayDpi);
        const QByteArray pdf = paintOverlay(overlay, true);
        const QImage page = render(pdf, 0, overlayDpi);
        QVERIFY(!alone.isNull());
        QCOMPARE(page.size(), alone.size());
        const OverlayPixels where = overlayPixels(overlay, page.size());
        QVERIFY(!where.inside.isEmpty());
        qsizetype inkUnder = 0, notBox = 0;
        for (const QPoint &at : where.inside) {
            inkUnder += isDark(alone.pixel(at)) ? 1 : 0;
            notBox += isOverlayColor(page.pixel(at)) ? 0 : 1;
        }
        // The box lies on the text's ink exactly where the case means it to.
        if (covers)
            QVERIFY2(inkUnder > 20, qPrintable(QStringLiteral("only %1 pixels of ink under the box").arg(inkUnder)));
        else
            QCOMPARE(inkUnder, qsizetype(0));
        QVERIFY2(notBox == 0, qPrintable(QStringLiteral("%1 of %2 pixels inside the box are not its colour")
                                             .arg(notBox)
                                             .arg(where.inside.size())));
        qsizetype inkAround = 0, kept = 0;
        for (const QPoint &at : where.outside) {
            if (isDark(alone.pixel(at))) {
                ++inkAround;
                kept += isDark(page.pixel(at)) ? 1 : 0;
            }
        }
        QVERIFY(inkAround > 200);
        QVERIFY2(kept >= inkAround * 0.98,
                 qPrintable(QStringLiteral("%1 of the text's %2 pixels away from the box are gone")
                                .arg(inkAround - kept)
                                .arg(inkAround)));
        QCOMPARE(pdftotextLines(pdf), QStringList{overlay.text});
        QCOMPARE(popplerWords(pdf), overlay.text);
    }

    // A writer no painter began on still gives a valid file of one empty page, and asking twice gives the same file.
    void anUnpaintedWriterGivesAnEmptyPage()
    {
        SeftaPdfWriter writer(QSizeF(200, 100));
        const QByteArray pdf = writer.toPdf();
        QVERIFY(pdf.startsWith("%PDF-"));
        QCOMPARE(pageCount(pdf), 1);
        QCOMPARE(writer.toPdf(), pdf);
    }
};

QTEST_MAIN(TestPdfWriter)

#include "test_pdf_writer.moc"
