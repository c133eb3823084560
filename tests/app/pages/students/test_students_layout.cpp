// The register's pages at the window's default, minimum and large sizes, as they stand before their data arrives
// (no backend here: loads end in their error state): adding and editing a student (the multi-line fields at their
// lines' height), editing or moving one, the roster, the manage page, a student's details and the student search.
#include "page_layout_check.h"

#include "pages/students/add_edit_student_page.h"
#include "pages/students/manager_student_edit_move_page.h"
#include "pages/students/manager_students_manage_page.h"
#include "pages/students/student_details_page.h"
#include "widgets/students/student_search_dialog.h"
#include "pages/students/students_page.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"

#include <QJsonObject>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

const QJsonObject section{{"schoolName", "مدرسة النور الأهلية"}, {"gradeName", "الخامس الابتدائي"}, {"name", "أ"},
                          {"subject", "الرياضيات"}, {"teacherName", "سارة حسن"}};
const QJsonObject student{{"_documentId", "st-1"}, {"fullName", "عبد الله كاظم علي"}, {"schoolId", "school-1"},
                          {"schoolName", "مدرسة النور الأهلية"}, {"gradeName", "الخامس الابتدائي"}, {"sectionId", "sec-1"},
                          {"phone", "07701234567"}, {"address", "بغداد — الكرادة\nشارع 62"}, {"note", "مجتهد جدا\nيحتاج متابعة في الإملاء"}};

} // namespace

class TestStudentsLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }
    void pages_data()
    {
        QTest::addColumn<QString>("which");
        for (const char *name : {"add", "edit", "edit or move", "roster", "manage", "details", "search"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void pages()
    {
        QFETCH(QString, which);
        QWidget *page = nullptr;
        if (which == QLatin1String("add"))
            page = new AddEditStudentPage(QStringLiteral("sec-1"), QStringLiteral("الخامس / أ"), section);
        else if (which == QLatin1String("edit"))
            page = new AddEditStudentPage(QStringLiteral("sec-1"), QStringLiteral("الخامس / أ"), section, QStringLiteral("st-1"), student);
        else if (which == QLatin1String("edit or move"))
            page = new ManagerStudentEditMovePage({QStringLiteral("school-1")}, student);
        else if (which == QLatin1String("roster"))
            page = new StudentsPage(QStringLiteral("sec-1"), QStringLiteral("sec-1"), QStringLiteral("الخامس / أ"));
        else if (which == QLatin1String("manage"))
            page = new ManagerStudentsManagePage(QStringLiteral("sec-1"), QStringLiteral("الخامس / أ"), section);
        else if (which == QLatin1String("details"))
            page = new StudentDetailsPage(QStringLiteral("st-1"), QStringLiteral("عبد الله كاظم علي"), QStringLiteral("sec-1"),
                                          QStringLiteral("الرياضيات"));
        else
            page = new QWidget;
        SeftaLayoutHost host(page);
        QWidget *checked = page;
        if (which == QLatin1String("search")) {
            // The search as it opens: a modal over the page, loading and then listing.
            showSeftaStudentSearch(page, []() -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>{student}; });
            QVERIFY(host.navigator()->topModal());
            checked = host.navigator()->topModal()->content();
        }
        QTest::qWait(100);
        SEFTA_VERIFY_LAYOUT(checked);
        if (host.navigator()->topModal())
            host.navigator()->topModal()->done();
        // Multi-line fields show their lines whole.
        for (QPlainTextEdit *edit : page->findChildren<QPlainTextEdit *>())
            QVERIFY(edit->viewport()->height() >= 2 * edit->fontMetrics().lineSpacing());
    }
};

QTEST_MAIN(TestStudentsLayout)
#include "test_students_layout.moc"
