// The placeholder workspace at the window's default, minimum and large sizes, with a short and a long account line:
// its icon, notice, account line, sign-out button and about link all show whole (the column scrolls when low).
#include "page_layout_check.h"

#include "pages/home/role_workspace_placeholder_page.h"

#include <QJsonObject>
#include <QtTest>

class TestHomeLayout : public QObject
{
    Q_OBJECT
private slots:
    void placeholder_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("manager") << QStringLiteral("manager") << QStringLiteral("أحمد علي");
        QTest::newRow("unknown role, long name")
            << QStringLiteral("examCommittee") << QStringLiteral("عبد الرحمن محمد عبد الله الجبوري الحسيني البغدادي");
    }
    void placeholder()
    {
        QFETCH(QString, role);
        QFETCH(QString, name);
        auto *page = new RoleWorkspacePlaceholderPage(
            role, SeftaHomeContext{QJsonObject{{"fullName", name}, {"username", "manager1@school.example"},
                                               {"schoolName", "مدرسة النور الأهلية للبنين — بغداد"}},
                                   {}});
        SeftaLayoutHost host(page);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestHomeLayout)
#include "test_home_layout.moc"
