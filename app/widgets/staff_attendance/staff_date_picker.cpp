/*
 * Opens modal dialogs for a day or a period and turns their answers into optional values. The
 * single day is handed whole to SeftaDayPicker, while the period dialog is built here from two
 * calendars with the same bounds. openRange returns its modal without waiting; pickRange awaits
 * the modal's result, a list of two dates, and checks it before making a period of it.
 */
#include "widgets/staff_attendance/staff_date_picker.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_day_picker.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCalendarWidget *calendar(const QDate &current, const QString &name)
{
    return SeftaDayPicker::calendar(current, name, StaffDatePicker::first, StaffDatePicker::last);
}

SeftaDayPicker::Options dayOptions(const QString &help)
{
    return {.title = help, .calendarName = QStringLiteral("day"), .cardName = QStringLiteral("staffDayPicker"),
            .confirmText = QStringLiteral("اعتماد"), .first = StaffDatePicker::first, .last = StaffDatePicker::last};
}

// Made without a parent; the card takes it over when it is added to the body's layout.
QLabel *caption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setFont(SeftaTheme::font(14, QFont::DemiBold));
    return l;
}

} // namespace

SeftaModal *StaffDatePicker::openDay(QWidget *context, const QDate &current, const QString &help)
{
    return SeftaDayPicker::open(context, current, dayOptions(help));
}

SeftaModal *StaffDatePicker::openRange(QWidget *context, const StaffReportPeriod &current, const QString &help)
{
    auto *card = new SeftaDialogCard(help);
    card->setObjectName(QStringLiteral("staffRangePicker"));
    QCalendarWidget *from = calendar(current.start, QStringLiteral("from"));
    QCalendarWidget *to = calendar(current.end, QStringLiteral("to"));
    card->body()->addWidget(caption(QStringLiteral("من")));
    card->body()->addWidget(from);
    card->body()->addWidget(caption(QStringLiteral("إلى")));
    card->body()->addWidget(to);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("اعتماد"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // The dates leave in the order from, to, just as picked; putting them in time order is left to
    // pickRange.
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, from, to] {
        modal->done(QVariantList{from->selectedDate(), to->selectedDate()});
    });
    return SeftaModal::open(context, modal);
}

QCoro::Task<std::optional<QDate>> StaffDatePicker::pickDay(QWidget *context, QDate current, QString help)
{
    return SeftaDayPicker::pick(context, current, dayOptions(help));
}

// The arguments come by value because the coroutine keeps its own copies while it is suspended;
// references could outlive what they refer to.
QCoro::Task<std::optional<StaffReportPeriod>> StaffDatePicker::pickRange(QWidget *context, StaffReportPeriod current, QString help)
{
    SeftaModal *modal = openRange(context, current, help);
    const QVariant answer = co_await modal->waitForResult();
    const QVariantList days = answer.toList();
    // toList() gives an empty list for an answer that is no list, so a cancelled dialog ends here
    // as well.
    if (days.size() != 2 || !days.at(0).toDate().isValid() || !days.at(1).toDate().isValid())
        co_return std::nullopt;
    QDate start = days.at(0).toDate();
    QDate end = days.at(1).toDate();
    // From the 20th to the 5th of a month becomes the 5th to the 20th. Equal dates stay as a
    // period of one day.
    if (end < start)
        std::swap(start, end);
    co_return StaffReportPeriod{start, end};
}
