#pragma once

#include "core/sefta_export.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <type_traits>

class QWidget;

// The one way pages open other pages: a route name with a factory that takes typed arguments.
//
// Routes are declared once, in shell/routes/<area>_routes.h, as constants (`SeftaPageRoute<Args>`), so every caller and
// the registering area agree on the arguments at compile time. Each page area registers the factories of its routes
// in pages/<area>/<area>_routes.cpp. A route whose page is not built yet is declared `ComingLater`; opening it (or any
// route without a factory) shows the one "not available in this version yet" page.

// Arguments of a route that takes none.
struct SEFTA_APP_EXPORT SeftaNoArgs
{
};

enum class SeftaRouteStatus { Built, ComingLater };

// Every declared route, for the check that each is registered or marked as coming later.
class SEFTA_APP_EXPORT SeftaRouteCatalog
{
public:
    struct Entry
    {
        QString name;
        SeftaRouteStatus status = SeftaRouteStatus::Built;
    };
    static void declare(const QString &name, SeftaRouteStatus status);
    static QList<Entry> declared();
};

template <typename Args = SeftaNoArgs>
class SeftaPageRoute
{
public:
    using Arguments = Args;
    explicit SeftaPageRoute(const char *name, SeftaRouteStatus status = SeftaRouteStatus::Built)
        : m_name(QString::fromLatin1(name))
    {
        SeftaRouteCatalog::declare(m_name, status);
    }
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

class SEFTA_APP_EXPORT SeftaRoutes
{
public:
    template <typename Args>
    using Factory = std::function<QWidget *(const Args &)>;

    // Registers (or replaces) the factory of a route. Areas call it from their registration function.
    template <typename Args>
    static void add(const SeftaPageRoute<Args> &route, std::type_identity_t<Factory<Args>> factory)
    {
        addErased(route.name(), [factory = std::move(factory)](const void *args) -> QWidget * {
            return factory(*static_cast<const Args *>(args));
        });
    }

    // The page of a route: its factory's, else the "not available in this version yet" page. Never null.
    template <typename Args>
    static QWidget *create(const SeftaPageRoute<Args> &route, const Args &args = {})
    {
        return createErased(route.name(), &args);
    }

    // Pushes the route's page on the navigator nearest to the context (the program's root navigator when the context
    // has none) and completes with the value the page is closed with (invalid when closed without one).
    template <typename Args>
    static QCoro::Task<QVariant> push(QWidget *context, const SeftaPageRoute<Args> &route, Args args = {})
    {
        QWidget *page = createErased(route.name(), &args);
        co_return co_await pushPage(context, page);
    }

    // Pushes the route's page on the navigator nearest to the context without waiting for it to close.
    template <typename Args>
    static void open(QWidget *context, const SeftaPageRoute<Args> &route, const Args &args = {})
    {
        openPage(context, createErased(route.name(), &args));
    }

    static bool isRegistered(const QString &name);
    // Every registered route name.
    static QStringList registered();
    // Removes a route's factory (tests).
    static void remove(const QString &name);

    // The "not available in this version yet" page (also what a route without a factory opens).
    static QWidget *notAvailablePage(const QString &routeName);

private:
    using Erased = std::function<QWidget *(const void *)>;
    static void addErased(const QString &name, Erased factory);
    static QWidget *createErased(const QString &name, const void *args);
    static QCoro::Task<QVariant> pushPage(QWidget *context, QWidget *page);
    static void openPage(QWidget *context, QWidget *page);
};
