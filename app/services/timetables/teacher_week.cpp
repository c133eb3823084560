/*
 * Turns a teacher's timetable rows into an ordered week, its totals and a printable PDF. Time
 * texts may be in 24-hour form, in 12-hour form with a mark, or a whole range in one field:
 * startText picks the field, timeToMinutes makes it sortable, and lessonTimes and displayTime
 * prepare it for reading. groupByDay and ordered sort by the same minutes, and pdf prints the
 * groups, taking the two lines of each box from pdfLessonLines. The rows passed in are never
 * changed; sorting works on copies.
 */
#include "services/timetables/teacher_week.h"

#include "core/json_values.h"
#include "services/pdf/sefta_pdf_document.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// The whole number of a text, or none.
std::optional<int> wholeNumber(const QString &text)
{
    // toInt accepts the text only as a whole, so an empty text or "05 م" gives none and not 5.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

} // namespace

const QStringList &TeacherWeek::days()
{
    // Friday is included here, unlike in LessonTimes::schoolDays(), so indexes match between the
    // two lists only up to Thursday.
    static const QStringList week{QStringLiteral("السبت"),    QStringLiteral("الأحد"),     QStringLiteral("الاثنين"),
                                  QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء"), QStringLiteral("الخميس"),
                                  QStringLiteral("الجمعة")};
    return week;
}

int TeacherWeek::dayOrder(const QString &day)
{
    const int i = int(days().indexOf(day));
    // 99 lies beyond the last real index, 6, so unknown days sort after Friday.
    return i < 0 ? 99 : i;
}

QString TeacherWeek::startText(const QJsonObject &row)
{
    const QJsonValue start = row.value(QStringLiteral("startTimeText"));
    // Only a missing or null startTimeText falls back to timeText; an empty one is kept and counts
    // as having no time.
    if (start.isUndefined() || start.isNull())
        return json::text(row.value(QStringLiteral("timeText")));
    return json::text(start);
}

int TeacherWeek::timeToMinutes(const QString &text)
{
    const QString t = text.trimmed();
    const QStringList pieces = t.split(QLatin1Char(':'));
    // A text without a colon holds no clock time and gets the special value.
    if (pieces.size() < 2)
        return untimed;
    // An hour that is no number counts as 0, so the text still sorts by its minutes.
    int hours = wholeNumber(pieces.at(0)).value_or(0);
    // The minute is the run of digits the second piece starts with ("30 م" gives 30).
    const QString second = pieces.at(1).trimmed();
    // In a range such as "08:00 ص - 09:20 ص" the second piece is "00 ص - 09". Stopping at the
    // first non-digit gives minute 0 and leaves "ص - 09", whose start is the mark of the first
    // time, so the result is 480.
    qsizetype digits = 0;
    while (digits < second.size() && second.at(digits) >= QLatin1Char('0') && second.at(digits) <= QLatin1Char('9'))
        ++digits;
    const int minutes = digits > 0 ? second.left(digits).toInt() : 0;
    // A 12-hour text carries its mark after the minute ("01:30 م"): only the first time of the text counts.
    const QString rest = second.mid(digits).trimmed();
    // Only hours 1 to 11 are raised: "01:30 م" gives 13 * 60 + 30 = 810, while 12 is already noon
    // and a 24-hour 13 with a mark stays 13. "12:15 ص" gives 15.
    if (rest.startsWith(QStringLiteral("م")) && hours >= 1 && hours <= 11)
        hours += 12;
    else if (rest.startsWith(QStringLiteral("ص")) && hours == 12)
        hours = 0;
    return hours * 60 + minutes;
}

QPair<QString, QString> TeacherWeek::lessonTimes(const QJsonObject &row)
{
    QString start = startText(row).trimmed();
    QString end = textOf(row, "endTimeText").trimmed();
    // The start text is split only when no end is stored. "08:00 - 09:20" then gives both times;
    // with a stored end the start is returned uncut.
    if (end.isEmpty() && start.contains(QLatin1Char('-'))) {
        QStringList pieces;
        for (const QString &p : start.split(QLatin1Char('-'))) {
            if (!p.trimmed().isEmpty())
                pieces << p.trimmed();
        }
        // With fewer than two non-empty pieces there is no range, so the start keeps its text and
        // the end stays empty.
        if (pieces.size() >= 2) {
            start = pieces.at(0);
            end = pieces.at(1);
        }
    }
    return {start, end};
}

QString TeacherWeek::displayTime(const QString &text)
{
    const QString t = text.trimmed();
    const QStringList pieces = t.split(QLatin1Char(':'));
    if (pieces.size() < 2)
        return t;
    const std::optional<int> h = wholeNumber(pieces.at(0));
    const std::optional<int> m = wholeNumber(pieces.at(1));
    // "01:30 م" ends here because "30 م" is no whole number, and it is returned as it stands with
    // its own mark. Only pure 24-hour texts are converted below.
    if (!h || !m)
        return t;
    // % keeps the sign of its left side in C++, so adding 12 and taking the remainder again brings
    // a negative hour into 0 to 11. "13:05" gives 1 and is shown as "1:05 م", with the hour
    // unpadded.
    int shown = ((*h % 12) + 12) % 12;
    if (shown == 0)
        shown = 12;
    return QString::number(shown) + QLatin1Char(':') + QString::number(*m).rightJustified(2, QLatin1Char('0')) +
           QLatin1Char(' ') + (*h < 12 ? QStringLiteral("ص") : QStringLiteral("م"));
}

QString TeacherWeek::gradeSection(const QJsonObject &row)
{
    QStringList parts;
    for (const char *key : {"gradeName", "sectionName"}) {
        const QString v = textOf(row, key).trimmed();
        // Empty parts are left out before joining, so a row with only a grade shows no stray
        // separator.
        if (!v.isEmpty())
            parts << v;
    }
    return parts.join(QStringLiteral(" - "));
}

QList<QPair<QString, QList<QJsonObject>>> TeacherWeek::groupByDay(const QList<QJsonObject> &rows)
{
    QList<QPair<QString, QList<QJsonObject>>> groups;
    // The seven days are laid down first, so each has a group in week order even without lessons.
    // Other day texts, the empty one included, get groups after them in the order they are met.
    for (const QString &d : days())
        groups.append({d, {}});
    for (const QJsonObject &row : rows) {
        const QString day = textOf(row, "dayName").trimmed();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == day; });
        if (it == groups.end()) {
            groups.append({day, {row}});
        } else {
            it->second.append(row);
        }
    }
    for (auto &g : groups)
        std::stable_sort(g.second.begin(), g.second.end(), [](const QJsonObject &a, const QJsonObject &b) {
            // Rows starting at the same minute keep their incoming order, since the sort is
            // stable.
            return timeToMinutes(startText(a)) < timeToMinutes(startText(b));
        });
    return groups;
}

QList<QJsonObject> TeacherWeek::ordered(const QList<QJsonObject> &rows)
{
    QList<QJsonObject> out = rows;
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        // Unknown days all share rank 99, so among themselves they are ordered by time alone.
        const int da = dayOrder(textOf(a, "dayName")), db = dayOrder(textOf(b, "dayName"));
        if (da != db)
            return da < db;
        return timeToMinutes(startText(a)) < timeToMinutes(startText(b));
    });
    return out;
}

TeacherWeek::Figures TeacherWeek::figures(const QList<QJsonObject> &rows)
{
    // Sets count each day and school once, however many lessons fall on it. Only the seven known
    // days are counted, while the first figure is simply the number of rows.
    QSet<QString> dayNames, schools;
    for (const QJsonObject &row : rows) {
        const QString day = textOf(row, "dayName").trimmed();
        if (days().contains(day))
            dayNames.insert(day);
        const QString school = textOf(row, "schoolName").trimmed();
        if (!school.isEmpty())
            schools.insert(school);
    }
    return {int(rows.size()), int(dayNames.size()), int(schools.size())};
}

QPair<QString, QString> TeacherWeek::pdfLessonLines(const QJsonObject &row)
{
    const auto [start, end] = lessonTimes(row);
    // A lesson without an end shows its start alone, with no dangling dash; "08:00" and "09:20"
    // give "8:00 ص - 9:20 ص".
    const QString time = end.isEmpty() ? displayTime(start) : displayTime(start) + QStringLiteral(" - ") + displayTime(end);
    const QString label = gradeSection(row);
    return {time + QStringLiteral("  •  ") + textOf(row, "subject"),
            textOf(row, "schoolName") + QStringLiteral("  |  ") + (label.isEmpty() ? QStringLiteral("-") : label)};
}

QString TeacherWeek::pdfFooter()
{
    // The name is read at each call, so a name set later in the run is picked up.
    const QString program = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Sefta")
                                                                         : QCoreApplication::applicationName();
    return QStringLiteral("تم إنشاء الجدول بواسطة ") + program;
}

QByteArray TeacherWeek::pdf(const QList<QJsonObject> &rows)
{
    const SeftaPdfPageFormat format = SeftaPdfPageFormat::a4().landscape().withMargins(QMarginsF(18, 18, 18, 18));
    SeftaPdfDocument doc(format);
    doc.setTitle(QStringLiteral("جدول المدرس الأسبوعي"));
    doc.addHeading(QStringLiteral("جدول المدرس الأسبوعي"), 22);
    doc.addSpace(10);
    SeftaPdfTable table;
    table.columns = {SeftaPdfColumn{QStringLiteral("اليوم"), 70, 1, SeftaPdfAlign::Center, std::nullopt},
                     SeftaPdfColumn{QStringLiteral("الدروس مرتبة حسب الوقت"), 0, 1, SeftaPdfAlign::Right, std::nullopt}};
    table.borderColor = QColor(0x9E, 0x9E, 0x9E);
    table.borderWidth = 0.5;
    table.headerSize = 9;
    table.bodySize = 9;
    table.paddingH = 6;
    table.paddingV = 6;
    const auto groups = groupByDay(rows);
    // Walking the fixed week, not the groups, gives the table exactly seven rows. Groups that
    // groupByDay added for other day texts are passed over.
    for (const QString &day : days()) {
        QList<QJsonObject> dayRows;
        for (const auto &g : groups)
            if (g.first == day)
                dayRows = g.second;
        SeftaPdfCell dayCell(day);
        dayCell.bold = true;
        dayCell.align = SeftaPdfAlign::Center;
        SeftaPdfCell lessons;
        lessons.padding = 5;
        // A day without lessons keeps its row and says so in grey text in place of boxes.
        if (dayRows.isEmpty()) {
            lessons.text = QStringLiteral("لا توجد دروس");
            lessons.color = QColor(0x75, 0x75, 0x75);
        } else {
            // One rounded box per lesson, flowing in lines from the right.
            SeftaPdfTileFlow boxes;
            // The boxes follow the order of the rows, which groupByDay has already sorted by start
            // time.
            for (const QJsonObject &row : dayRows) {
                const auto [first, second] = pdfLessonLines(row);
                boxes.tiles.append({first, second});
            }
            lessons.tiles = boxes;
        }
        lessons.align = SeftaPdfAlign::Right;
        table.rows.append({dayCell, lessons});
    }
    doc.addTable(table);
    doc.addSpace(10);
    SeftaPdfTextStyle footer = SeftaPdfTextStyle::of(8, false, SeftaPdfAlign::Center);
    footer.color = QColor(0x75, 0x75, 0x75);
    doc.addParagraph(pdfFooter(), footer);
    return doc.toPdf();
}
