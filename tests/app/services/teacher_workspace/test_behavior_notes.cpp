// The behaviour notes' rules without a backend: the subject key, the note record, the push, the two lists' order and
// the sender shown on the student's page.

#include "core/sefta_error.h"
#include "task_wait.h"
#include "services/teacher_workspace/behavior_note_service.h"

#include <QCoro/QCoroTask>
#include <QtTest>

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. The expected Arabic strings are compared exactly, so rewording
// one in the service means changing it here.
class TestBehaviorNotes : public QObject
{
    Q_OBJECT

private slots:
    // Both halves are trimmed, and the bar stays when one is missing: no subject gives the grade
    // and a trailing bar, no grade gives a leading bar. That keeps the two cases distinct.
    void subjectKey_data()
    {
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grade and subject") << QJsonObject{{"gradeName", " الأول "}} << " رياضيات " << "الأول|رياضيات";
        QTest::newRow("no subject") << QJsonObject{{"gradeName", "الأول"}} << "" << "الأول|";
        QTest::newRow("unreadable student") << QJsonObject{} << "علوم" << "|علوم";
    }
    void subjectKey()
    {
        QFETCH(QJsonObject, student);
        QFETCH(QString, subject);
        QFETCH(QString, expected);
        QCOMPARE(BehaviorNoteService::subjectKey(student, subject), expected);
    }

    // The input is deliberately untidy: a numeric grade id 7 must come out as the string "7", the
    // padded subject must be trimmed in both the name and the key, and the blank teacher name must
    // become the default word for a teacher.
    void record()
    {
        const QJsonObject student{{"schoolId", "sc"}, {"schoolName", "مدرسة"}, {"gradeId", 7}, {"gradeName", "الأول"},
                                  {"sectionName", "أ"}, {"userUid", "u-st"}};
        const BehaviorNoteService::Target target{"st-1", "علي", "sec-1", " رياضيات ", student};
        const QJsonObject r = BehaviorNoteService::noteRecord(target, "مشارك", "t-1", "  ", "2026-03-05", "2026-03-05T08:00:00.000Z");
        QCOMPARE(r.value("teacherName").toString(), QStringLiteral("مدرس"));
        QCOMPARE(r.value("gradeId").toString(), QStringLiteral("7"));
        QCOMPARE(r.value("subjectName").toString(), QStringLiteral("رياضيات"));
        QCOMPARE(r.value("subjectKey").toString(), QStringLiteral("الأول|رياضيات"));
        QCOMPARE(r.value("subjectSectionId").toString(), QStringLiteral("sec-1"));
        // The target's "sec-1" is stored as subjectSectionId, and the record must not carry a
        // subjectId beside it.
        QVERIFY(!r.contains("subjectId"));
        // Pins the exact number of fields, so adding or dropping one in noteRecord fails here even
        // if no other check mentions it.
        QCOMPARE(r.keys().size(), 19);
    }

    // fullName wins over name and is trimmed; with neither present the default word is expected.
    void writerName_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full name") << QJsonObject{{"fullName", " أحمد "}, {"name", "x"}} << "أحمد";
        QTest::newRow("name") << QJsonObject{{"name", "سارة"}} << "سارة";
        QTest::newRow("none") << QJsonObject{} << "مدرس";
    }
    void writerName()
    {
        QFETCH(QJsonObject, user);
        QFETCH(QString, expected);
        QCOMPARE(BehaviorNoteService::teacherNameOf(user), expected);
    }

    // An empty subject must drop its joining words too, leaving no dangling dash in the title and
    // no "in subject" phrase in the message.
    void push()
    {
        QCOMPARE(BehaviorNoteService::pushTitle(" علوم "), QStringLiteral("ملاحظة سلوك - علوم"));
        QCOMPARE(BehaviorNoteService::pushTitle(""), QStringLiteral("ملاحظة سلوك"));
        QCOMPARE(BehaviorNoteService::pushMessage("علوم", "مشارك"), QStringLiteral("تم تسجيل ملاحظة سلوك في مادة علوم: مشارك"));
        QCOMPARE(BehaviorNoteService::pushMessage("", "مشارك"), QStringLiteral("تم تسجيل ملاحظة سلوك: مشارك"));
        const QJsonObject data = BehaviorNoteService::pushData({"st", "", "", "علوم", {{"schoolId", "sc"}}}, "behavior_1_st");
        QCOMPARE(data.value("type").toString(), QStringLiteral("behavior"));
        // Passes whether the key is missing or holds an empty string, since both read back as an
        // empty QString.
        QCOMPARE(data.value("subjectId").toString(), QString());
        QCOMPARE(data.value("schoolId").toString(), QStringLiteral("sc"));
    }

    void blankNoteIsRefused()
    {
        std::exception_ptr error;
        // The exception is caught inside the coroutine and kept, so the checks can run in the slot
        // itself after the wait. The lambda captures by reference, which holds because the task is
        // awaited before the locals go away.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await BehaviorNoteService::add({}, QStringLiteral("   "));
            } catch (...) {
                error = std::current_exception();
            }
        };
        apptest::await(run());
        // Must come before the message is read, since QVERIFY leaves the slot when nothing was
        // thrown.
        QVERIFY(error);
        QCOMPARE(seftaErrorMessage(error), BehaviorNoteService::emptyNote);
    }

    // The teacher's list keeps one subject key and puts the later date first, so "c" (4 March)
    // leads "a" (1 March) and "b" is left out.
    void lists()
    {
        const QList<QJsonObject> notes{{{"subjectKey", "الأول|علوم"}, {"date", "2026-03-01"}, {"note", "a"}},
                                       {{"subjectKey", "الأول|رياضيات"}, {"date", "2026-03-03"}, {"note", "b"}},
                                       {{"subjectKey", "الأول|علوم"}, {"date", "2026-03-04"}, {"note", "c"}}};
        const QList<QJsonObject> teacher = BehaviorNoteService::teacherList(notes, "الأول|علوم");
        QCOMPARE(teacher.size(), 2);
        QCOMPARE(teacher.at(0).value("note").toString(), QStringLiteral("c"));
        QList<QJsonObject> withTimes = notes;
        // Note "a" has the oldest date but now a creation time of 9 March, so it must move ahead
        // of "c" in the student's list: the creation time outranks the date.
        withTimes[0].insert("_createdAt", "2026-03-09T00:00:00Z");
        const QList<QJsonObject> student = BehaviorNoteService::studentList(withTimes);
        QCOMPARE(student.at(0).value("note").toString(), QStringLiteral("a"));
        QCOMPARE(student.at(1).value("note").toString(), QStringLiteral("c"));
    }

    // The direct name and the id to look up are separate answers: a named teacher still yields
    // "u1" for lookup. The administration's label does not count as a name, so that row expects an
    // empty direct name, and teacherId serves when createdBy is absent.
    void sender_data()
    {
        QTest::addColumn<QJsonObject>("note");
        QTest::addColumn<QString>("direct");
        QTest::addColumn<QString>("lookup");
        QTest::newRow("teacher name") << QJsonObject{{"teacherName", "أحمد"}, {"createdBy", "u1"}} << "أحمد" << "u1";
        QTest::newRow("the administration is looked up") << QJsonObject{{"teacherName", "الإدارة"}, {"createdBy", "u1"}} << "" << "u1";
        QTest::newRow("sent by name") << QJsonObject{{"sentByName", " سارة "}} << "سارة" << "";
        QTest::newRow("teacher id last") << QJsonObject{{"teacherId", "t9"}} << "" << "t9";
    }
    void sender()
    {
        QFETCH(QJsonObject, note);
        QFETCH(QString, direct);
        QFETCH(QString, lookup);
        QCOMPARE(BehaviorNoteService::senderFromNote(note), direct);
        QCOMPARE(BehaviorNoteService::senderLookupId(note), lookup);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestBehaviorNotes)
#include "test_behavior_notes.moc"
