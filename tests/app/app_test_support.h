#pragma once

// What the application tests share: the shared backend client pointed at the test backend,
// users made directly in the auth tables (so document tests do not depend on the auth service),
// and waiting helpers for coroutines and events (test code only: the services never block).

#include "services/backend/backend_client.h"
#include "services/backend/sefta_config.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>

#include <qcorotask.h>

#include <functional>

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

template <typename T>
T await(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}
inline void await(QCoro::Task<> &&task)
{
    QCoro::waitFor(std::move(task));
}

// Runs the event loop until pred holds or the time is up; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 10000);
// Runs the event loop for ms milliseconds.
void spin(int ms);

// Counts the shared client's requests and keeps their addresses.
struct RequestLog {
    RequestLog();
    ~RequestLog();
    QList<QByteArray> methods;
    QList<QUrl> urls;
    int count() const { return int(urls.size()); }
    void clear() { methods.clear(); urls.clear(); }
};

} // namespace apptest
