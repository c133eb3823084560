#include "widgets/home/sefta_update_action.h"

#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

namespace {
constexpr int kIconSize = 22;
}

SeftaUpdateAction::SeftaUpdateAction(QWidget *parent)
    : SeftaUpdateAction(&SeftaUpdateAction::platformCheck, [](const QUrl &url) { return QDesktopServices::openUrl(url); }, parent)
{
}

SeftaUpdateAction::SeftaUpdateAction(Check check, Opener opener, QWidget *parent)
    : QToolButton(parent), m_check(std::move(check)), m_opener(std::move(opener))
{
    setObjectName(QStringLiteral("updateAction"));
    setToolTip(tooltipText);
    setAccessibleName(tooltipText);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIcon(SeftaIcons::icon(SeftaIcon::SystemUpdate, QColor::fromRgba(SeftaTheme::nearBlack)));
    setIconSize(QSize(kIconSize, kIconSize));
    // Nothing to show until a check finds a store page.
    setVisible(false);
    connect(this, &QToolButton::clicked, this, [this] { openStore(); });

    // The first check after the first frame; again each time the program comes back to the foreground. The
    // connection ends with the button.
    QPointer<SeftaUpdateAction> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->runCheck();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            runCheck();
    });
}

SeftaUpdateAction::StoreState SeftaUpdateAction::platformCheck()
{
    return {};
}

void SeftaUpdateAction::runCheck()
{
    apply(m_check ? m_check() : StoreState{});
}

void SeftaUpdateAction::apply(const StoreState &state)
{
    const bool hasLink = state.link.isValid() && !state.link.isEmpty();
    m_link = hasLink ? state.link : QUrl();
    m_updateAvailable = hasLink && state.updateAvailable;
    if (m_updateAvailable) {
        if (!m_pulse) {
            m_pulse = new QVariantAnimation(this);
            m_pulse->setDuration(pulseMs);
            m_pulse->setStartValue(0.85);
            m_pulse->setEndValue(1.0);
            m_pulse->setEasingCurve(QEasingCurve::InOutSine);
            connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setScale(v.toReal()); });
            // Back and forth for as long as the newer version is known.
            connect(m_pulse, &QVariantAnimation::finished, this, [this] {
                if (!m_updateAvailable)
                    return;
                m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                          : QAbstractAnimation::Forward);
                m_pulse->start();
            });
        }
        if (m_pulse->state() != QAbstractAnimation::Running)
            m_pulse->start();
    } else {
        if (m_pulse)
            m_pulse->stop();
        setScale(1.0);
    }
    setVisible(hasLink);
}

bool SeftaUpdateAction::isPulsing() const
{
    return m_pulse && m_pulse->state() == QAbstractAnimation::Running;
}

void SeftaUpdateAction::setScale(qreal scale)
{
    m_scale = scale;
    const int side = qRound(kIconSize * scale);
    setIconSize(QSize(side, side));
}

void SeftaUpdateAction::openStore()
{
    if (m_link.isEmpty())
        return;
    const bool opened = m_opener && m_opener(m_link);
    if (!opened && isVisible())
        SeftaMessageBar::show(window(), openFailedText);
}

#include "moc_sefta_update_action.cpp"
