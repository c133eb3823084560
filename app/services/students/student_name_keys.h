#pragma once

#include "core/sefta_export.h"

#include <QJsonValue>
#include <QString>

// The keys by which student names are compared. Each folds a different set of spelling variants, because each
// serves a different rule:
//  - the import name key numbers a section and finds the names of a class list already in it;
//  - the roster name key finds a duplicate when a student is added to a grade;
//  - the search text matches what the user types in the student search.

// Import name key: "أ", "إ", "آ" -> "ا"; "ى" -> "ي"; "ة" -> "ه"; the marks U+064B..U+065F and U+0670 removed;
// white-space runs -> one blank; trimmed; lower case.
SEFTA_APP_EXPORT QString studentImportNameKey(const QString &name);

// Roster name key: trimmed; "إ", "أ", "آ", "ٱ" -> "ا"; "ى" -> "ي"; "ؤ" -> "و"; "ئ" -> "ي"; "ة" -> "ه"; the marks
// U+064B..U+0652 and the tatweel removed; white-space runs -> one blank. Letter case is kept.
SEFTA_APP_EXPORT QString studentRosterNameKey(const QString &name);

// Search text: lower case; "إ", "أ", "آ", "ٱ" -> "ا"; "ى" -> "ي"; the marks U+064B..U+065F, U+0670, the tatweel
// and the direction marks U+200E/U+200F removed; white-space runs -> one blank; trimmed. "ة" and "ه" stay apart.
SEFTA_APP_EXPORT QString studentSearchText(const QString &value);
SEFTA_APP_EXPORT QString studentSearchText(const QJsonValue &value);

// The word rule: every blank-separated piece of the normalised query occurs in the normalised name. Both
// arguments are normalised search texts; an empty query matches every name.
SEFTA_APP_EXPORT bool studentSearchTextMatches(const QString &normalizedName, const QString &normalizedQuery);

// The word rule on raw values (any JSON value is taken by its text form).
SEFTA_APP_EXPORT bool seftaStudentNameMatches(const QJsonValue &name, const QJsonValue &query);
SEFTA_APP_EXPORT bool seftaStudentNameMatches(const QString &name, const QString &query);

// The text form of a JSON value as the student pages read it: a string as it is, a number in decimal (integral
// numbers without a fraction), true/false, the empty text for null and a missing value, compact JSON otherwise.
SEFTA_APP_EXPORT QString studentValueText(const QJsonValue &value);

// White space as the name rules count it: every Unicode space character and the byte-order mark.
SEFTA_APP_EXPORT bool isStudentNameSpace(QChar c);
