#include "widgets/home/sefta_home_app_bar.h"

#include "style/sefta_theme.h"

#include <QToolButton>

SeftaHomeAppBar::SeftaHomeAppBar(const QString &title, QWidget *parent) : SeftaAppBar(title, parent)
{
    setAutomaticBackButton(false);
}

QToolButton *SeftaHomeAppBar::addAction(SeftaIcon icon, const QString &tooltip, const QString &objectName)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setIcon(SeftaIcons::icon(icon, QColor::fromRgba(SeftaTheme::nearBlack)));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(42, 42);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 21px; background: transparent; }"
                                         "QToolButton:hover { background: rgba(0,0,0,14); }"));
    button->show();
    m_actions << button;
    placeActions();
    return button;
}

void SeftaHomeAppBar::resizeEvent(QResizeEvent *event)
{
    SeftaAppBar::resizeEvent(event);
    placeActions();
}

void SeftaHomeAppBar::placeActions()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The last added sits at the very end edge; the first nearest to the title.
    int offset = 10;
    for (int i = int(m_actions.size()) - 1; i >= 0; --i) {
        QToolButton *button = m_actions[i];
        const int x = rtl ? offset : width() - offset - button->width();
        button->move(x, (height() - button->height()) / 2);
        offset += button->width() + 4;
    }
}
