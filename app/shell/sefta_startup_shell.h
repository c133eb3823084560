#pragma once

#include "core/sefta_export.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;
#include "shell/sefta_premium_splash_page.h"
#include "shell/sefta_app_navigator.h"

// The first page of the program: the sign-in gate (or, after a start error, the start-error page) with the splash on
// top. The splash covers everything and takes every click for 2650 ms from its first frame on screen; then it stops taking input at once and fades
// out over 360 ms (ease in-out cubic), so the page underneath can be used while it fades. It never returns. The page
// underneath starts its work at once. A back request that reaches the shell (it is the navigator's root page) is handed
// to the page underneath when that page guards itself (the sign-in gate does, for the home pages it shows).
class SEFTA_APP_EXPORT SeftaStartupShell : public QWidget, public SeftaBackGuard
{
    Q_OBJECT
public:
    static constexpr int splashMs = 2650;
    static constexpr int fadeMs = 360;

    struct Timings
    {
        int splashMs = SeftaStartupShell::splashMs;
        int fadeMs = SeftaStartupShell::fadeMs;
        int introMs = 2300;
        int pulseMs = 1600;
    };

    // With a start error the lower layer is the start-error page; otherwise the gate made by `gate`.
    SeftaStartupShell(const QString &startError, const std::function<QWidget *()> &gate, QWidget *parent = nullptr);
    SeftaStartupShell(const QString &startError, const std::function<QWidget *()> &gate, const Timings &timings,
                      QWidget *parent = nullptr);

    bool isSplashVisible() const { return m_splashVisible; }
    QWidget *lowerLayer() const { return m_lower; }
    SeftaPremiumSplashPage *splash() const { return m_splash; }
    // The splash layer's current opacity (1 while shown, 0 after the fade).
    double splashOpacity() const;

    bool interceptBackRequest() override;

signals:
    void splashHidden();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void hideSplash();

    QWidget *m_lower = nullptr;
    QPointer<SeftaPremiumSplashPage> m_splash;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    bool m_splashVisible = true;
};
