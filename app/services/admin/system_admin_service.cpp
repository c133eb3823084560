#include "services/admin/system_admin_service.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

const QStringList &SystemAdminService::resetCollections()
{
    static const QStringList list{QStringLiteral("attendance"), QStringLiteral("behavior_notes"), QStringLiteral("grades"),
                                  QStringLiteral("lesson_plans"), QStringLiteral("marks"),      QStringLiteral("notifications"),
                                  QStringLiteral("schedules"),  QStringLiteral("schools"),        QStringLiteral("sections"),
                                  QStringLiteral("students"),   QStringLiteral("tuition_payments")};
    return list;
}

bool SystemAdminService::confirmationAccepted(const QString &typed)
{
    return typed.trimmed() == confirmationPhrase;
}

QCoro::Task<QJsonObject> SystemAdminService::resetSystem(Progress progress)
{
    if (SeftaDocumentStore::currentUserId().isEmpty())
        throw SeftaError::state(QStringLiteral("لا يوجد حساب مدير نظام مسجل حالياً."));
    const auto report = [&progress](const QString &text) {
        if (progress)
            progress(text);
    };
    report(QStringLiteral("جاري مسح ") + resetCollections().join(QStringLiteral("، ")) + QStringLiteral(" وحسابات المستخدمين القديمة ..."));
    // Long resets take their time: the server works in one transaction, so there is nothing to resume.
    const QJsonValue result = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_reset_system_v1"), QJsonObject(),
                                                                  std::chrono::milliseconds(120000));
    report(QStringLiteral("اكتملت إعادة تهيئة النظام."));
    co_return result.toObject();
}

QCoro::Task<> SystemAdminService::updateAdminCredentials(QString username, QString password)
{
    if (SeftaDocumentStore::currentUserId().isEmpty())
        throw SeftaError::state(QStringLiteral("لا يوجد حساب مسجل حالياً."));
    const QString u = username.trimmed().toLower();
    const QString p = password.trimmed();
    if (u.isEmpty())
        throw SeftaError::argument(QStringLiteral("أدخل اسم مستخدم صحيحاً."));
    if (p.size() < 6)
        throw SeftaError::argument(QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف."));
    QJsonObject params;
    params.insert(QStringLiteral("p_username"), u);
    params.insert(QStringLiteral("p_password"), p);
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_admin_update_credentials_v1"), params);
}
