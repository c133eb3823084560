// The monitor's owner scope, as real users over REST: a monitor made for an owner follows the owner's schools through
// sefta_monitor_sync_owner_scope_v1 (the only way its school keys change), a monitor with schools of its own keeps
// them, and nobody else may run the sync.

#include "account_fixtures.h"

#include <QJsonArray>
#include <QUrl>
#include <QtTest>

using namespace sefta::test;

namespace {

// Runs the owner-scope sync as freshly made accounts and checks both sides of each call: the JSON
// answer and the monitor's record as stored afterwards. The case table writes school ids as "$A"
// to "$C"; resolve() turns them into the ids that initTestCase put in m_schools, so that slot has
// to run first. syncFollowsTheOwner seeds an owner and a monitor per row, syncs, compares, then
// syncs again to show that nothing is left to write. The later tests check what the monitor can
// read before and after a sync, and which callers are refused.
HttpReply syncAs(const Account &who)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/sefta_monitor_sync_owner_scope_v1"),
                   Caller{who.token, {}}.headers(), QByteArray("{}"));
}

// A missing key and an empty array both give an empty list. A number in the array becomes an empty
// string, so an id stored as 7 instead of "7" fails the comparison.
QStringList texts(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

// "$A", "$B", "$C" in a list stand for this run's school ids.
QJsonValue resolve(const QJsonValue &value, const QStringList &schools)
{
    // Placeholders are replaced inside longer text too, so " $A " keeps its blanks and can test
    // trimming.
    if (value.isString()) {
        QString s = value.toString();
        // The letter follows the position in the list: index 0 replaces "$A", index 2 replaces
        // "$C".
        for (int i = 0; i < schools.size(); ++i)
            s.replace(QStringLiteral("$") + QChar(u'A' + i), schools.at(i));
        return s;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out << resolve(v, schools);
        return out;
    }
    // Only the values are resolved; the keys are copied as they stand.
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), resolve(it.value(), schools));
        return out;
    }
    // Numbers, booleans and null pass through unchanged, which keeps the 7 in one owner's list a
    // JSON number.
    return value;
}

// Expected lists go through the same replacement as the seeded records, so both sides of a
// comparison hold this run's real ids.
QStringList resolved(const QStringList &ids, const QStringList &schools)
{
    QStringList out;
    for (const QString &id : ids)
        out << resolve(id, schools).toString();
    return out;
}

// The school records the caller reads over REST, by id.
QStringList readableSchools(const Account &who, const QStringList &ids)
{
    // The ids are quoted one by one because they go into a PostgREST in.(...) list, where commas
    // separate the values.
    QStringList quoted;
    for (const QString &id : ids)
        quoted << QStringLiteral("\"schools/%1\"").arg(id);
    // The quotes, commas and slashes of the list are percent-encoded; the parentheses belong to
    // the filter's syntax and stay outside the encoded part.
    const QString url = Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?select=document_id&path=in.(")
                        + QString::fromUtf8(QUrl::toPercentEncoding(quoted.join(QLatin1Char(',')))) + QLatin1Char(')');
    const HttpReply r = request("GET", url, Caller{who.token, {}}.headers());
    QStringList out;
    for (const QJsonValue &row : r.array())
        out << row.toObject().value(QStringLiteral("document_id")).toString();
    // The query asks for no order, so the ids are sorted here. Expected lists with more than one
    // id must be sorted as well.
    out.sort();
    return out;
}

} // namespace

class TestMonitorScope : public QObject
{
    Q_OBJECT

    QStringList m_schools;

private slots:
    // Qt Test runs this before the other slots. The loop order fixes the placeholders: the "a"
    // school lands at index 0 and so becomes "$A". The suffix keeps the ids of separate runs
    // apart.
    void initTestCase()
    {
        for (const char *letter : {"a", "b", "c"}) {
            const QString id = QStringLiteral("mon-%1-").arg(QLatin1String(letter)) + uniqueSuffix();
            putDoc(QStringLiteral("schools/") + id, {{"name", QStringLiteral("مدرسة ") + QLatin1String(letter)}});
            m_schools << id;
        }
    }

    // owner: the owner's record (empty: none); monitor: the monitor's record, where "$OWNER" names the owner.
    void syncFollowsTheOwner_data()
    {
        QTest::addColumn<QJsonObject>("owner");
        QTest::addColumn<QJsonObject>("monitor");
        // hasOwner says that the monitor's record names an owner, ownerFound that the name leads
        // to an account with the owner role. A missing account and a manager's account both give
        // true and then false.
        QTest::addColumn<bool>("hasOwner");
        QTest::addColumn<bool>("ownerFound");
        QTest::addColumn<bool>("updated");
        QTest::addColumn<QStringList>("schoolIds");   // the monitor's record afterwards
        QTest::addColumn<QString>("schoolId");        // "-" when the key is absent
        QTest::addColumn<QString>("schoolName");

        const QJsonObject investor{{"role", "investor"}};
        // The role is inserted last, so it wins over a role in extra. Even owner({}) yields a
        // non-empty object, which makes the test create an owner account without schools.
        auto owner = [&](QJsonObject extra) {
            for (auto it = investor.begin(); it != investor.end(); ++it)
                extra.insert(it.key(), it.value());
            return extra;
        };
        // The owner account exists but the monitor names none, so all three flags are false and
        // "$B" stays.
        QTest::newRow("schools of its own: nothing read or written")
            << owner({{"schoolIds", QJsonArray{"$A"}}})
            << QJsonObject{{"monitorScopeType", "directSchools"}, {"schoolIds", QJsonArray{"$B"}}, {"schoolId", "$B"}}
            << false << false << false << QStringList{"$B"} << "$B" << "-";
        // The blanks around the id are trimmed: " $A " is stored as "$A". With exactly one school,
        // schoolId and schoolName are filled as well.
        QTest::newRow("one owner school is copied with its id and name")
            << owner({{"schoolIds", QJsonArray{" $A "}}, {"schoolNames", QJsonArray{"مدرسة a"}}})
            << QJsonObject{{"monitorInvestorId", "$OWNER"}, {"schoolIds", QJsonArray{}}}
            << true << true << true << QStringList{"$A"} << "$A" << "مدرسة a";
        // Three blanks count as no id, so the sync goes on to parentInvestorId and trims it. With
        // two schools neither schoolId nor schoolName is set.
        QTest::newRow("blank monitorInvestorId: the parent id names the owner")
            << owner({{"schoolIds", QJsonArray{"$A", "$B"}}, {"schoolNames", QJsonArray{"مدرسة a", "مدرسة b"}}})
            << QJsonObject{{"monitorInvestorId", "   "}, {"parentInvestorId", " $OWNER "}}
            << true << true << true << QStringList{"$A", "$B"} << "-" << "-";
        // Order does not count as a change: the owner has B, A and the monitor keeps its own A, B.
        QTest::newRow("the same ids in another order: nothing written")
            << owner({{"schoolIds", QJsonArray{"$B", "$A"}}})
            << QJsonObject{{"monitorInvestorId", "$OWNER"}, {"schoolIds", QJsonArray{"$A", "$B"}}}
            << true << true << false << QStringList{"$A", "$B"} << "-" << "-";
        // An empty owner list does not clear the monitor's schools: the owner is found, yet "$C"
        // remains.
        QTest::newRow("an owner without schools: the monitor keeps its own")
            << owner({}) << QJsonObject{{"monitorInvestorId", "$OWNER"}, {"schoolIds", QJsonArray{"$C"}}}
            << true << true << false << QStringList{"$C"} << "-" << "-";
        // The empty owner object means that no owner account is made, and the id here holds no
        // "$OWNER" to replace.
        QTest::newRow("a named owner that does not exist")
            << QJsonObject{} << QJsonObject{{"monitorInvestorId", "no-such-owner"}, {"schoolIds", QJsonArray{"$C"}}}
            << true << false << false << QStringList{"$C"} << "-" << "-";
        // The manager has "$A" in its record, but its role is not the owner's, so nothing is
        // copied from it.
        QTest::newRow("a named account that is not an owner")
            << QJsonObject{{"role", "manager"}, {"schoolIds", QJsonArray{"$A"}}}
            << QJsonObject{{"monitorInvestorId", "$OWNER"}, {"schoolIds", QJsonArray{"$C"}}}
            << true << false << false << QStringList{"$C"} << "-" << "-";
        // The old schoolId "$C" is not among the new schools, so both single-school keys must be
        // gone, not just emptied.
        QTest::newRow("a school the owner no longer has leaves schoolId")
            << owner({{"schoolIds", QJsonArray{"$A", "$B"}}})
            << QJsonObject{{"monitorInvestorId", "$OWNER"}, {"schoolIds", QJsonArray{"$C"}}, {"schoolId", "$C"},
                           {"schoolName", "مدرسة c"}}
            << true << true << true << QStringList{"$A", "$B"} << "-" << "-";
        // From 7, "" and "$A" the number becomes "7", the empty string is dropped and two ids
        // remain, too many for a single schoolId.
        QTest::newRow("numbers among the owner's ids are copied as text")
            << owner({{"schoolIds", QJsonArray{7, "", "$A"}}})
            << QJsonObject{{"monitorInvestorId", "$OWNER"}}
            << true << true << true << QStringList{"7", "$A"} << "-" << "-";
    }
    void syncFollowsTheOwner()
    {
        QFETCH(QJsonObject, owner);
        QFETCH(QJsonObject, monitor);
        QFETCH(bool, hasOwner);
        QFETCH(bool, ownerFound);
        QFETCH(bool, updated);
        QFETCH(QStringList, schoolIds);
        QFETCH(QString, schoolId);
        QFETCH(QString, schoolName);

        QString ownerId = QStringLiteral("no-owner");
        if (!owner.isEmpty())
            ownerId = makeAccount(QStringLiteral("mon.owner"), resolve(owner, m_schools).toObject()).uid;
        // The school placeholders can be resolved before the owner's: "$OWNER" contains none of
        // "$A", "$B" or "$C", so it survives this step.
        QJsonObject record = resolve(monitor, m_schools).toObject();
        for (const char *key : {"monitorInvestorId", "parentInvestorId"}) {
            // Without this check a row that leaves a key out would get it as an empty string,
            // which is a different case.
            if (record.contains(QLatin1String(key)))
                record.insert(QLatin1String(key), record.value(QLatin1String(key)).toString().replace(QStringLiteral("$OWNER"), ownerId));
        }
        record.insert(QStringLiteral("role"), QStringLiteral("monitor"));
        // A fixed old time makes a write visible: the check further down expects it to differ
        // exactly when the row says updated.
        record.insert(QStringLiteral("updatedAt"), QStringLiteral("2020-01-01T00:00:00.000Z"));
        const Account me = makeAccount(QStringLiteral("mon.user"), record);

        const HttpReply r = syncAs(me);
        QVERIFY2(r.status == 200, r.body.constData());
        const QJsonObject answer = r.object();
        QCOMPARE(answer.value(QStringLiteral("hasOwner")).toBool(), hasOwner);
        QCOMPARE(answer.value(QStringLiteral("ownerFound")).toBool(), ownerFound);
        QCOMPARE(answer.value(QStringLiteral("updated")).toBool(), updated);

        const QJsonObject after = *readDoc(me.path());
        QCOMPARE(texts(after.value(QStringLiteral("schoolIds"))), resolved(schoolIds, m_schools));
        // The answer names the owner's schools (in the owner's order): the same ids the record now holds.
        QStringList answered = texts(answer.value(QStringLiteral("schoolIds")));
        // The answer may list the schools in another order than the record, as in the row with B,
        // A against A, B, so both are sorted first. An answer without schools is skipped, since
        // the record may still hold schools of its own.
        if (!answered.isEmpty()) {
            QStringList stored = resolved(schoolIds, m_schools);
            answered.sort();
            stored.sort();
            QCOMPARE(answered, stored);
        }
        // contains() tells an absent key, shown as "-", from one that is present but empty.
        QCOMPARE(after.contains(QStringLiteral("schoolId")) ? after.value(QStringLiteral("schoolId")).toString() : QStringLiteral("-"),
                 resolve(schoolId, m_schools).toString());
        QCOMPARE(after.contains(QStringLiteral("schoolName")) ? after.value(QStringLiteral("schoolName")).toString()
                                                              : QStringLiteral("-"),
                 schoolName);
        // Written only when something changed.
        QCOMPARE(after.value(QStringLiteral("updatedAt")).toString() != QStringLiteral("2020-01-01T00:00:00.000Z"), updated);
        // The answer repeats itself: a second run has nothing left to write.
        QCOMPARE(syncAs(me).object().value(QStringLiteral("updated")).toBool(), false);
    }

    // The monitor reads exactly its owner's schools once synced, and cannot widen its scope by writing its own record.
    void theSyncIsTheOnlyWayTheScopeChanges()
    {
        // The owner keeps the first two of the three schools, so the third shows whether the
        // monitor reads too much.
        const Account owner = makeAccount(QStringLiteral("mon.owner2"),
                                          {{"role", "investor"}, {"schoolIds", QJsonArray{m_schools[0], m_schools[1]}}});
        const Account me = makeAccount(QStringLiteral("mon.user2"),
                                       {{"role", "monitor"}, {"monitorInvestorId", owner.uid}, {"monitorScopeType", "parent"}});
        // Naming an owner gives no access by itself: until the first sync the monitor has no
        // schools and reads none.
        QCOMPARE(readableSchools(me, m_schools), QStringList{});
        // The owner's record is not the monitor's to read.
        QCOMPARE(runAs(&me, "SELECT count(*) FROM public.sefta_documents WHERE path = $1", {owner.path().toUtf8()}).first(),
                 QStringLiteral("0"));
        // Its own school keys are guarded, whatever it writes.
        QJsonObject widened = *readDoc(me.path());
        // Starting from the stored record leaves schoolIds as the one difference, so the refusal
        // can be put down to that key.
        widened.insert(QStringLiteral("schoolIds"), QJsonArray::fromStringList(m_schools));
        const Outcome refused = upsertUser(&me, me.uid, widened);
        QVERIFY(!refused.ok);
        // 42501 is PostgreSQL's insufficient_privilege, so this is a refusal of rights and not
        // some other failed write.
        QCOMPARE(refused.state, QByteArray("42501"));

        QVERIFY(syncAs(me).object().value(QStringLiteral("updated")).toBool());
        QStringList expected{m_schools[0], m_schools[1]};
        expected.sort();
        QCOMPARE(readableSchools(me, m_schools), expected);

        // The owner gives up a school: the next sync takes it away.
        putDoc(owner.path(), {{"role", "investor"}, {"uid", owner.uid}, {"email", owner.email}, {"schoolIds", QJsonArray{m_schools[1]}}});
        // The monitor's record still holds both schools at this point; changing the owner's record
        // alone does not touch it, so the sync must report a write.
        QVERIFY(syncAs(me).object().value(QStringLiteral("updated")).toBool());
        QCOMPARE(readableSchools(me, m_schools), QStringList{m_schools[1]});
    }

    void onlyActiveMonitorsMaySync_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::newRow("manager") << QJsonObject{{"role", "manager"}, {"schoolIds", QJsonArray{"x"}}};
        QTest::newRow("owner") << QJsonObject{{"role", "investor"}};
        // The right role is not enough when isActive is false; the refusal has to come whatever
        // owner the record names.
        QTest::newRow("disabled monitor") << QJsonObject{{"role", "monitor"}, {"isActive", false}, {"monitorInvestorId", "x"}};
    }
    void onlyActiveMonitorsMaySync()
    {
        QFETCH(QJsonObject, record);
        const Account who = makeAccount(QStringLiteral("mon.other"), record);
        const HttpReply r = syncAs(who);
        QVERIFY2(r.status == 403, r.body.constData());
        // A refused call must leave the schools as they were. For the rows without schoolIds both
        // sides are undefined, which also shows that the key was not added.
        QCOMPARE(readDoc(who.path())->value(QStringLiteral("schoolIds")), record.value(QStringLiteral("schoolIds")));
    }

    void signedOutCallersAreRefused()
    {
        const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/sefta_monitor_sync_owner_scope_v1"),
                                    Caller{}.headers(), QByteArray("{}"));
        // What counts is that the call is refused; which of the three statuses the server picks is
        // left open.
        QVERIFY2(r.status == 401 || r.status == 403 || r.status == 404, r.body.constData());
    }
};

QTEST_GUILESS_MAIN(TestMonitorScope)
#include "test_monitor_scope.moc"
