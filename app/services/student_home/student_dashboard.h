#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the student's home screen shows at a glance, and the texts it derives from the signed-in profile.
namespace StudentDashboard {

// The student's figures: school days present and absent in the manager's daily register, unread notices and their
// sections ("marks", "plans", "media", "bus", "other"), and whether the school runs school transport.
struct SEFTA_APP_EXPORT Summary
{
    int presentDays = 0;
    int absentDays = 0;
    int unreadCount = 0;
    QSet<QString> unreadSections;
    bool transportEnabled = false;
    bool operator==(const Summary &) const = default;
};

// Where the figures come from: by default the server counts the signed-in student's own records
// (`sefta_student_home_figures_v1`: {presentDays, absentDays, unreadCount, unreadTypes}) and the one school document
// is read; nothing of the student's history travels.
struct SEFTA_APP_EXPORT Sources
{
    std::function<QCoro::Task<QJsonValue>(QString studentId)> counts;
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString schoolId)> school;
    static Sources documents();
};

inline const QString figuresProcedure = QStringLiteral("sefta_student_home_figures_v1");
inline const QString eventsProcedure = QStringLiteral("sefta_student_latest_events_v1");

// The profile's studentId (not linkedStudentId or id), trimmed.
SEFTA_APP_EXPORT QString studentDocId(const QJsonObject &profile);
// "marks" for marks, quizMark and paperMark; "plans" for lessonPlan, examNotice and quizNotice; "media" for lessonMedia;
// "bus" for transport; "other" otherwise (exact, case-sensitive).
SEFTA_APP_EXPORT QString sectionOf(const QString &type);
// The figures from the server's counts: whole non-negative numbers (anything else counts 0) and the unread notices'
// types sorted into their sections; the school's transportEnabled when it is the boolean true.
SEFTA_APP_EXPORT Summary summaryOf(const QJsonValue &counts, const std::optional<QJsonObject> &school);
// The latest events' answer ([{document_id, data}]) as notices: the data with _documentId and _collectionPath set;
// rows that are not maps, or without an id, are dropped.
SEFTA_APP_EXPORT QList<QJsonObject> eventsOf(const QJsonValue &answer);
// Reads the two sources at once; an empty student id gives the empty summary without reading. A failed read raises.
SEFTA_APP_EXPORT QCoro::Task<Summary> load(QJsonObject profile, Sources sources);

// The share of present days (0 when none is counted) and its percentage, rounded half away from zero.
SEFTA_APP_EXPORT double presentRatio(const Summary &summary);
SEFTA_APP_EXPORT int presentPercent(const Summary &summary);
// "99+" above 99, else the number.
SEFTA_APP_EXPORT QString badgeText(int count);
// By the local hour: before 12 "صباح الخير", 12 to 16 "نهارك سعيد", from 17 "مساء الخير".
SEFTA_APP_EXPORT QString greeting(int hour);

// The profile's texts: a key counts as missing when absent or null; an empty text is kept.
SEFTA_APP_EXPORT QString studentName(const QJsonObject &profile);   // fullName, else name, else "طالب"
SEFTA_APP_EXPORT QString gradeName(const QJsonObject &profile);     // gradeName, else "صف غير محدد"
SEFTA_APP_EXPORT QString schoolName(const QJsonObject &profile);    // schoolName, else "مدرسة غير محددة"
SEFTA_APP_EXPORT QString classText(const QJsonObject &profile);     // grade, or "grade - section"
SEFTA_APP_EXPORT QString avatarId(const QJsonObject &profile);      // studentId, else linkedStudentId, else id
SEFTA_APP_EXPORT QString schoolId(const QJsonObject &profile);      // schoolId, not trimmed

} // namespace StudentDashboard
