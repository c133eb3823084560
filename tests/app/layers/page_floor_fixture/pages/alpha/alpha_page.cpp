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
}
