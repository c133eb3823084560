#include "shell/sefta_startup_shell.h"

#include "shell/routes/shell_routes.h"
#include "shell/sefta_premium_splash_page.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

SeftaStartupShell::SeftaStartupShell(const QString &startError, const std::function<QWidget *()> &gate, QWidget *parent)
    : SeftaStartupShell(startError, gate, Timings{}, parent)
{
}

SeftaStartupShell::SeftaStartupShell(const QString &startError, const std::function<QWidget *()> &gate,
                                     const Timings &timings, QWidget *parent)
    : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    m_lower = !startError.isEmpty() || !gate ? SeftaRoutes::create(SeftaShellRoutes::startError, {startError}) : gate();
    m_lower->setParent(this);

    m_splash = new SeftaPremiumSplashPage(this, timings.introMs, timings.pulseMs);
    m_opacity = new QGraphicsOpacityEffect(m_splash);
    m_opacity->setOpacity(1.0);
    m_splash->setGraphicsEffect(m_opacity);
    m_splash->raise();

    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(timings.fadeMs);
    m_fade->setEasingCurve(QEasingCurve::InOutCubic);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this]() {
        if (m_splash) {
            m_splash->stopAnimations();
            m_splash->hide();
        }
    });

    // The splash covers for its whole time as the user sees it: counted from its first frame on screen, not from
    // here (on a first start the window can take seconds to appear; counted from here, the splash would already be
    // fading when it first shows, with the sign-in page showing through). One timer, parented to the shell: it
    // cannot fire after the shell is gone.
    const int coverMs = timings.splashMs;
    connect(m_splash, &SeftaPremiumSplashPage::firstFramePainted, this,
            [this, coverMs]() { QTimer::singleShot(coverMs, this, &SeftaStartupShell::hideSplash); });
}

double SeftaStartupShell::splashOpacity() const
{
    if (!m_splash || m_splash->isHidden())
        return 0.0;
    return m_opacity->opacity();
}

bool SeftaStartupShell::interceptBackRequest()
{
    if (auto *guard = dynamic_cast<SeftaBackGuard *>(m_lower))
        return guard->interceptBackRequest();
    return false;
}

void SeftaStartupShell::hideSplash()
{
    if (!m_splashVisible)
        return;
    m_splashVisible = false;
    // From now on clicks go to the page underneath, even while the splash is still fading.
    m_splash->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->start();
    emit splashHidden();
}

void SeftaStartupShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_lower->setGeometry(rect());
    if (m_splash)
        m_splash->setGeometry(rect());
}

#include "moc_sefta_startup_shell.cpp"
