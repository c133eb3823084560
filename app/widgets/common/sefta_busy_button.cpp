#include "widgets/common/sefta_busy_button.h"

#include <QPointer>

SeftaBusyButton::SeftaBusyButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this]() { [](SeftaBusyButton *button) -> QCoro::Task<> { co_await button->run(); }(this); });
}

void SeftaBusyButton::setWork(QWidget *page, SeftaPageTask::Work work, QString errorPrefix)
{
    m_page = page;
    m_work = std::move(work);
    m_errorPrefix = std::move(errorPrefix);
}

QCoro::Task<bool> SeftaBusyButton::run()
{
    if (m_busy || !m_work)
        co_return false;
    QPointer<SeftaBusyButton> self(this);
    m_busy = true;
    const QString idleText = text();
    if (!m_busyText.isEmpty())
        setText(m_busyText);
    // The work is copied: a page may set another while this one runs.
    const SeftaPageTask::Work work = m_work;
    const bool succeeded = co_await SeftaPageTask::runAndWait(m_page ? m_page.data() : window(), this, work, m_errorPrefix);
    if (!self)
        co_return succeeded;
    m_busy = false;
    setText(idleText);
    emit finished(succeeded);
    co_return succeeded;
}

#include "moc_sefta_busy_button.cpp"
