#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>

// One published release of the desktop program, as its release record carries it.
struct SEFTA_APP_EXPORT SeftaRelease
{
    QString version;       // "<n>.<n>.<n>"
    QString downloadUrl;   // public address of the signed installer
    QString notes;         // what the release brings (may be empty)
    bool mandatory = false;

    // Each text is the record's value as text, trimmed (missing: empty); mandatory only for the boolean true (the
    // text "true" or the number 1 count as false).
    static SeftaRelease fromMap(const QJsonObject &map);
    // A record names a release only with both a version and an address.
    bool isComplete() const { return !version.isEmpty() && !downloadUrl.isEmpty(); }
};
