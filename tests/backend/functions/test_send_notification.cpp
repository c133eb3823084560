// The server-function framework and send-notification: who may call it, the body's validation, who
// may be addressed, and what an accepted request leaves behind (the outbox row and one delivery
// document per recipient, readable by that recipient only).

#include "sefta_test_users.h"

#include <QtTest>

using namespace sefta::test;

namespace {

// The name is appended as given, without escaping, so it must already fit in a URL path.
QString functionUrl(const QString &name) { return Backend::shared().endpoint + QStringLiteral("/functions/v1/") + name; }

// Sends the body as raw bytes, which lets the validation rows post broken JSON or nothing at all.
// The content type is added to whatever headers the caller supplies, and the name only needs to be
// passed to reach something other than send-notification.
HttpReply callFunction(const Caller &caller, const QByteArray &body, const QString &name = QStringLiteral("send-notification"))
{
    return request("POST", functionUrl(name), caller.headers({{"Content-Type", "application/json"}}), body);
}

} // namespace

// The accounts are created once and shared by all test slots, and rows written by accepted
// requests are not removed here. The tests therefore compare outbox counts before and after a
// call, or look rows up by the id in the reply, instead of expecting fixed totals.
class SendNotificationTest : public QObject {
    Q_OBJECT

    QString schoolA, schoolB;
    // Two schools give both sides of the scope rule: managerA shares schoolA with studentA1 and
    // studentA2, while studentB belongs to schoolB. An account added here that sends requests must
    // also be added to the list in outboxCount(), or its rows go uncounted.
    LocalUser admin, managerA, studentA1, studentA2, studentB, inactiveA;

    // Outbox rows sent by this test's own accounts: other tests push while this one runs.
    qint64 outboxCount() const
    {
        auto db = Backend::shared().superuser();
        // The uids travel as one comma-separated parameter that string_to_array splits again, so
        // an entry must not contain a comma. The sender column is compared as text to match.
        const QStringList senders{admin.uid, managerA.uid, studentA1.uid, studentA2.uid, studentB.uid, inactiveA.uid};
        return db->exec("SELECT count(*) FROM sefta_private.push_outbox WHERE sender::text = ANY(string_to_array($1, ','))",
                        {senders.join(QLatin1Char(',')).toUtf8()})
            .text(0, 0)
            .toLongLong();
    }

    // Builds a body that managerA may send as it stands; tests then change one thing in it. It
    // reads studentA1.uid, so it is only useful after initTestCase(), which Qt Test runs before
    // the other slots and their data functions.
    QJsonObject validBody(const QJsonValue &recipients = QJsonValue(QJsonValue::Undefined)) const
    {
        QJsonObject b{{QStringLiteral("title"), QStringLiteral("إشعار")}, {QStringLiteral("message"), QStringLiteral("نص الإشعار")},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("monitorNotice")},
                                                           {QStringLiteral("eventId"), QStringLiteral("monitorNotice_1_x")}}}};
        // An undefined default, unlike null, can't be mistaken for a value someone wants to send:
        // an explicit null would be placed in the body, while leaving the argument out selects
        // studentA1.
        b.insert(QStringLiteral("external_id"), recipients.isUndefined() ? QJsonValue(studentA1.uid) : recipients);
        return b;
    }

private slots:
    void initTestCase()
    {
        // The suffix keeps these schools apart from those of other runs on the same backend, so
        // scope results depend only on the accounts made below.
        schoolA = QStringLiteral("schoolA_") + uniqueSuffix();
        schoolB = QStringLiteral("schoolB_") + uniqueSuffix();
        admin = makeLocalUser(QStringLiteral("admin"), profileOf(QStringLiteral("superAdmin"), {}));
        managerA = makeLocalUser(QStringLiteral("managerA"), profileOf(QStringLiteral("manager"), {schoolA}));
        studentA1 = makeLocalUser(QStringLiteral("studentA1"), profileOf(QStringLiteral("student"), {schoolA}));
        studentA2 = makeLocalUser(QStringLiteral("studentA2"), profileOf(QStringLiteral("student"), {schoolA}));
        studentB = makeLocalUser(QStringLiteral("studentB"), profileOf(QStringLiteral("student"), {schoolB}));
        // Same role and school as managerA, so a refusal of this account can only come from the
        // isActive flag.
        QJsonObject inactive = profileOf(QStringLiteral("manager"), {schoolA});
        inactive.insert(QStringLiteral("isActive"), false);
        inactiveA = makeLocalUser(QStringLiteral("inactiveA"), inactive);
    }

    void unknownFunctionIs404()
    {
        // The caller is a valid manager, so the 404 comes from the function name and not from a
        // missing sign-in.
        const HttpReply r = callFunction(managerA.caller(), "{}", QStringLiteral("no-such-function"));
        QCOMPARE(r.status, 404);
        QVERIFY(r.object().contains(QStringLiteral("error")));
    }

    void onlyPost()
    {
        const HttpReply r = request("GET", functionUrl(QStringLiteral("send-notification")), managerA.caller().headers());
        QCOMPARE(r.status, 405);
    }

    void callerMustBeSignedIn_data()
    {
        QTest::addColumn<QByteArray>("apikey");
        QTest::addColumn<QByteArray>("bearer");
        const Backend &b = Backend::shared();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The expiry lies 60 seconds in the past while the token still names a subject and the
        // authenticated role, leaving the expiry as the thing under test.
        const QByteArray expired = b.mintToken({{QStringLiteral("sub"), QStringLiteral("00000000-0000-0000-0000-000000000001")},
                                                {QStringLiteral("role"), QStringLiteral("authenticated")},
                                                {QStringLiteral("exp"), double(now - 60)}});
        // Works on a copy, so the shared key stays intact for the other rows. Replacing the last
        // two characters keeps the length and the three-part shape but alters the signature.
        QByteArray forged = b.anonKey;
        forged.chop(2);
        forged += "xx";
        // The anonymous key is a token the backend accepts elsewhere, but it identifies no user,
        // so the function must answer 401 to it as well.
        QTest::newRow("anonymous key only") << b.anonKey << b.anonKey;
        QTest::newRow("no key at all") << QByteArray() << QByteArray();
        QTest::newRow("expired token") << b.anonKey << expired;
        QTest::newRow("forged token") << b.anonKey << forged;
    }

    void callerMustBeSignedIn()
    {
        QFETCH(QByteArray, apikey);
        QFETCH(QByteArray, bearer);
        // The headers are put together by hand because the rows need combinations a signed-in
        // caller would not produce. An empty column means the header is left out, not sent with an
        // empty value.
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        if (!apikey.isEmpty())
            headers.append({"apikey", apikey});
        if (!bearer.isEmpty())
            headers.append({"Authorization", "Bearer " + bearer});
        // The body is valid, so a 401 can't be blamed on its content, and the equal counts show
        // that nothing was queued before the refusal.
        const qint64 before = outboxCount();
        const HttpReply r = request("POST", functionUrl(QStringLiteral("send-notification")), headers, compact(validBody()));
        QCOMPARE(r.status, 401);
        QVERIFY(r.object().contains(QStringLiteral("error")));
        QVERIFY(r.object().contains(QStringLiteral("message")));
        QCOMPARE(outboxCount(), before);
    }

    void bodyValidation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QJsonObject ok = validBody();
        // Each call copies the valid body and then replaces or adds one key. For example, adding
        // external_ids leaves external_id in place, which is how the row with two recipient keys
        // arises.
        auto with = [&](const QString &key, const QJsonValue &v) {
            QJsonObject o = ok;
            o.insert(key, v);
            return compact(o);
        };
        auto without = [&](const QString &key) {
            QJsonObject o = ok;
            o.remove(key);
            return compact(o);
        };
        // Replaces the whole data object, so the eventId from validBody() is gone unless the row
        // supplies its own.
        auto withData = [&](const QJsonObject &data) { return with(QStringLiteral("data"), data); };
        QTest::newRow("valid") << compact(ok) << 200;
        QTest::newRow("not json") << QByteArray("{nope") << 400;
        QTest::newRow("a list") << QByteArray("[]") << 400;
        QTest::newRow("empty body") << QByteArray() << 400;
        QTest::newRow("no recipient key") << without(QStringLiteral("external_id")) << 400;
        QTest::newRow("two recipient keys") << with(QStringLiteral("external_ids"), QJsonArray{studentA1.uid}) << 400;
        QTest::newRow("id and broadcast") << with(QStringLiteral("broadcast"), true) << 400;
        QTest::newRow("id not text") << with(QStringLiteral("external_id"), 5) << 400;
        QTest::newRow("blank id") << with(QStringLiteral("external_id"), QStringLiteral("   ")) << 400;
        QTest::newRow("overlong id") << with(QStringLiteral("external_id"), QString(129, QLatin1Char('a'))) << 400;
        {
            // These rows share one object and depend on their order: each insert overwrites the
            // previous value of the key. The single external_id is removed first, otherwise every
            // row would fail for having two recipient keys.
            QJsonObject o = ok;
            o.remove(QStringLiteral("external_id"));
            o.insert(QStringLiteral("external_ids"), QStringLiteral("not a list"));
            QTest::newRow("ids not a list") << compact(o) << 400;
            o.insert(QStringLiteral("external_ids"), QJsonArray());
            QTest::newRow("ids empty") << compact(o) << 400;
            o.insert(QStringLiteral("external_ids"), QJsonArray{QStringLiteral(""), QStringLiteral("  ")});
            QTest::newRow("ids all blank") << compact(o) << 400;
            o.insert(QStringLiteral("external_ids"), QJsonArray{studentA1.uid, 7});
            QTest::newRow("ids with a number") << compact(o) << 400;
            // All 2001 entries are the same uid. Since duplicates are dropped from accepted
            // requests, a refusal here shows that the limit applies to the list as sent, not to
            // the one recipient left afterwards.
            QJsonArray many;
            for (int i = 0; i < 2001; ++i)
                many.append(studentA1.uid);
            o.insert(QStringLiteral("external_ids"), many);
            QTest::newRow("too many ids") << compact(o) << 400;
            // With the list gone, broadcast is the only recipient key, so the next two rows test
            // its value alone: neither false nor the text "true" counts as a choice of recipients.
            o.remove(QStringLiteral("external_ids"));
            o.insert(QStringLiteral("broadcast"), false);
            QTest::newRow("broadcast false") << compact(o) << 400;
            o.insert(QStringLiteral("broadcast"), QStringLiteral("true"));
            QTest::newRow("broadcast as text") << compact(o) << 400;
        }
        QTest::newRow("no title") << without(QStringLiteral("title")) << 400;
        QTest::newRow("title not text") << with(QStringLiteral("title"), 1) << 400;
        QTest::newRow("title too long") << with(QStringLiteral("title"), QString(301, QChar(0x0639))) << 400;
        // This letter takes two bytes in UTF-8, so 300 of them make 600 bytes. The row would fail
        // if the limit of 300 were counted in bytes instead of characters.
        QTest::newRow("title at the limit") << with(QStringLiteral("title"), QString(300, QChar(0x0639))) << 200;
        QTest::newRow("no message") << without(QStringLiteral("message")) << 400;
        QTest::newRow("blank message") << with(QStringLiteral("message"), QStringLiteral("  ")) << 400;
        QTest::newRow("message too long") << with(QStringLiteral("message"), QString(4001, QLatin1Char('m'))) << 400;
        QTest::newRow("no data") << without(QStringLiteral("data")) << 400;
        QTest::newRow("data not object") << with(QStringLiteral("data"), QStringLiteral("x")) << 400;
        QTest::newRow("data without type") << withData({{QStringLiteral("eventId"), QStringLiteral("e")}}) << 400;
        QTest::newRow("data type not text") << withData({{QStringLiteral("type"), 3}}) << 400;
        QTest::newRow("data eventId not text") << withData({{QStringLiteral("type"), QStringLiteral("t")}, {QStringLiteral("eventId"), 3}}) << 400;
        // The eventId may be absent, but the row above shows that it must be text when present.
        QTest::newRow("data without eventId") << withData({{QStringLiteral("type"), QStringLiteral("transport")}}) << 200;
        // Only type and eventId are held to text; other values in data may be numbers.
        QTest::newRow("data with numbers") << withData({{QStringLiteral("type"), QStringLiteral("tuitionPayment")}, {QStringLiteral("amount"), 125000}}) << 200;
        QTest::newRow("data too large") << withData({{QStringLiteral("type"), QStringLiteral("t")}, {QStringLiteral("x"), QString(9000, QLatin1Char('x'))}}) << 400;
    }

    void bodyValidation()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const qint64 before = outboxCount();
        const HttpReply r = callFunction(managerA.caller(), body);
        // Passing the reply body as the failure message shows the server's own reason when a row
        // gets the wrong status.
        QVERIFY2(r.status == status, r.body.constData());
        // Refusals must carry a non-empty error and message and leave the outbox untouched; the
        // 200 rows must add exactly one row. Exact counts work because outboxCount() ignores
        // senders from other tests.
        if (status >= 300) {
            QVERIFY(!r.object().value(QStringLiteral("error")).toString().isEmpty());
            QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
            QCOMPARE(outboxCount(), before);
        } else {
            QCOMPARE(outboxCount(), before + 1);
        }
    }

    void broadcastOnlyForTheAdministrator()
    {
        // The same body is sent by both callers, so the 403 and the 200 differ only in who asks.
        QJsonObject b = validBody();
        b.remove(QStringLiteral("external_id"));
        b.insert(QStringLiteral("broadcast"), true);
        const qint64 before = outboxCount();
        HttpReply r = callFunction(managerA.caller(), compact(b));
        QCOMPARE(r.status, 403);
        QCOMPARE(outboxCount(), before);

        // Other tests add accounts while this runs: the broadcast reaches every account that existed
        // before it and none that did not exist after it.
        auto db = Backend::shared().superuser();
        const char *countAccounts = "SELECT count(*) FROM auth.users WHERE deleted_at IS NULL";
        // The count has to be taken on both sides of the call. With 40 accounts before and 42
        // after, any reported number from 40 to 42 is right, because the two new ones may have
        // appeared before or after the broadcast was expanded.
        const qint64 accountsBefore = db->exec(countAccounts).text(0, 0).toLongLong();
        r = callFunction(admin.caller(), compact(b));
        QVERIFY2(r.status == 200, r.body.constData());
        const qint64 accountsAfter = db->exec(countAccounts).text(0, 0).toLongLong();
        const qint64 accounts = r.object().value(QStringLiteral("recipients")).toInteger();
        QVERIFY(accounts >= accountsBefore && accounts <= accountsAfter);
        const QString id = r.object().value(QStringLiteral("id")).toString();
        // The id is used twice: as text against the JSON field of the delivery documents, and cast
        // to uuid for the outbox row. One query thus gives the row and the number of documents
        // made from it.
        const auto row = db->exec("SELECT broadcast, sender::text, (SELECT count(*) FROM public.sefta_documents d WHERE d.collection_path = "
                                  "'push_deliveries' AND d.data->>'outboxId' = $1) FROM sefta_private.push_outbox WHERE id = $1::uuid",
                                  {id.toUtf8()});
        QCOMPARE(row.rows(), 1);
        QCOMPARE(row.text(0, 0), QStringLiteral("t"));
        QCOMPARE(row.text(0, 1), admin.uid);
        // The reported number must equal the documents actually written, which pins down the exact
        // figure that the range check above leaves open.
        QCOMPARE(row.text(0, 2).toLongLong(), accounts);
    }

    void recipientsOutsideTheScopeAreRefused_data()
    {
        // The sender is a label that the test maps to an account, recipients is the list sent, and
        // refused is the part of it the reply must name.
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QStringList>("refused");
        // Well formed as a uuid but not created by this test, so it gets past any check of the
        // form and is refused for having no account.
        const QString nobody = QStringLiteral("6f1c2a4e-0000-4000-8000-00000000abcd");
        QTest::newRow("other school") << QStringLiteral("managerA") << QStringList{studentB.uid} << QStringList{studentB.uid};
        // One recipient out of scope refuses the whole request: studentA1 alone would be allowed,
        // yet nothing is queued, and only studentB is named in the reply.
        QTest::newRow("one of two") << QStringLiteral("managerA") << QStringList{studentA1.uid, studentB.uid} << QStringList{studentB.uid};
        QTest::newRow("no such account") << QStringLiteral("managerA") << QStringList{nobody} << QStringList{nobody};
        // Text that is not a uuid passes body validation and is refused as a recipient, with 403
        // instead of 400.
        QTest::newRow("not an id") << QStringLiteral("managerA") << QStringList{QStringLiteral("users/x")} << QStringList{QStringLiteral("users/x")};
        QTest::newRow("admin, no such account") << QStringLiteral("admin") << QStringList{nobody} << QStringList{nobody};
    }

    void recipientsOutsideTheScopeAreRefused()
    {
        QFETCH(QString, sender);
        QFETCH(QStringList, recipients);
        QFETCH(QStringList, refused);
        // Any label other than admin selects managerA, so a row for a third sender needs its own
        // branch here.
        const LocalUser &from = sender == QStringLiteral("admin") ? admin : managerA;
        QJsonObject b = validBody();
        b.remove(QStringLiteral("external_id"));
        b.insert(QStringLiteral("external_ids"), QJsonArray::fromStringList(recipients));
        const qint64 before = outboxCount();
        const HttpReply r = callFunction(from.caller(), compact(b));
        QVERIFY2(r.status == 403, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("error")).toString(), QStringLiteral("recipient_not_allowed"));
        QStringList got;
        for (const QJsonValue &v : r.object().value(QStringLiteral("refused")).toArray())
            got << v.toString();
        QStringList expected;
        // The reply gives refused ids in lower case, so the expected ones are lowered too. The
        // lists are compared in order, so a row must name its refused ids in the order the reply
        // returns them.
        for (const QString &id : refused)
            expected << id.toLower();
        QCOMPARE(got, expected);
        QCOMPARE(outboxCount(), before);
    }

    void adminMayAddressAnyone()
    {
        // The administrator's profile lists no schools, so reaching a student of schoolB rests on
        // the role and not on a shared school.
        const HttpReply r = callFunction(admin.caller(), compact(validBody(studentB.uid)));
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("recipients")).toInt(), 1);
    }

    void refusedSenders()
    {
        // An inactive account, and a student (even towards a classmate in scope).
        const qint64 before = outboxCount();
        // The recipient is studentA1, whom the active managerA may address with the same body.
        QCOMPARE(callFunction(inactiveA.caller(), compact(validBody())).status, 403);
        QCOMPARE(callFunction(studentA1.caller(), compact(validBody(studentA2.uid))).status, 403);
        QCOMPARE(outboxCount(), before);
    }

    void acceptedRequestIsRecordedAndFannedOut()
    {
        QJsonObject b = validBody();
        b.remove(QStringLiteral("external_id"));
        // Duplicates and blanks are dropped; the first occurrence keeps its place.
        b.insert(QStringLiteral("external_ids"), QJsonArray{studentA2.uid, QStringLiteral(" ") + studentA1.uid + QStringLiteral(" "),
                                                            QString(), studentA2.uid});
        const HttpReply r = callFunction(managerA.caller(), compact(b));
        QVERIFY2(r.status == 200, r.body.constData());
        const QString id = r.object().value(QStringLiteral("id")).toString();
        QVERIFY(!id.isEmpty());
        // Four entries were sent: studentA2, studentA1 padded with spaces, an empty one and
        // studentA2 again. Trimming and dropping leaves two.
        QCOMPARE(r.object().value(QStringLiteral("recipients")).toInt(), 2);

        auto db = Backend::shared().superuser();
        const auto outbox = db->exec("SELECT sender::text, array_to_json(recipients)::text, title, message, data::text, broadcast "
                                     "FROM sefta_private.push_outbox WHERE id = $1::uuid",
                                     {id.toUtf8()});
        QCOMPARE(outbox.rows(), 1);
        QCOMPARE(outbox.text(0, 0), managerA.uid);
        // Converting the array to JSON in the query avoids parsing PostgreSQL's array syntax. The
        // comparison is ordered, so it checks that studentA2 stays first and that studentA1 lost
        // its spaces.
        QCOMPARE(QJsonDocument::fromJson(outbox.value(0, 1)).array(), (QJsonArray{studentA2.uid, studentA1.uid}));
        QCOMPARE(outbox.text(0, 2), QStringLiteral("إشعار"));
        QCOMPARE(outbox.text(0, 3), QStringLiteral("نص الإشعار"));
        // Comparing parsed objects makes key order and spacing irrelevant.
        QCOMPARE(QJsonDocument::fromJson(outbox.value(0, 4)).object(), b.value(QStringLiteral("data")).toObject());
        QCOMPARE(outbox.text(0, 5), QStringLiteral("f"));

        // The query filters by outbox id but not by recipient. The same text run as different
        // users therefore returns different rows only through the database's access rules.
        const QByteArray deliveries = "SELECT data::text FROM public.sefta_documents WHERE collection_path = 'push_deliveries' "
                                      "AND data->>'outboxId' = $1 ORDER BY data->>'recipientUid'";
        // The superuser sees both documents, which proves they exist; without this, the empty
        // results expected for other users further down would mean little.
        const auto all = db->exec(deliveries, {id.toUtf8()});
        QCOMPARE(all.rows(), 2);
        for (const LocalUser *student : {&studentA1, &studentA2}) {
            const auto mine = queryAsUser(student->uid, deliveries, {id.toUtf8()});
            QCOMPARE(mine.rows(), 1);
            const QJsonObject d = QJsonDocument::fromJson(mine.value(0, 0)).object();
            QCOMPARE(d.value(QStringLiteral("recipientUid")).toString(), student->uid);
            QCOMPARE(d.value(QStringLiteral("title")).toString(), QStringLiteral("إشعار"));
            QCOMPARE(d.value(QStringLiteral("message")).toString(), QStringLiteral("نص الإشعار"));
            QCOMPARE(d.value(QStringLiteral("data")).toObject(), b.value(QStringLiteral("data")).toObject());
            QCOMPARE(d.value(QStringLiteral("outboxId")).toString(), id);
            // A missing or malformed timestamp parses to an invalid date and fails; the time
            // itself is not compared.
            QVERIFY(QDateTime::fromString(d.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs).isValid());
        }
        // Neither the sender, another school's student nor the administrator reads these deliveries.
        for (const LocalUser *other : {&managerA, &studentB, &admin})
            QCOMPARE(queryAsUser(other->uid, deliveries, {id.toUtf8()}).rows(), 0);

        // The same through the REST interface, as each user.
        const QString rest = Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?select=data&collection_path=eq.push_deliveries"
                                                                         "&data->>outboxId=eq.") + id;
        for (const LocalUser *student : {&studentA1, &studentA2}) {
            const HttpReply r2 = request("GET", rest, student->caller().headers());
            QVERIFY2(r2.status == 200, r2.body.constData());
            QCOMPARE(r2.array().size(), 1);
            QCOMPARE(r2.array().at(0).toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("recipientUid")).toString(), student->uid);
        }
        // For signed-in users, rows they may not read are filtered out silently: the reply is 200
        // with an empty list, not an error. Both must be checked, since a failed request would not
        // show that the filter works.
        for (const LocalUser *other : {&managerA, &studentB, &admin}) {
            const HttpReply r2 = request("GET", rest, other->caller().headers());
            QCOMPARE(r2.status, 200);
            QCOMPARE(r2.array().size(), 0);
        }
        // Anonymous callers have no rights on the document table at all.
        QCOMPARE(request("GET", rest, Caller{}.headers()).status, 401);
    }

    void deliveriesCannotBeWrittenByClients()
    {
        // Even the administrator, who may write every collection, cannot forge a delivery document.
        const QJsonObject data{{QStringLiteral("recipientUid"), studentA1.uid}, {QStringLiteral("title"), QStringLiteral("x")}};
        // The insert runs directly in the database under the administrator's identity, so the
        // refusal has to come from the database's own rules and not from the REST layer.
        try {
            queryAsUser(admin.uid, "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                                   "VALUES ('push_deliveries/forged', 'push_deliveries', 'forged', $1::jsonb)",
                        {compact(data)});
            QFAIL("a client wrote a delivery document");
        } catch (const sefta::pg::PgError &e) {
            // 42501 is PostgreSQL's code for insufficient privilege. Checking it keeps an
            // unrelated error, such as a violated constraint, from passing as a refusal.
            QCOMPARE(e.sqlState, QByteArray("42501"));
        }
    }
};

// Supplies main() with a core application and no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(SendNotificationTest)
#include "test_send_notification.moc"
