#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>

// Whether a preparation needs its page range, from the school's runtime settings: `pageExemptions` (grade and
// subject pairs without pages) when it is a list, else `subjectsWithoutPages` (subjects without pages in every
// grade) when that is a list; pages are needed otherwise.
class SEFTA_APP_EXPORT PreparationPagePolicy
{
public:
    static bool requiresPages(const QJsonObject &settings, const QString &subject, const QString &gradeName);
    // Trimmed, every run of white space one space; compared exactly after that.
    static QString normalized(const QString &text);
};
