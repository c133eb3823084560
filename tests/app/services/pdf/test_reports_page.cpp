// The marks sheet: how each student's marks document is found in the document store (a small fixture of marks
// documents in the local backend), how marks are printed, the order of the students, and the sheet handed to the
// preview.
#include "sefta_test_users.h"
#include "app_test_support.h"
#include "pdf_test_support.h"

#include "pages/pdf/reports_page.h"
#include "pages/pdf/sefta_pdf_preview_page.h"
#include "platform/sefta_pdf_platform.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// A number passed as Undefined leaves the studentNumber key out altogether, which is how a student
// without a number is made; an empty note leaves its key out the same way.
QJsonObject student(const QString &id, const QJsonValue &number, const QString &name, const QString &note = {})
{
    QJsonObject s{{QStringLiteral("_documentId"), id}, {QStringLiteral("fullName"), name}};
    if (!number.isUndefined())
        s.insert(QStringLiteral("studentNumber"), number);
    if (!note.isEmpty())
        s.insert(QStringLiteral("note"), note);
    return s;
}

// Writes the row straight through the superuser connection instead of through the page's own code.
// The path is built from the id, so id "a_math_b" is stored under "marks/a_math_b". The insert has
// no conflict clause, so each call needs an id of its own.
void putMarks(const QString &id, const QJsonObject &data)
{
    auto db = Backend::shared().superuser();
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'marks', $2, $3::jsonb)",
             {("marks/" + id).toUtf8(), id.toUtf8(), compact(data)});
}

// Each fixture document gets a different number here, so the mark that comes back tells which
// document the lookup picked.
QJsonObject marksOf(double firstMonth) { return {{QStringLiteral("f1Month1"), firstMonth}}; }

} // namespace

// initTestCase stores the marks documents once, and lookups and sheetGoesToThePreview read them
// back through the page. The other tests work on values built in place and need nothing from the
// store. A document added to the fixture for one of the student names already used changes what
// the lookup cases find.
class TestReportsPage : public QObject
{
    Q_OBJECT

    QString tag;
    // Begins with the tag, so the section's id differs between runs just as the student ids do.
    QString sec;

    // Turns a short name into the id used in the store: with tag "rp7_", "byId" becomes
    // "rp7_byId". It needs the tag, so it gives usable ids only once initTestCase has set it.
    QString sid(const QString &name) const { return tag + name; }

private slots:
    // The client is set up and the superAdmin signed in before any test loads marks. The tag
    // carries a unique suffix, so documents left by an earlier run are not found by this one.
    void initTestCase()
    {
        apptest::initSharedClient();
        const LocalUser admin = makeLocalUser(QStringLiteral("rp.admin"), profileOf(QStringLiteral("superAdmin"), {}));
        apptest::signIn(apptest::DbUser{admin.uid, admin.email, admin.token});
        tag = QStringLiteral("rp") + uniqueSuffix() + QLatin1Char('_');
        sec = tag + QStringLiteral("sec");

        // By the subject id; by the subject name; found only by the query (section and subject fields); another
        // section's document without section fields (matches on the subject); a lone document of another subject,
        // and a lone one naming no subject or section.
        putMarks(sec + QStringLiteral("_math_") + sid("byId"), {{QStringLiteral("marks"), marksOf(81)}});
        // Same id pattern as the document above, section_subject_student, but with the subject's
        // name in the middle; the lookup can reach it only when it is given that name as well.
        putMarks(sec + QStringLiteral("_الرياضيات_") + sid("byName"), {{QStringLiteral("marks"), marksOf(82)}});
        // A decoy for the same student: the subject fits but the section does not. If the lookup
        // ignored the section, 10 could come back instead of 83.
        putMarks(tag + QStringLiteral("q1"), {{QStringLiteral("studentId"), sid("byQuery")}, {QStringLiteral("sectionId"), QStringLiteral(" other ")},
                                               {QStringLiteral("subjectId"), QStringLiteral("math")}, {QStringLiteral("marks"), marksOf(10)}});
        // Here the section stands in subjectSectionId instead of sectionId, and both fields carry
        // stray blanks, so a match needs the values trimmed before they are compared.
        putMarks(tag + QStringLiteral("q2"), {{QStringLiteral("studentId"), sid("byQuery")}, {QStringLiteral("subjectSectionId"), QStringLiteral(" ") + sec},
                                               {QStringLiteral("subjectId"), QStringLiteral(" math ")}, {QStringLiteral("marks"), marksOf(83)}});
        putMarks(tag + QStringLiteral("q3"), {{QStringLiteral("studentId"), sid("noSection")}, {QStringLiteral("subjectId"), QStringLiteral("math")},
                                               {QStringLiteral("marks"), marksOf(84)}});
        putMarks(tag + QStringLiteral("q4"), {{QStringLiteral("studentId"), sid("lone")}, {QStringLiteral("subjectId"), QStringLiteral("art")},
                                               {QStringLiteral("sectionId"), QStringLiteral("elsewhere")}, {QStringLiteral("marks"), marksOf(85)}});
        putMarks(tag + QStringLiteral("q5"), {{QStringLiteral("studentId"), sid("two")}, {QStringLiteral("subjectId"), QStringLiteral("art")},
                                               {QStringLiteral("marks"), marksOf(1)}});
        putMarks(tag + QStringLiteral("q6"), {{QStringLiteral("studentId"), sid("two")}, {QStringLiteral("subjectId"), QStringLiteral("music")},
                                               {QStringLiteral("marks"), marksOf(2)}});
        putMarks(tag + QStringLiteral("q8"), {{QStringLiteral("studentId"), sid("bare")}, {QStringLiteral("marks"), marksOf(86)}});
        // Subject and student fit, but the marks are the text "85" and not an object, so no mark
        // may be taken from it.
        putMarks(tag + QStringLiteral("q7"), {{QStringLiteral("studentId"), sid("notAMap")}, {QStringLiteral("subjectId"), QStringLiteral("math")},
                                               {QStringLiteral("marks"), QStringLiteral("85")}});
    }
    // Runs after each test function, also when a failed check returned from it early. The
    // navigator in sheetGoesToThePreview is a local object, so without this the platform would
    // keep a pointer to a destroyed one.
    void cleanup() { SeftaPdfPlatform::setNavigator(nullptr); }

    // The student column holds short names; lookups() adds the tag. An empty mark means that no
    // entry at all is expected for the student.
    void lookups_data()
    {
        QTest::addColumn<QString>("student");
        QTest::addColumn<QString>("subjectId");
        QTest::addColumn<QString>("subjectName");
        QTest::addColumn<QString>("mark");   // f1Month1 found, empty: none
        QTest::newRow("by subject id") << "byId" << "math" << "الرياضيات" << "81";
        QTest::newRow("by subject name") << "byName" << "math" << "الرياضيات" << "82";
        QTest::newRow("by query, section and subject match") << "byQuery" << "math" << "" << "83";
        QTest::newRow("no section field matches on the subject") << "noSection" << "math" << "" << "84";
        // Being the student's sole document is not enough: it names art, so it is refused for
        // math, and also below when no subject is asked for. The "bare" document names nothing
        // that contradicts the request and is accepted in both cases.
        QTest::newRow("the only document, of another subject and section") << "lone" << "math" << "" << "";
        QTest::newRow("the only document, naming no subject or section") << "bare" << "math" << "" << "86";
        QTest::newRow("two documents, none matches") << "two" << "math" << "" << "";
        QTest::newRow("no subject: a lone document of another subject") << "lone" << "" << "" << "";
        QTest::newRow("no subject: a lone document naming none") << "bare" << "" << "" << "86";
        QTest::newRow("no subject, two documents") << "two" << "" << "" << "";
        QTest::newRow("marks that are not a map") << "notAMap" << "math" << "" << "";
        QTest::newRow("nothing at all") << "nobody" << "math" << "الرياضيات" << "";
    }
    void lookups()
    {
        // This local variable hides the helper function of the same name, which is why the call
        // below is written ::student.
        QFETCH(QString, student);
        QFETCH(QString, subjectId);
        QFETCH(QString, subjectName);
        QFETCH(QString, mark);
        // The student's id is passed with blanks on both sides, while the result is looked up by
        // the clean id, so the keys of the returned hash must be trimmed.
        const QHash<QString, QJsonObject> marks = apptest::await(ReportsPage::loadMarks(
            {::student(QStringLiteral(" ") + sid(student) + QStringLiteral(" "), 1, QStringLiteral("طالب"))}, sec, subjectId, subjectName));
        // A student without marks must be absent from the hash, not present with an empty object.
        QCOMPARE(marks.contains(sid(student)), !mark.isEmpty());
        if (!mark.isEmpty())
            QCOMPARE(ReportsPage::markText(marks.value(sid(student)).value(QStringLiteral("f1Month1"))), mark);
    }

    void markTexts_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole number stored with a fraction") << QJsonValue(85.0) << "85";
        // Fractions are rounded to two places, 85.456 to "85.46". The sheet row in rowsAndOrder
        // shows that 77.5 keeps both places as "77.50", while a whole 85.0 prints none.
        QTest::newRow("two decimals") << QJsonValue(85.456) << "85.46";
        QTest::newRow("text with spaces") << QJsonValue(QStringLiteral(" 90 ")) << "90";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "";
        // Zero is a real mark and must print, unlike a missing or null one.
        QTest::newRow("zero") << QJsonValue(0) << "0";
    }
    void markTexts()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QCOMPARE(ReportsPage::markText(value), text);
    }

    void rowsAndOrder()
    {
        // Numbers may be stored as numbers or as text: "2" sorts before 3. "abc" and the missing
        // number come ahead of both and keep their given order, x before n.
        const QList<QJsonObject> sorted = ReportsPage::sortedByNumber({student(QStringLiteral("c"), 3, QStringLiteral("ج")),
                                                                student(QStringLiteral("x"), QStringLiteral("abc"), QStringLiteral("س")),
                                                                student(QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("أ")),
                                                                student(QStringLiteral("n"), QJsonValue::Undefined, QStringLiteral("ن"))});
        QStringList order;
        for (const QJsonObject &s : sorted)
            order << s.value(QStringLiteral("_documentId")).toString();
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(order, (QStringList{QStringLiteral("x"), QStringLiteral("n"), QStringLiteral("a"), QStringLiteral("c")}));

        QHash<QString, QJsonObject> marks;
        // A null f1Month1 gives way to its Total, so 40 is printed; f2Month2 has a value of its
        // own, so 31 wins over the Total of 30.
        marks.insert(QStringLiteral("c"), {{QStringLiteral("f1Month1"), QJsonValue::Null}, {QStringLiteral("f1Month1Total"), 40},
                                           {QStringLiteral("f2Month2Total"), 30}, {QStringLiteral("f2Month2"), 31},
                                           {QStringLiteral("finalAverage"), 77.5}});
        const QList<QStringList> rows = ReportsPage::sheetRows({student(QStringLiteral("c"), 3, QStringLiteral("ج"), QStringLiteral("ممتاز")),
                                                            student(QStringLiteral("n"), QJsonValue::Undefined, QStringLiteral("ن"))},
                                                           marks);
        QCOMPARE(rows.size(), 2);
        // Thirteen cells: number, name, ten marks, note. The 40 stands in the third, 31 in the
        // eighth and the final average in the twelfth.
        QCOMPARE(rows.at(0), (QStringList{"3", "ج", "40", "", "", "", "", "31", "", "", "", "77.50", "ممتاز"}));
        // A student with no entry in the marks still gets a full row of thirteen cells, so the
        // columns stay aligned.
        QCOMPARE(rows.at(1), (QStringList{"", "ن", "", "", "", "", "", "", "", "", "", "", ""}));
    }

    void sheetGoesToThePreview()
    {
        QStackedWidget stack;
        // The students are given in the reverse of their numbers, so the order check on the text
        // further down proves that the page sorts them. The stack takes ownership of the page.
        auto *page = new ReportsPage({student(QStringLiteral(" ") + sid("byId"), 2, QStringLiteral("علي حسن")),
                                      student(sid("byName"), 1, QStringLiteral("زينب كريم"))},
                                     sec, QStringLiteral("math"), QStringLiteral("الرياضيات"));
        stack.addWidget(page);
        stack.resize(800, 600);
        stack.show();
        TestPdfStackNavigator navigator(&stack);
        SeftaPdfPlatform::setNavigator(&navigator);
        int asked = 0;
        // Stands in for the heading dialog and answers at once. The subject is left empty, yet the
        // sheet must still show the one given to the constructor.
        page->setHeadingAsker([&](QWidget *) -> QCoro::Task<std::optional<ReportHeading>> {
            ++asked;
            co_return ReportHeading{QStringLiteral("مدرسة الرواد"), QString(), QStringLiteral("الخامس أ")};
        });
        page->exportEntry()->click();
        // Checked right after the click, before anything is waited for: the entry must be disabled
        // by then, so that a second click cannot start another export.
        QVERIFY(page->isBusy());
        QVERIFY(!page->exportEntry()->isEnabled());
        QVERIFY(page->exportEntry()->text().endsWith(QStringLiteral("جاري تجهيز التقرير...")));
        QVERIFY(PdfTestSupport::until([&] { return qobject_cast<SeftaPdfPreviewPage *>(stack.currentWidget()) != nullptr; }, 20000));
        auto *preview = qobject_cast<SeftaPdfPreviewPage *>(stack.currentWidget());
        QCOMPARE(preview->fileName(), QStringLiteral("كشف_درجات_الطلاب.pdf"));
        QCOMPARE(preview->title(), QStringLiteral("كشف درجات الطلاب"));
        const QByteArray pdf = preview->bytes();
        const QSizeF size = PdfTestSupport::pageSize(pdf, 0);
        QVERIFY(size.width() > size.height());   // landscape
        const QString text = PdfTestSupport::allText(pdf);
        // The marks 81 and 82 come from the fixture, one found by subject id and the other by
        // subject name, so the whole way from store to PDF is covered.
        for (const QString &expected : {QStringLiteral("الرواد"), QStringLiteral("الرياضيات"), QStringLiteral("الخامس"), QStringLiteral("زينب"),
                                        QStringLiteral("81"), QStringLiteral("82")})
            QVERIFY2(text.contains(expected), qPrintable(expected));
        // The student numbered 1 comes first.
        QVERIFY(text.indexOf(QStringLiteral("زينب")) < text.indexOf(QStringLiteral("علي")));
        preview->close();
        // The end of the export is waited for, since closing the preview need not finish it within
        // the same call.
        QVERIFY(PdfTestSupport::until([&] { return !page->isBusy(); }));
        QCOMPARE(asked, 1);

        // Cancelling the heading dialog produces nothing.
        page->setHeadingAsker([](QWidget *) -> QCoro::Task<std::optional<ReportHeading>> { co_return std::nullopt; });
        // Awaited directly instead of clicked, so the export has ended when the checks below run.
        apptest::await(page->showExportDialog());
        QVERIFY(!page->isBusy());
        QCOMPARE(stack.currentWidget(), page);
        // The waiting text must have given way to the usual label again.
        QVERIFY(page->exportEntry()->text().endsWith(QStringLiteral("كشف درجات الطلاب")));
    }

    void dialogGivesTrimmedTexts()
    {
        ReportDataDialog dialog;
        dialog.schoolEdit()->setText(QStringLiteral("  مدرسة  "));
        dialog.classEdit()->setText(QStringLiteral(" السادس "));
        // Return in the class field must accept the dialog without a button being pressed.
        QTest::keyClick(dialog.classEdit(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.heading()->school, QStringLiteral("مدرسة"));
        QCOMPARE(dialog.heading()->subject, QString());
        QCOMPARE(dialog.heading()->className, QStringLiteral("السادس"));
        ReportDataDialog cancelled;
        cancelled.reject();
        // A rejected dialog has no heading at all, which differs from a heading with empty texts.
        QVERIFY(!cancelled.heading());
    }
};

QTEST_MAIN(TestReportsPage)

#include "test_reports_page.moc"
