// The lesson sheet without a backend: the derived values, the status and preparation rules and the manager's excuses
// as tables, which records a day's load takes, the save (ids, fields, one call of changed entries with their read entries, a refused save, creation stamps) and the
// refusal to save a day whose records could not be read.

#include "lesson_sheet_fake_store.h"
#include "services/backend/stale_write.h"
#include "services/attendance/attendance_records.h"
#include "task_wait.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QtTest>

namespace {

// Runs a task to its end (with the tests' time-out) and gives its result or raises its error again.
template <typename T>
T wait(QCoro::Task<T> task)
{
    return apptest::await(std::move(task));
}

void waitVoid(QCoro::Task<> task)
{
    apptest::await(std::move(task));
}

QList<SeftaDoc> roster(int n)
{
    QList<SeftaDoc> out;
    for (int i = 1; i <= n; ++i)
        out << SeftaDoc{QStringLiteral("s%1").arg(i), QJsonObject{{"fullName", QStringLiteral("طالب %1").arg(i)},
                                                                  {"studentNumber", i}, {"schoolId", "school-1"},
                                                                  {"gradeName", "الأول"}, {"sectionName", "أ"}}};
    return out;
}

const QJsonObject kSection{{"schoolId", "school-1"}, {"gradeName", "الأول"}, {"name", "أ"}, {"subject", "رياضيات"}};

LessonSheetArgs args(const QString &roster = QStringLiteral("roster-1"), const QString &title = QStringLiteral("الأول - أ - رياضيات"),
                     const QString &subjectName = {}, const QString &subjectId = {})
{
    return {QStringLiteral("sec-1"), roster, title, subjectName, subjectId};
}

// Opens a sheet on 2026-03-05 as the page does: the day read, then the defaults given to the roster shown.
void openSheetOnLessonDay(LessonSheet &sheet, const QList<SeftaDoc> &students)
{
    sheet.setSelectedDate(QDate(2026, 3, 5));
    waitVoid(sheet.loadInitial());
    sheet.applyDefaults(students);
}

} // namespace

class TestLessonSheet : public QObject
{
    Q_OBJECT

private slots:
    void subjectName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subjectName");
        QTest::addColumn<QJsonObject>("section");
        QTest::addColumn<QString>("expected");
        QTest::newRow("given name wins") << "الأول - أ - علوم" << "  فيزياء " << QJsonObject{} << "فيزياء";
        QTest::newRow("third part of the title") << "الأول - أ - علوم" << "" << QJsonObject{} << "علوم";
        QTest::newRow("title without separator") << "رياضيات" << "" << QJsonObject{} << "رياضيات";
        QTest::newRow("empty title: section subject") << "" << "" << QJsonObject{{"subject", "عربي"}} << "عربي";
        QTest::newRow("empty title: section subjectName") << "" << "" << QJsonObject{{"subjectName", "تاريخ"}} << "تاريخ";
    }
    void subjectName()
    {
        QFETCH(QString, title);
        QFETCH(QString, subjectName);
        QFETCH(QJsonObject, section);
        QFETCH(QString, expected);
        LessonSheet sheet(args("r", title, subjectName), FakeSheetStore().store());
        sheet.setSectionDocument(section);
        QCOMPARE(sheet.currentSubjectName(), expected);
    }

    void recordIds_data()
    {
        QTest::addColumn<QString>("rosterId");
        QTest::addColumn<QString>("subjectName");
        QTest::addColumn<QString>("subjectId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("roster section and name") << "roster-1" << "علوم/أحياء" << "" << "lesson_u_roster-1_علوم_أحياء_2026-03-05_s1";
        QTest::newRow("blank roster uses the section") << "   " << "علوم" << "" << "lesson_u_sec-1_علوم_2026-03-05_s1";
        QTest::newRow("subject id replaces the name") << "roster-1" << "علوم/أحياء" << " g7 " << "lesson_u_roster-1_g7_2026-03-05_s1";
    }
    void recordIds()
    {
        QFETCH(QString, rosterId);
        QFETCH(QString, subjectName);
        QFETCH(QString, subjectId);
        QFETCH(QString, expected);
        LessonSheet sheet(args(rosterId, "x", subjectName, subjectId), FakeSheetStore().store());
        sheet.setSelectedDate(QDate(2026, 3, 5));
        QCOMPARE(sheet.recordId("u", "s1"), expected);
    }

    // Marking one student: the status, then what the mark becomes and whether it can be set.
    void statusRules_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("markedBefore");
        QTest::addColumn<int>("markAfter");  // -1 none, 0 false, 1 true
        QTest::addColumn<bool>("canMark");
        QTest::newRow("absent loses the mark") << LessonSheet::absent << true << 0 << false;
        QTest::newRow("excused loses the mark") << LessonSheet::excused << true << 0 << false;
        QTest::newRow("present keeps the mark") << LessonSheet::present << true << 1 << true;
        QTest::newRow("present without a mark keeps none") << LessonSheet::present << false << -1 << true;
    }
    void statusRules()
    {
        QFETCH(QString, status);
        QFETCH(bool, markedBefore);
        QFETCH(int, markAfter);
        QFETCH(bool, canMark);
        LessonSheet sheet(args(), FakeSheetStore().store());
        if (markedBefore) {
            QVERIFY(sheet.setPrepared("s1", true));
        }
        sheet.setStatus("s1", status);
        const std::optional<bool> mark = sheet.preparedOf("s1");
        QCOMPARE(mark ? int(*mark) : -1, markAfter);
        QCOMPARE(sheet.canMarkPrepared("s1"), canMark);
        QCOMPARE(sheet.setPrepared("s1", true), canMark);
        if (!canMark)
            QCOMPARE(sheet.preparedOf("s1"), std::optional<bool>(false));
        QCOMPARE(sheet.statusOf("s1"), status);
    }

    void absentThenPresentKeepsNotPrepared()
    {
        LessonSheet sheet(args(), FakeSheetStore().store());
        sheet.setPrepared("s1", true);
        sheet.setStatus("s1", LessonSheet::absent);
        sheet.setStatus("s1", LessonSheet::present);
        QCOMPARE(sheet.preparedOf("s1"), std::optional<bool>(false));
    }

    void allPreparedToggles()
    {
        LessonSheet sheet(args(), FakeSheetStore().store());
        const QList<SeftaDoc> students = roster(3);
        sheet.applyDefaults(students);
        sheet.setAllPrepared(students, true);
        for (const SeftaDoc &s : students)
            QCOMPARE(sheet.preparedOf(s.id), std::optional<bool>(true));
        sheet.setAllPrepared(students, true);
        for (const SeftaDoc &s : students)
            QCOMPARE(sheet.preparedOf(s.id), std::nullopt);
        sheet.applyDefaults(students);
        QCOMPARE(sheet.counts(students).notPrepared, 3);
    }

    // The manager's excuses: which daily records count, and what a save does to an excused student's marks.
    void excusedIds_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<bool>("counts");
        const QJsonObject base{{"studentId", "s1"}, {"attendanceType", "dailyGeneral"}, {"source", "manager"}, {"status", "مجاز"}};
        auto with = [&](const char *key, const QJsonValue &v) {
            QJsonObject r = base;
            r.insert(key, v);
            return r;
        };
        QTest::newRow("the manager's excuse") << base << true;
        QTest::newRow("a teacher's record") << with("source", "teacher") << false;
        QTest::newRow("excused with a reason") << with("status", "بعذر") << false;
        QTest::newRow("soft-deleted") << with("_deleted", true) << false;
        QTest::newRow("no student id") << with("studentId", "") << false;
        QTest::newRow("a lesson record") << with("attendanceType", "lesson") << false;
    }
    void excusedIds()
    {
        QFETCH(QJsonObject, record);
        QFETCH(bool, counts);
        QCOMPARE(AdministrativeExcusePolicy::studentIds({record}).contains("s1"), counts);
    }

    void excuseWinsAtSave()
    {
        FakeSheetStore fake;
        fake.put("sections", "sec-1", kSection);
        fake.put("attendance", "daily_school-1_s2_2026-03-05",
                 {{"studentId", "s2"}, {"schoolId", "school-1"}, {"gradeName", "الأول"}, {"date", "2026-03-05"},
                  {"attendanceType", "dailyGeneral"}, {"source", "manager"}, {"status", "مجاز"}});
        LessonSheet sheet(args(), fake.store());
        sheet.setSelectedDate(QDate(2026, 3, 5));
        waitVoid(sheet.loadInitial());
        const QList<SeftaDoc> students = roster(2);
        sheet.applyDefaults(students);
        sheet.setStatus("s2", LessonSheet::absent);
        sheet.setStatus("s2", LessonSheet::present);
        sheet.setPrepared("s2", true);
        QVERIFY(wait(sheet.save(students)).has_value());
        const QJsonObject stored = fake.data("attendance", sheet.recordId("teacher-1", "s2"));
        QCOMPARE(stored.value("status").toString(), LessonSheet::excused);
        QVERIFY(!stored.contains("prepared"));
        // Afterwards the bulk buttons leave the excused student alone.
        sheet.setAllPresent(students);
        QCOMPARE(sheet.statusOf("s2"), LessonSheet::excused);
        sheet.setAllPrepared(students, true);
        QCOMPARE(sheet.preparedOf("s2"), std::nullopt);
        QCOMPARE(sheet.preparedOf("s1"), std::optional<bool>(true));
        QVERIFY(!sheet.canMarkPrepared("s2"));
    }

    void dayLoadTakesOverLineage()
    {
        FakeSheetStore fake;
        fake.put("users", "teacher-1", {{"teacherLineageIds", QJsonArray{"old-teacher", ""}}});
        const QJsonObject base{{"subjectSectionId", "sec-1"}, {"subjectName", "رياضيات"}, {"date", "2026-03-05"},
                               {"attendanceType", "lesson"}};
        auto rec = [&](const QString &student, const QString &creator, const QString &status, bool prepared) {
            QJsonObject r = base;
            r.insert("studentId", student);
            if (!creator.isEmpty())
                r.insert("createdBy", creator);
            r.insert("status", status);
            r.insert("prepared", prepared);
            return r;
        };
        fake.put("attendance", "a", rec("s1", "old-teacher", LessonSheet::absent, false));
        fake.put("attendance", "b", rec("s1", "teacher-1", LessonSheet::present, true));  // later: wins
        fake.put("attendance", "c", rec("s2", "stranger", LessonSheet::absent, false));    // not taken over
        fake.put("attendance", "d", rec("s3", "", LessonSheet::excused, false));           // no creator: taken
        LessonSheet sheet(args(), fake.store());
        sheet.setSelectedDate(QDate(2026, 3, 5));
        waitVoid(sheet.loadInitial());
        QVERIFY(sheet.dayLoaded());
        QCOMPARE(sheet.allowedCreators(), (QSet<QString>{"teacher-1", "old-teacher"}));
        QCOMPARE(sheet.statusOf("s1"), LessonSheet::present);
        QCOMPARE(sheet.preparedOf("s1"), std::optional<bool>(true));
        QCOMPARE(sheet.statusOf("s2"), LessonSheet::present);
        QCOMPARE(sheet.preparedOf("s2"), std::nullopt);
        QCOMPARE(sheet.statusOf("s3"), LessonSheet::excused);
    }

    // A day that could not be read is not saved over: the save is refused until a load succeeds.
    void failedLoadBlocksSave()
    {
        FakeSheetStore fake;
        fake.failDayRead = true;
        LessonSheet sheet(args(), fake.store());
        waitVoid(sheet.loadInitial());
        QVERIFY(!sheet.dayLoaded());
        QVERIFY(sheet.loadError().contains(QStringLiteral("انقطع الاتصال")));
        try {
            wait(sheet.save(roster(2)));
            QFAIL("a save after a failed load went through");
        } catch (const SeftaError &e) {
            QCOMPARE(e.message(), LessonSheet::saveBlocked);
        }
        QCOMPARE(fake.saveCalls, 0);
        fake.failDayRead = false;
        QVERIFY(wait(sheet.loadDay()));
        QVERIFY(wait(sheet.save(roster(2))).has_value());
        QCOMPARE(fake.saveCalls, 1);
    }

    void saveSendsOnlyChangedEntries()
    {
        FakeSheetStore fake;
        fake.put("sections", "sec-1", kSection);
        LessonSheet sheet(args(), fake.store());
        const QList<SeftaDoc> students = roster(120);
        openSheetOnLessonDay(sheet, students);
        const std::optional<QString> message = wait(sheet.save(students));
        QCOMPARE(*message, LessonSheet::savedPrefix + "2026-03-05");
        // One call for the whole roster; no record was read, so every entry goes with no read entry.
        QCOMPARE(fake.entryCounts, (QList<int>{120}));
        QCOMPARE(fake.lastSection, QStringLiteral("sec-1"));
        QCOMPARE(fake.lastDay, QStringLiteral("2026-03-05"));
        QVERIFY(fake.lastEntries.at(0)["read"].isNull());
        const QJsonObject first = fake.data("attendance", "lesson_teacher-1_roster-1_رياضيات_2026-03-05_s1");
        QCOMPARE(first.value("status").toString(), LessonSheet::present);
        QCOMPARE(first.value("prepared"), QJsonValue(false));
        QCOMPARE(first.value("subjectKey").toString(), QStringLiteral("الأول|رياضيات"));
        QCOMPARE(first.value("sectionId").toString(), QStringLiteral("roster-1"));
        QCOMPARE(first.value("subjectSectionId").toString(), QStringLiteral("sec-1"));
        QCOMPARE(first.value("attendanceType").toString(), QStringLiteral("lesson"));
        QCOMPARE(first.value("administrativeExcusePolicy").toString(), QStringLiteral("ostrel_v1"));
        // Nothing changed: nothing written, the message still shown.
        QVERIFY(wait(sheet.save(students)).has_value());
        QCOMPARE(fake.saveCalls, 1);
        sheet.setStatus("s7", LessonSheet::absent);
        QVERIFY(wait(sheet.save(students)).has_value());
        QCOMPARE(fake.entryCounts.constLast(), 1);
        // The one changed entry goes with what the sheet last knew of that record: its own earlier write.
        const QJsonObject sent = fake.lastEntries.at(0).toObject();
        QCOMPARE(sent["id"].toString(), sheet.recordId("teacher-1", "s7"));
        QCOMPARE(sent["read"].toObject(), (QJsonObject{{"status", LessonSheet::present}, {"prepared", false}}));
        QCOMPARE(sent["data"]["status"].toString(), LessonSheet::absent);
    }

    // A record the day's load read and the sheet left alone is not sent; a changed one goes with the entry as stored
    // (a key the record lacked left out), not as the sheet shows it.
    void loadedRecordsGoWithTheirReadEntry()
    {
        FakeSheetStore fake;
        fake.put("sections", "sec-1", kSection);
        LessonSheet writer(args(), fake.store());
        const QList<SeftaDoc> students = roster(3);
        openSheetOnLessonDay(writer, students);
        writer.setStatus("s2", LessonSheet::absent);
        wait(writer.save(students));
        const QString id3 = writer.recordId("teacher-1", "s3");
        QJsonObject noMark = fake.data("attendance", id3);
        noMark.remove("prepared");
        fake.put("attendance", id3, noMark);

        LessonSheet other(args(), fake.store());
        openSheetOnLessonDay(other, students);
        fake.entryCounts.clear();
        QVERIFY(wait(other.save(students)).has_value());
        QCOMPARE(fake.entryCounts, (QList<int>{1}));  // s3: shown "not prepared", stored with no mark
        QCOMPARE(fake.lastEntries.at(0)["read"].toObject(), (QJsonObject{{"status", LessonSheet::present}}));
        other.setStatus("s2", LessonSheet::present);
        wait(other.save(students));
        QCOMPARE(fake.lastEntries.at(0)["id"].toString(), other.recordId("teacher-1", "s2"));
        QCOMPARE(fake.lastEntries.at(0)["read"].toObject(), (QJsonObject{{"status", LessonSheet::absent}, {"prepared", false}}));
    }

    // A save refused as stale, or failed, stores nothing and keeps the sheet's marks; the next save sends them again.
    void refusedSaveKeepsTheMarks_data()
    {
        QTest::addColumn<bool>("stale");
        QTest::newRow("stale copy") << true;
        QTest::newRow("lost connection") << false;
    }
    void refusedSaveKeepsTheMarks()
    {
        QFETCH(bool, stale);
        FakeSheetStore fake;
        LessonSheet sheet(args(), fake.store());
        waitVoid(sheet.loadInitial());
        const QList<SeftaDoc> students = roster(4);
        sheet.applyDefaults(students);
        sheet.setStatus("s2", LessonSheet::absent);
        (stale ? fake.staleSave : fake.failSave) = true;
        bool refusedAsStale = false;
        try {
            wait(sheet.save(students));
            QFAIL("the refused save answered success");
        } catch (...) {
            refusedAsStale = seftaStaleWrite(std::current_exception());
        }
        QCOMPARE(refusedAsStale, stale);
        QVERIFY(sheet.writtenRecords().isEmpty());
        QVERIFY(!sheet.isSaving());
        QCOMPARE(sheet.statusOf("s2"), LessonSheet::absent);
        fake.staleSave = fake.failSave = false;
        QVERIFY(wait(sheet.save(students)).has_value());
        QCOMPARE(fake.entryCounts.constLast(), 4);
    }

    // A re-save on a new visit keeps the creation stamps of the record the day's load read.
    void resaveKeepsCreationStamps()
    {
        FakeSheetStore fake;
        LessonSheet first(args(), fake.store());
        first.setSelectedDate(QDate(2026, 3, 5));
        waitVoid(first.loadInitial());
        const QList<SeftaDoc> students = roster(1);
        first.applyDefaults(students);
        wait(first.save(students));
        const QString id = first.recordId("teacher-1", "s1");
        QJsonObject stored = fake.data("attendance", id);
        stored.insert("createdAt", "2026-03-05T07:00:00.000Z");
        fake.put("attendance", id, stored);

        LessonSheet again(args(), fake.store());
        again.setSelectedDate(QDate(2026, 3, 5));
        waitVoid(again.loadInitial());
        again.setStatus("s1", LessonSheet::absent);
        wait(again.save(students));
        const QJsonObject resaved = fake.data("attendance", id);
        QCOMPARE(resaved.value("status").toString(), LessonSheet::absent);
        QCOMPARE(resaved.value("createdAt").toString(), QStringLiteral("2026-03-05T07:00:00.000Z"));
        QCOMPARE(resaved.value("createdBy").toString(), QStringLiteral("teacher-1"));
        QVERIFY(resaved.value("updatedAt").toString() != resaved.value("createdAt").toString());
    }

    void otherDayWritesItsOwnIds()
    {
        FakeSheetStore fake;
        LessonSheet sheet(args(), fake.store());
        sheet.setSelectedDate(QDate(2026, 3, 5));
        waitVoid(sheet.loadInitial());
        const QList<SeftaDoc> students = roster(2);
        sheet.applyDefaults(students);
        sheet.setStatus("s1", LessonSheet::absent);
        wait(sheet.save(students));
        sheet.setSelectedDate(QDate(2026, 3, 6));
        QVERIFY(wait(sheet.loadDay()));
        sheet.applyDefaults(students);
        wait(sheet.save(students));
        QCOMPARE(fake.data("attendance", "lesson_teacher-1_roster-1_رياضيات_2026-03-05_s1").value("status").toString(), LessonSheet::absent);
        QCOMPARE(fake.data("attendance", "lesson_teacher-1_roster-1_رياضيات_2026-03-06_s1").value("status").toString(), LessonSheet::present);
    }

    void nothingWithoutUserOrRoster()
    {
        FakeSheetStore fake;
        LessonSheet sheet(args(), fake.store());
        waitVoid(sheet.loadInitial());
        QCOMPARE(wait(sheet.save({})), std::nullopt);
        fake.user.clear();
        QCOMPARE(wait(sheet.save(roster(1))), std::nullopt);
        QCOMPARE(fake.saveCalls, 0);
    }

    void rosterOrder()
    {
        QList<SeftaDoc> students{SeftaDoc{"a", {{"studentNumber", 2}}}, SeftaDoc{"b", {{"studentNumber", "x"}}},
                                 SeftaDoc{"c", {{"studentNumber", 1}}}, SeftaDoc{"d", {}}};
        QStringList ids;
        for (const SeftaDoc &s : LessonSheet::sortedRoster(students))
            ids << s.id;
        QCOMPARE(ids, (QStringList{"b", "d", "c", "a"}));
    }
};

QTEST_GUILESS_MAIN(TestLessonSheet)
#include "test_lesson_sheet.moc"
