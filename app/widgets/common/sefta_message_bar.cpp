#include "widgets/common/sefta_message_bar.h"

#include "style/sefta_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
const QString barName = QStringLiteral("SeftaMessageBar");
}

SeftaMessageBar *SeftaMessageBar::of(QWidget *page)
{
    if (!page)
        return nullptr;
    if (auto *bar = page->findChild<SeftaMessageBar *>(barName, Qt::FindDirectChildrenOnly))
        return bar;
    return new SeftaMessageBar(page);
}

SeftaMessageBar *SeftaMessageBar::show(QWidget *page, const QString &text, int durationMs)
{
    SeftaMessageBar *bar = of(page);
    if (bar)
        bar->queue(text, durationMs);
    return bar;
}

SeftaMessageBar *SeftaMessageBar::current(const QWidget *page)
{
    auto *bar = page ? page->findChild<SeftaMessageBar *>(barName, Qt::FindDirectChildrenOnly) : nullptr;
    return bar && bar->isShowing() ? bar : nullptr;
}

SeftaMessageBar::SeftaMessageBar(QWidget *page) : QWidget(page)
{
    setObjectName(barName);
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(SeftaTheme::font(15, QFont::DemiBold));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, SeftaTheme::colorScheme().inverseOnSurface);
    m_label->setPalette(pal);
    layout->addWidget(m_label);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SeftaMessageBar::next);
    page->installEventFilter(this);
    hide();
}

void SeftaMessageBar::queue(const QString &text, int durationMs)
{
    m_queue.append({text, durationMs});
    if (!isShowing())
        next();
}

QString SeftaMessageBar::text() const
{
    return isShowing() ? m_label->text() : QString();
}

QStringList SeftaMessageBar::pending() const
{
    QStringList texts;
    for (const auto &[text, duration] : m_queue)
        texts.append(text);
    return texts;
}

void SeftaMessageBar::next()
{
    if (m_queue.isEmpty()) {
        m_label->clear();
        hide();
        return;
    }
    const auto [text, durationMs] = m_queue.takeFirst();
    m_history.append(text);
    m_label->setText(text);
    place();
    QWidget::show();
    raise();
    m_timer.start(std::max(durationMs, 1));
}

void SeftaMessageBar::place()
{
    QWidget *page = parentWidget();
    const int w = std::max(std::min(page->width() - 32, 560), 0);
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    setGeometry((page->width() - w) / 2, page->height() - h - 20, w, h);
}

bool SeftaMessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isShowing())
        place();
    return QWidget::eventFilter(watched, event);
}

void SeftaMessageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    QColor ground = SeftaTheme::colorScheme().inverseSurface;
    ground.setAlpha(0xF2);
    p.fillPath(path, ground);
}

#include "moc_sefta_message_bar.cpp"
