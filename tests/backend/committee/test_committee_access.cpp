// The server rules of the exam committees as real users against the local backend: only an active system
// administrator makes a committee (the sign-in account and its record in one step, the chosen schools expanded over
// their school groups, no password in the record) and sets its schools; a manager, a teacher, a student, a committee
// and a switched-off administrator are refused. Whether teachers see a committee is the administrator's to change,
// not the committee's own; a committee reads its own schools' records and the unlock requests addressed to it, not
// another committee's.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;
using Access = sefta::test::Outcome;

namespace {

// The fixture shared by the tests below. initTestCase fills it once, then the data functions and
// the tests read it, so a test that changes a seeded record must put back what later tests depend
// on.
struct World
{
    // Ends the school and request ids, and its first 6 or 8 characters go into usernames and
    // display names. It must be set before id() is called.
    QString suffix;
    // Keyed by the short names given to make() in initTestCase. The "who" columns hold the same
    // keys, and QHash::value answers a default-constructed user for a key that is not there.
    QHash<QString, HarnessUser> users;
    // A group of three linked schools (root r, members m1, m2), a school of no group (solo) with a blank name, and
    // two schools of another group sharing one name (twinA, twinB).
    QString root, m1, m2, solo, twinA, twinB;
};

// Built on the first call and the same object from then on, so ids set in initTestCase are there
// when the data functions build their rows.
World &world()
{
    static World w;
    return w;
}

// With suffix "abc", id("m1") gives "m1-abc". Called before the suffix is set, it would give just
// "m1-".
QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

// Posts the parameters as one JSON object with the headers of the given user. The reply comes back
// unchecked, so the same helper serves the tests that expect a refusal and read its status or
// message.
HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }

// A body that is not a JSON object, or has no "message", gives an empty string, so a comparison
// with an expected text fails instead of crashing.
QString messageOf(const HttpReply &r)
{
    return QJsonDocument::fromJson(r.body).object().value("message").toString();
}

// Only for procedures that answer an object: an array body gives an empty object here, which is
// why teachersSeeOnlyOpenCommittees parses its reply itself.
QJsonObject answerOf(const HttpReply &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

// The e-mail is built from the lower-cased username and a fixed domain. The sign-in checks in the
// tests spell out the same address and the default password again, so a change here must be made
// there too.
HttpReply create(const HarnessUser &who, const QString &username, const QJsonArray &schools, const QString &password = "committee-1")
{
    return rpcAs(who, "sefta_exam_committee_create_v1",
                 {{"p_full_name", QStringLiteral("لجنة ") + username}, {"p_username", username},
                  {"p_email", username.toLower() + "@committee.test.sefta.local"}, {"p_password", password}, {"p_school_ids", schools}});
}

// Takes the bare record id, not a "users/..." path. The list replaces the committee's whole scope
// rather than adding to it, and an empty list clears it.
HttpReply setScope(const HarnessUser &who, const QString &accountId, const QJsonArray &schools)
{
    return rpcAs(who, "sefta_exam_committee_set_scope_v1", {{"p_account_id", accountId}, {"p_school_ids", schools}});
}

// Whether the e-mail and password open a sign-in account.
bool signsIn(const QString &email, const QString &password)
{
    const QJsonObject body{{"email", email}, {"password", password}};
    // The request carries no user, as a sign-in has none yet. Only status 200 counts as signed in;
    // each other status gives false, whatever its cause.
    const HttpReply r = request("POST", Backend::shared().endpoint + "/auth/v1/token?grant_type=password",
                                Caller{}.headers({{"Content-Type", "application/json"}}), QJsonDocument(body).toJson(QJsonDocument::Compact));
    return r.status == 200;
}

// Keeps the order, so comparisons with the result check order as well as content. A missing or
// non-array value gives an empty list, and an element that is not a string becomes an empty
// string.
QStringList texts(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// Qt Test runs initTestCase first, then the tests in the order declared here, each after its _data
// function. The tests share one backend state, so committees made by an early test still exist in
// the later ones.
class TestCommitteeAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createdByTheAdministrator_data();
    void createdByTheAdministrator();
    void createRefusedToOthers_data();
    void createRefusedToOthers();
    void badCreationsAreRefused_data();
    void badCreationsAreRefused();
    void scopeSetByTheAdministrator();
    void scopeRefusedToOthers_data();
    void scopeRefusedToOthers();
    void visibilityIsTheAdministrators();
    void committeeReads_data();
    void committeeReads();
    void teachersSeeOnlyOpenCommittees();
};

void TestCommitteeAccess::initTestCase()
{
    World &w = world();
    // Comes first because each id() call below reads it.
    w.suffix = uniqueSuffix();
    w.root = id("root");
    w.m1 = id("m1");
    w.m2 = id("m2");
    w.solo = id("solo");
    w.twinA = id("twinA");
    w.twinB = id("twinB");
    const QJsonArray group{w.root, w.m1, w.m2};
    const QJsonArray groupNames{"الجذر", "الفرع الأول", "الفرع الثاني"};
    AccessHarness::seed("schools", w.root, {{"name", QStringLiteral("الجذر")}, {"linkedSchoolRootId", w.root}, {"linkedSchoolIds", group},
                                            {"linkedSchoolNames", groupNames}});
    AccessHarness::seed("schools", w.m1, {{"name", QStringLiteral("الفرع الأول")}, {"linkedSchoolRootId", w.root}, {"linkedSchoolIds", group},
                                          {"linkedSchoolNames", groupNames}});
    // This school has its name under "schoolName" and no "name" at all. The creation test still
    // expects that name, so the server must fall back to the second key when the first is missing.
    AccessHarness::seed("schools", w.m2, {{"schoolName", QStringLiteral("الفرع الثاني")}, {"linkedSchoolRootId", w.root},
                                          {"linkedSchoolIds", group}, {"linkedSchoolNames", groupNames}});
    // Here "name" is present but blank. The expected names are then empty, so a blank name must
    // not fall back to "schoolName" the way a missing one does.
    AccessHarness::seed("schools", w.solo, {{"name", "  "}, {"schoolName", QStringLiteral("لا يؤخذ")}});
    const QJsonArray twins{w.twinA, w.twinB};
    AccessHarness::seed("schools", w.twinA, {{"name", QStringLiteral("التوأم")}, {"linkedSchoolRootId", w.twinA}, {"linkedSchoolIds", twins}});
    // The spaces around the name matter: the two twins give one name only if names are trimmed
    // before duplicates are dropped.
    AccessHarness::seed("schools", w.twinB, {{"name", QStringLiteral(" التوأم ")}, {"linkedSchoolRootId", w.twinA}, {"linkedSchoolIds", twins}});
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("admin", {{"role", "superAdmin"}});
    make("offAdmin", {{"role", "superAdmin"}, {"isActive", false}});
    make("manager", {{"role", "manager"}, {"schoolIds", QJsonArray{w.root}}});
    make("teacher", {{"role", "teacher"}, {"schoolIds", QJsonArray{w.root}}});
    make("student", {{"role", "student"}, {"schoolId", w.root}});
    // Written straight into the store, so the group's ids are listed in full here; nothing expands
    // them as the create procedure would.
    make("committeeRoot", {{"role", "examCommittee"}, {"schoolIds", group}, {"teacherPortalEnabled", true}});
    make("committeeOther", {{"role", "examCommittee"}, {"schoolIds", twins}});
}

// The chosen ids expanded over their groups, the distinct names of those schools, the committee's fields, and the
// password only on the sign-in account.
void TestCommitteeAccess::createdByTheAdministrator_data()
{
    World &w = world();
    QTest::addColumn<QJsonArray>("chosen");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("names");
    // The spaces around the id must be trimmed before the school is looked up. The one member m2
    // then gives root, m1, m2, in the order of the group's linkedSchoolIds.
    QTest::newRow("one member brings its group") << QJsonArray{" " + w.m2 + " "} << QStringList{w.root, w.m1, w.m2}
                                                 << QStringList{"الجذر", "الفرع الأول", "الفرع الثاني"};
    // The same school chosen twice is stored once.
    QTest::newRow("a blank name names nothing") << QJsonArray{w.solo, w.solo} << QStringList{w.solo} << QStringList{};
    QTest::newRow("two schools of one name give one name") << QJsonArray{w.twinB} << QStringList{w.twinA, w.twinB}
                                                           << QStringList{"التوأم"};
    QTest::newRow("an unknown school stands as its id") << QJsonArray{"nowhere-" + w.suffix} << QStringList{"nowhere-" + w.suffix}
                                                        << QStringList{"nowhere-" + w.suffix};
    // A committee without schools is a valid creation, not an error, which also lets the
    // bad-creation rows send an empty list without that being the cause of a refusal.
    QTest::newRow("no school") << QJsonArray{} << QStringList{} << QStringList{};
}

void TestCommitteeAccess::createdByTheAdministrator()
{
    QFETCH(QJsonArray, chosen);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, names);
    // Counts across the rows, as the test runs once per row and each needs a username of its own:
    // the first is "Exam1x" and eight characters of the suffix, the second "Exam2x" and the same
    // eight. The capital E lets the test see that the stored username is lower-cased.
    static int n = 0;
    const QString username = QStringLiteral("Exam%1x%2").arg(++n).arg(world().suffix.left(8));
    const HttpReply r = create(world().users.value("admin"), username, chosen);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject answer = answerOf(r);
    const QString uid = answer.value("uid").toString();
    QVERIFY(!uid.isEmpty());
    QCOMPARE(texts(answer.value("schoolIds")), ids);
    QCOMPARE(texts(answer.value("schoolNames")), names);
    const QJsonObject stored = AccessHarness::dataOf("users/" + uid);
    QCOMPARE(stored.value("role").toString(), QStringLiteral("examCommittee"));
    QCOMPARE(stored.value("username").toString(), username.toLower());
    QCOMPARE(stored.value("accountType").toString(), QStringLiteral("examCommittee"));
    // Compared as QJsonValue so that only a real boolean passes; a missing key or the text "true"
    // fails.
    QCOMPARE(stored.value("committeeAccount"), QJsonValue(true));
    QCOMPARE(stored.value("isActive"), QJsonValue(true));
    QCOMPARE(stored.value("teacherPortalEnabled"), QJsonValue(true));
    QCOMPARE(stored.value("scopeSource").toString(), QStringLiteral("linkedSchools"));
    QCOMPARE(texts(stored.value("schoolIds")), ids);
    QCOMPARE(texts(stored.value("schoolNames")), names);
    QVERIFY(!stored.contains("password") && !stored.contains("platformPassword") && !stored.contains("passwordHash"));
    QVERIFY(signsIn(username.toLower() + "@committee.test.sefta.local", "committee-1"));
    // The same username in other letters is taken.
    const HttpReply again = create(world().users.value("admin"), username.toUpper(), chosen);
    // Both calls also end up with the same lower-cased e-mail, so the message below is what ties
    // the refusal to the username.
    QVERIFY(!ok(again));
    QCOMPARE(messageOf(again), QStringLiteral("اسم المستخدم مستخدم سابقاً"));
}

void TestCommitteeAccess::createRefusedToOthers_data()
{
    QTest::addColumn<QString>("who");
    for (const char *who : {"offAdmin", "manager", "teacher", "student", "committeeRoot"})
        QTest::newRow(who) << QString::fromLatin1(who);
    QTest::newRow("signed out") << QString();
}

void TestCommitteeAccess::createRefusedToOthers()
{
    QFETCH(QString, who);
    // An empty name is the "signed out" row and becomes the anonymous caller.
    const HarnessUser caller = who.isEmpty() ? AccessHarness::anonymous() : world().users.value(who);
    const QString username = "refused" + who.toLower() + world().suffix.left(6);
    const HttpReply r = create(caller, username, QJsonArray{world().root});
    // The parameters are otherwise valid, so the refusal must come from who is calling. A 400 for
    // bad data would fail this check.
    QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
    // A refusal must come before the sign-in account is made, or leave none behind.
    QVERIFY(!signsIn(username + "@committee.test.sefta.local", "committee-1"));
}

void TestCommitteeAccess::badCreationsAreRefused_data()
{
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<QString>("message");
    // Each row changes one field of this valid set, so the expected message can only come from
    // that field. The rows can share one username and e-mail because none of them may store
    // anything.
    const QJsonObject good{{"p_full_name", "لجنة"}, {"p_username", "bad" + world().suffix.left(6)},
                           {"p_email", "bad" + world().suffix.left(6) + "@committee.test.sefta.local"},
                           {"p_password", "committee-1"}, {"p_school_ids", QJsonArray{}}};
    auto with = [&](const char *key, const QJsonValue &v) {
        QJsonObject o = good;
        o.insert(QString::fromLatin1(key), v);
        return o;
    };
    QTest::newRow("no name") << with("p_full_name", "  ") << "اكتب اسم مسؤول اللجنة";
    QTest::newRow("no username") << with("p_username", " ") << "اكتب اسم المستخدم";
    // Nine characters as sent, five once trimmed: the minimum of six is counted without the
    // surrounding spaces.
    QTest::newRow("five characters and spaces") << with("p_password", "  12345  ") << "كلمة المرور يجب ألا تقل عن 6 أحرف";
    QTest::newRow("schools not a list") << with("p_school_ids", "s1") << "قائمة المدارس غير صالحة";
    QTest::newRow("no e-mail") << with("p_email", "nobody") << "بريد الدخول غير صالح";
}

void TestCommitteeAccess::badCreationsAreRefused()
{
    QFETCH(QJsonObject, params);
    QFETCH(QString, message);
    const HttpReply r = rpcAs(world().users.value("admin"), "sefta_exam_committee_create_v1", params);
    QVERIFY(!ok(r));
    QCOMPARE(messageOf(r), message);
    QVERIFY(!signsIn(params.value("p_email").toString(), params.value("p_password").toString()));
}

void TestCommitteeAccess::scopeSetByTheAdministrator()
{
    World &w = world();
    // Starts with solo so that the next call shows replacement: solo must be gone from the stored
    // ids afterwards.
    const HttpReply made = create(w.users.value("admin"), "scope" + w.suffix.left(8), QJsonArray{w.solo});
    QVERIFY2(ok(made), made.body.constData());
    const QString uid = answerOf(made).value("uid").toString();
    const HttpReply r = setScope(w.users.value("admin"), uid, QJsonArray{w.m1, w.twinA});
    QVERIFY2(ok(r), r.body.constData());
    QJsonObject stored = AccessHarness::dataOf("users/" + uid);
    // m1 brings root, m1, m2 and twinA brings twinA, twinB, in the order chosen. That makes five
    // ids but four names, as the twins share one.
    QCOMPARE(texts(stored.value("schoolIds")), (QStringList{w.root, w.m1, w.m2, w.twinA, w.twinB}));
    QCOMPARE(texts(stored.value("schoolNames")), (QStringList{"الجذر", "الفرع الأول", "الفرع الثاني", "التوأم"}));
    // Every link taken away: the account stays, active, without a school.
    QVERIFY(ok(setScope(w.users.value("admin"), uid, QJsonArray{})));
    stored = AccessHarness::dataOf("users/" + uid);
    QCOMPARE(stored.value("schoolIds").toArray().size(), 0);
    QCOMPARE(stored.value("schoolNames").toArray().size(), 0);
    QCOMPARE(stored.value("isActive"), QJsonValue(true));
    QCOMPARE(stored.value("role").toString(), QStringLiteral("examCommittee"));
    // Only a committee's record takes a scope here; an unknown id is said so.
    const HttpReply teacher = setScope(w.users.value("admin"), w.users.value("teacher").uid, QJsonArray{w.root});
    QVERIFY(!ok(teacher));
    QCOMPARE(messageOf(teacher), QStringLiteral("هذا الحساب ليس حساب لجنة امتحانية"));
    // The refused call must leave the teacher's role as it was, not turn the record into a
    // committee's.
    QCOMPARE(AccessHarness::dataOf("users/" + w.users.value("teacher").uid).value("role").toString(), QStringLiteral("teacher"));
    const HttpReply missing = setScope(w.users.value("admin"), "missing-" + w.suffix, QJsonArray{});
    QCOMPARE(messageOf(missing), QStringLiteral("حساب اللجنة غير موجود"));
    // An id with a slash is refused for its form, with another message than the well-formed id
    // above that matches no account.
    QCOMPARE(messageOf(setScope(w.users.value("admin"), "users/x", QJsonArray{})), QStringLiteral("معرّف حساب اللجنة غير صالح"));
}

void TestCommitteeAccess::scopeRefusedToOthers_data()
{
    QTest::addColumn<QString>("who");
    // committeeOther is the target of the test itself, so its row shows that a committee cannot
    // set its own scope either.
    for (const char *who : {"offAdmin", "manager", "teacher", "student", "committeeRoot", "committeeOther"})
        QTest::newRow(who) << QString::fromLatin1(who);
}

void TestCommitteeAccess::scopeRefusedToOthers()
{
    QFETCH(QString, who);
    World &w = world();
    const QString target = w.users.value("committeeOther").uid;
    const QJsonObject before = AccessHarness::dataOf("users/" + target);
    // The school asked for is one the manager and committeeRoot already hold, so having a school
    // gives no right to hand it to a committee.
    const HttpReply r = setScope(w.users.value(who), target, QJsonArray{w.root});
    QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
    QCOMPARE(AccessHarness::dataOf("users/" + target), before);
    // Nor can anyone but the administrator write the scope into a committee's record directly.
    QJsonObject widened = before;
    widened.insert("schoolIds", QJsonArray{w.root, w.twinA});
    // Any outcome but Allowed will do, because the callers differ in whether they can see this
    // record at all: committeeOther sees its own, while committeeRoot does not.
    QVERIFY(AccessHarness::update(w.users.value(who), "users", target, widened) != Access::Allowed);
    QCOMPARE(AccessHarness::dataOf("users/" + target), before);
}

void TestCommitteeAccess::visibilityIsTheAdministrators()
{
    World &w = world();
    const HarnessUser committee = w.users.value("committeeRoot");
    const QString path = "users/" + committee.uid;
    // Updates here send a whole record, so each attempt below starts from a copy of the stored one
    // and differs from it in a single key.
    QJsonObject data = AccessHarness::dataOf(path);
    // The administrator hides the committee from teachers; the committee cannot show itself again, nor switch
    // itself on once switched off.
    data.insert("teacherPortalEnabled", false);
    QCOMPARE(AccessHarness::update(w.users.value("admin"), "users", committee.uid, data), Access::Allowed);
    QJsonObject shown = data;
    shown.insert("teacherPortalEnabled", true);
    QCOMPARE(AccessHarness::update(committee, "users", committee.uid, shown), Access::Refused);
    QJsonObject removed = data;
    // Dropping the key is tried as well as setting it to true, because a committee without it
    // counts as shown: the open committee in teachersSeeOnlyOpenCommittees is made without the key
    // and is listed.
    removed.remove("teacherPortalEnabled");
    QCOMPARE(AccessHarness::update(committee, "users", committee.uid, removed), Access::Refused);
    QCOMPARE(AccessHarness::dataOf(path).value("teacherPortalEnabled"), QJsonValue(false));
    // A committee's own harmless field still saves.
    QJsonObject own = data;
    // Copied from the hidden state, so teacherPortalEnabled stays false and the new field is the
    // only change the server has to judge.
    own.insert("lastSeenPage", "home");
    QCOMPARE(AccessHarness::update(committee, "users", committee.uid, own), Access::Allowed);
    // Nor does a manager of its school touch it.
    QVERIFY(AccessHarness::update(w.users.value("manager"), "users", committee.uid, shown) != Access::Allowed);
    QCOMPARE(AccessHarness::dataOf(path).value("teacherPortalEnabled"), QJsonValue(false));
    // Puts the committee back on show through the administrator, so the tests that follow find it
    // as it was seeded, apart from the extra lastSeenPage.
    own.insert("teacherPortalEnabled", true);
    QCOMPARE(AccessHarness::update(w.users.value("admin"), "users", committee.uid, own), Access::Allowed);
}

void TestCommitteeAccess::committeeReads_data()
{
    World &w = world();
    const QString requestOwn = id("edit-own"), requestOther = id("edit-other");
    static bool seeded = false;
    // Keeps the two requests from being seeded again should this data function run more than once.
    if (!seeded) {
        AccessHarness::seed("exam_monthly_plan_edit_requests", requestOwn,
                            {{"committeeUid", w.users.value("committeeRoot").uid}, {"status", "pending"}, {"schoolId", w.root}});
        AccessHarness::seed("exam_monthly_plan_edit_requests", requestOther,
                            {{"committeeUid", w.users.value("committeeOther").uid}, {"status", "pending"}, {"schoolId", w.twinA}});
        seeded = true;
    }
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("doc");
    QTest::addColumn<Access>("expected");
    QTest::newRow("own school") << "committeeRoot" << "schools" << w.m1 << Access::Allowed;
    QTest::newRow("another committee's school") << "committeeRoot" << "schools" << w.twinA << Access::Hidden;
    QTest::newRow("own record") << "committeeRoot" << "users" << w.users.value("committeeRoot").uid << Access::Allowed;
    QTest::newRow("another committee's record") << "committeeRoot" << "users" << w.users.value("committeeOther").uid << Access::Hidden;
    // This teacher belongs to root, which is in the committee's scope, so sharing a school does
    // not open a person's record to the committee.
    QTest::newRow("a teacher of its school") << "committeeRoot" << "users" << w.users.value("teacher").uid << Access::Hidden;
    QTest::newRow("own unlock request") << "committeeRoot" << "exam_monthly_plan_edit_requests" << requestOwn << Access::Allowed;
    QTest::newRow("another committee's request") << "committeeRoot" << "exam_monthly_plan_edit_requests" << requestOther << Access::Hidden;
    QTest::newRow("other committee: own request") << "committeeOther" << "exam_monthly_plan_edit_requests" << requestOther << Access::Allowed;
    QTest::newRow("a teacher: a request") << "teacher" << "exam_monthly_plan_edit_requests" << requestOwn << Access::Hidden;
    // The request is about root, the manager's own school, yet stays hidden: it is opened by the
    // committeeUid it is addressed to, not by its schoolId.
    QTest::newRow("a manager: a request") << "manager" << "exam_monthly_plan_edit_requests" << requestOwn << Access::Hidden;
    QTest::newRow("a student: a committee") << "student" << "users" << w.users.value("committeeRoot").uid << Access::Hidden;
    // Hidden even though this committee is shown to teachers. Teachers get committee names through
    // the links procedure tested below, not by reading the record.
    QTest::newRow("a teacher: a committee") << "teacher" << "users" << w.users.value("committeeRoot").uid << Access::Hidden;
}

void TestCommitteeAccess::committeeReads()
{
    QFETCH(QString, who);
    QFETCH(QString, collection);
    QFETCH(QString, doc);
    QFETCH(Access, expected);
    // Compared by name so that a failure prints readable outcomes.
    QCOMPARE(outcomeName(AccessHarness::select(world().users.value(who), collection, doc)), outcomeName(expected));
}

// A teacher learns the names of the active committees shown to teachers of its schools, school by school; not their
// records. Nobody but a teacher asks.
void TestCommitteeAccess::teachersSeeOnlyOpenCommittees()
{
    World &w = world();
    const QString tag = w.suffix.left(6);
    const QJsonArray root{w.root};
    // The leading space in the name must be trimmed, as the check further down looks for the name
    // without it.
    const HarnessUser open = AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", " لجنة مفتوحة " + tag}, {"schoolIds", root}});
    // This and the committees below each miss the open one's setup in one way: hidden from
    // teachers, switched off, without a usable name, or linked only to another school. The one
    // with a blank name is still listed, under the general title checked below.
    AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", "لجنة مخفية " + tag}, {"schoolIds", root}, {"teacherPortalEnabled", false}});
    AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", "لجنة موقوفة " + tag}, {"schoolIds", root}, {"isActive", false}});
    AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", "  "}, {"schoolIds", root}});
    AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", "لجنة بعيدة " + tag}, {"schoolIds", QJsonArray{w.twinA}}});
    // The teacher's schoolIds name only a school without committees; root comes from the
    // assignment alone, padded with spaces. The single link expected therefore shows that
    // assignments count, that their ids are trimmed, and that a school without a committee gives
    // no link.
    const HarnessUser teacher = AccessHarness::makeUser(
        {{"role", "teacher"}, {"schoolIds", QJsonArray{"no-committee-" + w.suffix}},
         {"assignments", QJsonArray{QJsonObject{{"schoolId", " " + w.root + " "}, {"schoolName", QStringLiteral("اسم من التكليف")}}}}});
    const HttpReply r = rpcAs(teacher, "sefta_exam_committee_links_v1", {});
    QVERIFY2(ok(r), r.body.constData());
    const QJsonArray links = QJsonDocument::fromJson(r.body).array();
    QCOMPARE(links.size(), 1);
    const QJsonObject link = links.at(0).toObject();
    QCOMPARE(link.value("schoolId").toString(), w.root);
    // The school's name is taken from the teacher's assignment, not from the seeded school record,
    // which has another one.
    QCOMPARE(link.value("schoolName").toString(), QStringLiteral("اسم من التكليف"));
    const QStringList names = texts(link.value("committeeNames"));
    // Looks for single names rather than comparing the whole list, because root also has
    // committeeRoot and a committee made by createdByTheAdministrator.
    QVERIFY(names.contains("لجنة مفتوحة " + tag));
    QVERIFY(names.contains(QStringLiteral("اللجنة الامتحانية")));
    // The empty string at the end makes sure the committee with a blank name does not also appear
    // as an empty entry.
    for (const QString &hidden : {"لجنة مخفية " + tag, "لجنة موقوفة " + tag, "لجنة بعيدة " + tag, QString()})
        QVERIFY2(!names.contains(hidden), qPrintable(hidden));
    bool listed = false;
    // Matches by uid, since names need not be unique; one hit among the listed committees is
    // enough.
    for (const QJsonValue &c : link.value("committees").toArray())
        listed |= c.toObject().value("uid").toString() == open.uid;
    QVERIFY(listed);
    for (const char *who : {"manager", "student", "committeeRoot"}) {
        const HttpReply refused = rpcAs(w.users.value(who), "sefta_exam_committee_links_v1", {});
        QVERIFY2(refused.status == 401 || refused.status == 403, who);
    }
}

// The .moc file is included below because the class with Q_OBJECT is declared in this .cpp and not
// in a header; without it the class's meta-object code would be missing at link time.
QTEST_MAIN(TestCommitteeAccess)
#include "test_committee_access.moc"
