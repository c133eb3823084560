#pragma once

// What the layout tests of the homes that list a person's schools share: the schools they are shown (three named
// school records) and the table of how many of them the signed-in person holds.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

namespace sefta::test {

// The records of the schools s1, s2 and s3, named as a real group's schools are.
inline QList<QJsonObject> homeSchoolRows()
{
    const QStringList names{QStringLiteral("مدرسة النور الأهلية"), QStringLiteral("ثانوية الرواد للبنين"), QStringLiteral("متوسطة الأمل للبنات")};
    QList<QJsonObject> rows;
    for (int i = 0; i < names.size(); ++i)
        rows << QJsonObject{{QStringLiteral("_documentId"), QStringLiteral("s%1").arg(i + 1)}, {QStringLiteral("name"), names.at(i)}};
    return rows;
}

// The column ids (the school ids of the person's record) with the rows one school, several schools and no school
// (an id no record answers to).
inline void addHomeSchoolCountRows()
{
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("one school") << QStringList{QStringLiteral("s1")};
    QTest::newRow("several schools") << QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")};
    QTest::newRow("no school") << QStringList{QStringLiteral("gone")};
}

} // namespace sefta::test
