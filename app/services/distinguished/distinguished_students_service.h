#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include <qcorotask.h>

// One entry of a school's board of distinguished graduates, as screens show it.
struct SEFTA_APP_EXPORT DistinguishedStudent
{
    QString documentId;
    QString studentName;
    double average = 0;
    int graduationYear = 0;
    QString imageId;

    static DistinguishedStudent fromMap(const QJsonObject &map);
};

// The one data access of the board (collection distinguished_students) and its photos (server function
// profile-photo, kind "distinguished_students"): the live list of a school, adding an entry with its photo, deleting
// one with its photo, loading a photo.
class SEFTA_APP_EXPORT DistinguishedStudentsService
{
public:
    static inline const QString collection = QStringLiteral("distinguished_students");
    static inline const QString photoFunction = QStringLiteral("profile-photo");
    static inline const QString photoKind = QStringLiteral("distinguished_students");
    static inline const QString noSchoolMessage = QStringLiteral("معرف المدرسة غير موجود.");
    static inline const QString noNameMessage = QStringLiteral("اكتب اسم الطالب.");
    static inline const QString averageMessage = QStringLiteral("المعدل يجب أن يكون بين 0 و 100.");
    static inline const QString yearMessage = QStringLiteral("سنة التخرج غير صحيحة.");
    static inline const QString imageMessage = QStringLiteral("الصورة غير صالحة.");

    // The school's entries, highest average first.
    static LiveStream<QList<DistinguishedStudent>> watch(QString schoolId);
    static QList<DistinguishedStudent> sorted(const QList<QJsonObject> &rows);

    // The checks of add, in order (state errors with the messages above).
    static void check(double average, int graduationYear, const QString &schoolId, const QString &studentName);
    // "image/png", "image/webp", else "image/jpeg", from the file name.
    static QString contentTypeOf(const QString &fileName);
    // The id of a new entry (and its photo): the current microseconds, "_" and the signed-in user's id.
    static QString newEntryId();

    static QCoro::Task<> add(double average, int graduationYear, QByteArray image, QString imageFileName, QString schoolId,
                             QString studentName);
    static QCoro::Task<> delete_(DistinguishedStudent student);
    // The photo's bytes, or nothing (an empty id makes no call).
    static QCoro::Task<std::optional<QByteArray>> loadImage(QString imageId);

private:
    static QCoro::Task<QJsonValue> callPhoto(QJsonObject body);
    static QCoro::Task<> deleteImage(QString imageId);
};
