#include "services/auth/auth_service.h"

#include "core/digits.h"
#include "core/school_time.h"
#include "services/auth/account_manager.h"

#include "services/auth/transport_saved_accounts.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/detached_wait.h"
#include "services/backend/rest_query.h"
#include "services/documents/sefta_document_store.h"
#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>

#include <qcorotimer.h>

namespace {

const QString kUsers = QStringLiteral("users");
const QString kDefaultEmailDomain = QStringLiteral("sefta.local");

const QString kEmptyFields = QStringLiteral("اكتب اسم المستخدم وكلمة المرور");
const QString kUseAdminAccount = QStringLiteral("استخدم حساب مدير النظام الأصلي");
const QString kDisabled = QStringLiteral("هذا الحساب معطل");
const QString kWrongPassword = QStringLiteral("كلمة المرور غير صحيحة");
const QString kSavedIncomplete = QStringLiteral("بيانات الحساب المحفوظ غير مكتملة");

struct ServiceState {
    QString cachedUid;
    QJsonObject cachedProfile;
    QString emailDomain = kDefaultEmailDomain;
    bool settingsLoaded = false;
    QHash<QString, qint64> lastActivityAttempt;  // uid -> Clock micros of the last attempt
    QSet<QString> activityInFlight;
    SeftaPushSessionHooks push;
};

ServiceState &state()
{
    static ServiceState s;
    return s;
}

void clearProfileCache()
{
    state().cachedUid.clear();
    state().cachedProfile = QJsonObject();
}

bool isMissing(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

QJsonValue valueOr(const QJsonObject &o, const QString &key, const QJsonValue &fallback)
{
    const QJsonValue v = o.value(key);
    return isMissing(v) ? fallback : v;
}

// A first present value of two keys, else the fallback.
QJsonValue firstPresent(const QJsonObject &o, const QString &a, const QString &b, const QJsonValue &fallback)
{
    if (!isMissing(o.value(a)))
        return o.value(a);
    if (!isMissing(o.value(b)))
        return o.value(b);
    return fallback;
}

bool isCredentialRefusal(const FirebaseAuthException &e)
{
    return e.code() == QLatin1String("user-not-found") || e.code() == QLatin1String("invalid-credential")
        || e.code() == QLatin1String("wrong-password");
}

// The e-mail to sign in with for a lookup of the name u.
QString signInEmail(const SeftaLoginLookup &lookup, const QString &u)
{
    const QString e = lookup.email.trimmed().toLower();
    if (!lookup.found || !e.contains(QLatin1Char('@')))
        return AuthService::usernameToEmail(u);
    return e;
}

// The refusals every sign-in path shares, before the backend's authentication is asked.
void checkLookup(const SeftaLoginLookup &lookup)
{
    if (!lookup.found)
        return;
    if (lookup.requiresAdminUsername)
        throw SeftaError::state(kUseAdminAccount);
    if (!lookup.isActive)
        throw SeftaError::state(kDisabled);
}

// Runs op, waiting for it at most `limit`; its failure (or the time-out) only prints line. The
// operation keeps running after a time-out and ends on its own.
QCoro::Task<> runWithin(std::function<QCoro::Task<>()> op, std::chrono::milliseconds limit, const char *line)
{
    if (!op)
        co_return;
    // Named, not temporaries in the co_await: g++ 12 destroys such temporaries twice.
    std::function<void(std::exception_ptr)> onError = [line](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            qDebug().noquote() << line << e.what();
        } catch (...) {
            qDebug().noquote() << line << "failed";
        }
    };
    const bool done = co_await SeftaDetachedWait::within(std::move(op), limit, std::move(onError));
    if (!done)
        qDebug().noquote() << line << "timed out";
}

// Signs `auth` in with e and p. A refused password for a record that has no backend account yet is
// then tried as a claim: the server checks the password the record stores and creates the account;
// the sign-in is repeated with the e-mail it answers.
QCoro::Task<UserCredential> signInOrClaim(FirebaseAuth auth, SeftaLoginLookup lookup, QString u, QString e, QString p)
{
    bool refused = false;
    std::exception_ptr refusal;
    UserCredential credential;
    try {
        credential = co_await auth.signInWithEmailAndPassword(e, p);
    } catch (const FirebaseAuthException &ex) {
        if (!lookup.found || lookup.hasAccount || !isCredentialRefusal(ex))
            throw;
        refused = true;
        refusal = std::current_exception();
    }
    if (!refused)
        co_return credential;

    QJsonObject answer;
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_identifier"), u);
        params.insert(QStringLiteral("p_password"), p);
        const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_claim_legacy_account_v1"), params);
        answer = SeftaBackendClient::asObject(result);
    } catch (const BackendError &ex) {
        if (ex.isNetworkError())
            throw;
        if (ex.httpStatus() == 429 || ex.code() == QLatin1String("PT429"))
            throw FirebaseAuthException(QStringLiteral("too-many-requests"), ex.message());
        if (ex.code() == QLatin1String("23505"))
            std::rethrow_exception(refusal);  // claimed meanwhile: the password did not open it
        throw SeftaError::state(ex.message().trimmed());
    }
    if (answer.value(QStringLiteral("claimed")).toBool() != true) {
        if (answer.value(QStringLiteral("error")).toString() == QLatin1String("wrong-password"))
            throw SeftaError::state(kWrongPassword);
        std::rethrow_exception(refusal);
    }
    QString claimedEmail = answer.value(QStringLiteral("email")).toString().trimmed().toLower();
    if (claimedEmail.isEmpty())
        claimedEmail = e;
    const UserCredential claimed = co_await auth.signInWithEmailAndPassword(claimedEmail, p);
    co_return claimed;
}

// The stored users record of uid as the given client reads it (its own record), or none.
QCoro::Task<std::optional<QJsonObject>> readOwnRecord(SeftaBackendClient *client, QString uid)
{
    RestQuery q(QStringLiteral("sefta_documents"));
    q.select(QStringLiteral("path,collection_path,document_id,data,created_at,updated_at"))
        .eq(QStringLiteral("collection_path"), kUsers)
        .eq(QStringLiteral("document_id"), uid)
        .limit(1);
    const RestResult r = co_await client->select(std::move(q));
    const QJsonArray rows = r.rows();
    if (rows.isEmpty() || !rows.first().isObject())
        co_return std::nullopt;
    const QJsonObject map = SeftaDocumentStore::rowMap(rows.first().toObject());
    if (SeftaDocumentStore::isSoftDeleted(map))
        co_return std::nullopt;
    co_return map;
}

bool isDisabledRefusal(const BackendError &e)
{
    return !e.isNetworkError() && e.code() == QLatin1String("42501");
}

// Logs the push service in under the account id, waiting at most 3 seconds.
QCoro::Task<> pushLogin(QString uid)
{
    const SeftaPushSessionHooks hooks = state().push;
    std::function<QCoro::Task<>()> login;
    if (hooks.login)
        login = [hooks, uid]() { return hooks.login(uid); };
    co_await runWithin(std::move(login), std::chrono::seconds(3), "Push registration deferred; signed-in session remains active.");
}

// The server's sync of the session's users record: the record (an object), or null when the
// account has none. A disabled or blocked account is refused by the server: the session is then
// ended here and the result is none.
QCoro::Task<std::optional<QJsonValue>> syncMyProfile()
{
    QJsonValue synced;
    bool disabled = false;
    try {
        synced = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_sync_my_profile_v1"));
    } catch (const BackendError &ex) {
        if (!isDisabledRefusal(ex))
            throw;
        disabled = true;
    }
    if (disabled) {
        co_await FirebaseAuth(false).signOut();
        co_return std::nullopt;
    }
    co_return synced;
}

// What the person typed, trimmed (the name lower-cased), and the server's lookup of the name.
struct LoginTarget {
    QString u;
    QString p;
    QString e;  // the e-mail to sign in with
    SeftaLoginLookup lookup;
};

// Checks the typed texts (either blank: emptyMessage), looks the name up and applies the refusals
// every sign-in path shares. requireFound: an unknown name is user-not-found.
QCoro::Task<LoginTarget> prepareLogin(QString username, QString password, QString emptyMessage, bool requireFound)
{
    LoginTarget t;
    t.u = AuthService::normalizedIdentifier(username);
    t.p = password.trimmed();
    if (t.u.isEmpty() || t.p.isEmpty())
        throw SeftaError::state(emptyMessage);
    co_await AuthService::loadLoginSettings();
    t.lookup = co_await AuthService::findLogin(t.u);
    if (requireFound && !t.lookup.found)
        throw FirebaseAuthException(QStringLiteral("user-not-found"), QStringLiteral("User not found"));
    checkLookup(t.lookup);
    t.e = signInEmail(t.lookup, t.u);
    co_return t;
}

} // namespace

// --- settings and lookup ---

QString AuthService::normalizedIdentifier(const QString &identifier)
{
    return digits::toAscii(identifier.trimmed()).toLower();
}

QString AuthService::usernameToEmail(const QString &username)
{
    const QString k = normalizedIdentifier(username);
    if (k.contains(QLatin1Char('@')))
        return k;
    return k + QLatin1Char('@') + state().emailDomain;
}

QString AuthService::internalEmailDomain()
{
    return state().emailDomain;
}

QCoro::Task<> AuthService::loadLoginSettings()
{
    if (state().settingsLoaded)
        co_return;
    try {
        const QJsonValue r = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_login_settings_v1"));
        const QString domain = SeftaBackendClient::asObject(r).value(QStringLiteral("internalEmailDomain")).toString().trimmed().toLower();
        if (!domain.isEmpty() && !domain.contains(QLatin1Char('@')))
            state().emailDomain = domain;
        SchoolTime::setZoneName(SeftaBackendClient::asObject(r).value(QStringLiteral("schoolTimeZone")).toString());
        state().settingsLoaded = true;
    } catch (const std::exception &e) {
        // The lookup that follows reports an unreachable backend itself.
        qDebug() << "Login settings not loaded: " << e.what();
    }
}

QCoro::Task<SeftaLoginLookup> AuthService::findLogin(QString identifier)
{
    SeftaLoginLookup out;
    const QString k = normalizedIdentifier(identifier);
    if (k.isEmpty()) {
        out.found = false;
        co_return out;
    }
    QJsonObject params;
    params.insert(QStringLiteral("p_identifier"), k);
    const QJsonValue r = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_find_login_v1"), params);
    const QJsonObject o = SeftaBackendClient::asObject(r);
    out.found = o.value(QStringLiteral("found")).toBool(false);
    if (out.found) {
        out.isActive = o.value(QStringLiteral("isActive")).toBool(true);
        out.requiresAdminUsername = o.value(QStringLiteral("requiresAdminUsername")).toBool(false);
        out.hasAccount = o.value(QStringLiteral("hasAccount")).toBool(true);
        out.email = o.value(QStringLiteral("email")).toString();
    }
    co_return out;
}

// --- sign-in ---

QCoro::Task<> AuthService::signIn(QString username, QString password)
{
    clearProfileCache();
    const LoginTarget t = co_await prepareLogin(username, password, kEmptyFields, false);
    const UserCredential credential = co_await signInOrClaim(FirebaseAuth(false), t.lookup, t.u, t.e, t.p);
    if (!credential.user)
        co_return;
    co_await pushLogin(credential.user->uid());

    // The server brings the record in step with the account and writes the school contacts; a
    // disabled or blocked account is refused here and signed out again.
    const std::optional<QJsonValue> synced = co_await syncMyProfile();
    if (!synced)
        throw SeftaError::state(kDisabled);
    if (!synced->isObject())
        co_return;  // no users record: the default profile
    const QJsonObject record = synced->toObject();
    QJsonObject contactParams;
    contactParams.insert(QStringLiteral("p_school_ids"), QJsonValue::Null);
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_sync_school_contact_v1"), contactParams);
    co_await recordCurrentStudentActivity(record);

    const QString role = json::text(record.value(QStringLiteral("role")));
    if (role == SeftaRoles::driver)
        co_await DriverSavedAccountsService::saveDriverLogin(t.p, record, t.u);
    else if (role == SeftaRoles::contractor)
        co_await ContractorSavedAccountsService::saveContractorLogin(t.p, record, t.u);
}

// --- profile ---

QJsonObject AuthService::profileFromRecord(const QJsonObject &record, const QString &uid, const QString &sessionEmail)
{
    const QString fallbackName = QStringLiteral("مستخدم");
    QJsonObject p = record;
    p.insert(QStringLiteral("uid"), uid);
    p.insert(QStringLiteral("email"),
             sessionEmail.isEmpty() ? valueOr(record, QStringLiteral("email"), QString()) : QJsonValue(sessionEmail));
    p.insert(QStringLiteral("fullName"), firstPresent(record, QStringLiteral("fullName"), QStringLiteral("name"), fallbackName));
    p.insert(QStringLiteral("name"), firstPresent(record, QStringLiteral("name"), QStringLiteral("fullName"), fallbackName));
    p.insert(QStringLiteral("role"), valueOr(record, QStringLiteral("role"), QString()));
    p.insert(QStringLiteral("mustChangePassword"), valueOr(record, QStringLiteral("mustChangePassword"), false));
    for (const char *key : {"schoolIds", "schoolNames"})
        p.insert(QLatin1String(key), valueOr(record, QLatin1String(key), QJsonArray()));
    for (const char *key : {"studentId", "schoolId", "schoolName", "gradeName", "sectionId", "sectionName"})
        p.insert(QLatin1String(key), valueOr(record, QLatin1String(key), QString()));
    return p;
}

QString AuthService::roleOf(const QJsonObject &profile)
{
    return json::text(profile.value(QStringLiteral("role"))).trimmed();
}

QCoro::Task<std::optional<QJsonObject>> AuthService::myProfile()
{
    const std::optional<User> user = FirebaseAuth(false).currentUser();
    if (!user || user->uid().isEmpty())
        co_return std::nullopt;
    const QString uid = user->uid();
    if (state().cachedUid == uid && !state().cachedProfile.isEmpty())
        co_return QJsonObject(state().cachedProfile);
    const QString email = user->email().value_or(QString()).trimmed().toLower();

    std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(kUsers, uid);
    if (!stored) {
        // No record under the account id (or none this account may read: disabled or blocked). The
        // server moves a record stored under another id with this e-mail, promotes the
        // administrator's e-mail, or refuses a disabled account.
        const std::optional<QJsonValue> synced = co_await syncMyProfile();
        if (!synced)
            co_return std::nullopt;
        if (synced->isObject())
            stored = synced->toObject();
    }
    const QJsonObject profile = profileFromRecord(stored.value_or(QJsonObject()), uid, user->email().value_or(QString()));
    co_return profile;
}

QCoro::Task<std::optional<QJsonObject>> AuthService::myProfileForGate()
{
    std::optional<QJsonObject> last;
    for (int attempt = 0; attempt < kGateAttempts; ++attempt) {
        last = co_await myProfile();
        if (last && !roleOf(*last).isEmpty())
            co_return last;
        co_await QCoro::sleepFor(kGatePause);
    }
    co_return last;
}

// --- saved accounts ---

QCoro::Task<SavedAccount> AuthService::verifyAccountWithoutSwitch(QString username, QString password)
{
    const LoginTarget t = co_await prepareLogin(username, password, kEmptyFields, true);
    const FirebaseAuth isolated(true);
    const UserCredential credential = co_await signInOrClaim(isolated, t.lookup, t.u, t.e, t.p);
    if (!credential.user)
        throw FirebaseAuthException(QStringLiteral("invalid-credential"), QStringLiteral("Unable to verify account"));
    const QString uid = credential.user->uid();

    std::optional<QJsonObject> record;
    std::exception_ptr readFailure;
    try {
        record = co_await readOwnRecord(&SeftaBackend::isolatedClient(), uid);
    } catch (...) {
        readFailure = std::current_exception();
    }
    // The verified session is of no further use: nothing of another person's session stays around.
    co_await isolated.signOut();
    if (readFailure)
        std::rethrow_exception(readFailure);

    const QJsonObject r = record.value_or(QJsonObject());
    SavedAccount account;
    account.uid = uid;
    account.username = t.u;
    account.password = t.p;
    account.fullName = json::text(firstPresent(r, QStringLiteral("fullName"), QStringLiteral("name"), t.u));
    account.role = json::text(r.value(QStringLiteral("role")));
    account.schoolName = json::text(r.value(QStringLiteral("schoolName")));
    if (isMissing(r.value(QStringLiteral("schoolName")))) {
        const QJsonArray names = r.value(QStringLiteral("schoolNames")).toArray();
        account.schoolName = names.isEmpty() ? QString() : json::text(names.first());
    }
    co_return account;
}

QCoro::Task<> AuthService::switchToSavedAccount(QString username, QString password)
{
    const LoginTarget t = co_await prepareLogin(username, password, kSavedIncomplete, true);
    const QString &u = t.u;
    const QString &e = t.e;

    // A refused sign-in leaves the session of the person at the keyboard as it was. No account is
    // claimed or created here.
    const UserCredential credential = co_await FirebaseAuth(false).signInWithEmailAndPassword(e, t.p);
    if (!credential.user)
        throw FirebaseAuthException(QStringLiteral("invalid-credential"), QStringLiteral("Unable to switch account"));
    const QString uid = credential.user->uid();

    // The switched-to profile is cached until the next sign-in or sign-out; when the record cannot
    // be read now, the gate reads it like after any sign-in.
    clearProfileCache();
    try {
        const std::optional<QJsonObject> record = co_await SeftaDocumentStore::get(kUsers, uid);
        if (record) {
            QJsonObject profile = profileFromRecord(*record, uid, credential.user->email().value_or(e));
            profile.insert(QStringLiteral("username"), u);
            profile.insert(QStringLiteral("fullName"), firstPresent(*record, QStringLiteral("fullName"), QStringLiteral("name"), u));
            profile.insert(QStringLiteral("name"), firstPresent(*record, QStringLiteral("name"), QStringLiteral("fullName"), u));
            profile.insert(QStringLiteral("role"), roleOf(*record));
            state().cachedUid = uid;
            state().cachedProfile = profile;
        }
    } catch (const std::exception &ex) {
        qDebug() << "Switched profile not cached: " << ex.what();
    }
    co_await pushLogin(uid);
}

// --- password, sign-out, activity ---

QCoro::Task<> AuthService::changePassword(QString newPassword)
{
    const std::optional<User> user = FirebaseAuth(false).currentUser();
    if (!user)
        co_return;
    const QString uid = user->uid();
    co_await user->updatePassword(newPassword.trimmed());
    // The whole record is written back: the server's check of users records looks at the row
    // proposed for insertion, so a partial merge would read as removing every other key.
    const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(kUsers, uid);
    if (stored) {
        QJsonObject data = *stored;
        for (const QString &meta : SeftaDocumentStore::metaKeys())
            data.remove(meta);
        data.insert(QStringLiteral("mustChangePassword"), false);
        data.insert(QStringLiteral("updatedAt"), iso::nowUtc());
        co_await SeftaDocumentStore::set(kUsers, uid, data, false);
    }
    if (state().cachedUid == uid)
        state().cachedProfile.insert(QStringLiteral("mustChangePassword"), false);
}

QCoro::Task<> AuthService::signOut()
{
    clearProfileCache();
    // The local session ends first, whatever the network does.
    co_await FirebaseAuth(false).signOut();
    SeftaPushSessionHooks hooks = state().push;
    co_await runWithin(hooks.logout, std::chrono::seconds(2), "ONESIGNAL_LOGOUT_ERROR: ");
}

QCoro::Task<> AuthService::recordCurrentStudentActivity(QJsonObject profile)
{
    const QString uid = currentUserId();
    if (uid.isEmpty() || json::text(profile.value(QStringLiteral("role"))).toLower() != QLatin1String("student"))
        co_return;
    ServiceState &s = state();
    const qint64 now = Clock::currentMicros();
    if (s.activityInFlight.contains(uid))
        co_return;
    const auto last = s.lastActivityAttempt.constFind(uid);
    if (last != s.lastActivityAttempt.constEnd()
        && now - *last < std::chrono::duration_cast<std::chrono::microseconds>(kActivityInterval).count())
        co_return;
    s.lastActivityAttempt.insert(uid, now);
    s.activityInFlight.insert(uid);
    try {
        co_await SeftaBackend::client().rpc(QStringLiteral("sefta_record_student_activity_v1"));
    } catch (const std::exception &e) {
        qDebug() << "Student activity not recorded: " << e.what();
    }
    state().activityInFlight.remove(uid);
}

// --- state ---

LiveStream<std::optional<User>> AuthService::authState()
{
    return FirebaseAuth(false).authStateChanges();
}

QString AuthService::currentUserId()
{
    if (!SeftaBackend::isInitialized())
        return QString();
    return SeftaBackend::client().currentUserId();
}

void AuthService::setPushSessionHooks(SeftaPushSessionHooks hooks)
{
    state().push = std::move(hooks);
}

void AuthService::resetForTests()
{
    ServiceState &s = state();
    clearProfileCache();
    s.lastActivityAttempt.clear();
    s.activityInFlight.clear();
    s.settingsLoaded = false;
    s.emailDomain = kDefaultEmailDomain;
}

// --- messages ---

QString AuthService::friendlyLoginError(const std::exception_ptr &error)
{
    const QString wrongData = QStringLiteral("بيانات الدخول غير صحيحة. تأكد من اسم المستخدم أو الإيميل وكلمة المرور ثم حاول مجددًا.");
    const QString later = QStringLiteral("تعذّر تسجيل الدخول حاليًا. حاول مجددًا بعد قليل.");
    const QString offline = QStringLiteral("تعذّر الاتصال بالإنترنت. تحقق من الشبكة ثم حاول مجددًا.");
    const QString tooMany = QStringLiteral("تمت محاولات كثيرة خلال وقت قصير. انتظر قليلًا ثم حاول مجددًا.");
    try {
        std::rethrow_exception(error);
    } catch (const FirebaseAuthException &e) {
        if (isCredentialRefusal(e))
            return wrongData;
        if (e.code() == QLatin1String("too-many-requests")) {
            // How long to wait, when the service said it: in whole minutes, or seconds under a minute.
            const int wait = e.retryAfterSeconds();
            if (wait <= 0)
                return tooMany;
            const bool seconds = wait < 60;
            const int n = seconds ? wait : (wait + 59) / 60;
            // Counts of 3 to 10 take the plural.
            const bool plural = n >= 3 && n <= 10;
            const QString unit = seconds ? (plural ? QStringLiteral(" ثوانٍ") : QStringLiteral(" ثانية"))
                                         : (plural ? QStringLiteral(" دقائق") : QStringLiteral(" دقيقة"));
            const QString span = QString::number(n) + unit;
            return QStringLiteral("تمت محاولات كثيرة خلال وقت قصير. حاول مجددًا بعد ") + span + QStringLiteral(".");
        }
        return later;
    } catch (const BackendError &e) {
        if (e.isNetworkError())
            return offline;
        // The signed-out lookup is limited per address: say so rather than "try later".
        if (e.httpStatus() == 429 || e.code() == QLatin1String("PT429"))
            return tooMany;
        return later;
    } catch (const AuthError &e) {
        return e.isNetworkError() ? offline : later;
    } catch (const FunctionError &e) {
        return e.isNetworkError() ? offline : later;
    } catch (const SeftaError &e) {
        const QString m = e.message().trimmed();
        if (m == kEmptyFields)
            return QStringLiteral("يرجى كتابة اسم المستخدم أو الإيميل وكلمة المرور.");
        if (m == kWrongPassword)
            return wrongData;
        if (m == kDisabled)
            return QStringLiteral("هذا الحساب متوقف حاليًا. يرجى التواصل مع إدارة المدرسة.");
        if (m == AccountManager::storeUnavailableText)
            return m;
        if (m == QStringLiteral("هذا النوع من الحسابات غير مسموح إضافته هنا"))
            return QStringLiteral("هذا الحساب لا يمكن إضافته من هذه الواجهة.");
        return later;
    } catch (...) {
        return later;
    }
}
