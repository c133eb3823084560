#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The school scope of a committee as stored: the chosen schools expanded over their school groups (ids, no repeats)
// and the distinct non-empty names of those schools in the same order.
struct SEFTA_APP_EXPORT CommitteeSchoolScope
{
    QStringList schoolIds;
    QStringList schoolNames;
};

// One school a committee works on: its id and the name shown for it.
struct SEFTA_APP_EXPORT CommitteeSchoolOption
{
    QString id;
    QString name;
};

// A committee made by the system administrator: its account id and the scope the server stored.
struct SEFTA_APP_EXPORT CommitteeCreated
{
    QString uid;
    CommitteeSchoolScope scope;
};

// The exam committee's service. Committee accounts are users records with role "examCommittee"; the system
// administrator makes them and sets their schools through the server's procedures, which check the caller, expand
// the chosen schools over their groups and store the scope in one step (backend/sql/definitions/97_committee). The
// committee's on/off switch and its visibility to teachers are plain fields of its record that only the
// administrator may change (the server's guards on users records).
class SEFTA_APP_EXPORT ExamCommitteeService
{
public:
    static constexpr int kMinPasswordLength = 6;
    static inline const QString committeeRole = QStringLiteral("examCommittee");
    static inline const QString defaultName = QStringLiteral("اللجنة الامتحانية");

    // --- Pure rules -------------------------------------------------------------------------------------------------

    // The texts of a list value: each element's text (null gives "null"), trimmed; blanks and repeats dropped; order
    // of first occurrence kept. Anything that is not a list gives none.
    static QStringList stringList(const QJsonValue &value);
    // The profile's schoolIds (clean list), then its trimmed schoolId when not empty and not already there.
    static QStringList schoolIdsFromProfile(const QJsonObject &profile);
    // fullName, else name (as text), else "اللجنة الامتحانية".
    static QString committeeName(const QJsonObject &account);
    // Only the value false switches a committee off, or hides it from teachers.
    static bool isActive(const QJsonObject &account);
    static bool isShownToTeachers(const QJsonObject &account);
    // The committee accounts in the page's order: by fullName, else name, else "" (code-unit order, stable).
    static QList<QJsonObject> sortedAccounts(QList<QJsonObject> accounts);
    // The sign-in e-mail of a committee's username (trimmed, lower-cased): a plain e-mail address as it is; a name of
    // a-z, 0-9, ".", "_" and "-" with the internal domain; anything else (Arabic letters, spaces, other signs)
    // "exam.<microseconds>@<internal domain>". The committee always signs in with its username.
    static QString committeeAuthEmail(const QString &username);
    static bool isPlainEmail(const QString &text);

    // --- Backend ----------------------------------------------------------------------------------------------------

    // The signed-in user's id ("" when signed out).
    static QString currentUid();
    // The committee's schools with their names: the profile's schoolName for its schoolId, then its schoolNames
    // paired with its schoolIds by position, then each school still without a name read from its record (name, else
    // schoolName, else the id), one after another; sorted by name in code-unit order.
    static QCoro::Task<QList<CommitteeSchoolOption>> schoolOptionsForProfile(QJsonObject profile);
    // Every live school record, sorted by trimmed name, else schoolName, else "". The collection is read three times,
    // 120 ms apart, and the records of all reads kept (a record seen again replaces its earlier copy).
    static QCoro::Task<QList<QJsonObject>> loadAllSchools();
    // Makes the sign-in account and its committee record. Checks first (state errors, nothing made): the name, the
    // username, a password of at least 6 characters (all trimmed), and that no users record has the lower-cased
    // username. The server stores the scope of the chosen ids expanded over their groups.
    static QCoro::Task<CommitteeCreated> createCommitteeAccountForSchools(QString name, QString password, QStringList schoolIds,
                                                                         QString username);
    // Stores the committee's schools: the chosen ids (none keeps the account without a school) expanded over their
    // groups by the server. Answers the stored scope.
    static QCoro::Task<CommitteeSchoolScope> updateCommitteeSchoolScope(QString accountId, QStringList schoolIds);
    static QCoro::Task<> setTeacherPortalEnabled(QString accountId, bool enabled);
    static QCoro::Task<> setCommitteeActive(QString accountId, bool active);

    // The committees a teacher can reach, per school of the teacher: [{schoolId, schoolName, committeeNames,
    // committees: [{uid, name}]}] sorted by school name; only active committees shown to teachers count. The server
    // answers for the signed-in teacher only: another uid is refused, a blank one gives none.
    static QCoro::Task<QList<QJsonObject>> committeeLinksForTeacher(QString teacherUid);
    // Whether a committee is open to this teacher (one of the links above exists); a blank uid gives false. Each
    // listener that joins gets the answer of a fresh request (a change of the committees shows on the next listen).
    static LiveStream<bool> teacherCommitteeEnabled(QString teacherUid);

    // The live committee accounts (users with role "examCommittee"), for the system administrator.
    static LiveStream<QList<QJsonObject>> committeeAccounts();
    // The live number of monthly plan edit requests addressed to this committee that wait for an answer (status
    // "pending"); a blank uid gives 0 at once.
    static LiveStream<int> committeePendingUnlockCount(QString committeeUid);
    // Counts the pending requests among edit request records (pure part of the stream above).
    static int pendingUnlockCount(const QList<QJsonObject> &requests);

    // --- Teaching plans (implemented in services/plans/exam_committee_plans.cpp) -------------------------------

    // Dates read back from documents: an ISO-8601 date or date-time text (local time without a zone); none else.
    static std::optional<QDateTime> dateOf(const QJsonValue &value);
    // School, subject, grade and section, each by id else by name, joined by "|"; "" when all seven are empty.
    static QString assignmentKey(const QJsonObject &item);
    // School name, subject ("مادة" when missing), grade name and "شعبة " + section name, joined by " • ".
    static QString assignmentLabel(const QJsonObject &item);
    // A teacher's assignments (maps of its assignments list) in the given schools (none: all), one per key,
    // sorted by label.
    static QList<QJsonObject> assignmentsForTeacher(const QJsonObject &teacher, const QStringList &allowedSchoolIds = {});
    // Name comparison form: trimmed, lower case, alif/waw/ya hamza forms unified, white space runs one blank.
    static QString planNorm(const QJsonValue &value);
    static int planFromPage(const QJsonObject &plan);
    static int planToPage(const QJsonObject &plan);
    static QString planAssignmentKey(const QJsonObject &plan);
    static bool assignmentMatchesPlan(const QJsonObject &assignment, const QJsonObject &plan);
    // Monday 1 … Sunday 7 for an Arabic day name; 99 for anything else.
    static int weekdayForDayName(const QString &dayName);
    static bool scheduleMatchesAssignment(const QJsonObject &row, const QJsonObject &assignment);
    static QList<QJsonObject> sortedScheduleRows(QList<QJsonObject> rows);
    // The lessons of the kept rows on the calendar days from start to end (both included; by calendar day).
    static int lessonCountInPeriod(const QList<QJsonObject> &rows, const QJsonObject &assignment, const QDateTime &start,
                                   const QDateTime &end);
    static QList<QJsonObject> compensationOptionsOf(const QList<QJsonObject> &sortedRows);
    // The newest preparation among a teacher's lesson entries that fits the plan's subject and class.
    static std::optional<QJsonObject> latestPreparationAmong(const QList<QJsonObject> &entries, const QJsonObject &plan);
    static QString analysisLabel(std::optional<int> reachedPage, const QString &resolutionType, int targetPage, int fromPage = 1);
    // dd/MM/yyyy of the local day of a date-time.
    static QString shortDate(const QDateTime &date);
    static QString monthlyRequestText(const QDateTime &start, const QDateTime &end, const QString &schoolName, const QString &note);
    static QString submissionText(const QJsonObject &teacher, const QJsonObject &assignment, int fromPage, int toPage);
    static QString teacherDisplayName(const QJsonObject &teacher);

    static QCoro::Task<QList<QJsonObject>> teachersForSchoolIds(QStringList schoolIds);
    static QCoro::Task<QString> sendMonthlyPlanRequest(QJsonObject committee, QDateTime start, QDateTime end, QString note,
                                                       QString schoolId, QString schoolName, QList<QJsonObject> teachers);
    static QCoro::Task<> updateMonthlyPlanRequest(QString requestId, QDateTime start, QDateTime end, QString note);
    static QCoro::Task<> deleteMonthlyPlanRequest(QString requestId);
    static QCoro::Task<> submitMonthlyPlan(QJsonObject assignment, QString details, int fromPage, QString requestId,
                                           QJsonObject teacher, int toPage);
    static QCoro::Task<> submitAnnualPlan(QString academicYear, QJsonObject assignment, QString details, int fromPage,
                                          QJsonObject teacher, int toPage);
    static QCoro::Task<QList<QJsonObject>> editRequestsForPlan(QString planId);
    static QCoro::Task<QString> requestMonthlyPlanEdit(QJsonObject plan, QString reason);
    static QCoro::Task<> reviewMonthlyPlanEditRequest(bool approved, QString editRequestId, QString note);
    static QCoro::Task<> resolveMonthlyPlan(QString planId, QString resolutionType, QJsonArray compensationLessons = {},
                                            QString reason = {});
    static QCoro::Task<> markMonthlyRequestRead(QString requestId);
    static QCoro::Task<QList<QJsonObject>> scheduleRowsForTeacher(QString teacherUid);
    static QCoro::Task<int> scheduledLessonCount(QJsonObject assignment, QDateTime end, QDateTime start, QString teacherUid);
    static QCoro::Task<QList<QJsonObject>> compensationScheduleOptions(QString teacherUid);
    static QCoro::Task<std::optional<QJsonObject>> latestPreparationForPlan(QJsonObject plan);
    // Live lists: the committee's own monthly requests; a teacher's committee messages; its unread count.
    static LiveStream<QList<QJsonObject>> committeeMonthlyRequests(QString committeeUid);
    static LiveStream<QList<QJsonObject>> teacherMessages(QString uid);
    static LiveStream<int> teacherUnreadCount(QString uid);
    static LiveStream<QList<QJsonObject>> committeeEditRequests(QString committeeUid);

    // --- The committee's correspondence with teachers (one conversation per teacher, committee and school) ---
    // "committee_chat_" + teacher + "_" + committee + "_" + school, each with every character outside A-Z, a-z, 0-9,
    // "_" and "-" made "_".
    static QString committeeChatThreadId(const QString &teacherUid, const QString &committeeUid, const QString &schoolId);
    // Whether a committee message that is no conversation message belongs in the conversation's time line as a notice.
    static bool belongsSystemMessage(const QJsonObject &message, const QString &teacherUid, const QString &committeeUid,
                                     const QString &schoolId);
    // The conversation messages and the notices of the teacher's messages, oldest first (no createdAt: 1970);
    // each item carries "_chatItem" true for a conversation message and false for a notice.
    static QList<QJsonObject> committeeChatTimeline(const QList<QJsonObject> &chat, const QList<QJsonObject> &teacherMessages,
                                                   const QString &teacherUid, const QString &committeeUid, const QString &schoolId);
    static LiveStream<QList<QJsonObject>> committeeChatMessages(QString threadId);
    // Stores the trimmed text through the server (which names the sender, the recipient and both sides from the
    // records) and pushes it unless the recipient has this conversation open. Blank text: nothing. Signed out: the
    // state error "تعذر تحديد الحساب الحالي". The names are the page's, used for the push's words only.
    static QCoro::Task<> sendCommitteeChatMessage(QString committeeName, QString committeeUid, QString schoolId, QString schoolName,
                                                  QString senderName, QString senderRole, QString teacherName, QString teacherUid,
                                                  QString text);
    // True only when the server says so; any failure is false.
    static QCoro::Task<bool> recipientViewingThread(QString recipientUid, QString threadId);
    static QCoro::Task<> markCommitteeChatThreadRead(QString threadId);
    static QCoro::Task<> markTeacherCommitteeSystemMessagesRead(QString committeeUid, QString schoolId, QString teacherUid);
    // Never fails.
    static QCoro::Task<> setCommitteeChatPresence(bool active, QString schoolId, QString threadId);
    // --- Question delivery (implemented in services/questions/exam_committee_questions.cpp) ---------------------
    // A request asks chosen teachers of a school for their exam questions of an academic year; it holds one question
    // item per teacher, school and subject ({deliveryKey, teacherUid, teacherName, schoolId, schoolName, subjectId,
    // subjectName}) and the delivery keys of the subjects received. The server makes the items from the teachers'
    // stored assignments and writes the request and the teachers' messages (backend/sql/definitions/97_questions).

    static inline const QString questionRequestTitle = QStringLiteral("تسليم الأسئلة");
    // The teacher id, "|", the assignment's school id and "|", then its subject id, else its subject name (all trimmed).
    static QString questionSubjectKey(const QString &teacherId, const QJsonObject &assignment);
    // One item per delivery key over the teachers' assignments in the allowed schools (none: all); teachers without
    // an id are skipped; sorted by teacher name, school name and subject name (code-unit order).
    static QList<QJsonObject> questionItemsForTeachers(const QList<QJsonObject> &teachers, const QStringList &allowedSchoolIds);
    // The stored items of a request whose teacherUid and deliveryKey are both given, in stored order.
    static QList<QJsonObject> questionItemsFromRequest(const QJsonObject &request);
    // The push text of a request: the request sentence, then a blank and the trimmed note when there is one.
    static QString questionPushText(const QString &note);
    // Sends the request and tells each addressed teacher; answers the new request's id. An empty teacher list, or
    // teachers without a subject in the school, fail before anything is written.
    static QCoro::Task<QString> sendQuestionDeliveryRequest(QString academicYear, QJsonObject committee, QString note,
                                                            QString schoolId, QString schoolName, QList<QJsonObject> teachers);
    static QCoro::Task<> markQuestionSubjectDelivered(QString requestId, QString deliveryKey, bool delivered);
    static QCoro::Task<> deleteQuestionDeliveryRequest(QString requestId);
    // The committee's own requests, live; one request, live (empty list once it is gone).
    static LiveStream<QList<QJsonObject>> committeeQuestionRequests(QString committeeUid);
    static LiveStream<QList<QJsonObject>> questionRequest(QString requestId);
};
