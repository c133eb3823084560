#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QString>

#include <qcorotask.h>

#include <optional>

// Secret key-value storage of this device (saved accounts with their passwords). The program's
// store is the platform's keychain (KeychainSecureStorage); there is deliberately no fallback to a
// plain file: when no keychain can be reached, reads and writes fail.
class SEFTA_APP_EXPORT SecureStorage
{
public:
    virtual ~SecureStorage() = default;

    // The text under key; none when nothing is stored there. Raises SeftaError when the store
    // cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Replaces the text under key. Raises SeftaError when it cannot be written.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the entry (a missing entry is no error). Raises SeftaError on failure.
    virtual QCoro::Task<> remove(QString key) = 0;

    // The store the services use: the keychain unless one was installed.
    static SecureStorage &instance();
    // Installs a store (not owned); nullptr restores the keychain. Returns the previous one.
    static SecureStorage *setInstance(SecureStorage *storage);
};

// The platform keychain through QtKeychain (the Secret Service on Linux desktops, the credential
// store on Windows). Entries live under one service name.
class SEFTA_APP_EXPORT KeychainSecureStorage final : public SecureStorage
{
public:
    explicit KeychainSecureStorage(QString service = QStringLiteral("Sefta"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    const QString &service() const { return m_service; }

private:
    QString m_service;
};

// A store in memory, for tests: entries in a hash, and switches that make reads or writes fail.
class SEFTA_APP_EXPORT MemorySecureStorage final : public SecureStorage
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    int writeCount = 0;
};

// Installs a store for the lifetime of the guard.
class SEFTA_APP_EXPORT ScopedSecureStorage
{
public:
    explicit ScopedSecureStorage(SecureStorage *storage) : m_previous(SecureStorage::setInstance(storage)) {}
    ~ScopedSecureStorage() { SecureStorage::setInstance(m_previous); }
    ScopedSecureStorage(const ScopedSecureStorage &) = delete;
    ScopedSecureStorage &operator=(const ScopedSecureStorage &) = delete;

private:
    SecureStorage *m_previous;
};
