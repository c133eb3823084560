/*
 * Asks whether an invitation is due and, if so, shows it as a modal over the home and opens its
 * link on request. Two triggers lead into check(): the home's first Show event, seen through an
 * event filter, and the application becoming active. m_busy is held from the question until the
 * answer has been dealt with, so a trigger that arrives meanwhile is dropped, not queued.
 */
#include "pages/student_home/student_instagram_prompt.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "platform/sefta_url_opener.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_task.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

StudentInstagramPrompt::StudentInstagramPrompt(QString schoolId, QWidget *home, Ask ask)
    : QObject(home), m_schoolId(std::move(schoolId).trimmed()), m_home(home), m_ask(std::move(ask))
{
    setObjectName(QStringLiteral("studentInstagramPrompt"));
    // An empty Ask, which is the header's default, falls back to InstagramPrompt::ask.
    if (!m_ask)
        m_ask = [](QString id) { return InstagramPrompt::ask(std::move(id)); };
    if (home)
        home->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            SeftaPageTask::run(nullptr, nullptr, [this]() { return check(); });
    });
}

bool StudentInstagramPrompt::eventFilter(QObject *watched, QEvent *event)
{
    // The first check runs right after the home's first frame.
    if (watched == m_home && event->type() == QEvent::Show && !m_shownOnce) {
        // Later Show events, such as coming back from another page, start no check here; from then
        // on the application's activation does.
        m_shownOnce = true;
        QPointer<StudentInstagramPrompt> self(this);
        // The zero timer lets the current event finish first, and passing this as its context
        // cancels the call if the object is destroyed.
        QTimer::singleShot(0, this, [self] {
            if (self)
                SeftaPageTask::run(nullptr, nullptr, [self]() -> QCoro::Task<> {
                    if (self)
                        co_await self->check();
                });
        });
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> StudentInstagramPrompt::check()
{
    // Another page on top of the home (the home hidden in the navigator) means no invitation now.
    if (m_busy || m_schoolId.isEmpty() || !m_home || !m_home->isVisible())
        co_return;
    // The object can be destroyed while a co_await is suspended, so self is tested after each one
    // before a member is touched.
    QPointer<StudentInstagramPrompt> self(this);
    m_busy = true;
    std::optional<InstagramPrompt::Due> due;
    try {
        due = co_await m_ask(m_schoolId);
    } catch (...) {
        qDebug("Instagram prompt: %s", qPrintable(seftaErrorMessage(std::current_exception())));
    }
    if (!self)
        co_return;
    // due is empty both when nothing is due and when the call threw, since the catch leaves it
    // unset. Either way the flag is released for the next trigger.
    if (!due || !m_home) {
        m_busy = false;
        co_return;
    }
    auto *card = new SeftaDialogCard(InstagramPrompt::title);
    card->setLayoutDirection(Qt::RightToLeft);
    auto *badge = new QLabel(card);
    badge->setObjectName(QStringLiteral("instagramBadge"));
    badge->setFixedSize(72, 72);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(SeftaIcons::pixmap(SeftaIcon::Link, 34, SeftaTheme::colorScheme().onPrimary));
    SeftaLook::set(badge, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().radius(SeftaRadius::round(72))
            .ground(SeftaGradient{{0, 1}, {1, 0}, {{0, SeftaTheme::status(SeftaStatus::Warning).color}, {0.5, SeftaTheme::status(SeftaStatus::Danger).color}, {1, SeftaTheme::colorScheme().primary}}})));
    card->body()->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel *text = seftaTextLabel(due->text, card, SeftaTextSize::field);
    text->setObjectName(QStringLiteral("instagramText"));
    text->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(text);
    QPushButton *ignore = card->addButton(QStringLiteral("تجاهل"), QStringLiteral("text"));
    ignore->setObjectName(QStringLiteral("cancel"));
    QPushButton *open = card->addButton(QStringLiteral("فتح إنستغرام"), QStringLiteral("filled"));
    open->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setObjectName(QStringLiteral("instagramPromptDialog"));
    connect(ignore, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    connect(open, &QPushButton::clicked, modal, [modal] { modal->done(true); });
    SeftaModal::open(m_home, modal);
    // m_busy stays true while this waits. toBool() turns an invalid QVariant into false, which
    // skips the link just as the ignore button does.
    const QVariant answer = co_await modal->waitForResult();
    if (!self)
        co_return;
    if (answer.toBool()) {
        try {
            co_await SeftaUrlOpener::instance().open(due->url);
        } catch (...) {
            qDebug("Instagram prompt: %s", qPrintable(seftaErrorMessage(std::current_exception())));
        }
    }
    // Reached after a refusal, an opened link and a failed opener alike; while the flag is set,
    // the guard at the top turns every check away.
    if (self)
        m_busy = false;
}

#include "moc_student_instagram_prompt.cpp"
