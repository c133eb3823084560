#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>

// The bundled faces of every PDF: Noto Naskh Arabic (regular and bold) for Arabic text and Noto Sans for the Latin
// letters and the punctuation that the Naskh face has no glyph for ("/", "-", brackets). They are always loaded from the
// library's resources, never looked up on the system, so a document never goes out with Arabic text missing or set in
// a stranger's font. Failing to load them is an error, never a silent fallback.
class SEFTA_APP_EXPORT SeftaPdfFonts
{
public:
    static inline const QString regularAsset = QStringLiteral("assets/fonts/NotoNaskhArabic-Regular.ttf");
    static inline const QString boldAsset = QStringLiteral("assets/fonts/NotoNaskhArabic-Bold.ttf");
    static inline const QString latinRegularAsset = QStringLiteral("assets/fonts/NotoSans-Regular.ttf");
    static inline const QString latinBoldAsset = QStringLiteral("assets/fonts/NotoSans-Bold.ttf");

    // Registers the four faces with the application's font database (once per process). Throws SeftaError (state) when
    // an asset is missing or cannot be read as a font. Needs a QGuiApplication.
    static void ensureLoaded();

    // The family names in the order text is set in them: the Arabic face first, then the Latin one.
    static QStringList families();
    static QString arabicFamily();

    // A font of the given size in points, bold or regular, with the bundled families only. Calls ensureLoaded().
    static QFont font(double pointSize, bool bold = false);

    // The whole content of one application asset ("assets/fonts/…", "assets/images/…"); throws SeftaError (state)
    // when it is missing.
    static QByteArray assetBytes(const QString &assetPath);
};
