#pragma once

#include "core/sefta_export.h"
#include "services/pdf/sefta_qpdf.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

// The last step of every generated document: the page boxes set to the exact page size, the information dictionary
// as the document asks for it, the school template's first page laid under every page as vector content, and the whole
// file written anew compactly.
namespace SeftaPdfPostProcess {

struct SEFTA_APP_EXPORT Options
{
    double width = 0;          // the exact page size in points
    double height = 0;
    QString title;             // empty: no information dictionary at all
    QDateTime createdUtc;
    SeftaQpdf::Document *underlay = nullptr; // a template opened with openTemplate(), or none
};

// Opens a school template; throws SeftaError (state) with the template messages when it is damaged or encrypted.
SEFTA_APP_EXPORT std::unique_ptr<SeftaQpdf::Document> openTemplate(const QByteArray &bytes);
SEFTA_APP_EXPORT int pageCount(SeftaQpdf::Document &document);

SEFTA_APP_EXPORT QByteArray finish(const QByteArray &pdf, const Options &options);

inline const QString templateDamagedMessage = QStringLiteral("تعذر قراءة قالب PDF؛ الملف تالف أو ليس PDF");
inline const QString templateEncryptedMessage = QStringLiteral("قالب PDF محمي بكلمة مرور أو مشفّر ولا يمكن استخدامه");

} // namespace SeftaPdfPostProcess
