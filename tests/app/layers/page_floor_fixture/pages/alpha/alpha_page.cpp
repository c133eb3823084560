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
}
