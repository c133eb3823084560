#pragma once

#include "core/sefta_export.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

// Keeps a user from starting the same send or update twice while the first one still runs: a busy mark per page
// (the mark goes with the page), and one shared run per text key, so repeated calls of one key while it runs share
// that run instead of starting another. Single-threaded; it merges calls in this running program only.
class SEFTA_APP_EXPORT LessonSubmissionGuard
{
public:
    using Work = std::function<QCoro::Task<>()>;

    // False (and nothing changes) while the page's mark is set; otherwise sets it and answers true.
    static bool enter(QObject *page);
    static void leave(QObject *page);

    // Runs the work under the key unless a run of the key is going on: then waits for that run instead. Either way
    // it completes when the run has ended, with the run's error if it failed; afterwards the key is free again.
    static QCoro::Task<> updateOnce(QString key, Work work);
    // Whether a run of the key is going on (for tests and busy marks).
    static bool isRunning(const QString &key);
};

// The shared state of one run of updateOnce.
class SEFTA_APP_EXPORT LessonGuardFlight : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr error;

signals:
    void finished();
};
