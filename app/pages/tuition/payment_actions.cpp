/*
 * Runs the edit, refund and delete actions of one payment as coroutines. Each action waits for
 * canManagePayment, then for its dialog, then for TuitionCorrectionService, and ends early when a
 * step refuses, is cancelled or fails. The page is held in a QPointer and tested after the waits,
 * because it can be destroyed while one is pending. The edit and refund dialogs hand back a
 * QVariantMap, and any other type of result counts as cancelled. The edit dialog passes on raw
 * texts that are checked after it closes, while the refund dialog checks its amount before
 * closing.
 */
#include "pages/tuition/payment_actions.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/payment_record.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_correction_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tuition_palettes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/tuition/amount_typing.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rounds to the nearest whole number, halves away from zero, so 1500.5 becomes "1501". Infinity
// and NaN are caught first because llround has no defined result for them; they give "0".
QString whole(double v)
{
    return std::isfinite(v) ? QString::number(std::llround(v)) : QStringLiteral("0");
}

QLabel *fieldLabel(const QString &t, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    return l;
}

// The digits-only hint merely steers on-screen keyboards and does not filter what is typed, so
// whoever reads the field still has to parse its text.
QLineEdit *numberField(const QString &objectName, QWidget *parent)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(objectName);
    f->setLayoutDirection(Qt::LeftToRight);
    f->setFont(SeftaTheme::font(SeftaTextSize::field));
    f->setMinimumHeight(std::max(40, f->sizeHint().height()));
    f->setInputMethodHints(Qt::ImhDigitsOnly);
    SeftaAmountTyping::groupWhileTyping(f);
    return f;
}

// The payment's date as the edit dialog opens it: its paymentDate, else its createdAt, as a local day.
QDate paymentDay(const PaymentRecord &payment)
{
    return SeftaTuitionUtils::paymentDate(payment.dayValue()).date();
}

} // namespace

double TuitionPaymentActions::benefitFor(double available, const QString &typed)
{
    QString cleaned = typed;
    cleaned.remove(QLatin1Char(','));
    bool ok = false;
    double entered = cleaned.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(entered))
        entered = 0;
    return std::max(0.0, available - entered);
}

QToolButton *TuitionPaymentActions::menu(QWidget *page, const QJsonObject &payment, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("paymentMenu"));
    button->setToolTip(menuTooltip);
    button->setAccessibleName(menuTooltip);
    button->setText(QStringLiteral("⋮"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(button, SeftaSheet()
                               .rule(QStringLiteral("QToolButton"), SeftaBox().noBorder().textSize(SeftaTextSize::glyph).padding(4, 10))
                               .rule(QStringLiteral("QToolButton::menu-indicator"), SeftaBox().noImage()));
    auto *m = new QMenu(button);
    m->setLayoutDirection(Qt::RightToLeft);
    // The menu may still be open or alive when the page goes, so the actions hold the page weakly
    // and do nothing once it is gone.
    QPointer<QWidget> where(page);
    QAction *edit = m->addAction(SeftaIcons::icon(SeftaIcon::Edit, SeftaTuitionPalette::accent), QStringLiteral("تعديل"));
    // The data strings identify the actions independently of their Arabic labels.
    edit->setData(QStringLiteral("edit"));
    // The lambda keeps its own copy of the row map, so the action works on the payment as it was
    // when the menu was built. The button is the connection's context, which ends the connection
    // when the button is deleted. The returned task is not awaited; the coroutine carries on by
    // itself.
    QObject::connect(edit, &QAction::triggered, button, [where, payment] { if (where) TuitionPaymentActions::edit(where, payment); });
    QAction *refund = m->addAction(SeftaIcons::icon(SeftaIcon::Restart, QColor(SeftaTuitionPalette::pendingInk)), QStringLiteral("استرجاع مبلغ"));
    refund->setData(QStringLiteral("refund"));
    QObject::connect(refund, &QAction::triggered, button, [where, payment] { if (where) TuitionPaymentActions::refund(where, payment); });
    QAction *remove = m->addAction(SeftaIcons::icon(SeftaIcon::Delete, QColor(SeftaTuitionPalette::deletedInk)), QStringLiteral("حذف"));
    remove->setData(QStringLiteral("delete"));
    QObject::connect(remove, &QAction::triggered, button, [where, payment] { if (where) TuitionPaymentActions::remove(where, payment); });
    button->setMenu(m);
    return button;
}

// Answers true only for an allowed right on a page that still exists. A right that is neither
// Allowed nor Refused gives false without a message, so callers simply stop on false.
QCoro::Task<bool> TuitionPaymentActions::canManagePayment(QWidget *page)
{
    QPointer<QWidget> where(page);
    // Starting from Refused means that a profile that cannot be read ends as a refusal with its
    // message; the error itself goes only to the debug log.
    TuitionCorrectionService::Right right = TuitionCorrectionService::Right::Refused;
    try {
        const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
        right = TuitionCorrectionService::paymentRight(profile);
    } catch (...) {
        qDebug().noquote() << "Payment role check error: " + seftaErrorMessage(std::current_exception());
    }
    if (right == TuitionCorrectionService::Right::Refused && where)
        SeftaMessageBar::show(where, TuitionCorrectionService::refusedRoleMessage);
    co_return right == TuitionCorrectionService::Right::Allowed && where;
}

// Fills the fields from the stored payment and opens the dialog without waiting for it. Nothing is
// checked here: the caller waits for the result and has the texts parsed.
SeftaModal *TuitionPaymentActions::openEditDialog(QWidget *context, const QJsonObject &document)
{
    const PaymentRecord payment = PaymentRecord::fromJson(document);
    auto *card = new SeftaDialogCard(QStringLiteral("تعديل الدفعة"));
    card->setObjectName(QStringLiteral("paymentEditDialog"));
    card->body()->addWidget(fieldLabel(QStringLiteral("مبلغ التسديد"), card));
    QLineEdit *amount = numberField(QStringLiteral("editAmount"), card);
    amount->setText(whole(payment.amount()));
    card->body()->addWidget(amount);
    card->body()->addWidget(fieldLabel(QStringLiteral("نوع التسديد"), card));
    auto *method = new QComboBox(card);
    method->setObjectName(QStringLiteral("editMethod"));
    method->addItem(QStringLiteral("نقداً"), QStringLiteral("cash"));
    method->addItem(QStringLiteral("بطاقة"), QStringLiteral("card"));
    method->addItem(QStringLiteral("نقداً + بطاقة"), QStringLiteral("mixed"));
    // The stored method is looked up by its data key, not its label. A key outside the three gives
    // -1, which leaves the box without a selection and the split fields hidden.
    method->setCurrentIndex(method->findData(TuitionCorrectionService::storedMethod(document)));
    card->body()->addWidget(method);
    auto *split = new QWidget(card);
    auto *splitColumn = new QVBoxLayout(split);
    splitColumn->setContentsMargins(0, 0, 0, 0);
    splitColumn->addWidget(fieldLabel(QStringLiteral("المبلغ نقداً"), split));
    QLineEdit *cash = numberField(QStringLiteral("editCash"), split);
    // Both parts are filled whatever the method is, so a switch to "mixed" shows the stored split
    // at once.
    cash->setText(whole(payment.storedCash()));
    splitColumn->addWidget(cash);
    splitColumn->addWidget(fieldLabel(QStringLiteral("المبلغ بالبطاقة"), split));
    QLineEdit *cardPart = numberField(QStringLiteral("editCard"), split);
    cardPart->setText(whole(payment.storedCard()));
    splitColumn->addWidget(cardPart);
    card->body()->addWidget(split);
    auto sync = [method, split] { split->setVisible(method->currentData().toString() == QLatin1String("mixed")); };
    // The method was selected before the signal is connected, so the first visibility has to be
    // set by hand.
    sync();
    QObject::connect(method, &QComboBox::currentIndexChanged, card, sync);
    auto *dateRow = new QHBoxLayout;
    auto *dateIcon = new QLabel(card);
    dateIcon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Calendar, 20, SeftaTheme::seed));
    dateRow->addWidget(dateIcon);
    dateRow->addWidget(fieldLabel(QStringLiteral("تاريخ التسديد"), card));
    auto *date = new QDateEdit(card);
    date->setObjectName(QStringLiteral("editDate"));
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    // These limits are repeated in the std::clamp below, so a change to one belongs in the other
    // as well. A stored 2019/05/03 opens at 2020/01/01.
    date->setMinimumDate(QDate(2020, 1, 1));
    date->setMaximumDate(QDate(2100, 1, 1));
    date->setLayoutDirection(Qt::LeftToRight);
    // A stored date outside the picker's range opens at the nearest day it offers.
    date->setDate(std::clamp(paymentDay(payment), QDate(2020, 1, 1), QDate(2100, 1, 1)));
    dateRow->addWidget(date, 1);
    card->body()->addLayout(dateRow);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    // A bool is not a QVariantMap, and that type is how edit tells cancelling from saving.
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    // Sends the amount, cash and card texts whichever of them are visible; the method sent along
    // tells which ones count.
    QObject::connect(save, &QPushButton::clicked, modal, [modal, method, amount, cash, cardPart, date] {
        modal->done(QVariantMap{{QStringLiteral("method"), method->currentData().toString()},
                                {QStringLiteral("amount"), amount->text()},
                                {QStringLiteral("cash"), cash->text()},
                                {QStringLiteral("card"), cardPart->text()},
                                {QStringLiteral("day"), date->date()}});
    });
    SeftaModal *shown = SeftaModal::open(context, modal);
    amount->setFocus();
    return shown;
}

// The payment is taken by value because the coroutine outlives the call that started it: the menu
// button, with the copy in its lambda, can be deleted while this one waits.
QCoro::Task<> TuitionPaymentActions::edit(QWidget *page, QJsonObject payment)
{
    QPointer<QWidget> where(page);
    const bool allowed = co_await canManagePayment(page);
    if (!allowed || !where)
        co_return;
    SeftaModal *dialog = openEditDialog(where, payment);
    const QVariant answer = co_await dialog->waitForResult();
    // Covers both ways of having nothing to do: the page went away while the dialog was open, or
    // the dialog closed without a map.
    if (!where || answer.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariantMap values = answer.toMap();
    QString problem;
    // An empty result means that the texts do not form a usable edit, and problem then holds the
    // text to show. The dialog is closed by now, so the user has to start the edit again.
    const std::optional<TuitionCorrectionService::EditInput> input = TuitionCorrectionService::editInput(
        values.value(QStringLiteral("method")).toString(), values.value(QStringLiteral("amount")).toString(),
        values.value(QStringLiteral("cash")).toString(), values.value(QStringLiteral("card")).toString(), &problem);
    if (!input) {
        SeftaMessageBar::show(where, problem);
        co_return;
    }
    const QString paymentId = PaymentRecord::fromJson(payment).id();
    const QDate day = values.value(QStringLiteral("day")).toDate();
    try {
        const TuitionCorrectionService::Figures figures = co_await TuitionCorrectionService::edit(paymentId, *input, day);
        // The returned figures are not needed, since the page shows the new state through its own
        // streams.
        Q_UNUSED(figures);
        // From here on the page only decides whether the outcome can be shown; the edit has
        // already gone through.
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تم تعديل الدفعة"));
    } catch (...) {
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تعذر حفظ العملية: ") + seftaErrorMessage(std::current_exception()));
    }
}

// The right is checked before the question is asked, so an account without it does not see the
// confirmation. The deletion starts only after a confirmed answer with the page still there.
QCoro::Task<> TuitionPaymentActions::remove(QWidget *page, QJsonObject payment)
{
    QPointer<QWidget> where(page);
    const bool allowed = co_await canManagePayment(page);
    if (!allowed || !where)
        co_return;
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الدفعة");
    spec.message = QStringLiteral("هل تريد حذف هذه الدفعة نهائيًا؟");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    // Marks the question as a destructive one for the confirm dialog, because the message
    // announces a permanent deletion.
    spec.destructive = true;
    spec.objectName = QStringLiteral("paymentDeleteDialog");
    const bool confirmed = co_await SeftaConfirmDialog::ask(where, spec);
    // A page that vanished during the question stops the deletion even when the answer was yes.
    if (!confirmed || !where)
        co_return;
    const QString paymentId = PaymentRecord::fromJson(payment).id();
    try {
        const TuitionCorrectionService::Deleted deleted = co_await TuitionCorrectionService::remove(paymentId);
        Q_UNUSED(deleted);
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تم حذف الدفعة"));
    } catch (...) {
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تعذر حفظ العملية: ") + seftaErrorMessage(std::current_exception()));
    }
}

// Expects an available amount above zero, as refund ensures before calling; otherwise no positive
// amount could pass the check on confirm. That check runs inside the dialog, so a mistake keeps it
// open with the typed texts in place.
SeftaModal *TuitionPaymentActions::openRefundDialog(QWidget *context, double available)
{
    auto *card = new SeftaDialogCard(QStringLiteral("استرجاع مبلغ"));
    card->setObjectName(QStringLiteral("refundDialog"));
    auto *offered = new QLabel(QStringLiteral("قيمة الدفعة المتاحة: ") + SeftaTuitionUtils::money(available) + QStringLiteral(" د.ع"), card);
    offered->setObjectName(QStringLiteral("refundAvailable"));
    offered->setAlignment(Qt::AlignCenter);
    offered->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
    card->body()->addWidget(offered);
    card->body()->addWidget(fieldLabel(QStringLiteral("المبلغ المراد استرجاعه"), card));
    QLineEdit *amount = numberField(QStringLiteral("refundAmount"), card);
    card->body()->addWidget(amount);
    auto *benefit = new QLabel(card);
    benefit->setObjectName(QStringLiteral("refundBenefit"));
    benefit->setAlignment(Qt::AlignCenter);
    benefit->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
    SeftaLook::set(benefit, SeftaBox().ground(SeftaTuitionPalette::benefitGround).ink(SeftaTuitionPalette::benefitInk).radius(SeftaRadius::control).padding(10));
    card->body()->addWidget(benefit);
    // available is captured by value and stays fixed while the dialog is open, so the line depends
    // only on the typed text.
    auto showBenefit = [benefit, available](const QString &typed) {
        benefit->setText(QStringLiteral("المستفاد من الاسترجاع: ") + SeftaTuitionUtils::money(benefitFor(available, typed)) + QStringLiteral(" د.ع"));
    };
    // An empty text reads as 0, so the line starts with the full available amount before anything
    // is typed.
    showBenefit({});
    QObject::connect(amount, &QLineEdit::textChanged, card, showBenefit);
    card->body()->addWidget(fieldLabel(QStringLiteral("سبب الاسترجاع (اختياري)"), card));
    auto *reason = new QLineEdit(card);
    reason->setObjectName(QStringLiteral("refundReason"));
    reason->setMaxLength(500);
    reason->setFont(SeftaTheme::font(SeftaTextSize::field));
    reason->setMinimumHeight(std::max(40, reason->sizeHint().height()));
    card->body()->addWidget(reason);
    auto *problem = new QLabel(card);
    problem->setObjectName(QStringLiteral("refundProblem"));
    problem->setWordWrap(true);
    SeftaLook::ink(problem, SeftaTuitionPalette::errorInk);
    problem->hide();
    card->body()->addWidget(problem);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("تأكيد الاسترجاع"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setIcon(SeftaIcons::icon(SeftaIcon::Restart, QColor(SeftaTuitionPalette::onAccent)));
    auto *modal = new SeftaModal(card);
    // A stray tap beside the card must not throw away a half-entered refund; the cancel button
    // still closes it.
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, amount, reason, problem, available] {
        // The whole amount is compared as a double because available is one. With 75000 available,
        // 75000 passes, while 75001 shows the message and returns without closing the modal.
        const std::optional<qint64> entered = TuitionCorrectionService::parseWholeAmount(amount->text());
        if (!entered || static_cast<double>(*entered) > available) {
            problem->setText(QStringLiteral("أدخل مبلغاً أكبر من صفر ولا يتجاوز ") + SeftaTuitionUtils::money(available) + QStringLiteral(" د.ع"));
            problem->show();
            return;
        }
        amount->clearFocus();
        modal->done(QVariantMap{{QStringLiteral("amount"), static_cast<double>(*entered)},
                                {QStringLiteral("reason"), reason->text().trimmed()}});
    });
    SeftaModal *shown = SeftaModal::open(context, modal);
    amount->setFocus();
    return shown;
}

// Works out what is left to refund before asking: the payment's amount less all its earlier
// refunds. The dialog and the later check both use that one figure, and the server applies its own
// rules when the refund is sent.
QCoro::Task<> TuitionPaymentActions::refund(QWidget *page, QJsonObject payment)
{
    QPointer<QWidget> where(page);
    const bool allowed = co_await canManagePayment(page);
    if (!allowed || !where)
        co_return;
    const PaymentRecord record = PaymentRecord::fromJson(payment);
    const QString paymentId = record.id();
    const double amount = record.amount();
    // Written as a negated comparison so that NaN is refused too, along with zero and negative
    // amounts.
    if (!(amount > 0)) {
        SeftaMessageBar::show(where, QStringLiteral("قيمة الدفعة غير صالحة للاسترجاع"));
        co_return;
    }
    double refunded = 0;
    try {
        const QJsonObject equals{{QStringLiteral("paymentId"), paymentId}};
        // For a payment of 100000 with earlier refunds of 20000 and 30000, the sum is 50000 and
        // 50000 stays available.
        const QList<QJsonObject> earlier = co_await SeftaDocumentStore::where(QStringLiteral("tuition_payment_refunds"), equals);
        for (const QJsonObject &r : earlier)
            refunded += RefundRecord::fromJson(r).amount();
    } catch (...) {
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تعذر قراءة المبالغ المسترجعة: ") + seftaErrorMessage(std::current_exception()));
        // Without the earlier refunds the available amount would come out too high, so a failed
        // read ends the action instead of counting them as 0.
        co_return;
    }
    if (!where)
        co_return;
    // Refunds that add up to more than the payment give 0 rather than a negative amount, and the
    // test below then reports it as fully refunded.
    const double available = std::max(0.0, amount - refunded);
    if (!(available > 0)) {
        SeftaMessageBar::show(where, QStringLiteral("تم استرجاع كامل قيمة هذه الدفعة سابقاً"));
        co_return;
    }
    SeftaModal *dialog = openRefundDialog(where, available);
    const QVariant answer = co_await dialog->waitForResult();
    if (!where || answer.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariantMap values = answer.toMap();
    const double x = values.value(QStringLiteral("amount")).toDouble();
    // Checks the returned amount once more, so the cast to qint64 further down works on a positive
    // value within the available amount.
    if (!(x > 0) || x > available) {
        SeftaMessageBar::show(where, QStringLiteral("مبلغ الاسترجاع غير صالح"));
        co_return;
    }
    if (record.studentId().trimmed().isEmpty()) {
        SeftaMessageBar::show(where, QStringLiteral("تعذر تحديد الطالب المرتبط بالدفعة"));
        co_return;
    }
    try {
        const TuitionCorrectionService::Refunded done =
            co_await TuitionCorrectionService::refund(paymentId, static_cast<qint64>(x), values.value(QStringLiteral("reason")).toString());
        // Shows the amount the service reports as refunded, not the one that was typed.
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تم استرجاع ") + SeftaTuitionUtils::money(done.amount)
                                             + QStringLiteral(" د.ع وتحديث حساب الطالب"));
    } catch (...) {
        if (where)
            SeftaMessageBar::show(where, QStringLiteral("تعذر استرجاع المبلغ: ") + seftaErrorMessage(std::current_exception()));
    }
}
