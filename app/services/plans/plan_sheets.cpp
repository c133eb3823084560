#include "services/plans/plan_sheets.h"

#include "core/json_values.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"

#include <QPainter>
#include <QtDebug>

#include <algorithm>
#include <memory>

namespace {

using S = ExamCommitteeService;

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

QString firstOf(std::initializer_list<QString> values, const QString &fallback)
{
    for (const QString &v : values)
        if (!v.isEmpty())
            return v;
    return fallback;
}

QString dayOf(const QJsonValue &value)
{
    const auto d = S::dateOf(value);
    return d ? S::shortDate(*d) : QStringLiteral("-");
}

int firstPage(const QJsonObject &plan)
{
    for (const char *key : {"fromPage", "pageFrom"}) {
        const QJsonValue v = plan.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        bool ok = false;
        const int page = json::text(v).trimmed().toInt(&ok);
        return ok ? page : 1;
    }
    return 1;
}

const QColor kNavy(0x0B, 0x2E, 0x4F);
const QColor kGold(0xF4, 0xDF, 0xA0);
const QColor kLine(0xD9, 0xE1, 0xE8);
const QColor kLabelFill(0xEA, 0xF1, 0xF7);
const QColor kDetailsFill(0xF6, 0xF8, 0xFA);
const QColor kFooter(0x61, 0x61, 0x61);

} // namespace

QString PlanSheets::modeLabel(CommitteePlanPdfMode mode)
{
    return mode == CommitteePlanPdfMode::Annual ? QStringLiteral("الخطط السنوية") : QStringLiteral("الخطط الشهرية");
}

QList<PlanSelectionRow> PlanSheets::rowsOf(const QList<QJsonObject> &teachers, const QList<QJsonObject> &plans, const QStringList &schoolIds,
                                           CommitteePlanPdfMode mode, const QString &requestId)
{
    QList<QJsonObject> kept;
    for (const QJsonObject &p : plans) {
        if (!schoolIds.contains(json::text(p.value(QStringLiteral("schoolId")))))
            continue;
        if (mode == CommitteePlanPdfMode::Monthly && !requestId.trimmed().isEmpty()
            && json::text(p.value(QStringLiteral("requestId"))) != requestId)
            continue;
        kept << p;
    }
    QList<PlanSelectionRow> rows;
    for (const QJsonObject &t : teachers) {
        PlanSelectionRow row;
        row.uid = firstOf({json::text(t.value(QStringLiteral("uid"))), json::text(t.value(QStringLiteral("_documentId")))}, QString());
        row.name = firstOf({json::text(t.value(QStringLiteral("fullName"))), json::text(t.value(QStringLiteral("name")))}, QStringLiteral("مدرس"));
        for (const QJsonObject &a : S::assignmentsForTeacher(t, schoolIds)) {
            PlanSelectionEntry e;
            e.assignment = a;
            const QString key = S::assignmentKey(a);
            for (const QJsonObject &p : kept) {
                if (json::text(p.value(QStringLiteral("teacherId"))) != row.uid)
                    continue;
                if (S::planAssignmentKey(p) == key || S::assignmentMatchesPlan(a, p)) {
                    e.plan = p;
                    break;
                }
            }
            const QString planId = e.plan ? json::text(e.plan->value(QStringLiteral("_documentId"))).trimmed() : QString();
            e.key = planId.isEmpty() ? row.uid + QLatin1Char('|') + key : planId;
            row.entries << e;
        }
        row.total = int(row.entries.size());
        row.sent = int(std::count_if(row.entries.begin(), row.entries.end(), [](const PlanSelectionEntry &e) { return bool(e.plan); }));
        row.status = row.total == 0 || row.sent == 0 ? PlanSelectionRow::Status::Missing
                   : row.sent < row.total           ? PlanSelectionRow::Status::Incomplete
                                                    : PlanSelectionRow::Status::Complete;
        rows << row;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const PlanSelectionRow &a, const PlanSelectionRow &b) { return a.name < b.name; });
    return rows;
}

QSet<QString> PlanSheets::selectableKeys(const QList<PlanSelectionRow> &rows)
{
    QSet<QString> keys;
    for (const PlanSelectionRow &r : rows)
        for (const PlanSelectionEntry &e : r.entries)
            if (e.plan)
                keys.insert(e.key);
    return keys;
}

QSet<QString> PlanSheets::toggledAll(const QList<PlanSelectionRow> &rows, const QSet<QString> &selection)
{
    const QSet<QString> all = selectableKeys(rows);
    if (selection.contains(all) && selection.size() >= all.size())
        return {};
    return all;
}

QList<PlanPdfItem> PlanSheets::selectedItems(const QList<PlanSelectionRow> &rows, const QSet<QString> &selection)
{
    QList<PlanPdfItem> items;
    for (const PlanSelectionRow &r : rows)
        for (const PlanSelectionEntry &e : r.entries)
            if (e.plan && selection.contains(e.key))
                items << PlanPdfItem{r.name, e.assignment, *e.plan, e.lessonCount};
    return items;
}

QList<QPair<QString, QString>> PlanSheets::infoRows(CommitteePlanPdfMode mode, const PlanPdfItem &item)
{
    const QJsonObject &p = item.plan;
    const QJsonObject &a = item.assignment;
    auto orDash = [](const QString &v) { return v.trimmed().isEmpty() ? QStringLiteral("-") : v; };
    QList<QPair<QString, QString>> rows{
        {QStringLiteral("اسم المدرس"), orDash(item.teacherName)},
        {QStringLiteral("المدرسة"), firstOf({text(p, "schoolName"), text(a, "schoolName")}, QStringLiteral("-"))},
        {QStringLiteral("المادة"), firstOf({text(p, "subjectName"), text(a, "subject"), text(a, "subjectName")}, QStringLiteral("-"))},
        {QStringLiteral("الصف"), firstOf({text(p, "gradeName"), text(a, "gradeName")}, QStringLiteral("-"))},
        {QStringLiteral("الشعبة"), firstOf({text(p, "sectionName"), text(a, "sectionName")}, QStringLiteral("-"))},
    };
    if (mode == CommitteePlanPdfMode::Annual)
        rows << QPair<QString, QString>{QStringLiteral("السنة الدراسية"), orDash(text(p, "academicYear"))};
    else
        rows << QPair<QString, QString>{QStringLiteral("فترة الخطة"),
                                        dayOf(p.value(QStringLiteral("periodStart"))) + QStringLiteral(" - ") + dayOf(p.value(QStringLiteral("periodEnd")))};
    rows << QPair<QString, QString>{QStringLiteral("الصفحات المستهدفة"), QStringLiteral("من صفحة ") + QString::number(firstPage(p))
                                                                              + QStringLiteral(" إلى صفحة ") + QString::number(S::planToPage(p))};
    if (mode == CommitteePlanPdfMode::Monthly)
        rows << QPair<QString, QString>{QStringLiteral("عدد الحصص ضمن الفترة"), QString::number(item.lessonCount) + QStringLiteral(" حصة")};
    return rows;
}

QString PlanSheets::fileName(CommitteePlanPdfMode mode, QDate day)
{
    return QStringLiteral("sefta_") + (mode == CommitteePlanPdfMode::Annual ? QStringLiteral("annual") : QStringLiteral("monthly"))
         + QStringLiteral("_plans_") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".pdf");
}

namespace {

// One sheet of a plan: the header band, the information table, the details (their first detailsLength characters),
// and the footer with the sheet's counter.
void addSheet(SeftaPdfDocument &doc, CommitteePlanPdfMode mode, const PlanPdfItem &item, int i, int n, int detailsLength,
              const QImage &mark)
{
    SeftaPdfTable band;
    band.showHeader = false;
    band.borderWidth = 0;
    band.cornerRadius = 12;
    band.paddingH = 16;
    band.paddingV = 10;
    band.columns = {SeftaPdfColumn{QString(), 0, 1, SeftaPdfAlign::Right, std::nullopt}};
    // The mark at the band's end (its left side), beside the school's name, when it was loaded.
    if (!mark.isNull())
        band.columns << SeftaPdfColumn{QString(), PlanSheets::headerMarkSide + 2 * 8, 0, SeftaPdfAlign::Center, std::nullopt};
    SeftaPdfCell school(firstOf({text(item.plan, "schoolName"), text(item.assignment, "schoolName")}, QStringLiteral("المدرسة")));
    school.fill = kNavy;
    school.color = Qt::white;
    school.bold = true;
    school.size = 18;
    SeftaPdfCell kind(mode == CommitteePlanPdfMode::Annual ? QStringLiteral("الخطة السنوية") : QStringLiteral("الخطة الشهرية"));
    kind.fill = kNavy;
    kind.color = kGold;
    kind.bold = true;
    kind.size = 13;
    band.rows = {{school}, {kind}};
    if (!mark.isNull()) {
        SeftaPdfCell picture = SeftaPdfCell::picture(mark, QSizeF(PlanSheets::headerMarkSide, PlanSheets::headerMarkSide), 8);
        picture.fill = kNavy;
        SeftaPdfCell beside;
        beside.fill = kNavy;
        band.rows = {{school, picture}, {kind, beside}};
    }
    doc.addTable(band);
    doc.addSpace(18);

    SeftaPdfTable info;
    info.showHeader = false;
    info.borderColor = kLine;
    info.borderWidth = 0.6;
    info.paddingH = 9;
    info.paddingV = 9;
    info.bodySize = 11;
    info.columns = {SeftaPdfColumn{QString(), 0, 1.35, SeftaPdfAlign::Right, std::nullopt},
                    SeftaPdfColumn{QString(), 0, 3.65, SeftaPdfAlign::Left, std::nullopt}};
    for (const auto &[label, value] : PlanSheets::infoRows(mode, item)) {
        SeftaPdfCell l(label);
        l.bold = true;
        l.fill = kLabelFill;
        l.align = SeftaPdfAlign::Right;
        SeftaPdfCell v(value);
        v.align = SeftaPdfAlign::Left;
        info.rows << QList<SeftaPdfCell>{l, v};
    }
    doc.addTable(info);
    doc.addSpace(18);

    SeftaPdfTable details;
    details.showHeader = false;
    details.borderColor = kLine;
    details.borderWidth = 0.7;
    details.cornerRadius = 10;
    details.paddingH = 15;
    details.paddingV = 8;
    details.columns = {SeftaPdfColumn{QString(), 0, 1, SeftaPdfAlign::Right, std::nullopt}};
    SeftaPdfCell heading(QStringLiteral("تفاصيل الخطة"));
    heading.bold = true;
    heading.size = 14;
    heading.color = kNavy;
    heading.fill = kDetailsFill;
    const QString body = text(item.plan, "details");
    SeftaPdfCell content(body.isEmpty() ? QStringLiteral("لا توجد تفاصيل إضافية.") : body.left(detailsLength));
    content.size = 12;
    content.fill = kDetailsFill;
    details.rows = {{heading}, {content}};
    doc.addTable(details);
    doc.addFlexibleSpace();
    doc.addRule(0.6, kLine, 4);
    SeftaPdfTextStyle footer = SeftaPdfTextStyle::of(9);
    footer.color = kFooter;
    doc.addTwoEnds(QStringLiteral("اللجنة الامتحانية - Sefta"), QString::number(i + 1) + QStringLiteral(" / ") + QString::number(n), footer);

}

SeftaPdfDocument *newDocument(const QString &title)
{
    auto *doc = new SeftaPdfDocument(SeftaPdfPageFormat::a4().withMargins(32));
    doc->setTitle(title);
    return doc;
}

// How much of a plan's details fits on its one sheet (all of them when they fit).
int fittingLength(CommitteePlanPdfMode mode, const PlanPdfItem &item, const QImage &mark)
{
    const int full = int(json::text(item.plan.value(QStringLiteral("details"))).trimmed().size());
    auto fits = [&](int length) {
        SeftaPdfDocument probe(SeftaPdfPageFormat::a4().withMargins(32));
        addSheet(probe, mode, item, 0, 1, length, mark);
        return probe.layout().size() <= 1;
    };
    if (fits(full))
        return full;
    int low = 0, high = full;   // fits(low), not fits(high)
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (fits(mid) ? low : high) = mid;
    }
    return low;
}

} // namespace

QImage PlanSheets::brandMark()
{
    QImage mark;
    try {
        if (!mark.loadFromData(SeftaPdfFonts::assetBytes(QStringLiteral("assets/images/sefta_splash_mark.png")), "PNG"))
            mark = QImage();
    } catch (const std::exception &e) {
        qDebug().noquote() << "Plan sheets without the brand mark: " + QString::fromUtf8(e.what());
        mark = QImage();
    }
    return mark;
}

namespace {

// The smallest part of `image` that holds all its pixels that are not wholly transparent (null when there are none).
QImage visiblePart(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int left = argb.width(), right = -1, top = argb.height(), bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < left)
        return {};
    return argb.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

} // namespace

QImage PlanSheets::watermark(const QImage &mark)
{
    // Two pixels per point of an A4 page; transparent but for the mark.
    constexpr double scale = 2.0;
    const QSizeF page(595.28, 841.89);
    QImage canvas(QSize(int(page.width() * scale), int(page.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    if (mark.isNull())
        return canvas;
    // Only the mark's visible part is fitted and centred: a picture with a transparent border on one side would
    // otherwise sit off the page's centre.
    const QImage visible = visiblePart(mark);
    if (visible.isNull())
        return canvas;
    const QSizeF fitted = QSizeF(visible.size()).scaled(QSizeF(watermarkSide, watermarkSide), Qt::KeepAspectRatio) * scale;
    // The content area has equal margins on every side, so its centre is the page's.
    const QRectF at(QPointF(canvas.width() - fitted.width(), canvas.height() - fitted.height()) / 2.0, fitted);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(at, visible);
    return canvas;
}

std::unique_ptr<SeftaPdfDocument> PlanSheets::document(CommitteePlanPdfMode mode, const QList<PlanPdfItem> &items,
                                                       const QString &title, const QImage &mark)
{
    std::unique_ptr<SeftaPdfDocument> doc(newDocument(title));
    if (!mark.isNull())
        doc->setBackground(SeftaPdfBackground::image(watermark(mark), watermarkOpacity));
    const int n = int(items.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            doc->addPageBreak();
        // A sheet never runs on to a second page: details longer than the room left are cut.
        addSheet(*doc, mode, items.at(i), i, n, fittingLength(mode, items.at(i), mark), mark);
    }
    return doc;
}

QByteArray PlanSheets::build(CommitteePlanPdfMode mode, const QList<PlanPdfItem> &items, const QString &title)
{
    return document(mode, items, title, brandMark())->toPdf();
}

QCoro::Task<QList<PlanSelectionRow>> PlanSheets::load(CommitteePlanPdfMode mode, QStringList schoolIds, QString requestId)
{
    if (schoolIds.isEmpty())
        co_return {};
    const QList<QJsonObject> teachers = co_await S::teachersForSchoolIds(schoolIds);
    // The server hands the caller only the plans of its own schools.
    const QList<QJsonObject> plans = co_await SeftaDocumentStore::all(
        mode == CommitteePlanPdfMode::Annual ? QStringLiteral("teacher_annual_plans") : QStringLiteral("teacher_monthly_plans"));
    QList<PlanSelectionRow> rows = rowsOf(teachers, plans, schoolIds, mode, requestId);
    if (mode == CommitteePlanPdfMode::Monthly) {
        for (PlanSelectionRow &r : rows) {
            for (PlanSelectionEntry &e : r.entries) {
                if (!e.plan)
                    continue;
                const auto start = S::dateOf(e.plan->value(QStringLiteral("periodStart")));
                const auto end = S::dateOf(e.plan->value(QStringLiteral("periodEnd")));
                if (start && end)
                    e.lessonCount = co_await S::scheduledLessonCount(e.assignment, end->toLocalTime(), start->toLocalTime(), r.uid);
            }
        }
    }
    co_return rows;
}
