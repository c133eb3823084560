/*
 * Builds a modal form from an AdminFormSpec and returns it at once; the result arrives later
 * through the modal's done(). Inputs are created in spec order and remembered with their keys, and
 * confirm turns them into a map, runs the check, then either closes or starts the asynchronous
 * save. A refusal at either stage goes to one error label and leaves the dialog open with the
 * typed values.
 */
#include "widgets/admin/admin_form_dialog.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_text_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QToolButton>

namespace {

// A scroll area as tall as its form when there is room, shorter (and scrolling) when there is not.
class FormScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // Follows the form's own hint, so the dialog can grow with its fields; the small fixed minimum
    // lets the layout shrink the area and scroll instead.
    QSize sizeHint() const override
    {
        const QSize inner = widget() ? widget()->sizeHint() : QSize(0, 0);
        return QSize(inner.width(), inner.height() + 4);
    }
    QSize minimumSizeHint() const override { return QSize(120, 90); }
};

} // namespace

SeftaModal *AdminFormDialog::open(QWidget *context, const AdminFormSpec &spec)
{
    auto *card = new SeftaDialogCard(spec.title);
    if (!spec.objectName.isEmpty())
        card->setObjectName(spec.objectName);
    auto *scroll = new FormScroll(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::clearScrollArea(scroll);
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(10);
    if (!spec.note.isEmpty()) {
        auto *note = new QLabel(spec.note, form);
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        SeftaLook::set(note, SeftaBox().ink(SeftaTone::blue48));
        column->addWidget(note);
    }
    // Keeps the keys beside the widgets in spec order, for reading the values on confirm, placing
    // a refusal and choosing the first focus.
    QList<QPair<QString, QWidget *>> inputs;
    for (const AdminFormField &f : spec.fields) {
        if (f.kind == AdminFormField::Kind::Choice) {
            auto *label = new QLabel(f.label, form);
            SeftaLook::set(label, SeftaBox().ink(SeftaTheme::fieldLabel));
            column->addWidget(label);
            auto *box = new QComboBox(form);
            box->setObjectName(f.key);
            box->addItems(f.choices);
            box->setCurrentIndex(f.initialChoice);
            box->setEnabled(f.enabled);
            box->setMinimumHeight(40);
            column->addWidget(box);
            inputs << qMakePair(f.key, static_cast<QWidget *>(box));
            continue;
        }
        auto *field = new SeftaTextField(f.label, f.kind == AdminFormField::Kind::Password ? SeftaTextField::Kind::Password
                                                                                          : SeftaTextField::Kind::Text,
                                         form);
        field->setObjectName(f.key);
        field->setText(f.initialText);
        field->setEnabled(f.enabled);
        if (f.leftToRight)
            field->input()->setLayoutDirection(Qt::LeftToRight);
        if (!f.revealable && field->eyeButton())
            field->eyeButton()->hide();
        column->addWidget(field);
        inputs << qMakePair(f.key, static_cast<QWidget *>(field));
    }
    if (!spec.footnote.isEmpty()) {
        auto *foot = new QLabel(spec.footnote, form);
        foot->setWordWrap(true);
        foot->setTextFormat(Qt::PlainText);
        SeftaLook::set(foot, SeftaBox().ink(SeftaTone::blue48));
        column->addWidget(foot);
    }
    auto *error = new QLabel(form);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    SeftaLook::set(error, SeftaBox().ink(SeftaTheme::danger()));
    error->hide();
    column->addWidget(error);
    scroll->setWidget(form);
    card->body()->addWidget(scroll, 1);

    QPushButton *cancel = card->addButton(spec.cancelText, QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(spec.confirmText, QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(spec.maxWidth);
    // A stray click beside the card must not throw away what was typed.
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // The callbacks and the refusal map are copied because spec is only a reference and may be
    // gone by the time of the click.
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, card, inputs, error, confirm, check = spec.check,
                                                             fields = spec.refusalFields, save = spec.save] {
        QVariantMap values;
        for (const auto &[key, widget] : inputs) {
            // The cast below relies on inputs holding just combo boxes and SeftaTextFields; a new
            // kind of field needs its own branch here. A choice is stored as its index, which is
            // -1 when nothing is selected.
            if (auto *box = qobject_cast<QComboBox *>(widget))
                values.insert(key, box->currentIndex());
            else
                values.insert(key, static_cast<SeftaTextField *>(widget)->text());
        }
        const QString refusal = check ? check(values) : QString();
        if (!refusal.isEmpty()) {
            QWidget *field = nullptr;
            // An unlisted refusal gives an empty key; the test below then keeps it from matching a
            // field whose own key is empty, and field stays null.
            const QString key = fields.value(refusal);
            for (const auto &[k, widget] : inputs)
                if (!key.isEmpty() && k == key)
                    field = widget;
            card->showError(error, refusal, field);
            return;
        }
        if (!save) {
            modal->done(values);
            return;
        }
        error->hide();
        // The dialog can be destroyed while the save is awaited. These pointers turn null then,
        // and testing them also covers error, which lives inside the card.
        const QPointer<SeftaModal> open(modal);
        const QPointer<SeftaDialogCard> shown(card);
        SeftaPageTask::run(modal, confirm, [open, shown, error, save, values]() -> QCoro::Task<> {
            const QString refusal = co_await save(values);
            if (!open || !shown)
                co_return;
            if (!refusal.isEmpty()) {
                // The refusal map is consulted for the check alone, so a save's text is shown with
                // no field.
                shown->showError(error, refusal, nullptr);
                co_return;
            }
            open->done(values);
        });
    });
    SeftaModal::open(context, modal);
    if (!inputs.isEmpty()) {
        // A form that starts with a choice gets no focus set here, as the cast gives null.
        if (auto *f = qobject_cast<SeftaTextField *>(inputs.first().second))
            f->input()->setFocus();
    }
    return modal;
}
