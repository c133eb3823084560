// The server rules of accounts, run as real callers of each role against the test backend's database
// (a transaction with SET LOCAL ROLE and the caller's claims, as the server runs every request):
// who reads and writes users records, the guarded fields, the sign-in lookup, the claim of records
// without an account, the profile sync and administrator promotion, the school contact sync,
// student activity, disabled accounts and the blocked e-mail.

#include "account_fixtures.h"

#include <QRegularExpression>
#include <QtTest>

using namespace sefta::test;

namespace {

QJsonObject merged(QJsonObject base, const QJsonObject &patch, const QStringList &remove = {})
{
    for (auto it = patch.begin(); it != patch.end(); ++it)
        base.insert(it.key(), it.value());
    for (const QString &k : remove)
        base.remove(k);
    return base;
}

const QRegularExpression kIsoText(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z$)"));

} // namespace

class AccountRulesTest : public QObject {
    Q_OBJECT

    QString m_sfx, m_A, m_A2, m_B, m_C;
    QHash<QString, Account> m_acc;

    const Account *caller(const QString &name) const
    {
        if (name == QStringLiteral("anon"))
            return nullptr;
        return &m_acc.constFind(name).value();
    }

    // The staff record is read by the manager exactly when profile_school_ids of the record and of the manager's
    // profile share a school (the ids the other rules use).
    void checkStaffRead(const QString &manager, const QJsonObject &record, bool visible)
    {
        const QString path = QStringLiteral("users/staffkey_") + uniqueSuffix();
        putDoc(path, record);
        const Outcome r = runAs(caller(manager), "SELECT 1 FROM public.sefta_documents WHERE path = $1", {path.toUtf8()});
        auto db = Backend::shared().superuser();
        const auto byFunction = db->exec("SELECT sefta_private.profile_school_ids(d.data) && sefta_private.profile_school_ids(m.data) "
                                         "FROM public.sefta_documents d, public.sefta_documents m WHERE d.path = $1 AND m.path = $2",
                                         {path.toUtf8(), m_acc[manager].path().toUtf8()});
        db->exec("DELETE FROM public.sefta_documents WHERE path = $1", {path.toUtf8()});
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.rows.size(), visible ? 1 : 0);
        QCOMPARE(byFunction.text(0, 0), QString::fromLatin1(visible ? "t" : "f"));
    }

private slots:
    void initTestCase()
    {
        m_sfx = uniqueSuffix();
        m_A = QStringLiteral("schA_") + m_sfx;
        m_A2 = QStringLiteral("schA2_") + m_sfx;
        m_B = QStringLiteral("schB_") + m_sfx;
        m_C = QStringLiteral("schC_") + m_sfx;
        for (const QString &s : {m_A, m_A2, m_B, m_C})
            putDoc(QStringLiteral("schools/") + s, {{QStringLiteral("name"), QStringLiteral("مدرسة ") + s}});
        auto u = [&](const QString &name) { return name + QLatin1Char('_') + m_sfx; };
        m_acc[QStringLiteral("admin")] = makeAccount(QStringLiteral("admin"), {{"role", "superAdmin"}, {"username", u("root")}});
        m_acc[QStringLiteral("managerA")] = makeAccount(QStringLiteral("mgra"),
            {{"role", "manager"}, {"username", u("mgra")}, {"fullName", "مدير أ"}, {"schoolId", m_A}, {"schoolIds", QJsonArray{m_A, m_A2}}});
        // School ids that other JSON values also give as text (true, an object's text) next to a plain one.
        m_acc[QStringLiteral("managerOddIds")] = makeAccount(QStringLiteral("mgrodd"),
            {{"role", "manager"}, {"username", u("mgrodd")}, {"schoolId", m_A}, {"schoolIds", QJsonArray{true, QJsonObject{{"x", 1}}, 7, QJsonValue(QStringLiteral("2.50"))}}});
        m_acc[QStringLiteral("managerB")] = makeAccount(QStringLiteral("mgrb"), {{"role", "manager"}, {"username", u("mgrb")}, {"schoolId", m_B}});
        m_acc[QStringLiteral("teacherA")] = makeAccount(QStringLiteral("ta"),
            {{"role", "teacher"}, {"username", u("ta")}, {"fullName", "معلم أ"}, {"schoolId", m_A}, {"schoolIds", QJsonArray{m_A}},
             {"assignments", QJsonArray{QJsonObject{{"schoolId", m_A}, {"subject", "رياضيات"}}}}});
        m_acc[QStringLiteral("teacherB")] = makeAccount(QStringLiteral("tb"), {{"role", "teacher"}, {"username", u("tb")}, {"schoolId", m_B}});
        m_acc[QStringLiteral("studentA")] = makeAccount(QStringLiteral("sa"),
            {{"role", "student"}, {"username", u("sa")}, {"schoolId", m_A}, {"studentId", u("stuA")},
             {"ostrelStudentAccountLocked", true}});
        m_acc[QStringLiteral("investorA")] = makeAccount(QStringLiteral("inva"),
            {{"role", "investor"}, {"username", u("inva")}, {"fullName", "مالك أ"}, {"schoolIds", QJsonArray{m_A, m_C}}});
        m_acc[QStringLiteral("investorSpaced")] = makeAccount(QStringLiteral("invs"),
            {{"role", "investor"}, {"username", u("invs")}, {"fullName", "مالك"}, {"schoolIds", QJsonArray{m_A + QLatin1Char(' '), QString(), m_C}}});
        m_acc[QStringLiteral("disabled")] = makeAccount(QStringLiteral("off"),
            {{"role", "student"}, {"username", u("off")}, {"schoolId", m_A}, {"isActive", false}, {"studentId", u("stuA")}});
        m_acc[QStringLiteral("blocked")] = makeAccount(QStringLiteral("blk"), {{"role", "student"}, {"username", u("blk")}, {"schoolId", m_A}, {"studentId", u("stuA")}});
        m_acc[QStringLiteral("sloppy")] = makeAccount(QStringLiteral("slp"),
            {{"role", " teacher "}, {"username", QStringLiteral(" ") + u("slp") + QStringLiteral(" ")}, {"mustChangePassword", true}});
        m_acc[QStringLiteral("roleless")] = makeAccount(QStringLiteral("nor"), {{"fullName", "بلا دور"}, {"username", u("nor")}});
        m_acc[QStringLiteral("noRecord")] = makeAccount(QStringLiteral("norec"), {});
        m_acc[QStringLiteral("driverA")] = makeAccount(QStringLiteral("drv"),
            {{"role", "driver"}, {"username", u("drv")}, {"fullName", "سائق أ"}, {"schoolId", m_A}, {"driverId", u("drvA")}});
        putDoc(QStringLiteral("students/") + u("stuA"), {{"fullName", "طالب أ"}, {"schoolId", m_A}});

        // The blocked sign-in e-mail is set the way a deployment sets it: by the service role.
        const Account service = serviceRole();
        const Outcome set = runAs(&service, "SELECT public.sefta_set_deployment_setting_v1('blocked_sign_in_email', $1)",
                                  {m_acc[QStringLiteral("blocked")].email.toUtf8()});
        QVERIFY2(set.ok, qPrintable(set.message));
    }

    void cleanupTestCase()
    {
        const Account service = serviceRole();
        runAs(&service, "SELECT public.sefta_set_deployment_setting_v1('blocked_sign_in_email', '')");
    }

    // ------------------------------------------------------------------------------------------
    // Reading

    void readRules_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("visible");
        QTest::newRow("own record") << "teacherA" << "teacherA" << true;
        QTest::newRow("teacher reads a student of the school") << "teacherA" << "studentA" << false;
        QTest::newRow("student reads a teacher") << "studentA" << "teacherA" << false;
        QTest::newRow("teacher reads the manager") << "teacherA" << "managerA" << false;
        QTest::newRow("manager reads a teacher of the school") << "managerA" << "teacherA" << true;
        QTest::newRow("manager reads a teacher of another school") << "managerA" << "teacherB" << false;
        QTest::newRow("manager reads another school's manager") << "managerA" << "managerB" << false;
        QTest::newRow("owner reads the manager of the school") << "investorA" << "managerA" << true;
        QTest::newRow("owner reads a teacher of another school") << "investorA" << "teacherB" << false;
        QTest::newRow("administrator reads any") << "admin" << "teacherB" << true;
        QTest::newRow("disabled account reads its own") << "disabled" << "disabled" << false;
        QTest::newRow("blocked e-mail reads its own") << "blocked" << "blocked" << false;
    }

    void readRules()
    {
        QFETCH(QString, who);
        QFETCH(QString, target);
        QFETCH(bool, visible);
        const Outcome r = runAs(caller(who), "SELECT data::text FROM public.sefta_documents WHERE path = $1",
                                {m_acc[target].path().toUtf8()});
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.rows.size(), visible ? 1 : 0);
    }

    // A school's manager reads the staff records that name one of the manager's schools by any of the
    // keys a profile's schools come from (schoolId, schoolIds, an assignment's schoolId), and only
    // those; the rule must agree with profile_school_ids, which the other rules use.
    void managerReadsStaffByEverySchoolKey_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("visible");
        const QJsonObject teacher{{"role", "teacher"}};
        QTest::newRow("schoolId") << merged(teacher, {{"schoolId", m_A}}) << true;
        QTest::newRow("second school in schoolIds only") << merged(teacher, {{"schoolIds", QJsonArray{m_B, m_A2}}}) << true;
        QTest::newRow("assignment's school only") << merged(teacher, {{"assignments", QJsonArray{QJsonObject{{"schoolId", m_A2}}}}}) << true;
        QTest::newRow("other school everywhere")
            << merged(teacher, {{"schoolId", m_B}, {"schoolIds", QJsonArray{m_B}}, {"assignments", QJsonArray{QJsonObject{{"schoolId", m_C}}}}})
            << false;
        QTest::newRow("assignment that is not an object") << merged(teacher, {{"assignments", QJsonArray{m_A}}}) << false;
        QTest::newRow("schoolIds as a text") << merged(teacher, {{"schoolIds", m_A}}) << false;
        QTest::newRow("schoolId inside an object") << merged(teacher, {{"schoolId", QJsonObject{{"id", m_A}}}}) << false;
        QTest::newRow("empty ids") << merged(teacher, {{"schoolId", ""}, {"schoolIds", QJsonArray{""}}}) << false;
        QTest::newRow("no school at all") << teacher << false;
    }

    void managerReadsStaffByEverySchoolKey()
    {
        QFETCH(QJsonObject, record);
        QFETCH(bool, visible);
        checkStaffRead(QStringLiteral("managerA"), record, visible);
    }

    // A manager's school ids that other JSON values give as text too ("true", an object's text) match a record's
    // school by its JSON type, as profile_school_ids reads it: a schoolId true names no school, a schoolId "true" does.
    void managerWithOddSchoolIdsReadsByType_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("visible");
        const QJsonObject teacher{{"role", "teacher"}};
        QTest::newRow("schoolId true") << merged(teacher, {{"schoolId", true}}) << false;
        QTest::newRow("schoolId the text true") << merged(teacher, {{"schoolId", "true"}}) << true;
        QTest::newRow("schoolIds holding true") << merged(teacher, {{"schoolIds", QJsonArray{true}}}) << true;
        QTest::newRow("schoolId an object") << merged(teacher, {{"schoolId", QJsonObject{{"x", 1}}}}) << false;
        QTest::newRow("schoolId the object's text") << merged(teacher, {{"schoolId", "{\"x\": 1}"}}) << true;
        QTest::newRow("plain school id") << merged(teacher, {{"schoolId", m_A}}) << true;
        QTest::newRow("other school") << merged(teacher, {{"schoolId", m_B}}) << false;
        // Lists are matched by the operators on strings first; a number, true or an object in a list is found by
        // its text all the same, and only by its exact text.
        QTest::newRow("schoolIds holding the number 7") << merged(teacher, {{"schoolIds", QJsonArray{m_B, 7}}}) << true;
        QTest::newRow("schoolIds holding the text 7") << merged(teacher, {{"schoolIds", QJsonArray{"7"}}}) << true;
        QTest::newRow("schoolIds holding the number 8") << merged(teacher, {{"schoolIds", QJsonArray{8}}}) << false;
        QTest::newRow("schoolIds holding an object") << merged(teacher, {{"schoolIds", QJsonArray{QJsonObject{{"x", 1}}}}}) << true;
        QTest::newRow("schoolIds holding the text 2.5") << merged(teacher, {{"schoolIds", QJsonArray{"2.5"}}}) << false;
        QTest::newRow("assignment's school the number 7")
            << merged(teacher, {{"assignments", QJsonArray{QJsonObject{{"schoolId", m_B}}, QJsonObject{{"schoolId", 7}}}}}) << true;
        QTest::newRow("assignment's school the text 2.50")
            << merged(teacher, {{"assignments", QJsonArray{QJsonObject{{"schoolId", "2.50"}, {"gradeId", "g"}}}}}) << true;
        QTest::newRow("assignment's school true") << merged(teacher, {{"assignments", QJsonArray{QJsonObject{{"schoolId", true}}}}}) << true;
        QTest::newRow("assignment's school an object")
            << merged(teacher, {{"assignments", QJsonArray{QJsonObject{{"schoolId", QJsonObject{{"x", 1}}}}}}}) << true;
        QTest::newRow("assignment's school in a list") << merged(teacher, {{"assignments", QJsonArray{QJsonObject{{"schoolId", QJsonArray{m_A}}}}}}) << false;
        QTest::newRow("assignment's school the number 8") << merged(teacher, {{"assignments", QJsonArray{QJsonObject{{"schoolId", 8}}}}}) << false;
    }

    void managerWithOddSchoolIdsReadsByType()
    {
        QFETCH(QJsonObject, record);
        QFETCH(bool, visible);
        checkStaffRead(QStringLiteral("managerOddIds"), record, visible);
    }

    void signedOutReadsNothing()
    {
        const Outcome r = runAs(nullptr, "SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'users'");
        QVERIFY(!r.ok);
        QCOMPARE(r.state, QByteArray("42501"));
    }

    void listingShowsOnlyWhatTheCallerMayRead()
    {
        // A whole-collection query of a teacher returns their own record and nothing else.
        const Outcome r = runAs(caller(QStringLiteral("teacherA")),
                                "SELECT document_id FROM public.sefta_documents WHERE collection_path = 'users'");
        QVERIFY(r.ok);
        QCOMPARE(r.rows, QList<QString>{m_acc[QStringLiteral("teacherA")].uid});
    }

    void onlyTheAdministratorDeletes()
    {
        const Account &t = m_acc[QStringLiteral("teacherA")];
        const Outcome own = runAs(&t, "DELETE FROM public.sefta_documents WHERE path = $1", {t.path().toUtf8()});
        QVERIFY(own.ok);
        QCOMPARE(own.affected, 0);
        const Outcome byManager = runAs(caller(QStringLiteral("managerA")), "DELETE FROM public.sefta_documents WHERE path = $1",
                                        {t.path().toUtf8()});
        QVERIFY(byManager.ok);
        QCOMPARE(byManager.affected, 0);
        QVERIFY(readDoc(t.path()).has_value());
        // The administrator may (rolled back here).
        const Outcome byAdmin = runAs(caller(QStringLiteral("admin")), "DELETE FROM public.sefta_documents WHERE path = $1",
                                      {t.path().toUtf8()}, false);
        QVERIFY2(byAdmin.ok, qPrintable(byAdmin.message));
        QCOMPARE(byAdmin.affected, 1);
    }

    // ------------------------------------------------------------------------------------------
    // Writing: each row is a whole-record upsert as the document store sends it.

    void writeRules_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("target");   // an account name, or "new" for a record that does not exist yet
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<QStringList>("remove");
        QTest::addColumn<QByteArray>("state"); // empty: accepted
        QTest::addColumn<QString>("fragment");
        const QByteArray denied("42501");
        const QStringList none;
        auto field = [](const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); };
        const QString rls = QStringLiteral("row-level security");

        // A user's own record: names yes; role, scope, state and identity no.
        QTest::newRow("own display name") << "teacherA" << "teacherA" << QJsonObject{{"fullName", "اسم جديد"}} << none << QByteArray() << QString();
        QTest::newRow("own role raised") << "teacherA" << "teacherA" << QJsonObject{{"role", "manager"}} << none << denied << field("role");
        QTest::newRow("own role made superAdmin") << "studentA" << "studentA" << QJsonObject{{"role", "superAdmin"}} << none << denied << field("role");
        QTest::newRow("own role removed") << "teacherA" << "teacherA" << QJsonObject{} << QStringList{"role"} << denied << field("role");
        QTest::newRow("own schoolIds widened") << "teacherA" << "teacherA" << QJsonObject{{"schoolIds", QJsonArray{m_A, m_B}}} << none << denied << field("schoolIds");
        QTest::newRow("own schoolId moved") << "teacherA" << "teacherA" << QJsonObject{{"schoolId", m_B}} << none << denied << field("schoolId");
        QTest::newRow("own assignment added") << "teacherA" << "teacherA"
            << QJsonObject{{"assignments", QJsonArray{QJsonObject{{"schoolId", m_A}, {"subject", "رياضيات"}}, QJsonObject{{"schoolId", m_B}}}}}
            << none << denied << field("assignments");
        QTest::newRow("own manager's school ids widened") << "managerA" << "managerA" << QJsonObject{{"schoolIds", QJsonArray{m_A, m_A2, m_B}}} << none << denied << field("schoolIds");
        QTest::newRow("own isActive false") << "studentA" << "studentA" << QJsonObject{{"isActive", false}} << none << denied << field("isActive");
        QTest::newRow("own lock cleared") << "studentA" << "studentA" << QJsonObject{{"ostrelStudentAccountLocked", false}} << none << denied << field("ostrelStudentAccountLocked");
        QTest::newRow("own studentId changed") << "studentA" << "studentA" << QJsonObject{{"studentId", "another"}} << none << denied << field("studentId");
        QTest::newRow("own founder mark") << "teacherA" << "teacherA" << QJsonObject{{"isFounder", true}} << none << denied << field("isFounder");
        QTest::newRow("own committee mark") << "teacherA" << "teacherA" << QJsonObject{{"committeeAccount", true}} << none << denied << field("committeeAccount");
        QTest::newRow("own appRole") << "teacherA" << "teacherA" << QJsonObject{{"appRole", "examCommittee"}} << none << denied << field("appRole");
        QTest::newRow("own username") << "teacherA" << "teacherA" << QJsonObject{{"username", "admin"}} << none << denied << field("username");
        QTest::newRow("own email") << "teacherA" << "teacherA" << QJsonObject{{"email", "other@x.local"}} << none << denied << field("email");
        QTest::newRow("own uid") << "teacherA" << "teacherA" << QJsonObject{{"uid", "someone-else"}} << none << denied << field("uid");
        QTest::newRow("own password") << "teacherA" << "teacherA" << QJsonObject{{"password", "secret99"}} << none << denied << field("password");
        QTest::newRow("own soft delete") << "teacherA" << "teacherA" << QJsonObject{{"_deleted", true}} << none << denied << field("_deleted");
        QTest::newRow("own mustChangePassword cleared") << "sloppy" << "sloppy" << QJsonObject{{"mustChangePassword", false}} << none << QByteArray() << QString();
        QTest::newRow("own mustChangePassword set") << "teacherA" << "teacherA" << QJsonObject{{"mustChangePassword", true}} << none << denied << field("mustChangePassword");
        // What the sign-in's profile sync writes back keeps the meaning and passes.
        QTest::newRow("own record normalised") << "sloppy" << "sloppy"
            << QJsonObject{{"role", "teacher"}, {"username", QStringLiteral("slp_") + m_sfx}, {"isActive", true}, {"mustChangePassword", false}}
            << none << QByteArray() << QString();
        QTest::newRow("own empty role written as teacher") << "roleless" << "roleless" << QJsonObject{{"role", "teacher"}} << none << QByteArray() << QString();
        QTest::newRow("own empty role written as manager") << "roleless" << "roleless" << QJsonObject{{"role", "manager"}} << none << denied << field("role");
        // A record of one's own that does not exist yet carries no guarded field.
        QTest::newRow("own new record, names only") << "noRecord" << "noRecord" << QJsonObject{{"fullName", "جديد"}} << none << QByteArray() << QString();
        QTest::newRow("own new record with role") << "noRecord" << "noRecord" << QJsonObject{{"role", "teacher"}} << none << denied << field("role");
        QTest::newRow("own new record with school") << "noRecord" << "noRecord" << QJsonObject{{"schoolId", m_A}} << none << denied << field("schoolId");
        // Other people's records.
        QTest::newRow("teacher writes a student's record") << "teacherA" << "studentA" << QJsonObject{{"fullName", "x"}} << none << denied << rls;
        QTest::newRow("teacher creates a record") << "teacherA" << "new" << QJsonObject{{"role", "student"}, {"schoolId", m_A}} << none << denied << field("role");
        QTest::newRow("owner disables a manager") << "investorA" << "managerA" << QJsonObject{{"isActive", false}} << none << denied << field("isActive");
        QTest::newRow("signed out writes") << "anon" << "teacherA" << QJsonObject{{"fullName", "x"}} << none << denied << QStringLiteral("permission denied");
        // Managers: teacher and student records wholly inside their schools.
        // A teacher's schools, activity and role change only through the teacher procedures (81_teachers), also for
        // the school's manager; the rest of the record stays the manager's to write.
        QTest::newRow("manager moves a teacher within own schools") << "managerA" << "teacherA" << QJsonObject{{"schoolIds", QJsonArray{m_A, m_A2}}} << none << denied << field("schoolIds");
        QTest::newRow("manager disables a teacher") << "managerA" << "teacherA" << QJsonObject{{"isActive", false}} << none << denied << field("isActive");
        QTest::newRow("manager makes a teacher a student") << "managerA" << "teacherA" << QJsonObject{{"role", "student"}} << none << denied << field("role");
        QTest::newRow("manager renames a teacher") << "managerA" << "teacherA" << QJsonObject{{"fullName", "معلم بالاسم الجديد"}} << none << QByteArray() << QString();
        QTest::newRow("manager creates a student of the school") << "managerA" << "new" << QJsonObject{{"role", "student"}, {"schoolId", m_A}, {"fullName", "طالب"}} << none << QByteArray() << QString();
        QTest::newRow("manager moves a teacher to another school") << "managerA" << "teacherA" << QJsonObject{{"schoolId", m_B}, {"schoolIds", QJsonArray{m_B}}, {"assignments", QJsonArray{}}} << none << denied << field("schoolId");
        QTest::newRow("manager makes a teacher a manager") << "managerA" << "teacherA" << QJsonObject{{"role", "manager"}} << none << denied << field("role");
        QTest::newRow("manager makes a teacher a committee") << "managerA" << "teacherA" << QJsonObject{{"committeeAccount", true}} << none << denied << field("committeeAccount");
        QTest::newRow("manager creates a teacher elsewhere") << "managerA" << "new" << QJsonObject{{"role", "teacher"}, {"schoolId", m_B}} << none << denied << field("role");
        QTest::newRow("manager creates a manager") << "managerA" << "new" << QJsonObject{{"role", "manager"}, {"schoolId", m_A}} << none << denied << field("role");
        QTest::newRow("manager writes a teacher of another school") << "managerA" << "teacherB" << QJsonObject{{"isActive", false}} << none << denied << field("isActive");
        QTest::newRow("manager raises own role") << "managerA" << "managerA" << QJsonObject{{"role", "superAdmin"}} << none << denied << field("role");
        // The administrator.
        QTest::newRow("administrator changes a role") << "admin" << "teacherB" << QJsonObject{{"role", "manager"}} << none << QByteArray() << QString();
        QTest::newRow("administrator stores a password") << "admin" << "new" << QJsonObject{{"role", "teacher"}, {"password", " s3cret! "}} << none << QByteArray() << QString();
        QTest::newRow("administrator reuses a username") << "admin" << "teacherB" << QJsonObject{{"username", QStringLiteral("ta_") + m_sfx}} << none << QByteArray("23505") << QStringLiteral("مستخدم لحساب آخر");
        // Disabled and blocked accounts write nothing, not even their names.
        QTest::newRow("disabled account writes its name") << "disabled" << "disabled" << QJsonObject{{"fullName", "x"}} << none << denied << rls;
        QTest::newRow("blocked e-mail writes its name") << "blocked" << "blocked" << QJsonObject{{"fullName", "x"}} << none << denied << rls;
    }

    void writeRules()
    {
        QFETCH(QString, who);
        QFETCH(QString, target);
        QFETCH(QJsonObject, patch);
        QFETCH(QStringList, remove);
        QFETCH(QByteArray, state);
        QFETCH(QString, fragment);

        const QString docId = target == QStringLiteral("new") ? QStringLiteral("fresh_") + uniqueSuffix() : m_acc[target].uid;
        const QString path = QStringLiteral("users/") + docId;
        const std::optional<QJsonObject> before = readDoc(path);
        const QJsonObject data = merged(before.value_or(QJsonObject{}), patch, remove);
        const Outcome out = upsertUser(caller(who), docId, data);
        const std::optional<QJsonObject> after = readDoc(path);
        if (state.isEmpty()) {
            QVERIFY2(out.ok, qPrintable(out.state + ' ' + out.message));
            QVERIFY(after.has_value());
            for (auto it = patch.begin(); it != patch.end(); ++it) {
                if (it.key() == QStringLiteral("password")) {
                    QVERIFY2(!after->contains(it.key()), "a password stayed in the document");
                    QVERIFY(passwordHashStored(path));
                } else {
                    QCOMPARE(after->value(it.key()), it.value());
                }
            }
        } else {
            QVERIFY2(!out.ok, "the write was accepted");
            QCOMPARE(out.state, state);
            QVERIFY2(out.message.contains(fragment), qPrintable(out.message));
            QCOMPARE(after, before);   // nothing changed
        }
        // Back to the state the next row expects.
        auto db = Backend::shared().superuser();
        if (before)
            putDoc(path, *before);
        else
            db->exec("DELETE FROM public.sefta_documents WHERE path = $1", {path.toUtf8()});
    }

    // Merge writes (the document store's partial writes) are judged by the record they lead to: the
    // keys a merge leaves out stay as stored, and every guarded key keeps its rule.
    void mergeRules_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<QByteArray>("state");  // empty: accepted
        QTest::addColumn<QString>("fragment");  // part of the refusal's message (empty: any)
        const QByteArray denied("42501");
        auto field = [](const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); };

        QTest::newRow("own display name") << "teacherA" << "teacherA" << QJsonObject{{"fullName", "اسم بالدمج"}} << QByteArray() << QString();
        QTest::newRow("own mustChangePassword cleared") << "sloppy" << "sloppy" << QJsonObject{{"mustChangePassword", false}} << QByteArray() << QString();
        QTest::newRow("own student's display field") << "studentA" << "studentA" << QJsonObject{{"phone", "0999"}} << QByteArray() << QString();
        QTest::newRow("own role raised") << "teacherA" << "teacherA" << QJsonObject{{"role", "manager"}} << denied << field("role");
        QTest::newRow("own role made superAdmin with a name") << "studentA" << "studentA"
            << QJsonObject{{"fullName", "x"}, {"role", "superAdmin"}} << denied << field("role");
        QTest::newRow("own schoolIds widened") << "teacherA" << "teacherA" << QJsonObject{{"schoolIds", QJsonArray{m_A, m_B}}} << denied << field("schoolIds");
        QTest::newRow("own isActive false") << "studentA" << "studentA" << QJsonObject{{"isActive", false}} << denied << field("isActive");
        QTest::newRow("own password") << "teacherA" << "teacherA" << QJsonObject{{"password", "secret99"}} << denied << field("password");
        QTest::newRow("manager, teacher of own school") << "managerA" << "teacherA"
            << QJsonObject{{"fullName", "معلم معدل"}} << QByteArray() << QString();
        QTest::newRow("manager disables a teacher by a merge") << "managerA" << "teacherA"
            << QJsonObject{{"fullName", "معلم معدل"}, {"isActive", false}} << denied << field("isActive");
        QTest::newRow("manager makes a teacher a student") << "managerA" << "teacherA" << QJsonObject{{"role", "student"}} << denied << field("role");
        QTest::newRow("manager, student of own school") << "managerA" << "studentA" << QJsonObject{{"phone", "0888"}} << QByteArray() << QString();
        QTest::newRow("manager, teacher of another school") << "managerA" << "teacherB" << QJsonObject{{"fullName", "x"}} << denied << QString();
        QTest::newRow("manager moves a teacher out") << "managerA" << "teacherA" << QJsonObject{{"schoolId", m_B}} << denied << QString();
        QTest::newRow("manager makes a teacher a committee") << "managerA" << "teacherA" << QJsonObject{{"committeeAccount", true}} << denied << field("committeeAccount");
        QTest::newRow("manager makes a teacher a manager") << "managerA" << "teacherA" << QJsonObject{{"role", "manager"}} << denied << QString();
        QTest::newRow("manager, another manager") << "managerA" << "managerB" << QJsonObject{{"fullName", "x"}} << denied << QString();
        QTest::newRow("teacher, a student's record") << "teacherA" << "studentA" << QJsonObject{{"fullName", "x"}} << denied << QString();
    }

    void mergeRules()
    {
        QFETCH(QString, who);
        QFETCH(QString, target);
        QFETCH(QJsonObject, patch);
        QFETCH(QByteArray, state);
        QFETCH(QString, fragment);

        const QString docId = m_acc[target].uid;
        const QString path = QStringLiteral("users/") + docId;
        const std::optional<QJsonObject> before = readDoc(path);
        QVERIFY(before.has_value());
        const Outcome out = runAs(caller(who), "SELECT public.sefta_merge_document_v1('users/' || $1, 'users', $1, $2::jsonb, now())",
                                  {docId.toUtf8(), json(patch)});
        const std::optional<QJsonObject> after = readDoc(path);
        if (state.isEmpty()) {
            QVERIFY2(out.ok, qPrintable(out.state + ' ' + out.message));
            QCOMPARE(after, std::optional<QJsonObject>(merged(*before, patch)));
        } else {
            QVERIFY2(!out.ok, "the merge was accepted");
            QCOMPARE(out.state, state);
            QVERIFY2(out.message.contains(fragment), qPrintable(out.message));
            QCOMPARE(after, before);
        }
        putDoc(path, *before);
    }

    void storedPasswordsAreHashedForEveryWriter()
    {
        // Even the server's own key cannot leave a password readable in a record.
        const Account service = serviceRole();
        const QString id = QStringLiteral("pw_") + uniqueSuffix();
        const Outcome w = upsertUser(&service, id, {{"username", id}, {"password", "  abc123  "}, {"platformPassword", "zzz999"}, {"passwordHash", "forged"}});
        QVERIFY2(w.ok, qPrintable(w.message));
        const QJsonObject stored = *readDoc(QStringLiteral("users/") + id);
        QVERIFY(!stored.contains(QStringLiteral("password")));
        QVERIFY(!stored.contains(QStringLiteral("platformPassword")));
        QVERIFY(!stored.contains(QStringLiteral("passwordHash")));
        auto db = Backend::shared().superuser();
        const auto r = db->exec("SELECT password_hash = extensions.crypt('abc123', password_hash) FROM sefta_private.user_password_hashes WHERE path = $1",
                                {("users/" + id).toUtf8()});
        QCOMPARE(r.rows(), 1);
        QCOMPARE(r.value(0, 0), QByteArray("t"));
        // An empty password removes the stored one; deleting the record forgets it.
        QVERIFY(upsertUser(&service, id, {{"username", id}, {"password", ""}}).ok);
        QVERIFY(!passwordHashStored(QStringLiteral("users/") + id));
        QVERIFY(upsertUser(&service, id, {{"username", id}, {"password", "again1"}}).ok);
        // A record moved to another path takes its stored password along (the write carries no password key).
        const QString moved = id + QStringLiteral("_moved");
        db->exec("UPDATE public.sefta_documents SET path = 'users/' || $2, document_id = $2 WHERE path = 'users/' || $1",
                 {id.toUtf8(), moved.toUtf8()});
        QVERIFY(!passwordHashStored(QStringLiteral("users/") + id));
        QVERIFY(passwordHashStored(QStringLiteral("users/") + moved));
        db->exec("DELETE FROM public.sefta_documents WHERE path = $1", {("users/" + moved).toUtf8()});
        QVERIFY(!passwordHashStored(QStringLiteral("users/") + moved));
    }

    // ------------------------------------------------------------------------------------------
    // The sign-in lookup

    void loginLookup_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QJsonObject>("expected");
        const QString ta = QStringLiteral("ta_") + m_sfx;
        QTest::newRow("username") << ta << QJsonObject{{"found", true}, {"isActive", true}, {"requiresAdminUsername", false}, {"hasAccount", true}, {"email", m_acc["teacherA"].email}};
        QTest::newRow("capitals and spaces") << QStringLiteral("  ") + ta.toUpper() + QStringLiteral(" ")
            << QJsonObject{{"found", true}, {"isActive", true}, {"requiresAdminUsername", false}, {"hasAccount", true}, {"email", m_acc["teacherA"].email}};
        QTest::newRow("e-mail") << m_acc["teacherA"].email.toUpper()
            << QJsonObject{{"found", true}, {"isActive", true}, {"requiresAdminUsername", false}, {"hasAccount", true}, {"email", m_acc["teacherA"].email}};
        QTest::newRow("disabled: no e-mail") << QStringLiteral("off_") + m_sfx
            << QJsonObject{{"found", true}, {"isActive", false}, {"requiresAdminUsername", false}, {"hasAccount", true}};
        // A superAdmin record under another name than the administrator's is refused with a fixed answer that carries
        // no e-mail, by its username and by its e-mail alike.
        const QJsonObject refused{{"found", true}, {"isActive", true}, {"requiresAdminUsername", true}, {"hasAccount", true}};
        QTest::newRow("superAdmin record under another name") << QStringLiteral("root_") + m_sfx << refused;
        QTest::newRow("superAdmin record by its e-mail") << m_acc["admin"].email << refused;
        QTest::newRow("unknown") << QStringLiteral("nobody_") + m_sfx << QJsonObject{{"found", false}};
        QTest::newRow("blank") << QStringLiteral("   ") << QJsonObject{{"found", false}};
    }

    void loginLookup()
    {
        QFETCH(QString, identifier);
        QFETCH(QJsonObject, expected);
        // Signed out, as the sign-in page calls it: only the narrow answer, nothing else of the record.
        const Outcome r = runAs(nullptr, "SELECT public.sefta_find_login_v1($1)::text", {identifier.toUtf8()});
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.object(), expected);
    }

    void loginLookupOfARecordWithoutAccount()
    {
        const QString id = QStringLiteral("legacy_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + id, {{"uid", id}, {"username", id}, {"role", "teacher"}, {"schoolId", m_A}, {"password", "old-secret"}});
        const Outcome r = runAs(nullptr, "SELECT public.sefta_find_login_v1($1)::text", {id.toUtf8()});
        QVERIFY(r.ok);
        QCOMPARE(r.object(), (QJsonObject{{"found", true}, {"isActive", true}, {"requiresAdminUsername", false}, {"hasAccount", false},
                                          {"email", id.toLower() + QLatin1Char('@') + setting(QStringLiteral("internal_email_domain"))}}));
    }

    // ------------------------------------------------------------------------------------------
    // Claiming a record written before its owner had an account

    void legacyClaim_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("state");     // empty: answered
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("claimed");
        const QJsonObject base{{"role", "student"}, {"fullName", "طالب قديم"}, {"schoolId", m_A}, {"schoolIds", QJsonArray{m_A}}};
        QTest::newRow("wrong password") << merged(base, {{"password", "right-one"}}) << "wrong-one" << QByteArray() << "كلمة المرور غير صحيحة" << false;
        QTest::newRow("no stored password") << base << "anything" << QByteArray("42501") << "لا يحمل كلمة مرور محفوظة" << false;
        QTest::newRow("disabled record") << merged(base, {{"password", "right-one"}, {"isActive", false}}) << "right-one" << QByteArray("42501") << "هذا الحساب معطل" << false;
        QTest::newRow("superAdmin record") << merged(base, {{"password", "right-one"}, {"role", "superAdmin"}}) << "right-one" << QByteArray("42501") << "مدير النظام" << false;
        QTest::newRow("empty password typed") << merged(base, {{"password", "right-one"}}) << "   " << QByteArray("22023") << "اكتب اسم المستخدم وكلمة المرور" << false;
        QTest::newRow("right password") << merged(base, {{"password", "right-one"}}) << "right-one" << QByteArray() << QString() << true;
        QTest::newRow("right password, outer spaces on both sides") << merged(base, {{"password", " right-one  "}}) << "  right-one " << QByteArray() << QString() << true;
    }

    void legacyClaim()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, typed);
        QFETCH(QByteArray, state);
        QFETCH(QString, message);
        QFETCH(bool, claimed);

        const QString id = QStringLiteral("legacy_") + uniqueSuffix();
        const QString studentId = QStringLiteral("stu_") + id;
        record.insert(QStringLiteral("uid"), id);
        record.insert(QStringLiteral("username"), id);
        record.insert(QStringLiteral("studentId"), studentId);
        putDoc(QStringLiteral("users/") + id, record);
        putDoc(QStringLiteral("students/") + studentId, {{"fullName", "طالب قديم"}, {"userUid", id}});
        const QJsonObject before = *readDoc(QStringLiteral("users/") + id);
        const QString email = id.toLower() + QLatin1Char('@') + setting(QStringLiteral("internal_email_domain"));

        const Outcome r = runAs(nullptr, "SELECT public.sefta_claim_legacy_account_v1($1, $2)::text", {id.toUtf8(), typed.toUtf8()});
        if (!state.isEmpty()) {
            QVERIFY2(!r.ok, qPrintable(r.first()));
            QCOMPARE(r.state, state);
            QVERIFY2(r.message.contains(message), qPrintable(r.message));
        } else {
            QVERIFY2(r.ok, qPrintable(r.message));
        }
        if (!claimed) {
            if (state.isEmpty()) {
                QCOMPARE(r.object().value(QStringLiteral("claimed")), QJsonValue(false));
                QCOMPARE(r.object().value(QStringLiteral("message")).toString(), message);
            }
            QVERIFY(!authUserExists(email));
            QCOMPARE(*readDoc(QStringLiteral("users/") + id), before);
            return;
        }
        const QJsonObject answer = r.object();
        QCOMPARE(answer.value(QStringLiteral("claimed")), QJsonValue(true));
        QCOMPARE(answer.value(QStringLiteral("email")).toString(), email);
        const QString uid = answer.value(QStringLiteral("uid")).toString();
        QVERIFY(authPasswordIs(email, typed.trimmed()));
        // The record now lives under the account, guarded fields as stored, no password.
        const QJsonObject moved = *readDoc(QStringLiteral("users/") + uid);
        QCOMPARE(moved.value(QStringLiteral("uid")).toString(), uid);
        QCOMPARE(moved.value(QStringLiteral("email")).toString(), email);
        QCOMPARE(moved.value(QStringLiteral("role")), before.value(QStringLiteral("role")));
        QCOMPARE(moved.value(QStringLiteral("schoolIds")), before.value(QStringLiteral("schoolIds")));
        QCOMPARE(moved.value(QStringLiteral("studentId")).toString(), studentId);
        QVERIFY(!moved.contains(QStringLiteral("password")));
        // The old one is soft-deleted and forgets its password; the student points at the account.
        QCOMPARE(readDoc(QStringLiteral("users/") + id)->value(QStringLiteral("_deleted")), QJsonValue(true));
        QVERIFY(!passwordHashStored(QStringLiteral("users/") + id));
        QCOMPARE(readDoc(QStringLiteral("students/") + studentId)->value(QStringLiteral("userUid")).toString(), uid);
        // The lookup finds the account now, and a second claim is refused.
        QCOMPARE(runAs(nullptr, "SELECT public.sefta_find_login_v1($1)::text", {id.toUtf8()}).object().value(QStringLiteral("hasAccount")), QJsonValue(true));
        const Outcome again = runAs(nullptr, "SELECT public.sefta_claim_legacy_account_v1($1, $2)::text", {id.toUtf8(), typed.toUtf8()});
        QVERIFY(!again.ok);
        QCOMPARE(again.state, QByteArray("23505"));
    }

    void legacyClaimIsThrottled()
    {
        const QString id = QStringLiteral("legacy_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + id, {{"uid", id}, {"username", id}, {"role", "teacher"}, {"password", "right-one"}});
        for (int i = 0; i < 5; ++i) {
            const Outcome r = runAs(nullptr, "SELECT public.sefta_claim_legacy_account_v1($1, $2)::text", {id.toUtf8(), QByteArray("guess") + QByteArray::number(i)});
            QVERIFY(r.ok);
            QCOMPARE(r.object().value(QStringLiteral("error")).toString(), QStringLiteral("wrong-password"));
        }
        // The sixth attempt is refused even with the right password.
        const Outcome locked = runAs(nullptr, "SELECT public.sefta_claim_legacy_account_v1($1, $2)::text", {id.toUtf8(), QByteArray("right-one")});
        QVERIFY(!locked.ok);
        QCOMPARE(locked.state, QByteArray("PT429"));
        QVERIFY(!readDoc(QStringLiteral("users/") + id)->contains(QStringLiteral("_deleted")));
    }

    void claimCannotMakeTheAdministrator()
    {
        // A record carrying the administrator's login e-mail is never claimed into that account.
        const QString id = QStringLiteral("legacy_") + uniqueSuffix();
        const QString adminEmail = setting(QStringLiteral("admin_username")) + QLatin1Char('@') + setting(QStringLiteral("internal_email_domain"));
        putDoc(QStringLiteral("users/") + id, {{"uid", id}, {"username", id}, {"email", adminEmail}, {"role", "teacher"}, {"password", "right-one"}});
        const Outcome r = runAs(nullptr, "SELECT public.sefta_claim_legacy_account_v1($1, 'right-one')::text", {id.toUtf8()});
        QVERIFY(!r.ok);
        QCOMPARE(r.state, QByteArray("42501"));
    }

    // ------------------------------------------------------------------------------------------
    // Profile sync and the administrator promotion

    void profileSyncNormalisesOwnRecord()
    {
        const Account a = makeAccount(QStringLiteral("sync"), {{"role", " teacher "}, {"name", "اسم"}, {"username", " synced "}, {"schoolId", m_A}});
        const Outcome r = runAs(&a, "SELECT public.sefta_sync_my_profile_v1()::text");
        QVERIFY2(r.ok, qPrintable(r.message));
        const QJsonObject stored = *readDoc(a.path());
        QCOMPARE(r.object(), stored);
        QCOMPARE(stored.value(QStringLiteral("role")).toString(), QStringLiteral("teacher"));
        QCOMPARE(stored.value(QStringLiteral("username")).toString(), QStringLiteral("synced"));
        QCOMPARE(stored.value(QStringLiteral("fullName")).toString(), QStringLiteral("اسم"));
        QCOMPARE(stored.value(QStringLiteral("isActive")), QJsonValue(true));
        QCOMPARE(stored.value(QStringLiteral("mustChangePassword")), QJsonValue(false));
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), m_A);
        QVERIFY(kIsoText.match(stored.value(QStringLiteral("updatedAt")).toString()).hasMatch());
        // A second sync changes nothing, so it writes nothing.
        const QJsonObject again = runAs(&a, "SELECT public.sefta_sync_my_profile_v1()::text").object();
        QCOMPARE(again, stored);
    }

    void profileSyncMovesARecordFoundByEmail()
    {
        const QJsonObject byAdmin{{"created_by_role", "superAdmin"}};
        const Account a = makeAccount(QStringLiteral("mover"), {}, QStringLiteral("pass-123456"), byAdmin);
        const QString oldId = QStringLiteral("old_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + oldId, {{"uid", oldId}, {"email", a.email}, {"role", "teacher"}, {"schoolId", m_A}, {"fullName", "منقول"}});
        const Outcome r = runAs(&a, "SELECT public.sefta_sync_my_profile_v1()::text");
        QVERIFY2(r.ok, qPrintable(r.message));
        const QJsonObject stored = *readDoc(a.path());
        QCOMPARE(stored.value(QStringLiteral("uid")).toString(), a.uid);
        QCOMPARE(stored.value(QStringLiteral("role")).toString(), QStringLiteral("teacher"));
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), m_A);
        QCOMPARE(readDoc(QStringLiteral("users/") + oldId)->value(QStringLiteral("_deleted")), QJsonValue(true));

        // A record that belongs to another account is not taken over, whatever its e-mail says.
        const Account b = makeAccount(QStringLiteral("taker"), {}, QStringLiteral("pass-123456"), byAdmin);
        putDoc(QStringLiteral("users/other_") + b.uid, {{"uid", m_acc["teacherB"].uid}, {"email", b.email}, {"role", "manager"}, {"schoolId", m_B}});
        const Outcome none = runAs(&b, "SELECT public.sefta_sync_my_profile_v1()::text");
        QVERIFY(none.ok);
        QVERIFY(none.rows.size() == 1 && none.first().isEmpty());   // null: no record
        QVERIFY(!readDoc(b.path()).has_value());
    }

    void recordTakeOverNeedsAnEntitledCreator_data()
    {
        // How the account was made (its app_metadata) x the record that carries its e-mail.
        QTest::addColumn<QJsonObject>("made");
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("taken");
        const QJsonObject teacherA{{"role", "teacher"}, {"schoolId", m_A}};
        const QJsonObject managerManaged{{"created_by_role", "manager"}, {"created_for_school_ids", QJsonArray{m_A}}};
        QTest::newRow("public sign-up") << QJsonObject{} << teacherA << false;
        QTest::newRow("a role claimed by the account itself") << QJsonObject{{"created_by_role", "teacher"}} << teacherA << false;
        QTest::newRow("service role") << QJsonObject{{"created_by_role", "service"}} << QJsonObject{{"role", "manager"}, {"schoolId", m_B}} << true;
        QTest::newRow("administrator") << QJsonObject{{"created_by_role", "superAdmin"}} << QJsonObject{{"role", "investor"}, {"schoolIds", QJsonArray{m_A}}} << true;
        QTest::newRow("administrator, a superAdmin record") << QJsonObject{{"created_by_role", "superAdmin"}} << QJsonObject{{"role", "superAdmin"}} << false;
        QTest::newRow("manager, teacher of the school") << managerManaged << teacherA << true;
        QTest::newRow("manager, student of the school") << managerManaged << QJsonObject{{"role", "student"}, {"schoolIds", QJsonArray{m_A}}} << true;
        QTest::newRow("manager, teacher of another school") << managerManaged << QJsonObject{{"role", "teacher"}, {"schoolId", m_B}} << false;
        QTest::newRow("manager, a manager record") << managerManaged << QJsonObject{{"role", "manager"}, {"schoolId", m_A}} << false;
        QTest::newRow("manager, no schools recorded") << QJsonObject{{"created_by_role", "manager"}} << teacherA << false;
    }

    void recordTakeOverNeedsAnEntitledCreator()
    {
        QFETCH(QJsonObject, made);
        QFETCH(QJsonObject, record);
        QFETCH(bool, taken);
        const Account a = makeAccount(QStringLiteral("take"), {}, QStringLiteral("pass-123456"), made);
        const QString oldPath = QStringLiteral("users/old_") + uniqueSuffix();
        putDoc(oldPath, merged(record, {{"email", a.email}}));
        const QJsonObject before = *readDoc(oldPath);
        const Outcome r = runAs(&a, "SELECT public.sefta_sync_my_profile_v1()::text");
        QVERIFY2(r.ok, qPrintable(r.message));
        if (!taken) {
            QVERIFY(r.first().isEmpty());
            QVERIFY(!readDoc(a.path()).has_value());
            QCOMPARE(*readDoc(oldPath), before);
            return;
        }
        QCOMPARE(readDoc(a.path())->value(QStringLiteral("role")), record.value(QStringLiteral("role")));
        QCOMPARE(readDoc(oldPath)->value(QStringLiteral("_deleted")), QJsonValue(true));
    }

    void promotionNeedsAnEntitledCreator()
    {
        // The administrator's e-mail on an account nobody entitled made (a public sign-up after the
        // first account was removed) is not promoted. Checked inside one rolled-back transaction.
        auto db = Backend::shared().superuser();
        const sefta::pg::PgResult admin = db->exec("SELECT id::text FROM auth.users WHERE lower(email) = sefta_private.admin_login_email()");
        QCOMPARE(admin.rows(), 1);
        const QByteArray uid = admin.value(0, 0);
        db->exec("BEGIN");
        db->exec("UPDATE auth.users SET raw_app_meta_data = '{\"provider\":\"email\"}' WHERE id = $1::uuid", {uid});
        db->exec("UPDATE public.sefta_documents SET data = data || '{\"role\":\"teacher\"}' WHERE path = 'users/' || $1", {uid});
        db->exec("SET LOCAL ROLE authenticated");
        db->exec("SELECT set_config('request.jwt.claims', json_build_object('sub', $1::text, 'role', 'authenticated')::text, true), "
                 "set_config('request.jwt.claim.sub', $1::text, true)", {uid});
        const QJsonObject result = QJsonDocument::fromJson(db->exec("SELECT public.sefta_sync_my_profile_v1()::text").value(0, 0)).object();
        db->exec("ROLLBACK");
        QCOMPARE(result.value(QStringLiteral("role")).toString(), QStringLiteral("teacher"));
        QCOMPARE(readDoc(QStringLiteral("users/") + QString::fromLatin1(uid))->value(QStringLiteral("role")).toString(), QStringLiteral("superAdmin"));
    }

    void promotionRestsOnTheFirstStartAccount_data()
    {
        QTest::addColumn<QJsonObject>("made");
        QTest::newRow("made by the administrator") << QJsonObject{{"created_by", "x"}, {"created_by_role", "superAdmin"}};
        QTest::newRow("made by the service role") << QJsonObject{{"created_by", "service"}, {"created_by_role", "service"}};
        QTest::newRow("claims first start in one key only") << QJsonObject{{"created_by", "x"}, {"created_by_role", "first-start"}};
    }

    void promotionRestsOnTheFirstStartAccount()
    {
        // A staff account whose e-mail comes to equal the administrator's login e-mail (the username
        // setting changed to its name) is not made system administrator by its sync. Checked inside
        // one rolled-back transaction, the settings changed as the service role changes them.
        QFETCH(QJsonObject, made);
        const Account staff = makeAccount(QStringLiteral("staff"), {{"role", "teacher"}, {"schoolId", m_A}}, QStringLiteral("pass-123456"), made);
        const QString local = staff.email.section(QLatin1Char('@'), 0, 0);
        const QString domain = staff.email.section(QLatin1Char('@'), 1);
        auto db = Backend::shared().superuser();
        db->exec("BEGIN");
        db->exec("UPDATE sefta_private.deployment_settings SET value = $1 WHERE key = 'admin_username'", {local.toUtf8()});
        db->exec("UPDATE sefta_private.deployment_settings SET value = $1 WHERE key = 'internal_email_domain'", {domain.toUtf8()});
        QCOMPARE(db->exec("SELECT sefta_private.admin_login_email()").text(0, 0), staff.email);
        db->exec("SET LOCAL ROLE authenticated");
        db->exec("SELECT set_config('request.jwt.claims', json_build_object('sub', $1::text, 'role', 'authenticated')::text, true), "
                 "set_config('request.jwt.claim.sub', $1::text, true)", {staff.uid.toUtf8()});
        const QJsonObject result = QJsonDocument::fromJson(db->exec("SELECT public.sefta_sync_my_profile_v1()::text").value(0, 0)).object();
        const QString stored = db->exec("SELECT sefta_private.caller_role()").text(0, 0);
        db->exec("ROLLBACK");
        QCOMPARE(result.value(QStringLiteral("role")).toString(), QStringLiteral("teacher"));
        QCOMPARE(stored, QStringLiteral("teacher"));
    }

    void managersDoNotCreateTheRecordsOfAccounts_data()
    {
        QTest::addColumn<QString>("documentId");   // "account": the account's own id; else a new id naming it
        QTest::newRow("under the account's id") << "account";
        QTest::newRow("naming the account by uid") << "other";
    }

    void managersDoNotCreateTheRecordsOfAccounts()
    {
        // An account without a users record: a manager who could write one with their school's scope
        // would then set its password and take it over.
        QFETCH(QString, documentId);
        const Account target = makeAccount(QStringLiteral("bare"), {});
        const Account *manager = caller(QStringLiteral("managerA"));
        const QString id = documentId == QStringLiteral("account") ? target.uid : QStringLiteral("forged_") + uniqueSuffix();
        const Outcome w = upsertUser(manager, id, {{"uid", target.uid}, {"email", target.email}, {"role", "teacher"}, {"schoolId", m_A}});
        QVERIFY(!w.ok);
        QCOMPARE(w.state, QByteArray("42501"));
        QVERIFY(!readDoc(QStringLiteral("users/") + id).has_value());
        const Outcome p = runAs(manager, "SELECT sefta_private.password_change_refusal($1::uuid)", {target.uid.toUtf8()});
        QVERIFY(p.ok);
        QVERIFY(!p.first().isEmpty());
        // Even a record put there some other way does not open the password to the manager: the
        // account was not made for the manager's school.
        putDoc(target.path(), {{"uid", target.uid}, {"email", target.email}, {"role", "teacher"}, {"schoolId", m_A}});
        const Outcome q = runAs(manager, "SELECT sefta_private.password_change_refusal($1::uuid)", {target.uid.toUtf8()});
        QVERIFY(q.ok);
        QVERIFY(!q.first().isEmpty());
        // A new record of the school that names no account (claimed later with its stored password) is still the manager's to write
        // for a student; a teacher's record is made only by the teacher procedures (81_teachers), with its account.
        const QString legacy = QStringLiteral("legacy_") + uniqueSuffix();
        QVERIFY(upsertUser(manager, legacy, {{"uid", legacy}, {"role", "student"}, {"schoolId", m_A}, {"password", "old-secret"}}).ok);
        const QString legacyTeacher = QStringLiteral("legacy_t_") + uniqueSuffix();
        const Outcome t = upsertUser(manager, legacyTeacher, {{"uid", legacyTeacher}, {"role", "teacher"}, {"schoolId", m_A}, {"password", "old-secret"}});
        QVERIFY(!t.ok);
        QCOMPARE(t.state, QByteArray("42501"));
    }

    void administratorEmailIsPromotedByTheServer()
    {
        auto db = Backend::shared().superuser();
        const sefta::pg::PgResult admin = db->exec("SELECT id::text, email FROM auth.users WHERE lower(email) = sefta_private.admin_login_email()");
        QCOMPARE(admin.rows(), 1);
        const Account a{admin.text(0, 0), admin.text(0, 1), {}, {}};
        const QJsonObject original = *readDoc(a.path());
        // Demoted by some accident: the client cannot take the role back itself ...
        putDoc(a.path(), merged(original, {{"role", "teacher"}, {"isActive", true}}));
        const Outcome self = upsertUser(&a, a.uid, merged(original, {{"role", "superAdmin"}}));
        QVERIFY(!self.ok);
        QCOMPARE(self.state, QByteArray("42501"));
        // ... the server gives it back on the profile sync.
        const Outcome r = runAs(&a, "SELECT public.sefta_sync_my_profile_v1()::text");
        QVERIFY2(r.ok, qPrintable(r.message));
        const QJsonObject promoted = *readDoc(a.path());
        QCOMPARE(promoted.value(QStringLiteral("role")).toString(), QStringLiteral("superAdmin"));
        QCOMPARE(promoted.value(QStringLiteral("username")).toString(), setting(QStringLiteral("admin_username")));
        putDoc(a.path(), original);

        // Any other account's sync leaves its role alone.
        const Outcome t = runAs(caller(QStringLiteral("teacherA")), "SELECT public.sefta_sync_my_profile_v1()::text", {}, false);
        QVERIFY(t.ok);
        QCOMPARE(t.object().value(QStringLiteral("role")).toString(), QStringLiteral("teacher"));
    }

    // ------------------------------------------------------------------------------------------
    // The school contact written at sign-in

    void schoolContactSync_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("schools");      // JSON text of p_school_ids, empty: null
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QStringList>("updated");
        QTest::newRow("manager, own school") << "managerA" << QString() << QByteArray() << QStringList{m_A};
        QTest::newRow("manager names own school") << "managerA" << QStringLiteral("[\"%1\"]").arg(m_A) << QByteArray() << QStringList{m_A};
        QTest::newRow("manager names another school") << "managerA" << QStringLiteral("[\"%1\"]").arg(m_B) << QByteArray("42501") << QStringList{};
        QTest::newRow("manager's second school is not the contact school") << "managerA" << QStringLiteral("[\"%1\"]").arg(m_A2) << QByteArray("42501") << QStringList{};
        QTest::newRow("owner, ids trimmed, blanks skipped") << "investorSpaced" << QString() << QByteArray() << QStringList{m_A, m_C};
        QTest::newRow("teacher") << "teacherA" << QString() << QByteArray() << QStringList{};
        QTest::newRow("teacher names a school") << "teacherA" << QStringLiteral("[\"%1\"]").arg(m_A) << QByteArray("42501") << QStringList{};
        QTest::newRow("disabled") << "disabled" << QString() << QByteArray("42501") << QStringList{};
        QTest::newRow("driver") << "driverA" << QString() << QByteArray() << QStringList{};
        QTest::newRow("driver names a school") << "driverA" << QStringLiteral("[\"%1\"]").arg(m_A) << QByteArray("42501") << QStringList{};
    }

    void schoolContactSync()
    {
        QFETCH(QString, who);
        QFETCH(QString, schools);
        QFETCH(QByteArray, state);
        QFETCH(QStringList, updated);
        QHash<QString, QJsonObject> before;
        for (const QString &s : {m_A, m_A2, m_B, m_C})
            before[s] = *readDoc(QStringLiteral("schools/") + s);
        const Outcome r = runAs(caller(who), "SELECT public.sefta_sync_school_contact_v1($1::jsonb)::text",
                                {schools.isEmpty() ? sefta::pg::Param() : sefta::pg::Param(schools.toUtf8())});
        if (!state.isEmpty()) {
            QVERIFY(!r.ok);
            QCOMPARE(r.state, state);
        } else {
            QVERIFY2(r.ok, qPrintable(r.message));
            QStringList got;
            for (const QJsonValue &v : r.object().value(QStringLiteral("updated")).toArray())
                got << v.toString();
            QCOMPARE(got, updated);
        }
        const Account &a = m_acc[who];
        for (const QString &s : {m_A, m_A2, m_B, m_C}) {
            const QJsonObject now = *readDoc(QStringLiteral("schools/") + s);
            if (!updated.contains(s)) {
                QCOMPARE(now, before[s]);
                continue;
            }
            if (who.startsWith(QStringLiteral("manager"))) {
                QCOMPARE(now.value(QStringLiteral("managerUid")).toString(), a.uid);
                QCOMPARE(now.value(QStringLiteral("managerId")).toString(), a.uid);
                QCOMPARE(now.value(QStringLiteral("managerName")).toString(), QStringLiteral("مدير أ"));
                QCOMPARE(now.value(QStringLiteral("managerUsername")).toString(), QStringLiteral("mgra_") + m_sfx);
                QCOMPARE(now.value(QStringLiteral("managerEmail")).toString(), a.email);
            } else {
                QCOMPARE(now.value(QStringLiteral("investorId")).toString(), a.uid);
                QCOMPARE(now.value(QStringLiteral("investorName")).toString(), QStringLiteral("مالك"));
            }
            QCOMPARE(now.value(QStringLiteral("name")), before[s].value(QStringLiteral("name")));
            QVERIFY(kIsoText.match(now.value(QStringLiteral("updatedAt")).toString()).hasMatch());
            putDoc(QStringLiteral("schools/") + s, before[s]);
        }
    }

    // What a driver's sign-in calls, over HTTP with the driver's own token, answers.
    void driverSignInCallsAnswer()
    {
        const Account &d = m_acc[QStringLiteral("driverA")];
        const Caller c{d.token, {}};
        const QList<QPair<QString, QByteArray>> calls = {{QStringLiteral("sefta_sync_my_profile_v1"), QByteArray("{}")},
                                                         {QStringLiteral("sefta_sync_school_contact_v1"), QByteArray("{\"p_school_ids\":null}")}};
        for (const auto &[fn, body] : calls) {
            const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + fn, c.headers(), body);
            QVERIFY2(r.status == 200, qPrintable(fn + QLatin1Char(' ') + QString::number(r.status) + QLatin1Char(' ') + QString::fromUtf8(r.body)));
        }
    }

    void schoolsAreNotWrittenDirectly()
    {
        // The sync procedure is the way in: a manager's direct write to a school document is refused.
        const Outcome r = runAs(caller(QStringLiteral("managerA")),
                                "UPDATE public.sefta_documents SET data = data || '{\"managerUid\":\"x\"}' WHERE path = $1",
                                {(QStringLiteral("schools/") + m_B).toUtf8()});
        QVERIFY(r.ok);
        QCOMPARE(r.affected, 0);
    }

    // ------------------------------------------------------------------------------------------
    // Student activity

    void studentActivity_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("student") << "studentA" << QByteArray() << QString();
        QTest::newRow("teacher") << "teacherA" << QByteArray("42501") << QStringLiteral("لحسابات الطلاب فقط");
        QTest::newRow("manager") << "managerA" << QByteArray("42501") << QStringLiteral("لحسابات الطلاب فقط");
        QTest::newRow("disabled student") << "disabled" << QByteArray("42501") << QStringLiteral("معطل");
        QTest::newRow("blocked student") << "blocked" << QByteArray("42501") << QStringLiteral("معطل");
        QTest::newRow("signed out") << "anon" << QByteArray("42501") << QStringLiteral("permission denied");
    }

    void studentActivity()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, state);
        QFETCH(QString, message);
        const QString studentPath = QStringLiteral("students/stuA_") + m_sfx;
        const QString userPath = who == QStringLiteral("anon") ? QString() : m_acc[who].path();
        const std::optional<QJsonObject> userBefore = userPath.isEmpty() ? std::nullopt : readDoc(userPath);
        const QJsonObject studentBefore = *readDoc(studentPath);
        const Outcome r = runAs(caller(who), "SELECT public.sefta_record_student_activity_v1()::text");
        if (!state.isEmpty()) {
            QVERIFY(!r.ok);
            QCOMPARE(r.state, state);
            QVERIFY2(r.message.contains(message), qPrintable(r.message));
            QCOMPARE(*readDoc(studentPath), studentBefore);
            if (!userPath.isEmpty())
                QCOMPARE(readDoc(userPath), userBefore);
            return;
        }
        QVERIFY2(r.ok, qPrintable(r.message));
        const QString at = r.object().value(QStringLiteral("lastSeenAt")).toString();
        QVERIFY2(kIsoText.match(at).hasMatch(), qPrintable(at));
        QCOMPARE(readDoc(userPath)->value(QStringLiteral("lastSeenAt")).toString(), at);
        QCOMPARE(readDoc(studentPath)->value(QStringLiteral("lastSeenAt")).toString(), at);
        QCOMPARE(readDoc(userPath)->value(QStringLiteral("role")).toString(), QStringLiteral("student"));
    }

    // ------------------------------------------------------------------------------------------
    // What each kind of caller may call at all

    void procedureGrants_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("anon: lookup") << "anon" << QByteArray("SELECT public.sefta_find_login_v1('x')") << true;
        QTest::newRow("anon: login settings") << "anon" << QByteArray("SELECT public.sefta_login_settings_v1()") << true;
        QTest::newRow("anon: profile sync") << "anon" << QByteArray("SELECT public.sefta_sync_my_profile_v1()") << false;
        QTest::newRow("anon: school sync") << "anon" << QByteArray("SELECT public.sefta_sync_school_contact_v1(NULL)") << false;
        QTest::newRow("anon: settings") << "anon" << QByteArray("SELECT public.sefta_set_deployment_setting_v1('admin_username', 'x')") << false;
        QTest::newRow("admin: settings") << "admin" << QByteArray("SELECT public.sefta_set_deployment_setting_v1('admin_username', 'x')") << false;
        QTest::newRow("teacher: account creation") << "teacherA" << QByteArray("SELECT sefta_private.create_auth_user('a@b.c', '123456', '{}', '{}')") << false;
        QTest::newRow("teacher: password change") << "teacherA" << QByteArray("SELECT sefta_private.set_auth_password(gen_random_uuid(), '123456')") << false;
        QTest::newRow("teacher: record lookup") << "teacherA" << QByteArray("SELECT * FROM sefta_private.find_users_record('x')") << false;
        QTest::newRow("teacher: settings table") << "teacherA" << QByteArray("SELECT * FROM sefta_private.deployment_settings") << false;
        QTest::newRow("teacher: password hashes") << "teacherA" << QByteArray("SELECT * FROM sefta_private.user_password_hashes") << false;
    }

    void procedureGrants()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, sql);
        QFETCH(bool, allowed);
        const Outcome r = runAs(caller(who), sql, {}, false);
        QCOMPARE(r.ok, allowed);
        if (!allowed)
            QCOMPARE(r.state, QByteArray("42501"));
    }

    void loginSettingsShowTheDomainAndZoneOnly()
    {
        // The administrator username and the blocked e-mail stay on the server; the schools' zone is no secret.
        const Outcome r = runAs(nullptr, "SELECT public.sefta_login_settings_v1()::text");
        const QString zone = setting(QStringLiteral("school_time_zone"));
        QCOMPARE(r.object(), (QJsonObject{{"internalEmailDomain", setting(QStringLiteral("internal_email_domain"))},
                                          {"schoolTimeZone", zone.isEmpty() ? QStringLiteral("Asia/Baghdad") : zone}}));
    }

    void settingsAreChecked()
    {
        const Account service = serviceRole();
        const Outcome bad = runAs(&service, "SELECT public.sefta_set_deployment_setting_v1('internal_email_domain', 'not a domain')", {}, false);
        QVERIFY(!bad.ok);
        QCOMPARE(bad.state, QByteArray("22023"));
        const Outcome unknown = runAs(&service, "SELECT public.sefta_set_deployment_setting_v1('something', 'x')", {}, false);
        QVERIFY(!unknown.ok);
        const Outcome good = runAs(&service, "SELECT public.sefta_set_deployment_setting_v1('internal_email_domain', '@School.Example')::text", {}, false);
        QVERIFY2(good.ok, qPrintable(good.message));
        QCOMPARE(good.object().value(QStringLiteral("value")).toString(), QStringLiteral("school.example"));
    }
};

QTEST_GUILESS_MAIN(AccountRulesTest)
#include "test_account_rules.moc"
