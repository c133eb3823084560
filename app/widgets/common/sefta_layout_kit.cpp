#include "widgets/common/sefta_layout_kit.h"

#include "style/sefta_theme.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

void seftaClearLayout(QLayout *layout)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item: emptied, then deleted once.
        if (QLayout *nested = item->layout()) {
            seftaClearLayout(nested);
            delete nested;
            continue;
        }
        delete item;
    }
}

QLabel *seftaTextLabel(const QString &text, QWidget *parent, int size, QFont::Weight weight, const QString &colour)
{
    auto *label = new QLabel(text, parent);
    label->setFont(SeftaTheme::font(size, weight));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (!colour.isEmpty())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return label;
}

QWidget *seftaCard(QWidget *parent, QVBoxLayout **column, const QString &objectName, const QString &background, const QString &border)
{
    auto *card = new QWidget(parent);
    card->setObjectName(objectName);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }").arg(objectName, background, border));
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 12, 14, 12);
    inner->setSpacing(6);
    if (column)
        *column = inner;
    return card;
}
