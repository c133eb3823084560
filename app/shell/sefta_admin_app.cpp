#include "shell/sefta_admin_app.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "shell/sefta_update_checker.h"

#include <QApplication>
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
    // The first paint of anything inside the root is the first frame. The root frame alone is not enough: when the
    // content covers the whole window the frame itself gets no paint of its own.
    qApp->installEventFilter(this);
    // The once-per-start update check runs right after the first frame.
    connect(this, &SeftaAdminApp::firstFrameDrawn, m_updateChecker, &SeftaUpdateChecker::scheduleCheck);
}

SeftaAdminApp::~SeftaAdminApp()
{
    if (!m_firstFrame)
        qApp->removeEventFilter(this);
}

bool SeftaAdminApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_firstFrame) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || (widget != this && !isAncestorOf(widget)))
            return QWidget::eventFilter(watched, event);
        m_firstFrame = true;
        qApp->removeEventFilter(this);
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

#include "moc_sefta_admin_app.cpp"
