#pragma once

#include "sefta_app.h"

#include <QWidget>

class QPushButton;

// The first page under the splash until the sign-in screens are part of the program: it says so plainly, and opens the
// about page and the two legal pages.
class SEFTA_APP_EXPORT PendingSignInPage : public QWidget
{
    Q_OBJECT
public:
    explicit PendingSignInPage(QWidget *parent = nullptr);

    static inline const QString notice = QStringLiteral("تسجيل الدخول غير متاح في هذا الإصدار من البرنامج بعد.");

    QPushButton *aboutButton() const { return m_about; }
    QPushButton *privacyButton() const { return m_privacy; }
    QPushButton *termsButton() const { return m_terms; }

private:
    QPushButton *m_about = nullptr;
    QPushButton *m_privacy = nullptr;
    QPushButton *m_terms = nullptr;
};
