/*
 * Declares the two screens of the teacher–student chat: a contacts screen for one selected school,
 * and the live thread between one teacher and one student. Both keep their data access in a
 * `SchoolChatSources` value, which the contacts screen can also be given from outside. Network
 * work is exposed as coroutine tasks, while the accessors read the state those tasks leave behind.
 * The thread has no stored id: it is worked out from the school, teacher and student it was opened
 * with.
 */
#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/notices/school_chat_service.h"
#include "shell/routes/notices_routes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// Only pointers to these widgets appear below, so forward declarations are enough here; a caller
// that uses what an accessor returns must include the widget's own header.
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SchoolChatInbox;
class SeftaStateView;

// The entry of the teacher–student chat: the chat partners of one school (a chooser when the account has several
// schools) and, for a teacher, the switch that turns their messaging on or off. A partner opens the conversation.
class SEFTA_APP_EXPORT SchoolChatPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString teacherTitle = QStringLiteral("مراسلات الطلاب");
    static inline const QString studentTitle = QStringLiteral("مراسلة المدرس");
    static inline const QString loadFailedPrefix = QStringLiteral("تعذر تحميل جهات المراسلة: ");
    static inline const QString turnOffText = QStringLiteral("إيقاف المراسلة");
    static inline const QString turnOnText = QStringLiteral("تشغيل المراسلة");
    static inline const QString savingText = QStringLiteral("جاري الحفظ…");
    static inline const QString turnedOnText = QStringLiteral("تم تفعيل المراسلة");
    static inline const QString turnedOffText = QStringLiteral("تم إيقاف المراسلة");

    SchoolChatPage(QStringList schoolIds, bool isTeacher, QWidget *parent = nullptr);
    SchoolChatPage(QStringList schoolIds, bool isTeacher, SchoolChatSources sources, QWidget *parent = nullptr);

    // Takes the position as it is and adds nothing to it: 1 gives "المدرسة 1", so a caller
    // counting from zero has to add one first.
    static QString defaultSchoolName(int position) { return QStringLiteral("المدرسة ") + QString::number(position); }

    QString selectedSchool() const { return m_selected; }
    // An id with no entry in the name table gives an empty string, not the default name.
    QString schoolName(const QString &id) const { return m_names.value(id); }
    // Reads true from the start, as the field is initialised to true, so true alone does not tell
    // that a setting has been loaded.
    bool chatEnabled() const { return m_chatOn; }
    bool isLoading() const { return m_loading; }
    SchoolChatInbox *inbox() const { return m_inbox; }
    QPushButton *switchButton() const { return m_switch; }
    QComboBox *schoolChooser() const { return m_chooser; }

    void chooseSchool(const QString &schoolId);
    // Opens the conversation of a contact row (what a tap on the row does); the contacts reload when it closes.
    QCoro::Task<> openConversation(QJsonObject row);
    QCoro::Task<> toggle(bool enabled);
    QCoro::Task<> refreshContacts();

private:
    QCoro::Task<> loadSchoolNames();
    QCoro::Task<> loadContacts();
    void showSwitch();
    void updateChooserNames();

    QStringList m_schoolIds;
    // The one flag here without an initialiser: each constructor has to set it, or its value is
    // undefined.
    bool m_isTeacher;
    SchoolChatSources m_sources;
    QString m_selected;
    QHash<QString, QString> m_names;
    bool m_chatOn = true;
    bool m_saving = false;
    bool m_loading = false;
    quint64 m_loadSerial = 0;
    QComboBox *m_chooser = nullptr;
    QPushButton *m_switch = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    SchoolChatInbox *m_inbox = nullptr;
};

// One conversation: the live messages of the thread (newest at the bottom), the composer, read receipts, and for
// the teacher the editing and deleting of their own messages.
class SEFTA_APP_EXPORT SchoolChatThreadPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString deletedText = QStringLiteral("تم حذف هذه الرسالة");
    static inline const QString editedText = QStringLiteral("تم التعديل");
    static inline const QString manageFailedText = QStringLiteral("تعذر تنفيذ الطلب. أعد المحاولة.");
    static constexpr int kMaxLength = 5000;
    static constexpr int kReceiptDelayMs = 300;

    using Args = SeftaNoticeRoutes::ChatThreadArgs;

    explicit SchoolChatThreadPage(Args args, QWidget *parent = nullptr);

    // Built again on each call from the three ids in the arguments, so it changes with them and
    // needs no field to be kept in step.
    QString threadId() const { return SchoolChatService::threadId(m_args.schoolId, m_args.teacherId, m_args.studentId); }
    // A reference to the page's own list, not a snapshot: copy it before keeping it across a later
    // update or the page's end.
    const QList<QJsonObject> &messages() const { return m_messages; }
    QPlainTextEdit *composer() const { return m_field; }
    QToolButton *sendButton() const { return m_send; }
    bool isSending() const { return m_sending; }
    QString pendingMessageId() const { return m_pendingId; }
    QString lastReceiptId() const { return m_lastReceipt; }

    QCoro::Task<> send();
    // Both arguments are taken by value so that the coroutine frame owns them; a reference into
    // the message list could dangle once the task is suspended.
    QCoro::Task<> manage(QJsonObject message, QString action);

protected:
    // Receives all events of the widget, so those not handled here must still reach
    // QWidget::event, or painting, layout and input stop working.
    bool event(QEvent *event) override;

private:
    void watch();
    void showMessages(const QList<QJsonObject> &messages);
    void showError(const QString &text);
    void seen();
    bool shownAndCurrent() const;
    QWidget *bubble(const QJsonObject &message);

    Args m_args;
    SchoolChatSources m_sources;
    QList<QJsonObject> m_messages;
    StreamSubscription m_subscription;
    LiveStream<QList<QJsonObject>> m_stream;
    bool m_sending = false;
    QString m_pendingText;
    QString m_pendingId;
    QString m_lastReceipt;
    QString m_receiptFor;
    // Held by value, so it is destroyed with the page and cannot fire afterwards.
    QTimer m_receiptTimer;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QLabel *m_counter = nullptr;
    QToolButton *m_send = nullptr;
};
