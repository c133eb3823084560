// The rules of grade levels and sections that need no backend: the one grade ordering of the program (as one table
// of names), how positions are read and typed, how grade documents form grades, which sections a list shows in which
// order, and the order a move gives.

#include "services/grades/grade_data_service.h"
#include "services/grades/section_service.h"
#include "services/students/academic_grade_order.h"

#include <QJsonArray>
#include <QtTest>

#include <algorithm>
#include <optional>

// Registers the optional as a metatype so that typedPosition can have a table column of it. It has
// to stand at global scope and before the first use.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Builds a document as the services receive it, with its id among the fields under "_documentId".
// The id is inserted last, so it replaces a value of that key in data.
QJsonObject doc(const QString &id, const QJsonObject &data)
{
    QJsonObject d = data;
    d.insert(QStringLiteral("_documentId"), id);
    return d;
}

// Reduces documents to their ids, so that one comparison checks which ones are listed and in what
// order.
QStringList ids(const QList<QJsonObject> &docs)
{
    QStringList out;
    for (const QJsonObject &d : docs)
        out << d.value(QStringLiteral("_documentId")).toString();
    return out;
}

} // namespace

// The tests feed small hand-made documents to the static rules. The one state they share is
// GradeCreationOrder, which gradeOrder fills and cleanup empties.
class TestGradeRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each row of a table. Without it the
    // creation order set by one gradeOrder row would still rank the grades in the tests that
    // follow.
    void cleanup() { GradeCreationOrder::clear(); }

    void gradeOrder_data()
    {
        QTest::addColumn<QStringList>("ranked");    // names of grades created before start-up, in creation order
        QTest::addColumn<QStringList>("expected");  // every name, in the order every list shows them
        QTest::newRow("ordinal words and stages") << QStringList{}
            << QStringList{"الأول الابتدائي", "الثانية الابتدائية", "السادس الابتدائي", "الأول المتوسط", "الثالث المتوسط",
                           "الرابع الأدبي", "الرابع العلمي", "الخامس الادبي", "السادس العلمي", "الأول", "الرابع الإعدادي"};
        // A grade named by a number, in ASCII or Arabic-Indic digits: the number is its ordinal; equal numbers are
        // ordered by text (ASCII digits first).
        QTest::newRow("digits of both kinds") << QStringList{}
            << QStringList{"الصف 2 الابتدائي", "الصف ٢ الابتدائي", "3 متوسط", "٣ متوسط", "الصف 9", "الصف ١٠", "الصف 11"};
        // The empty name is unknown too and, as the smallest text, comes first among the unknown
        // ones.
        QTest::newRow("unknown names last, by text") << QStringList{}
            << QStringList{"الأول المتوسط", "", "تمهيدي", "روضة", "صف 100"};
        // Four spellings of one grade. They must not compare as equal, or their order would depend
        // on the input. By character code the leading blank comes first, and alef with hamza
        // (U+0623) comes before plain alef (U+0627).
        QTest::newRow("ties broken by the raw text") << QStringList{}
            << QStringList{" الأول المتوسط", "الأول المتوسط", "الأوَّل المتوسط", "الاول المتوسط"};
        // Creation order overrides the stages: the first primary grade was created third, so it
        // follows the fourth scientific one. The spelling with plain alef was not created itself
        // but shares the rank of its variant. Grades without a rank follow in the usual order.
        QTest::newRow("creation order first, then the rest") << QStringList{"الأول المتوسط", "الرابع العلمي", "الأول الابتدائي"}
            << QStringList{"الأول المتوسط", "الاول المتوسط", "الرابع العلمي", "الأول الابتدائي", "السادس الابتدائي", "روضة"};
    }

    void gradeOrder()
    {
        QFETCH(QStringList, ranked);
        QFETCH(QStringList, expected);
        QList<QJsonObject> created;
        // Gives each name a creation day of its own: index 0 becomes 2024-01-01, index 1 becomes
        // 2024-01-02. The pattern has room for one digit, so a row can rank at most nine names.
        for (int i = 0; i < ranked.size(); ++i)
            created << doc(QString::number(i), {{"name", ranked.at(i)}, {"_createdAt", QString("2024-01-0%1T08:00:00Z").arg(i + 1)}});
        // Rows without ranked names pass an empty list here, so only the built-in order is at
        // work.
        GradeCreationOrder::rebuildFrom(created);
        // Sorts from three starting points: already sorted, reversed, and rotated by half. The
        // result must not depend on how the names arrive.
        for (int turn = 0; turn < 3; ++turn) {
            QStringList shuffled = expected;
            if (turn == 1)
                std::reverse(shuffled.begin(), shuffled.end());
            if (turn == 2)
                std::rotate(shuffled.begin(), shuffled.begin() + shuffled.size() / 2, shuffled.end());
            // std::sort does not keep equal elements in place, so a fixed result needs a
            // comparison that tells any two different names apart.
            std::sort(shuffled.begin(), shuffled.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
            QCOMPARE(shuffled, expected);
        }
        // Checks that swapping the arguments swaps the sign, for all pairs. This includes a name
        // with itself, where both sides must be false; std::sort relies on such consistency.
        for (const QString &a : expected)
            for (const QString &b : expected)
                QCOMPARE(compareAcademicGrades(a, b) < 0, compareAcademicGrades(b, a) > 0);
        // The grades page sorts its grade groups the same way.
        QList<QJsonObject> docs;
        // Prepending delivers the documents in reverse, so the groups cannot come out right merely
        // by keeping the order of arrival.
        for (int i = 0; i < expected.size(); ++i)
            docs.prepend(doc("g" + QString::number(i), {{"name", expected.at(i)}, {"subject", ""}}));
        QStringList grouped;
        for (const GradeGroup &g : GradeDataService::groupGrades(docs))
            grouped << g.name;
        // Groups go by trimmed name, so the expected names are trimmed and made unique as well:
        // the four spellings of the tie row give three groups. They are sorted again because
        // trimming can change the raw text that breaks ties.
        QStringList trimmedExpected;
        for (const QString &n : expected)
            if (!trimmedExpected.contains(n.trimmed()))
                trimmedExpected << n.trimmed();
        std::sort(trimmedExpected.begin(), trimmedExpected.end(),
                  [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
        QCOMPARE(grouped, trimmedExpected);
    }

    void sortOrder_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("read");
        QTest::newRow("whole number") << QJsonValue(3) << 3;
        QTest::newRow("fraction truncated") << QJsonValue(2.9) << 2;
        // Truncation goes toward zero: -1.5 gives -1, where rounding down would give -2.
        QTest::newRow("negative fraction truncated") << QJsonValue(-1.5) << -1;
        QTest::newRow("text") << QJsonValue("7") << 7;
        // 9999 is the value for "no position"; it puts such entries behind those with ordinary
        // small positions. A boolean gets it too and is not read as 1.
        QTest::newRow("unreadable text") << QJsonValue("ثالث") << 9999;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 9999;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 9999;
        QTest::newRow("boolean") << QJsonValue(true) << 9999;
    }

    void sortOrder()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, read);
        QJsonObject d;
        // The undefined value stands for an absent key, so nothing is inserted for it.
        if (!stored.isUndefined())
            d.insert("sortOrder", stored);
        QCOMPARE(GradeDataService::sortOrderOf(d), read);
    }

    void typedPosition_data()
    {
        QTest::addColumn<QString>("typed");
        // Two outcomes must stay apart: a blank field is valid and holds 9999, while unreadable
        // text gives an empty optional, so that a caller can refuse it.
        QTest::addColumn<std::optional<int>>("position");
        QTest::newRow("empty: no position") << "" << std::optional<int>(9999);
        QTest::newRow("blank: no position") << "   " << std::optional<int>(9999);
        QTest::newRow("western digits") << " 3 " << std::optional<int>(3);
        QTest::newRow("arabic-indic digits") << "١٢" << std::optional<int>(12);
        QTest::newRow("persian digits") << "۴" << std::optional<int>(4);
        QTest::newRow("signs") << "-2" << std::optional<int>(-2);
        QTest::newRow("plus sign") << "+5" << std::optional<int>(5);
        QTest::newRow("a word is refused") << "ثالث" << std::optional<int>();
        // Typed input is stricter than stored data: "1.5" is refused here, while sortOrderOf cuts
        // a stored 2.9 down to 2.
        QTest::newRow("a fraction is refused") << "1.5" << std::optional<int>();
    }

    void typedPosition()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<int>, position);
        QCOMPARE(GradeDataService::parsePosition(typed), position);
    }

    void gradeGroups()
    {
        const QList<QJsonObject> docs{
            doc("math", {{"name", "الأول المتوسط "}, {"subject", "رياضيات"}, {"sortOrder", 2}}),
            doc("head", {{"name", " الأول المتوسط"}, {"subject", ""}, {"isGradeHeader", true}}),
            doc("arabic", {{"name", "الأول المتوسط"}, {"subject", "عربي"}, {"sortOrder", 1}}),
            doc("art", {{"name", "الأول المتوسط"}, {"subject", "فنية"}}),
            doc("bio", {{"name", "الأول المتوسط"}, {"subject", "أحياء"}, {"sortOrder", "x"}}),
            // A grade with subject rows only: its first document stands in for the header.
            doc("sci4", {{"name", "الرابع العلمي"}, {"subject", "فيزياء"}}),
            doc("sci4b", {{"name", "الرابع العلمي"}, {"subject", "كيمياء"}}),
            doc("noname", {{"subject", ""}}),
        };
        const QList<GradeGroup> groups = GradeDataService::groupGrades(docs);
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups.at(0).name, QStringLiteral("الأول المتوسط"));
        QCOMPARE(groups.at(0).headerId(), QStringLiteral("head"));
        // The header is not among the subjects. Arabic (1) and math (2) come first; bio has an
        // unreadable position and art none, so both count as 9999 and are ordered by subject name,
        // which puts bio first although art was delivered earlier.
        QCOMPARE(ids(groups.at(0).subjects), (QStringList{"arabic", "math", "bio", "art"}));
        // The second argument is the index in the list. A stored position is shown as it is, here
        // 2; without one the index plus 1 is shown.
        QCOMPARE(GradeDataService::shownPosition(groups.at(0).subjects.at(1), 1), 2);
        QCOMPARE(GradeDataService::shownPosition(groups.at(0).subjects.at(3), 3), 4); // no position: its place
        QCOMPARE(groups.at(1).name, QStringLiteral("الرابع العلمي"));
        QCOMPARE(groups.at(1).headerId(), QStringLiteral("sci4"));
        // A document without a name still forms a group, under the fallback name.
        QCOMPARE(groups.at(2).name, GradeDataService::unnamedGrade);
        // Either sign is enough for a header: a blank subject, or the flag even when a subject is
        // present.
        QVERIFY(GradeDataService::isGradeHeader(doc("x", {{"subject", "  "}})));
        QVERIFY(GradeDataService::isGradeHeader(doc("x", {{"subject", "علوم"}, {"isGradeHeader", true}})));
        QVERIFY(!GradeDataService::isGradeHeader(doc("x", {{"subject", "علوم"}})));
    }

    void subjectNames()
    {
        // An empty result means the name is accepted; otherwise the result is the message itself.
        QVERIFY(GradeDataService::subjectNameProblem(QStringLiteral("علوم الحياة")).isEmpty());
        QCOMPARE(GradeDataService::subjectNameProblem(QStringLiteral("علوم/أحياء")), QStringLiteral("اسم المادة لا يقبل الرمز \"/\""));
    }

    void listedSections()
    {
        const QList<QJsonObject> rows{
            doc("c", {{"name", "ج"}, {"gradeName", "الأول"}, {"sortOrder", 1}}),
            doc("b", {{"name", "ب"}, {"gradeName", "الأول"}}),
            doc("a", {{"name", "أ"}, {"gradeName", "الأول"}}),
            doc("main", {{"name", " "}, {"gradeName", "الأول"}}),
            doc("none", {{"name", "د"}, {"gradeName", "الأول"}, {"isNoSection", true}}),
            doc("z", {{"name", "هـ"}, {"gradeName", "الأول"}, {"sortOrder", 0}}),
            doc("subj", {{"name", "أ"}, {"gradeName", "الأول"}, {"subject", "علوم"}, {"rosterSectionId", "a"}, {"sortOrder", 0}}),
            doc("other", {{"name", "أ"}, {"gradeName", "الثاني"}, {"sortOrder", 0}}),
        };
        // With false, the grade argument does not filter, so "other" stays, and so does the
        // subject row. The blank name and the row marked isNoSection are left out. Position 0
        // comes first, then 1, then the rows without a position by name: a before b.
        QCOMPARE(ids(SectionService::listedSections(rows, false, "الأول")), (QStringList{"subj", "other", "z", "c", "a", "b"}));
        // With true, the subject row and the section of the other grade go as well.
        QCOMPARE(ids(SectionService::listedSections(rows, true, "الأول")), (QStringList{"z", "c", "a", "b"}));
    }

    void moveGivesTheNewOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("third up") << 2 << -1 << QStringList{"first", "third", "second"};
        QTest::newRow("first down") << 0 << 1 << QStringList{"second", "first", "third"};
        // An empty list in the table stands for a move that is refused because it would leave the
        // list.
        QTest::newRow("first up") << 0 << -1 << QStringList{};
        QTest::newRow("last down") << 2 << 1 << QStringList{};
    }

    void moveGivesTheNewOrder()
    {
        QFETCH(int, index);
        QFETCH(int, delta);
        QFETCH(QStringList, order);
        // Stored positions 5, 6, 7: the list is renumbered 0, 1, 2 in the new order, whatever was stored.
        const QList<QJsonObject> listed = SectionService::listedSections(
            {doc("second", {{"name", "ب"}, {"sortOrder", 6}}), doc("third", {{"name", "ج"}, {"sortOrder", 7}}),
             doc("first", {{"name", "أ"}, {"sortOrder", 5}})},
            false, QString());
        // The index refers to the sorted list, not to the order the documents were passed in.
        // Index 2 with delta -1 swaps "third" with "second"; index 0 with -1 and index 2 with 1
        // would land on -1 and 3, so no order is returned.
        const std::optional<QStringList> moved = SectionService::movedOrder(listed, index, delta);
        QCOMPARE(moved.has_value(), !order.isEmpty());
        // Only a returned order may be dereferenced; reading an empty optional is undefined
        // behaviour.
        if (moved)
            QCOMPARE(*moved, order);
    }
};

QTEST_GUILESS_MAIN(TestGradeRules)
#include "test_grade_rules.moc"
