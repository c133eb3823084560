// The saved accounts on the real platform keychain. Run twice by CTest: inside a private D-Bus
// session with an unlocked keyring (run-with-keyring: keychainRoundTrip, savedAccountsOnKeychain),
// and without any session bus (withoutKeyring), where every operation must fail instead of falling
// back to a file.
#include "app_test_support.h"
#include "services/auth/account_manager.h"
#include "platform/secure_storage.h"
#include "core/sefta_error.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest>

using apptest::await;

namespace {

const QString kService = QStringLiteral("sefta-test");

void requireKeyring()
{
    const QByteArray reason = qgetenv("SEFTA_KEYRING_UNAVAILABLE");
    if (!reason.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no keyring on this computer: ") + QString::fromUtf8(reason)));
}

// Files under dir whose contents hold the text (a secret that reached a plain file).
QStringList filesHolding(const QString &dir, const QByteArray &text)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            out << f.fileName();
    }
    return out;
}

} // namespace

class TestKeychainStorage : public QObject
{
    Q_OBJECT

private slots:
    void keychainRoundTrip()
    {
        requireKeyring();
        KeychainSecureStorage store(kService);
        const QString key = QStringLiteral("probe");
        const QString secret = QStringLiteral("كلمة سر ✓ with \"quotes\"");
        await(store.remove(key));
        QVERIFY(!await(store.read(key)).has_value());
        await(store.write(key, secret));
        QCOMPARE(await(store.read(key)).value_or(QString()), secret);
        await(store.write(key, QStringLiteral("second")));
        QCOMPARE(await(store.read(key)).value_or(QString()), QStringLiteral("second"));
        await(store.remove(key));
        QVERIFY(!await(store.read(key)).has_value());
        await(store.remove(key));  // removing a missing entry is no error
    }

    void savedAccountsOnKeychain()
    {
        requireKeyring();
        KeychainSecureStorage store(kService);
        ScopedSecureStorage scope(&store);
        await(store.remove(AccountManager::kStorageKey));
        const QByteArray secret("unique-saved-pass-4711");
        QVERIFY(await(AccountManager::saveVerifiedAccount(
            SavedAccount{"uid-1", " Ali ", QString::fromLatin1(secret), QStringLiteral("علي"), "teacher", "مدرسة"})));
        const QList<SavedAccount> list = await(AccountManager::getAccounts());
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].username, QStringLiteral("Ali"));
        QCOMPARE(list[0].password, QString::fromLatin1(secret));
        // The keyring keeps its data encrypted: the password appears in no file in the clear.
        QCOMPARE(filesHolding(qEnvironmentVariable("XDG_DATA_HOME"), secret), QStringList());
        QCOMPARE(filesHolding(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), secret), QStringList());
        await(AccountManager::removeAccount(list[0]));
        QVERIFY(await(AccountManager::getAccounts()).isEmpty());
        await(store.remove(AccountManager::kStorageKey));
    }

    void withoutKeyring()
    {
        KeychainSecureStorage store(kService);
        bool readFailed = false;
        bool writeFailed = false;
        try {
            await(store.read(QStringLiteral("probe")));
        } catch (const SeftaError &e) {
            readFailed = !e.message().isEmpty();
        }
        try {
            await(store.write(QStringLiteral("probe"), QStringLiteral("never-stored-9931")));
        } catch (const SeftaError &) {
            writeFailed = true;
        }
        QVERIFY(readFailed);
        QVERIFY(writeFailed);
        // Nothing fell back to a plain file.
        QCOMPARE(filesHolding(QDir::homePath() + QStringLiteral("/.config"), "never-stored-9931"), QStringList());
        // The saved-accounts list degrades to empty, and a save reports that nothing was written.
        ScopedSecureStorage scope(&store);
        QVERIFY(await(AccountManager::getAccounts()).isEmpty());
        QVERIFY(!await(AccountManager::saveVerifiedAccount(SavedAccount{"u", "n", "p-123456", "", "", ""})));
    }
};

QTEST_GUILESS_MAIN(TestKeychainStorage)
#include "test_keychain_storage.moc"
