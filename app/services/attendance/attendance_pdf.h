#pragma once

#include "core/sefta_export.h"
#include "services/attendance/attendance_records.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The PDF documents of the daily register: the day's absent list, the three reports of the PDF centre and the
// monitor's names list. Each builder takes what it prints and gives the PDF bytes; it raises SeftaError when the
// document cannot be made (the caller shows it).
class SEFTA_APP_EXPORT AttendanceAbsentPdf
{
public:
    static QString fileName(const QString &dateKey) { return QStringLiteral("سجل_الغائبين_") + dateKey; }
    static QByteArray build(const AttendanceAbsentGroups &groups, const QString &dateKey, const QString &schoolName);
};

// The options of a PDF centre report.
struct SEFTA_APP_EXPORT AttendanceReportOptions
{
    QString type;  // "daily", "classSummary" or "allSummary"
    std::optional<QString> schoolId;
    std::optional<QString> gradeName;
    QString sectionKey = AttendanceSectionChoice::all;
    QDate date;
    QString schoolHeader;
    QString classHeader;
};

class SEFTA_APP_EXPORT AttendanceCentreReport
{
public:
    static inline const QString daily = QStringLiteral("daily");
    static inline const QString classSummary = QStringLiteral("classSummary");
    static inline const QString allSummary = QStringLiteral("allSummary");
    static inline const QString notRecorded = QStringLiteral("غير مسجل");

    static QString title(const QString &type);
    static QString fileName(const AttendanceReportOptions &options);

    struct Data
    {
        QList<QJsonObject> students;                      // kept, in print order
        QHash<QString, QString> dayStatus;                // "daily"
        QHash<QString, QHash<QString, int>> totals;       // summaries: id -> word -> count
    };
    static Data collect(const AttendanceReportOptions &options, const QList<QJsonObject> &students,
                        const QList<QJsonObject> &records, const std::function<bool(const QString &)> &schoolAllowed);
    static QByteArray build(const AttendanceReportOptions &options, const Data &data);
};

// One group of the monitor's names list: a school, a grade and a section with its records sorted by student name.
struct SEFTA_APP_EXPORT MonitorAttendanceGroup
{
    QString schoolName;
    QString gradeLabel;
    QString sectionLabel;
    QList<QJsonObject> records;
};

class SEFTA_APP_EXPORT MonitorAttendanceList
{
public:
    static inline const QString present = QStringLiteral("present");
    static inline const QString absent = QStringLiteral("absent");
    static inline const QString all = QStringLiteral("all");

    static QString title(const QString &choice);
    static bool includes(const QString &choice, const QJsonObject &record);
    static QList<MonitorAttendanceGroup> groups(const QString &choice, const QList<QJsonObject> &records,
                                                const QHash<QString, QString> &schoolNames);
    // "الاثنين - 05/01/2026"
    static QString fullArabicDate(const QDate &date);
    static QString fileName(const QString &choice, const QString &dateLabel);
    static QByteArray build(const QString &choice, const QString &dateLabel, const QList<MonitorAttendanceGroup> &groups,
                            bool showSchool);
};
