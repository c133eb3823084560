#include "widgets/common/sefta_stale_notice.h"

#include "style/sefta_icons.h"
#include "style/sefta_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SeftaStaleNotice::SeftaStaleNotice(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("staleNotice"));
    setStyleSheet(SeftaTheme::themed(QStringLiteral(
        "QFrame#staleNotice { background: @warningContainer; border-radius: 12px; }"
        "QFrame#staleNotice QLabel { color: @onWarningContainer; }")));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    auto *icon = new QLabel;
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Info, 22, SeftaTheme::warning()));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("staleText"));
    m_text->setWordWrap(true);
    m_text->setFont(SeftaTheme::font(13, QFont::Bold));
    row->addWidget(m_text, 1);
    m_reload = new QPushButton(SeftaIcons::icon(SeftaIcon::Refresh, SeftaTheme::colorScheme().primary), reloadText);
    m_reload->setObjectName(QStringLiteral("staleReload"));
    m_reload->setProperty("seftaVariant", QStringLiteral("text"));
    connect(m_reload, &QPushButton::clicked, this, &SeftaStaleNotice::reloadRequested);
    row->addWidget(m_reload, 0, Qt::AlignVCenter);
    hide();
}

void SeftaStaleNotice::showText(const QString &text)
{
    m_text->setText(text);
    show();
}

void SeftaStaleNotice::dismiss()
{
    m_text->clear();
    hide();
}

QString SeftaStaleNotice::text() const
{
    return isHidden() ? QString() : m_text->text();
}

#include "moc_sefta_stale_notice.cpp"
