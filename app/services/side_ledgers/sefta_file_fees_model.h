#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The figures of the file-fees page, from one school's student documents and fee documents: the rows (one per
// student, plus one per fee whose student is no longer among them, so a fee of a student who moved away or whose
// record is gone stays visible and refundable), their grade and section labels, the lists of the browser and the totals.
class SEFTA_APP_EXPORT SeftaFileFeesModel
{
public:
    static inline const QString previousGrade = QStringLiteral("سجلات سابقة");
    static inline const QString deletedGrade = QStringLiteral("طلاب محذوفين");
    static inline const QString noGrade = QStringLiteral("بدون صف");
    static inline const QString noSection = QStringLiteral("بدون شعبة");
    static inline const QString previousNote = QStringLiteral("سجل محفوظ لطالب نُقل أو حُذف");
    // The keys the rows add to the documents.
    static inline const QString studentIdKey = QStringLiteral("_feeStudentId");
    static inline const QString receiptOnlyKey = QStringLiteral("_receiptOnly");

    // A value as text: a string as it is, a number as its shortest text, "" for anything else.
    static QString textOf(const QJsonValue &value);

    // The student rows and the previous-record rows, sorted by full name in character-code order.
    static QList<QJsonObject> rows(const QList<QJsonObject> &students, const QList<QJsonObject> &fees);
    static bool isPreviousRecord(const QJsonObject &row);
    static bool isDeletedStudent(const QJsonObject &row);
    static QString gradeOf(const QJsonObject &row);
    static QString sectionOf(const QJsonObject &row);
    static QString studentIdOf(const QJsonObject &row) { return row.value(studentIdKey).toString(); }
    // A row that may take a new fee: a present student not marked deleted.
    static bool canTakeFee(const QJsonObject &row) { return !isPreviousRecord(row) && !isDeletedStudent(row); }

    // The fee documents by their studentId text (a later one replaces an earlier one).
    static QHash<QString, QJsonObject> feeByStudent(const QList<QJsonObject> &fees);
    // The distinct grade labels in the shared grade order.
    static QStringList grades(const QList<QJsonObject> &rows);
    static QList<QJsonObject> gradeRows(const QList<QJsonObject> &rows, const QString &grade);
    // The distinct section labels in plain text order.
    static QStringList sections(const QList<QJsonObject> &gradeRows);
    static QList<QJsonObject> sectionRows(const QList<QJsonObject> &gradeRows, const QString &section);
    // The rows whose full name contains the query (case-sensitive; an empty query keeps all).
    static QList<QJsonObject> visibleRows(const QList<QJsonObject> &sectionRows, const QString &query);
    static int countIn(const QList<QJsonObject> &rows, const QString &grade, const QString &section = QString());

    // Every fee document's amount (0 when unreadable), summed.
    static qint64 schoolTotal(const QList<QJsonObject> &fees);
    // The amounts of the rows' fee documents, summed (0 for none or unreadable).
    static qint64 sectionTotal(const QList<QJsonObject> &sectionRows, const QHash<QString, QJsonObject> &feeByStudent);

    // "فتح فايل: لم يدفع" below 1, else "فتح فايل: " and the grouped amount with " د.ع".
    static QString feeText(qint64 amount);
    // The student card's line: grade, section and fee text (and the previous-record note) joined by " • ".
    static QString cardSubtitle(const QJsonObject &row, qint64 amount);
    // The card grid's columns: 3 from 1050, 2 from 700, otherwise 1.
    static int columnsFor(int width) { return width >= 1050 ? 3 : (width >= 700 ? 2 : 1); }
};
