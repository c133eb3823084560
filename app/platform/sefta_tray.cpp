#include "platform/sefta_tray.h"

#include "style/sefta_brand_assets.h"

#include <QIcon>
#include <QSystemTrayIcon>

SeftaTrayPushNotifier::SeftaTrayPushNotifier(QObject *parent) : SeftaPushNotifier(parent)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(this);
    const QPixmap icon = SeftaBrandAssets::appIcon();
    if (!icon.isNull())
        m_tray->setIcon(QIcon(icon));
    m_tray->setToolTip(QStringLiteral("Sefta"));
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this]() { emit clicked(m_lastData); });
}

SeftaTrayPushNotifier::~SeftaTrayPushNotifier() = default;

bool SeftaTrayPushNotifier::isAvailable() const
{
    return m_tray && QSystemTrayIcon::supportsMessages();
}

void SeftaTrayPushNotifier::show(const QString &title, const QString &message, const std::optional<QJsonObject> &data)
{
    if (!m_tray)
        return;
    m_lastData = data;
    if (!m_tray->isVisible())
        m_tray->show();
    m_tray->showMessage(title, message, QSystemTrayIcon::Information, 10000);
}

std::unique_ptr<SeftaPushNotifier> seftaDesktopNotifier()
{
    return std::make_unique<SeftaTrayPushNotifier>();
}

#include "moc_sefta_tray.cpp"
