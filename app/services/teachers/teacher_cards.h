#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One teacher as the school's teachers page shows it: the several users records of one person folded into one card.
struct SEFTA_APP_EXPORT TeacherCard
{
    QString documentId;   // the first-delivered record of the person
    QJsonObject data;     // that record's data
    QString name;
    QString email;
    QString username;
    bool active = true;
    QStringList schoolNames;  // sorted
    QStringList subjects;     // sorted

    // The login name shown to the manager: the username trimmed, else the e-mail trimmed.
    QString loginName() const;
    // The card's assignments at one school, in stored order.
    QList<QJsonObject> schoolEntries(const QString &schoolId) const;
};

// The pure rules of the teachers page: reading the teacher fields, folding records into cards, the history list.
class SEFTA_APP_EXPORT TeacherCards
{
public:
    static inline const QString noName = QStringLiteral("مدرس بدون اسم");

    // The map entries of a list value, each copied; anything else gives none.
    static QList<QJsonObject> readAssignments(const QJsonValue &value);
    // The items of a list value as text, those blank after trimming dropped (the kept ones untrimmed).
    static QStringList readStringList(const QJsonValue &value);
    // "email:" + the trimmed lower-case e-mail, else "uid:" + the trimmed uid, else "doc:" + the document id.
    static QString uniqueTeacherKey(const QJsonObject &data, const QString &documentId);
    // The cards of a school: live teacher records (role teacher, not deleted, isActive not false) whose schoolIds hold
    // the school and whose archivedSchoolIds do not, folded by person in delivery order, sorted by name then e-mail.
    static QList<TeacherCard> build(const QList<QJsonObject> &documents, const QString &schoolId, const QString &schoolName);
    // The cards whose lower-case name contains the trimmed lower-case search text (all for a blank one).
    static QList<TeacherCard> search(const QList<TeacherCard> &cards, const QString &text);
    // The ids of the live active teacher records and their trimmed uids: who an archive record may be restored to.
    static QStringList liveIdentities(const QList<QJsonObject> &documents);

    // "gradeName / sectionName / subject": how a transfer lists an entry.
    static QString entryLabel(const QJsonObject &entry);
};

// One record of the school's history list.
struct SEFTA_APP_EXPORT TeacherHistoryItem
{
    QString id;
    bool archive = false;
    QString title;
    QString subtitle;
    bool struck = false;     // a transfer's subject, struck through
    bool restorable = false;
    QJsonObject data;

    // The records newest first (by createdAt; none counts as the oldest), with the texts the list shows and whether
    // the restore button shows (an archive record still archived, its account not deleted, one of its identities live).
    static QList<TeacherHistoryItem> build(const QList<QJsonObject> &records, const QStringList &liveIdentities);
};
