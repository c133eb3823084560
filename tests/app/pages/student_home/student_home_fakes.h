/*
 * Feeds the student home from plain members that a test fills in, and counts how often the home
 * asks. The figures are worked out from the lists anew on each request, so a test can change a
 * list and refresh, while the latest events move only when the test adds to the stream. The two
 * are separate: filling the notices list changes the counts but sends nothing to the stream. The
 * callbacks hold a pointer to this object, so it must stay in place and outlive the page using
 * them.
 */
#pragma once

// Sources of the student home held in memory: figures read from lists, the notices as a stream the test feeds.

#include "pages/student_home/student_home_page.h"
#include "core/coro_copy.h"

#include "core/sefta_error.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

struct StudentHomeFakes
{
    QList<QJsonObject> records;
    QList<QJsonObject> notices;
    std::optional<QJsonObject> school;
    // Fails the whole count request, attendance included, and not just the notices.
    bool failNotices = false;
    int figureLoads = 0;
    int activityCalls = 0;
    std::shared_ptr<LiveStreamCore<QList<QJsonObject>>> stream = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
    // This is 07:30 UTC held as local time, so ages measured against the UTC stamps in week() are
    // the same in any time zone.
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(7, 30), Qt::UTC).toLocalTime();

    StudentHomePage::Sources sources()
    {
        StudentHomePage::Sources s;
        // What the server's count answers for these records and notices.
        s.figures.counts = [this](QString) -> QCoro::Task<QJsonValue> {
            // Counted before the failure check, so a failed request is counted too.
            ++figureLoads;
            if (failNotices)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            int present = 0, absent = 0, unread = 0;
            for (const QJsonObject &r : std::as_const(records)) {
                // Only the manager's general daily records count. A status other than the two
                // below adds to neither number.
                if (r.value("attendanceType").toString() != "dailyGeneral" || r.value("source").toString() != "manager")
                    continue;
                present += r.value("status").toString() == QStringLiteral("حاضر");
                absent += r.value("status").toString() == QStringLiteral("غائب");
            }
            QJsonArray types;
            // A notice is read only when isRead is the boolean true. A missing field or the text
            // "true" leaves it unread.
            for (const QJsonObject &n : std::as_const(notices))
                if (!(n.value("isRead").isBool() && n.value("isRead").toBool())) {
                    ++unread;
                    types.append(n.value("type").toString().trimmed());
                }
            co_return QJsonObject{{"presentDays", present}, {"absentDays", absent}, {"unreadCount", unread}, {"unreadTypes", types}};
        };
        s.figures.school = [this](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return seftaCopy(school); };
        s.notices = [this](QString) { return LiveStream<QList<QJsonObject>>(stream); };
        s.recordActivity = [this](QJsonObject) -> QCoro::Task<> {
            ++activityCalls;
            co_return;
        };
        s.now = [this] { return now; };
        return s;
    }

    static QJsonObject profile()
    {
        return {{"role", "student"}, {"uid", "u-1"}, {"studentId", "st-1"}, {"fullName", "سارة أحمد"}, {"schoolId", "sc-1"},
                {"schoolName", "مدرسة النور الأهلية"}, {"gradeName", "الأول المتوسط"}, {"sectionName", "أ"}};
    }

    // A week of a student's notices of several kinds.
    static QList<QJsonObject> week()
    {
        // The behaviour notice is the newest of the five, yet the home's test expects only the
        // other four among the latest events. Changing a title, type or time here changes what
        // that test must expect.
        return {
            {{"type", "quizMark"}, {"title", "درجة كوز الرياضيات"}, {"message", "حصلت على 9 من 10 في كوز الرياضيات"},
             {"sentByName", "أ. خالد"}, {"subjectName", "الرياضيات"}, {"createdAt", "2026-12-16T05:00:00Z"}, {"isRead", false}},
            {{"type", "lessonPlan"}, {"title", "تحضير درس العلوم"}, {"message", "الدرس القادم: الخلية ومكوناتها"},
             {"sentByName", "أ. منى"}, {"createdAt", "2026-12-15T09:00:00Z"}, {"isRead", true}},
            {{"type", "behavior"}, {"title", "ملاحظة سلوك"}, {"createdAt", "2026-12-16T06:00:00Z"}},
            {{"type", "managerNotice"}, {"title", "عطلة رسمية"}, {"message", "تعطل الدوام يوم الخميس"}, {"createdAt", "2026-12-12T09:00:00Z"}},
            {{"type", "paperMark"}, {"title", "درجة ورقة عمل"}, {"subjectName", "العلوم"}, {"createdAt", "2026-12-01T09:00:00Z"}},
        };
    }
};
