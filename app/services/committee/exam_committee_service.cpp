/*
 * Manages exam committee accounts and answers which schools and teachers they are tied to.
 * Creating an account, changing its schools and finding a teacher's committees go through server
 * procedures, while the active and teacher portal flags are written straight to the user's
 * document. Small static helpers turn loosely shaped JSON into clean lists, names and flags, and
 * the asynchronous methods build on them. Account lists and pending request counts are live
 * streams. Bad input and refused operations surface as SeftaError, raised before the server is
 * asked to change anything.
 */
#include "services/committee/exam_committee_service.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/auth/auth_service.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>

namespace {

const QString kUsers = QStringLiteral("users");
const QString kSchools = QStringLiteral("schools");
const QString kEditRequests = QStringLiteral("exam_monthly_plan_edit_requests");

QString trimmedText(const QJsonObject &o, const QString &key)
{
    return json::text(o.value(key)).trimmed();
}

// Blank counts as missing, so a name of spaces falls back to schoolName. The result may still be
// empty, which callers that display it must handle.
QString schoolSortName(const QJsonObject &school)
{
    const QString name = trimmedText(school, QStringLiteral("name"));
    return name.isEmpty() ? trimmedText(school, QStringLiteral("schoolName")) : name;
}

CommitteeSchoolScope scopeOf(const QJsonObject &o)
{
    return {ExamCommitteeService::stringList(o.value(QStringLiteral("schoolIds"))),
            ExamCommitteeService::stringList(o.value(QStringLiteral("schoolNames")))};
}

} // namespace

// Anything but an array gives an empty list. Entries are trimmed, blanks and repeats are dropped
// and the first occurrence keeps its place; a JSON null becomes the word "null". So [" a ", "a",
// "", null] gives ["a", "null"].
QStringList ExamCommitteeService::stringList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray()) {
        const QString t = (v.isNull() ? QStringLiteral("null") : json::text(v)).trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

// Accepts profiles with a list, a single school or both. The single id goes last and only if new:
// schoolIds ["s1"] with schoolId "s2" gives ["s1", "s2"].
QStringList ExamCommitteeService::schoolIdsFromProfile(const QJsonObject &profile)
{
    QStringList ids = stringList(profile.value(QStringLiteral("schoolIds")));
    const QString one = trimmedText(profile, QStringLiteral("schoolId"));
    if (!one.isEmpty() && !ids.contains(one))
        ids << one;
    return ids;
}

QString ExamCommitteeService::committeeName(const QJsonObject &account)
{
    const QString full = json::text(account.value(QStringLiteral("fullName")));
    if (!full.isEmpty())
        return full;
    const QString name = json::text(account.value(QStringLiteral("name")));
    return name.isEmpty() ? defaultName : name;
}

// Only an explicit boolean false makes an account inactive. A missing flag, a null or the text
// "false" leaves it active.
bool ExamCommitteeService::isActive(const QJsonObject &account)
{
    return account.value(QStringLiteral("isActive")) != QJsonValue(false);
}

// Same rule as isActive: an account that has never had the flag set is shown.
bool ExamCommitteeService::isShownToTeachers(const QJsonObject &account)
{
    return account.value(QStringLiteral("teacherPortalEnabled")) != QJsonValue(false);
}

// Works on its own copy of the list. Unlike committeeName, the key has no default, so accounts
// without a name sort first. Names compare by character code, not by the rules of a language.
QList<QJsonObject> ExamCommitteeService::sortedAccounts(QList<QJsonObject> accounts)
{
    const auto key = [](const QJsonObject &a) {
        const QString full = json::text(a.value(QStringLiteral("fullName")));
        return full.isEmpty() ? json::text(a.value(QStringLiteral("name"))) : full;
    };
    std::stable_sort(accounts.begin(), accounts.end(), [&](const QJsonObject &a, const QJsonObject &b) { return key(a) < key(b); });
    return accounts;
}

bool ExamCommitteeService::isPlainEmail(const QString &text)
{
    static const QRegularExpression plain(
        QStringLiteral("^[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9.-]+\\.[a-z]{2,}$"));
    return plain.match(text).hasMatch();
}

QString ExamCommitteeService::committeeAuthEmail(const QString &username)
{
    const QString t = username.trimmed().toLower();
    if (t.contains(QLatin1Char('@')) && isPlainEmail(t))
        return t;
    static const QRegularExpression simple(QStringLiteral("^[a-z0-9._-]+$"));
    if (!t.contains(QLatin1Char('@')) && simple.match(t).hasMatch())
        return AuthService::usernameToEmail(t);
    // A username that cannot be an address (Arabic letters, spaces, other signs) gets a generated one; the sign-in
    // finds the record by the username and signs in with the stored e-mail.
    const QString generated = QStringLiteral("exam.") + QString::number(Clock::currentMicros());
    return AuthService::usernameToEmail(generated);
}

QString ExamCommitteeService::currentUid()
{
    return SeftaDocumentStore::currentUserId();
}

// Finds a name for each school of the profile, using names the profile already carries before
// reading school documents. The id itself stands in when no name is found, so every option has a
// visible label. A failed document read ends the whole call with its error.
QCoro::Task<QList<CommitteeSchoolOption>> ExamCommitteeService::schoolOptionsForProfile(QJsonObject profile)
{
    const QStringList ids = schoolIdsFromProfile(profile);
    const QStringList names = stringList(profile.value(QStringLiteral("schoolNames")));
    QHash<QString, QString> table;
    const QString oneId = trimmedText(profile, QStringLiteral("schoolId"));
    const QString oneName = trimmedText(profile, QStringLiteral("schoolName"));
    // Entered first so that this pair wins: the loop over the lists below skips ids already in the
    // table.
    if (!oneId.isEmpty() && !oneName.isEmpty())
        table.insert(oneId, oneName);
    for (qsizetype i = 0; i < ids.size() && i < names.size(); ++i)
        if (!table.contains(ids.at(i)))
            table.insert(ids.at(i), names.at(i).trimmed());
    for (const QString &id : ids) {
        // A lookup of an unknown id returns an empty string, so this one test covers both ids
        // without an entry and ids whose entry is empty.
        if (!table.value(id).isEmpty())
            continue;
        const QString schools = kSchools;
        const std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(schools, id);
        const QString name = school ? schoolSortName(*school) : QString();
        table.insert(id, name.isEmpty() ? id : name);
    }
    QList<CommitteeSchoolOption> out;
    for (const QString &id : ids)
        out << CommitteeSchoolOption{id, table.value(id)};
    std::stable_sort(out.begin(), out.end(), [](const CommitteeSchoolOption &a, const CommitteeSchoolOption &b) { return a.name < b.name; });
    co_return out;
}

// Reads the collection three times and returns the union by document id. A school seen in any one
// read is kept, even if the others lack it. Reads of [A, B], [B, C] and [B] give A, B and C, with
// B as the third read returned it, then sorted by name.
QCoro::Task<QList<QJsonObject>> ExamCommitteeService::loadAllSchools()
{
    QHash<QString, QJsonObject> byId;
    QStringList order;
    for (int read = 0; read < 3; ++read) {
        if (read > 0) {
            QTimer pause;
            pause.setTimerType(Qt::PreciseTimer);
            pause.setSingleShot(true);
            // The timer must be running before it is awaited, because awaiting an inactive timer
            // does not wait. The event loop keeps working during these 120 ms.
            pause.start(120);
            co_await pause;
        }
        const QString schools = kSchools;
        const QList<QJsonObject> rows = co_await SeftaDocumentStore::all(schools);
        for (const QJsonObject &row : rows) {
            const QString id = json::text(row.value(QStringLiteral("_documentId")));
            // The order is recorded on first sight only, while the row below is replaced each
            // time, so a later read refreshes the data without listing the school twice.
            if (!byId.contains(id))
                order << id;
            byId.insert(id, row);
        }
    }
    QList<QJsonObject> out;
    for (const QString &id : std::as_const(order))
        out << byId.value(id);
    std::stable_sort(out.begin(), out.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return schoolSortName(a) < schoolSortName(b); });
    co_return out;
}

// Checks the input locally, then looks the username up, and only then asks the server to create
// the account. The order gives the user a precise message for each problem and spares a server
// call when a field is blank or the password too short.
QCoro::Task<CommitteeCreated> ExamCommitteeService::createCommitteeAccountForSchools(QString name, QString password,
                                                                                    QStringList schoolIds, QString username)
{
    const QString cleanName = name.trimmed();
    const QString cleanUsername = username.trimmed().toLower();
    // Trimmed before the length check, so outer spaces do not count towards the minimum and are
    // not part of the password sent.
    const QString cleanPassword = password.trimmed();
    if (cleanName.isEmpty())
        throw SeftaError::state(QStringLiteral("اكتب اسم مسؤول اللجنة"));
    if (cleanUsername.isEmpty())
        throw SeftaError::state(QStringLiteral("اكتب اسم المستخدم"));
    if (cleanPassword.size() < kMinPasswordLength)
        throw SeftaError::state(QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
    SeftaDocumentQuery query;
    // Compares with the lower-case form, which is also the form sent to the procedure, so "Ali"
    // and "ali" count as the same username. One row is enough to know that it is taken.
    query.equals = QJsonObject{{QStringLiteral("username"), cleanUsername}};
    query.limit = 1;
    const QString users = kUsers;
    const QList<QJsonObject> taken = co_await SeftaDocumentStore::queryDocuments(users, query);
    if (!taken.isEmpty())
        throw SeftaError::state(QStringLiteral("اسم المستخدم مستخدم سابقاً"));
    const QString email = committeeAuthEmail(cleanUsername);
    const QJsonObject params{{QStringLiteral("p_full_name"), cleanName},
                             {QStringLiteral("p_username"), cleanUsername},
                             {QStringLiteral("p_email"), email},
                             {QStringLiteral("p_password"), cleanPassword},
                             {QStringLiteral("p_school_ids"), QJsonArray::fromStringList(schoolIds)}};
    const QString procedure = QStringLiteral("sefta_exam_committee_create_v1");
    const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, params);
    const QJsonObject o = answer.toObject();
    CommitteeCreated created;
    created.uid = json::text(o.value(QStringLiteral("uid")));
    // The scope comes from the server's answer, not from the ids passed in, so the caller sees
    // what the procedure reported.
    created.scope = scopeOf(o);
    // A reply that is not an object turns into an empty one above and ends here too, so a caller
    // that gets a result can rely on a uid.
    if (created.uid.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر إنشاء معرّف الحساب"));
    co_return created;
}

// Returns the scope the server answers with, which callers should show in place of the list they
// requested. A reply that is not an object gives two empty lists.
QCoro::Task<CommitteeSchoolScope> ExamCommitteeService::updateCommitteeSchoolScope(QString accountId, QStringList schoolIds)
{
    const QJsonObject params{{QStringLiteral("p_account_id"), accountId},
                             {QStringLiteral("p_school_ids"), QJsonArray::fromStringList(schoolIds)}};
    const QString procedure = QStringLiteral("sefta_exam_committee_set_scope_v1");
    const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, params);
    const CommitteeSchoolScope scope = scopeOf(answer.toObject());
    co_return scope;
}

QCoro::Task<> ExamCommitteeService::setTeacherPortalEnabled(QString accountId, bool enabled)
{
    if (accountId.trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("معرّف حساب اللجنة غير صالح"));
    // Taken once so that both time stamps of this change are identical.
    const QString now = iso::nowUtc();
    const QJsonObject data{{QStringLiteral("teacherPortalEnabled"), enabled},
                           {QStringLiteral("teacherPortalUpdatedAt"), now},
                           {QStringLiteral("updatedAt"), now}};
    const QString collection = kUsers;
    co_await SeftaDocumentStore::set(collection, accountId, data, true);
}

// Writes the flag that isActive reads. Refusing a blank id up front keeps the write from being
// sent without a target document.
QCoro::Task<> ExamCommitteeService::setCommitteeActive(QString accountId, bool active)
{
    if (accountId.trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("معرّف حساب اللجنة غير صالح"));
    const QJsonObject data{{QStringLiteral("isActive"), active}, {QStringLiteral("updatedAt"), iso::nowUtc()}};
    const QString collection = kUsers;
    co_await SeftaDocumentStore::set(collection, accountId, data, true);
}

// A blank uid gives an empty list without a server call. The procedure receives no uid, so the
// argument cannot choose whose links are returned; asking for anyone but the signed-in user is
// therefore an error rather than a misleading answer.
QCoro::Task<QList<QJsonObject>> ExamCommitteeService::committeeLinksForTeacher(QString teacherUid)
{
    QList<QJsonObject> out;
    if (teacherUid.trimmed().isEmpty())
        co_return out;
    if (teacherUid != currentUid())
        throw SeftaError::state(QStringLiteral("تعذر تحديد حساب المدرس الحالي"));
    const QString procedure = QStringLiteral("sefta_exam_committee_links_v1");
    const QJsonObject noParams;
    const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, noParams);
    // A reply that is not an array reads as an empty one, and entries that are not objects are
    // skipped.
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            out << v.toObject();
    co_return out;
}

namespace {

// Holds the stream until it has answered, so a caller may drop its handle once it listens.
QCoro::Task<> answerEnabled(std::shared_ptr<LiveStreamCore<bool>> core, QString uid)
{
    bool enabled = false;
    std::exception_ptr failure;
    try {
        const QList<QJsonObject> links = co_await ExamCommitteeService::committeeLinksForTeacher(uid);
        enabled = !links.isEmpty();
    } catch (...) {
        // The error is kept and delivered after the try block, so something raised while
        // delivering the value is not mistaken for a failed lookup.
        failure = std::current_exception();
    }
    if (failure)
        core->addError(failure);
    else
        core->add(enabled);
}

} // namespace

// Answers whether the teacher has at least one linked committee, with a lookup that starts only
// when someone listens. Errors of committeeLinksForTeacher, including the one for a uid that is
// not the signed-in user's, arrive as stream errors.
LiveStream<bool> ExamCommitteeService::teacherCommitteeEnabled(QString teacherUid)
{
    auto core = std::make_shared<LiveStreamCore<bool>>();
    // The callback is stored inside the core, so capturing a shared pointer there would make the
    // core own itself and never be freed.
    std::weak_ptr<LiveStreamCore<bool>> weak = core;
    const QString uid = teacherUid.trimmed().isEmpty() ? QString() : teacherUid;
    core->onListen = [weak, uid](quint64 id) {
        auto held = weak.lock();
        // Waits for the next turn of the event loop, so the listener is not answered while it is
        // still being registered. The captured shared pointer keeps the core alive until then.
        QTimer::singleShot(0, [held, uid, id] {
            // The listener may have left before the timer fired, in which case no lookup is
            // started.
            if (!held || !held->hasListener(id))
                return;
            if (uid.isEmpty())
                held->addTo(id, false);
            else
                answerEnabled(held, uid);
        });
    };
    return LiveStream<bool>(core);
}

// Filters by role alone, so inactive accounts and those hidden from teachers are included;
// isActive and isShownToTeachers tell them apart.
LiveStream<QList<QJsonObject>> ExamCommitteeService::committeeAccounts()
{
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("role"), committeeRole}};
    return SeftaDocumentStore::streamCollection(kUsers, filters);
}

// Only the exact text "pending" counts; a missing or differently written status does not.
int ExamCommitteeService::pendingUnlockCount(const QList<QJsonObject> &requests)
{
    int n = 0;
    for (const QJsonObject &r : requests)
        if (json::text(r.value(QStringLiteral("status"))) == QLatin1String("pending"))
            ++n;
    return n;
}

// Each update is counted afresh from its rows instead of adjusting a running total, so the number
// cannot drift from the requests it describes.
LiveStream<int> ExamCommitteeService::committeePendingUnlockCount(QString committeeUid)
{
    if (committeeUid.trimmed().isEmpty())
        return LiveStream<int>::empty();
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("committeeUid"), committeeUid}};
    return SeftaDocumentStore::streamCollection(kEditRequests, filters)
        .map<int>([](const QList<QJsonObject> &rows) { return pendingUnlockCount(rows); });
}
