// The teacher procedures as real users against the local backend: creating a teacher's account in one step (and
// taking it again on a retry), linking and unlinking subjects with one teacher per slot (also when two managers race
// for one slot), the subject transfer and the archive and restore as records before and after, adding a teacher of
// a linked school, the history's read rule, and the refusals for a teacher, another school's manager and a student.

#include "access_harness.h"
#include "pg/pg_connection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kGrade = QStringLiteral("الأول المتوسط");
const QString kMath = QStringLiteral("رياضيات");
const QString kSci = QStringLiteral("علوم");

struct World
{
    QString suffix;
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB, schoolC;  // A and C form a group; B is elsewhere
    QString header, mathRow, sciRow, s1, s2, headerB, rowB, sB;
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

HarnessUser user(const char *name)
{
    return world().users.value(QString::fromLatin1(name));
}

HttpReply rpcAs(const HarnessUser &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   who.caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }

QString message(const HttpReply &r) { return r.object().value(QStringLiteral("message")).toString(); }

QJsonObject userDoc(const QString &uid)
{
    return AccessHarness::dataOf(QStringLiteral("users/") + uid);
}

QStringList texts(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &x : v.toArray())
        out << x.toString();
    return out;
}

// A teacher made straight in the database with the given fields over role teacher.
HarnessUser makeTeacher(const QString &name, QJsonObject fields)
{
    fields.insert(QStringLiteral("role"), QStringLiteral("teacher"));
    fields.insert(QStringLiteral("fullName"), name);
    HarnessUser u = AccessHarness::makeUser(fields);
    // The harness writes the profile; make uid its own id as the account functions do.
    QJsonObject doc = userDoc(u.uid);
    doc.insert(QStringLiteral("uid"), u.uid);
    AccessHarness::seed(QStringLiteral("users"), u.uid, doc);
    return u;
}

QJsonObject entry(const QString &school, const QString &gradeId, const QString &section, const QString &sectionName,
                  const QString &subject)
{
    return {{"schoolId", school}, {"schoolName", QStringLiteral("مدرسة")}, {"gradeId", gradeId}, {"gradeName", kGrade},
            {"sectionId", section}, {"sectionName", sectionName}, {"subject", subject}};
}

QJsonObject linkParams(const QString &teacher, const QString &school, const QString &gradeRow, const QString &section)
{
    return {{"p_teacher_id", teacher}, {"p_school_id", school}, {"p_grade_id", gradeRow}, {"p_section_id", section}};
}

// Signs in with e-mail and password; true when the auth service answers a session.
bool signsIn(const QString &email, const QString &password)
{
    const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/auth/v1/token?grant_type=password"),
                                Caller{}.headers({{"Content-Type", "application/json"}}),
                                QJsonDocument(QJsonObject{{"email", email}, {"password", password}}).toJson());
    return r.status == 200 && !r.object().value(QStringLiteral("access_token")).toString().isEmpty();
}

int authUsersWithEmail(const QString &email)
{
    auto db = Backend::shared().superuser();
    return db->exec("SELECT count(*) FROM auth.users WHERE lower(email) = lower($1)", {email.toUtf8()}).text(0, 0).toInt();
}

} // namespace

class TestTeacherProcedures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusals_data();
    void refusals();
    void createTeacher();
    void createTeacherChecks_data();
    void createTeacherChecks();
    void linkAndUnlink();
    void slotRule_data();
    void slotRule();
    void twoManagersRaceForOneSlot();
    void transferWriteSet();
    void archiveAndRestore();
    void addFromLinkedSchool();
    void directWritesRefused_data();
    void directWritesRefused();
    void softDeleteByMergeRefused();
    void historyReadRule();
};

void TestTeacherProcedures::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.schoolA = id("school-A");
    w.schoolB = id("school-B");
    w.schoolC = id("school-C");
    AccessHarness::seed("schools", w.schoolA, {{"name", QStringLiteral("مدرسة أ")}, {"linkedSchoolIds", QJsonArray{w.schoolA, w.schoolC}}});
    AccessHarness::seed("schools", w.schoolC, {{"name", QStringLiteral("مدرسة ج")}, {"linkedSchoolRootId", w.schoolA}});
    AccessHarness::seed("schools", w.schoolB, {{"name", QStringLiteral("مدرسة ب")}, {"investorId", id("owner")}});
    w.header = id("grade-h");
    w.mathRow = id("grade-math");
    w.sciRow = id("grade-sci");
    w.s1 = id("sec-1");
    w.s2 = id("sec-2");
    AccessHarness::seed("grades", w.header, {{"schoolId", w.schoolA}, {"name", kGrade}, {"subject", ""}, {"isGradeHeader", true}});
    AccessHarness::seed("grades", w.mathRow, {{"schoolId", w.schoolA}, {"name", kGrade}, {"subject", kMath}, {"sortOrder", 1}});
    AccessHarness::seed("grades", w.sciRow, {{"schoolId", w.schoolA}, {"name", kGrade}, {"subject", kSci}, {"sortOrder", 2}});
    AccessHarness::seed("sections", w.s1, {{"schoolId", w.schoolA}, {"gradeId", w.header}, {"name", QStringLiteral("أ")}});
    AccessHarness::seed("sections", w.s2, {{"schoolId", w.schoolA}, {"gradeId", w.header}, {"name", QStringLiteral("ب")}});
    w.headerB = id("grade-hB");
    w.rowB = id("grade-rowB");
    w.sB = id("sec-B");
    AccessHarness::seed("grades", w.headerB, {{"schoolId", w.schoolB}, {"name", kGrade}, {"subject", ""}, {"isGradeHeader", true}});
    AccessHarness::seed("grades", w.rowB, {{"schoolId", w.schoolB}, {"name", kGrade}, {"subject", kMath}});
    AccessHarness::seed("sections", w.sB, {{"schoolId", w.schoolB}, {"gradeId", w.headerB}, {"name", QStringLiteral("أ")}});

    const QJsonArray a{w.schoolA}, b{w.schoolB};
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("managerA", {{"role", "manager"}, {"schoolIds", a}});
    make("managerA2", {{"role", "manager"}, {"schoolIds", a}});
    make("managerB", {{"role", "manager"}, {"schoolIds", b}});
    make("student", {{"role", "student"}, {"schoolId", w.schoolA}});
    make("admin", {{"role", "superAdmin"}});
    w.users.insert("teacher", makeTeacher(QStringLiteral("مدرس المدرسة"), {{"schoolIds", a}}));
}

// Every procedure refuses a teacher, another school's manager and a student of the school; the school's manager
// passes the rights check (the call may still be refused for what it asks, with another message).
void TestTeacherProcedures::refusals_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QJsonObject>("params");
    const World &w = world();
    const QString t = user("teacher").uid;
    const QList<QPair<QString, QJsonObject>> calls{
        {"sefta_create_teacher_v1", {{"p_school_id", w.schoolA}, {"p_full_name", "x"}, {"p_email", "refused-" + w.suffix + "@t.local"}, {"p_password", "secret-1"}}},
        {"sefta_teacher_link_v1", linkParams(t, w.schoolA, w.mathRow, w.s2)},
        {"sefta_teacher_unlink_v1", {{"p_teacher_id", t}, {"p_entry", entry(w.schoolA, w.mathRow, w.s2, "ب", kMath)}}},
        {"sefta_teacher_transfer_v1", {{"p_school_id", w.schoolA}, {"p_old_teacher_id", t}, {"p_new_teacher_id", t}, {"p_entry", QJsonObject()}}},
        {"sefta_teacher_archive_v1", {{"p_school_id", w.schoolA}, {"p_teacher_id", t}}},
        {"sefta_teacher_restore_v1", {{"p_school_id", w.schoolA}, {"p_record_id", "none"}}},
        {"sefta_teacher_import_candidates_v1", {{"p_school_id", w.schoolA}}},
        {"sefta_teacher_import_v1", {{"p_school_id", w.schoolA}, {"p_teacher_id", t}}},
    };
    for (const auto &c : calls)
        for (const char *who : {"teacher", "managerB", "student", "anon"})
            QTest::addRow("%s %s", who, qPrintable(c.first)) << QString::fromLatin1(who) << c.first << c.second;
}

void TestTeacherProcedures::refusals()
{
    QFETCH(QString, caller);
    QFETCH(QString, procedure);
    QFETCH(QJsonObject, params);
    const HarnessUser who = caller == QStringLiteral("anon") ? AccessHarness::anonymous() : world().users.value(caller);
    const QJsonObject before = userDoc(user("teacher").uid);
    const HttpReply r = rpcAs(who, procedure, params);
    QVERIFY2(!ok(r), r.body.constData());
    if (caller != QStringLiteral("anon"))
        QCOMPARE(message(r), QStringLiteral("إدارة مدرسي المدرسة من صلاحية مدير المدرسة فقط"));
    QCOMPARE(userDoc(user("teacher").uid), before);
    QCOMPARE(authUsersWithEmail("refused-" + world().suffix + "@t.local"), 0);
}

void TestTeacherProcedures::createTeacher()
{
    const World &w = world();
    const QString email = QStringLiteral("new-teacher-") + w.suffix + QStringLiteral("@t.local");
    const HttpReply r = rpcAs(user("managerA"), "sefta_create_teacher_v1",
                              {{"p_school_id", w.schoolA}, {"p_full_name", QStringLiteral("  سارة أحمد ")},
                               {"p_email", QStringLiteral("  New-Teacher-") + w.suffix + QStringLiteral("@T.local ")}, {"p_password", "first-pass"}});
    QVERIFY2(ok(r), r.body.constData());
    const QString uid = r.object().value("uid").toString();
    QVERIFY(!uid.isEmpty());
    QCOMPARE(r.object().value("reused").toBool(true), false);
    const QJsonObject doc = userDoc(uid);
    QCOMPARE(doc.value("uid").toString(), uid);
    QCOMPARE(doc.value("fullName").toString(), QStringLiteral("سارة أحمد"));
    QCOMPARE(doc.value("name").toString(), QStringLiteral("سارة أحمد"));
    QCOMPARE(doc.value("email").toString(), email);
    QCOMPARE(doc.value("username").toString(), email);
    QCOMPARE(doc.value("role").toString(), QStringLiteral("teacher"));
    QCOMPARE(doc.value("isActive").toBool(), true);
    QCOMPARE(texts(doc.value("schoolIds")), QStringList{w.schoolA});
    QCOMPARE(texts(doc.value("schoolNames")), QStringList{QStringLiteral("مدرسة أ")});
    QCOMPARE(doc.value("subjects").toArray(), QJsonArray());
    QCOMPARE(doc.value("assignments").toArray(), QJsonArray());
    QVERIFY(!doc.contains("password"));

    // A retry (the first answer lost, the teacher not signed in yet) takes the same account again, with the password
    // given now.
    const HttpReply again = rpcAs(user("managerA"), "sefta_create_teacher_v1",
                                  {{"p_school_id", w.schoolA}, {"p_full_name", QStringLiteral("سارة أحمد")}, {"p_email", email}, {"p_password", "second-pass"}});
    QVERIFY2(ok(again), again.body.constData());
    QCOMPARE(again.object().value("uid").toString(), uid);
    QCOMPARE(again.object().value("reused").toBool(), true);
    QCOMPARE(authUsersWithEmail(email), 1);
    QVERIFY(!signsIn(email, "first-pass"));
    QVERIFY(signsIn(email, "second-pass"));

    // Once the teacher has signed in, the e-mail is simply in use, also for the same manager.
    const HttpReply third = rpcAs(user("managerA"), "sefta_create_teacher_v1",
                                  {{"p_school_id", w.schoolA}, {"p_full_name", "x"}, {"p_email", email}, {"p_password", "third-pass"}});
    QVERIFY(!ok(third));
    QCOMPARE(message(third), QStringLiteral("هذا البريد مستخدم مسبقاً"));
    QVERIFY(signsIn(email, "second-pass"));
}

void TestTeacherProcedures::createTeacherChecks_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    const World &w = world();
    const QString fresh = QStringLiteral("chk-%1@t.local").arg(w.suffix);
    QTest::newRow("name of spaces") << "managerA" << w.schoolA << "   " << fresh << "secret-1" << QStringLiteral("اكتب اسم المدرس");
    QTest::newRow("no full stop") << "managerA" << w.schoolA << "م" << QStringLiteral("chk@tlocal") << "secret-1" << QStringLiteral("اكتب بريداً إلكترونياً صحيحاً");
    QTest::newRow("no at sign") << "managerA" << w.schoolA << "م" << QStringLiteral("chk.t.local") << "secret-1" << QStringLiteral("اكتب بريداً إلكترونياً صحيحاً");
    QTest::newRow("five characters") << "managerA" << w.schoolA << "م" << fresh << "12345" << QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
    QTest::newRow("another school") << "managerA" << w.schoolB << "م" << fresh << "secret-1" << QStringLiteral("إدارة مدرسي المدرسة من صلاحية مدير المدرسة فقط");
    QTest::newRow("no such school") << "admin" << id("nowhere") << "م" << fresh << "secret-1" << QStringLiteral("المدرسة غير موجودة");
    // An account of somebody else (made for another school, or not by this flow) is never taken over.
    QTest::newRow("e-mail of a manager") << "managerA" << w.schoolA << "م" << QString() << "secret-1" << QStringLiteral("هذا البريد مستخدم مسبقاً");
}

void TestTeacherProcedures::createTeacherChecks()
{
    QFETCH(QString, caller);
    QFETCH(QString, school);
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    if (email.isEmpty()) {
        auto db = Backend::shared().superuser();
        email = db->exec("SELECT email FROM auth.users WHERE id = $1::uuid", {user("managerB").uid.toUtf8()}).text(0, 0);
    }
    const int before = authUsersWithEmail(email);
    const HttpReply r = rpcAs(world().users.value(caller), "sefta_create_teacher_v1",
                              {{"p_school_id", school}, {"p_full_name", name}, {"p_email", email}, {"p_password", password}});
    QVERIFY2(!ok(r), r.body.constData());
    QCOMPARE(message(r), expected);
    QCOMPARE(authUsersWithEmail(email), before);
}

void TestTeacherProcedures::linkAndUnlink()
{
    const World &w = world();
    const HarnessUser t = makeTeacher(QStringLiteral("مدرس الربط"), {{"schoolIds", QJsonArray{w.schoolA}}, {"subjects", QJsonArray{}}});
    HttpReply r = rpcAs(user("managerA"), "sefta_teacher_link_v1", linkParams(t.uid, w.schoolA, w.sciRow, w.s1));
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("status").toString(), QStringLiteral("linked"));
    QJsonObject doc = userDoc(t.uid);
    const QJsonObject stored = doc.value("assignments").toArray().at(0).toObject();
    QCOMPARE(stored, (QJsonObject{{"schoolId", w.schoolA}, {"schoolName", QStringLiteral("مدرسة أ")}, {"gradeId", w.sciRow},
                                  {"gradeName", kGrade}, {"sectionId", w.s1}, {"sectionName", QStringLiteral("أ")}, {"subject", kSci}}));
    QCOMPARE(texts(doc.value("subjects")), QStringList{kSci});
    QCOMPARE(texts(doc.value("schoolNames")), QStringList{QStringLiteral("مدرسة أ")});

    // The same link again adds nothing.
    r = rpcAs(user("managerA"), "sefta_teacher_link_v1", linkParams(t.uid, w.schoolA, w.sciRow, w.s1));
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("status").toString(), QStringLiteral("exists"));
    QCOMPARE(userDoc(t.uid).value("assignments").toArray().size(), 1);

    // A subject row of another school, or a section of another grade, is refused.
    r = rpcAs(user("managerA"), "sefta_teacher_link_v1", linkParams(t.uid, w.schoolA, w.rowB, w.s1));
    QCOMPARE(message(r), QStringLiteral("اختر المادة أولاً"));
    r = rpcAs(user("managerA"), "sefta_teacher_link_v1", linkParams(t.uid, w.schoolA, w.sciRow, w.sB));
    QCOMPARE(message(r), QStringLiteral("اختر الشعبة أولاً"));

    // Unlinking keeps the school; the subject goes with its last entry.
    r = rpcAs(user("managerA"), "sefta_teacher_unlink_v1", {{"p_teacher_id", t.uid}, {"p_entry", stored}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("removed").toInt(), 1);
    doc = userDoc(t.uid);
    QCOMPARE(doc.value("assignments").toArray(), QJsonArray());
    QCOMPARE(doc.value("subjects").toArray(), QJsonArray());
    QCOMPARE(texts(doc.value("schoolIds")), QStringList{w.schoolA});
    QCOMPARE(texts(doc.value("schoolNames")), QStringList{QStringLiteral("مدرسة أ")});

    // Neither a link nor an unlink brings another school's teacher into the school.
    const HarnessUser other = makeTeacher(QStringLiteral("مدرس ب"), {{"schoolIds", QJsonArray{w.schoolB}}});
    const QJsonObject before = userDoc(other.uid);
    r = rpcAs(user("managerA"), "sefta_teacher_unlink_v1", {{"p_teacher_id", other.uid}, {"p_entry", stored}});
    QCOMPARE(message(r), QStringLiteral("هذا المدرس غير مرتبط بمدرستك"));
    r = rpcAs(user("managerA"), "sefta_teacher_link_v1", linkParams(other.uid, w.schoolA, w.sciRow, w.s1));
    QCOMPARE(message(r), QStringLiteral("هذا المدرس غير مرتبط بمدرستك"));
    QCOMPARE(userDoc(other.uid), before);
}

// Who may take a slot another record holds: another person never; another record of the same person (same uid, or
// e-mail / username in any letter case) always.
void TestTeacherProcedures::slotRule_data()
{
    QTest::addColumn<QJsonObject>("holder");
    QTest::addColumn<bool>("samePerson");
    QTest::addColumn<bool>("allowed");
    const World &w = world();
    const QString sfx = w.suffix;
    QTest::newRow("another teacher, same section id") << QJsonObject{{"email", "h1-" + sfx + "@t.local"}} << false << false;
    QTest::newRow("another teacher, other grade id, same names")
        << QJsonObject{{"email", "h2-" + sfx + "@t.local"}, {"gradeId", "other"}, {"sectionId", "other"}} << false << false;
    QTest::newRow("another teacher, spaces and case") << QJsonObject{{"email", "h3-" + sfx + "@t.local"}, {"spaced", true}} << false << false;
    QTest::newRow("same person by e-mail") << QJsonObject{{"email", "h4-" + sfx + "@t.local"}} << true << true;
}

void TestTeacherProcedures::slotRule()
{
    QFETCH(QJsonObject, holder);
    QFETCH(bool, samePerson);
    QFETCH(bool, allowed);
    const World &w = world();
    // Each row uses its own section so the rows do not meet.
    const QString section = id("slot-sec") + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
    AccessHarness::seed("sections", section, {{"schoolId", w.schoolA}, {"gradeId", w.header}, {"name", QString::fromUtf8(QTest::currentDataTag())}});
    QJsonObject held = entry(w.schoolA, holder.value("gradeId").toString(w.mathRow), holder.value("sectionId").toString(section),
                             QString::fromUtf8(QTest::currentDataTag()), kMath);
    if (holder.value("spaced").toBool()) {
        held.insert("schoolId", " " + w.schoolA + " ");
        held.insert("subject", " " + kMath + " ");
    }
    const QString email = holder.value("email").toString();
    makeTeacher(QStringLiteral("الحاجز"), {{"schoolIds", QJsonArray{w.schoolA}}, {"email", email}, {"assignments", QJsonArray{held}}});
    const HarnessUser asker = makeTeacher(QStringLiteral("الطالب للحصة"),
                                          {{"schoolIds", QJsonArray{w.schoolA}}, {"email", samePerson ? email.toUpper() : "asker-" + email}});
    const HttpReply r = rpcAs(user("managerA"), "sefta_teacher_link_v1", linkParams(asker.uid, w.schoolA, w.mathRow, section));
    QCOMPARE(ok(r), allowed);
    if (!allowed) {
        QCOMPARE(message(r), QStringLiteral("هذه المادة مرتبطة حالياً بـ الحاجز. استخدم خيار نقل مادة إلى مدرس آخر."));
        QCOMPARE(userDoc(asker.uid).value("assignments").toArray().size(), 0);
    }
}

// Two managers of the school give one free slot to two different teachers at the same moment: the server lets one
// through and refuses the other, so the slot ends with exactly one teacher. The school's slot lock is held while
// both calls arrive, so both are waiting when it is released.
void TestTeacherProcedures::twoManagersRaceForOneSlot()
{
    const World &w = world();
    const QString section = id("race-sec");
    AccessHarness::seed("sections", section, {{"schoolId", w.schoolA}, {"gradeId", w.header}, {"name", QStringLiteral("سباق")}});
    const HarnessUser t1 = makeTeacher(QStringLiteral("الأول"), {{"schoolIds", QJsonArray{w.schoolA}}});
    const HarnessUser t2 = makeTeacher(QStringLiteral("الثاني"), {{"schoolIds", QJsonArray{w.schoolA}}});

    auto holder = Backend::shared().superuser();
    holder->exec("BEGIN");
    holder->exec("SELECT pg_advisory_xact_lock(hashtext('sefta.teacher-slots:' || $1))", {w.schoolA.toUtf8()});

    QNetworkAccessManager nam;
    QList<QNetworkReply *> replies;
    const QList<QPair<HarnessUser, QString>> calls{{user("managerA"), t1.uid}, {user("managerA2"), t2.uid}};
    for (const auto &c : calls) {
        QNetworkRequest req(QUrl(Backend::shared().endpoint + "/rest/v1/rpc/sefta_teacher_link_v1"));
        for (const auto &h : c.first.caller().headers({{"Content-Type", "application/json"}}))
            req.setRawHeader(h.first, h.second);
        replies << nam.post(req, QJsonDocument(linkParams(c.second, w.schoolA, w.mathRow, section)).toJson(QJsonDocument::Compact));
    }
    QTest::qWait(600);
    for (QNetworkReply *reply : replies)
        QVERIFY2(!reply->isFinished(), "a link went past the school's slot lock");
    holder->exec("COMMIT");
    QTRY_VERIFY_WITH_TIMEOUT(replies.at(0)->isFinished() && replies.at(1)->isFinished(), 20000);

    int linked = 0;
    QStringList refusals;
    for (QNetworkReply *reply : replies) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        if (status >= 200 && status < 300)
            ++linked;
        else
            refusals << body.value("message").toString();
        reply->deleteLater();
    }
    QCOMPARE(linked, 1);
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals.first().startsWith(QStringLiteral("هذه المادة مرتبطة حالياً بـ ")), qPrintable(refusals.first()));
    const int held = userDoc(t1.uid).value("assignments").toArray().size() + userDoc(t2.uid).value("assignments").toArray().size();
    QCOMPARE(held, 1);
}

// The transfer as records before and after: the old person's two records lose the entry, the new one gains it once
// and carries the lineage, the teachers' rows and the section timetable of that subject name the new teacher, the
// other section keeps the old teacher, and one history record says what happened.
void TestTeacherProcedures::transferWriteSet()
{
    const World &w = world();
    const QString sfx = w.suffix;
    const QJsonObject moved = entry(w.schoolA, w.mathRow, w.s1, QStringLiteral("أ"), kMath);
    const QJsonObject kept = entry(w.schoolA, w.mathRow, w.s2, QStringLiteral("ب"), kMath);
    const QString oldEmail = "old-" + sfx + "@t.local";
    const HarnessUser old = makeTeacher(QStringLiteral("القديم"), {{"schoolIds", QJsonArray{w.schoolA}}, {"email", oldEmail},
                                                                    {"assignments", QJsonArray{moved, kept}}, {"subjects", QJsonArray{kMath}},
                                                                    {"teacherLineageIds", QJsonArray{"older-teacher"}}});
    // An older record of the same person under a store-made id, holding the moved entry too.
    const QString oldCopy = id("old-copy");
    AccessHarness::seed("users", oldCopy, {{"role", "teacher"}, {"email", oldEmail.toUpper()}, {"schoolIds", QJsonArray{w.schoolA}},
                                           {"assignments", QJsonArray{moved}}});
    const HarnessUser neu = makeTeacher(QStringLiteral("الجديد"), {{"schoolIds", QJsonArray{w.schoolA}}, {"teacherLineageIds", QJsonArray{"n0"}}});
    const QString tt = id("tt-transfer"), ttOther = id("tt-other");
    const QJsonObject cellOld{{"subjectId", w.mathRow}, {"subject", kMath}, {"teacherId", old.uid}, {"teacherName", QStringLiteral("القديم")}};
    AccessHarness::seed("student_schedules", tt, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", w.s1}, {"sectionName", QStringLiteral("أ")},
                                                  {"lessonAssignments", QJsonObject{{QStringLiteral("السبت"), QJsonArray{cellOld, QJsonObject()}}}}});
    AccessHarness::seed("student_schedules", ttOther, {{"schoolId", w.schoolA}, {"gradeName", kGrade}, {"sectionId", w.s2}, {"sectionName", QStringLiteral("ب")},
                                                       {"lessonAssignments", QJsonObject{{QStringLiteral("السبت"), QJsonArray{cellOld}}}}});
    const QString row1 = "managed_" + tt + "_0_0_" + old.uid, row2 = "managed_" + ttOther + "_0_0_" + old.uid;
    AccessHarness::seed("schedules", row1, {{"ownerId", old.uid}, {"teacherId", old.uid}, {"schoolId", w.schoolA}, {"sectionId", w.s1}, {"subject", kMath}, {"managerScheduleId", tt}});
    AccessHarness::seed("schedules", row2, {{"ownerId", old.uid}, {"teacherId", old.uid}, {"schoolId", w.schoolA}, {"sectionId", w.s2}, {"subject", kMath}, {"managerScheduleId", ttOther}});

    const HttpReply r = rpcAs(user("managerA"), "sefta_teacher_transfer_v1",
                              {{"p_school_id", w.schoolA}, {"p_old_teacher_id", old.uid}, {"p_new_teacher_id", neu.uid},
                               {"p_entry", QJsonObject{{"gradeId", w.mathRow}, {"sectionId", w.s1}, {"subject", kMath}}}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("scheduleIds").toArray(), QJsonArray{tt});

    struct After { QString path; QString key; QJsonValue value; };
    const QList<After> table{
        {"users/" + old.uid, "assignments", QJsonArray{kept}},
        {"users/" + old.uid, "subjects", QJsonArray{kMath}},
        {"users/" + old.uid, "schoolIds", QJsonArray{w.schoolA}},
        {"users/" + oldCopy, "assignments", QJsonArray{}},
        {"users/" + neu.uid, "assignments", QJsonArray{moved}},
        {"users/" + neu.uid, "subjects", QJsonArray{kMath}},
        {"users/" + neu.uid, "teacherLineageIds", QJsonArray{"n0", old.uid, oldCopy, "older-teacher"}},
        {"users/" + neu.uid, "isActive", true},
        {"schedules/" + row1, "ownerId", neu.uid},
        {"schedules/" + row1, "teacherName", QStringLiteral("الجديد")},
        {"schedules/" + row2, "ownerId", old.uid},
        {"student_schedules/" + tt, "lessonAssignments",
         QJsonObject{{QStringLiteral("السبت"), QJsonArray{QJsonObject{{"subjectId", w.mathRow}, {"subject", kMath}, {"teacherId", neu.uid}, {"teacherName", QStringLiteral("الجديد")}}, QJsonObject()}}}},
        {"student_schedules/" + ttOther, "lessonAssignments", QJsonObject{{QStringLiteral("السبت"), QJsonArray{cellOld}}}},
    };
    for (const After &a : table)
        QVERIFY2(AccessHarness::dataOf(a.path).value(a.key) == a.value,
                 qPrintable(a.path + " " + a.key + ": " + QJsonDocument(QJsonObject{{"v", AccessHarness::dataOf(a.path).value(a.key)}}).toJson(QJsonDocument::Compact)));

    const QJsonObject history = AccessHarness::dataOf("teacher_transfer_history/" + r.object().value("historyId").toString());
    QCOMPARE(history.value("action").toString(), QStringLiteral("transfer_assignment"));
    QCOMPARE(history.value("status").toString(), QStringLiteral("transferred"));
    QCOMPARE(history.value("oldTeacherId").toString(), old.uid);
    QCOMPARE(history.value("newTeacherId").toString(), neu.uid);
    QCOMPARE(history.value("assignments").toArray(), QJsonArray{moved});
    QCOMPARE(history.value("performedBy").toString(), user("managerA").uid);
    QCOMPARE(history.value("sectionName").toString(), QStringLiteral("أ"));

    // The entry is no longer the old teacher's to move.
    const HttpReply again = rpcAs(user("managerA"), "sefta_teacher_transfer_v1",
                                  {{"p_school_id", w.schoolA}, {"p_old_teacher_id", old.uid}, {"p_new_teacher_id", neu.uid},
                                   {"p_entry", QJsonObject{{"gradeId", w.mathRow}, {"sectionId", w.s1}, {"subject", kMath}}}});
    QCOMPARE(message(again), QStringLiteral("لا توجد مادة مرتبطة بهذا المدرس في المدرسة"));
}

void TestTeacherProcedures::archiveAndRestore()
{
    const World &w = world();
    const QString section = id("arch-sec");
    const HarnessUser t = makeTeacher(QStringLiteral("المؤرشف"), {{"schoolIds", QJsonArray{w.schoolA, w.schoolB}},
                                                                  {"archivedSchoolIds", QJsonArray{w.schoolB}},
                                                                  {"assignments", QJsonArray{entry(w.schoolA, w.sciRow, section, "x", kSci)}}});
    // Refused while the teacher still teaches at the school; nothing is written.
    HttpReply r = rpcAs(user("managerA"), "sefta_teacher_archive_v1", {{"p_school_id", w.schoolA}, {"p_teacher_id", t.uid}});
    QCOMPARE(message(r), QStringLiteral("انقل جميع مواد المدرس إلى بديل قبل حذفه"));
    QCOMPARE(texts(userDoc(t.uid).value("archivedSchoolIds")), QStringList{w.schoolB});

    QJsonObject doc = userDoc(t.uid);
    doc.insert("assignments", QJsonArray());
    AccessHarness::seed("users", t.uid, doc);
    r = rpcAs(user("managerA"), "sefta_teacher_archive_v1", {{"p_school_id", w.schoolA}, {"p_teacher_id", t.uid}});
    QVERIFY2(ok(r), r.body.constData());
    const QString record = r.object().value("historyId").toString();

    struct Row { QString label; QStringList schoolIds, archived; bool active; QString status; };
    auto check = [&](const Row &row) {
        const QJsonObject d = userDoc(t.uid);
        QCOMPARE(texts(d.value("schoolIds")), row.schoolIds);
        QCOMPARE(texts(d.value("archivedSchoolIds")), row.archived);
        QCOMPARE(d.value("isActive").toBool(), row.active);
        QCOMPARE(AccessHarness::dataOf("teacher_transfer_history/" + record).value("status").toString(), row.status);
    };
    check({"archived", {w.schoolA, w.schoolB}, {w.schoolB, w.schoolA}, true, "archived"});
    const QJsonObject h = AccessHarness::dataOf("teacher_transfer_history/" + record);
    QCOMPARE(h.value("action").toString(), QStringLiteral("archive_teacher"));
    QCOMPARE(h.value("oldTeacherId").toString(), t.uid.toLower());
    QVERIFY(texts(h.value("teacherIdentityIds")).contains(t.uid));
    QCOMPARE(h.value("accountDisabled").toBool(true), false);
    // The account still signs in: its sessions and records are untouched apart from the lists.
    QCOMPARE(rpcAs(t, "sefta_teacher_import_candidates_v1", {{"p_school_id", w.schoolA}}).status, 403);

    // Another school's manager cannot restore it; the school's manager can, once.
    r = rpcAs(user("managerB"), "sefta_teacher_restore_v1", {{"p_school_id", w.schoolA}, {"p_record_id", record}});
    QVERIFY(!ok(r));
    r = rpcAs(user("managerA"), "sefta_teacher_restore_v1", {{"p_school_id", w.schoolA}, {"p_record_id", record}});
    QVERIFY2(ok(r), r.body.constData());
    check({"restored", {w.schoolA, w.schoolB}, {w.schoolB}, true, "restored"});
    QCOMPARE(AccessHarness::dataOf("teacher_transfer_history/" + record).value("restoredBy").toString(), user("managerA").uid);
    r = rpcAs(user("managerA"), "sefta_teacher_restore_v1", {{"p_school_id", w.schoolA}, {"p_record_id", record}});
    QCOMPARE(message(r), QStringLiteral("تمت استعادة هذا المدرس سابقاً"));
}

void TestTeacherProcedures::addFromLinkedSchool()
{
    const World &w = world();
    const HarnessUser inC = makeTeacher(QStringLiteral("من ج"), {{"schoolIds", QJsonArray{w.schoolC}}, {"schoolNames", QJsonArray{QStringLiteral("مدرسة ج")}},
                                                               {"assignments", QJsonArray{entry(w.schoolC, "g", "s", "s", kMath)}}});
    const HarnessUser inB = makeTeacher(QStringLiteral("من ب"), {{"schoolIds", QJsonArray{w.schoolB}}});
    const HarnessUser inactive = makeTeacher(QStringLiteral("معطل"), {{"schoolIds", QJsonArray{w.schoolC}}, {"isActive", false}});
    HttpReply r = rpcAs(user("managerA"), "sefta_teacher_import_candidates_v1", {{"p_school_id", w.schoolA}});
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(r.object().value("mode").toString(), QStringLiteral("linked"));
    QStringList offered;
    for (const QJsonValue &v : r.object().value("teachers").toArray()) {
        offered << v.toObject().value("id").toString();
        QVERIFY(!v.toObject().contains("email"));
        QVERIFY(!v.toObject().contains("assignments"));
    }
    QVERIFY(offered.contains(inC.uid));
    QVERIFY(!offered.contains(inB.uid));       // outside the group
    QVERIFY(!offered.contains(inactive.uid));

    r = rpcAs(user("managerA"), "sefta_teacher_import_v1", {{"p_school_id", w.schoolA}, {"p_teacher_id", inB.uid}});
    QVERIFY(!ok(r));
    r = rpcAs(user("managerA"), "sefta_teacher_import_v1", {{"p_school_id", w.schoolA}, {"p_teacher_id", inC.uid}});
    QVERIFY2(ok(r), r.body.constData());
    const QJsonObject doc = userDoc(inC.uid);
    QCOMPARE(texts(doc.value("schoolIds")), (QStringList{w.schoolC, w.schoolA}));
    QCOMPARE(texts(doc.value("schoolNames")), (QStringList{QStringLiteral("مدرسة ج"), QStringLiteral("مدرسة أ")}));
    QCOMPARE(doc.value("assignments").toArray().size(), 1);
    // Linked now: no longer offered, and a second add is refused.
    r = rpcAs(user("managerA"), "sefta_teacher_import_v1", {{"p_school_id", w.schoolA}, {"p_teacher_id", inC.uid}});
    QVERIFY(!ok(r));

    // A school with neither group nor owner.
    const QString lone = id("school-lone");
    AccessHarness::seed("schools", lone, {{"name", QStringLiteral("وحيدة")}});
    r = rpcAs(user("admin"), "sefta_teacher_import_candidates_v1", {{"p_school_id", lone}});
    QCOMPARE(r.object().value("mode").toString(), QStringLiteral("none"));
    // The owner's school B: an owner without another school.
    r = rpcAs(user("managerB"), "sefta_teacher_import_candidates_v1", {{"p_school_id", w.schoolB}});
    QCOMPARE(r.object().value("mode").toString(), QStringLiteral("owner"));
    QCOMPARE(r.object().value("sourceCount").toInt(), 0);
}

// Direct writes of teacher fields: the school's manager, the teacher and another school's manager are refused; the
// administrator is not.
void TestTeacherProcedures::directWritesRefused_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QJsonObject>("patch");
    QTest::addColumn<bool>("allowed");
    const QString a = world().schoolA;
    QTest::newRow("manager adds an assignment") << "managerA" << QJsonObject{{"assignments", QJsonArray{QJsonObject{{"schoolId", a}}}}} << false;
    QTest::newRow("manager disables the teacher") << "managerA" << QJsonObject{{"isActive", false}} << false;
    QTest::newRow("manager writes a lineage") << "managerA" << QJsonObject{{"teacherLineageIds", QJsonArray{"x"}}} << false;
    QTest::newRow("manager archives by hand") << "managerA" << QJsonObject{{"archivedSchoolIds", QJsonArray{a}}} << false;
    QTest::newRow("manager renames the teacher") << "managerA" << QJsonObject{{"fullName", QStringLiteral("اسم جديد")}} << true;
    QTest::newRow("teacher writes own lineage") << "teacher" << QJsonObject{{"teacherLineageIds", QJsonArray{"someone"}}} << false;
    QTest::newRow("teacher clears own archive") << "teacher" << QJsonObject{{"archivedSchoolIds", QJsonArray{}}} << false;
    QTest::newRow("teacher writes own assignments") << "teacher" << QJsonObject{{"assignments", QJsonArray{}}} << false;
    QTest::newRow("another manager") << "managerB" << QJsonObject{{"subjects", QJsonArray{"x"}}} << false;
    QTest::newRow("student") << "student" << QJsonObject{{"schoolIds", QJsonArray{a, "elsewhere"}}} << false;
    QTest::newRow("administrator") << "admin" << QJsonObject{{"subjects", QJsonArray{QStringLiteral("مادة")}}} << true;
    // The document store's soft-delete mark: a teacher leaves a school through the archive procedure only.
    const QJsonObject softDelete{{"_deleted", true}, {"_deletedAt", "2026-01-10T08:00:00Z"}, {"_deletedBy", "someone"}};
    QTest::newRow("manager soft-deletes the teacher") << "managerA" << softDelete << false;
    QTest::newRow("teacher soft-deletes own record") << "teacher" << softDelete << false;
    QTest::newRow("another manager soft-deletes") << "managerB" << softDelete << false;
    QTest::newRow("administrator soft-deletes") << "admin" << softDelete << true;
}

// The soft-delete mark written by a merge (the document store's way) or a whole-row upsert is refused to the school's
// manager as well, and the teacher stays on the school's teachers page.
void TestTeacherProcedures::softDeleteByMergeRefused()
{
    const QString t = user("teacher").uid;
    const QJsonObject before = userDoc(t);
    const HttpReply merged = rpcAs(user("managerA"), "sefta_merge_document_v1",
                                   {{"p_path", "users/" + t}, {"p_collection_path", "users"}, {"p_document_id", t},
                                    {"p_data", QJsonObject{{"_deleted", true}, {"_deletedBy", user("managerA").uid}}},
                                    {"p_updated_at", "2026-01-10T08:00:00Z"}});
    QVERIFY2(!AccessHarness::succeeded(merged), merged.body.constData());
    QVERIFY2(QString::fromUtf8(merged.body).contains(QStringLiteral("_deleted")), merged.body.constData());
    QJsonObject whole = before;
    whole.insert("_deleted", true);
    const HttpReply upserted = request("POST", Backend::shared().endpoint + "/rest/v1/sefta_documents?on_conflict=path",
        user("managerA").caller().headers({{"Content-Type", "application/json"}, {"Prefer", "return=minimal,resolution=merge-duplicates"}}),
        QJsonDocument(QJsonObject{{"path", "users/" + t}, {"collection_path", "users"}, {"document_id", t}, {"data", whole}})
            .toJson(QJsonDocument::Compact));
    QVERIFY2(!AccessHarness::succeeded(upserted), upserted.body.constData());
    QCOMPARE(userDoc(t), before);
}

void TestTeacherProcedures::directWritesRefused()
{
    QFETCH(QString, caller);
    QFETCH(QJsonObject, patch);
    QFETCH(bool, allowed);
    const QString t = user("teacher").uid;
    const QJsonObject before = userDoc(t);
    QJsonObject written = before;
    for (auto it = patch.begin(); it != patch.end(); ++it)
        written.insert(it.key(), it.value());
    const Outcome out = AccessHarness::update(world().users.value(caller), "users", t, written);
    if (allowed) {
        QCOMPARE(outcomeName(out), outcomeName(Outcome::Allowed));
        AccessHarness::seed("users", t, before);
    } else {
        QVERIFY2(out != Outcome::Allowed, qPrintable(outcomeName(out)));
        QCOMPARE(userDoc(t), before);
    }
}

void TestTeacherProcedures::historyReadRule()
{
    const World &w = world();
    const QString rec = id("history");
    AccessHarness::seed("teacher_transfer_history", rec, {{"schoolId", w.schoolA}, {"action", "archive_teacher"}, {"status", "archived"}});
    struct Row { const char *who; const char *op; Outcome expected; };
    const QList<Row> table{
        {"managerA", "select", Outcome::Allowed}, {"managerB", "select", Outcome::Hidden},
        {"teacher", "select", Outcome::Hidden}, {"student", "select", Outcome::Hidden},
        {"managerA", "update", Outcome::Hidden}, {"managerA", "insert", Outcome::Refused}, {"managerA", "delete", Outcome::Hidden},
    };
    for (const Row &r : table) {
        const HarnessUser who = user(r.who);
        Outcome out;
        const QString op = QString::fromLatin1(r.op);
        if (op == "select")
            out = AccessHarness::select(who, "teacher_transfer_history", rec);
        else if (op == "update")
            out = AccessHarness::update(who, "teacher_transfer_history", rec, {{"status", "restored"}});
        else if (op == "insert")
            out = AccessHarness::insert(who, "teacher_transfer_history", id("history-new"), {{"schoolId", w.schoolA}});
        else
            out = AccessHarness::remove(who, "teacher_transfer_history", rec);
        QVERIFY2(out == r.expected, qPrintable(QString::fromLatin1(r.who) + " " + op + ": " + outcomeName(out)));
    }
    QCOMPARE(AccessHarness::dataOf("teacher_transfer_history/" + rec).value("status").toString(), QStringLiteral("archived"));
}

QTEST_GUILESS_MAIN(TestTeacherProcedures)
#include "test_teacher_procedures.moc"
