#include "services/student_app/school_contact.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QRegularExpression>

namespace SchoolContact {

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

bool present(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

} // namespace

QString cleanPhone(const QString &phone)
{
    static const QRegularExpression other(QStringLiteral("[^0-9+]"));
    return QString(phone).remove(other).trimmed();
}

bool validPhone(const QString &cleaned)
{
    if (cleaned.isEmpty())
        return true;
    int digits = 0;
    for (QChar c : cleaned)
        digits += (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ? 1 : 0;
    return digits >= 10;
}

QString internationalPhone(const QString &phone)
{
    const QString p = cleanPhone(phone);
    if (p.startsWith(QLatin1Char('+')))
        return p.mid(1);
    // "00" is the international prefix written out, like "+".
    if (p.startsWith(QLatin1String("00")))
        return p.mid(2);
    if (p.startsWith(QLatin1Char('0')))
        return QStringLiteral("964") + p.mid(1);
    return p;
}

Form formOf(const QJsonObject &school, const QString &passedName)
{
    Form f;
    f.schoolName = present(school, "name") ? text(school, "name") : passedName.trimmed();
    f.accountsPhone = present(school, "ostrelAccountsRegistrationPhone") ? text(school, "ostrelAccountsRegistrationPhone")
                                                                        : text(school, "accountsPhone");
    f.transportPhone = text(school, "ostrelTransportComplaintsPhone");
    f.inquiriesPhone = text(school, "ostrelInquiriesPhone");
    f.location = text(school, "location");
    return f;
}

Sources Sources::documents()
{
    Sources s;
    s.get = [](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
        co_return co_await SeftaDocumentStore::get(collection, id);
    };
    s.where = [](QString collection, QJsonObject equals) -> QCoro::Task<QList<QJsonObject>> {
        co_return co_await SeftaDocumentStore::where(collection, equals);
    };
    s.save = [](QString schoolId, Form f) -> QCoro::Task<> {
        QJsonObject params;
        params.insert(QStringLiteral("p_school_id"), schoolId);
        params.insert(QStringLiteral("p_accounts_registration_phone"), f.accountsPhone);
        params.insert(QStringLiteral("p_transport_complaints_phone"), f.transportPhone);
        params.insert(QStringLiteral("p_inquiries_phone"), f.inquiriesPhone);
        params.insert(QStringLiteral("p_location"), f.location);
        co_await SeftaBackend::client().rpc(updateProcedure, params);
    };
    return s;
}

QCoro::Task<QString> resolveSchoolId(Sources sources, QString schoolId, QString studentId)
{
    QString id = schoolId.trimmed();
    const QString student = studentId.trimmed();
    if (!id.isEmpty() || student.isEmpty())
        co_return id;
    const std::optional<QJsonObject> record = co_await sources.get(QStringLiteral("students"), student);
    if (record)
        co_return text(*record, "schoolId");
    QJsonObject equals;
    equals.insert(QStringLiteral("studentId"), student);
    const QList<QJsonObject> matches = co_await sources.where(QStringLiteral("students"), equals);
    co_return matches.size() == 1 ? text(matches.first(), "schoolId") : QString();
}

} // namespace SchoolContact
