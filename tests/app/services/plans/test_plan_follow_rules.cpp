// The pure rules of the committee's analysis, the daily plans and the annual plan dialog, as tables of the cases
// that decide them.

#include "app_test_support.h"
#include "core/coro_copy.h"
#include "pages/plans/monitor_plans_page.h"
#include "pages/plans/teacher_plan_pages.h"
#include "services/committee/exam_committee_service.h"
#include "services/plans/daily_plans.h"
#include "services/plans/plan_chat_handoff.h"
#include "services/plans/plan_files.h"
#include "services/plans/plan_sheets.h"
#include "services/plans/plan_progress_analysis.h"
#include "services/pdf/sefta_pdf_document.h"

#include <QJsonArray>
#include <QBuffer>
#include <QElapsedTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QTimeZone>
#include <QtTest>

#include <qcorotimer.h>

#include "core/sefta_error.h"

#include <optional>

using A = PlanProgressAnalysis;
using D = DailyPlanService;

Q_DECLARE_METATYPE(std::optional<int>)

class TestPlanFollowRules : public QObject
{
    Q_OBJECT

private slots:
    void progress_data()
    {
        QTest::addColumn<QJsonObject>("plan");
        QTest::addColumn<std::optional<int>>("reached");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("difference");
        const QJsonObject span20{{"fromPage", 10}, {"toPage", 29}};
        QTest::newRow("exactly half is normal") << span20 << std::optional<int>(19) << 50 << A::normal << "أقل من نهاية الخطة بمقدار 10 صفحة";
        QTest::newRow("under half is late") << span20 << std::optional<int>(18) << 45 << A::late << "أقل من نهاية الخطة بمقدار 11 صفحة";
        QTest::newRow("at the target") << span20 << std::optional<int>(29) << 100 << A::normal << "مطابق تماماً للخطة";
        QTest::newRow("beyond the target") << span20 << std::optional<int>(33) << 100 << A::advanced << "متجاوز للخطة بمقدار 4 صفحة";
        QTest::newRow("below the first page") << span20 << std::optional<int>(4) << 0 << A::late << "أقل من نهاية الخطة بمقدار 25 صفحة";
        QTest::newRow("no preparation") << span20 << std::optional<int>() << 0 << A::noPreparation << "";
        QTest::newRow("no target page") << QJsonObject{} << std::optional<int>(1) << 0 << A::advanced << "متجاوز للخطة بمقدار 1 صفحة";
        QTest::newRow("first after target, above") << QJsonObject{{"fromPage", 40}, {"toPage", 30}} << std::optional<int>(35) << 0 << A::advanced
                                                   << "متجاوز للخطة بمقدار 5 صفحة";
        QTest::newRow("first after target, below") << QJsonObject{{"fromPage", 40}, {"toPage", 30}} << std::optional<int>(25) << 0 << A::late
                                                   << "أقل من نهاية الخطة بمقدار 5 صفحة";
        QTest::newRow("a half rounds up") << QJsonObject{{"fromPage", 1}, {"toPage", 8}} << std::optional<int>(5) << 63 << A::normal
                                          << "أقل من نهاية الخطة بمقدار 3 صفحة";
    }

    void progress()
    {
        QFETCH(QJsonObject, plan);
        QFETCH(std::optional<int>, reached);
        QFETCH(int, percent);
        QFETCH(QString, status);
        QFETCH(QString, difference);
        PlanAnalysisRow row;
        row.plan = plan;
        row.reachedPage = reached;
        row.targetPage = ExamCommitteeService::planToPage(plan);
        QCOMPARE(A::rounded(A::progressPercent(row)), percent);
        QCOMPARE(A::status(row), status);
        QCOMPARE(A::differenceText(row).value_or(QString()), difference);
    }

    void latestPlanPerTeacherAndAssignment()
    {
        auto plan = [](const char *id, const char *teacher, const char *school, const QJsonValue &end, const QJsonValue &updated = {}) {
            QJsonObject p{{"_documentId", id}, {"teacherId", teacher}, {"schoolId", school}, {"subjectName", QStringLiteral("العلوم")},
                          {"gradeName", QStringLiteral("الأول")}, {"sectionName", QStringLiteral("أ")}};
            if (!end.isUndefined())
                p.insert("periodEnd", end);
            if (!updated.isUndefined())
                p.insert("updatedAt", updated);
            return p;
        };
        const QList<QJsonObject> plans{
            plan("old", "t1", "s1", "2026-03-31T21:00:00.000Z"),
            plan("other-school", "t1", "s9", "2026-12-31T21:00:00.000Z"),
            plan("new", "t1", "s1", "2026-04-29T21:00:00.000Z"),
            plan("same-day", "t1", "s1", "2026-04-29T21:00:00.000Z"),
            plan("no-teacher", "", "s1", "2026-05-29T21:00:00.000Z"),
            plan("t2-undated", "t2", "s1", QJsonValue(), "2026-02-01T10:00:00.000Z"),
        };
        QStringList ids;
        for (const QJsonObject &p : A::latestPlans(plans, {"s1"}))
            ids << p.value("_documentId").toString();
        // The later period wins; on the same day the one read first stays; no teacher or another school: out.
        QCOMPARE(ids, (QStringList{"new", "t2-undated"}));
        QVERIFY(A::latestPlans(plans, {}).isEmpty());
    }

    void resolutionAndOverall()
    {
        QCOMPARE(A::resolutionText({{"resolutionType", "extended"}}).value_or(QString()), QStringLiteral("تمديد بالإضافة"));
        QCOMPARE(A::resolutionText({{"resolutionType", "skipped"}, {"resolutionReason", QStringLiteral("عطلة")}}).value_or(QString()),
                 QStringLiteral("تخطي الخطة: عطلة"));
        QCOMPARE(A::resolutionText({{"resolutionType", "skipped"}}).value_or(QString("none")), QStringLiteral("تخطي الخطة: "));
        QVERIFY(!A::resolutionText({}));
        PlanAnalysisRow half{{{"fromPage", 1}, {"toPage", 10}}, 5, 10, 0};
        PlanAnalysisRow full{{{"fromPage", 1}, {"toPage", 10}}, 12, 10, 0};
        QCOMPARE(A::overallPercent({half, full}), 75);
        QCOMPARE(A::overallPercent({}), 0);
        QCOMPARE(A::pageOf(QJsonValue("17")), std::optional<int>(17));
        QVERIFY(!A::pageOf(QJsonValue("17a")));
        QVERIFY(!A::pageOf(QJsonValue()));
    }

    void dailyAccess_data()
    {
        QTest::addColumn<QList<QJsonObject>>("messages");
        QTest::addColumn<bool>("open");
        auto access = [](const char *school, const QJsonValue &enabled) {
            return QJsonObject{{"type", "dailyPlanAccess"}, {"schoolId", school}, {"enabled", enabled}};
        };
        QTest::newRow("none") << QList<QJsonObject>{} << false;
        QTest::newRow("on") << QList<QJsonObject>{access("s1", true)} << true;
        QTest::newRow("the text true") << QList<QJsonObject>{access("s1", "true")} << false;
        QTest::newRow("another school") << QList<QJsonObject>{access("s2", true)} << false;
        QTest::newRow("the last one decides") << QList<QJsonObject>{access("s1", true), access("s2", false), access("s1", false)} << false;
        QTest::newRow("other messages ignored")
            << QList<QJsonObject>{access("s1", true), QJsonObject{{"type", "monthlyPlanRequest"}, {"schoolId", "s1"}, {"enabled", false}}} << true;
    }

    void dailyAccess()
    {
        QFETCH(QList<QJsonObject>, messages);
        QFETCH(bool, open);
        QCOMPARE(D::accessOpen(messages, "s1"), open);
    }

    void dailyPlanDocument()
    {
        const QJsonObject assignment{{"gradeName", QStringLiteral("الثالث")}, {"sectionId", 4}};
        const QDateTime day(QDate(2026, 4, 15), QTime(0, 0));
        const QJsonObject doc = D::planDocument({}, "u1", "s1", QStringLiteral("النور"), assignment, "  ", QStringLiteral(" تفاصيل "), day, "now");
        QCOMPARE(doc.value("teacherName").toString(), QStringLiteral("مدرس"));
        QCOMPARE(doc.value("subjectName").toString(), QStringLiteral("مادة"));
        QCOMPARE(doc.value("title").toString(), QString());
        QCOMPARE(doc.value("details").toString(), QStringLiteral("تفاصيل"));
        QCOMPARE(doc.value("sectionId").toString(), QStringLiteral("4"));
        QCOMPARE(doc.value("sectionName").toString(), QString());
        QCOMPARE(doc.value("teacherUid").toString(), QStringLiteral("u1"));
        QVERIFY(doc.value("planDate").toString().endsWith(QLatin1Char('Z')));
        // The picked day reads back as the same local day.
        QCOMPARE(D::dayText(doc.value("planDate")), QStringLiteral("15/04/2026"));
        QCOMPARE(D::dayText(QJsonValue("not a date")), QStringLiteral("-"));
        QCOMPARE(TeacherDailyPlanPage::assignmentChoiceLabel({{"subjectName", QStringLiteral("العلوم")}, {"gradeName", QStringLiteral("الأول")},
                                                               {"sectionName", " "}}),
                 QStringLiteral("العلوم • الأول"));
    }

    void dailyPlanOrderAndScope()
    {
        const QList<QJsonObject> entries{
            {{"_documentId", "a"}, {"entryType", "dailyPlan"}, {"schoolId", "s1"}, {"planDate", "2026-04-01T21:00:00.000Z"}},
            {{"_documentId", "b"}, {"entryType", "dailyPlan"}, {"schoolId", "s1"}, {"createdAt", "2026-04-10T08:00:00.000Z"}},
            {{"_documentId", "c"}, {"entryType", "dailyPlan"}, {"schoolId", "s1"}, {"planDate", "broken"}},
            {{"_documentId", "d"}, {"entryType", "preparation"}, {"schoolId", "s1"}, {"planDate", "2026-05-01T21:00:00.000Z"}},
            {{"_documentId", "e"}, {"entryType", "dailyPlan"}, {"schoolId", "s2"}, {"planDate", "2026-05-01T21:00:00.000Z"}},
        };
        QList<QJsonObject> plans = D::dailyPlansOf(entries, {"s1"}, true);
        D::sortNewestFirst(plans, "planDate", "createdAt");
        QStringList ids;
        for (const QJsonObject &p : plans)
            ids << p.value("_documentId").toString();
        // Without planDate the creation time orders it; an unreadable date goes last.
        QCOMPARE(ids, (QStringList{"b", "a", "c"}));
        QVERIFY(D::dailyPlansOf(entries, {}, true).isEmpty());
        QCOMPARE(D::dailyPlansOf(entries, {}, false).size(), 4);
    }

    void annualDialog_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("error");
        QTest::newRow("one page") << "5" << "5" << "";
        QTest::newRow("Arabic-Indic digits") << "٣" << "١٢" << "";
        QTest::newRow("last before first") << "6" << "5" << "صفحة النهاية لا يمكن أن تكون قبل البداية";
        QTest::newRow("zero") << "0" << "5" << "اكتب الصفحات بشكل صحيح";
        QTest::newRow("empty") << "" << "5" << "اكتب الصفحات بشكل صحيح";
    }

    void annualDialog()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, error);
        QString problem;
        const auto result = TeacherAnnualPlansPage::checkDialog(" 2026-2027 ", from, to, QStringLiteral(" الفصل الأول "), &problem);
        QCOMPARE(problem, error);
        QCOMPARE(bool(result), error.isEmpty());
        if (result) {
            QCOMPARE(result->academicYear, QStringLiteral("2026-2027"));
            QCOMPARE(result->details, QStringLiteral("الفصل الأول"));
            QVERIFY(result->toPage >= result->fromPage);
        }
        QCOMPARE(TeacherAnnualPlansPage::defaultYear(QDate(2026, 9, 1)), QStringLiteral("2026-2027"));
    }

    void annualPlansByAssignment()
    {
        const QJsonObject key{{"schoolId", "s1"}, {"subject", QStringLiteral("العلوم")}};
        auto plan = [&](const char *id, const char *teacher, const char *school, const char *year) {
            QJsonObject p = key;
            p.insert("_documentId", id);
            p.insert("teacherId", teacher);
            p.insert("schoolId", school);
            p.insert("academicYear", year);
            p.insert("assignmentKey", ExamCommitteeService::assignmentKey(p));
            return p;
        };
        const QHash<QString, QJsonObject> byKey = TeacherAnnualPlansPage::plansByKey(
            {plan("y1", "u1", "s1", "2025-2026"), plan("y2", "u1", "s1", "2026-2027"), plan("other", "u2", "s1", "2027-2028"),
             plan("elsewhere", "u1", "s2", "2027-2028")},
            "u1", "s1");
        QCOMPARE(byKey.size(), 1);
        QCOMPARE(byKey.value(ExamCommitteeService::assignmentKey(key)).value("_documentId").toString(), QStringLiteral("y2"));
    }

    void planPeriod_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("September to June") << 2025 << 9 << 6 << false << "2025-09-01" << "2026-06-30";
        QTest::newRow("one leap February") << 2024 << 2 << 11 << true << "2024-02-01" << "2024-02-29";
        QTest::newRow("March to May") << 2026 << 3 << 5 << false << "2026-03-01" << "2026-05-31";
        QTest::newRow("the same month") << 2026 << 4 << 4 << false << "2026-04-01" << "2026-04-30";
    }

    void planPeriod()
    {
        QFETCH(int, year);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, single);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const SchoolPlanPeriod p = SchoolPlanPeriod::of(year, from, to, single);
        QCOMPARE(PlanFileService::day(p.start), start);
        QCOMPARE(PlanFileService::day(p.end), end);
    }

    void planFileRow()
    {
        const SchoolPlanPeriod p = SchoolPlanPeriod::of(2026, 9, 6, false);
        const QJsonObject pdf = PlanFileService::rowData("s1", QStringLiteral("العلوم"), "annual", "pdf", "k1", "a.pdf", p);
        QVERIFY(!pdf.contains("periodStart") && !pdf.contains("periodEnd"));
        const QJsonObject written = PlanFileService::rowData("s1", QStringLiteral("العلوم"), "monthly", "written", "k1",
                                                             PlanFileService::writtenFileName("monthly"), p);
        QCOMPARE(written.value("fileName").toString(), QStringLiteral("plan_monthly.txt"));
        QCOMPARE(written.value("periodEnd").toString(), QStringLiteral("2027-06-30"));
        const QJsonObject teacher{{"assignments", QJsonArray{QJsonObject{{"schoolId", "s1"}, {"subject", QStringLiteral("العلوم")}},
                                                             QJsonObject{{"schoolId", "s1"}, {"subjectName", QStringLiteral("الفيزياء")}},
                                                             QJsonObject{{"schoolId", "s1"}, {"subject", QStringLiteral("العلوم")}},
                                                             QJsonObject{{"schoolId", "s2"}, {"subject", QStringLiteral("الأحياء")}},
                                                             QJsonObject{{"schoolId", "s1"}, {"subject", " "}}}}};
        QCOMPARE(PlanFileService::subjectsOf(teacher, "s1"), (QStringList{QStringLiteral("العلوم"), QStringLiteral("الفيزياء")}));
        QVERIFY(PlanFileService::subjectsOf({}, "s1").isEmpty());
    }

    void planSelection()
    {
        auto assignment = [](const char *school, const char *subject) {
            return QJsonObject{{"schoolId", school}, {"subject", subject}, {"gradeName", QStringLiteral("الأول")}};
        };
        auto plan = [](const char *id, const char *teacher, const QJsonObject &a, const char *request = "r1") {
            // As the server stores it: the subject under subjectName.
            QJsonObject p = a;
            p.remove("subject");
            p.insert("subjectName", a.value("subject"));
            p.insert("_documentId", id);
            p.insert("teacherId", teacher);
            p.insert("requestId", request);
            p.insert("assignmentKey", ExamCommitteeService::assignmentKey(a));
            return p;
        };
        const QJsonObject math = assignment("s1", "math"), physics = assignment("s1", "physics"), art = assignment("s1", "art"),
                          elsewhere = assignment("s9", "math");
        const QList<QJsonObject> teachers{
            {{"uid", "t2"}, {"fullName", QStringLiteral("ب")}, {"assignments", QJsonArray{math, physics, art}}},
            {{"uid", "t1"}, {"fullName", QStringLiteral("أ")}, {"assignments", QJsonArray{elsewhere}}},
        };
        const QList<QJsonObject> plans{plan("p-math", "t2", math), plan("p-physics", "t2", physics),
                                       plan("p-other-request", "t2", art, "r2"), plan("p-foreign", "t1", elsewhere)};
        const QList<PlanSelectionRow> rows = PlanSheets::rowsOf(teachers, plans, {"s1"}, CommitteePlanPdfMode::Monthly, "r1");
        QCOMPARE(rows.size(), 2);
        // Sorted by name; a teacher without assignments in the schools has nothing to send.
        QCOMPARE(rows[0].name, QStringLiteral("أ"));
        QCOMPARE(int(rows[0].status), int(PlanSelectionRow::Status::Missing));
        QCOMPARE(rows[0].total, 0);
        // Two of three sent; the plan of another request is not offered.
        QCOMPARE(int(rows[1].status), int(PlanSelectionRow::Status::Incomplete));
        QCOMPARE(rows[1].sent, 2);
        QCOMPARE(rows[1].total, 3);
        QCOMPARE(PlanSheets::selectableKeys(rows), (QSet<QString>{"p-math", "p-physics"}));
        QSet<QString> chosen = PlanSheets::toggledAll(rows, {});
        QCOMPARE(chosen.size(), 2);
        QVERIFY(PlanSheets::toggledAll(rows, chosen).isEmpty());
        chosen.insert("t2|" + ExamCommitteeService::assignmentKey(art));   // a key without a plan is skipped
        const QList<PlanPdfItem> items = PlanSheets::selectedItems(rows, chosen);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].teacherName, QStringLiteral("ب"));
        // Without a request every request's plans count.
        QCOMPARE(PlanSheets::rowsOf(teachers, plans, {"s1"}, CommitteePlanPdfMode::Monthly, "")[1].sent, 3);
    }

    void planSheets()
    {
        const PlanPdfItem annual{QStringLiteral("أ. علي"), {{"subject", QStringLiteral("العلوم")}, {"schoolName", QStringLiteral("النور")}},
                                 {{"academicYear", "2026-2027"}, {"toPage", 40}}, 0};
        const PlanPdfItem monthly{QStringLiteral("أ. علي"), {{"subject", QStringLiteral("العلوم")}},
                                  {{"periodStart", QDateTime(QDate(2026, 4, 1), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs)}, {"pageFrom", 3}, {"toPage", 9}}, 7};
        auto labels = [](const QList<QPair<QString, QString>> &rows) {
            QStringList out;
            for (const auto &r : rows)
                out << r.first;
            return out;
        };
        const auto a = PlanSheets::infoRows(CommitteePlanPdfMode::Annual, annual);
        QVERIFY(labels(a).contains(QStringLiteral("السنة الدراسية")));
        QVERIFY(!labels(a).contains(QStringLiteral("فترة الخطة")) && !labels(a).contains(QStringLiteral("عدد الحصص ضمن الفترة")));
        QCOMPARE(a.value(labels(a).indexOf(QStringLiteral("الصفحات المستهدفة"))).second, QStringLiteral("من صفحة 1 إلى صفحة 40"));
        QCOMPARE(a.value(labels(a).indexOf(QStringLiteral("المدرسة"))).second, QStringLiteral("النور"));
        QCOMPARE(a.value(labels(a).indexOf(QStringLiteral("الشعبة"))).second, QStringLiteral("-"));
        const auto m = PlanSheets::infoRows(CommitteePlanPdfMode::Monthly, monthly);
        QVERIFY(!labels(m).contains(QStringLiteral("السنة الدراسية")));
        QCOMPARE(m.value(labels(m).indexOf(QStringLiteral("فترة الخطة"))).second, QStringLiteral("01/04/2026 - -"));
        QCOMPARE(m.value(labels(m).indexOf(QStringLiteral("الصفحات المستهدفة"))).second, QStringLiteral("من صفحة 3 إلى صفحة 9"));
        QCOMPARE(m.value(labels(m).indexOf(QStringLiteral("عدد الحصص ضمن الفترة"))).second, QStringLiteral("7 حصة"));
        QCOMPARE(PlanSheets::fileName(CommitteePlanPdfMode::Monthly, QDate(2025, 3, 5)), QStringLiteral("sefta_monthly_plans_20250305.pdf"));
        // One sheet per plan, however long the details.
        PlanPdfItem longOne = annual;
        longOne.plan.insert("details", QString(QStringLiteral("تفاصيل طويلة جداً ")).repeated(400));
        const QByteArray pdf = PlanSheets::build(CommitteePlanPdfMode::Annual, {annual, longOne, annual}, QStringLiteral("الخطط السنوية"));
        QVERIFY(pdf.startsWith("%PDF"));
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument reader;
        reader.load(&buffer);
        QCOMPARE(reader.pageCount(), 3);
    }

    // Every plan sheet carries the brand mark at the end of its header band and as a faint watermark under the
    // page; without a mark the sheets are made all the same, without either.
    void planSheetsCarryTheBrandMark_data()
    {
        QTest::addColumn<bool>("withMark");
        QTest::newRow("the program's mark") << true;
        QTest::newRow("no mark") << false;
    }
    void planSheetsCarryTheBrandMark()
    {
        QFETCH(bool, withMark);
        const QImage mark = withMark ? PlanSheets::brandMark() : QImage();
        QCOMPARE(mark.isNull(), !withMark);
        PlanPdfItem item{QStringLiteral("أ. علي"), {{"subject", QStringLiteral("العلوم")}, {"schoolName", QStringLiteral("النور")}},
                         {{"academicYear", "2026-2027"}, {"toPage", 40}, {"details", QStringLiteral("الوحدة الأولى ").repeated(300)}}, 0};
        const auto doc = PlanSheets::document(CommitteePlanPdfMode::Annual, {item, item}, QStringLiteral("الخطط السنوية"), mark);
        const QList<SeftaPdfLaidOutPage> pages = doc->layout();
        QCOMPARE(pages.size(), 2);
        for (const SeftaPdfLaidOutPage &page : pages) {
            QList<QRectF> images;
            for (const SeftaPdfItem &it : page.items)
                if (it.kind == SeftaPdfItem::Kind::Image)
                    images << it.rect;
            QCOMPARE(images.size(), withMark ? 1 : 0);
            if (withMark) {
                QCOMPARE(images.first().size(), QSizeF(PlanSheets::headerMarkSide, PlanSheets::headerMarkSide));
                // At the band's end: the left side of the page, in its upper part.
                QVERIFY(images.first().right() < 595.28 / 2);
                QVERIFY(images.first().top() < 140);
            }
        }
        QVERIFY(doc->toPdf().startsWith("%PDF"));
        // The watermark: the mark within 330 x 330 points at the page's centre, nothing else on the page.
        const QImage under = PlanSheets::watermark(mark);
        const QPoint centre(under.width() / 2, under.height() / 2);
        QCOMPARE(qAlpha(under.pixel(2, 2)), 0);
        QCOMPARE(qAlpha(under.pixel(under.width() - 3, under.height() - 3)), 0);
        if (withMark) {
            int left = under.width(), right = -1, top = under.height(), bottom = -1;
            for (int y = 0; y < under.height(); y += 2)
                for (int x = 0; x < under.width(); x += 2)
                    if (qAlpha(under.pixel(x, y)) > 0) {
                        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            QVERIFY(right > left && bottom > top);
            const double pxPerPoint = under.width() / 595.28;
            QVERIFY((right - left) / pxPerPoint <= PlanSheets::watermarkSide + 2);
            QVERIFY((bottom - top) / pxPerPoint <= PlanSheets::watermarkSide + 2);
            QVERIFY(std::abs((left + right) / 2 - centre.x()) < 6);
            QVERIFY(std::abs((top + bottom) / 2 - centre.y()) < 6);
        }
    }

    void chatRequest()
    {
        using H = ChatGptPlanHandoff;
        const QJsonObject row{{"planType", "monthly"}, {"subject", QStringLiteral("العلوم")}};
        const QString longNote(H::maxNoteLength + 1, QLatin1Char('x'));
        const QString withText = H::prompt(row, QStringLiteral("الوحدة الأولى"),
                                           {{{"createdAt", "2026-04-01T08:00:00.000Z"}, {"toPage", 12}, {"note", longNote}}});
        QVERIFY(withText.contains(QStringLiteral("نوع الخطة: شهرية؛ المادة: العلوم\n")));
        QVERIFY(!withText.contains(QStringLiteral("الفترة: ")));
        QVERIFY(withText.contains(QStringLiteral("نص الخطة:\nالوحدة الأولى\n")));
        QVERIFY(withText.contains(QStringLiteral("الصفحات: غير محددة إلى 12")));
        QVERIFY(withText.contains(QString(H::maxNoteLength, QLatin1Char('x')) + QStringLiteral(" [مقتطف]\n")));
        QVERIFY(!withText.contains(longNote));
        QJsonObject dated = row;
        dated.insert("periodStart", "2026-03-01");
        const QString pdf = H::prompt(dated, std::nullopt, {});
        QVERIFY(pdf.contains(QStringLiteral("الفترة: 2026-03-01 إلى \n")));
        QVERIFY(pdf.contains(QStringLiteral("الخطة في ملف PDF المرفق")));
        QVERIFY(pdf.contains(QStringLiteral("لم تتوفر تحاضير للمقارنة")));
        // A failing preparation lookup never stops the request; it says so.
        const QString composed = apptest::await(H::compose(row, QStringLiteral("نص"), []() -> QCoro::Task<QList<QJsonObject>> {
            throw std::runtime_error("offline");
            co_return {};
        }));
        QVERIFY(composed.endsWith(H::preparationsFailedNote));
    }

    // The hand-off waits for the preparations a limited time: a lookup that answers in time is used, a slow or failing
    // one gives the request without them and the note, and the wait never exceeds the limit by much.
    void chatRequestWaitsForThePreparationsAtMost_data()
    {
        QTest::addColumn<int>("answerAfterMs");  // -1: the lookup fails
        QTest::addColumn<bool>("used");
        QTest::newRow("answers at once") << 0 << true;
        QTest::newRow("answers within the limit") << 100 << true;
        QTest::newRow("answers after the limit") << 3000 << false;
        QTest::newRow("fails") << -1 << false;
    }
    void chatRequestWaitsForThePreparationsAtMost()
    {
        using H = ChatGptPlanHandoff;
        QFETCH(int, answerAfterMs);
        QFETCH(bool, used);
        const QJsonObject row{{"planType", "annual"}, {"subject", QStringLiteral("العلوم")}};
        const QList<QJsonObject> found{{{"createdAt", "2026-04-01T08:00:00.000Z"}, {"toPage", 12}, {"note", QStringLiteral("درس المغناطيس")}}};
        auto loader = [answerAfterMs, found]() -> QCoro::Task<QList<QJsonObject>> {
            if (answerAfterMs < 0)
                throw std::runtime_error("offline");
            if (answerAfterMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(answerAfterMs));
            co_return seftaCopy(found);
        };
        QElapsedTimer clock;
        clock.start();
        const QString composed = apptest::await(H::compose(row, QStringLiteral("نص"), loader, std::chrono::milliseconds(800)));
        const qint64 waited = clock.elapsed();
        QCOMPARE(composed.contains(QStringLiteral("درس المغناطيس")), used);
        QCOMPARE(composed.endsWith(H::preparationsFailedNote), !used);
        QVERIFY2(waited < 2500, qPrintable(QString::number(waited)));
        QVERIFY(H::preparationsTimeLimit == std::chrono::seconds(8));
    }

    void chatTransfer()
    {
        using H = ChatGptPlanHandoff;
        QGuiApplication::clipboard()->setText(QStringLiteral("قبل"));
        // Too long: refused before anything reaches the clipboard.
        QVERIFY_THROWS_EXCEPTION(SeftaError, apptest::await(H::transfer(std::nullopt, QString(H::maxPromptLength + 1, QLatin1Char('a')))));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("قبل"));
        // Without a configured chat address the request is still copied and the user is told why nothing opened.
        try {
            apptest::await(H::transfer(std::nullopt, QStringLiteral("طلب التحليل")));
            QFAIL("a transfer without an address went through");
        } catch (const SeftaError &e) {
            QCOMPARE(e.message(), H::notConfiguredMessage);
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("طلب التحليل"));
    }

    void dailyPlansPdf()
    {
        const QByteArray pdf = MonitorDailyPlansPage::dailyPlansPdf(
            {{{"teacherName", QStringLiteral("أ. علي")}, {"details", QStringLiteral("درس الكسور")}, {"planDate", "2026-04-14T21:00:00.000Z"}}});
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(pdf.size() > 1000);
    }
};

QTEST_MAIN(TestPlanFollowRules)
#include "test_plan_follow_rules.moc"
