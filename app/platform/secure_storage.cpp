#include "platform/secure_storage.h"

#include "core/sefta_error.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

#include <qcorosignal.h>

#include <memory>

namespace {

SecureStorage *g_installed = nullptr;

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

// Starts the job from the event loop (so its finished signal cannot come before the wait begins)
// and waits for it.
QCoro::Task<> runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

SeftaError storageError(const QKeychain::Job &job)
{
    // The keychain's own text names the failing part (no D-Bus, locked collection); never a secret.
    return SeftaError::state(QStringLiteral("تعذر الوصول إلى التخزين الآمن: ") + job.errorString());
}

} // namespace

SecureStorage &SecureStorage::instance()
{
    if (g_installed)
        return *g_installed;
    static KeychainSecureStorage keychain;
    return keychain;
}

SecureStorage *SecureStorage::setInstance(SecureStorage *storage)
{
    SecureStorage *previous = g_installed;
    g_installed = storage;
    return previous;
}

KeychainSecureStorage::KeychainSecureStorage(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> job(new QKeychain::ReadPasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw storageError(*job);
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value)
{
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> job(new QKeychain::WritePasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw storageError(*job);
}

QCoro::Task<> KeychainSecureStorage::remove(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> job(new QKeychain::DeletePasswordJob(m_service));
    job->setInsecureFallback(false);
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw storageError(*job);
}

QCoro::Task<std::optional<QString>> MemorySecureStorage::read(QString key)
{
    if (failReads)
        throw SeftaError::state(QStringLiteral("تعذر الوصول إلى التخزين الآمن: قراءة مرفوضة"));
    co_return entries.contains(key) ? std::optional<QString>(entries.value(key)) : std::nullopt;
}

QCoro::Task<> MemorySecureStorage::write(QString key, QString value)
{
    if (failWrites)
        throw SeftaError::state(QStringLiteral("تعذر الوصول إلى التخزين الآمن: كتابة مرفوضة"));
    ++writeCount;
    entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStorage::remove(QString key)
{
    if (failWrites)
        throw SeftaError::state(QStringLiteral("تعذر الوصول إلى التخزين الآمن: كتابة مرفوضة"));
    entries.remove(key);
    co_return;
}
