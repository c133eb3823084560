#include "services/tuition/tuition_account_service.h"

#include "core/iso_time.h"
#include "services/auth/auth_service.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/grade_data_service.h"
#include "services/students/academic_grade_order.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kSchedules = QStringLiteral("ostrel_payment_schedules");
const QString kPreferences = QStringLiteral("sefta_account_payment_preferences");

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

TuitionAccountService::Figures figuresOf(const QJsonValue &answer)
{
    const QJsonObject o = answer.toObject();
    TuitionAccountService::Figures f;
    f.gross = o.value(QLatin1String("gross")).toDouble();
    f.discount = o.value(QLatin1String("discount")).toDouble();
    f.net = o.value(QLatin1String("net")).toDouble();
    f.paid = o.value(QLatin1String("paid")).toDouble();
    f.remaining = o.value(QLatin1String("remaining")).toDouble();
    f.source = o.value(QLatin1String("source")).toString();
    return f;
}

} // namespace

bool TuitionAccountService::isFounder(const QJsonObject &profile)
{
    if (profile.value(QLatin1String("isFounder")) == QJsonValue(true) || textOf(profile.value(QLatin1String("role"))).trimmed() == QLatin1String("founder"))
        return true;
    const QJsonValue refined = profile.contains(QLatin1String("appRole")) && !profile.value(QLatin1String("appRole")).isNull()
                                   ? profile.value(QLatin1String("appRole"))
                                   : profile.value(QLatin1String("accountType"));
    return textOf(refined).trimmed() == QLatin1String("founder");
}

bool TuitionAccountService::canManageAccounts(const std::optional<QJsonObject> &profile)
{
    if (!profile)
        return false;
    const QString role = textOf(profile->value(QLatin1String("role")));
    if (role == QLatin1String("superAdmin"))
        return true;
    return role == QLatin1String("investor") && !isFounder(*profile);
}

QCoro::Task<TuitionAccountService::Figures> TuitionAccountService::setFee(QString studentId, bool useGradeFee, double fee)
{
    const QJsonObject params{{QStringLiteral("p_student_id"), studentId}, {QStringLiteral("p_use_grade_fee"), useGradeFee}, {QStringLiteral("p_fee"), fee}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_tuition_set_fee_v1"), params);
    co_return figuresOf(answer);
}

QCoro::Task<TuitionAccountService::Figures> TuitionAccountService::setDiscount(QString studentId, bool enabled, QString type,
                                                                               double value, QString note)
{
    const QJsonObject params{{QStringLiteral("p_student_id"), studentId}, {QStringLiteral("p_enabled"), enabled}, {QStringLiteral("p_type"), type},
         {QStringLiteral("p_value"), value}, {QStringLiteral("p_note"), note}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_tuition_set_discount_v1"), params);
    co_return figuresOf(answer);
}

QCoro::Task<TuitionAccountService::Intake> TuitionAccountService::addPendingStudent(QString schoolId, QString gradeName, QString fullName,
                                                                                    QString guardianPhone, QString address)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId.trimmed()}, {QStringLiteral("p_grade_name"), gradeName},
         {QStringLiteral("p_full_name"), fullName}, {QStringLiteral("p_guardian_phone"), guardianPhone},
         {QStringLiteral("p_address"), address}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_tuition_intake_student_v1"), params);
    const QJsonObject o = answer.toObject();
    co_return Intake{o.value(QLatin1String("studentId")).toString(), o.value(QLatin1String("tuitionFee")).toDouble()};
}

QCoro::Task<bool> TuitionAccountService::editPendingStudent(QString studentId, QString fullName, QString gradeName,
                                                            QString guardianPhone, QString address)
{
    const QJsonObject params{{QStringLiteral("p_student_id"), studentId}, {QStringLiteral("p_full_name"), fullName},
         {QStringLiteral("p_grade_name"), gradeName}, {QStringLiteral("p_guardian_phone"), guardianPhone},
         {QStringLiteral("p_address"), address}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_tuition_edit_pending_v1"), params);
    co_return answer.toObject().value(QLatin1String("resent")).toBool();
}

TuitionAccountService::Schedule TuitionAccountService::readSchedule(const QJsonObject &record, const QStringList &feeOrder)
{
    Schedule s;
    s.raw = record;
    const QJsonValue dates = record.value(QLatin1String("dates"));
    if (dates.isArray()) {
        for (const QJsonValue &d : dates.toArray()) {
            QDateTime at = QDateTime::fromString(textOf(d).trimmed(), Qt::ISODateWithMs);
            if (!at.isValid())
                at = QDateTime::fromString(textOf(d).trimmed(), Qt::ISODate);
            if (at.isValid())
                s.dates << at;
        }
        std::sort(s.dates.begin(), s.dates.end());
    }
    const QJsonValue fees = record.value(QLatin1String("tuitionByGrade"));
    if (fees.isObject()) {
        const QJsonObject map = fees.toObject();
        const QStringList keys = feeOrder.isEmpty() ? map.keys() : feeOrder;
        for (const QString &key : keys) {
            if (!map.contains(key))
                continue;
            const QString name = key.trimmed();
            const double fee = SeftaTuitionUtils::storedNumber(map.value(key));
            if (name.isEmpty() || !(fee > 0))
                continue;
            if (!s.tuitionByGrade.contains(name))
                s.feeOrder << name;
            s.tuitionByGrade.insert(name, fee);
        }
    }
    s.accountantName = textOf(record.value(QLatin1String("accountantName"))).trimmed();
    s.receiptA4Orientation = record.value(QLatin1String("receiptA4Orientation")).toString() == QLatin1String("landscape")
                                 ? QStringLiteral("landscape") : QStringLiteral("portrait");
    s.receiptA5Orientation = record.value(QLatin1String("receiptA5Orientation")).toString() == QLatin1String("portrait")
                                 ? QStringLiteral("portrait") : QStringLiteral("landscape");
    return s;
}

QCoro::Task<TuitionAccountService::Schedule> TuitionAccountService::loadSchedule(QString schoolId)
{
    const std::optional<QJsonObject> record = co_await SeftaDocumentStore::get(kSchedules, schoolId.trimmed());
    co_return readSchedule(record.value_or(QJsonObject{}));
}

QCoro::Task<double> TuitionAccountService::approvedFeeForGrade(QString schoolId, QString gradeName)
{
    if (schoolId.trimmed().isEmpty() || gradeName.trimmed().isEmpty())
        co_return 0.0;
    try {
        const std::optional<QJsonObject> record = co_await SeftaDocumentStore::get(kSchedules, schoolId.trimmed());
        co_return record ? SeftaTuitionUtils::approvedFee(*record, gradeName) : 0.0;
    } catch (...) {
        // No readable settings: the grade counts as having no approved fee.
        co_return 0.0;
    }
}

QCoro::Task<int> TuitionAccountService::saveSchedule(QString schoolId, QList<QDateTime> dates, QList<QPair<QString, double>> fees,
                                                     QString accountantName, QString a4Orientation, QString a5Orientation)
{
    QJsonArray dateTexts;
    for (const QDateTime &d : dates)
        dateTexts.append(iso::fromDateTime(d));
    QJsonObject byGrade;
    for (const auto &[name, fee] : fees)
        byGrade.insert(name, fee);
    const QJsonObject settings{{QStringLiteral("dates"), dateTexts},
                               {QStringLiteral("tuitionByGrade"), byGrade},
                               {QStringLiteral("accountantName"), accountantName.trimmed()},
                               {QStringLiteral("receiptA4Orientation"), a4Orientation},
                               {QStringLiteral("receiptA5Orientation"), a5Orientation}};
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_settings"), settings}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_save_payment_schedule_v1"), params);
    co_return answer.toObject().value(QLatin1String("repriced")).toInt();
}

std::optional<double> TuitionAccountService::parsePlainAmount(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    cleaned = cleaned.trimmed();
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!decimal.match(cleaned).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = cleaned.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > double(SeftaPaymentPreferences::maxAmount))
        return std::nullopt;
    return v;
}

QList<QPair<QString, double>> TuitionAccountService::keptFees(const QList<QPair<QString, QString>> &typed)
{
    QList<QPair<QString, double>> out;
    for (const auto &[name, text] : typed) {
        const std::optional<double> fee = parsePlainAmount(text);
        if (fee && *fee > 0)
            out.append({name, *fee});
    }
    return out;
}

QStringList TuitionAccountService::definedGrades(const QList<QJsonObject> &gradeDocuments)
{
    QStringList names;
    QSet<QString> seen;
    for (const QJsonObject &g : gradeDocuments) {
        if (g.value(QLatin1String("isGradeHeader")) != QJsonValue(true) && !textOf(g.value(QLatin1String("subject"))).trimmed().isEmpty())
            continue;
        const QJsonValue nameValue = g.contains(QLatin1String("name")) && !g.value(QLatin1String("name")).isNull()
                                         ? g.value(QLatin1String("name")) : g.value(QLatin1String("gradeName"));
        const QString name = textOf(nameValue).trimmed();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names << name;
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return names;
}

// --- Preferences ---

std::optional<QString> SeftaFileFeeService::problemOf(const SeftaPaymentPreferences &preferences)
{
    if (!SeftaPaymentPreferences::parseAmount(QJsonValue(double(preferences.fileOpeningFee))))
        return invalidAmountsMessage;
    if (preferences.fixedPaymentAmounts.size() > SeftaPaymentPreferences::maxAmounts)
        return invalidAmountsMessage;
    QSet<qint64> seen;
    for (qint64 a : preferences.fixedPaymentAmounts) {
        if (!SeftaPaymentPreferences::parseAmount(QJsonValue(double(a))) || seen.contains(a))
            return invalidAmountsMessage;
        seen.insert(a);
    }
    return std::nullopt;
}

QCoro::Task<SeftaPaymentPreferences> SeftaFileFeeService::preferences(QString schoolId)
{
    if (schoolId.trimmed().isEmpty())
        throw SeftaError::state(chooseSchoolMessage);
    const std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(kPreferences, schoolId);
    co_return SeftaPaymentPreferences::fromMap(stored.value_or(QJsonObject{}));
}

QCoro::Task<SeftaFileFeeService::Read> SeftaFileFeeService::readPreferences(QString schoolId)
{
    if (schoolId.trimmed().isEmpty())
        throw SeftaError::state(chooseSchoolMessage);
    const std::optional<QJsonObject> row = co_await SeftaDocumentStore::get(kPreferences, schoolId);
    Read read;
    if (row)
        for (auto it = row->begin(); it != row->end(); ++it)
            if (!SeftaDocumentStore::metaKeys().contains(it.key()))
                read.stored.insert(it.key(), it.value());
    read.preferences = SeftaPaymentPreferences::fromMap(read.stored);
    co_return read;
}

SeftaReadCopyChanges SeftaFileFeeService::preferenceChanges(const QJsonObject &storedAsRead, const SeftaPaymentPreferences &edited)
{
    const QJsonObject shown = SeftaPaymentPreferences::fromMap(storedAsRead).toMap();
    const QJsonObject wanted = edited.toMap();
    SeftaReadCopyChanges out;
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        if (shown.value(it.key()) == it.value())
            continue;
        out.changes.insert(it.key(), it.value());
        out.read.insert(it.key(), storedAsRead.contains(it.key()) ? storedAsRead.value(it.key()) : QJsonValue());
    }
    return out;
}

QCoro::Task<bool> SeftaFileFeeService::savePreferences(QString schoolId, SeftaPaymentPreferences preferences,
                                                       QJsonObject storedAsRead)
{
    if (schoolId.trimmed().isEmpty())
        throw SeftaError::state(chooseSchoolMessage);
    if (const std::optional<QString> problem = problemOf(preferences))
        throw SeftaError::state(*problem);
    const SeftaReadCopyChanges changes = preferenceChanges(storedAsRead, preferences);
    if (changes.isEmpty())
        co_return false;
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_changes"), changes.changes},
                             {QStringLiteral("p_read"), changes.read}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_payment_preferences_save_v1"), params);
    co_return answer.toObject().value(QLatin1String("written")).toBool();
}

