/*
 * Registers, refunds and looks up the fee kept for a pair of school and student. Both writes first
 * await requireAccountWriter, then check their input, and only then call the server procedure.
 * Reads go to the document store: forStudent builds the record's key with recordId and fetches
 * that one document, while forSchool filters on the schoolId field. The remaining functions turn
 * stored amounts and error texts into what the screens show.
 */
#include "services/side_ledgers/sefta_file_fee_ledger.h"

#include "core/sefta_error.h"
#include "services/auth/auth_service.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/sefta_payment_preferences.h"

#include <QLocale>

namespace {

// A text as a JSON string, escaped as the server's JSON output escapes it (quote, backslash, the short escapes of
// the control characters, \u00xx in lower case for the others); every other character as itself.
QString jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Character 31 becomes a backslash, "u" and "001f". Padding and letter case matter,
            // because this text is encoded into the record id and any difference would give
            // another id.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // Seventeen significant digits are enough to tell any two doubles apart, and a whole number
    // such as 1024 still comes out as "1024", without a fraction.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, missing, array and object values end here as an empty text, which refund rejects.
    return {};
}

} // namespace

QString SeftaFileFeeLedger::recordId(const QString &schoolId, const QString &studentId)
{
    // The quotes keep the two ids apart even when one contains a comma: "a,b" with "c" differs
    // from "a" with "b,c". No blank may be added, since it would change the id. The ids "1" and
    // "2" give ["1","2"], encoded as WyIxIiwiMiJd.
    const QString array = QLatin1Char('[') + jsonString(schoolId) + QLatin1Char(',') + jsonString(studentId) + QLatin1Char(']');
    return QString::fromLatin1(array.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A refusal is thrown, not returned, so a writer has to await this before its server call for the
// refusal to stop the write.
QCoro::Task<> SeftaFileFeeLedger::requireAccountWriter()
{
    const std::optional<QJsonObject> profile = co_await AuthService::myProfile();
    if (!TuitionAccountService::canManageAccounts(profile))
        throw SeftaError::state(refusedMessage);
}

QCoro::Task<> SeftaFileFeeLedger::registerFee(qint64 amount, QString investorKey, QString schoolId, QString studentId)
{
    co_await requireAccountWriter();
    // Trimming serves only the blank test; the ids are sent as given, because recordId also
    // encodes them untrimmed. The upper limit keeps the amount within the whole numbers a double
    // holds exactly, which the cast below relies on.
    if (schoolId.trimmed().isEmpty() || studentId.trimmed().isEmpty() || amount < 1 || amount > SeftaPaymentPreferences::maxAmount)
        throw SeftaError::state(invalidDataMessage);
    // The server reads the student under a lock and refuses a missing, deleted or moved student, a second fee and a
    // caller of another school, each with its own message.
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_student_id"), studentId},
                             {QStringLiteral("p_amount"), static_cast<double>(amount)},
                             {QStringLiteral("p_investor_key"), investorKey}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_register_file_fee_v1"), params);
    Q_UNUSED(answer);
}

QCoro::Task<> SeftaFileFeeLedger::refund(QJsonObject record)
{
    co_await requireAccountWriter();
    const QString schoolId = textOf(record.value(QLatin1String("schoolId")));
    const QString studentId = textOf(record.value(QLatin1String("studentId")));
    const QString token = textOf(record.value(QLatin1String("recordToken")));
    if (schoolId.isEmpty() || studentId.isEmpty() || token.isEmpty())
        throw SeftaError::state(invalidRecordMessage);
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_student_id"), studentId},
                             {QStringLiteral("p_record_token"), token}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_refund_file_fee_v1"), params);
    // Only the boolean true counts as deleted; false, null or the text "true" raises the error.
    if (answer != QJsonValue(true))
        throw SeftaError::state(notDeletedMessage);
}

QCoro::Task<std::optional<QJsonObject>> SeftaFileFeeLedger::forStudent(QString schoolId, QString studentId)
{
    // The ids must be spelled exactly as at registration, since even a trailing blank leads to a
    // different key.
    const QString id = recordId(schoolId, studentId);
    std::optional<QJsonObject> fee = co_await SeftaDocumentStore::get(collection, id);
    co_return fee;
}

QCoro::Task<QList<QJsonObject>> SeftaFileFeeLedger::forSchool(QString schoolId)
{
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}};
    QList<QJsonObject> fees = co_await SeftaDocumentStore::where(collection, equals);
    co_return fees;
}

qint64 SeftaFileFeeLedger::amountOf(const QJsonObject &fee)
{
    // An unreadable amount and a stored 0 look the same to the caller; registerFee itself accepts
    // nothing below 1.
    return SeftaPaymentPreferences::parseAmount(fee.value(QLatin1String("amount"))).value_or(0);
}

QString SeftaFileFeeLedger::money(qint64 amount)
{
    // Naming the locale makes the result independent of the system's settings: 25000 is shown as
    // "25,000 د.ع" on each machine.
    QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(amount) + QStringLiteral(" د.ع");
}

QString SeftaFileFeeLedger::shownError(const QString &text)
{
    QString out = text;
    // The prefix is removed wherever it first occurs, not just at the start: "Error: Bad state: x"
    // becomes "Error: x". The 11 below is its length with the closing blank, so both must change
    // together.
    const qsizetype at = out.indexOf(QLatin1String("Bad state: "));
    if (at >= 0)
        out.remove(at, 11);
    return out;
}
