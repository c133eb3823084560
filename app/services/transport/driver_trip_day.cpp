#include "services/transport/driver_trip_day.h"

#include "core/json_values.h"
#include "services/transport/transport_profile.h"

namespace {

QHash<QString, QString> statusMap(const QJsonValue &value)
{
    QHash<QString, QString> out;
    if (!value.isObject())
        return out;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), json::text(it.value()));
    return out;
}

QString idOf(const QJsonObject &row)
{
    return TransportProfile::text(row, QStringLiteral("studentId"));
}

} // namespace

DriverTripDay DriverTripDay::fromMap(const QJsonObject &map)
{
    DriverTripDay d;
    d.outboundStarted = map.value(QStringLiteral("outboundStarted")) == QJsonValue(true);
    d.outboundEnded = map.value(QStringLiteral("outboundEnded")) == QJsonValue(true);
    d.returnStarted = map.value(QStringLiteral("returnStarted")) == QJsonValue(true);
    d.returnEnded = map.value(QStringLiteral("returnEnded")) == QJsonValue(true);
    const QJsonValue session = map.value(QStringLiteral("sessionNo"));
    bool ok = false;
    const QString text = session.isUndefined() || session.isNull() ? QStringLiteral("0") : json::text(session);
    d.sessionNo = text.trimmed().toInt(&ok);
    if (!ok)
        d.sessionNo = 0;
    d.outbound = statusMap(map.value(QStringLiteral("outbound")));
    d.returns = statusMap(map.value(QStringLiteral("return")));
    return d;
}

DriverTripDay::Phase DriverTripDay::phase() const
{
    if (returnEnded)
        return Phase::Completed;
    if (returnStarted)
        return Phase::Return;
    if (outboundEnded)
        return Phase::AtSchool;
    if (outboundStarted)
        return Phase::Outbound;
    return Phase::Ready;
}

QString DriverTripDay::phaseLabel(Phase phase)
{
    switch (phase) {
    case Phase::Completed:
        return QStringLiteral("الرحلة مكتملة");
    case Phase::Return:
        return QStringLiteral("رحلة العودة");
    case Phase::AtSchool:
        return QStringLiteral("تم الوصول للمدرسة");
    case Phase::Outbound:
        return QStringLiteral("رحلة الذهاب");
    case Phase::Ready:
        break;
    }
    return QStringLiteral("جاهز لبدء الرحلة");
}

QString DriverTripDay::outboundOf(const QString &studentId) const
{
    return outbound.value(studentId, QStringLiteral("waiting"));
}

bool DriverTripDay::canArriveSchool(const TransportRows &rows) const
{
    if (!outboundRunning() || rows.isEmpty())
        return false;
    for (const QJsonObject &row : rows) {
        const QString s = outboundOf(idOf(row));
        if (s != QLatin1String("boarded") && s != QLatin1String("absent"))
            return false;
    }
    return true;
}

TransportRows DriverTripDay::returnEligible(const TransportRows &rows) const
{
    TransportRows out;
    for (const QJsonObject &row : rows) {
        if (outboundOf(idOf(row)) != QLatin1String("absent"))
            out << row;
    }
    return out;
}

bool DriverTripDay::returnCanEnd(const TransportRows &rows) const
{
    if (!returnRunning())
        return false;
    for (const QJsonObject &row : returnEligible(rows)) {
        const QString s = returnOf(idOf(row));
        if (s != QLatin1String("delivered") && s != QLatin1String("not_boarded"))
            return false;
    }
    return true;
}

QString DriverTripDay::pushKey(int sessionNo, const QString &schoolId, const QString &driverId, const QString &studentId,
                               const QString &event)
{
    return QString::number(sessionNo) + QLatin1Char('|') + schoolId + QLatin1Char('|') + driverId + QLatin1Char('|') + studentId +
           QLatin1Char('|') + event;
}

TransportRows DriverTripDay::shown(const TransportRows &rows, const QString &search, const QString &filter) const
{
    const QString needle = search.trimmed();
    TransportRows out;
    for (const QJsonObject &row : rows) {
        if (!TransportProfile::text(row, QStringLiteral("studentName")).contains(needle))
            continue;
        if (filter != QLatin1String("all") && outboundOf(idOf(row)) != filter)
            continue;
        out << row;
    }
    return out;
}
