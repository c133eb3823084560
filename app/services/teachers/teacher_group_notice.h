#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <utility>

// A teacher's notice to every student of a grade of one of the teacher's schools, or to one section of it. The
// server chooses the recipients from the stored students when the notice is sent, writes one in-app notice per
// recipient account and answers the accounts to push to; the push follows the stored notices.
namespace TeacherGroupNotice {

inline const QString allGradeKey = QStringLiteral("__ALL_GRADE__");
inline const QString allGradeLabel = QStringLiteral("كل طلاب الصف");
// The grade's students without a section (no section name, or "غير محدد"); sent with targetType "gradeDirect".
inline const QString noSectionKey = QStringLiteral("__NO_SECTION__");
inline const QString noSectionLabel = QStringLiteral("طلاب الصف بدون شعبة");

// The teacher's schools: schoolIds, then schoolId, then each assignment's school (trimmed, each once).
SEFTA_APP_EXPORT QStringList allowedSchoolIds(const QJsonObject &profile);
SEFTA_APP_EXPORT QString teacherName(const QJsonObject &profile);

// One grade and section that the school's students are in.
struct SEFTA_APP_EXPORT Target
{
    QString gradeName, sectionId, sectionName;
    bool operator==(const Target &other) const = default;
};
// The grades that have students, in text order.
SEFTA_APP_EXPORT QStringList grades(const QList<Target> &targets);
// The destinations of a grade as (key, label): the whole grade first, then one per section key ("section:" + id +
// ":" + name) by label, then, when some of the grade's students have no section (no name, or "غير محدد"), those
// students on their own (noSectionKey).
SEFTA_APP_EXPORT QList<std::pair<QString, QString>> destinations(const QList<Target> &targets, const QString &gradeName);

// "teacherNotice_" and the current time in microseconds.
SEFTA_APP_EXPORT QString newEventId();

struct SEFTA_APP_EXPORT Sent
{
    int recipients = 0;
    QStringList externalIds;
    QString title, message, targetType, destinationName;
    bool repeated = false;
};

SEFTA_APP_EXPORT QCoro::Task<QList<Target>> loadTargets(QString schoolId);
SEFTA_APP_EXPORT QCoro::Task<Sent> send(QString eventId, QString schoolId, QString gradeName, QString destinationKey,
                                        QString title, QString message);
// The push of a stored send to the recipients' devices: true when the server accepted it (no account: nothing
// asked, true).
SEFTA_APP_EXPORT QCoro::Task<bool> push(Sent sent, QString eventId, QString schoolId, QString gradeName);

} // namespace TeacherGroupNotice
