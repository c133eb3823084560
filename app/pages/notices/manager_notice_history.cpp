/*
 * Shows the notices a manager has sent as a list of cards, with a menu to edit or withdraw those
 * not yet withdrawn. The constructor starts load, which fetches the rows from the backend and
 * hands them to showRows. edit asks through a dialog, sends the change with updateNotice and, on
 * success, loads again, so the cards show what the backend holds. m_loads lets the latest load
 * win, and m_busy blocks refresh and menus while a change is being sent.
 */
#include "pages/notices/manager_notice_history.h"

#include "widgets/common/student_page_parts.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_task.h"

#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

// The message bar of the page the history sits on.
QWidget *pageOf(QWidget *w)
{
    // Starts at the parent and stops at the nearest ancestor that has a message bar as a direct
    // child; without one the window is used.
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (p->findChild<SeftaMessageBar *>(QString(), Qt::FindDirectChildrenOnly))
            return p;
    return w->window();
}

} // namespace

ManagerNoticeHistory::ManagerNoticeHistory(ManagerNotices::Backend backend, QWidget *parent)
    : QWidget(parent), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("ManagerNoticeHistory"));
    setLayoutDirection(Qt::RightToLeft);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(seftaTextLabel(title, this, SeftaTextSize::heading, QFont::Bold), 1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refreshHistory"));
    m_refresh->setToolTip(refreshTip);
    m_refresh->setAccessibleName(refreshTip);
    m_refresh->setIcon(SeftaIcons::icon(SeftaIcon::Refresh, SeftaTheme::colorScheme().primary));
    m_refresh->setIconSize(QSize(22, 22));
    connect(m_refresh, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return load(); }); });
    head->addWidget(m_refresh);
    column->addLayout(head);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    column->addLayout(m_list);
    // Comes last because load fills m_list, which must exist by then.
    SeftaPageTask::run(this, nullptr, [this] { return load(); });
}

// Menus are found by object name, so this reaches the cards that exist now; showRows applies
// m_busy itself to cards made while a change is being sent.
void ManagerNoticeHistory::setBusy(bool busy)
{
    m_busy = busy;
    m_refresh->setEnabled(!busy);
    for (QToolButton *menu : findChildren<QToolButton *>(QStringLiteral("noticeMenu")))
        menu->setVisible(!busy);
}

QCoro::Task<> ManagerNoticeHistory::load()
{
    QPointer<ManagerNoticeHistory> self(this);
    // Numbers this load. If refresh is pressed twice, the first load holds 1 while m_loads is 2;
    // when it resumes it leaves without touching the list, and the second one draws the rows.
    const int generation = ++m_loads;
    seftaClearLayout(m_list);
    auto *progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("historyLoading"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    m_list->addWidget(progress);
    // Unset means the load failed, while a set but empty list is a history without notices.
    std::optional<QList<ManagerNotices::HistoryRow>> rows;
    try {
        rows = co_await ManagerNotices::loadHistory(m_backend);
    } catch (...) {
        rows.reset();
    }
    // self is tested first, because m_loads can be read only while the widget exists.
    if (!self || generation != m_loads)
        co_return;
    // Removes the progress bar before either the error text or the cards go in.
    seftaClearLayout(m_list);
    if (!rows) {
        QLabel *failed = seftaTextLabel(loadFailedText, this, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(SeftaTheme::danger()));
        failed->setObjectName(QStringLiteral("historyError"));
        m_list->addWidget(failed);
        // Drops the rows of an earlier load, so m_rows matches the list, which now shows the error
        // alone.
        m_rows.clear();
        m_loaded = false;
        co_return;
    }
    m_rows = *rows;
    m_loaded = true;
    showRows();
}

void ManagerNoticeHistory::showRows()
{
    for (const ManagerNotices::HistoryRow &row : m_rows) {
        QVBoxLayout *cardColumn = nullptr;
        QWidget *card = seftaCard(this, &cardColumn, QStringLiteral("historyCard"));
        card->setProperty("eventId", row.eventId);
        auto *head = new QHBoxLayout;
        QLabel *t = seftaTextLabel(row.title, card, SeftaTextSize::field, QFont::Bold);
        t->setObjectName(QStringLiteral("historyTitle"));
        head->addWidget(t, 1);
        // A withdrawn notice keeps its card but gets no menu, so it can be neither edited nor
        // withdrawn again from here.
        if (!row.withdrawn) {
            auto *menuButton = new QToolButton(card);
            menuButton->setObjectName(QStringLiteral("noticeMenu"));
            menuButton->setToolTip(QStringLiteral("خيارات التبليغ"));
            menuButton->setIcon(SeftaIcons::icon(SeftaIcon::Edit, SeftaTheme::colorScheme().onSurfaceVariant));
            menuButton->setPopupMode(QToolButton::InstantPopup);
            auto *menu = new QMenu(menuButton);
            QAction *editAction = menu->addAction(editText);
            QAction *withdrawAction = menu->addAction(withdrawText);
            editAction->setObjectName(QStringLiteral("editNotice"));
            withdrawAction->setObjectName(QStringLiteral("withdrawNotice"));
            // The row is captured by value, so the action keeps its own notice whatever a later
            // load puts into m_rows.
            connect(editAction, &QAction::triggered, this, [this, row] { SeftaPageTask::run(this, nullptr, [this, row] { return edit(row, false); }); });
            connect(withdrawAction, &QAction::triggered, this, [this, row] { SeftaPageTask::run(this, nullptr, [this, row] { return edit(row, true); }); });
            menuButton->setMenu(menu);
            menuButton->setVisible(!m_busy);
            head->addWidget(menuButton, 0, Qt::AlignTop);
        }
        cardColumn->addLayout(head);
        QLabel *sub = seftaTextLabel(row.subtitle(), card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        sub->setObjectName(QStringLiteral("historySubtitle"));
        cardColumn->addWidget(sub);
        m_list->addWidget(card);
    }
}

// Handles both menu actions: withdraw asks for confirmation, otherwise a form takes the new title
// and text. row is a copy in the coroutine's frame and so outlasts the awaits, even if the list is
// reloaded meanwhile.
QCoro::Task<> ManagerNoticeHistory::edit(ManagerNotices::HistoryRow row, bool withdraw)
{
    if (m_busy)
        co_return;
    QPointer<ManagerNoticeHistory> self(this);
    bool yes = false;
    // For a withdrawal these trimmed values are sent as they are; the edit form overwrites them on
    // confirm.
    QString newTitle = row.title.trimmed();
    QString newBody = row.body.trimmed();
    if (withdraw) {
        SeftaConfirmDialogSpec spec;
        spec.title = QStringLiteral("سحب التبليغ من التطبيق");
        spec.message = QStringLiteral("يُحذف المحتوى من التطبيق. إشعار الجهاز السابق قد يبقى.");
        spec.cancelText = QStringLiteral("إلغاء");
        spec.confirmText = QStringLiteral("تأكيد");
        spec.destructive = true;
        spec.objectName = QStringLiteral("withdrawNoticeDialog");
        yes = co_await SeftaConfirmDialog::ask(this, spec);
    } else {
        auto *card = new SeftaDialogCard(QStringLiteral("تعديل التبليغ"));
        card->setObjectName(QStringLiteral("editNoticeDialog"));
        card->body()->addWidget(seftaTextLabel(QStringLiteral("العنوان"), card, SeftaTextSize::body, QFont::DemiBold));
        auto *titleField = new QLineEdit(row.title, card);
        titleField->setObjectName(QStringLiteral("titleField"));
        card->body()->addWidget(titleField);
        card->body()->addWidget(seftaTextLabel(QStringLiteral("المحتوى"), card, SeftaTextSize::body, QFont::DemiBold));
        auto *bodyField = new QPlainTextEdit(row.body, card);
        bodyField->setObjectName(QStringLiteral("bodyField"));
        StudentPageParts::setMultiLineHeight(bodyField, 5);
        card->body()->addWidget(bodyField);
        QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
        cancel->setObjectName(QStringLiteral("cancel"));
        QPushButton *confirm = card->addButton(QStringLiteral("تأكيد"), QStringLiteral("filled"));
        confirm->setObjectName(QStringLiteral("confirm"));
        auto *modal = new SeftaModal(card);
        QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(false); });
        // The references point into the coroutine's frame, which stays alive while waitForResult
        // is awaited. The fields are read before done, so the texts are in place when the
        // coroutine resumes.
        QObject::connect(confirm, &QPushButton::clicked, modal, [modal, titleField, bodyField, &newTitle, &newBody] {
            newTitle = titleField->text().trimmed();
            newBody = bodyField->toPlainText().trimmed();
            modal->done(true);
        });
        SeftaModal::open(this, modal);
        const QVariant answer = co_await modal->waitForResult();
        yes = answer.toBool();
    }
    // The dialog's own closing runs before anything else changes on screen.
    QTimer pause;
    // Waits 300 ms after either dialog, on cancel as well; the awaited timer keeps the event loop
    // running meanwhile.
    pause.setSingleShot(true);
    pause.start(std::chrono::milliseconds(300));
    co_await pause;
    // An edit needs both texts: a title of spaces is trimmed to nothing and ends here without a
    // request or a message. A withdrawal skips that test, so a notice with an empty body can still
    // be withdrawn.
    if (!self || !yes || (!withdraw && (newTitle.isEmpty() || newBody.isEmpty())))
        co_return;
    setBusy(true);
    bool failed = false;
    try {
        co_await ManagerNotices::updateNotice(m_backend, row.eventId, newTitle, newBody, withdraw);
    } catch (...) {
        // Only noted here; the message is shown after the check that the widget still exists.
        failed = true;
    }
    if (!self)
        co_return;
    // Comes before the reload, because showRows hides the menus of new cards while m_busy is set.
    // It runs after a failure too, so the user can try again.
    setBusy(false);
    if (failed) {
        SeftaMessageBar::show(pageOf(this), updateFailedText, 4000);
        // Leaves the cards as they were, since the change was not confirmed.
        co_return;
    }
    co_await load();
}

#include "moc_manager_notice_history.cpp"
