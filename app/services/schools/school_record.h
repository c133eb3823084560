#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The `schools` record: one document per school of the group. Its document id is the key under which every other
// record refers to the school (`schoolId`, `schoolIds`, `linkedSchoolIds`); no reader parses it.
//
// What is here reads school documents the same way everywhere: the id, the label with its fallbacks, the creation
// time that orders the lists, the feature switches, the logo; and the one read of every school for the system
// administrator's lists. Writers of the record live with their pages and in the schools services.
namespace SchoolField {
inline constexpr QLatin1StringView collection{"schools"};
inline constexpr QLatin1StringView name{"name"};
inline constexpr QLatin1StringView schoolName{"schoolName"};
inline constexpr QLatin1StringView location{"location"};
inline constexpr QLatin1StringView note{"note"};
inline constexpr QLatin1StringView administrationPhone{"administrationPhone"};
inline constexpr QLatin1StringView accountsPhone{"accountsPhone"};
inline constexpr QLatin1StringView createdAt{"createdAt"};
inline constexpr QLatin1StringView updatedAt{"updatedAt"};
inline constexpr QLatin1StringView logoBase64{"logoBase64"};
inline constexpr QLatin1StringView logoPath{"logoPath"};
inline constexpr QLatin1StringView logoUrl{"logoUrl"};
inline constexpr QLatin1StringView teacherId{"teacherId"};
inline constexpr QLatin1StringView teacherName{"teacherName"};
inline constexpr QLatin1StringView managerId{"managerId"};
inline constexpr QLatin1StringView managerUid{"managerUid"};
inline constexpr QLatin1StringView managerName{"managerName"};
inline constexpr QLatin1StringView managerUsername{"managerUsername"};
inline constexpr QLatin1StringView managerEmail{"managerEmail"};
inline constexpr QLatin1StringView investorId{"investorId"};
inline constexpr QLatin1StringView investorName{"investorName"};
inline constexpr QLatin1StringView parentInvestorId{"parentInvestorId"};
inline constexpr QLatin1StringView linkedSchoolRootId{"linkedSchoolRootId"};
inline constexpr QLatin1StringView linkedSchoolRootName{"linkedSchoolRootName"};
inline constexpr QLatin1StringView linkedSchoolIds{"linkedSchoolIds"};
inline constexpr QLatin1StringView linkedSchoolNames{"linkedSchoolNames"};
inline constexpr QLatin1StringView linkedSchoolsUpdatedAt{"linkedSchoolsUpdatedAt"};
inline constexpr QLatin1StringView transportEnabled{"transportEnabled"};
inline constexpr QLatin1StringView teacherLessonSubmissionEnabled{"teacherLessonSubmissionEnabled"};
} // namespace SchoolField

class SEFTA_APP_EXPORT SchoolRecord
{
public:
    // "مدرسة بدون اسم": the label of a school without a name in the console's pages and the school groups.
    static QString defaultLabel();

    // The school's id: the document map's `_documentId` (the read-side key the document layer adds).
    static QString id(const QJsonObject &school);

    // The school's label: `name` when the key holds a value that is not null, otherwise `schoolName`, otherwise
    // nothing; as text, trimmed; an empty result gives the fallback. A present but empty `name` therefore gives the
    // fallback even when `schoolName` is filled (the older field is read only when `name` is absent).
    static QString label(const QJsonObject &school, const QString &fallback = defaultLabel());

    // The trimmed text of one field ("" when missing; numbers and booleans as their text).
    static QString text(const QJsonObject &school, QStringView field);
    static QString text(const QJsonObject &school, QLatin1StringView field);

    // The creation time: `createdAt` read as a date-time; a missing or unreadable value is 1970-01-01T00:00Z.
    static QDateTime createdAt(const QJsonObject &school);
    // Newest first by createdAt; schools of the same time (above all those without one) by label, character code
    // by character code. The order is stable for equal keys.
    static void sortNewestFirst(QList<QJsonObject> &schools);
    static bool newerFirst(const QJsonObject &a, const QJsonObject &b);
    // By label, character code by character code (stable).
    static void sortByLabel(QList<QJsonObject> &schools);

    // School transport is on only for the boolean true (the text "true" is off).
    static bool transportEnabled(const QJsonObject &school);
    // Teachers' direct sending of lesson preparations is paused only for the boolean false; missing means open.
    static bool lessonSubmissionPaused(const QJsonObject &school);

    // The logo's image bytes: `logoBase64` decoded strictly (standard alphabet with padding); empty for an empty
    // value or text that is not valid Base64.
    static QByteArray logoBytes(const QJsonObject &school);

    // The members of the school's group other than the school itself, as `linkedSchoolIds` lists them (texts
    // trimmed, blanks and repeats dropped).
    static QStringList otherLinkedSchoolIds(const QJsonObject &school);

    // Every live school document, newest first (the system administrator's lists). Backend errors reach the
    // caller. The rows a caller may read are decided by the server: other roles get their own schools only.
    static QCoro::Task<QList<QJsonObject>> allSchools();
};
