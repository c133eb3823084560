/*
 * Feeds hand-built JSON documents to StudentRecord and StudentPlacement and checks what they read,
 * judge and produce, with no backend involved. The reading tests wrap a document and ask the
 * record for its values. The patch tests take the fields to write as a JSON object, lay them over
 * a stored document key by key, and judge the merged result with invariantViolations, isHidden or
 * isPlacedAsSection. A slot ending in _data fills the rows that the slot of the same name then
 * fetches, one row per run. The tests share no state, so their order does not matter.
 */
#include "services/students/student_record.h"

#include <QJsonObject>
#include <QTest>

// The student record: reading its older aliases, the intake test, and the patches that keep its invariants.
class TestStudentRecord : public QObject
{
    Q_OBJECT

private slots:
    void pendingIntake_data();
    void pendingIntake();
    void aliases();
    void studentNumber_data();
    void studentNumber();
    void hideKeepsFormerPlacement();
    void placementFromSectionWritesAllFields();
    void invariants_data();
    void invariants();
    void numbersComplete();
};

void TestStudentRecord::pendingIntake_data()
{
    QTest::addColumn<QJsonObject>("student");
    QTest::addColumn<bool>("pending");
    QTest::newRow("hidden, whatever the status") << QJsonObject{{"isDeleted", true}, {"registrationStatus", "pending_manager"}} << false;
    // Text is not the boolean true, so the record is not hidden; with no status, section or
    // account it then counts as pending, like the row with nothing below.
    QTest::newRow("hidden as text is not hidden") << QJsonObject{{"isDeleted", "true"}} << true;
    QTest::newRow("pending_manager with spaces") << QJsonObject{{"registrationStatus", "  pending_manager "}, {"sectionId", "s"}} << true;
    QTest::newRow("returned is pending") << QJsonObject{{"registrationStatus", "returned_to_accounts"}} << true;
    // Active alone gives false in the next row, so it is the marker that decides here.
    QTest::newRow("active but marker true (rule 4 before 5)") << QJsonObject{{"registrationStatus", "active"}, {"pendingManagerAssignment", true}} << true;
    QTest::newRow("active") << QJsonObject{{"registrationStatus", "active"}} << false;
    // Without a status a record is pending unless a section, an account or an approval speaks
    // against it, as in the rows after this one.
    QTest::newRow("no status, nothing") << QJsonObject{{"fullName", "x"}} << true;
    QTest::newRow("no status, placed") << QJsonObject{{"sectionId", "s1"}} << false;
    QTest::newRow("no status, account") << QJsonObject{{"userUid", "u1"}} << false;
    QTest::newRow("no status, approved") << QJsonObject{{"managerApprovalStatus", " approved"}} << false;
}

void TestStudentRecord::pendingIntake()
{
    QFETCH(QJsonObject, student);
    QFETCH(bool, pending);
    QCOMPARE(StudentRecord(student).isPendingIntake(), pending);
}

void TestStudentRecord::aliases()
{
    // A blank guardianPhone and a null fullName count as absent, so the getters with a fallback go
    // on to the next key.
    const StudentRecord r(QJsonObject{{"_documentId", "st1"}, {"guardianPhone", "  "}, {"fatherPhone", "0770"},
                                      {"phoneNumber", "0780"}, {"homeAddress", "البصرة"}, {"name", "قديم"}, {"fullName", QJsonValue::Null}});
    QCOMPARE(r.id(), QStringLiteral("st1"));
    QCOMPARE(r.guardianPhone(), QStringLiteral("0770"));
    // phoneNumber is not a fallback for guardianPhone(), which gives an empty text here;
    // anyGuardianPhone() does go on to it.
    QCOMPARE(StudentRecord(QJsonObject{{"phoneNumber", "0780"}}).guardianPhone(), QString());
    QCOMPARE(StudentRecord(QJsonObject{{"phoneNumber", "0780"}}).anyGuardianPhone(), QStringLiteral("0780"));
    QCOMPARE(r.address(), QStringLiteral("البصرة"));
    QCOMPARE(r.nameOrOlderName(), QStringLiteral("قديم"));
    QCOMPARE(r.fullName(), QString());
}

void TestStudentRecord::studentNumber_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<int>("expected"); // -1: none
    QTest::newRow("integer") << QJsonValue(3) << 3;
    QTest::newRow("text") << QJsonValue("2") << 2;
    QTest::newRow("empty text") << QJsonValue("") << -1;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << -1;
    QTest::newRow("garbage") << QJsonValue("x") << -1;
}

void TestStudentRecord::studentNumber()
{
    QFETCH(QJsonValue, stored);
    QFETCH(int, expected);
    QJsonObject doc;
    // Undefined marks the row without the key; the document is then left empty.
    if (!stored.isUndefined())
        doc.insert("studentNumber", stored);
    const std::optional<int> n = StudentRecord(doc).studentNumber();
    QCOMPARE(n.value_or(-1), expected);
}

void TestStudentRecord::hideKeepsFormerPlacement()
{
    const QJsonObject stored{{"fullName", "أحمد علي"}, {"schoolId", "sch"}, {"gradeId", "g1"}, {"gradeName", "الأول"},
                             {"sectionId", "s1"}, {"sectionName", "أ"}, {"tuitionFee", 500}, {"studentNumber", 4}};
    QJsonObject after = stored;
    // The patch is laid over the stored record key by key. Such a merge cannot remove a key, so
    // the patch has to write sectionId itself for it to end up empty below.
    const QJsonObject patch = StudentRecord::hidePatch(stored, "2026-01-01T00:00:00.000Z");
    for (auto it = patch.begin(); it != patch.end(); ++it)
        after.insert(it.key(), it.value());
    QVERIFY(StudentRecord::invariantViolations(after).isEmpty());
    QVERIFY(StudentRecord(after).isHidden());
    QCOMPARE(after.value("deletedPreviousSectionId").toString(), QStringLiteral("s1"));
    QCOMPARE(after.value("deletedPreviousGradeName").toString(), QStringLiteral("الأول"));
    QCOMPARE(after.value("sectionId").toString(), QString());
    QCOMPARE(after.value("tuitionFee").toInt(), 500);
    QCOMPARE(after.value("studentNumber").toInt(), 4);
    QCOMPARE(after.value("schoolId").toString(), QStringLiteral("sch"));
    QCOMPARE(after.value("deletedByRole").toString(), QStringLiteral("manager"));
}

void TestStudentRecord::placementFromSectionWritesAllFields()
{
    const QJsonObject section{{"name", "ب"}, {"gradeId", "g2"}, {"gradeName", "الثاني"}, {"schoolId", "sch"},
                              {"schoolName", "المدرسة"}};
    const StudentPlacement p = StudentPlacement::fromSection("s2", section);
    const QJsonObject patch = StudentRecord::placementPatch(p, "t");
    // A section without subject or teacher still writes those fields (empty): a move never keeps the
    // former section's subject and teacher.
    for (const char *key : {"schoolId", "schoolName", "gradeId", "gradeName", "sectionId", "sectionName", "subject",
                            "teacherId", "teacherName", "updatedAt"})
        QVERIFY2(patch.contains(QLatin1String(key)), key);
    QJsonObject student{{"subject", "رياضيات"}, {"teacherName", "قديم"}};
    for (auto it = patch.begin(); it != patch.end(); ++it)
        student.insert(it.key(), it.value());
    QVERIFY(StudentRecord::isPlacedAsSection(student, "s2", section));
    // One former value is enough: the section has no subject, so the record must have an empty one
    // to count as placed there.
    student.insert("subject", "رياضيات");
    QVERIFY(!StudentRecord::isPlacedAsSection(student, "s2", section));
}

void TestStudentRecord::invariants_data()
{
    QTest::addColumn<QJsonObject>("student");
    QTest::addColumn<int>("violations");
    QTest::newRow("hidden but placed") << QJsonObject{{"isDeleted", true}, {"sectionId", "s"}} << 1;
    QTest::newRow("placed without school") << QJsonObject{{"sectionId", "s"}, {"gradeName", "g"}} << 1;
    QTest::newRow("pending intake") << QJsonObject{{"schoolId", "a"}, {"gradeName", "g"}, {"sectionId", ""}} << 0;
    // An empty text is tolerated as not numbered yet, but zero in the next row is taken as a
    // number and breaks a rule.
    QTest::newRow("imported number empty") << QJsonObject{{"studentNumber", ""}} << 0;
    QTest::newRow("number zero") << QJsonObject{{"studentNumber", 0}} << 1;
}

void TestStudentRecord::invariants()
{
    QFETCH(QJsonObject, student);
    QFETCH(int, violations);
    QCOMPARE(StudentRecord::invariantViolations(student).size(), violations);
}

void TestStudentRecord::numbersComplete()
{
    QVERIFY(StudentRecord::numbersAreComplete({}));
    // The numbers 2 and 1, one of them text, fill 1 to 2 whatever the order of the students. 1 and
    // 3 leave a gap, and a student without a number also makes the list incomplete.
    QVERIFY(StudentRecord::numbersAreComplete({QJsonObject{{"studentNumber", 2}}, QJsonObject{{"studentNumber", "1"}}}));
    QVERIFY(!StudentRecord::numbersAreComplete({QJsonObject{{"studentNumber", 1}}, QJsonObject{{"studentNumber", 3}}}));
    QVERIFY(!StudentRecord::numbersAreComplete({QJsonObject{{"studentNumber", 1}}, QJsonObject{}}));
}

QTEST_GUILESS_MAIN(TestStudentRecord)
#include "test_student_record.moc"
