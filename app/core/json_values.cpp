#include "core/json_values.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace json {

namespace {

bool isWhole(double d)
{
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15;
}

} // namespace

bool equals(const QJsonValue &a, const QJsonValue &b)
{
    if (a.type() != b.type() || a.isUndefined())
        return false;
    switch (a.type()) {
    case QJsonValue::Null:
        return true;
    case QJsonValue::Bool:
        return a.toBool() == b.toBool();
    case QJsonValue::Double:
        return a.toDouble() == b.toDouble();
    case QJsonValue::String:
        return a.toString() == b.toString();
    case QJsonValue::Array: {
        const QJsonArray x = a.toArray(), y = b.toArray();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!equals(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject x = a.toObject(), y = b.toObject();
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            const auto other = y.constFind(it.key());
            if (other == y.constEnd() || !equals(it.value(), other.value()))
                return false;
        }
        return true;
    }
    case QJsonValue::Undefined:
        return false;
    }
    return false;
}

bool contains(const QJsonValue &stored, const QJsonValue &given)
{
    if (stored.isUndefined() || given.isUndefined())
        return false;
    if (given.isObject()) {
        if (!stored.isObject())
            return false;
        const QJsonObject s = stored.toObject(), g = given.toObject();
        for (auto it = g.begin(); it != g.end(); ++it) {
            const auto found = s.constFind(it.key());
            if (found == s.constEnd() || !contains(found.value(), it.value()))
                return false;
        }
        return true;
    }
    if (given.isArray()) {
        if (!stored.isArray())
            return false;
        const QJsonArray s = stored.toArray(), g = given.toArray();
        for (const QJsonValue &element : g) {
            bool found = false;
            for (const QJsonValue &candidate : s) {
                // Below the top level a scalar element matches only a scalar element.
                if (candidate.isArray() != element.isArray() || candidate.isObject() != element.isObject())
                    continue;
                if (contains(candidate, element)) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return false;
        }
        return true;
    }
    return equals(stored, given);
}

QString text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (isWhole(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(encode(value));
    }
    return {};
}

QByteArray encode(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: wrap in an array and strip the brackets, so texts get JSON escaping.
    QByteArray doc = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue(QJsonValue::Null) : value}).toJson(QJsonDocument::Compact);
    return doc.mid(1, doc.size() - 2);
}

double toNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0.0;
    }
    return 0.0;
}

QJsonValue number(double value)
{
    if (isWhole(value))
        return QJsonValue(qint64(value));
    return QJsonValue(value);
}

QJsonValue fromPlainVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonValue(value.toDouble());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return value.toJsonObject();
    case QMetaType::QJsonArray:
        return value.toJsonArray();
    default:
        break;
    }
    if (value.isNull() && !value.isValid())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue(QJsonValue::Undefined);
}

} // namespace json
