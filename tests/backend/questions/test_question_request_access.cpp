// The server rules of the question delivery requests as real users against the local backend: a committee of the
// school, a committee of another school, a switched-off committee, teachers of the school and of another school, a
// manager, a monitor, a student and a signed-out caller. Only a committee sends requests, only for its own schools
// and only to their teachers; the items come from the teachers' stored assignments; only the request's committee
// marks, unmarks and deletes it; a request is read by its committee alone, a teacher reads only its own message.

#include "rule_world.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World : RuleWorld
{
    QString schoolA, schoolB;
    QString requestId; // committeeA's request to teacherA, teacherA2 (no subject) and teacherA3
};

World &world()
{
    static World w;
    return w;
}

const HarnessUser &user(const QString &name) { return world().user(name); }
QString messageOf(const HttpReply &r) { return message(r); }

QJsonArray entries(const QStringList &names)
{
    QJsonArray out;
    for (const QString &n : names)
        out.append(QJsonObject{{"id", user(n).uid}, {"name", n}});
    return out;
}

HttpReply send(const QString &who, const QString &school, const QJsonArray &teachers, const QString &year = "2026-2027",
               const QString &note = QStringLiteral("  قبل نهاية الشهر  "))
{
    return rpcAs(user(who), "sefta_question_request_send_v1",
                 {{"p_school_id", school}, {"p_school_name", QStringLiteral("مدرسة الفرات")}, {"p_academic_year", year},
                  {"p_note", note}, {"p_teachers", teachers}});
}

HttpReply mark(const QString &who, const QString &id, const QString &key, bool delivered)
{
    return rpcAs(user(who), "sefta_question_request_mark_v1", {{"p_request_id", id}, {"p_delivery_key", key}, {"p_delivered", delivered}});
}

// The messages of a request, read with the service key (past every rule).
QList<QJsonObject> messagesOf(const QString &requestId)
{
    const Backend &b = Backend::shared();
    const HttpReply r = request("GET", b.endpoint + "/rest/v1/sefta_documents?collection_path=eq.exam_committee_messages&data->>requestId=eq."
                                           + requestId + "&select=document_id,data",
                                Caller{b.serviceKey, b.serviceKey}.headers());
    QList<QJsonObject> out;
    for (const QJsonValue &row : r.array()) {
        QJsonObject data = row.toObject().value("data").toObject();
        data.insert("_documentId", row.toObject().value("document_id"));
        out << data;
    }
    return out;
}

QJsonObject messageFor(const QString &requestId, const QString &teacher)
{
    for (const QJsonObject &m : messagesOf(requestId))
        if (m.value("recipientUid").toString() == user(teacher).uid)
            return m;
    return {};
}

QStringList texts(const QJsonValue &list)
{
    QStringList out;
    for (const QJsonValue &v : list.toArray())
        out << v.toString();
    return out;
}

} // namespace

class TestQuestionRequestAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sending_data();
    void sending();
    void theRequestAndItsMessages();
    void reads_data();
    void reads();
    void directWritesAreClosed_data();
    void directWritesAreClosed();
    void marking();
    void markingByOthers_data();
    void markingByOthers();
    void legacyRequest();
    void teachersSeeTheirOwnSubjects();
    void teacherListRefusedToOthers_data();
    void teacherListRefusedToOthers();
    void deleting();
};

void TestQuestionRequestAccess::initTestCase()
{
    World &w = world();
    w.start();
    w.schoolA = "question-school-A-" + w.suffix;
    w.schoolB = "question-school-B-" + w.suffix;
    const QJsonArray a{w.schoolA};
    const QString school = QStringLiteral("مدرسة الفرات");
    auto assignment = [&](const QString &subjectId, const QString &subject, const QString &section) {
        return QJsonObject{{"schoolId", w.schoolA}, {"schoolName", school}, {"subjectId", subjectId}, {"subject", subject},
                           {"gradeName", QStringLiteral("الثاني المتوسط")}, {"sectionName", section}};
    };
    auto make = [&](const QString &name, const QJsonObject &profile) { w.make(name, profile); };
    makeCommitteeCast(w, w.schoolA, w.schoolB, QStringLiteral("لجنة الفرات"));
    // One subject in two sections (one item); two subjects of one name with different ids (two items); a subject of
    // another school (no item in school A).
    make("teacherA", {{"role", "teacher"}, {"fullName", QStringLiteral("مدرس أ")}, {"schoolIds", a},
                      {"assignments", QJsonArray{assignment("math", QStringLiteral("الرياضيات"), QStringLiteral("أ")),
                                                 assignment("math", QStringLiteral("الرياضيات"), QStringLiteral("ب")),
                                                 assignment("ar-1", QStringLiteral("العربية"), QStringLiteral("أ")),
                                                 assignment("ar-2", QStringLiteral("العربية"), QStringLiteral("ب")),
                                                 QJsonObject{{"schoolId", w.schoolB}, {"subject", QStringLiteral("الفيزياء")}}}}});
    make("teacherA2", {{"role", "teacher"}, {"fullName", QStringLiteral("مدرس ب")}, {"schoolIds", a}});
    make("teacherA3", {{"role", "teacher"}, {"name", QStringLiteral("مدرس ج")}, {"schoolIds", a},
                       {"assignments", QJsonArray{assignment("", QStringLiteral("الكيمياء"), QStringLiteral("أ")),
                                                  assignment("", QStringLiteral("الكيمياء"), QStringLiteral("ب"))}}});

    QJsonArray three = entries({"teacherA", "teacherA2", "teacherA3"});
    three.append(QJsonObject{{"name", QStringLiteral("بلا معرف")}});
    const HttpReply r = send("committeeA", w.schoolA, three);
    QVERIFY2(ok(r), r.body.constData());
    w.requestId = r.object().value("requestId").toString();
    QVERIFY(w.requestId.startsWith("question_request_"));
}

void TestQuestionRequestAccess::sending_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("school");
    QTest::addColumn<QStringList>("teachers");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("message");
    const World &w = world();
    const QString committeeOnly = QStringLiteral("هذا الإجراء من صلاحية اللجنة الامتحانية فقط");
    QTest::newRow("no teacher") << "committeeA" << w.schoolA << QStringList{} << "2026-2027" << QStringLiteral("اختر مدرساً واحداً على الأقل");
    QTest::newRow("teachers without a subject there") << "committeeA" << w.schoolA << QStringList{"teacherA2"} << "2026-2027"
                                                      << QStringLiteral("المدرسون المحددون لا يملكون مواد ضمن نطاق اللجنة");
    QTest::newRow("blank year") << "committeeA" << w.schoolA << QStringList{"teacherA"} << "   " << QStringLiteral("اكتب السنة الدراسية");
    QTest::newRow("teacher of another school") << "committeeA" << w.schoolA << QStringList{"teacherA", "teacherB"} << "2026-2027"
                                               << QStringLiteral("لا يمكن إرسال الطلب إلى مدرس خارج مدارس اللجنة");
    QTest::newRow("school outside the scope") << "committeeB" << w.schoolA << QStringList{"teacherA"} << "2026-2027"
                                              << QStringLiteral("هذه المدرسة خارج نطاق اللجنة");
    QTest::newRow("switched-off committee") << "offCommitteeA" << w.schoolA << QStringList{"teacherA"} << "2026-2027" << "*";
    QTest::newRow("teacher") << "teacherA" << w.schoolA << QStringList{"teacherA"} << "2026-2027" << committeeOnly;
    QTest::newRow("manager") << "managerA" << w.schoolA << QStringList{"teacherA"} << "2026-2027" << committeeOnly;
    QTest::newRow("student") << "studentA" << w.schoolA << QStringList{"teacherA"} << "2026-2027" << "*";
    QTest::newRow("signed out") << "anonymous" << w.schoolA << QStringList{"teacherA"} << "2026-2027" << "*";
    QTest::newRow("all the committee's schools") << "committeeB" << "" << QStringList{"teacherB"} << "2026-2027" << "";
}

void TestQuestionRequestAccess::sending()
{
    QFETCH(QString, who);
    QFETCH(QString, school);
    QFETCH(QStringList, teachers);
    QFETCH(QString, year);
    QFETCH(QString, message);
    const HttpReply r = send(who, school, entries(teachers), year);
    if (message.isEmpty()) {
        QVERIFY2(ok(r), r.body.constData());
        const QJsonObject stored = AccessHarness::dataOf("exam_question_requests/" + r.object().value("requestId").toString());
        QCOMPARE(stored.value("committeeUid").toString(), user(who).uid);
        QCOMPARE(stored.value("schoolIds").toArray(), (QJsonArray{world().schoolB}));
        QVERIFY(!stored.contains("schoolId"));
        return;
    }
    QVERIFY2(!ok(r), r.body.constData());
    if (message != "*")
        QCOMPARE(messageOf(r), message);
}

void TestQuestionRequestAccess::theRequestAndItsMessages()
{
    const World &w = world();
    const QJsonObject stored = AccessHarness::dataOf("exam_question_requests/" + w.requestId);
    QCOMPARE(texts(stored.value("teacherIds")), (QStringList{user("teacherA").uid, user("teacherA2").uid, user("teacherA3").uid}));
    QCOMPARE(texts(stored.value("teacherNames")),
             (QStringList{"teacherA", "teacherA2", "teacherA3", QStringLiteral("بلا معرف")}));
    QCOMPARE(stored.value("note").toString(), QStringLiteral("قبل نهاية الشهر"));
    QCOMPARE(stored.value("status").toString(), QStringLiteral("open"));
    QCOMPARE(stored.value("deliveredQuestionKeys").toArray(), QJsonArray{});
    QCOMPARE(stored.value("createdAt"), stored.value("updatedAt"));
    QCOMPARE(stored.value("committeeName").toString(), QStringLiteral("لجنة الفرات"));
    // The items, sorted by teacher, school and subject name: one mathematics item for two sections, two Arabic
    // items of different subject ids, one chemistry item keyed by its name, nothing of the other school.
    QStringList keys, subjects;
    for (const QJsonValue &v : stored.value("questionItems").toArray()) {
        keys << v.toObject().value("deliveryKey").toString();
        subjects << v.toObject().value("teacherName").toString() + "/" + v.toObject().value("subjectName").toString();
    }
    const QString a = user("teacherA").uid, c = user("teacherA3").uid;
    QCOMPARE(subjects, (QStringList{QStringLiteral("مدرس أ/الرياضيات"), QStringLiteral("مدرس أ/العربية"), QStringLiteral("مدرس أ/العربية"),
                                    QStringLiteral("مدرس ج/الكيمياء")}));
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
             (QSet<QString>{a + "|" + w.schoolA + "|math", a + "|" + w.schoolA + "|ar-1", a + "|" + w.schoolA + "|ar-2",
                            c + "|" + w.schoolA + QStringLiteral("|الكيمياء")}));

    // Every teacher with an id has one message, also the one without a subject; the message ends with the note.
    QCOMPARE(messagesOf(w.requestId).size(), 3);
    const QJsonObject toA = messageFor(w.requestId, "teacherA");
    QCOMPARE(toA.value("type").toString(), QStringLiteral("questionDeliveryRequest"));
    QCOMPARE(toA.value("isRead"), QJsonValue(false));
    QCOMPARE(toA.value("questionItems").toArray().size(), 3);
    QCOMPARE(toA.value("message").toString(),
             QStringLiteral("يرجى تسليم الأسئلة إلى اللجنة الامتحانية.\nالمدرسة: مدرسة الفرات\nالسنة الدراسية: 2026-2027\n"
                            "مدرسة الفرات: الرياضيات، العربية\nقبل نهاية الشهر"));
    const QJsonObject toA2 = messageFor(w.requestId, "teacherA2");
    QCOMPARE(toA2.value("questionItems").toArray(), QJsonArray{});
    QCOMPARE(toA2.value("message").toString(),
             QStringLiteral("يرجى تسليم الأسئلة إلى اللجنة الامتحانية.\nالمدرسة: مدرسة الفرات\nالسنة الدراسية: 2026-2027\n\nقبل نهاية الشهر"));
    QCOMPARE(toA2.value("recipientName").toString(), QStringLiteral("مدرس ب"));

    // Without a note the message ends with the subject line.
    const HttpReply r = send("committeeA", w.schoolA, entries({"teacherA3"}), "2026-2027", "  ");
    QVERIFY2(ok(r), r.body.constData());
    QCOMPARE(messageFor(r.object().value("requestId").toString(), "teacherA3").value("message").toString(),
             QStringLiteral("يرجى تسليم الأسئلة إلى اللجنة الامتحانية.\nالمدرسة: مدرسة الفرات\nالسنة الدراسية: 2026-2027\n"
                            "مدرسة الفرات: الكيمياء"));
}

void TestQuestionRequestAccess::reads_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<Outcome>("requestOutcome");
    QTest::addColumn<Outcome>("messageOutcome");
    const auto A = Outcome::Allowed, H = Outcome::Hidden;
    QTest::newRow("own committee") << "committeeA" << A << A;
    QTest::newRow("addressed teacher, own message") << "teacherA" << H << A;
    QTest::newRow("another addressed teacher") << "teacherA3" << H << H;
    addRequestOutsiderRows(2);
}

void TestQuestionRequestAccess::reads()
{
    QFETCH(QString, who);
    QFETCH(Outcome, requestOutcome);
    QFETCH(Outcome, messageOutcome);
    const World &w = world();
    QCOMPARE(outcomeName(AccessHarness::select(user(who), "exam_question_requests", w.requestId)), outcomeName(requestOutcome));
    const QString message = messageFor(w.requestId, "teacherA").value("_documentId").toString();
    QVERIFY(!message.isEmpty());
    QCOMPARE(outcomeName(AccessHarness::select(user(who), "exam_committee_messages", message)), outcomeName(messageOutcome));
}

void TestQuestionRequestAccess::directWritesAreClosed_data()
{
    QTest::addColumn<QString>("who");
    for (const char *who : {"committeeA", "teacherA", "managerA", "studentA", "anonymous"})
        QTest::newRow(who) << QString::fromLatin1(who);
}

void TestQuestionRequestAccess::directWritesAreClosed()
{
    QFETCH(QString, who);
    const World &w = world();
    const QJsonObject forged{{"committeeUid", user(who).uid}, {"deliveredQuestionKeys", QJsonArray{"x"}}};
    QVERIFY(AccessHarness::insert(user(who), "exam_question_requests", "forged-" + w.suffix + who, forged) != Outcome::Allowed);
    QVERIFY(AccessHarness::update(user(who), "exam_question_requests", w.requestId, forged) != Outcome::Allowed);
    QVERIFY(AccessHarness::remove(user(who), "exam_question_requests", w.requestId) != Outcome::Allowed);
    QVERIFY(AccessHarness::exists("exam_question_requests/" + w.requestId));
    QCOMPARE(AccessHarness::dataOf("exam_question_requests/" + w.requestId).value("committeeUid").toString(), user("committeeA").uid);
}

void TestQuestionRequestAccess::marking()
{
    const World &w = world();
    const QString key = user("teacherA").uid + "|" + w.schoolA + "|math";
    auto stored = [&] { return AccessHarness::dataOf("exam_question_requests/" + w.requestId); };
    // Marked twice: kept once.
    QVERIFY(ok(mark("committeeA", w.requestId, key, true)));
    QVERIFY(ok(mark("committeeA", w.requestId, key, true)));
    QCOMPARE(texts(stored().value("deliveredQuestionKeys")), QStringList{key});
    QCOMPARE(stored().value("deliveredTeacherIds").toArray(), QJsonArray{});
    // Un-marking a key that is not marked changes nothing but the time.
    const QString before = stored().value("updatedAt").toString();
    QTest::qWait(20);
    QVERIFY(ok(mark("committeeA", w.requestId, "unknown|key", false)));
    QCOMPARE(texts(stored().value("deliveredQuestionKeys")), QStringList{key});
    QVERIFY(stored().value("updatedAt").toString() != before);
    QCOMPARE(stored().value("questionItems").toArray().size(), 4);
    QVERIFY(ok(mark("committeeA", w.requestId, key, false)));
    QCOMPARE(stored().value("deliveredQuestionKeys").toArray(), QJsonArray{});
    // Bad input and a missing request.
    QCOMPARE(messageOf(mark("committeeA", w.requestId, "  ", true)), QStringLiteral("تعذر تحديد المادة"));
    QCOMPARE(messageOf(mark("committeeA", "question_request_missing", key, true)), QStringLiteral("طلب تسليم الأسئلة غير موجود"));
}

void TestQuestionRequestAccess::markingByOthers_data()
{
    QTest::addColumn<QString>("who");
    for (const char *who : {"committeeB", "offCommitteeA", "teacherA", "managerA", "monitorA", "studentA", "anonymous"})
        QTest::newRow(who) << QString::fromLatin1(who);
}

void TestQuestionRequestAccess::markingByOthers()
{
    QFETCH(QString, who);
    const World &w = world();
    const QString key = user("teacherA").uid + "|" + w.schoolA + "|ar-1";
    const HttpReply r = mark(who, w.requestId, key, true);
    QVERIFY2(!ok(r), r.body.constData());
    QVERIFY(!texts(AccessHarness::dataOf("exam_question_requests/" + w.requestId).value("deliveredQuestionKeys")).contains(key));
}

void TestQuestionRequestAccess::legacyRequest()
{
    // A request of the earlier form: whole teachers delivered, no items. Marking touches only the keys; un-marking a
    // key of an item of a listed teacher also takes the teacher off (here with items).
    const World &w = world();
    const QString legacy = "question_request_legacy_" + w.suffix;
    AccessHarness::seed("exam_question_requests", legacy,
                        {{"committeeUid", user("committeeA").uid}, {"teacherIds", QJsonArray{user("teacherA").uid}},
                         {"deliveredTeacherIds", QJsonArray{user("teacherA").uid}}, {"schoolIds", QJsonArray{w.schoolA}}});
    QVERIFY(ok(mark("committeeA", legacy, "k1", false)));
    QJsonObject stored = AccessHarness::dataOf("exam_question_requests/" + legacy);
    QCOMPARE(texts(stored.value("deliveredTeacherIds")), QStringList{user("teacherA").uid});
    QCOMPARE(stored.value("deliveredQuestionKeys").toArray(), QJsonArray{});

    const QString withItems = "question_request_legacy_items_" + w.suffix;
    const QString key = user("teacherA").uid + "|" + w.schoolA + "|math";
    AccessHarness::seed("exam_question_requests", withItems,
                        {{"committeeUid", user("committeeA").uid}, {"deliveredTeacherIds", QJsonArray{user("teacherA").uid, "someone"}},
                         {"deliveredQuestionKeys", QJsonArray{key}},
                         {"questionItems", QJsonArray{QJsonObject{{"deliveryKey", key}, {"teacherUid", user("teacherA").uid}}}}});
    QVERIFY(ok(mark("committeeA", withItems, key, false)));
    stored = AccessHarness::dataOf("exam_question_requests/" + withItems);
    QCOMPARE(texts(stored.value("deliveredTeacherIds")), QStringList{"someone"});
    QCOMPARE(stored.value("deliveredQuestionKeys").toArray(), QJsonArray{});
}

// The requests a teacher reads through its procedure: the subjects that are its own, with their delivery, and nothing
// of the other teachers of the request.
QJsonObject requestFor(const QString &teacher, const QString &requestId)
{
    const HttpReply r = rpcAs(user(teacher), "sefta_teacher_question_requests_v1", {});
    if (!ok(r))
        return QJsonObject{{"error", QString::fromUtf8(r.body)}};
    for (const QJsonValue &v : r.array())
        if (v.toObject().value("requestId").toString() == requestId)
            return v.toObject();
    return {};
}

QStringList subjectsOf(const QJsonObject &request, bool delivered)
{
    QStringList out;
    for (const QJsonValue &v : request.value("items").toArray())
        if (v.toObject().value("delivered").toBool() == delivered)
            out << v.toObject().value("subjectName").toString();
    return out;
}

void TestQuestionRequestAccess::teachersSeeTheirOwnSubjects()
{
    const World &w = world();
    QJsonObject mine = requestFor("teacherA", w.requestId);
    QVERIFY2(!mine.isEmpty() && !mine.contains("error"), QJsonDocument(mine).toJson().constData());
    QCOMPARE(mine.value("academicYear").toString(), QStringLiteral("2026-2027"));
    QCOMPARE(mine.value("schoolId").toString(), w.schoolA);
    QCOMPARE(mine.value("note").toString(), QStringLiteral("قبل نهاية الشهر"));
    QCOMPARE(mine.value("items").toArray().size(), 3);   // the math of two sections once, two Arabic subjects
    QVERIFY(subjectsOf(mine, true).isEmpty());
    // Nothing of the other teachers: no names, no keys, no other item.
    const QString text = QString::fromUtf8(QJsonDocument(mine).toJson());
    QVERIFY(!text.contains(QStringLiteral("الكيمياء")));
    QVERIFY(!text.contains(user("teacherA3").uid));
    QVERIFY(!mine.contains("teacherIds") && !mine.contains("deliveredQuestionKeys"));

    // A subject the committee marks shows as received.
    const QString key = user("teacherA").uid + "|" + w.schoolA + "|math";
    QVERIFY(ok(mark("committeeA", w.requestId, key, true)));
    mine = requestFor("teacherA", w.requestId);
    QCOMPARE(subjectsOf(mine, true), QStringList{QStringLiteral("الرياضيات")});
    QCOMPARE(subjectsOf(mine, false).size(), 2);
    QVERIFY(ok(mark("committeeA", w.requestId, key, false)));

    // A teacher without subjects sees the request with none; a teacher of another school does not see it.
    const QJsonObject empty = requestFor("teacherA2", w.requestId);
    QVERIFY(!empty.isEmpty() && !empty.contains("error"));
    QCOMPARE(empty.value("items").toArray().size(), 0);
    QVERIFY(requestFor("teacherB", w.requestId).isEmpty());
    // A request of the earlier form that recorded the teacher as a whole counts every subject of theirs received.
    const QJsonObject legacy = requestFor("teacherA", "question_request_legacy_" + w.suffix);
    QVERIFY(!legacy.isEmpty());
    QVERIFY(legacy.value("deliveredWhole").toBool());
}

void TestQuestionRequestAccess::teacherListRefusedToOthers_data()
{
    QTest::addColumn<QString>("who");
    for (const char *who : {"committeeA", "managerA", "monitorA", "studentA", "anonymous"})
        QTest::newRow(who) << QString::fromLatin1(who);
}

void TestQuestionRequestAccess::teacherListRefusedToOthers()
{
    QFETCH(QString, who);
    const HttpReply r = rpcAs(user(who), "sefta_teacher_question_requests_v1", {});
    QVERIFY2(!ok(r), r.body.constData());
}

void TestQuestionRequestAccess::deleting()
{
    const World &w = world();
    auto del = [&](const QString &who, const QString &id) {
        return rpcAs(user(who), "sefta_exam_committee_delete_request", {{"p_request_type", "questions"}, {"p_request_id", id}});
    };
    for (const char *who : {"committeeB", "teacherA", "managerA", "studentA", "anonymous"})
        QVERIFY2(!ok(del(QString::fromLatin1(who), w.requestId)), who);
    QVERIFY(AccessHarness::exists("exam_question_requests/" + w.requestId));
    const HttpReply r = del("committeeA", w.requestId);
    QVERIFY2(ok(r), r.body.constData());
    QVERIFY(!AccessHarness::exists("exam_question_requests/" + w.requestId));
    QVERIFY(messagesOf(w.requestId).isEmpty());
    // Marking on the deleted request fails with the request's own message.
    QCOMPARE(messageOf(mark("committeeA", w.requestId, "k", true)), QStringLiteral("طلب تسليم الأسئلة غير موجود"));
}

QTEST_GUILESS_MAIN(TestQuestionRequestAccess)
#include "test_question_request_access.moc"
