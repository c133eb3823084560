// The founder's home and its financial register at the window's default, minimum and large sizes, with schools and
// without: every tile, button and label can be reached and none is squeezed.
#include "home_layout_support.h"
#include "page_layout_check.h"

#include "pages/founder_home/founder_home_page.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestFounderHomeLayout : public QObject
{
    Q_OBJECT
private slots:
    // The theme is applied before the first page is built, since fonts and margins decide the
    // sizes that are measured.
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void home_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("several schools") << QStringList{"s1", "s2", "s3"};
        // An empty list makes the page show its card for no schools in place of the rows, which is
        // a layout of its own.
        QTest::newRow("no school") << QStringList{};
    }
    void home()
    {
        QFETCH(QStringList, ids);
        const QJsonObject profile{{"fullName", "عبد الله الحسني"}, {"schoolIds", QJsonArray::fromStringList(ids)}};
        // The sign-out callback stays empty and no refund source is passed, as nothing is tapped
        // here; only the school rows matter for the layout.
        auto *page = new FounderHomePage(SeftaHomeContext{profile, {}}, [](QStringList wanted) -> QCoro::Task<QList<QJsonObject>> {
            QList<QJsonObject> rows;
            for (const QJsonObject &school : sefta::test::homeSchoolRows())
                if (wanted.contains(school.value("_documentId").toString()))
                    rows << school;
            co_return rows;
        });
        SeftaLayoutHost host(page);
        // Gives the school read and the layout that follows it time to finish, so that the filled
        // page is measured.
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(page);
    }

    void accountingSchools()
    {
        auto *page = new FounderAccountingSchoolsPage({QJsonObject{{"_documentId", "s1"}, {"name", "مدرسة النور الأهلية"}},
                                                       QJsonObject{{"_documentId", "s2"}}},
                                                      QStringLiteral("founder-1"));
        SeftaLayoutHost host(page);
        QTest::qWait(100);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestFounderHomeLayout)
#include "test_founder_home_layout.moc"
