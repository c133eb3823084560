#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

// A school's logo as the school record keeps it: a JPEG of at most 1000 pixels width at quality 80, in standard
// Base64 with padding.
class SEFTA_APP_EXPORT SchoolLogo
{
public:
    static constexpr int maxWidth = 1000;
    static constexpr int quality = 80;

    // "الملف المختار ليس صورة. اختر صورة بصيغة PNG أو JPG."
    static QString notAnImageMessage();

    // The picked file's bytes decoded (any format Qt reads, turned upright by its orientation tag), scaled down to
    // at most maxWidth pixels wide and re-encoded as JPEG; transparent parts become white. Bytes that are not an
    // image raise a SeftaError (format) with notAnImageMessage().
    static QByteArray prepare(const QByteArray &fileBytes);
    // prepare() as the Base64 text the record stores.
    static QString prepareBase64(const QByteArray &fileBytes);
};
