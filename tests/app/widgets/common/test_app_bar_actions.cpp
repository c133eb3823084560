// The app bars' end actions (page bars: the first added at the edge; home bars: the first nearest the title, the
// title kept centred with room for them, a hidden one taking no room) and the homes' update action, which shows
// nothing on this platform and, given a store page, shows, pulses and reports a link that cannot be opened.
#include "kit_test_support.h"

#include "widgets/common/sefta_message_bar.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_update_action.h"

#include <QLabel>
#include <QToolButton>

namespace {

QRect titleRect(const SeftaAppBar &bar)
{
    for (QLabel *label : bar.findChildren<QLabel *>())
        if (label->text() == bar.title())
            return label->geometry();
    return {};
}

} // namespace

class TestAppBarActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(kittest::applyTheme(), QString()); }

    // Right to left, the actions stand at the left edge: a page bar's first at the very edge, a home bar's first
    // nearest the title; both keep the title centred clear of them.
    void orderAndTitleRoom_data()
    {
        QTest::addColumn<bool>("home");
        QTest::newRow("page bar") << false;
        QTest::newRow("home bar") << true;
    }
    void orderAndTitleRoom()
    {
        QFETCH(bool, home);
        QWidget host;
        host.setLayoutDirection(Qt::RightToLeft);
        host.resize(600, 60);
        SeftaAppBar *bar = home ? new SeftaHomeAppBar(QStringLiteral("العنوان"), &host) : new SeftaAppBar(QStringLiteral("العنوان"), &host);
        bar->resize(600, 60);
        host.show();
        QToolButton *first = bar->addEndAction(SeftaIcon::Refresh, QStringLiteral("أول"), QStringLiteral("first"));
        QToolButton *second = bar->addEndAction(SeftaIcon::Logout, QStringLiteral("ثان"), QStringLiteral("second"));
        QVERIFY(first->x() < 100 && second->x() < 150);
        if (home)
            QVERIFY2(first->x() > second->x(), "a home bar's first action sits nearest the title");
        else
            QVERIFY2(first->x() < second->x(), "a page bar's first action sits at the edge");
        const QRect title = titleRect(*bar);
        QVERIFY(title.left() >= std::max(first->geometry().right(), second->geometry().right()));
        QCOMPARE(title.left(), bar->width() - 1 - title.right());  // centred

        // A hidden action gives its room back; shown again it takes it.
        const int before = titleRect(*bar).width();
        second->hide();
        QVERIFY(titleRect(*bar).width() > before);
        if (home)
            QCOMPARE(first->x(), 10);
        second->show();
        QCOMPARE(titleRect(*bar).width(), before);
    }

    // On this platform no store page exists: every home bar carries the update action first, hidden, taking no room.
    void updateActionShowsNothingOnThisPlatform()
    {
        QWidget host;
        host.setLayoutDirection(Qt::RightToLeft);
        auto *bar = new SeftaHomeAppBar(QStringLiteral("المؤسس"), &host);
        bar->resize(480, 60);
        QToolButton *account = bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل الحساب"), QStringLiteral("switchAccount"));
        host.show();
        QCoreApplication::processEvents();
        QVERIFY(bar->updateAction());
        QCOMPARE(bar->actions().first(), static_cast<QToolButton *>(bar->updateAction()));
        QVERIFY(bar->updateAction()->isHidden());
        QVERIFY(bar->updateAction()->storeLink().isEmpty());
        QCOMPARE(account->x(), 10);  // the hidden update action takes no room
        QCOMPARE(bar->updateAction()->toolTip(), QStringLiteral("التحقق من تحديث سفتا"));
    }

    // Given a store page the action checks after its first frame, shows, pulses while a newer version is known and
    // says so when the page cannot be opened.
    void storePageShowsPulsesAndReportsFailedOpen()
    {
        QWidget page;
        page.resize(480, 400);
        int checks = 0;
        SeftaUpdateAction::StoreState found{QUrl(QStringLiteral("https://example.invalid/store")), true};
        QList<QUrl> opened;
        bool openWorks = false;
        auto *action = new SeftaUpdateAction([&] { ++checks; return found; },
                                             [&](const QUrl &url) { opened << url; return openWorks; }, &page);
        page.show();
        QCOMPARE(checks, 0);
        QTRY_COMPARE(checks, 1);
        QVERIFY(!action->isHidden());
        QVERIFY(action->updateAvailable());
        QVERIFY(action->isPulsing());
        QTRY_VERIFY(action->iconScale() < 0.99);
        QVERIFY(action->iconScale() >= 0.85);

        action->click();
        QCOMPARE(opened, QList<QUrl>{found.link});
        QVERIFY(SeftaMessageBar::current(&page));
        QCOMPARE(SeftaMessageBar::current(&page)->text(), QStringLiteral("تعذّر فتح المتجر"));

        // Known but not newer: shown, still; then the link gone: hidden again.
        found.updateAvailable = false;
        action->runCheck();
        QVERIFY(!action->isPulsing());
        QCOMPARE(action->iconScale(), 1.0);
        QVERIFY(!action->isHidden());
        found = {};
        action->runCheck();
        QVERIFY(action->isHidden());
        openWorks = true;
        action->click();
        QCOMPARE(opened.size(), 1);  // no link: nothing opened
    }
};

QTEST_MAIN(TestAppBarActions)
#include "test_app_bar_actions.moc"
