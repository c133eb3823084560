#include "services/attendance/attendance_record.h"
#include "services/attendance/attendance_records.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// The attendance record read once: texts of every stored type, the kind of record, the shown status and the time
// it was last written.
class TestAttendanceRecord : public QObject
{
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void kind_data();
    void kind();
    void writtenAt_data();
    void writtenAt();
};

void TestAttendanceRecord::fields_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QStringList>("expected");  // id, studentId, schoolId, sectionId, date, status, studentName, lessonTitle
    QTest::newRow("empty document") << QJsonObject{} << QStringList{"", "", "", "", "", "", "", ""};
    QTest::newRow("Arabic status and names as stored")
        << QJsonObject{{"_documentId", "a1"}, {"studentId", "st1"}, {"status", " غائب"}, {"studentName", "مريم"},
                       {"lessonTitle", "الحصة الثالثة"}}
        << QStringList{"a1", "st1", "", "", "", " غائب", "مريم", "الحصة الثالثة"};
    QTest::newRow("numbers stored for ids") << QJsonObject{{"studentId", 15}, {"schoolId", 3.0}, {"sectionId", 2.5}}
                                            << QStringList{"", "15", "3", "2.5", "", "", "", ""};
    QTest::newRow("null and wrong types") << QJsonObject{{"status", QJsonValue::Null}, {"date", true}, {"studentName", QJsonArray{}}}
                                          << QStringList{"", "", "", "", "true", "", "[]", ""};
}

void TestAttendanceRecord::fields()
{
    QFETCH(QJsonObject, document);
    QFETCH(QStringList, expected);
    const AttendanceRecord r = AttendanceRecord::fromJson(document);
    const QStringList got{r.id(), r.studentId(), r.schoolId(), r.sectionId(), r.date(), r.status(), r.studentName(), r.lessonTitle()};
    QCOMPARE(got, expected);
    QCOMPARE(r.toJson(), document);
}

void TestAttendanceRecord::kind_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<bool>("daily");
    QTest::addColumn<bool>("managerDaily");
    QTest::addColumn<QString>("shown");
    QTest::newRow("manager's daily") << QJsonObject{{"attendanceType", "dailyGeneral"}, {"source", "manager"}, {"status", "حاضر"}}
                                     << true << true << QStringLiteral("حاضر");
    QTest::newRow("daily from another source") << QJsonObject{{"attendanceType", "dailyGeneral"}, {"source", "teacher"}} << true
                                               << false << QString();
    QTest::newRow("lesson record") << QJsonObject{{"attendanceType", "lesson"}, {"source", "manager"}, {"status", "متأخر"}} << false
                                   << false << QStringLiteral("متأخر");
    QTest::newRow("no type is a lesson record") << QJsonObject{{"status", "بعذر"}} << false << false << QStringLiteral("مجاز");
    QTest::newRow("type with spaces is not daily") << QJsonObject{{"attendanceType", " dailyGeneral"}, {"source", "manager"}} << false
                                                   << false << QString();
}

void TestAttendanceRecord::kind()
{
    QFETCH(QJsonObject, document);
    QFETCH(bool, daily);
    QFETCH(bool, managerDaily);
    QFETCH(QString, shown);
    const AttendanceRecord r = AttendanceRecord::fromJson(document);
    QCOMPARE(r.isDaily(), daily);
    QCOMPARE(r.isLesson(), !daily);
    QCOMPARE(r.isManagerDaily(), managerDaily);
    QCOMPARE(r.shownStatus(), shown);
}

void TestAttendanceRecord::writtenAt_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<qint64>("micros");  // -1: none
    QTest::newRow("updatedAt") << QJsonObject{{"updatedAt", "2026-01-02T00:00:01Z"}, {"createdAt", "2025-01-01T00:00:00Z"}}
                               << qint64(1767312001000000);
    QTest::newRow("createdAt without updatedAt") << QJsonObject{{"createdAt", "2026-01-02T00:00:01Z"}} << qint64(1767312001000000);
    QTest::newRow("a null updatedAt hides createdAt") << QJsonObject{{"updatedAt", QJsonValue::Null}, {"createdAt", "2026-01-02T00:00:01Z"}}
                                                      << qint64(-1);
    QTest::newRow("unreadable time") << QJsonObject{{"updatedAt", "أمس"}} << qint64(-1);
    QTest::newRow("no times") << QJsonObject{} << qint64(-1);
}

void TestAttendanceRecord::writtenAt()
{
    QFETCH(QJsonObject, document);
    QFETCH(qint64, micros);
    const std::optional<qint64> got = AttendanceRecord::fromJson(document).writtenMicros();
    QCOMPARE(got.value_or(-1), micros);
}

QTEST_GUILESS_MAIN(TestAttendanceRecord)
#include "test_attendance_record.moc"
