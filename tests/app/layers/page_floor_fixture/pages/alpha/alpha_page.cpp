#include "pages/alpha/alpha_page.h"
#include "pages/beta/beta_parts.h"
#include "pages/beta/beta_card.h"

void paint()
{
    label->setStyleSheet(QStringLiteral("color: red;"));
    QColor a = QColor::fromRgba(0xFF112233);
    QColor b(0x11, 0x22, 0x33);
    QColor c = QColor(17, 34, 51, 40);
    QString d = QStringLiteral("#A1B2C3");
    QString e = QStringLiteral("rgba(1, 2, 3, 0.5)");
    QColor f = QColor::fromRgba(SeftaTone::slate27);  // a role: allowed
    QString g = QStringLiteral("#page");              // not a colour
    QColor h(0x112233);
    QColor i = QColor{0xA1B2C3u};
    QColor j = QColor::fromRgb(17, 34, 51);
    icon = SeftaIcons::icon(SeftaIcon::Send, Qt::white);
    QColor k = QColor(Qt::darkGray);
    QColor l(QStringLiteral("white"));
    QColor m = QColor("#fff");
    QColor n = QColor::fromString(u"red");
    pixmap.fill(Qt::transparent);                     // nothing painted: allowed
    QColor o = QColor::fromRgba(SeftaTone::white);    // a role: allowed
    QColor p = QColor(colour);                        // a colour from a role: allowed
    auto q = Qt::whiteSpace;                          // not a colour
    title->setFont(SeftaTheme::font(15, QFont::Bold));
    SeftaLook::set(note, SeftaBox().bold().textSize(13));
    font.setPixelSize(12);
    font.setPointSizeF(9.5);
    QFont r(QStringLiteral("Sans"), 11);
    QString s = QStringLiteral("QLabel { font-size: 14px; }");
    SeftaLook::set(card, SeftaBox().radius(12));
    SeftaLook::set(card, SeftaBox().topRadius(16));
    QString t = QStringLiteral("border-radius: 9px;");
    title->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));    // a role: allowed
    font.setPixelSize(SeftaTextSize::emphasis);                             // a role: allowed
    SeftaLook::set(card, SeftaBox().radius(SeftaRadius::chip).textSize(SeftaTextSize::body));  // roles: allowed
    SeftaLook::set(pill, SeftaBox().radius(SeftaRadius::round(28)));        // a rule of a side: allowed
    QFont u = SeftaTheme::font(SeftaTextSize::small);                       // a role: allowed
    column->addWidget(seftaTextLabel(QStringLiteral("عنوان"), this, 16, QFont::Bold));
    auto *v = TransportTheme::label(name, 13, QFont::Normal, colour, card);
    auto *w = seftaTextLabel(QStringLiteral("أ، ب"), this, SeftaTextSize::body);   // a role: allowed
    auto *x = AdminSchoolsParts::text(QString::number(12), SeftaTextSize::title, true);   // a role: allowed
}
