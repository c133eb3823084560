#pragma once

#include "core/sefta_export.h"

#include "pages/auth/auth_gate.h"
#include "services/documents/live_stream.h"

#include <memory>

// The sign-in gate on the program's own services: the session's auth state (AuthService::authState), the profile
// (AuthService::myProfileForGate), documents through the document store, and sign-out (the current saved account is
// removed, then the session ends).
class SEFTA_APP_EXPORT SeftaAuthGateServices : public SeftaGateServices
{
    Q_OBJECT
public:
    SeftaAuthGateServices();
    ~SeftaAuthGateServices() override;

    static std::shared_ptr<SeftaGateServices> create();
    // The sign-out every screen of the gate and every home page runs.
    static QCoro::Task<> signOutCurrentAccount();

    QString currentUserId() const override;
    QCoro::Task<std::optional<QJsonObject>> profileForGate() override;
    QCoro::Task<std::optional<QJsonObject>> document(QString collectionPath, QString documentId) override;
    QCoro::Task<> signOut() override;

private:
    StreamSubscription m_auth;
};
