#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

#include <qcorotask.h>

// A school's runtime settings (school_runtime_settings/<schoolId>): whether teachers may send lesson content
// directly, the daily pause, the plan-upload deadline, the absence push, the page exemptions, the Instagram
// invitation and the result-card template. The document is written only through the server's procedure, which
// decides who may change which setting; whether sending is open now is the server's answer too (its clock and
// its zone). A teacher's own messaging switch (teacher_chat_settings/<schoolId>_<uid>) lives beside it.
class SEFTA_APP_EXPORT SchoolRuntimeService
{
public:
    static inline const QString collection = QStringLiteral("school_runtime_settings");
    static inline const QString chatCollection = QStringLiteral("teacher_chat_settings");
    static inline const QString plansClosedMessage = QStringLiteral("إرسال الخطط مغلق حسب موعد اللجنة الامتحانية.");

    // The settings' data as the document layer reads it (meta keys included); an empty map when the school never
    // saved any (or the document is soft-deleted). Store errors reach the caller.
    static QCoro::Task<QJsonObject> read(QString schoolId);
    // Stores the whole map through sefta_runtime_settings_write_app_v1 (the writer reads, changes its own keys and
    // sends everything back). The server's refusal reaches the caller.
    static QCoro::Task<> save(QString schoolId, QJsonObject data);
    // Stores only the keys a writer changed on a copy it read earlier, through sefta_runtime_settings_save_changes_v1:
    // changed holds the new values, read the stored values the writer read for those keys (absent: the stored map
    // did not hold it). When another writer changed one of them meanwhile the server refuses with 40001 and this
    // raises the state error staleMessage; nothing is stored then. Answers the stored map.
    static QCoro::Task<QJsonObject> saveChanges(QString schoolId, QJsonObject changed, QJsonObject read);
    static inline const QString staleMessage = QStringLiteral("تغيّرت الإعدادات منذ فتحها، أعد التحميل");
    // Returns only when the server says plan files may be uploaded now; every other answer raises the state error
    // plansClosedMessage. Procedure errors reach the caller.
    static QCoro::Task<> ensureSendingOpen(QString schoolId);
    // The signed-in teacher's messaging switch for one school, through sefta_teacher_chat_toggle_v1.
    static QCoro::Task<> setTeacherChat(QString schoolId, bool enabled);

    // Opens (enabled) or closes teachers' direct sending from the administration card: sets manualClosed to the
    // opposite of enabled and scheduleEnabled to false (so a daily pause ends either way), and sends only those two
    // keys (the server merges them into the stored map, so another person's settings stay as they are). A blank
    // school id raises the state error "لم تُحدد المدرسة".
    static QCoro::Task<> setDirectSending(QString schoolId, bool enabled);
    // Whether a school record says direct sending is open: anything but the boolean false in
    // teacherLessonSubmissionEnabled (the server keeps it in line with the settings).
    static bool sendingOpenOnSchool(const QJsonObject &school);

    // The server's answer to a plan-upload question turned into the rule above: nothing for the boolean true, the
    // state error for everything else.
    static void requirePlansOpen(const QJsonValue &reply);
    // The id of a teacher's switch document, and whether a read of it means "messaging on" (absent, or anything
    // but the boolean false).
    static QString teacherChatDocumentId(const QString &schoolId, const QString &teacherUid);
    static bool teacherChatEnabled(const std::optional<QJsonObject> &document);
};
