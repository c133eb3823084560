#include "widgets/common/sefta_day_picker.h"

#include "shell/sefta_modal.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

QCalendarWidget *SeftaDayPicker::calendar(QDate current, const QString &name, QDate first, QDate last)
{
    auto *c = new QCalendarWidget;
    c->setObjectName(name);
    c->setMinimumDate(first);
    c->setMaximumDate(last);
    c->setSelectedDate(current.isValid() ? std::clamp(current, first, last) : std::clamp(QDate::currentDate(), first, last));
    c->setGridVisible(false);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    c->setMinimumSize(c->minimumSizeHint());
    return c;
}

SeftaModal *SeftaDayPicker::open(QWidget *context, QDate initial, const Options &options)
{
    auto *card = new SeftaDialogCard(options.title);
    if (!options.cardName.isEmpty())
        card->setObjectName(options.cardName);
    QCalendarWidget *c = calendar(initial, options.calendarName, options.first, options.last);
    c->setParent(card);
    card->body()->addWidget(c);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(options.confirmText, QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, c] { modal->done(c->selectedDate()); });
    return SeftaModal::open(context, modal);
}

QCoro::Task<std::optional<QDate>> SeftaDayPicker::pick(QWidget *context, QDate initial, Options options)
{
    SeftaModal *modal = open(context, initial, options);
    const QVariant answer = co_await modal->waitForResult();
    if (!answer.canConvert<QDate>() || !answer.toDate().isValid())
        co_return std::nullopt;
    co_return answer.toDate();
}
