#include "widgets/common/sefta_state_view.h"

#include "core/sefta_error.h"
#include "style/sefta_theme.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

SeftaStateView::SeftaStateView(QWidget *content, QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new QWidget(this);
    m_stack->addWidget(m_placeholder);

    m_notice = new QWidget(this);
    auto *column = new QVBoxLayout(m_notice);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    m_icon = new QLabel(m_notice);
    m_icon->setObjectName(QStringLiteral("stateIcon"));
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    m_text = new QLabel(m_notice);
    m_text->setObjectName(QStringLiteral("stateText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(SeftaTheme::font(16, QFont::DemiBold));
    column->addWidget(m_text);
    m_retry = new QPushButton(retryText, m_notice);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setProperty("seftaVariant", QStringLiteral("outlined"));
    m_retry->setIcon(SeftaIcons::icon(SeftaIcon::Refresh, SeftaTheme::colorScheme().onSurface));
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_stack->addWidget(m_notice);
    connect(m_retry, &QPushButton::clicked, this, &SeftaStateView::retry);

    setContent(content);
    showContent();
}

void SeftaStateView::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content)
        m_stack->insertWidget(0, m_content);
    if (m_state == State::Content)
        showContent();
}

void SeftaStateView::showContent()
{
    m_state = State::Content;
    m_stack->setCurrentWidget(m_content ? m_content : m_placeholder);
    emit stateChanged(m_state);
}

void SeftaStateView::showLoading(const QString &text)
{
    showMessage(State::Loading, text, std::nullopt);
}

void SeftaStateView::showEmpty(const QString &text, std::optional<SeftaIcon> icon)
{
    showMessage(State::Empty, text, icon);
}

void SeftaStateView::showError(const QString &text)
{
    showMessage(State::Error, text, SeftaIcon::Error);
}

void SeftaStateView::setRetry(std::function<void()> retry)
{
    m_retryHandler = std::move(retry);
    m_work = nullptr;
    if (m_state == State::Error)
        m_retry->setVisible(bool(m_retryHandler));
}

void SeftaStateView::showMessage(State state, const QString &text, std::optional<SeftaIcon> icon)
{
    m_state = state;
    m_text->setText(text);
    const QColor colour = state == State::Error ? SeftaTheme::danger() : SeftaTheme::colorScheme().onSurfaceVariant;
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, colour);
    m_text->setPalette(pal);
    m_icon->setVisible(bool(icon));
    if (icon)
        m_icon->setPixmap(SeftaIcons::pixmap(*icon, 48, colour, devicePixelRatioF()));
    m_retry->setVisible(state == State::Error && (m_work || m_retryHandler));
    m_stack->setCurrentWidget(m_notice);
    emit stateChanged(m_state);
}

QString SeftaStateView::message() const
{
    return m_state == State::Content ? QString() : m_text->text();
}

QCoro::Task<bool> SeftaStateView::load(Work work, QString errorPrefix)
{
    QPointer<SeftaStateView> self(this);
    const int load = ++m_loads;
    m_work = work;
    m_errorPrefix = errorPrefix;
    m_retryHandler = nullptr;
    showLoading();
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure is logged even when nothing shows it any more (the view closed, or a newer load took over).
    QString text;
    if (failure) {
        text = errorPrefix + seftaErrorMessage(failure);
        qDebug().noquote() << "PAGE_LOAD_FAILED: " + text;
    }
    if (!self || load != m_loads)
        co_return !failure;
    if (!failure) {
        if (m_state == State::Loading)
            showContent();
        co_return true;
    }
    showError(text);
    co_return false;
}

void SeftaStateView::retry()
{
    if (m_work) {
        [](SeftaStateView *view, Work work, QString prefix) -> QCoro::Task<> {
            co_await view->load(std::move(work), std::move(prefix));
        }(this, m_work, m_errorPrefix);
    } else if (m_retryHandler) {
        m_retryHandler();
    }
}

#include "moc_sefta_state_view.cpp"
