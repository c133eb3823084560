#include "services/pdf/sefta_pdf_output.h"

#include "platform/sefta_pdf_platform.h"

QString SeftaPdfOutput::normalizedFileName(const QString &name)
{
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        trimmed = QStringLiteral("Sefta_Report");
    if (trimmed.toLower().endsWith(QLatin1String(".pdf")))
        return trimmed;
    return trimmed + QStringLiteral(".pdf");
}

QString SeftaPdfOutput::displayFileName(const QString &name)
{
    const QChar fsi(0x2068), lri(0x2066), pdi(0x2069);
    qsizetype lastRtl = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar::Direction d = name.at(i).direction();
        if (d == QChar::DirR || d == QChar::DirAL)
            lastRtl = i;
    }
    if (lastRtl < 0)
        return fsi + name + pdi;
    qsizetype tail = lastRtl + 1;
    while (tail < name.size() && !name.at(tail).isLetterOrNumber())
        ++tail;
    if (tail >= name.size())
        return fsi + name + pdi;
    return fsi + name.left(tail) + lri + name.mid(tail) + pdi + pdi;
}

QString SeftaPdfOutput::displayTitle(const QString &name)
{
    QString title = name;
    if (title.toLower().endsWith(QLatin1String(".pdf")))
        title.chop(4);
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    return title;
}

QCoro::Task<bool> SeftaPdfOutput::layoutPdf(QString name, LayoutOperation onLayout)
{
    const QByteArray bytes = co_await onLayout(standardFormat());
    const QString fileName = normalizedFileName(name);
    const QString title = displayTitle(fileName);
    co_return co_await previewBytes(bytes, fileName, title);
}

QCoro::Task<bool> SeftaPdfOutput::previewBytes(QByteArray bytes, QString fileName, QString title)
{
    const QString normalized = normalizedFileName(fileName);
    SeftaPdfNavigator *navigator = SeftaPdfPlatform::navigator();
    if (!navigator || !navigator->isMounted())
        co_return co_await SeftaPdfPlatform::printer().print(bytes, normalized, standardFormat());
    co_await navigator->showPreview(bytes, normalized, title);
    co_return true;
}
