#include "shell/sefta_admin_app.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "shell/sefta_update_checker.h"

#include <QEvent>
#include <QTimer>

namespace {

struct StartError
{
    bool set = false;
    QString text;
};

StartError &startErrorSlot()
{
    static StartError error;
    return error;
}

} // namespace

void SeftaAdminApp::setStartError(const QString &error)
{
    StartError &slot = startErrorSlot();
    if (slot.set || error.isEmpty())
        return;
    slot.set = true;
    slot.text = error;
}

QString SeftaAdminApp::startError()
{
    return startErrorSlot().text;
}

SeftaAdminApp::SeftaAdminApp(const Options &options, QWidget *parent) : QWidget(parent), m_startError(startError())
{
    setObjectName(QStringLiteral("SeftaAdminApp"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);

    m_navigator = new SeftaAppNavigator(options.attachToGlobalKey ? &SeftaAppNavigator::key : nullptr);
    m_banner = new SeftaConnectionBanner(m_navigator, options.reachability);
    m_updateChecker = new SeftaUpdateChecker(m_banner, m_startError.isEmpty());
    m_frame = new SeftaRootFrame(m_updateChecker, this);

    m_shell = new SeftaStartupShell(m_startError, options.gate, options.timings);
    m_navigator->resetTo(m_shell);
    m_frame->installEventFilter(this);
}

bool SeftaAdminApp::eventFilter(QObject *watched, QEvent *event)
{
    // The frame paints in every frame of the window (it fills it), so its first paint is the first frame.
    if (watched == m_frame && event->type() == QEvent::Paint && !m_firstFrame) {
        m_firstFrame = true;
        m_frame->removeEventFilter(this);
        // After the frame in which this paint takes part has gone out.
        QTimer::singleShot(0, this, &SeftaAdminApp::firstFrameDrawn);
    }
    return QWidget::eventFilter(watched, event);
}

void SeftaAdminApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_frame->setGeometry(rect());
}
