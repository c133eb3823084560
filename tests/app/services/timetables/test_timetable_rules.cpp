// The pure rules of the weekly timetables: clock texts (parsing, labels, the order of a teacher's lessons), the
// school's lesson-time settings and the organizer's checks, the subject-and-teacher choices, the editor's timetable
// and its teacher rows, and what students see of a timetable.

#include "services/timetables/lesson_times.h"
#include "services/timetables/schedule_assignment_choice.h"
#include "services/timetables/student_week.h"
#include "services/timetables/teacher_week.h"
#include "services/timetables/weekly_timetable.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Lets a data row expect a refused text as plainly as a parsed one: an empty optional becomes
// "none", a clock its padded 24-hour text, so one string column covers both outcomes.
QString clockText(const std::optional<LessonClock> &c)
{
    return c ? LessonTimes::storageClock(c) : QStringLiteral("none");
}

// Starts from the name fields, so each test decides which of fullName and name exist, then adds
// the id and the assignments over them. An empty schoolIds leaves that key out altogether.
QJsonObject teacher(const QString &id, const QJsonObject &names, const QJsonArray &assignments, const QJsonValue &schoolId = {},
                    const QJsonArray &schoolIds = {})
{
    QJsonObject t = names;
    t.insert("_documentId", id);
    t.insert("assignments", assignments);
    if (!schoolId.isUndefined())
        t.insert("schoolId", schoolId);
    if (!schoolIds.isEmpty())
        t.insert("schoolIds", schoolIds);
    return t;
}

// Builds one entry of a teacher's assignments. Entries that do not pass a subjectId all share
// "sub-1", so they differ by subject text alone.
QJsonObject assignment(const QString &school, const QString &grade, const QString &sectionId, const QString &sectionName,
                       const QString &subject, const QString &subjectId = "sub-1")
{
    return {{"schoolId", school}, {"gradeName", grade}, {"sectionId", sectionId}, {"sectionName", sectionName},
            {"subject", subject}, {"subjectId", subjectId}};
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs before its partner and
// fills a table, and the partner then runs once per row, reading the columns by name with QFETCH,
// so names and types must agree in both. The slots share no fields: each test builds its own
// documents, and the rows can be changed one test at a time.
class TestTimetableRules : public QObject
{
    Q_OBJECT

private slots:
    void parseClock_data();
    void parseClock();
    void clockLabels_data();
    void clockLabels();
    void teacherTimeOrder_data();
    void teacherTimeOrder();
    void teacherDisplayTime_data();
    void teacherDisplayTime();
    void teacherLessonTimes();
    void readSettings_data();
    void readSettings();
    void organizer_data();
    void organizer();
    void cleanTeacherName_data();
    void cleanTeacherName();
    void bestTeacherName();
    void gatherChoices();
    void teacherRowsOfTimetable();
    void documentWithoutAssignments();
    void teacherWeekGroupsAndFigures();
    void studentMatching_data();
    void studentMatching();
    void studentActiveLessons_data();
    void studentActiveLessons();
    void studentLessonsAndRest();
    void todayIndex_data();
    void todayIndex();
};

// The expected column holds the padded 24-hour form, or "none" where the parser must refuse the
// text. The hour may have one digit; the minute must have two.
void TestTimetableRules::parseClock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("24-hour short") << "8:05" << "08:05";
    QTest::newRow("24-hour") << "08:05" << "08:05";
    QTest::newRow("morning mark") << "08:05 ص" << "08:05";
    QTest::newRow("mark without space") << "8:05ص" << "08:05";
    QTest::newRow("three spaces before mark") << "08:05   ص" << "08:05";
    QTest::newRow("surrounding spaces") << "  13:00  " << "13:00";
    // Hour 12 is the special case of the 12-hour clock: with ص it becomes 0, so 12:30 gives 00:30,
    // while with م it stays 12. The other م hours gain 12, as in 1 + 12 = 13.
    QTest::newRow("12:30 ص is after midnight") << "12:30 ص" << "00:30";
    QTest::newRow("12:30 م is noon") << "12:30 م" << "12:30";
    QTest::newRow("01:00 م") << "01:00 م" << "13:00";
    QTest::newRow("11:59 م") << "11:59 م" << "23:59";
    // With a mark the hour must lie between 1 and 12. Both 13 and 0 are therefore refused, instead
    // of the mark being dropped and the rest read as a 24-hour time.
    QTest::newRow("13:00 م is no 12-hour time") << "13:00 م" << "none";
    QTest::newRow("0:30 ص") << "0:30 ص" << "none";
    QTest::newRow("24:00") << "24:00" << "none";
    // Stricter than TeacherWeek::displayTime, which accepts "7:5" and pads the minute itself.
    QTest::newRow("one-digit minute") << "8:5" << "none";
    QTest::newRow("minute 60") << "8:60" << "none";
    // Digits of another script are refused even though they spell a valid 08:00; a parser that
    // used a Unicode-wide digit class would let this row through.
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("٠٨:٠٠") << "none";
    QTest::newRow("Latin mark") << "08:00 AM" << "none";
    QTest::newRow("text after the mark") << "08:00 ص ص" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestTimetableRules::parseClock()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(clockText(LessonTimes::parseClock(text)), expected);
}

// Labels pad the hour to two digits, so 13:05 becomes 01:05 with م. The rows sit on the edges
// where the shown hour or the mark changes: 0, 11:59, 12 and 13.
void TestTimetableRules::clockLabels_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("label");
    // Midnight and noon both show 12:00, so the mark alone tells them apart; a wrong mark here
    // would move a lesson by twelve hours when the label is read back.
    QTest::newRow("midnight") << 0 << 0 << "12:00 ص";
    QTest::newRow("00:05") << 0 << 5 << "12:05 ص";
    QTest::newRow("08:00") << 8 << 0 << "08:00 ص";
    QTest::newRow("11:59") << 11 << 59 << "11:59 ص";
    QTest::newRow("noon") << 12 << 0 << "12:00 م";
    QTest::newRow("13:05") << 13 << 5 << "01:05 م";
    QTest::newRow("23:59") << 23 << 59 << "11:59 م";
}

void TestTimetableRules::clockLabels()
{
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(QString, label);
    QCOMPARE(LessonTimes::clockLabel({hour, minute}), label);
    // What a label says, the parser reads back.
    QCOMPARE(LessonTimes::parseClock(label), std::optional<LessonClock>(LessonClock{hour, minute}));
}

// The sort key of a teacher's lessons is the count of minutes since midnight, for example 13 * 60
// + 30 = 810. Unlike parseClock, it gives a number for every text here, so that a row with a bad
// time still gets a place in the order.
void TestTimetableRules::teacherTimeOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    QTest::newRow("08:00") << "08:00" << 480;
    QTest::newRow("13:30") << "13:30" << 810;
    QTest::newRow("8:00 ص") << "8:00 ص" << 480;
    // The mark has to count: 1 + 12 = 13 gives 810, the same as "13:30". Read without it the text
    // would give 90 and sort ahead of the morning lessons.
    QTest::newRow("01:30 م sorts in the afternoon") << "01:30 م" << 810;
    QTest::newRow("12:15 م") << "12:15 م" << 735;
    QTest::newRow("12:15 ص") << "12:15 ص" << 15;
    // Just the start decides the order: 8 * 60 = 480, and the end after the dash is ignored.
    QTest::newRow("start and end in one text") << "08:00 - 09:20" << 480;
    // 99999 lies far above 1439, the last minute of a day, so lessons without a usable time come
    // after all timed ones.
    QTest::newRow("no colon") << "غير محدد" << 99999;
    QTest::newRow("empty") << "" << 99999;
    // Once there is a colon, an unreadable hour counts as 0 and the minutes still add up: 0 * 60 +
    // 30 = 30. Such a text sorts first, not last.
    QTest::newRow("hour not a number") << "x:30" << 30;
}

void TestTimetableRules::teacherTimeOrder()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    QCOMPARE(TeacherWeek::timeToMinutes(text), minutes);
}

// The teacher's view drops the leading zero of the hour, "8:00 ص", where LessonTimes::clockLabel
// keeps it, "08:00 ص". The two formats are not interchangeable in expected values.
void TestTimetableRules::teacherDisplayTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("08:00") << "08:00" << "8:00 ص";
    QTest::newRow("13:05") << "13:05" << "1:05 م";
    QTest::newRow("00:15") << "00:15" << "12:15 ص";
    QTest::newRow("12:00") << "12:00" << "12:00 م";
    QTest::newRow("7:5") << "7:5" << "7:05 ص";
    // parseClock refuses 24:00, but here it is treated as an hour past noon and shown as 12 with
    // م.
    QTest::newRow("24:00") << "24:00" << "12:00 م";
    // A text that already carries a mark is only trimmed; converting it again could change or
    // double the mark. Text that is no time at all also passes through, as the next row shows.
    QTest::newRow("12-hour text unchanged") << " 8:00 ص " << "8:00 ص";
    QTest::newRow("unset") << "غير محدد" << "غير محدد";
}

void TestTimetableRules::teacherDisplayTime()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(TeacherWeek::displayTime(text), shown);
}

// Covers where a row's start and end come from, then the two lines the PDF prints for it.
void TestTimetableRules::teacherLessonTimes()
{
    using P = QPair<QString, QString>;
    // With no separate start and end fields, the single timeText is split at its dash into both
    // halves.
    QCOMPARE(TeacherWeek::lessonTimes({{"timeText", "08:00 - 09:20"}}), P("08:00", "09:20"));
    QCOMPARE(TeacherWeek::lessonTimes({{"startTimeText", "13:30"}, {"endTimeText", "14:10"}}), P("13:30", "14:10"));
    // An empty start does not fall back to timeText; a null one does.
    QCOMPARE(TeacherWeek::lessonTimes({{"startTimeText", ""}, {"timeText", "09:00"}}), P("", ""));
    // The start comes from timeText here, and as that text has no dash the end stays empty.
    QCOMPARE(TeacherWeek::lessonTimes({{"startTimeText", QJsonValue::Null}, {"timeText", "09:00"}}), P("09:00", ""));
    // The first line joins the display times and the subject, the second starts with the school's
    // name. A part the row lacks shows as "-" on the second line.
    const auto [first, second] = TeacherWeek::pdfLessonLines({{"startTimeText", "13:30"}, {"endTimeText", "14:10"},
                                                               {"subject", "رياضيات"}, {"schoolName", "النور"}});
    QCOMPARE(first, QStringLiteral("1:30 م - 2:10 م  •  رياضيات"));
    QCOMPARE(second, QStringLiteral("النور  |  -"));
    // Without times the first line keeps its separator and simply has nothing before it, so no
    // stray dash appears between two missing times.
    QCOMPARE(TeacherWeek::pdfLessonLines({{"subject", "علوم"}}).first, QStringLiteral("  •  علوم"));
}

// Each row gives the stored "lessons" value, the lesson indexes that must come out active, and the
// start of lesson 0 or "none". Stored times are minutes since midnight, so 480 is 08:00.
void TestTimetableRules::readSettings_data()
{
    QTest::addColumn<QJsonValue>("lessons");
    QTest::addColumn<QList<int>>("active");
    QTest::addColumn<QString>("firstStart");
    // The minutes are taken as JSON values instead of ints so that rows can also pass null or a
    // fraction.
    auto entry = [](bool enabled, QJsonValue s, QJsonValue e) {
        return QJsonObject{{"enabled", enabled}, {"startMinutes", s}, {"endMinutes", e}};
    };
    QTest::newRow("no document") << QJsonValue() << QList<int>{0, 1, 2} << "08:00";
    // A value that is not a list tells nothing about the school, so the defaults apply: lessons 0,
    // 1 and 2, the first at 08:00.
    QTest::newRow("lessons not a list") << QJsonValue("x") << QList<int>{0, 1, 2} << "08:00";
    // An empty list, in contrast, is a valid answer meaning no lessons. Filling it from the
    // defaults would bring back lessons the school had removed.
    QTest::newRow("empty list") << QJsonValue(QJsonArray()) << QList<int>{} << "none";
    QTest::newRow("four entries, fourth off")
        << QJsonValue(QJsonArray{entry(true, 480, 560), entry(true, 570, 650), entry(true, 660, 740), entry(false, 750, 800)})
        << QList<int>{0, 1, 2} << "08:00";
    // Only the JSON boolean true switches a lesson on; the text "true" leaves it off, although its
    // times are complete.
    QTest::newRow("enabled as text is off")
        << QJsonValue(QJsonArray{QJsonObject{{"enabled", "true"}, {"startMinutes", 480}, {"endMinutes", 560}}})
        << QList<int>{} << "none";
    // 510.9 is cut to 510, which is 8 * 60 + 30, hence 08:30. Rounding would give 08:31.
    QTest::newRow("fraction truncated") << QJsonValue(QJsonArray{entry(true, 510.9, 560)}) << QList<int>{0} << "08:30";
    // An enabled entry without a start cannot be active, and the start is neither read as 0
    // (midnight) nor taken from the defaults.
    QTest::newRow("null minutes") << QJsonValue(QJsonArray{entry(true, QJsonValue::Null, 560)}) << QList<int>{} << "none";
    // The position in the list is the lesson's index. The bad entry is ignored but keeps its
    // place, so the second entry stays lesson 1 and does not move up to lesson 0.
    QTest::newRow("entry not a map") << QJsonValue(QJsonArray{1, entry(true, 600, 660)}) << QList<int>{1} << "none";
}

// Reads the settings with the defaults as the fallback and checks both the active lessons and the
// start of lesson 0, since a set could list the right lessons with wrong times.
void TestTimetableRules::readSettings()
{
    QFETCH(QJsonValue, lessons);
    QFETCH(QList<int>, active);
    QFETCH(QString, firstStart);
    std::optional<QJsonObject> doc;
    if (!lessons.isUndefined())
        doc = QJsonObject{{"lessons", lessons}};
    const LessonTimeSet t = LessonTimes::readSettings(doc, LessonTimes::defaults());
    QCOMPARE(LessonTimes::activeLessonIndexes(t), active);
    QCOMPARE(clockText(t.starts[0]), firstStart);
}

// The starts and ends are the texts of the organizer's fields, lesson by lesson. The outcome
// column holds either the exact error message or the active indexes, such as "0,1", so a changed
// wording fails the test too.
void TestTimetableRules::organizer_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("starts");
    QTest::addColumn<QStringList>("ends");
    QTest::addColumn<QString>("outcome");   // the error, or the active lessons joined by ","
    const QString first = QStringLiteral("الدرس الأول"), second = QStringLiteral("الدرس الثاني");
    // Three complete lessons are typed, but the count of 2 wins and the third is left out without
    // an error.
    QTest::newRow("count 2 drops lesson 3") << 2 << QStringList{"08:00", "09:00", "10:00"} << QStringList{"08:50", "09:50", "10:50"}
                                           << "0,1";
    // The end is compared as a clock, not as text: 12:30 م is minute 750 and 01:10 م is minute
    // 790, so the lesson is in order although "01:10" looks earlier.
    QTest::newRow("12-hour texts") << 2 << QStringList{"08:00 ص", "12:30 م"} << QStringList{"09:00 ص", "01:10 م"} << "0,1";
    // A lesson with both fields empty counts as unused, which is an error only when a later lesson
    // is set, as lesson 2 is here.
    QTest::newRow("gap") << 2 << QStringList{"", "09:00"} << QStringList{"", "09:50"}
                         << QStringLiteral("لا تترك درساً فارغاً بين الدروس");
    // The end must be strictly later than the start; a lesson of zero minutes is refused.
    QTest::newRow("end equals start") << 1 << QStringList{"10:00"} << QStringList{"10:00"}
                                      << QStringLiteral("وقت نهاية ") + first + QStringLiteral(" يجب أن يكون بعد البداية");
    // Half a lesson is an error of its own and is not taken for an unused lesson: lesson 2 has an
    // end but no start, and the message names it.
    QTest::newRow("end without start") << 2 << QStringList{"08:00", ""} << QStringList{"08:50", "09:50"}
                                       << QStringLiteral("حدد وقت البداية والنهاية لـ") + second;
    // The lists are shorter than the count of 3. Missing entries count as empty fields, so the
    // answer is the message that asks for at least one lesson.
    QTest::newRow("nothing set") << 3 << QStringList{} << QStringList{} << QStringLiteral("حدد درساً واحداً على الأقل");
    // Both lesson 1 ("8:5") and lesson 3 ("x") are malformed, yet one message comes back and it
    // names lesson 3. The order in which the fields are checked is thus part of the expected
    // behaviour.
    QTest::newRow("malformed names the highest lesson") << 3 << QStringList{"8:5", "09:00", "x"} << QStringList{"08:50", "09:50", "10:50"}
                                                        << QStringLiteral("اكتب وقت الدرس الثالث بصيغة صحيحة مثل 08:00");
    // Lesson 1 ends at 09:20, after lesson 2 has begun at 09:00. Each lesson is held to its own
    // start and end, not to its neighbour's.
    QTest::newRow("overlap is allowed") << 2 << QStringList{"08:00", "09:00"} << QStringList{"09:20", "09:50"} << "0,1";
}

void TestTimetableRules::organizer()
{
    QFETCH(int, count);
    QFETCH(QStringList, starts);
    QFETCH(QStringList, ends);
    QFETCH(QString, outcome);
    const auto result = LessonTimes::validateOrganizer(count, starts, ends);
    // The result is a variant of an error text or a time set. The error case has to return here,
    // because std::get<LessonTimeSet> below would throw on it.
    if (const QString *error = std::get_if<QString>(&result)) {
        QCOMPARE(*error, outcome);
        return;
    }
    QStringList active;
    for (int i : LessonTimes::activeLessonIndexes(std::get<LessonTimeSet>(result)))
        active << QString::number(i);
    QCOMPARE(active.join(','), outcome);
    // What is saved reads back the same.
    const LessonTimeSet saved = std::get<LessonTimeSet>(result);
    // Writes the set as stored settings and reads it again. The defaults have lesson 2 active, so
    // for the rows with two lessons the comparison also proves that a dropped lesson is not
    // refilled from them.
    const QJsonObject doc{{"lessons", LessonTimes::settingsLessons(saved)}};
    QCOMPARE(LessonTimes::readSettings(doc, LessonTimes::defaults()), saved);
}

// Titles and the abbreviations أ. and ا. are removed from the front, together with the spaces
// after them, also when several follow one another.
void TestTimetableRules::cleanTeacherName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::newRow("الأستاذ") << QStringLiteral("الأستاذ أحمد علي") << QStringLiteral("أحمد علي");
    QTest::newRow("أستاذ") << QStringLiteral("أستاذ أحمد") << QStringLiteral("أحمد");
    QTest::newRow("استاذ") << QStringLiteral("استاذ  أحمد") << QStringLiteral("أحمد");
    QTest::newRow("أ.") << QStringLiteral("أ.محمد") << QStringLiteral("محمد");
    QTest::newRow("أ. space") << QStringLiteral("أ. محمد") << QStringLiteral("محمد");
    QTest::newRow("أ space") << QStringLiteral("أ محمد") << QStringLiteral("محمد");
    QTest::newRow("two abbreviations") << QStringLiteral("أ. ا. محمد") << QStringLiteral("محمد");
    // The title has to go first: the abbreviation reaches the front of the text only after that,
    // so a single pass looking for abbreviations alone would leave it in.
    QTest::newRow("title and abbreviation") << QStringLiteral("الأستاذ أ. سمير") << QStringLiteral("سمير");
    // Guards against cutting into a name. The letter counts as an abbreviation only when a dot or
    // a space follows it; here it is the first letter of أحمد and stays.
    QTest::newRow("first letter kept") << QStringLiteral("أحمد") << QStringLiteral("أحمد");
    QTest::newRow("ا first letter kept") << QStringLiteral("امير") << QStringLiteral("امير");
}

void TestTimetableRules::cleanTeacherName()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QCOMPARE(ScheduleChoices::cleanTeacherName(text), name);
}

// fullName wins in both pairs, once as the longer name and once against a different name of one
// word. The abbreviation is stripped from the result, and a teacher without a name gets a general
// word, so a choice is never left without a teacher text.
void TestTimetableRules::bestTeacherName()
{
    QCOMPARE(ScheduleChoices::bestTeacherName({{"fullName", QStringLiteral("أ. علي حسن كريم")}, {"name", QStringLiteral("علي حسن")}}),
             QStringLiteral("علي حسن كريم"));
    QCOMPARE(ScheduleChoices::bestTeacherName({{"fullName", QStringLiteral("علي")}, {"name", QStringLiteral("حسن")}}),
             QStringLiteral("علي"));
    QCOMPARE(ScheduleChoices::bestTeacherName({}), QStringLiteral("مدرس"));
}

// Four teachers cover the ways an assignment is kept or dropped for school A, grade g, section s1
// with the label أ. The entry of t-b with section id "other" matches by section name and merges
// with the one matched by id; the entry that is not a map is skipped; t-a has a blank section name
// and matches by id alone.
void TestTimetableRules::gatherChoices()
{
    const QString g = QStringLiteral("الأول المتوسط");
    const QList<QJsonObject> teachers{
        // Two entries of one subject (by id and by name) give one choice.
        teacher("t-b", {{"fullName", QStringLiteral("باسم")}},
                {assignment("A", g, "s1", QStringLiteral("أ"), QStringLiteral("رياضيات")),
                 assignment("A", g, "other", QStringLiteral("أ"), QStringLiteral("رياضيات")), QJsonValue("not a map")},
                "A"),
        // A second teacher of the subject, ordered by name.
        teacher("t-a", {{"fullName", QStringLiteral("أ. أحمد")}}, {assignment("A", g, "s1", "", QStringLiteral("رياضيات"))}),
        // Recorded at school B only: not offered in A although the assignment names A.
        teacher("t-c", {{"name", QStringLiteral("كريم")}}, {assignment("A", g, "s1", "", QStringLiteral("علوم"))}, "B"),
        // Another section, a blank section name that must not match by name, an empty subject.
        teacher("t-d", {{"name", QStringLiteral("دلال")}},
                {assignment("A", g, "s2", "", QStringLiteral("تاريخ")), assignment("A", g, "s1", "", "  ")}, {},
                QJsonArray{"A"}),
    };
    // The teachers are passed with t-b first, so the expected order t-a, t-b shows that the result
    // is sorted and does not follow the input.
    const QList<ScheduleAssignmentChoice> choices = ScheduleChoices::gather(teachers, "A", g, "s1", QStringLiteral("أ"));
    QStringList labels;
    for (const auto &c : choices)
        labels << c.teacherId + ":" + c.label();
    // The label puts the أ. in front of the cleaned name. That is why t-a, stored with the
    // abbreviation, does not show it twice, and t-b, stored without, still gets it.
    QCOMPARE(labels, (QStringList{QStringLiteral("t-a:رياضيات — أ. أحمد"), QStringLiteral("t-b:رياضيات — أ. باسم")}));
    // The id joins teacher, subject id and subject text, so the same subject taught by two
    // teachers gives two different ids.
    QCOMPARE(choices.first().id(), QStringLiteral("t-a|sub-1|رياضيات"));
    // Without a matching section id, a blank label never matches a blank section name.
    QVERIFY(ScheduleChoices::gather(teachers, "A", g, "none", "").isEmpty());
}

// Follows one timetable from its slots to the rows written for the teacher and to the saved
// document, first with all days in use and then with one as a rest day.
void TestTimetableRules::teacherRowsOfTimetable()
{
    WeeklyTimetable tt;
    tt.schoolId = "A";
    tt.schoolName = QStringLiteral("النور");
    tt.gradeName = QStringLiteral("الأول المتوسط");
    tt.sectionId = "s1";
    tt.sectionLabel = QStringLiteral("أ");
    tt.clearLessons();
    // The four values are the subject's id and text, then the teacher's id and name. All are
    // strings, so a swapped order would still compile.
    const ScheduleAssignmentChoice t{"sub-1", QStringLiteral("رياضيات"), "T", QStringLiteral("أحمد")};
    tt.setSlot(QStringLiteral("السبت"), 0, t);
    tt.setSlot(QStringLiteral("الاثنين"), 2, t);
    tt.setSlot(QStringLiteral("الأحد"), 5, t);  // lesson 6 is not active by default: no row
    // Three slots are filled but two rows come back, in the order of the days.
    QJsonArray rows = tt.managedTeacherLessons("777");
    QCOMPARE(rows.size(), 2);
    const QJsonObject first = rows.at(0).toObject();
    // Rebuilds the id from the row's own fields. Day and lesson both count from 0, so the first
    // lesson on Saturday gives 0_0 in "managed_777_0_0_T".
    QCOMPARE(WeeklyTimetable::rowId("777", first.value("dayOrder").toInt(), first.value("lessonIndex").toInt(),
                                    first.value("ownerId").toString()),
             QStringLiteral("managed_777_0_0_T"));
    QCOMPARE(first.value("startTimeText").toString(), QStringLiteral("08:00"));
    QCOMPARE(first.value("endTimeText").toString(), QStringLiteral("09:20"));
    // timeText holds just the start; the end is found in endTimeText alone.
    QCOMPARE(first.value("timeText").toString(), QStringLiteral("08:00"));
    // The week starts on Saturday: السبت is 0, الأحد is 1 and الاثنين is 2.
    QCOMPARE(rows.at(1).toObject().value("dayOrder").toInt(), 2);
    QCOMPARE(rows.at(1).toObject().value("lessonIndex").toInt(), 2);
    // A rest day keeps its slots in the document and gives no rows.
    tt.setRestDay(QStringLiteral("الاثنين"), true);
    rows = tt.managedTeacherLessons("777");
    QCOMPARE(rows.size(), 1);
    const QJsonObject doc = tt.documentData();
    QCOMPARE(doc.value("days").toObject().value(QStringLiteral("الاثنين")).toArray().at(2).toString(), QStringLiteral("رياضيات"));
    // Lesson 3 runs over noon, from minute 660 to 740, so its two halves carry different marks.
    QCOMPARE(doc.value("lessonTimes").toArray().at(2).toString(), QStringLiteral("11:00 ص - 12:20 م"));
    // An inactive lesson has an empty text here. The positions matter, because readers look up a
    // time by the lesson's index.
    QCOMPARE(doc.value("lessonTimes").toArray().at(3).toString(), QString());
    QCOMPARE(doc.value("activeLessonIndexes").toArray(), (QJsonArray{0, 1, 2}));
    QCOMPARE(doc.value("restDays").toArray(), QJsonArray{QStringLiteral("الاثنين")});
    // Sunday's first lesson was never set. toObject turns anything that is not a map into an empty
    // object, so this line also accepts a null in that place.
    QCOMPARE(doc.value("lessonAssignments").toObject().value(QStringLiteral("الأحد")).toArray().at(0).toObject(), QJsonObject());
}

// A document that has day texts but no lessonAssignments must get its teachers back from the
// subject names, using the choices passed in, and only where the name leaves no doubt.
void TestTimetableRules::documentWithoutAssignments()
{
    const ScheduleAssignmentChoice a{"1", QStringLiteral("رياضيات"), "T", QStringLiteral("أحمد")};
    const ScheduleAssignmentChoice b{"2", QStringLiteral("علوم"), "U", QStringLiteral("باسم")};
    const ScheduleAssignmentChoice c{"2", QStringLiteral("علوم"), "V", QStringLiteral("جابر")};
    const QJsonObject doc{{"_documentId", "d1"},
                          {"days", QJsonObject{{QStringLiteral("الاثنين"), QJsonArray{QStringLiteral("رياضيات"), QStringLiteral("علوم")}}}},
                          {"restDays", QJsonArray{QStringLiteral("الخميس"), QStringLiteral("الخميس")}}};
    WeeklyTimetable tt;
    tt.clearLessons();
    // رياضيات fits choice a alone and is assigned; علوم fits both b and c, and picking either
    // could credit the wrong teacher.
    tt.applyDocument(doc, {a, b, c});
    QCOMPARE(tt.documentId, std::optional<QString>("d1"));
    QCOMPARE(tt.assignment(QStringLiteral("الاثنين"), 0), std::optional<ScheduleAssignmentChoice>(a));
    QVERIFY(!tt.assignment(QStringLiteral("الاثنين"), 1));  // two teachers of علوم: the text stays unassigned
    QCOMPARE(tt.dayText(QStringLiteral("الاثنين"), 1), QStringLiteral("علوم"));
    // The doubled الخميس is folded in the editor's own list, while readWeek below keeps the list
    // as it was stored.
    QCOMPARE(tt.restDays, QStringList{QStringLiteral("الخميس")});
    // The week read is the document's week keys as stored (the restDays duplicate included), nothing else; it goes
    // with the lessons when they are cleared.
    QCOMPARE(tt.readWeek, std::optional<QJsonObject>(QJsonObject{{"days", doc.value("days")}, {"restDays", doc.value("restDays")}}));
    QJsonObject full = doc;
    full.insert("lessonTimes", QJsonArray{"08:00 ص - 08:45 ص"});
    full.insert("activeLessonIndexes", QJsonArray{0});
    full.insert("lessonAssignments", QJsonValue());
    full.insert("schoolName", "م");
    // QJsonObject returns its keys sorted, hence the alphabetical order of the expected list.
    // _documentId and schoolName do not belong to the week and are left out.
    QCOMPARE(WeeklyTimetable::weekOf(full).keys(),
             (QStringList{"activeLessonIndexes", "days", "lessonAssignments", "lessonTimes", "restDays"}));
    // A missing key would read as undefined, which does not equal null. The line therefore proves
    // that a key stored as null is carried over and not treated as absent.
    QCOMPARE(WeeklyTimetable::weekOf(full).value("lessonAssignments"), QJsonValue());
    tt.clearLessons();
    QVERIFY(!tt.readWeek);
    QVERIFY(!tt.documentId);
    // The first matching document wins; a grade with a surrounding space does not match.
    const QList<QJsonObject> docs{{{"_documentId", "x"}, {"schoolId", " A "}, {"gradeName", " G"}, {"sectionId", "s"}},
                                  {{"_documentId", "y"}, {"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s"}},
                                  {{"_documentId", "z"}, {"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s"}}};
    QCOMPARE(WeeklyTimetable::find(docs, "A", "G", "s")->value("_documentId").toString(), QStringLiteral("y"));
}

// Five rows mix a padded day name, an unknown one, a 12-hour time, an unset time and missing
// schools, to show what the figures count and how the days are filled and sorted.
void TestTimetableRules::teacherWeekGroupsAndFigures()
{
    const QList<QJsonObject> rows{
        {{"dayName", QStringLiteral(" الأحد ")}, {"startTimeText", "10:00"}, {"schoolName", QStringLiteral("النور")}, {"subject", "b"}},
        {{"dayName", QStringLiteral("الأحد")}, {"startTimeText", "9:00"}, {"schoolName", QStringLiteral("الرافدين")}, {"subject", "a"}},
        {{"dayName", QStringLiteral("الأحد")}, {"startTimeText", "01:30 م"}, {"schoolName", ""}, {"subject", "d"}},
        {{"dayName", QStringLiteral("الأحد")}, {"startTimeText", "غير محدد"}, {"subject", "e"}},
        {{"dayName", "Sunday"}, {"startTimeText", "08:00"}, {"subject", "c"}},
    };
    const TeacherWeek::Figures f = TeacherWeek::figures(rows);
    QCOMPARE(f.lessons, 5);
    // Four rows fall on الأحد, one of them only after trimming. "Sunday" is no known day name: its
    // row counts as a lesson but not as a day.
    QCOMPARE(f.days, 1);
    // The empty and the missing school names are not counted, which leaves النور and الرافدين.
    QCOMPARE(f.schools, 2);
    const auto groups = TeacherWeek::groupByDay(rows);
    QCOMPARE(groups.size(), 8);  // the seven days, then the unknown name
    QStringList sunday;
    for (const QJsonObject &r : groups.at(1).second)
        sunday << r.value("subject").toString();
    // Sorted by minutes: 9:00 is 540, 10:00 is 600, 01:30 م is 810, and the unset time is 99999.
    // Sorting the texts would put "01:30 م" first and "10:00" before "9:00".
    QCOMPARE(sunday, (QStringList{"a", "b", "d", "e"}));
    QCOMPARE(groups.at(7).first, QStringLiteral("Sunday"));
}

// A timetable belongs to a student when school, grade and section all agree. The rows vary mostly
// the section, which may be given by id, by name or not at all.
void TestTimetableRules::studentMatching_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<bool>("matches");
    const QJsonObject withId{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}};
    QTest::newRow("same section") << withId << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", " s1 "}} << true;
    QTest::newRow("other section") << withId << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s2"}} << false;
    // Both schools are blank here and must still not match; otherwise a student without a school
    // would be shown any timetable saved without one.
    QTest::newRow("profile without school") << QJsonObject{{"gradeName", "G"}, {"sectionId", "s1"}}
                                            << QJsonObject{{"schoolId", ""}, {"gradeName", "G"}, {"sectionId", "s1"}} << false;
    // A student without a section gets the document that has no section either. Its name بدون شعبة
    // stands for "no section" and is not compared as a real name.
    QTest::newRow("no section, no-section document")
        << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}}
        << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", ""}, {"sectionName", QStringLiteral("بدون شعبة")}} << true;
    QTest::newRow("no section, document with an id")
        << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}} << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}}
        << false;
    QTest::newRow("by section name") << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionName", QStringLiteral("ب")}}
                                     << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionName", QStringLiteral("ب")}} << true;
}

void TestTimetableRules::studentMatching()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QJsonObject, document);
    QFETCH(bool, matches);
    QCOMPARE(StudentWeek::matches(profile, document), matches);
}

// The student's page and the preview work out the active lessons separately, so each has its own
// expected column. The last column is the time of the third lesson on the preview, which shows
// when default times step in.
void TestTimetableRules::studentActiveLessons_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QList<int>>("student");
    QTest::addColumn<QList<int>>("preview");
    QTest::addColumn<QString>("thirdTimeOnPreview");
    // The list is cleaned before use: the second 1 is dropped, 9 is outside the six lessons, the
    // text "2" is no number, and the rest is sorted to 1, 4.
    QTest::newRow("listed indexes") << QJsonObject{{"activeLessonIndexes", QJsonArray{4, 1, 1, 9, "2"}}} << QList<int>{1, 4}
                                    << QList<int>{1, 4} << QStringLiteral("11:00 ص - 12:20 م");
    // Without a list of indexes, a lesson is active when its time text is not empty: positions 0
    // and 2.
    QTest::newRow("from times") << QJsonObject{{"lessonTimes", QJsonArray{"a", "", "c", "", "", ""}}} << QList<int>{0, 2}
                                << QList<int>{0, 2} << "c";
    // The two views part here. The student's falls back to the four stored times, while the
    // preview stays with lessons 0 to 2.
    QTest::newRow("empty list") << QJsonObject{{"activeLessonIndexes", QJsonArray()}, {"lessonTimes", QJsonArray{"a", "b", "c", "d", "", ""}}}
                                << QList<int>{0, 1, 2, 3} << QList<int>{0, 1, 2} << "c";
    // Lesson 3 is listed as active but only two times are stored, so the preview shows the default
    // time in its place.
    QTest::newRow("short times") << QJsonObject{{"activeLessonIndexes", QJsonArray{2}}, {"lessonTimes", QJsonArray{"a", "b"}}}
                                 << QList<int>{2} << QList<int>{2} << QStringLiteral("11:00 ص - 12:20 م");
}

void TestTimetableRules::studentActiveLessons()
{
    QFETCH(QJsonObject, document);
    QFETCH(QList<int>, student);
    QFETCH(QList<int>, preview);
    QFETCH(QString, thirdTimeOnPreview);
    QCOMPARE(StudentWeek::activeLessonIndexes(document, StudentWeek::timesFor(document)), student);
    QCOMPARE(StudentWeek::previewActive(document, StudentWeek::previewTimes(document)), preview);
    QCOMPARE(StudentWeek::previewTimes(document).at(2), thirdTimeOnPreview);
}

// Uses a document shorter than a full week to check that texts, times and rest days can be read
// without gaps, then picks a student's timetable out of several.
void TestTimetableRules::studentLessonsAndRest()
{
    const QString mon = QStringLiteral("الاثنين");
    const QJsonObject doc{{"days", QJsonObject{{mon, QJsonArray{QStringLiteral("رياضيات"), QStringLiteral("علوم")}}}},
                          {"lessonAssignments", QJsonObject{{mon, QJsonArray{QJsonObject{{"subject", QStringLiteral("رياضيات")},
                                                                                         {"teacherName", QStringLiteral("أ. أحمد")}}}}}},
                          {"restDays", QJsonArray{QStringLiteral("الخميس")}},
                          {"lessonTimes", QJsonArray{"a", "b"}}};
    const QStringList lessons = StudentWeek::lessonsFor(doc, mon);
    // The teacher goes on a second line below the subject. The second lesson has no assignment and
    // shows its subject alone.
    QCOMPARE(lessons.at(0), QStringLiteral("رياضيات\nأ. أحمد"));
    QCOMPARE(lessons.at(1), QStringLiteral("علوم"));
    // Only two lessons are stored, yet the list reaches index 5. The padding is needed because
    // QStringList::at must not be called past the end.
    QCOMPARE(lessons.at(5), QString());
    QCOMPARE(StudentWeek::timesFor(doc).at(2), QString());
    QVERIFY(StudentWeek::isRest(doc, QStringLiteral("الخميس")));
    QVERIFY(!StudentWeek::isRest(doc, mon));
    // The newest document wins; one without updatedAt loses to any dated one.
    const QJsonObject p{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}};
    // Document 3 has the latest date but belongs to section s2, so matching must come before the
    // comparison of dates; taking the newest first would find nothing for this student.
    const QList<QJsonObject> docs{{{"id", 1}, {"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}},
                                  {{"id", 2}, {"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}, {"updatedAt", "2025-01-02T00:00:00Z"}},
                                  {{"id", 3}, {"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s2"}, {"updatedAt", "2026-01-02T00:00:00Z"}}};
    QCOMPARE(StudentWeek::latestMatching(p, docs)->value("id").toInt(), 2);
}

// The index counts the days from Saturday as 0, whereas QDate counts from Monday as 1. The dates
// lie in one week, so the Saturday and the Friday rows mark its two ends.
void TestTimetableRules::todayIndex_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("index");
    QTest::newRow("Saturday") << QDate(2026, 12, 12) << 0;
    QTest::newRow("Sunday") << QDate(2026, 12, 13) << 1;
    QTest::newRow("Thursday") << QDate(2026, 12, 17) << 5;
    // Friday would be position 6, but the page opens at the start of the week instead.
    QTest::newRow("Friday opens Saturday") << QDate(2026, 12, 18) << 0;
}

void TestTimetableRules::todayIndex()
{
    QFETCH(QDate, date);
    QFETCH(int, index);
    QCOMPARE(StudentWeek::todayIndex(date), index);
}

// Runs the tests under a QCoreApplication, so no display is needed; that holds as long as the
// tested code uses no GUI classes. The moc output is included after it because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(TestTimetableRules)
#include "test_timetable_rules.moc"
