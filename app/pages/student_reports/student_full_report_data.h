#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

// The teacher's full report of one student: the student record, the student's marks, attendance records and
// behaviour notes, as one load reads them.
struct SEFTA_APP_EXPORT StudentFullReportData {
    QJsonObject student;                // empty when the record does not exist
    QList<QJsonObject> marks;           // one marks document per subject, by subject name
    QList<QJsonObject> attendance;      // ascending by date text (records without a date first)
    QList<QJsonObject> behaviour;       // the same order

    // Records whose status, untrimmed, is exactly the word ("حاضر", "غائب", "بعذر", "متأخر").
    int countAttendance(const QString &status) const;

    // The marks are found by the student: every marks document whose studentId is the student (they are stored per
    // subject and section), and the older document stored under the bare student id. Reads one after another; a
    // failure raises and the page keeps what it showed before.
    static QCoro::Task<StudentFullReportData> load(QString studentId);
    // Orders records by the text of their date (plain code units; a missing date counts as "").
    static void sortByDate(QList<QJsonObject> &records);

    // The A4 report.
    static QByteArray buildPdf(const StudentFullReportData &data, const QString &studentName, const QDate &today);
    static QString pdfFileName(const QString &studentId);   // "student_full_report_<id>.pdf"
};
