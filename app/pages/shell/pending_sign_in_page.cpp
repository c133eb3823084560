/*
 * Builds a static right-to-left page in the constructor, from the inside out. A column holding
 * logo, title, notice and three buttons goes into a watermark card, the card into a centred row,
 * and that into a scroll area laid over the screen background. Nothing on the page changes
 * afterwards. A click looks up the navigator above the page and pushes a newly made page onto it.
 */
#include "pages/shell/pending_sign_in_page.h"

#include "pages/shell/about_page.h"
#include "pages/shell/legal_pages.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_theme.h"
#include "widgets/brand/sefta_brand_assets.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

PendingSignInPage::PendingSignInPage(QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget;
    auto *centre = new QVBoxLayout(content);
    centre->setContentsMargins(20, 20, 20, 20);
    centre->addStretch(1);

    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *logo = new QLabel(inner);
    logo->setAlignment(Qt::AlignCenter);
    // With a null icon the label stays in the column without a picture, and the rest of the page
    // is built as usual.
    const QPixmap icon = SeftaBrandAssets::appIcon();
    if (!icon.isNull()) {
        // The icon is scaled to fit 192 x 192 pixels and then marked as having two pixels per
        // logical unit, so it takes up at most 96 x 96 on the page and stays sharp on high-density
        // screens.
        QPixmap scaled = icon.scaled(QSize(96, 96) * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(2);
        logo->setPixmap(scaled);
    }
    column->addWidget(logo);
    auto *title = new QLabel(QStringLiteral("Sefta لإدارة المدارس"), inner);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(SeftaTheme::font(24, QFont::ExtraBold));
    column->addWidget(title);
    auto *text = new QLabel(notice, inner);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(SeftaTheme::font(16));
    column->addWidget(text);
    column->addSpacing(6);

    // Captures by reference, which holds because the lambda is called only inside this
    // constructor. Buttons appear in the order of the calls.
    auto addButton = [&](const QString &label) {
        auto *button = new QPushButton(label, inner);
        button->setProperty("seftaVariant", QStringLiteral("outlined"));
        button->setCursor(Qt::PointingHandCursor);
        column->addWidget(button);
        return button;
    };
    m_about = addButton(QStringLiteral("حول البرنامج"));
    m_privacy = addButton(QStringLiteral("سياسة الخصوصية"));
    m_terms = addButton(QStringLiteral("الشروط والأحكام"));
    // The navigator is looked up at the click, since the page may have no parent yet while it is
    // being built. If none is found, the click does nothing.
    connect(m_about, &QPushButton::clicked, this, [this]() {
        if (auto *navigator = SeftaAppNavigator::of(this))
            navigator->push(new AboutPage);
    });
    connect(m_privacy, &QPushButton::clicked, this, [this]() {
        if (auto *navigator = SeftaAppNavigator::of(this))
            navigator->push(new PrivacyPolicyPage);
    });
    connect(m_terms, &QPushButton::clicked, this, [this]() {
        if (auto *navigator = SeftaAppNavigator::of(this))
            navigator->push(new TermsPage);
    });

    auto *card = new SeftaWatermarkCard(inner, QMargins(26, 26, 26, 22), Qt::white, std::nullopt, 26);
    card->setMaximumWidth(520);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch(1);
    // Stretch 100 against 1 on each side gives the card nearly the whole row until it reaches its
    // 520 maximum. In a row 1000 wide the card gets 520 and the sides share the remaining 480.
    cardRow->addWidget(card, 100);
    cardRow->addStretch(1);
    centre->addLayout(cardRow);
    centre->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    // Both fills are turned off so the screen background shows through. The one on the content has
    // to follow setWidget(), because QScrollArea turns that widget's fill on.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    outer->addWidget(new SeftaScreenBackground(scroll, 0.03, 1.0, this));
}
