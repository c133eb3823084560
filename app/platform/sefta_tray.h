#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSystemTrayIcon;

// Where the push bridge shows a notification: the desktop's notification area, or a test double. A click on the shown
// notification reports its data map (none when the notification carried none).
class SEFTA_APP_EXPORT SeftaPushNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Whether notifications can be shown on this machine at all.
    virtual bool isAvailable() const = 0;
    virtual void show(const QString &title, const QString &message, const std::optional<QJsonObject> &data) = 0;

signals:
    void clicked(const std::optional<QJsonObject> &data);
};

// The desktop's notification area (QSystemTrayIcon). It can show one message at a time; a click refers to the last one
// shown, so that one's data is kept.
class SEFTA_APP_EXPORT SeftaTrayPushNotifier : public SeftaPushNotifier
{
    Q_OBJECT
public:
    explicit SeftaTrayPushNotifier(QObject *parent = nullptr);
    ~SeftaTrayPushNotifier() override;
    bool isAvailable() const override;
    void show(const QString &title, const QString &message, const std::optional<QJsonObject> &data) override;

private:
    QSystemTrayIcon *m_tray = nullptr;
    std::optional<QJsonObject> m_lastData;
};

// The desktop's notification area of this machine.
SEFTA_APP_EXPORT std::unique_ptr<SeftaPushNotifier> seftaDesktopNotifier();
