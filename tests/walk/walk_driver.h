#pragma once

// Drives the running program the way a person with a screen reader's view of it would: every control is found in the
// accessibility tree by its name (and, where names repeat, its role or its place among the matches), brought into view,
// checked to be the thing under the pointer at its centre, and then clicked or typed into with real input events.
// A control that cannot be found by its name, or is found but covered or out of reach, ends the walk with a fault that
// names it, the tree of what was on screen and a screenshot.

#include <QAccessible>
#include <QElapsedTimer>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <stdexcept>

class QWidget;

// A step that could not be done; its text says which control and why.
class WalkFault : public std::runtime_error
{
public:
    explicit WalkFault(const QString &what) : std::runtime_error(what.toStdString()) {}
};

// Which node a step means.
struct WalkTarget
{
    QString name;
    // The name only has to contain the text (for names that carry a count or a date).
    bool partial = false;
    // NoRole: any role.
    QAccessible::Role role = QAccessible::NoRole;
    // The n-th reachable match in reading order of the tree (0 = the first).
    int nth = 0;
    int timeoutMs = 15000;
    // Only inside a node whose name contains this text (a card's own menu button, say).
    QString inside;
};

WalkTarget inside(WalkTarget target, const QString &container);

WalkTarget named(const QString &name, QAccessible::Role role = QAccessible::NoRole);
WalkTarget containing(const QString &text, QAccessible::Role role = QAccessible::NoRole);

class Walk
{
public:
    // Screenshots and fault reports go to outDir.
    explicit Walk(QString outDir);

    // Logs the step on the console with the time since the walk began.
    void step(const QString &title);

    // Waits until a node matching the target is shown.
    QCoro::Task<> see(WalkTarget target);
    QCoro::Task<> see(const QString &name) { return see(named(name)); }
    // Waits until no node matching the target is shown.
    QCoro::Task<> gone(WalkTarget target);
    // True when a matching node is shown now.
    bool showing(const WalkTarget &target);
    // The control of the first match the pointer can reach now, or none.
    QWidget *reachableNow(const WalkTarget &target);
    // Clicks the control's centre (brought into view first).
    QCoro::Task<> click(WalkTarget target);
    QCoro::Task<> click(const QString &name) { return click(named(name)); }
    // Clicks the first of the buttons of these names that can be reached.
    QCoro::Task<> clickAny(QStringList names);
    // Clicks a field, replaces its text by typing the given text key by key and checks what it holds: the text, or
    // `shown` where the field shows what was typed its own way (an amount grouped in thousands).
    QCoro::Task<> type(WalkTarget field, QString text, QString shown = {});
    QCoro::Task<> type(const QString &field, QString text, QString shown = {})
    {
        return type(named(field), std::move(text), std::move(shown));
    }
    // Opens a drop-down and clicks the entry of that name in its list.
    QCoro::Task<> choose(WalkTarget comboBox, QString entry);
    QCoro::Task<> choose(const QString &comboBox, QString entry) { return choose(named(comboBox), std::move(entry)); }
    // Sends one key to the control that has the focus.
    QCoro::Task<> key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The whole name of the first shown node whose name contains the text.
    QCoro::Task<QString> read(QString text);
    // The value (a field's text) of the first shown node matching the target.
    QCoro::Task<QString> valueOf(WalkTarget target);
    // What the message bars of the shown pages were asked to say, in order: shown, then waiting their turn (a bar
    // shows each message for seconds; the walk reads them as they are queued instead of sitting through each).
    QStringList messages() const;
    // Waits until there are more than `before` messages and gives the first new one.
    QCoro::Task<QString> nextMessage(int before, int timeoutMs = 15000);
    // Lets the program run for a moment.
    QCoro::Task<> pause(int ms);
    // The window at 1280x720, 480x400 and 1920x1080, each saved as "<n>-<tag>-<w>x<h>.png"; it goes back to 1280x720.
    QCoro::Task<> shots(QString tag);
    // Writes the tree of what is shown to "<tag>.tree.txt" (what a fault report holds; handy while writing a walk).
    void dump(const QString &tag);
    // Writes the fault report (tree and screenshot) for a failed step.
    void report(const QString &fault);

    // The form on screen (an open dialog, else the window) against its reading order; what differs is kept.
    void checkTabOrder(const QString &tag);
    const QStringList &tabOrderFaults() const { return m_tabOrderFaults; }
    // Every control on screen (buttons, boxes, fields, tabs) has a name for screen readers; what has none is kept.
    void checkNames(const QString &tag);
    const QStringList &nameFaults() const { return m_nameFaults; }

    QWidget *window() const;
    void activate();
    int screenshotCount() const { return m_shots; }

private:
    struct Found
    {
        QAccessibleInterface *node = nullptr;
        QPoint point;
    };
    QList<QAccessibleInterface *> matches(const WalkTarget &target) const;
    // A match brought into view whose centre the pointer would hit; none while there is none yet.
    Found reachable(const WalkTarget &target, QString *why);
    QCoro::Task<Found> reach(WalkTarget target);
    QCoro::Task<> settle();
    // Gives the window the size and waits until it is laid out and drawn at it.
    QCoro::Task<> resizeTo(QWidget *win, QSize size);

    QString m_out;
    QElapsedTimer m_clock;
    int m_shots = 0;
    QStringList m_tabOrderFaults;
    QStringList m_nameFaults;
};

// The program's name for a node as the walk compares it: the accessible name with the direction marks and the
// zero-width characters taken out and the blanks made single.
QString walkName(QAccessibleInterface *node);
