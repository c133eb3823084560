// The information screens: about (fixed version, Telegram link and its failure message), the two legal pages, and
// the student locked-account screen (call and WhatsApp links, retry, sign-out).
#include "shell_test_support.h"

#include "pages/shell/about_page.h"
#include "pages/shell/legal_pages.h"
#include "pages/shell/student_account_locked_screen.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_shell_settings.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

namespace {

QStringList labelTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

void setTelegram(const QString &url)
{
    SeftaShellSettings s = SeftaShellSettings::current();
    s.telegramUrl = url;
    SeftaShellSettings::setCurrent(s);
}

} // namespace

class TestPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(applyShellTheme(), QString()); }

    void aboutShowsItsFixedTexts()
    {
        setTelegram(QStringLiteral("https://t.me/school_channel"));
        QCoreApplication::setApplicationVersion(QStringLiteral("9.9.9+1"));
        AboutPage page;
        const QStringList texts = labelTexts(&page);
        // The title reads right to left although it begins with a Latin word.
        QVERIFY(texts.contains(QChar(0x200F) + QStringLiteral("Sefta لإدارة المدارس")));
        // The version chip shows the running version.
        QVERIFY(texts.contains(QStringLiteral("الإصدار v9.9.9")));
        QVERIFY(!texts.contains(QStringLiteral("الإصدار v1.0.6")));
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(AboutPage::runningVersionText(), QStringLiteral("الإصدار v1.0.6"));
        QCoreApplication::setApplicationVersion(QStringLiteral("9.9.9+1"));
        QVERIFY(texts.contains(QStringLiteral("قناة Sefta على تلجرام")));
        QVERIFY(texts.contains(QStringLiteral("نحو إدارة مدرسية أكثر ذكاءً وتنظيمًا")));
        // The channel address is written left to right.
        const auto *value = page.telegramRow()->findChild<QLabel *>(QStringLiteral("InfoRowValue"));
        QVERIFY(value->text().contains(QStringLiteral("https://t.me/school_channel")));
        QCOMPARE(value->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(page.findChild<SeftaAppBar *>()->title(), QStringLiteral("حول البرنامج"));
        QCOMPARE(page.layoutDirection(), Qt::RightToLeft);
    }

    void telegramRowOpensTheChannel_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("openAnswer");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("messageShown");
        QTest::newRow("opened") << "https://t.me/school_channel" << true << false << true << false;
        QTest::newRow("desktop says no") << "https://t.me/school_channel" << false << false << true << true;
        QTest::newRow("opener throws") << "https://t.me/school_channel" << true << true << true << true;
        QTest::newRow("no address set") << "" << true << false << false << true;
    }
    void telegramRowOpensTheChannel()
    {
        QFETCH(QString, address);
        QFETCH(bool, openAnswer);
        QFETCH(bool, throws);
        QFETCH(bool, opened);
        QFETCH(bool, messageShown);
        ScopedUrlOpener scoped;
        scoped.opener->openAnswer = openAnswer;
        scoped.opener->throwOnOpen = throws;
        setTelegram(address);
        AboutPage page;
        page.resize(800, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        if (address.isEmpty()) {
            // No channel configured: the row is not offered at all, and opening it anyway says it failed.
            QVERIFY(!page.telegramRow()->isVisible());
            page.openTelegram();
        } else {
            QTest::mouseClick(page.telegramRow(), Qt::LeftButton, {}, page.telegramRow()->rect().center());
        }
        QTest::qWait(20);
        QCOMPARE(scoped.opener->opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(scoped.opener->opened.first(), QUrl(address));
        SeftaMessageBar *bar = SeftaMessageBar::current(&page);
        QCOMPARE(bar != nullptr, messageShown);
        if (bar)
            QCOMPARE(bar->text(), QStringLiteral("تعذّر فتح قناة Sefta على تلجرام."));
    }

    void leavingWhileOpeningShowsNoMessage()
    {
        ScopedUrlOpener scoped;
        scoped.opener->openAnswer = false;
        scoped.opener->delayMs = 150;
        setTelegram(QStringLiteral("https://t.me/school_channel"));
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(800, 600);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        navigator.push(new QLabel(QStringLiteral("home")));
        auto *about = new AboutPage;
        navigator.push(about);
        about->openTelegram();
        navigator.pop(); // the page goes while the desktop has not answered yet
        QTest::qWait(300);
        QCOMPARE(scoped.opener->opened.size(), 1);
        QVERIFY(navigator.findChildren<SeftaMessageBar *>().isEmpty());
    }

    void legalPagesInOrder_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("contactLine");
        QTest::newRow("with a privacy contact") << " privacy@school.example " << "للاستفسارات المتعلقة بالخصوصية: privacy@school.example";
        QTest::newRow("without one") << "  " << "للاستفسارات المتعلقة بالخصوصية: إدارة مدرستك";
    }
    void legalPagesInOrder()
    {
        QFETCH(QString, contact);
        QFETCH(QString, contactLine);
        SeftaShellSettings s = SeftaShellSettings::current();
        s.privacyContact = contact;
        SeftaShellSettings::setCurrent(s);
        PrivacyPolicyPage privacy;
        QCOMPARE(privacy.title(), QStringLiteral("سياسة الخصوصية"));
        QStringList headings;
        for (const auto &section : privacy.sections())
            headings << section.first;
        QStringList expected = {"مقدمة", "البيانات التي قد نعالجها", "كيفية استخدام البيانات", "مشاركة البيانات",
                                "حماية البيانات", "بيانات الطلاب", "الاحتفاظ والحذف", "التواصل", "آخر تحديث"};
        QCOMPARE(headings, expected);
        QCOMPARE(privacy.sections().at(7).second, contactLine);
        QCOMPARE(privacy.sections().last().second, QStringLiteral("9 آب 2026"));
        QCOMPARE(privacy.sections().first().second,
                 QStringLiteral("نحترم خصوصية مستخدمي Sefta ونلتزم بحماية البيانات المستخدمة لتقديم خدمات إدارة المدرسة والتعليم."));
        // One card per section, each showing its heading and body.
        const auto bodies = privacy.findChildren<SeftaClampedText *>(QStringLiteral("LegalSectionBody"));
        QCOMPARE(bodies.size(), privacy.sections().size());
        QCOMPARE(bodies.at(4)->text(), privacy.sections().at(4).second);
    }

    void termsInOrder()
    {
        TermsPage terms;
        QCOMPARE(terms.title(), QStringLiteral("الشروط والأحكام"));
        QStringList headings;
        for (const auto &section : terms.sections())
            headings << section.first;
        QCOMPARE(headings, QStringList({"استخدام Sefta", "الحسابات", "صحة البيانات", "الصلاحيات", "التقارير والقرارات",
                                        "توفر الخدمة", "الملكية الفكرية", "تعليق الحساب", "التحديثات", "آخر تحديث"}));
        QCOMPARE(terms.sections().at(8).second,
                 QStringLiteral("قد يتم تحديث هذه الشروط عند تطوير الخدمة. يظهر تاريخ آخر تحديث في هذه الصفحة."));
        QCOMPARE(terms.sections().last().second, QStringLiteral("9 آب 2026"));
    }

    void whatsAppLink_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("digits");
        QTest::newRow("spaces, hyphen and a leading 0") << " 0770 123-4567 " << "9647701234567";
        QTest::newRow("plus sign and country code") << "+964 770 123 4567" << "9647701234567";
        QTest::newRow("only one leading 0 is replaced") << "00964770" << "9640964770";
        QTest::newRow("Arabic-Indic digits are dropped") << "٠٧٧٠ 0770" << "964770";
        QTest::newRow("no digits") << "هاتف" << "";
    }
    void whatsAppLink()
    {
        QFETCH(QString, phone);
        QFETCH(QString, digits);
        QCOMPARE(StudentAccountLockedScreen::whatsAppDigits(phone.trimmed()), digits);
        const QUrl url = StudentAccountLockedScreen::whatsAppUrl(phone, QStringLiteral("https://wa.me/"));
        if (digits.isEmpty()) {
            QVERIFY(url.isEmpty());
            return;
        }
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), QStringLiteral("wa.me"));
        QCOMPARE(url.path(), QLatin1Char('/') + digits);
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded),
                 QStringLiteral("السلام عليكم، أود الاستفسار عن حساب الطالب وفتح المنصة."));
        QVERIFY(!url.toString(QUrl::FullyEncoded).contains(QLatin1Char(' ')));
    }

    void callLinkKeepsTheTrimmedPhone()
    {
        const QUrl url = StudentAccountLockedScreen::callUrl(QStringLiteral(" 0770 123-4567 "));
        QCOMPARE(url.scheme(), QStringLiteral("tel"));
        QCOMPARE(url.path(), QStringLiteral("0770 123-4567"));
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("tel:0770%20123-4567"));
        QVERIFY(StudentAccountLockedScreen::callUrl(QStringLiteral("   ")).isEmpty());
    }

    void lockedScreenButtons()
    {
        ScopedUrlOpener scoped;
        int retries = 0;
        int signOuts = 0;
        StudentAccountLockedScreen screen(
            QStringLiteral(" 0770 123-4567 "),
            [&signOuts]() -> QCoro::Task<> {
                ++signOuts;
                co_return;
            },
            [&retries]() { ++retries; }, QStringLiteral("https://wa.me"));
        screen.resize(700, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(screen.hasPhoneBox());
        QCOMPARE(screen.phone(), QStringLiteral("0770 123-4567"));
        const QStringList texts = labelTexts(&screen);
        QVERIFY(texts.contains(QStringLiteral("الحساب مقيد حالياً")));
        QVERIFY(texts.contains(QStringLiteral("يرجى التواصل مع قسم الحسابات وتسديد الحساب حتى يتم فتح المنصة.")));
        QVERIFY(texts.contains(QStringLiteral("رقم الحسابات والتسجيل")));
        QCOMPARE(screen.callButton()->text(), QStringLiteral("اتصال"));
        QCOMPARE(screen.whatsAppButton()->text(), QStringLiteral("واتساب"));
        QCOMPARE(screen.retryButton()->text(), QStringLiteral("تم التسديد، تحقق من فتح الحساب"));
        QCOMPARE(screen.signOutButton()->text(), QStringLiteral("تسجيل الخروج"));

        QTest::mouseClick(screen.whatsAppButton(), Qt::LeftButton);
        QTRY_COMPARE(scoped.opener->opened.size(), 1);
        QCOMPARE(scoped.opener->opened.first().path(), QStringLiteral("/9647701234567"));
        QTest::mouseClick(screen.callButton(), Qt::LeftButton);
        QTRY_COMPARE(scoped.opener->opened.size(), 2);
        QCOMPARE(scoped.opener->opened.last(), StudentAccountLockedScreen::callUrl(QStringLiteral("0770 123-4567")));

        // When the desktop cannot open a link, nothing happens and nothing is said.
        scoped.opener->canOpenAnswer = false;
        QTest::mouseClick(screen.whatsAppButton(), Qt::LeftButton);
        QTest::mouseClick(screen.callButton(), Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(scoped.opener->opened.size(), 2);
        QCOMPARE(scoped.opener->asked.size(), 4);
        QVERIFY(SeftaMessageBar::current(&screen) == nullptr);

        QTest::mouseClick(screen.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
        QTest::mouseClick(screen.signOutButton(), Qt::LeftButton);
        QTRY_COMPARE(signOuts, 1);
        QTRY_VERIFY(screen.signOutButton()->isEnabled());
    }

    void lockedScreenWithoutPhone()
    {
        StudentAccountLockedScreen screen(QStringLiteral("   "), nullptr, [] {});
        QVERIFY(!screen.hasPhoneBox());
        QCOMPARE(screen.callButton(), nullptr);
        QCOMPARE(screen.whatsAppButton(), nullptr);
        QVERIFY(screen.retryButton());
        QVERIFY(screen.signOutButton());
        QVERIFY(!labelTexts(&screen).contains(QStringLiteral("رقم الحسابات والتسجيل")));
    }

    void lockedScreenPulses()
    {
        StudentAccountLockedScreen screen(QString(), nullptr, [] {});
        screen.show();
        QCOMPARE(StudentAccountLockedScreen::pulseMs, 1700);
        QCOMPARE(StudentAccountLockedScreen::entranceMs, 1300);
        const double before = screen.pulseValue();
        QTRY_VERIFY(screen.pulseValue() != before);
        QVERIFY(screen.pulseValue() >= 0.0 && screen.pulseValue() <= 1.0);
    }
};

QTEST_MAIN(TestPages)
#include "test_pages.moc"
