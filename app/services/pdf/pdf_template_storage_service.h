#pragma once

#include "core/sefta_export.h"
#include "services/pdf/school_pdf_template_service.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class SeftaBackendClient;

// What uploading and removing school templates needs of the backend. The backend client provides the real one
// (SeftaPdfTemplateBackend); tests wrap it to make single steps fail.
class SEFTA_APP_EXPORT PdfTemplateBackend
{
public:
    virtual ~PdfTemplateBackend() = default;
    // Stores a new object: content type application/pdf, cache lifetime 3600 s, never over an existing object.
    virtual QCoro::Task<> uploadObject(QString bucket, QString objectPath, QByteArray bytes) = 0;
    // sefta_set_pdf_template_v1 with its parameters; the procedure's result.
    virtual QCoro::Task<QJsonValue> setTemplate(QJsonObject params) = 0;
    // The data of the row schools/<schoolId> read straight from the document table, or nothing.
    virtual QCoro::Task<std::optional<QJsonObject>> readSchoolRow(QString schoolId) = 0;
    // Removes one object; fails when it was not removed.
    virtual QCoro::Task<> removeObject(QString bucket, QString objectPath) = 0;
};

// The real backend of the template services: the one backend client of the program (or a given one), as the
// signed-in user. It is also the source SchoolPdfTemplateService loads templates from.
class SEFTA_APP_EXPORT SeftaPdfTemplateBackend : public PdfTemplateBackend, public SchoolPdfTemplateSource
{
public:
    explicit SeftaPdfTemplateBackend(SeftaBackendClient *client = nullptr);   // nullptr: SeftaBackend::client()

    QCoro::Task<> uploadObject(QString bucket, QString objectPath, QByteArray bytes) override;
    QCoro::Task<QJsonValue> setTemplate(QJsonObject params) override;
    QCoro::Task<std::optional<QJsonObject>> readSchoolRow(QString schoolId) override;
    QCoro::Task<> removeObject(QString bucket, QString objectPath) override;

    QCoro::Task<QJsonObject> readSchool(QString schoolId) override;
    QCoro::Task<QByteArray> download(QString bucket, QString objectPath) override;
    QCoro::Task<std::optional<QJsonObject>> readChunk(QString documentId) override;

    // The process-wide instance over the shared backend client.
    static SeftaPdfTemplateBackend &shared();

private:
    SeftaBackendClient &client() const;
    SeftaBackendClient *m_client;
};

// Uploading and removing a school's template of a type: the object goes to the private bucket, the server procedure
// registers it in the school's record, and the object it replaces is removed from the bucket.
class SEFTA_APP_EXPORT PdfTemplateStorageService
{
public:
    static inline const QString procedure = QStringLiteral("sefta_set_pdf_template_v1");
    static inline const QString notPdfMessage = QStringLiteral("الملف المحدد ليس PDF صالحاً");
    static inline const QString previousLeftWarning =
        QStringLiteral("تم رفع القالب؛ تعذر حذف النسخة السابقة من Storage. أعد فحص التخزين.");
    static inline const QString removedLeftWarning = QStringLiteral("تم إلغاء القالب؛ تعذر حذف ملفه من Storage.");

    static void setBackend(PdfTemplateBackend *backend);   // nullptr: the real one

    // Nothing on full success; a warning when the template was registered but its predecessor stayed in the bucket.
    // Fails with notPdfMessage before anything is stored, or with the storage or procedure error.
    static QCoro::Task<std::optional<QString>> upload(QByteArray bytes, QString fileName, QString schoolId, QString type);
    // Nothing on full success; a warning when the registration went but the object stayed.
    static QCoro::Task<std::optional<QString>> delete_(QString schoolId, QString type);
    // Removes the object of a replaced entry held in the bucket; anything else is ignored. Errors propagate.
    static QCoro::Task<> removePrevious(QJsonValue replaced);

    // "<school>/<type>/<microseconds since 1970>_<uint32 from the system's secure source in lower-case hex>.pdf"
    static QString newObjectPath(const QString &schoolId, const QString &type);
};
