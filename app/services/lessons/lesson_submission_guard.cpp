#include "services/lessons/lesson_submission_guard.h"

#include <QHash>
#include <QPointer>

#include <QCoro/QCoroSignal>

namespace {

QHash<QObject *, bool> &marks()
{
    static QHash<QObject *, bool> m;
    return m;
}

QHash<QString, std::shared_ptr<LessonGuardFlight>> &flights()
{
    static QHash<QString, std::shared_ptr<LessonGuardFlight>> f;
    return f;
}

QCoro::Task<> runFlight(QString key, std::shared_ptr<LessonGuardFlight> flight, LessonSubmissionGuard::Work work)
{
    try {
        co_await work();
    } catch (...) {
        flight->error = std::current_exception();
    }
    auto &all = flights();
    if (all.value(key) == flight)
        all.remove(key);
    flight->done = true;
    emit flight->finished();
}

} // namespace

bool LessonSubmissionGuard::enter(QObject *page)
{
    if (!page)
        return false;
    auto &m = marks();
    if (m.value(page, false))
        return false;
    if (!m.contains(page))
        QObject::connect(page, &QObject::destroyed, [page] { marks().remove(page); });
    m.insert(page, true);
    return true;
}

void LessonSubmissionGuard::leave(QObject *page)
{
    auto &m = marks();
    if (m.contains(page))
        m.insert(page, false);
}

bool LessonSubmissionGuard::isRunning(const QString &key) { return flights().contains(key); }

QCoro::Task<> LessonSubmissionGuard::updateOnce(QString key, Work work)
{
    std::shared_ptr<LessonGuardFlight> flight = flights().value(key);
    if (!flight) {
        flight = std::make_shared<LessonGuardFlight>();
        flights().insert(key, flight);
        runFlight(key, flight, std::move(work));
    }
    if (!flight->done)
        co_await qCoro(flight.get(), &LessonGuardFlight::finished);
    if (flight->error)
        std::rethrow_exception(flight->error);
}

#include "moc_lesson_submission_guard.cpp"
