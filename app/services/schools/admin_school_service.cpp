#include "services/schools/admin_school_service.h"

#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/school_record.h"

qint64 SchoolDeleteResult::total() const
{
    qint64 sum = usersUnlinked;
    for (auto it = deleted.begin(); it != deleted.end(); ++it)
        sum += it.value();
    return sum;
}

const QStringList &AdminSchoolService::cascadeCollections()
{
    static const QStringList collections{
        QStringLiteral("students"),      QStringLiteral("sections"),       QStringLiteral("grades"),
        QStringLiteral("marks"),         QStringLiteral("attendance"),     QStringLiteral("behavior_notes"),
        QStringLiteral("lesson_plans"),  QStringLiteral("notifications"),  QStringLiteral("schedules"),
        QStringLiteral("tuition_payments"),
    };
    return collections;
}

QJsonObject AdminSchoolService::contactRecord(const SchoolContactFields &fields, bool isNew, const QString &now)
{
    QJsonObject record{
        {QString(SchoolField::name), fields.name.trimmed()},
        {QString(SchoolField::location), fields.location.trimmed()},
        {QString(SchoolField::administrationPhone), fields.administrationPhone.trimmed()},
        {QString(SchoolField::accountsPhone), fields.accountsPhone.trimmed()},
        {QString(SchoolField::note), fields.note.trimmed()},
        {QString(SchoolField::updatedAt), now},
    };
    if (isNew)
        record.insert(QString(SchoolField::createdAt), now);
    return record;
}

QJsonObject AdminSchoolService::formRecord(const SchoolFormFields &fields, bool isNew, const QString &now)
{
    QJsonObject record{
        {QString(SchoolField::name), fields.name.trimmed()},
        {QString(SchoolField::location), fields.location.trimmed()},
        {QString(SchoolField::note), fields.note.trimmed()},
        {QString(SchoolField::logoPath), fields.logoPath},
        {QString(SchoolField::logoUrl), QString()},
        {QString(SchoolField::logoBase64), fields.logoBase64},
        {QString(SchoolField::teacherId), fields.ownerId},
        {QString(SchoolField::teacherName), fields.ownerName},
        {QString(SchoolField::managerName), fields.managerName.trimmed()},
        {QString(SchoolField::managerEmail), fields.managerEmail.trimmed().toLower()},
        {QString(SchoolField::updatedAt), now},
    };
    if (isNew) {
        record.insert(QString(SchoolField::managerId), QString());
        record.insert(QString(SchoolField::createdAt), now);
    }
    return record;
}

namespace {

// A new school is added under the id the store chooses. An edit sends only the fields whose value differs from the
// record the form read, with the values read for them (sefta_admin_school_save_changes_v1): a field another
// administrator changed since refuses the whole save, nothing stored; the fields left alone keep what is stored now.
// The saving account (teacherId, teacherName) goes along unjudged and is written where it differs.
QCoro::Task<QString> addOrSaveChanges(QString schoolId, QJsonObject record, QJsonObject read)
{
    const QString collection(SchoolField::collection);
    if (schoolId.isEmpty()) {
        const QString id = co_await SeftaDocumentStore::add(collection, record);
        co_return id;
    }
    QJsonObject with;
    for (const QLatin1StringView key : {QLatin1StringView("teacherId"), QLatin1StringView("teacherName")})
        if (record.contains(key))
            with.insert(key, record.take(key));
    record.remove(QString(SchoolField::updatedAt));
    const SeftaReadCopyChanges keys = SeftaReadCopyChanges::between(read, record);
    if (keys.isEmpty() && with.isEmpty())
        co_return schoolId;
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_changes"), keys.changes},
                             {QStringLiteral("p_read"), keys.read}, {QStringLiteral("p_with"), with}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_school_save_changes_v1"), params);
    co_return schoolId;
}

} // namespace

QCoro::Task<QString> AdminSchoolService::saveContact(QString schoolId, SchoolContactFields fields, QJsonObject read)
{
    if (fields.name.trimmed().isEmpty())
        throw SeftaError::argument(QStringLiteral("اكتب اسم المدرسة أولاً"));
    const QString id = schoolId.trimmed();
    const QJsonObject record = contactRecord(fields, id.isEmpty(), iso::nowUtc());
    const QString saved = co_await addOrSaveChanges(id, record, read);
    co_return saved;
}

QCoro::Task<QString> AdminSchoolService::saveForm(QString schoolId, SchoolFormFields fields, QJsonObject read)
{
    if (fields.name.trimmed().isEmpty())
        throw SeftaError::argument(QStringLiteral("اكتب اسم المدرسة أولاً"));
    const QString id = schoolId.trimmed();
    const QJsonObject record = formRecord(fields, id.isEmpty(), iso::nowUtc());
    const QString saved = co_await addOrSaveChanges(id, record, read);
    co_return saved;
}

QCoro::Task<SchoolDeleteResult> AdminSchoolService::deleteSchool(QString schoolId, bool withData)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_with_data"), withData}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_delete_school_v1"), params);
    const QJsonObject o = answer.toObject();
    SchoolDeleteResult result;
    const QJsonObject deleted = o.value(QLatin1StringView("deleted")).toObject();
    for (auto it = deleted.begin(); it != deleted.end(); ++it)
        result.deleted.insert(it.key(), qint64(it.value().toDouble()));
    result.usersUnlinked = qint64(o.value(QLatin1StringView("usersUnlinked")).toDouble());
    co_return result;
}
