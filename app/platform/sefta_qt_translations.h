#pragma once

#include "core/sefta_export.h"

#include <QString>

// Qt's own texts in Arabic: the buttons and labels of the toolkit's dialogs (file choosers, message boxes, the
// context menus of text fields) come from Qt's translation files (Debian package qt6-translations-l10n). The
// program's own texts are Arabic already; numbers keep the program's locale.
namespace SeftaQtTranslations {

// Loads Qt's Arabic translations from Qt's translations folder (or from `folder` when given) into the running
// application, once; true when they were found and installed. Missing files leave the English texts and log one line.
SEFTA_APP_EXPORT bool install(const QString &folder = {});

} // namespace SeftaQtTranslations
