/*
 * Lays out staff attendance as PDF documents, one for a single teacher and one summarising a list
 * of teachers, and names their files. Both reports first pass the entries through reportRows,
 * which keeps the days of the period in date order, and then pick out each teacher's rows with
 * ofTeacher, which keeps that order. Text goes into one-column tables used as boxes and bands, so
 * the pages share one look. The bytes are returned to the caller; nothing is written to disk here.
 */
#include "services/staff_attendance/staff_attendance_pdf.h"

#include "services/pdf/sefta_pdf_document.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// kGrey draws the rules, kBand fills the table header and the section band, kLightBand the band
// over each teacher's absences, and kBox the ground of a box.
const QColor kGrey(0x9E, 0x9E, 0x9E);
const QColor kBand(0xE6, 0xE6, 0xE6);
const QColor kLightBand(0xF2, 0xF2, 0xF2);
const QColor kBox(0xFA, 0xFA, 0xFA);

// Both checks are needed: the pattern refuses forms such as "2024-3-7", and the date check refuses
// days that do not exist, such as "2024-02-30", which fits the pattern.
std::optional<QDate> dayOf(const QString &key)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(key).hasMatch())
        return std::nullopt;
    const QDate d = QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

SeftaPdfCell cell(const QString &text, double size, bool bold, std::optional<QColor> fill = std::nullopt)
{
    SeftaPdfCell c(text);
    c.size = size;
    c.bold = bold;
    c.fill = fill;
    c.align = SeftaPdfAlign::Right;
    return c;
}

// A box of lines, each with its own size and weight, on a light ground inside a grey rule.
void addBox(SeftaPdfDocument &doc, const QList<SeftaPdfCell> &lines, double border, double padding)
{
    SeftaPdfTable table;
    table.columns = {SeftaPdfColumn{QString(), 0, 1, SeftaPdfAlign::Right, std::nullopt}};
    table.showHeader = false;
    table.borderColor = kGrey;
    table.borderWidth = border;
    table.paddingH = padding;
    table.paddingV = 3;
    // Each line is a copy because its fill may be set here; a line that brings its own fill keeps
    // it. Each becomes one row of the single column.
    for (SeftaPdfCell line : lines) {
        if (!line.fill)
            line.fill = kBox;
        table.rows.append({line});
    }
    doc.addTable(table);
}

// A band is a one-cell table without a border, which gives the text a filled ground across the
// column.
void addBand(SeftaPdfDocument &doc, const QString &text, double size, const QColor &fill)
{
    SeftaPdfTable table;
    table.columns = {SeftaPdfColumn{QString(), 0, 1, SeftaPdfAlign::Right, std::nullopt}};
    table.showHeader = false;
    table.borderWidth = 0;
    table.paddingH = 8;
    table.paddingV = 5;
    table.rows.append({cell(text, size, true, fill)});
    doc.addTable(table);
}

// Compares the ids exactly and keeps the order of the rows, so sorted input stays sorted.
QList<SeftaTeacherAttendanceEntry> ofTeacher(const QList<SeftaTeacherAttendanceEntry> &rows, const QString &teacherId)
{
    QList<SeftaTeacherAttendanceEntry> out;
    for (const SeftaTeacherAttendanceEntry &e : rows) {
        if (e.teacherId == teacherId)
            out << e;
    }
    return out;
}

} // namespace

StaffReportPeriod StaffReportPeriod::opening(const QDate &today)
{
    const QDate first(today.year(), today.month(), 1);
    return {first, first.addMonths(1)};
}

QList<SeftaTeacherAttendanceEntry> StaffAttendancePdf::reportRows(const QList<SeftaTeacherAttendanceEntry> &entries,
                                                                  const StaffReportPeriod &period)
{
    QList<SeftaTeacherAttendanceEntry> out;
    for (const SeftaTeacherAttendanceEntry &e : entries) {
        const std::optional<QDate> d = dayOf(e.dateKey);
        // Both ends of the period are included: with 1 to 31 March, "2024-03-31" is kept and
        // "2024-04-01" is not. Entries whose key is not a real day are left out.
        if (d && *d >= period.start && *d <= period.end)
            out << e;
    }
    // Comparing the keys as text is enough because dayOf has let through only the fixed-width
    // year-month-day form. Entries of the same day keep their incoming order.
    std::stable_sort(out.begin(), out.end(),
                     [](const SeftaTeacherAttendanceEntry &a, const SeftaTeacherAttendanceEntry &b) { return a.dateKey < b.dateKey; });
    return out;
}

QString StaffAttendancePdf::date(const QDate &d)
{
    // 7 March 2024 gives "2024/03/07" here, while shortDate gives "07/03" with the day first.
    return QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString StaffAttendancePdf::shortDate(const QDate &d)
{
    return QStringLiteral("%1/%2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'));
}

QString StaffAttendancePdf::rangeText(const StaffReportPeriod &period)
{
    return date(period.start) + QStringLiteral(" - ") + date(period.end);
}

QString StaffAttendancePdf::clock(const std::optional<QDateTime> &t)
{
    if (!t)
        return QStringLiteral("-");
    // Entries may hold UTC times, so they are converted for the reader: 05:30 UTC prints as 08:30
    // on a machine three hours ahead.
    return t->toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Any word other than present and absent gets the leave label, so the status should be filtered
// before it arrives here, as entriesOf does.
QString StaffAttendancePdf::statusLabel(const QString &status)
{
    if (status == QLatin1String("present"))
        return QStringLiteral("حاضر");
    if (status == QLatin1String("absent"))
        return QStringLiteral("غائب");
    return QStringLiteral("إجازة");
}

QByteArray StaffAttendancePdf::teacherPdf(const QString &schoolName, const StaffTeacher &teacher,
                                          const QList<SeftaTeacherAttendanceEntry> &entries, const StaffReportPeriod &period)
{
    const QList<SeftaTeacherAttendanceEntry> rows = ofTeacher(reportRows(entries, period), teacher.id);
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().withMargins(26));
    doc.setTitle(teacherTitle(teacher.name));
    doc.addParagraph(QStringLiteral("سجل حضور المدرس"), SeftaPdfTextStyle::of(20, true, SeftaPdfAlign::Center));
    doc.addParagraph(teacher.name, SeftaPdfTextStyle::of(16, true, SeftaPdfAlign::Center));
    doc.addParagraph(schoolName + QStringLiteral(" - المدة: ") + rangeText(period), SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    doc.addSpace(14);
    // The heading and the period are already on the page, so an empty period still gives a
    // complete document with a notice in place of the boxes.
    if (rows.isEmpty()) {
        doc.addParagraph(noRows, SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
        return doc.toPdf();
    }
    // One box per entry, oldest first. A present day adds its times and an absent day its lessons;
    // a leave day has only the heading line with the date and status.
    for (const SeftaTeacherAttendanceEntry &e : rows) {
        QList<SeftaPdfCell> lines{cell(e.dateKey + QStringLiteral(" - ") + statusLabel(e.status), 11, true)};
        if (e.isPresent()) {
            lines << cell(QStringLiteral("الدخول: ") + clock(e.checkIn) + QStringLiteral("    الخروج: ") + clock(e.checkOut), 10, false);
        } else if (e.isAbsent()) {
            // An absence without lessons gets a line saying so, so the box does not look cut
            // short.
            if (e.absentLessons.isEmpty()) {
                lines << cell(noLessons + QLatin1Char('.'), 9.5, false);
            } else {
                lines << cell(QStringLiteral("الحصص الغائب عنها:"), 10, true);
                for (const QJsonObject &lesson : e.absentLessons)
                    lines << cell(QStringLiteral("• ") + StaffTeachersService::lessonText(lesson), 9.5, false);
            }
        }
        addBox(doc, lines, 1, 10);
        doc.addSpace(8);
    }
    return doc.toPdf();
}

QByteArray StaffAttendancePdf::summaryPdf(const QString &schoolName, const QList<StaffTeacher> &teachers,
                                          const QList<SeftaTeacherAttendanceEntry> &entries, const StaffReportPeriod &period)
{
    // Filtered once and used by both the count table and the absence details, so the two parts
    // agree on the days they cover.
    const QList<SeftaTeacherAttendanceEntry> rows = reportRows(entries, period);
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().withMargins(24));
    doc.setTitle(summaryTitle);
    doc.addParagraph(QStringLiteral("ملخص حضور المدرسين - ") + schoolName, SeftaPdfTextStyle::of(19, true, SeftaPdfAlign::Center));
    doc.addSpace(4);
    doc.addParagraph(QStringLiteral("المدة: ") + rangeText(period), SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    doc.addSpace(12);

    SeftaPdfTable table;
    table.columns = {SeftaPdfColumn{QStringLiteral("اسم المدرس"), 0, 4, SeftaPdfAlign::Right, std::nullopt},
                     SeftaPdfColumn{QStringLiteral("حاضر / يوم"), 0, 1, SeftaPdfAlign::Center, std::nullopt},
                     SeftaPdfColumn{QStringLiteral("غائب / يوم"), 0, 1, SeftaPdfAlign::Center, std::nullopt}};
    table.headerSize = 10;
    table.bodySize = 9.5;
    table.headerFill = kBand;
    table.borderColor = kGrey;
    table.borderWidth = 0.6;
    // The teacher list drives the table: a teacher without entries gets a row with 0 and 0, and
    // entries whose teacher id is not in the list do not appear.
    for (const StaffTeacher &t : teachers) {
        int present = 0;
        int absent = 0;
        for (const SeftaTeacherAttendanceEntry &e : ofTeacher(rows, t.id)) {
            // Leave adds to neither column. Two present days, one absent day and one leave day
            // give 2 and 1.
            present += e.isPresent() ? 1 : 0;
            absent += e.isAbsent() ? 1 : 0;
        }
        table.rows.append({SeftaPdfCell(t.name), SeftaPdfCell(QString::number(present)), SeftaPdfCell(QString::number(absent))});
    }
    doc.addTable(table);

    doc.addSpace(16);
    addBand(doc, QStringLiteral("تفاصيل الغياب"), 13, kBand);
    doc.addSpace(8);
    // Stays false only if no listed teacher was absent in the period, which decides on the closing
    // notice below.
    bool anyAbsence = false;
    for (const StaffTeacher &t : teachers) {
        // Collected before anything is drawn, because the band above the boxes states their number
        // and a teacher without absences must get no band at all.
        QList<SeftaTeacherAttendanceEntry> absentDays;
        for (const SeftaTeacherAttendanceEntry &e : ofTeacher(rows, t.id)) {
            if (e.isAbsent())
                absentDays << e;
        }
        if (absentDays.isEmpty())
            continue;
        anyAbsence = true;
        addBand(doc, t.name + QStringLiteral(" - عدد أيام الغياب: ") + QString::number(absentDays.size()), 11, kLightBand);
        doc.addSpace(4);
        for (const SeftaTeacherAttendanceEntry &e : absentDays) {
            QList<SeftaPdfCell> lines{cell(QStringLiteral("غياب يوم ") + e.dateKey, 10, true)};
            if (e.absentLessons.isEmpty()) {
                lines << cell(QStringLiteral("• ") + noLessons, 9, false);
            } else {
                for (const QJsonObject &lesson : e.absentLessons)
                    lines << cell(QStringLiteral("• ") + StaffTeachersService::lessonText(lesson), 9, false);
            }
            addBox(doc, lines, 0.5, 8);
            doc.addSpace(6);
        }
        doc.addSpace(4);
    }
    // Without this notice the details band would stand above an empty section.
    if (!anyAbsence)
        doc.addParagraph(noAbsences, SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    return doc.toPdf();
}

// Teacher "t7" with 1 to 31 March 2024 gives "Teacher_t7_2024-03-01_2024-03-31.pdf". It uses the
// dashed day key because the slashes from date would act as path separators.
QString StaffAttendancePdf::teacherFileName(const QString &teacherId, const StaffReportPeriod &period)
{
    return QStringLiteral("Teacher_") + teacherId + QLatin1Char('_') + SeftaTeacherAttendanceService::dateKey(period.start) +
           QLatin1Char('_') + SeftaTeacherAttendanceService::dateKey(period.end) + QStringLiteral(".pdf");
}

// Its longer prefix keeps a school's summary apart from a teacher's report for the same period.
QString StaffAttendancePdf::summaryFileName(const QString &schoolId, const StaffReportPeriod &period)
{
    return QStringLiteral("Teacher_Attendance_") + schoolId + QLatin1Char('_') + SeftaTeacherAttendanceService::dateKey(period.start) +
           QLatin1Char('_') + SeftaTeacherAttendanceService::dateKey(period.end) + QStringLiteral(".pdf");
}
