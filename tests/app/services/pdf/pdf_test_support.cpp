/*
 * Reads PDFs back for the tests and makes small ones to feed in. Text, fonts, sizes and word
 * positions come from Poppler, a second reading of the text from the pdftotext program, and
 * pictures from QtPdf. The Poppler helpers share no state: each call opens the bytes anew through
 * open(), and an unreadable document gives an empty result, or -1 as its page count. Input files
 * are painted with QPdfWriter, assembled byte by byte in rawPdf(), or encrypted with qpdf. The
 * navigator at the end shows a preview page and suspends its caller until that page is destroyed.
 */
#include "pdf_test_support.h"

#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <memory>

namespace PdfTestSupport {

namespace {
// A document that still needs a password counts as unreadable, so callers have one null check for
// both cases.
std::unique_ptr<Poppler::Document> open(const QByteArray &pdf)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    return doc && !doc->isLocked() ? std::move(doc) : nullptr;
}
} // namespace

QString normalised(const QString &text)
{
    // Form KC turns presentation forms into plain letters: the ligature U+FEFB becomes U+0644
    // U+0627. It leaves the bidi marks in place, so they are removed separately.
    QString s = text.normalized(QString::NormalizationForm_KC);
    s.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}]")));
    return s;
}

QString pageText(const QByteArray &pdf, int page)
{
    auto doc = open(pdf);
    // Pages count from 0, so a page equal to numPages() is already past the end.
    if (!doc || page >= doc->numPages())
        return {};
    std::unique_ptr<Poppler::Page> p = doc->page(page);
    // A null rectangle asks Poppler for the text of the whole page.
    return normalised(p->text(QRectF()));
}

QString allText(const QByteArray &pdf)
{
    QString all;
    // For an unreadable document the count is -1, so the loop does not run and the text is empty.
    for (int i = 0; i < pageCount(pdf); ++i)
        all += pageText(pdf, i) + QLatin1Char('\n');
    return all;
}

QStringList pdftotextLines(const QByteArray &pdf)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {QStringLiteral("(no temporary folder)")};
    QFile file(dir.filePath(QStringLiteral("in.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return {QStringLiteral("(the PDF could not be written)")};
    // Closing flushes the buffered bytes, so the other process reads the complete file.
    file.close();
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file.fileName(), QStringLiteral("-")});
    // waitForFinished() is also false when the program could not be started; the message may then
    // have no reason after the colon.
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0)
        return {QStringLiteral("(pdftotext failed: %1)").arg(QString::fromLocal8Bit(reader.readAllStandardError()))};
    QString text = QString::fromUtf8(reader.readAllStandardOutput());
    // Also drops the form feed that pdftotext writes at a page's end, which would otherwise stick
    // to the next page's first line.
    text.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}\\x{200E}\\x{200F}\\f]")));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    return lines;
}

int pageCount(const QByteArray &pdf)
{
    auto doc = open(pdf);
    return doc ? doc->numPages() : -1;
}

QStringList fontNames(const QByteArray &pdf)
{
    QStringList names;
    auto doc = open(pdf);
    if (!doc)
        return names;
    for (const Poppler::FontInfo &f : doc->fonts())
        names.append(f.name());
    return names;
}

QSizeF pageSize(const QByteArray &pdf, int page)
{
    auto doc = open(pdf);
    if (!doc || page >= doc->numPages())
        return {};
    return doc->page(page)->pageSizeF();
}

QList<QRectF> find(const QByteArray &pdf, int page, const QString &word)
{
    auto doc = open(pdf);
    if (!doc || page >= doc->numPages())
        return {};
    // Without flags the search respects case, and the word is used as given, not passed through
    // normalised().
    return doc->page(page)->search(word, Poppler::Page::NoSearchFlags);
}

QImage render(const QByteArray &pdf, int page, double dpi)
{
    // The document reads from this buffer while rendering, so the buffer is declared first and
    // outlives it.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready || page >= doc.pageCount())
        return {};
    const QSizeF points = doc.pagePointSize(page);
    // A point is 1/72 inch: 595 points at 144 dpi give 1190 pixels.
    const QSize pixels = (points * dpi / 72.0).toSize();
    QPdfDocumentRenderOptions options;
    // Pages are rendered onto transparency; put them on white paper as a viewer shows them.
    QImage paper(pixels, QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, doc.render(page, pixels, options));
    painter.end();
    return paper;
}

QByteArray makeTemplate(QSizeF pagePoints, QColor band)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter and then the writer, which completes the file before
        // the buffer is read.
        QPdfWriter writer(&buffer);
        // At 72 dpi one painter unit is one point, so the coordinates below are page points.
        writer.setResolution(72);
        // ExactMatch keeps the given size from being replaced by a similar standard one.
        writer.setPageLayout(QPageLayout(QPageSize(pagePoints, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter p(&writer);
        const QRectF page(QPointF(0, 0), pagePoints);
        p.setPen(QPen(band, 6));
        // The 6-point pen is centred on the line, so the frame covers 9 to 15 points from the
        // edge.
        p.drawRect(page.adjusted(12, 12, -12, -12));
        p.fillRect(QRectF(0, 0, page.width(), 90), band);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(190, 190, 190));
        p.drawEllipse(page.center(), page.width() / 4, page.width() / 4);
        // Text of the stationery, in its own embedded font (it must survive being laid under another document).
        QFont font(QStringLiteral("Noto Sans"));
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 30, page.width(), 30), Qt::AlignCenter, QStringLiteral("TPLTEXT"));
    }
    return buffer.data();
}

bool isDark(QRgb pixel)
{
    // With the template's default colours the band (0, 90, 200) has grey value 76 and is dark,
    // while the mark at 190 is not.
    return qGray(pixel) < 110;
}

} // namespace PdfTestSupport

// Must stand before the qpdf headers, which read it while they are being included.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace PdfTestSupport {

QByteArray rawPdf(const QList<QByteArray> &objects, const QByteArray &trailerExtra)
{
    // The bytes above 127 in the second line mark the file as binary for tools that would treat it
    // as text.
    QByteArray out("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    // Object 0, the head of the free list, is counted too: three objects give "0 4" here and /Size
    // 4 below.
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Readers find an entry by its position, so each must be exactly 20 bytes, including the
    // padding and the space before the newline.
    for (qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray deeplyNestedPdf(int depth, const QByteArray &pageContent)
{
    QList<QByteArray> objects;
    objects.reserve(depth + 5);
    objects.append("<< /Type /Catalog /Pages 2 0 R >>");
    objects.append("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Chain 5 0 R >> >>");
    objects.append("<< /Length " + QByteArray::number(pageContent.size()) + " >>\nstream\n" + pageContent + "\nendstream");
    // Link i is object 5 + i and points to 6 + i. With depth 3, object 5 leads to 6, 6 to 7, and 7
    // ends the chain.
    for (int i = 0; i < depth; ++i)
        objects.append(i + 1 < depth ? "<< /Next " + QByteArray::number(6 + i) + " 0 R >>" : "<< /End true >>");
    return rawPdf(objects);
}

QByteArray encrypted(const QByteArray &pdf, const char *userPassword, const char *ownerPassword)
{
    QPDF in;
    in.setSuppressWarnings(true);
    // qpdf reads from these bytes without copying them, so pdf must stay alive until write() is
    // done.
    in.processMemoryFile("fixture", pdf.constData(), size_t(pdf.size()));
    QPDFWriter w(in);
    w.setOutputMemory();
    w.setR6EncryptionParameters(userPassword, ownerPassword, true, true, true, true, true, true, qpdf_r3p_full, true);
    w.write();
    // getBuffer() hands over ownership; the bytes are copied into the result before the buffer is
    // freed.
    std::unique_ptr<Buffer> b(w.getBuffer());
    return QByteArray(reinterpret_cast<const char *>(b->getBuffer()), qsizetype(b->getSize()));
}

} // namespace PdfTestSupport

#include "pages/pdf/sefta_pdf_preview_page.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

QCoro::Task<> TestPdfStackNavigator::showPreview(QByteArray bytes, QString fileName, QString title)
{
    // A copy in the coroutine's frame, so the code after the wait does not need the navigator. It
    // turns null if the stack is destroyed meanwhile.
    QPointer<QStackedWidget> stack = m_stack;
    if (!stack)
        co_return;
    auto *page = new SeftaPdfPreviewPage(bytes, fileName, title);
    QWidget *below = stack->currentWidget();
    stack->addWidget(page);
    stack->setCurrentWidget(page);
    // The preview's back button closes it; a closed preview is destroyed, and the wait ends from the event loop.
    page->setAttribute(Qt::WA_DeleteOnClose);
    // Shared with the connected lambda, which keeps the promise alive until the page's destruction
    // finishes it.
    auto closed = std::make_shared<QPromise<void>>();
    closed->start();
    QFuture<void> future = closed->future();
    QObject::connect(page, &QObject::destroyed, [closed] { closed->finish(); });
    co_await future;
    // Both widgets may have changed during the wait, so the page below is shown only if the stack
    // still contains it.
    if (stack && below && stack->indexOf(below) >= 0)
        stack->setCurrentWidget(below);
}
