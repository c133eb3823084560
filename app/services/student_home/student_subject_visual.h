#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QString>

// The icon and colour the student's pages give a school subject, chosen from its name however it is written (with or
// without diacritics and the article, in other letter forms, in English): 25 keyword groups tried in a fixed order over
// the normalised name, the first that matches winning, else the default.
enum class StudentSubjectGroup {
    BaathCrimes, Geology, SocialStudies, Geography, History, Reading, Islamic, Arabic, English, Kurdish, Mathematics,
    Biology, Chemistry, Physics, Science, Computing, Economics, Philosophy, Patriotic, Art, Sports, Vocational, Music,
    Environment, HumanRights, Other
};

struct SEFTA_APP_EXPORT StudentSubjectVisual
{
    StudentSubjectGroup group = StudentSubjectGroup::Other;
    QRgb color = 0xFF6875A8;
    bool operator==(const StudentSubjectVisual &) const = default;
};

// The visual of a subject name (one of the fixed instances; the default for a name no group knows).
SEFTA_APP_EXPORT const StudentSubjectVisual &studentSubjectVisual(const QString &subjectName);
