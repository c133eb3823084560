// The three ways student names are compared (import key, roster key, search text), the search word rule and
// the search list.

#include "services/students/student_search.h"
#include "services/students/student_name_keys.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// The default of Undefined leaves the key out of the object, while QJsonValue::Null is inserted
// and stays as an explicit null. searchList and searchRows pass Null as `fullName` to reach the
// fallback to `name`.
QJsonObject student(const QJsonValue &fullName, const QJsonValue &name = QJsonValue::Undefined)
{
    QJsonObject doc;
    if (!fullName.isUndefined())
        doc.insert(QStringLiteral("fullName"), fullName);
    if (!name.isUndefined())
        doc.insert(QStringLiteral("name"), name);
    return doc;
}

// Keeps the order of the input, so one comparison checks both which records matches() returned and
// how it sorted them. A record without a name appears as the placeholder from displayName, so it
// is still counted.
QStringList namesOf(const QList<QJsonObject> &students)
{
    QStringList out;
    for (const QJsonObject &s : students)
        out.append(StudentSearch::displayName(s));
    return out;
}

} // namespace

// Qt Test runs a slot such as keys() once for each row built by the function of the same name
// ending in _data. The class has no fields and the tests use only strings and JSON, so they can
// run in any order.
class TestStudentNameKeys : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds one name and its three expected forms, so a difference between the keys can
    // be read along the row. The values must follow the order of the addColumn calls, because
    // keys() fetches them by column name.
    void keys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("importKey");
        QTest::addColumn<QString>("rosterKey");
        QTest::addColumn<QString>("searchText");

        // Hamza on alef is folded by all three. The final ta marbuta separates them: both keys
        // turn it into ha, while the search text keeps it.
        QTest::newRow("hamza forms of alef") << QStringLiteral("أحمد إبراهيم آمنة") << QStringLiteral("احمد ابراهيم امنه")
                                             << QStringLiteral("احمد ابراهيم امنه") << QStringLiteral("احمد ابراهيم امنة");
        // The import key keeps the alef wasla, so this name and its plain alef spelling have
        // different import keys but equal roster keys and search texts.
        QTest::newRow("alef wasla") << QStringLiteral("ٱلحسن") << QStringLiteral("ٱلحسن") << QStringLiteral("الحسن")
                                    << QStringLiteral("الحسن");
        QTest::newRow("alef maksura") << QStringLiteral("مصطفى موسى") << QStringLiteral("مصطفي موسي")
                                      << QStringLiteral("مصطفي موسي") << QStringLiteral("مصطفي موسي");
        // Only the roster key folds hamza on waw and on ya. The wordRule row "hamza on ya is not
        // folded" depends on the search text keeping it.
        QTest::newRow("hamza on waw and ya") << QStringLiteral("مؤمن هائل") << QStringLiteral("مؤمن هائل")
                                             << QStringLiteral("مومن هايل") << QStringLiteral("مؤمن هائل");
        QTest::newRow("short vowels and shadda") << QStringLiteral("مُحَمَّد") << QStringLiteral("محمد") << QStringLiteral("محمد")
                                                 << QStringLiteral("محمد");
        // U+0653..U+065F and U+0670 are dropped by the import key and the search, kept by the roster key
        QTest::newRow("madda mark and superscript alef") << QStringLiteral("رحم\u0670ن\u0653") << QStringLiteral("رحمن")
                                                         << QStringLiteral("رحم\u0670ن\u0653") << QStringLiteral("رحمن");
        // The stretching character survives in the import key only, so a stretched name is a new
        // name to that key but the same name to the roster key.
        QTest::newRow("tatweel") << QStringLiteral("محمـــد") << QStringLiteral("محمـــد") << QStringLiteral("محمد")
                                 << QStringLiteral("محمد");
        // Two names that look the same on screen can differ in an invisible mark. Both keys keep
        // U+200E and U+200F; only the search text removes them.
        QTest::newRow("direction marks") << QStringLiteral("\u200Fعلي\u200E") << QStringLiteral("\u200Fعلي\u200E")
                                         << QStringLiteral("\u200Fعلي\u200E") << QStringLiteral("علي");
        // Tab, no-break space and newline count as white space: a run becomes one space, and the
        // ends are trimmed.
        QTest::newRow("white space runs") << QStringLiteral("  علي \t\u00A0 حسن\n") << QStringLiteral("علي حسن")
                                          << QStringLiteral("علي حسن") << QStringLiteral("علي حسن");
        // Only the roster key is case-sensitive, which the rosterDuplicates row "case is kept"
        // shows again for a pair of names.
        QTest::newRow("letter case") << QStringLiteral("Ali HASSAN") << QStringLiteral("ali hassan")
                                     << QStringLiteral("Ali HASSAN") << QStringLiteral("ali hassan");
        // the roster key trims before removing marks, so a mark after a final blank leaves the blank
        QTest::newRow("mark after final blank") << QStringLiteral(" علي \u064E") << QStringLiteral("علي")
                                                << QStringLiteral("علي ") << QStringLiteral("علي");
        // The Arabic-Indic digit is neither dropped nor turned into an ASCII digit.
        QTest::newRow("digits are kept") << QStringLiteral("علي ٢") << QStringLiteral("علي ٢") << QStringLiteral("علي ٢")
                                         << QStringLiteral("علي ٢");
    }

    // QCOMPARE leaves the function at the first mismatch, so a wrong import key hides the results
    // of the other two for that row.
    void keys()
    {
        QFETCH(QString, name);
        QFETCH(QString, importKey);
        QFETCH(QString, rosterKey);
        QFETCH(QString, searchText);
        QCOMPARE(studentImportNameKey(name), importKey);
        QCOMPARE(studentRosterNameKey(name), rosterKey);
        QCOMPARE(studentSearchText(name), searchText);
    }

    // Two names are duplicates when their roster keys are equal. The rows state only that outcome,
    // not the key text, which keys_data fixes.
    void rosterDuplicates_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("hamza") << QStringLiteral("أحمد علي") << QStringLiteral("احمد علي") << true;
        QTest::newRow("short vowels") << QStringLiteral("أحمد علي") << QStringLiteral("أَحْمَد عَلِيّ") << true;
        QTest::newRow("final ta marbuta") << QStringLiteral("فاطمة حسن") << QStringLiteral("فاطمه حسن") << true;
        // The double blank collapses on one side and the outer blanks are trimmed on the other, so
        // both keys are the same two words with one space.
        QTest::newRow("blanks between words") << QStringLiteral("علي  حسن") << QStringLiteral(" علي حسن ") << true;
        // One extra letter is enough to make another student; the comparison is exact once the
        // keys are built.
        QTest::newRow("other letter") << QStringLiteral("علي حسن") << QStringLiteral("علي حسين") << false;
        QTest::newRow("case is kept") << QStringLiteral("Ali") << QStringLiteral("ali") << false;
    }

    void rosterDuplicates()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, duplicate);
        QCOMPARE(studentRosterNameKey(stored) == studentRosterNameKey(typed), duplicate);
    }

    // The rule these rows fix: the query is split at blanks, and every piece must occur somewhere
    // in the name, in any order and also inside a word. Both sides are folded first.
    void wordRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("plain alef finds hamza") << QStringLiteral("أحمد إسماعيل آدم ٱلحسن") << QStringLiteral("احمد اسماعيل ادم الحسن") << true;
        QTest::newRow("hamza finds plain alef") << QStringLiteral("احمد") << QStringLiteral("أحمد") << true;
        QTest::newRow("ya finds maksura") << QStringLiteral("مصطفى") << QStringLiteral("مصطفي") << true;
        QTest::newRow("marks ignored on both sides") << QStringLiteral("مُحَمَّد عـلـي") << QStringLiteral("محمد\u200F علِي") << true;
        QTest::newRow("two words any order") << QStringLiteral("زينب محمد جاسم") << QStringLiteral("جاسم زينب") << true;
        QTest::newRow("piece inside a word") << QStringLiteral("عبد الرحمن") << QStringLiteral("رحم") << true;
        // The first piece is found and the second is not, so a partial hit does not count.
        QTest::newRow("one piece missing") << QStringLiteral("زينب محمد جاسم") << QStringLiteral("زينب علي") << false;
        // The roster key treats these two spellings as one student, but a search for one does not
        // find the other.
        QTest::newRow("ta marbuta is not folded") << QStringLiteral("فاطمة") << QStringLiteral("فاطمه") << false;
        QTest::newRow("hamza on ya is not folded") << QStringLiteral("هائل") << QStringLiteral("هايل") << false;
        // Without pieces there is nothing that could be missing, so an empty or blank query
        // matches.
        QTest::newRow("empty query") << QStringLiteral("علي") << QString() << true;
        QTest::newRow("spaces only") << QStringLiteral("علي") << QStringLiteral("   ") << true;
        QTest::newRow("latin case") << QStringLiteral("Sara Ahmed") << QStringLiteral("sARA") << true;
        QTest::newRow("empty name, non-empty query") << QString() << QStringLiteral("ع") << false;
    }

    // The string and the QJsonValue overload get the same row and must agree.
    void wordRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(bool, matches);
        QCOMPARE(seftaStudentNameMatches(name, query), matches);
        QCOMPARE(seftaStudentNameMatches(QJsonValue(name), QJsonValue(query)), matches);
    }

    // Values that are not strings are compared through their text: 1234 contains "23", and true
    // matches "TRU" regardless of case. Null becomes empty text, not the word null, so it matches
    // the empty query but not "n".
    void valuesOfAnyKind()
    {
        QVERIFY(seftaStudentNameMatches(QJsonValue(1234), QJsonValue(QStringLiteral("23"))));
        QVERIFY(seftaStudentNameMatches(QJsonValue(true), QJsonValue(QStringLiteral("TRU"))));
        QVERIFY(seftaStudentNameMatches(QJsonValue(QJsonValue::Null), QJsonValue(QString())));
        QVERIFY(!seftaStudentNameMatches(QJsonValue(QJsonValue::Null), QJsonValue(QStringLiteral("n"))));
        // A whole number prints without a decimal part, so 2.0 gives "2" while 2.5 keeps its
        // fraction.
        QCOMPARE(studentValueText(QJsonValue(2.0)), QStringLiteral("2"));
        QCOMPARE(studentValueText(QJsonValue(2.5)), QStringLiteral("2.5"));
        QCOMPARE(studentValueText(QJsonValue(QJsonArray{1, 2})), QStringLiteral("[1,2]"));
    }

    void searchList()
    {
        QJsonObject deleted = student(QStringLiteral("علي المحذوف"));
        deleted.insert(QStringLiteral("isDeleted"), true);
        QJsonObject deletedAsText = student(QStringLiteral("علي النصي"));
        // Only the boolean true marks a record as deleted. This one holds the text "true" and has
        // to stay in the results below.
        deletedAsText.insert(QStringLiteral("isDeleted"), QStringLiteral("true"));
        QJsonObject withExtras = student(QStringLiteral("علي حسن"));
        withExtras.insert(QStringLiteral("_searchStudentId"), QStringLiteral("s-1"));
        // The records are out of order, so the expected lists also prove the sorting. The nameless
        // record comes first although its placeholder would sort after two of the other names, so
        // the placeholder is not what it is sorted by.
        const QList<QJsonObject> all = {
            student(QStringLiteral("يوسف علي")),
            deleted,
            deletedAsText,
            withExtras,
            student(QJsonValue::Null, QStringLiteral("أمل علي")),
            QJsonObject{{QStringLiteral("schoolName"), QStringLiteral("النور")}},
            student(QStringLiteral("بسام")),
        };

        // a query of spaces lists every record not marked deleted; the nameless one sorts first
        QCOMPARE(namesOf(StudentSearch::matches(all, QStringLiteral("  "))),
                 (QStringList{QStringLiteral("طالب"), QStringLiteral("أمل علي"), QStringLiteral("بسام"),
                              QStringLiteral("علي النصي"), QStringLiteral("علي حسن"), QStringLiteral("يوسف علي")}));
        // `name` is used when `fullName` is null; the nameless record matches the empty query only
        QCOMPARE(namesOf(StudentSearch::matches(all, QStringLiteral("علي"))),
                 (QStringList{QStringLiteral("أمل علي"), QStringLiteral("علي النصي"), QStringLiteral("علي حسن"),
                              QStringLiteral("يوسف علي")}));
        const QList<QJsonObject> found = StudentSearch::matches(all, QStringLiteral("حسن"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first(), withExtras); // returned unchanged, extra keys and all
        QVERIFY(StudentSearch::matches(all, QStringLiteral("غير موجود")).isEmpty());
    }

    void searchRows()
    {
        // A `sectionName` that holds only a blank still takes precedence over `section`, and the
        // blank part is then left out of the subtitle. Once the key is removed, `section` is used
        // and the third part appears.
        QJsonObject doc{{QStringLiteral("fullName"), QStringLiteral("علي حسن")},
                        {QStringLiteral("schoolName"), QStringLiteral("النور")},
                        {QStringLiteral("grade"), QStringLiteral("الأول المتوسط")},
                        {QStringLiteral("sectionName"), QStringLiteral(" ")},
                        {QStringLiteral("section"), QStringLiteral("ب")}};
        QCOMPARE(StudentSearch::subtitle(doc), QStringLiteral("النور • الأول المتوسط"));
        doc.remove(QStringLiteral("sectionName"));
        QCOMPARE(StudentSearch::subtitle(doc), QStringLiteral("النور • الأول المتوسط • ب"));
        // With no parts the subtitle is empty, with no stray separators, while displayName still
        // gives its placeholder.
        QCOMPARE(StudentSearch::subtitle(QJsonObject{}), QString());
        QCOMPARE(StudentSearch::displayName(QJsonObject{}), QStringLiteral("طالب"));
        QCOMPARE(StudentSearch::displayName(student(QJsonValue::Null, QStringLiteral("أمل"))), QStringLiteral("أمل"));
    }
};

// Runs on a QCoreApplication without a GUI, which is enough for strings and JSON. The moc include
// below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestStudentNameKeys)
#include "test_student_name_keys.moc"
