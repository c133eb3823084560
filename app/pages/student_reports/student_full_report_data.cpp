/*
 * Reads a student's record, marks, attendance and behaviour notes from the document store and
 * turns them into an A4 PDF. load() makes the reads one after another and puts each list in its
 * final order, so buildPdf() prints the lists as they come and does no sorting. The helpers in the
 * anonymous namespace each add one kind of block to the document: a title band, a message, a label
 * and value table or a numbered record table. Blocks appear in the order in which they are added.
 */
#include "pages/student_reports/student_full_report_data.h"

#include "style/sefta_tones.h"

#include "pages/student_reports/student_report_marks.h"
#include "pages/student_reports/student_report_parts.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_document.h"
#include "core/json_values.h"

#include <algorithm>

namespace {

// Keys are read as Latin-1, so they must be plain field names; Arabic words need fromUtf8, as in
// buildPdf().
QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QString::fromLatin1(key)));
}

// Replaces just the empty string: "" becomes "-", while a value of spaces is printed as it is.
QString orDash(const QString &v)
{
    return v.isEmpty() ? QStringLiteral("-") : v;
}

// A table with one column, one row, no header and no border serves as a filled band behind the
// title.
void sectionTitle(SeftaPdfDocument &doc, const QString &title)
{
    SeftaPdfTable band;
    band.showHeader = false;
    band.columns = {SeftaPdfColumn{QString(), 0, 1, SeftaPdfAlign::Right, {}}};
    band.borderWidth = 0;
    band.bodySize = 14;
    band.paddingH = 7;
    band.paddingV = 7;
    SeftaPdfCell cell(title);
    cell.bold = true;
    cell.fill = QColor::fromRgba(SeftaTone::blue95);
    band.rows.append({cell});
    doc.addTable(band);
}

void emptyText(SeftaPdfDocument &doc, const QString &message)
{
    doc.addTwoEnds(message, QString(), SeftaPdfTextStyle::of(10), 0.5, 10);
}

void infoTable(SeftaPdfDocument &doc, const QList<QPair<QString, QString>> &rows)
{
    StudentReportParts::TwoColumns form;
    form.labelWeight = 1.5;
    form.valueWeight = 3;
    form.labelAlign = SeftaPdfAlign::Center;
    form.valueAlign = SeftaPdfAlign::Center;
    doc.addTable(StudentReportParts::twoColumnTable(rows, form));
}

// Mind the parameter order: thirdWeight comes before secondWeight. The behaviour call passes 4,
// 1.3, which gives the note 4 and the date 1.3; swapping them would squeeze the notes.
void recordTable(SeftaPdfDocument &doc, const QString &second, const QString &third, double thirdWeight, double secondWeight,
                 const QList<QJsonObject> &records, const char *valueKey)
{
    SeftaPdfTable t;
    t.columns = {SeftaPdfColumn{QStringLiteral("ت"), 40, 1, SeftaPdfAlign::Center, {}},
                 SeftaPdfColumn{second, 0, secondWeight, SeftaPdfAlign::Center, {}},
                 SeftaPdfColumn{third, 0, thirdWeight, SeftaPdfAlign::Center, {}}};
    t.headerFill = QColor::fromRgba(SeftaTone::grey97v2);
    t.headerSize = 10;
    t.bodySize = 10;
    t.borderWidth = 0.4;
    t.paddingH = 6;
    t.paddingV = 6;
    // The number is the position in the list, starting at 1, and not a stored field. It follows
    // the date order because load() has sorted the records.
    int n = 0;
    for (const QJsonObject &r : records)
        t.rows.append({QString::number(++n), text(r, "date"), text(r, valueKey)});
    doc.addTable(t);
}

} // namespace

int StudentFullReportData::countAttendance(const QString &status) const
{
    return int(std::count_if(attendance.begin(), attendance.end(),
                             [&](const QJsonObject &r) { return text(r, "status") == status; }));
}

// The comparison is on text, so it matches the calendar only when the parts are zero-padded: day
// "09" sorts before "10", but "9" would sort after it. The stable sort keeps records of the same
// date in the order they were read.
void StudentFullReportData::sortByDate(QList<QJsonObject> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return text(a, "date") < text(b, "date"); });
}

QCoro::Task<StudentFullReportData> StudentFullReportData::load(QString studentId)
{
    StudentFullReportData d;
    const std::optional<QJsonObject> student = co_await SeftaDocumentStore::get(QStringLiteral("students"), studentId);
    // A missing student record is no failure: the object stays empty, the marks and other records
    // are still read, and the report prints dashes.
    d.student = student.value_or(QJsonObject());
    const QJsonObject byStudent{{QStringLiteral("studentId"), studentId}};
    QList<QJsonObject> marks = co_await SeftaDocumentStore::where(QStringLiteral("marks"), byStudent);
    const std::optional<QJsonObject> bare = co_await SeftaDocumentStore::get(QStringLiteral("marks"), studentId);
    // The document stored under the bare id may also carry the studentId field, and then the query
    // has already returned it. Comparing _documentId keeps it from being listed twice.
    if (bare && std::none_of(marks.begin(), marks.end(), [&](const QJsonObject &m) { return text(m, "_documentId") == studentId; }))
        marks.prepend(*bare);
    // Being stable, the sort leaves a prepended bare document ahead of others with the same
    // subject name. Documents with an empty name come first, as "" sorts before any other text.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return text(a, "subjectName") < text(b, "subjectName"); });
    d.marks = marks;
    d.attendance = co_await SeftaDocumentStore::where(QStringLiteral("attendance"), byStudent);
    sortByDate(d.attendance);
    d.behaviour = co_await SeftaDocumentStore::where(QStringLiteral("behavior_notes"), byStudent);
    sortByDate(d.behaviour);
    co_return d;
}

QString StudentFullReportData::pdfFileName(const QString &studentId)
{
    return QStringLiteral("student_full_report_") + studentId + QStringLiteral(".pdf");
}

// Each section is written even when its list is empty, with a message in place of the table. The
// date comes from the caller, so no clock is read here.
QByteArray StudentFullReportData::buildPdf(const StudentFullReportData &d, const QString &studentName, const QDate &today)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().withMargins(24));
    doc.addParagraph(QStringLiteral("تقرير الطالب الشامل"), SeftaPdfTextStyle::of(21, true, SeftaPdfAlign::Center));
    doc.addSpace(6);
    doc.addParagraph(studentName, SeftaPdfTextStyle::of(16, true, SeftaPdfAlign::Center));
    doc.addSpace(4);
    doc.addParagraph(QStringLiteral("تاريخ التقرير: ") + today.toString(QStringLiteral("yyyy-MM-dd")),
                     SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    doc.addRule(0.5, QColor::fromRgba(SeftaTone::black), 4);

    doc.addSpace(12);
    sectionTitle(doc, QStringLiteral("معلومات الطالب"));
    // The name is the caller's argument and not a field of the record, so it is there even when
    // the record was not found.
    infoTable(doc, {{QStringLiteral("اسم الطالب"), studentName},
                    {QStringLiteral("التسلسل"), orDash(text(d.student, "studentNumber"))},
                    {QStringLiteral("المدرسة"), orDash(text(d.student, "schoolName"))},
                    {QStringLiteral("الصف"), orDash(text(d.student, "gradeName"))},
                    {QStringLiteral("الشعبة"), orDash(text(d.student, "sectionName"))},
                    {QStringLiteral("ملاحظة عامة"), orDash(text(d.student, "note"))}});

    doc.addSpace(14);
    sectionTitle(doc, QStringLiteral("الدرجات والسعي"));
    if (d.marks.isEmpty()) {
        emptyText(doc, QStringLiteral("لا توجد درجات محفوظة لهذا الطالب"));
    } else {
        for (const QJsonObject &m : d.marks) {
            const QString subject = text(m, "subjectName").trimmed();
            // A marks document without a subject name gets no heading, but its table is still
            // printed.
            if (!subject.isEmpty()) {
                doc.addSpace(6);
                doc.addParagraph(subject, SeftaPdfTextStyle::of(12, true));
                doc.addSpace(3);
            }
            QList<QPair<QString, QString>> rows;
            for (const auto &r : StudentReportMarks::reportMarkRows(m))
                rows.append({r.label, r.value});
            infoTable(doc, rows);
        }
    }

    doc.addSpace(14);
    sectionTitle(doc, QStringLiteral("ملخص الحضور"));
    if (d.attendance.isEmpty()) {
        emptyText(doc, QStringLiteral("لا توجد سجلات حضور لهذا الطالب"));
    } else {
        // The total counts all records, while the four rows count exact words. With 10 records of
        // which 7 are "حاضر", 2 "غائب" and 1 some other word, the total is 10 and the rows add up
        // to 9.
        const auto n = [&](const char *status) { return QString::number(d.countAttendance(QString::fromUtf8(status))); };
        infoTable(doc, {{QStringLiteral("مجموع الأيام المسجلة"), QString::number(d.attendance.size())},
                        {QStringLiteral("حاضر"), n("حاضر")},
                        {QStringLiteral("غائب"), n("غائب")},
                        {QStringLiteral("بعذر"), n("بعذر")},
                        {QStringLiteral("متأخر"), n("متأخر")}});
        doc.addSpace(10);
        recordTable(doc, QStringLiteral("التاريخ"), QStringLiteral("الحالة"), 2, 2, d.attendance, "status");
    }

    doc.addSpace(14);
    sectionTitle(doc, QStringLiteral("ملاحظات السلوك"));
    if (d.behaviour.isEmpty())
        emptyText(doc, QStringLiteral("لا توجد ملاحظات سلوك لهذا الطالب"));
    else
        recordTable(doc, QStringLiteral("التاريخ"), QStringLiteral("الملاحظة"), 4, 1.3, d.behaviour, "note");
    return doc.toPdf();
}
