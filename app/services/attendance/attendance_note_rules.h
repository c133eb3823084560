#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The rules of the pasted-note review: a note of names (a list of absentees sent in a chat, say) is split into
// names, each name is compared with the names of the listed students, and the students whose names are similar
// enough become candidates for the manager to tick.
class SEFTA_APP_EXPORT AttendanceNoteRules
{
public:
    static constexpr int maxNames = 75;
    static constexpr int maxCandidates = 10;
    static constexpr int maxNoteLength = 12000;
    static constexpr double threshold = 0.65;

    struct Candidate
    {
        QJsonObject student;
        double score = 0;
    };

    // Lower case; إأآٱ -> ا, ى -> ي, ة -> ه; diacritics, superscript alef and tatweel removed; anything but Arabic
    // letters, a-z, 0-9 and white space becomes a space; runs of white space become one space; trimmed.
    static QString normalize(const QString &text);
    // 1 - edit distance / the longer length; 0 when either text is empty.
    static double similarity(const QString &a, const QString &b);
    // The score of a note name against a student name, both normalised.
    static double nameScore(const QString &noteName, const QString &studentName);
    // The note's names: split at line feeds and the commas and semicolons (Arabic and Latin), normalised, empty ones
    // and repeats dropped, at most maxNames.
    static QStringList detectNames(const QString &note);
    // The students whose score reaches the threshold, highest first, at most maxCandidates.
    static QList<Candidate> candidates(const QString &noteName, const QList<QJsonObject> &students);
};
