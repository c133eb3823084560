#pragma once

#include "core/sefta_export.h"
#include "services/pdf/sefta_pdf_document.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The grade registers: the manager's general register of one section (one table per subject a teacher teaches
// there) and the teacher's file of all their subjects (one sheet per assignment). Both read the same marks documents,
// order the students the same way and print a mark cell the same way; each table is a run of pages of its own whose
// heading repeats on every page it flows over.
namespace GradeRegister {

// The teacher choice that stands for every teacher of the section.
inline const QString allTeachers = QStringLiteral("__all_teachers__");

// One teacher teaching one subject in one section of the school (every text trimmed; only the section id may be
// empty).
struct SEFTA_APP_EXPORT Assignment
{
    QString teacherId;
    QString teacherName;
    QString gradeName;
    QString sectionName;
    QString sectionId;
    QString subject;
    bool operator==(const Assignment &) const = default;
};

struct SEFTA_APP_EXPORT TeacherOption
{
    QString id;
    QString name;
    bool operator==(const TeacherOption &) const = default;
};

// The register assignments of a school from teacher records ({id, name, isActive, assignments}, as the school's
// register procedure answers them, or users documents): active teachers only, entries of that school with a grade,
// a section name and a subject, the first of equal ones kept, sorted by grade order, section, teacher and subject.
SEFTA_APP_EXPORT QList<Assignment> assignmentsFromTeachers(const QList<QJsonObject> &teachers, const QString &schoolId);

SEFTA_APP_EXPORT QStringList gradeOptions(const QList<Assignment> &assignments);
SEFTA_APP_EXPORT QStringList sectionOptions(const QList<Assignment> &assignments, const QString &grade);
SEFTA_APP_EXPORT QList<TeacherOption> teacherOptions(const QList<Assignment> &assignments, const QString &grade,
                                                     const QString &section);
// The tables of the register: that grade and section, one teacher or all of them, by teacher name and subject.
SEFTA_APP_EXPORT QList<Assignment> selectedAssignments(const QList<Assignment> &assignments, const QString &grade,
                                                       const QString &section, const QString &teacherId);

// studentNumber read as a whole number; 999999 when missing or unreadable.
SEFTA_APP_EXPORT qint64 numberKey(const QJsonObject &student);
// By the number key, then fullName (equal keys keep their order).
SEFTA_APP_EXPORT QList<QJsonObject> registerOrder(QList<QJsonObject> students);

// One mark cell: empty when missing, a whole number without decimals, any other number with two, text trimmed.
SEFTA_APP_EXPORT QString formatValue(const QJsonValue &value);

// A file-name component: the characters < > : " / \ | ? * become "_", each run of white space one "_", trimmed;
// an empty result is "عام".
SEFTA_APP_EXPORT QString safeName(const QString &text);
// "سجل_درجات_<grade>_<section>_<teacher part>.pdf"; the teacher part is "كل_المدرسين" for all teachers or a teacher
// not among the options.
SEFTA_APP_EXPORT QString registerFileName(const QString &grade, const QString &section, const QString &teacherId,
                                          const QList<TeacherOption> &options);

// The marks map a table shows for one student: the document stored under the id the section, subject and student
// make; failing that, the first of the student's documents whose section is empty or the requested one (or the
// requested section is empty) and whose subject is the requested one. A document of another subject is never used,
// so a student with marks in one subject only shows empty cells under the others. Empty when nothing fits.
SEFTA_APP_EXPORT QJsonObject chooseMarks(const std::optional<QJsonObject> &direct, const QList<QJsonObject> &byStudent,
                                         const QString &sectionId, const QString &subject);

// Where the tables read from: the document layer by default; tests and the benchmark give their own.
struct SEFTA_APP_EXPORT Reader
{
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString documentId)> marksDocument;
    std::function<QCoro::Task<QList<QJsonObject>>(QString studentId)> marksOfStudent;
    std::function<QCoro::Task<QList<QJsonObject>>(QString schoolId, QString gradeName)> studentsOfGrade;
    static Reader store();
};

// The marks map of one student for one table, read through the reader (one document, then the student's documents
// when that one is absent).
SEFTA_APP_EXPORT QCoro::Task<QJsonObject> marksForStudent(Reader reader, QString studentId, QString subject,
                                                          QString sectionId);

// The twelve cells of a register row; position is the student's 1-based place in the list.
SEFTA_APP_EXPORT QStringList registerRow(const QJsonObject &student, int position, const QJsonObject &marks);
// The thirteen cells of a teacher's sheet row; position is the student's 1-based place on the sheet (the number
// shown, so the rows run 1, 2, 3… whatever numbers a deleted student left behind).
SEFTA_APP_EXPORT QStringList sheetRow(const QJsonObject &student, int position, const QJsonObject &marks);

// One table of the register (a teacher's subject in the selected section) with its rows.
struct SEFTA_APP_EXPORT RegisterTable
{
    QString teacherName;
    QString subject;
    QList<QStringList> rows;
};

// One sheet of the teacher's file.
struct SEFTA_APP_EXPORT TeacherSheet
{
    QString schoolName;
    QString subject;
    QString gradeName;
    QString sectionName;
    QList<QStringList> rows;   // none: the sheet says the class has no students
};

// The register document: A4 landscape, one run of pages per table. Throws SeftaError when the bundled Arabic fonts
// cannot be loaded (a document is never written without its Arabic text).
SEFTA_APP_EXPORT QByteArray registerPdf(const QString &schoolName, const QString &grade, const QString &section,
                                        const QList<RegisterTable> &tables, const SeftaPdfBackground &background = {});
// One run of the register (its pages only), for builders that join runs themselves.
SEFTA_APP_EXPORT QByteArray registerRunPdf(const QString &schoolName, const QString &grade, const QString &section,
                                           const RegisterTable &table, const SeftaPdfBackground &background = {});
SEFTA_APP_EXPORT QByteArray teacherSheetPdf(const TeacherSheet &sheet, const SeftaPdfBackground &background = {});
SEFTA_APP_EXPORT QByteArray teacherPdf(const QList<TeacherSheet> &sheets, const SeftaPdfBackground &background = {});

// The pages of several documents one after the other in one document. Throws SeftaError (state) when one cannot be
// read.
SEFTA_APP_EXPORT QByteArray joinPdfs(const QList<QByteArray> &documents);

// The teacher's assignments for the file: map entries of the profile's `assignments` with a school id, a subject and
// a grade, the first of equal ones kept, sorted by school id, grade, subject and section name as plain text.
SEFTA_APP_EXPORT QList<QJsonObject> teacherAssignments(const QJsonObject &profile);

// "جاري تجهيز k من n..."
SEFTA_APP_EXPORT QString progressText(int position, int count);

// Where a build takes the page background of a school from (the school's "report" template by default).
using BackgroundLoader = std::function<QCoro::Task<SeftaPdfBackground>(QString schoolId)>;
SEFTA_APP_EXPORT BackgroundLoader schoolTemplates();

// Called before each table or sheet is laid out (1-based position, count).
using Progress = std::function<void(int position, int count)>;

// The register of one section: the students of the grade in that section in register order, each table's rows read
// one student after the other, each table laid out as its own run on the school's background. The event loop runs
// between two tables, so a long register never holds the screen still. Throws SeftaError (state) with
// noSelectionError or noStudentsError, and the readers' and the layout's errors.
SEFTA_APP_EXPORT QCoro::Task<QByteArray> buildRegister(Reader reader, BackgroundLoader backgrounds, QString schoolId,
                                                       QString schoolName, QString grade, QString section,
                                                       QList<Assignment> tables, Progress progress = {});

// The teacher's file: one sheet per teacher assignment (teacherAssignments), each on its school's background, the
// school's name from schoolNames (id → name; "مدرسة" when absent). Throws SeftaError (state) with
// noTeacherAssignmentsError when there is none.
SEFTA_APP_EXPORT QCoro::Task<QByteArray> buildTeacherFile(Reader reader, BackgroundLoader backgrounds,
                                                          QList<QJsonObject> assignments, QHash<QString, QString> schoolNames,
                                                          Progress progress = {});

// The names of the schools of the assignments, each school read once (schools/<id>: name, else schoolName, else
// "مدرسة"); a school that cannot be found is left out.
SEFTA_APP_EXPORT QCoro::Task<QHash<QString, QString>> schoolNamesOf(QList<QJsonObject> assignments);

inline const QString noSelectionError = QStringLiteral("لا توجد مواد مطابقة للاختيار الحالي.");
inline const QString noStudentsError = QStringLiteral("لا يوجد طلاب في الشعبة المختارة.");
inline const QString noTeacherAssignmentsError = QStringLiteral("لا توجد مواد وصفوف مرتبطة بحساب المدرس.");
inline const QString teacherFileName = QStringLiteral("كل_مواد_المدرس.pdf");

} // namespace GradeRegister
