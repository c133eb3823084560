#pragma once

// Test support for pages that open other pages through the route registry: a navigator with the page under test at
// its root, and a probe that stands in for a route's page and records the arguments it was opened with.
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_routes.h"

#include <QLabel>
#include <QList>
#include <QWidget>

#include <optional>

// The navigator a page under test lives in; transitions off so the stack changes at once.
struct TestNavigator
{
    SeftaAppNavigator navigator;
    explicit TestNavigator(QWidget *root, QSize size = QSize(1280, 720))
    {
        navigator.setTransitionsEnabled(false);
        navigator.resetTo(root);
        navigator.resize(size);
        navigator.show();
    }
    QWidget *top() const { return navigator.currentPage(); }
    // Whether the page on top is the "not available in this version yet" page (of this route, when one is named).
    bool showsNotAvailable(const QString &route = {}) const
    {
        QWidget *page = top();
        return page && page->objectName() == QLatin1String("seftaNotAvailablePage") &&
               (route.isEmpty() || page->property("seftaMissingRoute").toString() == route);
    }
};

// Registers a stand-in page for a route while it lives; the route's previous factory (if any) is removed afterwards.
template <typename Args>
class RouteProbe
{
public:
    explicit RouteProbe(const SeftaPageRoute<Args> &route) : m_name(route.name())
    {
        SeftaRoutes::add(route, [this](const Args &args) -> QWidget * {
            opened.append(args);
            auto *page = new QLabel(QStringLiteral("probe:") + m_name);
            page->setObjectName(QStringLiteral("routeProbe"));
            return page;
        });
    }
    ~RouteProbe() { SeftaRoutes::remove(m_name); }
    RouteProbe(const RouteProbe &) = delete;
    RouteProbe &operator=(const RouteProbe &) = delete;

    QList<Args> opened;

private:
    QString m_name;
};
