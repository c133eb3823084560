#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <QCoro/QCoroTask>

// The teacher salary ledger of one owner (the owner key: the owner account's user id): the teachers of the owner's
// schools (teacher_salary_teachers) and the salary paid to each per month (teacher_salary_payments, month 1–12 without
// a year, at most one payment per teacher record and month number). Reading goes through the document store, filtered
// by the owner key on the server; every write goes through the server procedures, which check the caller, the key,
// the schools and the values on the stored records.
class SEFTA_APP_EXPORT TeacherSalaryLedger
{
public:
    static inline const QString teachersCollection = QStringLiteral("teacher_salary_teachers");
    static inline const QString paymentsCollection = QStringLiteral("teacher_salary_payments");
    static inline const QString syncErrorPrefix = QStringLiteral("Teacher salary sync error: ");
    static inline const QString pushErrorPrefix = QStringLiteral("Salary pickup notification error: ");
    static inline const QString noAccountMessage =
        QStringLiteral("لم يتم العثور على حساب المدرس المرتبط. اضغط تحديث قائمة المدرسين، ثم جرّب مرة أخرى.");
    static inline const QString invalidAmountMessage = QStringLiteral("اكتب مبلغاً صحيحاً");

    // --- value reading rules ---
    // A number's integer part; a text parsed as a decimal integer; 0 for anything else.
    static int readMonth(const QJsonValue &value);
    // A number as it is; a text with every "," removed and trimmed, parsed as a decimal number; 0 otherwise.
    static double amount(const QJsonValue &value);
    // A list's items as trimmed texts, empty ones dropped; an empty list for anything else.
    static QStringList readStringList(const QJsonValue &value);
    // A JSON value as text: a string as it is, a number in its shortest form, "" for null or missing.
    static QString text(const QJsonValue &value);
    static QString keyFor(const QString &a, const QString &b) { return a + QLatin1Char('|') + b; }
    // The Arabic name normalisation shared with the pickup notice (alef forms, ya, waw, ta marbuta, diacritics,
    // tatweel, full stops, runs of blanks, lower case).
    static QString norm(const QString &name);
    // norm() without a leading title dal ("د ").
    static QString legacyNameKey(const QString &name);
    // Money to the nearest whole dinar (halves away from zero), grouped with ","; a text is parsed as a decimal number
    // without removing commas. Callers append " د.ع".
    static QString money(const QJsonValue &value);
    // The amount a user typed: "," removed, trimmed, the digits 0–9 with an optional "." fraction; none unless it is
    // a finite number greater than zero.
    static std::optional<double> parseTypedAmount(const QString &typed);
    // The records of the given rows whose investorKey (as text) is the owner key.
    static QList<QJsonObject> owned(const QList<QJsonObject> &rows, const QString &investorKey);
    // The record's document id.
    static QString idOf(const QJsonObject &row) { return row.value(QLatin1String("_documentId")).toString(); }

    // --- the salary register ---
    struct Summary {
        QString teacherId;
        QString teacherName;
        QString schoolId;
        QList<QJsonObject> payments;
        double total = 0;
    };
    // The sum of every payment's amount (also those without a teacher).
    static double total(const QList<QJsonObject> &payments);
    // One summary per teacher id with payments (payments without teacherId get none), sorted by teacher name.
    static QList<Summary> summaries(const QList<QJsonObject> &payments);
    // The teacher records sorted by name (character codes).
    static QList<QJsonObject> sortedTeachers(QList<QJsonObject> teachers);
    // One teacher's payments, highest month first.
    static QList<QJsonObject> paymentsOf(const QList<QJsonObject> &payments, const QString &teacherId);
    // The duplicate refusal of the payment editor, or none: another given payment (not `editingId`) of the teacher for
    // the month.
    static std::optional<QString> duplicateRefusal(const QList<QJsonObject> &payments, const QString &editingId,
                                                   const QString &teacherId, int month);
    static QString duplicateMessage(int month);

    // --- the synchronisation with the teacher accounts ---
    struct SyncWrite {
        QString recordId;  // the owner's record it matched; empty: a new record
        QString uid;
        QString schoolId;
        QString name;
    };
    // What one synchronisation writes, in order, from the readable users records and the owner's teacher records.
    static QList<SyncWrite> planSync(const QStringList &schoolIds, const QList<QJsonObject> &users,
                                     const QList<QJsonObject> &records);
    // Runs one synchronisation for the owner's schools: reads the accounts and the owner's records and writes each
    // planned record through the server, one after the other. Nothing happens without schools. Errors pass on.
    static QCoro::Task<> syncTeachers(QString investorKey, QStringList schoolIds);

    // --- the salary-pickup notice ---
    static bool sameTeacherName(const QString &a, const QString &b);
    static bool userBelongsToSchool(const QJsonObject &user, const QString &schoolId);
    // fullName, name, displayName or username: the first present, as text.
    static QString userName(const QJsonObject &user);
    // The account among the teacher accounts by name: exactly one match at the school, else exactly one anywhere.
    static std::optional<QString> matchByName(const QString &name, const QString &schoolId, const QList<QJsonObject> &teachers);
    // The user id of the teacher account behind a salary record: its link fields first, then the name match.
    static QCoro::Task<std::optional<QString>> findTeacherAccount(QJsonObject record);
    // Writes the notice (the server links the record, stores the teacher's notification) and sends the push. Errors
    // of the write pass on; a failed push is logged.
    static QCoro::Task<> notifyPickup(QString investorKey, QString recordId, QString userId);

    // --- writes ---
    static QCoro::Task<QString> saveTeacher(QString investorKey, QString recordId, QString name, QString schoolId);
    static QCoro::Task<> deleteTeacher(QString investorKey, QString recordId);
    static QCoro::Task<QString> savePayment(QString investorKey, QString paymentId, QString teacherId, int month, double amount);
    static QCoro::Task<> deletePayment(QString investorKey, QString paymentId);
};
