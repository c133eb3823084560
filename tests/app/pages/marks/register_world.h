/*
 * Seeds a linked set of school, user, section, student and marks documents and returns their ids
 * and accounts in one World. Tests call makeWorld with a prefix, then use the World to sign in as
 * someone or to find a document. The small builders give teacher assignments and marks documents
 * one shape, and docId gives the usual marks key. Accounts are made before the student records,
 * because those records store the account's uid.
 */
#pragma once

// One school's marks for the register and student-marks page tests and their screens: a manager, two teachers (the
// section's mathematics and science), three students of the section, with a whole year of mathematics, quizzes and
// papers for the first, a part year for the second, and for the third one mathematics document stored under an id of
// its own; and a student whose record locks the marks.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace register_test {

using sefta::test::AccessHarness;
using sefta::test::HarnessUser;

inline const QString kGrade = QStringLiteral("الأول المتوسط");
inline const QString kSchoolName = QStringLiteral("متوسطة النور للبنين");
inline const QString kMaths = QStringLiteral("رياضيات");
inline const QString kScience = QStringLiteral("علوم");

// roster is the class the students belong to; sectionMaths and sectionScience are subject sections
// that point to it through rosterSectionId. Mixing the two kinds of id breaks the links between
// documents.
struct World
{
    QString suffix, school, roster, sectionMaths, sectionScience;
    QString st1, st2, st3, stLocked;
    HarnessUser manager, teacherMaths, teacherScience, student1, lockedStudent;
};

inline QJsonObject classEntry(const World &w, const QString &sectionId, const QString &subject)
{
    return {{"schoolId", w.school}, {"gradeId", "grade-row"}, {"gradeName", kGrade}, {"sectionId", sectionId},
            {"rosterSectionId", w.roster}, {"sectionName", QStringLiteral("أ")}, {"subject", subject}};
}

// Both section fields take the subject's section, whereas a student record's sectionId holds the
// roster. Empty marks still leave a "marks" object in the document.
inline QJsonObject marksDoc(const World &w, const QString &sectionId, const QString &subject, const QString &student,
                            const QJsonObject &marks)
{
    return {{"studentId", student}, {"schoolId", w.school}, {"sectionId", sectionId}, {"subjectSectionId", sectionId},
            {"subjectName", subject}, {"marks", marks}};
}

// Joins the parts as section_subject_student. The third student's document deliberately does not
// use this key.
inline QString docId(const QString &sectionId, const QString &subject, const QString &student)
{
    return sectionId + "_" + subject + "_" + student;
}

inline World makeWorld(const QString &prefix)
{
    World w;
    w.suffix = sefta::test::uniqueSuffix();
    // Reads w.suffix by reference, so the suffix has to be set before the first call. The prefix
    // and suffix keep worlds of different tests and runs apart.
    const auto id = [&](const char *name) { return prefix + "-" + QString::fromLatin1(name) + "-" + w.suffix; };
    w.school = id("school");
    w.roster = id("class");
    w.sectionMaths = id("maths");
    w.sectionScience = id("science");
    w.st1 = id("st1");
    w.st2 = id("st2");
    w.st3 = id("st3");
    w.stLocked = id("st4");
    AccessHarness::seed("schools", w.school, {{"name", kSchoolName}});
    // The manager is tied to the school alone, while each teacher also carries one assignment, for
    // a single subject section.
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", QStringLiteral("مدير المدرسة")}, {"schoolIds", QJsonArray{w.school}}});
    w.teacherMaths = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("أ. سالم عبد الله")},
                                              {"schoolIds", QJsonArray{w.school}},
                                              {"assignments", QJsonArray{classEntry(w, w.sectionMaths, kMaths)}}});
    w.teacherScience = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("أ. هدى كريم")},
                                                {"schoolIds", QJsonArray{w.school}},
                                                {"assignments", QJsonArray{classEntry(w, w.sectionScience, kScience)}}});
    // Only the first and the locked student get accounts. The studentId here and the userUid in
    // the student record point at each other, so both must name the same pair.
    w.student1 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.st1}});
    w.lockedStudent = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.stLocked}});
    // Both sections share the name and the roster; only the subject and teacher differ, chosen by
    // comparing the section id.
    for (const QString &section : {w.sectionMaths, w.sectionScience})
        AccessHarness::seed("sections", section, {{"name", QStringLiteral("أ")}, {"schoolId", w.school}, {"rosterSectionId", w.roster},
                                                  {"gradeId", "grade-row"},
                                                  {"subject", section == w.sectionMaths ? kMaths : kScience},
                                                  {"teacherName", section == w.sectionMaths ? QStringLiteral("أ. سالم عبد الله")
                                                                                            : QStringLiteral("أ. هدى كريم")}});
    // The optional fields are left out altogether when they do not apply, so a student without a
    // lock has no gradesLocked field rather than a false one.
    const auto student = [&](const QString &sid, const QJsonValue &number, const QString &name, const QString &uid, bool locked) {
        QJsonObject s{{"fullName", name}, {"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.roster},
                      {"sectionName", QStringLiteral("أ")}, {"note", QStringLiteral("متميز")}};
        if (!number.isUndefined())
            s.insert("studentNumber", number);
        if (!uid.isEmpty())
            s.insert("userUid", uid);
        if (locked)
            s.insert("gradesLocked", true);
        AccessHarness::seed("students", sid, s);
    };
    student(w.st1, 1, QStringLiteral("سعد ناصر"), w.student1.uid, false);
    student(w.st2, 2, QStringLiteral("علي حسن"), QString(), false);
    // Undefined drops studentNumber from the record, which gives the tests a student with no
    // number.
    student(w.st3, QJsonValue::Undefined, QStringLiteral("أنس كاظم"), QString(), false);
    student(w.stLocked, 4, QStringLiteral("زيد محمد"), w.lockedStudent.uid, true);

    // The averages are written in, not calculated here, and agree with rounding: 80 and 75 give
    // 77.5, stored as 78; 78, 70 and 90 give 79.33, stored as 79; 79 and 60 give 69.5, stored as
    // 70. Changing one mark means updating the values that follow from it.
    QJsonObject year{{"f1Month1", 80}, {"f1Month2", 75}, {"firstSemesterAverage", 78}, {"midYear", 70}, {"f2Month1", 90},
                     {"f2Month2", 90}, {"secondSemesterAverage", 90}, {"annualPursuit", 79}, {"finalExam", 60}, {"finalAverage", 70}};
    QJsonObject maths1 = marksDoc(w, w.sectionMaths, kMaths, w.st1, year);
    // Quiz 2 is stored before quiz 1, so stored order differs from both number and date order. The
    // 6.5 adds a score that is not whole.
    maths1.insert("quizzes", QJsonArray{QJsonObject{{"quizNumber", 2}, {"score", 8}, {"maxScore", 10}, {"status", "present"}, {"dateText", "2026/11/02"}},
                                        QJsonObject{{"quizNumber", 1}, {"score", 6.5}, {"maxScore", 10}, {"status", "present"}, {"dateText", "2026/10/20"}}});
    maths1.insert("paperMarks", QJsonArray{QJsonObject{{"quizNumber", 1}, {"title", QStringLiteral("ورقة الكسور")}, {"score", 9},
                                                       {"maxScore", 10}, {"status", "present"}, {"dateText", "2026/10/25"}}});
    AccessHarness::seed("marks", docId(w.sectionMaths, kMaths, w.st1), maths1);
    // Science has no marks for this student, only a quiz marked absent that carries no score field
    // at all.
    QJsonObject science1 = marksDoc(w, w.sectionScience, kScience, w.st1, {});
    science1.insert("quizzes", QJsonArray{QJsonObject{{"quizNumber", 1}, {"status", "absent"}, {"maxScore", 10}}});
    AccessHarness::seed("marks", docId(w.sectionScience, kScience, w.st1), science1);
    // A single month's mark and no averages: the part-year case.
    AccessHarness::seed("marks", docId(w.sectionMaths, kMaths, w.st2), marksDoc(w, w.sectionMaths, kMaths, w.st2, {{"f1Month1", 64}}));
    // The third student's only marks: mathematics, filed under an id of its own.
    AccessHarness::seed("marks", "legacy-" + w.st3, marksDoc(w, w.sectionMaths, kMaths, w.st3, {{"midYear", 77}}));
    // The locked student does have a stored mark, so a page that hides it can be told apart from
    // one that found nothing.
    AccessHarness::seed("marks", docId(w.sectionMaths, kMaths, w.stLocked), marksDoc(w, w.sectionMaths, kMaths, w.stLocked, {{"f1Month1", 50}}));
    return w;
}

} // namespace register_test
