#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// One `users` record (a person's account in the system), or the profile map the sign-in builds from it (the same
// keys with `uid` and `email` added). Read once; each field is the stored value as text (a number gives its plain
// form, a missing key or null the empty text), the flags are true only for the JSON boolean true, and the lists
// keep the text of each element (a list stored as anything but an array reads as empty).
class SEFTA_APP_EXPORT UserRecord
{
public:
    UserRecord() = default;
    static UserRecord fromJson(const QJsonObject &document);

    // The document's id (`_documentId`), else the profile's `uid`.
    QString id() const { return m_id; }
    QString uid() const { return m_uid; }
    QString email() const { return m_email; }
    QString fullName() const { return m_fullName; }
    QString name() const { return m_name; }
    // `fullName` when it is not blank, else `name` when it is not blank, else the fallback.
    QString displayName(const QString &fallback = {}) const;
    QString role() const { return m_role; }  // trimmed
    QString username() const { return m_username; }
    QString studentId() const { return m_studentId; }  // trimmed
    QString schoolId() const { return m_schoolId; }
    QString schoolName() const { return m_schoolName; }
    QStringList schoolIds() const { return m_schoolIds; }
    QStringList schoolNames() const { return m_schoolNames; }
    QString gradeId() const { return m_gradeId; }
    QString gradeName() const { return m_gradeName; }
    QString sectionId() const { return m_sectionId; }
    QString sectionName() const { return m_sectionName; }

    bool isFounder() const { return m_isFounder; }
    bool isCommitteeAccount() const { return m_committeeAccount; }
    bool mustChangePassword() const { return m_mustChangePassword; }
    bool gradesLocked() const { return m_gradesLocked; }
    bool studentAccountLocked() const { return m_studentAccountLocked; }  // `ostrelStudentAccountLocked`

    // The document as read, for the calls that still take the whole map.
    const QJsonObject &toJson() const { return m_data; }

private:
    QJsonObject m_data;
    QString m_id, m_uid, m_email, m_fullName, m_name, m_role, m_username, m_studentId, m_schoolId, m_schoolName;
    QStringList m_schoolIds, m_schoolNames;
    QString m_gradeId, m_gradeName, m_sectionId, m_sectionName;
    bool m_isFounder = false, m_committeeAccount = false, m_mustChangePassword = false, m_gradesLocked = false,
         m_studentAccountLocked = false;
};
