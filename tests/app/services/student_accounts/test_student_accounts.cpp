// Student app accounts against the local backend: the username rules, creation through the server
// function (collisions in every letter case, a failure half-way, callers not entitled), the login
// data and the rename.

#include "account_fixtures.h"
#include "app_test_support.h"

#include "pg/pg_connection.h"
#include "services/backend/backend_errors.h"
#include "services/student_accounts/student_account_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace sefta::test;

namespace {

// Bridges the two helper sets: accounts come from the fixtures as Account, while apptest::signIn
// takes a DbUser. The token is carried over, so signing in reuses the session the fixture already
// opened.
apptest::DbUser asDbUser(const Account &a)
{
    return apptest::DbUser{a.uid, a.email, a.token};
}

// The outcome of a creation: the result, or the refusal's message and whether it was a refusal.
struct Attempt {
    std::optional<StudentAccountService::Result> result;
    QString error;
    // Stays false both after a success and after a failure that is not a refusal, so a test has to
    // look at result as well to tell those two apart.
    bool refusal = false;
};

// Waits for the creation and turns its two expected kinds of failure into data, so a test can
// check the message after the call. In both failure cases result stays empty. The refusal handler
// stands first, so it decides wherever both handlers would match. An exception of another kind
// passes through to the test.
Attempt attempt(const QString &studentId, const QJsonObject &card)
{
    Attempt a;
    try {
        a.result = apptest::await(StudentAccountService::addStudentToPlatform(studentId, card));
    } catch (const StudentAccountRefusal &e) {
        a.error = e.message();
        a.refusal = true;
    } catch (const SeftaError &e) {
        a.error = e.message();
    }
    return a;
}

// Runs on a superuser connection, which PostgreSQL's row-level security does not restrict, so the
// number covers rows of every school whoever is signed in at the moment. The query must return its
// count in the first column of the first row.
qint64 count(const QByteArray &sql, const sefta::pg::Params &params)
{
    auto db = Backend::shared().superuser();
    return db->exec(sql, params).text(0, 0).toLongLong();
}

// Looks only at the studentId inside the document, with no filter on _deleted, so a soft-deleted
// users record would be counted too.
qint64 usersOfStudent(const QString &studentId)
{
    return count("SELECT count(*) FROM sefta_documents WHERE collection_path = 'users' AND data ->> 'studentId' = $1",
                 {studentId.toUtf8()});
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each slot from its _data
// namesake, once per row. The tests share one backend and the four accounts below, but each signs
// in for itself and creates its own students.
class StudentAccountsTest : public QObject {
    Q_OBJECT

    QString m_sfx, m_A, m_B;
    // Made once in initTestCase and only read afterwards. Both managers hold the same role and
    // differ only in school, which is what the tests on school boundaries rely on.
    Account m_managerA, m_managerB, m_teacherA, m_admin;

    // Stores an active student of school A and returns its id. The fields in extra win over the
    // defaults, so {"schoolId", "  "} gives a student whose school is blank while the rest of the
    // record stays complete. The suffix keeps two students with one name apart.
    QString student(const QString &name, const QJsonObject &extra = {})
    {
        const QString id = QStringLiteral("stu_") + name + QLatin1Char('_') + uniqueSuffix();
        QJsonObject data{{"fullName", name}, {"schoolId", m_A}, {"schoolName", "مدرسة أ"}, {"gradeId", "g1"},
                         {"gradeName", "الأول"}, {"sectionId", "s1"}, {"sectionName", "أ"}, {"isActive", true}};
        // QJsonObject::insert replaces the value of a key that is already there, which is how
        // extra overrides a default as well as adding new fields.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            data.insert(it.key(), it.value());
        putDoc(QStringLiteral("students/") + id, data);
        return id;
    }

private slots:
    // Runs once before the first test. The shared client is set up first, and the run's suffix
    // goes into both school ids, so documents and usernames from an earlier run against the same
    // database do not belong to these schools.
    void initTestCase()
    {
        apptest::initSharedClient();
        m_sfx = uniqueSuffix();
        m_A = QStringLiteral("sa_schA_") + m_sfx;
        m_B = QStringLiteral("sa_schB_") + m_sfx;
        m_managerA = makeAccount(QStringLiteral("samgra"), {{"role", "manager"}, {"schoolId", m_A}});
        m_managerB = makeAccount(QStringLiteral("samgrb"), {{"role", "manager"}, {"schoolId", m_B}});
        m_teacherA = makeAccount(QStringLiteral("satcha"), {{"role", "teacher"}, {"schoolId", m_A}});
        m_admin = makeAccount(QStringLiteral("saadm"), {{"role", "superAdmin"}});
    }

    // Qt Test calls this after every test function and every data row, also after a failed one, so
    // no session leaks into the next test. A test that needs a caller therefore has to sign in
    // itself.
    void cleanup() { apptest::signOutLocally(); }

    void usernamePrefix_data()
    {
        QTest::addColumn<QString>("schoolId");
        QTest::addColumn<QString>("prefix");
        // A fixed expected value pins the derivation itself: a change that still gave five valid
        // letters would pass the pattern check but fail here. The same prefix appears as a literal
        // in the rows of nextNumber and renameRules.
        QTest::newRow("abc") << "abc" << "pwecq";
    }
    void usernamePrefix()
    {
        QFETCH(QString, schoolId);
        QFETCH(QString, prefix);
        QCOMPARE(StudentAccountService::studentUsernamePrefix(schoolId), prefix);
        // Every prefix is five letters of the alphabet without i, l and o.
        const QString other = StudentAccountService::studentUsernamePrefix(QStringLiteral("مدرسة-") + schoolId);
        // The class leaves 23 letters: 8 from a to h, then j, k, m, n, and 11 from p to z. The
        // input holds Arabic letters, so the prefix must stay plain ASCII even when the school id
        // does not.
        QVERIFY(QRegularExpression(QStringLiteral("^[a-hjkmnp-z]{5}$")).match(other).hasMatch());
    }

    void nextNumber_data()
    {
        QTest::addColumn<QStringList>("usernames");
        QTest::addColumn<qint64>("next");
        QTest::newRow("none") << QStringList{} << qint64(1);
        // The next number is the highest one plus one, not the count plus one and not the first
        // gap: 1 and 7 give 8, although 2 to 6 are free. The capitals in PWECQ7 do not hide it.
        QTest::newRow("1 and 7 in any case") << QStringList{"pwecq1", "PWECQ7"} << qint64(8);
        QTest::newRow("leading zero") << QStringList{"pwecq07"} << qint64(8);
        // Each entry breaks the form of prefix plus digits in its own way: no digits, a letter
        // after them, a letter before the prefix, a space between, another prefix. None counts, so
        // numbering starts at 1.
        QTest::newRow("other forms do not count") << QStringList{"pwecq", "pwecq3x", "xpwecq9", "pwecq 4", "abcde5"} << qint64(1);
        // The second name has 20 digits, while the largest qint64, 9223372036854775807, has 19. It
        // must be skipped rather than overflow or reset the result, which leaves 2 as the highest
        // and 3 as the next.
        QTest::newRow("too long for 64 bits") << QStringList{"pwecq2", "pwecq99999999999999999999"} << qint64(3);
    }
    void nextNumber()
    {
        QFETCH(QStringList, usernames);
        QFETCH(qint64, next);
        QList<QJsonObject> users;
        for (const QString &u : usernames)
            users.append(QJsonObject{{"username", u}});
        QCOMPARE(StudentAccountService::nextUsernameNumber(users, QStringLiteral("pwecq")), next);
    }

    void password()
    {
        // One draw could fit the pattern by luck. If the first digit could be zero one time in
        // ten, 200 draws would all miss it with a chance of 0.9 to the power 200, which is below
        // one in a billion.
        for (int i = 0; i < 200; ++i) {
            const QString p = StudentAccountService::generatePassword();
            QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{5}$")).match(p).hasMatch(), qPrintable(p));
        }
    }

    // Follows one account through everything that creation touches: the returned login, the users
    // profile, the student's record, the auth password, a real sign-in, and who may read the
    // password back. It ends with a repeated creation.
    void createsTheWholeAccount()
    {
        const QString id = student(QStringLiteral("سارة"));
        apptest::signIn(asDbUser(m_managerA));
        const Attempt a = attempt(id, QJsonObject{{"schoolId", m_A}, {"fullName", "سارة"}});
        // Must come before result is dereferenced: on failure QVERIFY2 returns from the test and
        // prints the error that attempt caught.
        QVERIFY2(a.result, qPrintable(a.error));
        QCOMPARE(int(a.result->outcome), int(StudentAccountService::Outcome::Created));
        const auto &made = a.result->account;
        const QString prefix = StudentAccountService::studentUsernamePrefix(m_A);
        // Number 1 is right only while school A has no account yet. The slots declared above
        // create none, so a test that adds an account to school A has to be placed after this one.
        QCOMPARE(made.username, prefix + QStringLiteral("1"));
        QCOMPARE(made.fullName, QStringLiteral("سارة"));

        const QJsonObject profile = readDoc(QStringLiteral("users/") + made.uid).value_or(QJsonObject());
        QCOMPARE(profile.value("role").toString(), QStringLiteral("student"));
        QCOMPARE(profile.value("username").toString(), made.username);
        QCOMPARE(profile.value("email").toString(), StudentAccountService::loginEmail(made.username));
        QCOMPARE(profile.value("studentId").toString(), id);
        QCOMPARE(profile.value("schoolId").toString(), m_A);
        QCOMPARE(profile.value("sectionName").toString(), QStringLiteral("أ"));
        // The fallback in this line and the next is the opposite of the expected value, so a
        // profile that lacks the field, or holds something other than a boolean, fails instead of
        // passing by default.
        QCOMPARE(profile.value("isActive").toBool(false), true);
        QCOMPARE(profile.value("mustChangePassword").toBool(true), false);
        QVERIFY(!profile.value("createdAt").toString().isEmpty());

        const QJsonObject stored = readDoc(QStringLiteral("students/") + id).value_or(QJsonObject());
        QCOMPARE(stored.value("username").toString(), made.username);
        QCOMPARE(stored.value("userUid").toString(), made.uid);
        QVERIFY(!stored.contains("platformPassword"));   // the password is kept apart from the record
        QVERIFY(authPasswordIs(StudentAccountService::loginEmail(made.username), made.password));
        // The student signs in the way the sign-in page does: the lookup by username gives the e-mail, the
        // password opens the account.
        const Backend &b = Backend::shared();
        // The lookup is sent without a user token, as nobody is signed in at that point, and with
        // the username in capitals, so it also proves that letter case does not matter.
        const HttpReply lookup = request("POST", b.endpoint + QStringLiteral("/rest/v1/rpc/sefta_find_login_v1"),
                                         Caller{}.headers({{"Content-Type", "application/json"}}),
                                         json({{"p_identifier", made.username.toUpper()}}));
        QCOMPARE(lookup.object().value("email").toString(), StudentAccountService::loginEmail(made.username));
        // Uses the e-mail from the lookup's reply rather than computing it again, so the two steps
        // are tested as one chain.
        const HttpReply signIn = request("POST", b.endpoint + QStringLiteral("/auth/v1/token?grant_type=password"),
                                         Caller{}.headers({{"Content-Type", "application/json"}}),
                                         json({{"email", lookup.object().value("email").toString()}, {"password", made.password}}));
        QCOMPARE(signIn.status, 200);

        // The login data: the school's manager reads it back; a manager of another school and a
        // teacher of the same school do not.
        QCOMPARE(apptest::await(StudentAccountService::issuedPasswords({id})).value(id), made.password);
        apptest::signIn(asDbUser(m_managerB));
        // The two denials differ: a manager of another school gets an empty answer without an
        // error, while the teacher's call below raises BackendError.
        QVERIFY(apptest::await(StudentAccountService::issuedPasswords({id})).isEmpty());
        apptest::signIn(asDbUser(m_teacherA));
        QVERIFY_THROWS_EXCEPTION(BackendError, apptest::await(StudentAccountService::issuedPasswords({id})));

        // A second creation for the same student, from a card that still shows no account.
        apptest::signIn(asDbUser(m_managerA));
        // The card carries no username or userUid, so the existing account has to be found from
        // stored data. The repeat counts as a success with its own outcome, not as a refusal, and
        // must not add a second users record.
        const Attempt again = attempt(id, QJsonObject{{"schoolId", m_A}});
        QVERIFY2(again.result, qPrintable(again.error));
        QCOMPARE(int(again.result->outcome), int(StudentAccountService::Outcome::AlreadyAdded));
        QCOMPARE(usersOfStudent(id), 1);
    }

    void studentWithoutName()
    {
        const QString id = QStringLiteral("stu_noname_") + uniqueSuffix();
        // Written directly because student() always fills in fullName and the section, and this
        // test needs both to be absent.
        putDoc(QStringLiteral("students/") + id, {{"schoolId", m_A}, {"gradeName", "الأول"}});
        apptest::signIn(asDbUser(m_managerA));
        const Attempt a = attempt(id, QJsonObject{{"schoolId", m_A}});
        QVERIFY2(a.result, qPrintable(a.error));
        const QJsonObject profile = readDoc(QStringLiteral("users/") + a.result->account.uid).value_or(QJsonObject());
        // A missing name is replaced by a general word in both name fields, so neither is left
        // empty. The section check below accepts an absent field as well as an empty one, since
        // both read as an empty string.
        QCOMPARE(profile.value("fullName").toString(), QStringLiteral("طالب"));
        QCOMPARE(profile.value("name").toString(), QStringLiteral("طالب"));
        QCOMPARE(profile.value("sectionId").toString(), QString());
    }

    // Usernames taken where this school's manager cannot see them: another school with the same
    // prefix, one in capitals, and an account e-mail without a users record. Each round moves on.
    void usernameCollisions()
    {
        // A school of its own gives a prefix whose numbers no other test uses up, so the expected
        // username can be stated exactly.
        const QString school = QStringLiteral("sa_schC_") + uniqueSuffix();
        const Account manager = makeAccount(QStringLiteral("samgrc"), {{"role", "manager"}, {"schoolId", school}});
        const QString prefix = StudentAccountService::studentUsernamePrefix(school);
        putDoc(QStringLiteral("users/taken1_") + m_sfx, {{"username", prefix + "1"}, {"role", "student"}, {"schoolId", "elsewhere"}});
        putDoc(QStringLiteral("users/taken2_") + m_sfx, {{"username", prefix.toUpper() + "2"}, {"role", "student"}, {"schoolId", "elsewhere"}});
        {
            // Creates only the auth user, with no users document, so number 3 is taken solely
            // through its e-mail address. The block releases the connection before the creation
            // starts.
            auto db = Backend::shared().superuser();
            db->exec("SELECT sefta_private.create_auth_user($1, 'orphan-pass', '{}', '{}')",
                     {StudentAccountService::loginEmail(prefix + "3").toUtf8()});
        }
        const QString id = student(QStringLiteral("رامي"), {{"schoolId", school}});
        apptest::signIn(asDbUser(manager));
        const Attempt a = attempt(id, QJsonObject{{"schoolId", school}});
        QVERIFY2(a.result, qPrintable(a.error));
        // The exact number shows that each kind of collision was noticed: overlooking the name in
        // capitals would give 2, and overlooking the lone auth user would give 3.
        QCOMPARE(a.result->account.username, prefix + "4");
        QCOMPARE(usersOfStudent(id), 1);
    }

    // The server refuses a second live record with the same username in other letter case, whoever writes.
    void usernameUniqueInEveryCase()
    {
        const QString name = QStringLiteral("dup") + uniqueSuffix().toLower();
        // Writing as the service role keeps user permissions out of the picture, so a refusal here
        // comes from the uniqueness rule.
        const Account service = serviceRole();
        QVERIFY(upsertUser(&service, QStringLiteral("dupa_") + m_sfx, {{"username", name}}).ok);
        const Outcome second = upsertUser(&service, QStringLiteral("dupb_") + m_sfx, {{"username", name.toUpper()}});
        QVERIFY(!second.ok);
        // 23505 is PostgreSQL's code for a unique violation. Checking it rules out a write that
        // failed for some other reason.
        QCOMPARE(second.state, QByteArray("23505"));
        // Two transactions writing one name at the same time: the one that commits second is refused.
        const QString raced = QStringLiteral("race") + uniqueSuffix().toLower();
        // A connection holds one transaction at a time, so two that overlap need two connections.
        auto conA = Backend::shared().superuser();
        auto conB = Backend::shared().superuser();
        const QByteArray insert = "INSERT INTO sefta_documents (path, collection_path, document_id, data) "
                                  "VALUES ('users/' || $1, 'users', $1, jsonb_build_object('username', $2::text))";
        conA->exec("BEGIN");
        conB->exec("BEGIN");
        // Both inserts have to return before either commit. One thread drives both connections, so
        // an insert that waited for the other transaction to end would block here for good. The
        // conflict is therefore expected at COMMIT, not at the insert.
        conA->exec(insert, {(QStringLiteral("racea_") + m_sfx).toUtf8(), raced.toUtf8()});
        conB->exec(insert, {(QStringLiteral("raceb_") + m_sfx).toUtf8(), raced.toUpper().toUtf8()});
        conA->exec("COMMIT");
        // Stays empty if the second commit goes through, which makes the comparison below fail.
        QByteArray state;
        try {
            conB->exec("COMMIT");
        } catch (const sefta::pg::PgError &e) {
            state = e.sqlState;
        }
        QCOMPARE(state, QByteArray("23505"));
        // A soft-deleted record frees its name.
        putDoc(QStringLiteral("users/dupa_") + m_sfx, {{"username", name}, {"_deleted", true}});
        // The same write that was refused at the start of the test now succeeds, and the only
        // change in between is the _deleted mark on the first record.
        QVERIFY(upsertUser(&service, QStringLiteral("dupb_") + m_sfx, {{"username", name.toUpper()}}).ok);
    }

    // A failure after the auth user was made (the student's write fails) leaves nothing behind.
    void failureHalfWayLeavesNothing()
    {
        const QString id = student(QStringLiteral("فشل"));
        auto db = Backend::shared().superuser();
        // The trigger function raises only for this student's path and only once the new data has
        // a userUid key, so the failure strikes when the account is linked to the student. Every
        // other update passes through RETURN NEW. The path is joined into the text because a
        // function body takes no bound parameters.
        db->exec(QByteArray("CREATE OR REPLACE FUNCTION public.sa_test_refuse_student() RETURNS trigger LANGUAGE plpgsql AS $f$ "
                            "BEGIN IF NEW.path = 'students/") + id.toUtf8() + "' AND NEW.data ? 'userUid' THEN "
                            "RAISE EXCEPTION 'injected failure'; END IF; RETURN NEW; END $f$");
        db->exec("CREATE TRIGGER sa_test_refuse_student BEFORE UPDATE ON public.sefta_documents "
                 "FOR EACH ROW EXECUTE FUNCTION public.sa_test_refuse_student()");
        apptest::signIn(asDbUser(m_managerA));
        const Attempt a = attempt(id, QJsonObject{{"schoolId", m_A}});
        // Removed before the checks, because a failing check returns from the test and would leave
        // the trigger on a table that all tests write to. The trigger goes first, since PostgreSQL
        // will not drop a function that a trigger still depends on.
        db->exec("DROP TRIGGER sa_test_refuse_student ON public.sefta_documents");
        db->exec("DROP FUNCTION public.sa_test_refuse_student()");
        QVERIFY(!a.result);
        // The injected error must not look like a rule the caller broke: it arrives as a general
        // error, not as a StudentAccountRefusal.
        QVERIFY(!a.refusal);
        QCOMPARE(usersOfStudent(id), 0);
        const QString prefix = StudentAccountService::studentUsernamePrefix(m_A);
        // Searches for auth users with this school's prefix that have no users document. Accounts
        // completed by earlier tests have one and so drop out, and the time limit keeps the search
        // to recent rows.
        QCOMPARE(count("SELECT count(*) FROM auth.users WHERE email LIKE $1 AND created_at > now() - interval '1 minute' "
                       "AND NOT EXISTS (SELECT 1 FROM sefta_documents d WHERE d.path = 'users/' || auth.users.id::text)",
                       {(prefix + QStringLiteral("%@") + StudentAccountService::accountEmailDomain()).toUtf8()}),
                 0);
        QCOMPARE(count("SELECT count(*) FROM sefta_private.student_platform_passwords WHERE path = $1",
                       {(QStringLiteral("students/") + id).toUtf8()}),
                 0);
        QVERIFY(!readDoc(QStringLiteral("students/") + id).value_or(QJsonObject()).contains("userUid"));

        // Once the fault is gone the same student gets its account.
        const Attempt retry = attempt(id, QJsonObject{{"schoolId", m_A}});
        QVERIFY2(retry.result, qPrintable(retry.error));
        QCOMPARE(usersOfStudent(id), 1);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("message");
        QTest::newRow("teacher of the school") << "teacherA" << QJsonObject{} << "لا يحق لك إنشاء حسابات الدخول";
        QTest::newRow("manager of another school") << "managerB" << QJsonObject{} << "يمكن لمدير المدرسة إنشاء الحسابات في مدارسه فقط";
        // A school id of two spaces is not empty, so this row also checks that blank text counts
        // as no school.
        QTest::newRow("student without school") << "managerA" << QJsonObject{{"schoolId", "  "}} << "الطالب غير مرتبط بمدرسة";
        QTest::newRow("hidden student") << "managerA" << QJsonObject{{"isDeleted", true}} << "لا يمكن إضافة طالب محذوف إلى المنصة";
    }
    // Checks each row's exact message and that nothing was written: no users record for the
    // student and no userUid on the student's record.
    void refusals()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, extra);
        QFETCH(QString, message);
        const QString id = student(QStringLiteral("مرفوض"), extra);
        // Names other than teacherA and managerB fall through to manager A, so a new row with
        // another caller needs its own branch here.
        const Account &caller = who == "teacherA" ? m_teacherA : who == "managerB" ? m_managerB : m_managerA;
        apptest::signIn(asDbUser(caller));
        // The card says the student is of school A; the stored record decides.
        const Attempt a = attempt(id, QJsonObject{{"schoolId", m_A}});
        QVERIFY(!a.result);
        QVERIFY(a.refusal);
        QCOMPARE(a.error, message);
        QCOMPARE(usersOfStudent(id), 0);
        QVERIFY(!readDoc(QStringLiteral("students/") + id).value_or(QJsonObject()).contains("userUid"));
    }

    // The function and the login-data procedure over HTTP for the callers the page never is.
    void otherCallers()
    {
        const Backend &b = Backend::shared();
        const QString id = student(QStringLiteral("هاتف"));
        const QString prefix = StudentAccountService::studentUsernamePrefix(m_A);
        // The number starts with 900 to stay away from the low numbers that the service gives out
        // for school A in the other tests. At a clock value ending in 042 the remainder is 42, and
        // the username ends in 90042.
        const QString name = prefix + QStringLiteral("900") + QString::number(QDateTime::currentMSecsSinceEpoch() % 1000);
        const QJsonObject body{{"studentId", id}, {"username", name}, {"email", StudentAccountService::loginEmail(name)}, {"password", "123456"}};
        const QString url = b.endpoint + QStringLiteral("/functions/v1/create-student-account");
        QCOMPARE(request("POST", url, Caller{}.headers(), json(body)).status, 401);
        // An e-mail that is not the username's is refused before anything happens.
        QJsonObject forged = body;
        forged.insert("email", QStringLiteral("admin@") + StudentAccountService::accountEmailDomain());
        // Only the e-mail differs from the valid body, and the caller is one who may create
        // accounts, so the 422 can only come from the mismatch. The valid body is sent afterwards
        // with the same username.
        QCOMPARE(request("POST", url, Caller{m_admin.token, {}}.headers(), json(forged)).status, 422);
        QCOMPARE(usersOfStudent(id), 0);
        // The system administrator may create it; the login data is then readable by the administrator.
        const HttpReply made = request("POST", url, Caller{m_admin.token, {}}.headers(), json(body));
        QCOMPARE(made.status, 200);
        QCOMPARE(made.object().value("username").toString(), name);
        const QString rpc = b.endpoint + QStringLiteral("/rest/v1/rpc/sefta_student_platform_passwords_v1");
        const QJsonObject ids{{"p_student_ids", QJsonArray{id}}};
        const HttpReply adminRead = request("POST", rpc, Caller{m_admin.token, {}}.headers({{"Content-Type", "application/json"}}), json(ids));
        QCOMPARE(adminRead.status, 200);
        // The reply is an object keyed by student id, with the password as the value.
        QCOMPARE(adminRead.object().value(id).toString(), QStringLiteral("123456"));
        const HttpReply anonRead = request("POST", rpc, Caller{}.headers({{"Content-Type", "application/json"}}), json(ids));
        // Any client error is accepted as the denial, but the reply's text must not contain the
        // password either.
        QVERIFY2(anonRead.status >= 400 && anonRead.status < 500 && !anonRead.body.contains("123456"), anonRead.body.constData());
    }

    // An empty message means the name is accepted. The rows sit on both sides of the length
    // limits: 2 and 31 characters are refused, 30 pass. Three spaces count as empty, and the
    // current name in capitals counts as unchanged.
    void renameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString pattern = QStringLiteral("اسم المستخدم يجب أن يكون 3 إلى 30 حرفًا إنجليزيًا أو رقمًا، ويسمح بالنقطة والشرطة فقط");
        QTest::newRow("empty") << "   " << "اكتب اسم المستخدم الجديد";
        QTest::newRow("same in capitals") << "PWECQ1" << "اسم المستخدم لم يتغير";
        QTest::newRow("two characters") << "ab" << pattern;
        QTest::newRow("31 characters") << QString(31, QLatin1Char('a')) << pattern;
        QTest::newRow("space") << "ab cd" << pattern;
        QTest::newRow("arabic letter") << "abcس" << pattern;
        QTest::newRow("underscore") << "new_name" << QString();
        QTest::newRow("thirty characters") << QString(30, QLatin1Char('z')) << QString();
    }
    void renameRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // renameProblem returns no value for an acceptable name. value_or turns that into an empty
        // string, so accepted and refused rows go through one comparison.
        QCOMPARE(StudentAccountService::renameProblem(name, QStringLiteral("pwecq1")).value_or(QString()), message);
    }

    void renameToATakenName()
    {
        const QString id = student(QStringLiteral("منى"));
        apptest::signIn(asDbUser(m_managerA));
        const Attempt a = attempt(id, QJsonObject{{"schoolId", m_A}});
        QVERIFY2(a.result, qPrintable(a.error));
        const QString other = QStringLiteral("taken") + uniqueSuffix().toLower();
        // The holder is a teacher of another school, so the refusal shows that a username is
        // unique across roles and schools, not just among one school's students.
        putDoc(QStringLiteral("users/other_") + uniqueSuffix(), {{"username", other}, {"role", "teacher"}, {"schoolId", "elsewhere"}});
        QVERIFY_THROWS_EXCEPTION(StudentAccountRefusal,
                                 apptest::await(StudentAccountService::changeStudentUsername(id, a.result->account.uid, other)));
        // A refused rename must leave the old username in place.
        QCOMPARE(readDoc(QStringLiteral("users/") + a.result->account.uid)->value("username").toString(), a.result->account.username);

        // A free name: both records change, the sign-in lookup finds the new name, the old one is free again.
        const QString fresh = QStringLiteral("new_") + uniqueSuffix().toLower();
        // Passed in capitals but expected in lower case in both records, so the rename has to
        // normalise the name before storing it.
        apptest::await(StudentAccountService::changeStudentUsername(id, a.result->account.uid, fresh.toUpper()));
        QCOMPARE(readDoc(QStringLiteral("users/") + a.result->account.uid)->value("username").toString(), fresh);
        QCOMPARE(readDoc(QStringLiteral("students/") + id)->value("username").toString(), fresh);
        // Counts across all schools, so zero means that no users record still holds the old name.
        QCOMPARE(count("SELECT count(*) FROM sefta_documents WHERE collection_path = 'users' AND data ->> 'username' = $1",
                       {a.result->account.username.toUtf8()}),
                 0);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(StudentAccountsTest)
#include "test_student_accounts.moc"
