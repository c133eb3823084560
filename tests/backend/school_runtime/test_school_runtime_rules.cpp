// The rules of school_runtime_settings and teacher_chat_settings and their three procedures, as real users of each
// role: the school's manager, a manager of another school, the school's exam committee, monitor and reception
// account, a teacher, a student, the system administrator, a switched-off manager and a signed-out caller.

#include "access_harness.h"

#include "pg/pg_connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World
{
    QString suffix;
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB, schoolFresh, schoolLegacy, templateKey, foreignTemplateKey;
};

World &world()
{
    static World w;
    return w;
}

QString id(const char *name)
{
    return QString::fromLatin1(name) + QLatin1Char('-') + world().suffix;
}

const HarnessUser &user(const QString &name)
{
    static const HarnessUser none;
    return name == QLatin1String("anonymous") ? none : world().users[name];
}

HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

HttpReply serviceRpc(const QString &name, const QJsonObject &params)
{
    const Backend &b = Backend::shared();
    return request("POST", b.endpoint + "/rest/v1/rpc/" + name,
                   Caller{b.serviceKey, b.serviceKey}.headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(params).toJson(QJsonDocument::Compact));
}

HttpReply save(const QString &who, const QString &school, const QJsonObject &data)
{
    return rpcAs(user(who), "sefta_runtime_settings_write_app_v1", {{"p_school_id", school}, {"p_data", data}});
}

HttpReply sendingOpen(const QString &who, const QString &school, bool plan)
{
    return rpcAs(user(who), "sefta_runtime_sending_open_v1", {{"p_school", school}, {"p_plan", plan}});
}

bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }

QString codeOf(const HttpReply &r) { return r.object().value("code").toString(); }

QJsonObject settingsOf(const QString &school) { return AccessHarness::dataOf("school_runtime_settings/" + school); }

QJsonObject schoolOf(const QString &school) { return AccessHarness::dataOf("schools/" + school); }

// The settings as a writer sends them back: the stored map (or the panel's defaults), with the document layer's
// meta keys as a read adds them.
QJsonObject asRead(const QString &school)
{
    QJsonObject m{{"pauseStartsAt", "13:00"}, {"pauseEndsAt", "00:00"}, {"absenceEndAt", "13:00"}};
    const QJsonObject stored = settingsOf(school);
    for (auto it = stored.begin(); it != stored.end(); ++it)
        m.insert(it.key(), it.value());
    m.insert("_documentId", school);
    m.insert("_collectionPath", "school_runtime_settings");
    m.insert("_path", "school_runtime_settings/" + school);
    m.insert("_createdAt", "2026-01-01T00:00:00.000Z");
    m.insert("_updatedAt", "2026-01-01T00:00:00.000Z");
    return m;
}

// A value of the key that differs from what the school holds now.
QJsonValue changedValue(const QString &school, const QString &key)
{
    static int counter = 0;
    ++counter;
    const QJsonObject current = asRead(school);
    if (key == "pauseStartsAt" || key == "absenceEndAt")
        return QStringLiteral("0%1:%2").arg(counter % 10).arg(counter % 60, 2, 10, QLatin1Char('0'));
    if (key == "instagramUrl")
        return QStringLiteral("https://www.instagram.com/school%1/").arg(counter);
    if (key == "instagramText")
        return QStringLiteral("تابعونا %1").arg(counter);
    if (key == "pageExemptions")
        return QJsonArray{QJsonObject{{"gradeName", "الأول"}, {"subject", QStringLiteral("رسم %1").arg(counter)}}};
    if (key == "planClosesAt")
        return QStringLiteral("2030-01-%1T00:00:00.000Z").arg(counter % 28 + 1, 2, 10, QLatin1Char('0'));
    if (key == "subjectsWithoutPages")
        return QJsonArray{QStringLiteral("مادة %1").arg(counter)};
    return !current.value(key).toBool();   // the switches
}

QString sql1(const QByteArray &statement, const sefta::pg::Params &params = {})
{
    auto db = Backend::shared().superuser();
    return db->exec(statement, params).text(0, 0);
}

} // namespace

class TestSchoolRuntimeRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void access_data();
    void access();
    void settingRights_data();
    void settingRights();
    void wholeMapOfAFreshSchoolIsNoChange();
    void badSettingsAreRefused_data();
    void badSettingsAreRefused();
    void templateMustBeTheSchoolsFile();
    void schoolFlagFollowsTheManualClosing();
    void sendingQuestionCallers_data();
    void sendingQuestionCallers();
    void sendingAnswers();
    void pauseArithmetic_data();
    void pauseArithmetic();
    void zoneSetting();
    void teacherChatSwitch();
};

void TestSchoolRuntimeRules::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("rt-school-A");
    w.schoolB = id("rt-school-B");
    w.schoolFresh = id("rt-school-fresh");
    w.schoolLegacy = id("rt-school-legacy");
    for (const QString &s : {w.schoolA, w.schoolB, w.schoolFresh})
        AccessHarness::seed("schools", s, {{"name", "مدرسة " + s}});
    AccessHarness::seed("schools", w.schoolLegacy, {{"name", "مدرسة قديمة"}, {"teacherLessonSubmissionEnabled", false}});
    const QJsonArray a{w.schoolA}, b{w.schoolB}, all{w.schoolA, w.schoolFresh, w.schoolLegacy};
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("managerA", {{"role", "manager"}, {"schoolIds", all}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("offManagerA", {{"role", "manager"}, {"schoolIds", a}, {"isActive", false}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", all}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", a}});
    make("receptionA", {{"role", "monitor"}, {"accountType", "inquiry"}, {"schoolIds", a}});
    make("teacherA", {{"role", "teacher"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", w.schoolA}, {"subject", "رياضيات"}}}}});
    make("teacherA2", {{"role", "teacher"}, {"schoolIds", a}});
    make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}, {"studentId", id("st")}});
    make("admin", {{"role", "superAdmin"}});

    AccessHarness::seed("school_runtime_settings", w.schoolA, {{"manualClosed", false}, {"schoolId", w.schoolA}});
    AccessHarness::seed("school_runtime_settings", w.schoolB, {{"manualClosed", false}, {"schoolId", w.schoolB}});
    AccessHarness::seed("teacher_chat_settings", w.schoolA + "_" + w.users["teacherA"].uid,
                        {{"schoolId", w.schoolA}, {"teacherId", w.users["teacherA"].uid}, {"enabled", true}});

    // Result-card templates as the school-file service records them: one of school A, one of school B.
    w.templateKey = "resultTemplate/" + id("tpl-a");
    w.foreignTemplateKey = "resultTemplate/" + id("tpl-b");
    auto db = Backend::shared().superuser();
    for (const auto &[key, school] : {std::pair{w.templateKey, w.schoolA}, std::pair{w.foreignTemplateKey, w.schoolB}})
        db->exec("INSERT INTO sefta_private.school_files (key, school_id, kind, name, content_type, size_bytes, blob_key, uploaded_by) "
                 "VALUES ($1, $2, 'resultTemplate', 'card.pdf', 'application/pdf', 100, $1, $3::uuid)",
                 {key.toUtf8(), school.toUtf8(), w.users["admin"].uid.toUtf8()});
}

void TestSchoolRuntimeRules::access_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Outcome>("expected");
    const auto A = Outcome::Allowed, H = Outcome::Hidden, R = Outcome::Refused;
    const World &w = world();
    const QString rs = "school_runtime_settings", tc = "teacher_chat_settings";
    const QString chatA = w.schoolA + "_" + w.users.value("teacherA").uid;
    struct Row { const char *who; const char *op; QString collection; QString target; Outcome expected; };
    const QList<Row> table{
        // The school's staff who work with the settings read them; other schools' and the other roles do not.
        {"managerA", "select", rs, w.schoolA, A}, {"managerA", "select", rs, w.schoolB, H},
        {"managerB", "select", rs, w.schoolA, H}, {"committeeA", "select", rs, w.schoolA, A},
        {"monitorA", "select", rs, w.schoolA, A}, {"receptionA", "select", rs, w.schoolA, H},
        {"teacherA", "select", rs, w.schoolA, A}, {"teacherA", "select", rs, w.schoolB, H},
        {"studentA", "select", rs, w.schoolA, H}, {"offManagerA", "select", rs, w.schoolA, H},
        {"admin", "select", rs, w.schoolB, A}, {"anonymous", "select", rs, w.schoolA, R},
        // Nobody writes the settings directly, the administrator included.
        {"managerA", "insert", rs, {}, R}, {"managerA", "update", rs, w.schoolA, H}, {"managerA", "delete", rs, w.schoolA, H},
        {"admin", "insert", rs, {}, R}, {"admin", "update", rs, w.schoolA, R}, {"admin", "delete", rs, w.schoolA, R},
        {"anonymous", "update", rs, w.schoolA, R},
        // A teacher reads their own chat switch only, and writes it only through the procedure.
        {"teacherA", "select", tc, chatA, A}, {"teacherA2", "select", tc, chatA, H}, {"managerA", "select", tc, chatA, H},
        {"studentA", "select", tc, chatA, H}, {"teacherA", "update", tc, chatA, H}, {"teacherA", "insert", tc, {}, R},
        {"admin", "update", tc, chatA, R},
    };
    for (const Row &r : table)
        QTest::addRow("%s %s %s %s", r.who, r.op, qPrintable(r.collection), qPrintable(r.target.section('-', 0, 2)))
            << QString::fromLatin1(r.who) << QString::fromLatin1(r.op) << r.collection << r.target << r.expected;
}

void TestSchoolRuntimeRules::access()
{
    QFETCH(QString, who);
    QFETCH(QString, operation);
    QFETCH(QString, collection);
    QFETCH(QString, target);
    QFETCH(Outcome, expected);
    const HarnessUser &caller = user(who);
    const QString path = collection + "/" + target;
    const QJsonObject before = AccessHarness::dataOf(path);
    Outcome got = Outcome::Hidden;
    if (operation == "select") {
        got = AccessHarness::select(caller, collection, target);
    } else if (operation == "update") {
        QJsonObject changed = before;
        changed.insert("manualClosed", true);
        changed.insert("enabled", false);
        got = AccessHarness::update(caller, collection, target, changed);
        QCOMPARE(AccessHarness::dataOf(path), before);
    } else if (operation == "insert") {
        const QString fresh = "direct-" + uniqueSuffix();
        got = AccessHarness::insert(caller, collection, fresh, {{"manualClosed", true}, {"teacherId", caller.uid}});
        QVERIFY(!AccessHarness::exists(collection + "/" + fresh));
    } else if (operation == "delete") {
        got = AccessHarness::remove(caller, collection, target);
        QVERIFY(AccessHarness::exists(path));
    }
    QCOMPARE(outcomeName(got), outcomeName(expected));
}

void TestSchoolRuntimeRules::settingRights_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    struct Row { const char *who; QString school; const char *key; bool allowed; };
    const QList<Row> table{
        // The manager keeps sending, the absence push, the page exemptions and the Instagram invitation.
        {"managerA", w.schoolA, "manualClosed", true}, {"managerA", w.schoolA, "pauseStartsAt", true},
        {"managerA", w.schoolA, "absencePushEnabled", true}, {"managerA", w.schoolA, "absenceEndAt", true},
        {"managerA", w.schoolA, "pageExemptions", true}, {"managerA", w.schoolA, "instagramEnabled", true},
        {"managerA", w.schoolA, "instagramUrl", true}, {"managerA", w.schoolA, "instagramText", true},
        {"managerA", w.schoolA, "planDeadlineEnabled", false}, {"managerA", w.schoolA, "planClosesAt", false},
        {"managerA", w.schoolA, "subjectsWithoutPages", false},
        // The exam committee keeps the plan deadline and the sending switch, nothing else.
        {"committeeA", w.schoolA, "planDeadlineEnabled", true}, {"committeeA", w.schoolA, "planClosesAt", true},
        {"committeeA", w.schoolA, "scheduleEnabled", true}, {"committeeA", w.schoolA, "absencePushEnabled", false},
        {"committeeA", w.schoolA, "instagramUrl", false}, {"committeeA", w.schoolA, "pageExemptions", false},
        // The monitor closes and opens sending only; reception accounts keep nothing.
        {"monitorA", w.schoolA, "manualClosed", true}, {"monitorA", w.schoolA, "absenceEndAt", false},
        {"receptionA", w.schoolA, "manualClosed", false},
        // Nobody else, and no one for another school.
        {"managerB", w.schoolA, "manualClosed", false}, {"managerA", w.schoolB, "manualClosed", false},
        {"offManagerA", w.schoolA, "manualClosed", false}, {"teacherA", w.schoolA, "manualClosed", false},
        {"studentA", w.schoolA, "manualClosed", false}, {"anonymous", w.schoolA, "manualClosed", false},
        // The administrator keeps everything.
        {"admin", w.schoolB, "planDeadlineEnabled", true}, {"admin", w.schoolB, "instagramText", true},
        {"admin", w.schoolB, "subjectsWithoutPages", true},
    };
    for (const Row &r : table)
        QTest::addRow("%s %s %s", r.who, qPrintable(r.school.section('-', 0, 2)), r.key)
            << QString::fromLatin1(r.who) << r.school << QString::fromLatin1(r.key) << r.allowed;
}

void TestSchoolRuntimeRules::settingRights()
{
    QFETCH(QString, who);
    QFETCH(QString, school);
    QFETCH(QString, key);
    QFETCH(bool, allowed);
    const QJsonObject before = settingsOf(school);
    QJsonObject data = asRead(school);
    const QJsonValue value = changedValue(school, key);
    data.insert(key, value);
    if (key == "planClosesAt")
        data.insert("planPublishedAt", "2029-12-31T00:00:00.000Z");
    const HttpReply r = save(who, school, data);
    QCOMPARE(ok(r), allowed);
    if (allowed) {
        const QJsonObject after = settingsOf(school);
        QCOMPARE(after.value(key), value);
        // Meta keys never reach the document; the server keeps who saved and when.
        for (const char *meta : {"_documentId", "_collectionPath", "_path", "_createdAt", "_updatedAt"})
            QVERIFY2(!after.contains(QLatin1String(meta)), meta);
        QCOMPARE(after.value("updatedBy").toString(), user(who).uid);
        QCOMPARE(after.value("schoolId").toString(), school);
    } else {
        QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
        QCOMPARE(settingsOf(school), before);
    }
}

void TestSchoolRuntimeRules::wholeMapOfAFreshSchoolIsNoChange()
{
    // A committee's first save of a school that never saved settings sends the panel's defaults with its plan keys:
    // the defaults are no change, so the committee may save.
    const World &w = world();
    QJsonObject data{{"pauseStartsAt", "13:00"}, {"pauseEndsAt", "00:00"}, {"absenceEndAt", "13:00"}, {"manualClosed", false},
                     {"instagramUrl", ""}, {"instagramText", ""}, {"resultCardTemplate", QJsonValue::Null},
                     {"planDeadlineEnabled", true}, {"planPublishedAt", "2026-03-01T08:00:00.000Z"},
                     {"planClosesAt", "2026-03-06T08:00:00.000Z"}};
    const HttpReply r = save("committeeA", w.schoolFresh, data);
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject stored = settingsOf(w.schoolFresh);
    QCOMPARE(stored.value("pauseEndsAt").toString(), QStringLiteral("00:00"));
    QCOMPARE(stored.value("planClosesAt").toString(), QStringLiteral("2026-03-06T08:00:00.000Z"));
    // The same map once more, now sent by the manager: the plan keys are unchanged, so the manager may save it too,
    // and a key the manager does not send stays as stored (top-level merge).
    data.remove("planClosesAt");
    data.insert("absencePushEnabled", true);
    const HttpReply again = save("managerA", w.schoolFresh, data);
    QVERIFY2(ok(again), again.body.constData());
    QCOMPARE(settingsOf(w.schoolFresh).value("planClosesAt").toString(), QStringLiteral("2026-03-06T08:00:00.000Z"));
    QCOMPARE(settingsOf(w.schoolFresh).value("absencePushEnabled").toBool(), true);
}

void TestSchoolRuntimeRules::badSettingsAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("unknown key") << "sendingWindow" << QJsonValue(true);
    QTest::newRow("switch as text") << "manualClosed" << QJsonValue("true");
    QTest::newRow("hour 24") << "pauseStartsAt" << QJsonValue("24:00");
    QTest::newRow("one-digit hour") << "pauseEndsAt" << QJsonValue("7:30");
    QTest::newRow("exemptions not a list") << "pageExemptions" << QJsonValue(QJsonObject{{"gradeName", "x"}});
    QTest::newRow("exemption without subject") << "pageExemptions" << QJsonValue(QJsonArray{QJsonObject{{"gradeName", "x"}}});
    QTest::newRow("link to another site") << "instagramUrl" << QJsonValue("https://example.com/instagram.com");
    QTest::newRow("plain http link") << "instagramUrl" << QJsonValue("http://www.instagram.com/school/");
    QTest::newRow("deadline not a moment") << "planClosesAt" << QJsonValue("next week");
}

void TestSchoolRuntimeRules::badSettingsAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    const World &w = world();
    const QJsonObject before = settingsOf(w.schoolA);
    QJsonObject data = asRead(w.schoolA);
    data.insert(key, value);
    const HttpReply r = save("managerA", w.schoolA, data);
    QCOMPARE(r.status, 400);
    QCOMPARE(codeOf(r), QStringLiteral("22023"));
    QVERIFY(!r.object().value("message").toString().isEmpty());
    QCOMPARE(settingsOf(w.schoolA), before);

    // The other shapes of a bad request: no map, no school, a school that does not exist.
    QCOMPARE(rpcAs(user("managerA"), "sefta_runtime_settings_write_app_v1",
                   {{"p_school_id", w.schoolA}, {"p_data", QJsonArray{1, 2}}}).status, 400);
    QCOMPARE(save("admin", QString(), {{"manualClosed", true}}).status, 400);
    QCOMPARE(save("admin", "missing-" + w.suffix, {{"manualClosed", true}}).status, 400);
    QVERIFY(!AccessHarness::exists("school_runtime_settings/missing-" + w.suffix));
}

void TestSchoolRuntimeRules::templateMustBeTheSchoolsFile()
{
    const World &w = world();
    QJsonObject data = asRead(w.schoolA);
    // The manager may not set the template even with the school's own file.
    const QJsonObject tpl{{"key", w.templateKey}, {"name", "card.pdf"}, {"storage", "cloudflare"}};
    data.insert("resultCardTemplate", tpl);
    QCOMPARE(save("managerA", w.schoolA, data).status, 403);
    // The administrator may, but only with a result template the file service stored for this school.
    data.insert("resultCardTemplate", QJsonObject{{"key", w.foreignTemplateKey}, {"name", "card.pdf"}});
    QCOMPARE(save("admin", w.schoolA, data).status, 400);
    data.insert("resultCardTemplate", QJsonObject{{"key", "resultTemplate/nowhere"}, {"name", "card.pdf"}});
    QCOMPARE(save("admin", w.schoolA, data).status, 400);
    data.insert("resultCardTemplate", tpl);
    const HttpReply r = save("admin", w.schoolA, data);
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(settingsOf(w.schoolA).value("resultCardTemplate").toObject(), tpl);
    // The manager's later save sends the template back unchanged, which is no change of it.
    QJsonObject managers = asRead(w.schoolA);
    managers.insert("absencePushEnabled", !managers.value("absencePushEnabled").toBool());
    QVERIFY(ok(save("managerA", w.schoolA, managers)));
    // The reset to the built-in design stores null.
    QJsonObject reset = asRead(w.schoolA);
    reset.insert("resultCardTemplate", QJsonValue::Null);
    QVERIFY(ok(save("admin", w.schoolA, reset)));
    QVERIFY(settingsOf(w.schoolA).value("resultCardTemplate").isNull());
    QVERIFY(settingsOf(w.schoolA).contains("resultCardTemplate"));
}

void TestSchoolRuntimeRules::schoolFlagFollowsTheManualClosing()
{
    const World &w = world();
    auto mode = [&](bool closed, bool paused) {
        QJsonObject data = asRead(w.schoolA);
        data.insert("manualClosed", closed);
        data.insert("scheduleEnabled", paused);
        const HttpReply r = save("managerA", w.schoolA, data);
        QVERIFY2(ok(r), r.body.constData());
    };
    mode(true, false);
    QCOMPARE(schoolOf(w.schoolA).value("teacherLessonSubmissionEnabled"), QJsonValue(false));
    mode(false, true);   // the daily pause: open outside the pause, so the record says open
    QCOMPARE(schoolOf(w.schoolA).value("teacherLessonSubmissionEnabled"), QJsonValue(true));
    mode(true, false);   // closed from the pause mode: the switch of the administration page
    QCOMPARE(schoolOf(w.schoolA).value("teacherLessonSubmissionEnabled"), QJsonValue(false));
    QCOMPARE(settingsOf(w.schoolA).value("scheduleEnabled"), QJsonValue(false));
    mode(false, false);
    QCOMPARE(schoolOf(w.schoolA).value("teacherLessonSubmissionEnabled"), QJsonValue(true));
    QCOMPARE(schoolOf(w.schoolA).value("name").toString(), "مدرسة " + w.schoolA);   // nothing else of the record changes
}

void TestSchoolRuntimeRules::sendingQuestionCallers_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("answered");
    QTest::newRow("teacher of the school (by assignment)") << "teacherA" << true;
    QTest::newRow("manager") << "managerA" << true;
    QTest::newRow("exam committee") << "committeeA" << true;
    QTest::newRow("administrator") << "admin" << true;
    QTest::newRow("manager of another school") << "managerB" << false;
    QTest::newRow("switched-off manager") << "offManagerA" << false;
    QTest::newRow("student") << "studentA" << false;
    QTest::newRow("signed out") << "anonymous" << false;
}

void TestSchoolRuntimeRules::sendingQuestionCallers()
{
    QFETCH(QString, who);
    QFETCH(bool, answered);
    for (bool plan : {false, true}) {
        const HttpReply r = sendingOpen(who, world().schoolA, plan);
        QCOMPARE(ok(r), answered);
        if (answered)
            QVERIFY2(r.body.trimmed() == "true" || r.body.trimmed() == "false", r.body.constData());
    }
}

void TestSchoolRuntimeRules::sendingAnswers()
{
    const World &w = world();
    auto answer = [&](const QString &school, bool plan) { return sendingOpen("teacherA2", school, plan).body.trimmed(); };
    auto store = [&](const QJsonObject &changes) {
        QJsonObject data = asRead(w.schoolA);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            data.insert(it.key(), it.value());
        const HttpReply r = save("admin", w.schoolA, data);
        QVERIFY2(ok(r), r.body.constData());
    };
    // Times of day in the schools' zone (Asia/Baghdad while no zone is set).
    const QString nowUtc = sql1("SELECT to_char(now() AT TIME ZONE sefta_private.school_runtime_zone(), 'HH24:MI')");
    const QString inTwoHours = sql1("SELECT to_char((now() + interval '2 hours') AT TIME ZONE sefta_private.school_runtime_zone(), 'HH24:MI')");
    const QString inThreeHours = sql1("SELECT to_char((now() + interval '3 hours') AT TIME ZONE sefta_private.school_runtime_zone(), 'HH24:MI')");

    store({{"manualClosed", false}, {"scheduleEnabled", false}, {"planDeadlineEnabled", false}});
    QCOMPARE(answer(w.schoolA, false), QByteArray("true"));
    store({{"manualClosed", true}});
    QCOMPARE(answer(w.schoolA, false), QByteArray("false"));
    QCOMPARE(answer(w.schoolA, true), QByteArray("true"));   // plan files follow the deadline only
    // A pause that holds now (from this minute, in the schools' zone) closes; one later today does not.
    store({{"manualClosed", false}, {"scheduleEnabled", true}, {"pauseStartsAt", nowUtc}, {"pauseEndsAt", inTwoHours}});
    QCOMPARE(answer(w.schoolA, false), QByteArray("false"));
    store({{"pauseStartsAt", inTwoHours}, {"pauseEndsAt", inThreeHours}});
    QCOMPARE(answer(w.schoolA, false), QByteArray("true"));
    // The plan deadline: closed once passed, open before it, open while the lock is off.
    store({{"scheduleEnabled", false}, {"planDeadlineEnabled", true}, {"planPublishedAt", "2020-01-01T00:00:00.000Z"},
           {"planClosesAt", "2020-01-06T00:00:00.000Z"}});
    QCOMPARE(answer(w.schoolA, true), QByteArray("false"));
    QCOMPARE(answer(w.schoolA, false), QByteArray("true"));
    store({{"planPublishedAt", "2099-01-01T00:00:00.000Z"}, {"planClosesAt", "2099-01-06T00:00:00.000Z"}});
    QCOMPARE(answer(w.schoolA, true), QByteArray("true"));
    store({{"planDeadlineEnabled", false}, {"planPublishedAt", "2020-01-01T00:00:00.000Z"}, {"planClosesAt", "2020-01-06T00:00:00.000Z"}});
    QCOMPARE(answer(w.schoolA, true), QByteArray("true"));
    // A period outside 1 to 365 days is refused.
    QJsonObject tooLong = asRead(w.schoolA);
    tooLong.insert("planPublishedAt", "2026-01-01T00:00:00.000Z");
    tooLong.insert("planClosesAt", "2027-02-01T00:00:00.000Z");
    QCOMPARE(save("admin", w.schoolA, tooLong).status, 400);
    // A school closed on its record before it had settings stays closed; a school without either is open.
    QCOMPARE(sendingOpen("managerA", w.schoolLegacy, false).body.trimmed(), QByteArray("false"));
    QCOMPARE(sendingOpen("managerA", w.schoolLegacy, true).body.trimmed(), QByteArray("true"));
    QCOMPARE(sendingOpen("managerA", w.schoolFresh, false).body.trimmed(), QByteArray("true"));
    // Without settings the school's record alone decides: a record without the flag, with it true, or no record at
    // all is open (never an empty answer), only an explicit false closes.
    const QList<QPair<QByteArray, QString>> records{
        {"{\"name\": \"x\"}", "true"}, {"{\"teacherLessonSubmissionEnabled\": true}", "true"},
        {"{\"teacherLessonSubmissionEnabled\": false}", "false"}, {"null", "true"}, {"[]", "true"}};
    for (const auto &[record, expected] : records)
        QCOMPARE(sql1("SELECT sefta_private.runtime_sending_open_at('{}'::jsonb, $1::jsonb, false, now(), 'UTC')::text", {record}),
                 expected);
}

void TestSchoolRuntimeRules::pauseArithmetic_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("at");     // a moment
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("open");
    QTest::newRow("22-06 at 23:30") << "22:00" << "06:00" << "2026-03-02T23:30:00Z" << "UTC" << false;
    QTest::newRow("22-06 at 05:59") << "22:00" << "06:00" << "2026-03-03T05:59:00Z" << "UTC" << false;
    QTest::newRow("22-06 at 06:00") << "22:00" << "06:00" << "2026-03-03T06:00:00Z" << "UTC" << true;
    QTest::newRow("22-06 at 12:00") << "22:00" << "06:00" << "2026-03-03T12:00:00Z" << "UTC" << true;
    QTest::newRow("22-06 at 22:00") << "22:00" << "06:00" << "2026-03-03T22:00:00Z" << "UTC" << false;
    QTest::newRow("defaults at 13:00") << "" << "" << "2026-03-03T13:00:00Z" << "UTC" << false;
    QTest::newRow("defaults at 23:59") << "" << "" << "2026-03-03T23:59:00Z" << "UTC" << false;
    QTest::newRow("defaults at 00:00") << "" << "" << "2026-03-04T00:00:00Z" << "UTC" << true;
    QTest::newRow("defaults at 12:59") << "" << "" << "2026-03-04T12:59:00Z" << "UTC" << true;
    QTest::newRow("08-14 at 10:00") << "08:00" << "14:00" << "2026-03-04T10:00:00Z" << "UTC" << false;
    QTest::newRow("08-14 at 14:00") << "08:00" << "14:00" << "2026-03-04T14:00:00Z" << "UTC" << true;
    QTest::newRow("equal times pause all day") << "08:00" << "08:00" << "2026-03-04T03:00:00Z" << "UTC" << false;
    QTest::newRow("local 23:00 in Baghdad") << "22:00" << "06:00" << "2026-03-04T20:00:00Z" << "Asia/Baghdad" << false;
    QTest::newRow("local 09:00 in Baghdad") << "22:00" << "06:00" << "2026-03-04T06:00:00Z" << "Asia/Baghdad" << true;
}

void TestSchoolRuntimeRules::pauseArithmetic()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, at);
    QFETCH(QString, zone);
    QFETCH(bool, open);
    QJsonObject settings{{"scheduleEnabled", true}};
    if (!start.isEmpty())
        settings.insert("pauseStartsAt", start);
    if (!end.isEmpty())
        settings.insert("pauseEndsAt", end);
    const QString got = sql1("SELECT sefta_private.runtime_sending_open_at($1::jsonb, NULL, false, $2::timestamptz, $3)::text",
                             {QJsonDocument(settings).toJson(QJsonDocument::Compact), at.toUtf8(), zone.toUtf8()});
    QCOMPARE(got, QString::fromLatin1(open ? "true" : "false"));
    // The daily-pause mode ignores a manual closing left in the document.
    settings.insert("manualClosed", true);
    const QString withClosing = sql1("SELECT sefta_private.runtime_sending_open_at($1::jsonb, NULL, false, $2::timestamptz, $3)::text",
                                     {QJsonDocument(settings).toJson(QJsonDocument::Compact), at.toUtf8(), zone.toUtf8()});
    QCOMPARE(withClosing, got);
}

void TestSchoolRuntimeRules::zoneSetting()
{
    // One zone for the whole system: the setting, Asia/Baghdad while unset, read by the sending pause, by transport's
    // trip day and handed to the program with the login settings (before sign-in too).
    auto loginZone = [] {
        const HttpReply r = rpcAs(AccessHarness::anonymous(), "sefta_login_settings_v1", {});
        return QJsonDocument::fromJson(r.body).object().value("schoolTimeZone").toString();
    };
    const QByteArray tripDayRight =
        "SELECT (sefta_private.transport_today() = to_char(clock_timestamp() AT TIME ZONE $1, 'YYYY-MM-DD'))::text";
    QCOMPARE(sql1("SELECT sefta_private.school_runtime_zone()"), QStringLiteral("Asia/Baghdad"));
    QCOMPARE(loginZone(), QStringLiteral("Asia/Baghdad"));
    QCOMPARE(sql1(tripDayRight, {QByteArray("Asia/Baghdad")}), QStringLiteral("true"));
    HttpReply r = serviceRpc("sefta_set_deployment_setting_v1", {{"p_key", "school_time_zone"}, {"p_value", "Mars/Olympus"}});
    QCOMPARE(r.status, 400);
    // Only the service role changes it.
    QVERIFY(!ok(rpcAs(user("admin"), "sefta_set_deployment_setting_v1", {{"p_key", "school_time_zone"}, {"p_value", "Asia/Baghdad"}})));
    // Two zones 25 hours apart always stand on different days: transport's day follows the setting.
    QString previousDay;
    for (const char *zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        r = serviceRpc("sefta_set_deployment_setting_v1", {{"p_key", "school_time_zone"}, {"p_value", QString(" %1 ").arg(zone)}});
        QVERIFY2(ok(r), r.body.constData());
        QCOMPARE(sql1("SELECT sefta_private.school_runtime_zone()"), QString::fromLatin1(zone));
        QCOMPARE(loginZone(), QString::fromLatin1(zone));
        QCOMPARE(sql1(tripDayRight, {QByteArray(zone)}), QStringLiteral("true"));
        const QString day = sql1("SELECT sefta_private.transport_today()");
        QVERIFY(day != previousDay);
        previousDay = day;
    }
    r = serviceRpc("sefta_set_deployment_setting_v1", {{"p_key", "school_time_zone"}, {"p_value", ""}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(sql1("SELECT sefta_private.school_runtime_zone()"), QStringLiteral("Asia/Baghdad"));
}

void TestSchoolRuntimeRules::teacherChatSwitch()
{
    const World &w = world();
    auto toggle = [&](const QString &who, const QString &school, bool enabled) {
        return rpcAs(user(who), "sefta_teacher_chat_toggle_v1", {{"p_school_id", school}, {"p_enabled", enabled}});
    };
    const QString path = "teacher_chat_settings/" + w.schoolA + "_" + w.users["teacherA2"].uid;
    HttpReply r = toggle("teacherA2", w.schoolA, false);
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(AccessHarness::dataOf(path).value("enabled"), QJsonValue(false));
    QCOMPARE(AccessHarness::dataOf(path).value("teacherId").toString(), w.users["teacherA2"].uid);
    QCOMPARE(outcomeName(AccessHarness::select(user("teacherA2"), "teacher_chat_settings", w.schoolA + "_" + w.users["teacherA2"].uid)),
             outcomeName(Outcome::Allowed));
    QVERIFY(ok(toggle("teacherA2", w.schoolA, true)));
    QCOMPARE(AccessHarness::dataOf(path).value("enabled"), QJsonValue(true));
    // A teacher of another school, a manager, a student and a signed-out caller switch nothing.
    for (const char *who : {"managerA", "studentA", "anonymous"})
        QVERIFY2(!ok(toggle(QString::fromLatin1(who), w.schoolA, false)), who);
    QVERIFY(!ok(toggle("teacherA2", w.schoolB, false)));
    QVERIFY(!AccessHarness::exists("teacher_chat_settings/" + w.schoolB + "_" + w.users["teacherA2"].uid));
    QCOMPARE(rpcAs(user("teacherA2"), "sefta_teacher_chat_toggle_v1", {{"p_school_id", w.schoolA}}).status / 100, 4);
}

QTEST_MAIN(TestSchoolRuntimeRules)
#include "test_school_runtime_rules.moc"
