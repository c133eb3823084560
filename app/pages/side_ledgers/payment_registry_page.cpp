/*
 * Shows an owner's list of people, current and archived, and for each person a ledger with totals
 * and entries. Both pages work in one direction: stream callbacks store the rows they receive in
 * members, then rebuild() clears the column and makes all its widgets anew. The write handlers
 * don't change those rows; they ask in a dialog, wait, and send the write to the store. The page
 * can be closed during a wait, so each handler holds a QPointer to it and tests that before going
 * on.
 */
#include "pages/side_ledgers/payment_registry_page.h"

#include "style/sefta_look.h"

#include "core/clock.h"
#include "core/sefta_error.h"
#include "widgets/side_ledgers/owner_ledger_widgets.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_day_picker.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace OwnerLedgerWidgets;
using PR = PaymentRegistry;

namespace {

const QString kDinar = QStringLiteral(" د.ع");
const QString kDateFormat = QStringLiteral("yyyy/MM/dd");
const QString kEntryRefused = QStringLiteral("اكتب مبلغاً صحيحاً بالأرقام (أكبر من صفر) وبيان العملية");

// Asks the store only for rows whose investorKey equals the given key. The people list and the
// ledger entries are tested again for the key when they arrive.
LiveStream<QList<QJsonObject>> ownerStream(const QString &collection, const QString &investorKey)
{
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("investorKey"), investorKey}};
    return SeftaDocumentStore::streamCollection(collection, filters);
}

// A state view around a column of the page's content, in the frame's column.
SeftaStateView *stateContent(const SeftaPageFrame &frame, QWidget *page, QVBoxLayout **column, int bottomRoom)
{
    // The new column is handed back through the pointer argument, and the pages keep it to refill
    // it in rebuild(). bottomRoom is the free space under the last row: 88 keeps it clear of the
    // floating button, and a ledger without that button uses 24.
    auto *content = new QWidget;
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(content);
    inner->setMaximumWidth(760);
    *column = new QVBoxLayout(inner);
    (*column)->setContentsMargins(16, 12, 16, bottomRoom);
    (*column)->setSpacing(12);
    outer->addWidget(inner, 1);
    auto *state = new SeftaStateView(content, page);
    frame.column->addWidget(state, 1);
    return state;
}

// value is already formatted text; only the currency is added here. The object name goes to the
// label with the figure and not to the surrounding box, so a lookup by name finds the number
// itself.
QWidget *ledgerTotal(const QString &label, SeftaIcon icon, const QString &value, QWidget *parent, const QString &name)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    auto *picture = new QLabel(box);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(SeftaIcons::pixmap(icon, 24, scheme.primary));
    column->addWidget(picture);
    QLabel *caption = seftaTextLabel(label, box, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(scheme.onSurfaceVariant));
    caption->setAlignment(Qt::AlignCenter);
    column->addWidget(caption);
    QLabel *figure = seftaTextLabel(value + kDinar, box, SeftaTextSize::heading, QFont::Bold);
    figure->setObjectName(name);
    figure->setAlignment(Qt::AlignCenter);
    column->addWidget(figure);
    return box;
}

} // namespace

// --- the people list ---

PaymentRegistryPage::PaymentRegistryPage(QString investorKey, bool readOnly, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey)), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("paymentRegistryPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("سجل المدفوعات"));
    // This sets m_column as well as m_state, so it has to come before the stream is opened,
    // because the callbacks use both.
    m_state = stateContent(frame, this, &m_column, 88);
    m_state->showLoading();
    if (!m_readOnly) {
        auto *add = new FloatingButton(SeftaIcon::PersonAdd, QStringLiteral("إضافة شخص"), QStringLiteral("addPerson"), this);
        connect(add, &QPushButton::clicked, this, [this] { addPerson(); });
    }
    m_stream = ownerStream(PR::peopleCollection, m_investorKey)
                   .listen(this,
                           [this](const QList<QJsonObject> &rows) {
                               // The key is compared once more, read as text, so rows of another
                               // owner can't get into the list even if the stream delivers them.
                               QList<QJsonObject> mine;
                               for (const QJsonObject &r : rows)
                                   if (PR::text(r.value(QLatin1String("investorKey"))) == m_investorKey)
                                       mine << r;
                               m_people = PR::splitPeople(mine);
                               rebuild();
                           },
                           [this](const std::exception_ptr &e) {
                               // The message takes the place of the list, but m_people keeps its
                               // last rows. The next rows to arrive go through rebuild(), which
                               // brings the list back.
                               m_state->showError(QStringLiteral("تعذر تحميل السجل: ") + seftaErrorMessage(e));
                           });
}

// Throws away all rows and builds them again from m_people, so nothing may hold on to a card
// between two calls. An empty registry gets the empty view, and the group headings are left out.
void PaymentRegistryPage::rebuild()
{
    seftaClearLayout(m_column);
    if (m_people.current.isEmpty() && m_people.archived.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا يوجد أشخاص في سجل المدفوعات بعد"), SeftaIcon::People);
        return;
    }
    QPointer<PaymentRegistryPage> self(this);
    // The outer lambda is used only during this call and may capture by reference. The handlers
    // inside it run much later, so they copy the person and the guarded pointer.
    auto addCard = [&](const QJsonObject &person, bool archived) {
        auto *card = new RowCard(archived ? SeftaIcon::Storage : SeftaIcon::Person, PR::nameOf(person),
                                 archived ? QStringLiteral("مؤرشف - سجل المدفوعات محفوظ") : QStringLiteral("عرض الوارد والصادر"), this);
        card->setObjectName(archived ? QStringLiteral("archivedPerson") : QStringLiteral("currentPerson"));
        // An archived person gets a restore button if writing is allowed, and otherwise nothing at
        // the end of the card. The chevron marks current people only, though a tap opens the
        // ledger for both kinds.
        if (archived && !m_readOnly) {
            auto *restore = new QPushButton(QStringLiteral("استعادة"), card);
            restore->setObjectName(QStringLiteral("restore"));
            restore->setProperty("seftaVariant", QStringLiteral("filled"));
            restore->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Restart, 16, SeftaTheme::colorScheme().onPrimary)));
            restore->setCursor(Qt::PointingHandCursor);
            connect(restore, &QPushButton::clicked, this, [self, person] { if (self) self->restorePerson(person); });
            card->addTrailing(restore);
        } else if (!archived) {
            auto *chevron = new QLabel(card);
            chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, SeftaTheme::colorScheme().onSurfaceVariant));
            card->addTrailing(chevron);
        }
        card->setTap([self, person] { if (self) self->openPerson(person); });
        m_column->addWidget(card);
    };
    if (!m_people.current.isEmpty()) {
        m_column->addWidget(heading(QStringLiteral("الأشخاص الحاليون"), this));
        for (const QJsonObject &p : std::as_const(m_people.current))
            addCard(p, false);
    }
    if (!m_people.archived.isEmpty()) {
        // The extra space separates two groups, so it is left out when the archive stands alone.
        if (!m_people.current.isEmpty())
            m_column->addSpacing(12);
        auto *line = new QFrame(this);
        line->setObjectName(QStringLiteral("archiveDivider"));
        line->setFrameShape(QFrame::HLine);
        m_column->addWidget(line);
        auto *head = new QHBoxLayout;
        auto *icon = new QLabel(this);
        icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Storage, 20, SeftaTheme::colorScheme().onSurfaceVariant));
        head->addWidget(icon);
        head->addWidget(heading(QStringLiteral("الأشخاص المؤرشفون"), this), 1);
        m_column->addLayout(head);
        for (const QJsonObject &p : std::as_const(m_people.archived))
            addCard(p, true);
    }
    m_state->showContent();
}

// Asks for a name, then starts the write as a page task. The prompt's result is empty when no name
// was given, and the coroutine then ends without writing.
QCoro::Task<> PaymentRegistryPage::addPerson()
{
    SeftaTextPromptSpec spec;
    spec.title = QStringLiteral("إضافة شخص");
    spec.label = QStringLiteral("اسم الشخص");
    spec.confirmText = QStringLiteral("إضافة");
    spec.requiredMessage = QStringLiteral("اكتب اسم الشخص");
    spec.maxLength = 200;
    spec.objectName = QStringLiteral("addPersonDialog");
    QPointer<PaymentRegistryPage> self(this);
    const std::optional<QString> name = co_await SeftaTextPrompt::ask(this, spec);
    if (!self || !name || name->isEmpty())
        co_return;
    // The task gets copies of the key and the name, so its body has no need of the page or of this
    // coroutine's locals.
    const QString key = m_investorKey, typed = *name;
    SeftaPageTask::run(self, nullptr, [key, typed]() -> QCoro::Task<> {
        const QString id = co_await PR::addPerson(key, typed);
        Q_UNUSED(id)
    }, QStringLiteral("تعذر إضافة الشخص: "));
}

// The person is taken by value because the coroutine outlives the call that started it. A
// reference could dangle after the first wait, since rebuild() may have replaced the rows by then.
QCoro::Task<> PaymentRegistryPage::restorePerson(QJsonObject person)
{
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("استعادة الشخص؟");
    spec.message = QStringLiteral("سيتم إعادة \"") + PR::nameOf(person) +
                   QStringLiteral("\" إلى قائمة الأشخاص الحاليين، وسيبقى سجل المدفوعات محفوظاً.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("استعادة الشخص");
    spec.objectName = QStringLiteral("restoreDialog");
    QPointer<PaymentRegistryPage> self(this);
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    // The answer and the page are both tested before m_investorKey is read, because the page may
    // have been closed behind the dialog.
    if (!yes || !self)
        co_return;
    const QString key = m_investorKey, id = person.value(QLatin1String("_documentId")).toString();
    SeftaPageTask::run(self, nullptr, [key, id]() -> QCoro::Task<> {
        const bool active = co_await PR::setActive(key, id, true);
        Q_UNUSED(active)
    }, QStringLiteral("تعذر استعادة الشخص: "));
}

// Passes the name and the archived state as they stand at the tap. The ledger page receives them
// as plain values and opens its own streams by owner and person id.
void PaymentRegistryPage::openPerson(const QJsonObject &person)
{
    if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this))
        nav->push(new PersonPaymentLedgerPage(m_investorKey, person.value(QLatin1String("_documentId")).toString(), PR::nameOf(person),
                                              PR::isArchived(person), m_readOnly));
}

// --- one person's ledger ---

PersonPaymentLedgerPage::PersonPaymentLedgerPage(QString investorKey, QString personId, QString personName, bool archived,
                                                 bool readOnly, QWidget *parent)
    : QWidget(parent), m_investorKey(std::move(investorKey)), m_personId(std::move(personId)),
      m_personName(std::move(personName)), m_archived(archived), m_readOnly(readOnly)
{
    setObjectName(QStringLiteral("personPaymentLedgerPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_personName);
    // Adding and archiving are offered only for a current person on a writable page. The same flag
    // sets the room left at the bottom for the floating button.
    const bool writes = !m_archived && !m_readOnly;
    if (writes) {
        QToolButton *archive = frame.appBar->addEndAction(SeftaIcon::Storage, QStringLiteral("أرشفة"), QStringLiteral("archive"));
        connect(archive, &QToolButton::clicked, this, [this] { archivePerson(); });
    }
    m_state = stateContent(frame, this, &m_column, writes ? 88 : 24);
    m_state->showLoading();
    if (writes) {
        auto *add = new FloatingButton(SeftaIcon::Add, QStringLiteral("إضافة عملية"), QStringLiteral("addEntry"), this);
        connect(add, &QPushButton::clicked, this, [this] { addEntry(); });
    }
    // The entries are followed once the deletion records have come, so a deleted entry never shows for a moment.
    m_deletionStream = ownerStream(PR::deletionsCollection, m_investorKey)
                           .listen(this,
                                   [this](const QList<QJsonObject> &rows) {
                                       m_deletionsError.reset();
                                       // Tested before m_deletions is filled, so the entry stream
                                       // is opened just once, at the first delivery. Later
                                       // deliveries only rebuild the page.
                                       const bool first = !m_deletions.has_value();
                                       m_deletions = rows;
                                       if (first)
                                           listenEntries();
                                       rebuild();
                                   },
                                   [this](const std::exception_ptr &e) {
                                       // Rows that came earlier stay in m_deletions. If the error
                                       // comes before any rows, the entries aren't followed until
                                       // a first delivery succeeds.
                                       m_deletionsError = seftaErrorMessage(e);
                                       rebuild();
                                   });
}

// Called from the first delivery of deletion records. Its callbacks set or clear m_entriesError
// only, so one stream recovering can't hide a failure of the other.
void PersonPaymentLedgerPage::listenEntries()
{
    m_entryStream = ownerStream(PR::entriesCollection, m_investorKey)
                        .listen(this,
                                [this](const QList<QJsonObject> &rows) {
                                    m_entriesError.reset();
                                    m_entries = rows;
                                    rebuild();
                                },
                                [this](const std::exception_ptr &e) {
                                    m_entriesError = seftaErrorMessage(e);
                                    rebuild();
                                });
}

// Decides in a fixed order what the page shows: a deletion error, an entry error, loading, then
// the ledger. Deletion errors have to stop the page even when entries are at hand, because without
// those records deleted entries could show up and count in the totals.
void PersonPaymentLedgerPage::rebuild()
{
    if (m_deletionsError) {
        m_state->showError(QStringLiteral("تعذر تحميل سجل الحذف: ") + *m_deletionsError);
        return;
    }
    if (m_entriesError) {
        m_state->showError(QStringLiteral("تعذر تحميل العمليات: ") + *m_entriesError);
        return;
    }
    // These are optionals, so an owner without rows is told apart from an answer that hasn't come.
    // An empty list goes on and gives an empty ledger.
    if (!m_deletions || !m_entries) {
        m_state->showLoading();
        return;
    }
    seftaClearLayout(m_column);
    QList<QJsonObject> mine;
    for (const QJsonObject &e : std::as_const(*m_entries))
        if (PR::text(e.value(QLatin1String("investorKey"))) == m_investorKey)
            mine << e;
    // Takes this owner's entries together with the ids hidden by the deletion records and picks
    // out the person's ledger. The totals, the net line and the rows below are all read from this
    // one result, so they agree with each other.
    m_ledger = PR::ledgerOf(mine, PR::hiddenIds(*m_deletions, m_personId), m_personId);

    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    QVBoxLayout *box = nullptr;
    QWidget *summary = seftaCard(this, &box, QStringLiteral("ledgerSummary"));
    auto *pair = new QHBoxLayout;
    pair->addWidget(ledgerTotal(QStringLiteral("الوارد"), SeftaIcon::Download, PR::money(m_ledger.received), summary,
                                QStringLiteral("received")), 1);
    pair->addWidget(ledgerTotal(QStringLiteral("الصادر"), SeftaIcon::Send, PR::money(m_ledger.expense), summary,
                                QStringLiteral("expense")), 1);
    box->addLayout(pair);
    auto *line = new QFrame(summary);
    line->setFrameShape(QFrame::HLine);
    box->addWidget(line);
    box->addWidget(ledgerTotal(QStringLiteral("الصافي"), SeftaIcon::Wallet, PR::money(m_ledger.net()), summary, QStringLiteral("net")));
    const QPair<QString, int> net = PR::netLine(m_ledger);
    // Only the sign of the second value counts: below zero takes the danger colour, above zero the
    // success colour, and zero stays neutral.
    const QColor colour = net.second < 0 ? SeftaTheme::danger() : net.second > 0 ? SeftaTheme::success() : scheme.onSurfaceVariant;
    QLabel *netLine = seftaTextLabel(net.first, summary, SeftaTextSize::text, QFont::DemiBold, SeftaTheme::css(colour));
    netLine->setObjectName(QStringLiteral("netLine"));
    netLine->setAlignment(Qt::AlignCenter);
    box->addWidget(netLine);
    m_column->addWidget(summary);

    // The note is added below the summary rather than replacing it, so the totals stay visible for
    // a person without entries.
    if (m_ledger.entries.isEmpty()) {
        QLabel *none = seftaTextLabel(QStringLiteral("لا توجد عمليات مسجلة لهذا الشخص"), this, SeftaTextSize::field, QFont::Normal,
                                      SeftaTheme::css(scheme.onSurfaceVariant));
        none->setObjectName(QStringLiteral("noEntries"));
        none->setAlignment(Qt::AlignCenter);
        m_column->addWidget(none);
    }
    QPointer<PersonPaymentLedgerPage> self(this);
    for (const QJsonObject &entry : std::as_const(m_ledger.entries)) {
        const bool received = PR::isReceived(entry);
        // The note serves as the card's title. If it is missing or only spaces, the kind of entry
        // stands in, so no card is left without a heading.
        QString title = PR::text(entry.value(QLatin1String("note"))).trimmed();
        if (title.isEmpty())
            title = received ? QStringLiteral("وارد") : QStringLiteral("صادر");
        const QString subtitle = (received ? QStringLiteral("مستلم") : QStringLiteral("مصروف")) + QStringLiteral(" | ") +
                                 PR::money(PR::amount(entry.value(QLatin1String("amount")))) + QStringLiteral(" د.ع | ") +
                                 PR::date(entry.value(QLatin1String("paymentDate"))).toString(kDateFormat);
        auto *card = new RowCard(received ? SeftaIcon::Download : SeftaIcon::Send, title, subtitle, this);
        card->setObjectName(received ? QStringLiteral("receivedEntry") : QStringLiteral("expenseEntry"));
        // Deleting depends on m_readOnly alone, so the entries of an archived person also get the
        // button on a writable page.
        if (!m_readOnly) {
            QToolButton *remove = iconButton(SeftaIcon::Delete, QStringLiteral("حذف العملية"), QStringLiteral("delete"), card);
            // The entry is copied into the handler, because the list it comes from is replaced at
            // the next rebuild.
            connect(remove, &QToolButton::clicked, this, [self, entry] { if (self) self->deleteEntry(entry); });
            card->addTrailing(remove);
        }
        m_column->addWidget(card);
    }
    m_state->showContent();
}

// Builds, wires and opens the dialog, then returns at once; addEntry() waits for the result on the
// returned modal. A saved entry arrives as a map with type, amount, note and day, and a cancel
// arrives as an invalid value.
SeftaModal *PersonPaymentLedgerPage::openAddDialog()
{
    auto *card = new SeftaDialogCard(QStringLiteral("إضافة عملية - ") + m_personName);
    card->setObjectName(QStringLiteral("addEntryDialog"));
    card->body()->addWidget(seftaTextLabel(QStringLiteral("نوع العملية"), card, SeftaTextSize::text, QFont::DemiBold));
    auto *type = new QComboBox(card);
    type->setObjectName(QStringLiteral("type"));
    type->setMinimumHeight(44);
    // The second argument is the value handed on to the store, apart from the Arabic text on
    // screen. Expense is added first, so it is the choice when the dialog opens.
    type->addItem(QStringLiteral("صادر"), QStringLiteral("expense"));
    type->addItem(QStringLiteral("وارد"), QStringLiteral("received"));
    card->body()->addWidget(type);
    auto *amount = new SeftaTextField(QStringLiteral("المبلغ (د.ع)"), SeftaTextField::Kind::Text, card);
    amount->setObjectName(QStringLiteral("amount"));
    // The amount is typed from left to right although the page runs the other way, so signs and
    // separators stay in order.
    amount->input()->setLayoutDirection(Qt::LeftToRight);
    amount->input()->setMaxLength(30);
    card->body()->addWidget(amount);
    auto *note = new SeftaTextField(QStringLiteral("البيان / سبب العملية"), SeftaTextField::Kind::Text, card);
    note->setObjectName(QStringLiteral("note"));
    note->input()->setPlaceholderText(QStringLiteral("مثال: قرطاسية"));
    note->input()->setMaxLength(500);
    card->body()->addWidget(note);
    auto *day = new QPushButton(card);
    day->setObjectName(QStringLiteral("day"));
    day->setProperty("seftaVariant", QStringLiteral("outlined"));
    day->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 18, SeftaTheme::colorScheme().primary)));
    day->setMinimumHeight(44);
    // The clock gives UTC, so it is turned into local time before the date is taken. At three
    // hours ahead, 22:30 UTC on the 4th is already the 5th, and that is the day proposed.
    const QDate today = Clock::currentDateTimeUtc().toLocalTime().date();
    // The chosen day lives in a property of the button. The label, the picker and the save step
    // all read it there, so they can't disagree.
    day->setProperty("day", today);
    // Copies the button's text from the property. It has to be called after each change of the
    // day, because setting the property doesn't refresh the text.
    auto showDay = [day] { day->setText(QStringLiteral("التاريخ  ") + day->property("day").toDate().toString(kDateFormat)); };
    showDay();
    card->body()->addWidget(day);
    auto *error = seftaTextLabel({}, card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::danger()));
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("حفظ العملية"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(480);
    // A stray tap beside the card would lose what has been typed, so closing is left to the
    // buttons.
    modal->setDismissOnOutsideTap(false);
    // Closing without a value gives addEntry() an invalid result, which it takes as a cancel.
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(day, &QPushButton::clicked, modal, [day, showDay]() {
        SeftaDayPicker::Options options;
        options.title = QStringLiteral("التاريخ");
        options.first = QDate(2020, 1, 1);
        options.last = QDate(2100, 1, 1);
        // Opens on the day chosen last, not on today, so opening the picker again continues from
        // the earlier choice.
        SeftaModal *picker = SeftaDayPicker::open(day, day->property("day").toDate(), options);
        QPointer<QPushButton> guard(day);
        QObject::connect(picker, &SeftaModal::finished, day, [guard, showDay](const QVariant &picked) {
            // Closing the picker without a choice delivers no valid date, and the day set before
            // then stays.
            if (guard && picked.isValid() && picked.toDate().isValid()) {
                guard->setProperty("day", picked.toDate());
                showDay();
            }
        });
    });
    // A refused amount or a blank note keeps the dialog open with its reason, so nothing typed is lost.
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, type, amount, note, day, error] {
        // The parser returns no value for text it refuses. That and a note of only spaces lead to
        // the same message, which names both requirements.
        const std::optional<double> value = PR::parseTypedAmount(amount->text());
        const QString statement = note->text().trimmed();
        if (!value || statement.isEmpty()) {
            error->setText(kEntryRefused);
            error->show();
            return;
        }
        // addEntry() reads these four keys by name, so a renamed key has to be changed in both
        // places; a missing one would turn silently into an empty value there.
        modal->done(QVariantMap{{QStringLiteral("type"), type->currentData()},
                                {QStringLiteral("amount"), *value},
                                {QStringLiteral("note"), statement},
                                {QStringLiteral("day"), day->property("day")}});
    });
    SeftaModal::open(this, modal);
    amount->input()->setFocus();
    return modal;
}

QCoro::Task<> PersonPaymentLedgerPage::addEntry()
{
    QPointer<PersonPaymentLedgerPage> self(this);
    SeftaModal *modal = openAddDialog();
    const QVariant answer = co_await modal->waitForResult();
    // An invalid answer means the dialog was cancelled. The page is tested first because the lines
    // below read its members.
    if (!self || !answer.isValid())
        co_return;
    const QVariantMap entry = answer.toMap();
    // Everything the write needs is copied out before the task starts, so the task's lambda
    // doesn't capture the page.
    const QString key = m_investorKey, person = m_personId;
    const QString type = entry.value(QStringLiteral("type")).toString(), note = entry.value(QStringLiteral("note")).toString();
    const double amount = entry.value(QStringLiteral("amount")).toDouble();
    const QDate day = entry.value(QStringLiteral("day")).toDate();
    SeftaPageTask::run(self, nullptr, [key, person, type, amount, note, day]() -> QCoro::Task<> {
        const QString id = co_await PR::addEntry(key, person, type, amount, note, day);
        Q_UNUSED(id)
    }, QStringLiteral("تعذر حفظ العملية: "));
}

// Builds and opens the confirmation and returns the modal for deleteEntry() to wait on. The result
// is true only after the confirmation word has been accepted; cancelling gives an invalid value.
SeftaModal *PersonPaymentLedgerPage::openDeleteDialog(const QJsonObject &entry)
{
    auto *card = new SeftaDialogCard(QStringLiteral("تأكيد حذف العملية نهائياً"));
    card->setObjectName(QStringLiteral("deleteEntryDialog"));
    // A missing or null note is shown as blank, and only a real value goes through the text
    // conversion.
    const QJsonValue note = entry.value(QLatin1String("note"));
    card->addText((PR::isReceived(entry) ? QStringLiteral("وارد") : QStringLiteral("صادر")) + QStringLiteral(": ") +
                  PR::money(PR::amount(entry.value(QLatin1String("amount")))) + kDinar + QStringLiteral("\nالبيان: ") +
                  (note.isUndefined() || note.isNull() ? QString() : PR::text(note)));
    card->body()->addWidget(seftaTextLabel(QStringLiteral("للتأكيد اكتب كلمة: حذف"), card, SeftaTextSize::field, QFont::Bold));
    auto *word = new QLineEdit(card);
    word->setObjectName(QStringLiteral("word"));
    word->setPlaceholderText(PR::confirmationWord);
    word->setMinimumHeight(44);
    card->body()->addWidget(word);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("حذف نهائياً"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    SeftaLook::set(confirm, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTheme::status(SeftaStatus::Danger).color)
            .ink(SeftaTone::white))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ground(SeftaTheme::colorScheme().outlineVariant)));
    // textChanged isn't sent for a field that was empty from the start, so the button has to be
    // disabled by hand here. After that each edit switches it on or off.
    confirm->setEnabled(false);

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(word, &QLineEdit::textChanged, confirm, [confirm](const QString &t) { confirm->setEnabled(PR::confirms(t)); });
    // Shared by the button and the Enter key. Enter in the field doesn't depend on whether the
    // button is enabled, so the word has to be checked again here.
    auto accept = [modal, word] {
        if (PR::confirms(word->text()))
            modal->done(true);
    };
    QObject::connect(confirm, &QPushButton::clicked, modal, accept);
    QObject::connect(word, &QLineEdit::returnPressed, modal, accept);
    SeftaModal::open(this, modal);
    word->setFocus();
    return modal;
}

// Waits for the delete itself instead of handing it to SeftaPageTask, so it can report success as
// well as failure. The card isn't removed here; the list changes when a stream callback calls
// rebuild().
QCoro::Task<> PersonPaymentLedgerPage::deleteEntry(QJsonObject entry)
{
    QPointer<PersonPaymentLedgerPage> self(this);
    SeftaModal *modal = openDeleteDialog(entry);
    const QVariant answer = co_await modal->waitForResult();
    if (!self || !answer.isValid() || !answer.toBool())
        co_return;
    try {
        co_await PR::deleteEntry(m_investorKey, entry.value(QLatin1String("_documentId")).toString());
    } catch (...) {
        // The text is taken inside the handler, where std::current_exception() still refers to the
        // error that was caught.
        const QString text = seftaErrorMessage(std::current_exception());
        // The message bar needs a living page, so without one the error goes unreported. The text
        // is copied first because remove() changes the string it is called on.
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر حذف العملية من السجل: ") + QString(text).remove(QStringLiteral("Bad state: ")));
        co_return;
    }
    if (self)
        SeftaMessageBar::show(self, QStringLiteral("تم حذف العملية بنجاح."));
}

// Archives the person after a confirmation, checks the result in the store and then leaves the
// page. No entry is touched, only the person's active state.
QCoro::Task<> PersonPaymentLedgerPage::archivePerson()
{
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("إزالة الشخص من القائمة؟");
    spec.message = QStringLiteral("سيتم إخفاء \"") + m_personName + QStringLiteral("\" من قائمة الأشخاص فقط.\n\n") +
                   QStringLiteral("سجل المدفوعات السابق لن يُحذف وسيبقى محفوظاً.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("إخفاء الشخص");
    spec.objectName = QStringLiteral("archiveDialog");
    QPointer<PersonPaymentLedgerPage> self(this);
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!yes || !self)
        co_return;
    const QString failed = QStringLiteral("تعذر إخفاء الشخص من قاعدة البيانات. لم يتم حذف أي سجل مالي.");
    const QString key = m_investorKey, person = m_personId;
    // Starts as false, so an exception, a missing document and a person still stored as active all
    // end in the same failure message.
    bool archived = false;
    try {
        const bool active = co_await PR::setActive(key, person, false);
        Q_UNUSED(active)
        // Read back: the page closes only once the store holds the person as archived.
        const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(PR::peopleCollection, person);
        // An empty optional means the store has no such person, and that counts as not archived.
        archived = stored && PR::isArchived(*stored);
    } catch (...) {
        // The details go to the log only. The user gets the fixed message further down, which says
        // that no financial record was deleted.
        qDebug().noquote() << "Payment registry archive error: " + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (!archived) {
        SeftaMessageBar::show(self, failed);
        co_return;
    }
    // Another page may have been opened on top during the waits. Popping then would close that
    // page, so it happens only while this one is still the current page.
    if (SeftaAppNavigator *nav = SeftaAppNavigator::of(self); nav && nav->currentPage() == self)
        nav->pop();
}

#include "moc_payment_registry_page.cpp"
