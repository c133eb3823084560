#include "sefta_app.h"
#include "sefta_app_routes.h"
#include "shell/sefta_pdf_app_navigator.h"

#include "pages/auth/auth_gate.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "services/auth/auth_service.h"
#include "widgets/common/sefta_push_tap_routing.h"
#include "services/push/sefta_push_bridge.h"
#include "services/backend/backend_client.h"
#include "services/students/academic_grade_order.h"
#include "platform/preferences_store.h"
#include "platform/sefta_qt_translations.h"
#include "shell/sefta_admin_app.h"
#include "shell/sefta_backend_reachability.h"
#include "style/sefta_fonts.h"
#include "shell/sefta_main_window.h"
#include "shell/sefta_shell_settings.h"
#include "style/sefta_theme.h"
#include "style/sefta_brand_assets.h"
#include "widgets/common/sefta_accessibility.h"
#include "widgets/common/sefta_wheel_guard.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QSslCertificate>

#include <exception>

#include <memory>

int seftaRunApplication(int argc, char **argv)
{
    return seftaRunApplication(argc, argv, SeftaHostWindowOptions{});
}

int seftaRunApplication(int argc, char **argv, const SeftaHostWindowOptions &window)
{
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("Sefta"));
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("Sefta"));
    QApplication app(argc, argv);
    // Before the first widget: the wheel scrolls pages and changes only a focused drop-down or spin box.
    SeftaWheelGuard::install();
    // Names and roles for screen readers on the program's own controls (cards, symbol buttons, unnamed fields).
    SeftaAccessibility::install();
    QApplication::setApplicationDisplayName(SeftaAdminApp::title);
    // One locale for the whole program, whatever the machine's: numbers stay in English (United States); every text
    // of the program itself is Arabic and right to left comes from the frame.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt's own texts (file choosers, message boxes, text fields' menus) in Arabic, like the program's.
    SeftaQtTranslations::install();

    // The bundled faces first: every screen, the start-error page included, is set in them. Failing to load them is a
    // start error; the theme then falls back on the machine's fonts so the reason can still be read.
    const QString fontError = SeftaFonts::registerBundled();
    SeftaTheme::apply(app);
    const QPixmap icon = SeftaBrandAssets::appIcon();
    if (!icon.isNull())
        QApplication::setWindowIcon(QIcon(icon));

    // The backend client: the settings of this run and the shared client with its stored session. Whatever goes
    // wrong here is the start error (the first one found is kept); nothing is retried.
    SeftaConfig config;
    QString backendError;
    try {
        config = SeftaConfig::load();
        SeftaBackend::initialize(config);
    } catch (const std::exception &error) {
        backendError = QString::fromUtf8(error.what());
    }
    SeftaShellSettings::setCurrent(SeftaShellSettings::fromConfig(config));
    SeftaAdminApp::setStartError(fontError);
    SeftaAdminApp::setStartError(backendError);

    // Whether the backend answers, for the connection banner (only when there is a backend to ask).
    std::unique_ptr<SeftaHttpReachabilityProbe> probe;
    if (SeftaAdminApp::startError().isEmpty()) {
        const QList<QSslCertificate> extraCa =
            config.caFile.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(config.caFile, QSsl::Pem);
        probe = std::make_unique<SeftaHttpReachabilityProbe>(QUrl(config.endpoint.trimmed()), config.anonKey, extraCa);
        probe->start();
    }

    // The push bridge on the sign-in side: the session's user is followed from every sign-in, switch and sign-out on
    // (AuthService bounds both calls by their time limits). Tapped pushes read the profile the same way pages do.
    if (SeftaAdminApp::startError().isEmpty()) {
        AuthService::setPushSessionHooks(SeftaPushSessionHooks{
            [](QString externalId) -> QCoro::Task<> { co_await seftaOneSignalLogin(externalId); },
            []() -> QCoro::Task<> { co_await seftaOneSignalLogout(); }});
        SeftaPushTapRouting::setProfileSource([]() { return AuthService::myProfile(); });
    }

    // Every area's pages, before the first page opens.
    seftaRegisterAllRoutes();

    // The creation ranks of the grade names, read once the backend client is set up and a user is signed in.
    if (SeftaAdminApp::startError().isEmpty())
        GradeCreationOrder::initializeOnceSignedIn();

    SeftaAdminApp::Options options;
    options.gate = []() -> QWidget * { return new AuthGate(AuthGate::Options{SeftaAuthGateServices::create()}); };
    options.reachability = probe.get();
    auto *root = new SeftaAdminApp(options);
    seftaInstallPdfNavigator(root->navigator());

    // After the first frame: the push client (on this desktop it follows the signed-in user's deliveries and shows them
    // as system notifications); any failure is one log line and the program goes on.
    QObject::connect(root, &SeftaAdminApp::firstFrameDrawn, root, []() {
        SeftaPushBridge::startAfterFirstFrame(
            [](const QJsonObject &data) { SeftaPushTapRouting::openNotificationFromPush(data); },
            []() { return SeftaBackend::isInitialized() ? SeftaBackend::client().currentUserId() : QString(); });
    });

    SeftaMainWindow mainWindow(root);
    mainWindow.setWindowTitle(window.title);
    mainWindow.setMinimumSize(window.minimumSize);
    mainWindow.resize(window.size);
    mainWindow.move(window.origin);
    mainWindow.show();
    const int code = app.exec();
    SeftaPushBridge::setClient(nullptr);
    probe.reset();
    return code;
}
