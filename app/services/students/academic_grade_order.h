#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include <QCoroTask>

// The one ordering of grade names used by every list, drop-down and PDF of the program.
//
// Names the program met at start-up keep the order in which their grades were first created (their creation
// rank); names without a rank follow every ranked name and are ordered by a number read from the Arabic words
// of the name (ordinal, then stage or stream); plain text order breaks the remaining ties.

// Negative when a sorts first, zero when the names are the same in every respect, positive otherwise.
SEFTA_APP_EXPORT int compareAcademicGrades(const QString &a, const QString &b);

// The academic order number of a name: primary n, intermediate n + 100, literary 2n + 200, scientific 2n + 201,
// an ordinal alone n + 300, anything else 9999 (n is the ordinal, 99 when there is none). The ordinal is the last
// ordinal word of the name; a name without one may give it as a number (1 to 98, ASCII or Arabic-Indic digits).
SEFTA_APP_EXPORT int academicGradeOrder(const QString &name);

// Creation ranks of grade names, filled once at start-up from the `grades` documents.
class SEFTA_APP_EXPORT GradeCreationOrder
{
public:
    // The rank of the name's normalised form, or nothing when the name was not known at start-up.
    static std::optional<int> rankOf(const QString &name);

    // Rebuilds the rank map from the documents of `grades` as the document layer returns them (with
    // `_createdAt` and `_documentId`): sorted by creation time (dated before undated, ties by document id),
    // each distinct normalised `name` (else `gradeName`) taking the next rank. The new map replaces the old one
    // in one step, so a comparison sees either the previous map or the complete new one.
    static void rebuildFrom(const QList<QJsonObject> &gradeDocuments);

    // Empties the map (program start state).
    static void clear();

    // Reads every `grades` document the signed-in user may read and rebuilds the map from them. Never fails:
    // a failed read leaves the map as it was (empty at start), and the ordering goes on without ranks.
    static QCoro::Task<> initialize();
    // Runs initialize once in this program run: now when a user is signed in, else at the first sign-in (nobody
    // reads grades before signing in). Needs the shared backend client.
    static void initializeOnceSignedIn();
};
