// The row rules of the class-list import as tables of rows, the records written for new names, and the
// numbering of a section.

#include "services/students/student_import_service.h"

#include <QJsonObject>
#include <QtTest>

using Changes = QList<StudentNumberChange>;
// Lets a whole list of changes travel through a QtTest column, whose cells are held as QVariant:
// renumbering_data() adds the column under this alias and renumbering() fetches it under the same
// one. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(Changes)

namespace {

// Undefined, the default for the number, leaves the key out of the record, so a test can tell a
// missing field from an empty text. A JSON null would still be stored under its key.
QJsonObject student(const QString &id, const QJsonValue &fullName, const QJsonValue &number = QJsonValue::Undefined)
{
    // The id is what the expected changes in renumbering_data() refer to, so records of one row
    // need distinct ids there.
    QJsonObject doc{{QStringLiteral("_documentId"), id}};
    if (!fullName.isUndefined())
        doc.insert(QStringLiteral("fullName"), fullName);
    if (!number.isUndefined())
        doc.insert(QStringLiteral("studentNumber"), number);
    return doc;
}

} // namespace

// QtTest pairs each test slot with the slot of the same name plus "_data" and runs it once per
// row. The names in QFETCH must equal the column titles, and the fetched types must equal the
// column types.
class TestStudentImportRules : public QObject
{
    Q_OBJECT

private slots:
    // The prefix taken off is blanks, digits, blanks, one unbroken run of marks, blanks. A digit
    // is required for anything to be removed.
    void numbering_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rest");
        QTest::newRow("ascii number and full stop") << QStringLiteral("12. علي حسن") << QStringLiteral("علي حسن");
        QTest::newRow("arabic-indic number and parenthesis") << QStringLiteral("٣) علي حسن") << QStringLiteral("علي حسن");
        QTest::newRow("persian digits") << QStringLiteral("۱۲ - علي حسن") << QStringLiteral("علي حسن");
        // Traced: two blanks, "7", a blank, the run "-.):،" and the blank after it go; the name is
        // left.
        QTest::newRow("blanks and a run of marks") << QStringLiteral("  7 -.):، علي") << QStringLiteral("علي");
        QTest::newRow("arabic comma") << QStringLiteral("٤، علي") << QStringLiteral("علي");
        QTest::newRow("number alone") << QStringLiteral("15") << QString();
        // The run of marks is just "-" here, since a blank follows it. The comma after that blank
        // belongs to the rest and stays.
        QTest::newRow("marks after a blank end the prefix") << QStringLiteral("7 - ، علي") << QStringLiteral("، علي");
        // Without a leading number the text comes back untouched, leading blanks included, so the
        // function can't be relied on to trim.
        QTest::newRow("no digits: unchanged") << QStringLiteral("  - علي") << QStringLiteral("  - علي");
        QTest::newRow("digits later: unchanged") << QStringLiteral("علي 2") << QStringLiteral("علي 2");
    }

    void numbering()
    {
        QFETCH(QString, text);
        QFETCH(QString, rest);
        QCOMPARE(StudentImportService::removeNumbering(text), rest);
    }

    // The whole text has to be a header once numbering, hamza, diacritics and extra blanks are
    // evened out. Containing the header words is not enough, as the row with the neighbouring
    // titles shows.
    void headers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("header");
        QTest::newRow("student name") << QStringLiteral("اسم الطالب") << true;
        QTest::newRow("student") << QStringLiteral("الطالب") << true;
        QTest::newRow("name") << QStringLiteral("اسم") << true;
        QTest::newRow("numbered, hamza, blanks") << QStringLiteral(" 1-  إسم   الطالب ") << true;
        QTest::newRow("with diacritics") << QStringLiteral("اسْمُ الطَّالِب") << true;
        QTest::newRow("shares its line with other titles") << QStringLiteral("ت اسم الطالب الملاحظات") << false;
        QTest::newRow("the name") << QStringLiteral("الاسم") << false;
        QTest::newRow("students") << QStringLiteral("الطلاب") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void headers()
    {
        QFETCH(QString, text);
        QFETCH(bool, header);
        QCOMPARE(StudentImportService::isNameHeader(text), header);
    }

    // Limits checked from both sides: 2 to 7 words and 5 to 80 characters, blanks counted. Each
    // refused row near a limit breaks just that one, so a failure points at the rule that moved.
    void nameRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("name");
        QTest::newRow("two words") << QStringLiteral("علي حسن") << true;
        QTest::newRow("seven words") << QStringLiteral("علي حسن كاظم جواد عبد الله سالم") << true;
        // Nine characters, well within the length limits: the word count alone refuses it.
        QTest::newRow("one word") << QStringLiteral("عبدالرحمن") << false;
        QTest::newRow("eight words") << QStringLiteral("علي حسن كاظم جواد عبد الله سالم ناصر") << false;
        QTest::newRow("four characters") << QStringLiteral("ع حس") << false;
        QTest::newRow("five characters") << QStringLiteral("ع حسن") << true;
        // "علي " is 4 characters, so 76 more letters make exactly 80 and 77 make 81, still two
        // words in both rows.
        QTest::newRow("80 characters") << (QStringLiteral("علي ") + QString(76, QChar(0x0628))) << true;
        QTest::newRow("81 characters") << (QStringLiteral("علي ") + QString(77, QChar(0x0628))) << false;
        QTest::newRow("latin letter") << QStringLiteral("علي حسنx") << false;
        QTest::newRow("ascii digit") << QStringLiteral("علي حسن 2") << false;
        QTest::newRow("other punctuation") << QStringLiteral("علي (حسن)") << false;
        QTest::newRow("hyphen is allowed") << QStringLiteral("علي آل-ياسين") << true;
        // Unlike the ASCII digit above, this one passes the letter check because it lies in the
        // Arabic Unicode block. A number at the end of a name is therefore not filtered out here,
        // and removeNumbering() takes off leading ones alone.
        QTest::newRow("arabic-indic digit is in the block") << QStringLiteral("علي حسن ٢") << true;
        // Three Arabic words of fitting length: this row and the next meet the counting rules and
        // are refused for the words themselves.
        QTest::newRow("list word") << QStringLiteral("كشف أسماء الطلاب") << false;
        QTest::newRow("header word") << QStringLiteral("اسم الطالب") << false;
    }

    void nameRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, name);
        QCOMPARE(StudentImportService::looksLikeStudentName(text), name);
    }

    // cleanNames() joins the rules above: numbering comes off before the name check, duplicates
    // are found by key rather than by spelling, and the result is ordered by key.
    void cleaning_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("numbering removed, sorted by key")
            << QStringList{QStringLiteral("1. يوسف كاظم"), QStringLiteral("٢) أحمد علي"), QStringLiteral("3- بشير سامي")}
            << QStringList{QStringLiteral("أحمد علي"), QStringLiteral("بشير سامي"), QStringLiteral("يوسف كاظم")};
        // Three spellings share one key. The first row wins, but with its blanks collapsed, so the
        // output is not a verbatim copy of the row.
        QTest::newRow("blanks collapsed, first form wins")
            << QStringList{QStringLiteral("علي   حسن"), QStringLiteral("علي حسن"), QStringLiteral("عَلي حسن")}
            << QStringList{QStringLiteral("علي حسن")};
        QTest::newRow("duplicates by key: hamza, ta marbuta, case")
            << QStringList{QStringLiteral("فاطمة أحمد"), QStringLiteral("فاطمه احمد"), QStringLiteral("فاطمة إحمد")}
            << QStringList{QStringLiteral("فاطمة أحمد")};
        // Different rules drop these rows: "التسلسل" is a single word, "87" is empty once its
        // number is removed, and "Ali Hassan" has Latin letters.
        QTest::newRow("blank rows and non-names dropped")
            << QStringList{QString(), QStringLiteral("   "), QStringLiteral("التسلسل"), QStringLiteral("87"),
                           QStringLiteral("Ali Hassan"), QStringLiteral("زينب محمد")}
            << QStringList{QStringLiteral("زينب محمد")};
        QTest::newRow("repeated header lines are not names")
            << QStringList{QStringLiteral("اسم الطالب"), QStringLiteral("علي حسن"), QStringLiteral("اسم الطالب")}
            << QStringList{QStringLiteral("علي حسن")};
        QTest::newRow("equal keys keep their first form") << QStringList{QStringLiteral("آمنة علي"), QStringLiteral("امنة علي")}
                                                          << QStringList{QStringLiteral("آمنة علي")};
    }

    void cleaning()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, names);
        QCOMPARE(StudentImportService::cleanNames(rows), names);
    }

    // Names are matched by key: "احمد علي" meets "أحمد علي" and the double blank in "زينب  محمد"
    // doesn't matter. The record without a name must neither fail nor match anything.
    void namesNewToSection()
    {
        const QList<QJsonObject> section = {student(QStringLiteral("a"), QStringLiteral("أحمد علي")),
                                            student(QStringLiteral("b"), QStringLiteral("زينب  محمد")),
                                            student(QStringLiteral("c"), QJsonValue::Undefined)};
        const QStringList names = {QStringLiteral("احمد علي"), QStringLiteral("بشير سامي"), QStringLiteral("زينب محمد"),
                                   QStringLiteral("يوسف كاظم")};
        // The outer parentheses keep the commas of the brace list from being read as further macro
        // arguments.
        QCOMPARE(StudentImportService::namesNewToSection(names, section),
                 (QStringList{QStringLiteral("بشير سامي"), QStringLiteral("يوسف كاظم")}));
        // importing the same list into the section a second time leaves nothing
        QList<QJsonObject> after = section;
        // Two of the four names were there already, so the section now holds repeated keys, which
        // must not disturb the check.
        for (const QString &name : names)
            after.append(student(name, name));
        QVERIFY(StudentImportService::namesNewToSection(names, after).isEmpty());
    }

    // The section's own name becomes sectionName, while its id is passed in separately. A null
    // teacherName and the absent teacher id both turn into empty text, and isNoSection is not
    // carried over.
    void importedStudentRecord()
    {
        const QJsonObject section{{QStringLiteral("name"), QStringLiteral("أ")},
                                  {QStringLiteral("gradeId"), QStringLiteral("g1")},
                                  {QStringLiteral("gradeName"), QStringLiteral("الأول المتوسط")},
                                  {QStringLiteral("schoolId"), QStringLiteral("s1")},
                                  {QStringLiteral("schoolName"), QStringLiteral("النور")},
                                  {QStringLiteral("subject"), QStringLiteral("الرياضيات")},
                                  {QStringLiteral("teacherName"), QJsonValue::Null},
                                  {QStringLiteral("isNoSection"), false}};
        const QString now = QStringLiteral("2025-01-02T03:04:05.000Z");
        // The number starts as empty text, which numberingChanges() treats as needing a number.
        // Both timestamps come from the one value passed in.
        const QJsonObject expected{
            {QStringLiteral("fullName"), QStringLiteral("علي حسن")},  {QStringLiteral("studentNumber"), QString()},
            {QStringLiteral("note"), QString()},                      {QStringLiteral("sectionId"), QStringLiteral("sec-1")},
            {QStringLiteral("sectionName"), QStringLiteral("أ")},     {QStringLiteral("gradeId"), QStringLiteral("g1")},
            {QStringLiteral("gradeName"), QStringLiteral("الأول المتوسط")}, {QStringLiteral("schoolId"), QStringLiteral("s1")},
            {QStringLiteral("schoolName"), QStringLiteral("النور")}, {QStringLiteral("subject"), QStringLiteral("الرياضيات")},
            {QStringLiteral("teacherId"), QString()},                 {QStringLiteral("teacherName"), QString()},
            {QStringLiteral("tuitionFee"), 0},                        {QStringLiteral("tuitionPaid"), 0},
            {QStringLiteral("tuitionRemaining"), 0},                  {QStringLiteral("createdAt"), now},
            {QStringLiteral("updatedAt"), now},
        };
        // Whole objects are compared, so an extra field in the record fails the test just as a
        // missing one does.
        QCOMPARE(StudentImportService::importedStudent(section, QStringLiteral("sec-1"), QStringLiteral("علي حسن"), now), expected);
        const QList<QJsonObject> many = StudentImportService::importedStudents(
            section, QStringLiteral("sec-1"), {QStringLiteral("علي حسن"), QStringLiteral("زينب محمد")}, now);
        QCOMPARE(many.size(), 2);
        QCOMPARE(many.at(0), expected);
        // Records of one import differ in fullName alone; the position in the list leaves no trace
        // in them.
        QJsonObject second = expected;
        second.insert(QStringLiteral("fullName"), QStringLiteral("زينب محمد"));
        QCOMPARE(many.at(1), second);
    }

    // Students are ordered by name key and given places 1, 2, 3 and so on. A change is listed just
    // for a record whose stored number differs from its place.
    void renumbering_data()
    {
        QTest::addColumn<QList<QJsonObject>>("students");
        QTest::addColumn<Changes>("changes");

        QTest::newRow("empty section") << QList<QJsonObject>{} << Changes{};
        QTest::newRow("hamza sorts as alef")
            << QList<QJsonObject>{student(QStringLiteral("b"), QStringLiteral("ب")), student(QStringLiteral("a"), QStringLiteral("أ")),
                                  student(QStringLiteral("j"), QStringLiteral("ج"))}
            << Changes{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("j"), 3}};
        // "احمد" sorts first and its text "1" counts as 1; "علي" is second and holds 2. The order
        // of the input doesn't matter.
        QTest::newRow("numbers already right: nothing written")
            << QList<QJsonObject>{student(QStringLiteral("x"), QStringLiteral("علي"), 2), student(QStringLiteral("y"), QStringLiteral("احمد"), QStringLiteral("1"))}
            << Changes{};
        // "بشير" keeps its text "2" at place 2, so "جواد", which also holds 2, is the one that
        // moves, to 3.
        QTest::newRow("text number at its place stays, integer at another place moves")
            << QList<QJsonObject>{student(QStringLiteral("a"), QStringLiteral("احمد"), 1), student(QStringLiteral("b"), QStringLiteral("بشير"), QStringLiteral("2")),
                                  student(QStringLiteral("c"), QStringLiteral("جواد"), 2)}
            << Changes{{QStringLiteral("c"), 3}};
        QTest::newRow("missing name comes first")
            << QList<QJsonObject>{student(QStringLiteral("a"), QStringLiteral("احمد"), 1), student(QStringLiteral("n"), QJsonValue::Undefined, 2)}
            << Changes{{QStringLiteral("n"), 1}, {QStringLiteral("a"), 2}};
        // "٣" stands at place 3 and is written all the same, because Arabic-Indic digits are not
        // parsed as a number. Likewise 4.5 is not rounded to its place 4.
        QTest::newRow("empty text, missing and unparsable numbers are written")
            << QList<QJsonObject>{student(QStringLiteral("a"), QStringLiteral("احمد"), QString()), student(QStringLiteral("b"), QStringLiteral("بشير")),
                                  student(QStringLiteral("c"), QStringLiteral("جواد"), QStringLiteral("٣")), student(QStringLiteral("d"), QStringLiteral("داود"), 4.5)}
            << Changes{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}, {QStringLiteral("d"), 4}};
        QTest::newRow("a gap after a hide closes up")
            << QList<QJsonObject>{student(QStringLiteral("a"), QStringLiteral("احمد"), 1), student(QStringLiteral("c"), QStringLiteral("جواد"), 3),
                                  student(QStringLiteral("d"), QStringLiteral("داود"), 4)}
            << Changes{{QStringLiteral("c"), 2}, {QStringLiteral("d"), 3}};
        // The sort has to be stable. If "Sara" and "sara" changed places, numbers 1 and 2 would be
        // rewritten on each run although nothing had changed.
        QTest::newRow("case and ta marbuta give equal keys, original order kept")
            << QList<QJsonObject>{student(QStringLiteral("p"), QStringLiteral("Sara"), 1), student(QStringLiteral("q"), QStringLiteral("sara"), 2),
                                  student(QStringLiteral("r"), QStringLiteral("فاطمة"), 3), student(QStringLiteral("s"), QStringLiteral("فاطمه"), 4)}
            << Changes{};
    }

    void renumbering()
    {
        QFETCH(QList<QJsonObject>, students);
        QFETCH(Changes, changes);
        // The order of the changes is compared too: they are expected by new number, not in the
        // order of the input.
        QCOMPARE(StudentImportService::numberingChanges(students), changes);
    }

    // The title takes its count from the length of names, without looking for repeats: 120 equal
    // names still give 120.
    void messages()
    {
        StudentImportReview review;
        review.names = QStringList(120, QStringLiteral("علي حسن"));
        QCOMPARE(review.title(), QStringLiteral("استيراد 120 طالب"));
        QCOMPARE(StudentImportService::importedMessage(120), QStringLiteral("تم استيراد 120 طالب وترتيبهم أبجدياً"));
    }
};

// Runs on QCoreApplication, without a display; a test that needs fonts or painting would need
// QTEST_MAIN instead.
QTEST_GUILESS_MAIN(TestStudentImportRules)
#include "test_student_import_rules.moc"
