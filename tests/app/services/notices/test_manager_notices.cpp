// The choices of the manager's notice composer, the key that keeps a retried send on its event id, the schools a send
// may address, and the history rows as the history shows them.

#include "services/notices/manager_notices.h"
#include "services/notices/monitor_notices.h"

#include <QJsonArray>
#include <QtTest>

namespace MN = ManagerNotices;

namespace {

// Checks the pure functions behind the manager's and the monitor's notices on records built in
// memory, with no backend or sign-in. `student` builds a record, `kGrade` is the sample that the
// list tests share, and `values` reduces choice items to their keys so that one comparison covers
// both content and order. The manager's tests come first, the monitor's after them, and the two
// differ in how they order sections and treat unknown keys.
QJsonObject student(const QString &id, const QString &name, const QString &grade, const QString &sectionId, const QString &section)
{
    return {{"_documentId", id}, {"fullName", name}, {"gradeName", grade}, {"sectionId", sectionId}, {"sectionName", section}};
}

// Keeps the order of the items and drops the labels, which are checked separately where they
// matter.
QStringList values(const QList<MN::Item> &items)
{
    QStringList out;
    for (const MN::Item &i : items)
        out.append(i.value);
    return out;
}

// s1 is in section ب and comes before s2 in أ, so sorted order and first-met order differ. s3 and
// s4 have no section id, one with a placeholder name and one with a blank. s5 repeats s2's grade
// and section with extra spaces, which must not create a second choice.
const QList<QJsonObject> kGrade{
    student("s1", "زينب", "الأول", "sec-b", "ب"), student("s2", "أحمد", "الأول", "sec-a", "أ"),
    student("s3", "علي", "الأول", "", "غير محدد"), student("s4", "بشرى", "الأول", "", " "),
    student("s5", "حسن", " الأول ", "sec-a", " أ "),
};

} // namespace

class TestManagerNotices : public QObject
{
    Q_OBJECT

private slots:
    void sectionsAndStudents()
    {
        // The whole grade comes first, then the sections by name, and the choice for students
        // without a section last. s2 and s5 share one key, so names are trimmed before grouping.
        QCOMPARE(values(MN::sectionItems(kGrade)),
                 (QStringList{MN::allGradeKey, "section:sec-a:أ", "section:sec-b:ب", MN::noSectionKey}));
        QCOMPARE(MN::sectionItems(kGrade).last().label, MN::noSectionLabel);
        // Students are ordered by name and not by record: بشرى (s4) comes before علي (s3).
        QCOMPARE(values(MN::studentItems(kGrade, MN::noSectionKey)), (QStringList{"s4", "s3"}));
        QCOMPARE(values(MN::studentItems(kGrade, MN::allGradeKey)).size(), 5);
        QCOMPARE(values(MN::studentItems(kGrade, "section:sec-a:أ")), (QStringList{"s2", "s5"}));
        QCOMPARE(values(MN::gradeItems(kGrade)), QStringList{"الأول"});
    }

    // A section key has the form `section:id:name`; the rows cover which part decides the match.
    void sectionKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<bool>("passes");
        // With no section chosen, nobody is filtered out.
        QTest::newRow("none") << QString() << student("x", "", "", "a", "أ") << true;
        // The id matches once trimmed, so the different name does not matter.
        QTest::newRow("by id") << "section:a:أ" << student("x", "", "", " a ", "ب") << true;
        // When the key has an id and the student has another, an equal name does not help.
        QTest::newRow("other id") << "section:a:أ" << student("x", "", "", "b", "أ") << false;
        // The id part is empty, so the name decides. It is everything after the second colon, here
        // "أ:1", and must not be split again.
        QTest::newRow("by name with a colon") << "section::أ:1" << student("x", "", "", "", "أ:1") << true;
        // With neither id nor name in the key there is nothing to match on, so the student is left
        // out.
        QTest::newRow("neither") << "section:" << student("x", "", "", "", "أ") << false;
        // A key without the `section:` prefix does not filter. The monitor's `matchesDestination`
        // refuses the same key "other".
        QTest::newRow("unknown key") << "other" << student("x", "", "", "", "") << true;
    }

    void sectionKeys()
    {
        QFETCH(QString, key);
        // Inside this slot the fetched variable hides the helper function `student`.
        QFETCH(QJsonObject, student);
        QFETCH(bool, passes);
        QCOMPARE(MN::matchesSelectedSection(student, key), passes);
    }

    void sendKeyAndSchools()
    {
        MN::Send a;
        a.title = "عطلة";
        a.message = "نص";
        a.schoolIds = {"sc1"};
        a.studentId = "s1";
        // Fields that were not set appear as "null", so every part keeps its place. The target was
        // not set either and reads as `oneStudent`.
        QCOMPARE(a.key(), QStringLiteral("عطلة|نص|sc1|null|null|s1|oneStudent"));
        MN::Send b = a;
        // Differs from `a` by a single diacritic, which is enough to make it another send with its
        // own key.
        b.message = "نصّ";
        QVERIFY(a.key() != b.key());
        QCOMPARE(MN::eventId("u1", 42), QStringLiteral("sefta_managerNotice_u1_42"));

        const QStringList page{"sc1", "sc2"};
        // Stands in for a missing result through `value_or`, so an unexpected refusal fails the
        // comparison and no empty optional is dereferenced.
        const QStringList none{"none"};
        // The student's own school, trimmed to sc2, wins over the selected sc1 because it is among
        // the page's schools.
        QCOMPARE(MN::sendSchools(MN::Target::OneStudent, page, QJsonObject{{"schoolId", " sc2 "}}, QString("sc1")).value_or(none), QStringList{"sc2"});
        // sc9 is not among the page's schools, so the send is refused and does not fall back to
        // sc1.
        QVERIFY(!MN::sendSchools(MN::Target::OneStudent, page, QJsonObject{{"schoolId", "sc9"}}, QString("sc1")));
        // A student record without a school falls back to the selected one.
        QCOMPARE(MN::sendSchools(MN::Target::OneStudent, page, QJsonObject{}, QString("sc1")).value_or(none), QStringList{"sc1"});
        QCOMPARE(MN::sendSchools(MN::Target::AllStudents, page, std::nullopt, std::nullopt).value_or(none), page);
        // With no schools at all the result is empty and not a list of length zero, so the caller
        // can tell that there is nobody to address.
        QVERIFY(!MN::sendSchools(MN::Target::AllStudents, {}, std::nullopt, std::nullopt));
    }

    void historyRows()
    {
        // An object where an array is expected gives no result, which differs from a valid history
        // without rows.
        QVERIFY(!MN::historyRows(QJsonObject{}));
        // Three elements go in and two rows come out, since the plain string is skipped.
        // `readCount` is given as the text "3" to show that it is read like a number.
        const auto rows = MN::historyRows(QJsonArray{
            QJsonObject{{"eventId", "e1"}, {"originalTitle", "عطلة"}, {"body", "نص"}, {"recipientCount", 12}, {"readCount", "3"}, {"pushState", "أُرسل"}},
            QJsonValue("skip"),
            QJsonObject{{"eventId", "e2"}, {"_deleted", true}, {"recipientCount", 4}},
        });
        QVERIFY(rows);
        QCOMPARE(rows->size(), 2);
        QCOMPARE(rows->at(0).subtitle(), QStringLiteral("نص\nحُفظ لـ 12 طالب — قرأه 3\nالبوش: أُرسل"));
        // A deleted entry shows "مسحوب" in place of its body. The missing read count becomes 0 and
        // the missing push state "غير مؤكد".
        QCOMPARE(rows->at(1).subtitle(), QStringLiteral("مسحوب\nحُفظ لـ 4 طالب — قرأه 0\nالبوش: غير مؤكد"));
        QVERIFY(rows->at(1).withdrawn);
    }

    void monitorDestinationsAndRecipients()
    {
        namespace MoN = MonitorNotices;
        const QList<MN::Item> d = MoN::destinationItems(kGrade);
        // s3 and s4 add no key: unlike the manager's list, this one has no choice for students
        // without a section.
        QCOMPARE(values(d), (QStringList{MN::allGradeKey, "section:sec-b:ب", "section:sec-a:أ"}));  // order first met
        QCOMPARE(d[1].label, QStringLiteral("الشعبة ب"));
        QVERIFY(!MoN::matchesDestination(kGrade[0], "other"));
        QVERIFY(MoN::matchesDestination(kGrade[2], MN::allGradeKey));
        QCOMPARE(values(MoN::studentItems(kGrade, "section:sec-a:أ")), (QStringList{"s2", "s5"}));
        // One document per account; students without one count by record.
        QList<QJsonObject> withUids = kGrade;
        // Trimmed, both values are the account u1, so of s1 and s2 only the first is kept.
        withUids[0].insert("userUid", " u1 ");
        withUids[1].insert("userUid", "u1");
        // Wraps the recipients as items so that `values` can compare their ids.
        QCOMPARE(values([&] {
                     QList<MN::Item> items;
                     for (const QJsonObject &o : MoN::recipients(withUids, MN::allGradeKey))
                         items.append({o.value("_documentId").toString(), QString()});
                     return items;
                 }()),
                 (QStringList{"s1", "s3", "s4", "s5"}));
        // Students without an account add no push id, although they remain among the recipients
        // above.
        QCOMPARE(MoN::pushIds(withUids), QStringList{"u1"});
        QCOMPARE(MoN::messageOf(" عطلة ", " غداً "), QStringLiteral("عطلة: غداً"));
    }

    void monitorDocumentsAndPushData()
    {
        namespace MoN = MonitorNotices;
        MoN::Notice n;
        n.eventId = "monitorNotice_5";
        n.title = MoN::displayTitle("أ. ليلى");
        n.schoolId = "sc1";
        n.schoolName = "النور";
        n.grade = "الأول";
        n.destinationKey = "section:sec-a:أ";
        n.destinationLabel = "الشعبة أ";
        // The last argument chooses between a group notice (false) and one for a single student
        // (true). For a group, the `section:` key gives the target type and the account id is
        // stored as it came, spaces included.
        const QJsonObject group = MoN::document(n, QJsonObject{{"_documentId", "s1"}, {"userUid", " u1 "}}, false);
        QCOMPARE(group.value("targetType").toString(), QStringLiteral("section"));
        QCOMPARE(group.value("targetName").toString(), QStringLiteral("الشعبة أ"));
        QCOMPARE(group.value("userUid").toString(), QStringLiteral(" u1 "));
        QCOMPARE(group.value("schoolId").toString(), QStringLiteral("sc1"));  // from the selection
        QCOMPARE(group.value("title").toString(), QStringLiteral("تبليغ من المتابعة - أ. ليلى"));
        // For a single student the account id is trimmed, the school comes from the student's
        // record (sc2, not the notice's sc1), and no target name is written.
        const QJsonObject one = MoN::document(n, QJsonObject{{"_documentId", "s1"}, {"userUid", " u1 "}, {"schoolId", "sc2"}}, true);
        QCOMPARE(one.value("targetType").toString(), QStringLiteral("oneStudent"));
        QVERIFY(!one.contains("targetName"));
        QCOMPARE(one.value("userUid").toString(), QStringLiteral("u1"));
        QCOMPARE(one.value("schoolId").toString(), QStringLiteral("sc2"));
        QCOMPARE(MoN::pushData(n, false, {}).value("destinationName").toString(), QStringLiteral("الشعبة أ"));
        QCOMPARE(MoN::pushData(n, true, "s1").value("studentId").toString(), QStringLiteral("s1"));
        // Push data for one student leaves out the grade, even though the notice has one.
        QVERIFY(!MoN::pushData(n, true, "s1").contains("gradeName"));
    }
};

QTEST_GUILESS_MAIN(TestManagerNotices)
#include "test_manager_notices.moc"
