/*
 * Shows the live register of schools as cards and lets an administrator add, edit, link and delete
 * them. The constructor builds the frame and subscribes; a list that arrives replaces m_schools,
 * is sorted newest first and goes through renderContent, which updates the cards and picks the
 * empty or the content view. Adding and editing share one dialog, which runs its own save and
 * answers openSchoolDialog through the modal's result. m_deleting holds the ids whose deletion is
 * running, and a change to it reaches the screen with the next renderContent. The dialog and the
 * deletion are coroutines that the page may not outlive, so they test a QPointer to it after
 * waiting.
 */
#include "pages/admin_schools/schools_admin_page.h"

#include "style/sefta_look.h"

#include "pages/admin_schools/admin_schools_parts.h"
#include "pages/admin_schools/admin_schools_sources.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/admin_school_service.h"
#include "services/schools/school_record.h"
#include "shell/routes/admin_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// The school dialog's fields, in the order of the dialog.
struct SchoolDialog
{
    SeftaModal *modal = nullptr;
    SeftaTextField *name = nullptr;
    SeftaTextField *location = nullptr;
    SeftaTextField *administrationPhone = nullptr;
    SeftaTextField *accountsPhone = nullptr;
    QPlainTextEdit *note = nullptr;
    QLabel *error = nullptr;
    // What the fields held when their save went through and closed the dialog (the modal deletes itself after it
    // closes).
    std::shared_ptr<SchoolContactFields> saved = std::make_shared<SchoolContactFields>();
};

// Adds one labelled field to the dialog's column. The object name is the handle for finding the
// field from outside; leftToRight is set for the two phone numbers, which read left to right
// inside a right-to-left dialog.
SeftaTextField *dialogField(QVBoxLayout *column, const QString &label, const QString &objectName, const QString &value,
                            bool leftToRight)
{
    auto *field = new SeftaTextField(label);
    field->setObjectName(objectName);
    field->setText(value);
    if (leftToRight) {
        field->input()->setLayoutDirection(Qt::LeftToRight);
        field->input()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // This is a hint for on-screen keyboards and checks nothing: letters typed on a hardware
        // keyboard still get through to the save.
        field->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    }
    column->addWidget(field);
    return field;
}

// The dialog runs its save itself and closes only when it went through: a refused save (someone changed the school
// since the dialog opened, or any other failure) stays in the dialog with its reason, the fields as typed.
using SchoolDialogSave = std::function<QCoro::Task<QString>(SchoolContactFields)>;

// Builds the dialog and wires its buttons, but does not open it: openSchoolDialog does that and
// waits for the result. The school's values prefill the fields, and isNew changes just the
// heading. The store callback is the dialog's one link to the service, so the same dialog serves a
// new school and an existing one.
SchoolDialog buildDialog(const QJsonObject &school, bool isNew, SchoolDialogSave store)
{
    SchoolDialog d;
    auto *card = new SeftaDialogCard(isNew ? QStringLiteral("إضافة مدرسة") : QStringLiteral("تعديل المدرسة"));
    card->setObjectName(QStringLiteral("schoolDialog"));
    auto *scroll = new QScrollArea;
    // The inner widget follows the width of the scroll area, so with the horizontal bar off the
    // fields shrink to fit and scroll vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto value = [&](QLatin1StringView key) { return SchoolRecord::text(school, key); };
    d.name = dialogField(column, QStringLiteral("اسم المدرسة"), QStringLiteral("name"), value(SchoolField::name), false);
    d.location = dialogField(column, QStringLiteral("الموقع"), QStringLiteral("location"), value(SchoolField::location), false);
    d.administrationPhone = dialogField(column, QStringLiteral("رقم التواصل مع الإدارة"), QStringLiteral("administrationPhone"),
                                        value(SchoolField::administrationPhone), true);
    d.accountsPhone = dialogField(column, QStringLiteral("رقم الحسابات والتسجيل"), QStringLiteral("accountsPhone"),
                                  value(SchoolField::accountsPhone), true);
    auto *noteLabel = new QLabel(QStringLiteral("ملاحظات"));
    noteLabel->setProperty("seftaRole", QStringLiteral("fieldLabel"));
    column->addWidget(noteLabel);
    d.note = AdminSchoolsParts::noteEdit(2);
    d.note->setObjectName(QStringLiteral("note"));
    d.note->setPlainText(value(SchoolField::note));
    column->addWidget(d.note);
    d.error = new QLabel;
    d.error->setObjectName(QStringLiteral("error"));
    SeftaLook::set(d.error, SeftaBox().ink(SeftaTheme::danger()));
    // Hidden until a save is refused, so the empty label takes no room in the column.
    d.error->hide();
    column->addWidget(d.error);
    scroll->setWidget(inner);
    scroll->setMinimumHeight(120);
    card->body()->addWidget(scroll, 1);

    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));

    d.modal = new SeftaModal(card);
    // A tap beside the dialog must not throw away what was typed; closing without saving goes
    // through the cancel button's done(false).
    d.modal->setDismissOnOutsideTap(false);
    d.modal->setMaximumContentWidth(520);
    // The save handler below captures by copy. These locals give it plain pointers and a share of
    // the saved fields, since d itself is gone from this scope once the function returns.
    SeftaModal *modal = d.modal;
    SeftaTextField *name = d.name;
    SeftaTextField *location = d.location;
    SeftaTextField *administrationPhone = d.administrationPhone;
    SeftaTextField *accountsPhone = d.accountsPhone;
    QPlainTextEdit *note = d.note;
    QLabel *error = d.error;
    std::shared_ptr<SchoolContactFields> saved = d.saved;
    // The modal is the connection's context object, so this handler and the next one are
    // disconnected when the modal is destroyed.
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    QObject::connect(save, &QPushButton::clicked, modal, [=] {
        // An empty name keeps the dialog open and says why.
        if (name->text().trimmed().isEmpty()) {
            error->setText(QStringLiteral("اكتب اسم المدرسة أولاً"));
            error->show();
            name->input()->setFocus();
            return;
        }
        // The fields are copied before the save starts, so typing while it runs does not change
        // what is stored. The check above trims the name just for the test: three spaces are
        // refused, while a name with a trailing space is passed on as typed.
        const SchoolContactFields fields{name->text(), location->text(), administrationPhone->text(), accountsPhone->text(),
                                         note->toPlainText()};
        // Clears the reason left by an earlier refused attempt, so it is not read as the outcome
        // of this one.
        error->hide();
        // The save may finish after the modal is gone. The error label lies inside the modal, so
        // this one pointer stands for both.
        const QPointer<SeftaModal> open(modal);
        SeftaPageTask::run(modal, save, [open, error, saved, store, fields]() -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await store(fields);
            } catch (...) {
                // The exception is kept instead of being shown here, so that the test for a living
                // modal comes before the error label is touched, on success and failure alike.
                failure = std::current_exception();
            }
            if (!open)
                co_return;
            if (failure) {
                error->setText(QStringLiteral("تعذر حفظ المدرسة: ") + AdminSchoolsParts::errorText(failure));
                error->show();
                co_return;
            }
            *saved = fields;
            // Ends the wait in openSchoolDialog with true, which is what makes it show the success
            // message and read the list again. The failure branch above returns before this, so a
            // refused save leaves the dialog open for another try.
            open->done(true);
        });
    });
    return d;
}

} // namespace

// Puts the widgets together first and subscribes last, because the stream's callbacks use m_list
// and m_state. The list lives inside the state view, which swaps it for the loading, empty or
// error display.
SchoolsAdminPage::SchoolsAdminPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("schoolsAdminPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QToolButton *schoolsPage = AdminSchoolsParts::addBarAction(frame.appBar, SeftaIcon::School, QStringLiteral("صفحة المدارس"),
                                                               QStringLiteral("openSchoolsPage"));
    connect(schoolsPage, &QToolButton::clicked, this, [this] { openSchoolsPage(); });

    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    m_state = new SeftaStateView(content);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);

    auto *bottom = new QWidget;
    auto *bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 8, 16, 12);
    m_add = new QPushButton(SeftaIcons::icon(SeftaIcon::School, QColor::fromRgba(SeftaTone::white)), QStringLiteral("إضافة مدرسة"));
    m_add->setObjectName(QStringLiteral("addSchool"));
    m_add->setProperty("seftaVariant", QStringLiteral("fab"));
    connect(m_add, &QPushButton::clicked, this, [this] { openSchoolDialog(std::nullopt); });
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_add);
    // The bar goes into the frame's outer layout and not into its column, so the add button is not
    // one of the column's items like the list.
    frame.layout->addWidget(bottom);

    // Retry after an error starts a fresh subscription, the same path as the first load.
    m_state->setRetry([this] { subscribe(); });
    subscribe();
}

// Starts the live list, or restarts it on retry. It first cancels the old subscription, so two
// listeners never feed m_schools at once.
void SchoolsAdminPage::subscribe()
{
    m_subscription.cancel();
    m_state->showLoading();
    m_subscription = AdminSchoolsSources::current().schools(SeftaStreamFilters())
                        .listen(
                            this,
                            [this](const QList<QJsonObject> &rows) {
                                // The rows arrive as a const reference, so they are copied into
                                // the member and sorted there. The list replaces the old one
                                // whole; nothing is merged.
                                m_schools = rows;
                                SchoolRecord::sortNewestFirst(m_schools);
                                renderContent();
                            },
                            [this](const std::exception_ptr &e) {
                                // Only the display changes on an error: m_schools and the cards
                                // stay as they were until a later list replaces them.
                                m_state->showError(QStringLiteral("تعذر تحميل المدارس: ") + AdminSchoolsParts::errorText(e));
                            });
}

// Empty parts are left out before joining, so no stray separator appears. With no location and 3
// other linked schools the result is "مدارس مرتبطة: 3"; with neither it is empty, and schoolCard
// then adds no subtitle label.
QString SchoolsAdminPage::subtitleOf(const QJsonObject &school)
{
    QStringList parts;
    const QString location = SchoolRecord::text(school, SchoolField::location);
    if (!location.isEmpty())
        parts << location;
    const qsizetype linked = SchoolRecord::otherLinkedSchoolIds(school).size();
    if (linked > 0)
        parts << QStringLiteral("مدارس مرتبطة: ") + QString::number(linked);
    return parts.join(QStringLiteral(" • "));
}

// Brings the cards in line with m_schools and m_deleting; call it after changing either. The
// update also runs for an empty list, before the early return, so that cards of schools that are
// gone do not linger behind the empty view.
void SchoolsAdminPage::renderContent()
{
    m_cards.update(m_list, 0, m_schools, m_deleting, [this](const QJsonObject &school) { return schoolCard(school); });
    if (m_schools.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد مدارس") + QLatin1Char('\n') + QStringLiteral("ابدأ بإضافة أول مدرسة من الزر بالأسفل"),
                          SeftaIcon::School);
        return;
    }
    m_state->showContent();
}

// Builds one card for m_cards. The menu actions hold a copy of the school as it was when the card
// was made, which stays right because a changed school gets a new card.
QWidget *SchoolsAdminPage::schoolCard(const QJsonObject &school)
{
    const QString id = SchoolRecord::id(school);
    QHBoxLayout *row = nullptr;
    QFrame *card = AdminSchoolsParts::card(&row);
    card->setObjectName(QStringLiteral("school:") + id);
    row->addWidget(AdminSchoolsParts::avatar({}, SeftaIcon::School, 44));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *titleLabel = AdminSchoolsParts::text(SchoolRecord::label(school), SeftaTextSize::heading, true);
    titleLabel->setObjectName(QStringLiteral("title"));
    texts->addWidget(titleLabel);
    const QString subtitle = subtitleOf(school);
    if (!subtitle.isEmpty()) {
        QLabel *sub = AdminSchoolsParts::text(subtitle, SeftaTextSize::text);
        sub->setObjectName(QStringLiteral("subtitle"));
        SeftaLook::set(sub, SeftaBox().ink(SeftaTheme::colorScheme().onSurfaceVariant));
        texts->addWidget(sub);
    }
    // The mark is read once, while the card is built. That is why deleteSchool calls renderContent
    // after both adding and removing the id.
    if (m_deleting.contains(id)) {
        QLabel *busy = AdminSchoolsParts::text(QStringLiteral("جاري حذف المدرسة وبياناتها..."), SeftaTextSize::text);
        busy->setObjectName(QStringLiteral("deleting"));
        SeftaLook::set(busy, SeftaBox().ink(SeftaTheme::danger()));
        texts->addWidget(busy);
    }
    row->addLayout(texts, 1);

    auto *more = new QToolButton;
    more->setObjectName(QStringLiteral("menu"));
    more->setText(QStringLiteral("⋮"));
    more->setToolTip(QStringLiteral("خيارات المدرسة"));
    more->setAutoRaise(true);
    more->setFixedSize(44, 44);
    // The "⋮" text already says that there is a menu, so the style's own menu arrow is removed.
    SeftaLook::set(more, SeftaSheet()
        .rule(QStringLiteral("QToolButton"), SeftaBox().textSize(SeftaTextSize::glyph))
        .rule(QStringLiteral("QToolButton::menu-indicator"), SeftaBox().noImage().width(0)));
    // The menu opens on the press. The default mode of a tool button would ask for a press and
    // hold.
    more->setPopupMode(QToolButton::InstantPopup);
    // While a deletion runs the whole menu is closed off, so the school can't be edited, linked or
    // deleted a second time from its card.
    more->setEnabled(!m_deleting.contains(id));
    // setMenu does not take ownership; the button as parent is what frees the menu together with
    // the card.
    auto *menu = new QMenu(more);
    QAction *linked = menu->addAction(SeftaIcons::icon(SeftaIcon::Tree, SeftaTheme::colorScheme().onSurface),
                                      QStringLiteral("المدارس المرتبطة"));
    linked->setObjectName(QStringLiteral("menuLinked"));
    QAction *edit = menu->addAction(QStringLiteral("تعديل"));
    edit->setObjectName(QStringLiteral("menuEdit"));
    QAction *remove = menu->addAction(QStringLiteral("حذف"));
    remove->setObjectName(QStringLiteral("menuDelete"));
    connect(linked, &QAction::triggered, this, [this, school] { openLinkedSchools(school); });
    connect(edit, &QAction::triggered, this, [this, school] { openSchoolDialog(school); });
    connect(remove, &QAction::triggered, this, [this, school] { deleteSchool(school); });
    more->setMenu(menu);
    row->addWidget(more, 0, Qt::AlignTop);
    return card;
}

// The school is taken by value because the coroutine goes on after the caller has returned.
// Without a school, the id and the record handed to the save are both empty.
QCoro::Task<> SchoolsAdminPage::openSchoolDialog(std::optional<QJsonObject> school)
{
    QPointer<SchoolsAdminPage> self(this);
    const bool isNew = !school.has_value();
    const QString id = isNew ? QString() : SchoolRecord::id(*school);
    const QJsonObject read = school.value_or(QJsonObject());
    const SchoolDialog dialog = buildDialog(read, isNew, [id, read](SchoolContactFields fields) {
        // The record goes along as it stood when the dialog opened, which gives the save something
        // to compare with if another user changed the school meanwhile.
        return AdminSchoolService::saveContact(id, std::move(fields), read);
    });
    SeftaModal::open(this, dialog.modal);
    const QVariant answer = co_await dialog.modal->waitForResult();
    // Cancel gives false and ends here without a message. The page is tested first, as it may have
    // been closed while the dialog was open.
    if (!self || !answer.toBool())
        co_return;
    SeftaMessageBar::show(self, isNew ? QStringLiteral("تمت إضافة المدرسة") : QStringLiteral("تم حفظ بيانات المدرسة"));
    // The list at once, read directly: the live list follows the change only when the backend's notice arrives (a
    // second or more), and meanwhile said "لا توجد مدارس" after the first school was added.
    try {
        QList<QJsonObject> rows = co_await AdminSchoolsSources::current().allSchools();
        if (!self)
            co_return;
        // Same order as the live list, so the cards do not jump when that list arrives.
        SchoolRecord::sortNewestFirst(rows);
        self->m_schools = rows;
        self->renderContent();
    } catch (...) {
        // The live list still follows; the direct read only shortens the wait.
    }
}

// Asks first, then marks the card, deletes and reports. The id stays in m_deleting for just the
// time of the delete call, and the guard at the top ignores a second request for a school already
// being deleted.
QCoro::Task<> SchoolsAdminPage::deleteSchool(QJsonObject school)
{
    QPointer<SchoolsAdminPage> self(this);
    const QString id = SchoolRecord::id(school);
    const QString label = SchoolRecord::label(school, QStringLiteral("المدرسة"));
    if (m_deleting.contains(id))
        co_return;
    const bool yes = co_await AdminSchoolsParts::confirmDeleteSchool(
        this, QStringLiteral("هل تريد حذف مدرسة \"") + label + QStringLiteral("\" وجميع بياناتها المرتبطة نهائياً؟"));
    if (!yes || !self)
        co_return;
    // Marked after the confirmation, so a declined question leaves the card untouched.
    m_deleting.insert(id);
    renderContent();
    // An empty optional means success; a text is the reason, shown in the message below.
    const std::optional<QString> failure = co_await AdminSchoolsParts::deleteSchool(id, true);
    if (!self)
        co_return;
    // Unmarked on success and failure alike, so a failed deletion leaves a card that can be used
    // again. m_schools is not changed here: a deleted school's card goes when the live list
    // arrives without it.
    m_deleting.remove(id);
    renderContent();
    SeftaMessageBar::show(self, failure ? QStringLiteral("تعذر حذف المدرسة: ") + *failure
                                        : QStringLiteral("تم حذف مدرسة \"") + label + QStringLiteral("\" وجميع بياناتها"));
}

void SchoolsAdminPage::openLinkedSchools(const QJsonObject &school)
{
    SeftaRoutes::open(this, SeftaAdminRoutes::linkedSchools, {SchoolRecord::id(school), SchoolRecord::label(school)});
}

void SchoolsAdminPage::openSchoolsPage()
{
    SeftaRoutes::open(this, SeftaAdminRoutes::schools, {});
}

#include "moc_schools_admin_page.cpp"
