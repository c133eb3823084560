#pragma once

// What the application tests share: the shared backend client pointed at the test backend,
// users made directly in the auth tables (so document tests do not depend on the auth service),
// and waiting helpers for coroutines and events (test code only: the services never block).

#include "services/backend/backend_client.h"
#include "services/backend/sefta_config.h"
#include "task_wait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QUrl>
#include <QTest>

#include <qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace apptest {

SeftaConfig testConfig();
// Initialises the shared client once (in-memory preferences).
void initSharedClient();

struct DbUser {
    QString uid;
    QString email;
    QByteArray token;
};
// An auth user inserted by the superuser, with a valid access token of the backend.
DbUser insertUser(const QString &prefix);
// Installs the user's token as the shared client's session.
void signIn(const DbUser &user);
void signOutLocally();
// sefta_selftest/<uid>[/<sub>]: the collection tree the user owns.
QString selftest(const DbUser &user, const QString &sub = {});

// Waiting for a task (apptest::await, with its own time-out) lives in task_wait.h.

// Runs the event loop until pred holds or the time is up; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 10000);
// Runs the event loop for ms milliseconds.
void spin(int ms);

// Counts the shared client's requests and keeps their addresses.
// The plan PostgreSQL makes (EXPLAIN, as JSON text) for the list query of one logged REST request, built by the
// server's own SQL writer from the request's parameters. `settings` are SET first on the plan's own connection: for
// example "enable_seqscan = off", to ask whether an index can serve the filter at all, whatever the moment's
// statistics of the shared test database make the planner prefer. `orderOverride` replaces the request's order.
QByteArray listPlan(const QUrl &url, const QList<QByteArray> &settings = {}, const char *orderOverride = nullptr);

struct RequestLog {
    RequestLog();
    ~RequestLog();
    QList<QByteArray> methods;
    QList<QUrl> urls;
    int count() const { return int(urls.size()); }
    void clear() { methods.clear(); urls.clear(); }
};

} // namespace apptest
