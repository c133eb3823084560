#include "services/transport/transport_services.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/school_time.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace {

QCoro::Task<QJsonValue> call(const QString &name, QJsonObject params, std::optional<int> timeoutMs = std::nullopt)
{
    std::optional<std::chrono::milliseconds> limit;
    if (timeoutMs)
        limit = std::chrono::milliseconds(*timeoutMs);
    co_return co_await SeftaBackend::client().rpc(name, std::move(params), limit);
}

QJsonValue nullable(const QString &text)
{
    return text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

// --- shaping ---

TransportRows TransportResults::list(const QJsonValue &result)
{
    return SeftaBackendClient::asObjectList(result);
}

TransportRows TransportResults::strictList(const QJsonValue &result)
{
    if (!result.isArray())
        throw SeftaError::format(QStringLiteral("صيغة بيانات المتابعة غير صالحة"));
    TransportRows rows;
    for (const QJsonValue &v : result.toArray()) {
        if (!v.isObject())
            throw SeftaError::format(QStringLiteral("صيغة بيانات المتابعة غير صالحة"));
        rows.append(v.toObject());
    }
    return rows;
}

QJsonObject TransportResults::map(const QJsonValue &result)
{
    return SeftaBackendClient::asObject(result);
}

int TransportResults::wholeNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return int(value.toDouble());
    bool ok = false;
    const int n = json::text(value).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// --- TransportService ---

QCoro::Task<TransportRows> TransportService::contractorSchools(QString contractorId)
{
    const QJsonObject params1{{"p_contractor_id", contractorId}};
    co_return TransportResults::list(co_await call(QStringLiteral("sefta_contractor_schools_v1"), params1));
}

QCoro::Task<TransportRows> TransportService::contractorDrivers(QString contractorId, QString schoolId)
{
    const QJsonObject params2{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}};
    co_return TransportResults::list(co_await call(QStringLiteral("sefta_contractor_drivers_v1"),
                                                   params2));
}

QCoro::Task<TransportRows> TransportService::contractorSchoolStudents(QString contractorId, QString schoolId)
{
    const QJsonObject params3{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}};
    co_return TransportResults::list(co_await call(QStringLiteral("sefta_transport_school_students"),
                                                   params3));
}

QCoro::Task<TransportRows> TransportService::contractorDriverStudents(QString contractorId, QString driverId, QString schoolId)
{
    const QJsonObject params4{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}, {"p_driver_id", driverId}};
    co_return TransportResults::list(co_await call(QStringLiteral("sefta_transport_contractor_driver_students"),
                                                   params4));
}

QCoro::Task<> TransportService::assignStudent(QString contractorId, QString driverId, QString schoolId, QString studentId)
{
    const QJsonObject params5{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}, {"p_student_id", studentId}, {"p_driver_id", driverId}};
    co_await call(QStringLiteral("sefta_contractor_assign_student_v1"),
                  params5);
}

QCoro::Task<> TransportService::removeStudentForContractor(QString contractorId, QString schoolId, QString studentId)
{
    const QJsonObject params6{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}, {"p_student_id", studentId}};
    co_await call(QStringLiteral("sefta_transport_remove_student"),
                  params6);
}

QCoro::Task<TransportRows> TransportService::driverAllStudents(QString driverId)
{
    const QJsonObject params7{{"p_driver_id", driverId}};
    co_return TransportResults::list(co_await call(QStringLiteral("sefta_driver_roster_v1"), params7));
}

QCoro::Task<TransportRows> TransportService::contractorDriverRoster(QString contractorId, QString driverId)
{
    const QJsonObject params8{{"p_contractor_id", contractorId}, {"p_driver_id", driverId}};
    const QJsonValue result = co_await call(QStringLiteral("sefta_contractor_driver_roster_v1"),
                                            params8);
    if (!result.isArray())
        throw SeftaError::format(QStringLiteral("صيغة قائمة طلاب السائق غير صالحة"));
    co_return TransportResults::list(result);
}

QCoro::Task<> TransportService::unassignStudent(QString contractorId, QString schoolId, QString studentId, QString expectedDriverId)
{
    const QJsonObject params9{{"p_contractor_id", contractorId}, {"p_school_id", schoolId}, {"p_student_id", studentId},
                   {"p_expected_driver_id", expectedDriverId}};
    co_await call(QStringLiteral("sefta_contractor_unassign_student_v1"),
                  params9);
}

QString TransportService::createdDriverId(const QJsonObject &result)
{
    QString id = json::text(result.value(QStringLiteral("driverId")));
    if (id.isEmpty())
        id = json::text(result.value(QStringLiteral("driver_id")));
    return id;
}

QCoro::Task<QJsonObject> TransportService::createDriver(QString contractorId, QString fullName, QString phone, QString schoolId,
                                                        QString vehicleNumber, QString vehicleType)
{
    const QString password = digits();
    for (int attempt = 0;; ++attempt) {
        const QString username = co_await uniqueUsername(QStringLiteral("dr"));
        QJsonObject result;
        try {
            const QJsonObject params10{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}, {"p_full_name", fullName.trimmed()},
                 {"p_phone", phone.trimmed()}, {"p_vehicle_number", vehicleNumber.trimmed()}, {"p_vehicle_type", vehicleType.trimmed()},
                 {"p_photo_url", QString()}, {"p_uid", QString()}, {"p_username", username}, {"p_password", password}};
            result = TransportResults::map(co_await call(
                QStringLiteral("sefta_transport_create_driver"),
                params10));
        } catch (const BackendError &e) {
            // A username another account took meanwhile (the caller cannot see every account): draw another.
            if (e.code() == QLatin1String("23505") && attempt < 4)
                continue;
            throw;
        }
        const QString driverId = createdDriverId(result);
        if (driverId.isEmpty())
            throw SeftaError::state(driverIdMissing);
        co_return QJsonObject{{"username", username},
                              {"password", password},
                              {"uid", json::text(result.value(QStringLiteral("uid")))},
                              {"driverId", driverId}};
    }
}

QCoro::Task<QJsonObject> TransportService::createContractor(QString fullName, QString schoolId)
{
    const QString password = digits();
    for (int attempt = 0;; ++attempt) {
        const QString username = co_await uniqueUsername(QStringLiteral("tr"));
        const QJsonObject params{{"p_school_id", schoolId}, {"p_full_name", fullName.trimmed()}, {"p_username", username},
                                 {"p_password", password}};
        QJsonObject result;
        try {
            result = TransportResults::map(co_await call(QStringLiteral("sefta_transport_create_contractor_v1"), params));
        } catch (const BackendError &e) {
            if (e.code() == QLatin1String("23505") && attempt < 4)
                continue;
            throw;
        }
        co_return QJsonObject{{"username", username},
                              {"password", password},
                              {"uid", json::text(result.value(QStringLiteral("uid")))},
                              {"contractorId", json::text(result.value(QStringLiteral("contractorId")))}};
    }
}

QCoro::Task<> TransportService::renameContractor(QString contractorId, QString newName, QString schoolId)
{
    const QJsonObject params{{"p_action", "rename"}, {"p_school_id", schoolId}, {"p_contractor_id", contractorId},
                             {"p_target_contractor_id", QJsonValue::Null}, {"p_new_name", newName.trimmed()}};
    co_await call(QStringLiteral("sefta_manage_transport_contractor"), params);
}

QCoro::Task<> TransportService::setTransportEnabled(QString schoolId, bool enabled)
{
    const QJsonObject params11{{"p_school_id", schoolId}, {"p_enabled", enabled}};
    co_await call(QStringLiteral("sefta_set_transport_enabled"), params11);
}

QString TransportService::digits()
{
    QString out;
    for (int i = 0; i < 6; ++i)
        out.append(QChar(u'0' + QRandomGenerator::system()->bounded(10)));
    return out;
}

QString TransportService::letters(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out.append(QChar(u'a' + QRandomGenerator::system()->bounded(26)));
    return out;
}

QCoro::Task<QString> TransportService::uniqueUsername(QString prefix)
{
    for (int i = 0; i < 30; ++i) {
        const QString candidate = prefix + letters(6);
        SeftaDocumentQuery q;
        q.equals = QJsonObject{{"username", candidate}};
        q.limit = 1;
        const QList<QJsonObject> found = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("users"), q);
        if (found.isEmpty())
            co_return candidate;
    }
    co_return prefix + letters(10);
}

// --- TransportTrackingService ---

QCoro::Task<TransportRows> TransportTrackingService::contractorDriverLocations(QString contractorId, QString schoolId)
{
    const QJsonObject params12{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}};
    co_return TransportResults::list(co_await call(QStringLiteral("sefta_transport_contractor_driver_locations"),
                                                   params12));
}

QCoro::Task<> TransportTrackingService::updateDriverLocation(QString contractorId, QString driverId, QString schoolId,
                                                             QString tripType, double latitude, double longitude,
                                                             double accuracy, double speed, double heading)
{
    const QJsonObject params13{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}, {"p_driver_id", driverId},
                   {"p_latitude", latitude}, {"p_longitude", longitude}, {"p_accuracy", json::number(accuracy)},
                   {"p_speed", json::number(speed)}, {"p_heading", json::number(heading)}, {"p_trip_type", tripType}};
    co_await call(QStringLiteral("sefta_transport_driver_location_update"),
                  params13);
}

QCoro::Task<> TransportTrackingService::stopDriverLocation(QString contractorId, QString driverId, QString schoolId)
{
    const QJsonObject params14{{"p_school_id", schoolId}, {"p_contractor_id", contractorId}, {"p_driver_id", driverId}};
    co_await call(QStringLiteral("sefta_transport_driver_location_stop"),
                  params14);
}

bool TransportTrackingService::isFreshLocation(const QJsonObject &row, std::optional<qint64> nowMicros)
{
    if (row.value(QStringLiteral("isActive")) != QJsonValue(true))
        return false;
    const QJsonValue updated = row.value(QStringLiteral("updatedAt"));
    const std::optional<qint64> at = iso::parseMicros(updated.isString() ? updated.toString().trimmed() : QString());
    if (!at)
        return false;
    const qint64 age = (nowMicros ? *nowMicros : Clock::currentMicros()) - *at;
    return age >= 0 && age <= freshMicros;
}

// --- TransportStudentService ---

QCoro::Task<TransportRows> TransportStudentService::tripHistory(QString schoolId, QString studentId, std::optional<int> timeoutMs)
{
    const QJsonObject params15{{"p_school_id", schoolId}, {"p_student_id", studentId}, {"p_limit", historyLimit}};
    co_return TransportResults::list(co_await call(QStringLiteral("sefta_transport_student_trip_history"),
                                                   params15,
                                                   timeoutMs));
}

QCoro::Task<QJsonObject> TransportStudentService::tripStatus(QString schoolId, QString studentId, std::optional<int> timeoutMs)
{
    const QJsonObject params16{{"p_school_id", schoolId}, {"p_student_id", studentId}};
    co_return TransportResults::map(co_await call(QStringLiteral("sefta_transport_student_trip_status"),
                                                  params16, timeoutMs));
}

QCoro::Task<QJsonObject> TransportStudentService::transportInfo(QString schoolId, QString studentId, std::optional<int> timeoutMs)
{
    const QJsonObject params17{{"p_school_id", schoolId}, {"p_student_id", studentId}};
    co_return TransportResults::map(co_await call(QStringLiteral("sefta_transport_student_info"),
                                                  params17, timeoutMs));
}

QCoro::Task<> TransportStudentService::setHomeLocation(QString schoolId, QString studentId, double latitude, double longitude)
{
    const QJsonObject params18{{"p_school_id", schoolId}, {"p_student_id", studentId}, {"p_latitude", latitude}, {"p_longitude", longitude}};
    co_await call(QStringLiteral("sefta_transport_set_student_home"),
                  params18);
}

// --- TransportTripService ---

QCoro::Task<QJsonObject> TransportTripService::action(QString driverId, QString action, QJsonObject payload)
{
    const QJsonObject params19{{"p_driver_id", driverId}, {"p_action", action}, {"p_payload", payload}};
    co_return TransportResults::map(co_await call(QStringLiteral("sefta_driver_trip_action_v1"),
                                                  params19));
}

QCoro::Task<QJsonObject> TransportTripService::today(QString driverId)
{
    co_return co_await action(driverId, QStringLiteral("today"));
}

QCoro::Task<> TransportTripService::startOutbound(QString driverId)
{
    co_await action(driverId, QStringLiteral("start_outbound"));
}

QCoro::Task<> TransportTripService::outboundStudentEvent(QString driverId, QString studentId, QString event)
{
    const QJsonObject params20{{"studentId", studentId}, {"event", event}};
    co_await action(driverId, QStringLiteral("outbound_event"), params20);
}

QCoro::Task<> TransportTripService::arriveSchool(QString driverId)
{
    co_await action(driverId, QStringLiteral("arrive_school"));
}

QCoro::Task<> TransportTripService::startReturn(QString driverId, QStringList notBoardedIds)
{
    const QJsonObject params21{{"notBoardedIds", QJsonArray::fromStringList(notBoardedIds)}};
    co_await action(driverId, QStringLiteral("start_return"), params21);
}

QCoro::Task<> TransportTripService::deliveredHome(QString driverId, QString studentId)
{
    const QJsonObject params22{{"studentId", studentId}};
    co_await action(driverId, QStringLiteral("delivered_home"), params22);
}

QCoro::Task<> TransportTripService::endReturn(QString driverId)
{
    co_await action(driverId, QStringLiteral("end_return"));
}

QCoro::Task<> TransportTripService::cancelTrip(QString driverId)
{
    co_await action(driverId, QStringLiteral("cancel"));
}

// --- ContractorFollowupService ---

QCoro::Task<TransportRows> ContractorFollowupService::students(QString contractorId, QDate date)
{
    const QJsonObject params23{{"p_contractor_id", contractorId}, {"p_date", day(date)}};
    co_return TransportResults::strictList(co_await call(QStringLiteral("sefta_contractor_followup_v1"),
                                                         params23));
}

QCoro::Task<> ContractorFollowupService::linkSchools(QString contractorId, QStringList schoolIds)
{
    const QJsonObject params24{{"p_contractor_id", contractorId}, {"p_school_ids", QJsonArray::fromStringList(schoolIds)}};
    co_await call(QStringLiteral("sefta_contractor_link_schools_v1"),
                  params24);
}

QDate ContractorFollowupService::tripToday()
{
    return SchoolTime::today();
}

QString ContractorFollowupService::day(const QDate &date)
{
    return QString::number(date.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) +
           QLatin1Char('-') + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString ContractorFollowupService::rideLabel(const QString &status)
{
    if (status == QLatin1String("boarded"))
        return QStringLiteral("ركب");
    if (status == QLatin1String("arrived"))
        return QStringLiteral("وصل السائق إلى المنزل");
    if (status == QLatin1String("absent"))
        return QStringLiteral("لم يركب — غياب النقل");
    if (status == QLatin1String("delivered"))
        return QStringLiteral("وصل للبيت");
    if (status == QLatin1String("not_boarded"))
        return QStringLiteral("لم يركب العودة");
    return QStringLiteral("لم يسجل السائق الحالة");
}

// --- driver removal ---

QCoro::Task<QJsonObject> TransportDriverManagementService::deleteDriver(QString contractorId, QString driverId, QString schoolId)
{
    const QJsonObject params25{{"p_action", "delete"}, {"p_school_id", schoolId}, {"p_contractor_id", contractorId},
                                                   {"p_driver_id", driverId}, {"p_target_driver_id", QJsonValue::Null}};
    co_return TransportResults::map(co_await call(QStringLiteral("sefta_transport_manage_driver"),
                                                  params25));
}

QCoro::Task<QJsonObject> TransportDriverManagementService::transferStudentsAndDeleteDriver(QString contractorId, QString driverId,
                                                                                           QString schoolId, QString targetDriverId)
{
    const QJsonObject params26{{"p_action", "transfer_delete"}, {"p_school_id", schoolId},
                                                   {"p_contractor_id", contractorId}, {"p_driver_id", driverId},
                                                   {"p_target_driver_id", nullable(targetDriverId)}};
    co_return TransportResults::map(co_await call(QStringLiteral("sefta_transport_manage_driver"),
                                                  params26));
}

int TransportDriverTransferService::movedStudents(const QJsonValue &result)
{
    if (!result.isObject())
        return 0;
    const QJsonValue moved = result.toObject().value(QStringLiteral("movedStudents"));
    const QString text = moved.isUndefined() || moved.isNull() ? QStringLiteral("0") : json::text(moved);
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QCoro::Task<int> TransportDriverTransferService::transferStudentsThenDeleteDriver(QString contractorId, QString schoolId,
                                                                                 QString sourceDriverId, QString targetDriverId)
{
    const QJsonObject params27{{"p_school_id", schoolId}, {"p_contractor_id", contractorId},
                                           {"p_source_driver_id", sourceDriverId}, {"p_target_driver_id", targetDriverId}};
    co_return movedStudents(co_await call(QStringLiteral("sefta_transport_transfer_students_delete_driver"),
                                          params27));
}
