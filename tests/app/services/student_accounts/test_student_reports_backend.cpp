// The student reports read from the local backend for a small fixture school: the teacher's report finds the
// student's marks by the student (they are stored per subject and section), the manager's profile collects the
// subjects of the grade with their counts.

#include "account_fixtures.h"
#include "app_test_support.h"

#include "pages/student_reports/student_full_report_data.h"
#include "pages/student_reports/student_profile_data.h"
#include "pages/student_reports/student_report_marks.h"
#include "core/sefta_error.h"

#include <QtTest>

using namespace sefta::test;

// Writes one student with subjects, marks, attendance and a behaviour note to the local backend,
// then loads both reports through the client and checks what they collect. QtTest runs
// initTestCase once before the other slots; it fills the shared members and signs in, and both
// reports depend on that. The two tests only read, so neither changes what the other sees. They
// count the same attendance differently: the full report takes every record of the student, the
// profile only those of a subject.
class StudentReportsBackendTest : public QObject {
    Q_OBJECT

    QString m_sfx, m_school, m_student;
    // Kept as a member because its uid, email and token are needed again for the sign-in at the
    // end of the setup.
    Account m_admin;

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        // The suffix goes into every document id written below, so repeated runs against one
        // backend do not overwrite or count each other's records.
        m_sfx = uniqueSuffix();
        m_school = QStringLiteral("rep_sch_") + m_sfx;
        m_student = QStringLiteral("rep_stu_") + m_sfx;
        m_admin = makeAccount(QStringLiteral("repadm"), {{"role", "superAdmin"}});
        // The student and both subject documents must carry exactly this grade name, since the
        // profile finds its subjects through the grade. The suffix keeps out subjects left by
        // other runs.
        const QString grade = QStringLiteral("الأول ") + m_sfx;
        putDoc(QStringLiteral("students/") + m_student, {{"fullName", "ليلى"}, {"schoolId", m_school}, {"schoolName", "مدرسة التجربة"},
                                                          {"gradeName", grade}, {"sectionId", "sec1"}, {"sectionName", "أ"},
                                                          {"studentNumber", 4}});
        putDoc(QStringLiteral("grades/math_") + m_sfx, {{"name", grade}, {"subject", "رياضيات"}, {"schoolId", m_school}});
        putDoc(QStringLiteral("grades/arab_") + m_sfx, {{"name", grade}, {"subject", "عربي"}, {"schoolId", m_school}});
        // The document id is made of section, subject and student, so it cannot be found from the
        // student id alone; the studentId field inside links it to the student.
        putDoc(QStringLiteral("marks/sec1_رياضيات_") + m_student,
               {{"studentId", m_student}, {"subjectId", "math_" + m_sfx}, {"subjectName", "رياضيات"},
                {"f1Month1", 80}, {"f1Month2", 91}, {"midYear", 70}, {"f2Month1", 60}, {"f2Month2", 65}, {"finalExam", 75}});
        // A single mark with a fraction, which has to appear rounded up as 100 in the report.
        putDoc(QStringLiteral("marks/sec1_عربي_") + m_student,
               {{"studentId", m_student}, {"subjectId", "arab_" + m_sfx}, {"subjectName", "عربي"}, {"f1Month1", 99.5}});
        int n = 0;
        for (const auto &[status, subject] : QList<QPair<QString, QString>>{{"حاضر", "math"}, {"حاضر", "math"}, {"غائب", "math"},
                                                                            {"بعذر", "arab"}, {"متأخر", "arab"}, {"مجاز", "arab"}}) {
            ++n;
            // The dates run backwards, from 2025-01-09 for the first record to 2025-01-04 for the
            // sixth, so the report cannot get its order from the order of writing.
            putDoc(QStringLiteral("attendance/rep_%1_").arg(n) + m_sfx,
                   {{"studentId", m_student}, {"status", status}, {"subjectId", subject + "_" + m_sfx},
                    {"date", QStringLiteral("2025-01-%1").arg(10 - n, 2, 10, QLatin1Char('0'))}});
        }
        // Belongs to no subject: it is the seventh record of the full report but must not become a
        // lesson in the profile.
        putDoc(QStringLiteral("attendance/rep_daily_") + m_sfx,
               {{"studentId", m_student}, {"status", "حاضر"}, {"attendanceType", "dailyGeneral"}, {"date", "2025-01-20"}});
        putDoc(QStringLiteral("behavior_notes/rep_n1_") + m_sfx,
               {{"studentId", m_student}, {"subjectId", "math_" + m_sfx}, {"date", "2025-01-03"}, {"note", "ممتازة"}});
        // The reports are loaded as this account, so the sign-in has to come before the first test
        // slot.
        apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token});
    }

    void fullReport()
    {
        const StudentFullReportData d = apptest::await(StudentFullReportData::load(m_student));
        QCOMPARE(d.student.value("fullName").toString(), QStringLiteral("ليلى"));
        QCOMPARE(d.marks.size(), 2);   // both subjects, though no marks document has the bare student id
        QCOMPARE(d.marks.at(0).value("subjectName").toString(), QStringLiteral("رياضيات"));
        const auto a = StudentReportMarks::averages(d.marks.at(0));
        // From the marks above: terms 86 and 63 with a mid-year mark of 70 give 219 / 3 = 73, and
        // with the exam (73 + 75) / 2 = 74.
        QCOMPARE(a.annual, qint64(73));
        QCOMPARE(a.finalAverage, qint64(74));
        QCOMPARE(StudentReportMarks::markCell(d.marks.at(1), "f1Month1"), QStringLiteral("100"));
        QCOMPARE(d.attendance.size(), 7);
        // Two math lessons and the general daily record.
        QCOMPARE(d.countAttendance("حاضر"), 3);
        QCOMPARE(d.countAttendance("غائب"), 1);
        QCOMPARE(d.countAttendance("بعذر"), 1);
        QCOMPARE(d.countAttendance("متأخر"), 1);
        // The last lesson written has the earliest date and must come first.
        QCOMPARE(d.attendance.first().value("date").toString(), QStringLiteral("2025-01-04"));
        QCOMPARE(d.behaviour.size(), 1);
        const QByteArray pdf = StudentFullReportData::buildPdf(d, QStringLiteral("ليلى"), QDate(2025, 5, 1));
        QVERIFY(pdf.startsWith("%PDF"));
    }

    void managerProfile()
    {
        const CompleteStudentProfile p = apptest::await(StudentProfileData::load(m_student, QStringLiteral("ليلى")));
        QCOMPARE(p.subjects.size(), 2);
        const StudentSubjectProfile &math = p.subjects.at(0);
        QCOMPARE(math.name, QStringLiteral("رياضيات"));
        // Three and not four, because the general daily record is left out; present is 2 here
        // against 3 in the full report.
        QCOMPARE(math.lessons, 3);
        QCOMPARE(math.present, 2);
        QCOMPARE(math.absent, 1);
        const auto rows = StudentReportMarks::buildSimpleMarksRows(math.marks);
        // The last row is the level, which appears because a final exam is stored; it is the word
        // for the final mark of 74.
        QCOMPARE(rows.last().value, QStringLiteral("جيد"));
        const StudentSubjectProfile &arab = p.subjects.at(1);
        QCOMPARE(arab.excused, 2);   // "بعذر" and "مجاز"
        QCOMPARE(arab.lessons, 3);
        // An unknown student must end in an error that reaches the caller, not in an empty
        // profile.
        QVERIFY_THROWS_EXCEPTION(SeftaError, apptest::await(StudentProfileData::load(QStringLiteral("missing_") + m_sfx, {})));
    }
};

QTEST_MAIN(StudentReportsBackendTest)
#include "test_student_reports_backend.moc"
