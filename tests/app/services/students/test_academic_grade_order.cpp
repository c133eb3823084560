// The ordering of grade names: academic numbers, creation ranks and the final text tie-break.

#include "services/students/academic_grade_order.h"

#include <QJsonObject>
#include <QtTest>

#include <algorithm>

namespace {

QJsonObject grade(const QString &id, const QString &name, const QString &createdAt = QString(), const char *nameKey = "name")
{
    QJsonObject doc{{QStringLiteral("_documentId"), id}, {QLatin1String(nameKey), name}};
    if (!createdAt.isEmpty())
        doc.insert(QStringLiteral("_createdAt"), createdAt);
    return doc;
}

QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return names;
}

} // namespace

class TestAcademicGradeOrder : public QObject
{
    Q_OBJECT

private slots:
    void init() { GradeCreationOrder::clear(); }
    void cleanupTestCase() { GradeCreationOrder::clear(); }

    void academicNumbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("order");
        QTest::newRow("first primary") << QStringLiteral("الأول الابتدائي") << 1;
        QTest::newRow("sixth primary") << QStringLiteral("السادس الابتدائي") << 6;
        QTest::newRow("first intermediate") << QStringLiteral("الأول المتوسط") << 101;
        QTest::newRow("third intermediate") << QStringLiteral("الثالث المتوسط") << 103;
        QTest::newRow("fourth literary") << QStringLiteral("الرابع الأدبي") << 208;
        QTest::newRow("fourth scientific") << QStringLiteral("الرابع العلمي") << 209;
        QTest::newRow("fifth literary") << QStringLiteral("الخامس الادبي") << 210;
        QTest::newRow("sixth scientific") << QStringLiteral("السادس العلمي") << 213;
        QTest::newRow("fourth preparatory") << QStringLiteral("الرابع الإعدادي") << 304;
        QTest::newRow("ordinal alone") << QStringLiteral("الأول") << 301;
        QTest::newRow("kindergarten") << QStringLiteral("روضة") << 9999;
        QTest::newRow("empty") << QString() << 9999;
        QTest::newRow("feminine first") << QStringLiteral("الأولى الابتدائية") << 1;
        QTest::newRow("feminine second") << QStringLiteral("الثانية المتوسطة") << 102;
        QTest::newRow("primary word alone") << QStringLiteral("ابتدائي") << 99;
        QTest::newRow("intermediate word alone") << QStringLiteral("متوسط") << 199;
        QTest::newRow("last ordinal wins") << QStringLiteral("الثاني السادس") << 306;
        QTest::newRow("literary before scientific") << QStringLiteral("الخامس ادبي علمي") << 210;
        QTest::newRow("shadda and fatha dropped") << QStringLiteral("الأوَّل المتوسط") << 101;
        QTest::newRow("tatweel dropped") << QStringLiteral("الأول المتوســط") << 101;
        QTest::newRow("maksura folded") << QStringLiteral("الاولى") << 301;
    }

    void academicNumbers()
    {
        QFETCH(QString, name);
        QFETCH(int, order);
        QCOMPARE(academicGradeOrder(name), order);
    }

    void orderWithoutRanks()
    {
        const QStringList expected = {
            QStringLiteral("الأول الابتدائي"), QStringLiteral("السادس الابتدائي"), QStringLiteral("الأول المتوسط"),
            QStringLiteral("الرابع الأدبي"),   QStringLiteral("الرابع العلمي"),    QStringLiteral("السادس العلمي"),
            QStringLiteral("الأول"),           QStringLiteral("الرابع الإعدادي"),  QStringLiteral("روضة"),
        };
        QStringList shuffled = expected;
        std::reverse(shuffled.begin(), shuffled.end());
        std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
        QCOMPARE(sorted(shuffled), expected);
    }

    void equalNumbersFallBackToRawText()
    {
        // Same normalised form and number; the raw texts decide, in code-unit order.
        const QString hamza = QStringLiteral("الأول المتوسط");
        const QString plain = QStringLiteral("الاول المتوسط");
        const QString spaced = QStringLiteral("  الأول   المتوسط ");
        QCOMPARE(academicGradeOrder(hamza), academicGradeOrder(spaced));
        QVERIFY(compareAcademicGrades(spaced, plain) < 0); // a blank sorts before any letter
        QVERIFY(compareAcademicGrades(hamza, plain) < 0);  // U+0623 before U+0627
        QCOMPARE(compareAcademicGrades(hamza, hamza), 0);
        // The empty name has 9999 like any name without ordinal or stage and comes first by text.
        QVERIFY(compareAcademicGrades(QString(), QStringLiteral("روضة")) < 0);
        QVERIFY(compareAcademicGrades(QStringLiteral("روضة"), QString()) > 0);
    }

    void creationOrderComesFirst()
    {
        GradeCreationOrder::rebuildFrom({
            grade(QStringLiteral("g3"), QStringLiteral("الأول الابتدائي"), QStringLiteral("2024-09-03T08:00:00.000Z")),
            grade(QStringLiteral("g1"), QStringLiteral("الأول المتوسط"), QStringLiteral("2024-09-01T08:00:00.000Z")),
            grade(QStringLiteral("g2"), QStringLiteral("الرابع العلمي"), QStringLiteral("2024-09-02T08:00:00Z")),
        });
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("الاول المتوسط")), std::optional<int>(0));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("الرابع العلمي")), std::optional<int>(1));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("الأول الابتدائي")), std::optional<int>(2));
        QCOMPARE(sorted({QStringLiteral("الأول الابتدائي"), QStringLiteral("الرابع العلمي"), QStringLiteral("الأول المتوسط")}),
                 (QStringList{QStringLiteral("الأول المتوسط"), QStringLiteral("الرابع العلمي"), QStringLiteral("الأول الابتدائي")}));
    }

    void unrankedNamesFollowRankedOnes()
    {
        GradeCreationOrder::rebuildFrom({grade(QStringLiteral("a"), QStringLiteral("السادس العلمي"), QStringLiteral("2024-01-01T00:00:00Z"))});
        QVERIFY(compareAcademicGrades(QStringLiteral("السادس العلمي"), QStringLiteral("الأول الابتدائي")) < 0);
        QVERIFY(compareAcademicGrades(QStringLiteral("الأول الابتدائي"), QStringLiteral("السادس العلمي")) > 0);
        QVERIFY(!GradeCreationOrder::rankOf(QStringLiteral("الأول الابتدائي")));
    }

    void rankRules()
    {
        GradeCreationOrder::rebuildFrom({
            // undated documents come after dated ones, among themselves by document id
            grade(QStringLiteral("z-undated"), QStringLiteral("روضة")),
            grade(QStringLiteral("b-undated"), QStringLiteral("تمهيدي")),
            grade(QStringLiteral("bad-date"), QStringLiteral("حضانة"), QStringLiteral("not a date")),
            // several schools with the same grade name share the earliest rank
            grade(QStringLiteral("s2"), QStringLiteral("الثاني المتوسط"), QStringLiteral("2024-05-01T00:00:00Z")),
            grade(QStringLiteral("s1"), QStringLiteral("الثاني  المتوسط"), QStringLiteral("2024-04-01T00:00:00Z")),
            // `gradeName` when `name` is absent; neither: skipped
            grade(QStringLiteral("legacy"), QStringLiteral("الأول المتوسط"), QStringLiteral("2024-04-15T00:00:00Z"), "gradeName"),
            QJsonObject{{QStringLiteral("_documentId"), QStringLiteral("nameless")}, {QStringLiteral("_createdAt"), QStringLiteral("2024-01-01T00:00:00Z")}},
            // `createdAt` when `_createdAt` is absent; equal times by document id
            QJsonObject{{QStringLiteral("_documentId"), QStringLiteral("y")}, {QStringLiteral("name"), QStringLiteral("الثالث المتوسط")},
                        {QStringLiteral("createdAt"), QStringLiteral("2024-06-01T00:00:00Z")}},
            QJsonObject{{QStringLiteral("_documentId"), QStringLiteral("x")}, {QStringLiteral("name"), QStringLiteral("الخامس العلمي")},
                        {QStringLiteral("_createdAt"), QStringLiteral("2024-06-01T00:00:00Z")}},
        });
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("الثاني المتوسط")), std::optional<int>(0));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("الأول المتوسط")), std::optional<int>(1));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("الخامس العلمي")), std::optional<int>(2));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("الثالث المتوسط")), std::optional<int>(3));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("تمهيدي")), std::optional<int>(4));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("حضانة")), std::optional<int>(5));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("روضة")), std::optional<int>(6));
        QVERIFY(!GradeCreationOrder::rankOf(QString()));
    }

    void rebuildReplacesTheWholeMap()
    {
        GradeCreationOrder::rebuildFrom({grade(QStringLiteral("a"), QStringLiteral("روضة"), QStringLiteral("2024-01-01T00:00:00Z"))});
        GradeCreationOrder::rebuildFrom({grade(QStringLiteral("b"), QStringLiteral("تمهيدي"), QStringLiteral("2024-01-01T00:00:00Z"))});
        QVERIFY(!GradeCreationOrder::rankOf(QStringLiteral("روضة")));
        QCOMPARE(GradeCreationOrder::rankOf(QStringLiteral("تمهيدي")), std::optional<int>(0));
    }
};

QTEST_GUILESS_MAIN(TestAcademicGradeOrder)
#include "test_academic_grade_order.moc"
