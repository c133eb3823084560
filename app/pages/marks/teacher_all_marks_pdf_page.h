#pragma once

#include "core/sefta_export.h"
#include "services/marks/grade_register.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QProgressBar;
class QPushButton;

// The teacher's one file of every assigned subject, grade and section, each sheet on pages of its own. The build starts
// once the page is on screen, reports its progress, and hands the file to the PDF preview. The page writes nothing.
class SEFTA_APP_EXPORT TeacherAllMarksPdfPage : public QWidget
{
    Q_OBJECT
public:
    explicit TeacherAllMarksPdfPage(QJsonObject profile, QWidget *parent = nullptr);
    TeacherAllMarksPdfPage(QJsonObject profile, GradeRegister::Reader reader, GradeRegister::BackgroundLoader backgrounds,
                           QWidget *parent = nullptr);

    // Builds the file and shows it; ends when the preview is closed or the build failed. Does nothing once a file was
    // built, until a button asks for a new one.
    QCoro::Task<> generate();

    bool isBusy() const { return m_busy; }
    bool isDone() const { return m_done; }
    QString statusText() const;
    QString errorText() const { return m_error; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *againButton() const { return m_again; }

signals:
    void generateFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    QJsonObject m_profile;
    GradeRegister::Reader m_reader;
    GradeRegister::BackgroundLoader m_backgrounds;
    bool m_busy = true;
    bool m_done = false;
    bool m_started = false;
    bool m_running = false;
    QString m_error;
    QLabel *m_icon = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_errorLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_again = nullptr;
};
