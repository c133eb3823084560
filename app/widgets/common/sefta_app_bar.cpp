#include "widgets/common/sefta_app_bar.h"

#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kBarHeight = 60;
constexpr int kSideSlot = 56;
} // namespace

SeftaAppBar::SeftaAppBar(const QString &title, QWidget *parent)
    : QWidget(parent), m_foreground(QColor::fromRgba(SeftaTheme::nearBlack))
{
    setFixedHeight(kBarHeight);
    m_title = new QLabel(title, this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(SeftaTheme::font(21, QFont::ExtraBold));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, m_foreground);
    m_title->setPalette(pal);
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);

    m_back = new QToolButton(this);
    m_back->setAutoRaise(true);
    m_back->setToolTip(QStringLiteral("رجوع"));
    m_back->setAccessibleName(QStringLiteral("رجوع"));
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(44, 44);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(0,0,0,14); }"));
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, [this]() {
        if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this))
            navigator->handleBackRequest();
    });
}

QString SeftaAppBar::title() const
{
    return m_title->text();
}

void SeftaAppBar::setTitle(const QString &title)
{
    m_title->setText(title);
}

void SeftaAppBar::setTransparent(bool transparent)
{
    m_transparent = transparent;
    update();
}

void SeftaAppBar::setForeground(const QColor &colour)
{
    m_foreground = colour;
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, colour);
    m_title->setPalette(pal);
    updateBackButton();
}

void SeftaAppBar::setAutomaticBackButton(bool automatic)
{
    m_automaticBack = automatic;
    updateBackButton();
}

bool SeftaAppBar::isBackButtonShown() const
{
    return !m_back->isHidden();
}

void SeftaAppBar::updateBackButton()
{
    bool show = false;
    if (m_automaticBack) {
        if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this)) {
            for (int i = 1; i < navigator->depth() && !show; ++i) {
                QWidget *page = navigator->pageAt(i);
                show = page && (page == this || page->isAncestorOf(this));
            }
        }
    }
    // The arrow points to the start edge: right in right-to-left pages.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_back->setIcon(SeftaIcons::icon(SeftaIcon::Back, m_foreground));
    if (!rtl)
        m_back->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Back, 24, m_foreground).transformed(QTransform().scale(-1, 1))));
    m_back->setVisible(show);
}

void SeftaAppBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateBackButton();
}

QToolButton *SeftaAppBar::addEndAction(SeftaIcon icon, const QString &tooltip, const QString &objectName)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setIcon(SeftaIcons::icon(icon, QColor::fromRgba(SeftaTheme::nearBlack)));
    button->setCursor(Qt::PointingHandCursor);
    addEndButton(button);
    button->show();
    return button;
}

void SeftaAppBar::addEndButton(QToolButton *button)
{
    button->setParent(this);
    m_endActions.append(button);
    styleEndAction(button);
    // A button that hides itself gives its room back (and takes it again when shown).
    button->installEventFilter(this);
    placeChildren();
}

bool SeftaAppBar::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) && watched->parent() == this)
        placeChildren();
    return QWidget::eventFilter(watched, event);
}

void SeftaAppBar::styleEndAction(QToolButton *button) const
{
    const int size = m_endStyle.button;
    button->setIconSize(QSize(m_endStyle.icon, m_endStyle.icon));
    button->setFixedSize(size, size);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(0,0,0,14); }"
                                         "QToolButton:disabled { background: transparent; }")
                              .arg(size / 2));
}

QList<QToolButton *> SeftaAppBar::endActions() const
{
    QList<QToolButton *> out;
    for (const QPointer<QToolButton> &button : m_endActions)
        if (button)
            out << button.data();
    return out;
}

void SeftaAppBar::setEndActionStyle(const EndActionStyle &style)
{
    m_endStyle = style;
    for (QToolButton *button : endActions())
        styleEndAction(button);
    placeChildren();
}

void SeftaAppBar::placeChildren()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_endActions.removeAll(nullptr);  // actions a page deleted again
    QList<QToolButton *> order;
    for (QToolButton *button : endActions())
        if (!button->isHidden())
            order << button;
    if (!m_endStyle.firstAtEdge)
        std::reverse(order.begin(), order.end());
    int endRoom = 0;
    for (QToolButton *button : std::as_const(order))
        endRoom += button->width();
    if (!order.isEmpty())
        endRoom += m_endStyle.edge + m_endStyle.gap * int(order.size() - 1) + 6;
    // The title keeps the same room on both sides so it stays centred, however many end actions there are.
    const int side = std::max(kSideSlot, endRoom);
    m_title->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
    const int y = (height() - m_back->height()) / 2;
    m_back->move(rtl ? width() - 8 - m_back->width() : 8, y);
    int offset = m_endStyle.edge;
    for (QToolButton *button : std::as_const(order)) {
        button->move(rtl ? offset : width() - offset - button->width(), (height() - button->height()) / 2);
        button->raise();
        offset += button->width() + m_endStyle.gap;
    }
}

void SeftaAppBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void SeftaAppBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placeChildren();
}

void SeftaAppBar::paintEvent(QPaintEvent *)
{
    if (m_transparent)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(SeftaTheme::pageBackground));
}

#include "moc_sefta_app_bar.cpp"
