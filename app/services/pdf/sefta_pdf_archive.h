#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

// Saved copies of PDFs: the folder "Sefta PDF" under the user's documents folder, a name made of the cleaned name and
// the local time stamp, the file then opened in the system's PDF viewer. Saved files are never listed or deleted.
class SEFTA_APP_EXPORT SeftaPdfArchive
{
public:
    // Writes the bytes (flushed to disk) and opens the file; yields its full path. Throws SeftaError (state) when the
    // documents folder is unknown, the folder or the file cannot be written, or the viewer does not start (the file is
    // then already on disk). A second save of the same name in the same second gets a new name ("…_2.pdf") instead of
    // replacing the first.
    static QCoro::Task<QString> save(QByteArray bytes, QString name);

    static inline const QString folderName = QStringLiteral("Sefta PDF");

    // The characters < > : " / \ | ? * become "_", trailing dots go, the text is trimmed and loses one final ".pdf"
    // (any letter case); an empty result becomes "Sefta_Report".
    static QString cleanName(const QString &name);
};
