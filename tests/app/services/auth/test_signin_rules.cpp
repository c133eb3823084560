#include "app_test_support.h"
#include "services/auth/firebase_auth.h"
#include "services/auth/profile_school_scope.h"
#include "services/auth/user_account_provisioning_service.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>



class TestSigninRules : public QObject
{
    Q_OBJECT

private slots:
    void errorCodes_data();
    void errorCodes();
    void displayName_data();
    void displayName();
    void schoolScope_data();
    void schoolScope();
};

void TestSigninRules::errorCodes_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::newRow("invalid login") << "Invalid login credentials" << "invalid-credential";
    QTest::newRow("already registered") << "User already registered" << "email-already-in-use";
    QTest::newRow("min length mentions password") << "Password should be at least 6 characters" << "wrong-password";
    QTest::newRow("email rate limit") << "Email rate limit exceeded" << "too-many-requests";
    QTest::newRow("rate limit code") << "over_email_send_rate_limit" << "too-many-requests";
    QTest::newRow("too many requests") << "Too Many Requests" << "too-many-requests";
    QTest::newRow("signups not allowed") << "Signups not allowed for this instance" << "signup-disabled";
    QTest::newRow("signup disabled") << "Email signup is disabled" << "signup-disabled";
    QTest::newRow("weak password") << "Password is known to be weak and easy to guess" << "weak-password";
    // Order matters: a rate limit on sign-up is a rate limit; a weak password already in use is weak.
    QTest::newRow("rate limit before signup") << "Signup rate limit: not allowed now" << "too-many-requests";
    QTest::newRow("weak before already") << "Weak password already used" << "weak-password";
    QTest::newRow("credentials word alone") << "Missing credentials" << "invalid-credential";
    QTest::newRow("signup without refusal") << "Signup requires a valid password" << "wrong-password";
    QTest::newRow("unmatched") << "Database error querying schema" << "auth-error";
    QTest::newRow("empty") << "" << "auth-error";
}

void TestSigninRules::errorCodes()
{
    QFETCH(QString, message);
    QFETCH(QString, code);
    QCOMPARE(FirebaseAuth::codeForMessage(message), code);
}

void TestSigninRules::displayName_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("name");
    QTest::newRow("full_name first") << R"({"id":"u","user_metadata":{"full_name":"أحمد","name":"x"}})" << true << "أحمد";
    QTest::newRow("name fallback") << R"({"id":"u","user_metadata":{"name":"سارة"}})" << true << "سارة";
    QTest::newRow("neither") << R"({"id":"u","user_metadata":{"other":"a"}})" << false << "";
    QTest::newRow("no metadata") << R"({"id":"u"})" << false << "";
    QTest::newRow("null full_name falls back") << R"({"id":"u","user_metadata":{"full_name":null,"name":"n"}})" << true << "n";
    QTest::newRow("empty full_name kept") << R"({"id":"u","user_metadata":{"full_name":"","name":"n"}})" << true << "";
}

void TestSigninRules::displayName()
{
    QFETCH(QString, user);
    QFETCH(bool, present);
    QFETCH(QString, name);
    const User u(nullptr, QJsonDocument::fromJson(user.toUtf8()).object());
    QCOMPARE(u.uid(), QStringLiteral("u"));
    QCOMPARE(u.email().has_value(), false);
    const auto d = u.displayName();
    QCOMPARE(d.has_value(), present);
    if (present)
        QCOMPARE(*d, name);
}

void TestSigninRules::schoolScope_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("order and duplicates")
        << R"({"schoolIds":["A","B"],"schoolId":"B","assignments":[{"schoolId":"C"},{"schoolId":"A"}]})"
        << QStringList{"A", "B", "C"};
    QTest::newRow("no keys") << R"({"role":"teacher"})" << QStringList{};
    QTest::newRow("main school only") << R"({"schoolId":"S1"})" << QStringList{"S1"};
    QTest::newRow("empty texts skipped")
        << R"({"schoolIds":["","A",""],"schoolId":"","assignments":[{"schoolId":""},{}]})" << QStringList{"A"};
    QTest::newRow("untrimmed ids differ") << R"({"schoolIds":[" A","A"],"schoolId":"A "})" << QStringList{" A", "A", "A "};
    QTest::newRow("schoolIds not a list") << R"({"schoolIds":"A","schoolId":"B"})" << QStringList{"B"};
    QTest::newRow("assignments not a list") << R"({"assignments":{"schoolId":"A"}})" << QStringList{};
    QTest::newRow("non-map assignments skipped")
        << R"({"assignments":["A",3,null,{"schoolId":"D"}]})" << QStringList{"D"};
    QTest::newRow("numbers as text") << R"({"schoolIds":[7],"schoolId":7,"assignments":[{"schoolId":8}]})"
                                     << QStringList{"7", "8"};
    QTest::newRow("assignment order kept") << R"({"assignments":[{"schoolId":"Z"},{"schoolId":"Y"},{"schoolId":"Z"}]})"
                                           << QStringList{"Z", "Y"};
}

void TestSigninRules::schoolScope()
{
    QFETCH(QString, profile);
    QFETCH(QStringList, ids);
    QCOMPARE(ProfileSchoolScope::ids(QJsonDocument::fromJson(profile.toUtf8()).object()), ids);
}

QTEST_GUILESS_MAIN(TestSigninRules)
#include "test_signin_rules.moc"
