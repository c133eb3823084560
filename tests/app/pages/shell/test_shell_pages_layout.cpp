// The shell's pages at the window's default, minimum and large sizes: about, privacy, terms, the start error, the
// locked student screen (with and without its phone box) and the "not available in this version yet" page.
#include "page_layout_check.h"

#include "pages/shell/about_page.h"
#include "pages/shell/backend_error_page.h"
#include "pages/shell/legal_pages.h"
#include "pages/shell/student_account_locked_screen.h"
#include "shell/sefta_routes.h"
#include "shell/sefta_shell_settings.h"

#include <QtTest>

// Runs one layout check over a table of page names. pages_data supplies the names, pages() builds
// the matching page, puts it in a host and measures it after a short wait. The shell settings are
// set once beforehand and shared by all rows.
class TestShellPagesLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Made current before any page exists, so pages that read the settings while being built
        // find a contact and a channel.
        SeftaShellSettings settings;
        settings.telegramUrl = QStringLiteral("https://t.me/example_school_channel");
        settings.privacyContact = QStringLiteral("privacy@school.example");
        SeftaShellSettings::setCurrent(settings);
    }

    void pages_data()
    {
        QTest::addColumn<QString>("which");
        // The name is both the row's label and its data. It must match a branch in pages(), as an
        // unknown name ends in the last branch, the "not available" page.
        for (const char *name : {"about", "privacy", "terms", "start error", "locked", "locked, no phone", "not available"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void pages()
    {
        QFETCH(QString, which);
        QWidget *page = nullptr;
        if (which == QLatin1String("about"))
            page = new AboutPage;
        else if (which == QLatin1String("privacy"))
            page = new PrivacyPolicyPage;
        else if (which == QLatin1String("terms"))
            page = new TermsPage;
        else if (which == QLatin1String("start error"))
            page = new BackendErrorPage(QStringLiteral("عنوان الخادم غير مضبوط في إعدادات البرنامج. اطلب من إدارة المدرسة "
                                                       "ملف الإعدادات الصحيح ثم أعد تشغيل البرنامج."));
        else if (which.startsWith(QLatin1String("locked")))
            page = new StudentAccountLockedScreen(which == QLatin1String("locked") ? QStringLiteral(" 0770 123-4567 ") : QString(),
                                                  []() -> QCoro::Task<> { co_return; }, [] {});
        else
            page = SeftaRoutes::notAvailablePage(QStringLiteral("screens.not_available"));
        SeftaLayoutHost host(page);
        // The locked screen is measured 100 ms after its entrance time, so widgets still moving do
        // not disturb the check; the others get 50 ms.
        QTest::qWait(which.startsWith(QLatin1String("locked")) ? StudentAccountLockedScreen::entranceMs + 100 : 50);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestShellPagesLayout)
#include "test_shell_pages_layout.moc"
