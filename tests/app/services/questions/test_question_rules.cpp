// The pure rules of the question delivery requests, as tables of the cases that decide them.

#include "pages/questions/committee_question_delivery_page.h"
#include "pages/questions/committee_question_request_details_page.h"
#include "services/committee/exam_committee_service.h"

#include <QJsonArray>
#include <QtTest>

using S = ExamCommitteeService;
using ListPage = CommitteeQuestionDeliveryPage;
using DetailsPage = CommitteeQuestionRequestDetailsPage;

namespace {

QJsonObject assignment(const QString &school, const QString &subjectId, const QString &subject, const QString &section = "a")
{
    return {{"schoolId", school}, {"schoolName", "School " + school}, {"subjectId", subjectId}, {"subject", subject},
            {"gradeName", "g1"}, {"sectionName", section}};
}

QStringList keysOf(const QList<QJsonObject> &items)
{
    QStringList out;
    for (const QJsonObject &i : items)
        out << i.value("deliveryKey").toString();
    return out;
}

} // namespace

class TestQuestionRules : public QObject
{
    Q_OBJECT

private slots:
    void subjectKey_data()
    {
        QTest::addColumn<QJsonObject>("assignment");
        QTest::addColumn<QString>("key");
        QTest::newRow("subject id wins") << QJsonObject{{"schoolId", " s1 "}, {"subjectId", " m1 "}, {"subject", "Math"}} << "t|s1|m1";
        QTest::newRow("name without id") << QJsonObject{{"schoolId", "s1"}, {"subject", " Math "}} << "t|s1|Math";
        QTest::newRow("subjectName when no subject") << QJsonObject{{"schoolId", "s1"}, {"subjectName", "Art"}} << "t|s1|Art";
        QTest::newRow("nothing") << QJsonObject{} << "t||";
        QTest::newRow("numeric ids") << QJsonObject{{"schoolId", 7}, {"subjectId", 12}} << "t|7|12";
    }
    void subjectKey()
    {
        QFETCH(QJsonObject, assignment);
        QFETCH(QString, key);
        QCOMPARE(S::questionSubjectKey("t", assignment), key);
    }

    void itemsForTeachers()
    {
        const QJsonObject zed{{"uid", "t2"}, {"fullName", "Zed"},
                              {"assignments", QJsonArray{assignment("s1", "", "Chem", "a"), assignment("s1", "", "Chem", "b")}}};
        const QJsonObject amy{{"_documentId", "t1"}, {"name", "Amy"},
                              {"assignments", QJsonArray{assignment("s1", "m1", "Math", "a"), assignment("s1", "m1", "Math", "b"),
                                                         assignment("s1", "ar1", "Arabic"), assignment("s1", "ar2", "Arabic"),
                                                         assignment("s2", "p1", "Physics")}}};
        const QJsonObject nobody{{"fullName", "No id"}, {"assignments", QJsonArray{assignment("s1", "x", "X")}}};
        const QList<QJsonObject> items = S::questionItemsForTeachers({zed, nobody, amy}, {"s1"});
        // One item per subject of a school (two sections give one), two for two subject ids of one name, none of
        // another school or of a teacher without id; sorted by teacher, school and subject name.
        QCOMPARE(keysOf(items), (QStringList{"t1|s1|ar1", "t1|s1|ar2", "t1|s1|m1", "t2|s1|Chem"}));
        QCOMPARE(items.first().value("teacherName").toString(), QStringLiteral("Amy"));
        QCOMPARE(items.first().value("schoolName").toString(), QStringLiteral("School s1"));
        // No allowed schools restricts nothing.
        QVERIFY(keysOf(S::questionItemsForTeachers({amy}, {})).contains("t1|s2|p1"));
        // A subject without any name is "مادة".
        const QJsonObject blank{{"uid", "t3"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", "s1"}, {"subjectId", "q"}}}}};
        QCOMPARE(S::questionItemsForTeachers({blank}, {"s1"}).first().value("subjectName").toString(), QStringLiteral("مادة"));
    }

    void itemsFromRequest()
    {
        QCOMPARE(S::questionItemsFromRequest({{"questionItems", "not a list"}}).size(), 0);
        const QJsonObject request{{"questionItems", QJsonArray{QJsonObject{{"deliveryKey", "k1"}, {"teacherUid", "t1"}}, 5,
                                                               QJsonObject{{"deliveryKey", " "}, {"teacherUid", "t1"}},
                                                               QJsonObject{{"deliveryKey", "k3"}, {"teacherUid", ""}},
                                                               QJsonObject{{"deliveryKey", "k2"}, {"teacherUid", "t2"}}}}};
        QCOMPARE(keysOf(S::questionItemsFromRequest(request)), (QStringList{"k1", "k2"}));
    }

    void pushText()
    {
        QCOMPARE(S::questionPushText("  "), QStringLiteral("يرجى تسليم الأسئلة إلى اللجنة الامتحانية."));
        QCOMPARE(S::questionPushText(" قبل الخميس "), QStringLiteral("يرجى تسليم الأسئلة إلى اللجنة الامتحانية. قبل الخميس"));
    }

    void academicYear_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("year");
        QTest::newRow("31 August") << QDate(2027, 8, 31) << "2026-2027";
        QTest::newRow("1 September") << QDate(2026, 9, 1) << "2026-2027";
        QTest::newRow("January") << QDate(2027, 1, 15) << "2026-2027";
        QTest::newRow("December") << QDate(2026, 12, 31) << "2026-2027";
    }
    void academicYear()
    {
        QFETCH(QDate, day);
        QFETCH(QString, year);
        QCOMPARE(ListPage::defaultAcademicYear(day), year);
    }

    void order()
    {
        const QList<QJsonObject> sorted = ListPage::sortedRequests({{{"n", "old"}, {"createdAt", "2026-01-01T10:00:00.000Z"}},
                                                                    {{"n", "none"}},
                                                                    {{"n", "new"}, {"createdAt", "2026-03-01T10:00:00.000Z"}},
                                                                    {{"n", "bad"}, {"createdAt", "yesterday"}}});
        QStringList names;
        for (const QJsonObject &r : sorted)
            names << r.value("n").toString();
        QCOMPARE(names, (QStringList{"new", "old", "none", "bad"}));
    }

    void cardTexts_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const QJsonArray items{QJsonObject{{"deliveryKey", "k1"}, {"teacherUid", "t1"}}, QJsonObject{{"deliveryKey", "k2"}, {"teacherUid", "t1"}}};
        QTest::newRow("full") << QJsonObject{{"questionItems", items}, {"deliveredQuestionKeys", QJsonArray{"k2"}}, {"schoolName", "Nour"},
                                             {"academicYear", "2026-2027"}, {"note", " soon "}}
                              << QStringLiteral("المواد المستلمة 1 / 2") << QStringLiteral("Nour\nالسنة الدراسية: 2026-2027\nsoon");
        QTest::newRow("earlier form, bare") << QJsonObject{{"teacherIds", QJsonArray{"t1"}}} << QStringLiteral("طلب تسليم أسئلة")
                                            << QStringLiteral("اضغط لمتابعة كل مدرس ومادة");
    }
    void cardTexts()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QCOMPARE(ListPage::cardTitle(request), title);
        QCOMPARE(ListPage::cardSubtitle(request), subtitle);
    }

    void deliveredState()
    {
        const QJsonObject item1{{"teacherUid", "t1"}, {"deliveryKey", "t1|s|a"}};
        const QJsonObject item2{{"teacherUid", "t2"}, {"deliveryKey", "t2|s|b"}};
        // Teachers of the earlier form count while no subject key is recorded…
        DetailsPage::Delivered d = DetailsPage::deliveredOf({{"deliveredTeacherIds", QJsonArray{"t1"}}});
        QVERIFY(d.counts(item1));
        QVERIFY(!d.counts(item2));
        // …and no longer once one is.
        d = DetailsPage::deliveredOf({{"deliveredTeacherIds", QJsonArray{"t1"}}, {"deliveredQuestionKeys", QJsonArray{"t2|s|b"}}});
        QVERIFY(!d.counts(item1));
        QVERIFY(d.counts(item2));
    }
};

QTEST_MAIN(TestQuestionRules)
#include "test_question_rules.moc"
