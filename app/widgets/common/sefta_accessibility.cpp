#include "widgets/common/sefta_accessibility.h"

#include "widgets/brand/pro_card.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_watermark_card.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace {

constexpr const char *tappableProperty = "seftaTappable";
const QString clearFieldName = QStringLiteral("مسح النص");

// A card that runs an action when tapped: a button to the reader, named by its texts, pressed like a key press.
class TappableCardAccessible : public QAccessibleWidget
{
public:
    explicit TappableCardAccessible(QWidget *card) : QAccessibleWidget(card, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            if (const auto *pro = qobject_cast<const ProCard *>(widget()))
                return pro->title();
            return SeftaAccessibility::cardText(widget());
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString &action) override
    {
        if (action != pressAction())
            return;
        // The card's own key handling runs its action (the same as a tap).
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(widget(), &press);
    }
};

// A control drawn by hand that is a button to readers while it can be tapped (its mark says so).
class MarkedControlAccessible : public QAccessibleWidget
{
public:
    explicit MarkedControlAccessible(QWidget *control) : QAccessibleWidget(control, QAccessible::Client) {}

    bool tappable() const { return widget()->property(tappableProperty).toBool(); }
    QAccessible::Role role() const override { return tappable() ? QAccessible::Button : QAccessible::Client; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return SeftaAccessibility::cardText(widget());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return tappable() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString &action) override
    {
        if (action != pressAction() || !tappable())
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(widget(), &press);
    }
};

// A text drawn by hand (wrapped and cut after some lines): a text to readers, the whole of it, not only what is shown.
class ClampedTextAccessible : public QAccessibleWidget
{
public:
    explicit ClampedTextAccessible(QWidget *text) : QAccessibleWidget(text, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const SeftaClampedText *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A drop-down: named by what it chooses (its accessible name, else its label), its current entry is its value. Qt's
// own interface on Linux gives the current entry as the name too, so a reader says "الأحد" instead of "اليوم".
class DropDownAccessible : public QAccessibleWidget
{
public:
    explicit DropDownAccessible(QWidget *box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return SeftaAccessibility::dropDownName(box());
        case QAccessible::Value:
            return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text() : box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }

    // The list of entries, and the line edit when the drop-down is editable, as Qt's own drop-down has them.
    int childCount() const override { return box()->isEditable() && box()->lineEdit() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0 && box()->view())
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable() && box()->lineEdit())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (box()->isEditable() && box()->lineEdit()
            && QRect(box()->lineEdit()->mapToGlobal(QPoint(0, 0)), box()->lineEdit()->size()).contains(x, y))
            return child(1);
        return nullptr;
    }
    QAccessibleInterface *focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (box()->view() && box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// The text of a label as a name: without its shortcut mark and a closing colon.
QString labelName(const QLabel *label)
{
    QString t = label->text();
    t.remove(QChar(0x200B));
    if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(t))
        t = QTextDocumentFragment::fromHtml(t).toPlainText();
    if (label->buddy()) {
        // A label with a buddy shows "&" as the buddy's shortcut mark ("&&" is a plain "&").
        t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        t.remove(QLatin1Char('&'));
        t.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    }
    t = t.simplified();
    while (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return t.trimmed();
}

// The label that names the control in a form: a label whose buddy it is, else the label of its form row.
QString formLabelOf(const QWidget *control)
{
    if (const QWidget *win = control->window()) {
        for (const QLabel *label : win->findChildren<QLabel *>())
            if (label->buddy() == control && !labelName(label).isEmpty())
                return labelName(label);
    }
    // The form may be the parent's layout or one nested in it.
    if (const QWidget *parent = control->parentWidget()) {
        for (QFormLayout *form : parent->findChildren<QFormLayout *>())
            if (auto *label = qobject_cast<QLabel *>(form->labelForField(const_cast<QWidget *>(control))))
                return labelName(label);
    }
    return {};
}

QAccessibleInterface *cardFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (auto *card = qobject_cast<SeftaWatermarkCard *>(widget); card && card->isTappable())
        return new TappableCardAccessible(widget);
    if (qobject_cast<ProCard *>(widget))
        return new TappableCardAccessible(widget);
    // A control drawn by hand that runs its action on a tap and on Return (the homes' tiles, say).
    if (widget->property(tappableProperty).isValid())
        return new MarkedControlAccessible(widget);
    if (qobject_cast<SeftaClampedText *>(widget))
        return new ClampedTextAccessible(widget);
    if (qobject_cast<QComboBox *>(widget))
        return new DropDownAccessible(widget);
    return nullptr;
}

// A text is only a symbol: no letter or digit in it ("⋮", "×", "+").
bool symbolOnly(const QString &text)
{
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            return false;
    return true;
}

// The layout that holds the widget itself, searched from the given one through its nested layouts.
QLayout *layoutHolding(QLayout *layout, const QWidget *widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(const_cast<QWidget *>(widget)) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout *found = layoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

// The label just before the widget in its parent's layout (a field's caption), if any; `nested` looks in the layouts
// nested in it too (a card's body inside the card's layout).
QString captionBefore(const QWidget *widget, bool nested = false)
{
    const QWidget *parent = widget->parentWidget();
    QLayout *top = parent ? parent->layout() : nullptr;
    QLayout *layout = nested ? layoutHolding(top, widget) : top;
    if (!layout)
        return {};
    const int at = layout->indexOf(const_cast<QWidget *>(widget));
    if (at <= 0)
        return {};
    QLayoutItem *before = layout->itemAt(at - 1);
    if (auto *label = qobject_cast<QLabel *>(before->widget()))
        return label->text().trimmed();
    // A caption row (an icon beside the caption): its one label with a text.
    if (nested && before->layout()) {
        QString caption;
        for (int i = 0; i < before->layout()->count(); ++i) {
            auto *label = qobject_cast<QLabel *>(before->layout()->itemAt(i)->widget());
            if (!label || label->text().trimmed().isEmpty())
                continue;
            if (!caption.isEmpty())
                return {};
            caption = label->text().trimmed();
        }
        return caption;
    }
    return {};
}

// A field's name: the caption just before it (what the field is), else its placeholder (often only an example).
QString captionOrHint(const QWidget *field, const QString &placeholder)
{
    const QString caption = captionBefore(field);
    return caption.isEmpty() ? placeholder.trimmed() : caption;
}

class NamingHook : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->accessibleName().isEmpty()) {
                const QString name = SeftaAccessibility::nameFor(widget);
                if (!name.isEmpty())
                    widget->setAccessibleName(name);
            }
        }
        return false;
    }
};

} // namespace

namespace SeftaAccessibility {

void install()
{
    if (!qApp || qApp->findChild<NamingHook *>(QStringLiteral("seftaAccessibilityHook"), Qt::FindDirectChildrenOnly))
        return;
    QAccessible::installFactory(cardFactory);
    auto *hook = new NamingHook(qApp);
    hook->setObjectName(QStringLiteral("seftaAccessibilityHook"));
    qApp->installEventFilter(hook);
}

QString nameFor(const QWidget *widget)
{
    if (!widget || !widget->accessibleName().isEmpty())
        return {};
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (!symbolOnly(button->text()))
            return {};
        // The clear button Qt puts inside a search field has neither text nor tooltip.
        if (button->toolTip().trimmed().isEmpty() && qobject_cast<const QLineEdit *>(widget->parentWidget()))
            return clearFieldName;
        return button->toolTip().trimmed();
    }
    if (const auto *field = qobject_cast<const QLineEdit *>(widget)) {
        // The line edit of a spin box or an editable drop-down is named through its owner.
        if (qobject_cast<const QAbstractSpinBox *>(widget->parentWidget()) || qobject_cast<const QComboBox *>(widget->parentWidget()))
            return {};
        return captionOrHint(widget, field->placeholderText());
    }
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return captionOrHint(widget, text->placeholderText());
    if (const auto *text = qobject_cast<const QTextEdit *>(widget); text && !text->isReadOnly())
        return captionOrHint(widget, text->placeholderText());
    if (qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget))
        return controlLabel(widget);
    return {};
}

QString controlLabel(const QWidget *control)
{
    if (const QString label = formLabelOf(control); !label.isEmpty())
        return label;
    if (!control->toolTip().trimmed().isEmpty())
        return control->toolTip().trimmed();
    if (const QString caption = captionBefore(control, true); !caption.isEmpty())
        return caption;
    if (const auto *box = qobject_cast<const QComboBox *>(control))
        return box->placeholderText().trimmed();
    return {};
}

QString dropDownName(const QComboBox *box)
{
    if (!box)
        return {};
    if (!box->accessibleName().trimmed().isEmpty())
        return box->accessibleName().trimmed();
    return controlLabel(box);
}

void setTappable(QWidget *control, bool tappable)
{
    control->setProperty(tappableProperty, tappable);
}

void markTappable(QWidget *control)
{
    setTappable(control, true);
}

QString cardText(const QWidget *card)
{
    QStringList parts;
    // Labels and the texts drawn by hand, in the order they were made (their reading order in a card).
    const QList<QWidget *> children = card->findChildren<QWidget *>();
    for (const QWidget *child : children) {
        QString t;
        if (const auto *label = qobject_cast<const QLabel *>(child))
            t = label->text();
        else if (const auto *drawn = qobject_cast<const SeftaClampedText *>(child))
            t = drawn->text();
        else
            continue;
        t.remove(QChar(0x200B));
        t = t.simplified();
        // A mark such as a presence dot says nothing read aloud.
        if (!t.isEmpty() && !child->isHidden() && !symbolOnly(t))
            parts << t;
    }
    return parts.join(QStringLiteral(" - "));
}

} // namespace SeftaAccessibility
