#include "pdf_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTextOption>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <stdexcept>

namespace {

QString naskhFamily()
{
    static const QString family = [] {
        const QString path = PdfFixture::naskhFontPath();
        if (path.isEmpty())
            throw std::runtime_error("Noto Naskh Arabic is not installed (fonts-noto-core)");
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            throw std::runtime_error("Noto Naskh Arabic could not be loaded");
        return QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

QTextOption rtlOption()
{
    QTextOption option(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::NoWrap);
    return option;
}

// Points to device pixels of a 300 dpi writer.
constexpr qreal kScale = 300.0 / 72.0;

QRectF pt(qreal x, qreal y, qreal w, qreal h)
{
    return QRectF(x * kScale, y * kScale, w * kScale, h * kScale);
}

} // namespace

QString PdfFixture::naskhFontPath()
{
    QProcess fcMatch;
    fcMatch.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{file}"), QStringLiteral("Noto Naskh Arabic")});
    if (!fcMatch.waitForFinished(10000))
        return QString();
    const QString path = QString::fromLocal8Bit(fcMatch.readAllStandardOutput()).trimmed();
    return path.contains(QLatin1String("NotoNaskhArabic")) && QFile::exists(path) ? path : QString();
}

QByteArray PdfFixture::classListTable(const QList<ClassListRow> &rows, int rowsPerPage)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(naskhFamily());
    font.setPointSizeF(12);
    QFont bold = font;
    bold.setBold(true);
    painter.setPen(QPen(Qt::black, 0.7 * kScale));

    const qreal right = 560;
    const qreal widths[] = {36, 260, 140};
    const qreal rowHeight = 24;
    auto drawRow = [&](qreal y, const QStringList &cells, const QFont &f) {
        painter.setFont(f);
        qreal x = right;
        for (int i = 0; i < 3; ++i) {
            const QRectF cell = pt(x - widths[i], y, widths[i], rowHeight);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(5 * kScale, 0, -5 * kScale, 0), cells.value(i), rtlOption());
            x -= widths[i];
        }
    };

    auto startPage = [&](bool first) {
        if (!first)
            writer.newPage();
        painter.setFont(bold);
        painter.drawText(pt(60, 40, right - 60, 30), QStringLiteral("كشف اسماء الطلاب - الأول المتوسط"), rtlOption());
        drawRow(80, {QStringLiteral("ت"), QStringLiteral("اسم الطالب"), QStringLiteral("الملاحظات")}, bold);
    };

    startPage(true);
    qreal y = 80 + rowHeight;
    int onPage = 0;
    for (const ClassListRow &row : rows) {
        if (onPage == rowsPerPage) {
            startPage(false);
            y = 80 + rowHeight;
            onPage = 0;
        }
        drawRow(y, {row.number, row.name, row.note}, font);
        y += rowHeight;
        ++onPage;
    }
    painter.end();
    return bytes;
}

QByteArray PdfFixture::textLines(const QStringList &lines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(naskhFamily());
    font.setPointSizeF(13);
    painter.setFont(font);
    qreal y = 60;
    for (const QString &line : lines) {
        painter.drawText(pt(40, y, 500, 24), line, rtlOption());
        y += 26;
    }
    painter.end();
    return bytes;
}

QByteArray PdfFixture::encrypted(const QByteArray &pdf, const char *userPassword, const char *ownerPassword)
{
    QPDF document;
    document.processMemoryFile("class list", pdf.constData(), size_t(pdf.size()));
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setR6EncryptionParameters(userPassword, ownerPassword, true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(out->getBuffer()), qsizetype(out->getSize()));
}
