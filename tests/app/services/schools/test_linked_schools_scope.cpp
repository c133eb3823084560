// The school scope of school groups, read from records already at hand: a school's group, the union of the groups
// of several schools, the group as the linked schools page shows it, and the text lists the group fields hold.

#include "services/schools/linked_schools_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Both fields go in exactly as given, so a row can pair a root with a list that does not name it,
// as G does with root H.
QJsonObject member(const char *root, const QStringList &ids)
{
    return {{"linkedSchoolRootId", QLatin1String(root)}, {"linkedSchoolIds", QJsonArray::fromStringList(ids)}};
}

// The records every row reads: A is the root of A, B, C; D is the root of D, E, which also lists B (a school in
// two lists); F names the missing root Z; G names root H, which lists nothing; K is in no group.
QHash<QString, QJsonObject> records()
{
    // Two broken roots are kept apart here: Z has no entry at all, so reading it fails, while H
    // can be read but holds no linkedSchoolIds. K starts as an empty object, which stands for a
    // school that was never linked.
    QHash<QString, QJsonObject> r{
        {"A", member("A", {"A", "B", "C"})},
        {"B", member("A", {"A", "B", "C"})},
        {"C", member("A", {"A", "B", "C"})},
        {"D", member("D", {"D", "E", "B"})},
        {"E", member("D", {"D", "E", "B"})},
        {"F", member("Z", {"Z", "F", "K"})},
        {"G", member("H", {"G", "K"})},
        {"H", {{"linkedSchoolRootId", "H"}}},
        {"K", {}},
    };
    // The name is derived from the key, so A is stored as "مدرسة a", the text the details rows
    // expect as rootName. Only the values change while iterating, never the keys, so the iterator
    // stays valid.
    for (auto it = r.begin(); it != r.end(); ++it)
        it.value().insert(QStringLiteral("name"), QStringLiteral("مدرسة ") + it.key().toLower());
    return r;
}

LinkedSchoolsService::Lookup lookup()
{
    // The map is static, so it is built once and outlives the call. That is also why the lambda
    // can use it without a capture and still be valid after lookup() has returned.
    static const QHash<QString, QJsonObject> r = records();
    return [](const QString &id) -> std::optional<QJsonObject> {
        // A missing id has to come back as nullopt. QHash::value() would hand out an empty object
        // instead, and F's missing root Z would then look like a school that exists but lists
        // nothing, which is the case of H.
        if (!r.contains(id))
            return std::nullopt;
        return r.value(id);
    };
}

} // namespace

class TestLinkedSchoolsScope : public QObject
{
    Q_OBJECT

private slots:
    void scope_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("in no group: the school alone") << QStringList{"K"} << QStringList{"K"};
        QTest::newRow("the root: its group") << QStringList{"A"} << QStringList{"A", "B", "C"};
        QTest::newRow("a member: the root's list") << QStringList{"C"} << QStringList{"A", "B", "C"};
        QTest::newRow("trimmed before it is read") << QStringList{"  C "} << QStringList{"A", "B", "C"};
        // F lists Z, F, K. Z cannot be read, so it is taken out of the list and F, K remain.
        QTest::newRow("a root that cannot be read: its own list without the root") << QStringList{"F"} << QStringList{"F", "K"};
        // H can be read but has no list, so G's own list G, K is used as it stands. The root H is
        // not added here, unlike in the details row for the same school.
        QTest::newRow("a root listing nothing: the member's own list") << QStringList{"G"} << QStringList{"G", "K"};
        // D's list also names B, but B's own record points to root A, so the answer is A's list
        // and neither D nor E appears.
        QTest::newRow("in two lists: its own root's group") << QStringList{"B"} << QStringList{"A", "B", "C"};
        QTest::newRow("the other list names it too") << QStringList{"E"} << QStringList{"D", "E", "B"};
        QTest::newRow("two schools of one group: the group once") << QStringList{"A", "C"} << QStringList{"A", "B", "C"};
        // E brings D, E, B first. A then brings A, B, C, of which B is already present, so only A
        // and C are appended.
        QTest::newRow("two groups in first-seen order") << QStringList{"E", "A"} << QStringList{"D", "E", "B", "A", "C"};
        QTest::newRow("blanks skipped") << QStringList{"", " ", "K"} << QStringList{"K"};
        QTest::newRow("an unknown id stands for itself") << QStringList{"nope"} << QStringList{"nope"};
    }
    void scope()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, expected);
        // The lists are compared element by element, so the order of the ids is part of the
        // contract and not just the set.
        QCOMPARE(LinkedSchoolsService::expandSchoolIdsIn(given, lookup()), expected);
        // A row with one school must give the same answer through the single-school call. Rows
        // with several schools are left out because that call takes one id.
        if (given.size() == 1)
            QCOMPARE(LinkedSchoolsService::linkedSchoolIdsIn(given.first(), lookup()), expected);
    }

    void details_data()
    {
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("rootId");
        QTest::addColumn<QString>("rootName");
        QTest::addColumn<QStringList>("schoolIds");
        QTest::newRow("in no group: its own root") << "K" << "K" << "مدرسة k" << QStringList{"K"};
        QTest::newRow("a member resolves to its root") << "B" << "A" << "مدرسة a" << QStringList{"A", "B", "C"};
        // The group as shown differs from the scope: for G the scope is G, K, but here the
        // readable root H leads and only the asked school follows. K, named in G's own list, is
        // left out.
        QTest::newRow("a root listing nothing: root first, then the member") << "G" << "H" << "مدرسة h" << QStringList{"H", "G"};
        // The scope row for F keeps K from F's own list. Here F stands alone and becomes its own
        // root, so rootName is F's name and not an empty text for the missing Z.
        QTest::newRow("a missing root: the school is its own root, alone") << "F" << "F" << "مدرسة f" << QStringList{"F"};
        QTest::newRow("empty id") << " " << "" << "" << QStringList{};
    }
    void details()
    {
        QFETCH(QString, school);
        QFETCH(QString, rootId);
        QFETCH(QString, rootName);
        QFETCH(QStringList, schoolIds);
        const LinkedSchoolGroup group = LinkedSchoolsService::groupDetailsIn(school, lookup());
        QCOMPARE(group.rootId, rootId);
        QCOMPARE(group.rootName, rootName);
        QCOMPARE(group.schoolIds, schoolIds);
    }

    void anotherGroup()
    {
        // The lookup is kept in a variable because it serves twice in each check: to fetch the
        // school's record and to let the service read that school's root. The dereference needs an
        // id that is in records(), since an unknown one gives an empty optional.
        const auto find = lookup();
        // E's root D can be read and is not A, so E is taken. B passes the next check because its
        // own root is A, even though D's list names it as well.
        QVERIFY(LinkedSchoolsService::belongsToAnotherGroup(*find("E"), "A", find));
        QVERIFY(!LinkedSchoolsService::belongsToAnotherGroup(*find("B"), "A", find));
        QVERIFY(!LinkedSchoolsService::belongsToAnotherGroup(*find("K"), "A", find));
        // A school whose root is gone is free to join.
        QVERIFY(!LinkedSchoolsService::belongsToAnotherGroup(*find("F"), "A", find));
    }

    void stringList_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("text") << R"("a")" << QStringList{};
        QTest::newRow("number") << "5" << QStringList{};
        QTest::newRow("null") << "null" << QStringList{};
        // "x" and " x " are equal once trimmed, so one is kept; the empty text is dropped and the
        // number 3 becomes the text "3".
        QTest::newRow("repeats, blanks and numbers") << R"(["x", " x ", "", 3])" << QStringList{"x", "3"};
    }
    void stringList()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, expected);
        // The value is wrapped in an array because QJsonDocument accepts only an object or an
        // array at the top level, and the rows hold bare texts, numbers and null.
        const QJsonValue value = QJsonDocument::fromJson("[" + json.toUtf8() + "]").array().first();
        QCOMPARE(LinkedSchoolsService::stringList(value), expected);
    }

    void displayName()
    {
        // A name that is present but empty ends the search: the placeholder is returned and
        // schoolName is not consulted. Only when the name field is absent, as in the next check,
        // is schoolName used, trimmed.
        QCOMPARE(LinkedSchoolsService::schoolNameFromData({{"name", ""}, {"schoolName", "قديمة"}}), QStringLiteral("مدرسة بدون اسم"));
        QCOMPARE(LinkedSchoolsService::schoolNameFromData({{"schoolName", " قديمة "}}), QStringLiteral("قديمة"));
    }
};

QTEST_GUILESS_MAIN(TestLinkedSchoolsScope)
#include "test_linked_schools_scope.moc"
