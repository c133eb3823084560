// libqpdf without its transitional PointerHolder type (std::shared_ptr throughout).
#define POINTERHOLDER_TRANSITION 4

#include "services/marks/grade_register.h"
#include "services/students/student_record.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "services/marks/mark_calculator.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_qpdf.h"
#include "services/students/academic_grade_order.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <memory>

namespace GradeRegister {

namespace {

QString trimmed(const QJsonValue &v) { return json::text(v).trimmed(); }

// The first of the keys whose value is present and not null.
QJsonValue firstPresent(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isUndefined() && !v.isNull())
            return v;
    }
    return {};
}

// The first non-empty trimmed text of the keys, else the fallback.
QString firstText(const QJsonObject &o, std::initializer_list<const char *> keys, const QString &fallback = {})
{
    for (const char *k : keys) {
        const QString t = trimmed(o.value(QLatin1String(k)));
        if (!t.isEmpty())
            return t;
    }
    return fallback;
}

QJsonValue markOf(const QJsonObject &marks, const char *key, const char *fallback = nullptr)
{
    const QJsonValue v = marks.value(QLatin1String(key));
    if ((v.isUndefined() || v.isNull()) && fallback)
        return marks.value(QLatin1String(fallback));
    return v;
}

// The ten mark cells of both tables, in table order.
QStringList markCells(const QJsonObject &m)
{
    return {formatValue(markOf(m, "f1Month1", "f1Month1Total")),  formatValue(markOf(m, "f1Month2", "f1Month2Total")),
            formatValue(markOf(m, "firstSemesterAverage")),        formatValue(markOf(m, "midYear")),
            formatValue(markOf(m, "f2Month1", "f2Month1Total")),  formatValue(markOf(m, "f2Month2", "f2Month2Total")),
            formatValue(markOf(m, "secondSemesterAverage")),       formatValue(markOf(m, "annualPursuit")),
            formatValue(markOf(m, "finalExam")),                   formatValue(markOf(m, "finalAverage"))};
}

const QColor kGrey(0xE0, 0xE0, 0xE0);
const QColor kFirstTerm(0xC5, 0xCA, 0xE9);
const QColor kMidYear(0xD1, 0xC4, 0xE9);
const QColor kSecondTerm(0xC8, 0xE6, 0xC9);
const QColor kPursuit(0xFF, 0xE0, 0xB2);
const QColor kFinalExam(0xFF, 0xCD, 0xD2);
const QColor kFinalResult(0xFF, 0xEC, 0xB3);

// The writer lays a table's first column at the right edge; these tables stand from the left edge in their list
// order, so columns and cells go in reversed.
template <typename T>
QList<T> reversed(QList<T> list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// A4 landscape with the given margin all round; on a school's stationery the content keeps clear of its letterhead
// band at the top and its footer line at the bottom.
SeftaPdfDocument *newLandscape(std::unique_ptr<SeftaPdfDocument> &holder, double margin, const SeftaPdfBackground &background)
{
    const SeftaPdfPageFormat a4 = SeftaPdfPageFormat::a4().landscape();
    const bool stationery = background.kind() != SeftaPdfBackground::Kind::None;
    holder = std::make_unique<SeftaPdfDocument>(SeftaPdfPageFormat(
        a4.width(), a4.height(), QMarginsF(margin, stationery ? 95 : margin, margin, stationery ? 36 : margin)));
    holder->setBackground(background);
    return holder.get();
}

} // namespace

// ----- register assignments ------------------------------------------------------------------------------------------

QList<Assignment> assignmentsFromTeachers(const QList<QJsonObject> &teachers, const QString &schoolId)
{
    QList<Assignment> out;
    QSet<QString> seen;
    for (const QJsonObject &t : teachers) {
        const QJsonValue role = t.value(QStringLiteral("role"));
        if (!role.isUndefined() && json::text(role) != QLatin1String("teacher"))
            continue;
        const QJsonValue active = t.value(QStringLiteral("isActive"));
        if (active.isBool() && !active.toBool())
            continue;
        const QString id = firstText(t, {"id", "_documentId", "uid"});
        QString name = firstText(t, {"fullName", "name", "username"}, QStringLiteral("مدرس"));
        const QJsonValue list = t.value(QStringLiteral("assignments"));
        if (!list.isArray())
            continue;
        for (const QJsonValue &entryValue : list.toArray()) {
            if (!entryValue.isObject())
                continue;
            const QJsonObject e = entryValue.toObject();
            if (trimmed(e.value(QStringLiteral("schoolId"))) != schoolId)
                continue;
            Assignment a{id, name, trimmed(e.value(QStringLiteral("gradeName"))), trimmed(e.value(QStringLiteral("sectionName"))),
                         trimmed(e.value(QStringLiteral("sectionId"))), firstText(e, {"subject", "subjectName"})};
            if (a.teacherId.isEmpty() || a.gradeName.isEmpty() || a.sectionName.isEmpty() || a.subject.isEmpty())
                continue;
            const QString key = QStringList{a.teacherId, a.gradeName, a.sectionName, a.sectionId, a.subject}.join(QLatin1Char('|'));
            if (seen.contains(key))
                continue;
            seen.insert(key);
            out.append(a);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Assignment &a, const Assignment &b) {
        if (const int g = compareAcademicGrades(a.gradeName, b.gradeName); g != 0)
            return g < 0;
        if (a.sectionName != b.sectionName)
            return a.sectionName < b.sectionName;
        if (a.teacherName != b.teacherName)
            return a.teacherName < b.teacherName;
        return a.subject < b.subject;
    });
    return out;
}

QStringList gradeOptions(const QList<Assignment> &assignments)
{
    QStringList grades;
    for (const Assignment &a : assignments)
        if (!a.gradeName.isEmpty() && !grades.contains(a.gradeName))
            grades.append(a.gradeName);
    std::stable_sort(grades.begin(), grades.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return grades;
}

QStringList sectionOptions(const QList<Assignment> &assignments, const QString &grade)
{
    QStringList sections;
    if (grade.isEmpty())
        return sections;
    for (const Assignment &a : assignments)
        if (a.gradeName == grade && !a.sectionName.isEmpty() && !sections.contains(a.sectionName))
            sections.append(a.sectionName);
    std::sort(sections.begin(), sections.end());
    return sections;
}

QList<TeacherOption> teacherOptions(const QList<Assignment> &assignments, const QString &grade, const QString &section)
{
    QList<TeacherOption> options;
    if (grade.isEmpty() || section.isEmpty())
        return options;
    for (const Assignment &a : assignments) {
        if (a.gradeName != grade || a.sectionName != section || a.teacherId.isEmpty())
            continue;
        const QString name = a.teacherName.isEmpty() ? QStringLiteral("مدرس") : a.teacherName;
        auto it = std::find_if(options.begin(), options.end(), [&](const TeacherOption &o) { return o.id == a.teacherId; });
        if (it == options.end())
            options.append({a.teacherId, name});
        else
            it->name = name;   // the last assignment's name
    }
    std::stable_sort(options.begin(), options.end(), [](const TeacherOption &a, const TeacherOption &b) { return a.name < b.name; });
    return options;
}

QList<Assignment> selectedAssignments(const QList<Assignment> &assignments, const QString &grade, const QString &section,
                                      const QString &teacherId)
{
    QList<Assignment> out;
    if (grade.isEmpty() || section.isEmpty())
        return out;
    for (const Assignment &a : assignments)
        if (a.gradeName == grade && a.sectionName == section && (teacherId == allTeachers || a.teacherId == teacherId))
            out.append(a);
    std::stable_sort(out.begin(), out.end(), [](const Assignment &a, const Assignment &b) {
        if (a.teacherName != b.teacherName)
            return a.teacherName < b.teacherName;
        return a.subject < b.subject;
    });
    return out;
}

// ----- students and cells ---------------------------------------------------------------------------------------------

qint64 numberKey(const QJsonObject &student)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,15}$"));
    const QString text = json::text(student.value(QStringLiteral("studentNumber"))).trimmed();
    return whole.match(text).hasMatch() ? text.toLongLong() : 999999;
}

QList<QJsonObject> registerOrder(QList<QJsonObject> students)
{
    std::stable_sort(students.begin(), students.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const qint64 na = numberKey(a), nb = numberKey(b);
        if (na != nb)
            return na < nb;
        return json::text(a.value(QStringLiteral("fullName"))) < json::text(b.value(QStringLiteral("fullName")));
    });
    return students;
}

QString formatValue(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::fmod(d, 1.0) == 0)
            return QString::number(qint64(d));
        return QString::number(d, 'f', 2);
    }
    return json::text(value).trimmed();
}

QString safeName(const QString &text)
{
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*]"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString s = text;
    s.replace(forbidden, QStringLiteral("_"));
    s.replace(spaces, QStringLiteral("_"));
    s = s.trimmed();
    return s.isEmpty() ? QStringLiteral("عام") : s;
}

QString registerFileName(const QString &grade, const QString &section, const QString &teacherId,
                         const QList<TeacherOption> &options)
{
    QString teacherPart = QStringLiteral("كل_المدرسين");
    if (teacherId != allTeachers) {
        for (const TeacherOption &o : options)
            if (o.id == teacherId)
                teacherPart = safeName(o.name);
    }
    return QStringLiteral("سجل_درجات_") + safeName(grade) + QLatin1Char('_') + safeName(section) + QLatin1Char('_') + teacherPart +
           QStringLiteral(".pdf");
}

QJsonObject chooseMarks(const std::optional<QJsonObject> &direct, const QList<QJsonObject> &byStudent, const QString &sectionId,
                        const QString &subject)
{
    std::optional<QJsonObject> chosen = direct;
    if (!chosen) {
        const QString wantedSection = sectionId.trimmed();
        const QString wantedSubject = subject.trimmed();
        for (const QJsonObject &doc : byStudent) {
            const QString docSection = trimmed(firstPresent(doc, {"sectionId", "subjectSectionId"}));
            const QString docSubject = trimmed(firstPresent(doc, {"subjectName", "subject"}));
            const bool sectionPasses = wantedSection.isEmpty() || docSection.isEmpty() || docSection == wantedSection;
            // Only a document of this very subject: one without a subject, or of another, may hold any subject's marks.
            const bool subjectPasses = !docSubject.isEmpty() && docSubject == wantedSubject;
            if (sectionPasses && subjectPasses) {
                chosen = doc;
                break;
            }
        }
    }
    if (!chosen)
        return {};
    const QJsonValue marks = chosen->value(QStringLiteral("marks"));
    return marks.isObject() ? marks.toObject() : QJsonObject();
}

Reader Reader::store()
{
    Reader r;
    r.marksDocument = [](QString id) { return SeftaDocumentStore::get(QStringLiteral("marks"), id); };
    r.marksOfStudent = [](QString studentId) {
        return SeftaDocumentStore::where(QStringLiteral("marks"), QJsonObject{{QStringLiteral("studentId"), studentId}});
    };
    r.studentsOfGrade = [](QString schoolId, QString gradeName) {
        return SeftaDocumentStore::where(QStringLiteral("students"), QJsonObject{{QStringLiteral("schoolId"), schoolId},
                                                                                 {QStringLiteral("gradeName"), gradeName}});
    };
    return r;
}

QCoro::Task<QJsonObject> marksForStudent(Reader reader, QString studentId, QString subject, QString sectionId)
{
    const QString id = studentId.trimmed();
    if (id.isEmpty())
        co_return QJsonObject();
    const std::optional<QJsonObject> direct =
        co_await reader.marksDocument(sectionId + QLatin1Char('_') + subject + QLatin1Char('_') + id);
    if (direct)
        co_return chooseMarks(direct, {}, sectionId, subject);
    const QList<QJsonObject> all = co_await reader.marksOfStudent(id);
    co_return chooseMarks(std::nullopt, all, sectionId, subject);
}

QStringList registerRow(const QJsonObject &student, int position, const QJsonObject &marks)
{
    const QJsonValue number = student.value(QStringLiteral("studentNumber"));
    const QString numberText = number.isUndefined() || number.isNull() ? QString::number(position) : json::text(number);
    QStringList row{numberText, firstText(student, {"fullName", "name"}, QStringLiteral("طالب"))};
    row += markCells(marks);
    return row;
}

QStringList sheetRow(const QJsonObject &student, int position, const QJsonObject &marks)
{
    QStringList row{QString::number(position), json::text(student.value(QStringLiteral("fullName")))};
    row += markCells(marks);
    row.append(json::text(student.value(QStringLiteral("note"))));
    return row;
}

// ----- documents ------------------------------------------------------------------------------------------------------

QByteArray registerRunPdf(const QString &schoolName, const QString &grade, const QString &section, const RegisterTable &table,
                          const SeftaPdfBackground &background)
{
    SeftaPdfFonts::ensureLoaded();
    std::unique_ptr<SeftaPdfDocument> holder;
    SeftaPdfDocument &doc = *newLandscape(holder, 20, background);
    const QString teacher = table.teacherName.isEmpty() ? QStringLiteral("مدرس") : table.teacherName;
    const QString subject = table.subject.isEmpty() ? QStringLiteral("مادة") : table.subject;
    doc.beginPageHeader();
    doc.addParagraph(schoolName, SeftaPdfTextStyle::of(18, true, SeftaPdfAlign::Center));
    doc.addSpace(4);
    doc.addParagraph(QStringLiteral("سجل الدرجات العام"), SeftaPdfTextStyle::of(14, true, SeftaPdfAlign::Center));
    doc.addSpace(5);
    doc.addParagraph(QStringLiteral("الصف: ") + grade + QStringLiteral("    |    الشعبة: ") + section + QStringLiteral("    |    المدرس: ") +
                         teacher + QStringLiteral("    |    المادة: ") + subject,
                     SeftaPdfTextStyle::of(10, false, SeftaPdfAlign::Center));
    doc.addSpace(8);
    doc.endPageHeader();

    static const QStringList titles{QStringLiteral("ت"),       QStringLiteral("اسم الطالب"), QStringLiteral("شهر 1"),
                                    QStringLiteral("شهر 2"),   QStringLiteral("معدل ف1"),   QStringLiteral("نصف السنة"),
                                    QStringLiteral("شهر 3"),   QStringLiteral("شهر 4"),     QStringLiteral("معدل ف2"),
                                    QStringLiteral("السعي"),   QStringLiteral("النهائي"),    QStringLiteral("المعدل")};
    static const QList<double> ratio{30, 135, 48, 48, 52, 54, 48, 48, 52, 48, 48, 48};
    const double content = doc.format().width() - 40;
    double total = 0;
    for (double r : ratio)
        total += r;
    SeftaPdfTable t;
    t.repeatHeader = false;
    t.headerSize = 7.2;
    t.bodySize = 7;
    t.headerFill = kGrey;
    t.borderWidth = 0.45;
    t.paddingH = 2;
    t.paddingV = 5;
    QList<SeftaPdfColumn> columns;
    for (int i = 0; i < titles.size(); ++i) {
        SeftaPdfColumn c;
        c.header = titles.at(i);
        c.width = ratio.at(i) * content / total;
        columns.append(c);
    }
    t.columns = reversed(columns);
    for (const QStringList &r : table.rows) {
        QList<SeftaPdfCell> cells;
        for (int i = 0; i < titles.size(); ++i) {
            SeftaPdfCell cell(r.value(i));
            if (i == 1) {
                cell.bold = true;
                cell.size = 7.2;
            }
            cells.append(cell);
        }
        t.rows.append(reversed(cells));
    }
    doc.addTable(t);
    return doc.toPdf();
}

QByteArray registerPdf(const QString &schoolName, const QString &grade, const QString &section, const QList<RegisterTable> &tables,
                       const SeftaPdfBackground &background)
{
    QList<QByteArray> runs;
    for (const RegisterTable &t : tables)
        runs.append(registerRunPdf(schoolName, grade, section, t, background));
    return joinPdfs(runs);
}

QByteArray teacherSheetPdf(const TeacherSheet &sheet, const SeftaPdfBackground &background)
{
    SeftaPdfFonts::ensureLoaded();
    std::unique_ptr<SeftaPdfDocument> holder;
    SeftaPdfDocument &doc = *newLandscape(holder, 22, background);
    doc.beginPageHeader();
    doc.addParagraph(sheet.schoolName, SeftaPdfTextStyle::of(18, true, SeftaPdfAlign::Center));
    doc.addSpace(5);
    QString line = QStringLiteral("المادة: ") + sheet.subject + QStringLiteral("    |    الصف: ") + sheet.gradeName;
    if (!sheet.sectionName.isEmpty())
        line += QStringLiteral("    |    الشعبة: ") + sheet.sectionName;
    doc.addParagraph(line, SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    doc.addSpace(8);
    doc.endPageHeader();
    if (sheet.rows.isEmpty()) {
        doc.addSpace(40);
        doc.addParagraph(QStringLiteral("لا يوجد طلاب في هذا الصف / الشعبة"), SeftaPdfTextStyle::of(14, false, SeftaPdfAlign::Center));
        return doc.toPdf();
    }
    struct Col { const char *title; double width; QColor fill; };
    const double content = doc.format().width() - 44;
    const QList<Col> cols{{"التسلسل", 28, kGrey},          {"اسم الطالب", 115, kGrey},       {"الشهر الأول", 48, kFirstTerm},
                          {"الشهر الثاني", 48, kFirstTerm}, {"معدل الفصل الأول", 55, kFirstTerm}, {"نصف السنة", 50, kMidYear},
                          {"الشهر الأول", 48, kSecondTerm}, {"الشهر الثاني", 48, kSecondTerm},   {"معدل الفصل الثاني", 55, kSecondTerm},
                          {"السعي السنوي", 50, kPursuit},  {"الامتحان النهائي", 54, kFinalExam}, {"النتيجة النهائية", 54, kFinalResult},
                          {"الملاحظات", 0, kGrey}};
    double fixed = 0;
    for (const Col &c : cols)
        fixed += c.width;
    SeftaPdfTable t;
    t.repeatHeader = false;
    t.headerSize = 6.8;
    t.bodySize = 6.5;
    t.borderWidth = 0.4;
    t.paddingH = 2;
    t.paddingV = 5;
    QList<SeftaPdfColumn> columns;
    for (const Col &c : cols) {
        SeftaPdfColumn col;
        col.header = QString::fromUtf8(c.title);
        col.width = c.width > 0 ? c.width : content - fixed;
        col.headerFill = c.fill;
        columns.append(col);
    }
    t.columns = reversed(columns);
    for (const QStringList &r : sheet.rows) {
        QList<SeftaPdfCell> cells;
        for (int i = 0; i < cols.size(); ++i)
            cells.append(SeftaPdfCell(r.value(i)));
        t.rows.append(reversed(cells));
    }
    doc.addTable(t);
    return doc.toPdf();
}

QByteArray teacherPdf(const QList<TeacherSheet> &sheets, const SeftaPdfBackground &background)
{
    QList<QByteArray> runs;
    for (const TeacherSheet &s : sheets)
        runs.append(teacherSheetPdf(s, background));
    return joinPdfs(runs);
}

QByteArray joinPdfs(const QList<QByteArray> &documents)
{
    if (documents.size() == 1)
        return documents.first();
    const SeftaQpdf::OpenMessages messages{QStringLiteral("تعذر قراءة صفحات السجل"), QStringLiteral("تعذر قراءة صفحات السجل")};
    std::vector<std::unique_ptr<SeftaQpdf::Document>> sources;   // must outlive the writing of the joined file
    QPDF joined;
    try {
        joined.emptyPDF();
        QPDFPageDocumentHelper pages(joined);
        for (const QByteArray &bytes : documents) {
            sources.push_back(SeftaQpdf::open(bytes, messages));
            for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(*sources.back()->pdf).getAllPages())
                pages.addPage(page, false);
        }
    } catch (const SeftaError &) {
        throw;
    } catch (...) {
        SeftaQpdf::rethrowAs(QStringLiteral("تعذر جمع صفحات السجل في ملف واحد"));
    }
    return SeftaQpdf::write(joined, {}, false);
}

// ----- the teacher's file ---------------------------------------------------------------------------------------------

QList<QJsonObject> teacherAssignments(const QJsonObject &profile)
{
    QList<QJsonObject> out;
    const QJsonValue list = profile.value(QStringLiteral("assignments"));
    if (!list.isArray())
        return out;
    QSet<QString> seen;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        const QString school = trimmed(e.value(QStringLiteral("schoolId")));
        const QString subject = firstText(e, {"subject", "subjectName"});
        const QString grade = trimmed(e.value(QStringLiteral("gradeName")));
        if (school.isEmpty() || subject.isEmpty() || grade.isEmpty())
            continue;
        const QString key = QStringList{school, subject, grade, trimmed(e.value(QStringLiteral("sectionName"))),
                                        trimmed(e.value(QStringLiteral("sectionId")))}
                                .join(QLatin1Char('|'));
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(e);
    }
    const auto text = [](const QJsonObject &o, const char *key) { return json::text(o.value(QLatin1String(key))); };
    std::stable_sort(out.begin(), out.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        for (const char *k : {"schoolId", "gradeName", "subject", "sectionName"}) {
            const QString x = text(a, k), y = text(b, k);
            if (x != y)
                return x < y;
        }
        return false;
    });
    return out;
}

BackgroundLoader schoolTemplates()
{
    return [](QString schoolId) { return SchoolPdfTemplateService::loadBackground(schoolId, QStringLiteral("report")); };
}

namespace {

// Runs the work on a worker thread and gives its result, or raises its error, on the caller's thread. The work builds
// its own documents from values (fonts are registered once on the main thread before any build starts), so the event
// loop keeps running while a long register is laid out.
QCoro::Task<QByteArray> offThread(std::function<QByteArray()> work)
{
    struct Outcome
    {
        QByteArray bytes;
        std::exception_ptr error;
    };
    // The future is a named object: g++ 12 destroys a lambda written inside a co_await expression twice.
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() {
        Outcome o;
        try {
            o.bytes = work();
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    });
    const Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.bytes;
}

// Joins the runs on a worker thread (libqpdf only, no painting), so a long register never holds the screen still.
// Its errors reach the caller as they are.
QCoro::Task<QByteArray> joinInBackground(QList<QByteArray> runs)
{
    if (runs.size() == 1)
        co_return runs.first();
    struct Joined
    {
        QByteArray bytes;
        std::exception_ptr error;
    };
    // The future is a named object: g++ 12 destroys a lambda written inside a co_await expression twice.
    QFuture<Joined> future = QtConcurrent::run([runs]() {
        Joined j;
        try {
            j.bytes = joinPdfs(runs);
        } catch (...) {
            j.error = std::current_exception();
        }
        return j;
    });
    const Joined joined = co_await future;
    if (joined.error)
        std::rethrow_exception(joined.error);
    co_return joined.bytes;
}

} // namespace

QCoro::Task<QByteArray> buildRegister(Reader reader, BackgroundLoader backgrounds, QString schoolId, QString schoolName,
                                      QString grade, QString section, QList<Assignment> tables, Progress progress)
{
    if (tables.isEmpty())
        throw SeftaError::state(noSelectionError);
    QList<QJsonObject> students;
    if (!grade.trimmed().isEmpty() && !section.trimmed().isEmpty()) {
        const QList<QJsonObject> ofGrade = co_await reader.studentsOfGrade(schoolId, grade);
        for (const QJsonObject &s : ofGrade)
            if (!StudentRecord(s).isHidden() && trimmed(s.value(QStringLiteral("sectionName"))) == section.trimmed())
                students.append(s);
    }
    students = registerOrder(students);
    if (students.isEmpty())
        throw SeftaError::state(noStudentsError);
    SeftaPdfFonts::ensureLoaded();
    const SeftaPdfBackground background = co_await backgrounds(schoolId);
    QList<QByteArray> runs;
    for (int k = 0; k < tables.size(); ++k) {
        if (progress)
            progress(k + 1, int(tables.size()));
        const Assignment &a = tables.at(k);
        RegisterTable table{a.teacherName.isEmpty() ? QStringLiteral("مدرس") : a.teacherName,
                            a.subject.isEmpty() ? QStringLiteral("مادة") : a.subject, {}};
        for (int i = 0; i < students.size(); ++i) {
            const QJsonObject &st = students.at(i);
            const QJsonObject marks = co_await marksForStudent(reader, trimmed(st.value(QStringLiteral("_documentId"))), table.subject,
                                                               a.sectionId);
            table.rows.append(registerRow(st, i + 1, marks));
        }
        std::function<QByteArray()> layOut = [=] { return registerRunPdf(schoolName, grade, section, table, background); };
        runs.append(co_await offThread(std::move(layOut)));
    }
    co_return co_await joinInBackground(std::move(runs));
}

QCoro::Task<QByteArray> buildTeacherFile(Reader reader, BackgroundLoader backgrounds, QList<QJsonObject> assignments,
                                         QHash<QString, QString> schoolNames, Progress progress)
{
    if (assignments.isEmpty())
        throw SeftaError::state(noTeacherAssignmentsError);
    SeftaPdfFonts::ensureLoaded();
    QHash<QString, SeftaPdfBackground> schoolBackgrounds;
    QList<QByteArray> runs;
    for (int k = 0; k < assignments.size(); ++k) {
        if (progress)
            progress(k + 1, int(assignments.size()));
        const QJsonObject &e = assignments.at(k);
        const QString school = trimmed(e.value(QStringLiteral("schoolId")));
        TeacherSheet sheet{schoolNames.value(school, QStringLiteral("مدرسة")), firstText(e, {"subject", "subjectName"}),
                           trimmed(e.value(QStringLiteral("gradeName"))), trimmed(e.value(QStringLiteral("sectionName"))), {}};
        const QString sectionId = trimmed(e.value(QStringLiteral("sectionId")));
        QList<QJsonObject> students;
        const QList<QJsonObject> ofGrade = co_await reader.studentsOfGrade(school, sheet.gradeName);
        for (const QJsonObject &s : ofGrade)
            if (!StudentRecord(s).isHidden()
                && (sheet.sectionName.isEmpty() || trimmed(s.value(QStringLiteral("sectionName"))) == sheet.sectionName))
                students.append(s);
        students = registerOrder(students);
        for (const QJsonObject &st : students) {
            const QJsonObject marks =
                co_await marksForStudent(reader, trimmed(st.value(QStringLiteral("_documentId"))), sheet.subject, sectionId);
            sheet.rows.append(sheetRow(st, int(sheet.rows.size()) + 1, marks));
        }
        if (!schoolBackgrounds.contains(school))
            schoolBackgrounds.insert(school, co_await backgrounds(school));
        const SeftaPdfBackground background = schoolBackgrounds.value(school);
        std::function<QByteArray()> layOut = [=] { return teacherSheetPdf(sheet, background); };
        runs.append(co_await offThread(std::move(layOut)));
    }
    co_return co_await joinInBackground(std::move(runs));
}

QCoro::Task<QHash<QString, QString>> schoolNamesOf(QList<QJsonObject> assignments)
{
    QHash<QString, QString> names;
    QSet<QString> asked;
    for (const QJsonObject &e : assignments) {
        const QString school = trimmed(e.value(QStringLiteral("schoolId")));
        if (school.isEmpty() || asked.contains(school))
            continue;
        asked.insert(school);
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("schools"), school);
        if (doc)
            names.insert(school, firstText(*doc, {"name", "schoolName"}, QStringLiteral("مدرسة")));
    }
    co_return names;
}

QString progressText(int position, int count)
{
    return QStringLiteral("جاري تجهيز ") + QString::number(position) + QStringLiteral(" من ") + QString::number(count) +
           QStringLiteral("...");
}

} // namespace GradeRegister
