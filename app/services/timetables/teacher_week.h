#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A teacher's own week from their rows of collection schedules (one per lesson they give in some section, written
// by the managers' timetable saves and by teacher assignment): the seven days, the order of a day's lessons, the
// time texts shown, the summary figures and the A4 landscape PDF "teacher_schedule.pdf".
class SEFTA_APP_EXPORT TeacherWeek
{
public:
    static inline const QString pdfFileName = QStringLiteral("teacher_schedule.pdf");
    static inline const QString noTimeKeyText = QString();
    static constexpr int untimed = 99999;

    // "السبت" … "الخميس", "الجمعة".
    static const QStringList &days();
    static int dayOrder(const QString &day);  // 0–6; 99 outside the week

    // The start text of a row: startTimeText, or timeText when startTimeText is missing or null.
    static QString startText(const QJsonObject &row);
    // Minutes after midnight of a start text, for ordering: hour and minute read from "h:mm", with "ص"/"م" of a
    // 12-hour text honoured (so 01:30 م comes after the morning); 99999 for a text without ":".
    static int timeToMinutes(const QString &text);
    // The start and end of a row: the trimmed start text and endTimeText; a start "08:00 - 09:20" without an end is
    // split into the two.
    static QPair<QString, QString> lessonTimes(const QJsonObject &row);
    // "h:mm ص" / "h:mm م" of a 24-hour "hh:mm" (hour without a leading zero); any other text unchanged (trimmed).
    static QString displayTime(const QString &text);
    // Trimmed grade and section names, the empty ones left out, joined with " - ".
    static QString gradeSection(const QJsonObject &row);

    // The seven days (then any other trimmed day name met, at the end), each with its rows ordered by start.
    static QList<QPair<QString, QList<QJsonObject>>> groupByDay(const QList<QJsonObject> &rows);
    // The rows by day order, then start: the order the page lists them in.
    static QList<QJsonObject> ordered(const QList<QJsonObject> &rows);

    struct Figures
    {
        int lessons = 0;   // every row
        int days = 0;      // distinct trimmed day names of the seven
        int schools = 0;   // distinct non-empty trimmed school names
    };
    static Figures figures(const QList<QJsonObject> &rows);

    // The text of one lesson in the PDF: first line "time  •  subject", second "school  |  class".
    static QPair<QString, QString> pdfLessonLines(const QJsonObject &row);
    // The footer line of the PDF, naming the program.
    static QString pdfFooter();
    // The PDF bytes of the week (A4 landscape, the bundled Arabic fonts). Throws SeftaError when it cannot be made.
    static QByteArray pdf(const QList<QJsonObject> &rows);
};
