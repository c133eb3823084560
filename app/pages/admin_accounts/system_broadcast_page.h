#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The system administrator's broadcast: one short message sent as a push notification to every user who subscribed to
// notifications (through the server function send-notification, which accepts a broadcast from an active system
// administrator only). Nothing is stored as a notice; tapping the push opens no page.
class SEFTA_APP_EXPORT SystemBroadcastPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("إرسال رسالة للمشتركين");
    static inline const QString pushTitle = QStringLiteral("رسالة من إدارة Sefta");
    static inline const QString sent = QStringLiteral("تم إرسال الرسالة لجميع المشتركين.");
    static inline const QString failedPrefix = QStringLiteral("تعذر إرسال الرسالة: ");
    static inline const QString emptyRefusal = QStringLiteral("اكتب نص الرسالة أولاً");
    static inline const QString sendText = QStringLiteral("إرسال للجميع");
    static inline const QString sendingText = QStringLiteral("جاري الإرسال...");
    static constexpr int maxLength = 500;

    explicit SystemBroadcastPage(QWidget *parent = nullptr);

    QPlainTextEdit *messageField() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QLabel *counter() const { return m_counter; }
    bool isSending() const { return m_sending; }

    // Asks for confirmation, then sends the trimmed text to everybody. Does nothing while a send runs.
    QCoro::Task<> send();

private:
    void setSending(bool sending);

    QPlainTextEdit *m_field = nullptr;
    QLabel *m_counter = nullptr;
    QPushButton *m_send = nullptr;
    QWidget *m_ring = nullptr;
    bool m_sending = false;
};
