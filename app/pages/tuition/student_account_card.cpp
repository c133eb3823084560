/*
 * Shows one student's tuition account as a card and carries out the work its buttons start. build
 * draws the card from the stored record, and showStudent throws the parts away and builds them
 * again when the record changes. An action that changes the account checks the user's role, copies
 * what it needs from the card, asks in a dialog, and saves through a service, in most cases by way
 * of saveBusy. The card may vanish at any wait, so after one the code goes through a guarded
 * pointer or a CardHost, made before the first wait, to find where to report.
 */
#include "pages/tuition/student_account_card.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/tuition/payment_dialog.h"
#include "widgets/tuition/tuition_widgets.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/student_accounts/student_account_service.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_account_service.h"
#include "services/tuition/tuition_correction_service.h"
#include "services/tuition/tuition_payment_service.h"
#include "services/tuition/tuition_pdf_service.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_feature_palettes.h"
#include "style/sefta_look.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kStudents = QStringLiteral("students");

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString money(double v)
{
    return SeftaTuitionUtils::money(v);
}

// A gradeName of blanks counts as missing: with gradeName "  " and grade " 5 " the result is "5".
// When both are blank the result is empty, and the fee dialog then leaves out its grade line.
QString gradeOf(const QJsonObject &s)
{
    const QString g = text(s, "gradeName").trimmed();
    return g.isEmpty() ? text(s, "grade").trimmed() : g;
}

// A card's look, one sheet whose rules its parts ask for by name and tone. A page of many cards gives it once to
// itself; a card outside such a page gives it to itself. Either way no part of a card has a sheet of its own (each
// would make the card's widgets be styled again one by one).
const SeftaSheet &cardSheet()
{
    namespace P = SeftaAccountCardPalette;
    // Made on the first call and kept for the rest of the run, so the reference returned stays
    // valid and cards share one sheet. The rules with a tone are more specific than the plain ones
    // and replace just the colours they name; ground, radius and padding still come from the plain
    // rule unless the tone sets them.
    static const SeftaSheet sheet =
        SeftaSheet()
            .rule(QStringLiteral("#studentAccountCard"),
                  SeftaBox().ground(P::cardGround).border(P::cardBorder).radius(SeftaRadius::large))
            .rule(QStringLiteral("QPushButton#accountAction"), SeftaBox()
                                                                   .ground(P::cardGround)
                                                                   .ink(P::actionInk)
                                                                   .border(P::actionBorder)
                                                                   .radius(SeftaRadius::chip)
                                                                   .padding(4, 10))
            .rule(QStringLiteral("QPushButton#accountAction[tone=\"danger\"]"),
                  SeftaBox().ink(P::dangerInk).borderColour(P::dangerBorder))
            .rule(QStringLiteral("QPushButton#accountAction[tone=\"restore\"]"),
                  SeftaBox().ink(P::restoreInk).borderColour(P::restoreBorder))
            .rule(QStringLiteral("QPushButton#accountAction:hover"), SeftaBox().borderColour(P::hoverBorder))
            .rule(QStringLiteral("QPushButton#accountAction:disabled"), SeftaBox().ink(P::disabledInk))
            .rule(QStringLiteral("QLabel#settledMark"), SeftaBox().ink(P::settledInk).textSize(SeftaTextSize::emphasis))
            .rule(QStringLiteral("QLabel#accountBanner"),
                  SeftaBox().ground(P::bannerGround).ink(P::bannerInk).radius(SeftaRadius::chip).padding(6, 10))
            .rule(QStringLiteral("QLabel#accountBanner[tone=\"deleted\"]"),
                  SeftaBox().ground(P::dangerGround).ink(P::dangerInk))
            .rule(QStringLiteral("QLabel#discountLine"), SeftaBox().ink(P::discountInk))
            .rule(QStringLiteral("QLabel#lastPayment"), SeftaBox().ink(P::mutedInk));
    return sheet;
}

// The tone is matched by the sheet's property selectors. "deleted" has a rule of its own, while
// "pending" has none and so keeps the plain banner colours.
QLabel *banner(const QString &t, const char *tone, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setObjectName(QStringLiteral("accountBanner"));
    l->setProperty("tone", QLatin1String(tone));
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    return l;
}

// The field takes whatever is typed, since it has no validator. The text is checked after the
// dialog closes, where setTuitionFee and setDiscount put it through parsePlainAmount.
QLineEdit *numberField(const QString &placeholder, QWidget *parent)
{
    auto *f = new QLineEdit(parent);
    f->setPlaceholderText(placeholder);
    f->setLayoutDirection(Qt::LeftToRight);
    f->setMinimumHeight(40);
    f->setFont(SeftaTheme::font(SeftaTextSize::field));
    return f;
}

QLabel *fieldLabel(const QString &t, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    return l;
}

// The fee dialog: the grade's approved fee or a typed exception. Closes with {approved: bool, text} or nothing.
SeftaModal *openFeeDialog(QWidget *context, const QString &name, const QString &grade, double approved, bool legacyOptions,
                          const QString &manualText)
{
    auto *card = new SeftaDialogCard(QStringLiteral("قيمة قسط ") + name);
    card->setObjectName(QStringLiteral("tuitionFeeDialog"));
    if (!grade.isEmpty())
        card->addText(QStringLiteral("الصف: ") + grade);
    card->body()->addWidget(fieldLabel(QStringLiteral("تحديد القسط"), card));
    auto *choice = new QComboBox(card);
    choice->setObjectName(QStringLiteral("feeChoice"));
    // The approved fee is offered only when there is one. Being added first it becomes the current
    // item, so the dialog starts on it; without it the manual entry is the sole and current item.
    if (approved > 0)
        choice->addItem(QStringLiteral("القسط المعتمد للصف: ") + money(approved) + QStringLiteral(" د.ع"), QStringLiteral("approved"));
    choice->addItem(QStringLiteral("إدخال يدوي / استثناء"), QStringLiteral("manual"));
    card->body()->addWidget(choice);
    auto *manualBox = new QWidget(card);
    auto *manualColumn = new QVBoxLayout(manualBox);
    manualColumn->setContentsMargins(0, 0, 0, 0);
    manualColumn->addWidget(fieldLabel(QStringLiteral("قيمة القسط اليدوية"), manualBox));
    auto *field = numberField(QStringLiteral("مثال: 2000000"), manualBox);
    field->setObjectName(QStringLiteral("feeAmount"));
    manualColumn->addWidget(field);
    auto *hint = new QLabel(approved > 0 ? QStringLiteral("استخدمها فقط إذا كان هذا الطالب عنده استثناء.")
                                         : QStringLiteral("لا توجد قيمة معتمدة لهذا الصف في الإعدادات."), manualBox);
    hint->setWordWrap(true);
    SeftaLook::ink(hint, SeftaAccountCardPalette::mutedInk);
    manualColumn->addWidget(hint);
    card->body()->addWidget(manualBox);
    if (approved <= 0 && legacyOptions) {
        QLabel *note = card->addText(QStringLiteral("ملاحظة: توجد قيم أقساط قديمة محفوظة، لكن لم يتم ربطها بالصفوف بعد."));
        SeftaLook::ink(note, SeftaAccountCardPalette::bannerInk);
    }
    // Rounded to whole units and written as plain digits without grouping: 1500000.4 becomes
    // "1500000".
    const QString approvedText = approved > 0 ? QString::number(std::llround(approved)) : QString();
    field->setText(approved > 0 ? approvedText : manualText);
    // Shows the manual box for the manual choice and, on a switch, refills the field for the new
    // choice. With an approved fee of 2000000 and a manual text of 1500000, picking manual puts
    // 1500000 in the field and going back puts 2000000; an amount typed in between is replaced.
    auto sync = [choice, manualBox, field, approvedText, manualText](bool switching) {
        const bool manual = choice->currentData().toString() == QLatin1String("manual");
        manualBox->setVisible(manual);
        if (switching)
            field->setText(manual ? manualText : approvedText);
    };
    // The first run sets just the visibility, because the field already has its starting text.
    sync(false);
    QObject::connect(choice, &QComboBox::currentIndexChanged, card, [sync] { sync(true); });
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // Both the choice and the text are sent, also for the approved fee. setTuitionFee looks at the
    // text only when "approved" is false.
    QObject::connect(save, &QPushButton::clicked, modal, [modal, choice, field] {
        modal->done(QVariantMap{{QStringLiteral("approved"), choice->currentData().toString() == QLatin1String("approved")},
                                {QStringLiteral("text"), field->text()}});
    });
    SeftaModal *shown = SeftaModal::open(context, modal);
    // With no approved fee the amount is the one thing left to fill in, so the cursor goes there
    // at once.
    if (approved <= 0)
        field->setFocus();
    return shown;
}

// The discount dialog. Closes with {enabled, type, value, note} or nothing.
SeftaModal *openDiscountDialog(QWidget *context, bool enabled, const QString &type, const QString &value, const QString &note)
{
    auto *card = new SeftaDialogCard(QStringLiteral("خصم الطالب"));
    card->setObjectName(QStringLiteral("tuitionDiscountDialog"));
    auto *toggle = new QCheckBox(QStringLiteral("يوجد خصم لهذا الطالب"), card);
    toggle->setObjectName(QStringLiteral("discountEnabled"));
    toggle->setChecked(enabled);
    card->body()->addWidget(toggle);
    auto *box = new QWidget(card);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(fieldLabel(QStringLiteral("نوع الخصم"), box));
    auto *kind = new QComboBox(box);
    kind->setObjectName(QStringLiteral("discountType"));
    kind->addItem(QStringLiteral("نسبة مئوية من القسط الكلي"), QStringLiteral("percent"));
    kind->addItem(QStringLiteral("مبلغ ثابت"), QStringLiteral("amount"));
    // A stored type that is neither "percent" nor "amount" selects nothing, so the user sees that
    // a kind has still to be chosen instead of one being assumed.
    kind->setCurrentIndex(type == QLatin1String("percent") ? 0 : type == QLatin1String("amount") ? 1 : -1);
    column->addWidget(kind);
    QLabel *valueLabel = fieldLabel({}, box);
    column->addWidget(valueLabel);
    auto *valueField = numberField({}, box);
    valueField->setObjectName(QStringLiteral("discountValue"));
    valueField->setText(value);
    column->addWidget(valueField);
    column->addWidget(fieldLabel(QStringLiteral("نوع الخصم / ملاحظة"), box));
    auto *noteField = new QLineEdit(box);
    noteField->setObjectName(QStringLiteral("discountNote"));
    noteField->setPlaceholderText(QStringLiteral("مثال: خصم أخوة"));
    noteField->setText(note);
    noteField->setMinimumHeight(40);
    column->addWidget(noteField);
    card->body()->addWidget(box);
    // Runs for the check box and for the kind list alike. The value's label reads as a percentage
    // for "percent" and as an amount otherwise, which includes the state with no kind selected.
    auto sync = [toggle, box, kind, valueLabel] {
        box->setVisible(toggle->isChecked());
        valueLabel->setText(kind->currentData().toString() == QLatin1String("percent") ? QStringLiteral("نسبة الخصم %")
                                                                                       : QStringLiteral("مبلغ الخصم"));
    };
    sync();
    QObject::connect(toggle, &QCheckBox::toggled, card, sync);
    QObject::connect(kind, &QComboBox::currentIndexChanged, card, sync);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(save, &QPushButton::clicked, modal, [modal, toggle, kind, valueField, noteField, type] {
        // With nothing selected the type given at opening goes back unchanged. A stored type
        // "other" thus returns as "other", and setDiscount refuses it with the request to choose a
        // kind if the discount is on.
        const QString chosen = kind->currentIndex() < 0 ? type : kind->currentData().toString();
        // The fields of the hidden box are sent too when the discount is off; it is setDiscount
        // that then drops the type and value and keeps the note.
        modal->done(QVariantMap{{QStringLiteral("enabled"), toggle->isChecked()}, {QStringLiteral("type"), chosen},
                                {QStringLiteral("value"), valueField->text()}, {QStringLiteral("note"), noteField->text()}});
    });
    return SeftaModal::open(context, modal);
}

// Shows a text to read and copy, with one button that closes it. The text is made selectable
// because it carries sign-in names and, for a new account, the first password.
SeftaModal *openTextDialog(QWidget *context, const QString &title, const QString &body)
{
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(QStringLiteral("tuitionTextDialog"));
    QLabel *t = card->addText(body);
    t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    t->setObjectName(QStringLiteral("dialogText"));
    QPushButton *ok = card->addButton(QStringLiteral("تم"), QStringLiteral("filled"));
    ok->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(ok, &QPushButton::clicked, modal, [modal] { modal->done(); });
    return SeftaModal::open(context, modal);
}

// The page a widget lies on: the top page of its navigator, else its window.
QWidget *pageOf(QWidget *widget)
{
    // The navigator's current page counts only if the widget really lies inside it. A widget on a
    // page further down, or outside the navigator's pages, gets its window instead.
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(widget))
        if (QWidget *page = navigator->currentPage(); page && page->isAncestorOf(widget))
            return page;
    return widget->window();
}

// Where a card's work reports: the page that showed the card when the work began, else the card's page while the
// card is still there. The card itself may be rebuilt by a live update while its dialog is open, and the answer is
// still saved and reported on the page.
class CardHost
{
public:
    // The page is looked up here, while the card is surely still in place. Make a CardHost before
    // the first co_await of an action; later the card may be gone and its page could no longer be
    // found from it.
    explicit CardHost(QWidget *card) : m_card(card), m_page(pageOf(card)) {}
    // Null means that page and card are both gone. Callers take that as the sign to stop, or to
    // leave the message out, so ask again after each wait instead of keeping the pointer.
    QWidget *operator()() const { return m_page ? m_page.data() : (m_card ? pageOf(m_card) : nullptr); }

private:
    QPointer<QWidget> m_card;
    QPointer<QWidget> m_page;
};

// The student as stored now, else as the card has it when the read fails.
QCoro::Task<QJsonObject> freshStudent(QString id, QJsonObject student)
{
    // The parameters are copies because the coroutine goes on after the caller's own variables may
    // have changed. A record that isn't found is treated like a failed read: the card's copy is
    // returned and the caller can't tell the difference.
    try {
        if (const std::optional<QJsonObject> fresh = co_await SeftaDocumentStore::get(kStudents, id))
            student = *fresh;
    } catch (...) {
        qDebug().noquote() << "Student read error: " + seftaErrorMessage(std::current_exception());
    }
    co_return student;
}

} // namespace

void TuitionRefreshScope::afterSave(QWidget *context)
{
    // Goes up from the widget itself through its parents and refreshes the first scope it meets,
    // then stops. A scope further out hears of the save only if the inner one passes it on. With
    // no scope on the way nothing happens.
    for (QWidget *w = context; w; w = w->parentWidget())
        if (auto *scope = dynamic_cast<TuitionRefreshScope *>(w)) {
            scope->refreshAccounts();
            return;
        }
}

// For a page that holds many cards: it sets this sheet on itself and carries a true
// sheetHostProperty, which the constructor looks for.
const SeftaSheet &StudentAccountCard::styleSheet()
{
    return cardSheet();
}

// The id comes from the record's "_documentId". The parent matters here, because whether the card
// needs its own sheet is settled once, from the ancestors it has at this moment.
StudentAccountCard::StudentAccountCard(const QJsonObject &student, bool readOnly, const QString &investorKey, QWidget *parent)
    : QWidget(parent), m_student(student), m_id(text(student, "_documentId")), m_readOnly(readOnly), m_investorKey(investorKey)
{
    setObjectName(QStringLiteral("studentAccountCard"));
    // A plain QWidget subclass doesn't paint the ground and border of a style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    bool hosted = false;
    // Stops at the first ancestor that is marked as holding the sheet. The mark has to be set
    // before the card is made; a mark set later is not noticed and the card keeps its own copy.
    for (const QWidget *w = parent; w && !hosted; w = w->parentWidget())
        hosted = w->property(sheetHostProperty).toBool();
    if (!hosted)
        SeftaLook::set(this, cardSheet());
    setLayoutDirection(Qt::RightToLeft);
    build();
}

// Puts another state of the student into the same card object, so pointers to the card stay good.
// m_busy is left as it is: a save still running goes on blocking the other actions after the
// rebuild.
void StudentAccountCard::showStudent(const QJsonObject &student)
{
    // The parts go after the event that may be running in one of them (a button whose save brought the change).
    for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Hidden at once because deleteLater takes effect only when the event loop runs again, and
        // old and new parts would be seen together until then.
        w->hide();
        w->deleteLater();
    }
    // A widget takes no second layout while it has one, so the old one goes before build makes its
    // own. Deleting a layout leaves the widgets it arranged alone; those were dealt with above.
    delete layout();
    // The two lists point into the parts just given up for deletion, and build appends to them, so
    // they must be empty before it runs. The discount text is cleared because build sets it only
    // for a student with a discount.
    m_actions.clear();
    m_lines.clear();
    m_discountLine.clear();
    m_student = student;
    m_id = text(student, "_documentId");
    build();
}

// Needs a card without a layout and with empty m_actions and m_lines; the constructor and
// showStudent both see to that. It reads the record and draws it, and changes nothing that is
// stored.
void StudentAccountCard::build()
{
    const QJsonObject &student = m_student;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    const double gross = SeftaTuitionUtils::grossFee(student);
    const double discount = SeftaTuitionUtils::discountAmount(student);
    const double net = SeftaTuitionUtils::netFee(student);
    const double paid = SeftaTuitionUtils::paid(student);
    const double remaining = SeftaTuitionUtils::remaining(student);

    auto *header = new QHBoxLayout;
    auto *name = new QLabel(student.value(QLatin1String("fullName")).isUndefined() ? QStringLiteral("طالب بدون اسم") : text(student, "fullName"), this);
    name->setObjectName(QStringLiteral("studentName"));
    // Every card carries the same actions; readers tell whose they are by the card's name.
    setAccessibleName(name->text());
    name->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    name->setWordWrap(true);
    header->addWidget(name, 1);
    // The net fee has to be above zero, otherwise a student with no fee set, who owes nothing
    // either, would be marked as settled.
    if (net > 0 && remaining == 0) {
        auto *settled = new QLabel(QStringLiteral("✔"), this);
        settled->setObjectName(QStringLiteral("settledMark"));
        header->addWidget(settled);
    }
    column->addLayout(header);

    // The actions.
    auto *buttons = new TuitionCardGrid([](int width) { return std::max(1, std::min(4, width / 170)); }, this);
    // The function given to the grid divides the width by 170 and keeps the result between 1 and
    // 4: a width of 100 gives 1, 400 gives 2 and 900 gives 4.
    column->addWidget(buttons);
    QPointer<StudentAccountCard> self(this);
    // A read-only card leaves out the actions that change the account. The payment history, the
    // receipt and the file stay, and the pages opened from it get the same read-only flag through
    // routeArgs.
    if (!m_readOnly) {
        buttons->addCard(addAction(QStringLiteral("تحديد القسط"), [self] { if (self) self->setTuitionFee(); }));
        QPushButton *pay = addAction(QStringLiteral("تسجيل تسديد"), [self] { if (self) self->addPayment(); });
        buttons->addCard(pay);
        buttons->addCard(addAction(QStringLiteral("خصم الطالب"), [self] { if (self) self->setDiscount(); }));
        // Decides the label and the action from the card's copy. createPlatformAccount reads the
        // record again, so an account made elsewhere in the meantime is shown and not created
        // twice.
        const bool hasAccount = !text(student, "userUid").trimmed().isEmpty();
        buttons->addCard(addAction(hasAccount ? QStringLiteral("بيانات حساب المنصة") : QStringLiteral("إنشاء حساب المنصة"), [self, hasAccount] {
            if (!self)
                return;
            if (hasAccount)
                self->showPlatformAccount();
            else
                self->createPlatformAccount();
        }));
    }
    // The route is held by reference and must outlive the card's buttons, so pass long-lived route
    // objects here and not temporaries. The arguments are made at the click and so belong to the
    // student shown then.
    auto later = [self](const SeftaPageRoute<SeftaTuitionStudentArgs> &route) {
        return [self, &route] {
            if (self)
                SeftaRoutes::open(self, route, self->routeArgs());
        };
    };
    buttons->addCard(addAction(QStringLiteral("سجل الدفعات"), later(SeftaTuitionRoutes::paymentHistory)));
    QPushButton *receipt = addAction(QStringLiteral("طباعة وصل PDF"), [self] { if (self) self->printReceipt(); });
    // Without a payment there is nothing to put on a receipt.
    receipt->setEnabled(paid > 0);
    buttons->addCard(receipt);
    buttons->addCard(addAction(QStringLiteral("فتح فايل"), later(SeftaTuitionRoutes::fileFee)));
    // Compared with JSON true itself: a missing key, a 1 or the text "true" does not count as
    // deleted.
    const bool deleted = student.value(QLatin1String("isDeleted")) == QJsonValue(true);
    // The card's copy only decides whether the button appears. deletePendingStudent puts the same
    // question to the freshly read record before anything is deleted.
    if (!m_readOnly && !deleted && TuitionCorrectionService::isDeletablePending(student)) {
        QPushButton *remove = addAction(QStringLiteral("حذف الطالب المعلّق"), [self] { if (self) self->deletePendingStudent(); });
        // Set before the button is first shown. Qt matches property selectors when it styles a
        // widget and does not look again by itself when the property changes afterwards.
        remove->setProperty("tone", QStringLiteral("danger"));
        buttons->addCard(remove);
    }
    if (!m_readOnly && deleted) {
        QPushButton *restore = addAction(QStringLiteral("استعادة للصف"), [self] { if (self) self->restoreStudentToClass(); });
        restore->setProperty("tone", QStringLiteral("restore"));
        buttons->addCard(restore);
    }

    const QString status = text(student, "registrationStatus").trimmed();
    // Either sign is enough, the status text or the flag, so a record that has just one of them
    // still gets the banner.
    m_pendingBanner = status == QLatin1String("pending_manager") || student.value(QLatin1String("pendingManagerAssignment")) == QJsonValue(true);
    if (m_pendingBanner)
        column->addWidget(banner(pendingBanner, "pending", this));
    m_deletedBanner = student.value(QLatin1String("isDeleted")) == QJsonValue(true);
    if (m_deletedBanner)
        column->addWidget(banner(deletedBanner, "deleted", this));

    const QColor green(SeftaAccountCardPalette::settledInk), red(SeftaAccountCardPalette::deleteIcon);
    // The labels are added to the card and to m_lines together, so moneyLines returns them in the
    // order they are shown.
    auto line = [&](const QString &label, double value, const QColor &colour, bool struck = false) {
        QLabel *l = tuitionMoneyLabel(label, money(value), colour, struck, this);
        m_lines << l;
        column->addWidget(l);
    };
    // Written as a negation so that a value that is not a number also takes the plain three lines.
    if (!(discount > 0)) {
        line(QStringLiteral("القسط"), net, {});
        line(QStringLiteral("المسدّد"), paid, green);
        line(QStringLiteral("المتبقي"), remaining, red);
    } else {
        line(QStringLiteral("القسط بعد الخصم"), net, {});
        line(QStringLiteral("المسدّد"), paid, green);
        // What would be owed without the discount, struck through: a gross fee of 2000000 with
        // 500000 paid gives 1500000. The floor of zero covers payments above the gross fee, where
        // 1000000 less 1200000 would show a negative debt.
        line(QStringLiteral("المتبقي قبل الخصم"), std::max(0.0, gross - paid), red, true);
        line(QStringLiteral("المتبقي بعد الخصم"), remaining, green);
    }
    // Goes by the stored flag, while the money lines above go by the computed amount. A discount
    // that is switched on but comes to zero therefore has this line together with the plain three.
    if (student.value(QLatin1String("tuitionDiscountEnabled")) == QJsonValue(true)) {
        QString d = QStringLiteral("الخصم: ");
        // A percentage is shown with the amount it comes to; a fixed discount, or one of another
        // type, shows the amount alone.
        if (text(student, "tuitionDiscountType") == QLatin1String("percent"))
            d += money(SeftaTuitionUtils::storedNumber(student.value(QLatin1String("tuitionDiscountValue")))) + QStringLiteral("% = ")
                 + money(discount) + QStringLiteral(" د.ع");
        else
            d += money(discount) + QStringLiteral(" د.ع");
        d += QStringLiteral(" • القسط بعد الخصم: ") + money(net) + QStringLiteral(" د.ع");
        const QString note = text(student, "tuitionDiscountNote").trimmed();
        if (!note.isEmpty())
            d += QStringLiteral(" • ") + note;
        m_discountLine = d;
        auto *l = new QLabel(d, this);
        l->setObjectName(QStringLiteral("discountLine"));
        l->setWordWrap(true);
        column->addWidget(l);
    }
    auto *last = new QLabel(QStringLiteral("آخر تسديد: ") + SeftaTuitionUtils::dateText(student.value(QLatin1String("lastPaymentAt"))), this);
    last->setObjectName(QStringLiteral("lastPayment"));
    column->addWidget(last);
}

// Makes a button and records it in m_actions in the order of the calls, which is the order
// actionLabels gives. Placing it in the grid is left to the caller. The connection has the card as
// its receiver and ends with it.
QPushButton *StudentAccountCard::addAction(const QString &label, std::function<void()> run)
{
    auto *b = new QPushButton(label, this);
    b->setObjectName(QStringLiteral("accountAction"));
    b->setMinimumHeight(38);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    m_actions << b;
    return b;
}

// The values are matched to the struct by position, so their order has to follow its fields. They
// are taken from m_student at the call, which keeps them right after showStudent.
SeftaTuitionStudentArgs StudentAccountCard::routeArgs() const
{
    return {m_id, text(m_student, "fullName"), text(m_student, "schoolId").trimmed(), m_readOnly, m_investorKey};
}

QStringList StudentAccountCard::actionLabels() const
{
    QStringList out;
    for (QPushButton *b : m_actions)
        out << b->text();
    return out;
}

// Matches the whole label and returns null when the card has no such action, as for registering a
// payment on a read-only card. A label that changes with the student, such as that of the platform
// account, has to be asked for in its present form.
QPushButton *StudentAccountCard::action(const QString &label) const
{
    for (QPushButton *b : m_actions)
        if (b->text() == label)
            return b;
    return nullptr;
}

// Reads the plainText property of the labels instead of their shown text. A label without that
// property would give an empty string, so lines added to m_lines need it.
QStringList StudentAccountCard::moneyLines() const
{
    QStringList out;
    for (QLabel *l : m_lines)
        out << l->property("plainText").toString();
    return out;
}

QString StudentAccountCard::createdAccountText(const QString &name, const QString &username, const QString &password)
{
    return QStringLiteral("الطالب: ") + name + QStringLiteral("\n\nاليوزر: ") + username + QStringLiteral("\nالباسورد: ") + password
           + QStringLiteral("\n\nتظهر كلمة المرور هذه مرة واحدة فقط، ويُطلب من الطالب تغييرها عند أول دخول.");
}

// For an account that already exists: it takes no password and so can't show one. A blank username
// is replaced by the words for "not available".
QString StudentAccountCard::accountText(const QString &name, const QString &username)
{
    return QStringLiteral("الطالب: ") + name + QStringLiteral("\n\nاليوزر: ") + (username.trimmed().isEmpty() ? QStringLiteral("غير متوفر") : username.trimmed());
}

// The common end of the saving actions: marks the card busy, runs the save, then shows its text or
// the failure. It works through self and host because the card may be gone before the save ends.
// The arguments are taken by value so that the coroutine owns them, which also keeps the captures
// of the save lambda alive until its task is done.
QCoro::Task<> StudentAccountCard::saveBusy(QPointer<StudentAccountCard> self, std::function<QWidget *()> host,
                                           std::function<QCoro::Task<QString>()> save, QString failure, bool refresh)
{
    if (self)
        self->m_busy = true;
    try {
        const QString done = co_await save();
        // Freed before the refresh below, which may rebuild the card or remove it.
        if (self)
            self->m_busy = false;
        // Asked after the save, since the page may have been closed during it. The save stands in
        // that case; only the message and the refresh are left out.
        if (QWidget *where = host()) {
            SeftaMessageBar::show(where, done);
            if (refresh)
                TuitionRefreshScope::afterSave(where);
        }
    } catch (...) {
        if (self)
            self->m_busy = false;
        // The error ends here as a message made of the action's own prefix and the cause. The
        // caller gets no exception and no sign of failure, so nothing that depends on success may
        // follow the call.
        if (QWidget *where = host())
            SeftaMessageBar::show(where, failure + seftaErrorMessage(std::current_exception()));
    }
}

// Reads the profile anew and shows the refusal itself, so callers just stop on false. True also
// promises that the card still exists, which is why they may read m_student and m_id straight
// after it.
QCoro::Task<bool> StudentAccountCard::canManageAccounts()
{
    QPointer<StudentAccountCard> self(this);
    bool allowed = false;
    try {
        // If the profile can't be read, allowed stays false and the action is refused: a failed
        // check does not open the way.
        allowed = TuitionAccountService::canManageAccounts(co_await AuthService::myProfile());
    } catch (...) {
        qDebug().noquote() << "Accounts role check error: " + seftaErrorMessage(std::current_exception());
    }
    if (!allowed && self)
        SeftaMessageBar::show(pageOf(self), TuitionAccountService::refusedRoleMessage);
    // The second half covers a card that was removed while the profile was being read.
    co_return allowed && self;
}

QCoro::Task<> StudentAccountCard::setTuitionFee()
{
    QPointer<StudentAccountCard> self(this);
    const CardHost host(this);
    // m_busy is tested first, so a click during a running save ends without a profile read or a
    // message.
    if (m_busy || !co_await canManageAccounts())
        co_return;
    // Copied before the next wait. From here on the action uses the copies, and so it can finish
    // after the card has been rebuilt or removed.
    const QJsonObject s = m_student;
    const QString id = m_id;
    const double current = SeftaTuitionUtils::grossFee(s);
    const QString schoolId = text(s, "schoolId").trimmed();
    const QString grade = gradeOf(s);
    // Zero stands for "no approved fee". It stays so when the school is blank, when the schedule
    // is missing or when reading it fails, and the dialog then offers manual entry alone.
    double approved = 0;
    bool legacy = false;
    if (!schoolId.isEmpty()) {
        try {
            const std::optional<QJsonObject> schedule = co_await SeftaDocumentStore::get(QStringLiteral("ostrel_payment_schedules"), schoolId);
            if (schedule) {
                approved = SeftaTuitionUtils::approvedFee(*schedule, grade);
                // True as soon as one of the old fee options is above zero. It does nothing but
                // let the dialog explain that old values exist without being tied to grades.
                for (const QJsonValue &v : schedule->value(QLatin1String("tuitionOptions")).toArray())
                    legacy = legacy || SeftaTuitionUtils::storedNumber(v) > 0;
            }
        } catch (...) {
            qDebug().noquote() << "Payment schedule read error: " + seftaErrorMessage(std::current_exception());
        }
    }
    if (!host())
        co_return;
    const QString manualText = current > 0 ? QString::number(std::llround(current)) : QString();
    const QString name = s.value(QLatin1String("fullName")).isUndefined() ? QStringLiteral("طالب بدون اسم") : text(s, "fullName");
    const QVariant answer = co_await openFeeDialog(host(), name, grade, approved, legacy, manualText)->waitForResult();
    // An answer that isn't valid is a dialog closed without saving.
    if (!host() || !answer.isValid())
        co_return;
    const QVariantMap values = answer.toMap();
    const bool useApproved = values.value(QStringLiteral("approved")).toBool();
    double fee = approved;
    // The typed text counts only for the manual choice, so a leftover text can't block the
    // approved fee.
    if (!useApproved) {
        const std::optional<double> typed = TuitionAccountService::parsePlainAmount(values.value(QStringLiteral("text")).toString());
        if (!typed) {
            SeftaMessageBar::show(host(), QStringLiteral("أدخل قيمة قسط صحيحة بالأرقام"));
            co_return;
        }
        fee = *typed;
    }
    const double paid = SeftaTuitionUtils::paid(s);
    // A fee equal to what was paid is accepted: with 750000 paid, 750000 passes and 500000 is
    // refused. The rule holds for the approved fee as well as for a typed one.
    if (fee < paid) {
        SeftaMessageBar::show(host(), QStringLiteral("قيمة القسط لا يمكن أن تكون أقل من المبلغ المسدّد"));
        co_return;
    }
    // The captures live in the lambda and not in the coroutine it starts, so the function object
    // must outlive the task. Moving it into saveBusy, which keeps it as a parameter, sees to that.
    // The captures are copies and none of them refers to the card.
    std::function<QCoro::Task<QString>()> save = [id, useApproved, fee]() -> QCoro::Task<QString> {
        co_await TuitionAccountService::setFee(id, useApproved, fee);
        co_return useApproved ? QStringLiteral("تم اعتماد قسط الصف للطالب") : QStringLiteral("تم حفظ القسط اليدوي للطالب");
    };
    std::function<QWidget *()> where = host;
    co_await saveBusy(self, std::move(where), std::move(save), QStringLiteral("تعذر حفظ القسط: "), true);
}

QCoro::Task<> StudentAccountCard::setDiscount()
{
    QPointer<StudentAccountCard> self(this);
    const CardHost host(this);
    if (m_busy || !co_await canManageAccounts())
        co_return;
    const QJsonObject s = m_student;
    const QString id = m_id;
    const bool enabled = s.value(QLatin1String("tuitionDiscountEnabled")) == QJsonValue(true);
    // A record without the key starts on the percentage. A key with an unknown word is passed on
    // as it is, and the dialog then shows no kind selected.
    const QString type = s.contains(QLatin1String("tuitionDiscountType")) ? text(s, "tuitionDiscountType") : QStringLiteral("percent");
    const double stored = SeftaTuitionUtils::storedNumber(s.value(QLatin1String("tuitionDiscountValue")));
    // Zero opens as an empty field, so the user doesn't have to delete a 0 before typing.
    const QString valueText = stored == 0 ? QString() : QString::number(std::llround(stored));
    const QVariant answer = co_await openDiscountDialog(host(), enabled, type, valueText, text(s, "tuitionDiscountNote"))->waitForResult();
    if (!host() || !answer.isValid())
        co_return;
    const QVariantMap values = answer.toMap();
    const bool on = values.value(QStringLiteral("enabled")).toBool();
    const QString chosen = values.value(QStringLiteral("type")).toString();
    double value = 0;
    // The checks are for a discount that is on. Switching it off passes whatever the fields hold,
    // and the value saved is 0.
    if (on) {
        const std::optional<double> typed = TuitionAccountService::parsePlainAmount(values.value(QStringLiteral("value")).toString());
        if (chosen != QLatin1String("percent") && chosen != QLatin1String("amount")) {
            SeftaMessageBar::show(host(), QStringLiteral("اختر نوع الخصم"));
            co_return;
        }
        // Zero is refused here because removing a discount is done with the check box, not with a
        // value of 0.
        if (!typed || !(*typed > 0)) {
            SeftaMessageBar::show(host(), QStringLiteral("أدخل قيمة خصم أكبر من صفر"));
            co_return;
        }
        // Exactly 100 is still accepted and 101 is refused. A fixed amount has no upper limit at
        // this point.
        if (chosen == QLatin1String("percent") && *typed > 100) {
            SeftaMessageBar::show(host(), QStringLiteral("نسبة الخصم لا يمكن أن تتجاوز 100%"));
            co_return;
        }
        // A discount is taken off the fee, so there has to be a fee above zero first.
        if (!(SeftaTuitionUtils::grossFee(s) > 0)) {
            SeftaMessageBar::show(host(), QStringLiteral("حدد قيمة القسط أولاً قبل إضافة الخصم"));
            co_return;
        }
        value = *typed;
    }
    // An empty type goes with a discount that is off, while the note is sent in both cases.
    const QString discountType = on ? chosen : QString();
    const QString note = values.value(QStringLiteral("note")).toString();
    std::function<QCoro::Task<QString>()> save = [id, on, discountType, value, note]() -> QCoro::Task<QString> {
        co_await TuitionAccountService::setDiscount(id, on, discountType, value, note);
        co_return on ? QStringLiteral("تم حفظ خصم الطالب") : QStringLiteral("تم إلغاء خصم الطالب");
    };
    std::function<QWidget *()> where = host;
    // No refresh is asked for after a discount, unlike after a fee, a deletion or a restore.
    co_await saveBusy(self, std::move(where), std::move(save), QStringLiteral("تعذر حفظ الخصم: "), false);
}

QCoro::Task<> StudentAccountCard::createPlatformAccount()
{
    QPointer<StudentAccountCard> self(this);
    if (m_busy || !co_await canManageAccounts())
        co_return;
    const QString id = m_id;
    // Set for the read so that a second click can't start another creation beside it. It is
    // released before the checks below and set again for the creation itself.
    m_busy = true;
    const QJsonObject s = co_await freshStudent(id, m_student);
    if (!self)
        co_return;
    self->m_busy = false;
    // The fresh record decides. If it already names an account, that one is shown instead,
    // whatever the button's label said.
    if (!text(s, "userUid").trimmed().isEmpty()) {
        co_await self->showPlatformAccount();
        co_return;
    }
    // An account is made for a student of a school, so a record without one is turned away before
    // the service is called.
    if (text(s, "schoolId").trimmed().isEmpty()) {
        SeftaMessageBar::show(pageOf(self), QStringLiteral("الطالب غير مرتبط بمدرسة"));
        co_return;
    }
    self->m_busy = true;
    try {
        const StudentAccountService::Result result = co_await StudentAccountService::addStudentToPlatform(id, s, true);
        if (!self)
            co_return;
        self->m_busy = false;
        // Covers an account that appeared between the read above and the service's own look. It
        // leads to the same dialog as an account found earlier.
        if (result.outcome == StudentAccountService::Outcome::AlreadyAdded) {
            co_await self->showPlatformAccount();
            co_return;
        }
        // The name the service returns comes first, and the student's own is used when that is
        // empty.
        const QString name = result.account.fullName.isEmpty() ? text(s, "fullName") : result.account.fullName;
        // The busy mark is already off here, so it doesn't hold back the card's other actions for
        // as long as the dialog stays open.
        co_await openTextDialog(self, QStringLiteral("تم إنشاء حساب الطالب"),
                                createdAccountText(name, result.account.username, result.account.password))->waitForResult();
    } catch (...) {
        if (self) {
            self->m_busy = false;
            SeftaMessageBar::show(pageOf(self), QStringLiteral("تعذر إنشاء حساب الطالب: ") + seftaErrorMessage(std::current_exception()));
        }
    }
}

// Reads the record again because the username may be newer than the card's copy; a failed read
// falls back to that copy. It asks for no role check of its own, and createPlatformAccount also
// ends here when the account exists.
QCoro::Task<> StudentAccountCard::showPlatformAccount()
{
    QPointer<StudentAccountCard> self(this);
    const QString id = m_id;
    const QJsonObject s = co_await freshStudent(id, m_student);
    if (!self)
        co_return;
    const QString name = s.value(QLatin1String("fullName")).isUndefined() ? QStringLiteral("طالب") : text(s, "fullName");
    co_await openTextDialog(self, QStringLiteral("حساب الطالب في المنصة"), accountText(name, text(s, "username")))->waitForResult();
}

QCoro::Task<> StudentAccountCard::addPayment()
{
    QPointer<StudentAccountCard> self(this);
    const CardHost host(this);
    if (m_busy || !co_await canManageAccounts())
        co_return;
    const QJsonObject s = m_student;
    const QString id = m_id;
    const double net = SeftaTuitionUtils::netFee(s);
    const double remaining = SeftaTuitionUtils::remaining(s);
    // Tested before the remaining amount, so that a student without a fee is told to set one and
    // not that the fee is fully paid.
    if (!(net > 0)) {
        SeftaMessageBar::show(host(), QStringLiteral("حدد قيمة القسط أولاً"));
        co_return;
    }
    if (!(remaining > 0)) {
        SeftaMessageBar::show(host(), QStringLiteral("القسط مسدّد بالكامل"));
        co_return;
    }
    const QString schoolId = text(s, "schoolId").trimmed();
    // Covers the loading of the payment settings and the accountants. It has to be lifted on each
    // way out of the two reads, as an early return that forgot it would leave the card's actions
    // blocked.
    m_busy = true;
    SeftaPaymentPreferences preferences;
    try {
        preferences = co_await SeftaFileFeeService::preferences(schoolId);
    } catch (...) {
        if (self)
            self->m_busy = false;
        if (QWidget *where = host())
            SeftaMessageBar::show(where, QStringLiteral("تعذر تحميل قيم الدفع: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    // Read in a try of its own so that the message can say which of the two loads failed.
    QList<TuitionPaymentService::Accountant> accountants;
    try {
        accountants = co_await TuitionPaymentService::accountants(schoolId);
    } catch (...) {
        if (self)
            self->m_busy = false;
        if (QWidget *where = host())
            SeftaMessageBar::show(where, QStringLiteral("تعذر تحميل المحاسبين: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (self)
        self->m_busy = false;
    if (!host())
        co_return;
    // The dialog's choice names an accountant and the payment is recorded under that id, so with
    // none to choose from it isn't opened.
    if (accountants.isEmpty()) {
        SeftaMessageBar::show(host(), QStringLiteral("لا يوجد محاسب مرتبط بهذه المدرسة. أضف المحاسب من الإعدادات أولاً."));
        co_return;
    }
    const QString name = text(s, "fullName");
    const QDate today = QDate::currentDate();
    // The remaining amount goes to the dialog as it stood when the action began, together with the
    // school's fixed payment amounts.
    const QVariant answer = co_await TuitionPaymentDialog::open(host(), name, remaining, preferences.fixedPaymentAmounts, accountants,
                                                                today)->waitForResult();
    const std::optional<TuitionPaymentChoice> choice = TuitionPaymentDialog::choiceOf(answer);
    // Closed without a choice: nothing has been recorded yet, so leaving here has no effect.
    if (!choice)
        co_return;
    TuitionPaymentService::Recorded recorded;
    try {
        recorded = co_await TuitionPaymentService::record(id, choice->parts, choice->day, choice->accountantId);
    } catch (...) {
        if (QWidget *where = host())
            SeftaMessageBar::show(where, QStringLiteral("تعذر تسجيل التسديد: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    // The payment is stored by now, so the screens are refreshed before the notice is sent and
    // need not wait for it. The search for a scope starts at the card when it still exists, else
    // at the page.
    if (self)
        TuitionRefreshScope::afterSave(self);
    else if (QWidget *where = host())
        TuitionRefreshScope::afterSave(where);
    // The student's app hears of it; a failure is only logged and the payment stands.
    co_await TuitionPaymentService::notifyStudent(recorded, id);
    // Asked again because sending the notice was another wait. The receipt is for the payment just
    // recorded, by its id, and s may be the older copy since printReceiptOn reads the student
    // again.
    if (QWidget *where = host()) {
        SeftaMessageBar::show(where, QStringLiteral("تم تسجيل التسديد بنجاح"));
        co_await printReceiptOn(where, id, s, recorded.paymentId);
    }
}

// The card's own button calls this without naming a payment, while other callers can ask for the
// receipt of one payment by its id. The page is the place for the dialog, so that it doesn't hang
// on a card that may be replaced.
QCoro::Task<> StudentAccountCard::printReceipt(QString paymentId)
{
    QPointer<QWidget> page(pageOf(this));
    co_await printReceiptOn(page ? page.data() : this, m_id, m_student, paymentId);
}

// Uses nothing of the card, just its arguments, so a payment can print its receipt after the card
// that took it has gone.
QCoro::Task<> StudentAccountCard::printReceiptOn(QWidget *where, QString studentId, QJsonObject student, QString paymentId)
{
    QPointer<QWidget> page(where);
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("معاينة وصل التسديد");
    spec.message = QStringLiteral("اختر قياس الوصل قبل فتح المعاينة.");
    // The answer is the position in this list, and the print call below takes 0 as A5. Changing
    // the order here would swap the two sizes.
    spec.choices = {SeftaChoice{QStringLiteral("A5")}, SeftaChoice{QStringLiteral("A4")}};
    spec.objectName = QStringLiteral("receiptSizeDialog");
    const std::optional<int> size = co_await SeftaChoiceDialog::ask(where, spec);
    if (!size || !page)
        co_return;
    try {
        // Read again so that the receipt shows the account after the latest payment. A record not
        // found leaves the given copy in use, but a read that throws ends the printing with a
        // message, unlike in freshStudent.
        if (const std::optional<QJsonObject> fresh = co_await SeftaDocumentStore::get(kStudents, studentId))
            student = *fresh;
        co_await TuitionPdfService::printStudentReceipt(*size == 0, student, studentId, paymentId);
    } catch (...) {
        QString message = seftaErrorMessage(std::current_exception());
        // Takes a technical prefix off the text: "Bad state: no payment" is shown as "no payment".
        message.replace(QStringLiteral("Bad state: "), QString());
        if (page)
            SeftaMessageBar::show(page, message);
    }
}

QCoro::Task<> StudentAccountCard::deletePendingStudent()
{
    QPointer<StudentAccountCard> self(this);
    const CardHost host(this);
    if (m_busy)
        co_return;
    // Kept in a variable of its own, with the same meaning as in the other actions: false has
    // already been reported, and true means the card is still there to read from.
    const bool allowed = co_await canManageAccounts();
    if (!allowed)
        co_return;
    const QString id = m_id;
    // The name for the messages: fullName, else name, else the plain word for a student, so that
    // the question never has a gap where the name belongs.
    const QString shownName = text(m_student, "fullName").trimmed().isEmpty() ? text(m_student, "name").trimmed() : text(m_student, "fullName").trimmed();
    const QString name = shownName.isEmpty() ? QStringLiteral("الطالب") : shownName;
    const QString failure = QStringLiteral("تعذر حذف الطالب المعلّق: ");
    TuitionCorrectionService::PendingMoney money;
    try {
        // The fresh record decides, not the card's copy: the manager may have approved the student meanwhile.
        const std::optional<QJsonObject> fresh = co_await SeftaDocumentStore::get(kStudents, id);
        // Someone else may have deleted the record already. Here that is reported as a failure
        // instead of falling back on the card's copy.
        if (!fresh) {
            if (QWidget *where = host())
                SeftaMessageBar::show(where, failure + QStringLiteral("سجل الطالب غير موجود"));
            co_return;
        }
        if (!TuitionCorrectionService::isDeletablePending(*fresh)) {
            if (QWidget *where = host())
                SeftaMessageBar::show(where, QStringLiteral("لا يمكن حذف الطالب من الحسابات بعد اعتماد المدير وإضافته إلى شعبة"));
            co_return;
        }
        // Loaded after the record has passed the check, and inside the same try, so a failure to
        // read the payments stops the deletion instead of counting as no money.
        money = co_await TuitionCorrectionService::loadPendingMoney(id);
    } catch (...) {
        if (QWidget *where = host())
            SeftaMessageBar::show(where, failure + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    QWidget *where = host();
    if (!where)
        co_return;
    // Money not yet settled stops the deletion. Refunds don't: they only change the wording of the
    // question that follows.
    if (money.unsettled > 0) {
        SeftaMessageBar::show(where, TuitionCorrectionService::unsettledMessage(name, money.unsettled));
        co_return;
    }
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف الطالب المعلّق");
    spec.message = TuitionCorrectionService::pendingConfirmText(name, money.refunds > 0);
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف الطالب");
    spec.destructive = true;
    // A tap beside the dialog does not answer it, so a deletion is decided with its buttons.
    spec.dismissOnOutsideTap = false;
    spec.objectName = QStringLiteral("deletePendingDialog");
    const bool confirmed = co_await SeftaConfirmDialog::ask(where, spec);
    // The page is looked for once more after the question; when it has gone, nothing is deleted
    // even though the answer was yes.
    if (!confirmed || !host())
        co_return;
    std::function<QCoro::Task<QString>()> save = [id]() -> QCoro::Task<QString> {
        co_await TuitionCorrectionService::deletePendingStudent(id);
        co_return QStringLiteral("تم حذف الطالب المعلّق بنجاح");
    };
    std::function<QWidget *()> shown = host;
    co_await saveBusy(self, std::move(shown), std::move(save), failure, true);
}

QCoro::Task<> StudentAccountCard::restoreStudentToClass()
{
    QPointer<StudentAccountCard> self(this);
    const CardHost host(this);
    if (m_busy)
        co_return;
    const bool allowed = co_await canManageAccounts();
    if (!allowed)
        co_return;
    const QJsonObject s = m_student;
    const QString id = m_id;
    // Ends without a message when the record is no longer marked as deleted, which can happen if a
    // live update reached the card during the role check.
    if (s.value(QLatin1String("isDeleted")) != QJsonValue(true))
        co_return;
    // The presence of the saved key decides, not its content: a deletedPreviousGradeName that is
    // there but empty gives an empty text, even if gradeName has one. The present field is used
    // only when the saved key is missing.
    auto placement = [&s](const char *saved, const char *current) {
        return text(s, s.contains(QLatin1String(saved)) ? saved : current).trimmed();
    };
    const QString gradeId = placement("deletedPreviousGradeId", "gradeId");
    const QString gradeName = placement("deletedPreviousGradeName", "gradeName");
    const QString sectionId = placement("deletedPreviousSectionId", "sectionId");
    const QString sectionName = placement("deletedPreviousSectionName", "sectionName");
    QWidget *where = host();
    if (!where)
        co_return;
    // One of the four is enough to go on. These values serve the check and the question shown; the
    // service is given just the student's id.
    if (gradeId.isEmpty() && gradeName.isEmpty() && sectionId.isEmpty() && sectionName.isEmpty()) {
        SeftaMessageBar::show(where, QStringLiteral("لا توجد معلومات صف سابقة محفوظة لهذا الطالب"));
        co_return;
    }
    const QString name = s.value(QLatin1String("fullName")).isUndefined() ? QStringLiteral("الطالب") : text(s, "fullName");
    QStringList lines{QStringLiteral("سيتم استعادة ") + name + QStringLiteral(" إلى صفه وشعبته السابقة")};
    if (!gradeName.isEmpty())
        lines << QStringLiteral("الصف: ") + gradeName;
    if (!sectionName.isEmpty())
        lines << QStringLiteral("الشعبة: ") + sectionName;
    // The empty string becomes a blank line that sets the closing assurance apart from the grade
    // and section.
    lines << QString() << QStringLiteral("ستبقى جميع الدرجات والسجلات المالية والدفعات القديمة محفوظة.");
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("استعادة الطالب للصف");
    spec.message = lines.join(QLatin1Char('\n'));
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("استعادة للصف");
    spec.objectName = QStringLiteral("restoreStudentDialog");
    const bool confirmed = co_await SeftaConfirmDialog::ask(where, spec);
    if (!confirmed || !host())
        co_return;
    std::function<QCoro::Task<QString>()> save = [id]() -> QCoro::Task<QString> {
        // False is not an error: the student was no longer deleted when the service looked, and
        // the message says that nothing changed. Both outcomes count as done for saveBusy, so the
        // accounts are refreshed either way.
        const bool restored = co_await TuitionCorrectionService::restoreStudent(id);
        co_return restored ? QStringLiteral("تمت استعادة الطالب إلى صفه مع الحفاظ على جميع بياناته")
                           : QStringLiteral("الطالب غير محذوف، لم يتغير شيء");
    };
    std::function<QWidget *()> shown = host;
    co_await saveBusy(self, std::move(shown), std::move(save), QStringLiteral("تعذر استعادة الطالب: "), true);
}

#include "moc_student_account_card.cpp"
