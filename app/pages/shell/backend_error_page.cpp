#include "pages/shell/backend_error_page.h"

#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "widgets/common/sefta_app_bar.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

BackendErrorPage::BackendErrorPage(const QString &error, QWidget *parent) : QWidget(parent), m_error(error)
{
    setLayoutDirection(Qt::RightToLeft);
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new SeftaAppBar(title, this));

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *icon = new QLabel(body);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Error, 80, QColor::fromRgba(SeftaTone::red47)));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto *text = new QLabel(message, body);
    text->setFont(SeftaTheme::font(SeftaTextSize::notice, QFont::Bold));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);

    auto *heading = new QLabel(reasonHeading, body);
    heading->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    heading->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    column->addSpacing(8);
    column->addWidget(heading);

    m_errorLabel = new QLabel(body);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setText(error);
    m_errorLabel->setFont(SeftaTheme::font(SeftaTextSize::text));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorLabel->setCursor(Qt::IBeamCursor);
    column->addWidget(m_errorLabel);
    column->addStretch(1);

    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
}

#include "moc_backend_error_page.cpp"
