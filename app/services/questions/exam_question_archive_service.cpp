#include "services/questions/exam_question_archive_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/lessons/lesson_media_service.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRandomGenerator>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const int kQualities[] = {86, 80, 74, 68, 62, 56, 50, 44};
constexpr int kPasses = 6;

// The image of the bytes, upright (the orientation of its metadata applied); null when it cannot be decoded.
QImage decodeUpright(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    // A JPEG has no transparency: transparent parts become white rather than black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(flat);
    return out;
}

qint64 sortTime(const QJsonObject &record)
{
    const QDateTime at = QDateTime::fromString(json::text(record.value(QStringLiteral("createdAt"))).trimmed(), Qt::ISODateWithMs);
    return at.isValid() ? at.toMSecsSinceEpoch() : QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

// One attempt: the prepared JPEG to the media service; the answer read by uploadResultOf.
QCoro::Task<ExamImageUploadResult> uploadBytes(PreparedExamImage prepared)
{
    const HttpHeaders headers{
        {QByteArrayLiteral("Content-Type"), prepared.contentType.toUtf8()},
        // The service keeps its own names; the file's name travels percent-encoded, so any letters fit a header.
        {QByteArrayLiteral("X-File-Name"), QUrl::toPercentEncoding(prepared.name)},
        {QByteArrayLiteral("X-Upload-Source"), QByteArrayLiteral("exam-question-archive")}};
    const HttpResult r = co_await LessonMediaService::putUpload(prepared.bytes, headers, ExamQuestionArchiveService::uploadTimeoutMs);
    co_return ExamQuestionArchiveService::uploadResultOf(r.status, r.body);
}

} // namespace

QJsonObject ExamQuestionArchiveImage::toMap() const
{
    return {{QStringLiteral("url"), url}, {QStringLiteral("key"), key}, {QStringLiteral("name"), name},
            {QStringLiteral("sizeBytes"), double(sizeBytes)}};
}

QList<QJsonObject> ExamQuestionArchiveService::recordsOf(const QJsonValue &answer)
{
    QList<QJsonObject> out;
    if (!answer.isArray())
        return out;
    for (const QJsonValue &row : answer.toArray()) {
        if (!row.isObject())
            continue;
        const QJsonValue data = row.toObject().value(QStringLiteral("data"));
        QJsonObject record;
        if (data.isObject()) {
            record = data.toObject();
        } else if (data.isString()) {
            // A row whose text is not a JSON object is left out; the other records stay readable.
            if (data.toString().trimmed().isEmpty())
                continue;
            const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
            if (!doc.isObject())
                continue;
            record = doc.object();
        } else {
            continue;
        }
        record.insert(QStringLiteral("_documentId"), json::text(row.toObject().value(QStringLiteral("document_id"))));
        out << record;
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString ya = json::text(a.value(QStringLiteral("academicYear"))), yb = json::text(b.value(QStringLiteral("academicYear")));
        if (ya != yb)
            return ya > yb;
        return sortTime(a) > sortTime(b);
    });
    return out;
}

QCoro::Task<QList<QJsonObject>> ExamQuestionArchiveService::listForSchools(QStringList schoolIds)
{
    QJsonArray ids;
    for (const QString &id : schoolIds)
        ids.append(id);
    const QJsonObject params{{QStringLiteral("p_school_ids"), ids}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_question_archive_list"), params);
    co_return recordsOf(answer);
}

QList<QJsonObject> ExamQuestionArchiveService::imagesOf(const QJsonObject &record)
{
    QList<QJsonObject> out;
    const QJsonValue images = record.value(QStringLiteral("images"));
    if (!images.isArray())
        return out;
    for (const QJsonValue &v : images.toArray())
        if (v.isObject() && !json::text(v.toObject().value(QStringLiteral("url"))).trimmed().isEmpty())
            out << v.toObject();
    return out;
}

QCoro::Task<> ExamQuestionArchiveService::create(QString documentId, QJsonObject data)
{
    QJsonObject sent;
    for (auto it = data.begin(); it != data.end(); ++it)
        if (!it.key().startsWith(QLatin1Char('_')))
            sent.insert(it.key(), it.value());
    const QJsonObject params{{QStringLiteral("p_document_id"), documentId}, {QStringLiteral("p_data"), sent}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_question_archive_write"), params);
}

QCoro::Task<> ExamQuestionArchiveService::deleteDocument(QString documentId)
{
    const QString id = documentId.trimmed();
    if (id.isEmpty())
        throw SeftaError::state(badIdMessage);
    const QJsonObject params{{QStringLiteral("p_document_id"), id}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_exam_question_archive_delete"), params);
}

QString ExamQuestionArchiveService::newDocumentId()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return QStringLiteral("question_archive_") + QString::number(qint64(micros)) + QLatin1Char('_')
         + QString::number(QRandomGenerator::system()->generate());
}

QString ExamQuestionArchiveService::jpegName(const QString &fileName)
{
    // The name only: a path (with either separator) never reaches the service or the page list.
    const qsizetype cut = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const QString name = fileName.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot > 0 ? name.left(dot) : name;
    if (base.isEmpty())
        base = QStringLiteral("exam_question");
    return base + QStringLiteral(".jpg");
}

QImage ExamQuestionArchiveService::shrinkTo(const QImage &image, int side)
{
    if (image.width() <= side && image.height() <= side)
        return image;
    return image.width() < image.height() ? image.scaledToHeight(side, Qt::SmoothTransformation)
                                          : image.scaledToWidth(side, Qt::SmoothTransformation);
}

PreparedExamImage ExamQuestionArchiveService::prepareForUpload(const ChosenImage &file, int side, qint64 target)
{
    if (file.bytes.isEmpty())
        throw SeftaError::state(emptyImageMessage);
    QImage image = decodeUpright(file.bytes);
    if (image.isNull())
        throw SeftaError::state(unsupportedMessage);
    image = shrinkTo(image, side);
    int limit = side;
    QByteArray last;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const int quality : kQualities) {
            last = encodeJpeg(image, quality);
            if (last.size() <= target)
                return {last, QStringLiteral("image/jpeg"), jpegName(file.fileName)};
        }
        limit = std::clamp(int(std::lround(limit * 0.82)), 1000, 3200);
        image = shrinkTo(image, limit);
    }
    if (last.size() <= hardLimitBytes)
        return {last, QStringLiteral("image/jpeg"), jpegName(file.fileName)};
    throw SeftaError::state(tooLargeMessage);
}

PreparedExamImage ExamQuestionArchiveService::recompressPrepared(const PreparedExamImage &prepared, int side, int quality)
{
    const QImage image = decodeUpright(prepared.bytes);
    if (image.isNull())
        return prepared;
    return {encodeJpeg(shrinkTo(image, side), quality), QStringLiteral("image/jpeg"), jpegName(prepared.name)};
}

ExamImageUploadResult ExamQuestionArchiveService::uploadResultOf(int status, const QByteArray &body)
{
    QJsonObject reply;
    if (!body.trimmed().isEmpty())
        reply = QJsonDocument::fromJson(body).object();
    auto replyText = [&]() -> QString {
        for (const char *key : {"error", "message"}) {
            const QJsonValue v = reply.value(QLatin1String(key));
            if (!v.isUndefined() && !v.isNull())
                return json::text(v).trimmed();
        }
        return QString();
    };
    if (status < 200 || status > 299) {
        QString text = replyText();
        if (text.isEmpty())
            text = QString::fromUtf8(body).trimmed();
        throw SeftaError::state(text.isEmpty() ? QStringLiteral("Cloudflare HTTP ") + QString::number(status)
                                               : QStringLiteral("Cloudflare HTTP ") + QString::number(status) + QStringLiteral(": ") + text);
    }
    const QString url = json::text(reply.value(QStringLiteral("url"))).trimmed();
    const QString key = json::text(reply.value(QStringLiteral("key"))).trimmed();
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true) && !url.isEmpty())
        return {url, key};
    const QString text = replyText();
    throw SeftaError::state(text.isEmpty() ? badReplyMessage : text);
}

QCoro::Task<ExamQuestionArchiveImage> ExamQuestionArchiveService::uploadImage(ChosenImage file)
{
    const PreparedExamImage prepared = prepareForUpload(file);
    PreparedExamImage sending = prepared;
    // Each retry sends the last image smaller: 1800 px at quality 72, then 1400 px at 62, after 450 and 900 ms.
    struct Retry { int side, quality, waitMs; };
    const Retry retries[] = {{1800, 72, 450}, {1400, 62, 900}};
    QString lastError;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            const Retry &r = retries[attempt - 1];
            sending = recompressPrepared(sending, r.side, r.quality);
            co_await QCoro::sleepFor(std::chrono::milliseconds(r.waitMs));
        }
        try {
            const ExamImageUploadResult result = co_await uploadBytes(sending);
            co_return ExamQuestionArchiveImage{result.url, result.key, prepared.name, qint64(prepared.bytes.size())};
        } catch (...) {
            lastError = seftaErrorMessage(std::current_exception());
        }
    }
    throw SeftaError::state(QStringLiteral("فشل رفع الصورة إلى Cloudflare بعد 3 محاولات. ") + lastError);
}
