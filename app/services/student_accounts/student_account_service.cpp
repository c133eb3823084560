/*
 * Creates platform accounts for students, renames them and words their login data for display.
 * addStudentToPlatform builds a name from the school's prefix and the next number after the
 * school's existing users, then has a server function create the account, moving on while names
 * are taken. changeStudentUsername writes a new name to the user and the student record. Refusals
 * meant for the user are thrown as StudentAccountRefusal, while other failures keep their own
 * type.
 */
#include "services/student_accounts/student_account_service.h"

#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/documents/field_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/documents/sefta_firestore_compat.h"
#include "core/json_values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

const QString kUsers = QStringLiteral("users");
const QString kStudents = QStringLiteral("students");

QString textOf(const QJsonObject &o, const QString &key)
{
    return json::text(o.value(key));
}

// The refusal a server function answered with: its message, else its error code.
QString functionMessage(const FunctionError &error)
{
    // A body that is not a JSON object parses to an empty one, so both lookups come back empty and
    // the error's own message is used.
    const QJsonObject body = QJsonDocument::fromJson(error.body()).object();
    const QString message = body.value(QStringLiteral("message")).toString();
    if (!message.isEmpty())
        return message;
    const QString code = body.value(QStringLiteral("error")).toString();
    return code.isEmpty() ? error.message() : code;
}

QString functionCode(const FunctionError &error)
{
    return QJsonDocument::fromJson(error.body()).object().value(QStringLiteral("error")).toString();
}

} // namespace

// The same schoolId gives the same five letters each time, so no table of prefixes is needed.
// nextUsernameNumber recognises existing names by this prefix; a change to the arithmetic or the
// alphabet would give schools new prefixes and start their numbering afresh.
QString StudentAccountService::studentUsernamePrefix(const QString &schoolId)
{
    static const char alphabet[] = "abcdefghjkmnpqrstuvwxyz";
    quint32 h = 2166136261u;
    for (const QChar unit : schoolId) {
        // Unsigned arithmetic wraps at 32 bits by definition, and the mask then keeps the low 31
        // bits; both shape the result.
        h = (h ^ quint32(unit.unicode())) * 16777619u;
        h &= 0x7FFFFFFFu;
    }
    QString prefix;
    for (int i = 0; i < 5; ++i) {
        h = h * 1103515245u + 12345u;
        h &= 0x7FFFFFFFu;
        // The alphabet has 23 letters, leaving out i, l and o. The modulus must equal that length,
        // or some letters would go unused or the index would run past them.
        prefix.append(QLatin1Char(alphabet[h % 23u]));
    }
    return prefix;
}

// Before the backend is initialized, or when its setting is blank, the build's default is used, so
// client() is not asked too early.
QString StudentAccountService::accountEmailDomain()
{
    // A setting of the build (SEFTA_DEFAULT_ACCOUNT_EMAIL_DOMAIN), which a config file or the environment may change.
    const QString configured = SeftaBackend::isInitialized() ? SeftaBackend::client().config().accountEmailDomain.trimmed()
                                                             : QString();
    return configured.isEmpty() ? SeftaConfig::buildDefaults().accountEmailDomain : configured;
}

QString StudentAccountService::loginEmail(const QString &username)
{
    return username + QLatin1Char('@') + accountEmailDomain();
}

QString StudentAccountService::generatePassword()
{
    // bounded(900000) yields 0 to 899999, so the sum runs from 100000 to 999999 and has six
    // digits.
    return QString::number(100000 + QRandomGenerator::system()->bounded(900000));
}

// The prefix must be in lower case, since only the username is lowered before comparing. With
// prefix abcde, ABCDE12 gives 12, while abcde, abcde1x and a number too large for qint64 give
// nothing.
std::optional<qint64> StudentAccountService::usernameNumber(const QString &username, const QString &prefix)
{
    const QString lower = username.toLower();
    if (!lower.startsWith(prefix) || lower.size() == prefix.size())
        return std::nullopt;
    const QStringView digits = QStringView(lower).mid(prefix.size());
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

qint64 StudentAccountService::nextUsernameNumber(const QList<QJsonObject> &users, const QString &prefix)
{
    qint64 largest = 0;
    for (const QJsonObject &user : users)
        if (const auto n = usernameNumber(textOf(user, QStringLiteral("username")), prefix))
            largest = std::max(largest, *n);
    // With no numbered names the result is 1. The largest qint64 is returned as it is, since
    // adding 1 would overflow.
    return largest == std::numeric_limits<qint64>::max() ? largest : largest + 1;
}

bool StudentAccountService::hasAccount(const QJsonObject &student)
{
    return !textOf(student, QStringLiteral("userUid")).trimmed().isEmpty();
}

QCoro::Task<StudentAccountService::Result> StudentAccountService::addStudentToPlatform(QString studentId, QJsonObject student, bool mustChangePassword)
{
    Result result;
    if (hasAccount(student)) {
        result.outcome = Outcome::AlreadyAdded;
        co_return result;
    }
    // The stored record decides where it can be read; a manager reads the students of their schools.
    const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(kStudents, studentId);
    // The stored record replaces the caller's copy, so an outdated copy can neither hide an
    // existing account nor supply the wrong school. Without a stored record the caller's copy is
    // used.
    if (stored) {
        if (hasAccount(*stored)) {
            result.outcome = Outcome::AlreadyAdded;
            co_return result;
        }
        student = *stored;
    }
    const QString schoolId = textOf(student, QStringLiteral("schoolId")).trimmed();
    if (schoolId.isEmpty())
        throw StudentAccountRefusal(QStringLiteral("الطالب غير مرتبط بمدرسة"));
    const QString prefix = studentUsernamePrefix(schoolId);
    const QJsonObject ofSchool{{QStringLiteral("schoolId"), schoolId}};
    const QList<QJsonObject> schoolUsers = co_await SeftaDocumentStore::where(kUsers, ofSchool);
    // The names seen here only set the starting point: with abcde41 as the highest, the rounds try
    // abcde42, abcde43 and so on.
    qint64 number = nextUsernameNumber(schoolUsers, prefix);
    const QString password = generatePassword();

    // Each round asks the server for one username; a name taken anywhere (another school with the same
    // prefix, an account e-mail already in use, a creation running at the same moment) moves on to the
    // next number. The server makes the whole account or nothing, so a refused round leaves nothing.
    for (int round = 0; round < kMaxUsernameRounds; ++round, ++number) {
        const QString username = prefix + QString::number(number);
        const QJsonObject body{{QStringLiteral("studentId"), studentId},
                               {QStringLiteral("username"), username},
                               {QStringLiteral("email"), loginEmail(username)},
                               {QStringLiteral("password"), password},
                               {QStringLiteral("mustChangePassword"), mustChangePassword}};
        std::optional<FunctionError> refused;
        FunctionResponse answer;
        try {
            answer = co_await SeftaBackend::client().invokeFunction(QStringLiteral("create-student-account"), body);
        } catch (const FunctionError &e) {
            refused = e;
        }
        if (refused) {
            // A network error or a 5xx status does not say that the name is taken, so it ends the
            // rounds and reaches the caller as a FunctionError.
            if (refused->isNetworkError() || refused->httpStatus() >= 500)
                throw *refused;
            const QString code = functionCode(*refused);
            if (code == QStringLiteral("username_taken"))
                continue;
            // The server knows of an account that the checks above did not see, so the outcome is
            // the same as theirs and not an error.
            if (code == QStringLiteral("already_has_account")) {
                result.outcome = Outcome::AlreadyAdded;
                co_return result;
            }
            throw StudentAccountRefusal(functionMessage(*refused));
        }
        const QJsonObject made = answer.data.toObject();
        result.account.uid = made.value(QStringLiteral("uid")).toString();
        // The name asked for is used when the answer carries none. The outcome field is not set on
        // this path and keeps its initial value.
        result.account.username = made.value(QStringLiteral("username")).toString(username);
        result.account.password = password;
        result.account.fullName = made.value(QStringLiteral("profile")).toObject().value(QStringLiteral("fullName")).toString();
        co_return result;
    }
    throw StudentAccountRefusal(QStringLiteral("تعذر إيجاد اسم مستخدم متاح للطالب، حاول مجدداً"));
}

// Returns the text to show, or nothing when the form is acceptable; whether another account holds
// the name is not checked here. " Ali.1 " is judged as ali.1 and passes, while "ab" fails with
// only two characters.
std::optional<QString> StudentAccountService::renameProblem(const QString &newName, const QString &current)
{
    static const QRegularExpression form(QStringLiteral("^[a-z0-9._-]{3,30}$"));
    const QString name = newName.trimmed().toLower();
    if (name.isEmpty())
        return QStringLiteral("اكتب اسم المستخدم الجديد");
    if (!form.match(name).hasMatch())
        return QStringLiteral("اسم المستخدم يجب أن يكون 3 إلى 30 حرفًا إنجليزيًا أو رقمًا، ويسمح بالنقطة والشرطة فقط");
    if (name == current.trimmed().toLower())
        return QStringLiteral("اسم المستخدم لم يتغير");
    return std::nullopt;
}

// Trims and lowers the name as renameProblem does but does not call it, so the form has to be
// checked beforehand.
QCoro::Task<> StudentAccountService::changeStudentUsername(QString studentId, QString uid, QString newName)
{
    const QString name = newName.trimmed().toLower();
    const QString taken = QStringLiteral("اسم المستخدم مستخدم لحساب آخر");
    SeftaDocumentQuery byName;
    byName.equals = QJsonObject{{QStringLiteral("username"), name}};
    byName.limit = 1;
    const QList<QJsonObject> holders = co_await SeftaDocumentStore::queryDocuments(kUsers, byName);
    // Finding the name on this same account is no conflict, and the write goes ahead, which also
    // brings the student record in line.
    if (!holders.isEmpty() && textOf(holders.first(), QStringLiteral("_documentId")) != uid)
        throw StudentAccountRefusal(taken);
    // The username is kept in both the user and the student record, so one batch sends the two
    // writes in a single commit.
    WriteBatch batch;
    const QVariantMap fields{{QStringLiteral("username"), name},
                             {QStringLiteral("updatedAt"), QVariant::fromValue(FieldValue::serverTimestamp())}};
    batch.set(DocumentReference(kUsers, uid), fields, SetOptions{true});
    batch.set(DocumentReference(kStudents, studentId), fields, SetOptions{true});
    try {
        co_await batch.commit();
    } catch (const BackendError &e) {
        // The server keeps usernames unique (in every letter case) even where this user cannot read
        // the other account: the same refusal as the check above.
        if (e.code() == QStringLiteral("23505"))
            throw StudentAccountRefusal(taken);
        throw;
    }
}

// An empty list returns at once without a server call. Entries come from the answer, so a
// requested id that the server leaves out is absent from the result.
QCoro::Task<QHash<QString, QString>> StudentAccountService::issuedPasswords(QStringList studentIds)
{
    QHash<QString, QString> out;
    if (studentIds.isEmpty())
        co_return out;
    const QJsonObject params{{QStringLiteral("p_student_ids"), QJsonArray::fromStringList(studentIds)}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_student_platform_passwords_v1"), params);
    const QJsonObject passwords = SeftaBackendClient::asObject(answer);
    for (auto it = passwords.begin(); it != passwords.end(); ++it)
        out.insert(it.key(), json::text(it.value()));
    co_return out;
}

QString StudentAccountService::createdDialogText(const Created &account)
{
    return QStringLiteral("الطالب: ") + account.fullName + QStringLiteral("\n\nاليوزر: ") + account.username
         + QStringLiteral("\nالباسورد: ") + account.password;
}

// Without an account the other arguments are ignored; with one, an empty username or password is
// replaced by a text saying that it is not available.
QString StudentAccountService::loginDataText(bool hasAccount, const QString &username, const QString &password)
{
    if (!hasAccount)
        return QStringLiteral("لم يُنشأ حساب منصة لهذا الطالب بعد.");
    return QStringLiteral("اسم المستخدم: ") + (username.isEmpty() ? QStringLiteral("غير متوفر") : username)
         + QStringLiteral("\nكلمة المرور: ") + (password.isEmpty() ? QStringLiteral("غير متوفرة للحساب القديم") : password);
}
