#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_tray.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;
class SeftaBackendClient;
class SeftaRealtimeChannel;
struct RealtimeChange;

// The push client of this desktop. There is no push service here: the server records every push request and fans it
// out into one `push_deliveries` document per recipient (recipientUid, title, message, data), readable only by that
// recipient. The client follows the deliveries of the user it is logged in under through the realtime feed and shows
// each new one as a system notification; a click hands the delivery's data map to the tap listener.
//
// The server's read rule is what keeps other people's pushes away; the client also drops any delivery that names
// another recipient.
//
// Deliveries that arrived while the program was closed are shown when the user is next logged in: the client keeps,
// per user, the creation time of the newest delivery it has seen (in the preferences) and, at login, shows the newer
// ones among the user's latest 20, oldest first. On a user's first login on this computer nothing earlier is replayed.
class SEFTA_APP_EXPORT SeftaPushClient : public QObject
{
    Q_OBJECT
public:
    static inline const QString collection = QStringLiteral("push_deliveries");

    // `client` is the backend client whose realtime feed is followed (not owned); `notifier` shows the notifications.
    SeftaPushClient(SeftaBackendClient *client, std::unique_ptr<SeftaPushNotifier> notifier, QObject *parent = nullptr);
    ~SeftaPushClient() override;

    // Starts the client. Raises SeftaError (state) when notifications cannot be shown on this machine.
    void initialize(const QString &appId);
    bool isInitialized() const { return m_initialized; }
    // Asks to show notifications: on the desktop there is nobody to ask; it answers whether they can be shown.
    QCoro::Task<bool> requestPermission();
    void setTapListener(std::function<void(const QJsonObject &data)> listener);

    // Follows the deliveries of this external id (the user's auth id) from now on; a second login under the same id
    // keeps the channel. Raises SeftaError (state) before initialize.
    void login(const QString &externalId);
    void logout();
    QString externalId() const { return m_externalId; }
    // Where the seen marker is kept (not owned; none: the backend client's preferences when there are any).
    void setMarkerStore(PreferencesStore *store) { m_markers = store; }
    static QString markerKey(const QString &externalId) { return QStringLiteral("sefta_push_seen_") + externalId; }
    // How many of the newest deliveries a login looks through.
    static constexpr int catchUpLimit = 20;
    // Shows what arrived since the marker (what login runs once its channel is open). Errors are logged only.
    QCoro::Task<> catchUp();
    bool isSubscribed() const;

    SeftaPushNotifier *notifier() const { return m_notifier.get(); }

signals:
    // A delivery for the logged-in user arrived (after it was shown).
    void delivered(const QJsonObject &delivery);
    void subscribed();

private:
    void onChange(const RealtimeChange &change);
    void closeChannel();
    // Shows one delivery (once per document) and moves the marker to it.
    void present(const QString &documentId, const QJsonObject &delivery);
    PreferencesStore *markers() const;
    std::optional<QString> marker() const;
    void setMarker(const QString &createdAt);

    SeftaBackendClient *m_client;
    std::unique_ptr<SeftaPushNotifier> m_notifier;
    QPointer<SeftaRealtimeChannel> m_channel;
    std::function<void(const QJsonObject &)> m_tapListener;
    QString m_externalId;
    QString m_appId;
    bool m_initialized = false;
    PreferencesStore *m_markers = nullptr;
    QSet<QString> m_shown;   // documents shown under the current login
};

// The program's push bridge: the only contact with the push client. The program's client is made on first use over
// the shared backend client and the notification area; tests install their own.
class SEFTA_APP_EXPORT SeftaPushBridge
{
public:
    static inline const QString startupSkippedPrefix = QStringLiteral("OneSignal startup skipped: ");
    static inline const QString loginDeferredText = QStringLiteral("Push registration deferred; signed-in session remains active.");
    static inline const QString logoutErrorPrefix = QStringLiteral("ONESIGNAL_LOGOUT_ERROR: ");
    static constexpr int loginLimitMs = 3000;
    static constexpr int logoutLimitMs = 2000;

    // The client of the process (made on first use; raises when the backend client is not initialised).
    static SeftaPushClient &client();
    // Installs a client (owned); none drops the one there is.
    static void setClient(std::unique_ptr<SeftaPushClient> client);
    static bool hasClient();

    // After the first frame: initialise, wait for the permission request, register the tap handler; then, when somebody
    // is signed in, log in under that user. Any error ends it with the one line "OneSignal startup skipped: " + error.
    static QCoro::Task<> startAfterFirstFrame(std::function<void(const QJsonObject &data)> onTap,
                                              std::function<QString()> signedInUser);

    // The sign-in side, each bounded by its time limit and never failing its caller: login (3 s; on failure the line
    // "Push registration deferred; signed-in session remains active.") and logout (2 s; "ONESIGNAL_LOGOUT_ERROR: ").
    static QCoro::Task<> loginGuarded(QString externalId);
    static QCoro::Task<> logoutGuarded();
};

// The three operations of the push bridge under their established names.
SEFTA_APP_EXPORT QCoro::Task<> initializeSeftaOneSignal(std::function<void(const QJsonObject &data)> callback);
SEFTA_APP_EXPORT QCoro::Task<> seftaOneSignalLogin(QString externalId);
SEFTA_APP_EXPORT QCoro::Task<> seftaOneSignalLogout();
