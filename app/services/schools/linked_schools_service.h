#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

// One school's group as the linked schools page shows it.
struct SEFTA_APP_EXPORT LinkedSchoolGroup
{
    QString rootId;
    QString rootName;
    QStringList schoolIds;  // the root first when the group is read from it, each id once
};

// Groups of linked schools ("المدارس المرتبطة"). A group has one root school and at least one further member;
// linking merges no data and changes no school id: only the features that work across a group (a committee's school
// scope, a manager adding teachers of linked schools) use it as their scope. The group is kept in five fields of the
// members' school records (see backend/sql/definitions/85_schools): reads happen here, writes only through the
// system administrator's procedures, which check the caller and write a group in one transaction.
//
// A school whose recorded root no longer exists is in no group: its old group counts as dissolved.
class SEFTA_APP_EXPORT LinkedSchoolsService
{
public:
    // The school record of an id, or none when there is no such live record.
    using Lookup = std::function<std::optional<QJsonObject>(const QString &id)>;

    // The texts of a list value: each element as text, trimmed; blanks and repeats dropped; order kept. Anything
    // that is not a list gives none.
    static QStringList stringList(const QJsonValue &value);
    // The school's display name (SchoolRecord::label with "مدرسة بدون اسم").
    static QString schoolNameFromData(const QJsonObject &school);
    // The trimmed root id the record names ("" for none).
    static QString rootIdOf(const QJsonObject &school);

    // The rules over records already read (the asynchronous operations below read what they need and apply these).
    // The school's group with the school in it: its own list and itself, or, when its root exists and lists members,
    // the root's list, the school and the root. When the root cannot be read (gone, or hidden from the caller by the
    // server's rules), the school's own list without that root.
    static QStringList linkedSchoolIdsIn(const QString &schoolId, const Lookup &lookup);
    // The union of the groups of the given schools, in first-seen order, each id once; blanks skipped.
    static QStringList expandSchoolIdsIn(const QStringList &schoolIds, const Lookup &lookup);
    // The group as the page shows it: resolved to its root; a school in no group (or whose root is missing) is its
    // own root with itself alone.
    static LinkedSchoolGroup groupDetailsIn(const QString &schoolId, const Lookup &lookup);
    // Whether a school belongs to a group other than the one of rootId: it names a root that differs and exists.
    static bool belongsToAnotherGroup(const QJsonObject &school, const QString &rootId, const Lookup &lookup);

    // The same, reading the school records (one or two reads per school). Backend errors reach the caller.
    static QCoro::Task<QStringList> linkedSchoolIdsFor(QString schoolId);
    static QCoro::Task<QStringList> expandSchoolIds(QStringList schoolIds);
    static QCoro::Task<LinkedSchoolGroup> groupDetailsFor(QString schoolId);

    // Saves the group of a school read earlier (`read`: its root and members as the page read them) with the chosen
    // members: the schools added and removed, applied by the server to the members as stored, so a school another
    // administrator added or removed meanwhile keeps that change; a group left with the root alone is dissolved. A
    // school whose group is no longer the one read is refused with "تغيّرت مجموعة المدارس منذ فتحها، أعد التحميل"
    // (seftaStaleWrite); other refusals carry the server's Arabic message ("المدرسة "…" مرتبطة بمجموعة أخرى. فك الربط
    // عنها أولاً.", a school deleted since); a refusal writes nothing, and a retry of a save that went through writes
    // nothing again. Answers the saved group.
    static QCoro::Task<LinkedSchoolGroup> saveGroup(QString schoolId, LinkedSchoolGroup read, QStringList chosenIds);
    // Takes a school out of its group; the rest stays linked, or is dissolved when only the root would be left.
    static QCoro::Task<> detachSchool(QString schoolId);
};
