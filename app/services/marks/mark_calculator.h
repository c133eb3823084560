#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The marks document of one student in one subject taught to one section: its id, the six exam fields with their
// labels, the derived fields (term averages, annual pursuit, final average, level word) and the teacher's edit counts.
// The server recomputes the derived fields on every teacher write; the sheets compute them the same way so that what
// they show before saving is what is stored.
namespace SeftaMarks {

// The six exam keys in the order of the field choice, and their labels.
SEFTA_APP_EXPORT const QStringList &examKeys();
// The label of an exam key; the key itself for any other text.
SEFTA_APP_EXPORT QString examLabel(const QString &key);

// The document id: the subject-section id, "_", the trimmed subject name, "_", the trimmed student id. Nothing is
// escaped.
SEFTA_APP_EXPORT QString documentId(const QString &subjectSectionId, const QString &subjectName, const QString &studentId);

// A stored mark as a whole number: a number rounded half away from zero, a text of decimal digits with an optional
// sign; anything else (absent, null, a fractional text, a list) is missing.
SEFTA_APP_EXPORT std::optional<int> wholeMark(const QJsonValue &value);

// The mean of whole numbers rounded half up (floor(x) + 1 when the fraction is at least 0.5); missing when any is.
SEFTA_APP_EXPORT std::optional<int> mean(const QList<std::optional<int>> &values);

// The level word of a final average.
SEFTA_APP_EXPORT QString levelWord(int finalAverage);

// Recomputes the derived keys of a marks map in place: first- and second-term averages with their totals (the totals
// keep their last values when a term cannot be computed), annualPursuit, finalAverage and level.
SEFTA_APP_EXPORT void recalculate(QJsonObject &marks);

// The teacher's count of changes of one field (missing or unreadable: 0).
SEFTA_APP_EXPORT int editCount(const QJsonObject &marks, const QString &key);

// The five keys the document layer adds on read; never written back.
SEFTA_APP_EXPORT QJsonObject withoutReadKeys(QJsonObject document);

} // namespace SeftaMarks
