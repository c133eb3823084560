// The accounts department's workspace: tabs are opened (never merged, labelled by how often their title was opened),
// reused (pages a tab opens stay in the tab's own navigator, switching tabs keeps them), closed (the neighbour before
// the closed tab becomes active, the home content after the last) and the home cards register their actions once per
// look. The investor home reads its profile, follows its schools, opens its cards as tabs and lays out at every size.

#include "page_layout_check.h"

#include "pages/investor_home/accounts_desktop_tabs.h"
#include "pages/investor_home/investor_home_page.h"
#include "pages/investor_home/investor_home_scope.h"
#include "pages/tuition/school_accounts_page.h"
#include "widgets/tuition/tuition_widgets.h"
#include "sefta_app_routes.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/common/sefta_accessibility.h"
#include "widgets/home/sefta_home_tile.h"

#include <QAccessible>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

using Rows = QList<QJsonObject>;

// Q_OBJECT gives this type a class name of its own at run time; without it the meta-object would
// answer QWidget and the blank-title check would have nothing to look for.
class Named : public QWidget
{
    Q_OBJECT
};

// A school row as the stream delivers it. The _documentId is what gets matched against the
// profile's schoolIds.
QJsonObject school(const QString &id, const QString &name)
{
    return {{"_documentId", id}, {"name", name}};
}

} // namespace

// The cases build up from the bottom: the tabs controller alone, the host that shows its tabs, the
// profile's scope, and last the whole investor home. The home gets its schools from a
// LiveStreamCore the test fills by hand, so no server takes part.
class TestAccountsWorkspace : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before the other slots, so the theme, the accessibility support and
    // the routes are in place before a page is built.
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        SeftaAccessibility::install();
        seftaRegisterAllRoutes();
    }

    void openingLabelsAndIds()
    {
        // Parent of the plain pages opened here, so they are freed with it at the end of the test.
        QWidget owner;
        AccountsDesktopTabsController c;
        QSignalSpy changed(&c, &AccountsDesktopTabsController::changed);
        QCOMPARE(c.activeId(), AccountsDesktopTabsController::homeId);
        const QString first = c.openPage(QStringLiteral("الحسابات"), new QWidget(&owner));
        // The spaces around the title are trimmed before counting, so this is the second opening
        // of the same title: the id ends in __2 and the label gains "(2)", while the first tab
        // keeps its bare label.
        const QString second = c.openPage(QStringLiteral(" الحسابات "), new QWidget(&owner));
        QCOMPARE(first, QStringLiteral("الحسابات__1"));
        QCOMPARE(second, QStringLiteral("الحسابات__2"));
        QCOMPARE(c.tabs().at(0).label, QStringLiteral("الحسابات"));
        QCOMPARE(c.tabs().at(1).label, QStringLiteral("الحسابات (2)"));
        QCOMPARE(c.activeId(), second);
        QCOMPARE(changed.size(), 2);
        // Closing and opening again counts every opening.
        AccountsDesktopTabsController d;
        // The count follows openings, not open tabs. X__1 is gone when X is opened again, yet the
        // new tab is X__2, which keeps an id from being used twice.
        d.close(d.openPage(QStringLiteral("X"), new QWidget(&owner)));
        const QString again = d.openPage(QStringLiteral("X"), new QWidget(&owner));
        QCOMPARE(again, QStringLiteral("X__2"));
        QCOMPARE(d.tabs().first().label, QStringLiteral("X (2)"));
        // A blank title takes the name of the page's type.
        AccountsDesktopTabsController e;
        e.openPage(QStringLiteral("  "), new Named);
        // Looks for the name inside the id rather than at its start, because the type sits in an
        // unnamed namespace and its class name may carry a prefix.
        QVERIFY(e.tabs().first().id.contains(QStringLiteral("Named__")));
        // This page was created without a parent, so the test deletes it itself.
        delete e.tabs().first().page;
    }

    // Positions count from 0 in the list before the close, except activeAfter, which counts in the
    // list left over.
    void closing_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("active");     // position activated before the close (-1: home)
        QTest::addColumn<int>("closed");     // position closed (-1: an id no tab has)
        QTest::addColumn<int>("activeAfter");  // position active afterwards in the new list (-1: home)
        QTest::addColumn<bool>("notifies");
        // With t0, t1, t2 open and t2 active, closing t0 leaves t1, t2. The same tab stays active,
        // but its position drops from 2 to 1.
        QTest::newRow("a tab that is not active") << 3 << 2 << 0 << 1 << true;
        QTest::newRow("the only tab, active") << 1 << 0 << 0 << -1 << true;
        // There is no tab before the first one, so the next takes its place: t1 becomes active, at
        // position 0 of the new list.
        QTest::newRow("the active first tab of several") << 3 << 0 << 0 << 0 << true;
        QTest::newRow("the active middle tab") << 3 << 1 << 1 << 0 << true;
        QTest::newRow("the active last tab") << 3 << 2 << 2 << 1 << true;
        // An id that no tab has changes nothing, so no signal is expected and the active tab stays
        // at position 1.
        QTest::newRow("an unknown id") << 2 << 1 << -1 << 1 << false;
    }
    // Keeps ids as a mirror of the controller's tab order, so that positions from the table can be
    // turned into ids before and after the close.
    void closing()
    {
        QFETCH(int, tabs);
        QFETCH(int, active);
        QFETCH(int, closed);
        QFETCH(int, activeAfter);
        QFETCH(bool, notifies);
        QWidget owner;
        AccountsDesktopTabsController c;
        QStringList ids;
        for (int i = 0; i < tabs; ++i)
            ids << c.openPage(QStringLiteral("t") + QString::number(i), new QWidget(&owner));
        // Opening makes the newest tab active, so the starting tab of the case has to be chosen
        // explicitly.
        c.activate(active < 0 ? AccountsDesktopTabsController::homeId : ids.at(active));
        const QString expected = active >= 0 ? ids.at(active) : QString();
        // Created after the setup, so that it counts only what close() sends and not the openings
        // or the activation.
        QSignalSpy changed(&c, &AccountsDesktopTabsController::changed);
        c.close(closed < 0 ? QStringLiteral("nope__99") : ids.at(closed));
        QCOMPARE(changed.size(), notifies ? 1 : 0);
        if (closed >= 0)
            ids.removeAt(closed);
        // The closed id has already left the mirror, so activeAfter points into the new order.
        QCOMPARE(c.activeId(), activeAfter < 0 ? AccountsDesktopTabsController::homeId : ids.at(activeAfter));
        Q_UNUSED(expected)
    }

    void activating()
    {
        QWidget owner;
        AccountsDesktopTabsController c;
        const QString id = c.openPage(QStringLiteral("a"), new QWidget(&owner));
        QSignalSpy changed(&c, &AccountsDesktopTabsController::changed);
        // The tab is already active since it was opened, so activating it again must stay silent.
        c.activate(id);
        QCOMPARE(changed.size(), 0);
        c.activateHome();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(c.activeId(), AccountsDesktopTabsController::homeId);
    }

    // Actions are keyed by title. The colour and icon form the look, and only a new title or a
    // changed look leads to a notification; a new callback is stored quietly.
    void registeringActions()
    {
        AccountsDesktopTabsController c;
        QSignalSpy changed(&c, &AccountsDesktopTabsController::changed);
        int runs = 0;
        c.registerAction(Qt::red, SeftaIcon::School, [&] { runs += 1; }, QStringLiteral("a"));
        c.registerAction(Qt::blue, SeftaIcon::Wallet, [&] {}, QStringLiteral("b"));
        QCOMPARE(changed.size(), 0);  // deferred: one notification for the round
        // The notification arrives through the event loop, which this macro runs while it waits.
        // Two registrations in one round give a single signal.
        QTRY_COMPARE(changed.size(), 1);
        c.registerAction(Qt::red, SeftaIcon::School, [&] { runs += 10; }, QStringLiteral("a"));
        // Gives a deferred notification time to arrive. Without the wait the count would still be
        // 1 even if a signal were on its way.
        QTest::qWait(20);
        QCOMPARE(changed.size(), 1);  // same look: nobody told
        QCOMPARE(c.actions().size(), 2);
        QCOMPARE(c.actions().first().title, QStringLiteral("a"));
        c.actions().first().onTap();
        // The first callback adds 1 and its replacement adds 10, so 10 shows that only the
        // replacement ran; 1 or 11 would mean the old one was still in use.
        QCOMPARE(runs, 10);           // the newest callback runs
        // Only the colour differs from the last registration, which is enough to count as a new
        // look.
        c.registerAction(Qt::green, SeftaIcon::School, [] {}, QStringLiteral("a"));
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(c.actions().first().title, QStringLiteral("a"));  // keeps its first place
        c.dispose();
        c.registerAction(Qt::black, SeftaIcon::Info, [] {}, QStringLiteral("c"));
        QTest::qWait(20);
        // After dispose() a registration with a new title no longer notifies.
        QCOMPARE(changed.size(), 2);
    }

    void hostKeepsTabsAndTheirHistory()
    {
        auto *home = new QLabel(QStringLiteral("home"));
        AccountsDesktopTabsHost host(true, home);
        host.resize(1280, 720);
        host.show();
        AccountsDesktopTabsController *c = host.controller();
        QVERIFY(!host.addButton()->isEnabled());  // no action yet
        QCOMPARE(host.currentContent(), home);
        auto *page = new QLabel(QStringLiteral("first"));
        // The opener is given a widget, not the host, and finds the workspace around that widget.
        // The page therefore lands in a new tab instead of on a navigator.
        openInvestorPage(home, QStringLiteral("الإعدادات"), [page] { return page; });
        QCOMPARE(c->tabs().size(), 1);
        // The home chip comes first and is followed by one chip per tab, so the chip of tab i is
        // at i + 1.
        QCOMPARE(host.chips().size(), 2);
        SeftaAppNavigator *nav = host.navigatorOf(c->tabs().first().id);
        QVERIFY(nav);
        QCOMPARE(nav->currentPage(), page);
        // A page the tab's page opens stays in the tab.
        nav->setTransitionsEnabled(false);
        auto *deeper = new QLabel(QStringLiteral("deeper"));
        // The navigator nearest to the page is the tab's own, so the push deepens that tab to 2
        // and leaves the number of tabs alone.
        SeftaAppNavigator::of(page)->push(deeper);
        QCOMPARE(nav->depth(), 2);
        // From inside a tab the opener opens a new tab, and the first keeps its history.
        openInvestorPage(deeper, QStringLiteral("الحسابات"), [] { return new QLabel(QStringLiteral("second")); });
        QCOMPARE(c->tabs().size(), 2);
        // The tabs are buttons to readers, named by their titles, reached by Tab and pressed by Return.
        QCOMPARE(host.chips().size(), 3);
        QWidget *firstChip = host.chips().at(1);
        QAccessibleInterface *chipNode = QAccessible::queryAccessibleInterface(firstChip);
        QCOMPARE(chipNode->role(), QAccessible::Button);
        QCOMPARE(chipNode->text(QAccessible::Name), QStringLiteral("الإعدادات"));
        QVERIFY(firstChip->focusPolicy() & Qt::TabFocus);
        // Each tab's close says which tab it closes (every tab has one).
        auto *closeFirst = firstChip->findChild<QToolButton *>(QStringLiteral("chipClose"));
        QVERIFY(closeFirst);
        QCOMPARE(closeFirst->accessibleName(), QStringLiteral("إغلاق تبويب الإعدادات"));
        // The second tab is active at this point, so the key press has to switch back to the first
        // one. Its navigator must still show the deeper page.
        QTest::keyClick(firstChip, Qt::Key_Return);
        QTRY_COMPARE(host.currentContent(), nav);
        QCOMPARE(nav->currentPage(), deeper);
        c->activate(c->tabs().last().id);
        QVERIFY(host.currentContent() != nav);
        c->activate(c->tabs().first().id);
        QCOMPARE(host.currentContent(), nav);
        QCOMPARE(nav->currentPage(), deeper);
        // Closing the active tab shows the one before it; closing the last shows home.
        c->close(c->tabs().first().id);
        // The closed tab was the first, with none before it, so the remaining tab takes over. It
        // is now first in the list, which is why the next close uses the same expression.
        QCOMPARE(host.currentContent(), host.navigatorOf(c->tabs().first().id));
        c->close(c->tabs().first().id);
        QCOMPARE(host.currentContent(), home);
        QCOMPARE(host.chips().size(), 1);
        // Without tabs enabled the opener pushes on the nearest navigator.
        SeftaAppNavigator plain;
        plain.setTransitionsEnabled(false);
        auto *root = new QLabel;
        plain.resetTo(root);
        // No tabs host surrounds this root, so the page is pushed on the plain navigator and its
        // depth grows from 1 to 2.
        openInvestorPage(root, QStringLiteral("x"), [] { return new QLabel; });
        QCOMPARE(plain.depth(), 2);
    }

    // In a narrow window the strip shows only some of the chips: the open tab's chip is the one brought into view.
    void openTabsChipIsInView()
    {
        auto *home = new QLabel(QStringLiteral("home"));
        AccountsDesktopTabsHost host(true, home);
        // Narrow enough that the home chip and four tab chips cannot fit side by side.
        host.resize(480, 400);
        host.show();
        for (const QString &title : {QStringLiteral("الإعدادات"), QStringLiteral("الحسابات"), QStringLiteral("السجل اليومي"),
                                     QStringLiteral("ملخص اليوم")})
            openInvestorPage(home, title, [] { return new QLabel; });
        QCOMPARE(host.chips().size(), 5);
        QWidget *viewport = host.tabStrip()->viewport();
        // Maps the chip into the viewport's coordinates and asks for the whole rectangle, so a
        // chip cut at the edge does not count as in view.
        const auto inView = [&](QWidget *chip) {
            const QRect shown(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
            return viewport->rect().contains(shown);
        };
        // The chips no longer fit: the strip scrolls.
        QTRY_VERIFY(host.tabStrip()->widget()->width() > viewport->width());
        // The tab opened last is active, so its chip is visible and the home chip at the other end
        // is scrolled out. The retry allows for scrolling that follows the layout.
        QTRY_VERIFY(inView(host.chips().last()) && !inView(host.chips().first()));
        // Another tab opened from the strip's other end is brought into view as well.
        host.controller()->activate(host.controller()->tabs().first().id);
        QTRY_VERIFY(inView(host.chips().at(1)) && !inView(host.chips().last()));
    }

    void scope_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("active");
        // schoolIds is a plain string here, not an array, so it gives no ids at all.
        QTest::newRow("no school list") << QJsonObject{{"schoolIds", "s1"}} << QStringList{} << QString();
        // The empty id is dropped, and the single one left becomes the active school because there
        // is nothing to choose between.
        QTest::newRow("one id, no school key") << QJsonObject{{"schoolIds", QJsonArray{"s1", ""}}} << QStringList{"s1"} << "s1";
        // With two ids and no school key the choice would be a guess, so the active school stays
        // empty.
        QTest::newRow("two ids, no school key") << QJsonObject{{"schoolIds", QJsonArray{"s1", "s2"}}} << QStringList{"s1", "s2"} << QString();
        // A schoolId of only spaces counts as missing, so school_id is read next and trimmed to
        // "s9". It wins over the list even though the list does not contain it.
        QTest::newRow("blank schoolId skipped for school_id") << QJsonObject{{"schoolId", "  "}, {"school_id", " s9 "}, {"schoolIds", QJsonArray{"s1"}}}
                                                              << QStringList{"s1"} << "s9";
    }
    void scope()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QStringList, ids);
        QFETCH(QString, active);
        const InvestorHomeScope s(profile);
        QCOMPARE(s.schoolIds(), ids);
        QCOMPARE(s.activeAccountingSchoolId(), active);
        // None of the profiles in the table carries a name, so each falls back to the default
        // title.
        QCOMPARE(s.displayName(), QStringLiteral("المستثمر"));
        // The borders belong to the wider layout: 899 still gives three columns, 900 gives four
        // and 1180 gives five.
        QCOMPARE(InvestorHomeScope::columnsFor(899), 3);
        QCOMPARE(InvestorHomeScope::columnsFor(900), 4);
        QCOMPARE(InvestorHomeScope::columnsFor(1180), 5);
        const Rows sorted = InvestorHomeScope(QJsonObject{{"schoolIds", QJsonArray{"a", "b", "c"}}})
                                .ownSchools({school("b", "ب"), QJsonObject{{"_documentId", "c"}}, school("a", "أ"), school("z", "ز")});
        // The school "z" is not in the profile and is left out. The row without a name is kept and
        // sorts before the named ones.
        QCOMPARE(sorted.size(), 3);
        QCOMPARE(sorted.first().value("_documentId").toString(), QStringLiteral("c"));
    }

    void homeOpensCardsAsTabs()
    {
        auto core = std::make_shared<LiveStreamCore<Rows>>();
        InvestorHomePage::Sources sources;
        // The lambda holds the shared core by value, so the stream the page opens and the one the
        // test feeds are the same.
        sources.schools = [core] { return LiveStream<Rows>(core); };
        const QJsonObject profile{{"fullName", "حسابات النور"}, {"uid", "owner-1"}, {"schoolIds", QJsonArray{"s1", "s2"}}};
        SeftaLayoutHost host(new InvestorHomePage(SeftaHomeContext{profile, {}}, sources));
        auto *page = qobject_cast<InvestorHomePage *>(host.page());
        QVERIFY(page);
        // Stands for one answer of the server. School "x" is not in the profile's list, so the
        // page keeps two of the three.
        core->add(Rows{school("s2", "مدرسة الفجر"), school("s1", "مدرسة النور"), school("x", "غريبة")});
        QCOMPARE(page->schools().size(), 2);
        QCOMPARE(page->cards().size(), 10);
        AccountsDesktopTabsController *c = page->workspace()->controller();
        // The cards register their actions with the workspace, and the retry allows for some of
        // that happening after the data arrives.
        QTRY_COMPARE(c->actions().size(), 10);
        page->cards().at(2)->activate();  // "الحسابات"
        QCOMPARE(c->tabs().size(), 1);
        QCOMPARE(c->tabs().first().label, QStringLiteral("الحسابات"));
        auto *explorer = qobject_cast<InvestorAccountsPage *>(c->tabs().first().page.data());
        QVERIFY(explorer);
        // Compared in order: the schools come sorted by name, with the file card standing between
        // the two.
        QCOMPARE(explorer->cardTitles(),
                 (QStringList{"سجل المدفوعات", "رواتب المدرسين", "مدرسة الفجر", "فتح فايل", "مدرسة النور"}));
        // A school opens its accounts in the same tab.
        SeftaAppNavigator *nav = page->workspace()->navigatorOf(c->tabs().first().id);
        nav->setTransitionsEnabled(false);
        static_cast<TuitionChoiceCard *>(explorer->card("مدرسة الفجر"))->activate();
        QCOMPARE(nav->depth(), 2);
        auto *accounts = qobject_cast<SchoolAccountsPage *>(nav->currentPage());
        QVERIFY(accounts);
        // "s2" is the document id of the school whose card was pressed, and the investor key is
        // the uid of the profile.
        QCOMPARE(accounts->args().schoolId, QStringLiteral("s2"));
        QCOMPARE(accounts->args().investorKey, QStringLiteral("owner-1"));
        QCOMPARE(accounts->args().desktopSchools.size(), 2);
        // The sidebar opens a second tab of the same title.
        c->actions().at(2).onTap();
        // The sidebar action runs the same opening as the card, so the count for this title goes
        // from 1 to 2 and the first tab is left as it was.
        QCOMPARE(c->tabs().size(), 2);
        QCOMPARE(c->tabs().last().label, QStringLiteral("الحسابات (2)"));
    }

    // The profile lists no schools, so the one that arrives on the stream is not its own. The card
    // at 3 cannot be pressed then, while the accounts card at 2 still can.
    void refundCardIsInertWithoutSchools()
    {
        auto core = std::make_shared<LiveStreamCore<Rows>>();
        InvestorHomePage::Sources sources;
        sources.schools = [core] { return LiveStream<Rows>(core); };
        InvestorHomePage page(SeftaHomeContext{QJsonObject{{"role", "investor"}}, {}}, sources);
        core->add(Rows{school("s1", "مدرسة")});
        QVERIFY(!page.cards().at(3)->isTappable());
        QVERIFY(page.cards().at(2)->isTappable());
        // One action fewer than the ten a profile with schools gets.
        QTRY_COMPARE(page.workspace()->controller()->actions().size(), 9);
    }

    void layouts_data()
    {
        QTest::addColumn<int>("schools");
        QTest::newRow("no school") << 0;
        QTest::newRow("three schools") << 3;
    }
    // Checks the home page first and then the same page with the accounts tab open. The ids in the
    // profile and the rows on the stream come from the same numbers, so every row sent is one of
    // the profile's schools.
    void layouts()
    {
        QFETCH(int, schools);
        auto core = std::make_shared<LiveStreamCore<Rows>>();
        InvestorHomePage::Sources sources;
        sources.schools = [core] { return LiveStream<Rows>(core); };
        QJsonArray ids;
        Rows rows;
        for (int i = 0; i < schools; ++i) {
            ids.append(QStringLiteral("s%1").arg(i));
            rows << school(QStringLiteral("s%1").arg(i), QStringLiteral("مدرسة النور الأهلية %1").arg(i));
        }
        auto *home = new InvestorHomePage(SeftaHomeContext{QJsonObject{{"fullName", "حسابات المجموعة"}, {"schoolIds", ids}}, {}}, sources);
        SeftaLayoutHost host(home);
        core->add(rows);
        // Lets the work queued by the new rows finish, so that the settled layout is measured.
        QTest::qWait(100);
        SEFTA_VERIFY_LAYOUT(home);
        home->cards().at(2)->activate();
        QTest::qWait(100);
        SEFTA_VERIFY_LAYOUT(home);
    }
};

QTEST_MAIN(TestAccountsWorkspace)
#include "test_accounts_workspace.moc"
