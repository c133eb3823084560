#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which schools a monitor follows. A monitor made for a school owner follows the owner's schools (the owner's users
// record named by monitorInvestorId, else parentInvestorId); one made by the system administrator has its own
// schoolIds. The owner's schools reach the client through the server's scope sync (MonitorScopeService), never by
// reading the owner's record.
class SEFTA_APP_EXPORT MonitorSchoolScope
{
public:
    static inline const QString defaultName = QStringLiteral("المتابعة");
    static inline const QString defaultOwnerName = QStringLiteral("المستثمر");
    static inline const QString unnamedSchool = QStringLiteral("مدرسة");

    explicit MonitorSchoolScope(QJsonObject profile) : m_profile(std::move(profile)) {}

    // monitorInvestorId as text, trimmed; when empty, parentInvestorId trimmed; may be empty.
    QString investorKey() const;
    // The profile's schoolIds when it is a list: each element as text, trimmed, empty ones dropped, order and repeats
    // kept; otherwise none.
    QStringList schoolIds() const;
    // fullName, else name, else "المتابعة"; the owner's name monitorInvestorName, else "المستثمر".
    QString displayName() const;
    QString ownerName() const;
    // "متابعة: " + owner name + " • قراءة ومتابعة فقط".
    QString headerSubtitle() const;

    // The ids the home works on: the owner's when known and not empty, in every other case the profile's.
    QStringList scopeIds(const std::optional<QStringList> &ownerSchoolIds) const;

    // The school records (row maps with _documentId) whose id is among the ids, sorted by name as text (missing =
    // empty, plain code-unit order). A scope id without a record is not visible.
    static QList<QJsonObject> visibleSchools(const QList<QJsonObject> &schools, const QStringList &scopeIds);
    static QString schoolName(const QJsonObject &school);

private:
    QJsonObject m_profile;
};
