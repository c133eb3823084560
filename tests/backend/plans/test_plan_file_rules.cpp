// The plan-file rows as real users against the local backend: a teacher uploads a plan file to the school-file
// service and stores its row through the procedure, which takes only the teacher's own school, subject and upload,
// refuses a closed plan-sending window and someone else's row id; the rows are read by their teacher and by the
// committees, managers and monitors of their school, never by other teachers, other schools or students.

#include "access_harness.h"
#include "plan_rpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

using namespace sefta::test;

namespace {

// Fixture state shared by the test slots. initTestCase fills it once, and the data functions read
// it afterwards to build their rows, so the schools, users and upload keys must all be in place
// before any of them runs.
struct World
{
    // Keyed by the short names the tables use in their "who" column, such as teacherA, so a data
    // row can carry a plain string instead of a user.
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB, closedSchool;
    QString keyA;        // teacherA's upload for school A
    QString keyA2;       // teacherA2's upload for school A
    QString keyClosed;   // teacherA's upload for the closed school
};

// A function-local static is built on first use, which spares the tests from global construction
// order and gives each slot the same World.
World &world()
{
    static World w;
    return w;
}

// The name must be one that initTestCase inserted: operator[] on the non-const hash adds a
// default-constructed user for an unknown name instead of failing.
const HarnessUser &user(const QString &name)
{
    return world().users[name];
}

// Sends the plan text as the named user and returns the key the service answers with. The status
// is not looked at here: a reply that is not a JSON object, or has no string under "key", comes
// back as an empty string, which initTestCase turns into a failure.
QString upload(const QString &who, const QString &school)
{
    QUrlQuery q;
    q.addQueryItem("name", "plan_annual.txt");
    q.addQueryItem("schoolId", school);
    q.addQueryItem("kind", "plan");
    const HttpReply r = request("PUT", Backend::shared().endpoint + "/upload?" + q.query(QUrl::FullyEncoded),
                                user(who).caller().headers({{"Content-Type", "application/octet-stream"}}),
                                QStringLiteral("الخطة السنوية").toUtf8(), 90000);
    return QJsonDocument::fromJson(r.body).object().value("key").toString();
}

// A complete, acceptable row for a school and an upload. The tests start from it and spoil one
// field at a time, so a refusal can be traced to that field. It carries no ownerId, so the owner
// that writing() finds in the stored row is set on the database side from the caller.
QJsonObject row(const QString &school, const QString &key, const QString &subject = QStringLiteral("الفيزياء"))
{
    return {{"schoolId", school}, {"subject", subject}, {"planType", "annual"}, {"planSource", "written"}, {"fileKey", key},
            {"fileName", "plan_annual.txt"}, {"storage", "cloudflare"}, {"periodStart", "2026-09-01"}, {"periodEnd", "2027-06-30"}};
}

// Calls the storing procedure as the named user. The caller chooses the document id, which is what
// lets a retry address the row it wrote before.
HttpReply write(const QString &who, const QString &id, const QJsonObject &data)
{
    return rpcAs(user(who), "sefta_teacher_plan_file_write_v1", {{"p_document_id", id}, {"p_data", data}});
}

} // namespace

class TestPlanFileRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        World &w = world();
        // A fresh suffix gives each run its own schools, so rows left by an earlier run cannot
        // appear in this run's catalogue.
        const QString suffix = uniqueSuffix();
        w.schoolA = "planfile-A-" + suffix;
        w.schoolB = "planfile-B-" + suffix;
        w.closedSchool = "planfile-closed-" + suffix;
        // The subject here must stay equal to the default subject of row(). If the two drift
        // apart, the writes expected to succeed would be turned down for the subject.
        auto physics = [](const QString &school) {
            return QJsonObject{{"schoolId", school}, {"subject", QStringLiteral("الفيزياء")}, {"gradeName", QStringLiteral("السادس")}};
        };
        auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
        // teacherA is assigned physics in the closed school as well, so the refusal there can come
        // from the window and not from a missing link to the school or subject.
        make("teacherA", {{"role", "teacher"}, {"fullName", QStringLiteral("أ. سعد")}, {"schoolIds", QJsonArray{w.schoolA, w.closedSchool}},
                          {"assignments", QJsonArray{physics(w.schoolA), physics(w.closedSchool)}}});
        // The same school and subject as teacherA. The two differ in identity and uploads, which
        // isolates the ownership rules from the school and subject rules.
        make("teacherA2", {{"role", "teacher"}, {"schoolIds", QJsonArray{w.schoolA}}, {"assignments", QJsonArray{physics(w.schoolA)}}});
        make("teacherB", {{"role", "teacher"}, {"schoolIds", QJsonArray{w.schoolB}}, {"assignments", QJsonArray{physics(w.schoolB)}}});
        make("committeeA", {{"role", "examCommittee"}, {"schoolIds", QJsonArray{w.schoolA}}});
        make("committeeB", {{"role", "examCommittee"}, {"schoolIds", QJsonArray{w.schoolB}}});
        make("managerA", {{"role", "manager"}, {"schoolIds", QJsonArray{w.schoolA}}});
        make("monitorA", {{"role", "monitor"}, {"schoolIds", QJsonArray{w.schoolA}}});
        make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}});
        w.users.insert("anonymous", AccessHarness::anonymous());
        // The committee closed plan sending of one school yesterday.
        AccessHarness::seed("school_runtime_settings", w.closedSchool,
                            {{"schoolId", w.closedSchool}, {"planDeadlineEnabled", true},
                             {"planPublishedAt", QDateTime::currentDateTimeUtc().addDays(-10).toString(Qt::ISODateWithMs)},
                             {"planClosesAt", QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODateWithMs)}});
        w.keyA = upload("teacherA", w.schoolA);
        w.keyA2 = upload("teacherA2", w.schoolA);
        w.keyClosed = upload("teacherA", w.closedSchool);
        // An empty key means an upload failed. Stopping here matters because Qt Test skips the
        // test functions when initTestCase fails, rather than reporting misleading refusals from
        // rows without a file.
        QVERIFY(!w.keyA.isEmpty() && !w.keyA2.isEmpty() && !w.keyClosed.isEmpty());
    }

    void writing_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QJsonObject>("data");
        // Three forms: empty means the write must succeed, "*" means it must fail with whatever
        // message, and other text is the exact message expected.
        QTest::addColumn<QString>("message");
        const World &w = world();
        // A PDF plan may leave out both period fields, while the unchanged row() is a written plan
        // that has them.
        QJsonObject pdfWithoutPeriod = row(w.schoolA, w.keyA);
        pdfWithoutPeriod.insert("planSource", "pdf");
        pdfWithoutPeriod.remove("periodStart");
        pdfWithoutPeriod.remove("periodEnd");
        QJsonObject badPeriod = row(w.schoolA, w.keyA);
        // Shaped like a date, but February 2026 has 28 days, so a check of the text pattern alone
        // would let it through.
        badPeriod.insert("periodEnd", "2026-02-30");
        QJsonObject badType = row(w.schoolA, w.keyA);
        badType.insert("planType", "weekly");
        QTest::newRow("own school, subject and upload") << "teacherA" << row(w.schoolA, w.keyA) << "";
        QTest::newRow("a PDF needs no period") << "teacherA" << pdfWithoutPeriod << "";
        // keyA2 was uploaded for the same school, so the uploader is the one thing wrong with this
        // row.
        QTest::newRow("someone else's upload") << "teacherA" << row(w.schoolA, w.keyA2) << QStringLiteral("ملف الخطة غير موجود أو لا يعود إليك");
        QTest::newRow("a subject not its own") << "teacherA" << row(w.schoolA, w.keyA, QStringLiteral("الكيمياء"))
                                               << QStringLiteral("هذه المادة غير مرتبطة بك في هذه المدرسة");
        // teacherB owns neither the school link nor the upload. The expected text is the one about
        // the school, so that check has to answer before the one about the file.
        QTest::newRow("a school not its own") << "teacherB" << row(w.schoolA, w.keyA) << QStringLiteral("هذه المدرسة غير مرتبطة بحسابك");
        // Uses the key uploaded for the closed school itself, so that file and school agree and
        // the deadline is what remains to refuse the write.
        QTest::newRow("closed sending window") << "teacherA" << row(w.closedSchool, w.keyClosed)
                                               << QStringLiteral("إرسال الخطط مغلق حسب موعد اللجنة الامتحانية.");
        QTest::newRow("an impossible day") << "teacherA" << badPeriod << QStringLiteral("حدد فترة الخطة");
        QTest::newRow("an unknown plan type") << "teacherA" << badType << QStringLiteral("بيانات الخطة غير صالحة");
        QTest::newRow("committee") << "committeeA" << row(w.schoolA, w.keyA) << QStringLiteral("إرسال الخطط من صلاحية المدرسين فقط");
        QTest::newRow("manager") << "managerA" << row(w.schoolA, w.keyA) << QStringLiteral("إرسال الخطط من صلاحية المدرسين فقط");
        // Students and signed-out callers must be turned away, but the wording is left open,
        // unlike for the staff roles above.
        QTest::newRow("student") << "studentA" << row(w.schoolA, w.keyA) << "*";
        QTest::newRow("signed out") << "anonymous" << row(w.schoolA, w.keyA) << "*";
    }

    void writing()
    {
        QFETCH(QString, who);
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        // Milliseconds times 1000 leave the last three digits free for a random number from 0 to
        // 999: 1700000000000 with 42 gives 1700000000000042. Table rows that run within the same
        // millisecond are thus unlikely to share an id.
        const QString id = QString::number(QDateTime::currentMSecsSinceEpoch() * 1000 + QRandomGenerator::global()->bounded(1000));
        const HttpReply r = write(who, id, data);
        if (message.isEmpty()) {
            QVERIFY2(ok(r), r.body.constData());
            const QJsonObject stored = AccessHarness::dataOf("teacher_annual_plan_files/" + id);
            // The uid comes from the session and not from the data sent, so this proves whom the
            // procedure recorded as owner.
            QCOMPARE(stored.value("ownerId").toString(), user(who).uid);
            QCOMPARE(stored.value("fileKey").toString(), data.value("fileKey").toString());
            // Holds in both directions: a written plan keeps its period, and the PDF row, sent
            // without one, must not gain a periodStart on the way in.
            QCOMPARE(stored.contains("periodStart"), data.value("planSource").toString() == "written");
            return;
        }
        QVERIFY2(!ok(r), r.body.constData());
        if (message != "*")
            QCOMPARE(messageOf(r), message);
        // The id was new, so a row found here could only have come from the refused call.
        QVERIFY(!AccessHarness::exists("teacher_annual_plan_files/" + id));
    }

    void aRetryReplacesTheRowAndOnlyItsTeacherMay()
    {
        const World &w = world();
        // Characters other than ASCII letters and digits are dropped from the suffix, which keeps
        // the id purely alphanumeric.
        const QString id = "retry" + uniqueSuffix().remove(QRegularExpression("[^A-Za-z0-9]"));
        QVERIFY(ok(write("teacherA", id, row(w.schoolA, w.keyA))));
        QJsonObject second = row(w.schoolA, w.keyA);
        // Only the period end changes, from 2027-06-30 to 2027-05-31, so reading it back tells a
        // replaced row from one left as it was.
        second.insert("periodEnd", "2027-05-31");
        QVERIFY(ok(write("teacherA", id, second)));
        QCOMPARE(AccessHarness::dataOf("teacher_annual_plan_files/" + id).value("periodEnd").toString(), QStringLiteral("2027-05-31"));
        // teacherA2 sends a row that would be valid under a new id, with its own school, subject
        // and upload. The existing row's owner is what blocks it.
        const HttpReply r = write("teacherA2", id, row(w.schoolA, w.keyA2));
        QCOMPARE(messageOf(r), QStringLiteral("لا يمكن استبدال خطة مدرس آخر"));
        QCOMPARE(AccessHarness::dataOf("teacher_annual_plan_files/" + id).value("ownerId").toString(), user("teacherA").uid);
        // Nobody writes a row directly, not even its teacher.
        for (const char *who : {"teacherA", "committeeA", "managerA"})
            QVERIFY(AccessHarness::insert(user(who), "teacher_annual_plan_files", id + "x", row(w.schoolA, w.keyA)) != Outcome::Allowed);
        // Either kind of failure is accepted here, hidden or refused; what counts is that the
        // table cannot be changed around the procedure.
        QVERIFY(AccessHarness::update(user("teacherA"), "teacher_annual_plan_files", id, row(w.schoolA, w.keyA2)) != Outcome::Allowed);

        // Hidden means the select finds no row instead of raising an error. teacherA2 is the
        // telling case: sharing the school and the subject is not enough to read a colleague's
        // plan.
        const QList<QPair<QString, Outcome>> reads{
            {"teacherA", Outcome::Allowed}, {"committeeA", Outcome::Allowed}, {"managerA", Outcome::Allowed}, {"monitorA", Outcome::Allowed},
            {"teacherA2", Outcome::Hidden}, {"committeeB", Outcome::Hidden},  {"teacherB", Outcome::Hidden},  {"studentA", Outcome::Hidden}};
        // Comparing names instead of enum values makes a failure print readable outcomes.
        for (const auto &[who, expected] : reads)
            QCOMPARE(outcomeName(AccessHarness::select(user(who), "teacher_annual_plan_files", id)), outcomeName(expected));
        QVERIFY(AccessHarness::select(user("anonymous"), "teacher_annual_plan_files", id) != Outcome::Allowed);
    }

    void catalogueAndRemoval()
    {
        const World &w = world();
        const QString id = "catalogue" + uniqueSuffix().remove(QRegularExpression("[^A-Za-z0-9]"));
        QVERIFY(ok(write("teacherA", id, row(w.schoolA, w.keyA))));
        auto catalogue = [&](const char *who, const char *type = "annual") {
            return rpcAs(user(who), "sefta_committee_plan_catalog_v2", {{"p_school_id", w.schoolA}, {"p_offset", 0}, {"p_plan_type", type}});
        };
        // Finds this test's row by id, because other tests also leave plans in school A. An empty
        // object stands for "not listed".
        auto listed = [&](const HttpReply &r) {
            for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array())
                if (v.toObject().value("_documentId").toString() == id)
                    return v.toObject();
            return QJsonObject();
        };
        for (const char *who : {"committeeA", "managerA", "monitorA"}) {
            const HttpReply r = catalogue(who);
            QVERIFY2(ok(r), r.body.constData());
            QCOMPARE(listed(r).value("sourceCollection").toString(), QStringLiteral("teacher_annual_plan_files"));
        }
        // The row is annual, so asking for monthly plans must leave it out, which shows that the
        // type filter is applied.
        QVERIFY(listed(catalogue("committeeA", "monthly")).isEmpty());
        // teacherA wrote the plan and may read the row itself, yet has no access to the school's
        // catalogue.
        for (const char *who : {"committeeB", "teacherA", "studentA", "anonymous"})
            QVERIFY2(!ok(catalogue(who)), who);

        auto remove = [&](const char *who, const QString &collection = QStringLiteral("teacher_annual_plan_files")) {
            return rpcAs(user(who), "sefta_committee_plan_remove_v1", {{"p_school_id", w.schoolA}, {"p_collection", collection}, {"p_document_id", id}});
        };
        // These attempts come before the real removal, while the row is still live, so their
        // failure is about the caller and not about a missing plan. monitorA may read the
        // catalogue but not remove from it.
        for (const char *who : {"monitorA", "teacherA", "committeeB", "studentA", "anonymous"})
            QVERIFY2(!ok(remove(who)), who);
        // The collection name is an argument, so the procedure has to limit it to plan collections
        // even for a committee of the right school.
        QVERIFY(!ok(remove("committeeA", "users")));
        QVERIFY(AccessHarness::exists("teacher_annual_plan_files/" + id));
        const HttpReply r = remove("committeeA");
        QVERIFY2(ok(r), r.body.constData());
        // The row leaves the catalogue; the record of the removal stays.
        QVERIFY(listed(catalogue("committeeA")).isEmpty());
        // Removal marks the document instead of deleting it: the data stays readable here and
        // names who removed it.
        const QJsonObject kept = AccessHarness::dataOf("teacher_annual_plan_files/" + id);
        QCOMPARE(kept.value("_deleted"), QJsonValue(true));
        QCOMPARE(kept.value("_deletedBy").toString(), user("committeeA").uid);
        // A second removal finds the marked row and reports it as not existing, so the call does
        // not succeed twice.
        QCOMPARE(messageOf(remove("committeeA")), QStringLiteral("الخطة غير موجودة"));
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The moc include after it is needed because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPlanFileRules)
#include "test_plan_file_rules.moc"
