#pragma once

#include "core/sefta_export.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

class QPushButton;

// A modal dialog or bottom sheet laid inside the program's content area (above the pages of the navigator, so it stays
// within the 1440 px frame), over a dimming scrim. It closes once, with a value (an invalid QVariant when dismissed),
// and deletes itself afterwards.
// Carries a modal's answer to the coroutine waiting for it. QCoro wakes the waiting coroutine through a queued call
// whose context is the object it listens to; this relay lives in the waiting coroutine, so the wake-up still arrives
// when the modal is destroyed right after its answer (its navigator going away) or without one (its window closing).
class SEFTA_APP_EXPORT SeftaModalAnswer : public QObject
{
    Q_OBJECT
public:
    void pass(const QVariant &answer)
    {
        if (m_passed)
            return;
        m_passed = true;
        emit answered(answer);
    }

signals:
    void answered(const QVariant &answer);

private:
    bool m_passed = false;
};

class SEFTA_APP_EXPORT SeftaModal : public QWidget
{
    Q_OBJECT
public:
    enum class Placement { Center, Bottom };

    // Takes ownership of the content.
    explicit SeftaModal(QWidget *content, Placement placement = Placement::Center);

    // Shows the modal on the navigator nearest to the context, else over the context's window.
    static SeftaModal *open(QWidget *context, SeftaModal *modal);

    void setDismissOnOutsideTap(bool dismiss) { m_dismissOnOutsideTap = dismiss; }
    void setDismissOnBack(bool dismiss) { m_dismissOnBack = dismiss; }
    bool dismissOnBack() const { return m_dismissOnBack; }
    // Bottom sheets: the share of the host's height the sheet takes.
    void setHeightFraction(double fraction) { m_heightFraction = fraction; }
    void setMaximumContentWidth(int width) { m_maxContentWidth = width; }

    QWidget *content() const { return m_content; }
    bool isFinished() const { return m_finished; }
    QVariant result() const { return m_result; }

    // Closes the modal with a value (only the first call counts).
    void done(const QVariant &result = {});
    // Completes with the closing value; at once when the modal is already closed, with no value when the modal is
    // destroyed without one.
    QCoro::Task<QVariant> waitForResult();

signals:
    void finished(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SeftaAppNavigator;
    void attachTo(QWidget *host);
    void placeContent();
    // Return in a one-line field submits the dialog: its "confirm" button, when shown and enabled.
    QPushButton *submitButton() const;

    QWidget *m_content = nullptr;
    Placement m_placement;
    bool m_dismissOnOutsideTap = true;
    bool m_dismissOnBack = true;
    double m_heightFraction = 0.82;
    int m_maxContentWidth = 560;
    bool m_finished = false;
    QVariant m_result;
    QPointer<QWidget> m_host;
};
