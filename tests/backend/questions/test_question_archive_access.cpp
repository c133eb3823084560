// The server rules of the question archive as real users against the local backend: a committee of the school, a
// committee of another school, a switched-off committee, a teacher, a manager, a student and a signed-out caller.
// Only a committee lists, writes and deletes records, and only those of its own schools; a record names a teacher of
// its school and pages with web addresses; the creator, the creation time and the school of a record stay.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World
{
    QString suffix;
    QHash<QString, HarnessUser> users;
    QString schoolA, schoolB;
    QString recordA; // committeeA's record of schoolA
};

World &world()
{
    static World w;
    return w;
}

const HarnessUser &user(const QString &name)
{
    return world().users[name];
}

HttpReply rpcAs(const QString &who, const QString &name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name,
                   user(who).caller().headers({{"Content-Type", "application/json"}}), QJsonDocument(params).toJson(QJsonDocument::Compact));
}

bool ok(const HttpReply &r) { return r.status >= 200 && r.status < 300; }

QString messageOf(const HttpReply &r) { return r.object().value("message").toString(); }

QJsonObject record(const QString &school, const QString &teacher, const QJsonArray &images = {QJsonObject{{"url", "https://media.example/1.jpg"}}})
{
    return {{"schoolId", school}, {"schoolName", "S"}, {"teacherUid", user(teacher).uid}, {"teacherName", "T"},
            {"subjectName", QStringLiteral("الكيمياء")}, {"gradeName", QStringLiteral("الخامس")}, {"academicYear", "2024-2025"},
            {"examLabel", QStringLiteral("نصف السنة")}, {"images", images}, {"imageCount", images.size()},
            {"createdByUid", "forged"}, {"createdAt", "2000-01-01T00:00:00.000Z"}};
}

HttpReply write(const QString &who, const QString &id, const QJsonObject &data)
{
    return rpcAs(who, "sefta_exam_question_archive_write", {{"p_document_id", id}, {"p_data", data}});
}

QStringList listed(const QString &who, const QJsonArray &schools)
{
    const HttpReply r = rpcAs(who, "sefta_exam_question_archive_list", {{"p_school_ids", schools}});
    QStringList ids;
    for (const QJsonValue &row : r.array())
        ids << row.toObject().value("document_id").toString();
    return ids;
}

QString newId(int n)
{
    return "question_archive_17000000000000" + QString::number(n) + "_" + QString::number(n * 7);
}

} // namespace

class TestQuestionArchiveAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        World &w = world();
        w.suffix = uniqueSuffix();
        w.schoolA = "archive-school-A-" + w.suffix;
        w.schoolB = "archive-school-B-" + w.suffix;
        const QJsonArray a{w.schoolA}, b{w.schoolB};
        auto make = [&](const QString &name, const QJsonObject &profile) { w.users.insert(name, AccessHarness::makeUser(profile)); };
        make("committeeA", {{"role", "examCommittee"}, {"schoolIds", a}, {"fullName", QStringLiteral("لجنة أ")}});
        make("committeeB", {{"role", "examCommittee"}, {"schoolIds", b}});
        make("offCommitteeA", {{"role", "examCommittee"}, {"schoolIds", a}, {"isActive", false}});
        make("teacherA", {{"role", "teacher"}, {"schoolIds", a}});
        make("teacherB", {{"role", "teacher"}, {"schoolIds", b}});
        make("managerA", {{"role", "manager"}, {"schoolIds", a}});
        make("studentA", {{"role", "student"}, {"schoolId", w.schoolA}});
        w.users.insert("anonymous", AccessHarness::anonymous());
        w.recordA = newId(1);
        const HttpReply r = write("committeeA", w.recordA, record(w.schoolA, "teacherA"));
        QVERIFY2(ok(r), r.body.constData());
    }

    void listing_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("sees");
        QTest::addColumn<bool>("refused");
        QTest::newRow("own committee") << "committeeA" << true << false;
        QTest::newRow("committee of another school") << "committeeB" << false << false;
        QTest::newRow("switched-off committee") << "offCommitteeA" << false << true;
        QTest::newRow("teacher") << "teacherA" << false << true;
        QTest::newRow("manager") << "managerA" << false << true;
        QTest::newRow("student") << "studentA" << false << true;
        QTest::newRow("signed out") << "anonymous" << false << true;
    }
    void listing()
    {
        QFETCH(QString, who);
        QFETCH(bool, sees);
        QFETCH(bool, refused);
        const World &w = world();
        // Every caller asks for both schools; the server keeps to the caller's own.
        const HttpReply r = rpcAs(who, "sefta_exam_question_archive_list", {{"p_school_ids", QJsonArray{w.schoolA, w.schoolB}}});
        QCOMPARE(!ok(r), refused);
        if (!refused)
            QCOMPARE(listed(who, {w.schoolA, w.schoolB}).contains(w.recordA), sees);
    }

    void storedRecordIsTheServers()
    {
        const World &w = world();
        const HttpReply r = rpcAs("committeeA", "sefta_exam_question_archive_list", {{"p_school_ids", QJsonArray{w.schoolA}}});
        const QJsonObject data = r.array().first().toObject().value("data").toObject();
        QCOMPARE(data.value("createdByUid").toString(), user("committeeA").uid);
        QCOMPARE(data.value("createdByName").toString(), QStringLiteral("لجنة أ"));
        QVERIFY(data.value("createdAt").toString() != QStringLiteral("2000-01-01T00:00:00.000Z"));
    }

    void writing_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        const World &w = world();
        const QJsonObject good = record(w.schoolA, "teacherA");
        QJsonObject noYear = good;
        noYear.insert("academicYear", " ");
        QTest::newRow("new record") << "committeeA" << newId(2) << good << "";
        QTest::newRow("bad id") << "committeeA" << "../x" << good << QStringLiteral("معرّف الأرشيف غير صالح");
        QTest::newRow("school outside the scope") << "committeeB" << newId(3) << good << QStringLiteral("هذه المدرسة خارج نطاق اللجنة");
        QTest::newRow("teacher of another school") << "committeeA" << newId(4) << record(w.schoolA, "teacherB")
                                                   << QStringLiteral("المدرس ليس من مدرسي هذه المدرسة");
        QTest::newRow("page without a web address") << "committeeA" << newId(5)
                                                    << record(w.schoolA, "teacherA", {QJsonObject{{"url", "file:///etc/passwd"}}})
                                                    << QStringLiteral("صفحات الأسئلة غير صالحة");
        QTest::newRow("no academic year") << "committeeA" << newId(6) << noYear << QStringLiteral("بيانات الأرشيف غير مكتملة");
        QTest::newRow("another committee's record moved to its school") << "committeeB" << w.recordA << record(w.schoolB, "teacherB")
                                                                        << QStringLiteral("لا يمكن تعديل أرشيف مدرسة خارج نطاق اللجنة");
        QTest::newRow("record moved out of its school") << "committeeA" << w.recordA << record(w.schoolB, "teacherB")
                                                        << QStringLiteral("هذه المدرسة خارج نطاق اللجنة");
        QTest::newRow("switched-off committee") << "offCommitteeA" << newId(7) << good << "*";
        QTest::newRow("teacher") << "teacherA" << newId(8) << good << "*";
        QTest::newRow("manager") << "managerA" << newId(9) << good << "*";
        QTest::newRow("student") << "studentA" << newId(10) << good << "*";
        QTest::newRow("signed out") << "anonymous" << newId(11) << good << "*";
    }
    void writing()
    {
        QFETCH(QString, who);
        QFETCH(QString, id);
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        const HttpReply r = write(who, id, data);
        if (message.isEmpty()) {
            QVERIFY2(ok(r), r.body.constData());
            QVERIFY(listed(who, {world().schoolA}).contains(id));
            return;
        }
        QVERIFY2(!ok(r), r.body.constData());
        if (message != "*")
            QCOMPARE(messageOf(r), message);
        // The stored record of the school stays as it was.
        QVERIFY(listed("committeeA", {world().schoolA}).contains(world().recordA));
    }

    void rewriteKeepsTheCreator()
    {
        const World &w = world();
        QJsonObject changed = record(w.schoolA, "teacherA", {});
        changed.insert("createdByUid", "someone");
        QVERIFY(ok(write("committeeA", w.recordA, changed)));
        const HttpReply r = rpcAs("committeeA", "sefta_exam_question_archive_list", {{"p_school_ids", QJsonArray{w.schoolA}}});
        for (const QJsonValue &row : r.array()) {
            if (row.toObject().value("document_id").toString() != w.recordA)
                continue;
            const QJsonObject data = row.toObject().value("data").toObject();
            QCOMPARE(data.value("createdByUid").toString(), user("committeeA").uid);
            QCOMPARE(data.value("images").toArray(), QJsonArray{});
            return;
        }
        QFAIL("the record is gone");
    }

    void deleting()
    {
        const World &w = world();
        for (const char *who : {"committeeB", "offCommitteeA", "teacherA", "managerA", "studentA", "anonymous"}) {
            QVERIFY2(!ok(rpcAs(QString::fromLatin1(who), "sefta_exam_question_archive_delete", {{"p_document_id", w.recordA}})), who);
            QVERIFY(listed("committeeA", {w.schoolA}).contains(w.recordA));
        }
        QCOMPARE(messageOf(rpcAs("committeeA", "sefta_exam_question_archive_delete", {{"p_document_id", "  "}})),
                 QStringLiteral("معرّف الأرشيف غير صالح"));
        QVERIFY(ok(rpcAs("committeeA", "sefta_exam_question_archive_delete", {{"p_document_id", w.recordA}})));
        QVERIFY(!listed("committeeA", {w.schoolA}).contains(w.recordA));
        // Deleting it again is done already.
        QVERIFY(ok(rpcAs("committeeA", "sefta_exam_question_archive_delete", {{"p_document_id", w.recordA}})));
    }

    void tableIsClosed()
    {
        // The records are not reachable as a REST table by anybody.
        for (const char *who : {"committeeA", "teacherA", "anonymous"}) {
            const HttpReply r = request("GET", Backend::shared().endpoint + "/rest/v1/exam_question_archive?select=*",
                                        user(QString::fromLatin1(who)).caller().headers({}));
            QVERIFY2(!ok(r) || r.array().isEmpty(), who);
        }
    }
};

QTEST_GUILESS_MAIN(TestQuestionArchiveAccess)
#include "test_question_archive_access.moc"
