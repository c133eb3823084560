#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

// Payment reminders of the accounts department. The server writes the reminder notice for the student (only for the
// administrator and the school's own accounts department, and only while the stored figures owe money) and names the
// student's own app account as the one push recipient; the push then goes out through send-notification. A failed
// push is one log line and leaves the notice stored.
class SEFTA_APP_EXPORT SeftaPaymentReminderService
{
public:
    static inline const QString title = QStringLiteral("تذكير بتسديد القسط");
    static inline const QString pushLogPrefix = QStringLiteral("SEFTA_PAYMENT_REMINDER_PUSH_ERROR [");

    // The net fee is above 0 and the paid amount below it.
    static bool needsPayment(const QJsonObject &student);

    // Sends one reminder with the last day for payment. False, with nothing written, when the student owes nothing or
    // the id is blank; true once the notice is stored (whether or not the push went out). A failure to store the notice
    // reaches the caller. The school is the student record's own (the arguments are kept for the callers' texts).
    static QCoro::Task<bool> send(QDate dueDate, QString schoolId, QString schoolName, QJsonObject student, QString studentId);

    // The batch: only the students that owe money (rows with _documentId), one after another with the same day; a
    // failing one is skipped (and logged). Answers how many reminders were sent.
    static QCoro::Task<int> sendAll(QDate dueDate, QString schoolId, QString schoolName, QList<QJsonObject> students);
};
