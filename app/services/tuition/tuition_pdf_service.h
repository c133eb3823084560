#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_pdf_page_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

// The tuition PDFs of the accounts department, each printed right to left over the school's own template (or the
// default background): the payment receipt (A4 or A5) and the school accounts statement. Building reads from the
// backend and writes nothing; the finished bytes reach the user through SeftaPdfOutput.
class SEFTA_APP_EXPORT TuitionPdfService
{
public:
    static inline const QString noSchoolMessage = QStringLiteral("الطالب غير مربوط بمدرسة لطباعة الوصل");
    static inline const QString noPaymentMessage = QStringLiteral("لا توجد دفعة مسجلة لطباعة وصل تسديد");
    static inline const QString noStudentsMessage = QStringLiteral("لا يوجد طلبة لطباعة الكشف");
    static inline const QString noPaymentsInPeriodMessage = QStringLiteral("لا توجد دفعات ضمن الفترة المحددة");

    // The page formats with their margins: A4 (46, 145, 46, 62), A5 portrait (28, 112, 28, 32), A5 landscape
    // (26, 82, 26, 24); landscape turns the page.
    static SeftaPdfPageFormat receiptFormat(bool a5, bool landscape);
    static SeftaPdfPageFormat reportFormat();

    // Shared readings: the stored-number rule, the money text (no currency), a stored date (1970-01-01 for none) and
    // its "yyyy/MM/dd" text ("-" for none).
    static double amount(const QJsonValue &value);
    static QString money(const QJsonValue &value);
    static QDateTime date(const QJsonValue &value);
    static QString dateText(const QJsonValue &value);
    // A payment's receipt number as printed: receiptNumber trimmed, else the last 10 characters of the document id;
    // upper case.
    static QString receiptNumberOf(const QJsonObject &payment, const QString &paymentId);
    // The method text: "نقداً", "بطاقة", or "نقداً " + cash + " + بطاقة " + card for a mixed payment.
    static QString methodText(const QJsonObject &payment);

    // What a receipt shows, worked out from the student, the student's payments in the school (rows with
    // _documentId) and the school's payment settings. Throws the no-payment state error when there is none.
    struct Receipt {
        QString studentName, schoolName, receiptNumber, paymentDate, amount, method, accountant;
        QString feeLabel, fee, paid, remaining, lastLabel, lastValue;
        bool showFixedDiscount = false;
        QString remainingBeforeDiscount;
        struct Row { QString date, amount; int number = 0; };
        QList<Row> payments;        // newest first
        QList<QString> dueDates;    // earliest first, "yyyy/MM/dd"
        bool landscape = false;
        QString paymentId;          // the payment printed
    };
    static Receipt receipt(bool a5, const QJsonObject &student, const QList<QJsonObject> &payments, const QString &paymentId,
                           const QJsonObject &schedule);
    static QByteArray receiptPdf(const Receipt &receipt, bool a5, const QByteArray &backgroundPng);
    static QString receiptFileName(bool a5, const QString &studentName);

    // Reads the student's payments and the school's settings and builds the receipt of the payment named (the newest
    // one when none is named or the name matches none).
    static QCoro::Task<QByteArray> buildStudentReceipt(bool a5, QJsonObject student, QString studentId, QString paymentId);
    static QCoro::Task<> printStudentReceipt(bool a5, QJsonObject student, QString studentId, QString paymentId = {});

    // The school accounts statement of the students given (rows with _documentId), grouped by grade: the full
    // statement without a period; with one, only the students who paid in it, the time of a payment being when it was
    // recorded (byCreationTime) or its payment date.
    struct StatementLine {
        QString name, grade;
        double net = 0, discount = 0, paid = 0, paidInPeriod = 0, remaining = 0;
        int paymentsInPeriod = 0;
    };
    static QList<StatementLine> statementLines(bool byCreationTime, const std::optional<QDateTime> &from,
                                               const std::optional<QDateTime> &to, const QList<QJsonObject> &students,
                                               const QList<QJsonObject> &payments);
    static QByteArray statementPdf(const QList<StatementLine> &lines, bool withPeriod, const QString &gradeLabel,
                                   const QString &periodLabel, const QString &schoolName, const QDateTime &printedAt,
                                   const QByteArray &backgroundPng);
    static QCoro::Task<QByteArray> buildSchoolAccountsReport(bool byCreationTime, std::optional<QDateTime> from, QString gradeLabel,
                                                             QString periodLabel, QString schoolName, QList<QJsonObject> students,
                                                             std::optional<QDateTime> to);
    static QCoro::Task<> printSchoolAccountsReport(bool byCreationTime, std::optional<QDateTime> from, QString gradeLabel,
                                                   QString periodLabel, QString schoolName, QList<QJsonObject> students,
                                                   std::optional<QDateTime> to);
};
