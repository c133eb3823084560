/*
 * Reads salary and account documents tolerantly, works out the salary register from them and sends
 * each change as a server procedure call. The value readers text(), amount() and readMonth() feed
 * the pure functions, which need no connection. syncTeachers() loads accounts and records, lets
 * planSync() pair them and then sends one call per planned write. For a pickup notice,
 * findTeacherAccount() turns a salary record into a user id, which is the kind of id
 * notifyPickup() expects.
 */
#include "services/side_ledgers/teacher_salary_ledger.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/push/sefta_push_sender.h"

#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kUsers = QStringLiteral("users");

bool isDecimal(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    return decimal.match(text).hasMatch();
}

QString trimmedText(const QJsonObject &row, const char *key)
{
    return TeacherSalaryLedger::text(row.value(QLatin1String(key))).trimmed();
}

// The parameters every procedure call here starts from, so the owner key goes along with each of
// them.
QJsonObject ownerParams(const QString &investorKey)
{
    return {{QStringLiteral("p_investor_key"), investorKey}};
}

} // namespace

QString TeacherSalaryLedger::text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound keeps the cast inside the qint64 range and within the whole numbers a double
        // holds exactly. 1500000.0 becomes "1500000", with no fraction or exponent.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

int TeacherSalaryLedger::readMonth(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound is tested before the cast because converting a double outside the int range is
        // undefined. 3.9 gives 3, while 1e12 gives 0.
        return std::isfinite(d) && std::fabs(d) < 1e9 ? static_cast<int>(std::trunc(d)) : 0;
    }
    bool ok = false;
    // A text must be a whole integer: " 3 " gives 3, but "3.5" gives 0, unlike the number 3.5.
    const int month = text(value).trimmed().toInt(&ok, 10);
    return ok ? month : 0;
}

double TeacherSalaryLedger::amount(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    // "1,250,000" becomes 1250000; "12 000" fails the pattern because of the inner blank and
    // counts as 0.
    const QString cleaned = text(value).remove(QLatin1Char(',')).trimmed();
    return isDecimal(cleaned) ? cleaned.toDouble() : 0;
}

QStringList TeacherSalaryLedger::readStringList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &item : value.toArray()) {
        const QString t = text(item).trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Folds spelling variants so that names typed differently compare equal: "أحمد" becomes "احمد" and
// "فاطمة" becomes "فاطمه". The result is for comparing, not for display.
QString TeacherSalaryLedger::norm(const QString &name)
{
    QString s = name.trimmed();
    QString out;
    out.reserve(s.size());
    for (const QChar c : std::as_const(s)) {
        switch (c.unicode()) {
        case 0x0625: case 0x0623: case 0x0622: case 0x0671: out += QChar(0x0627); break;
        case 0x0649: out += QChar(0x064A); break;
        case 0x0624: out += QChar(0x0648); break;
        case 0x0626: out += QChar(0x064A); break;
        case 0x0629: out += QChar(0x0647); break;
        case 0x064E: case 0x064B: case 0x064F: case 0x064C: case 0x0650: case 0x064D: case 0x0652: case 0x0651:
        case 0x0640: case '.':
            break;
        default: out += c;
        }
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Runs after the marks are dropped, because removing a full stop that stood between two blanks
    // leaves those blanks side by side.
    out.replace(blanks, QStringLiteral(" "));
    return out.toLower();
}

QString TeacherSalaryLedger::legacyNameKey(const QString &name)
{
    // Normalising first removes the full stop after the title, so "د. علي" becomes "د علي" and
    // then "علي". A name that merely begins with that letter has no blank after it and stays
    // whole.
    const QString n = norm(name);
    if (n.startsWith(QStringLiteral("د ")))
        return n.mid(2).trimmed();
    return n;
}

QString TeacherSalaryLedger::money(const QJsonValue &value)
{
    double x = 0;
    if (value.isDouble()) {
        x = value.toDouble();
    } else {
        const QString t = text(value).trimmed();
        x = isDecimal(t) ? t.toDouble() : 0;
    }
    if (!std::isfinite(x))
        x = 0;
    // The locale is fixed so that digits and grouping do not follow the user's system: 2500.5
    // shows as "2,501".
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qlonglong>(std::llround(x)));
}

std::optional<double> TeacherSalaryLedger::parseTypedAmount(const QString &typed)
{
    // Stricter than isDecimal(): a sign, "5." and ".5" are refused, while "1,250.5" passes as
    // 1250.5 once its comma is gone.
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    const QString cleaned = QString(typed).remove(QLatin1Char(',')).trimmed();
    if (!plain.match(cleaned).hasMatch())
        return std::nullopt;
    const double value = cleaned.toDouble();
    // The upper limit is 2^53 − 1; above 2^53 a double can no longer hold every whole number, so
    // the stored amount could differ from the typed one.
    if (!std::isfinite(value) || value <= 0 || value > 9007199254740991.0)
        return std::nullopt;
    return value;
}

QList<QJsonObject> TeacherSalaryLedger::owned(const QList<QJsonObject> &rows, const QString &investorKey)
{
    QList<QJsonObject> out;
    for (const QJsonObject &row : rows)
        if (text(row.value(QLatin1String("investorKey"))) == investorKey)
            out << row;
    return out;
}

double TeacherSalaryLedger::total(const QList<QJsonObject> &payments)
{
    double sum = 0;
    for (const QJsonObject &p : payments)
        sum += amount(p.value(QLatin1String("amount")));
    return sum;
}

QList<TeacherSalaryLedger::Summary> TeacherSalaryLedger::summaries(const QList<QJsonObject> &payments)
{
    QList<Summary> out;
    // Maps a teacher id to a position in out rather than to a pointer, since appending may move
    // the list's elements.
    QHash<QString, qsizetype> index;
    for (const QJsonObject &p : payments) {
        const QString teacherId = text(p.value(QLatin1String("teacherId")));
        if (teacherId.isEmpty())
            continue;
        auto at = index.constFind(teacherId);
        if (at == index.constEnd()) {
            const QJsonValue name = p.value(QLatin1String("teacherName"));
            Summary s;
            s.teacherId = teacherId;
            // Name and school come from the teacher's first payment in the given order; later
            // payments do not change them. An empty name stays empty, as the substitute is for
            // null or missing ones.
            s.teacherName = name.isUndefined() || name.isNull() ? QStringLiteral("مدرس") : text(name);
            s.schoolId = text(p.value(QLatin1String("schoolId")));
            at = index.insert(teacherId, out.size());
            out << s;
        }
        // This reference holds just until the next append, so it is taken anew for each payment.
        Summary &s = out[*at];
        s.total += amount(p.value(QLatin1String("amount")));
        s.payments << p;
    }
    // Has to come after the loop, because sorting makes the positions in index wrong. Teachers
    // with equal names stay in order of first appearance.
    std::stable_sort(out.begin(), out.end(), [](const Summary &a, const Summary &b) { return a.teacherName < b.teacherName; });
    return out;
}

QList<QJsonObject> TeacherSalaryLedger::sortedTeachers(QList<QJsonObject> teachers)
{
    std::stable_sort(teachers.begin(), teachers.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return text(a.value(QLatin1String("name"))) < text(b.value(QLatin1String("name")));
    });
    return teachers;
}

QList<QJsonObject> TeacherSalaryLedger::paymentsOf(const QList<QJsonObject> &payments, const QString &teacherId)
{
    QList<QJsonObject> out;
    for (const QJsonObject &p : payments)
        if (text(p.value(QLatin1String("teacherId"))) == teacherId)
            out << p;
    // Payments of the same month keep their given order. A month that cannot be read counts as 0
    // and so lands below months 1 to 12.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return readMonth(a.value(QLatin1String("month"))) > readMonth(b.value(QLatin1String("month")));
    });
    return out;
}

QString TeacherSalaryLedger::duplicateMessage(int month)
{
    return QStringLiteral("يوجد راتب مسجل لهذا المدرس في الشهر ") + QString::number(month) + QStringLiteral(". عدّل الدفعة الموجودة.");
}

std::optional<QString> TeacherSalaryLedger::duplicateRefusal(const QList<QJsonObject> &payments, const QString &editingId,
                                                             const QString &teacherId, int month)
{
    for (const QJsonObject &p : payments) {
        // Without this skip, saving an edited payment with its month unchanged would be refused
        // because of itself. An empty editingId means a new payment, which is compared with all of
        // them.
        if (!editingId.isEmpty() && idOf(p) == editingId)
            continue;
        if (readMonth(p.value(QLatin1String("month"))) == month && text(p.value(QLatin1String("teacherId"))) == teacherId)
            return duplicateMessage(month);
    }
    return std::nullopt;
}

// Pairs each active teacher account with the owner's schools it belongs to, and looks for an
// existing record for each pair, first by account and then by name. It only plans: nothing is read
// or written here, and the order of the result follows the users and their school lists.
QList<TeacherSalaryLedger::SyncWrite> TeacherSalaryLedger::planSync(const QStringList &schoolIds, const QList<QJsonObject> &users,
                                                                    const QList<QJsonObject> &records)
{
    QList<SyncWrite> out;
    QSet<QString> schools;
    for (const QString &id : schoolIds)
        if (!id.trimmed().isEmpty())
            schools.insert(id.trimmed());
    if (schools.isEmpty())
        return out;

    // Both lead to a record id, with the school as part of the key so that a match never crosses
    // schools: account "u1" at school "s1" is "u1|s1". When two records share a key, the later one
    // replaces the earlier.
    QHash<QString, QString> byAccount, byName;
    for (const QJsonObject &r : records) {
        const QString school = trimmedText(r, "schoolId");
        if (school.isEmpty())
            continue;
        // Presence decides, not content: a teacherUid that is there but empty does not fall back
        // to userUid.
        const QString uid = r.contains(QLatin1String("teacherUid")) ? trimmedText(r, "teacherUid") : trimmedText(r, "userUid");
        if (!uid.isEmpty())
            byAccount.insert(keyFor(uid, school), idOf(r));
        const QString name = trimmedText(r, "name");
        if (!name.isEmpty())
            byName.insert(keyFor(legacyNameKey(name), school), idOf(r));
    }

    QSet<QString> handled;
    for (const QJsonObject &u : users) {
        if (trimmedText(u, "role") != QLatin1String("teacher"))
            continue;
        // Just the explicit values exclude an account; one without an isActive field counts as
        // active.
        if (u.value(QLatin1String("_deleted")) == QJsonValue(true) || u.value(QLatin1String("isActive")) == QJsonValue(false))
            continue;
        // Accounts without a uid field are known by their document id.
        const QString uid = u.contains(QLatin1String("uid")) ? trimmedText(u, "uid") : idOf(u).trimmed();
        if (uid.isEmpty())
            continue;
        QString name = trimmedText(u, "fullName");
        if (name.isEmpty())
            name = trimmedText(u, "name");
        if (name.isEmpty())
            name = QStringLiteral("مدرس بدون اسم");
        const QStringList archived = readStringList(u.value(QLatin1String("archivedSchoolIds")));
        for (const QString &school : readStringList(u.value(QLatin1String("schoolIds")))) {
            // The account's list may name schools outside this synchronisation, and may still hold
            // a school that its own archive list rules out.
            if (!schools.contains(school) || archived.contains(school))
                continue;
            const QString key = keyFor(uid, school);
            // A school listed twice, or two user documents with the same uid, still gives one
            // write per account and school.
            if (handled.contains(key))
                continue;
            handled.insert(key);
            QString found = byAccount.value(key);
            // Reaches records not linked to an account yet. Account "u1" named "د. علي" at "s1"
            // has no entry "u1|s1", but the name key "علي|s1" finds the record stored as "علي",
            // and the write carries that record's id. If this fails too, recordId stays empty and
            // the write stands for a new record.
            if (found.isEmpty())
                found = byName.value(keyFor(legacyNameKey(name), school));
            out << SyncWrite{found, uid, school, name};
            if (!found.isEmpty())
                byAccount.insert(key, found);
        }
    }
    return out;
}

// The arguments are taken by value because a coroutine may resume after the caller's own variables
// are gone; a reference could dangle across a co_await.
QCoro::Task<> TeacherSalaryLedger::syncTeachers(QString investorKey, QStringList schoolIds)
{
    const QList<QJsonObject> users = co_await SeftaDocumentStore::all(kUsers);
    bool any = false;
    for (const QString &id : std::as_const(schoolIds))
        any = any || !id.trimmed().isEmpty();
    if (!any)
        co_return;
    const QJsonObject equals{{QStringLiteral("investorKey"), investorKey}};
    const QList<QJsonObject> stored = co_await SeftaDocumentStore::where(teachersCollection, equals);
    // Checks the owner key again on the rows received, so planSync() matches against this owner's
    // records alone.
    const QList<QJsonObject> records = owned(stored, investorKey);
    const QList<SyncWrite> writes = planSync(schoolIds, users, records);
    // Each call is awaited before the next starts. An exception from one ends the loop: the
    // remaining writes are not sent, and those already made are not undone here.
    for (const SyncWrite &w : writes) {
        QJsonObject params = ownerParams(investorKey);
        // Goes out empty when no record matched. The planned name is not sent along; the procedure
        // gets ids only.
        params.insert(QStringLiteral("p_record_id"), w.recordId);
        params.insert(QStringLiteral("p_teacher_uid"), w.uid);
        params.insert(QStringLiteral("p_school_id"), w.schoolId);
        const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_salary_teacher_sync_v1"), params);
        Q_UNUSED(answer)
    }
}

// Names match when equal after norm(), or when one contains the other and the contained one has at
// least 6 characters. "احمد علي" (8 characters) matches "احمد علي حسن", while "علي" (3) does not.
// The result is the same whichever name comes first.
bool TeacherSalaryLedger::sameTeacherName(const QString &a, const QString &b)
{
    const QString x = norm(a), y = norm(b);
    // Two empty names would otherwise count as equal, so records without a name would match
    // accounts without one.
    if (x.isEmpty() || y.isEmpty())
        return false;
    if (x == y)
        return true;
    if (x.size() >= 6 && y.contains(x))
        return true;
    return y.size() >= 6 && x.contains(y);
}

bool TeacherSalaryLedger::userBelongsToSchool(const QJsonObject &user, const QString &schoolId)
{
    // Without a school there is nothing to narrow by, so each account passes and matchByName()
    // then needs a single match overall.
    if (schoolId.isEmpty())
        return true;
    if (text(user.value(QLatin1String("schoolId"))) == schoolId)
        return true;
    // Membership may be stored in a single field, in a list of ids or in assignment objects; one
    // hit in any of them is enough.
    const QJsonValue ids = user.value(QLatin1String("schoolIds"));
    if (ids.isArray())
        for (const QJsonValue &v : ids.toArray())
            if (text(v) == schoolId)
                return true;
    const QJsonValue assignments = user.value(QLatin1String("assignments"));
    if (assignments.isArray())
        for (const QJsonValue &v : assignments.toArray())
            if (v.isObject() && text(v.toObject().value(QLatin1String("schoolId"))) == schoolId)
                return true;
    return false;
}

QString TeacherSalaryLedger::userName(const QJsonObject &user)
{
    for (const char *key : {"fullName", "name", "displayName", "username"}) {
        const QJsonValue v = user.value(QLatin1String(key));
        // An empty text counts as present and ends the search, so later keys are not tried.
        if (!v.isUndefined() && !v.isNull())
            return text(v);
    }
    return {};
}

std::optional<QString> TeacherSalaryLedger::matchByName(const QString &name, const QString &schoolId, const QList<QJsonObject> &teachers)
{
    QStringList atSchool, anywhere;
    for (const QJsonObject &u : teachers) {
        if (!sameTeacherName(userName(u), name))
            continue;
        // Gathers all matches rather than stopping at the first, since the decision below depends
        // on how many there are.
        anywhere << idOf(u);
        if (userBelongsToSchool(u, schoolId))
            atSchool << idOf(u);
    }
    if (atSchool.size() == 1)
        return atSchool.first();
    // Looks beyond the school just when nobody there matched. Two namesakes at the school give no
    // result, because picking one could notify the wrong person.
    if (atSchool.isEmpty() && anywhere.size() == 1)
        return anywhere.first();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> TeacherSalaryLedger::findTeacherAccount(QJsonObject record)
{
    QJsonValue nameValue = record.value(QLatin1String("name"));
    const QString name = nameValue.isUndefined() || nameValue.isNull() ? QStringLiteral("المدرس") : text(nameValue).trimmed();
    const QString schoolId = trimmedText(record, "schoolId");
    for (const char *key : {"teacherUid", "userUid", "uid", "authUid"}) {
        const QString candidate = trimmedText(record, key);
        if (candidate.isEmpty())
            continue;
        try {
            const std::optional<QJsonObject> user = co_await SeftaDocumentStore::get(kUsers, candidate);
            // A linked id is accepted only if its account exists and has the teacher role;
            // otherwise the next link field is tried.
            if (user && user->value(QLatin1String("role")).toString() == QLatin1String("teacher"))
                co_return idOf(*user);
        } catch (...) {
            // A failed read moves on to the next candidate.
        }
    }
    const QJsonObject equals{{QStringLiteral("role"), QStringLiteral("teacher")}};
    // Reached when no link field led to a teacher account. This read stands outside the try block,
    // so its failure goes to the caller instead of looking like "no account found".
    const QList<QJsonObject> teachers = co_await SeftaDocumentStore::where(kUsers, equals);
    co_return matchByName(name, schoolId, teachers);
}

QCoro::Task<> TeacherSalaryLedger::notifyPickup(QString investorKey, QString recordId, QString userId)
{
    QJsonObject params = ownerParams(investorKey);
    params.insert(QStringLiteral("p_record_id"), recordId);
    params.insert(QStringLiteral("p_user_id"), userId);
    // Comes before the push: if this call throws, no push goes out, and the push takes its title,
    // message, event id and recipient from the answer rather than from the arguments.
    const QJsonValue answerValue = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_salary_pickup_notice_v1"), params);
    const QJsonObject answer = answerValue.toObject();
    const QString message = answer.value(QLatin1String("message")).toString();
    const QJsonObject data{{QStringLiteral("type"), QStringLiteral("salaryPickupNotice")},
                           {QStringLiteral("eventId"), answer.value(QLatin1String("eventId")).toString()},
                           {QStringLiteral("message"), message}};
    const QStringList recipients{answer.value(QLatin1String("userUid")).toString()};
    const QString title = answer.value(QLatin1String("title")).toString();
    // The result is dropped on purpose: the notice is already written by now, so a push reported
    // as not sent does not turn the whole operation into a failure.
    const bool pushed = co_await SeftaPushSender::send(recipients, title, message, data, pushErrorPrefix);
    Q_UNUSED(pushed)
}

QCoro::Task<QString> TeacherSalaryLedger::saveTeacher(QString investorKey, QString recordId, QString name, QString schoolId)
{
    QJsonObject params = ownerParams(investorKey);
    params.insert(QStringLiteral("p_record_id"), recordId);
    params.insert(QStringLiteral("p_name"), name);
    params.insert(QStringLiteral("p_school_id"), schoolId);
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_salary_teacher_save_v1"), params);
    // toString() gives an empty text when the answer is not a JSON string, so the caller may
    // receive "".
    co_return answer.toString();
}

// The answer is dropped, so a caller learns of a failure only through an exception from the
// awaited call.
QCoro::Task<> TeacherSalaryLedger::deleteTeacher(QString investorKey, QString recordId)
{
    QJsonObject params = ownerParams(investorKey);
    params.insert(QStringLiteral("p_record_id"), recordId);
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_salary_teacher_delete_v1"), params);
    Q_UNUSED(answer)
}

// Sends month and amount as given. Neither duplicateRefusal() nor parseTypedAmount() runs here, so
// an editor that wants to show their refusals has to call them beforehand.
QCoro::Task<QString> TeacherSalaryLedger::savePayment(QString investorKey, QString paymentId, QString teacherId, int month, double amount)
{
    QJsonObject params = ownerParams(investorKey);
    params.insert(QStringLiteral("p_payment_id"), paymentId);
    params.insert(QStringLiteral("p_teacher_id"), teacherId);
    params.insert(QStringLiteral("p_month"), month);
    params.insert(QStringLiteral("p_amount"), amount);
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_salary_payment_save_v1"), params);
    co_return answer.toString();
}

// Names the payment by its id beside the owner key; as in deleteTeacher(), the answer is dropped
// and a failure shows only as an exception.
QCoro::Task<> TeacherSalaryLedger::deletePayment(QString investorKey, QString paymentId)
{
    QJsonObject params = ownerParams(investorKey);
    params.insert(QStringLiteral("p_payment_id"), paymentId);
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_salary_payment_delete_v1"), params);
    Q_UNUSED(answer)
}
