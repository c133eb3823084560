#pragma once

#include "core/sefta_export.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "services/staff_attendance/staff_teachers_service.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The period of the two staff attendance reports, both days included.
struct SEFTA_APP_EXPORT StaffReportPeriod
{
    QDate start;
    QDate end;
    // The period a register opens with: the first day of the date's month to the first day of the following month.
    static StaffReportPeriod opening(const QDate &today);
};

// The two reports of the staff attendance register: one teacher's days and the summary of all the school's
// teachers with their absences. Laid out from the records handed in (the register's live list).
class SEFTA_APP_EXPORT StaffAttendancePdf
{
public:
    static inline const QString noRows = QStringLiteral("لا توجد سجلات ضمن المدة المحددة");
    static inline const QString noLessons = QStringLiteral("لا توجد حصص مرتبطة بالجدول لهذا اليوم");
    static inline const QString noAbsences = QStringLiteral("لا توجد حالات غياب ضمن المدة المحددة.");

    // The records whose day key names a day of the period, by day key.
    static QList<SeftaTeacherAttendanceEntry> reportRows(const QList<SeftaTeacherAttendanceEntry> &entries,
                                                         const StaffReportPeriod &period);
    // "yyyy/MM/dd" (year not padded) and "dd/MM".
    static QString date(const QDate &d);
    static QString shortDate(const QDate &d);
    static QString rangeText(const StaffReportPeriod &period);
    // Local "HH:mm" of a time, "-" for none.
    static QString clock(const std::optional<QDateTime> &t);
    static QString statusLabel(const QString &status);

    static QByteArray teacherPdf(const QString &schoolName, const StaffTeacher &teacher,
                                 const QList<SeftaTeacherAttendanceEntry> &entries, const StaffReportPeriod &period);
    static QByteArray summaryPdf(const QString &schoolName, const QList<StaffTeacher> &teachers,
                                 const QList<SeftaTeacherAttendanceEntry> &entries, const StaffReportPeriod &period);

    static QString teacherFileName(const QString &teacherId, const StaffReportPeriod &period);
    static QString teacherTitle(const QString &teacherName) { return QStringLiteral("سجل ") + teacherName; }
    static QString summaryFileName(const QString &schoolId, const StaffReportPeriod &period);
    static inline const QString summaryTitle = QStringLiteral("ملخص حضور المدرسين");
};
