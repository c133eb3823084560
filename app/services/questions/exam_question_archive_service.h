#pragma once

#include "core/sefta_export.h"
#include "platform/image_picker.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// One stored page of an archived exam: the media service's address and key of the JPEG, its file name and the size
// of the JPEG that was prepared for it.
struct SEFTA_APP_EXPORT ExamQuestionArchiveImage
{
    QString url;
    QString key;
    QString name;
    qint64 sizeBytes = 0;

    QJsonObject toMap() const;
};

// A picked image made ready for the upload: JPEG bytes and the file name ending in ".jpg".
struct SEFTA_APP_EXPORT PreparedExamImage
{
    QByteArray bytes;
    QString contentType = QStringLiteral("image/jpeg");
    QString name;
};

// What the media service answered for one upload.
struct SEFTA_APP_EXPORT ExamImageUploadResult
{
    QString url;
    QString key;
};

// The exam committee's archive of past exam papers: for each course of a teacher and each academic year, the pages
// of an exam as JPEG images. The records live behind three server procedures (backend/sql/definitions/97_questions),
// which admit only committees and only for their own schools; the page images go to the media service shared with
// the lesson photos. Nothing here deletes a media file: removed pages stay stored.
class SEFTA_APP_EXPORT ExamQuestionArchiveService
{
public:
    static constexpr int maxSide = 2400;
    static constexpr qint64 targetBytes = 2252800;     // 2200 KiB
    static constexpr qint64 hardLimitBytes = 5242880;  // 5 MiB
    static constexpr int uploadTimeoutMs = 45000;

    static inline const QString emptyImageMessage = QStringLiteral("الصورة فارغة");
    static inline const QString unsupportedMessage = QStringLiteral("صيغة الصورة غير مدعومة. اختر JPG أو PNG أو WEBP");
    static inline const QString tooLargeMessage = QStringLiteral("تعذر ضغط الصورة إلى حجم مناسب للرفع");
    static inline const QString badReplyMessage = QStringLiteral("استجابة Cloudflare غير صالحة");
    static inline const QString badIdMessage = QStringLiteral("معرّف الأرشيف غير صالح");

    // The records of the schools (the server keeps to the committee's own), each with _documentId, sorted: academic
    // year descending (code units), then createdAt newest first (a missing or unreadable one as 1 January 1970). A
    // row whose data is neither an object nor JSON text of one is left out, and so is any answer that is not a list.
    static QCoro::Task<QList<QJsonObject>> listForSchools(QStringList schoolIds);
    // Sorts listed records as above (the pure part of the listing).
    static QList<QJsonObject> recordsOf(const QJsonValue &answer);
    // The record's pages: its images entries that are objects with a non-blank url (copies), in order.
    static QList<QJsonObject> imagesOf(const QJsonObject &record);
    // Writes the record under the id (new or replaced); keys beginning with "_" are not sent.
    static QCoro::Task<> create(QString documentId, QJsonObject data);
    // Deletes the record; a blank id fails with badIdMessage before any call.
    static QCoro::Task<> deleteDocument(QString documentId);
    // "question_archive_" + microseconds since the epoch + "_" + a random number 0..4294967295 (secure generator).
    static QString newDocumentId();

    // Prepares the picked image and uploads it (three attempts, each retry smaller).
    static QCoro::Task<ExamQuestionArchiveImage> uploadImage(ChosenImage file);

    // --- The steps, for tests ----------------------------------------------------------------------------------
    // The picked file as an upright JPEG whose longer side is at most maxSide and whose size is at most
    // targetBytes when any of up to six passes of eight qualities reaches it, else at most hardLimitBytes.
    static PreparedExamImage prepareForUpload(const ChosenImage &file, int side = maxSide, qint64 target = targetBytes);
    // The prepared image again at most `side` long and at that quality; undecodable bytes come back unchanged.
    static PreparedExamImage recompressPrepared(const PreparedExamImage &prepared, int side, int quality);
    // The image shrunk, keeping its proportions, so that its longer side is `side` (nothing when it fits already);
    // a portrait image is measured by its height, any other by its width.
    static QImage shrinkTo(const QImage &image, int side);
    // The last part of a path (after "/" or "\") with its extension replaced by ".jpg"; "exam_question.jpg" for none.
    static QString jpegName(const QString &fileName);
    // The media service's answer to one upload: the address and key, or the failure's message.
    static ExamImageUploadResult uploadResultOf(int status, const QByteArray &body);
};
