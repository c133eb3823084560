#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The driver's own photos of the students, kept on this computer only (never sent anywhere): one JPEG per student in
// the folder "transport_students" of the program's data folder, named by the student's safe id, "_", the time of
// saving in milliseconds and ".jpg". Saving first removes the student's older files, so one remains.
class SEFTA_APP_EXPORT DriverStudentPhotos
{
public:
    static inline const QString folderName = QStringLiteral("transport_students");
    static inline const QString savedMessage = QStringLiteral("تم حفظ صورة الطالب داخل الجهاز فقط.");
    static inline const QString saveFailedPrefix = QStringLiteral("تعذر حفظ صورة الطالب: ");

    // The folder (created with its parents when missing); tests point it elsewhere with setRoot.
    static QString folder();
    static void setRootForTests(std::optional<QString> root);
    // The id with every character but a-z, A-Z, 0-9, "_" and "-" made "_".
    static QString safeId(const QString &studentId);
    // Every file of the student removed; raises a state error when one cannot be.
    static void removeAll(const QString &studentId);
    // Removes the student's files and writes the JPEG under a new name; answers its path. Raises on failure.
    static QString save(const QString &studentId, const QByteArray &jpeg, qint64 nowMs);
    // The files of the student in the folder (names), oldest first.
    static QStringList filesOf(const QString &studentId);
};
