/*
 * Keeps a school's record and the template bucket in step. A new object is stored first, then
 * registered by the server procedure, and only then is the object it replaced removed, so the
 * record is not pointed at a file that is not there yet. When registering fails, upload reads the
 * school's row to decide whether the new object may go; when only the final removal fails, the
 * caller gets a warning instead of an error. SeftaPdfTemplateBackend carries out the single steps
 * through the backend client and also serves the reads of template loading.
 */
#include "services/pdf/pdf_template_storage_service.h"

#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "core/clock.h"
#include "core/sefta_error.h"

#include <QRandomGenerator>

namespace {

// Holds a plain pointer that is not owned: an object given to setBackend must outlive the
// operations that use it.
PdfTemplateBackend *&backendOverride()
{
    static PdfTemplateBackend *b = nullptr;
    return b;
}

PdfTemplateBackend &backend()
{
    if (PdfTemplateBackend *b = backendOverride())
        return *b;
    return SeftaPdfTemplateBackend::shared();
}

// The same five keys are sent for setting and for removing; delete_ passes null for path, name and
// size.
QJsonObject params(const QString &schoolId, const QString &type, const QJsonValue &path, const QJsonValue &name, const QJsonValue &size)
{
    return {{QStringLiteral("p_school_id"), schoolId},
            {QStringLiteral("p_type"), type},
            {QStringLiteral("p_object_path"), path},
            {QStringLiteral("p_file_name"), name},
            {QStringLiteral("p_size_bytes"), size}};
}

} // namespace

// ----- the real backend ------------------------------------------------------------------------------------------

SeftaPdfTemplateBackend::SeftaPdfTemplateBackend(SeftaBackendClient *client) : m_client(client) {}

// Looked up at each call, so an instance without its own client, such as shared(), can be created
// before the shared client is needed.
SeftaBackendClient &SeftaPdfTemplateBackend::client() const { return m_client ? *m_client : SeftaBackend::client(); }

SeftaPdfTemplateBackend &SeftaPdfTemplateBackend::shared()
{
    static SeftaPdfTemplateBackend b;
    return b;
}

QCoro::Task<> SeftaPdfTemplateBackend::uploadObject(QString bucket, QString objectPath, QByteArray bytes)
{
    SeftaBackendClient::StorageUploadOptions options;
    options.contentType = QStringLiteral("application/pdf");
    options.cacheControl = QStringLiteral("3600");
    // Should the path already exist, the upload fails instead of overwriting an object that a
    // record may refer to.
    options.upsert = false;
    co_await client().storageUpload(bucket, objectPath, bytes, options);
}

QCoro::Task<QJsonValue> SeftaPdfTemplateBackend::setTemplate(QJsonObject params)
{
    co_return co_await client().rpc(PdfTemplateStorageService::procedure, params);
}

QCoro::Task<std::optional<QJsonObject>> SeftaPdfTemplateBackend::readSchoolRow(QString schoolId)
{
    RestQuery query(QStringLiteral("sefta_documents"));
    query.select(QStringLiteral("data")).eq(QStringLiteral("collection_path"), QStringLiteral("schools")).eq(QStringLiteral("document_id"), schoolId).limit(1);
    const RestResult r = co_await client().select(std::move(query));
    const QJsonArray rows = r.rows();
    // Nothing means that no row came back. A row whose data is not an object still counts as found
    // and gives an empty object.
    if (rows.isEmpty() || !rows.first().isObject())
        co_return std::nullopt;
    co_return rows.first().toObject().value(QStringLiteral("data")).toObject();
}

QCoro::Task<> SeftaPdfTemplateBackend::removeObject(QString bucket, QString objectPath)
{
    QStringList paths;
    paths << objectPath;
    const QJsonArray removed = co_await client().storageRemove(bucket, paths);
    // The storage service answers the objects it removed; an object the caller may not remove is simply not listed.
    if (removed.isEmpty())
        throw SeftaError::state(QStringLiteral("لم يُحذف الملف من التخزين: ") + objectPath);
}

QCoro::Task<QJsonObject> SeftaPdfTemplateBackend::readSchool(QString schoolId)
{
    const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(QStringLiteral("schools"), schoolId);
    // A missing school becomes an empty record, in which loadPdf finds no template.
    co_return school.value_or(QJsonObject());
}

QCoro::Task<QByteArray> SeftaPdfTemplateBackend::download(QString bucket, QString objectPath)
{
    co_return co_await client().storageDownload(bucket, objectPath);
}

QCoro::Task<std::optional<QJsonObject>> SeftaPdfTemplateBackend::readChunk(QString documentId)
{
    co_return co_await SeftaDocumentStore::get(QStringLiteral("pdf_template_chunks"), documentId);
}

// ----- the service -----------------------------------------------------------------------------------------------

void PdfTemplateStorageService::setBackend(PdfTemplateBackend *b) { backendOverride() = b; }

QString PdfTemplateStorageService::newObjectPath(const QString &schoolId, const QString &type)
{
    const qint64 micros = Clock::instance().nowMicros();
    const quint32 random = QRandomGenerator::system()->generate();
    // For school "s1", type "receipt", time 1700000000000000 and random number 255 this gives
    // "s1/receipt/1700000000000000_ff.pdf". The leading "<school>/<type>/" is what loadPdf demands
    // of a registered path, so both must change together.
    return schoolId + QLatin1Char('/') + type + QLatin1Char('/') + QString::number(micros) + QLatin1Char('_')
        + QString::number(random, 16) + QStringLiteral(".pdf");
}

QCoro::Task<std::optional<QString>> PdfTemplateStorageService::upload(QByteArray bytes, QString fileName, QString schoolId, QString type)
{
    // Only the opening mark is tested here, not the structure of the file.
    if (bytes.size() < 5 || !bytes.startsWith("%PDF-"))
        throw SeftaError::format(notPdfMessage);
    PdfTemplateBackend &b = backend();
    const QString path = newObjectPath(schoolId, type);
    const QString bucket = SchoolPdfTemplateService::bucket;
    // An error here goes straight to the caller: nothing has been registered yet.
    co_await b.uploadObject(bucket, path, bytes);

    QJsonValue replaced;
    // C++ forbids co_await inside a catch handler, so the exception is kept here and the recovery
    // runs after the handler.
    std::exception_ptr failure;
    try {
        replaced = co_await b.setTemplate(params(schoolId, type, path, fileName, double(bytes.size())));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The call may have failed after the registration took place: the school's row tells.
        bool registered = false;
        // Separates a row that was read and lacks the new path from a row that is missing or
        // unreadable. Only in the first case is the new object removed; otherwise the record may
        // refer to it, so it stays.
        bool rowFound = false;
        try {
            const std::optional<QJsonObject> row = co_await b.readSchoolRow(schoolId);
            rowFound = row.has_value();
            if (row) {
                const QJsonValue entry = row->value(QStringLiteral("pdfTemplates")).toObject().value(SchoolPdfTemplateService::entryKey(type));
                // The path is new for each upload, so finding it in the entry shows that this very
                // registration took place.
                registered = entry.isObject() && entry.toObject().value(QStringLiteral("objectPath")).toString() == path;
            }
        } catch (...) {
        }
        if (registered)
            co_return std::nullopt;   // the procedure's answer is lost, so the replaced object stays in the bucket
        if (rowFound) {
            try {
                // A failed removal is swallowed so that the caller receives the original
                // registration error rethrown below.
                co_await b.removeObject(bucket, path);
            } catch (...) {
            }
        }
        std::rethrow_exception(failure);
    }
    try {
        // The new template is already registered, so an error from here on must not make the
        // upload look failed.
        co_await removePrevious(replaced);
    } catch (...) {
        co_return QString(previousLeftWarning);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PdfTemplateStorageService::delete_(QString schoolId, QString type)
{
    const QJsonValue null(QJsonValue::Null);
    // The registration goes first. If the procedure fails, its error propagates before any object
    // is removed, and the record does not end up naming a deleted file.
    const QJsonValue replaced = co_await backend().setTemplate(params(schoolId, type, null, null, null));
    try {
        co_await removePrevious(replaced);
    } catch (...) {
        co_return QString(removedLeftWarning);
    }
    co_return std::nullopt;
}

QCoro::Task<> PdfTemplateStorageService::removePrevious(QJsonValue replaced)
{
    // A result that is not an object names no replaced entry, so there is nothing to remove.
    if (!replaced.isObject())
        co_return;
    const QJsonObject entry = replaced.toObject();
    const QJsonValue path = entry.value(QStringLiteral("objectPath"));
    // Entries held as chunks have no object in the bucket and are passed over. The bucket is the
    // service's own constant, whatever the entry says.
    if (entry.value(QStringLiteral("storage")).toString() != QLatin1String("supabaseStorage") || !path.isString() || path.toString().isEmpty())
        co_return;
    co_await backend().removeObject(SchoolPdfTemplateService::bucket, path.toString());
}
