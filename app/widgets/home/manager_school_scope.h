#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Which schools a school manager runs, worked out from the signed-in profile and the school records the manager can
// see. The server decides what the manager may read; this decides what the manager's home shows and hands on.
class SEFTA_APP_EXPORT ManagerSchoolScope
{
public:
    static inline const QString defaultName = QStringLiteral("مدير");
    static inline const QString unnamedSchoolInChooser = QStringLiteral("مدرسة بدون اسم");
    static inline const QString unnamedSchoolForPages = QStringLiteral("مدرسة");

    ManagerSchoolScope(QJsonObject profile, const QString &signedInEmail);

    // The profile's schoolId (trimmed) when not empty, then each entry of schoolIds as text (trimmed, empty ones
    // skipped); each id once, in first-seen order.
    QStringList managerSchoolIds() const { return m_ids; }
    // fullName, else name, else "مدير".
    QString managerName() const;
    // The signed-in account's e-mail when not blank, else the profile's; trimmed and lower-cased.
    QString managerEmail() const { return m_email; }

    // The school records (row maps with _documentId) in the manager's scope, in the order given: with ids, those whose
    // id is one of them (no e-mail fallback when ids exist but none matches); without ids, those whose managerEmail,
    // trimmed and lower-cased, is the manager's e-mail.
    QList<QJsonObject> filterSchools(const QList<QJsonObject> &schools) const;
    // filterSchools, sorted by name as text (missing = empty), by plain code-unit order; what the home shows.
    QList<QJsonObject> visibleSchools(const QList<QJsonObject> &schools) const;

    static QString schoolId(const QJsonObject &school);
    // The name a page receives ("مدرسة" when missing or empty) and the one the chooser lists ("مدرسة بدون اسم").
    static QString schoolNameForPages(const QJsonObject &school);
    static QString schoolNameInChooser(const QJsonObject &school);
    static QStringList idsOf(const QList<QJsonObject> &schools);
    // Sorted by name as text, ascending, by plain code-unit comparison (stable for equal names).
    static QList<QJsonObject> sortedByName(QList<QJsonObject> schools);

    // "مدرسة واحدة مرتبطة" for one school, else "<n> مدارس مرتبطة".
    static QString countText(int count);
    // The header's subtitle: the e-mail (left out when blank) and the count text, joined by " • ".
    static QString headerSubtitle(const QString &email, int count);

private:
    QJsonObject m_profile;
    QStringList m_ids;
    QString m_email;
};
