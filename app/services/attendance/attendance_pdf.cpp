#include "services/attendance/attendance_pdf.h"

#include "core/json_values.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/students/academic_grade_order.h"

#include <QSet>

#include <algorithm>

namespace {


QString text(const QJsonObject &m, const char *key)
{
    return attendanceText(m, QString::fromLatin1(key));
}

SeftaPdfTextStyle centred(double size, bool bold = false)
{
    return SeftaPdfTextStyle::of(size, bold, SeftaPdfAlign::Center);
}

// A framed box of lines: a one-column table whose header row is the box's title.
SeftaPdfTable box(const QString &title, double titleSize, const QStringList &lines, double lineSize, double border)
{
    SeftaPdfTable t;
    SeftaPdfColumn c;
    c.header = title;
    c.align = SeftaPdfAlign::Right;
    c.headerFill = QColor(Qt::white);
    t.columns = {c};
    for (const QString &line : lines)
        t.rows.append({SeftaPdfCell(line)});
    t.headerSize = titleSize;
    t.bodySize = lineSize;
    t.borderWidth = border;
    t.paddingH = 10;
    t.paddingV = 3;
    t.cornerRadius = 4;
    return t;
}

int wholeNumber(const QJsonValue &v)
{
    bool ok = false;
    const int n = json::text(v).trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

QByteArray AttendanceAbsentPdf::build(const AttendanceAbsentGroups &groups, const QString &dateKey, const QString &schoolName)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().withMargins(28));
    doc.addParagraph(QStringLiteral("سجل الغائبين"), centred(20, true));
    doc.addSpace(6);
    doc.addParagraph(QStringLiteral("التاريخ: ") + dateKey, centred(11));
    if (!schoolName.trimmed().isEmpty()) {
        doc.addSpace(3);
        doc.addParagraph(QStringLiteral("المدرسة: ") + schoolName.trimmed(), centred(11));
    }
    doc.addSpace(16);
    for (const QString &grade : groups.gradeOrder) {
        SeftaPdfTable t = box(grade, 14, groups.linesOf(grade), 11, 0.6);
        t.repeatHeader = false;
        doc.addTable(t);
        doc.addSpace(12);
    }
    return doc.toPdf();
}

// ---------------------------------------------------------------------------------------------------------------

QString AttendanceCentreReport::title(const QString &type)
{
    if (type == daily)
        return QStringLiteral("سجل الحضور اليومي");
    if (type == classSummary)
        return QStringLiteral("سجل الحضور العام للصف والشعبة");
    return QStringLiteral("السجل العام لكل الصفوف والشعب");
}

QString AttendanceCentreReport::fileName(const AttendanceReportOptions &options)
{
    return title(options.type).replace(QLatin1Char(' '), QLatin1Char('_')) + QLatin1Char('_') + attendanceDayKey(options.date);
}

AttendanceCentreReport::Data AttendanceCentreReport::collect(const AttendanceReportOptions &options,
                                                             const QList<QJsonObject> &students,
                                                             const QList<QJsonObject> &records,
                                                             const std::function<bool(const QString &)> &schoolAllowed)
{
    Data data;
    for (const QJsonObject &s : students) {
        const QString school = text(s, "schoolId");
        if (!schoolAllowed(school) || (options.schoolId && school != *options.schoolId))
            continue;
        if (options.type != allSummary) {
            if (options.gradeName && text(s, "gradeName") != *options.gradeName)
                continue;
            if (!AttendanceSectionChoice::matches(s, options.sectionKey))
                continue;
        }
        data.students.append(s);
    }
    std::stable_sort(data.students.begin(), data.students.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString ga = text(a, "gradeName"), gb = text(b, "gradeName");
        if (ga != gb)
            return ga < gb;
        const QString sa = text(a, "sectionName"), sb = text(b, "sectionName");
        if (sa != sb)
            return sa < sb;
        return wholeNumber(a.value(QStringLiteral("studentNumber"))) < wholeNumber(b.value(QStringLiteral("studentNumber")));
    });
    QSet<QString> kept;
    for (const QJsonObject &s : data.students) {
        const QString id = text(s, "_documentId");
        kept.insert(id);
        data.totals.insert(id, {{AttendanceWords::present, 0}, {AttendanceWords::absent, 0}, {AttendanceWords::excused, 0}});
    }
    const QString dateKey = attendanceDayKey(options.date);
    for (const QJsonObject &r : records) {
        if (text(r, "attendanceType") != AttendanceWords::dailyType)
            continue;
        const QString id = text(r, "studentId");
        if (!kept.contains(id))
            continue;
        const QString status = text(r, "status");
        if (options.type == daily) {
            if (text(r, "date") == dateKey)
                data.dayStatus.insert(id, status.isEmpty() ? notRecorded : status);
        } else if (AttendanceWords::managerChoices.contains(status)) {
            data.totals[id][status] += 1;
        }
    }
    return data;
}

static SeftaPdfTable reportTable(const QString &type, const QList<QJsonObject> &students, const AttendanceCentreReport::Data &data)
{
    SeftaPdfTable t;
    auto col = [](const QString &h, double width, double weight = 1) {
        SeftaPdfColumn c;
        c.header = h;
        c.width = width;
        c.weight = weight;
        return c;
    };
    t.columns = {col(QStringLiteral("ت"), 32), col(QStringLiteral("اسم الطالب"), 0, 2.5), col(QStringLiteral("المدرسة"), 0, 1.8),
                 col(QStringLiteral("الصف"), 0, 1.5), col(QStringLiteral("الشعبة"), 0, 1.2)};
    const bool isDaily = type == AttendanceCentreReport::daily;
    if (isDaily)
        t.columns.append(col(QStringLiteral("الحالة"), 0, 1.1));
    else
        t.columns << col(AttendanceWords::present, 60) << col(AttendanceWords::absent, 60) << col(AttendanceWords::excused, 60);
    t.headerFill = QColor(224, 224, 224);
    t.repeatHeader = false;
    t.headerSize = 9;
    t.bodySize = 9;
    t.paddingH = 5;
    t.paddingV = 5;
    int n = 0;
    for (const QJsonObject &s : students) {
        const QString id = text(s, "_documentId");
        QString section = text(s, "sectionName").trimmed();
        if (section.isEmpty())
            section = QStringLiteral("-");
        QList<SeftaPdfCell> row{QString::number(++n), text(s, "fullName"), text(s, "schoolName"), text(s, "gradeName"), section};
        if (isDaily) {
            row.append(data.dayStatus.value(id, AttendanceCentreReport::notRecorded));
        } else {
            const QHash<QString, int> totals = data.totals.value(id);
            for (const QString &w : AttendanceWords::managerChoices)
                row.append(QString::number(totals.value(w)));
        }
        t.rows.append(row);
    }
    return t;
}

static void reportHeader(SeftaPdfDocument &doc, const QString &pageTitle, const QString &schoolHeader,
                         const QString &classHeader, const QString &type, const QString &dateKey)
{
    const QString dots = QString(24, QLatin1Char('.'));
    doc.addParagraph(pageTitle, centred(21, true));
    doc.addSpace(8);
    SeftaPdfTable t;
    QList<SeftaPdfCell> row{QStringLiteral("اسم المدرسة: ") + (schoolHeader.isEmpty() ? dots : schoolHeader),
                            QStringLiteral("الصف / الشعبة: ") + (classHeader.isEmpty() ? dots : classHeader)};
    if (type == AttendanceCentreReport::daily)
        row.append(QStringLiteral("التاريخ: ") + dateKey);
    for (qsizetype i = 0; i < row.size(); ++i)
        t.columns.append(SeftaPdfColumn{});
    t.rows = {row};
    t.showHeader = false;
    t.bodySize = 11;
    t.borderWidth = 0;
    t.paddingH = 8;
    t.paddingV = 8;
    for (SeftaPdfCell &c : t.rows.first())
        c.bold = true;
    doc.addTable(t);
    doc.addRule(0.6, Qt::black, 0);
    doc.addSpace(14);
}

QByteArray AttendanceCentreReport::build(const AttendanceReportOptions &options, const Data &data)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().landscape().withMargins(20));
    const QString dateKey = attendanceDayKey(options.date);
    if (options.type != allSummary) {
        reportHeader(doc, title(options.type), options.schoolHeader, options.classHeader, options.type, dateKey);
        doc.addTable(reportTable(options.type, data.students, data));
        return doc.toPdf();
    }
    QHash<QString, QList<QJsonObject>> byGrade;
    QStringList grades;
    for (const QJsonObject &s : data.students) {
        QString g = text(s, "gradeName").trimmed();
        if (g.isEmpty())
            g = QStringLiteral("بدون صف");
        if (!byGrade.contains(g))
            grades.append(g);
        byGrade[g].append(s);
    }
    std::stable_sort(grades.begin(), grades.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    bool first = true;
    for (const QString &g : grades) {
        if (!first)
            doc.addPageBreak();
        first = false;
        QStringList sections;
        for (const QJsonObject &s : byGrade.value(g)) {
            QString name = text(s, "sectionName").trimmed();
            if (name.isEmpty())
                name = QStringLiteral("-");
            if (!sections.contains(name))
                sections.append(name);
        }
        std::sort(sections.begin(), sections.end());
        reportHeader(doc, QStringLiteral("السجل العام للصف ") + g, options.schoolHeader,
                     g + QStringLiteral(" - الشعب: ") + sections.join(QStringLiteral("، ")), options.type, dateKey);
        doc.addTable(reportTable(options.type, byGrade.value(g), data));
    }
    if (grades.isEmpty())
        reportHeader(doc, title(options.type), options.schoolHeader, options.classHeader, options.type, dateKey);
    return doc.toPdf();
}

// ---------------------------------------------------------------------------------------------------------------

QString MonitorAttendanceList::title(const QString &choice)
{
    if (choice == present)
        return QStringLiteral("الطلاب الحاضرون");
    if (choice == absent)
        return QStringLiteral("الطلاب الغائبون");
    return QStringLiteral("الحضور والغياب");
}

bool MonitorAttendanceList::includes(const QString &choice, const QJsonObject &record)
{
    const QString status = text(record, "status").trimmed();
    if (choice == present)
        return status == AttendanceWords::present;
    if (choice == absent)
        return status == AttendanceWords::absent;
    return status == AttendanceWords::present || status == AttendanceWords::absent;
}

QList<MonitorAttendanceGroup> MonitorAttendanceList::groups(const QString &choice, const QList<QJsonObject> &records,
                                                            const QHash<QString, QString> &schoolNames)
{
    auto labelOf = [](const QJsonObject &r, const char *key, const QString &fallback) {
        if (!r.contains(QString::fromLatin1(key)))
            return fallback;
        const QString v = text(r, key).trimmed();
        return v.isEmpty() ? fallback : v;
    };
    QHash<QString, qsizetype> index;
    QList<MonitorAttendanceGroup> out;
    for (const QJsonObject &r : records) {
        if (!includes(choice, r))
            continue;
        const QString school = text(r, "schoolId").trimmed();
        const QString gradeKey = r.contains(QStringLiteral("gradeName")) ? text(r, "gradeName").trimmed() : QStringLiteral("بدون صف");
        const QString sectionKey = r.contains(QStringLiteral("sectionName")) ? text(r, "sectionName").trimmed() : QStringLiteral("بدون شعبة");
        const QString key = school + QChar(0) + gradeKey + QChar(0) + sectionKey;
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            MonitorAttendanceGroup g;
            QString name = r.contains(QStringLiteral("schoolName")) ? text(r, "schoolName")
                                                                      : schoolNames.value(school, QStringLiteral("مدرسة"));
            g.schoolName = name.trimmed();
            g.gradeLabel = labelOf(r, "gradeName", QStringLiteral("بدون صف"));
            g.sectionLabel = labelOf(r, "sectionName", QStringLiteral("بدون شعبة"));
            it = index.insert(key, out.size());
            out.append(g);
        }
        out[*it].records.append(r);
    }
    for (MonitorAttendanceGroup &g : out)
        std::stable_sort(g.records.begin(), g.records.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return text(a, "studentName") < text(b, "studentName");
        });
    std::stable_sort(out.begin(), out.end(), [](const MonitorAttendanceGroup &a, const MonitorAttendanceGroup &b) {
        if (a.schoolName != b.schoolName)
            return a.schoolName < b.schoolName;
        const int g = compareAcademicGrades(a.gradeLabel, b.gradeLabel);
        if (g != 0)
            return g < 0;
        return a.sectionLabel < b.sectionLabel;
    });
    return out;
}

QString MonitorAttendanceList::fullArabicDate(const QDate &date)
{
    static const QStringList days{QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء"),
                                  QStringLiteral("الخميس"), QStringLiteral("الجمعة"), QStringLiteral("السبت"),
                                  QStringLiteral("الأحد")};
    const QString display = QStringLiteral("%1/%2/%3")
                                .arg(date.day(), 2, 10, QLatin1Char('0'))
                                .arg(date.month(), 2, 10, QLatin1Char('0'))
                                .arg(date.year());
    return days.value(date.dayOfWeek() - 1) + QStringLiteral(" - ") + display;
}

QString MonitorAttendanceList::fileName(const QString &choice, const QString &dateLabel)
{
    const QString prefix = choice == present ? QStringLiteral("present") : choice == absent ? QStringLiteral("absent")
                                                                                         : QStringLiteral("attendance");
    QString label = dateLabel;
    label.replace(QLatin1Char('/'), QLatin1Char('-'));
    label.replace(QLatin1Char(' '), QLatin1Char('_'));
    return prefix + QLatin1Char('_') + label + QStringLiteral(".pdf");
}

QByteArray MonitorAttendanceList::build(const QString &choice, const QString &dateLabel,
                                        const QList<MonitorAttendanceGroup> &groups, bool showSchool)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4().withMargins(28));
    qsizetype total = 0;
    for (const MonitorAttendanceGroup &g : groups)
        total += g.records.size();
    doc.addParagraph(title(choice), centred(20, true));
    doc.addSpace(4);
    doc.addParagraph(dateLabel, centred(11));
    doc.addSpace(3);
    doc.addParagraph(QStringLiteral("العدد: ") + QString::number(total), centred(11, true));
    doc.addSpace(14);
    const bool withStatus = choice == all;
    for (const MonitorAttendanceGroup &g : groups) {
        QStringList parts;
        if (showSchool)
            parts << g.schoolName;
        parts << g.gradeLabel << QStringLiteral("الشعبة ") + g.sectionLabel;
        SeftaPdfTable head;
        head.columns = {SeftaPdfColumn{}};
        head.showHeader = false;
        head.rows = {{SeftaPdfCell(parts.join(QStringLiteral(" - ")))}};
        head.rows[0][0].bold = true;
        head.rows[0][0].align = SeftaPdfAlign::Right;
        head.bodySize = 12;
        head.paddingH = 8;
        head.paddingV = 6;
        head.cornerRadius = 5;
        doc.addTable(head);
        doc.addSpace(4);
        SeftaPdfTable t;
        SeftaPdfColumn number;
        number.header = QStringLiteral("ت");
        number.width = 34;
        SeftaPdfColumn name;
        name.header = QStringLiteral("اسم الطالب");
        name.weight = withStatus ? 4 : 5;
        name.align = SeftaPdfAlign::Right;
        t.columns = {number, name};
        if (withStatus) {
            SeftaPdfColumn status;
            status.header = QStringLiteral("الحالة");
            status.width = 72;
            t.columns.append(status);
        }
        t.headerFill = QColor::fromRgbF(0.933f, 0.933f, 0.933f);
        t.borderWidth = 0.35;
        t.headerSize = 10.5;
        t.bodySize = 10.5;
        t.paddingH = 6;
        t.paddingV = 5;
        int n = 0;
        for (const QJsonObject &r : g.records) {
            QString student = text(r, "studentName");
            if (!r.contains(QStringLiteral("studentName")))
                student = QStringLiteral("طالب");
            QList<SeftaPdfCell> row{QString::number(++n), student};
            if (withStatus) {
                SeftaPdfCell s(text(r, "status"));
                s.bold = true;
                row.append(s);
            }
            t.rows.append(row);
        }
        doc.addTable(t);
        doc.addSpace(12);
    }
    return doc.toPdf();
}
