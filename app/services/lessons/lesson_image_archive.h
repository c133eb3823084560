#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Saves a lesson photo into the user's Downloads folder and opens it with the system's default program.
class SEFTA_APP_EXPORT LessonImageArchive
{
public:
    // The folder: "Downloads" in the USERPROFILE folder when that exists, else the platform's Downloads folder, else
    // the Documents folder.
    static QString folder();
    // The name cleaned of the characters no file name may hold (each becomes "_"), trimmed; "Sefta_lesson.jpg"
    // when nothing is left.
    static QString cleanName(const QString &name);
    // The path a photo is written to: folder + name, or, when a file of that name exists, the name with "_" and the
    // current milliseconds before its extension.
    static QString targetPath(const QString &folder, const QString &cleanName);
    // The saved path, or nothing on any failure (no folder, a refused write); a written file that fails to open
    // stays where it is.
    static QCoro::Task<std::optional<QString>> save(QByteArray bytes, QString fileName);
    // "png", "webp" or "jpg" from the attachment's key (else its address).
    static QString extensionFor(const QString &keyOrUrl);
};
