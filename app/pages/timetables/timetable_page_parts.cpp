#include "pages/timetables/timetable_page_parts.h"

#include "widgets/common/sefta_layout_kit.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>

namespace TimetableParts {

QLabel *wrapped(const QString &text, int size, QFont::Weight weight)
{
    return seftaTextLabel(text, nullptr, size, weight);
}

void restyle(QPushButton *button, bool filled)
{
    button->setProperty("seftaVariant", filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *l = item->layout())
            clearLayout(l);
        delete item;
    }
}

} // namespace TimetableParts
