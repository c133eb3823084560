#pragma once

#include "core/sefta_export.h"
#include "services/staff_attendance/staff_attendance_pdf.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <optional>

class QWidget;
class SeftaModal;

// The day and period pickers of the staff attendance register: a calendar (two for a period) from 1 January 2024 to
// 1 January 2100 in a dialog with "إلغاء" and "اعتماد". Cancelling gives nothing.
class SEFTA_APP_EXPORT StaffDatePicker
{
public:
    static inline const QDate first = QDate(2024, 1, 1);
    static inline const QDate last = QDate(2100, 1, 1);

    static SeftaModal *openDay(QWidget *context, const QDate &current, const QString &help);
    static SeftaModal *openRange(QWidget *context, const StaffReportPeriod &current, const QString &help);
    static QCoro::Task<std::optional<QDate>> pickDay(QWidget *context, QDate current, QString help);
    // A picked period whose end lies before its start is taken the other way round.
    static QCoro::Task<std::optional<StaffReportPeriod>> pickRange(QWidget *context, StaffReportPeriod current, QString help);
};
