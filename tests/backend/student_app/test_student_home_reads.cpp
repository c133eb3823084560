// The student home's two server reads, as real users against the local backend: the figures
// (sefta_student_home_figures_v1) count only the student's own manager daily records and own unread notices, and
// the latest events (sefta_student_latest_events_v1) are the student's four newest notices without a page of their
// own, newest first by createdAt, one without a readable time last. Staff notices about the student, another
// student's records and deleted records count nowhere; every caller but an active student with a record is refused.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// The body is an empty object: the caller names no student, so the server can tell whose home to
// read only from the session.
HttpReply homeRead(const HarnessUser &who, const QString &name)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name, who.caller().headers({{"Content-Type", "application/json"}}),
                   QByteArray("{}"));
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the contents.
QStringList homeEventIds(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &r : rows)
        out.append(r.toObject().value("document_id").toString());
    return out;
}

// Sorted because the order of the types is not part of what is tested. The sort is case-sensitive,
// which is why "Marks" stands before "behavior" in the expected list.
QStringList sortedTypes(const QJsonValue &types)
{
    QStringList out;
    for (const QJsonValue &t : types.toArray())
        out.append(t.toString());
    out.sort();
    return out;
}

} // namespace

// initTestCase seeds one set of records for all tests. The order of the slots matters:
// latestEventsAreTheFourNewestOfTheStudentsOwn marks two of A1's notices as deleted, so
// figuresCountTheStudentsOwn has to run before it to find five unread.
class TestStudentHomeReads : public QObject
{
    Q_OBJECT

    QString m_suffix, m_school, m_studentA1, m_studentA2;
    HarnessUser m_a1, m_a2;
    QString m_a2Note;

    // Usable only after initTestCase has set m_suffix.
    QString id(const QString &name) const { return name + "-" + m_suffix; }

    // The defaults describe a record that counts, so a call that passes one different argument
    // tests one condition. All records carry the same date, which means that the expected two
    // present days are two records and not two dates.
    void daily(const QString &name, const QString &student, const QString &status, const QString &type = "dailyGeneral",
               const QString &source = "manager", bool deleted = false)
    {
        QJsonObject data{{"studentId", student}, {"schoolId", m_school}, {"status", status}, {"attendanceType", type},
                         {"source", source}, {"date", "2026-12-01"}};
        // Deletion is a flag inside the data: the document stays in the collection and the reads
        // have to skip it.
        if (deleted)
            data.insert("_deleted", true);
        AccessHarness::seed("attendance", id(name), data);
    }

    // Takes the data by value because it adds to it. Student A1 is filled in when no studentId is
    // given, and the title is set in each case.
    void notice(const QString &name, QJsonObject data)
    {
        if (!data.contains("studentId"))
            data.insert("studentId", m_studentA1);
        data.insert("title", "تبليغ");
        AccessHarness::seed("notifications", id(name), data);
    }

private slots:
    void initTestCase()
    {
        // Set before the first id() call, since the ids below are built from it.
        m_suffix = uniqueSuffix();
        m_school = id("school");
        m_studentA1 = id("st-A1");
        m_studentA2 = id("st-A2");
        for (const QString &st : {m_studentA1, m_studentA2})
            AccessHarness::seed("students", st, {{"fullName", "طالب"}, {"schoolId", m_school}});
        m_a1 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", m_school}, {"studentId", m_studentA1}});
        m_a2 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", m_school}, {"studentId", m_studentA2}});
        const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{m_school}}});

        // For A1, d1 and d2 make two present and d3 makes one absent. The excused d4 counts in
        // neither. The next three each miss one condition: d5 is a lesson, d6 comes from a teacher
        // and d7 is deleted. d8 is the one absence of A2.
        daily("d1", m_studentA1, "حاضر");
        daily("d2", m_studentA1, "حاضر");
        daily("d3", m_studentA1, "غائب");
        daily("d4", m_studentA1, "مجاز");
        daily("d5", m_studentA1, "حاضر", "lesson");
        daily("d6", m_studentA1, "غائب", "dailyGeneral", "teacher");
        daily("d7", m_studentA1, "حاضر", "dailyGeneral", "manager", true);
        daily("d8", m_studentA2, "غائب");

        // Has no isRead field at all, which must count as unread.
        notice("quiz", {{"type", "quizMark"}, {"createdAt", "2026-12-16T05:00:00Z"}});
        // The spaces around the type must be gone when it comes back among the unread types, and
        // the time has a fraction of a second that must still be readable.
        notice("plan", {{"type", " lessonPlan "}, {"userUid", m_a1.uid}, {"isRead", false}, {"createdAt", "2026-12-15T09:00:00.500Z"}});
        notice("read", {{"type", "marks"}, {"isRead", true}, {"createdAt", "2026-12-10T09:00:00Z"}});
        // Two odd values in one notice: isRead is the text "true" and not the boolean, so it still
        // counts as unread, and createdAt is a word that cannot be read as a time.
        notice("no-time", {{"type", "Marks"}, {"isRead", "true"}, {"createdAt", "أمس"}});
        // Noon at +03:00 is 09:00 UTC on 1 December, which makes this the oldest of A1's notices
        // with a readable time.
        notice("zoned", {{"type", "managerNotice"}, {"createdAt", "2026-12-01T12:00:00+03:00"}});
        // Newer than the quiz notice, yet expected only in the unread figures: its type is kept
        // out of the latest events.
        notice("behavior", {{"type", "behavior"}, {"createdAt", "2026-12-17T09:00:00Z"}});
        // This notice and the next two are dated 18 December, later than A1's other notices. If
        // one slipped through, it would take the first place in the latest events and fail the
        // comparison.
        notice("staff", {{"type", "gradeChange"}, {"userUid", monitor.uid}, {"monitorUid", monitor.uid}, {"createdAt", "2026-12-18T09:00:00Z"}});
        notice("deleted", {{"type", "marks"}, {"_deleted", true}, {"createdAt", "2026-12-18T09:00:00Z"}});
        notice("other-account", {{"type", "marks"}, {"userUid", m_a2.uid}, {"createdAt", "2026-12-18T09:00:00Z"}});
        m_a2Note = id("a2");
        AccessHarness::seed("notifications", m_a2Note, {{"type", "marks"}, {"studentId", m_studentA2}, {"userUid", m_a2.uid},
                                                        {"createdAt", "2026-12-18T10:00:00Z"}});
    }

    // Each student gets the counts of their own records only.
    void figuresCountTheStudentsOwn()
    {
        HttpReply r = homeRead(m_a1, "sefta_student_home_figures_v1");
        QVERIFY2(r.status == 200, r.body.constData());
        QJsonObject f = r.object();
        // d1 and d2 only; a count of three or more would mean that the lesson or the deleted
        // record was let in.
        QCOMPARE(f.value("presentDays").toInt(), 2);
        QCOMPARE(f.value("absentDays").toInt(), 1);
        // quizMark, lessonPlan, "Marks" (isRead the text "true"), managerNotice and behavior.
        QCOMPARE(f.value("unreadCount").toInt(), 5);
        QCOMPARE(sortedTypes(f.value("unreadTypes")), (QStringList{"Marks", "behavior", "lessonPlan", "managerNotice", "quizMark"}));

        r = homeRead(m_a2, "sefta_student_home_figures_v1");
        QVERIFY2(r.status == 200, r.body.constData());
        f = r.object();
        // A2 has a single absent record, so a zero here also shows that A1's present days do not
        // leak across.
        QCOMPARE(f.value("presentDays").toInt(), 0);
        QCOMPARE(f.value("absentDays").toInt(), 1);
        QCOMPARE(f.value("unreadCount").toInt(), 1);
        QCOMPARE(sortedTypes(f.value("unreadTypes")), QStringList{"marks"});
    }

    void latestEventsAreTheFourNewestOfTheStudentsOwn()
    {
        HttpReply r = homeRead(m_a1, "sefta_student_latest_events_v1");
        QVERIFY2(r.status == 200, r.body.constData());
        // The times run 16, 15, 10 and 1 December. The notice that is already read is listed like
        // the others, and the one without a readable time is fifth, so the limit of four cuts it
        // off.
        QCOMPARE(homeEventIds(r.array()), (QStringList{id("quiz"), id("plan"), id("read"), id("zoned")}));
        QCOMPARE(r.array().first().toObject().value("data").toObject().value("title").toString(), QStringLiteral("تبليغ"));

        // Once the newer ones are gone, the notice without a readable time comes last.
        for (const QString &gone : {id("quiz"), id("plan")})
            AccessHarness::seed("notifications", gone, {{"studentId", m_studentA1}, {"type", "marks"}, {"_deleted", true}});
        // Three notices remain, fewer than the limit, so the list is shorter and the one without a
        // readable time now fits at its end.
        r = homeRead(m_a1, "sefta_student_latest_events_v1");
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(homeEventIds(r.array()), (QStringList{id("read"), id("zoned"), id("no-time")}));

        r = homeRead(m_a2, "sefta_student_latest_events_v1");
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(homeEventIds(r.array()), QStringList{m_a2Note});
    }

    // "S", "A1" and "gone" are placeholders that the test replaces with the seeded ids. The rows
    // differ in what is missing: the student role, the studentId, the live record, the active flag
    // or the session.
    void othersAreRefused_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::newRow("monitor") << QJsonObject{{"role", "monitor"}, {"schoolIds", QJsonArray{"S"}}};
        QTest::newRow("manager") << QJsonObject{{"role", "manager"}, {"schoolId", "S"}};
        QTest::newRow("teacher naming a student record") << QJsonObject{{"role", "teacher"}, {"schoolId", "S"}, {"studentId", "A1"}};
        QTest::newRow("student without a record") << QJsonObject{{"role", "student"}, {"schoolId", "S"}};
        QTest::newRow("student whose record is gone") << QJsonObject{{"role", "student"}, {"schoolId", "S"}, {"studentId", "gone"}};
        QTest::newRow("switched-off student") << QJsonObject{{"role", "student"}, {"schoolId", "S"}, {"studentId", "A1"}, {"isActive", false}};
        QTest::newRow("signed out") << QJsonObject{{"signedOut", true}};
    }
    void othersAreRefused()
    {
        QFETCH(QJsonObject, profile);
        // Replaces the placeholders in place. Only values change and no key is added or removed,
        // so the iterator stays valid.
        for (auto it = profile.begin(); it != profile.end(); ++it) {
            if (it.value() == QJsonValue("S"))
                it.value() = m_school;
            else if (it.value() == QJsonValue("A1"))
                it.value() = m_studentA1;
            else if (it.value() == QJsonValue("gone"))
                it.value() = id("st-gone");
        }
        // The loop compares whole values, so an "S" inside an array is not matched there. The
        // array is replaced as a whole here.
        if (profile.value("schoolIds").isArray())
            profile.insert("schoolIds", QJsonArray{m_school});
        // signedOut is a marker for this test and not a profile field: when it is set, no account
        // is created.
        const HarnessUser who = profile.value("signedOut").toBool() ? AccessHarness::anonymous() : AccessHarness::makeUser(profile);
        // Both functions are tried for each caller, so a rule missing from one of them cannot hide
        // behind the other.
        for (const char *name : {"sefta_student_home_figures_v1", "sefta_student_latest_events_v1"}) {
            const HttpReply r = homeRead(who, QString::fromLatin1(name));
            QVERIFY2(r.status == 401 || r.status == 403, qPrintable(QString::fromLatin1(name) + ": " + QString::number(r.status) + r.body));
        }
    }
};

QTEST_GUILESS_MAIN(TestStudentHomeReads)
#include "test_student_home_reads.moc"
