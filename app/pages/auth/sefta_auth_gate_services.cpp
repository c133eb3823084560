#include "pages/auth/sefta_auth_gate_services.h"

#include "services/auth/account_manager.h"
#include "services/auth/auth_service.h"
#include "services/documents/sefta_document_store.h"
#include "core/sefta_error.h"

#include <QDebug>

SeftaAuthGateServices::SeftaAuthGateServices()
{
    // The stream gives the current state first, then every auth event of the session client.
    m_auth = AuthService::authState().listen(
        this,
        [this](const std::optional<User> &user) { emit authStateChanged(user ? user->uid() : QString()); },
        [](const std::exception_ptr &error) {
            qDebug().noquote() << "Auth state error: " + seftaErrorMessage(error);
        });
}

SeftaAuthGateServices::~SeftaAuthGateServices()
{
    m_auth.cancel();
}

std::shared_ptr<SeftaGateServices> SeftaAuthGateServices::create()
{
    return std::make_shared<SeftaAuthGateServices>();
}

QString SeftaAuthGateServices::currentUserId() const
{
    return AuthService::currentUserId();
}

QCoro::Task<std::optional<QJsonObject>> SeftaAuthGateServices::profileForGate()
{
    co_return co_await AuthService::myProfileForGate();
}

QCoro::Task<std::optional<QJsonObject>> SeftaAuthGateServices::document(QString collectionPath, QString documentId)
{
    co_return co_await SeftaDocumentStore::get(collectionPath, documentId);
}

QCoro::Task<> SeftaAuthGateServices::signOut()
{
    co_await signOutCurrentAccount();
}

QCoro::Task<> SeftaAuthGateServices::signOutCurrentAccount()
{
    // The saved entry goes first; a store that cannot be written never keeps the person signed in.
    try {
        co_await AccountManager::removeCurrentAccount();
    } catch (...) {
        qDebug().noquote() << "Saved account removal error: " + seftaErrorMessage(std::current_exception());
    }
    co_await AuthService::signOut();
}

#include "moc_sefta_auth_gate_services.cpp"
