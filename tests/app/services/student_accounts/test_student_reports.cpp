// The figures of the student reports and the level pages' filtering, from records made here (a small fixture
// school): attendance counts, mark sums and averages with half-up rounding, levels, subjects, last seen.

#include "pages/student_reports/student_full_report_data.h"
#include "pages/student_reports/student_level_browser.h"
#include "pages/student_reports/student_level_pages.h"
#include "pages/student_reports/student_profile_data.h"
#include "pages/student_reports/student_report_marks.h"
#include "pdf_test_support.h"

#include <QtTest>

using StudentReportMarks::MarkRow;

namespace {

// Pins down the calculations behind the student reports without a server: records are made in
// memory with doc(), passed to the report functions, and the resulting figures, row texts, colours
// and orders are compared. StudentReportMarks supplies the mark arithmetic, which the profile and
// the full report then show in their PDFs. StudentLevelBrowser filters plain lists, and
// ManagerStudentLevelPage is driven on top of it to see that choices outlive an update. PDFs are
// checked through their extracted text, so those checks look for single words and figures and not
// for layout. The tests share only the constant kMarks, which they copy before changing.
QJsonObject doc(const QString &id, const QJsonObject &fields)
{
    QJsonObject o = fields;
    o.insert(QStringLiteral("_documentId"), id);
    return o;
}

// Flattens label and value into one string, so a list comparison covers the wording, the figures
// and the row order at once.
QStringList values(const QList<MarkRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out.append(r.label + QLatin1Char('=') + r.value);
    return out;
}

// Chosen so that both term averages end in a half: (80 + 91) / 2 = 85.5 gives 86, and (60 + 65) /
// 2 = 62.5 gives 63. The annual mark is then (86 + 70 + 63) / 3 = 73. Changing a number here
// changes the expected figures in several tests.
const QJsonObject kMarks{{"f1Month1", 80}, {"f1Month2", 91}, {"midYear", 70}, {"f2Month1", 60}, {"f2Month2", 65}};

} // namespace

class StudentReportsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives one stored value and what the two readers make of it: markValue returns a
    // whole number for arithmetic, markCell the text shown in a table.
    void markValues_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<QString>("cell");
        QTest::newRow("whole number") << QJsonValue(84) << qint64(84) << "84";
        QTest::newRow("84.5") << QJsonValue(84.5) << qint64(85) << "85";
        QTest::newRow("84.4") << QJsonValue(84.4) << qint64(84) << "84";
        // The two readers differ on text with a fraction: markValue gives 0, while the cell still
        // shows the rounded 85. Whole numbers kept as text are read by both, even with spaces
        // around them.
        QTest::newRow("text 84.5") << QJsonValue("84.5") << qint64(0) << "85";
        QTest::newRow("text 77") << QJsonValue(" 77 ") << qint64(77) << "77";
        // A zero, unreadable text and an absent key all show as a dash, so the cell alone does not
        // tell them apart.
        QTest::newRow("zero") << QJsonValue(0) << qint64(0) << "-";
        QTest::newRow("not a number") << QJsonValue("abc") << qint64(0) << "-";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0) << "-";
    }
    void markValues()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, whole);
        QFETCH(QString, cell);
        QJsonObject marks;
        // Undefined stands for an absent key, so nothing is inserted and both readers are asked
        // for a key the object does not have.
        if (!value.isUndefined())
            marks.insert(QStringLiteral("midYear"), value);
        QCOMPARE(StudentReportMarks::markValue(marks, QStringLiteral("midYear")), whole);
        QCOMPARE(StudentReportMarks::markCell(marks, QStringLiteral("midYear")), cell);
    }

    // The steps at 90 and 50 are tested from both sides, with 89 and 49 just below them. The other
    // rows fix one value inside their level.
    void levels_data()
    {
        QTest::addColumn<qint64>("mark");
        QTest::addColumn<QString>("word");
        QTest::newRow("90") << qint64(90) << "ممتاز";
        QTest::newRow("89") << qint64(89) << "جيد جداً";
        QTest::newRow("74") << qint64(74) << "جيد";
        QTest::newRow("60") << qint64(60) << "متوسط";
        QTest::newRow("50") << qint64(50) << "مقبول";
        QTest::newRow("49") << qint64(49) << "راسب";
    }
    void levels()
    {
        QFETCH(qint64, mark);
        QFETCH(QString, word);
        QCOMPARE(StudentReportMarks::levelWord(mark), word);
    }

    void detailsMarkRows()
    {
        // An empty marks object gives no rows at all, not a table full of dashes.
        QCOMPARE(StudentReportMarks::buildSimpleMarksRows({}).size(), 0);
        const QStringList withoutFinal = values(StudentReportMarks::buildSimpleMarksRows(kMarks));
        // Without a final exam there are exactly eight rows, ending with the annual mark. The next
        // check relies on that number.
        QCOMPARE(withoutFinal, (QStringList{"مجموع الشهر الأول / الفصل الأول=80", "مجموع الشهر الثاني / الفصل الأول=91",
                                            "معدل الفصل الأول=86", "درجة نصف السنة=70", "مجموع الشهر الأول / الفصل الثاني=60",
                                            "مجموع الشهر الثاني / الفصل الثاني=65", "معدل الفصل الثاني=63", "السعي السنوي=73"}));
        QJsonObject withFinal = kMarks;
        withFinal.insert("finalExam", 75);
        const QStringList all = values(StudentReportMarks::buildSimpleMarksRows(withFinal));
        // Skips those eight rows and looks at the three that the exam adds. The final mark is (73
        // + 75) / 2 = 74, and 74 falls in the level named in the last row.
        QCOMPARE(all.mid(8), (QStringList{"درجة نهاية السنة=75", "الدرجة النهائية=74", "المستوى=جيد"}));
        // Daily marks enter the term sums; a stored 0 counts as a mark; a missing one hides the annual row.
        QJsonObject daily{{"f1Month1", 10}, {"f1Daily1", 5}, {"f1Month2", 0}, {"midYear", 0}, {"f2Month1", 1}};
        // The first row is 10 + 5 = 15. Only f2Month2 is absent, so seven of the eight rows
        // remain; the zeros stored for f1Month2 and midYear do not hide the annual row by
        // themselves.
        const QStringList d = values(StudentReportMarks::buildSimpleMarksRows(daily));
        QCOMPARE(d.first(), QStringLiteral("مجموع الشهر الأول / الفصل الأول=15"));
        QCOMPARE(d.size(), 7);
    }

    void fullReportAverages()
    {
        QJsonObject marks = kMarks;
        marks.insert("finalExam", 75);
        marks.insert("f1Daily1", 9);   // daily marks enter no average
        const auto a = StudentReportMarks::averages(marks);
        // Still 86, although a daily mark of 9 was added for the first month.
        QCOMPARE(a.firstTerm, qint64(86));
        QCOMPARE(a.secondTerm, qint64(63));
        QCOMPARE(a.annual, qint64(73));
        QCOMPARE(a.finalAverage, qint64(74));
        const QStringList rows = values(StudentReportMarks::reportMarkRows(marks));
        // The daily mark is printed beside the monthly one and not added to it, unlike the sums in
        // buildSimpleMarksRows. A missing daily mark shows as a dash.
        QCOMPARE(rows.first(), QStringLiteral("الفصل الأول / الشهر الأول=80 + يومي 9"));
        QCOMPARE(rows.at(1), QStringLiteral("الفصل الأول / الشهر الثاني=91 + يومي -"));
        QCOMPARE(rows.last(), QStringLiteral("المعدل النهائي=74"));
        // Marks kept in a nested map are read from it.
        const auto nested = StudentReportMarks::averages(QJsonObject{{"marks", marks}, {"f1Month1", 0}});
        // The outer f1Month1 of 0 must lose to the nested 80. Counted as a mark, it would pull the
        // first term down to (0 + 91) / 2, rounded to 46, and the annual mark with it.
        QCOMPARE(nested.annual, qint64(73));
    }

    void profileOfASmallSchool()
    {
        const QJsonObject student{{"fullName", " سارة "}, {"schoolId", "s1"}, {"schoolName", "مدرسة"}, {"gradeName", "الأول"}, {"sectionName", ""}};
        // Two of the four documents become subjects. The grade header and the subject of school s2
        // are left out, while "sci" has no schoolId and is kept.
        const QList<QJsonObject> grades{
            doc("hdr", {{"name", "الأول"}, {"subject", "رأس"}, {"isGradeHeader", true}, {"schoolId", "s1"}}),
            doc("math", {{"name", "الأول"}, {"subject", "رياضيات"}, {"schoolId", "s1"}}),
            doc("sci", {{"name", "الأول"}, {"subject", "علوم"}}),
            doc("other", {{"name", "الأول"}, {"subject", "فنية"}, {"schoolId", "s2"}}),
        };
        // The two accepted shapes of a marks document: the first nests the figures under "marks",
        // the second holds them at the top level and has a subjectId that matches no subject.
        const QList<QJsonObject> marks{doc("m1", {{"subjectId", "math"}, {"subjectName", "رياضيات"}, {"marks", kMarks}}),
                                       doc("m2", {{"subjectId", "x"}, {"subjectName", "علوم"}, {"f1Month1", 50}})};
        // Of the five math records, a3 is matched by subject name because it has no subjectId, and
        // a5 is a general daily record that must not count as a lesson. Both words for an excused
        // absence, in a3 and a4, go into one count. The spaces around the status of a2 are
        // ignored.
        const QList<QJsonObject> attendance{
            doc("a1", {{"subjectId", "math"}, {"status", "حاضر"}, {"prepared", true}}),
            doc("a2", {{"subjectId", "math"}, {"status", " غائب "}, {"prepared", false}}),
            doc("a3", {{"subjectName", "رياضيات"}, {"status", "مجاز"}}),
            doc("a4", {{"subjectId", "math"}, {"status", "بعذر"}, {"prepared", "yes"}}),
            doc("a5", {{"subjectId", "math"}, {"status", "حاضر"}, {"attendanceType", "dailyGeneral"}}),
            doc("a6", {{"subjectId", "sci"}, {"status", "متأخر"}}),
        };
        const QList<QJsonObject> notes{doc("n1", {{"subjectId", "math"}, {"date", "2025-01-02"}, {"note", "قديم"}}),
                                       doc("n2", {{"subjectId", "math"}, {"date", "2025-03-01"}, {"note", "جديد"}})};
        const CompleteStudentProfile p = StudentProfileData::build(student, "اسم الصفحة", marks, attendance, notes, grades);
        QCOMPARE(p.fullName, QStringLiteral("سارة"));
        QCOMPARE(p.subjects.size(), 2);
        const StudentSubjectProfile &math = p.subjects.at(0);
        QCOMPARE(math.name, QStringLiteral("رياضيات"));
        QCOMPARE(math.lessons, 4);
        QCOMPARE(math.present, 1);
        QCOMPARE(math.absent, 1);
        QCOMPARE(math.excused, 2);
        QCOMPARE(math.prepared, 1);
        // Prepared and not prepared add up to 3 against 4 lessons, so one record counts as
        // neither. The two figures cannot be derived from each other through the lesson count.
        QCOMPARE(math.notPrepared, 2);
        QCOMPARE(math.marks.value("f1Month2").toInt(), 91);
        // Notes come newest first: the one from March is ahead of the one from January, although
        // it was passed in second.
        QCOMPARE(math.behaviour.first().note, QStringLiteral("جديد"));
        const StudentSubjectProfile &sci = p.subjects.at(1);
        QCOMPARE(sci.lessons, 1);
        QCOMPARE(sci.marks.value("f1Month1").toInt(), 50);   // found by the subject's name

        // Without subject documents the subjects come from the marks; with neither there are none.
        const CompleteStudentProfile fromMarks = StudentProfileData::build(student, {}, marks, {}, {}, {});
        QCOMPARE(fromMarks.subjects.size(), 2);
        // The name passed by the caller is used only when the record has none; above, the record's
        // own name won over it.
        QCOMPARE(StudentProfileData::build(QJsonObject{}, "بديل", {}, {}, {}, {}).fullName, QStringLiteral("بديل"));
        // The PDF carries the subjects and their figures, in the bundled Arabic fonts.
        const QByteArray pdf = StudentProfileData::buildPdf(p);
        const QString text = PdfTestSupport::allText(pdf);
        QVERIFY(text.contains(QStringLiteral("رياضيات")));
        // (the extracted text is laid out by position: words and figures are checked apart)
        QVERIFY(text.contains(QStringLiteral("الدروس")));
        // These are the two term averages of kMarks, so the PDF has to show calculated figures and
        // not just the stored marks.
        QVERIFY(text.contains(QStringLiteral("86")) && text.contains(QStringLiteral("63")));
        QVERIFY(text.contains(QStringLiteral("معدل الفصل")));
        QVERIFY(text.contains(QStringLiteral("سلوك")) && text.contains(QStringLiteral("جديد")));
        QVERIFY(PdfTestSupport::fontNames(pdf).join(' ').contains(QStringLiteral("NotoNaskhArabic")));
    }

    void fullReportCounts()
    {
        StudentFullReportData d;
        // Record 2 has a space before its status and no date, which matters for the count and for
        // the sorting below.
        d.attendance = {doc("1", {{"date", "2025-02-01"}, {"status", "حاضر"}}), doc("2", {{"status", " حاضر"}}),
                        doc("3", {{"date", "2025-01-01"}, {"status", "مجاز"}}), doc("4", {{"date", "2025-01-05"}, {"status", "بعذر"}}),
                        doc("5", {{"date", "2025-01-06"}, {"status", "متأخر"}}), doc("6", {{"date", "2025-01-07"}, {"status", "غائب"}})};
        StudentFullReportData::sortByDate(d.attendance);
        QCOMPARE(d.attendance.first().value("_documentId").toString(), QStringLiteral("2"));   // no date first
        QCOMPARE(d.attendance.last().value("_documentId").toString(), QStringLiteral("1"));
        // There are two such records but one is counted: the status is compared exactly, so the
        // leading space of record 2 keeps it out. The profile is more lenient with spaces. The two
        // words for excused are also kept apart here, where the profile adds them together.
        QCOMPARE(d.countAttendance("حاضر"), 1);
        QCOMPARE(d.countAttendance("بعذر"), 1);
        QCOMPARE(d.countAttendance("متأخر"), 1);
        QCOMPARE(d.countAttendance("غائب"), 1);
        QCOMPARE(StudentFullReportData::pdfFileName("abc"), QStringLiteral("student_full_report_abc.pdf"));

        // The PDF: the counts, the marks by subject, the records oldest first.
        QJsonObject marks = kMarks;
        marks.insert("finalExam", 75);
        marks.insert("subjectName", "رياضيات");
        d.marks = {marks};
        const QString text = PdfTestSupport::allText(StudentFullReportData::buildPdf(d, QStringLiteral("سارة"), QDate(2025, 5, 1)));
        // A date inside right-to-left text comes out of the extractor with its parts in either order.
        const auto dateAt = [&](const QString &iso) {
            const QStringList parts = iso.split('-');
            const qsizetype straight = text.indexOf(iso);
            return straight >= 0 ? straight : text.indexOf(parts.at(2) + '-' + parts.at(1) + '-' + parts.at(0));
        };
        QVERIFY(text.contains(QStringLiteral("تاريخ التقرير")) && dateAt(QStringLiteral("2025-05-01")) >= 0);
        QVERIFY(text.contains(QStringLiteral("المسجلة")));
        QVERIFY(text.contains(QStringLiteral("رياضيات")));
        QVERIFY(text.contains(QStringLiteral("المعدل النهائي")));
        QVERIFY(text.contains(QStringLiteral("74")));
        QVERIFY(dateAt(QStringLiteral("2025-01-01")) >= 0);
        // The position only proves an order if both dates are found, which is why the earlier date
        // is checked on its own first.
        QVERIFY(dateAt(QStringLiteral("2025-01-01")) < dateAt(QStringLiteral("2025-02-01")));
        // A report without records must still build and say in words that there are no marks and
        // no attendance.
        StudentFullReportData empty;
        const QString none = PdfTestSupport::allText(StudentFullReportData::buildPdf(empty, QStringLiteral("سارة"), QDate(2025, 5, 1)));
        QVERIFY(none.contains(QStringLiteral("توجد درجات محفوظة لهذا الطالب")));   // "لا" does not survive extraction
        QVERIFY(none.contains(QStringLiteral("حضور لهذا الطالب")));
    }

    void levelFiltering()
    {
        const QList<QJsonObject> students{
            doc("1", {{"schoolId", "s1"}, {"gradeName", "الأول"}, {"sectionId", "A"}, {"sectionName", "أ"}, {"fullName", "زينب"}}),
            doc("2", {{"schoolId", "s1"}, {"gradeName", " الأول "}, {"sectionId", "A"}, {"sectionName", " "}, {"fullName", "أمل"}}),
            doc("3", {{"schoolId", "s1"}, {"gradeName", "الأول"}, {"sectionId", "B"}, {"sectionName", "ب"}}),
            doc("4", {{"schoolId", "s1"}, {"gradeName", "الأول"}, {"fullName", "بلا شعبة"}}),
            doc("5", {{"gradeName", "الثاني"}, {"sectionId", "C"}, {"sectionName", "ج"}, {"fullName", "بلا مدرسة"}}),
            doc("6", {{"schoolId", "s2"}, {"gradeName", "الثالث"}, {"sectionId", "D"}, {"sectionName", "د"}, {"fullName", ""}}),
            doc("7", {{"schoolId", "s1"}, {"gradeName", "الأول"}, {"sectionId", "A"}, {"sectionName", "أ-١"}, {"fullName", ""}}),
        };
        using B = StudentLevelBrowser;
        QCOMPARE(B::view(students, {"s1"}, {}, {}).grades, (QStringList{"الأول"}));
        // The order is by code unit and not by school year, so the third grade comes before the
        // second. With no school filter, student 5, who has no schoolId, adds a grade too.
        QCOMPARE(B::view(students, {}, {}, {}).grades, (QStringList{"الأول", "الثالث", "الثاني"}));
        const auto v = B::view(students, {"s1"}, QStringLiteral("الأول"), QStringLiteral("A"));
        // Section A has three spellings of its name, one of them blank. Student 4 has no sectionId
        // and so adds no section.
        QCOMPARE(v.sections, (QList<B::Section>{{"A", "أ-١"}, {"B", "ب"}}));   // first place, last name
        QStringList ids;
        for (const auto &s : v.students)
            ids.append(s.value("_documentId").toString());
        QCOMPARE(ids, (QStringList{"7", "2", "1"}));   // by name, the empty name first
        // A missing name gets the placeholder, but a name stored as an empty string is shown
        // empty.
        QCOMPARE(B::shownName(students.at(2)), QStringLiteral("طالب بدون اسم"));
        QCOMPARE(B::shownName(students.at(5)), QString());
        // A chosen grade that disappeared: no grade shown, no sections, no students.
        const auto gone = B::view(students, {"s1"}, QStringLiteral("الخامس"), QStringLiteral("A"));
        // The section id "A" still exists in the school, yet it must not bring back students once
        // its grade is not found.
        QVERIFY(!gone.gradeShown);
        QVERIFY(gone.sections.isEmpty());
        QVERIFY(gone.students.isEmpty());

        // The page keeps the choices over updates and numbers the cards.
        ManagerStudentLevelPage page({"s1"}, false);
        page.setStudents(students);
        page.chooseGrade(QStringLiteral("الأول"));
        page.chooseSection(QStringLiteral("A"));
        QCOMPARE(page.cards().size(), 3);
        QCOMPARE(page.cards().at(2).number, 3);
        // The last students of the grade leave the register.
        page.setStudents({students.at(4), students.at(5)});
        QVERIFY(page.cards().isEmpty());
        QVERIFY(!page.view().gradeShown);
        QVERIFY(page.view().sections.isEmpty());
    }

    void lastSeen()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The extra minute puts the time safely past the full number of days, so at(7) is seven
        // whole days ago and not a moment less.
        const auto at = [&](int days) { return std::optional<QDateTime>(now.addDays(-days).addSecs(-60)); };
        QCOMPARE(StudentLastSeen::color(at(3), now), QColor(0x16, 0x87, 0x5A));
        // Seven days still has the middle colour and eight has the last one, which is also used
        // when no time is known.
        QCOMPARE(StudentLastSeen::color(at(7), now), QColor(0xFF, 0x8F, 0x00));
        QCOMPARE(StudentLastSeen::color(at(8), now), QColor(0xD3, 0x2F, 0x2F));
        QCOMPARE(StudentLastSeen::color(std::nullopt, now), QColor(0xD3, 0x2F, 0x2F));
        QCOMPARE(StudentLastSeen::text(std::nullopt), QStringLiteral("آخر ظهور: لا يوجد ظهور مسجل"));
        const QDateTime local(QDate(2025, 3, 5), QTime(7, 4));
        // The time is passed in as UTC and must be printed as local time, so the test holds in any
        // time zone. The day stands before the month: 5 March.
        QCOMPARE(StudentLastSeen::text(local.toUTC()), QStringLiteral("آخر ظهور: 05/03/2025 - 07:04"));

        // Each user can be found in a different way: u1 by student id, u2 by account id, u3 and u4
        // by username. Their days differ, so the day of the result tells which user was used.
        const QList<QJsonObject> users{
            doc("u1", {{"studentId", "st1"}, {"schoolId", "s1"}, {"lastSeenAt", "2025-01-01T10:00:00Z"}}),
            doc("u2", {{"uid", "acc2"}, {"schoolId", "s1"}, {"lastSeen", "2025-01-02T10:00:00Z"}}),
            doc("u3", {{"username", "Abc1"}, {"schoolId", "s9"}, {"lastSeenAt", "2025-01-03T10:00:00Z"}}),
            doc("u4", {{"username", "abc1"}, {"lastSeenAt", "2025-01-04T10:00:00Z"}}),
        };
        const auto tables = StudentLastSeen::tables(users, {"s1"});
        // Gives 0 when there is no time, which is no day of a month, so a failed lookup cannot
        // pass for a match.
        const auto day = [](const std::optional<QDateTime> &t) { return t ? t->toUTC().date().day() : 0; };
        // Own field first; an unreadable lastSeenAt goes to the users without trying lastSeen.
        QCOMPARE(day(StudentLastSeen::resolve(doc("x", {{"lastSeenAt", "2025-02-09T00:00:00Z"}}), tables)), 9);
        // The result is day 1, from user u1, and not day 9 from the student's own lastSeen.
        QCOMPARE(day(StudentLastSeen::resolve(doc("st1", {{"lastSeenAt", "never"}, {"lastSeen", "2025-02-09T00:00:00Z"}}), tables)), 1);
        QCOMPARE(day(StudentLastSeen::resolve(doc("x", {{"userUid", " acc2 "}}), tables)), 2);
        // Usernames match without regard to case. User u3 has the same name but belongs to s9,
        // while u4 has no school and is kept.
        QCOMPARE(day(StudentLastSeen::resolve(doc("x", {{"username", "ABC1"}}), tables)), 4);   // the other school's is left out
        QVERIFY(!StudentLastSeen::resolve(doc("nobody", {}), tables));
    }
};

QTEST_MAIN(StudentReportsTest)
#include "test_student_reports.moc"
