#include "widgets/common/sefta_choice_dialog.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SeftaModal *SeftaChoiceDialog::open(QWidget *context, const SeftaChoiceDialogSpec &spec)
{
    auto *card = new SeftaDialogCard(spec.title);
    if (!spec.objectName.isEmpty())
        card->setObjectName(spec.objectName);
    card->addText(spec.message);
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(440);
    const SeftaStatusColors danger = SeftaTheme::status(SeftaStatus::Danger);
    const QColor text = SeftaTheme::colorScheme().onSurface;
    for (int i = 0; i < spec.choices.size(); ++i) {
        const SeftaChoice &choice = spec.choices[i];
        auto *button = new QPushButton(choice.text, card);
        button->setObjectName(QStringLiteral("choice%1").arg(i));
        button->setProperty("seftaVariant", QStringLiteral("outlined"));
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(choice.enabled);
        const QColor colour = choice.destructive ? danger.color : text;
        if (choice.destructive)
            button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(SeftaTheme::css(colour)));
        if (choice.icon)
            button->setIcon(SeftaIcons::icon(*choice.icon, colour));
        card->body()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, modal, [modal, i]() { modal->done(i); });
    }
    QPushButton *cancel = card->addButton(spec.cancelText, QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal]() { modal->done(); });
    return SeftaModal::open(context, modal);
}

QCoro::Task<std::optional<int>> SeftaChoiceDialog::ask(QWidget *context, SeftaChoiceDialogSpec spec)
{
    SeftaModal *modal = open(context, spec);
    const QVariant result = co_await modal->waitForResult();
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toInt();
}
