/*
 * Compares where the fields stand on the page with where the focus chain leads. The reading order
 * comes from geometry: a recursive walk groups each container's parts into rows and keeps the
 * fields. The tab order then walks Qt's chain from the first of those fields, and problems()
 * compares the two lists place by place. The layout must have been done before, since positions
 * and sizes decide both what counts as a field and where it comes.
 */
#include "tab_order_check.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {

// The search starts at the parent, so a spin box or drop-down is not counted as owned by itself
// and remains a field.
bool ownedByCompound(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(up) || qobject_cast<const QComboBox *>(up))
            return true;
    return false;
}

bool isField(const QWidget *widget, const QWidget *root)
{
    // isVisibleTo(root) asks whether the widget would show if root did, so the check also works on
    // a root that is not on screen.
    if (widget == root || !widget->isVisibleTo(root) || !widget->isEnabled() || widget->focusProxy())
        return false;
    if (!(widget->focusPolicy() & Qt::TabFocus))
        return false;
    // A page's scroll area and its bars take the focus in Qt, but they hold the form rather than being a part of it.
    if (qobject_cast<const QScrollBar *>(widget) || QString::fromLatin1(widget->metaObject()->className()) == QLatin1String("QScrollArea"))
        return false;
    if (ownedByCompound(widget))
        return false;
    return widget->width() > 0 && widget->height() > 0;
}

// Tells whether a part is worth reading at all. Parts without a field are dropped before the rows
// are formed, so a label or spacer cannot stretch a row's extent and pull two rows together.
bool holdsField(QWidget *widget, QWidget *root)
{
    if (!widget->isVisibleTo(root))
        return false;
    if (isField(widget, root))
        return true;
    const QList<QWidget *> inside = widget->findChildren<QWidget *>();
    return std::any_of(inside.begin(), inside.end(), [root](QWidget *w) { return isField(w, root); });
}

// Root's coordinates are the common measure for parts at different depths; mapTo needs root to be
// the widget itself or one of its ancestors.
QRect rectIn(const QWidget *widget, const QWidget *root)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

void read(QWidget *container, QWidget *root, bool rightToLeft, QList<QWidget *> &out)
{
    QList<QWidget *> parts;
    for (QObject *child : container->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow() && holdsField(widget, root))
            parts << widget;
    }
    // Rows: parts sorted by their tops, each joining the row whose vertical extent it overlaps by half of the
    // lower of the two; each row read from its start edge.
    std::stable_sort(parts.begin(), parts.end(),
                     [root](QWidget *a, QWidget *b) { return rectIn(a, root).top() < rectIn(b, root).top(); });
    QList<QList<QWidget *>> rows;
    QList<QPair<int, int>> extents;
    for (QWidget *part : parts) {
        const QRect r = rectIn(part, root);
        bool placed = false;
        // Only the last row is tried, because the parts come sorted by their tops.
        if (!rows.isEmpty()) {
            QPair<int, int> &row = extents.last();
            // With a row from 10 to 40, a part from 20 to 49 (height 30) overlaps by 20; twice
            // that is at least 30, so it joins and the row becomes 10 to 49. A part from 30 to 59
            // would overlap by 10 and start a new row.
            const int overlap = std::min(row.second, r.bottom()) - std::max(row.first, r.top());
            const int lower = std::min(row.second - row.first, r.height());
            // The second test matters for parts one pixel high: their lower extent is 0, and an
            // overlap of 0 would pass the first.
            if (overlap * 2 >= lower && overlap > 0) {
                rows.last() << part;
                row.first = std::min(row.first, r.top());
                row.second = std::max(row.second, r.bottom());
                placed = true;
            }
        }
        if (!placed) {
            rows << QList<QWidget *>{part};
            extents << qMakePair(r.top(), r.bottom());
        }
    }
    for (QList<QWidget *> &row : rows) {
        std::stable_sort(row.begin(), row.end(), [root, rightToLeft](QWidget *a, QWidget *b) {
            const QRect ra = rectIn(a, root);
            const QRect rb = rectIn(b, root);
            return rightToLeft ? ra.right() > rb.right() : ra.left() < rb.left();
        });
        for (QWidget *part : row) {
            // A field is taken whole and not searched further; another part is read to its end
            // before its neighbour in the row.
            if (isField(part, root))
                out << part;
            else
                read(part, root, rightToLeft, out);
        }
    }
}

} // namespace

namespace SeftaTabOrder {

QList<QWidget *> readingOrder(QWidget *root)
{
    QList<QWidget *> out;
    // The direction is root's and holds for every nested container. A null root gives an empty
    // list.
    if (root)
        read(root, root, root->isRightToLeft(), out);
    return out;
}

QList<QWidget *> tabOrder(QWidget *root)
{
    const QList<QWidget *> fields = readingOrder(root);
    if (fields.isEmpty())
        return {};
    QList<QWidget *> order;
    QWidget *at = fields.first();
    // Each widget of the window once at most; the chain is a ring.
    for (int guard = 0; guard < 100000 && at; ++guard) {
        // Widgets that are no fields are passed over but still followed, since the chain runs
        // through the whole window.
        if (fields.contains(at) && !order.contains(at))
            order << at;
        at = at->nextInFocusChain();
        if (at == fields.first())
            break;
    }
    return order;
}

// A button's own text is tried between the accessible name and the object name. The accessible
// name is simplified so that line breaks in it do not split the message.
QString describe(const QWidget *field)
{
    if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(field))) {
        const QString name = node->text(QAccessible::Name).simplified();
        if (!name.isEmpty())
            return QStringLiteral("\"%1\"").arg(name);
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(field); button && !button->text().isEmpty())
        return QStringLiteral("\"%1\"").arg(button->text());
    if (!field->objectName().isEmpty())
        return QStringLiteral("#") + field->objectName();
    return QString::fromLatin1(field->metaObject()->className());
}

QStringList problems(QWidget *root)
{
    const QList<QWidget *> reading = readingOrder(root);
    const QList<QWidget *> tab = tabOrder(root);
    QStringList out;
    for (int i = 0; i < reading.size(); ++i) {
        if (i >= tab.size()) {
            out << QStringLiteral("Tab never reaches %1").arg(describe(reading.at(i)));
            break;
        }
        // Only the first difference is told, as one misplaced field shifts those after it. Reading
        // A, B, C against Tab A, C, B gives "after A Tab goes to C instead of B".
        if (tab.at(i) != reading.at(i)) {
            out << QStringLiteral("after %1 Tab goes to %2 instead of %3")
                       .arg(i > 0 ? describe(reading.at(i - 1)) : QStringLiteral("the start"), describe(tab.at(i)),
                            describe(reading.at(i)));
            break;
        }
    }
    return out;
}

} // namespace SeftaTabOrder
