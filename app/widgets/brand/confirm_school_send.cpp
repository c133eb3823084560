#include "widgets/brand/confirm_school_send.h"

#include "shell/sefta_modal.h"
#include "shell/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

SeftaModal *ConfirmSchoolSend::open(QWidget *context, const QString &message)
{
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(QStringLiteral("ConfirmSchoolSend"));
    auto *text = new QLabel(message, card);
    text->setWordWrap(true);
    text->setFont(SeftaTheme::font(16));
    text->setTextFormat(Qt::PlainText);
    card->body()->addWidget(text);
    QPushButton *cancel = card->addButton(cancelText, QStringLiteral("text"));
    QPushButton *send = card->addButton(sendText, QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(420);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal]() { modal->done(false); });
    QObject::connect(send, &QPushButton::clicked, modal, [modal]() { modal->done(true); });
    return SeftaModal::open(context, modal);
}

QCoro::Task<bool> ConfirmSchoolSend::show(QWidget *context, const QString &message)
{
    SeftaModal *modal = open(context, message);
    const QVariant result = co_await modal->waitForResult();
    co_return result.isValid() && result.toBool();
}
