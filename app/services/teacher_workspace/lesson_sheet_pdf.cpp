#include "services/teacher_workspace/lesson_sheet_pdf.h"

#include "core/json_values.h"
#include "platform/sefta_pdf_page_format.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/teacher_workspace/lesson_sheet.h"

#include <memory>

namespace {

constexpr double kMargin = 22;

SeftaPdfTable baseTable(const QList<SeftaPdfColumn> &columns)
{
    SeftaPdfTable table;
    table.columns = columns;
    table.headerSize = 10;
    table.bodySize = 10;
    table.headerFill = QColor(224, 224, 224);
    table.borderWidth = 0.5;
    table.paddingH = 6;
    table.paddingV = 6;
    return table;
}

SeftaPdfColumn column(const QString &header, double weight, double width = 0)
{
    SeftaPdfColumn c;
    c.header = header;
    c.weight = weight;
    c.width = width;
    c.align = SeftaPdfAlign::Center;
    return c;
}

QString nameOf(const SeftaDoc &student)
{
    return json::text(student.data.value(QLatin1String("fullName")));
}

SeftaPdfDocument *newDocument()
{
    return new SeftaPdfDocument(SeftaPdfPageFormat::a4().withMargins(kMargin));
}

} // namespace

QString LessonSheetPdf::preparationText(std::optional<bool> mark)
{
    if (!mark)
        return QStringLiteral("—");
    return *mark ? QStringLiteral("محضّر") : QStringLiteral("غير محضّر");
}

QString LessonSheetPdf::dailyFileName(const QString &lessonTitle, const QString &day)
{
    return QStringLiteral("الحضور_والتحضير_") + lessonTitle + QLatin1Char('_') + day;
}

QString LessonSheetPdf::allDaysFileName(const QString &lessonTitle)
{
    return QStringLiteral("تقرير_الحضور_الكامل_") + lessonTitle;
}

QByteArray LessonSheetPdf::daily(const LessonSheet &sheet, const QList<SeftaDoc> &roster)
{
    std::unique_ptr<SeftaPdfDocument> doc(newDocument());
    doc->addParagraph(dailyTitle, SeftaPdfTextStyle::of(20, true, SeftaPdfAlign::Center));
    doc->addSpace(8);
    doc->addParagraph(sheet.args().lessonTitle + QStringLiteral(" - ") + sheet.selectedDateText(),
                      SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    doc->addSpace(14);
    SeftaPdfTable table = baseTable({column(QStringLiteral("ت"), 0, 34), column(QStringLiteral("اسم الطالب"), 3),
                                     column(QStringLiteral("الحضور"), 1.4), column(QStringLiteral("التحضير"), 1.2)});
    for (int i = 0; i < roster.size(); ++i) {
        const SeftaDoc &s = roster.at(i);
        const QString status = sheet.statusOf(s.id);
        const std::optional<bool> mark = status == LessonSheet::excused ? std::nullopt : sheet.preparedOf(s.id);
        table.rows.append({QString::number(i + 1), nameOf(s), status, preparationText(mark)});
    }
    doc->addTable(table);
    return doc->toPdf();
}

QJsonObject LessonSheetPdf::allDaysFilter(const LessonSheet &sheet)
{
    QJsonObject filter{{QStringLiteral("subjectSectionId"), sheet.args().sectionId},
                       {QStringLiteral("subjectName"), sheet.currentSubjectName()}};
    const QString subjectId = sheet.args().subjectId.trimmed();
    if (!subjectId.isEmpty())
        filter.insert(QStringLiteral("subjectId"), subjectId);
    return filter;
}

QHash<QString, LessonSheetPdf::Totals> LessonSheetPdf::totals(const QList<SeftaDoc> &roster, const QList<QJsonObject> &records,
                                                              const QSet<QString> &allowedCreators)
{
    QHash<QString, Totals> result;
    for (const SeftaDoc &s : roster)
        result.insert(s.id, Totals{});
    QHash<QString, QJsonObject> perDay;
    QStringList order;
    for (const QJsonObject &r : records) {
        if (r.value(QLatin1String("attendanceType")).toString() == QLatin1String("dailyGeneral"))
            continue;
        if (!LessonSheet::takenOver(r, allowedCreators))
            continue;
        const QString studentId = json::text(r.value(QLatin1String("studentId")));
        const QString date = json::text(r.value(QLatin1String("date")));
        if (!result.contains(studentId) || date.isEmpty())
            continue;
        const QString key = studentId + QLatin1Char('_') + date;
        if (!perDay.contains(key))
            order << key;
        perDay.insert(key, r);
    }
    for (const QString &key : order) {
        const QJsonObject r = perDay.value(key);
        Totals &t = result[json::text(r.value(QLatin1String("studentId")))];
        const QString status = r.contains(QLatin1String("status")) ? json::text(r.value(QLatin1String("status"))) : LessonSheet::present;
        if (status == LessonSheet::present)
            ++t.present;
        else if (status == LessonSheet::absent)
            ++t.absent;
        else if (status == LessonSheet::excused)
            ++t.excused;
        if (r.value(QLatin1String("prepared")) == QJsonValue(true))
            ++t.prepared;
        else
            ++t.notPrepared;
    }
    return result;
}

QByteArray LessonSheetPdf::allDays(const QString &lessonTitle, const QList<SeftaDoc> &roster, const QHash<QString, Totals> &totals)
{
    std::unique_ptr<SeftaPdfDocument> doc(newDocument());
    doc->addParagraph(allDaysTitle, SeftaPdfTextStyle::of(20, true, SeftaPdfAlign::Center));
    doc->addSpace(8);
    doc->addParagraph(lessonTitle, SeftaPdfTextStyle::of(11, false, SeftaPdfAlign::Center));
    doc->addSpace(14);
    SeftaPdfTable table = baseTable({column(QStringLiteral("ت"), 0, 34), column(QStringLiteral("اسم الطالب"), 3),
                                     column(QStringLiteral("حاضر"), 1), column(QStringLiteral("غائب"), 1),
                                     column(QStringLiteral("مجاز"), 1), column(QStringLiteral("محضّر"), 1),
                                     column(QStringLiteral("غير محضّر"), 1.2)});
    for (int i = 0; i < roster.size(); ++i) {
        const SeftaDoc &s = roster.at(i);
        const Totals t = totals.value(s.id);
        table.rows.append({QString::number(i + 1), nameOf(s), QString::number(t.present), QString::number(t.absent),
                           QString::number(t.excused), QString::number(t.prepared), QString::number(t.notPrepared)});
    }
    doc->addTable(table);
    return doc->toPdf();
}
