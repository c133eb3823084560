// The client side of staff attendance without a backend: the record id and day key, the status records each action
// sends, the entry read from a stored map, the teacher lists of the three pages, the lessons linked to an absence,
// the report period and rows, the monitor's and the manager's counts, and the two PDFs checked by their text.

#include "pdf_test_support.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "pages/staff_attendance/manager_teacher_attendance_page.h"
#include "services/staff_attendance/monitor_teacher_summary.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "services/staff_attendance/staff_attendance_pdf.h"
#include "services/staff_attendance/staff_teachers_service.h"
#include "style/sefta_fonts.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Builds an entry with just the four values the count and report tests need. The school, the
// teacher's name and both times stay at their defaults, so a test that wants an arrival has to set
// checkIn itself, as teacherPdfText does.
SeftaTeacherAttendanceEntry entry(const QString &teacher, const QString &day, const QString &status,
                                  const QList<QJsonObject> &lessons = {})
{
    SeftaTeacherAttendanceEntry e;
    e.teacherId = teacher;
    e.dateKey = day;
    e.status = status;
    e.absentLessons = lessons;
    return e;
}

// Grade and section are the same for each lesson made here, so lessons differ only in what a test
// passes in. The times are already in 24-hour form. A test that needs other shapes, such as a
// timetable row with timeText, writes its own objects.
QJsonObject lesson(const QString &subject, int index, const QString &start = "08:00", const QString &end = "08:45")
{
    return {{"subject", subject}, {"gradeName", "الأول"}, {"sectionName", "ب"}, {"lessonIndex", index},
            {"startTimeText", start}, {"endTimeText", end}};
}

// The two flags stand for two separate links to the school, and registerAndLogTeachers relies on
// setting them apart.
StaffSchoolTeacher account(const QString &id, const QString &fullName, bool inIds, bool inId, bool archived = false,
                           const QString &key = {})
{
    StaffSchoolTeacher t;
    t.id = id;
    t.fullName = fullName;
    t.inSchoolIds = inIds;
    t.inSchoolId = inId;
    t.archived = archived;
    // Without a key the id serves as the person key, so two accounts count as different people
    // unless a test gives both the same key.
    t.personKey = key.isEmpty() ? id : key;
    return t;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once for each
// row.
class TestStaffAttendanceService : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the bundled fonts are registered by the time the PDF
    // tests draw Arabic text and read it back.
    void initTestCase() { SeftaFonts::registerBundled(); }

    void dateKeyPads_data();
    void dateKeyPads();
    void recordIdReplacesCharacters();
    void statusRecords_data();
    void statusRecords();
    void unknownStatusIsRefused();
    void offDayArrivalIsRefused();
    void entryFromMap();
    void detailsRefuseLeavingBeforeArrival();
    void detailChangesCarryOnlyWhatChanged();
    void registerAndLogTeachers();
    void clock24_data();
    void clock24();
    void lessonsAreLinkedOnceInOrder();
    void dayNames();
    void reportRowsOfThePeriod();
    void fileNames();
    void monitorCountsOfAFixtureMonth();
    void managerTotals();
    void teacherPdfText();
    void teacherPdfWithoutRows();
    void summaryPdfText();
    void summaryPdfWithoutAbsences();
};

// The rows cover a one-digit month and day, a year with three digits and a date that needs no
// padding. The fixed width matters because keys written this way sort as text in date order.
void TestStaffAttendanceService::dateKeyPads_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("key");
    QTest::newRow("ninth of January") << QDate(2026, 1, 9) << "2026-01-09";
    QTest::newRow("year below 1000") << QDate(987, 11, 30) << "0987-11-30";
    QTest::newRow("last day of the year") << QDate(2025, 12, 31) << "2025-12-31";
}

void TestStaffAttendanceService::dateKeyPads()
{
    QFETCH(QDate, date);
    QFETCH(QString, key);
    QCOMPARE(SeftaTeacherAttendanceService::dateKey(date), key);
}

void TestStaffAttendanceService::recordIdReplacesCharacters()
{
    // The space and the slash each become an underscore, while the hyphen and the underscore
    // already in the teacher id stay. So "school one" and "teach/er-7_x" give
    // "school_one_teach_er-7_x", followed by the day key.
    QCOMPARE(SeftaTeacherAttendanceService::docId(QDate(2026, 3, 2), "school one", "teach/er-7_x"),
             QStringLiteral("school_one_teach_er-7_x_2026-03-02"));
    // Only the record id is rewritten. The fields inside the record keep the ids as given, because
    // a lookup by schoolId or teacherId has to match the real id, space and slash included.
    const QJsonObject map = SeftaTeacherAttendanceService::statusRecord(QDate(2026, 3, 2), "school one", "leave", "teach/er", "م");
    QCOMPARE(map.value("schoolId").toString(), QStringLiteral("school one"));
    QCOMPARE(map.value("teacherId").toString(), QStringLiteral("teach/er"));
}

// Each row gives a status, how many lessons are passed in, how many must remain in the record, and
// whether the record mentions the two times at all. Lessons survive only for "absent": two passed
// with "leave" or "present" end as none.
void TestStaffAttendanceService::statusRecords_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("lessonsGiven");
    QTest::addColumn<int>("lessonsStored");
    QTest::addColumn<bool>("timesSent");
    QTest::newRow("absent with three lessons") << "absent" << 3 << 3 << true;
    QTest::newRow("absent without lessons") << "absent" << 0 << 0 << true;
    QTest::newRow("leave with lessons keeps none") << "leave" << 2 << 0 << true;
    QTest::newRow("present leaves the times alone") << "present" << 2 << 0 << false;
}

void TestStaffAttendanceService::statusRecords()
{
    QFETCH(QString, status);
    QFETCH(int, lessonsGiven);
    QFETCH(int, lessonsStored);
    QFETCH(bool, timesSent);
    QList<QJsonObject> lessons;
    // The index starts at 1 and differs for each lesson, so the three lessons of the first row are
    // distinct and none can be taken for a repeat of another.
    for (int i = 0; i < lessonsGiven; ++i)
        lessons << lesson("مادة", i + 1);
    const QJsonObject map = SeftaTeacherAttendanceService::statusRecord(QDate(2026, 3, 2), "s", status, "t", "اسم", lessons);
    QCOMPARE(map.value("status").toString(), status);
    QCOMPARE(map.value("absentLessons").toArray().size(), lessonsStored);
    // The count is stored next to the list, so the two must agree for each status, also when the
    // lessons passed in were dropped and both are zero.
    QCOMPARE(map.value("absentLessonCount").toInt(), lessonsStored);
    // Whether the key is there is checked apart from its value, since reading a key that is
    // missing also gives an empty text. A key that is sent without a time is different from one
    // left out: for "present" both keys are left out, so the record says nothing about the times.
    QCOMPARE(map.contains("checkInAt"), timesSent);
    QCOMPARE(map.contains("checkOutAt"), timesSent);
    if (timesSent)
        QCOMPARE(map.value("checkInAt").toString(), QString());
    QCOMPARE(map.value("dateKey").toString(), QStringLiteral("2026-03-02"));
    // A status record does not mention notes, so choosing a status says nothing about a note the
    // day may already have.
    QVERIFY(!map.contains("notes"));
}

void TestStaffAttendanceService::unknownStatusIsRefused()
{
    // The match is exact: "Present" with a capital is refused just like an unknown word and an
    // empty status.
    for (const QString &status : {QStringLiteral("Present"), QStringLiteral("late"), QString()}) {
        try {
            SeftaTeacherAttendanceService::statusRecord(QDate(2026, 3, 2), "s", status, "t", "n");
            // Reached only when no exception was thrown. QFAIL records the failure and leaves the
            // test function, so a status that is wrongly accepted cannot pass unnoticed.
            QFAIL("accepted");
        } catch (const SeftaError &e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid attendance status"));
        }
    }
}

void TestStaffAttendanceService::offDayArrivalIsRefused()
{
    // Arrival and leaving are refused for any day but today, before anything is sent (no backend here).
    const QDate yesterday = SeftaTeacherAttendanceService::today().addDays(-1);
    QCOMPARE(PdfTestSupport::failureOf(SeftaTeacherAttendanceService::checkIn(yesterday, "s", "t", "n")),
             SeftaTeacherAttendanceService::onlyToday);
    // Two days after yesterday is tomorrow, so this call covers a day ahead, while the one above
    // covers a day that has passed. Both must give the same message.
    QCOMPARE(PdfTestSupport::failureOf(SeftaTeacherAttendanceService::checkOut(yesterday.addDays(2), "s", "t", "n")),
             SeftaTeacherAttendanceService::onlyToday);
}

void TestStaffAttendanceService::entryFromMap()
{
    // One map mixes good and bad values: a valid arrival, a leaving time that cannot be read, and
    // a lesson list holding a number and a text between two real lessons. One bad value must not
    // spoil the rest of the entry.
    const QJsonObject map{{"_documentId", "id1"}, {"schoolId", "s"}, {"teacherId", "t"}, {"teacherName", "اسم"},
                          {"dateKey", "2026-03-02"}, {"status", "present"}, {"checkInAt", "2026-03-02T05:10:00.000Z"},
                          {"checkOutAt", "not a time"},
                          {"absentLessons", QJsonArray{lesson("علوم", 1), 5, "نص", lesson("فيزياء", 2)}}};
    const SeftaTeacherAttendanceEntry e = SeftaTeacherAttendanceEntry::fromMap(map);
    QCOMPARE(e.documentId, QStringLiteral("id1"));
    QVERIFY(e.checkIn.has_value());
    // Compared in UTC, so the result does not depend on the time zone of the machine that runs the
    // test.
    QCOMPARE(e.checkIn->toUTC().toString(Qt::ISODate), QStringLiteral("2026-03-02T05:10:00Z"));
    QVERIFY(!e.checkOut.has_value());
    // Of the four elements only the two objects are kept; the 5 and the text are skipped without
    // an error.
    QCOMPARE(e.absentLessons.size(), 2);
    // A text where the list should be gives an empty list, and the empty time below gives no
    // arrival. Neither one throws.
    QVERIFY(SeftaTeacherAttendanceEntry::fromMap({{"absentLessons", "نص"}, {"checkInAt", ""}}).absentLessons.isEmpty());
    QVERIFY(!SeftaTeacherAttendanceEntry::fromMap({{"checkInAt", ""}}).checkIn);
    // The live list keeps only the three statuses.
    const QList<SeftaTeacherAttendanceEntry> kept =
        SeftaTeacherAttendanceService::entriesOf({map, {{"status", "late"}}, {{"status", ""}}, {{"status", "leave"}}});
    // Four maps go in. "late" and the empty status are dropped, which leaves "present" and "leave"
    // in their original order, so index 1 is the leave.
    QCOMPARE(kept.size(), 2);
    QVERIFY(kept.at(1).isLeave());
}

void TestStaffAttendanceService::detailsRefuseLeavingBeforeArrival()
{
    const QDateTime in = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    // The day, note, school and teacher stay fixed, so the cases below differ only in the two
    // times.
    const auto params = [&](std::optional<QDateTime> a, std::optional<QDateTime> b) {
        return OstrelTeacherAttendanceService::detailsParams(a, b, QDate(2026, 3, 2), "م", "s", "t");
    };
    try {
        // Leaving is one minute before arrival, 07:59 against 08:00, the smallest step the test
        // uses to break the order.
        params(in, in.addSecs(-60));
        QFAIL("accepted");
    } catch (const SeftaError &e) {
        QCOMPARE(e.message(), QStringLiteral("وقت الخروج لا يسبق وقت الدخول"));
    }
    // Equal times are allowed; only a leaving time before the arrival is refused.
    QCOMPARE(params(in, in).value("p_check_out").toString(), iso::fromDateTime(in));
    const QJsonObject one = params(in, std::nullopt);
    // An arrival without a leaving time is accepted, and the leaving parameter then reads as null
    // instead of carrying some default time.
    QVERIFY(one.value("p_check_out").isNull());
    QCOMPARE(one.value("p_date").toString(), QStringLiteral("2026-03-02"));
}

// The save of the dialog sends the keys whose value differs from the one read, each with the value read (null for a
// key the record did not hold); a time read in another written form but the same moment is no change.
void TestStaffAttendanceService::detailChangesCarryOnlyWhatChanged()
{
    // 05:10 in UTC is the same moment as the 08:10 at +03:00 in the record below. The first case
    // depends on this: the two texts differ, yet nothing counts as changed.
    const QDateTime in(QDate(2026, 3, 2), QTime(5, 10), Qt::UTC);
    const QJsonObject read{{"notes", "تأخر"}, {"checkInAt", "2026-03-02T08:10:00+03:00"}};
    // Takes what the dialog would hold and returns the pair of changed values and values read.
    // Both objects are expected to carry the same keys, so the receiver can compare what was read
    // with what is stored.
    const auto changes = [&](const QString &notes, std::optional<QDateTime> a, std::optional<QDateTime> b) {
        const QJsonObject p = OstrelTeacherAttendanceService::changesParams(read, {notes, a, b}, QDate(2026, 3, 2), "s", "t");
        return std::pair{p.value("p_changes").toObject(), p.value("p_read").toObject()};
    };
    // The same note, the same moment and a leaving time that neither the record nor the dialog
    // has: the set of changes is empty.
    QCOMPARE(changes("تأخر", in, std::nullopt).first, QJsonObject{});
    const auto [notes, notesRead] = changes("تأخر بسبب المطر", in, std::nullopt);
    QCOMPARE(notes, (QJsonObject{{"notes", "تأخر بسبب المطر"}}));
    QCOMPARE(notesRead, (QJsonObject{{"notes", "تأخر"}}));
    // The record held no leaving time, so adding one sends the new time as the change and null as
    // the value read.
    const auto [out, outRead] = changes("تأخر", in, in.addSecs(3600));
    QCOMPARE(out, (QJsonObject{{"checkOutAt", iso::fromDateTime(in.addSecs(3600))}}));
    QCOMPARE(outRead, (QJsonObject{{"checkOutAt", QJsonValue()}}));
    // Clearing the arrival sends null as the change. The value read keeps the text exactly as the
    // record had it, +03:00 included, and is not rewritten in another form.
    const auto [cleared, clearedRead] = changes("تأخر", std::nullopt, std::nullopt);
    QCOMPARE(cleared, (QJsonObject{{"checkInAt", QJsonValue()}}));
    QCOMPARE(clearedRead, (QJsonObject{{"checkInAt", "2026-03-02T08:10:00+03:00"}}));
    try {
        // The order of the times is checked on this path too, with the arrival unchanged: leaving
        // at 05:09 against an arrival at 05:10 is refused.
        changes("تأخر", in, in.addSecs(-60));
        QFAIL("accepted");
    } catch (const SeftaError &e) {
        QCOMPARE(e.message(), OstrelTeacherAttendanceService::outBeforeIn);
    }
}

void TestStaffAttendanceService::registerAndLogTeachers()
{
    const QList<StaffSchoolTeacher> accounts{
        account("t1", "زيد", true, false, false, "k-zaid"),
        account("t2", "", false, true),                       // schoolId only: on the register, not in the log
        account("t3", "أمل", true, false, true),              // archived here: on neither
        account("t4", "زيد الثاني", true, false, false, "k-zaid"),  // the same person as t1: one line in the log
        account("t1", "زيد المحدث", true, false, false, "k-zaid"),  // a later record of the same id replaces t1
    };
    const QList<StaffTeacher> reg = StaffTeachersService::registerTeachers(accounts);
    // Four records pass the filter, but the two of t1 share one line with the later name, so three
    // remain. The order follows the names, which puts t4 first. The account with an empty name
    // gets a general word in its place.
    QCOMPARE(reg, (QList<StaffTeacher>{{"t4", "زيد الثاني"}, {"t1", "زيد المحدث"}, {"t2", "مدرس"}}));
    const QList<StaffTeacher> log = StaffTeachersService::summaryTeachers(accounts);
    // t1 and t4 carry the same person key and so merge into a single line, under t1 and its first
    // name. t2 is missing because it is linked by schoolId only.
    QCOMPARE(log, (QList<StaffTeacher>{{"t1", "زيد"}}));
    QCOMPARE(StaffTeachersService::monitorTeachers(accounts).size(), 4);
}

// The suffix decides the hour: 1:30 in the afternoon becomes 13:30, while 12 is the special case,
// staying 12 at noon and becoming 00 after midnight. Text that is not a time comes back with its
// outer blanks removed. An hour of 13 with a suffix contradicts itself and is returned unchanged.
void TestStaffAttendanceService::clock24_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("24-hour") << "13:05" << "13:05";
    QTest::newRow("one digit hour") << "8:05" << "08:05";
    QTest::newRow("morning") << "8:05 ص" << "08:05";
    QTest::newRow("afternoon") << "1:30 م" << "13:30";
    QTest::newRow("noon") << "12:15 م" << "12:15";
    QTest::newRow("midnight") << "12:15 ص" << "00:15";
    QTest::newRow("latin pm") << "01:30 PM" << "13:30";
    QTest::newRow("not a time") << " الحصة الأولى " << "الحصة الأولى";
    QTest::newRow("hour beyond 12 with a suffix") << "13:00 م" << "13:00 م";
    QTest::newRow("empty") << "" << "";
}

void TestStaffAttendanceService::clock24()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(StaffTeachersService::clock24(text), expected);
}

void TestStaffAttendanceService::lessonsAreLinkedOnceInOrder()
{
    // The timetable holds the third lesson twice (one row from the timetable page in 24-hour form, one from the
    // linking fill in 12-hour form) and a row without a start time but with timeText.
    const QJsonArray rows{
        QJsonObject{{"subject", "فيزياء"}, {"gradeName", "الخامس"}, {"sectionName", "أ"}, {"lessonIndex", 3},
                    {"startTimeText", "10:00"}, {"endTimeText", "10:45"}},
        QJsonObject{{"subject", "رياضيات"}, {"gradeName", "الرابع"}, {"sectionName", "ب"}, {"lessonIndex", 1},
                    {"timeText", "8:00 ص"}, {"endTimeText", "8:45 ص"}},
        QJsonObject{{"subject", "فيزياء"}, {"gradeName", "الخامس"}, {"sectionName", "أ"}, {"lessonIndex", 3},
                    {"startTimeText", "10:00 ص"}, {"endTimeText", "10:45 ص"}},
        QJsonObject{{"subject", "كيمياء"}, {"lessonIndex", "ثانية"}, {"startTimeText", "1:00 م"}},
    };
    const QList<QJsonObject> lessons = StaffTeachersService::lessonsFromRows(rows);
    // Four rows give three lessons. "10:00" and "10:00 ص" are the same time once both are in
    // 24-hour form, so the two rows of the third lesson become equal and one is dropped. Comparing
    // the raw texts would keep both.
    QCOMPARE(lessons.size(), 3);
    QCOMPARE(lessons.at(0).value("subject").toString(), QStringLiteral("كيمياء"));  // a non-number index counts as 0
    QCOMPARE(lessons.at(0).value("startTimeText").toString(), QStringLiteral("13:00"));
    // This row has no startTimeText, so its start comes from timeText, converted from "8:00 ص" to
    // "08:00".
    QCOMPARE(lessons.at(1).value("startTimeText").toString(), QStringLiteral("08:00"));
    QCOMPARE(lessons.at(1).value("endTimeText").toString(), QStringLiteral("08:45"));
    QCOMPARE(lessons.at(2).value("lessonIndex").toInt(), 3);
    // The linked lesson carries these six keys and no others; timeText is used to find the start
    // and then left out. QJsonObject returns its keys sorted, which is why the expected list is in
    // alphabetical order.
    QCOMPARE(lessons.at(1).keys(), (QStringList{"endTimeText", "gradeName", "lessonIndex", "sectionName", "startTimeText", "subject"}));
    QCOMPARE(StaffTeachersService::lessonText(lessons.at(1)), QStringLiteral("رياضيات | الرابع - ب | 08:00 - 08:45"));
    // Parts without a value are left out together with their separators: this lesson has no grade,
    // section or end time, so only the subject and the start remain.
    QCOMPARE(StaffTeachersService::lessonText(lessons.at(0)), QStringLiteral("كيمياء | 13:00"));
}

void TestStaffAttendanceService::dayNames()
{
    // Four days in a row from Friday to Monday. They cover the point where Qt's day number goes
    // from 7 for Sunday back to 1 for Monday, where a list of names indexed by that number could
    // slip by one.
    QCOMPARE(StaffTeachersService::dayName(QDate(2026, 3, 6)), QStringLiteral("الجمعة"));
    QCOMPARE(StaffTeachersService::dayName(QDate(2026, 3, 7)), QStringLiteral("السبت"));
    QCOMPARE(StaffTeachersService::dayName(QDate(2026, 3, 8)), QStringLiteral("الأحد"));
    QCOMPARE(StaffTeachersService::dayName(QDate(2026, 3, 9)), QStringLiteral("الاثنين"));
}

void TestStaffAttendanceService::reportRowsOfThePeriod()
{
    // For a day in the middle of March the opening period runs from the first of the month to the
    // first of the next one. Both ends belong to the period, so the row of 1 April below is part
    // of the report.
    const StaffReportPeriod opening = StaffReportPeriod::opening(QDate(2026, 3, 15));
    QCOMPARE(opening.start, QDate(2026, 3, 1));
    QCOMPARE(opening.end, QDate(2026, 4, 1));
    // The entries are out of order on purpose. Besides the day before the period there is an empty
    // key and one without padding, "2026-3-10"; neither may appear, even though the second names a
    // day inside the period.
    const QList<SeftaTeacherAttendanceEntry> all{entry("t", "2026-04-01", "present"), entry("t", "2026-02-28", "present"),
                                                 entry("t", "2026-03-10", "absent"), entry("t", "", "present"),
                                                 entry("t", "2026-3-10", "present"), entry("t", "2026-03-02", "leave")};
    const QList<SeftaTeacherAttendanceEntry> rows = StaffAttendancePdf::reportRows(all, opening);
    QStringList keys;
    for (const auto &e : rows)
        keys << e.dateKey;
    // The rows come out in date order whatever the order they went in.
    QCOMPARE(keys, (QStringList{"2026-03-02", "2026-03-10", "2026-04-01"}));
    // A period whose start and end are the same day still holds that day: only the entry of 10
    // March remains.
    QCOMPARE(StaffAttendancePdf::reportRows(all, {QDate(2026, 3, 10), QDate(2026, 3, 10)}).size(), 1);
    QCOMPARE(StaffAttendancePdf::rangeText(opening), QStringLiteral("2026/03/01 - 2026/04/01"));
    QCOMPARE(StaffAttendancePdf::shortDate(QDate(2026, 3, 1)), QStringLiteral("01/03"));
}

void TestStaffAttendanceService::fileNames()
{
    const StaffReportPeriod march{QDate(2026, 3, 1), QDate(2026, 3, 31)};
    // The teacher's file is named by id and not by name, and both dates are written year first, so
    // files of one teacher sort by period.
    QCOMPARE(StaffAttendancePdf::teacherFileName("uid-7", march), QStringLiteral("Teacher_uid-7_2026-03-01_2026-03-31.pdf"));
    QCOMPARE(StaffAttendancePdf::summaryFileName("s1", march), QStringLiteral("Teacher_Attendance_s1_2026-03-01_2026-03-31.pdf"));
}

void TestStaffAttendanceService::monitorCountsOfAFixtureMonth()
{
    // March 2026 in two schools: A with teachers زينب and علي, B with علي too and a school record without a name.
    const QStringList scope{"A", "B", "C"};
    // B has a record without a name, C has no record, and Z has a name but lies outside the scope.
    // The first two lead to two different fallback words, checked below.
    const QList<QJsonObject> schools{{{"_documentId", "A"}, {"name", "مدرسة النور"}}, {{"_documentId", "B"}},
                                     {{"_documentId", "Z"}, {"name", "خارج النطاق"}}};
    const QHash<QString, QList<StaffTeacher>> teachers{{"A", {{"t1", "علي"}, {"t2", "زينب"}, {"t4", "سمير"}}}, {"B", {{"t1", "علي"}}}};
    QList<QJsonObject> records;
    // Adds n equal records. They carry no day, so the summary has to count records and cannot be
    // counting distinct days.
    auto add = [&](const QString &school, const QString &teacher, const QString &status, int n, const QString &name = {}) {
        for (int i = 0; i < n; ++i)
            records << QJsonObject{{"schoolId", school}, {"teacherId", teacher}, {"status", status}, {"teacherName", name}};
    };
    add("A", "t1", "present", 12);
    add("A", "t1", "absent", 2);
    add("A", "t1", "leave", 1);
    add(" A ", " t2 ", " present ", 3);           // blanks around the values still count
    add("B", "t1", "present", 4);
    add("A", "t9", "absent", 1, "مدرس سابق");      // no longer a teacher of A
    add("A", "", "present", 5);                    // no teacher: ignored
    add("Z", "t1", "present", 7);                  // outside the scope: ignored
    add("A", "t2", "late", 2);                     // another word: ignored
    const MonitorTeacherSummary s = MonitorTeacherSummary::build(scope, schools, teachers, records);
    QCOMPARE(s.schoolName("A"), QStringLiteral("مدرسة النور"));
    QCOMPARE(s.schoolName("B"), QStringLiteral("مدرسة"));
    QCOMPARE(s.schoolName("C"), QStringLiteral("المدرسة"));
    const QList<StaffTeacherStats> a = s.stats.value("A");
    // The three teachers of A plus t9, who is known only from a record. The order is by name, so
    // t9 is not simply put at the end for being a former teacher.
    QCOMPARE(a.size(), 4);
    QCOMPARE(a.at(0).name, QStringLiteral("زينب"));
    QCOMPARE(a.at(0).present, 3);
    QCOMPARE(a.at(1).name, QStringLiteral("سمير"));
    // A teacher without a single record still gets a line, with zeros.
    QCOMPARE(a.at(1).recorded(), 0);
    QCOMPARE(a.at(2).name, QStringLiteral("علي"));
    QCOMPARE(a.at(2).present, 12);
    QCOMPARE(a.at(2).absent, 2);
    // Twelve present and two absent days make 14; the one leave is not part of recorded().
    QCOMPARE(a.at(2).recorded(), 14);
    // t9 is not in the list of teachers, so the name is taken from the teacherName of the record
    // itself.
    QCOMPARE(a.at(3).name, QStringLiteral("مدرس سابق"));
    QCOMPARE(a.at(3).absent, 1);
    QCOMPARE(s.stats.value("B").size(), 1);
    // t1 teaches in both schools, and the counts are kept per school: 4 here against 12 in A, not
    // 16 together.
    QCOMPARE(s.stats.value("B").at(0).present, 4);
    QVERIFY(s.stats.value("C").isEmpty());
    // An empty scope gives no schools at all, even though the records and teachers are the same as
    // before.
    QVERIFY(MonitorTeacherSummary::build({}, schools, teachers, records).stats.isEmpty());
}

void TestStaffAttendanceService::managerTotals()
{
    QList<SeftaTeacherAttendanceEntry> entries;
    for (int i = 0; i < 12; ++i)
        entries << entry("t1", QString("2025-0%1-1%2").arg(1 + i % 9).arg(i % 9), "present");
    entries << entry("t1", "2026-01-01", "absent") << entry("t1", "2026-01-02", "absent") << entry("t1", "2026-01-03", "leave")
            << entry("t2", "2026-01-03", "present");
    const QList<StaffTeacherTotals> totals = StaffTeacherTotals::of({{"t1", "أ"}, {"t3", "ب"}}, entries);
    // 12 present, 2 absent and 1 leave make 15. Leave is part of this total, unlike recorded() in
    // the monitor's summary.
    QCOMPARE(totals.at(0).total(), 15);
    QCOMPARE(totals.at(0).leave, 1);
    // t3 has no entries and keeps a line with zero; the entry of t2, who is not in the list, does
    // not end up on it.
    QCOMPARE(totals.at(1).total(), 0);
}

void TestStaffAttendanceService::teacherPdfText()
{
    // Seven lessons on one absence, each with its own subject, so a list cut short in the PDF
    // would show up as a missing subject.
    QList<QJsonObject> seven;
    const QStringList subjects{"فيزياء", "كيمياء", "أحياء", "رياضيات", "حاسوب", "تاريخ", "جغرافية"};
    for (int i = 0; i < subjects.size(); ++i)
        seven << lesson(subjects.at(i), i + 1);
    SeftaTeacherAttendanceEntry present = entry("t1", "2026-03-03", "present");
    present.checkIn = QDateTime(QDate(2026, 3, 3), QTime(7, 55));
    // The list also holds a day of t2 and a day in May. teacherPdf receives everything and has to
    // pick by teacher and by period itself.
    const QList<SeftaTeacherAttendanceEntry> all{present, entry("t1", "2026-03-04", "absent", seven), entry("t1", "2026-03-05", "leave"),
                                                 entry("t1", "2026-03-06", "absent"), entry("t2", "2026-03-07", "present"),
                                                 entry("t1", "2026-05-01", "present")};
    const QByteArray pdf = StaffAttendancePdf::teacherPdf("مدرسة الرواد", {"t1", "حسين كريم"}, all, {QDate(2026, 3, 1), QDate(2026, 3, 31)});
    const QString text = PdfTestSupport::allText(pdf);
    for (const QString &part : {QStringLiteral("سجل حضور المدرس"), QStringLiteral("حسين كريم"), QStringLiteral("مدرسة الرواد"),
                                QStringLiteral("2026/03/01"), QStringLiteral("2026/03/31"), QStringLiteral("2026-03-03"),
                                QStringLiteral("07:55"), QStringLiteral("إجازة"), QStringLiteral("الحصص الغائب عنها"),
                                QStringLiteral("جغرافية"), QStringLiteral("حصص مرتبطة بالجدول")}) {
        QVERIFY2(text.contains(part), qPrintable(part + " in " + text));
    }
    for (const QString &subject : subjects)
        QVERIFY2(text.contains(subject), qPrintable(subject));
    QVERIFY(!text.contains(QStringLiteral("2026-03-07")));  // another teacher's day
    QVERIFY(!text.contains(QStringLiteral("2026-05-01")));  // outside the period
}

void TestStaffAttendanceService::teacherPdfWithoutRows()
{
    const QByteArray pdf = StaffAttendancePdf::teacherPdf("مدرسة", {"t1", "حسين"}, {}, {QDate(2026, 3, 1), QDate(2026, 3, 1)});
    // With no entries the PDF is still made and says that nothing falls within the period. Only
    // the end of that sentence is looked for.
    QVERIFY2(PdfTestSupport::allText(pdf).contains(QStringLiteral("ضمن المدة المحددة")), qPrintable(PdfTestSupport::allText(pdf)));
}

void TestStaffAttendanceService::summaryPdfText()
{
    const QList<StaffTeacher> teachers{{"t1", "حسين"}, {"t2", "مريم"}, {"t3", "سعد"}};
    // Two entries must have no effect: t9 is not among the teachers, and 20 February lies before
    // the period. Counting the second would give t1 two absences instead of one.
    const QList<SeftaTeacherAttendanceEntry> all{
        entry("t1", "2026-03-02", "present"), entry("t1", "2026-03-03", "present"), entry("t1", "2026-03-04", "absent", {lesson("فيزياء", 2)}),
        entry("t2", "2026-03-04", "leave"),   entry("t2", "2026-03-05", "absent"),  entry("t9", "2026-03-05", "absent"),
        entry("t1", "2026-02-20", "absent")};
    const QByteArray pdf = StaffAttendancePdf::summaryPdf("مدرسة الرواد", teachers, all, {QDate(2026, 3, 1), QDate(2026, 3, 31)});
    const QString text = PdfTestSupport::allText(pdf);
    for (const QString &part : {QStringLiteral("ملخص حضور المدرسين"), QStringLiteral("اسم المدرس"), QStringLiteral("تفاصيل الغياب"),
                                QStringLiteral("عدد أيام الغياب"), QStringLiteral("غياب يوم"), QStringLiteral("فيزياء"), QStringLiteral("سعد")}) {
        QVERIFY2(text.contains(part), qPrintable(part + " in " + text));
    }
    // A day key at the end of a right-to-left line is read back from its right end by the extractor.
    for (const QString &day : {QStringLiteral("2026-03-04"), QStringLiteral("2026-03-05")}) {
        // Turns 2026-03-04 into 04-03-2026: the three parts swap places while the digits in each
        // keep their order. Either form counts as found.
        const QString mirrored = day.split('-').mid(0, 3).value(2) + '-' + day.split('-').value(1) + '-' + day.split('-').value(0);
        QVERIFY2(text.contains(day) || text.contains(mirrored), qPrintable(day));
    }
    QVERIFY(!text.contains(QStringLiteral("2026-02-20")));
    // حسين: 2 present, 1 absent; مريم: 0, 1 (leave counts nowhere); سعد: 0, 0.
    const QString compact = QString(text).remove(QRegularExpression(QStringLiteral("\\s+")));
    // With all blanks removed, the name and its two counts stand side by side, so they can be
    // matched as one piece. Depending on the direction of reading, the row appears as the name, 2,
    // 1 or as 1, 2, the name.
    QVERIFY2(compact.contains(QStringLiteral("حسين21")) || compact.contains(QStringLiteral("12حسين")), qPrintable(compact));
    QVERIFY2(compact.contains(QStringLiteral("مريم01")) || compact.contains(QStringLiteral("10مريم")), qPrintable(compact));
    QVERIFY2(compact.contains(QStringLiteral("سعد00")) || compact.contains(QStringLiteral("00سعد")), qPrintable(compact));
}

void TestStaffAttendanceService::summaryPdfWithoutAbsences()
{
    // The only entry is a leave, which does not count as an absence here. The summary must show
    // the sentence for no absences and leave out the heading that counts absence days.
    const QByteArray pdf =
        StaffAttendancePdf::summaryPdf("مدرسة", {{"t1", "حسين"}}, {entry("t1", "2026-03-02", "leave")}, {QDate(2026, 3, 1), QDate(2026, 3, 31)});
    const QString text = PdfTestSupport::allText(pdf);
    QVERIFY(text.contains(QStringLiteral("غياب ضمن المدة المحددة.")));
    QVERIFY(!text.contains(QStringLiteral("عدد أيام الغياب")));
}

// Supplies main with the application object that drawing needs. The moc file is included at the
// end because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestStaffAttendanceService)
#include "test_staff_attendance_service.moc"
