/*
 * Keeps a school's board of distinguished graduates, where each entry is a stored document plus a
 * photo held by a server function. Raw rows from the live collection become typed entries sorted
 * by average before they reach the screen. Adding runs in a fixed order: check the values, make
 * one id, upload the photo under it, then write the document with the same id. Deleting goes the
 * other way, document first and photo second. Photo uploads, reads and deletes all pass through
 * callPhoto, which turns refusals into state errors.
 */
#include "services/distinguished/distinguished_students_service.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The Arabic reason a refused call carries ({error, message}), else the client's own text.
QString refusalOf(const FunctionError &e)
{
    // A body that is not a JSON object parses to an empty object, so the lookup finds no error
    // value.
    const QJsonObject o = QJsonDocument::fromJson(e.body()).object();
    const QString error = json::text(o.value(QStringLiteral("error")));
    return error.isEmpty() ? e.message() : error;
}

} // namespace

// Lenient by design of the parsing: a bad number becomes 0 instead of failing, so one damaged
// document cannot stop the list.
DistinguishedStudent DistinguishedStudent::fromMap(const QJsonObject &map)
{
    DistinguishedStudent s;
    s.documentId = json::text(map.value(QStringLiteral("_documentId")));
    s.studentName = json::text(map.value(QStringLiteral("studentName")));
    bool ok = false;
    // Going through text lets a number stored as a string be read too: " 95.5 " gives 95.5, while
    // "abc" gives 0.
    const double average = json::text(map.value(QStringLiteral("average"))).trimmed().toDouble(&ok);
    s.average = ok && std::isfinite(average) ? average : 0;
    // toInt takes whole numbers only, so the text "2024" gives 2024 and "2024.5" gives 0.
    const int year = json::text(map.value(QStringLiteral("graduationYear"))).trimmed().toInt(&ok);
    s.graduationYear = ok ? year : 0;
    const QString image = json::text(map.value(QStringLiteral("imageId")));
    // An entry without an imageId uses its document id, which matches how add names both.
    s.imageId = image.isEmpty() ? s.documentId : image;
    return s;
}

QList<DistinguishedStudent> DistinguishedStudentsService::sorted(const QList<QJsonObject> &rows)
{
    QList<DistinguishedStudent> out;
    for (const QJsonObject &r : rows)
        out << DistinguishedStudent::fromMap(r);
    // The stable sort keeps entries with equal averages in the order the rows came.
    std::stable_sort(out.begin(), out.end(), [](const DistinguishedStudent &a, const DistinguishedStudent &b) { return a.average > b.average; });
    return out;
}

LiveStream<QList<DistinguishedStudent>> DistinguishedStudentsService::watch(QString schoolId)
{
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("schoolId"), schoolId.trimmed()}};
    return SeftaDocumentStore::streamCollection(collection, filters).map<QList<DistinguishedStudent>>(&DistinguishedStudentsService::sorted);
}

// Throws at the first rule broken, so the caller sees one message at a time. Texts count as
// missing when they hold only white space.
void DistinguishedStudentsService::check(double average, int graduationYear, const QString &schoolId, const QString &studentName)
{
    if (schoolId.trimmed().isEmpty())
        throw SeftaError::state(noSchoolMessage);
    if (studentName.trimmed().isEmpty())
        throw SeftaError::state(noNameMessage);
    // The isfinite test is needed because NaN is neither below 0 nor above 100 and would pass the
    // range test. Both ends are allowed, so 0 and 100 pass.
    if (!std::isfinite(average) || average < 0 || average > 100)
        throw SeftaError::state(averageMessage);
    if (graduationYear < 2000 || graduationYear > 2100)
        throw SeftaError::state(yearMessage);
}

// Judges by the name's ending alone and never looks at the bytes: "Photo.PNG" gives image/png, and
// a name without an ending gives image/jpeg.
QString DistinguishedStudentsService::contentTypeOf(const QString &fileName)
{
    const QString lower = fileName.toLower();
    if (lower.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

QString DistinguishedStudentsService::newEntryId()
{
    return QString::number(Clock::currentMicros()) + QLatin1Char('_') + SeftaDocumentStore::currentUserId();
}

// Returns the reply only when it carries no error, so callers need not look for one themselves.
QCoro::Task<QJsonValue> DistinguishedStudentsService::callPhoto(QJsonObject body)
{
    FunctionResponse r;
    try {
        r = co_await SeftaBackend::client().invokeFunction(photoFunction, body);
    } catch (const FunctionError &e) {
        // Network errors go on unchanged, which lets callers tell a lost connection from a refusal
        // by the server.
        if (e.isNetworkError())
            throw;
        throw SeftaError::state(refusalOf(e));
    }
    const QJsonObject o = r.data.toObject();
    // A call that succeeds can still carry a refusal in its reply. An error key holding null
    // counts as success.
    if (o.contains(QStringLiteral("error")) && !o.value(QStringLiteral("error")).isNull())
        throw SeftaError::state(json::text(o.value(QStringLiteral("error"))));
    co_return r.data;
}

// Parameters are taken by value because the coroutine still uses them after it suspends, when the
// caller's own objects may be gone.
QCoro::Task<> DistinguishedStudentsService::add(double average, int graduationYear, QByteArray image, QString imageFileName,
                                                QString schoolId, QString studentName)
{
    const QString name = studentName.trimmed();
    check(average, graduationYear, schoolId, name);
    // One id serves the photo, the document and the imageId field, so the cleanup below can find
    // the photo without asking the server.
    const QString id = newEntryId();
    if (image.isEmpty())
        throw SeftaError::state(imageMessage);
    const QString type = contentTypeOf(imageFileName);
    const QString base64 = QString::fromLatin1(image.toBase64());
    // The same bytes are sent as the original and as the profile picture; no smaller copy is made
    // here.
    const QJsonObject upload{{QStringLiteral("action"), QStringLiteral("upload")}, {QStringLiteral("kind"), photoKind},
                             {QStringLiteral("id"), id}, {QStringLiteral("originalBase64"), base64},
                             {QStringLiteral("profileBase64"), base64}, {QStringLiteral("originalContentType"), type},
                             {QStringLiteral("profileContentType"), type}};
    // The upload comes before the entry. If it throws, no document is written, so the board gets
    // no entry whose photo was refused.
    co_await callPhoto(upload);
    const QJsonObject entry{{QStringLiteral("schoolId"), schoolId.trimmed()}, {QStringLiteral("studentName"), name},
                            {QStringLiteral("average"), average}, {QStringLiteral("graduationYear"), graduationYear},
                            {QStringLiteral("imageId"), id}, {QStringLiteral("createdAt"), iso::nowUtc()},
                            {QStringLiteral("createdBy"), SeftaDocumentStore::currentUserId()}};
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the cleanup has to await.
    std::exception_ptr failure;
    try {
        co_await SeftaDocumentStore::set(collection, id, entry, false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A photo without its entry is removed again; the write's own error is what the caller sees.
    try {
        co_await deleteImage(id);
    } catch (...) {
        // A failed cleanup is only logged; throwing here would hide the write error rethrown
        // below.
        qDebug("Distinguished photo cleanup: %s", qPrintable(seftaErrorMessage(std::current_exception())));
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> DistinguishedStudentsService::deleteImage(QString imageId)
{
    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("delete")}, {QStringLiteral("kind"), photoKind},
                           {QStringLiteral("id"), imageId}};
    co_await callPhoto(body);
}

QCoro::Task<> DistinguishedStudentsService::delete_(DistinguishedStudent student)
{
    // If this throws, the photo is left alone and the entry stays whole. Once the document is
    // gone, a failed photo delete is only logged, since the entry has already left the board.
    co_await SeftaDocumentStore::delete_(collection, student.documentId);
    try {
        co_await deleteImage(student.imageId);
    } catch (...) {
        qDebug("Distinguished photo delete: %s", qPrintable(seftaErrorMessage(std::current_exception())));
    }
}

QCoro::Task<std::optional<QByteArray>> DistinguishedStudentsService::loadImage(QString imageId)
{
    // Gives nothing for a blank id, for a reply without a photo and for empty data; refusals and
    // network errors still throw.
    if (imageId.trimmed().isEmpty())
        co_return std::nullopt;
    const QJsonObject body{{QStringLiteral("action"), QStringLiteral("get")}, {QStringLiteral("kind"), photoKind},
                           {QStringLiteral("id"), imageId.trimmed()}, {QStringLiteral("variant"), QStringLiteral("profile")}};
    const QJsonValue reply = co_await callPhoto(body);
    const QJsonObject o = reply.toObject();
    const QString base64 = json::text(o.value(QStringLiteral("base64")));
    // The comparison needs the JSON boolean true; a text "true" or a number 1 counts as not found.
    if (o.value(QStringLiteral("found")) != QJsonValue(true) || base64.isEmpty())
        co_return std::nullopt;
    co_return QByteArray::fromBase64(base64.toLatin1());
}
