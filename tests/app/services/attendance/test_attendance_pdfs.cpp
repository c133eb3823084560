// The attendance PDFs checked by their text: the day's absent list, the three reports of the PDF centre and the
// monitor's names list. (Words are chosen without lam-alef, whose ligature has no text mapping in the font.)

#include "pdf_test_support.h"
#include "services/attendance/attendance_pdf.h"

#include <QtTest>

#include <algorithm>

using PdfTestSupport::allText;
using PdfTestSupport::normalised;

namespace {

QJsonObject student(const QString &id, const QString &name, const QString &grade, const QString &section, int number)
{
    return {{"_documentId", id}, {"fullName", name}, {"gradeName", grade}, {"sectionName", section}, {"sectionId", "sec-" + section},
            {"schoolId", "s1"}, {"schoolName", "مدرسة النور"}, {"studentNumber", QString::number(number)}};
}

QJsonObject record(const QString &id, const QString &day, const QString &status)
{
    return {{"attendanceType", "dailyGeneral"}, {"studentId", id}, {"date", day}, {"status", status}, {"schoolId", "s1"}};
}

// A word in the text layer. A run of digits and dashes or slashes inside right-to-left text is extracted in visual
// order, so a date also counts with its parts reversed.
bool has(const QString &text, const QString &word)
{
    if (normalised(text).contains(normalised(word)))
        return true;
    for (const QChar sep : {QChar('-'), QChar('/')}) {
        QStringList parts = word.split(sep);
        if (parts.size() == 3) {
            std::reverse(parts.begin(), parts.end());
            if (normalised(text).contains(parts.join(sep)))
                return true;
        }
    }
    return false;
}

} // namespace

class TestAttendancePdfs : public QObject
{
    Q_OBJECT

private slots:
    void absentList()
    {
        const QList<QJsonObject> students{student("a", "يوسف كريم", "الثاني", "ب", 1), student("b", "زينب عمر", "الثالث", "", 2)};
        const AttendanceAbsentGroups groups = AttendanceAbsentGroups::of(
            students, {record("a", "2026-01-05", "غائب"), record("b", "2026-01-05", "غائب")}, "2026-01-05",
            [](const QString &) { return true; });
        const QString text = allText(AttendanceAbsentPdf::build(groups, "2026-01-05", " مدرسة النور "));
        for (const QString &w : {QStringLiteral("سجل الغائبين"), QStringLiteral("2026-01-05"), QStringLiteral("مدرسة النور"),
                                 QStringLiteral("الثاني"), QStringLiteral("يوسف كريم"), QStringLiteral("زينب عمر")})
            QVERIFY2(has(text, w), qPrintable(w + " in " + text));
        QVERIFY(!has(allText(AttendanceAbsentPdf::build(groups, "2026-01-05", "  ")), QStringLiteral("المدرسة:")));
    }

    void centreReports_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absentWords");
        QTest::newRow("daily") << AttendanceCentreReport::daily
                               << QStringList{"سجل الحضور اليومي", "غائب", "غير مسجل", "متأخر", "يوسف كريم", "2026-01-05"}
                               << QStringList{"خارج المدرسة"};
        QTest::newRow("class summary") << AttendanceCentreReport::classSummary
                                       << QStringList{"سجل الحضور العام للصف والشعبة", "يوسف كريم", "مجاز"} << QStringList{"غير مسجل"};
        QTest::newRow("all grades") << AttendanceCentreReport::allSummary
                                    << QStringList{"السجل العام للصف الثاني", "السجل العام للصف الثالث", "زينب عمر"}
                                    << QStringList{"غير مسجل"};
    }

    void centreReports()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absentWords);
        QJsonObject outside = student("x", "خارج المدرسة", "الثاني", "ب", 3);
        outside.insert("schoolId", "s9");
        const QList<QJsonObject> students{student("a", "يوسف كريم", "الثاني", "ب", 2), student("c", "سعد حسن", "الثاني", "ب", 1),
                                          student("d", "هادي جواد", "الثاني", "ب", 10), student("b", "زينب عمر", "الثالث", "", 1), outside};
        const QList<QJsonObject> records{record("a", "2026-01-05", "غائب"), record("a", "2026-01-04", "غائب"), record("a", "2026-01-03", "مجاز"),
                                         record("d", "2026-01-05", "متأخر"), record("x", "2026-01-05", "غائب")};
        AttendanceReportOptions options;
        options.type = type;
        options.schoolId = QStringLiteral("s1");
        if (type != AttendanceCentreReport::allSummary)
            options.gradeName = QStringLiteral("الثاني");
        options.date = QDate(2026, 1, 5);
        const AttendanceCentreReport::Data data =
            AttendanceCentreReport::collect(options, students, records, [](const QString &s) { return s != "s9"; });
        if (type == AttendanceCentreReport::classSummary) {
            QCOMPARE(data.totals.value("a").value("غائب"), 2);
            QCOMPARE(data.totals.value("a").value("مجاز"), 1);
            QCOMPARE(data.totals.value("d").value("غائب"), 0);  // "متأخر" is not counted
        }
        if (type == AttendanceCentreReport::daily) {
            QCOMPARE(data.students.size(), 3);
            // Sorted by grade, section, then the student number read as a number (2 before 10).
            QCOMPARE(data.students.at(1).value("_documentId").toString(), QStringLiteral("a"));
            QCOMPARE(data.students.at(2).value("_documentId").toString(), QStringLiteral("d"));
        }
        const QByteArray pdf = AttendanceCentreReport::build(options, data);
        const QString text = allText(pdf);
        for (const QString &w : present)
            QVERIFY2(has(text, w), qPrintable(w + " in " + text));
        for (const QString &w : absentWords)
            QVERIFY2(!has(text, w), qPrintable(w));
        QVERIFY(PdfTestSupport::pageSize(pdf, 0).width() > PdfTestSupport::pageSize(pdf, 0).height());  // landscape
        if (type == AttendanceCentreReport::allSummary)
            QCOMPARE(PdfTestSupport::pageCount(pdf), 2);  // each grade on its own page
        QCOMPARE(AttendanceCentreReport::fileName(options), AttendanceCentreReport::title(type).replace(' ', '_') + "_2026-01-05");
    }

    void emptyHeadersPrintDots()
    {
        AttendanceReportOptions options;
        options.type = AttendanceCentreReport::classSummary;
        options.schoolId = QStringLiteral("s1");
        options.gradeName = QStringLiteral("الثاني");
        options.date = QDate(2026, 1, 5);
        const QString text = allText(AttendanceCentreReport::build(options, {}));
        QVERIFY2(text.contains(QString(24, '.')), qPrintable(text));
    }

    void monitorNames()
    {
        const QList<QJsonObject> records{{{"schoolId", "s1"}, {"schoolName", "مدرسة النور"}, {"gradeName", "الثاني"}, {"sectionName", "ب"},
                                          {"studentName", "يوسف كريم"}, {"status", "حاضر"}},
                                         {{"schoolId", "s1"}, {"schoolName", "مدرسة النور"}, {"gradeName", "الثاني"}, {"sectionName", "ب"},
                                          {"studentName", "سعد حسن"}, {"status", "غائب"}}};
        const QString label = MonitorAttendanceList::fullArabicDate(QDate(2026, 1, 5));
        const auto groups = MonitorAttendanceList::groups(MonitorAttendanceList::all, records, {});
        const QString text = allText(MonitorAttendanceList::build(MonitorAttendanceList::all, label, groups, true));
        for (const QString &w : {QStringLiteral("الحضور والغياب"), QStringLiteral("05/01/2026"), QStringLiteral("العدد"),
                                 QStringLiteral("مدرسة النور"), QStringLiteral("يوسف كريم"), QStringLiteral("غائب"), QStringLiteral("الحالة")})
            QVERIFY2(has(text, w), qPrintable(w + " in " + text));
        const QString absentOnly = allText(MonitorAttendanceList::build(
            MonitorAttendanceList::absent, label, MonitorAttendanceList::groups(MonitorAttendanceList::absent, records, {}), false));
        QVERIFY(has(absentOnly, QStringLiteral("سعد حسن")));
        QVERIFY(!has(absentOnly, QStringLiteral("يوسف كريم")));
        QVERIFY(!has(absentOnly, QStringLiteral("مدرسة النور")));
    }
};

QTEST_MAIN(TestAttendancePdfs)
#include "test_attendance_pdfs.moc"
