#include "shell/sefta_modal.h"
#include "core/coro_copy.h"

#include "shell/sefta_app_navigator.h"

#include <QCoro/QCoroSignal>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

SeftaModal::SeftaModal(QWidget *content, Placement placement) : m_content(content), m_placement(placement)
{
    m_maxContentWidth = placement == Placement::Bottom ? 640 : 560;
    setLayoutDirection(Qt::RightToLeft);
    m_content->setParent(this);
    // Content that grows or shrinks while open (a message shown under a field) gets its room again.
    m_content->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);
    hide();
}

SeftaModal *SeftaModal::open(QWidget *context, SeftaModal *modal)
{
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(context)) {
        navigator->showModal(modal);
    } else {
        QWidget *host = context ? context->window() : nullptr;
        Q_ASSERT(host);
        modal->attachTo(host);
    }
    return modal;
}

void SeftaModal::attachTo(QWidget *host)
{
    m_host = host;
    setParent(host);
    host->installEventFilter(this);
    setGeometry(host->rect());
    show();
    raise();
    placeContent();
    m_content->setFocus();
    if (!m_content->hasFocus())
        setFocus();
}

void SeftaModal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The dialog's one-line fields: Return in any of them submits (a multi-line note keeps Return for its lines).
    const QList<QLineEdit *> fields = m_content->findChildren<QLineEdit *>();
    for (QLineEdit *field : fields) {
        field->removeEventFilter(this);
        field->installEventFilter(this);
    }
}

QPushButton *SeftaModal::submitButton() const
{
    QPushButton *confirm = m_content->findChild<QPushButton *>(QStringLiteral("confirm"));
    return confirm && confirm->isVisible() && confirm->isEnabled() ? confirm : nullptr;
}

bool SeftaModal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != m_host && watched != m_content) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !m_finished) {
            // Handled here, before the field: the field's own Return handling would run the same submission twice.
            if (QPushButton *submit = submitButton()) {
                submit->click();
                return true;
            }
        }
    }
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    else if (watched == m_content && event->type() == QEvent::LayoutRequest && isVisible())
        placeContent();
    return QWidget::eventFilter(watched, event);
}

void SeftaModal::placeContent()
{
    const QRect area = rect();
    if (m_placement == Placement::Bottom) {
        const int w = m_maxContentWidth > 0 ? std::min(area.width(), m_maxContentWidth) : area.width();
        const int h = static_cast<int>(area.height() * m_heightFraction);
        m_content->setGeometry(area.x() + (area.width() - w) / 2, area.bottom() + 1 - h, w, h);
        return;
    }
    const int margin = 24;
    const int w = std::min(m_maxContentWidth, area.width() - 2 * margin);
    m_content->setFixedWidth(std::max(w, 0));
    const int h = std::min(m_content->heightForWidth(w) > 0 ? m_content->heightForWidth(w) : m_content->sizeHint().height(),
                           area.height() - 2 * margin);
    m_content->setGeometry((area.width() - w) / 2, (area.height() - h) / 2, w, std::max(h, 0));
}

void SeftaModal::done(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    if (m_host)
        m_host->removeEventFilter(this);
    hide();
    emit finished(result);
    deleteLater();
}

QCoro::Task<QVariant> SeftaModal::waitForResult()
{
    if (m_finished)
        co_return seftaCopy(m_result);
    SeftaModalAnswer answer;
    connect(this, &SeftaModal::finished, &answer, &SeftaModalAnswer::pass);
    connect(this, &QObject::destroyed, &answer, [&answer]() { answer.pass({}); });
    const QVariant result = co_await qCoro(&answer, &SeftaModalAnswer::answered);
    co_return result;
}

void SeftaModal::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void SeftaModal::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_dismissOnOutsideTap && !m_content->geometry().contains(event->position().toPoint()))
        done();
}

void SeftaModal::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_dismissOnBack)
            done();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SeftaModal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

#include "moc_sefta_modal.cpp"
