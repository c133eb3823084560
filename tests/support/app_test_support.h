#pragma once

// What the application tests share: the shared backend client pointed at the test backend,
// users made directly in the auth tables (so document tests do not depend on the auth service),
// and waiting helpers for coroutines and events (test code only: the services never block).

#include "services/backend/backend_client.h"
#include "services/backend/sefta_config.h"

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

// Raises the error again after writing its text to the test log (QtTest itself only says "Caught unhandled
// exception", which leaves a failure on a busy machine without a clue).
[[noreturn]] inline void rethrowSaying(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qWarning("awaited task failed: %s", e.what());
        throw;
    }
}

// QCoro 0.8's waitFor never returns when the awaited task throws; these wrappers catch inside a
// coroutine of their own and raise the error again after the wait.
template <typename T>
T await(QCoro::Task<T> &&task)
{
    std::exception_ptr error;
    std::optional<T> value;
    auto wrapper = [](QCoro::Task<T> t, std::exception_ptr &err, std::optional<T> &out) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(t));
        } catch (...) {
            err = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task), error, value));
    if (error)
        rethrowSaying(error);
    return std::move(*value);
}
inline void await(QCoro::Task<> &&task)
{
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<> t, std::exception_ptr &err) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task), error));
    if (error)
        rethrowSaying(error);
}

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
