// The access-rule mechanism of the document table, as real users of each kind: anonymous callers
// have no access, a collection without rules is closed, the system administrator passes everywhere,
// disabled or banned accounts pass nowhere, nor do hidden students (a student marked studentSoftDeleted, or whose
// student record is gone), a school-scoped rule admits exactly the caller's schools, and the caller the rules judge
// is read once per statement.
// Later collections add their own rows to tables like these.

#include "access_harness.h"
#include "pg/pg_connection.h"

#include <QtTest>

using namespace sefta::test;

namespace {

// No rule created here names this collection, so access to it shows what a caller gets without any
// collection rule.
const QString kClosed = QStringLiteral("harness_closed");
// Must match the literal 'harness_probe' inside the policy text in initTestCase. Changing one
// without the other would leave the probe collection without its rule.
const QString kProbe = QStringLiteral("harness_probe");

// Each account differs from a working one in a single respect, such as disabled, banned or without
// a student record, so an unexpected outcome points at the condition that caused it.
struct Users {
    HarnessUser anon, admin, disabledAdmin, bannedAdmin, managerA, teacherB, noProfile, disabledManagerA, studentA, softDeletedStudentA,
        goneStudentA;
};

// Filled by initTestCase and read by later tests. Tests that alter an account must undo it or use
// an account of their own, because the outcome tables depend on these.
Users &users()
{
    static Users u;
    return u;
}

// Lets data rows name their user by string. The hash is rebuilt from the current accounts on each
// call, and an unknown name yields a default-constructed user, so a new account needs an entry
// here as well as in Users.
HarnessUser userNamed(const QString &name)
{
    Users &u = users();
    const QHash<QString, HarnessUser> all{{QStringLiteral("anon"), u.anon},           {QStringLiteral("admin"), u.admin},
                                          {QStringLiteral("disabledAdmin"), u.disabledAdmin}, {QStringLiteral("bannedAdmin"), u.bannedAdmin},
                                          {QStringLiteral("managerA"), u.managerA},   {QStringLiteral("teacherB"), u.teacherB},
                                          {QStringLiteral("noProfile"), u.noProfile}, {QStringLiteral("disabledManagerA"), u.disabledManagerA},
                                          {QStringLiteral("studentA"), u.studentA}, {QStringLiteral("softDeletedStudentA"), u.softDeletedStudentA},
                                          {QStringLiteral("goneStudentA"), u.goneStudentA}};
    return all.value(name);
}

// schoolId is the field the probe rule compares; note tells the seeded version from the written
// one when a test checks whether a refused write left a trace.
QJsonObject schoolDoc(const QString &school, const QString &note) { return {{QStringLiteral("schoolId"), school}, {QStringLiteral("note"), note}}; }

} // namespace

class AccessRulesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The policy is dropped first so that a database kept from an earlier run accepts the
        // CREATE. USING decides which existing rows a caller can reach, WITH CHECK what a new or
        // changed row may contain. The cast to text[] makes ANY compare against the elements of
        // one array value; a bare subquery there would be compared row by row. Wrapping the
        // function in an uncorrelated SELECT lets PostgreSQL evaluate it once per statement.
        auto db = Backend::shared().superuser();
        // A school-scoped probe rule, written the way collection rules are written.
        db->execScript("DROP POLICY IF EXISTS harness_probe_school ON public.sefta_documents;"
                       "CREATE POLICY harness_probe_school ON public.sefta_documents FOR ALL TO authenticated"
                       "  USING (collection_path = 'harness_probe' AND data->>'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[]))"
                       "  WITH CHECK (collection_path = 'harness_probe' AND data->>'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[]));");
        Users &u = users();
        // The administrator has no school in the profile, so its access to the probe collection
        // cannot come from the school rule.
        u.admin = AccessHarness::makeUser({{QStringLiteral("role"), QStringLiteral("superAdmin")}});
        u.disabledAdmin = AccessHarness::makeUser({{QStringLiteral("role"), QStringLiteral("superAdmin")}, {QStringLiteral("isActive"), false}});
        // The profile is the same as admin's; the second argument is what makes this the banned
        // account, so the ban is tested apart from isActive.
        u.bannedAdmin = AccessHarness::makeUser({{QStringLiteral("role"), QStringLiteral("superAdmin")}}, true);
        u.managerA = AccessHarness::makeUser({{QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("schoolId"), QStringLiteral("school-A")}});
        // The school appears only inside an assignment, with no schoolId or schoolIds beside it,
        // which checks that the caller's schools are gathered from there too.
        u.teacherB = AccessHarness::makeUser({{QStringLiteral("role"), QStringLiteral("teacher")},
                                              {QStringLiteral("assignments"), QJsonArray{QJsonObject{{QStringLiteral("schoolId"), QStringLiteral("school-B")}}}}});
        // An empty profile gives neither a role nor a school for a rule to match.
        u.noProfile = AccessHarness::makeUser({});
        u.disabledManagerA = AccessHarness::makeUser(
            {{QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("schoolId"), QStringLiteral("school-A")}, {QStringLiteral("isActive"), false}});
        // studentA and softDeletedStudentA both point at this one record, so the flag in the
        // profile is the only difference between them.
        const QString studentId = QStringLiteral("st_") + uniqueSuffix();
        AccessHarness::seed(QStringLiteral("students"), studentId, {{QStringLiteral("schoolId"), QStringLiteral("school-A")}});
        // Builds a student profile for school-A. Keys in extra are inserted last and would replace
        // a base key of the same name.
        const auto student = [](const QString &id, const QJsonObject &extra) {
            QJsonObject p{{QStringLiteral("role"), QStringLiteral("student")}, {QStringLiteral("schoolId"), QStringLiteral("school-A")},
                          {QStringLiteral("studentId"), id}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                p.insert(it.key(), it.value());
            return AccessHarness::makeUser(p);
        };
        u.studentA = student(studentId, {});
        u.softDeletedStudentA = student(studentId, {{QStringLiteral("studentSoftDeleted"), true}});
        // No students record is seeded under this id, so the account looks complete while the
        // record it refers to does not exist.
        u.goneStudentA = student(QStringLiteral("st_gone_") + uniqueSuffix(), {});
    }

    void operations_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("collection");
        // One value serves both the seeded row and the written data, so these cases never move a
        // row between schools; writeCannotMoveRowOutOfScope covers that.
        QTest::addColumn<QString>("school");   // school of the stored row and of the written data
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Outcome>("expected");

        const QStringList ops{QStringLiteral("select"), QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete")};
        // Expands one line into four test rows. The outcomes are matched to ops by position, so
        // each list needs exactly four entries in the order select, insert, update, delete.
        auto rows = [&](const QString &user, const QString &collection, const QString &school, const QList<Outcome> &outcomes) {
            for (int i = 0; i < ops.size(); ++i)
                QTest::addRow("%s %s %s %s", qPrintable(user), qPrintable(collection), qPrintable(school), qPrintable(ops[i]))
                    << user << collection << school << ops[i] << outcomes[i];
        };
        const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
        const QString a = QStringLiteral("school-A"), b = QStringLiteral("school-B");
        // Anonymous callers are refused even on select, whereas signed-in callers without a
        // matching rule simply see no rows.
        rows(QStringLiteral("anon"), kClosed, a, {R, R, R, R});
        rows(QStringLiteral("anon"), kProbe, a, {R, R, R, R});
        rows(QStringLiteral("admin"), kClosed, a, {A, A, A, A});
        rows(QStringLiteral("admin"), kProbe, b, {A, A, A, A});
        // The usual pattern for a signed-in caller without access, H R H H. Select, update and
        // delete work on existing rows, which the rule filters away, so they affect nothing
        // without an error. Insert has no row to filter and fails the check on the new one.
        rows(QStringLiteral("disabledAdmin"), kClosed, a, {H, R, H, H});
        rows(QStringLiteral("bannedAdmin"), kClosed, a, {H, R, H, H});
        rows(QStringLiteral("managerA"), kClosed, a, {H, R, H, H});
        // This line and the next keep the user and change the school: school-A passes and school-B
        // does not, so the school value decides and not the role.
        rows(QStringLiteral("managerA"), kProbe, a, {A, A, A, A});
        rows(QStringLiteral("managerA"), kProbe, b, {H, R, H, H});
        rows(QStringLiteral("teacherB"), kProbe, a, {H, R, H, H});
        rows(QStringLiteral("teacherB"), kProbe, b, {A, A, A, A});
        rows(QStringLiteral("noProfile"), kProbe, a, {H, R, H, H});
        rows(QStringLiteral("disabledManagerA"), kProbe, a, {H, R, H, H});
        // The baseline for the two student rows below, which have the same role and school.
        // Without it their refusals could be put down to students having no access at all.
        rows(QStringLiteral("studentA"), kProbe, a, {A, A, A, A});
        rows(QStringLiteral("softDeletedStudentA"), kProbe, a, {H, R, H, H});
        rows(QStringLiteral("goneStudentA"), kProbe, a, {H, R, H, H});
    }

    void operations()
    {
        QFETCH(QString, user);
        QFETCH(QString, collection);
        QFETCH(QString, school);
        QFETCH(QString, operation);
        QFETCH(Outcome, expected);
        const HarnessUser who = userNamed(user);
        // A fresh id per case keeps a row left by one operation from affecting the next.
        const QString id = QStringLiteral("doc_") + uniqueSuffix();
        const QJsonObject stored = schoolDoc(school, QStringLiteral("stored"));
        const QJsonObject written = schoolDoc(school, QStringLiteral("written"));
        Outcome got = Outcome::Hidden;
        // Insert runs without seeding, since an existing row with the same id would collide with
        // it and blur the reason for a failure.
        if (operation == QStringLiteral("insert")) {
            got = AccessHarness::insert(who, collection, id, written);
        } else {
            // Seeding puts the row in place beforehand, so an outcome of Hidden means the caller
            // could not reach an existing row, not that there was none.
            const QString path = AccessHarness::seed(collection, id, stored);
            if (operation == QStringLiteral("select"))
                got = AccessHarness::select(who, collection, id);
            else if (operation == QStringLiteral("update"))
                got = AccessHarness::update(who, collection, id, written);
            else
                got = AccessHarness::remove(who, collection, id);
            // A reported failure is not enough for update and delete: the row must still exist and
            // equal what was seeded. An update that slipped through would show the note "written"
            // in place of "stored".
            if (expected != Outcome::Allowed && operation != QStringLiteral("select")) {
                QVERIFY2(AccessHarness::exists(path), "a refused write removed the row");
                QCOMPARE(AccessHarness::dataOf(path), stored);
            }
        }
        QCOMPARE(outcomeName(got), outcomeName(expected));
    }

    void writeCannotMoveRowOutOfScope()
    {
        // The rule's check applies to the new row too: a manager cannot hand a row to another school.
        const QString id = QStringLiteral("move_") + uniqueSuffix();
        const QString path = AccessHarness::seed(kProbe, id, schoolDoc(QStringLiteral("school-A"), QStringLiteral("stored")));
        // The old row is in school-A, so USING lets managerA reach it; the new one says school-B,
        // so WITH CHECK fails. That is why Refused is expected here, and not the Hidden of a row
        // outside the manager's school.
        const Outcome got = AccessHarness::update(users().managerA, kProbe, id, schoolDoc(QStringLiteral("school-B"), QStringLiteral("moved")));
        QCOMPARE(outcomeName(got), outcomeName(Outcome::Refused));
        QCOMPARE(AccessHarness::dataOf(path).value(QStringLiteral("schoolId")).toString(), QStringLiteral("school-A"));
    }

    // The caller is read once per statement and kept for the rest of it; a write to what it is read from (the
    // profile, the auth account, the blocked e-mail setting) within the same statement forgets it, another
    // caller never gets it, and the next statement reads again (here after another session's commit).
    void callerKeptForOneStatement_data()
    {
        QTest::addColumn<QString>("change");
        // Three parts separated by spaces: role/active before the change, the same after it, and
        // whether the kept caller belongs to this statement and this user.
        QTest::addColumn<QString>("expected");   // role/active before and after the change, within one statement
        QTest::newRow("nothing changed") << "none" << "manager/true manager/true kept";
        QTest::newRow("own profile written") << "profile" << "manager/true teacher/true kept";
        QTest::newRow("auth account banned") << "banned" << "manager/true manager/false kept";
        QTest::newRow("e-mail blocked by the settings") << "blocked" << "manager/true manager/false kept";
        // The claim switches from managerA to teacherB halfway, so the second reading must give
        // the teacher's role; a leftover from the manager would show manager/true again.
        QTest::newRow("another caller's claims") << "other" << "manager/true teacher/true kept";
    }

    void callerKeptForOneStatement()
    {
        QFETCH(QString, change);
        QFETCH(QString, expected);
        auto db = Backend::shared().superuser();
        // The transaction is rolled back at the end, so the changed profile, the ban, the blocked
        // address and the temporary function all vanish and managerA stays usable for other tests.
        db->exec("BEGIN");
        // Reading, changing and reading again happen inside one function because a single call
        // counts as one client statement, and statement_timestamp() stays the same throughout. The
        // last part checks that sefta.statement_caller begins with that timestamp, a space and the
        // current user id. For the 'banned' change the role stays manager while active turns
        // false, giving "manager/true manager/false kept".
        db->execScript(
            "CREATE FUNCTION pg_temp.kept_caller(p_change text, p_uid uuid, p_other uuid) RETURNS text LANGUAGE plpgsql AS $$\n"
            "DECLARE v_before text; v_after text;\n"
            "BEGIN\n"
            "  PERFORM set_config('request.jwt.claim.sub', p_uid::text, true);\n"
            "  v_before := sefta_private.caller_role() || '/' || sefta_private.caller_is_active()::text;\n"
            "  IF p_change = 'profile' THEN\n"
            "    UPDATE public.sefta_documents SET data = data || '{\"role\":\"teacher\"}' WHERE path = 'users/' || p_uid;\n"
            "  ELSIF p_change = 'banned' THEN\n"
            "    UPDATE auth.users SET banned_until = now() + interval '1 day' WHERE id = p_uid;\n"
            "  ELSIF p_change = 'blocked' THEN\n"
            "    UPDATE sefta_private.deployment_settings SET value = (SELECT email FROM auth.users WHERE id = p_uid)\n"
            "     WHERE key = 'blocked_sign_in_email';\n"
            "  ELSIF p_change = 'other' THEN\n"
            "    PERFORM set_config('request.jwt.claim.sub', p_other::text, true);\n"
            "  END IF;\n"
            "  v_after := sefta_private.caller_role() || '/' || sefta_private.caller_is_active()::text;\n"
            "  RETURN v_before || ' ' || v_after || ' '\n"
            "      || CASE WHEN starts_with(current_setting('sefta.statement_caller', true),\n"
            "                               statement_timestamp()::text || ' ' || current_setting('request.jwt.claim.sub'))\n"
            "              THEN 'kept' ELSE 'not kept' END;\n"
            "END $$;");
        // This single SELECT is the statement under test. Splitting it into several calls would
        // give each its own statement timestamp and no longer show reuse within one.
        const QString got = db->exec("SELECT pg_temp.kept_caller($1, $2::uuid, $3::uuid)",
                                     {change.toUtf8(), users().managerA.uid.toUtf8(), users().teacherB.uid.toUtf8()})
                                .text(0, 0);
        db->exec("ROLLBACK");
        QCOMPARE(got, expected);
    }

    void callerReadAgainByTheNextStatement()
    {
        // Uses its own manager because the role change below is committed by the other session and
        // is not undone by the rollback; altering managerA would break tests that rely on it.
        const HarnessUser manager = AccessHarness::makeUser({{QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("schoolId"), QStringLiteral("school-A")}});
        auto db = Backend::shared().superuser();
        auto other = Backend::shared().superuser();
        db->exec("BEGIN");
        // The third argument, true, limits the setting to the transaction. Both reads below
        // therefore need the surrounding BEGIN to run as the same caller.
        db->exec("SELECT set_config('request.jwt.claim.sub', $1, true)", {manager.uid.toUtf8()});
        QCOMPARE(db->exec("SELECT sefta_private.caller_role()").text(0, 0), QStringLiteral("manager"));
        // Runs on a second connection without BEGIN, so it commits at once. Under PostgreSQL's
        // default isolation the next statement of the first session sees it, and "monitor" proves
        // the role was not carried over from the earlier statement.
        other->exec("UPDATE public.sefta_documents SET data = data || '{\"role\":\"monitor\"}' WHERE path = $1",
                    {(QStringLiteral("users/") + manager.uid).toUtf8()});
        QCOMPARE(db->exec("SELECT sefta_private.caller_role()").text(0, 0), QStringLiteral("monitor"));
        db->exec("ROLLBACK");
    }

    void profileSchoolIds_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty") << QByteArray("{}") << QStringList();
        QTest::newRow("schoolId only") << QByteArray(R"({"schoolId":"s1"})") << QStringList{"s1"};
        // Shows the order and the filtering: schoolIds gives s2 and s3 with the empty entry
        // dropped, schoolId adds s1, and the assignments add s4. The second s2 is a repeat, and
        // neither "x" nor the object without a schoolId contributes anything.
        QTest::newRow("ids then main then assignments")
            << QByteArray(R"({"schoolIds":["s2","","s3"],"schoolId":"s1","assignments":[{"schoolId":"s4"},{"schoolId":"s2"},"x",{"other":1}]})")
            << QStringList{"s2", "s3", "s1", "s4"};
        // Ids are compared exactly, so " s1" with its leading space and "s1" remain two different
        // schools.
        QTest::newRow("not trimmed") << QByteArray(R"({"schoolIds":[" s1"],"schoolId":"s1"})") << QStringList{" s1", "s1"};
        // A string where a list belongs, or an object in place of the assignments array, gives no
        // ids and no error, so a malformed profile grants no school.
        QTest::newRow("wrong shapes ignored") << QByteArray(R"({"schoolIds":"s1","assignments":{"schoolId":"s2"}})") << QStringList();
        // The number 7 is taken as the text "7" and listed once although it occurs twice; nulls
        // and the empty string are dropped, which leaves s1, 7 and s5.
        QTest::newRow("repeats, nulls and numbers")
            << QByteArray(R"({"schoolIds":["s1",null,"s1",7],"schoolId":7,"assignments":[{"schoolId":null},{"schoolId":"s5"},{"schoolId":""}]})")
            << QStringList{"s1", "7", "s5"};
        QTest::newRow("schoolId of another type ignored") << QByteArray(R"({"schoolId":true,"assignments":[]})") << QStringList();
        QTest::newRow("not an object") << QByteArray("null") << QStringList();
    }

    void profileSchoolIds()
    {
        QFETCH(QByteArray, profile);
        QFETCH(QStringList, ids);
        auto db = Backend::shared().superuser();
        // The array travels as JSON text so that the order and exact spelling of the ids survive.
        // A null result becomes '[]', so a profile without schools compares equal to an empty list
        // whichever of the two the function returns.
        const auto r = db->exec("SELECT coalesce(to_json(sefta_private.profile_school_ids($1::jsonb))::text, '[]')", {profile});
        QStringList got;
        for (const QJsonValue v : QJsonDocument::fromJson(r.value(0, 0)).array())
            got << v.toString();
        // The lists are compared in order, so a change in the sequence schoolIds, schoolId,
        // assignments fails here even when the set of schools is the same.
        QCOMPARE(got, ids);
    }
};

// Qt Test runs initTestCase before the data functions and tests, which is what guarantees that the
// probe policy and the accounts exist by then.
QTEST_GUILESS_MAIN(AccessRulesTest)
#include "test_access_rules.moc"
