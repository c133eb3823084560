// The transport screen kit offscreen, without the backend: the dashboard grid's cell height for each text scale and
// its columns either side of 700 pixels, a grid that follows an enlarged program font; the avatars' styles by kind,
// the numbered badge and taps passing through; the feature card's entrance with and without motion; student cards
// for readers and the keyboard.
#include "page_layout_check.h"

#include "widgets/transport/transport_kit.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_accessibility.h"
#include "widgets/common/sefta_motion.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QtTest>

class TestTransportKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        SeftaAccessibility::install();
    }

    void cellHeight_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("height");
        QTest::newRow("normal") << 1.0 << 192;
        QTest::newRow("half again") << 1.5 << 252;
        QTest::newRow("three times") << 3.0 << 432;
        QTest::newRow("beyond") << 4.5 << 432;
        QTest::newRow("smaller keeps the normal height") << 0.8 << 192;
    }

    void cellHeight()
    {
        QFETCH(qreal, scale);
        QFETCH(int, height);
        QCOMPARE(TransportDashboardGrid::cellHeight(scale), height);
    }

    void gridFollowsWidthAndFont()
    {
        QList<QWidget *> tiles;
        for (int i = 0; i < 5; ++i)
            tiles << new TransportDashboardCard(QStringLiteral("بطاقة %1").arg(i), QStringLiteral("وصف قصير"), SeftaIcon::School,
                                                SeftaTransportPalette::primary, [] {});
        TransportDashboardGrid grid(tiles);
        grid.resize(699, 800);
        grid.show();
        QCOMPARE(grid.columns(), 2);
        grid.resize(700, 800);
        QCOMPARE(grid.columns(), 3);
        QCOMPARE(TransportTheme::textScale(), 1.0);
        for (QWidget *t : std::as_const(tiles))
            QCOMPARE(t->height(), 192);

        // The user's enlarged text (the program font at twice its size) makes every cell 312 high.
        const QFont normal = QApplication::font();
        QApplication::setFont(SeftaTheme::font(30));
        QCoreApplication::processEvents();
        QCOMPARE(TransportTheme::textScale(), 2.0);
        QCOMPARE(grid.cellHeight(), 312);
        QApplication::sendPostedEvents();
        for (QWidget *t : std::as_const(tiles))
            QCOMPARE(t->maximumHeight(), 312);
        QApplication::setFont(normal);
        QCoreApplication::processEvents();
        QCOMPARE(grid.cellHeight(), 192);
    }

    void avatarStyles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("icon");
        QTest::addColumn<uint>("foreground");
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("border");
        const auto row = [](const char *tag, const QString &kind, SeftaIcon icon, uint fg, uint bg, uint border) {
            QTest::newRow(tag) << kind << int(icon) << fg << bg << border;
        };
        row("students with capitals and blanks", " Students ", SeftaIcon::School, 0xFF2563EB, 0xFFEFF6FF, 0xFFBFDBFE);
        row("teachers", "teachers", SeftaIcon::Presenter, 0xFF16803C, 0xFFF0FDF4, 0xFFBBF7D0);
        row("manager", "manager", SeftaIcon::AdminSettings, 0xFF6D28D9, 0xFFF5F3FF, 0xFFDDD6FE);
        row("superAdmin is an administrator", "superAdmin", SeftaIcon::AdminSettings, 0xFF6D28D9, 0xFFF5F3FF, 0xFFDDD6FE);
        row("investor", "investor", SeftaIcon::Insights, 0xFFB7791F, 0xFFFFFBEB, 0xFFFDE68A);
        row("drivers", "drivers", SeftaIcon::Bus, 0xFFEA580C, 0xFFFFF7ED, 0xFFFED7AA);
        row("Contractors", "Contractors", SeftaIcon::Verified, 0xFF0F766E, 0xFFF0FDFA, 0xFF99F6E4);
        row("student before driver", "student_driver", SeftaIcon::School, 0xFF2563EB, 0xFFEFF6FF, 0xFFBFDBFE);
        row("empty: neutral with the fallback", "", SeftaIcon::Person, 0xFF475569, 0xFFF8FAFC, 0xFFE2E8F0);
    }

    void avatarStyles()
    {
        QFETCH(QString, kind);
        QFETCH(int, icon);
        QFETCH(uint, foreground);
        QFETCH(uint, background);
        QFETCH(uint, border);
        const TransportAvatarStyle s = TransportAvatarStyle::of(kind, SeftaIcon::Person);
        QCOMPARE(int(s.icon), icon);
        QCOMPARE(uint(s.foreground), foreground);
        QCOMPARE(uint(s.background), background);
        QCOMPARE(uint(s.border), border);
    }

    void avatarsDrawAndLetTapsThrough()
    {
        TransportLocalPhotoAvatar plain("students", "s-1", SeftaIcon::Person, 24);
        QCOMPARE(plain.sizeHint(), QSize(2 * (24 + TransportLocalPhotoAvatar::shadowMargin), 2 * (24 + TransportLocalPhotoAvatar::shadowMargin)));
        QVERIFY(plain.testAttribute(Qt::WA_TransparentForMouseEvents));
        // The id changes nothing drawn.
        TransportLocalPhotoAvatar other("students", "s-2", SeftaIcon::Person, 24);
        plain.resize(plain.sizeHint());
        other.resize(other.sizeHint());
        QCOMPARE(plain.grab().toImage(), other.grab().toImage());
        // The middle of the circle is the background colour around the icon's ink, the number badge in the foreground.
        TransportNumberedPhotoAvatar numbered("drivers", "d-1", "سائق واحد", SeftaIcon::Bus, 1234, 24);
        numbered.resize(numbered.sizeHint());
        QCOMPARE(numbered.sizeHint(), plain.sizeHint() + QSize(4, 4));
        QCOMPARE(numbered.fullName(), QStringLiteral("سائق واحد"));
        QVERIFY(numbered.testAttribute(Qt::WA_TransparentForMouseEvents));
        const QRectF badge = numbered.badgeRect();
        QCOMPARE(badge.size(), QSizeF(20, 20));
        QCOMPARE(badge.bottom(), numbered.avatar()->geometry().top() + TransportLocalPhotoAvatar::shadowMargin + 48.0 + 4);
        const QImage image = numbered.grab().toImage();
        const QColor at = image.pixelColor(int(badge.center().x()), int(badge.center().y()) - 6);
        QCOMPARE(at.rgb() & 0xFFFFFF, QRgb(0xEA580C));

        // A tap on an avatar inside a card reaches the card.
        int taps = 0;
        TransportStudentCard card("طالب", "", new TransportNumberedPhotoAvatar("students", "s", "طالب", SeftaIcon::Person, 1, 22), nullptr, {},
                                  nullptr, [&] { ++taps; });
        card.resize(360, 120);
        card.show();
        auto *avatar = card.findChild<TransportNumberedPhotoAvatar *>();
        QVERIFY(avatar);
        const QPoint inside = avatar->mapTo(&card, avatar->rect().center());
        // The widget under the point is never the avatar (it is transparent for the mouse), so the card takes the tap.
        QVERIFY(card.childAt(inside) != avatar && card.childAt(inside) != avatar->avatar());
        QWidget *target = card.childAt(inside) ? card.childAt(inside) : &card;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&card, inside));
        QCOMPARE(taps, 1);
    }

    // A student's card is named by the student (its buttons are the same on every card); one with an action takes the
    // keyboard, and is a button to readers unless it holds controls of its own.
    void studentCardsForReadersAndKeyboard()
    {
        int taps = 0;
        TransportStudentCard tappable("زينب علي", "الصف الأول", nullptr, nullptr, {}, nullptr, [&] { ++taps; });
        QCOMPARE(tappable.accessibleName(), QStringLiteral("زينب علي"));
        QVERIFY(tappable.focusPolicy() & Qt::TabFocus);
        QCOMPARE(QAccessible::queryAccessibleInterface(&tappable)->role(), QAccessible::Button);
        QTest::keyClick(&tappable, Qt::Key_Return);
        QTest::keyClick(&tappable, Qt::Key_Space);
        QCOMPARE(taps, 2);

        auto *boarded = new QPushButton("ركب الطالب");
        TransportStudentCard withControls("مريم سالم", "", nullptr, nullptr, {}, boarded, [&] { ++taps; });
        QCOMPARE(withControls.accessibleName(), QStringLiteral("مريم سالم"));
        QVERIFY(QAccessible::queryAccessibleInterface(&withControls)->role() != QAccessible::Button);

        TransportStudentCard plain("يوسف كاظم", "", nullptr, nullptr, {}, nullptr, {});
        QCOMPARE(plain.accessibleName(), QStringLiteral("يوسف كاظم"));
        QCOMPARE(plain.focusPolicy(), Qt::NoFocus);
    }

    void featureCardEntrance()
    {
        // Offscreen (and with motion reduced) the card stands in place at once.
        int taps = 0;
        {
            TransportFeatureCard card("إدارة النقل", "إدارة المتعهدين والسائقين والنقل المدرسي", true, [&] { ++taps; });
            card.resize(600, card.heightForWidth(600));
            card.show();
            QVERIFY(card.entranceStarted());
            QCOMPARE(card.entrance(), 1.0);
            QCOMPARE(card.busShift(), 3.0);
            QTest::mouseClick(&card, Qt::LeftButton);
            QTest::keyClick(&card, Qt::Key_Return);
            QCOMPARE(taps, 2);
        }
        // With motion: the card rises 14 pixels and fades in over 650 ms, overshooting before it settles; the bus
        // slides from -3 to 3 over 1100 ms; neither runs a second time.
        SeftaMotion::setForced(true);
        TransportFeatureCard card("إدارة النقل", "نص", false, [] {});
        card.resize(600, card.heightForWidth(600));
        card.show();
        QVERIFY(card.entrance() < 0.5);
        QVERIFY(card.busShift() < 0);
        qreal most = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1400) {
            QTest::qWait(15);
            most = std::max(most, card.entrance());
        }
        QCOMPARE(card.entrance(), 1.0);
        QCOMPARE(card.busShift(), 3.0);
        QVERIFY2(most > 1.0, qPrintable(QString::number(most)));   // the ease-out-back overshoot
        QCOMPARE(TransportFeatureCard::offsetAt(0), 14.0);
        QCOMPARE(TransportFeatureCard::opacityAt(1.08), 1.0);
        QVERIFY(TransportFeatureCard::offsetAt(1.08) < 0);
        card.hide();
        card.show();
        QCOMPARE(card.entrance(), 1.0);   // shown again: no second entrance

        // Reduced motion asked by the system: no motion even where motion is allowed.
        SeftaMotion::setReducedMotionForTests(true);
        TransportFeatureCard calm("إدارة النقل", "نص", true, [] {});
        calm.show();
        QCOMPARE(calm.entrance(), 1.0);
        QCOMPARE(calm.busShift(), 3.0);
        SeftaMotion::setReducedMotionForTests(std::nullopt);
        SeftaMotion::setForced(std::nullopt);
    }
};

QTEST_MAIN(TestTransportKit)
#include "test_transport_kit.moc"
