/*
 * Builds, refills and clears the small widgets that the exam timetable panels are put together
 * from. New widgets are returned without a parent being set here, so they belong to the caller
 * until a layout or parent takes them. The other helpers work on widgets already on screen.
 */
#include "widgets/exam_schedules/exam_schedule_parts.h"

#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"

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
    return seftaTextLabel(text, nullptr, size, weight);
}

void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Deletion is deferred because the click that leads here can come from a button inside
            // one of these widgets. Hiding keeps the widget out of sight until then.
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
    // With no navigator page found, climb to the outermost widget still inside the window: for
    // window > a > b > panel the result is a.
    QWidget *top = panel;
    while (top->parentWidget() && !top->parentWidget()->isWindow())
        top = top->parentWidget();
    return top;
}

QWidget *fieldBlock(const QString &title, QWidget *field, QWidget *below)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(label(title, SeftaTextSize::text, QFont::Bold));
    v->addWidget(field);
    if (below)
        v->addWidget(below);
    return box;
}

void fillChoices(QComboBox *field, const QList<std::pair<QString, QString>> &items, const QString &current, bool enabled)
{
    const QSignalBlocker block(field);
    field->clear();
    for (const auto &[value, text] : items)
        field->addItem(text, value);
    // findData also gives -1 for a value that is not in the list, and index -1 leaves the field
    // with nothing selected.
    field->setCurrentIndex(current.isEmpty() ? -1 : field->findData(current));
    field->setEnabled(enabled);
}

} // namespace ExamScheduleParts
