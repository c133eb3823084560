/*
 * Builds the dialog that records a student's payment and reads its result back as a typed choice.
 * The method decides whether the single amount or the cash and card pair is visible, while the
 * typed texts live in line edits of their own, apart from the fields that present them. Confirming
 * checks the accountant first and the amounts second, and closes the modal only when both hold.
 * The choice then travels inside a QVariant, which choiceOf unpacks for the caller.
 */
#include "pages/tuition/payment_dialog.h"

#include "widgets/tuition/payment_amount_field.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "shell/sefta_modal.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tuition_palettes.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    return l;
}

// Despite its name it does not hide the line edit: it only gives it a parent and an object name.
// The caller then passes it to the amount field that works on it.
QLineEdit *hiddenText(const QString &name, QWidget *parent)
{
    auto *t = new QLineEdit(parent);
    t->setObjectName(name);
    return t;
}

} // namespace

SeftaModal *TuitionPaymentDialog::open(QWidget *context, const QString &studentName, double remaining, const QList<qint64> &fixedAmounts,
                                       const QList<TuitionPaymentService::Accountant> &accountants, const QDate &today)
{
    auto *card = new SeftaDialogCard(QStringLiteral("تسجيل تسديد ") + studentName);
    card->setObjectName(objectName);
    // The three amount texts belong to the dialog, so each keeps what was typed across changes of the method.
    QLineEdit *single = hiddenText(QStringLiteral("singleAmount"), card);

    auto *singleBox = new QWidget(card);
    auto *singleColumn = new QVBoxLayout(singleBox);
    singleColumn->setContentsMargins(0, 0, 0, 0);
    auto *singleField = new SeftaPaymentAmountField(single, fixedAmounts, QStringLiteral("مبلغ التسديد"), QString(), singleBox);
    singleField->setObjectName(QStringLiteral("singleField"));
    singleColumn->addWidget(singleField);
    auto *remainingLine = new QLabel(QStringLiteral("المتبقي: ") + SeftaTuitionUtils::money(remaining), singleBox);
    remainingLine->setObjectName(QStringLiteral("remainingLine"));
    SeftaLook::ink(remainingLine, SeftaTuitionPalette::mutedInk);
    singleColumn->addWidget(remainingLine);
    card->body()->addWidget(singleBox);

    card->body()->addWidget(caption(QStringLiteral("نوع التسديد"), card));
    auto *method = new QComboBox(card);
    method->setObjectName(QStringLiteral("paymentMethod"));
    method->addItem(QStringLiteral("نقداً"), QStringLiteral("cash"));
    method->addItem(QStringLiteral("بطاقة"), QStringLiteral("card"));
    method->addItem(QStringLiteral("نقداً + بطاقة"), QStringLiteral("mixed"));
    method->setMinimumHeight(40);
    card->body()->addWidget(method);

    auto *mixedBox = new QWidget(card);
    mixedBox->hide();
    QLineEdit *cash = hiddenText(QStringLiteral("cashAmount"), mixedBox);
    QLineEdit *cardText = hiddenText(QStringLiteral("cardAmount"), mixedBox);
    auto *mixedColumn = new QVBoxLayout(mixedBox);
    mixedColumn->setContentsMargins(0, 0, 0, 0);
    card->body()->addWidget(mixedBox);
    // The two fields of a mixed payment are made anew each time the method turns to "mixed": each takes its choice
    // again from its text.
    auto rebuildMixed = [mixedBox, mixedColumn, cash, cardText, fixedAmounts] {
        // The texts outlive the fields that show them.
        cash->setParent(mixedBox);
        // Both texts return to mixedBox before the old fields are deleted. A text that was still a
        // child of an old field would be destroyed with it, and the lambdas would hold a dangling
        // pointer.
        cardText->setParent(mixedBox);
        while (QLayoutItem *item = mixedColumn->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        auto *c = new SeftaPaymentAmountField(cash, fixedAmounts, QStringLiteral("المبلغ نقداً"), QString(), mixedBox);
        c->setObjectName(QStringLiteral("cashField"));
        mixedColumn->addWidget(c);
        auto *k = new SeftaPaymentAmountField(cardText, fixedAmounts, QStringLiteral("المبلغ بالبطاقة"), QString(), mixedBox);
        k->setObjectName(QStringLiteral("cardField"));
        mixedColumn->addWidget(k);
        // Moving a widget to a new parent with setParent hides it, so both texts are made visible
        // again explicitly.
        cash->show();
        cardText->show();
    };

    card->body()->addWidget(caption(QStringLiteral("المحاسب المستلم"), card));
    auto *accountant = new QComboBox(card);
    accountant->setObjectName(QStringLiteral("accountant"));
    accountant->setMinimumHeight(40);
    // A blank name gets the general word for an accountant so that the entry stays readable; the
    // id is kept as the item's data and is what the result carries.
    for (const TuitionPaymentService::Accountant &a : accountants)
        accountant->addItem(a.name.trimmed().isEmpty() ? QStringLiteral("محاسب") : a.name, a.id);
    // With an empty list the box stays disabled at -1, and confirming then ends at the message
    // asking for an accountant.
    if (accountants.size() < 2) {
        // One accountant: a fixed line, chosen already.
        accountant->setEnabled(false);
        accountant->setCurrentIndex(accountants.isEmpty() ? -1 : 0);
    } else {
        // A combo box selects its first entry by itself as items are added. Going back to -1 makes
        // the user choose on purpose, and the placeholder shows only while nothing is selected.
        accountant->setCurrentIndex(-1);
        accountant->setPlaceholderText(QStringLiteral("اختر المحاسب"));
    }
    card->body()->addWidget(accountant);

    card->body()->addWidget(caption(QStringLiteral("تاريخ التسديد"), card));
    auto *day = new QDateEdit(today, card);
    day->setObjectName(QStringLiteral("paymentDay"));
    day->setCalendarPopup(true);
    day->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
    day->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    day->setLayoutDirection(Qt::LeftToRight);
    day->setMinimumHeight(40);
    card->body()->addWidget(day);

    auto *error = new QLabel(card);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    SeftaLook::ink(error, SeftaTuitionPalette::errorInk);
    error->hide();
    card->body()->addWidget(error);

    // Swaps the two amount boxes and builds the mixed fields only when they are needed. The method
    // starts at "cash", so the first call shows the single amount and builds none.
    auto sync = [method, singleBox, mixedBox, rebuildMixed] {
        const bool mixed = method->currentData().toString() == QLatin1String("mixed");
        singleBox->setVisible(!mixed);
        mixedBox->setVisible(mixed);
        if (mixed)
            rebuildMixed();
    };
    sync();
    QObject::connect(method, &QComboBox::currentIndexChanged, card, sync);

    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("تسجيل"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(confirm, &QPushButton::clicked, modal,
                     [modal, card, method, singleBox, mixedBox, single, cash, cardText, accountant, day, error, remaining] {
        // No selection and a blank id both end up as an empty string, so one test below covers
        // them.
        const QString chosen = accountant->currentIndex() < 0 ? QString() : accountant->currentData().toString().trimmed();
        if (chosen.isEmpty()) {
            card->showError(error, TuitionPaymentService::chooseAccountant, accountant);
            return;
        }
        // All three texts go in, hidden ones included, and the method decides which of them count.
        // Without a result the dialog stays open, so nothing typed is lost.
        const std::optional<TuitionPaymentService::Parts> parts =
            TuitionPaymentService::partsOf(method->currentData().toString(), single->text(), cash->text(), cardText->text(), remaining);
        if (!parts) {
            // Under the amounts, where the mistake is.
            card->showError(error, TuitionPaymentService::amountProblem, mixedBox->isVisible() ? mixedBox : singleBox);
            return;
        }
        // parts is dereferenced only here, after the test above has returned for an empty one.
        modal->done(QVariant::fromValue(TuitionPaymentChoice{*parts, chosen, day->date()}));
    });
    return SeftaModal::open(context, modal);
}

// Gives no choice for an invalid variant or one of another type, so a caller can pass on whatever
// the modal returned, a cancelled dialog included.
std::optional<TuitionPaymentChoice> TuitionPaymentDialog::choiceOf(const QVariant &result)
{
    if (!result.canConvert<TuitionPaymentChoice>() || !result.isValid())
        return std::nullopt;
    return result.value<TuitionPaymentChoice>();
}
