// The brand elements every page uses: their texts, sizes, right-to-left layout and the two asynchronous dialogs.
#include "shell_test_support.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/brand/confirm_school_send.h"
#include "widgets/brand/full_text_sheet.h"
#include "widgets/brand/pro_card.h"
#include "widgets/brand/read_more_text.h"
#include "style/sefta_brand_assets.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "style/sefta_painting.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>

namespace {

QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

struct Host
{
    SeftaAppNavigator navigator;
    QWidget *page = new QLabel(QStringLiteral("page"));
    Host()
    {
        navigator.setTransitionsEnabled(false);
        navigator.resize(1000, 800);
        navigator.show();
        navigator.push(page);
    }
};

const QString kLong = QStringLiteral("نص الإشعار الطويل الذي يشرح تفاصيل النشاط المدرسي القادم ومواعيده وما يحتاجه الطلاب من تحضيرات "
                                     "وأدوات، مع التنبيه على ضرورة الحضور في الوقت المحدد ومتابعة أولياء الأمور لأبنائهم.");

} // namespace

class TestBrand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(applyShellTheme(), QString()); }

    void brandImagesAreBundled()
    {
        QVERIFY(!SeftaBrandAssets::splashMark().isNull());
        QVERIFY(!SeftaBrandAssets::appIcon().isNull());
        QVERIFY(SeftaBrandAssets::splashMark().hasAlphaChannel());
    }

    void roleHeaderTexts()
    {
        SeftaRoleHeader header(QStringLiteral("سارة"), QStringLiteral("حساب مدير المدرسة"), QStringLiteral("مدرسة النور"), SeftaIcon::School);
        QCOMPARE(header.greetingText()->text(), QStringLiteral("أهلاً سارة"));
        QCOMPARE(header.roleText()->text(), QStringLiteral("حساب مدير المدرسة"));
        QVERIFY(header.subtitleText());
        QCOMPARE(header.subtitleText()->text(), QStringLiteral("مدرسة النور"));
        QCOMPARE(header.layoutDirection(), Qt::RightToLeft);
        QCOMPARE(header.greetingText()->maxLines(), 2);
        QCOMPARE(header.watermark()->markOpacity(), 0.075);
        QCOMPARE(header.watermark()->markSize(), 190.0);
        QCOMPARE(header.watermark()->markAlignment(), Qt::AlignBottom | Qt::AlignLeft);

        // Right to left: the role tile is at the right, the texts to its left.
        header.resize(700, 160);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        QVERIFY(header.leadingElement()->geometry().center().x() > header.width() / 2);
        QVERIFY(header.greetingText()->geometry().right() < header.leadingElement()->geometry().left());
    }

    void blankSubtitleShowsNoThirdLine_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
        QTest::newRow("new lines") << "\n\t ";
    }
    void blankSubtitleShowsNoThirdLine()
    {
        QFETCH(QString, subtitle);
        SeftaRoleHeader header(QStringLiteral("علي"), QStringLiteral("الحسابات"), subtitle, SeftaIcon::Payments);
        QCOMPARE(header.subtitleText(), nullptr);
    }

    void longNameWrapsToTwoLinesAndIsCut()
    {
        QString name;
        for (int i = 0; i < 12; ++i)
            name += QStringLiteral("عبد الرحمن ");
        SeftaRoleHeader header(name.trimmed(), QStringLiteral("الحسابات"), QString(), SeftaIcon::Person);
        SeftaClampedText *greeting = header.greetingText();
        const int width = 300;
        QVERIFY(greeting->lineCountAt(width) > 2);
        QVERIFY(greeting->isTruncatedAt(width));
        const QStringList lines = greeting->visibleLinesAt(width);
        QCOMPARE(lines.size(), 2);
        // The cut line ends in an ellipsis (three dots when the face has no ellipsis glyph).
        QVERIFY(lines.last().endsWith(QChar(0x2026)) || lines.last().endsWith(QStringLiteral("...")));
        QVERIFY(lines.first().startsWith(QStringLiteral("أهلاً ")));
        QVERIFY(greeting->heightForWidth(width) <= 2 * QFontMetrics(greeting->font()).lineSpacing() + 1);
    }

    // A clamped text lays out only the lines it shows and the one after them: a note of hundreds of thousands of
    // characters measures as fast as a short one, and says it is cut; texts that fit say so with their own count.
    void clampedTextLaysOutOnlyItsLines_data()
    {
        QTest::addColumn<int>("words");     // of "تحضير " each
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("one word") << 1 << 4 << 300 << false;
        QTest::newRow("a few lines") << 40 << 20 << 300 << false;
        QTest::newRow("just past four lines") << 60 << 4 << 300 << true;
        QTest::newRow("300,000 characters, narrow") << 50000 << 4 << 120 << true;
        QTest::newRow("300,000 characters, wide") << 50000 << 3 << 1400 << true;
    }
    void clampedTextLaysOutOnlyItsLines()
    {
        QFETCH(int, words);
        QFETCH(int, maxLines);
        QFETCH(int, width);
        QFETCH(bool, cut);
        const QString text = QStringLiteral("تحضير ").repeated(words).trimmed();
        ReadMoreText more(text, QStringLiteral("التحضير"), maxLines);
        SeftaClampedText *clamped = more.textWidget();
        QElapsedTimer clock;
        clock.start();
        int lines = 0;
        // A layout asks for the height many times; twenty asks are a page's worth.
        for (int i = 0; i < 20; ++i) {
            lines = clamped->lineCountAt(width);
            more.heightForWidth(width);
        }
        const qint64 spent = clock.elapsed();
        QCOMPARE(clamped->isTruncatedAt(width), cut);
        QCOMPARE(lines > maxLines, cut);
        QVERIFY(lines <= maxLines + 1);
        const QStringList shown = clamped->visibleLinesAt(width);
        QCOMPARE(shown.size(), cut ? maxLines : lines);
        if (cut)
            QVERIFY(shown.last().endsWith(QChar(0x2026)) || shown.last().endsWith(QStringLiteral("...")));
        QVERIFY2(spent < 2000, qPrintable(QString::number(spent)));
        more.show();
        more.resize(width, more.heightForWidth(width));
        QTRY_COMPARE(more.isReadMoreShown(), cut);
    }

    void leadingElementReplacesTheTile()
    {
        auto *avatar = new QLabel(QStringLiteral("صورة"));
        SeftaRoleHeader header(QStringLiteral("علي"), QStringLiteral("الحسابات"), QString(), SeftaIcon::Person, avatar);
        QCOMPARE(header.leadingElement(), static_cast<QWidget *>(avatar));
        QCOMPARE(avatar->parentWidget(), &header);
    }

    void iconBadgeGeometry()
    {
        SeftaIconBadge badge(SeftaIcon::Payments, QColor::fromRgba(0xFF1FA855), 50);
        QCOMPARE(badge.size(), QSize(50, 50));
        const QImage image = badge.grab().toImage();
        // The tile is the colour at 10 % over the ground; its corners are cut by the 0.34 × size radius.
        const QColor ground = image.pixelColor(1, 1);
        QCOMPARE(ground.rgba(), SeftaTheme::pageBackground);
        const QColor inside = image.pixelColor(25, 3);
        QVERIFY(inside != ground);
        QVERIFY(std::abs(inside.green() - (ground.green() * 0.9 + 0xA8 * 0.1)) < 3);
        QVERIFY(std::abs(inside.red() - (ground.red() * 0.9 + 0x1F * 0.1)) < 3);
    }

    void screenBackgroundMarkSize_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("side");
        QTest::newRow("300 wide: at least 360") << 300 << 1.0 << 360.0;
        QTest::newRow("1440 wide, scale 1.18: at most 760") << 1440 << 1.18 << 760.0;
        QTest::newRow("600 wide, scale 0.88") << 600 << 0.88 << 528.0;
    }
    void screenBackgroundMarkSize()
    {
        QFETCH(int, windowWidth);
        QFETCH(double, scale);
        QFETCH(double, side);
        QVERIFY(qAbs(SeftaScreenBackground::markSide(windowWidth, scale) - side) < 1e-9);
        auto *child = new QLabel(QStringLiteral("محتوى"));
        SeftaScreenBackground background(child, 0.03, scale);
        background.resize(windowWidth, 900);
        background.show();
        QVERIFY(QTest::qWaitForWindowExposed(&background));
        const QRectF mark = background.markRect();
        QVERIFY(qAbs(mark.width() - side) < 1e-9);
        QVERIFY(qAbs(mark.center().x() - windowWidth / 2.0) < 1e-9);
        QVERIFY(mark.center().y() < 450); // a little above the middle
        QCOMPARE(child->geometry(), background.rect());
    }

    void watermarkNeverTakesClicks()
    {
        SeftaWatermark mark(0.1, 190, Qt::AlignBottom | Qt::AlignLeft);
        QVERIFY(mark.testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(mark.markRect(QSizeF(400, 300)), QRectF(0, 110, 190, 190));
    }

    void watermarkCardTaps()
    {
        int taps = 0;
        auto *child = new QLabel(QStringLiteral("بطاقة"));
        SeftaWatermarkCard card(child, QMargins(12, 12, 12, 12), Qt::white, std::nullopt, 22, [&taps]() { ++taps; });
        QCOMPARE(card.borderColor().rgba(), QRgb(0xFFE4EAF0));
        QVERIFY(card.isTappable());
        card.resize(300, 120);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QTest::mouseClick(&card, Qt::LeftButton, {}, card.boxRect().center().toPoint());
        QCOMPARE(taps, 1);
        // A press outside the rounded box (in the shadow margin) is not a tap.
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(2, card.height() - 2));
        QCOMPARE(taps, 1);
        SeftaWatermarkCard plain(new QLabel, QMargins(), Qt::white, QColor(Qt::red), 10);
        QVERIFY(!plain.isTappable());
        QCOMPARE(plain.borderColor(), QColor(Qt::red));
    }

    // An opaque card paints its shadow only where it shows: the picture is the same to the pixel as painting
    // every shadow layer over the whole box, for cards of every shape (radius, size) and both fill kinds.
    void watermarkCardShadowSameWhereItShows_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("round, opaque") << 22.0 << QSize(300, 140) << QColor(Qt::white);
        QTest::newRow("square corners, opaque") << 0.0 << QSize(200, 90) << QColor(250, 248, 240);
        QTest::newRow("long card, opaque") << 18.0 << QSize(420, 2400) << QColor(Qt::white);
        QTest::newRow("smaller than its radius") << 40.0 << QSize(60, 40) << QColor(Qt::white);
        QTest::newRow("translucent") << 18.0 << QSize(300, 140) << QColor(255, 255, 255, 180);
    }

    void watermarkCardShadowSameWhereItShows()
    {
        QFETCH(double, radius);
        QFETCH(QSize, size);
        QFETCH(QColor, fill);
        SeftaWatermarkCard card(new QWidget, QMargins(), fill, QColor(Qt::red), radius);
        card.resize(size);
        QImage got(size, QImage::Format_ARGB32_Premultiplied);
        got.fill(Qt::transparent);
        card.render(&got, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // The card as painted with every layer everywhere.
        QImage want(size, QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::transparent);
        {
            QPainter p(&want);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF box = card.boxRect();
            SeftaPainting::softShadow(p, box, radius, QColor::fromRgba(0x0C0B2E4F), 8, 20);
            QPainterPath path;
            path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            p.fillPath(path, fill);
            p.setPen(QPen(QColor(Qt::red), 1));
            p.drawPath(path);
        }
        QCOMPARE(got, want);

        // Asked to paint a part away from its edge (as behind a child painted again), the card paints that part
        // the same as the whole drawing shows it there.
        const QRect inside = QRect(QPoint(), size).marginsRemoved(SeftaWatermarkCard::shadowMargins())
                                 .adjusted(int(radius) + 2, int(radius) + 2, -int(radius) - 2, -int(radius) - 2);
        if (inside.isValid()) {
            QImage part(size, QImage::Format_ARGB32_Premultiplied);
            part.fill(Qt::transparent);
            card.render(&part, inside.topLeft(), QRegion(inside), QWidget::DrawWindowBackground);
            QCOMPARE(part.copy(inside), want.copy(inside));
        }
    }

    // A card resized in a shown window keeps its pixels and paints again only its moved edges: what the window
    // shows afterwards is the same as the window drawn afresh, whichever way the card's size changed.
    void watermarkCardResizedShowsAsDrawnAfresh_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("taller") << QSize(300, 200) << QSize(300, 320);
        QTest::newRow("a pixel taller") << QSize(300, 200) << QSize(300, 201);
        QTest::newRow("lower") << QSize(300, 320) << QSize(300, 200);
        QTest::newRow("wider") << QSize(300, 200) << QSize(360, 200);
        QTest::newRow("narrower and taller") << QSize(360, 200) << QSize(300, 260);
        QTest::newRow("from low, corners meeting") << QSize(300, 44) << QSize(300, 240);
        QTest::newRow("down to low") << QSize(300, 240) << QSize(300, 50);
    }

    void watermarkCardResizedShowsAsDrawnAfresh()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QWidget window;
        window.resize(400, 400);
        auto *card = new SeftaWatermarkCard(new QLabel(QStringLiteral("بطاقة")), QMargins(14, 12, 14, 12), Qt::white,
                                            std::nullopt, 16);
        card->setParent(&window);
        card->setGeometry(QRect(QPoint(20, 20), from));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(30);
        card->resize(to);
        QTest::qWait(30);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), fresh.size());
        QCOMPARE(shown, fresh);
    }

    void readMoreOnlyWhenCut()
    {
        ReadMoreText text(kLong, QStringLiteral("تفاصيل"), 3);
        text.resize(2000, 200);
        text.show();
        QVERIFY(QTest::qWaitForWindowExposed(&text));
        QTRY_VERIFY(!text.isReadMoreShown()); // fits in three lines at this width
        text.resize(140, 400);
        QTRY_VERIFY(text.isReadMoreShown()); // the same text in a narrow space
        QCOMPARE(text.readMoreButton()->text(), QStringLiteral("قراءة المزيد"));
        text.resize(2000, 200);
        QTRY_VERIFY(!text.isReadMoreShown());
    }

    void readMoreRunsItsActionOrOpensTheSheet()
    {
        int calls = 0;
        Host host;
        auto *withAction = new ReadMoreText(kLong, QStringLiteral("تفاصيل"), 3, std::nullopt, [&calls]() { ++calls; }, host.page);
        withAction->resize(140, 400);
        withAction->show();
        QTRY_VERIFY(withAction->isReadMoreShown());
        QTest::mouseClick(withAction->readMoreButton(), Qt::LeftButton);
        QCOMPARE(calls, 1);
        QCOMPARE(host.navigator.topModal(), nullptr);

        auto *plain = new ReadMoreText(kLong, QStringLiteral("تفاصيل"), 3, std::nullopt, {}, host.page);
        plain->resize(140, 400);
        plain->show();
        QTRY_VERIFY(plain->isReadMoreShown());
        QTest::mouseClick(plain->readMoreButton(), Qt::LeftButton);
        SeftaModal *sheet = host.navigator.topModal();
        QVERIFY(sheet);
        QCOMPARE(sheet->content()->objectName(), QStringLiteral("FullTextSheet"));
        QCOMPARE(sheet->content()->findChild<QTextBrowser *>()->toPlainText(), kLong);
    }

    void readMoreTakesTheGivenStyle()
    {
        QFont style;
        style.setPixelSize(22);
        style.setBold(true);
        ReadMoreText text(kLong, QStringLiteral("تفاصيل"), 3, style);
        QCOMPARE(text.textWidget()->font().pixelSize(), 22);
        QVERIFY(text.textWidget()->font().bold());
        QCOMPARE(text.textWidget()->font().families().first(), QStringLiteral("Noto Naskh Arabic")); // merged onto the default
    }

    void confirmSchoolSend_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("send") << "send" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("tap outside") << "outside" << false;
        QTest::newRow("Esc") << "escape" << false;
    }
    void confirmSchoolSend()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        Host host;
        std::optional<bool> answer;
        auto ask = [&]() -> QCoro::Task<> { answer = co_await ConfirmSchoolSend::show(host.page, QStringLiteral("إرسال إلى الشعبة؟")); };
        ask();
        SeftaModal *dialog = host.navigator.topModal();
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), &host.navigator);
        QWidget *card = dialog->content();
        QCOMPARE(card->layoutDirection(), Qt::RightToLeft);
        QStringList texts;
        for (const QLabel *l : card->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("تأكيد الإرسال")));
        QVERIFY(texts.contains(QStringLiteral("إرسال إلى الشعبة؟")));
        QVERIFY(buttonWithText(card, QStringLiteral("إلغاء")));
        QVERIFY(buttonWithText(card, QStringLiteral("إرسال")));
        if (how == QLatin1String("send"))
            QTest::mouseClick(buttonWithText(card, QStringLiteral("إرسال")), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(buttonWithText(card, QStringLiteral("إلغاء")), Qt::LeftButton);
        else if (how == QLatin1String("outside"))
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, expected);
        QTRY_COMPARE(host.navigator.topModal(), nullptr);
        QCOMPARE(host.navigator.depth(), 1); // the page under the dialog stays
    }

    void fullTextSheet()
    {
        Host host;
        bool closed = false;
        auto read = [&]() -> QCoro::Task<> {
            co_await FullTextSheet::show(host.page, kLong, QStringLiteral("تفاصيل الإشعار"));
            closed = true;
        };
        read();
        SeftaModal *sheet = host.navigator.topModal();
        QVERIFY(sheet);
        QWidget *body = sheet->content();
        // 82 % of the area's height, at its bottom.
        QCOMPARE(body->height(), static_cast<int>(host.navigator.height() * 0.82));
        QCOMPARE(body->geometry().bottom(), host.navigator.rect().bottom());
        auto *reader = body->findChild<QTextBrowser *>();
        QCOMPARE(reader->toPlainText(), kLong);
        QVERIFY(reader->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(reader->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(reader->layoutDirection(), Qt::RightToLeft);
        auto *close = body->findChild<QToolButton *>(QStringLiteral("FullTextSheetClose"));
        QCOMPARE(close->toolTip(), QStringLiteral("إغلاق"));
        QVERIFY(!closed);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(closed);
    }

    void proCardTaps()
    {
        int taps = 0;
        ProCard card(SeftaIcon::Person, QStringLiteral("بيانات الطالب"), QStringLiteral("الاسم والصف"), [&taps]() { ++taps; });
        QCOMPARE(card.layoutDirection(), Qt::RightToLeft);
        card.resize(400, 80);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(200, 40));
        QCOMPARE(taps, 1);
        QTest::keyClick(&card, Qt::Key_Return);
        QCOMPARE(taps, 2);
    }
};

QTEST_MAIN(TestBrand)
#include "test_brand.moc"
