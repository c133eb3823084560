#pragma once

#include "core/sefta_export.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/live_stream.h"
#include "shell/routes/committee_routes.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SeftaStateView;

// One row of the committee's or the teacher's list of conversations.
struct SEFTA_APP_EXPORT CommitteeChatRow
{
    QString schoolId;
    QString schoolName;
    QString teacherUid;
    QString teacherName;
    QString committeeUid;
    QString committeeName;
};

// The committee's conversations: every teacher of each of its schools, under the school's heading.
class SEFTA_APP_EXPORT CommitteeTeacherInboxPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("مراسلات المدرسين");
    static inline const QString emptyText = QStringLiteral("لا يوجد مدرسون ضمن نطاق اللجنة");

    explicit CommitteeTeacherInboxPage(QJsonObject profile, QWidget *parent = nullptr);

    // The rows of (school, teachers) pairs: a teacher without uid is left out, one of two schools is listed twice;
    // sorted by school name, then teacher name.
    static QList<CommitteeChatRow> rowsOf(const QList<CommitteeSchoolOption> &schools, const QList<QList<QJsonObject>> &teachers);
    const QList<CommitteeChatRow> &rows() const { return m_rows; }
    void open(const CommitteeChatRow &row);

private:
    QCoro::Task<> load();
    void showRows();

    QJsonObject m_profile;
    QString m_committeeName;
    QList<CommitteeChatRow> m_rows;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// The teacher's conversations: one per committee of each of the teacher's schools.
class SEFTA_APP_EXPORT TeacherCommitteeInboxPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("مراسلات اللجنة");
    static inline const QString emptyText = QStringLiteral("لا توجد لجنة امتحانية مرتبطة بمدارسك حالياً");

    explicit TeacherCommitteeInboxPage(QJsonObject profile, QWidget *parent = nullptr);

    // The links' committees in the order given; links whose committees are not a list give nothing.
    static QList<CommitteeChatRow> rowsOf(const QList<QJsonObject> &links);
    const QList<CommitteeChatRow> &rows() const { return m_rows; }

private:
    QCoro::Task<> load();

    QJsonObject m_profile;
    QString m_teacherName;
    QList<CommitteeChatRow> m_rows;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// One conversation of a committee with a teacher for a school: the messages and the committee's notices to the
// teacher in one time line, the input, read marks whenever the number of items changes, and the presence of the
// open conversation (at once, every 25 seconds and on every change of the program's state).
class SEFTA_APP_EXPORT ExamCommitteeChatThreadPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString startText = QStringLiteral("ابدأ المراسلة من هنا");
    static inline const QString sendFailedPrefix = QStringLiteral("تعذر إرسال الرسالة: ");
    static constexpr int kPresenceMs = 25000;

    explicit ExamCommitteeChatThreadPage(SeftaCommitteeRoutes::ChatThreadArgs args, QWidget *parent = nullptr);
    ~ExamCommitteeChatThreadPage() override;

    QString threadId() const;
    const QList<QJsonObject> &items() const { return m_items; }
    QPlainTextEdit *composer() const { return m_field; }
    QCoro::Task<> send();
    // "HH:mm" of the item's createdAt as read back; "" without a readable date.
    static QString timeText(const QJsonObject &item);

private:
    void rebuild();
    void markRead();
    void presence(bool active);
    void scrollToEnd(bool animated);

    SeftaCommitteeRoutes::ChatThreadArgs m_args;
    QList<QJsonObject> m_chat;
    QList<QJsonObject> m_notices;
    QList<QJsonObject> m_items;
    int m_lastCount = -1;
    bool m_sending = false;
    bool m_windowActive = true;
    QTimer m_presenceTimer;
    StreamSubscription m_chatSubscription;
    StreamSubscription m_noticeSubscription;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QToolButton *m_send = nullptr;
};
