// The student platform accounts' screens at the window's default, minimum and large sizes: the QR sign-in scanner
// (fed frames, so no camera is needed) and the three account dialogs (created, sign-in details, new username).
#include "page_layout_check.h"

#include "widgets/student_accounts/student_platform_actions.h"
#include "pages/student_accounts/student_qr_login_scanner_page.h"
#include "shell/sefta_modal.h"

#include <QtTest>

namespace {
const QString details = QStringLiteral("اسم المستخدم: st.1001\nكلمة المرور: 83920417\nيستطيع الطالب الدخول بهذه البيانات "
                                       "أو بمسح رمز QR الموجود في بطاقته.");
}

class TestStudentAccountsLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void scanner()
    {
        auto *page = new StudentQrLoginScannerPage(StudentQrLoginScannerPage::Source::Frames);
        SeftaLayoutHost host(page);
        SEFTA_VERIFY_LAYOUT(page);
    }

    void dialogs_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("created") << 0;
        QTest::newRow("sign-in details") << 1;
        QTest::newRow("new username") << 2;
    }
    void dialogs()
    {
        QFETCH(int, which);
        auto *page = new QWidget;
        SeftaLayoutHost host(page);
        const QString name = QStringLiteral("عبد الله كاظم علي");
        SeftaModal *modal = which == 0   ? StudentPlatformActions::openCreatedDialog(page, details)
                            : which == 1 ? StudentPlatformActions::openLoginDialog(page, name, details)
                                         : StudentPlatformActions::openRenameDialog(page, name, QStringLiteral("st.1001"));
        SEFTA_VERIFY_LAYOUT(modal->content());
        modal->done();
    }
};

QTEST_MAIN(TestStudentAccountsLayout)
#include "test_student_accounts_layout.moc"
