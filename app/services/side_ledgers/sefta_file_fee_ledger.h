#pragma once

#include "core/sefta_export.h"
#include "services/tuition/tuition_account_service.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include <QCoro/QCoroTask>

// The file-opening fees of the side ledgers: one fee per student and school, kept apart from tuition (it never enters
// the student's record, installments, receipts or account totals). Registering and refunding go through the server
// procedures, which check the caller, the amount and the student on the stored records; reading goes through the
// document store. The school's payment preferences (default fee, fixed amounts) come from SeftaFileFeeService.
class SEFTA_APP_EXPORT SeftaFileFeeLedger : public SeftaFileFeeService
{
public:
    static inline const QString collection = QStringLiteral("sefta_file_opening_fees");
    static inline const QString invalidDataMessage = QStringLiteral("بيانات فتح الفايل غير صالحة");
    static inline const QString duplicateMessage = QStringLiteral("فتح الفايل مسجّل لهذا الطالب. استرجعه قبل تسجيل مبلغ جديد");
    static inline const QString invalidRecordMessage = QStringLiteral("سجل غير صالح للاسترجاع");
    static inline const QString notDeletedMessage = QStringLiteral("لم يُحذف السجل. حدّث القائمة وتحقق من صلاحية الحذف");

    // The id of the fee record of a school and a student: base64url (without "=") of the compact JSON array
    // [schoolId, studentId], the ids as given. The server derives the same id.
    static QString recordId(const QString &schoolId, const QString &studentId);
    // Completes when the signed-in profile's role is "superAdmin" or "investor"; otherwise fails with the role message.
    static QCoro::Task<> requireAccountWriter();
    // Registers the fee. The amount must be a whole number of dinars from 1 to 2^53 - 1; the school and student ids
    // must not be blank. A second registration for the student at the school fails with the duplicate message.
    static QCoro::Task<> registerFee(qint64 amount, QString investorKey, QString schoolId, QString studentId);
    // Refunds the fee record as read (schoolId, studentId, recordToken): the row is deleted only while it still holds
    // that token, so a record refunded and registered again since stays and the refund reports its failure.
    static QCoro::Task<> refund(QJsonObject record);
    // The fee document of the student at the school, or none.
    static QCoro::Task<std::optional<QJsonObject>> forStudent(QString schoolId, QString studentId);
    // The school's fee documents, in the store's order.
    static QCoro::Task<QList<QJsonObject>> forSchool(QString schoolId);

    // The amount of a fee document in whole dinars, 0 when it cannot be read.
    static qint64 amountOf(const QJsonObject &fee);
    // Money as the ledger shows it: grouped with "," in Western digits, followed by " د.ع".
    static QString money(qint64 amount);
    // An error's text as the ledger screens show it: the first "Bad state: " removed.
    static QString shownError(const QString &text);
};
