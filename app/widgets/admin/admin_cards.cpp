/*
 * Builds styled labels and cards for list pages; the given parent owns them.
 */
#include "widgets/admin/admin_cards.h"

#include "style/sefta_theme.h"

#include <QLabel>
#include <QWidget>

QLabel *AdminCards::text(const QString &text, int size, QFont::Weight weight, const QString &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Text containing angle brackets shows as typed instead of being read as markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return l;
}

QWidget *AdminCards::whiteCard(QWidget *parent, const QString &name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the border off child widgets, so the name must be non-empty and valid
    // in a style sheet.
    w->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid rgba(0,0,0,0.07); border-radius: 18px; }").arg(name));
    return w;
}
