#include "walk_driver.h"

#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "tab_order_check.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

QString cleanText(QString text)
{
    if (Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    static const QList<char16_t> marks{0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D,
                                       0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x061C, 0xFEFF};
    for (const char16_t mark : marks)
        text.remove(QChar(mark));
    return text.simplified();
}

bool shown(QAccessibleInterface *node)
{
    if (!node || !node->isValid())
        return false;
    if (QObject *object = node->object(); object && object->isWidgetType() && node->role() != QAccessible::ListItem &&
                                          node->role() != QAccessible::Cell && node->role() != QAccessible::TreeItem)
        return static_cast<QWidget *>(object)->isVisible();
    return !node->state().invisible;
}

// The windows the tree is read from, the one on top first: an open pop-up, then the other shown windows.
QList<QWidget *> shownWindows()
{
    QList<QWidget *> windows;
    if (QWidget *popup = QApplication::activePopupWidget())
        windows << popup;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && !windows.contains(modal))
        windows << modal;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && !windows.contains(top))
            windows << top;
    return windows;
}

void collect(QAccessibleInterface *node, const std::function<void(QAccessibleInterface *)> &visit, int depth = 0)
{
    if (!shown(node) || depth > 200)
        return;
    visit(node);
    const int count = node->childCount();
    for (int i = 0; i < count; ++i)
        collect(node->child(i), visit, depth + 1);
}

const char *roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button: return "button";
    case QAccessible::CheckBox: return "checkbox";
    case QAccessible::RadioButton: return "radio";
    case QAccessible::ComboBox: return "combobox";
    case QAccessible::EditableText: return "field";
    case QAccessible::SpinBox: return "spinbox";
    case QAccessible::StaticText: return "text";
    case QAccessible::List: return "list";
    case QAccessible::ListItem: return "listitem";
    case QAccessible::PageTab: return "tab";
    case QAccessible::PageTabList: return "tabs";
    case QAccessible::MenuItem: return "menuitem";
    case QAccessible::PopupMenu: return "menu";
    case QAccessible::Table: return "table";
    case QAccessible::Cell: return "cell";
    case QAccessible::ScrollBar: return "scrollbar";
    case QAccessible::Graphic: return "graphic";
    case QAccessible::Grouping: return "group";
    case QAccessible::Dialog: return "dialog";
    case QAccessible::Window: return "window";
    case QAccessible::Client: return "client";
    case QAccessible::Slider: return "slider";
    case QAccessible::Link: return "link";
    case QAccessible::ToolBar: return "toolbar";
    case QAccessible::Pane: return "pane";
    default: return "other";
    }
}

// Brings the widget into view in every scroll area around it, innermost first.
void scrollIntoView(QWidget *widget)
{
    QWidget *inner = widget;
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            // The whole widget where it fits, not only its text cursor (what ensureWidgetVisible keeps in view of a
            // text field: the top line of a tall text box, its centre still out of sight).
            if (area->widget() && area->widget()->isAncestorOf(inner)) {
                const QPoint centre = inner->mapTo(area->widget(), inner->rect().center());
                area->ensureVisible(centre.x(), centre.y(), std::min(inner->width() / 2 + 8, area->viewport()->width() / 2),
                                    std::min(inner->height() / 2 + 8, area->viewport()->height() / 2));
            }
            inner = area;
        }
    }
}

bool within(const QWidget *hit, const QObject *target)
{
    for (const QWidget *w = hit; w; w = w->parentWidget())
        if (w == target)
            return true;
    return false;
}

QWidget *widgetOf(QAccessibleInterface *node)
{
    for (QAccessibleInterface *n = node; n; n = n->parent()) {
        if (QObject *object = n->object(); object && object->isWidgetType())
            return static_cast<QWidget *>(object);
    }
    return nullptr;
}

} // namespace

WalkTarget named(const QString &name, QAccessible::Role role)
{
    WalkTarget t;
    t.name = name;
    t.role = role;
    return t;
}

WalkTarget inside(WalkTarget target, const QString &container)
{
    target.inside = container;
    return target;
}

WalkTarget containing(const QString &text, QAccessible::Role role)
{
    WalkTarget t = named(text, role);
    t.partial = true;
    return t;
}

QString walkName(QAccessibleInterface *node)
{
    return node ? cleanText(node->text(QAccessible::Name)) : QString();
}

Walk::Walk(QString outDir) : m_out(std::move(outDir))
{
    QDir().mkpath(m_out);
    m_clock.start();
}

void Walk::step(const QString &title)
{
    std::fprintf(stderr, "[walk %7.1f s] %s\n", m_clock.elapsed() / 1000.0, qPrintable(title));
    std::fflush(stderr);
}

void Walk::activate()
{
    // Without a window manager nobody gives the window the keyboard; the walk asks for it as a click on its frame would.
    if (QWidget *win = window(); win && !win->isActiveWindow() && !QApplication::activePopupWidget()) {
        win->activateWindow();
        if (!QTest::qWaitForWindowActive(win, 2000))
            step(QStringLiteral("the window did not become active"));
    }
}

QWidget *Walk::window() const
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(top) && top->isVisible())
            return top;
    return nullptr;
}

QList<QAccessibleInterface *> Walk::matches(const WalkTarget &target) const
{
    const QString wanted = cleanText(target.name);
    QList<QAccessibleInterface *> found;
    for (QWidget *top : shownWindows()) {
        collect(QAccessible::queryAccessibleInterface(top), [&](QAccessibleInterface *node) {
            if (target.role != QAccessible::NoRole && node->role() != target.role)
                return;
            if (!target.inside.isEmpty()) {
                bool in = false;
                for (QAccessibleInterface *up = node->parent(); up && !in; up = up->parent())
                    in = walkName(up).contains(cleanText(target.inside));
                if (!in)
                    return;
            }
            QStringList names{walkName(node)};
            // On Linux a drop-down's reader name is its current entry; what it is for is its own accessible name
            // (or the caption the program gives it).
            if (node->role() == QAccessible::ComboBox && node->object())
                names << cleanText(static_cast<QWidget *>(node->object())->accessibleName());
            for (const QString &name : names) {
                if (!name.isEmpty() && (target.partial ? name.contains(wanted) : name == wanted)) {
                    found << node;
                    break;
                }
            }
        });
    }
    return found;
}

bool Walk::showing(const WalkTarget &target)
{
    return !matches(target).isEmpty();
}

QWidget *Walk::reachableNow(const WalkTarget &target)
{
    QString why;
    const Found found = reachable(target, &why);
    return found.node ? widgetOf(found.node) : nullptr;
}

Walk::Found Walk::reachable(const WalkTarget &target, QString *why)
{
    const QList<QAccessibleInterface *> candidates = matches(target);
    if (candidates.isEmpty()) {
        *why = QStringLiteral("nothing named \"%1\"%2 is shown").arg(target.name, target.role == QAccessible::NoRole
                                                                              ? QString()
                                                                              : QStringLiteral(" with role %1").arg(roleName(target.role)));
        return {};
    }
    int reached = 0;
    for (QAccessibleInterface *node : candidates) {
        QWidget *widget = widgetOf(node);
        if (!widget)
            continue;
        if (node->object() == widget)
            scrollIntoView(widget);
        const QRect rect = node->rect();
        if (rect.isEmpty()) {
            *why = QStringLiteral("\"%1\" has no size on screen").arg(target.name);
            continue;
        }
        const QPoint point = rect.center();
        QWidget *hit = QApplication::widgetAt(point);
        const bool ours = hit && within(hit, widget);
        if (!ours) {
            *why = QStringLiteral("\"%1\" is covered or out of reach at (%2,%3): the pointer meets %4 \"%5\"")
                       .arg(target.name)
                       .arg(point.x())
                       .arg(point.y())
                       .arg(hit ? QString::fromLatin1(hit->metaObject()->className()) : QStringLiteral("nothing"),
                            hit ? hit->objectName() : QString());
            continue;
        }
        if (reached++ == target.nth)
            return Found{node, point};
    }
    if (reached > 0)
        *why = QStringLiteral("only %1 reachable match(es) of \"%2\"").arg(reached).arg(target.name);
    return {};
}

QCoro::Task<Walk::Found> Walk::reach(WalkTarget target)
{
    QElapsedTimer waited;
    waited.start();
    QString why;
    for (;;) {
        Found found = reachable(target, &why);
        if (found.node)
            co_return found;
        if (waited.elapsed() > target.timeoutMs)
            throw WalkFault(why);
        co_await QCoro::sleepFor(100ms);
    }
}

QCoro::Task<> Walk::settle()
{
    // Input is handed over from the event loop, so the walk never sits under a dialog's own loop; then the program
    // gets a moment to answer it.
    co_await QCoro::sleepFor(150ms);
}

QCoro::Task<> Walk::see(WalkTarget target)
{
    // Shown to the user: on screen and not under anything (a splash, a dialog's scrim).
    co_await reach(target);
}

QCoro::Task<> Walk::gone(WalkTarget target)
{
    QElapsedTimer waited;
    waited.start();
    while (!matches(target).isEmpty()) {
        if (waited.elapsed() > target.timeoutMs)
            throw WalkFault(QStringLiteral("\"%1\" did not go away").arg(target.name));
        co_await QCoro::sleepFor(100ms);
    }
}

QCoro::Task<> Walk::click(WalkTarget target)
{
    activate();
    Found found = co_await reach(target);
    // A control that is off for now (a page still loading) takes no click: the walk waits as a person would.
    QElapsedTimer waited;
    waited.start();
    while (found.node->state().disabled) {
        if (waited.elapsed() > target.timeoutMs)
            throw WalkFault(QStringLiteral("\"%1\" stays disabled").arg(target.name));
        co_await QCoro::sleepFor(100ms);
        found = co_await reach(target);
    }
    QPointer<QWidget> hit = QApplication::widgetAt(found.point);
    const QPoint point = found.point;
    if (!qEnvironmentVariable("SEFTA_WALK_VERBOSE").isEmpty())
        step(QStringLiteral("click %1 at (%2,%3) on %4, active %5").arg(target.name).arg(point.x()).arg(point.y()).arg(
            QString::fromLatin1(hit->metaObject()->className())).arg(hit->isActiveWindow()));
    QTimer::singleShot(0, qApp, [hit, point]() {
        if (hit)
            QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFromGlobal(point));
    });
    co_await settle();
}

QCoro::Task<> Walk::clickAny(QStringList names)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        for (const QString &name : names) {
            QString why;
            if (reachable(named(name, QAccessible::Button), &why).node) {
                co_await click(named(name, QAccessible::Button));
                co_return;
            }
        }
        if (waited.elapsed() > 15000)
            throw WalkFault(QStringLiteral("none of \"%1\" can be reached").arg(names.join(QStringLiteral("\", \""))));
        co_await QCoro::sleepFor(100ms);
    }
}

QCoro::Task<> Walk::type(WalkTarget field, QString text, QString shown)
{
    if (shown.isEmpty())
        shown = text;
    // A field's caption carries its name too; what is typed into is the field.
    if (field.role == QAccessible::NoRole)
        field.role = QAccessible::EditableText;
    co_await click(field);
    QWidget *focus = QApplication::focusWidget();
    const Found found = co_await reach(field);
    QWidget *owner = widgetOf(found.node);
    if (!focus || !owner || !within(focus, owner))
        throw WalkFault(QStringLiteral("a click on \"%1\" did not give it the keyboard focus (focus: %2)")
                            .arg(field.name, focus ? QString::fromLatin1(focus->metaObject()->className()) : QStringLiteral("none")));
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(focus, Qt::Key_Delete);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
    co_await settle();
    QString held;
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        held = line->text();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus))
        held = spin->text();
    else
        held = shown;
    if (!qEnvironmentVariable("SEFTA_WALK_VERBOSE").isEmpty())
        step(QStringLiteral("typed into %1 (%2): \"%3\"").arg(field.name, QString::fromLatin1(focus->metaObject()->className()), held));
    if (held != shown && !held.contains(shown))
        throw WalkFault(QStringLiteral("\"%1\" holds \"%2\" after typing \"%3\" (not \"%4\")").arg(field.name, held, text, shown));
}

QCoro::Task<> Walk::choose(WalkTarget comboBox, QString entry)
{
    if (comboBox.role == QAccessible::NoRole)
        comboBox.role = QAccessible::ComboBox;
    co_await click(comboBox);
    // A drop-down's list takes no release in its first double-click interval (so the opening click cannot choose).
    co_await QCoro::sleepFor(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
    WalkTarget item = named(entry, QAccessible::ListItem);
    item.timeoutMs = 5000;
    co_await click(item);
    co_await settle();
    const Found box = co_await reach(comboBox);
    if (auto *combo = qobject_cast<QComboBox *>(widgetOf(box.node)); combo && cleanText(combo->currentText()) != cleanText(entry))
        throw WalkFault(QStringLiteral("\"%1\" shows \"%2\" after choosing \"%3\"").arg(comboBox.name, combo->currentText(), entry));
}

QCoro::Task<> Walk::key(int key, Qt::KeyboardModifiers modifiers)
{
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (!focus)
        focus = window();
    QTimer::singleShot(0, qApp, [focus, key, modifiers]() {
        if (focus)
            QTest::keyClick(focus, Qt::Key(key), modifiers);
    });
    co_await settle();
}

QCoro::Task<QString> Walk::read(QString text)
{
    co_await see(containing(text));
    const QList<QAccessibleInterface *> found = matches(containing(text));
    co_return walkName(found.first());
}

QCoro::Task<QString> Walk::valueOf(WalkTarget target)
{
    co_await see(target);
    const QList<QAccessibleInterface *> found = matches(target);
    co_return cleanText(found.first()->text(QAccessible::Value));
}

QStringList Walk::messages() const
{
    QStringList said;
    if (QWidget *win = window())
        for (const SeftaMessageBar *bar : win->findChildren<SeftaMessageBar *>())
            said << bar->history() << bar->pending();
    return said;
}

QCoro::Task<QString> Walk::nextMessage(int before, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QStringList said = messages();
        if (said.size() > before)
            co_return said.at(before);
        if (waited.elapsed() > timeoutMs)
            throw WalkFault(QStringLiteral("no message came (the last ones: %1)").arg(said.join(QStringLiteral(" | "))));
        co_await QCoro::sleepFor(50ms);
    }
}

QCoro::Task<> Walk::pause(int ms)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

QCoro::Task<> Walk::shots(QString tag)
{
    QWidget *win = window();
    if (!win)
        throw WalkFault(QStringLiteral("the program's window is not shown"));
    static const QList<QSize> sizes{{1280, 720}, {480, 400}, {1920, 1080}};
    ++m_shots;
    for (const QSize &size : sizes) {
        co_await resizeTo(win, size);
        // What the X server shows in the window's place (pop-ups over it included).
        const QRect area = win->frameGeometry();
        const QPixmap shot = win->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        const QString file = QStringLiteral("%1/%2-%3-%4x%5.png")
                                 .arg(m_out)
                                 .arg(m_shots, 2, 10, QLatin1Char('0'))
                                 .arg(tag)
                                 .arg(size.width())
                                 .arg(size.height());
        if (!shot.save(file))
            throw WalkFault(QStringLiteral("the screenshot %1 could not be written").arg(file));
        if (size == sizes.first()) {
            checkTabOrder(tag);
            checkNames(tag);
        }
    }
    co_await resizeTo(win, sizes.first());
}

QCoro::Task<> Walk::resizeTo(QWidget *win, QSize size)
{
    win->setGeometry(QRect(QPoint(0, 0), size));
    // The X server takes the new size and Qt hears of it; then the layouts are redone and the window drawn and sent to
    // the server before it is read back.
    QElapsedTimer waited;
    waited.start();
    while ((win->size() != size || !win->windowHandle() || win->windowHandle()->geometry().size() != size) && waited.elapsed() < 3000)
        co_await QCoro::sleepFor(20ms);
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        co_await QCoro::sleepFor(30ms);
    }
    win->repaint();
    co_await QCoro::sleepFor(30ms);
}

void Walk::checkTabOrder(const QString &tag)
{
    QWidget *win = window();
    QWidget *form = win;
    // An open dialog is the form; the page under it cannot be reached meanwhile.
    for (SeftaModal *modal : win->findChildren<SeftaModal *>())
        if (modal->isVisible() && modal->content())
            form = modal->content();
    for (const QString &problem : SeftaTabOrder::problems(form)) {
        const QString line = tag + QStringLiteral(": ") + problem;
        step(QStringLiteral("tab order: ") + line);
        m_tabOrderFaults << line;
    }
}

void Walk::checkNames(const QString &tag)
{
    static const QList<QAccessible::Role> controls{QAccessible::Button, QAccessible::CheckBox, QAccessible::RadioButton,
                                                   QAccessible::ComboBox, QAccessible::EditableText, QAccessible::SpinBox,
                                                   QAccessible::Slider, QAccessible::PageTab};
    QWidget *win = window();
    if (!win)
        return;
    collect(QAccessible::queryAccessibleInterface(win), [&](QAccessibleInterface *node) {
        if (!controls.contains(node->role()) || node->state().disabled)
            return;
        QWidget *widget = widgetOf(node);
        const QString own = widget && node->object() == widget ? cleanText(widget->accessibleName()) : QString();
        if (!walkName(node).isEmpty() || !own.isEmpty())
            return;
        const QRect r = node->rect();
        const QString line = QStringLiteral("%1: a %2 without a name (%3 #%4 at %5,%6)")
                                 .arg(tag, QString::fromLatin1(roleName(node->role())),
                                      widget ? QString::fromLatin1(widget->metaObject()->className()) : QString(),
                                      widget ? widget->objectName() : QString())
                                 .arg(r.x())
                                 .arg(r.y());
        if (!m_nameFaults.contains(line)) {
            step(QStringLiteral("accessibility: ") + line);
            m_nameFaults << line;
        }
    });
}

void Walk::dump(const QString &tag)
{
    QFile file(QStringLiteral("%1/%2.tree.txt").arg(m_out, tag));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    for (QWidget *top : shownWindows()) {
        std::function<void(QAccessibleInterface *, int)> write = [&](QAccessibleInterface *node, int depth) {
            if (!shown(node) || depth > 200)
                return;
            const QString value = cleanText(node->text(QAccessible::Value));
            const QObject *object = node->object();
            const QRect r = node->rect();
            out << QString(depth * 2, QLatin1Char(' ')) << roleName(node->role()) << " \"" << walkName(node) << '"';
            if (!value.isEmpty())
                out << " = \"" << value << '"';
            if (object)
                out << "  (" << object->metaObject()->className()
                    << (object->objectName().isEmpty() ? QString() : QStringLiteral(" #") + object->objectName()) << ')';
            out << "  [" << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height() << "]\n";
            for (int i = 0; i < node->childCount(); ++i)
                write(node->child(i), depth + 1);
        };
        write(QAccessible::queryAccessibleInterface(top), 0);
    }
}

void Walk::report(const QString &fault)
{
    step(QStringLiteral("FAULT: ") + fault);
    dump(QStringLiteral("fault"));
    if (QWidget *win = window()) {
        const QRect area = win->frameGeometry();
        win->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(m_out + QStringLiteral("/fault.png"));
    }
    QFile file(m_out + QStringLiteral("/fault.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(fault.toUtf8() + '\n');
}
