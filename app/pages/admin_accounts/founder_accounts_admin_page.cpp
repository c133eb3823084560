/*
 * Shows one kind of oversight account as a list of cards, creates such accounts and changes the
 * schools linked to them. On opening, a conversion pass runs first, then a live stream of the
 * users collection redraws the cards at each delivery. Creating and editing both go through the
 * same school picker before the service writes, and m_busy keeps the buttons disabled during that
 * write. The coroutines hold a QPointer to the page and test it after waiting, because the page
 * may be closed meanwhile. The founder page at the end adds only its kind, its texts and its
 * object name.
 */
#include "pages/admin_accounts/founder_accounts_admin_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"
#include "style/sefta_theme.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/admin/admin_form_dialog.h"
#include "services/admin/admin_account_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/admin/admin_cards.h"
#include "widgets/admin/admin_elided_lines.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kSubtitleLines = 3;
constexpr int kAddButtonMargin = 16;

// The school list of the choice dialog: as tall as 46 % of the window (following the window as it is resized), shorter
// when the dialog has less room, scrolling what does not fit.
class PickerScroll : public QScrollArea
{
public:
    explicit PickerScroll(QWidget *parent) : QScrollArea(parent) {}
    // A window 1000 pixels high gives a list of 460; one of 200 would give 92, so the floor of 100
    // applies.
    QSize sizeHint() const override
    {
        const QWidget *w = window();
        return QSize(QScrollArea::sizeHint().width(), qMax(100, int((w ? w->height() : 720) * 0.46)));
    }
    // Lets the layout squeeze the list well below sizeHint() when the dialog is short, so the
    // buttons keep their room and the list scrolls.
    QSize minimumSizeHint() const override { return QSize(120, 90); }

protected:
    // The hint depends on the window's height, which the layout does not watch, so a window resize
    // has to invalidate it here. The base call must stay: QScrollArea uses the same filter to
    // follow the size of its inner widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == window())
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
    void showEvent(QShowEvent *event) override
    {
        QScrollArea::showEvent(event);
        // The filter goes in at show time because the card has no parent yet when the list is
        // built, so window() would not be the final window. Showing again does no harm, since Qt
        // does not install the same filter twice on an object.
        window()->installEventFilter(this);
        updateGeometry();
    }
};

QString accountTitle(const QJsonObject &account, const QString &fallback)
{
    return AdminUserRules::displayName(account, fallback);
}

} // namespace

// The texts are moved into m_texts, so the body must read m_texts and not the emptied argument.
OversightAccountsAdminPage::OversightAccountsAdminPage(OversightAccountKind kind, OversightAccountsTexts texts, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_texts(std::move(texts))
{
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_texts.title);
    // A kind without a create tooltip gets no action in the app bar, which is why setBusy() tests
    // m_createAction before using it.
    if (!m_texts.createTooltip.isEmpty() && frame.appBar) {
        m_createAction = frame.appBar->addEndAction(SeftaIcon::PersonAdd, m_texts.createTooltip, QStringLiteral("createAccount"));
        connect(m_createAction, &QToolButton::clicked, this, [this] { createAccount(); });
    }
    // Room below the last card for the floating button.
    m_list = new SeftaCardList(this, QMargins(16, 12, 16, 88), 8);
    frame.column->addWidget(m_list, 1);
    m_list->showLoading();

    // The button is a child of the page but is in no layout, so it floats over the list and
    // placeAddButton() alone sets its size and position.
    m_add = new QPushButton(m_texts.addLabel, this);
    m_add->setObjectName(QStringLiteral("addAccount"));
    m_add->setProperty("seftaVariant", QStringLiteral("filled"));
    m_add->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Add, 18, QColor::fromRgba(SeftaTone::white))));
    m_add->setMinimumHeight(48);
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] { createAccount(); });
    m_add->raise();
    // The floating button stands above the message bar while a message shows, so it stays in reach.
    SeftaMessageBar::of(this)->installEventFilter(this);
    placeAddButton();

    // The list waits for the pass: afterwards every founder has the role "investor" and every reception account the
    // type "inquiry", so the list follows only those records instead of every account of the system.
    runStartPass();
}

void OversightAccountsAdminPage::resizeEvent(QResizeEvent *event)
{
    // No layout moves the floating button, so it has to be placed again whenever the page changes
    // size.
    QWidget::resizeEvent(event);
    placeAddButton();
}

bool OversightAccountsAdminPage::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the event before the bar has handled it, so the placing waits for the next
    // turn of the event loop, when the bar's state has settled. The timer has the page as context
    // and is dropped if the page goes first. The event itself is passed on.
    if (qobject_cast<SeftaMessageBar *>(watched) &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move || event->type() == QEvent::Resize))
        QTimer::singleShot(0, this, [this] { placeAddButton(); });
    return QWidget::eventFilter(watched, event);
}

void OversightAccountsAdminPage::placeAddButton()
{
    if (!m_add)
        return;
    m_add->adjustSize();
    // Adds 16 pixels of width to the hint and keeps the height at 48 or more: a hint of 120 by 36
    // becomes 136 by 48.
    const QSize size = m_add->sizeHint().expandedTo(QSize(m_add->sizeHint().width() + 16, 48));
    m_add->resize(size);
    // The end corner of a right-to-left page is the bottom left.
    const int x = layoutDirection() == Qt::RightToLeft ? kAddButtonMargin : width() - size.width() - kAddButtonMargin;
    int bottom = height() - kAddButtonMargin;
    const SeftaMessageBar *bar = SeftaMessageBar::current(this);
    // The bar's y() counts from its own parent, so it can be compared with this page's height only
    // when the page is that parent. On a page 700 high the bottom is 684; a bar at y 640 lifts it
    // to 632, and a button 48 high then starts at 584.
    if (bar && bar->isVisible() && bar->parentWidget() == this)
        bottom = qMin(bottom, bar->y() - 8);
    m_add->move(x, bottom - size.height());
    m_add->raise();
}

// Runs the conversion once for the page and then starts the list. A failed pass is reported but
// does not stop the list, so the accounts that already match the filter can still be shown.
QCoro::Task<> OversightAccountsAdminPage::runStartPass()
{
    QPointer<OversightAccountsAdminPage> self(this);
    QString failure;
    try {
        const OversightAccountKind kind = m_kind;
        const int converted = co_await FounderInquiryAccountsService::bringIntoPresentForm(kind);
        Q_UNUSED(converted);
    } catch (...) {
        // Only the text is kept here, in the coroutine's own frame; m_texts and the message bar
        // must wait until the page is known to exist.
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        SeftaMessageBar::show(this, m_texts.passFailed + failure);
    // The flag is cleared and the listening begun before the signal, so a slot of
    // conversionFinished finds both done.
    m_converting = false;
    listen();
    emit conversionFinished();
}

void OversightAccountsAdminPage::listen()
{
    const QString prefix = QStringLiteral("تعذر تحميل الحسابات: ");
    try {
        SeftaStreamFilters filters;
        filters.equals = m_kind == OversightAccountKind::Inquiry ? QJsonObject{{QStringLiteral("accountType"), QStringLiteral("inquiry")}}
                                                                 : QJsonObject{{QStringLiteral("role"), QStringLiteral("investor")}};
        // Two error paths lead to the same message: the callback handles errors the stream reports
        // later, and the catch below handles an exception thrown while the stream is being set up.
        m_stream = SeftaDocumentStore::streamCollection(QStringLiteral("users"), filters)
                       .listen(this, [this](const QList<QJsonObject> &rows) { showAccounts(rows); },
                               [this, prefix](const std::exception_ptr &e) { m_list->showError(prefix + seftaErrorMessage(e)); });
    } catch (...) {
        m_list->showError(prefix + seftaErrorMessage(std::current_exception()));
    }
}

void OversightAccountsAdminPage::showAccounts(const QList<QJsonObject> &users)
{
    // m_accounts must be replaced before showCards(), because the card builder looks its record up
    // there by index and the count has to belong to the same list.
    m_accounts = OversightAccountRules::accountsForList(m_kind, users);
    m_list->showCards(
        m_accounts.size(), [this](qsizetype i) { return accountCard(m_accounts.at(i)); }, m_texts.emptyList);
    // New cards come with their school button enabled. Applying the present state again keeps them
    // disabled when a delivery arrives in the middle of a write.
    setBusy(m_busy);
}

QWidget *OversightAccountsAdminPage::accountCard(const QJsonObject &account)
{
    QWidget *card = AdminCards::whiteCard(m_list->cardParent(), QStringLiteral("accountCard"));
    card->setProperty("documentId", json::text(account.value(QStringLiteral("_documentId"))));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(10);
    auto *icon = new QLabel(card);
    icon->setPixmap(SeftaIcons::pixmap(m_kind == OversightAccountKind::Founder ? SeftaIcon::Shield : SeftaIcon::Info, 28,
                                       QColor::fromRgba(SeftaTone::teal44)));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *name = AdminCards::text(accountTitle(account, m_texts.accountFallback), SeftaTextSize::title, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), card);
    name->setObjectName(QStringLiteral("accountName"));
    column->addWidget(name);
    auto *subtitle = new AdminElidedLines(OversightAccountRules::cardSubtitle(m_kind, account), kSubtitleLines, card);
    subtitle->setObjectName(QStringLiteral("accountSubtitle"));
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(SeftaTone::slate36));
    subtitle->setPalette(palette);
    column->addWidget(subtitle);
    row->addLayout(column, 1);
    auto *schools = new QToolButton(card);
    schools->setObjectName(QStringLiteral("editSchools"));
    schools->setToolTip(QStringLiteral("المدارس المرتبطة"));
    schools->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::School, 24, QColor::fromRgba(SeftaTone::slate27))));
    schools->setIconSize(QSize(24, 24));
    schools->setMinimumSize(40, 40);
    schools->setAutoRaise(true);
    schools->setCursor(Qt::PointingHandCursor);
    // The record is captured by value, so the button keeps the account its card was built from
    // even after m_accounts is replaced.
    connect(schools, &QToolButton::clicked, this, [this, account] { editSchools(account); });
    row->addWidget(schools, 0, Qt::AlignVCenter);
    return card;
}

void OversightAccountsAdminPage::setBusy(bool busy)
{
    m_busy = busy;
    m_add->setEnabled(!busy);
    if (m_createAction)
        m_createAction->setEnabled(!busy);
    // The school buttons are found by the object name that accountCard() gives them; changing the
    // name in one place only would leave them enabled during a write.
    for (QWidget *card : m_list->cards())
        if (auto *b = card->findChild<QToolButton *>(QStringLiteral("editSchools")))
            b->setEnabled(!busy);
}

// Asks for the name, username and password, then for the schools, and only then calls the service.
// Leaving either dialog therefore ends the flow before an account is requested. m_busy is set
// after both dialogs, just before the write.
QCoro::Task<> OversightAccountsAdminPage::createAccount()
{
    if (m_busy)
        co_return;
    QPointer<OversightAccountsAdminPage> self(this);
    AdminFormSpec spec;
    spec.title = m_texts.createTitle;
    spec.objectName = QStringLiteral("CreateAccountDialog");
    spec.maxWidth = 520;
    spec.confirmText = QStringLiteral("التالي");
    spec.fields = {AdminFormField{QStringLiteral("name"), m_texts.nameLabel},
                   AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text, {}, {}, 0, true},
                   AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password, {}, {}, 0, true}};
    // The checks keep the dialog open with what was typed.
    const QString missing = m_texts.missingNameOrUsername;
    // An empty answer accepts the form; any other text is the reason to refuse it. Values are
    // trimmed before the test, so a name made only of spaces counts as missing and spaces around
    // the password do not add to its length. The first failing check decides the message.
    spec.check = [missing](const QVariantMap &v) -> QString {
        const QString username = v.value(QStringLiteral("username")).toString().trimmed();
        if (v.value(QStringLiteral("name")).toString().trimmed().isEmpty() || username.isEmpty())
            return missing;
        if (username.contains(QRegularExpression(QStringLiteral("\\s"))))
            return QStringLiteral("اكتب اسم المستخدم بلا مسافات");
        if (v.value(QStringLiteral("password")).toString().trimmed().size() < AdminAccountService::kMinPasswordLength)
            return QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
        return {};
    };
    SeftaModal *form = AdminFormDialog::open(this, spec);
    const QVariant answer = co_await form->waitForResult();
    if (!self || !answer.isValid())
        co_return;
    const QVariantMap v = answer.toMap();
    const QString name = v.value(QStringLiteral("name")).toString();
    const QString username = v.value(QStringLiteral("username")).toString();
    const QString password = v.value(QStringLiteral("password")).toString();
    const OversightAccountKind kind = m_kind;
    const QStringList none;
    const std::optional<QStringList> chosen = co_await pickSchools(none);
    // pickSchools() has already told the user about a failed load, so this ends without a message
    // of its own.
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    const QStringList ids = *chosen;
    setBusy(true);
    QString failure;
    try {
        const QString uid = co_await FounderInquiryAccountsService::createAccount(kind, name, username, password, ids);
        Q_UNUSED(uid);
    } catch (...) {
        // A failure is stored instead of returned on, so success and failure share the path below
        // that enables the buttons again.
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    // The count is joined between two texts: for three schools the founder page says "تم إنشاء
    // حساب المؤسس وربطه بـ 3 مدارس".
    SeftaMessageBar::show(this, failure.isEmpty() ? m_texts.created + QString::number(ids.size()) + m_texts.createdUnit
                                                  : m_texts.createFailed + failure);
}

// The account is taken by value on purpose of lifetime: the stream may rebuild the cards while the
// dialog is open, which destroys the button whose lambda holds the original. A reference would
// then dangle after the first co_await.
QCoro::Task<> OversightAccountsAdminPage::editSchools(QJsonObject account)
{
    if (m_busy)
        co_return;
    QPointer<OversightAccountsAdminPage> self(this);
    const QString documentId = json::text(account.value(QStringLiteral("_documentId")));
    const QStringList initial = OversightAccountRules::stringList(account.value(QStringLiteral("schoolIds")));
    const std::optional<QStringList> chosen = co_await pickSchools(initial);
    if (!self || !chosen || chosen->isEmpty())
        co_return;
    const QStringList ids = *chosen;
    setBusy(true);
    QString failure;
    try {
        // The service receives the list the dialog started from as well as the new one. The
        // starting list comes from the card's record, not from a fresh read.
        co_await FounderInquiryAccountsService::setSchools(documentId, initial, ids);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    SeftaMessageBar::show(this, failure.isEmpty() ? m_texts.schoolsUpdated : QStringLiteral("تعذر تحديث المدارس: ") + failure);
}

// Loads the schools anew for each call and waits for the choice. It answers nullopt when the load
// failed, the dialog was left without a value or the page is gone, so callers need only stop.
QCoro::Task<std::optional<QStringList>> OversightAccountsAdminPage::pickSchools(QStringList initial)
{
    QPointer<OversightAccountsAdminPage> self(this);
    QList<QJsonObject> schools;
    QString failure;
    try {
        const OversightAccountKind kind = m_kind;
        QList<QJsonObject> loaded = co_await FounderInquiryAccountsService::loadSchools(kind);
        schools = loaded;
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return std::nullopt;
    if (!failure.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل المدارس: ") + failure);
        co_return std::nullopt;
    }
    SeftaModal *dialog = openSchoolPicker(this, m_kind, m_texts.pickTitle, schools, initial);
    const QVariant answer = co_await dialog->waitForResult();
    // The cancel button closes the dialog with no value, which arrives here as an invalid
    // QVariant; confirming always carries a list.
    if (!self || !answer.isValid())
        co_return std::nullopt;
    const QStringList ids = answer.toStringList();
    co_return ids;
}

// Works from its arguments alone and uses no member of the page. It returns the opened dialog at
// once; the caller waits on it for the list of ids.
SeftaModal *OversightAccountsAdminPage::openSchoolPicker(QWidget *context, OversightAccountKind kind, const QString &title,
                                                         const QList<QJsonObject> &schools, const QStringList &initial)
{
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(QStringLiteral("PickSchoolsDialog"));
    // The choice is shared because the lambdas below run after this function has returned and must
    // all see the same list. Repeated ids are dropped: a, b, a starts as a, b. An initial id that
    // has no box in the list stays chosen and is counted.
    auto chosen = std::make_shared<QStringList>();
    for (const QString &id : initial)
        if (!chosen->contains(id))
            chosen->append(id);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QString(), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    if (kind == OversightAccountKind::Inquiry)
        confirm->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Link, 18, QColor::fromRgba(SeftaTone::white))));
    // Keeps the confirm button in step with the choice. For an inquiry account with three schools
    // it reads "ربط 3 مدرسة", while the founder's label stays fixed. It is disabled at zero, so
    // the dialog cannot confirm an empty list.
    const auto refresh = [confirm, chosen, kind] {
        confirm->setText(kind == OversightAccountKind::Founder
                             ? QStringLiteral("اعتماد المدارس")
                             : QStringLiteral("ربط ") + QString::number(chosen->size()) + QStringLiteral(" مدرسة"));
        confirm->setEnabled(!chosen->isEmpty());
    };
    auto *scroll = new PickerScroll(card);
    scroll->setObjectName(QStringLiteral("schoolsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::clearScrollArea(scroll);
    auto *listWidget = new QWidget;
    auto *list = new QVBoxLayout(listWidget);
    list->setContentsMargins(0, 0, 6, 0);
    list->setSpacing(6);
    if (schools.isEmpty()) {
        auto *none = new QLabel(QStringLiteral("لا توجد مدارس"), listWidget);
        none->setObjectName(QStringLiteral("noSchools"));
        none->setAlignment(Qt::AlignCenter);
        list->addWidget(none, 1);
    }
    for (const QJsonObject &s : schools) {
        // The document id comes first and the record's own "id" field is the fallback. The same
        // value names the box, decides its tick and is what the dialog returns.
        QString id = json::text(s.value(QStringLiteral("_documentId"))).trimmed();
        if (id.isEmpty())
            id = json::text(s.value(QStringLiteral("id"))).trimmed();
        auto *box = new QCheckBox(OversightAccountRules::schoolName(kind, s), listWidget);
        box->setObjectName(QStringLiteral("school_") + id);
        // Ticked before the signal is connected, so restoring the initial choice does not run the
        // handler.
        box->setChecked(chosen->contains(id));
        // Ids keep the order of ticking: from a, b, clearing a and ticking it again gives b, a.
        // The confirm button is the context because refresh() writes to it.
        QObject::connect(box, &QCheckBox::toggled, confirm, [chosen, id, refresh](bool on) {
            if (on && !chosen->contains(id))
                chosen->append(id);
            else if (!on)
                chosen->removeAll(id);
            refresh();
        });
        // The school by its name only: the record's id means nothing to the person choosing (it stays in the tooltip,
        // for support).
        box->setToolTip(id);
        list->addWidget(box);
    }
    // The stretch keeps a short list of boxes at the top; with no schools, the label already fills
    // the space and centres its text.
    if (!schools.isEmpty())
        list->addStretch(1);
    // QScrollArea needs the inner widget to have its layout before this call, and takes ownership
    // of the widget, which was created without a parent.
    scroll->setWidget(listWidget);
    card->body()->addWidget(scroll, 1);
    // The confirm button was made without a label, so this first call gives it its text and its
    // enabled state before the dialog opens.
    refresh();
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(560);
    // A stray click beside the dialog must not throw away the ticked schools.
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // The list is read at the click, so the answer holds the choice as it stands then.
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, chosen] { modal->done(*chosen); });
    return SeftaModal::open(context, modal);
}

namespace {

OversightAccountsTexts founderTexts()
{
    OversightAccountsTexts t;
    t.title = FounderAccountsAdminPage::title;
    t.createTooltip = QStringLiteral("إنشاء مؤسس");
    t.addLabel = QStringLiteral("إضافة مؤسس");
    t.emptyList = QStringLiteral("لا توجد حسابات مؤسس بعد");
    t.accountFallback = QStringLiteral("مؤسس");
    t.createTitle = QStringLiteral("إنشاء حساب مؤسس");
    t.nameLabel = QStringLiteral("اسم المؤسس");
    t.missingNameOrUsername = QStringLiteral("اكتب اسم المؤسس واسم المستخدم");
    // The texts are joined with no separator, so the spaces at the end of this one and at the
    // start of createdUnit are needed around the number.
    t.created = QStringLiteral("تم إنشاء حساب المؤسس وربطه بـ ");
    t.createdUnit = QStringLiteral(" مدارس");
    t.createFailed = QStringLiteral("تعذر إنشاء حساب المؤسس: ");
    t.pickTitle = QStringLiteral("اختيار مدارس المؤسس");
    t.schoolsUpdated = QStringLiteral("تم تحديث مدارس المؤسس");
    t.passFailed = QStringLiteral("تعذر توحيد حسابات المؤسسين: ");
    return t;
}

} // namespace

// The texts come from a free function because they are needed before the base object exists. The
// base constructor has already started the pass by the time the object name is set below.
FounderAccountsAdminPage::FounderAccountsAdminPage(QWidget *parent)
    : OversightAccountsAdminPage(OversightAccountKind::Founder, founderTexts(), parent)
{
    setObjectName(QStringLiteral("FounderAccountsAdminPage"));
}

#include "moc_founder_accounts_admin_page.cpp"
