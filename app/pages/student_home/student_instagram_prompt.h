#pragma once

#include "core/sefta_export.h"
#include "services/student_home/instagram_prompt.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

// Offers the school's Instagram invitation over the student's home: once the home has been shown, and each time the
// program comes back to the foreground while the home is the page on top, it asks the server whether the invitation
// is due; when it is, a dialog shows the school's text with "تجاهل" and "فتح إنستغرام". Checks never overlap and
// every failure (the call, the reply, the link, the opener) leaves the home as it is.
class SEFTA_APP_EXPORT StudentInstagramPrompt : public QObject
{
    Q_OBJECT
public:
    using Ask = std::function<QCoro::Task<std::optional<InstagramPrompt::Due>>(QString schoolId)>;

    StudentInstagramPrompt(QString schoolId, QWidget *home, Ask ask = {});

    // One attempt; completes when the dialog (if any) has been answered.
    QCoro::Task<> check();
    bool isBusy() const { return m_busy; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_schoolId;
    QPointer<QWidget> m_home;
    Ask m_ask;
    bool m_busy = false;
    bool m_shownOnce = false;
};
