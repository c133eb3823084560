#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// A score or full mark as a teacher typed it: its value and whether it was typed with a decimal point (10 stays a
// whole number, 10.0 a decimal one).
struct SEFTA_APP_EXPORT QuizScore
{
    double value = 0;
    bool decimal = false;

    // The text form: whole numbers without a point, decimals with at least one digit after it.
    QString text() const;
    QJsonValue json() const { return decimal ? QJsonValue(value) : QJsonValue(qint64(value)); }
};

// What the mark fields of the paper and quiz sheets accept.
class SEFTA_APP_EXPORT QuizScoreInput
{
public:
    // Digits in ASCII, Arabic-Indic or extended Arabic-Indic, optionally one decimal point ("." "," or "٫") followed
    // by digits; surrounding white space is ignored. Anything else (signs, a leading or trailing point, inner spaces,
    // the Arabic thousands separator) gives nothing.
    static std::optional<QuizScore> parse(const QString &text);
    // The characters a mark field lets through while typing, and its length limit.
    static bool acceptsCharacter(QChar c);
    static constexpr int kMaxLength = 9;
};

// Paper and quiz entries inside a marks document (lists `paperMarks` and `quizzes`).
namespace QuizEntries {

// The text form of a stored number ("7", "7.5"); empty for null or a missing value.
SEFTA_APP_EXPORT QString numberText(const QJsonValue &value);
// A score or full mark of an entry as it is shown: the form the teacher typed (its twin "scoreText" or
// "maxScoreText", "10.0" where the number alone reads 10) when that twin is well made and of the same value, else
// the stored value itself (older entries carry the number alone).
SEFTA_APP_EXPORT QJsonValue shown(const QJsonObject &entry, const QString &key);
// An entry's number: its quizNumber in text form read as a decimal whole number; 0 when it cannot be read.
SEFTA_APP_EXPORT int number(const QJsonObject &entry);
// The entries of a stored list: maps only (other elements and empty maps dropped), sorted by number.
SEFTA_APP_EXPORT QList<QJsonObject> list(const QJsonValue &stored);
// The first entry of that number, if any.
SEFTA_APP_EXPORT std::optional<QJsonObject> find(const QJsonValue &stored, int number);
// The status of an entry ("graded" when missing).
SEFTA_APP_EXPORT QString status(const QJsonObject &entry);

// The fraction display's texts: the score over the full mark, "—" for a missing one, and its spoken form
// ("7 من 10").
SEFTA_APP_EXPORT QString fractionPart(const QJsonValue &value);
SEFTA_APP_EXPORT QString fractionLabel(const QJsonValue &score, const QJsonValue &maxScore);

} // namespace QuizEntries
