// The rules of student attendance without a backend: the daily writer against a recording server (what it sends,
// what it reports), the excuse policy, the note scoring, the alert levels, the absent list, the
// section choices, the student views, the monitor's grouping and the pushes of a save.

#include "app_test_support.h"
#include "core/sefta_error.h"
#include "pages/attendance/student_attendance_pages.h"
#include "services/attendance/attendance_note_rules.h"
#include "services/attendance/attendance_pdf.h"
#include "services/attendance/attendance_records.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QtTest>

namespace {

QJsonObject student(const QString &id, const QString &name, const QString &section = QStringLiteral("أ"),
                    const QString &sectionId = QStringLiteral("sec1"))
{
    return {{"_documentId", id}, {"fullName", name}, {"gradeId", "g1"}, {"sectionId", sectionId}, {"sectionName", section},
            {"schoolId", "s1"}, {"gradeName", "الأول"}};
}

QJsonObject stored(const QString &studentId, const QString &status, bool stamp = true)
{
    QJsonObject r{{"_documentId", GeneralAttendanceWriter::dailyId("s1", studentId, "2026-01-05")},
                  {"_updatedAt", "x"},
                  {"studentId", studentId},
                  {"status", status},
                  {"attendanceType", "dailyGeneral"},
                  {"source", "manager"}};
    if (stamp)
        r.insert("administrativeExcusePolicy", "ostrel_v1");
    return r;
}

// A server that records the calls it gets and answers what the test set.
struct FakeServer
{
    QList<QJsonArray> calls;
    QString schoolSeen, dateSeen;
    QJsonObject answer{{"written", 0}, {"absent", QJsonArray{}}, {"excused", QJsonArray{}}};
    bool fail = false;

    GeneralAttendanceWriter::Store store()
    {
        GeneralAttendanceWriter::Store s;
        s.save = [this](QString schoolId, QString date, QJsonArray entries) -> QCoro::Task<QJsonObject> {
            calls.append(entries);
            schoolSeen = schoolId;
            dateSeen = date;
            if (fail)
                throw SeftaError::state(QStringLiteral("تعذر الحفظ"));
            co_return answer;
        };
        return s;
    }
};

GeneralAttendanceWriter::Args args(const QList<QJsonObject> &students, const QHash<QString, QString> &statuses,
                                   const QHash<QString, QString> &read = {})
{
    GeneralAttendanceWriter::Args a;
    a.date = "2026-01-05";
    a.schoolId = "s1";
    a.statuses = statuses;
    a.read = read;
    a.students = students;
    return a;
}

QSet<QString> ids(const QString &csv)
{
    QSet<QString> out;
    for (const QString &p : csv.split(',', Qt::SkipEmptyParts))
        out.insert(p);
    return out;
}

} // namespace

class TestAttendanceRules : public QObject
{
    Q_OBJECT

private slots:
    // What one student's entry says: the word shown (trimmed; no choice: present) and the word read (none: null).
    // What is written and pushed of it is the server's decision (tests/backend/attendance).
    void writerEntries_data()
    {
        QTest::addColumn<QString>("read");    // "-": no record read
        QTest::addColumn<QString>("chosen");  // "-": no choice
        QTest::addColumn<QString>("status");
        QTest::addRow("new, no choice: present") << "-" << "-" << "حاضر";
        QTest::addRow("new absent") << "-" << "غائب" << "غائب";
        QTest::addRow("absent read, left alone") << "غائب" << "غائب" << "غائب";
        QTest::addRow("absent read, excused chosen") << "غائب" << "مجاز" << "مجاز";
        QTest::addRow("blanks trimmed") << "-" << "  غائب " << "غائب";
        QTest::addRow("only blanks: empty text") << "-" << "   " << "";
        QTest::addRow("empty word read") << "" << "-" << "حاضر";
    }

    void writerEntries()
    {
        QFETCH(QString, read);
        QFETCH(QString, chosen);
        QFETCH(QString, status);
        FakeServer server;
        QHash<QString, QString> statuses, readWords;
        if (chosen != "-")
            statuses.insert("st1", chosen);
        if (read != "-")
            readWords.insert("st1", read);
        apptest::await(GeneralAttendanceWriter::save(args({student("st1", "علي حسن")}, statuses, readWords), server.store()));
        QCOMPARE(server.calls.size(), 1);
        const QJsonObject entry = server.calls.first().first().toObject();
        QCOMPARE(entry.value("studentId").toString(), QStringLiteral("st1"));
        QCOMPARE(entry.value("status").toString(), status);
        QCOMPARE(entry.value("read"), read == "-" ? QJsonValue() : QJsonValue(read));
        QCOMPARE(server.schoolSeen, QStringLiteral("s1"));
        QCOMPARE(server.dateSeen, QStringLiteral("2026-01-05"));
    }

    // One call per save whatever the number of students, the entries in the students' order; nobody: no call.
    void writerOneCall_data()
    {
        QTest::addColumn<int>("students");
        QTest::addColumn<int>("calls");
        QTest::newRow("one grade of 30") << 30 << 1;
        QTest::newRow("a school of 600") << 600 << 1;
        QTest::newRow("nobody") << 0 << 0;
    }

    void writerOneCall()
    {
        QFETCH(int, students);
        QFETCH(int, calls);
        QList<QJsonObject> list;
        for (int i = 0; i < students; ++i)
            list.append(student(QStringLiteral("st%1").arg(i), QStringLiteral("طالب %1").arg(i)));
        FakeServer server;
        server.answer.insert("written", students);
        const GeneralAttendanceResult r = apptest::await(GeneralAttendanceWriter::save(args(list, {}), server.store()));
        QCOMPARE(server.calls.size(), calls);
        QCOMPARE(r.written, calls ? students : 0);
        if (calls) {
            QCOMPARE(server.calls.first().size(), students);
            QCOMPARE(server.calls.first().last().toObject().value("studentId").toString(), QStringLiteral("st%1").arg(students - 1));
        }
    }

    void writerFailureReachesTheCallerAndRepeats()
    {
        FakeServer server;
        server.fail = true;
        bool failed = false;
        try {
            apptest::await(GeneralAttendanceWriter::save(args({student("st1", "علي")}, {{"st1", "غائب"}}), server.store()));
        } catch (const SeftaError &e) {
            failed = e.message() == QStringLiteral("تعذر الحفظ");
        }
        QVERIFY(failed);
        server.fail = false;
        server.answer = {{"written", 1}, {"absent", QJsonArray{"st1"}}, {"excused", QJsonArray{}}};
        const GeneralAttendanceResult r = apptest::await(GeneralAttendanceWriter::save(args({student("st1", "علي")}, {{"st1", "غائب"}}), server.store()));
        QCOMPARE(r.newlyAbsentIds, ids("st1"));
        QCOMPARE(r.written, 1);
    }

    // The pushes of a save are those the server grants, absences and leaves apart.
    void pushesAreTheServersGrant()
    {
        FakeServer server;
        server.answer = {{"written", 3}, {"absent", QJsonArray{"st1"}}, {"excused", QJsonArray{"st2"}}};
        const QList<QJsonObject> list{student("st1", "علي"), student("st2", "سعد"), student("st3", "زيد")};
        const QHash<QString, QString> statuses{{"st1", "غائب"}, {"st2", "مجاز"}, {"st3", "غائب"}};
        const GeneralAttendanceResult first = apptest::await(GeneralAttendanceWriter::save(args(list, statuses), server.store()));
        QCOMPARE(first.newlyAbsentIds, ids("st1"));
        QCOMPARE(first.newlyExcusedIds, ids("st2"));
        server.answer = {{"written", 0}, {"absent", QJsonArray{}}, {"excused", QJsonArray{}}};
        const GeneralAttendanceResult second = apptest::await(GeneralAttendanceWriter::save(args(list, statuses), server.store()));
        QVERIFY(second.newlyAbsentIds.isEmpty());
        QVERIFY(second.newlyExcusedIds.isEmpty());
    }

    void excusePolicy()
    {
        QJsonObject teacher = stored("t1", "مجاز");
        teacher.insert("source", "teacher");
        QJsonObject withExcuse = stored("t2", "بعذر");
        QJsonObject deleted = stored("t3", "مجاز");
        deleted.insert("_deleted", true);
        QJsonObject noId = stored("", "مجاز");
        const QSet<QString> got = AdministrativeExcusePolicy::studentIds({stored("a", "مجاز"), stored("a", "مجاز"), stored("b", "غائب"),
                                                                          teacher, withExcuse, deleted, noId});
        QCOMPARE(got, ids("a"));
        QHash<QString, QString> statuses{{"a", "حاضر"}, {"b", "غائب"}};
        QHash<QString, bool> prepared{{"a", true}, {"b", true}};
        AdministrativeExcusePolicy::apply(got, statuses, prepared);
        QCOMPARE(statuses.value("a"), QStringLiteral("مجاز"));
        QVERIFY(!prepared.contains("a"));
        QVERIFY(prepared.contains("b"));
    }

    void alertLevels_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("ending");
        for (auto [n, l, e] : std::initializer_list<std::tuple<int, int, const char *>>{
                 {0, 0, ""}, {6, 0, ""}, {7, 7, "7 يوماً"}, {8, 7, "، وتجاوز حد 7 يوماً"}, {13, 7, "، وتجاوز حد 7 يوماً"},
                 {14, 14, "14 يوماً"}, {18, 14, "، وتجاوز حد 14 يوماً"}, {19, 19, "19 يوماً"}, {20, 19, "، وتجاوز حد 19 يوماً"},
                 {21, 21, "21 يوماً"}, {30, 21, "، وتجاوز حد 21 يوماً"}})
            QTest::addRow("%d", n) << n << l << QString::fromUtf8(e);
    }

    void alertLevels()
    {
        QFETCH(int, count);
        QFETCH(int, level);
        QFETCH(QString, ending);
        QCOMPARE(AttendanceAlerts::level(count), level);
        if (level == 0)
            return;
        const QJsonObject row{{"schoolName", "النور"}, {"gradeName", "الأول"}, {"sectionName", " أ "}, {"absenceCount", count}};
        const QString sub = AttendanceAlerts::subtitle(row);
        QVERIFY2(sub.endsWith(ending), qPrintable(sub));
        QVERIFY(sub.startsWith(QStringLiteral("النور • الأول • شعبة أ\nعدد الغياب أصبح ") + QString::number(count)));
    }

    void alertRows()
    {
        QList<QJsonObject> students{student("a", "بكر"), student("b", "أحمد"), student("c", "جعفر")};
        QJsonObject other = student("x", "خارج");
        other.insert("schoolId", "s9");
        students.append(other);
        QList<QJsonObject> records;
        auto absent = [&](const QString &id, const QString &day, const QString &school = "s1", const QString &status = "غائب") {
            records.append({{"attendanceType", "dailyGeneral"}, {"studentId", id}, {"date", day}, {"schoolId", school}, {"status", status}});
        };
        for (int d = 1; d <= 7; ++d) {
            absent("a", QStringLiteral("2026-01-%1").arg(d, 2, 10, QLatin1Char('0')));
            absent("b", QStringLiteral("2025-12-%1").arg(d, 2, 10, QLatin1Char('0')));
            absent("x", QStringLiteral("2026-01-%1").arg(d, 2, 10, QLatin1Char('0')), "s9");
        }
        absent("c", "2026-01-01", "s1", "مجاز");
        absent(" a", "2026-02-01");  // not trimmed in the count
        absent("gone", "2026-01-01");
        QJsonObject lesson{{"attendanceType", "lesson"}, {"studentId", "a"}, {"schoolId", "s1"}, {"status", "غائب"}};
        records.append(lesson);
        const QList<QJsonObject> rows = AttendanceAlerts::rows(students, records, [](const QString &s) { return s == "s1"; });
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).value("studentName").toString(), QStringLiteral("أحمد"));  // equal counts: by name
        QCOMPARE(rows.at(0).value("absenceCount").toInt(), 7);
        QCOMPARE(rows.at(1).value("studentId").toString(), QStringLiteral("a"));
        QCOMPARE(rows.at(1).value("absenceCount").toInt(), 7);
        QCOMPARE(rows.at(2).value("absenceCount").toInt(), 0);
    }

    void absentGroups()
    {
        QJsonObject noGrade = student("n", "");
        noGrade.insert("gradeName", "   ");
        noGrade.insert("name", QJsonValue::Null);
        QJsonObject second = student("b", "زيد");
        second.insert("gradeName", "الثاني");
        QJsonObject outside = student("o", "بعيد");
        outside.insert("schoolId", "s9");
        const QList<QJsonObject> students{student("a", "يوسف"), student("c", "باسم"), second, noGrade, outside};
        QList<QJsonObject> records;
        for (const char *id : {" a ", "c", "b", "n", "o", "ghost"})
            records.append({{"attendanceType", "dailyGeneral"}, {"studentId", id}, {"date", "2026-01-05"}, {"status", "غائب"}});
        records.append({{"attendanceType", "dailyGeneral"}, {"studentId", "x"}, {"date", "2026-01-04"}, {"status", "غائب"}});
        const AttendanceAbsentGroups g = AttendanceAbsentGroups::of(students, records, "2026-01-05", [](const QString &s) { return s == "s1"; });
        QCOMPARE(g.gradeOrder.size(), 3);
        QVERIFY(g.gradeOrder.contains(QStringLiteral("بدون صف")));
        QCOMPARE(g.linesOf(QStringLiteral("الأول")), (QStringList{QStringLiteral("1- باسم"), QStringLiteral("2- يوسف")}));
        QCOMPARE(g.linesOf(QStringLiteral("بدون صف")), QStringList{QStringLiteral("1- طالب")});
        QVERIFY(AttendanceAbsentGroups::of(students, records, "2026-03-01", [](const QString &) { return true; }).isEmpty());
    }

    void sectionChoices_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sectionId");
        QTest::addColumn<QString>("sectionName");
        QTest::addColumn<bool>("matches");
        QTest::newRow("all") << AttendanceSectionChoice::all << "x" << "ب" << true;
        QTest::newRow("no section: empty") << AttendanceSectionChoice::noSection << "" << " " << true;
        QTest::newRow("no section: غير محدد") << AttendanceSectionChoice::noSection << "" << "غير محدد" << true;
        QTest::newRow("no section: named") << AttendanceSectionChoice::noSection << "" << "أ" << false;
        QTest::newRow("by id") << "section:sec1:أ" << "sec1" << "مختلف" << true;
        QTest::newRow("by name") << "section:other:أ" << "sec9" << " أ " << true;
        QTest::newRow("name with colon") << "section::أ:1" << "" << "أ:1" << true;
        QTest::newRow("too few parts") << "section:x" << "x" << "x" << false;
        QTest::newRow("neither") << "section:sec1:أ" << "sec2" << "ب" << false;
    }

    void sectionChoices()
    {
        QFETCH(QString, key);
        QFETCH(QString, sectionId);
        QFETCH(QString, sectionName);
        QFETCH(bool, matches);
        QCOMPARE(AttendanceSectionChoice::matches(student("a", "x", sectionName, sectionId), key), matches);
    }

    void sectionChoiceListsSortByLabel()
    {
        const auto choices = AttendanceSectionChoice::choices({student("a", "1", "ج", "3"), student("b", "2", "", ""),
                                                               student("c", "3", "أ", "1"), student("d", "4", "ج", "3")});
        QStringList labels;
        for (const auto &c : choices)
            labels << c.second;
        QStringList sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(labels, sorted);
        QCOMPARE(labels.size(), 4);
        QCOMPARE(AttendanceSectionChoice::reportChoices({student("a", "1", "ج", "3")}).first().first, AttendanceSectionChoice::all);
    }

    void noteNames_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("latin, repeat dropped") << "Ali Hasan, Omar Said؛ Ali Hasan" << QStringList{"ali hasan", "omar said"};
        QTest::newRow("only separators") << ",,\n;\n،" << QStringList{};
        QTest::newRow("ة and أ normalised") << "فاطمة أحمد\nفاطمه احمد" << QStringList{"فاطمه احمد"};
        QTest::newRow("persian letters become spaces") << "علی کریم" << QStringList{"عل ر م"};
        QTest::newRow("diacritics and tatweel") << "مُحَمّـد علي" << QStringList{"محمد علي"};
    }

    void noteNames()
    {
        QFETCH(QString, note);
        QFETCH(QStringList, names);
        QCOMPARE(AttendanceNoteRules::detectNames(note), names);
    }

    void noteNamesStopAt75()
    {
        QStringList lines;
        for (int i = 0; i < 90; ++i)
            lines << QStringLiteral("name%1 x%1").arg(i);
        const QStringList names = AttendanceNoteRules::detectNames(lines.join('\n'));
        QCOMPARE(names.size(), 75);
        QCOMPARE(names.last(), QStringLiteral("name74 x74"));
    }

    void noteScores_data()
    {
        QTest::addColumn<QString>("noteName");
        QTest::addColumn<QString>("studentName");
        QTest::addColumn<double>("score");
        QTest::newRow("one word never matches") << "علي" << "علي" << 0.0;
        QTest::newRow("student of one word") << "علي حسن" << "علي" << 0.0;
        QTest::newRow("whole name inside: 1") << "الطالب علي حسن كاظم الثالث" << "علي حسن كاظم" << 1.0;
        QTest::newRow("two words of three: 0.9") << "علي حسن" << "علي حسن كاظم" << 0.9;
        QTest::newRow("two words of four: 0.85") << "علي حسن" << "علي حسن كاظم جواد" << 0.85;
        QTest::newRow("equal") << "علي حسن" << "علي حسن" << 1.0;
    }

    void noteScores()
    {
        QFETCH(QString, noteName);
        QFETCH(QString, studentName);
        QFETCH(double, score);
        const double got = AttendanceNoteRules::nameScore(AttendanceNoteRules::normalize(noteName), AttendanceNoteRules::normalize(studentName));
        QVERIFY2(qAbs(got - score) < 1e-9, qPrintable(QString::number(got)));
    }

    void noteCandidates()
    {
        QList<QJsonObject> students;
        for (int i = 0; i < 12; ++i)
            students.append(student(QStringLiteral("s%1").arg(i), QStringLiteral("علي حسن ") + QString(QChar(0x0628 + i)) + "ب"));
        students.append(student("far", "زينب كاظم"));
        const auto found = AttendanceNoteRules::candidates(AttendanceNoteRules::normalize("علي حسن"), students);
        QCOMPARE(found.size(), 10);
        for (const auto &c : found)
            QVERIFY(c.score >= 0.65);
        QCOMPARE(AttendanceNoteRules::similarity("", "x"), 0.0);
        QCOMPARE(AttendanceNoteRules::similarity("abcd", "abcf"), 0.75);
    }

    void studentOwnView()
    {
        auto rec = [](const QString &school, const QString &day, const QString &status, const QString &updated,
                      const QString &type = "dailyGeneral", const QString &source = "manager") {
            QJsonObject r{{"schoolId", school}, {"date", day}, {"status", status}, {"attendanceType", type}, {"source", source}};
            if (!updated.isEmpty())
                r.insert("updatedAt", updated);
            return r;
        };
        QList<AttendanceRecord> rows;
        for (const QJsonObject &r : {rec("s1", "2026-01-05", "غائب", "2026-01-05T08:00:00Z"),
                                     rec("s1", "2026-01-05", "حاضر", "2026-01-05T09:00:00Z"),
                                     rec("s2", "2026-01-05", "بعذر", ""),
                                     rec("s1", "2026-01-06", "غائب", "2026-01-06T08:00:00Z"),
                                     rec("s1", "2026-01-07", "غائب", "x", "lesson", "teacher"),
                                     rec("s1", "2026-01-08", "غائب", "x", "dailyGeneral", "teacher")})
            rows.append(AttendanceRecord::fromJson(r));
        const QList<AttendanceRecord> all = StudentAttendanceViews::ownDailyRecords(rows, {});
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.first().date(), QStringLiteral("2026-01-06"));
        QCOMPARE(all.at(1).status(), QStringLiteral("حاضر"));  // the later update of s1's day
        QCOMPARE(StudentAttendanceViews::count(all, {"بعذر", "مجاز"}), 1);
        QCOMPARE(StudentAttendanceViews::ownDailyRecords(rows, "غائب").size(), 1);
        QCOMPARE(StudentAttendanceViews::lessonRecords(rows, "").size(), 1);
    }

    void monitorGroups()
    {
        auto rec = [](const QString &school, const QJsonValue &grade, const QString &section, const QString &name, const QString &status) {
            QJsonObject r{{"schoolId", school}, {"sectionName", section}, {"studentName", name}, {"status", status}};
            if (!grade.isUndefined())
                r.insert("gradeName", grade);
            return r;
        };
        const QList<QJsonObject> rows{rec("s1", "الأول", "أ", "زيد", "حاضر"), rec("s1", "الأول", "أ", "بكر", "غائب"),
                                      rec("s1", QJsonValue::Undefined, "أ", "عمر", "حاضر"), rec("s1", "", "أ", "سعد", "حاضر"),
                                      rec(" s2 ", "الأول", "", "هاني", "مجاز")};
        const auto present = MonitorAttendanceList::groups(MonitorAttendanceList::present, rows, {{"s1", "النور"}});
        QCOMPARE(present.size(), 3);  // missing and empty grade: two groups, both "بدون صف"
        int noGrade = 0;
        for (const auto &g : present)
            noGrade += g.gradeLabel == QStringLiteral("بدون صف");
        QCOMPARE(noGrade, 2);
        QCOMPARE(present.first().schoolName, QStringLiteral("النور"));
        const auto all = MonitorAttendanceList::groups(MonitorAttendanceList::all, rows, {});
        for (const auto &g : all)
            if (g.gradeLabel == QStringLiteral("الأول"))
                QCOMPARE(g.records.first().value("studentName").toString(), QStringLiteral("بكر"));
        QVERIFY(MonitorAttendanceList::groups(MonitorAttendanceList::absent, {rows.last()}, {}).isEmpty());
        QCOMPARE(MonitorAttendanceList::fileName(MonitorAttendanceList::all, MonitorAttendanceList::fullArabicDate(QDate(2026, 1, 2))),
                 QStringLiteral("attendance_الجمعة_-_02-01-2026.pdf"));
        QCOMPARE(MonitorAttendanceList::fullArabicDate(QDate(2026, 1, 5)), QStringLiteral("الاثنين - 05/01/2026"));
    }

    void pushBodies()
    {
        QJsonObject a = student("a", "علي");
        a.insert("userUid", " u1 ");
        QJsonObject b = student("b", "عمر");
        b.insert("userUid", "u1");
        QJsonObject c = student("c", "بلا حساب");
        QJsonObject d = student("d", "مجاز");
        d.insert("userUid", "u4");
        const auto bodies = AttendancePushes::bodies({a, b, c}, {d}, "2026-01-05", "s1");
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies.at(0).recipients, QStringList{"u1"});
        QCOMPARE(bodies.at(0).title, QStringLiteral("تنبيه غياب"));
        QCOMPARE(bodies.at(0).message, QStringLiteral("تم تسجيل غيابك من إدارة المدرسة ليوم 2026-01-05."));
        QCOMPARE(bodies.at(0).data.value("type").toString(), QStringLiteral("managerAbsence"));
        QVERIFY(bodies.at(0).data.value("eventId").toString().startsWith("managerAbsence_"));
        QVERIFY(bodies.at(0).data.value("eventId").toString().endsWith("_2026-01-05"));
        QCOMPARE(bodies.at(1).data.value("type").toString(), QStringLiteral("managerLeave"));
        QCOMPARE(bodies.at(1).recipients, QStringList{"u4"});
        QVERIFY(AttendancePushes::bodies({c}, {}, "2026-01-05", "s1").isEmpty());

        // A failed absence push skips the leave push and is reported as not confirmed.
        QStringList sent;
        AttendancePushes::Sender failing = [&sent](AttendancePushes::Body body) -> QCoro::Task<bool> {
            sent << body.data.value("type").toString();
            co_return false;
        };
        QString message;
        try {
            apptest::await(AttendancePushes::send(bodies, failing));
        } catch (const SeftaError &e) {
            message = e.message();
        }
        QCOMPARE(message, AttendancePushes::notConfirmedText);
        QCOMPARE(sent, QStringList{"managerAbsence"});
    }

    void timeLimit()
    {
        auto slow = []() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(400)); };
        QString message;
        try {
            apptest::await(attendanceWithin(slow(), 30, QStringLiteral("انتهت المهلة")));
        } catch (const SeftaError &e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("انتهت المهلة"));
        apptest::await(attendanceWithin(slow(), 5000, QStringLiteral("انتهت المهلة")));
        apptest::spin(450);  // the dropped task ends quietly
    }
};

QTEST_GUILESS_MAIN(TestAttendanceRules)
#include "test_attendance_rules.moc"
