#pragma once

#include <QString>
#include <QStringList>

// The arguments most school pages take: one school (its id and the name shown in the page), or a set of schools.
struct SeftaSchoolArgs
{
    QString schoolId;
    QString schoolName;
};

struct SeftaSchoolsArgs
{
    QStringList schoolIds;
};
