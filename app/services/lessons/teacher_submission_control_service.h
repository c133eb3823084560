#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// What a waiting entry's approval request carries (the texts are trimmed before they are sent).
struct SEFTA_APP_EXPORT ContentApprovalRequest
{
    QString entryType;
    std::optional<QDate> examDate;
    std::optional<int> fromPage;
    std::optional<int> toPage;
    QString gradeName;
    QString note;
    QString planId;
    QString reason;
    QString schoolId;
    QString schoolName;
    QString sectionId;
    QString sectionName;
    QString subject;
    QString teacherId;
    QString teacherName;
};

// The direct sending of teachers' preparations and quizzes, paused and opened per school, and the approval of the
// entries that wait while it is paused. The switch, the requests and the publishing live on the server; this is
// the one place of that logic in the program.
class SEFTA_APP_EXPORT TeacherSubmissionControlService
{
public:
    static inline const QString requestType = QStringLiteral("teacherSubmissionContentApprovalRequest");
    static inline const QString noSchoolMessage = QStringLiteral("لم تُحدد المدرسة");
    static inline const QString checkFailedMessage = QStringLiteral("تعذر التحقق من حالة الإرسال");

    // True while the school's direct sending is open.
    static QCoro::Task<bool> isGlobalEnabled(QString schoolId);
    // Opens or pauses direct sending by hand (a manual change ends any timed sending window).
    static QCoro::Task<> setGlobalEnabled(bool enabled, QString schoolId);

    // The school's record (a list of at most one row), live.
    static LiveStream<QList<QJsonObject>> schoolStream(QString schoolId);
    // Open unless the record's teacherLessonSubmissionEnabled is exactly false.
    static bool submissionEnabledFromSchool(const QJsonObject &school);
    static LiveStream<int> unreadCountStream(QString schoolId);
    static LiveStream<QList<QJsonObject>> requestsStream(QString schoolId);

    // Files the request of a stored waiting entry and tells the school's managers by push.
    static QCoro::Task<> submitContentApprovalRequest(ContentApprovalRequest request);
    // Decide a request; the teacher is told, and after an approval the section's students. Answer the reviewed
    // request.
    static QCoro::Task<QJsonObject> approveRequest(QString requestId, QString schoolId, QString teacherId);
    static QCoro::Task<QJsonObject> rejectRequest(QString requestId, QString schoolId, QString teacherId);
    static QCoro::Task<> markSchoolRequestsRead(QString schoolId);

    // The push texts of a decision for the teacher (title, message).
    static QPair<QString, QString> decisionTexts(const QJsonObject &request, bool approved);
    // The push title of an approval request.
    static QString requestTitle(const QString &entryType);

private:
    static QCoro::Task<QJsonObject> review(QString requestId, QString action, QString schoolId, QString teacherId);
};
