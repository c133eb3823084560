#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

// Small JSON helpers shared by the services.
namespace json {

// Equality as PostgreSQL applies it to jsonb values: numbers by value (5 = 5.0), texts by code
// units, objects by their key sets and values, arrays element by element in order. A missing value
// (Undefined) equals nothing, not even another missing value.
bool equals(const QJsonValue &a, const QJsonValue &b);

// PostgreSQL jsonb containment (stored @> given) for values below the top level: scalars must be
// equal; an object contains another when every key of the given object is present with a contained
// value; an array contains another when every given element is contained in some stored element.
bool contains(const QJsonValue &stored, const QJsonValue &given);

// The text of a value, for the comparisons that work on texts: a text as it is, numbers without a
// fraction as whole numbers ("5"), other numbers in their shortest form, true/false, compact JSON
// for arrays and objects, and the empty text for null and missing values.
QString text(const QJsonValue &value);

// Whole compact JSON of a value (a text with its quotes).
QByteArray encode(const QJsonValue &value);

// Number of a value for coercions: numbers as they are, texts that parse as numbers, else 0.
double toNumber(const QJsonValue &value);

// A number as QJsonValue that keeps whole numbers whole in the JSON text.
QJsonValue number(double value);

// A JSON value of a QVariant as far as it is a plain JSON value (maps, lists, texts, numbers,
// booleans, null, QJson* values). Returns Undefined for anything else.
QJsonValue fromPlainVariant(const QVariant &value);

} // namespace json
