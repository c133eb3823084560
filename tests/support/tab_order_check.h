#pragma once

// The tab order check: in a form, the Tab key goes from field to field in the order the form is read, right to left
// and top to bottom in this program's right-to-left pages (left to right in a left-to-right one).
//
// The reading order is taken from the widget tree as it is laid out: a container's parts are read row by row (parts
// whose vertical extents overlap share a row), each row from its start edge, and a part is read whole before the next
// one; the order the Tab key follows is the focus chain (QWidget::nextInFocusChain) over the same fields. A field is a
// visible, enabled widget the Tab key can reach (Qt::TabFocus) that gives its focus to nobody else; the inner fields
// of spin boxes and drop-downs count as their owner.
//
//     QStringList faults = SeftaTabOrder::problems(dialogCard);   // empty when Tab follows the reading order

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace SeftaTabOrder {

// The fields under root in reading order.
QList<QWidget *> readingOrder(QWidget *root);
// The same fields in the order the Tab key visits them, starting from the first field of the reading order.
QList<QWidget *> tabOrder(QWidget *root);
// Where the two differ: one line for the first field the Tab key reaches out of turn ("after "الاسم" Tab goes to
// "حفظ" instead of "كلمة المرور""); empty when they agree.
QStringList problems(QWidget *root);
// How a field is named in those lines: its accessible name, else its object name, else its class.
QString describe(const QWidget *field);

} // namespace SeftaTabOrder
