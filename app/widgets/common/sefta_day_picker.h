#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QString>

#include <optional>

class QCalendarWidget;
class QWidget;
class SeftaModal;

// The day picker of the pages: a calendar in a dialog with "إلغاء" and a confirm button; the modal's result is the
// picked date, nothing when cancelled or dismissed. The calendar starts at the given day, held within its range.
struct SEFTA_APP_EXPORT SeftaDayPicker
{
    struct Options {
        QString title;
        QString calendarName = QStringLiteral("day");  // the calendar's object name
        QString cardName;                              // the dialog card's object name (empty: none)
        QString confirmText = QStringLiteral("اختيار");
        QDate first = QDate(2024, 1, 1);
        QDate last = QDate(2100, 1, 1);
    };

    static SeftaModal *open(QWidget *context, QDate initial, const Options &options);
    static QCoro::Task<std::optional<QDate>> pick(QWidget *context, QDate initial, Options options);

    // A calendar as the pickers show it: named, within [first, last], without a week-number column.
    static QCalendarWidget *calendar(QDate current, const QString &name, QDate first, QDate last);
};
