// The pure rules of the teachers area: the form's checks, the fold of a person's records into one card, the search,
// the history list and its restore button, and the timetable fill a link makes.

#include "services/teachers/teacher_accounts_service.h"
#include "services/teachers/teacher_cards.h"
#include "services/teachers/teacher_timetable_fill.h"
#include "services/timetables/lesson_times.h"

#include <QJsonArray>
#include <QtTest>

namespace {

const QString kSchool = QStringLiteral("sch-1");

QJsonObject teacher(const QString &id, QJsonObject fields)
{
    fields.insert(QStringLiteral("_documentId"), id);
    if (!fields.contains(QStringLiteral("role")))
        fields.insert(QStringLiteral("role"), QStringLiteral("teacher"));
    if (!fields.contains(QStringLiteral("schoolIds")))
        fields.insert(QStringLiteral("schoolIds"), QJsonArray{kSchool});
    return fields;
}

QJsonObject entry(const QString &subject, const QString &section = QStringLiteral("s1"), const QString &school = kSchool)
{
    return {{"schoolId", school}, {"schoolName", QStringLiteral("مدرسة")}, {"gradeId", "g1"}, {"gradeName", QStringLiteral("الأول")},
            {"sectionId", section}, {"sectionName", QStringLiteral("أ")}, {"subject", subject}};
}

} // namespace

class TestTeacherCards : public QObject
{
    Q_OBJECT

private slots:
    void formProblem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces for a name, bad e-mail too") << "   " << "x" << "1" << QStringLiteral("اكتب اسم المدرس");
        QTest::newRow("no full stop") << "م" << "a@b" << "123456" << QStringLiteral("اكتب بريداً إلكترونياً صحيحاً");
        QTest::newRow("no at sign") << "م" << "a.b" << "123456" << QStringLiteral("اكتب بريداً إلكترونياً صحيحاً");
        QTest::newRow("the two signs anywhere") << "م" << ".a@b" << "123456" << QString();
        QTest::newRow("five characters") << "م" << "a@b.c" << "12345" << QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
        // The white space around a password does not count: the server trims it, and so does every sign-in.
        QTest::newRow("spaces around do not count") << "م" << "a@b.c" << " 1234 " << QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
        QTest::newRow("tabs and spaces around five") << "م" << "a@b.c" << "\t12345  " << QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
        QTest::newRow("six inside spaces") << "م" << "a@b.c" << "  123456 " << QString();
        QTest::newRow("an inner space counts") << "م" << "a@b.c" << "12 345" << QString();
    }

    void formProblem()
    {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(TeacherAccountsService::formProblem(name, email, password).value_or(QString()), expected);
    }

    void foldKey_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("key");
        QTest::newRow("e-mail, case and spaces") << QJsonObject{{"email", " Ali@X.Local "}, {"uid", "u"}} << "email:ali@x.local";
        QTest::newRow("uid") << QJsonObject{{"email", "  "}, {"uid", " u1 "}} << "uid:u1";
        QTest::newRow("neither") << QJsonObject{} << "doc:d1";
    }

    void foldKey()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, key);
        QCOMPARE(TeacherCards::uniqueTeacherKey(data, QStringLiteral("d1")), key);
    }

    void build()
    {
        const QList<QJsonObject> docs{
            teacher("b", {{"fullName", QStringLiteral("باسم")}, {"email", "B@x.local"}, {"assignments", QJsonArray{entry(QStringLiteral("علوم"))}}}),
            teacher("a", {{"fullName", QStringLiteral("أحمد")}, {"email", "a@x.local"}}),
            // The same person as "b" by e-mail: one card, subjects joined, the first record kept.
            teacher("b2", {{"fullName", ""}, {"email", " b@X.local "}, {"username", "bee"},
                           {"assignments", QJsonArray{entry(QStringLiteral("رياضيات")), entry(QStringLiteral("فن"), "s9", "other")}}}),
            teacher("off", {{"fullName", "x"}, {"isActive", false}}),
            teacher("gone", {{"fullName", "x"}, {"_deleted", true}}),
            teacher("archived", {{"fullName", "x"}, {"archivedSchoolIds", QJsonArray{kSchool}}}),
            teacher("elsewhere", {{"fullName", "x"}, {"schoolIds", QJsonArray{"other"}}}),
            teacher("student", {{"fullName", "x"}, {"role", "student"}}),
        };
        const QList<TeacherCard> cards = TeacherCards::build(docs, kSchool, QStringLiteral("مدرستي"));
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.at(0).name, QStringLiteral("أحمد"));
        QCOMPARE(cards.at(0).subjects, QStringList());
        QCOMPARE(cards.at(0).schoolNames, QStringList{QStringLiteral("مدرستي")});
        QCOMPARE(cards.at(1).documentId, QStringLiteral("b"));
        QCOMPARE(cards.at(1).username, QStringLiteral("bee"));
        QCOMPARE(cards.at(1).subjects, (QStringList{QStringLiteral("رياضيات"), QStringLiteral("علوم")}));
        QCOMPARE(cards.at(1).loginName(), QStringLiteral("bee"));
        QCOMPARE(cards.at(0).loginName(), QStringLiteral("a@x.local"));
        QCOMPARE(TeacherCards::search(cards, QStringLiteral("  باس ")).size(), 1);
        QCOMPARE(TeacherCards::search(cards, QStringLiteral("   ")).size(), 2);
        QCOMPARE(TeacherCards::liveIdentities(docs).contains(QStringLiteral("off")), false);
    }

    void history()
    {
        const QList<QJsonObject> records{
            {{"_documentId", "t1"}, {"action", "transfer_assignment"}, {"createdAt", "2026-01-01T00:00:00Z"},
             {"oldTeacherName", QStringLiteral("قديم")}, {"newTeacherName", QStringLiteral("جديد")},
             {"assignments", QJsonArray{entry(QStringLiteral("علوم"))}}},
            {{"_documentId", "t2"}, {"action", "transfer_assignment"}},
            {{"_documentId", "a1"}, {"action", "archive_teacher"}, {"status", "archived"}, {"createdAt", "2026-02-01T00:00:00Z"},
             {"oldTeacherId", "u9"}, {"oldTeacherName", QStringLiteral("مؤرشف")}},
            {{"_documentId", "a2"}, {"action", "archive_teacher"}, {"status", "archived"}, {"createdAt", "2026-01-15T00:00:00Z"},
             {"teacherIdentityIds", QJsonArray{"gone"}}, {"oldTeacherAccountDeleted", true}},
        };
        const QList<TeacherHistoryItem> items = TeacherHistoryItem::build(records, {QStringLiteral("u9")});
        QCOMPARE(items.at(0).id, QStringLiteral("a1"));
        QCOMPARE(items.at(0).title, QStringLiteral("مدرس سابق: مؤرشف"));
        QVERIFY(items.at(0).restorable);
        QCOMPARE(items.at(1).id, QStringLiteral("a2"));
        QVERIFY(!items.at(1).restorable);
        QCOMPARE(items.at(2).title, QStringLiteral("علوم"));
        QVERIFY(items.at(2).struck);
        QCOMPARE(items.at(2).subtitle, QStringLiteral("الأول\nالشعبة: أ\nتم إلغاء ارتباط قديم ونقل الصلاحية إلى جديد"));
        QCOMPARE(items.at(3).title, QStringLiteral("مادة منقولة"));
    }

    void timetableFill()
    {
        const QJsonObject doc{
            {"_documentId", "tt1"}, {"schoolId", kSchool}, {"gradeName", QStringLiteral("الأول")}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")},
            {"days", QJsonObject{{QStringLiteral("السبت"), QJsonArray{QStringLiteral(" علوم "), QStringLiteral("رياضيات")}},
                                 {QStringLiteral("الأحد"), QJsonArray{QStringLiteral("العلوم"), QStringLiteral("علوم")}}}},
            {"lessonTimes", QJsonArray{QStringLiteral("08:00 ص - 08:45 ص"), QStringLiteral("01:05 م - 01:50 م")}},
            {"lessonAssignments", QJsonObject{{QStringLiteral("السبت"), QJsonArray{QJsonObject{}, QJsonObject{{"subject", QStringLiteral("رياضيات")}, {"teacherId", "other"}, {"teacherName", "x"}}}}}},
        };
        QVERIFY(TeacherTimetableFill::concernsSection(doc, entry(QStringLiteral("علوم"))));
        QVERIFY(!TeacherTimetableFill::concernsSection(doc, QJsonObject{{"gradeName", QStringLiteral("الثاني")}, {"sectionId", "s1"}}));
        QVERIFY(!TeacherTimetableFill::fill(doc, entry(QStringLiteral("فن")), "t", "ت"));
        const auto filled = TeacherTimetableFill::fill(doc, entry(QStringLiteral("علوم")), "t", QStringLiteral("ت"));
        QVERIFY(filled);
        QCOMPARE(filled->documentId.value_or(QString()), QStringLiteral("tt1"));
        // Saturday's first and Sunday's second lessons, not the lesson written with the article.
        QVERIFY(filled->assignment(QStringLiteral("السبت"), 0));
        QCOMPARE(filled->assignment(QStringLiteral("السبت"), 0)->teacherId, QStringLiteral("t"));
        QCOMPARE(filled->assignment(QStringLiteral("السبت"), 0)->subjectId, QStringLiteral("g1"));
        QVERIFY(!filled->assignment(QStringLiteral("الأحد"), 0));
        QCOMPARE(filled->assignment(QStringLiteral("الأحد"), 1)->teacherId, QStringLiteral("t"));
        QCOMPARE(filled->assignment(QStringLiteral("السبت"), 1)->teacherId, QStringLiteral("other"));
        // The rows are the timetable's own: day order ids and 24-hour times from the stored labels.
        const QJsonArray rows = filled->managedTeacherLessons(QStringLiteral("tt1"));
        QJsonObject sunday;
        for (const QJsonValue &r : rows)
            if (r.toObject().value("dayName").toString() == QStringLiteral("الأحد"))
                sunday = r.toObject();
        QCOMPARE(sunday.value("startTimeText").toString(), QStringLiteral("13:05"));
        QCOMPARE(sunday.value("endTimeText").toString(), QStringLiteral("13:50"));
        QCOMPARE(sunday.value("dayOrder").toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTeacherCards)
#include "test_teacher_cards.moc"
