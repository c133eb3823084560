// The theme: tonal palettes from the seed, the colour roles and palette the pages rely on, the bundled fonts and the
// 1440 px frame.
#include "shell_test_support.h"

#include "shell/sefta_root_frame.h"
#include "shell/sefta_shell_settings.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>

// Checks the shell's look by measuring it: colours are taken apart into lightness, chroma and hue,
// while the style sheet, palette, fonts and frame are read back from the application or from
// rendered pixels. initTestCase applies the theme to the whole application, and the slots on
// palette, style sheet, fonts and pixels rely on that shared state. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row. Many expected values come
// from SeftaTheme's constants and follow a change there; the literals have to be edited by hand.
class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this before the other slots and skips them if it fails. An empty string means
    // success, so an error text ends up in the failure message.
    void initTestCase() { QCOMPARE(applyShellTheme(), QString()); }

    void tonesHaveTheirLightness_data()
    {
        // QFETCH needs the same type as the column. A QRgb holds alpha first, so 0xFF7C3AED is
        // opaque with red 0x7C, green 0x3A and blue 0xED.
        QTest::addColumn<QRgb>("seed");
        QTest::newRow("violet seed") << QRgb(0xFF7C3AED);
        QTest::newRow("navy") << QRgb(0xFF0B2E4F);
        QTest::newRow("gold") << QRgb(0xFFC9A452);
        // Three equal channels carry no meaningful hue, which is the case the chroma guard in the
        // test is for.
        QTest::newRow("grey") << QRgb(0xFF808080);
    }
    void tonesHaveTheirLightness()
    {
        QFETCH(QRgb, seed);
        const SeftaTonalPalette palette = SeftaTonalPalette::fromColor(QColor::fromRgba(seed));
        // 0 and 100 are left out here because only black and white exist there, with no hue to
        // compare; they are checked exactly below.
        for (int tone : {10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 99}) {
            const SeftaTonalPalette::Lch lch = SeftaTonalPalette::lchOf(palette.tone(tone));
            // 8-bit channels leave about half a unit of L*.
            QVERIFY2(std::abs(lch.lightness - tone) < 0.8, qPrintable(QStringLiteral("tone %1 has L* %2").arg(tone).arg(lch.lightness)));
            // The hue stays the palette's wherever there is enough chroma to carry one.
            if (lch.chroma > 8) {
                // The remainder folds the difference into -180 to 180, so hues on both sides of 0
                // count as close: 359 against 2 is 357, folded to -3, a distance of 3 degrees.
                const double dh = std::abs(std::remainder(lch.hue - palette.hue(), 360.0));
                QVERIFY2(dh < 4.0, qPrintable(QStringLiteral("tone %1 hue %2 vs %3").arg(tone).arg(lch.hue).arg(palette.hue())));
            }
        }
        QCOMPARE(palette.tone(0), QColor(0, 0, 0));
        QCOMPARE(palette.tone(100), QColor(255, 255, 255));
        // Tones outside 0 to 100 are clamped to the nearer end: -5 gives black like 0, and 140
        // gives white like 100.
        QCOMPARE(palette.tone(-5), QColor(0, 0, 0));
        QCOMPARE(palette.tone(140), QColor(255, 255, 255));
    }

    void seedKeepsItsOwnColourAtItsTone()
    {
        // The seed is in gamut at its own lightness and chroma, so that tone gives the seed back.
        const QColor seed = QColor::fromRgba(SeftaTheme::seed);
        const SeftaTonalPalette::Lch lch = SeftaTonalPalette::lchOf(seed);
        // The round trip goes from the colour to its lightness, then through a palette made from
        // the same colour and back to 8-bit channels.
        const QColor back = SeftaTonalPalette::fromColor(seed).tone(lch.lightness);
        // One step per channel is allowed for rounding.
        QVERIFY(std::abs(back.red() - seed.red()) <= 1);
        QVERIFY(std::abs(back.green() - seed.green()) <= 1);
        QVERIFY(std::abs(back.blue() - seed.blue()) <= 1);
    }

    void outOfGamutChromaIsReduced()
    {
        // Violet at chroma 150 does not exist at tone 90: the tone still has L* 90 and is a valid colour.
        const SeftaTonalPalette palette(300.0, 150.0);
        const SeftaTonalPalette::Lch lch = SeftaTonalPalette::lchOf(palette.tone(90));
        QVERIFY(std::abs(lch.lightness - 90) < 0.8);
        // Together with the line above, this shows which value gives way when a colour does not
        // exist: chroma drops and lightness stays.
        QVERIFY(lch.chroma < 150);
    }

    void schemeFromTheSeed()
    {
        // The generated scheme is checked by tone: primary at 40, its container at 90 and the text
        // on that container at 10, with the seed's hue kept in primary.
        const SeftaColorScheme generated = SeftaColorScheme::fromSeed(SeftaTheme::seed);
        const double seedHue = SeftaTonalPalette::lchOf(QColor::fromRgba(SeftaTheme::seed)).hue;
        QVERIFY(std::abs(std::remainder(SeftaTonalPalette::lchOf(generated.primary).hue - seedHue, 360.0)) < 4.0);
        QVERIFY(std::abs(SeftaTonalPalette::lchOf(generated.primary).lightness - 40) < 0.8);
        QVERIFY(std::abs(SeftaTonalPalette::lchOf(generated.primaryContainer).lightness - 90) < 0.8);
        QVERIFY(std::abs(SeftaTonalPalette::lchOf(generated.onPrimaryContainer).lightness - 10) < 0.8);
        // The generated surface is almost neutral, so it carries no more than a trace of the
        // seed's hue.
        QVERIFY(SeftaTonalPalette::lchOf(generated.surface).chroma < 5);

        // The program's scheme: primary near black, secondary the seed itself, surface white.
        const SeftaColorScheme scheme = SeftaTheme::colorScheme();
        QCOMPARE(scheme.primary.rgba(), SeftaTheme::nearBlack);
        QCOMPARE(scheme.secondary.rgba(), SeftaTheme::seed);
        QCOMPARE(scheme.surface, QColor(Qt::white));
        // The container is not overridden: the program's scheme takes it from the generated one,
        // although its primary differs.
        QCOMPARE(scheme.primaryContainer, generated.primaryContainer);
        // The comparison with nearBlack would follow any change of that constant; this one fails
        // if the constant stops being dark.
        QVERIFY(SeftaTonalPalette::lchOf(scheme.primary).lightness < 10);
    }

    // Each status keeps its source's hue at the accent and container tones; danger is the scheme's error.
    void statusColours_data()
    {
        // The enum travels through the table as an int, and statusColours casts it back.
        QTest::addColumn<int>("status");
        QTest::addColumn<QRgb>("source");
        QTest::newRow("success") << int(SeftaStatus::Success) << SeftaTheme::successSource;
        QTest::newRow("warning") << int(SeftaStatus::Warning) << SeftaTheme::warningSource;
        QTest::newRow("info") << int(SeftaStatus::Info) << SeftaTheme::infoSource;
    }
    void statusColours()
    {
        QFETCH(int, status);
        QFETCH(QRgb, source);
        const SeftaStatusColors c = SeftaTheme::status(SeftaStatus(status));
        const double hue = SeftaTonalPalette::lchOf(QColor::fromRgba(source)).hue;
        // The first element names its type, and the list's element type is deduced from it; the
        // other two braces are then converted to the same pair. The tones are those of the
        // scheme's primary, container and on-container roles.
        for (const auto &[colour, tone] : {std::pair{c.color, 40.0}, {c.container, 90.0}, {c.onContainer, 10.0}}) {
            const SeftaTonalPalette::Lch lch = SeftaTonalPalette::lchOf(colour);
            QVERIFY2(std::abs(lch.lightness - tone) < 0.8, qPrintable(colour.name()));
            // No low-chroma colour is skipped here, and the limit is wider than the palette's 4
            // degrees. Rounding to 8 bits turns the hue further when there is little chroma.
            QVERIFY2(std::abs(std::remainder(lch.hue - hue, 360.0)) < 6.0, qPrintable(colour.name()));
        }
        QCOMPARE(c.onColor, QColor(Qt::white));
        // Text on the accent and on the container stays readable: far apart in lightness.
        QVERIFY(SeftaTonalPalette::lchOf(c.container).lightness - SeftaTonalPalette::lchOf(c.onContainer).lightness > 70);

        // Danger has no row in the table because it has no source colour of its own here; it is
        // compared with the scheme's error roles instead.
        const SeftaStatusColors danger = SeftaTheme::status(SeftaStatus::Danger);
        QCOMPARE(danger.color, SeftaTheme::colorScheme().error);
        QCOMPARE(danger.container, SeftaTheme::colorScheme().errorContainer);
        QCOMPARE(SeftaTheme::danger(), danger.color);
    }

    void styleSheetColours()
    {
        // An opaque colour is written as lower-case #rrggbb. That case matters, since other checks
        // search the sheet for such text.
        QCOMPARE(SeftaTheme::css(QColor(0x12, 0xab, 0xef)), QStringLiteral("#12abef"));
        // A translucent colour keeps its alpha on the 0 to 255 scale, so 40 stays 40 and is not
        // turned into a fraction.
        QCOMPARE(SeftaTheme::css(QColor(1, 2, 3, 40)), QStringLiteral("rgba(1,2,3,40)"));
    }

    void paletteRoles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QRgb>("expected");
        // The page colour and the hint colour are literals, so changing either in the theme means
        // changing its row as well; the near-black and seed rows follow the constants.
        QTest::newRow("window is the page colour") << int(QPalette::Window) << QRgb(0xFFEDF1F7);
        QTest::newRow("base is white") << int(QPalette::Base) << QRgb(0xFFFFFFFF);
        QTest::newRow("text is near black") << int(QPalette::Text) << SeftaTheme::nearBlack;
        QTest::newRow("window text is near black") << int(QPalette::WindowText) << SeftaTheme::nearBlack;
        QTest::newRow("highlight is the seed") << int(QPalette::Highlight) << SeftaTheme::seed;
        QTest::newRow("placeholder is the hint colour") << int(QPalette::PlaceholderText) << QRgb(0xFFAAA49A);
    }
    void paletteRoles()
    {
        QFETCH(int, role);
        QFETCH(QRgb, expected);
        // Reads the application's palette as initTestCase left it, for the active colour group.
        // Comparing rgba() includes alpha.
        QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::ColorRole(role)).rgba(), expected);
    }

    void styleSheetCarriesTheThemeValues()
    {
        const QString css = SeftaTheme::styleSheet();
        // These searches prove that the text stands somewhere in the sheet, not which rule holds
        // it. Spacing counts too: "min-height:54px" would not match.
        QVERIFY(css.contains(QStringLiteral("min-height: 54px")));  // filled buttons
        QVERIFY(css.contains(QStringLiteral("border-radius: 18px")));
        QVERIFY(css.contains(QStringLiteral("min-height: 52px")));  // outlined buttons
        QVERIFY(css.contains(QStringLiteral("border-radius: 22px"))); // cards
        QVERIFY(css.contains(QColor::fromRgba(SeftaTheme::nearBlack).name()));
        QVERIFY(css.contains(QStringLiteral("#7c3aed")));  // focused fields
        // The installed sheet has to equal a freshly built one, so styleSheet() must give the same
        // text on repeated calls.
        QCOMPARE(qApp->styleSheet(), css);
    }

    void hiddenTextUsesTheBullet()
    {
        QLineEdit field;
        field.setEchoMode(QLineEdit::Password);
        // The field is not shown, so it has to be polished by hand before the application's style
        // sheet takes effect on it.
        field.ensurePolished();
        // The widget is passed along so that a style sheet rule for it can answer; 0x2022 is the
        // Unicode bullet.
        QCOMPARE(field.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &field), 0x2022);
    }

    // A hovered or pressed button keeps its rounded corners: the corner pixel stays the colour behind the button.
    void buttonStatesKeepTheirCorners_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QString>("ownSheet");
        // An invalid colour in this column means the row checks the corners and leaves out the
        // fill.
        QTest::addColumn<QColor>("middle"); // the hover colour drawn inside the button, where it is plain
        QTest::newRow("filled, hovered") << QString() << false << QString() << QColor(0x2a, 0x27, 0x33);
        QTest::newRow("filled, pressed") << QString() << true << QString() << QColor(Qt::black);
        QTest::newRow("outlined, hovered") << QStringLiteral("outlined") << false << QString() << QColor();
        // A page's own colours for one button (as the locked account screen's buttons have).
        QTest::newRow("own colours, hovered") << QString() << false
                                              << QStringLiteral("QPushButton { background: #1FA855; }"
                                                                "QPushButton:hover { background: #1B954B; }")
                                              << QColor();
    }
    void buttonStatesKeepTheirCorners()
    {
        QFETCH(QString, variant);
        QFETCH(bool, pressed);
        QFETCH(QString, ownSheet);
        QFETCH(QColor, middle);
        QWidget backdrop;
        // A plain widget with white filled in gives the corner pixels a known colour behind the
        // button.
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, Qt::white);
        backdrop.setPalette(palette);
        auto *button = new QPushButton(QStringLiteral("حفظ"), &backdrop);
        // The property is set before the button is shown, because a style sheet selector on a
        // property is matched when the widget is polished.
        if (!variant.isEmpty())
            button->setProperty("seftaVariant", variant);
        if (!ownSheet.isEmpty())
            button->setStyleSheet(ownSheet);
        // The button covers x 10 to 209 and y 10 to 65, which leaves a 10 px margin of backdrop on
        // each side.
        button->setGeometry(10, 10, 200, 56);
        backdrop.resize(220, 76);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QTest::mouseMove(button, QPoint(100, 28));
        // The enter event can arrive after the move returns, so the test polls until the button
        // counts as hovered.
        QTRY_VERIFY(button->underMouse());
        // Sets the pressed look without a mouse press, so no click is triggered.
        button->setDown(pressed);
        const QImage image = backdrop.grab().toImage();
        // A pixel inside the corner's curve, outside an 18 px radius.
        QCOMPARE(image.pixelColor(11, 11), QColor(Qt::white));
        // (208, 64) is one pixel in from the bottom right corner (209, 65), as (11, 11) is from
        // the top left (10, 10). With an 18 px radius the top left arc is centred at (28, 28),
        // about 23 px from that pixel, so it lies outside the curve.
        QCOMPARE(image.pixelColor(208, 64), QColor(Qt::white));
        // The state is drawn: the hover or pressed colour fills the button away from its text.
        if (middle.isValid())
            QCOMPARE(image.pixelColor(30, 38), middle);
    }

    void bundledFontsAndDirection()
    {
        // Nothing in this slot registers the fonts, so this depends on initTestCase.
        QVERIFY(SeftaFonts::registered());
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Naskh Arabic")));
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Noto Sans")));
        QCOMPARE(QApplication::font().families().first(), QStringLiteral("Noto Naskh Arabic"));
        QLabel label(QStringLiteral("مرحبا"));
        // QFontInfo reports the font that was really matched, so a silent fallback to another
        // family fails here even if the requested name is right.
        QCOMPARE(QFontInfo(label.font()).family(), QStringLiteral("Noto Naskh Arabic"));
        QCOMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(label.layoutDirection(), Qt::RightToLeft);
        // A second registration is a no-op.
        QCOMPARE(SeftaFonts::registerBundled(), QString());
    }

    void contentIsCappedAt1440_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRect>("content");
        // The spare width is halved: 2000 - 1440 = 560, so the content starts at 280.
        QTest::newRow("2000 wide: 1440 in the middle") << QSize(2000, 900) << QRect(280, 0, 1440, 900);
        QTest::newRow("exactly 1440") << QSize(1440, 700) << QRect(0, 0, 1440, 700);
        QTest::newRow("narrower window: all of it") << QSize(800, 600) << QRect(0, 0, 800, 600);
        // One spare pixel cannot be split: 1 / 2 is 0 in whole numbers, so the content starts at 0
        // and the pixel is left on the far side.
        QTest::newRow("odd width") << QSize(1441, 600) << QRect(0, 0, 1440, 600);
    }
    void contentIsCappedAt1440()
    {
        QFETCH(QSize, window);
        QFETCH(QRect, content);
        // The arithmetic is checked by itself first, then the same rectangle is expected from a
        // real frame, which tells a wrong formula from a wrong layout.
        QCOMPARE(SeftaRootFrame::contentRect(window, 1440), content);
        auto *inner = new QWidget;
        SeftaRootFrame frame(inner);
        frame.resize(window);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(inner->geometry(), content);
        QCOMPARE(inner->layoutDirection(), Qt::RightToLeft);
        const QImage shot = frame.grab().toImage();
        // Just the 2000 px row has margins wide enough to sample 5 px in from both edges; the 1441
        // px row has one spare pixel.
        if (content.x() > 40) {
            // The backdrop beside the content, the page colour inside it.
            QCOMPARE(shot.pixelColor(5, window.height() / 2).rgba(), SeftaTheme::backdrop);
            QCOMPARE(shot.pixelColor(window.width() - 5, window.height() / 2).rgba(), SeftaTheme::backdrop);
        }
        QCOMPARE(shot.pixelColor(content.center()).rgba(), SeftaTheme::pageBackground);
    }

    void shellSettingsFromTheProgramSettings()
    {
        SeftaConfig config;
        // The spaces around the address must be gone from the result.
        config.telegramUrl = QStringLiteral(" https://t.me/x ");
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("client.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("privacyContact"), QStringLiteral("privacy@school.example")}}).toJson());
        // Closing flushes the file before fromConfig reads it.
        file.close();
        // The variable names the settings file, and it is looked up again on later fromConfig
        // calls, as the last check shows.
        qputenv("SEFTA_CONFIG_FILE", file.fileName().toUtf8());
        SeftaShellSettings s = SeftaShellSettings::fromConfig(config);
        QCOMPARE(s.telegramUrl, QStringLiteral("https://t.me/x"));
        QCOMPARE(s.whatsappUrl, QStringLiteral("https://wa.me")); // none set: the public click-to-chat address
        QCOMPARE(s.privacyContact, QStringLiteral("privacy@school.example"));

        config.whatsappUrl = QStringLiteral("https://chat.school.example");
        // The file still names another contact, so this tests which of the two sources is
        // preferred.
        qputenv("SEFTA_PRIVACY_CONTACT", "office@school.example");
        s = SeftaShellSettings::fromConfig(config);
        QCOMPARE(s.whatsappUrl, QStringLiteral("https://chat.school.example"));
        QCOMPARE(s.privacyContact, QStringLiteral("office@school.example")); // the environment wins
        // Both variables belong to the whole process and are removed so that they do not reach
        // later code.
        qunsetenv("SEFTA_PRIVACY_CONTACT");
        qunsetenv("SEFTA_CONFIG_FILE");
        // With neither the variable nor the file, the contact is empty.
        QCOMPARE(SeftaShellSettings::fromConfig(config).privacyContact, QString());
    }
};

// The generated main creates the application object before any slot runs, which widgets, palette
// and fonts need.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
