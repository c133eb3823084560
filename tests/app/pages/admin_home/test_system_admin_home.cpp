// The system administrator's home without a backend: the fifteen cards in their order, each opening its route or the
// "not available yet" page, the users action, the sidebar and grid width rules, the sidebar's name, the sign-out
// question, and the reset's two questions (nothing runs unless both are answered yes).

#include "pages/admin_home/system_admin_home_page.h"
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/pdf_routes.h"
#include "shell/sefta_modal.h"
#include "core/sefta_error.h"
#include "widgets/admin/system_database_usage_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

SeftaModal *openModal()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *m = qobject_cast<SeftaModal *>(w); m && !m->isFinished())
            return m;
    return nullptr;
}

QPushButton *button(SeftaModal *m, const char *name)
{
    return m ? m->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
}

struct Home
{
    int signOuts = 0;
    SystemAdminHomePage *page = nullptr;
    std::unique_ptr<TestNavigator> nav;
    explicit Home(const QJsonObject &profile = {{"role", "superAdmin"}, {"username", "admin"}}, QSize size = QSize(1280, 720))
    {
        page = new SystemAdminHomePage(SeftaHomeContext{profile, [this]() -> QCoro::Task<> {
                                                            ++signOuts;
                                                            co_return;
                                                        }});
        nav = std::make_unique<TestNavigator>(page, size);
    }
};

} // namespace

class SystemAdminHomeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { seftaRegisterAllRoutes(); }

    void cardsInTheirOrder()
    {
        Home home;
        QStringList labels;
        for (AdminActionCard *c : home.page->actionCards())
            labels << c->label();
        // The third card names the platform whose release it publishes (this build's: Linux).
        QCOMPARE(labels, (QStringList{"تنبيه تحديث سفتا", "مدارس المتعهدين", "Linux", "المدارس", "المستثمرون", "المؤسس", "الاستعلامات",
                                      "اللجان الامتحانية", "مدراء المدارس", "حسابات المتابعة", "قوالب PDF", "الإحصائيات", "رسالة عامة",
                                      "النظام", "إعادة تهيئة"}));
        QCOMPARE(home.page->actionCards().last()->accent(), QColor(0xDC, 0x26, 0x26));
    }

    void cardsOpenTheirRoutes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("route");
        QTest::newRow("update notice") << 0 << SeftaAdminRoutes::mobileUpdateNotice.name();
        QTest::newRow("contractors") << 1 << SeftaAdminRoutes::contractorSchoolLinks.name();
        QTest::newRow("windows") << 2 << SeftaAdminRoutes::releasePublishing.name();
        QTest::newRow("schools") << 3 << SeftaAdminRoutes::schoolsAdmin.name();
        QTest::newRow("investors") << 4 << SeftaAdminRoutes::investorsAdmin.name();
        QTest::newRow("founder") << 5 << SeftaAdminRoutes::founderAccountsAdmin.name();
        QTest::newRow("inquiry") << 6 << SeftaAdminRoutes::inquiryAccountsAdmin.name();
        QTest::newRow("committees") << 7 << SeftaAdminRoutes::examCommitteeAdmin.name();
        QTest::newRow("managers") << 8 << SeftaAdminRoutes::managers.name();
        QTest::newRow("monitors") << 9 << SeftaAdminRoutes::monitors.name();
        QTest::newRow("templates") << 10 << SeftaPdfRoutes::templates.name();
        QTest::newRow("statistics") << 11 << SeftaAdminRoutes::studentsStatistics.name();
        QTest::newRow("broadcast") << 12 << SeftaAdminRoutes::systemBroadcast.name();
    }

    void cardsOpenTheirRoutes()
    {
        QFETCH(int, index);
        QFETCH(QString, route);
        Home home;
        const bool built = SeftaRoutes::isRegistered(route);
        home.page->actionCards().at(index)->activate();
        QTRY_VERIFY(home.nav->top() != home.page);
        if (built)
            QVERIFY2(!home.nav->showsNotAvailable(), qPrintable(route));
        else
            QVERIFY2(home.nav->showsNotAvailable(route), qPrintable(route));
    }

    void theUsersActionOpensUsersManagement()
    {
        Home home;
        RouteProbe<SeftaNoArgs> probe(SeftaAdminRoutes::users);
        QCOMPARE(home.page->usersButton()->toolTip(), QStringLiteral("إدارة المستخدمين"));
        QTest::mouseClick(home.page->usersButton(), Qt::LeftButton);
        QCOMPARE(probe.opened.size(), 1);
    }

    void sidebarAndColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<int>("columns");
        QTest::newRow("1049") << 1049 << false << 3;
        QTest::newRow("1050") << 1050 << true << 3;
        QTest::newRow("1339") << 1339 << true << 3;
        QTest::newRow("1340") << 1340 << true << 4;
        QTest::newRow("1920") << 1920 << true << 4;
        QTest::newRow("480") << 480 << false << 3;
    }

    void sidebarAndColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, sidebar);
        QFETCH(int, columns);
        Home home({{"role", "superAdmin"}}, QSize(width, 720));
        QTRY_COMPARE(home.page->width(), width);
        QCOMPARE(home.page->sidebarShown(), sidebar);
        QTRY_COMPARE(home.page->grid()->columns(), columns);
        QCOMPARE(AdminActionGrid::columnsFor(1050), 4);
        QCOMPARE(AdminActionGrid::columnsFor(1049), 3);
        // Square cells, and the grid as tall as its rows.
        const QList<AdminActionCard *> cards = home.page->actionCards();
        QCOMPARE(cards.first()->width(), cards.first()->height());
        QVERIFY(cards.first()->x() > cards.at(1)->x());
        QCOMPARE(home.page->grid()->height(), home.page->grid()->heightForWidth(home.page->grid()->width()));
    }

    void sidebarName_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("name");
        QTest::newRow("nothing") << QJsonObject{} << "مدير النظام";
        QTest::newRow("fullName wins") << QJsonObject{{"fullName", "أحمد"}, {"name", "غيره"}} << "أحمد";
        QTest::newRow("name") << QJsonObject{{"name", "سالم"}} << "سالم";
    }

    void sidebarName()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, name);
        QCOMPARE(SystemAdminHomePage::adminName(profile), name);
    }

    void signOutOnlyOnYes()
    {
        Home home;
        home.page->signOut();
        SeftaModal *m = nullptr;
        QTRY_VERIFY((m = openModal()));
        m->done();  // dismissed
        QTRY_VERIFY(!openModal());
        QTest::qWait(50);  // the flow resumes after the dialog's answer
        QCOMPARE(home.signOuts, 0);
        QTest::mouseClick(home.page->sidebarSignOutButton(), Qt::LeftButton);
        QTRY_VERIFY((m = openModal()));
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QTRY_COMPARE(home.signOuts, 1);
    }

    void resetNeedsBothAnswers()
    {
        Home home;
        home.page->actionCards().last()->activate();
        SeftaModal *m = nullptr;
        QTRY_VERIFY((m = openModal()));
        QCOMPARE(m->content()->objectName(), QStringLiteral("ResetWarning"));
        QTest::mouseClick(button(m, "cancel"), Qt::LeftButton);
        QTRY_VERIFY(!openModal());
        QTest::qWait(50);

        home.page->actionCards().last()->activate();
        QTRY_VERIFY((m = openModal()));
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QTRY_VERIFY((m = openModal()) && m->content()->objectName() == QStringLiteral("ResetConfirmation"));
        auto *field = m->findChild<QLineEdit *>();
        field->setText(QStringLiteral("تصفير  النظام"));
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        // A wrong phrase keeps the dialog open with its reason.
        QVERIFY(!m->isFinished());
        QVERIFY(m->findChild<QLabel *>(QStringLiteral("error"))->isVisible());
        QTest::mouseClick(button(m, "cancel"), Qt::LeftButton);
        QTRY_VERIFY(!openModal());
    }

    void credentialsDialogStartsWithoutAPassword()
    {
        Home home({{"role", "superAdmin"}, {"username", "boss"}, {"password", "old-secret"}});
        home.page->actionCards().at(13)->activate();
        SeftaModal *m = nullptr;
        QTRY_VERIFY((m = openModal()));
        QCOMPARE(m->content()->objectName(), QStringLiteral("CredentialsDialog"));
        const QList<QLineEdit *> fields = m->findChildren<QLineEdit *>();
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields.at(0)->text(), QStringLiteral("boss"));
        QCOMPARE(fields.at(1)->text(), QString());
        QCOMPARE(fields.at(1)->echoMode(), QLineEdit::Password);
        QTest::mouseClick(button(m, "cancel"), Qt::LeftButton);
        QTRY_VERIFY(!openModal());
    }

    // The card's faces: figures from a measurement, the error face when the load fails (its own text not shown), and
    // a refresh that keeps the figures on screen until the newer load ends.
    void usageCardFaces()
    {
        int calls = 0;
        bool fail = false;
        SystemDatabaseUsageCard card(
            [&]() -> QCoro::Task<SystemDatabaseUsage> {
                ++calls;
                if (fail)
                    throw SeftaError::state(QStringLiteral("استجابة استخدام قاعدة البيانات غير صالحة"));
                SystemDatabaseUsage u;
                u.databaseBytes = 943718400;
                u.quotaBytes = 1048576000;
                u.documentsCount = 250;
                u.accountStorageQuotaBytes = 268435456;
                u.largestAccountStorageBytes = 20971520;
                u.schoolStorageQuotaBytes = 4294967296;
                u.largestSchoolStorageBytes = 1073741824;
                co_return u;
            },
            [](qint64) -> QCoro::Task<> { co_return; });
        QTRY_COMPARE(card.face(), SystemDatabaseUsageCard::Face::Figures);
        QCOMPARE(card.percentText(), QStringLiteral("90.0%"));
        QCOMPARE(card.statusColor(), QColor(0xD7, 0x3F, 0x4B));
        QVERIFY(card.chipTexts().contains(QStringLiteral("250 مستند")));
        // The storage quotas of an account and of a school, with the largest use of each.
        const QStringList chips = card.chipTexts();
        QVERIFY2(chips.size() == 8, qPrintable(chips.join(QLatin1Char('|'))));
        QVERIFY2(chips.at(6).startsWith(QStringLiteral("حد الحساب ")) && chips.at(6).contains(QStringLiteral("256.0 MB"))
                     && chips.at(6).contains(QStringLiteral("20.0 MB")), qPrintable(chips.at(6)));
        QVERIFY2(chips.at(7).startsWith(QStringLiteral("حد المدرسة ")) && chips.at(7).contains(QStringLiteral("4.00 GB"))
                     && chips.at(7).contains(QStringLiteral("1.00 GB")), qPrintable(chips.at(7)));
        fail = true;
        card.refresh();
        QTRY_COMPARE(card.face(), SystemDatabaseUsageCard::Face::Error);
        QCOMPARE(calls, 2);
        fail = false;
        card.refresh();
        QTRY_COMPARE(card.face(), SystemDatabaseUsageCard::Face::Figures);
    }

    // A quota entry that is not a whole number above 0 (or does not fit) keeps the dialog open.
    void quotaDialogKeepsBadEntries()
    {
        QWidget host;
        host.resize(800, 600);
        host.show();
        SeftaModal *m = SystemDatabaseUsageCard::openQuotaDialog(&host, 2);
        auto *field = m->findChild<QLineEdit *>();
        QCOMPARE(field->text(), QStringLiteral("2"));
        for (const QString &bad : {QStringLiteral("0"), QStringLiteral("-5"), QString(), QStringLiteral("كثير"), QStringLiteral("8796093022208")}) {
            field->setText(bad);
            QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
            QVERIFY2(!m->isFinished(), qPrintable(bad));
        }
        QTest::mouseClick(button(m, "quick1"), Qt::LeftButton);
        QCOMPARE(field->text(), QStringLiteral("8192"));
        field->setText(QStringLiteral(" 2048 "));
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QVERIFY(m->isFinished());
        QCOMPARE(m->result().toLongLong(), 2048);
    }
};

QTEST_MAIN(SystemAdminHomeTest)
#include "test_system_admin_home.moc"
