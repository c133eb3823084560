/*
 * Gathers one student's records into a profile by subject and lays that profile out as a PDF. load
 * reads the student first, then the marks, attendance, behaviour notes and grade records, and
 * hands them to build, which does no reading itself and so can be run on plain lists. build
 * settles the list of subjects before it distributes the other records among them. buildPdf works
 * from the finished profile alone and relies on the orders build has set.
 */
#include "pages/student_reports/student_profile_data.h"

#include "pages/student_reports/student_report_marks.h"
#include "pages/student_reports/student_report_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_document.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "style/sefta_tones.h"

#include <algorithm>

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QString::fromLatin1(key)));
}

// One subject while the list is being collected. key is the id, or the name for a subject without
// an id, and identifies repeats.
struct SubjectKey {
    QString key;
    QString id;
    QString name;
};

// Adds or replaces (in place) one subject of the ordered list.
void putSubject(QList<SubjectKey> &subjects, const QString &id, const QString &name)
{
    const QString key = id.isEmpty() ? name : id;
    for (SubjectKey &s : subjects)
        if (s.key == key) {
            // Overwriting in place keeps the subject's position; the later name wins for the same
            // id.
            s = SubjectKey{key, id, name};
            return;
        }
    subjects.append(SubjectKey{key, id, name});
}

// Either match is enough: a record with another subjectId still belongs if its subjectName equals
// the subject's name. The id is compared only when the subject has one, so that an empty id cannot
// match records that lack theirs.
bool belongsTo(const QJsonObject &record, const SubjectKey &subject)
{
    return (!subject.id.isEmpty() && text(record, "subjectId").trimmed() == subject.id)
        || text(record, "subjectName").trimmed() == subject.name;
}

} // namespace

CompleteStudentProfile StudentProfileData::build(const QJsonObject &student, const QString &pageName, const QList<QJsonObject> &marks,
                                                 const QList<QJsonObject> &attendance, const QList<QJsonObject> &notes,
                                                 const QList<QJsonObject> &grades)
{
    CompleteStudentProfile p;
    const QJsonValue fullName = student.value(QStringLiteral("fullName"));
    // The page's name steps in only for a missing or null fullName; an empty one stays empty, and
    // the PDF prints a dash for it.
    p.fullName = (fullName.isUndefined() || fullName.isNull() ? pageName : json::text(fullName)).trimmed();
    p.schoolName = text(student, "schoolName");
    p.gradeName = text(student, "gradeName").trimmed();
    p.sectionName = text(student, "sectionName");
    p.note = text(student, "note");
    const QString schoolId = text(student, "schoolId").trimmed();

    QList<SubjectKey> subjects;
    for (const QJsonObject &g : grades) {
        const QString gradeSchool = text(g, "schoolId").trimmed();
        // Grade records are fetched by grade name, which several schools may share. One is skipped
        // only if both sides name a school and the two differ; a record without a school applies
        // to all.
        if (!gradeSchool.isEmpty() && !schoolId.isEmpty() && gradeSchool != schoolId)
            continue;
        const QString name = text(g, "subject").trimmed();
        // Header records and records without a subject name describe no subject.
        if (name.isEmpty() || g.value(QStringLiteral("isGradeHeader")).toBool(false))
            continue;
        putSubject(subjects, text(g, "_documentId").trimmed(), name);
    }
    // Without a usable grade record, the subjects are taken from the marks instead. Subjects known
    // only from attendance or notes do not appear.
    if (subjects.isEmpty())
        for (const QJsonObject &m : marks) {
            const QString name = text(m, "subjectName").trimmed();
            if (!name.isEmpty())
                putSubject(subjects, text(m, "subjectId").trimmed(), name);
        }

    for (const SubjectKey &s : subjects) {
        StudentSubjectProfile sp;
        sp.id = s.id;
        sp.name = s.name;
        // The first matching record supplies the marks and later ones are ignored. They may sit in
        // a nested "marks" object or directly in the record, in which case the whole record is
        // passed on.
        for (const QJsonObject &m : marks)
            if (belongsTo(m, s)) {
                const QJsonValue nested = m.value(QStringLiteral("marks"));
                sp.marks = nested.isObject() ? nested.toObject() : m;
                break;
            }
        for (const QJsonObject &a : attendance) {
            // General daily attendance is not a lesson of the subject, even when the record names
            // it.
            if (!belongsTo(a, s) || text(a, "attendanceType") == QStringLiteral("dailyGeneral"))
                continue;
            // Counts the record before its status is known, so lessons can exceed the sum of the
            // three statuses: two present, one absent and one with another status give 4 lessons
            // but a sum of 3.
            ++sp.lessons;
            const QString status = text(a, "status").trimmed();
            if (status == QStringLiteral("حاضر"))
                ++sp.present;
            else if (status == QStringLiteral("غائب"))
                ++sp.absent;
            else if (status == QStringLiteral("مجاز") || status == QStringLiteral("بعذر"))
                ++sp.excused;
            // A record without the field counts as neither prepared nor unprepared. Once the field
            // exists, anything but a JSON true, including null or the text "true", counts as not
            // prepared.
            if (a.contains(QStringLiteral("prepared"))) {
                if (a.value(QStringLiteral("prepared")) == QJsonValue(true))
                    ++sp.prepared;
                else
                    ++sp.notPrepared;
            }
        }
        for (const QJsonObject &n : notes)
            if (belongsTo(n, s))
                sp.behaviour.append(StudentBehaviorEntry{text(n, "date"), text(n, "note")});
        // Newest first, which buildPdf needs to pick the latest note. The dates are compared as
        // text, so "2024-03-02" comes before "2024-03-01"; notes with equal dates keep the order
        // in which they were read.
        std::stable_sort(sp.behaviour.begin(), sp.behaviour.end(),
                         [](const StudentBehaviorEntry &a, const StudentBehaviorEntry &b) { return a.date > b.date; });
        p.subjects.append(sp);
    }
    // Replaces the collection order by name order; subjects of the same name keep their relative
    // order.
    std::stable_sort(p.subjects.begin(), p.subjects.end(),
                     [](const StudentSubjectProfile &a, const StudentSubjectProfile &b) { return a.name < b.name; });
    return p;
}

// The id and name are taken by value so that they stay valid while the coroutine is suspended. A
// missing student ends the load with a state error before any other read; a failure in a later
// read also reaches the caller as an exception, and no partial profile is returned.
QCoro::Task<CompleteStudentProfile> StudentProfileData::load(QString studentId, QString pageName)
{
    const std::optional<QJsonObject> student = co_await SeftaDocumentStore::get(QStringLiteral("students"), studentId);
    if (!student)
        throw SeftaError::state(QStringLiteral("لم يتم العثور على ملف الطالب"));
    const QJsonObject byStudent{{QStringLiteral("studentId"), studentId}};
    // One read after another: a failing read then leaves no other request running behind the page's back.
    const QList<QJsonObject> marks = co_await SeftaDocumentStore::where(QStringLiteral("marks"), byStudent);
    const QList<QJsonObject> attendance = co_await SeftaDocumentStore::where(QStringLiteral("attendance"), byStudent);
    const QList<QJsonObject> notes = co_await SeftaDocumentStore::where(QStringLiteral("behavior_notes"), byStudent);
    // The grade records carry no student id, so they are found through the grade name in the
    // student record, which is why that record has to be read first.
    const QJsonObject ofGrade{{QStringLiteral("name"), text(*student, "gradeName").trimmed()}};
    const QList<QJsonObject> grades = co_await SeftaDocumentStore::where(QStringLiteral("grades"), ofGrade);
    co_return build(*student, pageName, marks, attendance, notes, grades);
}

QString StudentProfileData::pdfName(const CompleteStudentProfile &profile)
{
    return QStringLiteral("التقرير الكامل - ") + profile.fullName;
}

// Writes a title, a table of the student's details and then one block per subject: counts, marks,
// latest behaviour note and a closing rule. A profile without subjects still gives a document with
// the title and the details.
QByteArray StudentProfileData::buildPdf(const CompleteStudentProfile &profile)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().withMargins(24));
    doc.addParagraph(QStringLiteral("التقرير الكامل للطالب"), SeftaPdfTextStyle::of(22, true, SeftaPdfAlign::Center));
    doc.addSpace(12);
    // Blank text becomes a dash so that no cell of the details table is left empty; other text is
    // printed as it is, without trimming.
    const auto orDash = [](const QString &v) { return v.trimmed().isEmpty() ? QStringLiteral("-") : v; };
    const QString section = profile.sectionName.trimmed().isEmpty() ? QStringLiteral("شعبة غير محددة") : profile.sectionName;
    const QList<QPair<QString, QString>> lines{{QStringLiteral("اسم الطالب:"), orDash(profile.fullName)},
                                               {QStringLiteral("المدرسة:"), orDash(profile.schoolName)},
                                               {QStringLiteral("الصف:"), orDash(profile.gradeName)},
                                               {QStringLiteral("الشعبة:"), section},
                                               {QStringLiteral("عدد المواد:"), QString::number(profile.subjects.size())}};
    StudentReportParts::TwoColumns infoForm;
    infoForm.valueWeight = 2.4;
    infoForm.paddingH = 8;
    infoForm.paddingV = 4;
    doc.addTable(StudentReportParts::twoColumnTable(lines, infoForm));
    doc.addSpace(14);

    for (const StudentSubjectProfile &s : profile.subjects) {
        doc.addParagraph(s.name, SeftaPdfTextStyle::of(17, true));
        doc.addSpace(6);
        // The counts are drawn as a table of one row without a header, with spacing and rounded
        // corners that make its cells look like separate badges.
        SeftaPdfTable badges;
        badges.showHeader = false;
        badges.bodySize = 9;
        badges.borderWidth = 0.4;
        badges.cellSpacing = 6;
        badges.cornerRadius = 4;
        badges.paddingH = 6;
        badges.paddingV = 3;
        const QList<QPair<QString, int>> counts{{QStringLiteral("الدروس: "), s.lessons}, {QStringLiteral("حاضر: "), s.present},
                                                {QStringLiteral("غائب: "), s.absent},    {QStringLiteral("مجاز: "), s.excused},
                                                {QStringLiteral("محضّر: "), s.prepared}, {QStringLiteral("غير محضّر: "), s.notPrepared}};
        QList<SeftaPdfCell> row;
        for (const auto &[label, n] : counts) {
            // A column is added together with each cell, so the row and the column list stay the
            // same length if a count is added to or removed from the list.
            badges.columns.append(SeftaPdfColumn{QString(), 0, 1, SeftaPdfAlign::Center, {}});
            row.append(label + QString::number(n));
        }
        badges.rows.append(row);
        doc.addTable(badges);
        doc.addSpace(8);
        const QList<StudentReportMarks::MarkRow> rows = StudentReportMarks::buildSimpleMarksRows(s.marks);
        // Decided by the rows built and not by s.marks, so a subject whose marks yield no rows
        // also gets the sentence instead of an empty table.
        if (rows.isEmpty()) {
            doc.addParagraph(QStringLiteral("لا توجد درجات مسجلة"), SeftaPdfTextStyle::of(10));
        } else {
            QList<QPair<QString, QString>> pairs;
            for (const auto &r : rows)
                pairs.append({r.label, r.value});
            StudentReportParts::TwoColumns marksForm;
            marksForm.labelWeight = 2;
            marksForm.valueWeight = 1;
            marksForm.valueAlign = SeftaPdfAlign::Center;
            marksForm.boldLabel = false;
            marksForm.size = 9;
            marksForm.border = 0.4;
            marksForm.paddingH = 4;
            marksForm.paddingV = 4;
            doc.addTable(StudentReportParts::twoColumnTable(pairs, marksForm));
        }
        // The check is needed because first() on an empty list is invalid. The first entry is the
        // latest one, thanks to the sorting in build.
        if (!s.behaviour.isEmpty()) {
            doc.addSpace(8);
            doc.addParagraph(QStringLiteral("آخر ملاحظة سلوك: ") + s.behaviour.first().note, SeftaPdfTextStyle::of(10));
        }
        doc.addRule(0.5, QColor::fromRgba(SeftaTone::black), 6);
        doc.addSpace(6);
    }
    return doc.toPdf();
}
