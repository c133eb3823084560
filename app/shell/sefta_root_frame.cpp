#include "shell/sefta_root_frame.h"

#include "style/sefta_theme.h"

#include <QLinearGradient>
#include <QPainter>

namespace {
constexpr int kShadowBlur = 30;
} // namespace

SeftaRootFrame::SeftaRootFrame(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    setObjectName(QStringLiteral("SeftaRootFrame"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_content->setParent(this);
    m_content->setLayoutDirection(Qt::RightToLeft);
    m_content->setAutoFillBackground(true);
    QPalette pal = m_content->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(SeftaTheme::pageBackground));
    m_content->setPalette(pal);
}

QRect SeftaRootFrame::contentRect(const QSize &frame, int maxWidth)
{
    const int w = std::min(frame.width(), maxWidth);
    return QRect((frame.width() - w) / 2, 0, w, frame.height());
}

void SeftaRootFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_content->setGeometry(contentRect(size(), SeftaTheme::contentMaxWidth));
}

void SeftaRootFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(SeftaTheme::backdrop));
    const QRect content = contentRect(size(), SeftaTheme::contentMaxWidth);
    if (content.left() <= 0)
        return;
    // The soft shadow of the content surface (no offset), fading out over the blur distance on both sides.
    const QColor shadow = QColor::fromRgba(SeftaTheme::contentShadow);
    QColor clear = shadow;
    clear.setAlpha(0);
    const int blur = std::min(kShadowBlur, content.left());
    QLinearGradient left(content.left(), 0, content.left() - blur, 0);
    left.setColorAt(0, shadow);
    left.setColorAt(1, clear);
    p.fillRect(QRect(content.left() - blur, 0, blur, height()), left);
    QLinearGradient right(content.right() + 1, 0, content.right() + 1 + blur, 0);
    right.setColorAt(0, shadow);
    right.setColorAt(1, clear);
    p.fillRect(QRect(content.right() + 1, 0, blur, height()), right);
}

#include "moc_sefta_root_frame.cpp"
