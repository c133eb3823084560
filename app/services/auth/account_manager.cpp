/*
 * Keeps the list of saved sign-ins as one JSON text in secure storage and switches the session
 * between them. Each change reads the whole list, edits it in memory and writes it back whole.
 * Next to the store there is state for the current run only: the login last typed, from which an
 * account can be saved later without asking for the password again, and two flags recording that
 * the store failed and that this was reported. A login has to be remembered while its session is
 * active, because the uid is taken from that session.
 */
#include "services/auth/account_manager.h"

#include "services/auth/auth_service.h"
#include "platform/secure_storage.h"
#include "core/json_values.h"
#include "core/sefta_error.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

// The whole list lives under this one key; with another key the accounts already saved would no
// longer be found.
const QString AccountManager::kStorageKey = QStringLiteral("varnel_saved_accounts_v1");

namespace {

// What was typed at the last successful sign-in or switch of this run; memory only.
struct RememberedLogin {
    QString uid;
    QString username;
    QString password;
};
// An empty uid means nothing is remembered, since saveCurrentAccountFromStoredRecord compares it
// with the uid of a live session.
RememberedLogin g_remembered;

// A failed read or write of the store in this run, and whether the user has been told.
bool g_storeFailed = false;
// Neither flag goes back to false during a run, except through resetForTests.
bool g_storeFailureTold = false;

// Returns false instead of throwing when the store raises a std::exception, so callers have only
// the result to check.
QCoro::Task<bool> writeAccounts(QList<SavedAccount> accounts)
{
    try {
        co_await SecureStorage::instance().write(AccountManager::kStorageKey, AccountManager::encode(accounts));
    } catch (const std::exception &e) {
        // The old list stays; the caller learns it from the result. The text names the store only.
        qDebug() << "Saved accounts not written: " << e.what();
        g_storeFailed = true;
        co_return false;
    }
    co_return true;
}

// Replaces the first entry the account matches, in its place, else appends it.
void upsert(QList<SavedAccount> &accounts, const SavedAccount &account)
{
    for (SavedAccount &a : accounts) {
        if (a.matches(account)) {
            a = account;
            return;
        }
    }
    accounts.append(account);
}

// The first of two keys whose value is present (not missing, not null), as text; else fallback.
QString firstText(const QJsonObject &o, const char *a, const char *b, const QString &fallback)
{
    for (const char *key : {a, b}) {
        const QJsonValue v = o.value(QLatin1String(key));
        // An empty string counts as present: a fullName of "" ends the search and the second key
        // is not tried.
        if (!v.isNull() && !v.isUndefined())
            return json::text(v);
    }
    return fallback;
}

} // namespace

QString AccountManager::encode(const QList<SavedAccount> &accounts)
{
    // Written by hand so that every object keeps the keys in their stored order.
    QByteArray out("[");
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const SavedAccount &a = accounts[i];
        if (i > 0)
            out += ',';
        // The key is copied as it stands and must be plain text without quotes; the value goes
        // through json::encode, which adds its quotes and escapes. QJsonObject would sort the keys
        // by name, hence the separate calls in a fixed order.
        const auto field = [&out](const char *key, const QString &value, bool last) {
            out += '"';
            out += key;
            out += "\":";
            out += json::encode(QJsonValue(value));
            if (!last)
                out += ',';
        };
        out += '{';
        field("uid", a.uid, false);
        field("username", a.username, false);
        field("password", a.password, false);
        field("fullName", a.fullName, false);
        field("role", a.role, false);
        field("schoolName", a.schoolName, true);
        out += '}';
    }
    out += ']';
    return QString::fromUtf8(out);
}

// Empty text, broken JSON and JSON that is not an array all give an empty list. An entry lacking a
// username or password is left out, since switchTo could not sign in with it, and it disappears
// from the store at the next write, which starts from this list.
QList<SavedAccount> AccountManager::decode(const QString &text)
{
    QList<SavedAccount> out;
    if (text.trimmed().isEmpty())
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            continue;
        SavedAccount a = SavedAccount::fromJson(v.toObject());
        if (!a.username.isEmpty() && !a.password.isEmpty())
            out.append(a);
    }
    return out;
}

QCoro::Task<QList<SavedAccount>> AccountManager::getAccounts()
{
    std::optional<QString> raw;
    try {
        raw = co_await SecureStorage::instance().read(kStorageKey);
    } catch (const std::exception &e) {
        qDebug() << "Saved accounts not read: " << e.what();
        g_storeFailed = true;
        // To the caller a failed read looks like a store without accounts; only the flag set above
        // shows the difference.
        co_return QList<SavedAccount>();
    }
    co_return decode(raw.value_or(QString()));
}

QCoro::Task<bool> AccountManager::saveVerifiedAccount(SavedAccount account)
{
    // Trimmed before the upsert, so that matching and storing use the same form of the name as
    // saveCurrentAccount does.
    account.username = account.username.trimmed();
    QList<SavedAccount> accounts = co_await getAccounts();
    upsert(accounts, account);
    const bool written = co_await writeAccounts(accounts);
    co_return written;
}

QCoro::Task<bool> AccountManager::saveCurrentAccount(QString password, QString username)
{
    const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
    const QString uid = AuthService::currentUserId();
    // Without a profile or a signed-in user there is nothing to tie the password to, so nothing is
    // written.
    if (!profile || uid.isEmpty())
        co_return false;
    SavedAccount entry;
    entry.uid = uid;
    entry.username = username.trimmed();
    entry.password = password;
    entry.fullName = firstText(*profile, "fullName", "name", QStringLiteral("مستخدم"));
    entry.role = json::text(profile->value(QStringLiteral("role")));
    entry.schoolName = json::text(profile->value(QStringLiteral("schoolName")));
    // Profiles may list several schools instead of naming one; the first is then used, so
    // ["A","B"] gives "A". With neither field the name stays empty.
    if (entry.schoolName.isEmpty()) {
        const QJsonArray names = profile->value(QStringLiteral("schoolNames")).toArray();
        if (!names.isEmpty())
            entry.schoolName = json::text(names.first());
    }
    QList<SavedAccount> accounts = co_await getAccounts();
    upsert(accounts, entry);
    const bool written = co_await writeAccounts(accounts);
    co_return written;
}

QCoro::Task<bool> AccountManager::saveCurrentAccountFromStoredRecord()
{
    const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
    const QString uid = AuthService::currentUserId();
    if (!profile || uid.isEmpty())
        co_return false;
    const QString username = json::text(profile->value(QStringLiteral("username"))).trimmed();
    if (username.isEmpty())
        co_return false;
    // The password is only ever the one typed in this run for this very account.
    if (g_remembered.uid != uid || g_remembered.username.toLower() != username.toLower() || g_remembered.password.isEmpty())
        co_return false;
    const bool saved = co_await saveCurrentAccount(g_remembered.password, username);
    co_return saved;
}

void AccountManager::rememberCurrentLogin(const QString &username, const QString &password)
{
    const QString uid = AuthService::currentUserId();
    // The session must already be signed in, because the uid stored with the password comes from
    // it. Blank input leaves the earlier remembered login in place.
    if (uid.isEmpty() || username.trimmed().isEmpty() || password.trimmed().isEmpty())
        return;
    g_remembered = RememberedLogin{uid, username.trimmed(), password.trimmed()};
}

QCoro::Task<> AccountManager::removeAccount(SavedAccount account)
{
    QList<SavedAccount> accounts = co_await getAccounts();
    // Removes every entry that matches, while upsert replaces only the first. If the write fails,
    // nothing is thrown and g_storeFailed records it.
    accounts.removeIf([&account](const SavedAccount &a) { return a.matches(account); });
    co_await writeAccounts(accounts);
}

QCoro::Task<> AccountManager::removeCurrentAccount()
{
    // Has to be called before signing out: without a session uid the method returns and changes
    // nothing.
    const QString uid = AuthService::currentUserId();
    if (uid.isEmpty())
        co_return;
    // Forgotten as well, or saveCurrentAccountFromStoredRecord could put the removed account back
    // from memory.
    g_remembered = RememberedLogin{};
    QList<SavedAccount> accounts = co_await getAccounts();
    // Compares the uid alone, so entries saved without one stay in the list.
    accounts.removeIf([&uid](const SavedAccount &a) { return a.uid == uid; });
    co_await writeAccounts(accounts);
}

QCoro::Task<> AccountManager::switchTo(SavedAccount account)
{
    // The error is held back because judging it needs the uid of the session as it stands after
    // the attempt.
    std::exception_ptr failure;
    try {
        co_await AuthService::switchToSavedAccount(account.username, account.password);
    } catch (...) {
        failure = std::current_exception();
    }
    const QString sessionUid = AuthService::currentUserId();
    // A failed sign-in is only passed over when the session already is that very account; an entry
    // without a uid cannot prove that, so its failure stands (the session stays where it was).
    if (failure && !(!account.uid.isEmpty() && sessionUid == account.uid))
        std::rethrow_exception(failure);
    if (sessionUid.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تسجيل الدخول إلى الحساب"));
    // Catches a sign-in that worked but opened another account, such as an entry for "u1" ending
    // in session "u2". The login is then not remembered. An entry without a uid accepts whichever
    // account was opened.
    if (!account.uid.isEmpty() && account.uid != sessionUid)
        throw SeftaError::state(QStringLiteral("تعذر التبديل إلى الحساب المطلوب"));
    rememberCurrentLogin(account.username, account.password);
}

bool AccountManager::storeUnavailable()
{
    // Stays true after the first failed read or write, even if later ones succeed.
    return g_storeFailed;
}

// Returns true at most once per run, on the first call after a failure, so the user is told a
// single time.
bool AccountManager::takeStoreUnavailableNotice()
{
    if (!g_storeFailed || g_storeFailureTold)
        return false;
    g_storeFailureTold = true;
    return true;
}

void AccountManager::resetForTests()
{
    g_remembered = RememberedLogin{};
    g_storeFailed = false;
    g_storeFailureTold = false;
}
