#include "widgets/common/sefta_text_prompt.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SeftaModal *SeftaTextPrompt::open(QWidget *context, const SeftaTextPromptSpec &spec)
{
    auto *card = new SeftaDialogCard(spec.title);
    if (!spec.objectName.isEmpty())
        card->setObjectName(spec.objectName);
    card->addText(spec.message);
    auto *field = new SeftaTextField(spec.label, SeftaTextField::Kind::Text, card);
    field->setObjectName(QStringLiteral("field"));
    field->input()->setPlaceholderText(spec.placeholder);
    if (spec.maxLength > 0)
        field->input()->setMaxLength(spec.maxLength);
    field->setText(spec.initialText);
    card->body()->addWidget(field);
    auto *error = new QLabel(card);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    QPalette pal = error->palette();
    pal.setColor(QPalette::WindowText, SeftaTheme::danger());
    error->setPalette(pal);
    error->hide();
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(spec.cancelText, QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(spec.confirmText, QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal]() { modal->done(); });
    auto accept = [modal, field, error, required = spec.requiredMessage, check = spec.check]() {
        const QString answer = field->text().trimmed();
        QString refusal;
        if (answer.isEmpty() && !required.isEmpty())
            refusal = required;
        else if (check)
            refusal = check(answer);
        if (!refusal.isEmpty()) {
            error->setText(refusal);
            error->show();
            field->input()->setFocus();
            return;
        }
        modal->done(answer);
    };
    QObject::connect(confirm, &QPushButton::clicked, modal, accept);
    QObject::connect(field->input(), &QLineEdit::returnPressed, modal, accept);
    QObject::connect(field->input(), &QLineEdit::textEdited, error, [error]() { error->hide(); });
    SeftaModal::open(context, modal);
    field->input()->setFocus();
    return modal;
}

QCoro::Task<std::optional<QString>> SeftaTextPrompt::ask(QWidget *context, SeftaTextPromptSpec spec)
{
    SeftaModal *modal = open(context, spec);
    const QVariant result = co_await modal->waitForResult();
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}
