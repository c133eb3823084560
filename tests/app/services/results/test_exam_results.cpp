// The pure rules of the students' results: the academic years offered, how stored marks are read, each student's card
// and result word, the committee decision's plans (apply to all, preview, per-student grants, settings), and the
// result-card PDF: pages and orientation, and the template's checks.

#include "core/sefta_error.h"
#include "services/results/exam_result_cards_pdf.h"
#include "services/results/exam_results.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QtTest>

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

QJsonObject record(const QString &id, const QString &subject, QJsonObject marks)
{
    return {{"_documentId", id}, {"subjectName", subject}, {"marks", marks}};
}

QJsonObject failing(const QString &id, const QString &subject, int final)
{
    return record(id, subject, {{"annualPursuit", final}, {"finalExam", final}, {"finalAverage", final}});
}

QJsonObject decided(const QString &id, const QString &subject, int before)
{
    return record(id, subject, {{"finalAverage", before}, {"decisionApplied", true}, {"decisionOriginalFinalAverage", before},
                                {"decisionFinalAverage", 50}, {"decisionPointsApplied", 50 - before}});
}

QByteArray pdfOfPages(int pages, QSizeF points)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                                         QMarginsF()));
        QPainter p(&writer);
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                writer.newPage();
            p.drawRect(10, 10, 100, 100);
        }
    }
    return buffer.data();
}

struct PdfInfo
{
    int pages = 0;
    QSizeF size;
};

PdfInfo inspect(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    PdfInfo info;
    info.pages = doc.pageCount();
    if (info.pages > 0)
        info.size = doc.pagePointSize(0);
    return info;
}

ExamResultCardData cardNamed(const QString &name)
{
    ExamResultCardData c;
    c.studentId = name;
    c.studentName = name;
    c.gradeName = QStringLiteral("السادس");
    c.sectionName = QStringLiteral("أ");
    c.academicYear = QStringLiteral("2025-2026");
    ExamResultSubjectRow row;
    row.subjectName = QStringLiteral("رياضيات");
    row.finalAverage = 50;
    row.originalFinalAverage = 46;
    row.decisionApplied = true;
    row.decisionPointsApplied = 4;
    c.subjects << row;
    c.result = ExamResults::passedByDecision;
    c.resultBeforeDecision = ExamResults::supplementary;
    return c;
}

} // namespace

class TestExamResults : public QObject
{
    Q_OBJECT

private slots:
    void academicYears_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QStringList>("choices");
        QTest::newRow("31 July") << QDate(2026, 7, 31) << "2025-2026" << QStringList{"2024-2025", "2025-2026", "2026-2027"};
        QTest::newRow("1 August") << QDate(2026, 8, 1) << "2026-2027" << QStringList{"2025-2026", "2026-2027", "2027-2028"};
        QTest::newRow("January") << QDate(2026, 1, 1) << "2025-2026" << QStringList{"2024-2025", "2025-2026", "2026-2027"};
    }
    void academicYears()
    {
        QFETCH(QDate, date);
        QFETCH(QString, year);
        QFETCH(QStringList, choices);
        QCOMPARE(ExamResults::academicYearOf(date), year);
        QCOMPARE(ExamResults::academicYearChoices(date), choices);
    }

    void num_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<int>>("expected");
        QTest::newRow("text 49.5 with blanks") << QJsonValue(" 49.5 ") << std::optional<int>(50);
        QTest::newRow("number 49.4") << QJsonValue(49.4) << std::optional<int>(49);
        QTest::newRow("number 49.5") << QJsonValue(49.5) << std::optional<int>(50);
        QTest::newRow("Arabic-Indic digits") << QJsonValue(QStringLiteral("٤٥")) << std::optional<int>(45);
        QTest::newRow("blank") << QJsonValue("  ") << std::optional<int>();
        QTest::newRow("letters") << QJsonValue("abc") << std::optional<int>();
        QTest::newRow("null") << QJsonValue() << std::optional<int>();
        QTest::newRow("a list") << QJsonValue(QJsonArray{1}) << std::optional<int>();
    }
    void num()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(ExamResults::num(value).value_or(-999), expected.value_or(-999));
    }

    void rows()
    {
        // No mark at all: no row; only a final average: a row with absent term values.
        QVERIFY(!ExamResults::subjectRow(record("a", "فارغة", {{"f1Month1", "  "}, {"finalAverage", QJsonValue()}})));
        const std::optional<ExamResultSubjectRow> only = ExamResults::subjectRow(record("b", "عربي", {{"finalAverage", 70}}));
        QVERIFY(only);
        QCOMPARE(only->finalAverage.value_or(-1), 70);
        QVERIFY(!only->firstSemesterAverage);
        // Marks at the top level when there is no nested map; the subject from the marks map as a last resort.
        const QJsonObject flat{{"subject", " إنكليزي "}, {"finalAverage", "61"}};
        QCOMPARE(ExamResults::subjectRow(flat)->subjectName, QStringLiteral("إنكليزي"));
        QCOMPARE(ExamResults::subjectName(QJsonObject{}), QStringLiteral("مادة غير محددة"));
        // A decided subject shows the decided final and keeps the one before.
        const ExamResultSubjectRow d = *ExamResults::subjectRow(decided("c", "رياضيات", 46));
        QCOMPARE(d.finalAverage.value_or(-1), 50);
        QCOMPARE(d.originalFinalAverage.value_or(-1), 46);
        QCOMPARE(d.decisionPointsApplied, 4);
    }

    void resultWords_data()
    {
        QTest::addColumn<QList<QJsonObject>>("records");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("before");
        const auto pass = [](const QString &id) { return failing(id, id, 75); };
        QTest::newRow("no failed subject") << QList<QJsonObject>{pass("a"), pass("b")} << "ناجح" << "ناجح";
        QTest::newRow("one failed") << QList<QJsonObject>{failing("a", "a", 49), pass("b")} << "مكمل" << "مكمل";
        QTest::newRow("exactly 50 passes") << QList<QJsonObject>{failing("a", "a", 50)} << "ناجح" << "ناجح";
        QTest::newRow("two failed") << QList<QJsonObject>{failing("a", "a", 30), failing("b", "b", 40)} << "مكمل" << "مكمل";
        QTest::newRow("three failed") << QList<QJsonObject>{failing("a", "a", 30), failing("b", "b", 40), failing("c", "c", 45)}
                                      << "راسب" << "راسب";
        QTest::newRow("two raised by the decision") << QList<QJsonObject>{decided("a", "a", 45), decided("b", "b", 46)} << "ناجح بقرار"
                                                    << "مكمل";
        QTest::newRow("one raised, one still failed") << QList<QJsonObject>{decided("a", "a", 46), failing("b", "b", 43)} << "مكمل"
                                                      << "مكمل";
        // No final average: no verdict, neither "ناجح" nor any other.
        QTest::newRow("no marks at all") << QList<QJsonObject>{} << "لا توجد درجات نهائية" << "لا توجد درجات نهائية";
        QTest::newRow("only the year's earlier marks")
            << QList<QJsonObject>{QJsonObject{{"subjectName", "a"}, {"marks", QJsonObject{{"midYear", 80}, {"firstSemesterAverage", 70}}}}}
            << "لا توجد درجات نهائية" << "لا توجد درجات نهائية";
        QTest::newRow("one final among others without") << QList<QJsonObject>{
            QJsonObject{{"subjectName", "a"}, {"marks", QJsonObject{{"midYear", 80}}}}, failing("b", "b", 30)}
            << "مكمل" << "مكمل";
    }
    void resultWords()
    {
        QFETCH(QList<QJsonObject>, records);
        QFETCH(QString, result);
        QFETCH(QString, before);
        const ExamResultCardData card = ExamResults::buildCard(QJsonObject{{"id", "s1"}, {"name", "سعد"}}, records,
                                                               {QStringLiteral("مدرسة"), QStringLiteral("السادس"), QStringLiteral("أ"),
                                                                QStringLiteral("2025-2026"), 2});
        QCOMPARE(card.result, result);
        QCOMPARE(card.resultBeforeDecision, before);
        QCOMPARE(card.studentName, QStringLiteral("سعد"));
        QCOMPARE(card.sectionName, QStringLiteral("أ"));
    }

    void derivedValues()
    {
        const ExamResultCardData card = ExamResults::buildCard(
            QJsonObject{{"id", "s"}}, {decided("a", "رياضيات", 46), failing("b", "علوم", 43), decided("c", "فنية", 50)}, {});
        QCOMPARE(card.studentName, QStringLiteral("طالب"));
        QVERIFY(card.hasDecision());
        QCOMPARE(card.failedSubjects(), QStringList{QStringLiteral("علوم")});
        QCOMPARE(card.originalFailedSubjects(), (QStringList{QStringLiteral("رياضيات"), QStringLiteral("علوم")}));
        // A decided row with 0 points counts for the decision but not for its summary.
        QCOMPARE(card.decisionSummary(), QStringList{QStringLiteral("رياضيات +4")});
    }

    void applyPlan_data()
    {
        QTest::addColumn<QList<QJsonObject>>("records");
        QTest::addColumn<int>("points");
        QTest::addColumn<QStringList>("raised");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("overLimit");
        QTest::newRow("46 and 43 with 10 points") << QList<QJsonObject>{failing("a", "علوم", 43), failing("b", "رياضيات", 46)} << 10
                                                  << QStringList{"b"} << QStringList{"علوم"} << false;
        QTest::newRow("two at 45") << QList<QJsonObject>{failing("a", "a", 45), failing("b", "b", 45)} << 10 << QStringList{"a", "b"}
                                   << QStringList{} << false;
        QTest::newRow("38 is never raised by 10") << QList<QJsonObject>{failing("a", "فيزياء", 38)} << 10 << QStringList{}
                                                  << QStringList{"فيزياء"} << false;
        QTest::newRow("three failed with a limit of 2")
            << QList<QJsonObject>{failing("a", "a", 48), failing("b", "b", 48), failing("c", "c", 48)} << 10 << QStringList{}
            << QStringList{} << true;
        QTest::newRow("equal needs keep the read order") << QList<QJsonObject>{failing("x", "x", 45), failing("y", "y", 45)} << 5
                                                         << QStringList{"x"} << QStringList{"y"} << false;
        QTest::newRow("a decided subject is not touched and not counted")
            << QList<QJsonObject>{decided("k", "k", 42), failing("n", "n", 45)} << 10 << QStringList{"n"} << QStringList{} << false;
    }
    void applyPlan()
    {
        QFETCH(QList<QJsonObject>, records);
        QFETCH(int, points);
        QFETCH(QStringList, raised);
        QFETCH(QStringList, left);
        QFETCH(bool, overLimit);
        const ExamDecision::StudentPlan plan = ExamDecision::planForStudent(records, points, 2);
        QStringList ids;
        for (const ExamDecision::Subject &s : plan.raise)
            ids << s.documentId;
        QCOMPARE(ids, raised);
        QCOMPARE(plan.left, left);
        QCOMPARE(plan.overLimit, overLimit);
    }

    void previewCounts()
    {
        const QList<QList<QJsonObject>> students{
            {failing("a", "a", 46), failing("b", "b", 43)},                       // one raised, one left
            {failing("c", "c", 45), failing("d", "d", 45)},                       // both raised
            {failing("e", "e", 40), failing("f", "f", 40), failing("g", "g", 40)}, // over the limit
            {failing("h", "h", 90)},                                              // nothing failed
            {decided("i", "i", 45), decided("j", "j", 46)},                       // counted afresh
        };
        const ExamDecision::PreviewCounts c = ExamDecision::preview(students, 10, 2);
        QCOMPARE(c.beneficiaries, 3);
        QCOMPARE(c.passByDecision, 2);
        QCOMPARE(c.remainSupplementary, 1);
        QCOMPARE(c.failedBySubjectCount, 1);
        QCOMPARE(c.raisedSubjects, 5);
    }

    void perStudentGrants()
    {
        const QList<ExamDecision::Subject> entries =
            ExamDecision::distributionEntries({failing("m", "رياضيات", 46), failing("s", "علوم", 43), failing("p", "عربي", 70)});
        QCOMPARE(entries.size(), 2);
        // The need-7 subject chosen before the need-4 one: only it is raised, 3 left.
        const QHash<QString, int> g = ExamDecision::grants(entries, {"s", "m"}, 10);
        QCOMPARE(g.value("s"), 7);
        QCOMPARE(g.value("m"), 0);
        QCOMPARE(ExamDecision::remaining(g, 10), 3);
        QCOMPARE(ExamDecision::remaining(ExamDecision::grants(entries, {}, 10), 10), 10);
    }

    void settingsTexts_data()
    {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("subjects");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("100 and 20") << "100" << " 20 " << true;
        QTest::newRow("Arabic-Indic digits") << "١٠" << "٢" << true;
        QTest::newRow("0 points") << "0" << "2" << false;
        QTest::newRow("101 points") << "101" << "2" << false;
        QTest::newRow("0 subjects") << "10" << "0" << false;
        QTest::newRow("21 subjects") << "10" << "21" << false;
        QTest::newRow("letters") << "ten" << "2" << false;
        QTest::newRow("a fraction") << "7.5" << "2" << false;
    }
    void settingsTexts()
    {
        QFETCH(QString, points);
        QFETCH(QString, subjects);
        QFETCH(bool, accepted);
        QCOMPARE(ExamDecision::readSettings(points, subjects).has_value(), accepted);
    }

    void settingsId()
    {
        QCOMPARE(ExamDecision::settingsId("s1", "2025-2026"), QStringLiteral("decision_settings_s1_2025-2026"));
        QCOMPARE(ExamDecision::settingsId("s1", "2025/2026 م"), QStringLiteral("decision_settings_s1_2025_2026__"));
    }

    void pdfPages_data()
    {
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("pages");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("two") << 2 << 1;
        QTest::newRow("three") << 3 << 2;
    }
    void pdfPages()
    {
        QFETCH(int, cards);
        QFETCH(int, pages);
        QList<ExamResultCardData> list;
        for (int i = 0; i < cards; ++i)
            list << cardNamed(QString::number(i));
        const QByteArray bytes = ExamResultCardsPdf::layout(list, true, QImage());
        // SEFTA_SHOTS_DIR: the document itself, to look at.
        if (const QString shots = qEnvironmentVariable("SEFTA_SHOTS_DIR"); !shots.isEmpty()) {
            QFile out(shots + "/result-cards-" + QString::number(cards) + ".pdf");
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
        }
        const PdfInfo info = inspect(bytes);
        QCOMPARE(info.pages, pages);
        QVERIFY(info.size.width() > info.size.height());   // A4 landscape
        QVERIFY(qAbs(info.size.width() - 841.89) < 1);
    }

    void pdfOnTemplate()
    {
        QImage background(200, 283, QImage::Format_RGB32);
        background.fill(Qt::white);
        const PdfInfo info = inspect(ExamResultCardsPdf::layout({cardNamed("a"), cardNamed("b"), cardNamed("c")}, false, background));
        QCOMPARE(info.pages, 3);   // one portrait page per card
        QVERIFY(info.size.height() > info.size.width());
        // An empty list ignores the template.
        QVERIFY(inspect(ExamResultCardsPdf::layout({}, true, background)).size.width() > 800);
    }

    void printedWord()
    {
        const ExamResultCardData c = cardNamed("a");
        QCOMPARE(ExamResultCardsPdf::printedResult(c, true), ExamResults::passedByDecision);
        QCOMPARE(ExamResultCardsPdf::printedResult(c, false), ExamResults::supplementary);
    }

    void templateChecks_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("A4 portrait") << 1 << QSizeF(595.28, 841.89) << QString();
        QTest::newRow("597 x 843 within 4 pt") << 1 << QSizeF(597, 843) << QString();
        QTest::newRow("Letter") << 1 << QSizeF(612, 792) << ExamResultCardsPdf::a4PortraitMessage;
        QTest::newRow("A4 landscape") << 1 << QSizeF(841.89, 595.28) << ExamResultCardsPdf::a4PortraitMessage;
        QTest::newRow("two pages") << 2 << QSizeF(595.28, 841.89) << ExamResultCardsPdf::onePageMessage;
    }
    void templateChecks()
    {
        QFETCH(int, pages);
        QFETCH(QSizeF, size);
        QFETCH(QString, error);
        QString got;
        QImage image;
        try {
            image = ExamResultCardsPdf::templateBackground(pdfOfPages(pages, size));
        } catch (const SeftaError &e) {
            got = e.message();
        }
        QCOMPARE(got, error);
        if (error.isEmpty())
            QVERIFY(!image.isNull());
    }
};

QTEST_MAIN(TestExamResults)
#include "test_exam_results.moc"
