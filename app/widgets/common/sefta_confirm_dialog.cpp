#include "widgets/common/sefta_confirm_dialog.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

SeftaModal *SeftaConfirmDialog::open(QWidget *context, const SeftaConfirmDialogSpec &spec)
{
    auto *card = new SeftaDialogCard(spec.title);
    if (!spec.objectName.isEmpty())
        card->setObjectName(spec.objectName);
    card->addText(spec.message);
    QPushButton *cancel = card->addButton(spec.cancelText, QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(spec.confirmText, QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    if (spec.destructive) {
        const SeftaStatusColors danger = SeftaTheme::status(SeftaStatus::Danger);
        confirm->setStyleSheet(confirm->styleSheet() + QStringLiteral(" QPushButton { background: %1; color: %2; }")
                                                           .arg(SeftaTheme::css(danger.color), SeftaTheme::css(danger.onColor)));
    }
    if (spec.confirmIcon)
        confirm->setIcon(SeftaIcons::icon(*spec.confirmIcon, Qt::white));
    if (spec.confirmDelaySeconds > 0) {
        // Counts down once a second; the button is a child of the card, so the timer ends with the dialog.
        confirm->setEnabled(false);
        auto left = std::make_shared<int>(spec.confirmDelaySeconds);
        const QString text = spec.confirmText;
        const auto label = [text](int seconds) { return text + QStringLiteral(" (") + QString::number(seconds) + QLatin1Char(')'); };
        confirm->setText(label(*left));
        auto *timer = new QTimer(confirm);
        timer->setInterval(1000);
        QObject::connect(timer, &QTimer::timeout, confirm, [confirm, timer, left, label, text] {
            --*left;
            if (*left > 0) {
                confirm->setText(label(*left));
                return;
            }
            timer->stop();
            confirm->setText(text);
            confirm->setEnabled(true);
        });
        timer->start();
    }
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(420);
    modal->setDismissOnOutsideTap(spec.dismissOnOutsideTap);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal]() { modal->done(false); });
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal]() { modal->done(true); });
    return SeftaModal::open(context, modal);
}

QCoro::Task<bool> SeftaConfirmDialog::ask(QWidget *context, SeftaConfirmDialogSpec spec)
{
    SeftaModal *modal = open(context, spec);
    const QVariant result = co_await modal->waitForResult();
    co_return result.isValid() && result.toBool();
}
