#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// What the transport pages read of a signed-in profile or a row: texts of keys and the school scope.
class SEFTA_APP_EXPORT TransportProfile
{
public:
    // The value of the key as text (numbers as written, anything else empty).
    static QString text(const QJsonObject &map, const QString &key);
    // The first of the keys whose text is not empty after trimming, else the fallback.
    static QString firstText(const QJsonObject &map, const QStringList &keys, const QString &fallback = {});
    // schoolIds as texts (empty ones and repeats dropped, in order); when that gives none, schoolId alone.
    static QStringList linkedSchools(const QJsonObject &profile);
    // The profile's schoolId; when it is not among the linked schools and there are some, the first linked school.
    static QString currentSchool(const QJsonObject &profile);
    // The texts of the list joined by the separator, empty ones left out.
    static QString joined(const QStringList &parts, const QString &separator);
};
