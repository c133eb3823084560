#pragma once

#include "core/sefta_export.h"
#include "services/pdf/sefta_pdf_document.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// Where school templates come from: the school's document, the private storage bucket and the legacy chunk
// documents. The backend client provides the real one; tests give their own.
class SEFTA_APP_EXPORT SchoolPdfTemplateSource
{
public:
    virtual ~SchoolPdfTemplateSource() = default;
    // The document schools/<schoolId> as a map; a missing document gives an empty map.
    virtual QCoro::Task<QJsonObject> readSchool(QString schoolId) = 0;
    // One object of a private bucket, with the signed-in user's credentials.
    virtual QCoro::Task<QByteArray> download(QString bucket, QString objectPath) = 0;
    // The document pdf_template_chunks/<documentId>, or nothing when it does not exist.
    virtual QCoro::Task<std::optional<QJsonObject>> readChunk(QString documentId) = 0;
};

// A school's PDF templates ("report", "receipt", "receiptA5Portrait", "receiptA5Landscape"): found through the school
// document's `pdfTemplates` map, downloaded once per version and kept in memory, and turned into the background every
// producer lays its pages on.
class SEFTA_APP_EXPORT SchoolPdfTemplateService
{
public:
    static inline const QString bucket = QStringLiteral("school-pdf-templates-v1");
    static inline const QString invalidReferenceMessage = QStringLiteral("مرجع قالب PDF غير صالح");
    static inline const QString incompleteMessage = QStringLiteral("قالب PDF المرتبط بالمدرسة غير مكتمل");
    static inline const QString unavailableMessage = QStringLiteral("خدمة قوالب PDF غير متاحة بعد في هذا الإصدار");

    // The entry key of a type; any text but the three receipt types is the report's.
    static QString entryKey(const QString &type);

    // nullptr: the backend (SeftaPdfTemplateBackend) once the shared backend client exists; before that every load
    // fails with unavailableMessage.
    static void setSource(SchoolPdfTemplateSource *source);

    // The template PDF, or nothing when the school has none of that type. Throws SeftaError (state) for an invalid
    // reference, an incomplete chunked template, or the source's failures.
    static QCoro::Task<std::optional<QByteArray>> loadPdf(QString schoolId, QString type);

    // The template's first page as a PNG at 144 dpi, or the built-in background (its asset bytes unchanged) when the
    // school has no such template or the template has no page.
    static QCoro::Task<QByteArray> loadBackgroundPng(QString schoolId, QString type);

    // The same background for a producer that lays its pages with SeftaPdfDocument: the template's page as vector
    // content under every page when there is one, the built-in picture otherwise.
    static QCoro::Task<SeftaPdfBackground> loadBackground(QString schoolId, QString type);

    // The first page of a PDF as PNG bytes; empty when the document has no page. Throws SeftaError (state) when it
    // cannot be read. Very large pages are drawn smaller so the picture stays within a sane size.
    static QByteArray rasterizeFirstPage(const QByteArray &pdf, double dpi = 144);

    // The in-memory caches (cache key = school id, "|", type, "|", version).
    static QStringList cachedKeys();
    static void clearCaches();
};
