#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class QPushButton;
class QVBoxLayout;
class QWidget;
class SeftaBusyButton;
class SeftaStateView;
class SeftaTextField;
struct SeftaPageFrame;

// What the grade and section pages and forms are made of.
namespace GradePageParts {

// A field of a record as text ("" when missing).
QString textOf(const QJsonObject &o, const char *key);
// The record's document id.
QString idOf(const QJsonObject &o);
// A list page's state view (loading, empty, failed) around the column its cards go in (no margins, `spacing`
// between cards), handed back through `list`.
SeftaStateView *stateList(QVBoxLayout **list, int spacing);
// Puts the first state that holds on a list page's state view: the failure (prefix and message), loading, or the
// empty list's line; true when one is shown and the page draws no cards. False when the list is there to draw: the
// view shows it.
bool showListState(SeftaStateView *state, const QString &error, const QString &errorPrefix, bool loading, bool empty,
                   const QString &emptyText);
// Deletes the cards of a list (later, so a card may be the sender of the click that replaces them) and forgets them.
void clearCards(QList<QWidget *> &cards);
// The grade's record as stored, or an empty record when it is missing or cannot be read (the failure is logged):
// the sections page then shows the grade's sections without its school and subject (the add form reads the grade
// itself and refuses to save without it).
QCoro::Task<QJsonObject> readGrade(QString gradeId);
// A list page's filled add button with the add icon, at the end of a row at the top of the frame's column; a click
// runs `work` through the page's task, the button disabled meanwhile.
QPushButton *addButton(const SeftaPageFrame &frame, QWidget *page, const QString &text, const QString &objectName,
                       std::function<QCoro::Task<>()> work);
// A form's save button (object name "save"): filled, with the save icon and "جاري الحفظ..." while it works.
SeftaBusyButton *saveButton(const QString &text);
// A right-to-left text field with its label and placeholder hint.
SeftaTextField *textField(const QString &label, const QString &hint);

} // namespace GradePageParts
