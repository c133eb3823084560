#pragma once

#include "core/sefta_export.h"

#include "services/updates/sefta_release.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class SeftaModal;

// The dialog that offers a newer release: its notes, for a mandatory release the red line that it cannot be put off,
// while it downloads a progress bar with the percentage, after a failure the error in red. "لاحقاً" closes it (only a
// release that is not mandatory, and never while a download runs); "تنزيل وتثبيت" downloads and installs. A mandatory
// release, or a running download, refuses every other way of closing it too (Escape, the back request, a tap beside).
class SEFTA_APP_EXPORT SeftaUpdateDialog : public QWidget
{
    Q_OBJECT
public:
    using Install = std::function<QCoro::Task<>(SeftaRelease release, std::function<void(double)> progress)>;

    // install: what the install button runs (the update service's install when empty).
    explicit SeftaUpdateDialog(SeftaRelease release, Install install = {}, QWidget *parent = nullptr);

    // Opens the dialog in a modal on the navigator nearest to the context.
    static SeftaModal *open(QWidget *context, SeftaRelease release, Install install = {});

    const SeftaRelease &release() const { return m_release; }
    std::optional<double> progress() const { return m_progress; }
    QString errorText() const { return m_error; }
    bool isDownloading() const { return m_progress.has_value(); }
    // Whether the dialog may be closed now by "لاحقاً", Escape or a tap beside it.
    bool canClose() const { return !m_release.mandatory && !isDownloading(); }
    // The percentage shown for a fraction: rounded to the nearest whole number, halves away from zero.
    static int percent(double fraction);

    QPushButton *laterButton() const { return m_later; }
    QPushButton *installButton() const { return m_install; }
    QLabel *progressLabel() const { return m_progressLabel; }
    QLabel *errorLabel() const { return m_errorLabel; }

    // The install button's work: runs the install and shows its failure.
    QCoro::Task<> startInstall();

protected:
    // The dialog's white rounded card (the modal lays it over its scrim).
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void setProgress(double fraction);
    SeftaModal *modal() const;

    SeftaRelease m_release;
    Install m_installWork;
    std::optional<double> m_progress;
    QString m_error;
    QLabel *m_mandatoryLine = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_install = nullptr;
};
