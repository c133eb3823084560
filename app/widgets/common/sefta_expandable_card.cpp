#include "widgets/common/sefta_expandable_card.h"

#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor kMuted(0x6B, 0x72, 0x80);
}

SeftaExpandableCard::SeftaExpandableCard(SeftaIcon icon, const QString &title, const QString &subtitle, bool open, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_header = new QToolButton(inner);
    m_header->setObjectName(QStringLiteral("cardHeader"));
    m_header->setCheckable(true);
    m_header->setChecked(open);
    m_header->setAutoRaise(true);
    m_header->setStyleSheet(QStringLiteral("#cardHeader { border: none; background: transparent; text-align: right; }"));
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_header->setAccessibleName(title);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(4, 4, 4, 4);
    auto *iconLabel = new QLabel;
    iconLabel->setPixmap(SeftaIcons::pixmap(icon, 28, QColor::fromRgba(SeftaTheme::seed)));
    iconLabel->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(iconLabel);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = seftaTextLabel(title, nullptr, SeftaTextSize::field, QFont::Bold);
    texts->addWidget(m_title);
    texts->addWidget(seftaTextLabel(subtitle, nullptr, SeftaTextSize::small, QFont::Normal, kMuted.name()));
    headerRow->addLayout(texts, 1);
    m_chevron = new QLabel;
    headerRow->addWidget(m_chevron);
    m_header->setMinimumHeight(headerRow->sizeHint().height());
    column->addWidget(m_header);
    m_body = new QWidget(inner);
    m_rows = new QVBoxLayout(m_body);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    column->addWidget(m_body);
    outer->addWidget(new SeftaWatermarkCard(inner, QMargins(14, 12, 14, 12), Qt::white, std::nullopt, 16, {}));
    connect(m_header, &QToolButton::toggled, this, [this](bool) { sync(); });
    sync();
}

QString SeftaExpandableCard::title() const
{
    return m_title->text();
}

bool SeftaExpandableCard::isOpen() const
{
    return m_header->isChecked();
}

void SeftaExpandableCard::setOpen(bool open)
{
    m_header->setChecked(open);
}

void SeftaExpandableCard::sync()
{
    m_body->setVisible(m_header->isChecked());
    m_chevron->setPixmap(SeftaIcons::pixmap(m_header->isChecked() ? SeftaIcon::Check : SeftaIcon::ChevronStart, 16, kMuted));
}

#include "moc_sefta_expandable_card.cpp"
