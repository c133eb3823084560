// The pure rules of the teaching plans, as tables of the cases that decide them.

#include "services/committee/exam_committee_service.h"
#include "services/plans/plan_submission_receipts.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

using S = ExamCommitteeService;
using R = PlanSubmissionReceipts;

class TestPlanRules : public QObject
{
    Q_OBJECT

private slots:
    void pages_data();
    void pages();
    void keysAndLabels();
    void assignmentMatching_data();
    void assignmentMatching();
    void planFileMatching_data();
    void planFileMatching();
    void receipts();
    void lessonCount_data();
    void lessonCount();
    void compensationOptions();
    void latestPreparation();
    void analysisLabel_data();
    void analysisLabel();
    void requestText();
};

void TestPlanRules::pages_data()
{
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("texts") << QJsonObject{{"toPage", "12"}, {"fromPage", "3"}} << 3 << 12;
    QTest::newRow("target page") << QJsonObject{{"targetPage", 30}} << 1 << 30;
    QTest::newRow("old keys") << QJsonObject{{"pageFrom", 4}, {"pageTo", 9}} << 4 << 9;
    QTest::newRow("nothing") << QJsonObject{} << 1 << 0;
    QTest::newRow("not a number") << QJsonObject{{"fromPage", "x"}, {"toPage", "y"}} << 1 << 0;
}

void TestPlanRules::pages()
{
    QFETCH(QJsonObject, plan);
    QFETCH(int, from);
    QFETCH(int, to);
    QCOMPARE(S::planFromPage(plan), from);
    QCOMPARE(S::planToPage(plan), to);
}

void TestPlanRules::keysAndLabels()
{
    const QJsonObject a{{"schoolId", "s1"}, {"subjectId", ""}, {"subject", QStringLiteral("رياضيات")}, {"gradeId", "g7"},
                        {"sectionId", ""}, {"sectionName", QStringLiteral("أ")}};
    QCOMPARE(S::assignmentKey(a), QStringLiteral("s1|رياضيات|g7|أ"));
    QCOMPARE(S::assignmentKey(QJsonObject{{"subjectName", "x"}}), QStringLiteral("|x||"));
    QCOMPARE(S::assignmentKey(QJsonObject{}), QString());
    // A present but blank subject wins over subjectName.
    QCOMPARE(S::assignmentKey(QJsonObject{{"schoolId", "s"}, {"subject", " "}, {"subjectName", "y"}}), QStringLiteral("s|||"));
    QCOMPARE(S::assignmentLabel(QJsonObject{}), QStringLiteral("مادة"));
    QCOMPARE(S::assignmentLabel(QJsonObject{{"schoolName", QStringLiteral("المدرسة الأولى")}, {"subject", QStringLiteral("رياضيات")},
                                            {"gradeName", QStringLiteral("الأول المتوسط")}, {"sectionName", QStringLiteral("أ")}}),
             QStringLiteral("المدرسة الأولى • رياضيات • الأول المتوسط • شعبة أ"));
    // A plan file has no key; a plan without a stored key has the key of its own fields.
    QCOMPARE(S::planAssignmentKey(QJsonObject{{"_filePlan", true}, {"assignmentKey", "k"}}), QString());
    QCOMPARE(S::planAssignmentKey(QJsonObject{{"assignmentKey", " k "}}), QStringLiteral("k"));
    QCOMPARE(S::planAssignmentKey(QJsonObject{{"schoolId", "s1"}, {"subjectName", "m"}, {"gradeName", "g"}}), QStringLiteral("s1|m|g|"));
    // Assignments of a teacher: one per key, the empty ones dropped, the school filter, sorted by label.
    const QJsonObject teacher{{"assignments", QJsonArray{QJsonObject{{"schoolId", "s2"}, {"subject", "b"}},
                                                        QJsonObject{{"schoolId", "s1"}, {"subject", "a"}},
                                                        QJsonObject{{"schoolId", "s1"}, {"subject", "a"}, {"note", "repeat"}},
                                                        QJsonObject{}, QJsonValue("not a map")}}};
    const QList<QJsonObject> all = S::assignmentsForTeacher(teacher);
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.first().value("subject").toString(), QStringLiteral("a"));
    QVERIFY(!all.first().contains("note"));
    QCOMPARE(S::assignmentsForTeacher(teacher, {"s2"}).size(), 1);
}

void TestPlanRules::assignmentMatching_data()
{
    QTest::addColumn<QJsonObject>("assignment");
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<bool>("matches");
    const QJsonObject base{{"schoolId", "s1"}, {"subjectId", "m1"}, {"subject", QStringLiteral("الرياضيات")}, {"gradeName", "g"}};
    QTest::newRow("different ids, same name") << base << QJsonObject{{"schoolId", "s1"}, {"subjectId", "m2"}, {"subjectName", QStringLiteral("الرياضيات")}} << true;
    QTest::newRow("different ids and names") << base << QJsonObject{{"schoolId", "s1"}, {"subjectId", "m2"}, {"subjectName", QStringLiteral("العلوم")}} << false;
    QTest::newRow("no ids, plan without subject") << QJsonObject{{"schoolId", "s1"}, {"subject", "x"}} << QJsonObject{{"schoolId", "s1"}} << true;
    QTest::newRow("other school") << base << QJsonObject{{"schoolId", "s2"}, {"subjectId", "m1"}} << false;
    QTest::newRow("school names compared without ids")
        << QJsonObject{{"schoolName", QStringLiteral("مدرسة  أحمد")}} << QJsonObject{{"schoolName", QStringLiteral("مدرسه احمد")}} << false;
    QTest::newRow("school names alike") << QJsonObject{{"schoolName", QStringLiteral("مدرسة  أحمد")}}
                                        << QJsonObject{{"schoolName", QStringLiteral("مدرسة احمد ")}} << true;
    QTest::newRow("grade by name") << base << QJsonObject{{"schoolId", "s1"}, {"subjectId", "m1"}, {"gradeName", "h"}} << false;
    QTest::newRow("section by id") << QJsonObject{{"sectionId", "a"}, {"sectionName", "x"}} << QJsonObject{{"sectionId", "b"}, {"sectionName", "x"}} << false;
    QTest::newRow("plan file by its own rule")
        << QJsonObject{{"schoolId", "s1"}, {"subject", "m"}} << QJsonObject{{"_filePlan", true}, {"schoolId", "s1"}, {"subject", "m"}} << false;
}

void TestPlanRules::assignmentMatching()
{
    QFETCH(QJsonObject, assignment);
    QFETCH(QJsonObject, plan);
    QFETCH(bool, matches);
    QCOMPARE(S::assignmentMatchesPlan(assignment, plan), matches);
}

void TestPlanRules::planFileMatching_data()
{
    QTest::addColumn<QJsonObject>("plan");
    QTest::addColumn<bool>("matches");
    const QJsonObject file{{"fileKey", "k"}, {"schoolId", "s1"}, {"subject", QStringLiteral("الإسلامية ")}};
    QTest::newRow("school and subject") << file << true;
    QJsonObject noKey = file;
    noKey.insert("fileKey", "");
    QTest::newRow("no file key") << noKey << false;
    QJsonObject blank = file;
    blank.insert("schoolId", " s1");
    QTest::newRow("school with a leading blank") << blank << false;
    QJsonObject deleted = file;
    deleted.insert("_deleted", true);
    QTest::newRow("deleted") << deleted << false;
    QJsonObject otherSection = file;
    otherSection.insert("sectionName", QStringLiteral("ب"));
    QTest::newRow("another section") << otherSection << false;
    QJsonObject sameSection = file;
    sameSection.insert("sectionName", QStringLiteral(" أ"));
    QTest::newRow("same section") << sameSection << true;
}

void TestPlanRules::planFileMatching()
{
    QFETCH(QJsonObject, plan);
    QFETCH(bool, matches);
    const QJsonObject assignment{{"schoolId", "s1"}, {"subject", QStringLiteral("الاسلامية")}, {"gradeName", "g"}, {"sectionName", QStringLiteral("أ")}};
    QCOMPARE(R::matches(assignment, plan), matches);
    QJsonObject receipt = plan;
    receipt.insert("_filePlan", true);
    QCOMPARE(S::assignmentMatchesPlan(assignment, receipt), matches);
}

void TestPlanRules::receipts()
{
    const QJsonObject row{{"ownerId", "o1"}, {"teacherId", "t1"}, {"subject", "m"}, {"fileKey", "k"}};
    const QJsonObject r = R::file(row);
    QCOMPARE(r.value("teacherId").toString(), QStringLiteral("o1"));
    QCOMPARE(r.value("details").toString(), QStringLiteral("خطة مرفقة: ملف"));
    QVERIFY(r.value("_filePlan").toBool());
    QVERIFY(!row.contains("_filePlan"));
    QCOMPARE(R::file(QJsonObject{{"fileName", "a.pdf"}}).value("details").toString(), QStringLiteral("خطة مرفقة: a.pdf"));
    QVERIFY(R::belongsToTeacher(QJsonObject{{"teacherId", "d1"}}, QJsonObject{{"_documentId", "d1"}}));
    QVERIFY(!R::belongsToTeacher(QJsonObject{}, QJsonObject{{"uid", ""}}));
    QVERIFY(!R::belongsToTeacher(QJsonObject{{"ownerId", "x"}}, QJsonObject{{"uid", "y"}}));
    QList<QJsonObject> list{QJsonObject{{"id", "none"}}, QJsonObject{{"id", "old"}, {"createdAt", "2025-01-01T00:00:00Z"}},
                            QJsonObject{{"id", "new"}, {"_createdAt", "2025-06-01T00:00:00Z"}}};
    R::sortNewestFirst(list);
    QCOMPARE(list.at(0).value("id").toString(), QStringLiteral("new"));
    QCOMPARE(list.at(2).value("id").toString(), QStringLiteral("none"));
}

void TestPlanRules::lessonCount_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<int>("count");
    // 2026-03-01 is a Sunday.
    QTest::newRow("sunday to saturday") << QDate(2026, 3, 1) << QDate(2026, 3, 7) << 3;
    QTest::newRow("start after end") << QDate(2026, 3, 7) << QDate(2026, 3, 1) << 0;
    QTest::newRow("one tuesday") << QDate(2026, 3, 3) << QDate(2026, 3, 3) << 2;
    QTest::newRow("two weeks") << QDate(2026, 3, 1) << QDate(2026, 3, 14) << 6;
}

void TestPlanRules::lessonCount()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(int, count);
    const QJsonObject assignment{{"subject", QStringLiteral("رياضيات")}, {"sectionName", QStringLiteral("أ")}};
    const QList<QJsonObject> rows{
        QJsonObject{{"dayName", QStringLiteral("الأحد")}, {"subject", QStringLiteral("رياضيات")}},
        QJsonObject{{"dayName", QStringLiteral("الثلاثاء")}, {"subject", QStringLiteral("رياضيات")}, {"timeText", "08:00"}},
        QJsonObject{{"dayName", QStringLiteral("الثلاثاء")}, {"subjectName", QStringLiteral("رياضيات")}, {"timeText", "09:00"}},
        QJsonObject{{"dayName", QStringLiteral("الأربعاء")}, {"subject", QStringLiteral("رياضيات")}, {"sectionName", QStringLiteral("ب")}},
        QJsonObject{{"dayName", "Wednesday"}, {"subject", QStringLiteral("رياضيات")}},
        QJsonObject{{"dayName", QStringLiteral("الخميس")}, {"subject", QStringLiteral("علوم")}},
    };
    QCOMPARE(S::lessonCountInPeriod(rows, assignment, QDateTime(start, QTime(0, 0)), QDateTime(end, QTime(0, 0))), count);
    QCOMPARE(S::weekdayForDayName(QStringLiteral("الأربعاء")), 3);
    QCOMPARE(S::weekdayForDayName(QStringLiteral("الإثنين")), 1);
    QCOMPARE(S::weekdayForDayName("Wednesday"), 99);
}

void TestPlanRules::compensationOptions()
{
    const QList<QJsonObject> sorted = S::sortedScheduleRows({
        QJsonObject{{"dayName", QStringLiteral("الأحد")}, {"timeText", "08:00"}, {"sectionName", QStringLiteral("أ")}},
        QJsonObject{{"dayName", QStringLiteral("الاثنين")}, {"timeText", "08:00"}, {"sectionName", QStringLiteral("أ")}},
        QJsonObject{{"dayName", QStringLiteral("الاثنين")}, {"timeText", "07:00"}, {"sectionName", QStringLiteral("ب")}},
    });
    const QList<QJsonObject> options = S::compensationOptionsOf(sorted);
    QCOMPARE(options.size(), 2);
    QCOMPARE(options.at(0).value("timeText").toString(), QStringLiteral("07:00"));
    QCOMPARE(options.at(1).value("dayName").toString(), QStringLiteral("الاثنين"));
    QCOMPARE(options.at(1).value("subject").toString(), QString());
}

void TestPlanRules::latestPreparation()
{
    const QJsonObject plan{{"teacherId", "t"}, {"schoolId", "s"}, {"subjectId", "m"}, {"gradeId", "g"}, {"sectionName", QStringLiteral("أ")}};
    const QList<QJsonObject> entries{
        QJsonObject{{"entryType", "preparation"}, {"schoolId", "s"}, {"subjectId", "m"}, {"toPage", 5}, {"createdAt", "2026-01-01T00:00:00Z"}},
        QJsonObject{{"entryType", "preparation"}, {"schoolId", "s"}, {"subjectId", "m"}, {"gradeId", "g"}, {"toPage", 9},
                    {"createdAt", "2026-02-01T00:00:00Z"}},
        QJsonObject{{"entryType", "preparation"}, {"schoolId", "s"}, {"subjectName", "m"}, {"toPage", 50}, {"createdAt", "2026-03-01T00:00:00Z"}},
        QJsonObject{{"entryType", "quiz"}, {"schoolId", "s"}, {"subjectId", "m"}, {"toPage", 70}, {"createdAt", "2026-04-01T00:00:00Z"}},
        QJsonObject{{"entryType", "preparation"}, {"schoolId", "s"}, {"subjectId", "m"}, {"gradeId", "h"}, {"toPage", 80},
                    {"createdAt", "2026-05-01T00:00:00Z"}},
        QJsonObject{{"entryType", "preparation"}, {"schoolId", "s"}, {"subjectId", "m"}, {"sectionName", QStringLiteral("ب")}, {"toPage", 90},
                    {"createdAt", "2026-06-01T00:00:00Z"}},
    };
    const auto found = S::latestPreparationAmong(entries, plan);
    QVERIFY(found);
    QCOMPARE(found->value("toPage").toInt(), 9);
    QVERIFY(!S::latestPreparationAmong({}, plan));
}

void TestPlanRules::analysisLabel_data()
{
    QTest::addColumn<int>("reached");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("label");
    QTest::newRow("45 percent") << 9 << "" << 20 << 1 << QStringLiteral("متأخر");
    QTest::newRow("50 percent") << 10 << "" << 20 << 1 << QStringLiteral("طبيعي");
    QTest::newRow("beyond") << 21 << "" << 20 << 1 << QStringLiteral("متقدم");
    QTest::newRow("skipped without preparation") << -1 << "skipped" << 20 << 1 << QStringLiteral("تم تخطي الخطة");
    QTest::newRow("no preparation") << -1 << "" << 20 << 1 << QStringLiteral("لا يوجد تحضير موثق");
    QTest::newRow("page zero") << 0 << "extended" << 20 << 1 << QStringLiteral("لا يوجد تحضير موثق");
    QTest::newRow("no span") << 3 << "" << 4 << 10 << QStringLiteral("طبيعي");
    QTest::newRow("before the first page") << 2 << "" << 20 << 10 << QStringLiteral("متأخر");
}

void TestPlanRules::analysisLabel()
{
    QFETCH(int, reached);
    QFETCH(QString, resolution);
    QFETCH(int, target);
    QFETCH(int, from);
    QFETCH(QString, label);
    const std::optional<int> r = reached < 0 ? std::nullopt : std::optional<int>(reached);
    QCOMPARE(S::analysisLabel(r, resolution, target, from), label);
}

void TestPlanRules::requestText()
{
    const QDateTime start(QDate(2026, 4, 1), QTime(0, 0));
    const QDateTime end(QDate(2026, 4, 30), QTime(0, 0));
    // A stored day (the UTC instant of the local midnight) shows as the picked day.
    QCOMPARE(S::shortDate(start.toUTC()), QStringLiteral("01/04/2026"));
    QCOMPARE(S::monthlyRequestText(start, end, QStringLiteral(" النور "), QStringLiteral("  ")),
             QStringLiteral("يرجى إرسال الخطة الشهرية للفترة 01/04/2026 - 30/04/2026\nالمدرسة: النور"));
    QCOMPARE(S::submissionText(QJsonObject{}, QJsonObject{{"subject", "m"}}, 1, 2), QStringLiteral("أرسل مدرس خطة m من صفحة 1 إلى صفحة 2."));
}

QTEST_GUILESS_MAIN(TestPlanRules)
#include "test_plan_rules.moc"
