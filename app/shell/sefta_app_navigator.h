#pragma once

#include "core/sefta_export.h"

#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QStackedWidget;
class QVariantAnimation;
class SeftaAppNavigator;
class SeftaModal;

// The handle on the root navigator that code without a screen of its own (push routing, PDF output) uses to open pages.
// The root application creates its navigator with it; until then, and after the navigator is gone, it holds none.
class SEFTA_APP_EXPORT SeftaNavigatorKey
{
public:
    SeftaAppNavigator *navigator() const { return m_navigator.data(); }
    // The page on top of the root navigator, or none.
    QWidget *currentPage() const;

private:
    friend class SeftaAppNavigator;
    QPointer<SeftaAppNavigator> m_navigator;
};

// A page (or a wrapper around one) that wants a say when a back request reaches it. On this desktop a back request is
// Esc (any page) or the window's close request (which asks the root page). interceptBackRequest() answers true when the
// page takes the request over itself (for example to ask first, and close the program later through
// SeftaAppNavigator::closeApplication()); false lets the usual handling go on.
class SEFTA_APP_EXPORT SeftaBackGuard
{
public:
    virtual ~SeftaBackGuard() = default;
    virtual bool interceptBackRequest() = 0;
};

// One pushed page. It reports once, with the value the page was closed with (an invalid QVariant when it was closed
// without one, or when the navigator went away), and deletes itself afterwards.
class SEFTA_APP_EXPORT SeftaRoute : public QObject
{
    Q_OBJECT
public:
    explicit SeftaRoute(QWidget *page);
    QWidget *page() const { return m_page; }
    bool isClosed() const { return m_closed; }
    QVariant result() const { return m_result; }

    // Completes with the page's closing value; at once when the route is already closed.
    QCoro::Task<QVariant> waitForResult();

signals:
    void closed(const QVariant &result);

private:
    friend class SeftaAppNavigator;
    void finish(const QVariant &result);

    QPointer<QWidget> m_page;
    bool m_closed = false;
    QVariant m_result;
};

// The animation values of the one page transition at a moment of it. `t` is the arriving page's own animation value
// (0 = not there, 1 = in place); a page leaving runs it backwards. Forwards the curve is ease-out cubic, backwards
// ease-in cubic. The arriving page fades in, rises from 5 % of its height below its place and grows from 96 %; the page
// underneath dims to 55 % and shrinks to 97 %.
struct SEFTA_APP_EXPORT SeftaTransitionFrame
{
    double arrivingOpacity = 1;
    double arrivingOffset = 0;  // fraction of the page height below its place
    double arrivingScale = 1;
    double underOpacity = 1;
    double underScale = 1;

    static SeftaTransitionFrame at(double t, bool reverse);
};

// The one page transition of the program, used by the navigator for every push, pop and replace.
class SEFTA_APP_EXPORT SeftaPageTransitionsBuilder
{
public:
    static constexpr int durationMs = 380;
    // The animation values at a moment: `t` is the arriving page's own animation value, `reverse` when it leaves.
    static SeftaTransitionFrame frame(double t, bool reverse) { return SeftaTransitionFrame::at(t, reverse); }
};

// The root navigation stack: pages on a QStackedWidget, pushed, popped and replaced with the page transition, plus the
// layer of modal dialogs and sheets above them. Exactly one exists while the application runs (the one attached to
// SeftaAppNavigator::key); tests create their own.
//
// Desktop navigation: Esc is the back request. It closes the topmost modal (when that modal allows it), else it is
// offered to the page on top (SeftaBackGuard), else it pops the page on top. Esc at the root page pops nothing and
// never closes the program, unless the root page's guard decides to. The window's close request is the back request
// of the root page: a guarding root page (the home pages) takes it over and asks before closing; without a guard the
// window closes.
class SEFTA_APP_EXPORT SeftaAppNavigator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int transitionMs = SeftaPageTransitionsBuilder::durationMs;

    // The program's one navigator key (also reachable as seftaNavigatorKey).
    static SeftaNavigatorKey key;

    // A navigator; with a key, it attaches itself to it (the key then names this navigator until it is destroyed).
    explicit SeftaAppNavigator(SeftaNavigatorKey *attachTo = nullptr, QWidget *parent = nullptr);
    ~SeftaAppNavigator() override;

    // The navigator nearest to a widget: its closest ancestor navigator, else the one the global key names.
    static SeftaAppNavigator *of(const QWidget *context);

    // Pushes a page (the navigator takes ownership). The route reports the value the page is later closed with.
    SeftaRoute *push(QWidget *page);
    QCoro::Task<QVariant> pushForResult(QWidget *page);
    // Closes the page on top with a value. At the root page nothing happens and false is returned.
    bool pop(const QVariant &result = {});
    // Replaces the page on top by another (the old page's route closes with `result`); on an empty stack it pushes.
    SeftaRoute *replace(QWidget *page, const QVariant &result = {});
    // Removes every page and makes `page` the only one (no transition).
    SeftaRoute *resetTo(QWidget *page);

    bool canPop() const { return m_routes.size() > 1; }
    int depth() const { return static_cast<int>(m_routes.size()); }
    QWidget *currentPage() const;
    QWidget *rootPage() const;
    QWidget *pageAt(int index) const;

    // Modal dialogs and sheets are shown inside the navigator's area, above its pages.
    void showModal(SeftaModal *modal);
    SeftaModal *topModal() const;

    enum class BackOutcome { ModalClosed, ModalKept, Intercepted, Popped, AtRoot };
    // Esc: see the class comment.
    BackOutcome handleBackRequest();
    // The window's close request: true when the window may close now.
    bool handleCloseRequest();
    // Closes the program's window for good (after the exit confirmation of a guard), bypassing the guards.
    void closeApplication();
    bool isClosingApplication() const { return m_closingApplication; }

    // Page transitions can be turned off (tests that look at the stack only; screenshots).
    void setTransitionsEnabled(bool enabled) { m_transitionsEnabled = enabled; }
    bool isTransitionRunning() const;

signals:
    void currentPageChanged(QWidget *page);
    // Emitted by closeApplication(); the main window closes itself on it.
    void applicationCloseRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class TransitionLayer;
    void startTransition(QWidget *under, QWidget *arriving, bool reverse, const QPixmap &leavingPixmap = {});
    QPixmap snapshot(QWidget *page) const;
    void modalFinished(SeftaModal *modal);

    QStackedWidget *m_stack = nullptr;
    TransitionLayer *m_transition = nullptr;
    QList<QPointer<SeftaRoute>> m_routes;
    QList<QPointer<SeftaModal>> m_modals;
    SeftaNavigatorKey *m_key = nullptr;
    bool m_transitionsEnabled = true;
    bool m_closingApplication = false;
};

// The same object as SeftaAppNavigator::key.
extern SEFTA_APP_EXPORT SeftaNavigatorKey &seftaNavigatorKey;

// The two navigation operations through which home pages open their pages and run their tile actions.
class SEFTA_APP_EXPORT SeftaDesktopNavigation
{
public:
    // Pushes the page on the navigator nearest to the context; completes with the value the page is closed with
    // (invalid when it was closed without one). Without any navigator the page is deleted and the result is invalid.
    static QCoro::Task<QVariant> push(QWidget *context, QWidget *page);
    // Runs the action at once; the label is not used.
    static void runAction(QWidget *context, const QString &label, const std::function<void()> &action);
};
