#include "widgets/common/sefta_message_bar.h"

#include "style/sefta_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

SeftaMessageBar *SeftaMessageBar::show(QWidget *page, const QString &text, int durationMs)
{
    if (SeftaMessageBar *old = current(page)) {
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    return new SeftaMessageBar(page, text, durationMs);
}

SeftaMessageBar *SeftaMessageBar::current(const QWidget *page)
{
    return page ? page->findChild<SeftaMessageBar *>(QStringLiteral("SeftaMessageBar"), Qt::FindDirectChildrenOnly) : nullptr;
}

SeftaMessageBar::SeftaMessageBar(QWidget *page, const QString &text, int durationMs) : QWidget(page)
{
    setObjectName(QStringLiteral("SeftaMessageBar"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    m_label = new QLabel(text, this);
    m_label->setWordWrap(true);
    m_label->setFont(SeftaTheme::font(15, QFont::DemiBold));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(pal);
    layout->addWidget(m_label);
    page->installEventFilter(this);
    place();
    QWidget::show();
    raise();
    QTimer::singleShot(durationMs, this, [this]() {
        hide();
        deleteLater();
        setObjectName(QString());
    });
}

QString SeftaMessageBar::text() const
{
    return m_label->text();
}

void SeftaMessageBar::place()
{
    QWidget *page = parentWidget();
    const int w = std::min(page->width() - 32, 560);
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    setGeometry((page->width() - w) / 2, page->height() - h - 20, std::max(w, 0), h);
}

bool SeftaMessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SeftaMessageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(path, QColor(0x2D, 0x29, 0x21, 0xF2));
}
