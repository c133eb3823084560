#pragma once

#include "core/sefta_export.h"

#include <QWidget>

class QLabel;

// The page shown instead of the sign-in gate when the program could not start its backend services: what happened,
// and the reason as selectable text that can be copied into a support request. It has no buttons; the program must be
// started again.
class SEFTA_APP_EXPORT BackendErrorPage : public QWidget
{
    Q_OBJECT
public:
    explicit BackendErrorPage(const QString &error, QWidget *parent = nullptr);

    static inline const QString title = QStringLiteral("تعذر تشغيل التطبيق");
    static inline const QString message = QStringLiteral("تعذر تهيئة خدمات التطبيق. حاول تحديث الصفحة.");
    static inline const QString reasonHeading = QStringLiteral("سبب الخطأ:");

    QString error() const { return m_error; }
    QLabel *errorLabel() const { return m_errorLabel; }

private:
    QString m_error;
    QLabel *m_errorLabel = nullptr;
};
