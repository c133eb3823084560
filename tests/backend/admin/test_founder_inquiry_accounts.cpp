// The founder and reception account rules as real users of each role against the test backend: the passes that bring
// stored founder and reception records into their present form (administrator only, idempotent, administrators' own
// records untouched), making these accounts through create-user-account, and changing their schools (the schools
// added and removed by sefta_admin_user_schools_change_v1, and the merge of the school keys, both the administrator's
// alone).

#include "account_fixtures.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

namespace {

// Posts the arguments as the JSON body to the procedure's REST path and hands the reply back
// unjudged, so each test has to check the status itself. The default sends an empty object, which
// is what the two passes are called with.
HttpReply rpc(const Caller &who, const QString &name, const QJsonObject &params = {})
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name, who.headers(), json(params));
}

// Both names also serve as values of the "procedure" column in thePassesAreRefusedToOthers_data,
// so the refusal rows and the conversion tests call the same procedures.
const QString kFounderPass = QStringLiteral("sefta_admin_normalize_founder_accounts_v1");
const QString kInquiryPass = QStringLiteral("sefta_admin_convert_inquiry_accounts_v1");

} // namespace

// The accounts and the two schools are made once and shared by the tests, while records that a
// pass or a procedure is to rewrite are seeded by the test that needs them. A test that changes a
// shared account has to put it back, because later rows compare against its stored form. Checks go
// two ways: through the reply of the call, and through a fresh read of the stored record, which is
// what proves that a refused call wrote nothing.
class FounderInquiryAccountsTest : public QObject {
    Q_OBJECT

    QString m_sfx, m_school, m_other;
    // Keyed by the short names that the data rows use in their "who" and "target" columns. A new
    // row needs an entry of the same name in initTestCase, since operator[] of QHash quietly
    // inserts a default Account for an unknown key instead of failing.
    QHash<QString, Account> m_acc;

    // Turns a row's name into the credentials of a request. The signed-out case is answered before
    // the lookup, so "anon" never becomes a key of m_acc.
    Caller as(const QString &who)
    {
        if (who == QStringLiteral("anon"))
            return Caller{};
        return Caller{m_acc[who].token, {}};
    }

    // The sign-in address belonging to a username. The creation tests send this address and later
    // look the sign-in account up by it, so both sides have to be built here.
    QString emailOf(const QString &username) { return username + QStringLiteral("@") + setting(QStringLiteral("internal_email_domain")); }

    // Writes the record straight into storage instead of going through a procedure, which lets a
    // test start from forms that no longer get made. The suffix gives each call its own id, so
    // data rows that seed the same name do not meet each other's records.
    QString seedUser(const QString &name, const QJsonObject &data)
    {
        const QString id = QStringLiteral("fi_") + name + QStringLiteral("_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + id, data);
        return id;
    }

    // A missing record reads as an empty object, so a comparison with an expected value fails in
    // the ordinary way. A check that a key is absent would pass on it, though, so pair such a
    // check with one on a stored value, as theAdministratorMakesAFounder does.
    QJsonObject user(const QString &id) { return readDoc(QStringLiteral("users/") + id).value_or(QJsonObject{}); }

private slots:
    // QtTest runs this once before the test functions, so the schools and accounts below outlive
    // the single rows.
    void initTestCase()
    {
        m_sfx = uniqueSuffix();
        m_school = QStringLiteral("fi_school_") + m_sfx;
        m_other = QStringLiteral("fi_other_") + m_sfx;
        // By name the second school comes first (ث sorts before م), while the tests list the ids
        // with this school first. That difference lets theAdministratorChangesSchools tell name
        // order from id order.
        putDoc(QStringLiteral("schools/") + m_school, {{"name", "مدرسة الرواد"}});
        putDoc(QStringLiteral("schools/") + m_other, {{"name", "ثانوية الفجر"}});
        const QJsonArray schools{m_school};
        m_acc[QStringLiteral("admin")] = makeAccount(QStringLiteral("fiadmin"), {{"role", "superAdmin"}, {"username", "fiadmin_" + m_sfx}});
        // Holds the administrator's role but is switched off, so its refusal rows show that the
        // role alone does not open the procedures.
        m_acc[QStringLiteral("disabledAdmin")] = makeAccount(QStringLiteral("fioff"), {{"role", "superAdmin"}, {"isActive", false}});
        // Shares the role "investor" with the founder below and differs by carrying none of the
        // founder marks.
        m_acc[QStringLiteral("owner")] = makeAccount(QStringLiteral("fiowner"), {{"role", "investor"}, {"schoolIds", schools}});
        m_acc[QStringLiteral("founder")] = makeAccount(QStringLiteral("fifounder"), {{"role", "investor"}, {"appRole", "founder"},
                                                                                    {"accountType", "founder"}, {"isFounder", true},
                                                                                    {"readOnly", true}, {"schoolIds", schools}});
        m_acc[QStringLiteral("monitor")] = makeAccount(QStringLiteral("fimon"), {{"role", "monitor"}, {"schoolIds", schools}});
        // Has the same role as the plain monitor above; accountType, appRole and the directSchools
        // scope are what set a reception account apart.
        m_acc[QStringLiteral("inquiry")] = makeAccount(QStringLiteral("fiinq"), {{"role", "monitor"}, {"accountType", "inquiry"},
                                                                                {"appRole", "inquiry"}, {"monitorScopeType", "directSchools"},
                                                                                {"schoolIds", schools}});
        m_acc[QStringLiteral("manager")] = makeAccount(QStringLiteral("fimgr"), {{"role", "manager"}, {"schoolId", m_school}, {"schoolIds", schools}});
        m_acc[QStringLiteral("student")] = makeAccount(QStringLiteral("fistd"), {{"role", "student"}, {"schoolId", m_school}});
    }

    // Every founder record of an earlier form gets the founder form once; the founder form, other accounts and the
    // administrators' records (even with a founder mark) are left as they are; a second pass rewrites nothing.
    void theFounderPassBringsFoundersIntoOneForm()
    {
        // The blanks around the role are deliberate: the founder pass still recognises it. The
        // name and the school are there to be found unchanged afterwards.
        const QString plainFounder = seedUser("f1", {{"role", " founder "}, {"fullName", "مؤسس قديم"}, {"schoolIds", QJsonArray{m_school}}});
        // The isFounder mark is enough even under a different role, and the pass then replaces
        // "manager" with "investor".
        const QString markedManager = seedUser("f2", {{"role", "manager"}, {"isFounder", true}});
        // Recognised by accountType, which counts here because the record has no appRole. Compare
        // f6, which differs only by having one.
        const QString byAccountType = seedUser("f3", {{"role", "investor"}, {"accountType", "founder"}});
        // Already has the right role and appRole but no isFounder mark, so it still needs
        // rewriting.
        const QString appRoleFirst = seedUser("f4", {{"role", "investor"}, {"appRole", "founder"}});
        // Role, appRole and isFounder together make a record count as finished: the odd
        // accountType and the absent readOnly do not cause a rewrite. The old updatedAt would be
        // replaced by one, so it serves as the witness.
        const QString canonical = seedUser("f5", {{"role", "investor"}, {"appRole", "founder"}, {"isFounder", true},
                                                  {"accountType", "something"}, {"updatedAt", "2001-01-01T00:00:00.000Z"}});
        // An appRole that names something else outranks accountType, so this owner must not become
        // a founder.
        const QString appRoleWins = seedUser("f6", {{"role", "investor"}, {"appRole", "owner"}, {"accountType", "founder"}});
        // The founder mark would be enough on another role, as f2 shows, so this record tests the
        // exception for administrators.
        const QString markedAdmin = seedUser("f7", {{"role", "superAdmin"}, {"isFounder", true}, {"updatedAt", "2001-01-01T00:00:00.000Z"}});
        const QString deleted = seedUser("f8", {{"role", "founder"}, {"_deleted", true}});

        const HttpReply r = rpc(as(QStringLiteral("admin")), kFounderPass);
        QCOMPARE(r.status, 200);
        // Only a lower bound, because the pass works on the whole store and may also meet founder
        // records that this test did not seed. The four are those in the loop below.
        QVERIFY(r.object().value(QStringLiteral("converted")).toInt() >= 4);
        for (const QString &id : {plainFounder, markedManager, byAccountType, appRoleFirst}) {
            const QJsonObject d = user(id);
            QCOMPARE(d.value(QStringLiteral("role")).toString(), QStringLiteral("investor"));
            QCOMPARE(d.value(QStringLiteral("appRole")).toString(), QStringLiteral("founder"));
            QCOMPARE(d.value(QStringLiteral("accountType")).toString(), QStringLiteral("founder"));
            QCOMPARE(d.value(QStringLiteral("isFounder")), QJsonValue(true));
            QCOMPARE(d.value(QStringLiteral("readOnly")), QJsonValue(true));
            // None of the four seeds has an updatedAt, so a filled one can only come from the
            // pass.
            QVERIFY(!d.value(QStringLiteral("updatedAt")).toString().isEmpty());
        }
        // The pass sets its own keys and leaves the rest of the record, so the schools and the
        // name have to survive it.
        QCOMPARE(user(plainFounder).value(QStringLiteral("schoolIds")).toArray(), QJsonArray{m_school});
        QCOMPARE(user(plainFounder).value(QStringLiteral("fullName")).toString(), QStringLiteral("مؤسس قديم"));
        QCOMPARE(user(canonical).value(QStringLiteral("accountType")).toString(), QStringLiteral("something"));
        QCOMPARE(user(canonical).value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2001-01-01T00:00:00.000Z"));
        QCOMPARE(user(appRoleWins).value(QStringLiteral("appRole")).toString(), QStringLiteral("owner"));
        QCOMPARE(user(markedAdmin).value(QStringLiteral("role")).toString(), QStringLiteral("superAdmin"));
        QCOMPARE(user(markedAdmin).value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2001-01-01T00:00:00.000Z"));
        QCOMPARE(user(deleted).value(QStringLiteral("role")).toString(), QStringLiteral("founder"));

        // A second pass finds nothing of these to rewrite.
        const QString stamp = user(plainFounder).value(QStringLiteral("updatedAt")).toString();
        // Stamps in this form have millisecond precision. Without the pause a second rewrite could
        // land on the same stamp and pass for no rewrite at all.
        QTest::qWait(20);
        QCOMPARE(rpc(as(QStringLiteral("admin")), kFounderPass).status, 200);
        QCOMPARE(user(plainFounder).value(QStringLiteral("updatedAt")).toString(), stamp);
    }

    // Reception records of role "inquiry" become follow-up accounts tied straight to their schools; other records,
    // deleted ones and a role that only resembles it stay; a second pass rewrites nothing.
    void theInquiryPassConvertsTheEarlierForm()
    {
        // The read-only mark and both investor links are filled in so that their change to false
        // and to empty strings can be seen.
        const QString legacy = seedUser("i1", {{"role", "inquiry"}, {"fullName", "استعلامات قديمة"}, {"readOnly", true},
                                               {"parentInvestorId", "someone"}, {"monitorInvestorId", "someone"},
                                               {"schoolIds", QJsonArray{m_school, m_other}}});
        const QString deleted = seedUser("i2", {{"role", "inquiry"}, {"_deleted", true}});
        // Unlike the founder pass, which accepts " founder ", this pass matches the role exactly,
        // and the leading blank keeps the record out.
        const QString spaced = seedUser("i3", {{"role", " inquiry"}});
        // Already a monitor, but with a parent scope and a parent link. It shows that the pass
        // chooses by the role "inquiry" and does not reset the scope of other monitors.
        const QString monitor = seedUser("i4", {{"role", "monitor"}, {"monitorScopeType", "parent"}, {"parentInvestorId", "x"}});

        const HttpReply r = rpc(as(QStringLiteral("admin")), kInquiryPass);
        QCOMPARE(r.status, 200);
        QVERIFY(r.object().value(QStringLiteral("converted")).toInt() >= 1);
        const QJsonObject d = user(legacy);
        QCOMPARE(d.value(QStringLiteral("role")).toString(), QStringLiteral("monitor"));
        QCOMPARE(d.value(QStringLiteral("accountType")).toString(), QStringLiteral("inquiry"));
        QCOMPARE(d.value(QStringLiteral("appRole")).toString(), QStringLiteral("inquiry"));
        QCOMPARE(d.value(QStringLiteral("readOnly")), QJsonValue(false));
        QCOMPARE(d.value(QStringLiteral("monitorScopeType")).toString(), QStringLiteral("directSchools"));
        // The keys must be stored as empty strings, not removed: a missing key gives an undefined
        // QJsonValue, which is not equal to an empty string. The two name keys were not in the
        // seed, so the pass has to add them.
        for (const char *key : {"monitorInvestorId", "monitorInvestorName", "parentInvestorId", "parentInvestorName"})
            QCOMPARE(d.value(QLatin1String(key)), QJsonValue(QString()));
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        QCOMPARE(d.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_school, m_other}));
        QCOMPARE(user(deleted).value(QStringLiteral("role")).toString(), QStringLiteral("inquiry"));
        QCOMPARE(user(spaced).value(QStringLiteral("role")).toString(), QStringLiteral(" inquiry"));
        QCOMPARE(user(monitor).value(QStringLiteral("monitorScopeType")).toString(), QStringLiteral("parent"));

        const QString stamp = d.value(QStringLiteral("updatedAt")).toString();
        QTest::qWait(20);
        QCOMPARE(rpc(as(QStringLiteral("admin")), kInquiryPass).status, 200);
        QCOMPARE(user(legacy).value(QStringLiteral("updatedAt")).toString(), stamp);
    }

    void thePassesAreRefusedToOthers_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("procedure");
        // Eight callers times two passes give sixteen rows. The list holds each key of m_acc
        // except "admin", plus the signed-out caller.
        for (const char *who : {"owner", "founder", "monitor", "inquiry", "manager", "student", "disabledAdmin", "anon"}) {
            QTest::addRow("%s founders", who) << QString::fromLatin1(who) << kFounderPass;
            QTest::addRow("%s reception", who) << QString::fromLatin1(who) << kInquiryPass;
        }
    }

    // Nobody but an active administrator runs a pass, and a refused call rewrites nothing.
    void thePassesAreRefusedToOthers()
    {
        QFETCH(QString, who);
        QFETCH(QString, procedure);
        // Both forms are seeded in each row, so whichever pass is called has a record it would
        // rewrite if it were let through.
        const QString founder = seedUser("rf", {{"role", "founder"}});
        const QString legacy = seedUser("ri", {{"role", "inquiry"}});
        const HttpReply r = rpc(as(who), procedure);
        // Either refusal status is accepted, so the test does not fix which of them a signed-out
        // caller gets and which a signed-in one.
        QVERIFY2(r.status == 401 || r.status == 403, qPrintable(QString::number(r.status)));
        QCOMPARE(user(founder).value(QStringLiteral("role")).toString(), QStringLiteral("founder"));
        QCOMPARE(user(legacy).value(QStringLiteral("role")).toString(), QStringLiteral("inquiry"));
        // Clean up the seeds through the administrator's passes so that later rows start clean.
        QCOMPARE(rpc(as(QStringLiteral("admin")), procedure).status, 200);
    }

    void creatingIsTheAdministratorsAlone_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("role");
        for (const char *who : {"owner", "founder", "monitor", "inquiry", "manager", "student", "disabledAdmin", "anon"}) {
            QTest::addRow("%s makes a founder", who) << QString::fromLatin1(who) << QStringLiteral("investor");
            QTest::addRow("%s makes a reception account", who) << QString::fromLatin1(who) << QStringLiteral("monitor");
        }
    }

    // A founder or reception account made by anybody but the administrator: refused, and no sign-in account appears.
    void creatingIsTheAdministratorsAlone()
    {
        QFETCH(QString, who);
        QFETCH(QString, role);
        // One lower-case name goes into both the address and the profile, and the lookup after the
        // call uses the same spelling.
        const QString username = (QStringLiteral("fic_") + uniqueSuffix()).toLower();
        QJsonObject profile{{"role", role}, {"username", username}, {"fullName", "حساب"}};
        // The role column alone would describe a plain owner or monitor; this mark is what turns
        // the profile into a founder or a reception account.
        if (role == QLatin1String("investor"))
            profile.insert(QStringLiteral("isFounder"), true);
        else
            profile.insert(QStringLiteral("accountType"), QStringLiteral("inquiry"));
        const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/create-user-account"), as(who).headers(),
                                    json({{"email", emailOf(username)}, {"password", "Secret-77"}, {"profile", profile}}));
        QVERIFY2(r.status == 401 || r.status == 403, qPrintable(QString::number(r.status)));
        // The status does not show whether the sign-in account was opened before the refusal, so
        // it is looked up separately.
        QVERIFY(!authUserExists(emailOf(username)));
    }

    // The administrator makes a founder: the profile carries the founder marks and no password.
    void theAdministratorMakesAFounder()
    {
        const QString username = (QStringLiteral("fic_ok_") + uniqueSuffix()).toLower();
        const QJsonObject profile{{"role", "investor"}, {"appRole", "founder"}, {"accountType", "founder"}, {"isFounder", true},
                                  {"readOnly", true}, {"username", username}, {"fullName", "المؤسس"}, {"schoolIds", QJsonArray{m_school}}};
        const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/create-user-account"),
                                    as(QStringLiteral("admin")).headers(),
                                    json({{"email", emailOf(username)}, {"password", "Secret-77"}, {"profile", profile}}));
        QCOMPARE(r.status, 200);
        // The reply's uid is the id of the new users record, which is how the stored profile is
        // found.
        const QJsonObject d = user(r.object().value(QStringLiteral("uid")).toString());
        QCOMPARE(d.value(QStringLiteral("isFounder")), QJsonValue(true));
        QCOMPARE(d.value(QStringLiteral("role")).toString(), QStringLiteral("investor"));
        // The password travels beside the profile in the request. It must reach the sign-in
        // account, as the last check shows, without being copied into the record.
        QVERIFY(!d.contains(QStringLiteral("password")));
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Secret-77")));
    }

    void schoolChangesAreTheAdministratorsAlone_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("target");
        // Seven callers times two targets, with the signed-out row added below, give fifteen rows.
        // They include founder on founder and inquiry on inquiry, which are the cases of an
        // account changing itself.
        for (const char *who : {"owner", "founder", "monitor", "inquiry", "manager", "student", "disabledAdmin"}) {
            QTest::addRow("%s on a founder", who) << QString::fromLatin1(who) << QStringLiteral("founder");
            QTest::addRow("%s on a reception account", who) << QString::fromLatin1(who) << QStringLiteral("inquiry");
        }
        QTest::newRow("signed out on a founder") << "anon" << "founder";
    }

    // The school keys of a founder or reception record change for the administrator only: nobody else (the account
    // itself included) widens the schools it sees.
    void schoolChangesAreTheAdministratorsAlone()
    {
        QFETCH(QString, who);
        QFETCH(QString, target);
        // A reference into the hash, held while m_acc is looked up again. That works as long as
        // the later keys already exist, because inserting a new key may move the entries.
        const Account &account = m_acc[target];
        const QJsonObject before = user(account.uid);
        const QJsonObject change{{"schoolIds", QJsonArray{m_school, m_other}}, {"schoolNames", QJsonArray{"مدرسة الرواد", "ثانوية الفجر"}},
                                 {"schoolId", ""}, {"schoolName", ""}};
        // A null account stands for the signed-out caller here, so "anon" must not be looked up in
        // m_acc.
        const Outcome o = upsertUser(who == QLatin1String("anon") ? nullptr : &m_acc[who], account.uid, change);
        // A refused write can show itself as an error or as a statement that succeeds and touches
        // no row. Both count, and the stored list is compared next in either case.
        QVERIFY(!o.ok || o.affected == 0);
        QCOMPARE(user(account.uid).value(QStringLiteral("schoolIds")), before.value(QStringLiteral("schoolIds")));
        // Nor through the procedure the pages use.
        const HttpReply r = rpc(as(who), QStringLiteral("sefta_admin_user_schools_change_v1"),
                                {{"p_user_id", account.uid}, {"p_add", QJsonArray{m_other}}, {"p_remove", QJsonArray{m_school}}});
        QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
        // Compares the whole record, so a refused call may not leave even a new updatedAt behind.
        QCOMPARE(user(account.uid), before);
    }

    void theAdministratorChangesSchools_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("founder") << "founder";
        QTest::newRow("reception") << "inquiry";
    }

    void theAdministratorChangesSchools()
    {
        QFETCH(QString, target);
        const Account &account = m_acc[target];
        // The ids are sent with the second school first, so the check below shows that a plain
        // document write keeps the order it was given.
        const QJsonObject change{{"schoolIds", QJsonArray{m_other, m_school}}, {"schoolNames", QJsonArray{"مدرسة الرواد", "ثانوية الفجر"}},
                                 {"schoolId", ""}, {"schoolName", ""}};
        const Outcome o = upsertUser(&m_acc[QStringLiteral("admin")], account.uid, change);
        QVERIFY2(o.ok, qPrintable(o.message));
        QCOMPARE(user(account.uid).value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_other, m_school}));
        // Back to the one school, for the other rows.
        QVERIFY(upsertUser(&m_acc[QStringLiteral("admin")], account.uid, {{"schoolIds", QJsonArray{m_school}}}).ok);

        // The pages' procedure: the school added and one removed, on the list as stored; the single school and the
        // names follow, the account's own keys stay (a founder stays read-only, a reception account does not become so).
        const bool founder = target == QLatin1String("founder");
        // A record seeded for this row takes the procedure's changes, so the shared founder and
        // reception accounts keep their single school.
        const QString id = founder ? seedUser("sf", {{"role", "investor"}, {"appRole", "founder"}, {"accountType", "founder"},
                                                     {"isFounder", true}, {"readOnly", true}, {"schoolIds", QJsonArray{m_school}}})
                                   : seedUser("sr", {{"role", "monitor"}, {"accountType", "inquiry"}, {"appRole", "inquiry"},
                                                     {"readOnly", false}, {"monitorScopeType", "directSchools"},
                                                     {"schoolIds", QJsonArray{m_school}}});
        const QJsonObject before = user(id);
        const HttpReply added = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_admin_user_schools_change_v1"),
                                    {{"p_user_id", id}, {"p_add", QJsonArray{m_other}}, {"p_remove", QJsonArray{}}});
        QVERIFY2(added.status == 200, added.body.constData());
        QJsonObject stored = user(id);
        // The new school is appended to the stored list: [m_school] plus m_other gives [m_school,
        // m_other].
        QCOMPARE(stored.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_school, m_other}));
        // The names are ordered by name, not by id, so schoolNames[0] is the name of m_other while
        // schoolIds[0] is m_school. The two lists must not be paired by index.
        QCOMPARE(stored.value(QStringLiteral("schoolNames")).toArray(), (QJsonArray{"ثانوية الفجر", "مدرسة الرواد"}));
        // With two schools there is no single one to name. The check accepts an empty key and an
        // absent one alike, since toString gives an empty string for both.
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), QString());
        QCOMPARE(stored.value(QStringLiteral("readOnly")), founder ? QJsonValue(true) : before.value(QStringLiteral("readOnly")));
        QCOMPARE(stored.value(QStringLiteral("role")), before.value(QStringLiteral("role")));
        const HttpReply removed = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_admin_user_schools_change_v1"),
                                      {{"p_user_id", id}, {"p_add", QJsonArray{}}, {"p_remove", QJsonArray{m_other}}});
        QVERIFY2(removed.status == 200, removed.body.constData());
        stored = user(id);
        QCOMPARE(stored.value(QStringLiteral("schoolIds")).toArray(), QJsonArray{m_school});
        // Back at exactly one school, the procedure fills schoolId and schoolName from it again.
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), m_school);
        QCOMPARE(stored.value(QStringLiteral("schoolName")).toString(), QStringLiteral("مدرسة الرواد"));
        // The account's own sign-in still reads what it read before: it is neither a manager nor an owner now.
        QCOMPARE(stored.value(QStringLiteral("accountType")), before.value(QStringLiteral("accountType")));
        // The founder seed has no monitorScopeType, so for that row the comparison demands that
        // the key is still absent.
        QCOMPARE(stored.value(QStringLiteral("monitorScopeType")), before.value(QStringLiteral("monitorScopeType")));
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc file has to be
// included after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(FounderInquiryAccountsTest)
#include "test_founder_inquiry_accounts.moc"
