// The system administrator's account functions and procedures as real users of each role against the test backend:
// create-user-account (the sign-in account and its profile in one step), deleteUserAccount (the profile and its
// sign-in account), the protected identities, the administrator's own credentials, sefta_system_usage, and the checked
// saves of an account's schools, a user's edit and a school's edit.

#include "account_fixtures.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

namespace {

// Calls a database procedure by name through the REST path, with the identity taken from the
// caller's headers. The parameter keys must match the procedure's argument names, such as
// p_username; a procedure without arguments uses the empty default.
HttpReply rpc(const Caller &who, const QString &name, const QJsonObject &params = {})
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name, who.headers(), json(params));
}

// A document can be gone in two ways: readDoc finds nothing, or the data still exists with
// _deleted set to true. A document without the key yields an undefined value, which differs from
// true, so it counts as live, as does one with _deleted false.
bool liveDoc(const QString &path)
{
    const std::optional<QJsonObject> d = readDoc(path);
    return d && d->value(QStringLiteral("_deleted")) != QJsonValue(true);
}

// Returns -1 when the key is absent or its value is not a whole number; 12.5 would give -1 too. A
// count missing from both usage readings therefore grows by 0 and fails a check for at least 1,
// where a crash or a silent pass would be harder to read.
qint64 number(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toInteger(-1);
}

} // namespace

// Runs the account functions and procedures as callers of several roles and checks both the answer
// and what the backend holds afterwards. initTestCase fills the shared school and the accounts in
// m_acc, which the tests then name by key; as() turns such a key into a caller, and call() and
// rpc() send the request. Tests that delete or change an account mostly make their own, so the
// shared accounts keep their passwords and profiles. Qt Test runs the slots in the order of their
// declaration, each data function just before the rows of its test.
class AdminAccountsTest : public QObject {
    Q_OBJECT

    QString m_sfx, m_school;
    // The shared accounts, keyed by the names that the data rows use in their "who" column. "anon"
    // and "service" are not keys here; as() handles them itself.
    QHash<QString, Account> m_acc;

    // Any name other than "anon" and "service" must be a key that initTestCase filled: operator[]
    // on a QHash inserts an empty Account for an unknown key, so a misspelt name would send an
    // empty token instead of stopping the test.
    Caller as(const QString &who)
    {
        if (who == QStringLiteral("anon"))
            return Caller{};
        // The service key goes into both fields, so the request carries a valid key but no user's
        // token. createRefusals uses this to show that such a key does not stand in for a
        // signed-in administrator.
        if (who == QStringLiteral("service"))
            return Caller{Backend::shared().serviceKey, Backend::shared().serviceKey};
        return Caller{m_acc[who].token, {}};
    }

    // Counterpart of rpc() for the server functions, which live under another path. It takes the
    // account's key rather than a Caller, so that data rows can pass their "who" straight through.
    HttpReply call(const QString &who, const QString &function, const QJsonObject &body)
    {
        return request("POST", Backend::shared().endpoint + QStringLiteral("/functions/v1/") + function, as(who).headers(), json(body));
    }

    // The whole name is lower-cased, suffix included. Tests send it in capitals or with blanks and
    // then compare what was stored with this exact value, so it has to be in the normalised form
    // from the start.
    QString freshUsername(const QString &prefix) { return (prefix + QStringLiteral("_") + uniqueSuffix()).toLower(); }
    // The domain is read from the backend's settings, so the address fits whatever domain the test
    // deployment is configured with.
    QString emailOf(const QString &username) { return username + QStringLiteral("@") + setting(QStringLiteral("internal_email_domain")); }

private slots:
    void initTestCase()
    {
        // One suffix for the whole run keeps its school and usernames apart from those of other
        // tests on the shared backend.
        m_sfx = uniqueSuffix();
        m_school = QStringLiteral("adm_school_") + m_sfx;
        putDoc(QStringLiteral("schools/") + m_school, {{"name", "مدرسة النور"}});
        // The username is built from m_sfx instead of being left to chance because
        // administratorChangesOwnCredentials rebuilds it in capitals to provoke a clash.
        m_acc[QStringLiteral("admin")] = makeAccount(QStringLiteral("aadmin"), {{"role", "superAdmin"}, {"username", "aadmin_" + m_sfx}});
        // Manager, investor and teacher all belong to the same school, so a refusal in the tests
        // below comes from the role and not from a foreign school.
        m_acc[QStringLiteral("manager")] = makeAccount(QStringLiteral("amgr"), {{"role", "manager"}, {"schoolId", m_school}, {"schoolIds", QJsonArray{m_school}}});
        m_acc[QStringLiteral("investor")] = makeAccount(QStringLiteral("ainv"), {{"role", "investor"}, {"schoolIds", QJsonArray{m_school}}});
        m_acc[QStringLiteral("teacher")] = makeAccount(QStringLiteral("atch"), {{"role", "teacher"}, {"schoolId", m_school}});
        // The role is right and only the status is wrong: a check that looked at the role alone
        // would let this account through.
        m_acc[QStringLiteral("disabledAdmin")] = makeAccount(QStringLiteral("aoff"), {{"role", "superAdmin"}, {"isActive", false}});
    }

    // The administrator makes a manager: the sign-in account opens with the typed password, the profile holds the
    // fields given and no password, and the school names the manager, all from one call.
    void administratorCreatesAManagerInOneStep()
    {
        const QString username = freshUsername(QStringLiteral("mgr"));
        // The username goes in as capitals with two trailing blanks and must come out trimmed and
        // in lower case. The two password keys are bait: they must be dropped before the profile
        // is stored.
        const QJsonObject profile{{"role", "manager"}, {"username", username.toUpper() + "  "}, {"fullName", "مدير النور"},
                                  {"name", "مدير النور"}, {"schoolId", m_school}, {"schoolName", "مدرسة النور"},
                                  {"schoolIds", QJsonArray{m_school}}, {"schoolNames", QJsonArray{"مدرسة النور"}},
                                  {"platformPassword", "leak-me"}, {"password", "leak-me"}};
        // The password has two blanks on each side, while the sign-in check below uses "Secret-77"
        // without them, so the function has to trim it. linkSchool asks for the manager's fields
        // to be written into the school named by schoolId.
        const HttpReply r = call(QStringLiteral("admin"), QStringLiteral("create-user-account"),
                                 {{"email", emailOf(username)}, {"password", "  Secret-77  "}, {"profile", profile}, {"linkSchool", true}});
        QCOMPARE(r.status, 200);
        const QString uid = r.object().value(QStringLiteral("uid")).toString();
        QVERIFY(!uid.isEmpty());
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Secret-77")));
        // The dereference relies on the profile existing as soon as the call has answered; there
        // is no second step that would create it.
        const QJsonObject stored = *readDoc(QStringLiteral("users/") + uid);
        QCOMPARE(stored.value(QStringLiteral("username")).toString(), username);
        QCOMPARE(stored.value(QStringLiteral("uid")).toString(), uid);
        QCOMPARE(stored.value(QStringLiteral("email")).toString(), emailOf(username));
        QCOMPARE(stored.value(QStringLiteral("role")).toString(), QStringLiteral("manager"));
        // The request did not send isActive, so this value is filled in by the function.
        QCOMPARE(stored.value(QStringLiteral("isActive")), QJsonValue(true));
        QCOMPARE(stored.value(QStringLiteral("schoolNames")).toArray(), QJsonArray{"مدرسة النور"});
        QVERIFY(!stored.contains(QStringLiteral("password")));
        QVERIFY(!stored.contains(QStringLiteral("platformPassword")));
        QVERIFY(!passwordHashStored(QStringLiteral("users/") + uid));
        // The link must add the manager's three fields to the school's document without replacing
        // it, which is why the name set in initTestCase is checked as well.
        const QJsonObject school = *readDoc(QStringLiteral("schools/") + m_school);
        QCOMPARE(school.value(QStringLiteral("managerId")).toString(), uid);
        QCOMPARE(school.value(QStringLiteral("managerUsername")).toString(), username);
        QCOMPARE(school.value(QStringLiteral("managerEmail")).toString(), emailOf(username));
        QCOMPARE(school.value(QStringLiteral("name")).toString(), QStringLiteral("مدرسة النور"));

        // The same username again, in any letter case, is refused before anything is made.
        const HttpReply again = call(QStringLiteral("admin"), QStringLiteral("create-user-account"),
                                     {{"email", emailOf(username + "x")}, {"password", "Secret-77"},
                                      {"profile", QJsonObject{{"role", "monitor"}, {"username", username.toUpper()}}}});
        // The e-mail of this second request is new, with an "x" added to the name, so the conflict
        // can come only from the username. The sign-in account for that address must not exist
        // afterwards, or a refused request would leave an account without a profile.
        QCOMPARE(again.status, 409);
        QCOMPARE(again.object().value(QStringLiteral("error")).toString(), QStringLiteral("اسم المستخدم مستخدم سابقاً"));
        QVERIFY(!authUserExists(emailOf(username + "x")));
    }

    // Each row breaks one rule. The first six have an acceptable password and no link, so the
    // status depends on the caller: 403 for a signed-in user without the right, 401 when no person
    // is signed in. The last two come from the administrator and fail on their content with 422.
    void createRefusals_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("linkSchool");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("manager") << "manager" << "teacher" << false << "Secret-77" << 403;
        QTest::newRow("investor") << "investor" << "monitor" << false << "Secret-77" << 403;
        QTest::newRow("teacher") << "teacher" << "teacher" << false << "Secret-77" << 403;
        QTest::newRow("disabled administrator") << "disabledAdmin" << "monitor" << false << "Secret-77" << 403;
        QTest::newRow("signed out") << "anon" << "monitor" << false << "Secret-77" << 401;
        QTest::newRow("service key: not a person") << "service" << "monitor" << false << "Secret-77" << 401;
        QTest::newRow("five characters") << "admin" << "monitor" << false << "12345" << 422;
        // The profile sent by createRefusals has no schoolId, so with linkSchool set there is no
        // school to write the manager into.
        QTest::newRow("manager link without a school") << "admin" << "manager" << true << "Secret-77" << 422;
    }

    void createRefusals()
    {
        QFETCH(QString, who);
        QFETCH(QString, role);
        QFETCH(bool, linkSchool);
        QFETCH(QString, password);
        QFETCH(int, status);
        // A new username for each row, so no row can run into a name conflict left by another, and
        // the closing check on the sign-in account speaks for this row alone.
        const QString username = freshUsername(QStringLiteral("refused"));
        const HttpReply r = call(who, QStringLiteral("create-user-account"),
                                 {{"email", emailOf(username)}, {"password", password},
                                  {"profile", QJsonObject{{"role", role}, {"username", username}}}, {"linkSchool", linkSchool}});
        QCOMPARE(r.status, status);
        // A refusal has to keep the same shape for every reason: success is false and error holds
        // a text.
        QCOMPARE(r.object().value(QStringLiteral("success")), QJsonValue(false));
        QVERIFY(!r.object().value(QStringLiteral("error")).toString().isEmpty());
        QVERIFY(!authUserExists(emailOf(username)));
    }

    // An e-mail whose sign-in account lost its profile is taken again only with that account's password.
    void anOrphanedSignInAccountIsReusedOnlyWithItsPassword()
    {
        // The empty profile leaves a sign-in account without a users document, which the check
        // after the wrong password relies on. The password is given here because the second
        // request must repeat it.
        const Account orphan = makeAccount(QStringLiteral("aorphan"), {}, QStringLiteral("old-pass-1"));
        const QString username = freshUsername(QStringLiteral("orphan"));
        const QJsonObject profile{{"role", "monitor"}, {"username", username}};
        const HttpReply wrong = call(QStringLiteral("admin"), QStringLiteral("create-user-account"),
                                     {{"email", orphan.email}, {"password", "other-pass"}, {"profile", profile}});
        // Knowing the e-mail is not enough: the request is answered as a conflict, and no profile
        // may be attached to the existing account.
        QCOMPARE(wrong.status, 409);
        QVERIFY(!readDoc(orphan.path()));
        const HttpReply right = call(QStringLiteral("admin"), QStringLiteral("create-user-account"),
                                     {{"email", orphan.email}, {"password", "old-pass-1"}, {"profile", profile}});
        QCOMPARE(right.status, 200);
        // The answer carries the old account's id, so the profile was added to the existing
        // sign-in account and no second one was made for the address.
        QCOMPARE(right.object().value(QStringLiteral("uid")).toString(), orphan.uid);
        QVERIFY(liveDoc(orphan.path()));
    }

    void deleteUserAccountChecksItsCaller_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("manager") << "manager";
        QTest::newRow("investor") << "investor";
        QTest::newRow("teacher") << "teacher";
        QTest::newRow("disabled administrator") << "disabledAdmin";
        QTest::newRow("signed out") << "anon";
    }

    void deleteUserAccountChecksItsCaller()
    {
        QFETCH(QString, who);
        // Every row gets its own target, placed in the shared school, so the manager is refused
        // even for a teacher of the manager's own school.
        const Account target = makeAccount(QStringLiteral("avictim"), {{"role", "teacher"}, {"schoolId", m_school}});
        // userId names the users document and uid the sign-in account. Here they are the same;
        // deleteRefusals also sends a pair that differs.
        const HttpReply r = call(who, QStringLiteral("deleteUserAccount"), {{"userId", target.uid}, {"uid", target.uid}});
        // Both statuses count as a refusal because the rows mix signed-in callers with one who is
        // signed out.
        QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("success")), QJsonValue(false));
        // Both halves of the account are checked, since a refusal that came after one of them had
        // been removed would still answer with an error.
        QVERIFY(liveDoc(target.path()));
        QVERIFY(authUserExists(target.email));
    }

    void administratorDeletesProfileAndSignInAccount()
    {
        const Account target = makeAccount(QStringLiteral("agone"), {{"role", "teacher"}, {"schoolId", m_school}});
        const HttpReply r = call(QStringLiteral("admin"), QStringLiteral("deleteUserAccount"), {{"userId", target.uid}, {"uid", target.uid}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("success")), QJsonValue(true));
        // accountDeleted reports on the sign-in account separately from success, and the legacy
        // record below is the case where the two differ.
        QCOMPARE(r.object().value(QStringLiteral("accountDeleted")), QJsonValue(true));
        // Stricter than !liveDoc(): a document that was merely marked with _deleted would still be
        // read here and fail the test.
        QVERIFY(!readDoc(target.path()));
        QVERIFY(!authUserExists(target.email));

        // A record that never had a sign-in account loses its profile alone.
        const QString legacy = QStringLiteral("legacy_") + uniqueSuffix();
        // Written straight as a document, with an id that belongs to no sign-in account. Finding
        // no account to delete must not turn into an error: the answer is 200 with accountDeleted
        // false.
        putDoc(QStringLiteral("users/") + legacy, {{"role", "teacher"}, {"uid", legacy}});
        const HttpReply l = call(QStringLiteral("admin"), QStringLiteral("deleteUserAccount"), {{"userId", legacy}, {"uid", legacy}});
        QCOMPARE(l.status, 200);
        QCOMPARE(l.object().value(QStringLiteral("accountDeleted")), QJsonValue(false));
        QVERIFY(!readDoc(QStringLiteral("users/") + legacy));
    }

    // The kind selects the record that deleteRefusals prepares. The first three are protected and
    // give 403, the fourth is a request whose two ids do not belong together, and the last names a
    // record that does not exist.
    void deleteRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("another administrator") << "otherAdmin" << 403;
        QTest::newRow("the administrator's login e-mail") << "adminEmail" << 403;
        QTest::newRow("the caller's own account") << "self" << 403;
        QTest::newRow("an account id the record does not name") << "foreignUid" << 422;
        QTest::newRow("no such record") << "missing" << 404;
    }

    void deleteRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        // Starts out empty; the kinds without a sign-in account fill in just the uid. The empty
        // e-mail then tells the checks at the end that there is no account to look for.
        Account target;
        QString uid;
        if (kind == QStringLiteral("otherAdmin")) {
            // The role is stored with a blank on each side. The protection must still recognise an
            // administrator, so it cannot compare the stored text as it is.
            target = makeAccount(QStringLiteral("aadmin2"), {{"role", " superAdmin "}});
        } else if (kind == QStringLiteral("adminEmail")) {
            // A record without an account that names the administrator's login e-mail.
            target.uid = QStringLiteral("named_") + uniqueSuffix();
            // The role is an ordinary teacher and the address is in capitals: the record is
            // protected by its e-mail alone, whatever the letter case.
            putDoc(target.path(), {{"role", "teacher"}, {"uid", target.uid},
                                   {"email", (setting(QStringLiteral("admin_username")) + "@" + setting(QStringLiteral("internal_email_domain"))).toUpper()}});
        } else if (kind == QStringLiteral("self")) {
            // This is the shared administrator itself, which most of the other tests sign in with,
            // so they depend on this refusal holding.
            target = m_acc[QStringLiteral("admin")];
        } else if (kind == QStringLiteral("foreignUid")) {
            target = makeAccount(QStringLiteral("aforeign"), {{"role", "teacher"}});
            // The record belongs to the new account while the uid is that of the shared teacher.
            // Accepting the pair would delete the sign-in account of someone else.
            uid = m_acc[QStringLiteral("teacher")].uid;
        } else {
            target.uid = QStringLiteral("nobody_") + uniqueSuffix();
        }
        // Every kind but foreignUid sends the record's own id as the account id.
        if (uid.isEmpty())
            uid = target.uid;
        const HttpReply r = call(QStringLiteral("admin"), QStringLiteral("deleteUserAccount"), {{"userId", target.uid}, {"uid", uid}});
        QCOMPARE(r.status, status);
        QVERIFY(!r.object().value(QStringLiteral("error")).toString().isEmpty());
        // The missing kind has no document to begin with, so there is nothing that could have
        // survived.
        if (kind != QStringLiteral("missing"))
            QVERIFY(liveDoc(target.path()));
        if (!target.email.isEmpty())
            QVERIFY(authUserExists(target.email));
        // Checked for all kinds, but it matters for foreignUid, whose request names this teacher's
        // account.
        QVERIFY(authUserExists(m_acc[QStringLiteral("teacher")].email));
    }

    void protectedIdentitiesAnswerTheAdministratorOnly()
    {
        const HttpReply ok = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_admin_protected_identities_v1"));
        QCOMPARE(ok.status, 200);
        // The whole array is compared, so the list must hold the configured administrator name and
        // nothing else.
        QCOMPARE(ok.object().value(QStringLiteral("usernames")).toArray(), QJsonArray{setting(QStringLiteral("admin_username"))});
        // The key of the caller doubles as the failure message, which shows whose request got
        // through.
        for (const char *who : {"manager", "investor", "teacher", "anon"}) {
            const HttpReply refused = rpc(as(QString::fromLatin1(who)), QStringLiteral("sefta_admin_protected_identities_v1"));
            QVERIFY2(refused.status == 401 || refused.status == 403 || refused.status == 404, who);
        }
    }

    // The administrator's own credentials change in one step; the new username is what the sign-in lookup finds,
    // and the profile sync after a sign-in keeps it.
    void administratorChangesOwnCredentials()
    {
        // A separate administrator, because the test changes a password and the shared one must
        // keep its own.
        const Account self = makeAccount(QStringLiteral("aself"), {{"role", "superAdmin"}, {"username", "aself_" + m_sfx}});
        const QString fresh = freshUsername(QStringLiteral("boss"));
        // The name is that of the shared administrator in capitals, so uniqueness has to ignore
        // letter case. The password is long enough, which leaves the name as the reason for the
        // 409.
        const HttpReply clash = rpc(Caller{self.token, {}}, QStringLiteral("sefta_admin_update_credentials_v1"),
                                    {{"p_username", QStringLiteral("AADMIN_") + m_sfx}, {"p_password", "abcdef"}});
        QCOMPARE(clash.status, 409);
        // The password has seven characters as sent but five once trimmed, so the length must be
        // judged after trimming.
        const HttpReply weak = rpc(Caller{self.token, {}}, QStringLiteral("sefta_admin_update_credentials_v1"),
                                   {{"p_username", fresh}, {"p_password", " 12345 "}});
        QCOMPARE(weak.status, 400);
        // Both refused calls have to leave the old password in force; neither may apply one half
        // of the change.
        QVERIFY(authPasswordIs(self.email, self.password));

        // Name and password both carry blanks, and the name is in capitals as well. The password
        // keeps its letter case: "New-pass-9" is what must sign in afterwards.
        const HttpReply r = rpc(Caller{self.token, {}}, QStringLiteral("sefta_admin_update_credentials_v1"),
                                {{"p_username", "  " + fresh.toUpper() + " "}, {"p_password", " New-pass-9 "}});
        QCOMPARE(r.status, 200);
        QVERIFY(authPasswordIs(self.email, QStringLiteral("New-pass-9")));
        QCOMPARE(readDoc(self.path())->value(QStringLiteral("username")).toString(), fresh);
        // This administrator record is not the first start's: under its new name too the sign-in lookup refuses it,
        // before any password, without its e-mail.
        const QJsonObject lookup = rpc(Caller{}, QStringLiteral("sefta_find_login_v1"), {{"p_identifier", fresh}}).object();
        QCOMPARE(lookup.value(QStringLiteral("found")), QJsonValue(true));
        QCOMPARE(lookup.value(QStringLiteral("requiresAdminUsername")), QJsonValue(true));
        QVERIFY(!lookup.contains(QStringLiteral("email")));

        // Six characters were long enough to reach the name check above, and each name is new, so
        // the 403 comes from the role. The old password is tried again to show that nothing
        // changed before the refusal.
        for (const char *who : {"manager", "investor", "teacher"}) {
            const Account &other = m_acc[QString::fromLatin1(who)];
            const HttpReply refused = rpc(as(QString::fromLatin1(who)), QStringLiteral("sefta_admin_update_credentials_v1"),
                                          {{"p_username", freshUsername(QStringLiteral("x"))}, {"p_password", "abcdef"}});
            QCOMPARE(refused.status, 403);
            QVERIFY(authPasswordIs(other.email, other.password));
        }
    }

    // The first start's administrator keeps a username chosen since, through the profile sync of every sign-in.
    void theFirstStartAdministratorKeepsTheChosenUsername()
    {
        // The superuser connection is needed to read the stored password hash and to write it back
        // at the end.
        auto db = Backend::shared().superuser();
        const sefta::pg::PgResult admin = db->exec(
            "SELECT id::text, email, encrypted_password FROM auth.users WHERE lower(email) = sefta_private.admin_login_email()");
        // Must hold before the lines below take row 0: one sign-in account, and no more, carries
        // the administrator's login e-mail.
        QCOMPARE(admin.rows(), 1);
        // The password field stays empty because the clear text is not available here. The access
        // token is made from the id and the e-mail, so the test needs no password to act as this
        // administrator.
        const Account a{admin.text(0, 0), admin.text(0, 1), {}, Backend::shared().accessTokenFor(admin.text(0, 0), admin.text(0, 1))};
        // Kept as the raw hash, the one form in which the old password can be restored.
        const QByteArray hash = admin.value(0, 2);
        const QJsonObject original = *readDoc(a.path());
        const QString chosen = freshUsername(QStringLiteral("chief"));
        const HttpReply r = rpc(Caller{a.token, {}}, QStringLiteral("sefta_admin_update_credentials_v1"),
                                {{"p_username", chosen}, {"p_password", "Chief-pass-1"}});
        QCOMPARE(r.status, 200);
        // Runs the profile sync in the database as this administrator. A sync that filled in the
        // configured name again would undo the change, which the next comparison would show.
        const Outcome sync = runAs(&a, "SELECT public.sefta_sync_my_profile_v1()::text");
        QVERIFY2(sync.ok, qPrintable(sync.message));
        QCOMPARE(readDoc(a.path())->value(QStringLiteral("username")).toString(), chosen);
        // The chosen name is the one the sign-in lookup answers; the deployment's first name is refused now.
        struct Probe { QString identifier; bool refused; };
        // The chosen name is accepted as it is and also in capitals with a trailing blank. The
        // configured name and the e-mail both still find the account but are told to use the
        // administrator's username.
        for (const Probe &p : {Probe{chosen, false}, Probe{chosen.toUpper() + QStringLiteral(" "), false},
                               Probe{setting(QStringLiteral("admin_username")), true}, Probe{a.email, true}}) {
            const QJsonObject lookup = rpc(Caller{}, QStringLiteral("sefta_find_login_v1"), {{"p_identifier", p.identifier}}).object();
            QCOMPARE(lookup.value(QStringLiteral("found")), QJsonValue(true));
            QVERIFY2(lookup.value(QStringLiteral("requiresAdminUsername")).toBool() == p.refused, qPrintable(p.identifier));
            // A refused lookup must not reveal the address. An absent key reads as an empty
            // string, which equals QString().
            QCOMPARE(lookup.value(QStringLiteral("email")).toString(), p.refused ? QString() : a.email);
        }
        // Put the administrator back as the other tests expect it.
        putDoc(a.path(), original);
        // The profile and the hash are separate records, so both have to be put back; with the
        // hash restored, the former password works again.
        db->exec("UPDATE auth.users SET encrypted_password = $2 WHERE id = $1::uuid", {a.uid.toUtf8(), hash});
    }

    // The figures come from the database itself: the test adds documents and stored files of known size and sees
    // the counts and sizes follow.
    void usageFiguresFollowTheDatabase()
    {
        // First reading, taken before anything is added. The test compares differences because the
        // absolute figures depend on what the shared backend already holds.
        const HttpReply before = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_system_usage"));
        QCOMPARE(before.status, 200);
        const QJsonObject b = before.object();
        const QString prefix = QStringLiteral("usage_") + uniqueSuffix();
        // Ten documents of 200,000 letters make about two million bytes of text. The loop appends
        // its index, so no two documents have the same content.
        const QString filler(200000, QLatin1Char('x'));
        for (int i = 0; i < 10; ++i)
            putDoc(QStringLiteral("sefta_usage_probe/") + prefix + QString::number(i), {{"blob", filler + QString::number(i)}});
        putDoc(QStringLiteral("users/") + prefix + "_t", {{"role", "teacher"}});
        putDoc(QStringLiteral("students/") + prefix + "_s", {{"fullName", "طالب"}, {"schoolId", m_school}});
        putDoc(QStringLiteral("students/") + prefix + "_gone", {{"fullName", "طالب"}, {"_deleted", true}});
        auto db = Backend::shared().superuser();
        // Only the row describing a stored file is written, with no file behind it, so
        // storageBytes must be summed from size_bytes. The size is 7 * 1024 * 1024 = 7,340,032
        // bytes.
        db->exec("INSERT INTO sefta_private.media_objects (key, content_type, size_bytes, blob_key, uploaded_by) "
                 "VALUES ($1, 'image/jpeg', 7340032, $1, $2::uuid)",
                 {prefix.toUtf8(), m_acc[QStringLiteral("admin")].uid.toUtf8()});
        const QJsonObject a = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_system_usage")).object();
        // Other tests write into the shared backend meanwhile: the figures grow by at least what this test added (the
        // soft-deleted student not counted among them).
        QVERIFY(number(a, "documentsCount") - number(b, "documentsCount") >= 12);
        QVERIFY(number(a, "usersCount") - number(b, "usersCount") >= 1);
        QVERIFY(number(a, "teachersCount") - number(b, "teachersCount") >= 1);
        QVERIFY(number(a, "studentsCount") - number(b, "studentsCount") >= 1);
        QVERIFY(number(a, "storageBytes") - number(b, "storageBytes") >= 7340032);
        // Every user is itself a document, so this holds within a single reading, whatever other
        // tests add.
        QVERIFY(number(a, "usersCount") <= number(a, "documentsCount"));
        // Two megabytes of text (TOAST compresses the repeated letters, so the table grows by less) in a database of
        // a few dozen megabytes.
        QVERIFY(number(a, "documentsBytes") >= number(b, "documentsBytes"));
        // Wide bounds that catch a wrong unit: a size given in kilobytes or megabytes would fall
        // below 5 MiB. The upper bound needs 2LL, since 2 * 1024 * 1024 * 1024 is 2^31 and
        // overflows an int.
        QVERIFY(number(a, "databaseBytes") > 5 * 1024 * 1024);
        QVERIFY(number(a, "databaseBytes") < 2LL * 1024 * 1024 * 1024);
        // The documents are part of the database, so their share cannot exceed the whole.
        QVERIFY(number(a, "databaseBytes") >= number(a, "documentsBytes"));
        QVERIFY(!a.value(QStringLiteral("checkedAt")).toString().isEmpty());
        // Takes the invented file out of the storage figure again, since no stored file stands
        // behind the row.
        db->exec("DELETE FROM sefta_private.media_objects WHERE key = $1", {prefix.toUtf8()});
    }

    void usageQuotaComesFromTheSetting()
    {
        // 2,147,483,648 is 2^31, one more than a 32-bit signed integer holds, so a quota handled
        // in 32 bits would not come back intact.
        putDoc(QStringLiteral("system_settings/database_usage"), {{"quotaBytes", 2147483648LL}});
        QCOMPARE(number(rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_system_usage")).object(), "quotaBytes"), 2147483648LL);
        // A quota that is not a whole number is ignored in favour of the default, 500 * 1024 *
        // 1024 = 524,288,000 bytes.
        putDoc(QStringLiteral("system_settings/database_usage"), {{"quotaBytes", 12.5}});
        QCOMPARE(number(rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_system_usage")).object(), "quotaBytes"), 524288000LL);
        // Only the administrator writes the setting.
        const HttpReply write = request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents"),
                                        as(QStringLiteral("manager")).headers({{"Prefer", "resolution=merge-duplicates"}}),
                                        json(QJsonObject{{"path", "system_settings/database_usage"}, {"collection_path", "system_settings"},
                                                         {"document_id", "database_usage"}, {"data", QJsonObject{{"quotaBytes", 1}}}}));
        QVERIFY2(write.status >= 400, write.body.constData());
        // Still the 12.5 from the administrator's setup, so the manager's value of 1 did not reach
        // the document.
        QCOMPARE(readDoc(QStringLiteral("system_settings/database_usage"))->value(QStringLiteral("quotaBytes")).toDouble(), 12.5);
    }

    void usageAnswersTheAdministratorOnly_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("manager") << "manager";
        QTest::newRow("investor") << "investor";
        QTest::newRow("teacher") << "teacher";
        QTest::newRow("disabled administrator") << "disabledAdmin";
        QTest::newRow("signed out") << "anon";
    }

    void usageAnswersTheAdministratorOnly()
    {
        QFETCH(QString, who);
        const HttpReply r = rpc(as(who), QStringLiteral("sefta_system_usage"));
        QVERIFY2(r.status == 401 || r.status == 403 || r.status == 404, r.body.constData());
        // Besides the status, the body is checked: a refusal must not carry the figures along.
        QVERIFY(!r.object().contains(QStringLiteral("databaseBytes")));
    }

    // The checked saves (an account's schools, the user form's edit, the managers page's edit and delete, a school's edit) with the parameters of one call
    // each, on records made for the purpose.
    QJsonObject checkedSaveParams(const QString &procedure, const QString &account, const QString &school, const QString &extraSchool)
    {
        // Qt Test does not run this as a test, although it stands among the slots, because it
        // takes parameters. This call swaps one school for another: an account with [school] ends
        // with [extraSchool].
        if (procedure == QLatin1String("sefta_admin_user_schools_change_v1"))
            return {{"p_user_id", account}, {"p_add", QJsonArray{extraSchool}}, {"p_remove", QJsonArray{school}}};
        // p_read states the values the caller saw before editing. They must match what the tests
        // put into the account, or the call could fail as outdated instead of testing the caller's
        // right.
        if (procedure == QLatin1String("sefta_admin_user_save_changes_v1"))
            return {{"p_user_id", account}, {"p_changes", QJsonObject{{"fullName", "اسم آخر"}, {"isActive", false}}},
                    {"p_read", QJsonObject{{"fullName", "مدير الربط"}, {"isActive", true}}}};
        if (procedure == QLatin1String("sefta_admin_manager_delete_v1"))
            return {{"p_user_id", account}, {"p_uid", account}};
        // The school is changed by naming the one that was read and the one wanted, unlike the add
        // and remove lists above.
        if (procedure == QLatin1String("sefta_admin_manager_save_v1"))
            return {{"p_user_id", account}, {"p_changes", QJsonObject{{"fullName", "اسم آخر"}}},
                    {"p_read", QJsonObject{{"fullName", "مدير الربط"}}}, {"p_school_read", school}, {"p_school", extraSchool}};
        // Reached for sefta_admin_school_save_changes_v1, and for any name not listed above, so a
        // new procedure needs its own branch. Its p_read must equal the school name written by the
        // tests.
        return {{"p_school_id", school}, {"p_changes", QJsonObject{{"name", "اسم آخر"}}}, {"p_read", QJsonObject{{"name", "مدرسة الربط"}}}};
    }

    void checkedSavesAnswerTheAdministratorOnly_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("procedure");
        // Five procedures times five callers give 25 rows, each labelled with both, such as
        // "sefta_admin_manager_delete_v1 as teacher".
        for (const char *procedure : {"sefta_admin_user_schools_change_v1", "sefta_admin_user_save_changes_v1", "sefta_admin_school_save_changes_v1",
                                      "sefta_admin_manager_save_v1", "sefta_admin_manager_delete_v1"})
            for (const char *who : {"manager", "investor", "teacher", "disabledAdmin", "anon"})
                QTest::newRow((QByteArray(procedure) + " as " + who).constData()) << who << procedure;
    }

    void checkedSavesAnswerTheAdministratorOnly()
    {
        QFETCH(QString, who);
        QFETCH(QString, procedure);
        // New records for each row, so a write that slipped through in one row could not disturb
        // the snapshots of the next.
        const QString school = QStringLiteral("adm_link_") + uniqueSuffix();
        const QString extra = QStringLiteral("adm_extra_") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + school, {{"name", "مدرسة الربط"}});
        putDoc(QStringLiteral("schools/") + extra, {{"name", "مدرسة أخرى"}});
        // The manager of the caller's own school: a manager may write some users records, never these keys.
        const QString account = QStringLiteral("adm_target_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + account, {{"role", "manager"}, {"fullName", "مدير الربط"}, {"isActive", true},
                                                    {"schoolIds", QJsonArray{school, m_school}}, {"schoolNames", QJsonArray{"مدرسة الربط", "مدرسة النور"}}});
        // All three documents are captured whole, whichever procedure the row calls. The
        // comparisons after the refusal then also catch a change to a field that the parameters do
        // not mention.
        const QJsonObject userBefore = *readDoc(QStringLiteral("users/") + account);
        const QJsonObject schoolBefore = *readDoc(QStringLiteral("schools/") + school);
        const QJsonObject extraBefore = *readDoc(QStringLiteral("schools/") + extra);
        const HttpReply r = rpc(as(who), procedure, checkedSaveParams(procedure, account, school, extra));
        QVERIFY2(r.status == 401 || r.status == 403 || r.status == 404, r.body.constData());
        QCOMPARE(*readDoc(QStringLiteral("users/") + account), userBefore);
        QCOMPARE(*readDoc(QStringLiteral("schools/") + school), schoolBefore);
        QCOMPARE(*readDoc(QStringLiteral("schools/") + extra), extraBefore);
    }

    // The administrator's calls go through; the protected administrator keeps its role and status, a username in use
    // is refused, and the schools of an account that is neither a manager nor a monitor are not changed here.
    void checkedSavesAsTheAdministrator()
    {
        const QString school = QStringLiteral("adm_link_") + uniqueSuffix();
        const QString extra = QStringLiteral("adm_extra_") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + school, {{"name", "مدرسة الربط"}});
        putDoc(QStringLiteral("schools/") + extra, {{"name", "مدرسة أخرى"}});
        const QString account = QStringLiteral("adm_target_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + account, {{"role", "manager"}, {"fullName", "مدير الربط"}, {"isActive", true},
                                                    {"schoolIds", QJsonArray{school}}, {"schoolNames", QJsonArray{"مدرسة الربط"}}});
        // The three calls share the same records and touch different fields: the account's
        // schools, then its name and status, then the school's name. That keeps each p_read true;
        // a second call that read fullName would meet the value already changed.
        for (const QString &procedure : {QStringLiteral("sefta_admin_user_schools_change_v1"), QStringLiteral("sefta_admin_user_save_changes_v1"),
                                        QStringLiteral("sefta_admin_school_save_changes_v1")}) {
            const HttpReply r = rpc(as(QStringLiteral("admin")), procedure, checkedSaveParams(procedure, account, school, extra));
            QVERIFY2(r.status == 200, r.body.constData());
            // A 200 alone does not prove a change, so the answer must also say that the save was
            // written.
            QCOMPARE(r.object().value(QStringLiteral("written")), QJsonValue(true));
        }
        const QJsonObject user = *readDoc(QStringLiteral("users/") + account);
        // The parameters named schools by id alone, so the matching name in schoolNames must have
        // been looked up from the added school's document. The two arrays have to stay in step.
        QCOMPARE(user.value(QStringLiteral("schoolIds")).toArray(), QJsonArray{extra});
        QCOMPARE(user.value(QStringLiteral("schoolNames")).toArray(), QJsonArray{"مدرسة أخرى"});
        QCOMPARE(user.value(QStringLiteral("fullName")).toString(), QStringLiteral("اسم آخر"));
        QCOMPARE(user.value(QStringLiteral("isActive")), QJsonValue(false));
        QCOMPARE(readDoc(QStringLiteral("schools/") + school)->value(QStringLiteral("name")).toString(), QStringLiteral("اسم آخر"));

        const QString adminPath = m_acc[QStringLiteral("admin")].path();
        // Snapshot for the comparison after the refused change of role.
        const QJsonObject admin = *readDoc(adminPath);
        const HttpReply demote = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_admin_user_save_changes_v1"),
                                     {{"p_user_id", m_acc[QStringLiteral("admin")].uid}, {"p_changes", QJsonObject{{"role", "teacher"}}},
                                      {"p_read", QJsonObject{{"role", "superAdmin"}}}});
        // 42501 is PostgreSQL's code for insufficient privilege. The caller is an administrator
        // and p_read matches the stored role, so the refusal is about the protected account.
        QCOMPARE(demote.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
        QCOMPARE(*readDoc(adminPath), admin);
        // The administrator's own username in capitals, tried on another account: this procedure
        // must ignore letter case as account creation does, and answer with the same text.
        const HttpReply taken = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_admin_user_save_changes_v1"),
                                    {{"p_user_id", account}, {"p_changes", QJsonObject{{"username", admin.value(QStringLiteral("username")).toString().toUpper()}}},
                                     {"p_read", QJsonObject{}}});
        QCOMPARE(taken.object().value(QStringLiteral("message")).toString(), QStringLiteral("اسم المستخدم مستخدم سابقاً"));
        const HttpReply teacher = rpc(as(QStringLiteral("admin")), QStringLiteral("sefta_admin_user_schools_change_v1"),
                                      {{"p_user_id", m_acc[QStringLiteral("teacher")].uid}, {"p_add", QJsonArray{extra}}, {"p_remove", QJsonArray{}}});
        // 22023 is PostgreSQL's code for an invalid parameter value: the caller has the right, but
        // the account's role does not fit this procedure. The last check confirms that the school
        // was not added anyway.
        QCOMPARE(teacher.object().value(QStringLiteral("code")).toString(), QStringLiteral("22023"));
        QVERIFY(!readDoc(m_acc[QStringLiteral("teacher")].path())->value(QStringLiteral("schoolIds")).toArray().contains(extra));
    }
};

// Supplies main() with an application object and runs the class's slots. The moc output is
// included below because a class with Q_OBJECT is defined in a source file here, not in a header.
QTEST_MAIN(AdminAccountsTest)
#include "test_admin_accounts.moc"
