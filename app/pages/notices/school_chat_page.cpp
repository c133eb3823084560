/*
 * Runs the school chat from a school's list of partners down to one conversation. SchoolChatPage
 * keeps a selected school, loads its contacts into a SchoolChatInbox and, on the teacher's side,
 * offers a switch for the chat; opening a row pushes the thread route with the same sources, and
 * the contacts load again when that push completes. SchoolChatThreadPage listens to a stream of
 * message lists, redraws the whole list for each one, and sends, edits, deletes and marks as read
 * through the service. Backend work runs in coroutines that keep a QPointer to their page, because
 * the page may be destroyed while they wait.
 */
#include "pages/notices/school_chat_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/notices/school_chat_inbox.h"
#include "widgets/common/student_page_parts.h"
#include "services/school_runtime/school_runtime_service.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// A column at most `width` wide in the middle of the frame's column.
QVBoxLayout *centredColumn(QVBoxLayout *outer, QWidget *parent, int width)
{
    // The stretches 1:100:1 give the holder nearly all the width until its maximum stops it, and
    // the rest is then shared by both sides. With a maximum of 760, a frame 510 wide gives it
    // about 500, while one 1020 wide gives it 760 and leaves about 130 on each side.
    auto *holder = new QWidget(parent);
    holder->setMaximumWidth(width);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    return column;
}

// An inactive application still counts as foreground: its windows may be in view while another
// program has the focus. Hidden and suspended are the two states that hold back read receipts.
bool applicationInForeground()
{
    const Qt::ApplicationState state = QGuiApplication::applicationState();
    return state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// SchoolChatPage

SchoolChatPage::SchoolChatPage(QStringList schoolIds, bool isTeacher, QWidget *parent)
    : SchoolChatPage(std::move(schoolIds), isTeacher, SchoolChatSources::remote(), parent)
{
}

SchoolChatPage::SchoolChatPage(QStringList schoolIds, bool isTeacher, SchoolChatSources sources, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds)), m_isTeacher(isTeacher), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("SchoolChatPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, isTeacher ? teacherTitle : studentTitle);
    m_column = centredColumn(frame.column, this, 760);
    frame.column->addStretch(1);
    // The column was made as the layout of its holder, so its parent widget is that holder; the
    // controls below are created as its children.
    QWidget *holder = m_column->parentWidget();

    // Numbered stand-by names, counted from 1, so the chooser has text before any name is read:
    // index 0 gets defaultSchoolName(1).
    for (int i = 0; i < m_schoolIds.size(); ++i)
        m_names.insert(m_schoolIds.at(i), defaultSchoolName(i + 1));
    // Must come before showSwitch and the first refresh, since both read m_selected. With no
    // schools it stays empty, the switch is disabled and the contact list is empty.
    if (!m_schoolIds.isEmpty())
        m_selected = m_schoolIds.first();

    if (m_schoolIds.size() > 1) {
        m_chooser = new QComboBox(holder);
        m_chooser->setObjectName(QStringLiteral("schoolChooser"));
        m_chooser->setAccessibleName(QStringLiteral("المدرسة"));
        for (const QString &id : std::as_const(m_schoolIds))
            m_chooser->addItem(m_names.value(id), id);
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // chooseSchool can set the index without calling itself again.
        connect(m_chooser, &QComboBox::activated, this, [this](int index) {
            if (index >= 0)
                chooseSchool(m_chooser->itemData(index).toString());
        });
        m_column->addWidget(m_chooser);
    }
    if (m_isTeacher) {
        m_switch = new QPushButton(holder);
        m_switch->setObjectName(QStringLiteral("chatSwitch"));
        m_switch->setMinimumHeight(44);
        connect(m_switch, &QPushButton::clicked, this, [this] {
            // The target state is worked out when the task starts, from the state the button shows
            // at that moment.
            SeftaPageTask::run(this, nullptr, [this] { return toggle(!m_chatOn); });
        });
        m_column->addWidget(m_switch);
        showSwitch();
    }
    // The content widget needs its layout from the start, because loadContacts adds the inbox
    // through content->layout().
    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    m_state = new SeftaStateView(content, holder);
    m_state->setObjectName(QStringLiteral("contactsState"));
    m_column->addWidget(m_state, 1);

    // Names and contacts load as separate tasks, so a slow or failed name does not hold up the
    // list.
    SeftaPageTask::run(this, nullptr, [this] { return loadSchoolNames(); });
    SeftaPageTask::run(this, nullptr, [this] { return refreshContacts(); });
}

// The button says what a press will do, not the present state: with m_chatOn true it offers
// turnOffText on the danger colour, with false turnOnText on the success colour. During a save
// savingText replaces both. It has to be called after any change to m_chatOn, m_saving or
// m_selected, and does nothing on the student's side, where no switch exists.
void SchoolChatPage::showSwitch()
{
    if (!m_switch)
        return;
    m_switch->setText(m_saving ? savingText : (m_chatOn ? turnOffText : turnOnText));
    const QColor colour = m_chatOn ? SeftaTheme::danger() : SeftaTheme::success();
    m_switch->setIcon(SeftaIcons::icon(m_chatOn ? SeftaIcon::Chat : SeftaIcon::Send, QColor::fromRgba(SeftaTone::white)));
    SeftaLook::set(m_switch, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ground(colour).ink(SeftaTone::white).noBorder()
            .radius(SeftaRadius::control).padding(8, 16))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ground(SeftaTheme::colorScheme().outline)));
    m_switch->setEnabled(!m_saving && !m_selected.isEmpty());
}

// Finds each name through the school id stored as item data, so item order and the text shown so
// far play no part. A school with no name gets a general label.
void SchoolChatPage::updateChooserNames()
{
    if (!m_chooser)
        return;
    for (int i = 0; i < m_chooser->count(); ++i) {
        const QString name = m_names.value(m_chooser->itemData(i).toString());
        m_chooser->setItemText(i, name.isEmpty() ? QStringLiteral("المدرسة") : name);
    }
}

QCoro::Task<> SchoolChatPage::loadSchoolNames()
{
    QPointer<SchoolChatPage> self(this);
    // The ids and the getter are copied into the coroutine, so the loop does not depend on members
    // of a page that may be gone after a wait.
    const QStringList ids = m_schoolIds;
    const auto get = m_sources.get;
    for (const QString &id : ids) {
        std::optional<QJsonObject> doc;
        try {
            doc = co_await get(QStringLiteral("schools"), id);
        } catch (...) {
            // One failed read is logged and the loop goes on with the next school; this one keeps
            // the name it has.
            qInfo() << "School chat: school name not read";
        }
        if (!self)
            co_return;
        if (!doc)
            continue;
        // The field "name" comes first and "schoolName" is the fallback. If both are blank after
        // trimming, the present name stays.
        QString name = textOf(*doc, "name").trimmed();
        if (name.isEmpty())
            name = textOf(*doc, "schoolName").trimmed();
        if (!name.isEmpty()) {
            m_names.insert(id, name);
            updateChooserNames();
        }
    }
}

// Ignores unknown ids and the school already selected, so choosing the same entry again starts no
// load. m_selected is set before the refresh because loadContacts reads it when it starts.
void SchoolChatPage::chooseSchool(const QString &schoolId)
{
    if (!m_schoolIds.contains(schoolId) || schoolId == m_selected)
        return;
    m_selected = schoolId;
    if (m_chooser)
        m_chooser->setCurrentIndex(int(m_schoolIds.indexOf(schoolId)));
    showSwitch();
    SeftaPageTask::run(this, nullptr, [this] { return refreshContacts(); });
}

// Hands loadContacts to the state view together with the failure prefix. This is why loadContacts
// lets a failed contact read escape as an exception instead of handling it.
QCoro::Task<> SchoolChatPage::refreshContacts()
{
    QPointer<SchoolChatPage> self(this);
    co_await m_state->load([this] { return loadContacts(); }, loadFailedPrefix);
    if (!self)
        co_return;
}

// Reads the switch state first (teachers only), then the contacts, then updates the inbox. The
// school is fixed in a local at the start, since m_selected can change during either wait.
QCoro::Task<> SchoolChatPage::loadContacts()
{
    QPointer<SchoolChatPage> self(this);
    // Each load takes the next number and a result counts only while its number is the latest. If
    // load 1 for one school is still waiting when another school starts load 2, load 1 finds 1 !=
    // 2 and drops its rows, even if it finishes last.
    const quint64 serial = ++m_loadSerial;
    const QString school = m_selected;
    m_loading = true;
    QList<QJsonObject> rows;
    if (!school.isEmpty()) {
        if (m_isTeacher) {
            const QString uid = m_sources.chat.currentUid();
            std::optional<QJsonObject> doc;
            // Tells a failed read from a successful one that found no document. In the second case
            // the empty doc still goes to teacherChatEnabled; after a failure the switch stays as
            // it was and the contacts load anyway.
            bool read = false;
            try {
                doc = co_await m_sources.get(SchoolRuntimeService::chatCollection, SchoolRuntimeService::teacherChatDocumentId(school, uid));
                read = true;
            } catch (...) {
                qInfo() << "School chat: switch state not read";
            }
            if (!self)
                co_return;
            // The answer belongs to the school captured at the start, so it is dropped if the user
            // has moved on. It is also ignored during a save, because it may have been read before
            // the new value was written.
            if (read && m_selected == school) {
                const bool on = SchoolRuntimeService::teacherChatEnabled(doc);
                if (on != m_chatOn && !m_saving) {
                    m_chatOn = on;
                    showSwitch();
                }
            }
        }
        try {
            rows = co_await SchoolChatService::contacts(school, m_sources.chat);
        } catch (...) {
            // A load that has been overtaken leaves m_loading alone, since the newer one is still
            // running and will clear it.
            if (self && serial == m_loadSerial)
                m_loading = false;
            throw;
        }
        if (!self)
            co_return;
    }
    if (serial != m_loadSerial)
        co_return;  // a newer load owns the list
    m_loading = false;
    // Contact rows can carry the school's name too; the first row's name replaces a differing one,
    // which covers a school whose own document could not be read.
    if (!rows.isEmpty()) {
        const QString fromRow = textOf(rows.first(), "schoolName").trimmed();
        if (!fromRow.isEmpty() && fromRow != m_names.value(school)) {
            m_names.insert(school, fromRow);
            updateChooserNames();
        }
    }
    QWidget *content = m_state->content();
    // The inbox is tagged with its school. On a plain refresh the same widget gets new rows and so
    // can keep the chosen grade; another school gets a new inbox with no grade chosen.
    if (m_inbox && m_inbox->property("schoolId").toString() == school) {
        m_inbox->setRows(rows);
        co_return;
    }
    // Deletion is deferred because this load may have been started by the old inbox's own refresh
    // callback, which would still be waiting on it.
    if (m_inbox)
        m_inbox->deleteLater();
    m_inbox = new SchoolChatInbox(
        rows, m_isTeacher,
        [this](const QJsonObject &row) { SeftaPageTask::run(this, nullptr, [this, row] { return openConversation(row); }); },
        [this]() -> QCoro::Task<> { co_await refreshContacts(); }, content);
    m_inbox->setProperty("schoolId", school);
    content->layout()->addWidget(m_inbox);
}

// Takes the row by value, so it stays valid through the waits. The page's own uid fills the
// teacher's or the student's place by role and the partner's uid fills the other, so both sides
// name the same pair.
QCoro::Task<> SchoolChatPage::openConversation(QJsonObject row)
{
    QPointer<SchoolChatPage> self(this);
    if (m_selected.isEmpty())
        co_return;
    const QString uid = m_sources.chat.currentUid();
    const QString partner = textOf(row, "uid");
    SeftaNoticeRoutes::ChatThreadArgs args;
    args.schoolId = m_selected;
    args.teacherId = m_isTeacher ? uid : partner;
    args.studentId = m_isTeacher ? partner : uid;
    args.partnerName = textOf(row, "name");
    args.isTeacher = m_isTeacher;
    args.sources = m_sources;
    co_await SeftaRoutes::push(this, SeftaNoticeRoutes::schoolChatThread, args);
    if (!self)
        co_return;
    // The visit may have changed the newest message and the unread counts, so the list is read
    // again.
    co_await refreshContacts();
}

// m_saving is set before the first wait, so a second press returns at once and loadContacts leaves
// the switch alone. m_chatOn changes after the save has succeeded; on failure the button returns
// to its former state and the error is shown.
QCoro::Task<> SchoolChatPage::toggle(bool enabled)
{
    if (m_saving || m_selected.isEmpty())
        co_return;
    QPointer<SchoolChatPage> self(this);
    m_saving = true;
    showSwitch();
    QString failure;
    try {
        co_await m_sources.setTeacherChat(m_selected, enabled);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_saving = false;
    if (failure.isEmpty()) {
        m_chatOn = enabled;
        SeftaMessageBar::show(this, enabled ? turnedOnText : turnedOffText);
    } else {
        SeftaMessageBar::show(this, failure);
    }
    showSwitch();
}

// ---------------------------------------------------------------------------------------------------------------
// SchoolChatThreadPage

SchoolChatThreadPage::SchoolChatThreadPage(Args args, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_sources(m_args.sources ? *m_args.sources : SchoolChatSources::remote())
{
    // The message list and its loading label are built before watch() is called at the end,
    // because each delivered list or error clears m_list and fills it again.
    setObjectName(QStringLiteral("SchoolChatThreadPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_args.partnerName, SeftaPageFrame::Body::Fixed);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("messagesScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    SeftaLook::set(m_scroll, SeftaSheet().rule(QStringLiteral("QScrollArea"), SeftaBox().clear()));
    auto *listHost = new QWidget;
    listHost->setObjectName(QStringLiteral("messagesHost"));
    SeftaLook::set(listHost, SeftaSheet().rule(QStringLiteral("#messagesHost"), SeftaBox().clear()));
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(16, 12, 16, 12);
    m_list->setSpacing(8);
    m_scroll->setWidget(listHost);
    frame.column->addWidget(m_scroll, 1);
    QLabel *loading = seftaTextLabel(SeftaStateView::loadingText, listHost, SeftaTextSize::text);
    loading->setObjectName(QStringLiteral("messagesLoading"));
    loading->setAlignment(Qt::AlignCenter);
    m_list->addStretch(1);
    m_list->addWidget(loading);
    m_list->addStretch(1);

    auto *composer = new QWidget(this);
    composer->setObjectName(QStringLiteral("chatComposer"));
    composer->setAttribute(Qt::WA_StyledBackground);
    SeftaLook::set(composer, SeftaSheet()
        .rule(QStringLiteral("#chatComposer"), SeftaBox().ground(SeftaTone::white)
            .side(SeftaSide::Top, QColor::fromRgba(SeftaTheme::cardBorder))));
    auto *row = new QHBoxLayout(composer);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(2);
    m_field = new QPlainTextEdit(composer);
    m_field->setObjectName(QStringLiteral("messageField"));
    m_field->setPlaceholderText(QStringLiteral("الرسالة"));
    m_field->setAccessibleName(QStringLiteral("الرسالة"));
    StudentPageParts::setMultiLineHeight(m_field, 2);
    fieldColumn->addWidget(m_field);
    m_counter = new QLabel(QStringLiteral("0/%1").arg(kMaxLength), composer);
    m_counter->setObjectName(QStringLiteral("messageCounter"));
    m_counter->setFont(SeftaTheme::font(SeftaTextSize::caption));
    fieldColumn->addWidget(m_counter, 0, Qt::AlignLeft);
    row->addLayout(fieldColumn, 1);
    m_send = new QToolButton(composer);
    m_send->setIcon(SeftaIcons::icon(SeftaIcon::Send, SeftaTheme::colorScheme().onPrimary));
    m_send->setObjectName(QStringLiteral("sendMessage"));
    m_send->setToolTip(QStringLiteral("إرسال"));
    m_send->setAccessibleName(QStringLiteral("إرسال"));
    m_send->setFixedSize(48, 48);
    m_send->setIconSize(QSize(22, 22));
    SeftaLook::set(m_send, SeftaSheet()
        .rule(QStringLiteral("QToolButton"), SeftaBox().ground(SeftaTheme::colorScheme().primary)
            .radius(SeftaRadius::sheet).noBorder())
        .rule(QStringLiteral("QToolButton:disabled"), SeftaBox().ground(SeftaTheme::colorScheme().outline)));
    row->addWidget(m_send, 0, Qt::AlignBottom);
    frame.layout->addWidget(composer);

    // Counts UTF-16 units of the untrimmed text, so a character outside the basic plane, such as
    // most emoji, counts as 2. Going over the limit turns the counter red but does not stop
    // typing; send() does the refusing.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        const int length = int(m_field->toPlainText().size());
        m_counter->setText(QStringLiteral("%1/%2").arg(length).arg(kMaxLength));
        SeftaLook::set(m_counter, length > kMaxLength ? SeftaSheet(SeftaBox()
                .ink(SeftaTheme::danger())) : SeftaSheet());
    });
    connect(m_send, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return send(); }); });
    // Ctrl+Return sends, while plain Return keeps its usual meaning in the field and starts a new
    // line.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), m_field);
    connect(shortcut, &QShortcut::activated, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return send(); }); });

    // Reading is reported after a short stay, not at once: seen() starts the timer, and the
    // conditions are checked again when it fires, since the page may have been covered or the
    // application hidden in between.
    m_receiptTimer.setSingleShot(true);
    m_receiptTimer.setInterval(kReceiptDelayMs);
    connect(&m_receiptTimer, &QTimer::timeout, this, [this] {
        if (!shownAndCurrent() || !applicationInForeground())
            return;
        const QString id = m_receiptFor;
        QPointer<SchoolChatThreadPage> self(this);
        SchoolChatService::Backend backend = m_sources.chat;
        const QString thread = threadId();
        // The coroutine receives its values as parameters and captures nothing. Parameters are
        // copied into the coroutine's frame, while captures would live in this temporary lambda,
        // which is gone before the wait ends. m_lastReceipt is set after success alone, so a
        // failed receipt stays due.
        [](QPointer<SchoolChatThreadPage> page, SchoolChatService::Backend b, QString t, QString message) -> QCoro::Task<> {
            try {
                co_await SchoolChatService::markRead(t, message, b);
            } catch (...) {
                co_return;  // the next list tries again
            }
            if (page)
                page->m_lastReceipt = message;
        }(self, backend, thread, id);
    });
    // A receipt that fell due in the background was skipped, so coming back to the front shows the
    // kept messages again and thereby calls seen().
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            showMessages(m_messages);
    });
    watch();
}

// Drops the old subscription before replacing the stream, so two subscriptions never feed the same
// list. Called by the constructor and again after a successful edit or delete.
void SchoolChatThreadPage::watch()
{
    m_subscription.cancel();
    m_stream = SchoolChatService::watch(threadId(), m_sources.chat);
    m_subscription = m_stream.listen(
        this, [this](const QList<QJsonObject> &messages) { showMessages(messages); },
        [this](const std::exception_ptr &error) { showError(seftaErrorMessage(error)); });
}

// Visibility alone is not enough when a navigator is present: its current page must be this page
// or a widget that contains it. Without a navigator, visibility decides.
bool SchoolChatThreadPage::shownAndCurrent() const
{
    if (!isVisible())
        return false;
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!nav)
        return true;
    const QWidget *current = nav->currentPage();
    return current == this || (current && current->isAncestorOf(this));
}

bool SchoolChatThreadPage::event(QEvent *e)
{
    const bool handled = QWidget::event(e);
    // The check is put off to the next turn of the event loop, so it runs after the show event has
    // been dealt with. Before the first messages arrive there is nothing to mark as read.
    if (e->type() == QEvent::Show && !m_messages.isEmpty())
        QTimer::singleShot(0, this, [this] { seen(); });
    return handled;
}

// Schedules the receipt for the newest message, taken as the last of the list. Each call restarts
// the wait and replaces m_receiptFor: if message A is followed by B before the timer fires, one
// receipt goes out, for B. A message already confirmed in m_lastReceipt starts nothing.
void SchoolChatThreadPage::seen()
{
    if (m_messages.isEmpty() || !shownAndCurrent() || !applicationInForeground())
        return;
    const QString newest = textOf(m_messages.last(), "_documentId");
    if (newest == m_lastReceipt)
        return;
    m_receiptTimer.stop();
    m_receiptFor = newest;
    m_receiptTimer.start();
}

// Puts the error in place of the bubbles but leaves m_messages as it is, so the next showMessages
// call can draw the list again.
void SchoolChatThreadPage::showError(const QString &text)
{
    seftaClearLayout(m_list);
    QWidget *host = m_scroll->widget();
    QLabel *error = seftaTextLabel(text, host, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(SeftaTheme::danger()));
    error->setObjectName(QStringLiteral("messagesError"));
    error->setAlignment(Qt::AlignCenter);
    m_list->addStretch(1);
    m_list->addWidget(error);
    m_list->addStretch(1);
}

void SchoolChatThreadPage::showMessages(const QList<QJsonObject> &messages)
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Must be measured before m_messages is replaced and the list is cleared. The first list
    // counts as being at the bottom; later the view follows new messages within 8 pixels of the
    // end. With a maximum of 500, a position of 493 follows and 480 stays, so someone reading
    // older messages is not pulled away.
    const bool atBottom = m_messages.isEmpty() || bar->value() >= bar->maximum() - 8;
    m_messages = messages;
    // Reads m_messages, so it has to come after the assignment above.
    seen();
    seftaClearLayout(m_list);
    m_list->addStretch(1);
    for (const QJsonObject &message : messages)
        m_list->addWidget(bubble(message));
    // The new bubbles have not been laid out yet and the bar still has its old range, so the jump
    // waits for the event loop and reads the maximum then.
    if (atBottom)
        QTimer::singleShot(0, this, [this] { m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum()); });
}

QWidget *SchoolChatThreadPage::bubble(const QJsonObject &message)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    const QString uid = m_sources.chat.currentUid ? m_sources.chat.currentUid() : QString();
    // Without a uid no message counts as own; otherwise a message lacking senderUid would match
    // the empty string.
    const bool own = !uid.isEmpty() && textOf(message, "senderUid") == uid;
    const bool deleted = message.value(QStringLiteral("isDeleted")).toBool(false);
    QWidget *host = m_scroll->widget();

    auto *line = new QWidget(host);
    line->setObjectName(QStringLiteral("messageRow"));
    line->setProperty("messageId", textOf(message, "_documentId"));
    line->setProperty("own", own);
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QWidget *card = seftaCard(line, &column, QStringLiteral("messageCard"),
                              own ? SeftaTheme::css(scheme.primaryContainer) : QStringLiteral("white"));
    card->setMaximumWidth(520);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Right to left: the first item of a row stands at the right edge, where one's own messages go.
    if (!own)
        h->addStretch(1);
    // The card and the blank share the row 4 to 1 until the card reaches its maximum: a row 500
    // wide gives 400 and 100, a row 1000 wide gives 520 and 480.
    h->addWidget(card, 4);
    if (own)
        h->addStretch(1);

    // Editing and deleting are offered to teachers, on their own messages that are not yet
    // deleted.
    if (m_args.isTeacher && own && !deleted) {
        auto *menuButton = new QToolButton(card);
        menuButton->setObjectName(QStringLiteral("messageMenu"));
        menuButton->setToolTip(QStringLiteral("خيارات الرسالة"));
        menuButton->setAccessibleName(QStringLiteral("خيارات الرسالة"));
        menuButton->setIcon(SeftaIcons::icon(SeftaIcon::Edit, scheme.onSurfaceVariant));
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(menuButton);
        QAction *edit = menu->addAction(QStringLiteral("تعديل الرسالة"));
        edit->setData(QStringLiteral("edit"));
        QAction *remove = menu->addAction(QStringLiteral("حذف الرسالة"));
        remove->setData(QStringLiteral("delete"));
        // The message is captured by value, since the parameter is a reference that need not
        // outlive this call. The action's data, not its translated text, tells manage() what to
        // do.
        connect(menu, &QMenu::triggered, this, [this, message](QAction *action) {
            const QString which = action->data().toString();
            SeftaPageTask::run(this, nullptr, [this, message, which] { return manage(message, which); });
        });
        menuButton->setMenu(menu);
        column->addWidget(menuButton, 0, Qt::AlignLeft);
    }
    QLabel *text = seftaTextLabel(deleted ? deletedText : textOf(message, "text"), card, SeftaTextSize::text, QFont::Normal,
                                  deleted ? SeftaTheme::css(scheme.onSurfaceVariant) : QString());
    text->setObjectName(QStringLiteral("messageText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    // Both a missing editedAt and an explicit null mean the message was never edited.
    if (!deleted && message.contains(QStringLiteral("editedAt")) && !message.value(QStringLiteral("editedAt")).isNull()) {
        QLabel *edited = seftaTextLabel(editedText, card, SeftaTextSize::caption, QFont::Normal, SeftaTheme::css(scheme.outline));
        edited->setObjectName(QStringLiteral("messageEdited"));
        column->addWidget(edited);
    }
    return line;
}

// Sends the trimmed field text, one message at a time; m_sending also covers the keyboard
// shortcut, which the disabled button would not stop.
QCoro::Task<> SchoolChatThreadPage::send()
{
    const QString text = m_field->toPlainText().trimmed();
    if (m_sending || text.isEmpty())
        co_return;
    if (text.size() > kMaxLength) {
        SeftaMessageBar::show(this, QStringLiteral("الرسالة أطول من %1 حرف").arg(kMaxLength));
        co_return;
    }
    QPointer<SchoolChatThreadPage> self(this);
    // The id belongs to the text. If sending "hello" fails and is tried again unchanged, the same
    // id is used, so both attempts name one message; a changed text gets a new id. Success clears
    // both, so a later "hello" is a new message.
    if (text != m_pendingText) {
        m_pendingText = text;
        m_pendingId = SchoolChatService::messageId(m_sources.chat.currentUid(), m_sources.chat.nowMicros());
    }
    m_sending = true;
    m_send->setEnabled(false);
    QString failure;
    try {
        co_await SchoolChatService::send(m_pendingId, m_args.schoolId, m_args.studentId, m_args.teacherId, m_pendingText, m_sources.chat);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        // The field stays editable during the wait, so it is cleared only if it still holds what
        // was sent; anything typed since then is kept.
        if (m_field->toPlainText().trimmed() == m_pendingText)
            m_field->clear();
        m_pendingText.clear();
        m_pendingId.clear();
        m_field->setFocus();
        QScrollBar *bar = m_scroll->verticalScrollBar();
        auto *animation = new QVariantAnimation(this);
        animation->setDuration(220);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        // The bar is the context object, so the connection ends with it and the lambda cannot use
        // a destroyed bar.
        connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        SeftaMessageBar::show(this, failure);
    }
    m_sending = false;
    m_send->setEnabled(true);
}

// Asks first, then acts: an edit needs a new text, a delete a confirmation. Message and action are
// taken by value, as the bubble they came from may be redrawn while the dialog is open.
QCoro::Task<> SchoolChatThreadPage::manage(QJsonObject message, QString action)
{
    QPointer<SchoolChatThreadPage> self(this);
    QString newText;
    if (action == QLatin1String("edit")) {
        SeftaTextPromptSpec spec;
        spec.title = QStringLiteral("تعديل الرسالة");
        spec.label = QStringLiteral("الرسالة");
        spec.initialText = textOf(message, "text");
        spec.maxLength = kMaxLength;
        spec.objectName = QStringLiteral("editMessageDialog");
        const std::optional<QString> answer = co_await SeftaTextPrompt::ask(this, spec);
        // A cancelled dialog and a blank answer both end here, so an edit cannot empty a message.
        if (!self || !answer || answer->trimmed().isEmpty())
            co_return;
        newText = answer->trimmed();
    } else if (action == QLatin1String("delete")) {
        SeftaConfirmDialogSpec spec;
        spec.title = QStringLiteral("حذف الرسالة");
        spec.message = QStringLiteral("تُحذف رسالتك من المحادثة عند الطرفين. هل تريد المتابعة؟");
        spec.cancelText = QStringLiteral("إلغاء");
        spec.confirmText = QStringLiteral("حذف الرسالة");
        spec.destructive = true;
        spec.objectName = QStringLiteral("deleteMessageDialog");
        const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
        if (!self || !yes)
            co_return;
    } else {
        co_return;
    }
    bool ok = true;
    try {
        co_await SchoolChatService::manageMessage(action, textOf(message, "_documentId"), m_args.schoolId, m_args.studentId, newText,
                                                  m_sources.chat);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    // Success opens the stream again rather than changing the bubble by hand; a failure leaves the
    // shown list untouched.
    if (ok)
        watch();
    else
        SeftaMessageBar::show(this, manageFailedText, 4000);
}

#include "moc_school_chat_page.cpp"
