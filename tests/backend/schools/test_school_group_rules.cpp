// The rules of school groups as the server applies them, as a table: each row lays out a few school records, runs one
// save or detach as the system administrator and compares every record's group afterwards (or the refusal, after
// which nothing may have changed).

#include "account_fixtures.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

namespace {

// A member of a group: its name, its root's letter and the member letters in order.
QJsonObject member(const char *letter, const char *root, const QStringList &ids)
{
    // Ids and names are filled in one pass, so both lists share the same order: member("b", "A",
    // {"A", "B"}) gives ids "$A", "$B" beside names ending in "a" and "b". The "$" marks a
    // placeholder that resolve() later swaps for the row's real id.
    QJsonArray list;
    QJsonArray names;
    for (const QString &id : ids) {
        list << QStringLiteral("$") + id;
        names << QStringLiteral("مدرسة ") + id.toLower();
    }
    return {{"name", QStringLiteral("مدرسة ") + QLatin1String(letter).toString().toLower()},
            {"linkedSchoolRootId", QStringLiteral("$") + QLatin1String(root)},
            {"linkedSchoolRootName", QStringLiteral("مدرسة ") + QLatin1String(root).toString().toLower()},
            {"linkedSchoolIds", list},
            {"linkedSchoolNames", names}};
}

// No group fields at all, so groupOf() reads such a record as "-".
QJsonObject alone(const char *letter)
{
    return {{"name", QStringLiteral("مدرسة ") + QLatin1String(letter).toString().toLower()}};
}

// "$A".."$Z" stand for this row's school ids.
QJsonValue resolve(const QJsonValue &value, const QHash<QString, QString> &ids)
{
    // "$A" is looked up as "A". A string without the "$", or with a letter missing from ids, comes
    // back unchanged, which is how plain school names pass through.
    if (value.isString()) {
        QString s = value.toString();
        if (s.startsWith(QLatin1Char('$')) && ids.contains(s.mid(1)))
            return ids.value(s.mid(1));
        return s;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out << resolve(v, ids);
        return out;
    }
    // Keys are copied as they are and only the values are resolved, so the placeholders inside
    // linkedSchoolIds are reached through the array branch.
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), resolve(it.value(), ids));
        return out;
    }
    // Numbers, booleans and null hold no placeholder.
    return value;
}

// The group of a stored record as "root:A,B,C" in letters, "-" for none.
QString groupOf(const QJsonObject &data, const QHash<QString, QString> &letters)
{
    // The root field alone decides membership: without it the answer is "-", whatever the other
    // group fields hold.
    if (!data.contains(QStringLiteral("linkedSchoolRootId")))
        return QStringLiteral("-");
    // letters is the reverse of the map given to resolve(). An id from outside the row turns into
    // "?", which no expected value contains, so a stray id fails the comparison.
    auto letter = [&](const QJsonValue &v) { return letters.value(v.toString(), QStringLiteral("?")); };
    QStringList members;
    for (const QJsonValue &v : data.value(QStringLiteral("linkedSchoolIds")).toArray())
        members << letter(v);
    // Members keep their stored order, so "A:A,B" and "A:B,A" differ and the table checks the
    // order of the list as well as its content.
    return letter(data.value(QStringLiteral("linkedSchoolRootId"))) + QLatin1Char(':') + members.join(QLatin1Char(','));
}

// The call runs with the token of the given account, so the server judges it as that user; the
// keys of params must match the procedure's argument names.
HttpReply rpc(const Account &who, const char *name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + QLatin1String(name),
                   Caller{who.token, {}}.headers(), json(params));
}

} // namespace

// Qt Test runs initTestCase() first, then calls rules() once for each row of rules_data(). The
// rows share the administrator's account and the row counter; the school records are laid out
// afresh for each row.
class TestSchoolGroupRules : public QObject
{
    Q_OBJECT

    Account m_admin;
    // Goes into the school ids of each row. Rows do not delete their records, so distinct ids keep
    // one row's groups out of the next one's.
    int m_row = 0;

private slots:
    void initTestCase() { m_admin = makeAccount(QStringLiteral("grp.admin"), {{"role", "superAdmin"}}); }

    // schools: letter → record ("$X" names school X; "$Z" is never written, so it is a missing root);
    // op: "save" or "detach"; school: the letter the operation is for ("" for an empty id, "nope" for none);
    // chosen: the letters chosen for a save; error: the refusal's message ("" for success);
    // expected: letter → "root:members" or "-" for no group.
    void rules_data()
    {
        // Names and types here must match the QFETCH lines in rules(), and each row must stream
        // its values in this order. That is why a row with nothing chosen still passes an empty
        // QStringList.
        QTest::addColumn<QJsonObject>("schools");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QJsonObject>("expected");

        // The chosen list holds just B, yet A is expected in the group: the school being saved
        // belongs to it without being listed.
        QTest::newRow("two free schools form a group")
            << QJsonObject{{"A", alone("a")}, {"B", alone("b")}} << "save" << "A" << QStringList{"B"} << ""
            << QJsonObject{{"A", "A:A,B"}, {"B", "A:A,B"}};
        // The save is made for B, but the root stays A; a save through a member does not move the
        // root.
        QTest::newRow("a member resolves to its root and adds a third")
            << QJsonObject{{"A", member("a", "A", {"A", "B"})}, {"B", member("b", "A", {"A", "B"})}, {"C", alone("c")}}
            << "save" << "B" << QStringList{"A", "B", "C"} << ""
            << QJsonObject{{"A", "A:A,B,C"}, {"B", "A:A,B,C"}, {"C", "A:A,B,C"}};
        // The chosen list is the whole new membership, not an addition: C is absent from it and so
        // must end up in no group.
        QTest::newRow("an unticked member is cleared, the rest rewritten")
            << QJsonObject{{"A", member("a", "A", {"A", "B", "C"})}, {"B", member("b", "A", {"A", "B", "C"})},
                           {"C", member("c", "A", {"A", "B", "C"})}}
            << "save" << "A" << QStringList{"B"} << "" << QJsonObject{{"A", "A:A,B"}, {"B", "A:A,B"}, {"C", "-"}};
        QTest::newRow("the root left alone dissolves the group")
            << QJsonObject{{"A", member("a", "A", {"A", "B"})}, {"B", member("b", "A", {"A", "B"})}} << "save" << "A"
            << QStringList{} << "" << QJsonObject{{"A", "-"}, {"B", "-"}};
        // "nope" has no entry in the row's ids, so it is sent literally and matches no school.
        QTest::newRow("chosen ids without a school are dropped")
            << QJsonObject{{"A", alone("a")}, {"B", alone("b")}} << "save" << "A" << QStringList{"B", "nope"} << ""
            << QJsonObject{{"A", "A:A,B"}, {"B", "A:A,B"}};
        // With "nope" dropped A would be the sole member, and the expected result is "-", not a
        // group of one ("A:A").
        QTest::newRow("only unknown ids chosen: nothing to form")
            << QJsonObject{{"A", alone("a")}} << "save" << "A" << QStringList{"nope"} << "" << QJsonObject{{"A", "-"}};
        // All four records are compared after the refusal, including B, which was a valid choice.
        // The quoted name in the message is the one member() builds for C.
        QTest::newRow("a school of another group is refused and nothing is written")
            << QJsonObject{{"A", member("a", "A", {"A", "B"})}, {"B", member("b", "A", {"A", "B"})},
                           {"C", member("c", "C", {"C", "D"})}, {"D", member("d", "C", {"C", "D"})}}
            << "save" << "A" << QStringList{"B", "C"} << "المدرسة \"مدرسة c\" مرتبطة بمجموعة أخرى. فك الربط عنها أولاً."
            << QJsonObject{{"A", "A:A,B"}, {"B", "A:A,B"}, {"C", "C:C,D"}, {"D", "C:C,D"}};
        QTest::newRow("a school whose root is gone is in no group and may join another")
            << QJsonObject{{"A", alone("a")}, {"B", member("b", "Z", {"Z", "B"})}} << "save" << "A" << QStringList{"B"}
            << "" << QJsonObject{{"A", "A:A,B"}, {"B", "A:A,B"}};
        QTest::newRow("a school whose root is gone becomes the root of a new group")
            << QJsonObject{{"B", member("b", "Z", {"Z", "B", "C"})}, {"C", member("c", "Z", {"Z", "B", "C"})}} << "save"
            << "B" << QStringList{"C"} << "" << QJsonObject{{"B", "B:B,C"}, {"C", "B:B,C"}};
        // C and D list B, but B's own record names A as its root. B's record wins: it stays in A's
        // group and drops out of the rewritten list of C and D.
        QTest::newRow("a school in two lists: the other group keeps it")
            << QJsonObject{{"A", member("a", "A", {"A", "B"})}, {"B", member("b", "A", {"A", "B"})},
                           {"C", member("c", "C", {"C", "D", "B"})}, {"D", member("d", "C", {"C", "D", "B"})}}
            << "save" << "C" << QStringList{"D"} << ""
            << QJsonObject{{"A", "A:A,B"}, {"B", "A:A,B"}, {"C", "C:C,D"}, {"D", "C:C,D"}};
        QTest::newRow("an empty id") << QJsonObject{{"A", alone("a")}} << "save" << "" << QStringList{"A"}
                                     << "معرّف المدرسة غير صالح" << QJsonObject{{"A", "-"}};
        QTest::newRow("an unknown school") << QJsonObject{{"A", alone("a")}} << "save" << "nope" << QStringList{"A"}
                                           << "تعذر العثور على المدرسة" << QJsonObject{{"A", "-"}};

        QTest::newRow("detach: a member leaves, the rest stays linked")
            << QJsonObject{{"A", member("a", "A", {"A", "B", "C"})}, {"B", member("b", "A", {"A", "B", "C"})},
                           {"C", member("c", "A", {"A", "B", "C"})}}
            << "detach" << "C" << QStringList{} << "" << QJsonObject{{"A", "A:A,B"}, {"B", "A:A,B"}, {"C", "-"}};
        // Taking B out would leave A by itself, so the root's record is cleared along with B's.
        QTest::newRow("detach: one of a pair dissolves the group")
            << QJsonObject{{"A", member("a", "A", {"A", "B"})}, {"B", member("b", "A", {"A", "B"})}} << "detach" << "B"
            << QStringList{} << "" << QJsonObject{{"A", "-"}, {"B", "-"}};
        // A is expected to keep its old fields, "A:A,B,C", although B and C no longer name it.
        // Compare the rows above, where a leaving member's own record is cleared.
        QTest::newRow("detach: the root leaves, the others are cleared, its own record is not written")
            << QJsonObject{{"A", member("a", "A", {"A", "B", "C"})}, {"B", member("b", "A", {"A", "B", "C"})},
                           {"C", member("c", "A", {"A", "B", "C"})}}
            << "detach" << "A" << QStringList{} << "" << QJsonObject{{"A", "A:A,B,C"}, {"B", "-"}, {"C", "-"}};
        // Only C is listed, and rules() compares just the letters in expected, so this row says
        // nothing about B's own record.
        QTest::newRow("detach: a school whose root is gone clears the rest of that group")
            << QJsonObject{{"B", member("b", "Z", {"Z", "B", "C"})}, {"C", member("c", "Z", {"Z", "B", "C"})}}
            << "detach" << "B" << QStringList{} << "" << QJsonObject{{"C", "-"}};
        // A is left alone and cleared, while C and D still list B: a detach follows the root in
        // the school's own record, not the lists of others that mention it.
        QTest::newRow("detach: a school in two lists leaves its own group only")
            << QJsonObject{{"A", member("a", "A", {"A", "B"})}, {"B", member("b", "A", {"A", "B"})},
                           {"C", member("c", "C", {"C", "D", "B"})}, {"D", member("d", "C", {"C", "D", "B"})}}
            << "detach" << "B" << QStringList{} << ""
            << QJsonObject{{"A", "-"}, {"B", "-"}, {"C", "C:C,D,B"}, {"D", "C:C,D,B"}};
        QTest::newRow("detach: a school in no group writes nothing")
            << QJsonObject{{"A", alone("a")}, {"B", alone("b")}} << "detach" << "A" << QStringList{} << ""
            << QJsonObject{{"A", "-"}, {"B", "-"}};
    }
    void rules()
    {
        QFETCH(QJsonObject, schools);
        QFETCH(QString, op);
        QFETCH(QString, school);
        QFETCH(QStringList, chosen);
        QFETCH(QString, error);
        QFETCH(QJsonObject, expected);

        ++m_row;
        QHash<QString, QString> ids;
        QHash<QString, QString> letters;
        // Z gets an id like the others though no row writes a record for it. That makes "$Z"
        // resolve to a well-formed id whose school does not exist.
        for (const QString &letter : {"A", "B", "C", "D", "Z"}) {
            const QString id = QStringLiteral("grp%1-%2-").arg(m_row).arg(letter.toLower()) + uniqueSuffix();
            ids.insert(letter, id);
            letters.insert(id, letter);
        }
        for (auto it = schools.begin(); it != schools.end(); ++it) {
            QJsonObject data = resolve(it.value(), ids).toObject();
            data.insert(QStringLiteral("createdAt"), QStringLiteral("2024-01-01T00:00:00.000Z"));
            putDoc(QStringLiteral("schools/") + ids.value(it.key()), data);
        }

        // The empty case is split off because the fallback would turn "" into "-" plus a suffix,
        // which is no longer an empty id. "nope" gets a suffix so that it cannot match a stored
        // school.
        const QString target = school.isEmpty() ? QString() : ids.value(school, school + QLatin1Char('-') + uniqueSuffix());
        QJsonArray chosenIds;
        for (const QString &c : chosen)
            chosenIds << ids.value(c, c);
        // A detach takes the school alone, so the row's chosen list is not sent.
        const HttpReply r = op == QLatin1String("save")
                                ? rpc(m_admin, "sefta_save_school_group_v1", {{"p_school_id", target}, {"p_school_ids", chosenIds}})
                                : rpc(m_admin, "sefta_detach_school_v1", {{"p_school_id", target}});
        if (error.isEmpty()) {
            // 204 is a success without a body.
            QVERIFY2(r.status == 200 || r.status == 204, r.body.constData());
        } else {
            // The status is only required to be an error; the message pins down which refusal it
            // was.
            QVERIFY2(r.status >= 400, r.body.constData());
            QCOMPARE(r.object().value(QStringLiteral("message")).toString(), error);
        }

        // Runs after a refusal too, which is what proves that a refused save changed nothing.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const std::optional<QJsonObject> stored = readDoc(QStringLiteral("schools/") + ids.value(it.key()));
            // QVERIFY2 returns from the test on failure, so the optional is not dereferenced below
            // when the record is missing.
            QVERIFY2(stored.has_value(), qPrintable(it.key()));
            QCOMPARE(groupOf(*stored, letters), it.value().toString());
            // The names travel with the ids, one for one.
            if (stored->contains(QStringLiteral("linkedSchoolIds")))
                QCOMPARE(stored->value(QStringLiteral("linkedSchoolNames")).toArray().size(),
                         stored->value(QStringLiteral("linkedSchoolIds")).toArray().size());
        }
    }

    // The group fields move only through the procedures: even the system administrator's direct write is refused.
    void groupFieldsOnlyThroughTheProcedures()
    {
        const QString id = QStringLiteral("grp-direct-") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + id, alone("a"));
        const QJsonObject row{{"path", QStringLiteral("schools/") + id}, {"collection_path", "schools"}, {"document_id", id},
                              {"data", QJsonObject{{"name", "مدرسة a"}, {"linkedSchoolRootId", id}, {"linkedSchoolIds", QJsonArray{id, "x"}}}}};
        // on_conflict with merge-duplicates makes this an upsert on path. Without it the existing
        // row would cause a duplicate key error, and the refusal would prove nothing about the
        // group fields.
        const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?on_conflict=path"),
                                    Caller{m_admin.token, {}}.headers({{"Prefer", "resolution=merge-duplicates"}}), json(row));
        QVERIFY2(r.status >= 400, r.body.constData());
        QVERIFY(!readDoc(QStringLiteral("schools/") + id)->contains(QStringLiteral("linkedSchoolRootId")));
        // Every other field of the record is still the administrator's to write.
        const QJsonObject rename{{"path", QStringLiteral("schools/") + id}, {"collection_path", "schools"}, {"document_id", id},
                                 {"data", QJsonObject{{"name", "مدرسة جديدة"}}}};
        // Same account, address and headers as the refused write, with only the data changed, so
        // the difference in outcome comes from the group fields.
        const HttpReply ok = request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?on_conflict=path"),
                                     Caller{m_admin.token, {}}.headers({{"Prefer", "resolution=merge-duplicates"}}), json(rename));
        QVERIFY2(ok.status < 300, ok.body.constData());
        QCOMPARE(readDoc(QStringLiteral("schools/") + id)->value(QStringLiteral("name")).toString(), QStringLiteral("مدرسة جديدة"));
    }
};

// Runs the tests under a QCoreApplication, with no display needed. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSchoolGroupRules)
#include "test_school_group_rules.moc"
