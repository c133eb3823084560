#pragma once

#include "core/sefta_export.h"

#include "widgets/common/sefta_page_task.h"

#include <QPushButton>

// A button whose click runs the page's work through SeftaPageTask: while the work runs the button is disabled and
// shows its busy text (when it has one); afterwards its text and state come back, and a failure is shown in the page's
// message bar (after the error prefix). A click while the work runs does nothing.
class SEFTA_APP_EXPORT SeftaBusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit SeftaBusyButton(const QString &text, QWidget *parent = nullptr);

    // The work a click starts on the page.
    void setWork(QWidget *page, SeftaPageTask::Work work, QString errorPrefix = {});
    void setBusyText(const QString &text) { m_busyText = text; }
    QString busyText() const { return m_busyText; }
    bool isBusy() const { return m_busy; }

    // Runs the work now, as a click does: true when it succeeded (false also when the button is busy or has no work).
    QCoro::Task<bool> run();

signals:
    void finished(bool succeeded);

private:
    QPointer<QWidget> m_page;
    SeftaPageTask::Work m_work;
    QString m_errorPrefix;
    QString m_busyText;
    bool m_busy = false;
};
