#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <qcorotask.h>

// A school's day of teachers (sefta_school_daily_activity_v2: the teachers with lessons in that day's timetable,
// their lessons, preparations, four activity marks and attendance record) and the report of the teachers' notes
// over a period, printed from the attendance records.
class SEFTA_APP_EXPORT SchoolDailyActivity
{
public:
    static inline const QString procedure = QStringLiteral("sefta_school_daily_activity_v2");
    static inline const QString badReplyMessage = QStringLiteral("رد غير متوقع من الخادم عند تحميل نشاط المدرسين");
    static inline const QString noLessonsText = QStringLiteral("لا توجد حصص فعلية في الجدول لهذا اليوم");
    static inline const QString notesHeading = QStringLiteral("ملاحظات المدرسين");

    // The reply's rows (each element a map); a reply that is no list fails with badReplyMessage.
    static QList<QJsonObject> rowsOf(const QJsonValue &reply);
    static QCoro::Task<QList<QJsonObject>> load(QString schoolId, QDate day);

    // "حصص اليوم: n • تحاضير اليوم: m" and the day's notes on the next line.
    static QString subtitle(const QJsonObject &row);
    // Whether a mark of the row is exactly true.
    static bool mark(const QJsonObject &row, const QString &key);

    // The school's attendance records whose dateKey lies in [first, last] (texts "yyyy-MM-dd").
    static QCoro::Task<QList<QJsonObject>> notesRecords(QString schoolId, QDate first, QDate last);
    // The notes report: the heading, then per record with notes "<teacher> — <day>", the notes and a rule.
    static QByteArray notesPdf(const QList<QJsonObject> &records);
    // Prints the report of the period through the platform's printer; true when it went to the printer.
    static QCoro::Task<bool> printNotes(QString schoolId, QDate first, QDate last);
};
