/*
 * Finds the template that a school's record names for a type and supplies it as PDF bytes, as a
 * picture of its first page or as a page background. Both background loaders go through loadPdf,
 * which reads the record on each call, then takes the file from the cache, the bucket or the older
 * chunk records. Having no template is a normal result and leads to the built-in background,
 * whereas an entry with an invalid reference or missing chunks throws. The caches and the chosen
 * source are shared by the whole process.
 */
#include "services/pdf/school_pdf_template_service.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/pdf/pdf_template_storage_service.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_post_process.h"

#include <QBuffer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPdfDocument>

#include <cmath>

namespace {

// The second map tells which bytes to drop when a template's version changes, so superseded
// versions do not pile up. The source is not owned and must outlive the loads that use it.
struct Caches
{
    SchoolPdfTemplateSource *source = nullptr;
    QHash<QString, QByteArray> pdfCache;                  // cache key -> template bytes
    QHash<QString, QString> latestCacheKeyByTemplate;     // template key -> cache key last stored
};

Caches &caches()
{
    static Caches c;
    return c;
}

// The text becomes part of the cache key and of the chunk ids, so its form must stay stable.
QString versionText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 2^53 are written without exponent or fraction: 3.0 gives "3", while
        // 2.5 takes the general form and gives "2.5".
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.007199254740992e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// An object path belongs to the school and type when it lies under "<school>/<type>/" and cannot climb out of it.
bool pathBelongs(const QString &path, const QString &schoolId, const QString &type)
{
    // The closing slash matters: for "s1" and "receipt" it admits "s1/receipt/a.pdf" but not
    // "s1/receiptA5Portrait/a.pdf".
    if (!path.startsWith(schoolId + QLatin1Char('/') + type + QLatin1Char('/')))
        return false;
    // A backslash could act as a separator that the split below does not see.
    if (path.contains(QLatin1Char('\\')))
        return false;
    // Whole segments are compared, so a name such as "a..b.pdf" is still accepted.
    const QStringList parts = path.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral("..")) && !parts.contains(QStringLiteral("."));
}

// Nothing when the record has no list of bytes; an empty list is a valid part of length 0.
std::optional<QByteArray> chunkBytes(const QJsonObject &chunk)
{
    const QJsonValue bytes = chunk.value(QStringLiteral("bytes"));
    if (!bytes.isArray())
        return std::nullopt;
    const QJsonArray list = bytes.toArray();
    QByteArray out;
    out.reserve(list.size());
    // Keeps the low eight bits of each number: 255 stays 255, 256 becomes 0 and -1 becomes 255. An
    // element that is not a number counts as 0.
    for (const QJsonValue &b : list)
        out.append(char(quint8(qint64(b.toDouble()) & 0xFF)));
    return out;
}

} // namespace

QString SchoolPdfTemplateService::entryKey(const QString &type)
{
    if (type == QLatin1String("receipt"))
        return QStringLiteral("receiptTemplate");
    if (type == QLatin1String("receiptA5Portrait"))
        return QStringLiteral("receiptA5PortraitTemplate");
    if (type == QLatin1String("receiptA5Landscape"))
        return QStringLiteral("receiptA5LandscapeTemplate");
    // Any other type shares the report entry. PdfTemplateStorageService::upload looks up its
    // registration under the same key.
    return QStringLiteral("reportTemplate");
}

void SchoolPdfTemplateService::setSource(SchoolPdfTemplateSource *source) { caches().source = source; }

QCoro::Task<std::optional<QByteArray>> SchoolPdfTemplateService::loadPdf(QString schoolId, QString type)
{
    // Returns before a source is needed, so a blank school id works without a backend as well.
    if (schoolId.trimmed().isEmpty())
        co_return std::nullopt;
    SchoolPdfTemplateSource *source = caches().source;
    if (!source && SeftaBackend::isInitialized())
        source = &SeftaPdfTemplateBackend::shared();
    if (!source)
        throw SeftaError::state(unavailableMessage);

    // Read even when the bytes are cached, since only the record tells the current version.
    const QJsonObject school = co_await source->readSchool(schoolId);
    const QString key = entryKey(type);
    const QJsonObject templates = school.value(QStringLiteral("pdfTemplates")).toObject();
    // The entry stands either in a nested map or under one flat key such as
    // "pdfTemplates.receiptTemplate". The nested map wins as soon as it holds the key, even with
    // null, which then means no template.
    const QJsonValue entryValue = templates.contains(key) ? templates.value(key)
                                                          : school.value(QStringLiteral("pdfTemplates.") + key);
    if (!entryValue.isObject())
        co_return std::nullopt;
    const QJsonObject entry = entryValue.toObject();

    const QJsonValue version = entry.value(QStringLiteral("version"));
    const QJsonValue count = entry.value(QStringLiteral("chunkCount"));
    // Anything but a finite number counts as 0, because converting an infinite value to an integer
    // is undefined; 2.9 is cut to 2.
    const qint64 chunkCount = count.isDouble() && std::isfinite(count.toDouble()) ? qint64(std::trunc(count.toDouble())) : 0;
    if (version.isNull() || version.isUndefined())
        co_return std::nullopt;
    const bool inBucket = entry.value(QStringLiteral("storage")).toString() == QLatin1String("supabaseStorage");
    // Only an entry kept as chunks needs a count; one in the bucket is a single object.
    if (!inBucket && chunkCount <= 0)
        co_return std::nullopt;

    const QString version_ = versionText(version);
    const QString templateKey = schoolId + QLatin1Char('|') + type;
    // Version 3 of the receipt of school "s1" is cached as "s1|receipt|3".
    const QString cacheKey = templateKey + QLatin1Char('|') + version_;
    Caches &c = caches();
    if (const auto cached = c.pdfCache.constFind(cacheKey); cached != c.pdfCache.constEnd())
        co_return *cached;
    // When the version goes from 3 to 4, the bytes of 3 are dropped before 4 is fetched, so they
    // are gone even if that fetch fails.
    if (const auto latest = c.latestCacheKeyByTemplate.constFind(templateKey);
        latest != c.latestCacheKeyByTemplate.constEnd() && *latest != cacheKey)
        c.pdfCache.remove(*latest);

    QByteArray bytes;
    if (inBucket) {
        const QJsonValue path = entry.value(QStringLiteral("objectPath"));
        // The reference comes from the school's record, so it is checked before use: it must name
        // the expected bucket and a path of this school and type.
        if (entry.value(QStringLiteral("bucket")).toString() != bucket || !path.isString() ||
            !pathBelongs(path.toString(), schoolId, type))
            throw SeftaError::state(invalidReferenceMessage);
        bytes = co_await source->download(bucket, path.toString());
    } else {
        const QString documentId = school.value(QStringLiteral("_documentId")).toString(schoolId);
        for (qint64 i = 0; i < chunkCount; ++i) {
            // Two chunks of version 3 are "s1_receipt_3_000" and "s1_receipt_3_001". Padding does
            // not shorten longer numbers, so index 1000 stays "1000".
            const QString id = QStringLiteral("%1_%2_%3_%4")
                                   .arg(documentId, type, version_, QString::number(i).rightJustified(3, QLatin1Char('0')));
            const std::optional<QJsonObject> chunk = co_await source->readChunk(id);
            const std::optional<QByteArray> part = chunk ? chunkBytes(*chunk) : std::nullopt;
            // One missing or malformed chunk fails the whole load, since a PDF with a gap is of no
            // use.
            if (!part)
                throw SeftaError::state(incompleteMessage);
            bytes += *part;
        }
    }
    Caches &after = caches();
    // Reached only with the complete file, so a failed load stores nothing. Two loads of the same
    // version running at once may both fetch it; the later insert then replaces the earlier one.
    after.pdfCache.insert(cacheKey, bytes);
    after.latestCacheKeyByTemplate.insert(templateKey, cacheKey);
    co_return bytes;
}

QByteArray SchoolPdfTemplateService::rasterizeFirstPage(const QByteArray &pdf, double dpi)
{
    // Read the structure first: a damaged or encrypted file is refused with its own message, and a document without
    // pages (which the renderer will not even open) simply has no first page.
    {
        std::unique_ptr<SeftaQpdf::Document> checked = SeftaPdfPostProcess::openTemplate(pdf);
        if (SeftaPdfPostProcess::pageCount(*checked) < 1)
            return {};
    }
    // Declared before the document and so destroyed after it, because the document reads from this
    // device while rendering.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // Asked before the status, which is not Ready in this case either and would report the file as
    // damaged.
    if (document.error() == QPdfDocument::Error::IncorrectPassword)
        throw SeftaError::state(SeftaPdfPostProcess::templateEncryptedMessage);
    if (document.status() != QPdfDocument::Status::Ready)
        throw SeftaError::state(SeftaPdfPostProcess::templateDamagedMessage);
    if (document.pageCount() < 1)
        return {};
    const QSizeF points = document.pagePointSize(0);
    // A point is 1/72 inch: A4 with 595 x 842 points at 144 dpi gives 1190 x 1684 pixels.
    QSizeF pixels = points * dpi / 72.0;
    // A page of a usual paper size stays at the full resolution (A4 is about 2 megapixels); an absurd page size in an
    // uploaded file must not make the program draw gigabytes.
    constexpr double maxPixels = 40e6;
    // The square root shrinks both sides alike and so keeps the proportions: 10000 x 16000 is four
    // times the limit, the factor is 0.5, and 5000 x 8000 remains.
    if (pixels.width() * pixels.height() > maxPixels)
        pixels *= std::sqrt(maxPixels / (pixels.width() * pixels.height()));
    // At least one pixel each way, since an image without width or height cannot be painted or
    // saved.
    const QSize size(std::max(1, qRound(pixels.width())), std::max(1, qRound(pixels.height())));
    QImage page(size, QImage::Format_RGB32);
    // The rendered page can be transparent where nothing is drawn; white stands in for the paper.
    page.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&page);
        painter.drawImage(0, 0, document.render(0, size));
    }
    // The image stores dots per metre: 144 dpi / 0.0254 gives 5669.
    page.setDotsPerMeterX(qRound(dpi / 0.0254));
    page.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!page.save(&out, "PNG"))
        throw SeftaError::state(SeftaPdfPostProcess::templateDamagedMessage);
    return png;
}

QCoro::Task<QByteArray> SchoolPdfTemplateService::loadBackgroundPng(QString schoolId, QString type)
{
    const std::optional<QByteArray> pdf = co_await loadPdf(schoolId, type);
    if (!pdf)
        co_return SeftaPdfFonts::assetBytes(SeftaPdfBackground::builtinAsset);
    // At 144 dpi each point becomes two pixels. An empty result means a document without pages and
    // leads to the built-in picture; a damaged or encrypted template throws instead.
    QByteArray png = rasterizeFirstPage(*pdf, 144);
    if (png.isEmpty())
        co_return SeftaPdfFonts::assetBytes(SeftaPdfBackground::builtinAsset);
    co_return png;
}

QCoro::Task<SeftaPdfBackground> SchoolPdfTemplateService::loadBackground(QString schoolId, QString type)
{
    const std::optional<QByteArray> pdf = co_await loadPdf(schoolId, type);
    if (!pdf)
        co_return SeftaPdfBackground::builtin();
    co_return SeftaPdfBackground::templatePdf(*pdf);   // a template without a page falls back when it is written
}

QStringList SchoolPdfTemplateService::cachedKeys()
{
    QStringList keys = caches().pdfCache.keys();
    // QHash gives its keys in no fixed order, so they are sorted for a repeatable result.
    keys.sort();
    return keys;
}

void SchoolPdfTemplateService::clearCaches()
{
    // Both maps are emptied together; the source set by setSource stays.
    caches().pdfCache.clear();
    caches().latestCacheKeyByTemplate.clear();
}
