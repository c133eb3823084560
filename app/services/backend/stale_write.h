#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>

#include <exception>

// True when a save was refused because the record changed, or went, since the writer read it: the server's
// procedures answer SQLSTATE 40001 with the Arabic text to show ("… منذ فتحه، أعد التحميل"). The page then says so
// and offers to read the record again; nothing was stored.
SEFTA_APP_EXPORT bool seftaStaleWrite(const std::exception_ptr &error);

// What a checked save sends: the keys whose new value differs from the value read, and the values read for them
// (a key the record did not hold: null). The server writes a key only when it still holds the value read.
struct SEFTA_APP_EXPORT SeftaChangedKeys
{
    QJsonObject changes;
    QJsonObject read;
    bool isEmpty() const { return changes.isEmpty(); }
};
SEFTA_APP_EXPORT SeftaChangedKeys seftaChangedKeys(const QJsonObject &read, const QJsonObject &values);
