#include "pages/exam_schedules/exam_schedule_parts.h"

#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLayoutItem>
#include <QVBoxLayout>

namespace ExamScheduleParts {

QComboBox *combo(const QString &name)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return c;
}

QPushButton *button(const QString &text, const QString &name, const QString &variant, SeftaIcon icon, const QColor &iconColour)
{
    auto *b = new QPushButton(SeftaIcons::icon(icon, iconColour), text);
    b->setObjectName(name);
    b->setProperty("seftaVariant", variant);
    return b;
}

QLabel *label(const QString &text, int size, QFont::Weight weight)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setFont(SeftaTheme::font(size, weight));
    return l;
}

void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QWidget *hostPage(QWidget *panel)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(panel);
    if (nav) {
        for (QWidget *a = panel; a; a = a->parentWidget())
            for (int i = 0; i < nav->depth(); ++i)
                if (nav->pageAt(i) == a)
                    return a;
    }
    QWidget *top = panel;
    while (top->parentWidget() && !top->parentWidget()->isWindow())
        top = top->parentWidget();
    return top;
}

} // namespace ExamScheduleParts
