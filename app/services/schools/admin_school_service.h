#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The identity and contact fields of the schools administration's dialog.
struct SEFTA_APP_EXPORT SchoolContactFields
{
    QString name;
    QString location;
    QString administrationPhone;
    QString accountsPhone;
    QString note;
};

// The fields of the add and edit school page.
struct SEFTA_APP_EXPORT SchoolFormFields
{
    QString name;
    QString location;
    QString note;
    QString managerName;
    QString managerEmail;
    QString logoBase64;
    QString logoPath;
    QString ownerId;    // the account that saves the school (teacherId)
    QString ownerName;  // its display name (teacherName)
};

// What a delete of a school removed.
struct SEFTA_APP_EXPORT SchoolDeleteResult
{
    QHash<QString, qint64> deleted;  // collection → number of records
    qint64 usersUnlinked = 0;
    qint64 total() const;
};

// The system administrator's writes of school records. A new school goes through the document store (the server
// lets only the system administrator write `schools`); an edit is a checked save of the fields changed since the
// record was read (sefta_admin_school_save_changes_v1, administrator only); the deletes are one procedure each, which checks
// the caller on the server and runs in one transaction: the school leaves its group, then (for the delete with its
// data) every record of the ten school collections and the school link of its users go, then the record itself.
class SEFTA_APP_EXPORT AdminSchoolService
{
public:
    // The ten collections whose records carry the school's id in `schoolId` and go with it, in the order of the delete.
    static const QStringList &cascadeCollections();

    // The record the dialog writes: the five fields trimmed and updatedAt (and createdAt for a new school).
    static QJsonObject contactRecord(const SchoolContactFields &fields, bool isNew, const QString &now);
    // The record the add and edit page writes: its eleven fields (name, location, note and manager name trimmed,
    // the manager e-mail trimmed and lower-cased, logoUrl always empty), and managerId "" and createdAt for a new one.
    static QJsonObject formRecord(const SchoolFormFields &fields, bool isNew, const QString &now);

    // Adds (empty id: the store chooses the id, answered) or saves the fields of the dialog's record that differ
    // from `read`, the record the dialog opened with; other fields stay. A field someone changed since `read` refuses
    // the save with "تغيّرت بيانات المدرسة منذ فتحها، أعد التحميل" (seftaStaleWrite), nothing stored; nothing
    // changed, nothing sent. An empty name is refused with "اكتب اسم المدرسة أولاً".
    static QCoro::Task<QString> saveContact(QString schoolId, SchoolContactFields fields, QJsonObject read);
    // The same for the add and edit page (the saving account, teacherId and teacherName, goes along with a change).
    static QCoro::Task<QString> saveForm(QString schoolId, SchoolFormFields fields, QJsonObject read);

    // Deletes the school with all its data, or (withData false) the school record alone; either way the school leaves
    // its group first. Refusals carry the server's Arabic message; nothing is deleted then.
    static QCoro::Task<SchoolDeleteResult> deleteSchool(QString schoolId, bool withData);
};
