#pragma once

#include "core/sefta_export.h"

#include "shell/routes/role_home_registry.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The page a signed-in user lands on while the workspace of the role is not part of this version of the program: the
// role's name, who is signed in, a plain notice that the workspace is not available yet, and sign-out (after a
// confirmation). It stands in for the home page of any role; it is not a home page of its own.
class SEFTA_APP_EXPORT RoleWorkspacePlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString notice = QStringLiteral("مساحة العمل الخاصة بهذا الدور غير متاحة في هذا الإصدار من البرنامج بعد.");
    static inline const QString signOutText = QStringLiteral("تسجيل الخروج");

    RoleWorkspacePlaceholderPage(const QString &role, const SeftaHomeContext &context, QWidget *parent = nullptr);

    QString role() const { return m_role; }
    QJsonObject profile() const { return m_context.profile; }
    QPushButton *signOutButton() const { return m_signOut; }
    QLabel *userLabel() const { return m_user; }

    // The Arabic name of the workspace of a role ("حساب مدير النظام", …).
    static QString workspaceName(const QString &role);
    // Who is signed in: the full name and, when known, the username or e-mail.
    static QString userLine(const QJsonObject &profile);

private:
    QCoro::Task<> confirmSignOut();

    QString m_role;
    SeftaHomeContext m_context;
    QLabel *m_user = nullptr;
    QPushButton *m_signOut = nullptr;
};
