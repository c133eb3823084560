#pragma once

#include "core/sefta_export.h"
#include "services/student_accounts/student_qr_credentials.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QCamera;
class QLabel;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;
class SeftaAppBar;

// The full-screen camera page of the QR sign-in: it watches the camera for QR codes and closes with the first student
// login code it reads (as the navigator result, see credentialsOf). It signs nobody in itself: the login page does.
// The camera is the system's default video input through Qt Multimedia; without one, or when it fails to start, the
// page says so on black and the user leaves with the back arrow.
class SEFTA_APP_EXPORT StudentQrLoginScannerPage : public QWidget
{
    Q_OBJECT
public:
    // System: the default camera; Frames: no camera, the frames come from processFrame (tests, a scanner device).
    enum class Source { System, Frames };

    explicit StudentQrLoginScannerPage(QWidget *parent = nullptr) : StudentQrLoginScannerPage(Source::System, parent) {}
    explicit StudentQrLoginScannerPage(Source source, QWidget *parent = nullptr);
    ~StudentQrLoginScannerPage() override;

    // The codes of one camera frame, in the reader's order (a null text: a code without text). The first login code
    // closes the page with its credentials; later calls do nothing.
    void onDetect(const QStringList &codeTexts);
    // Reads the codes of a frame and passes them to onDetect.
    void processFrame(const QImage &frame);

    QString hintText() const { return m_state.hintText(); }
    bool cameraFailed() const { return m_cameraFailed; }
    QString cameraMessage() const;   // the text shown instead of the picture, "" while the camera runs
    const std::optional<StudentQrCredentials> &result() const { return m_result; }

    // The navigator result the page closes with ({"studentQrUsername", "studentQrPassword"}, the form the login page
    // reads), and back.
    static QVariant resultValue(const StudentQrCredentials &credentials);
    static std::optional<StudentQrCredentials> credentialsOf(const QVariant &result);

signals:
    void credentialsRead(const QString &username, const QString &password);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startCamera();
    void showCameraFailure();
    void onVideoFrame(const QVideoFrame &frame);
    void layoutOverlay();

    StudentQrScanState m_state;
    std::optional<StudentQrCredentials> m_result;
    bool m_cameraFailed = false;
    QImage m_picture;
    QElapsedTimer m_sinceDecode;
    SeftaAppBar *m_bar = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_cameraError = nullptr;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
};

// The scanner page for the login page's registration hook: a new page on the default camera.
SEFTA_APP_EXPORT QWidget *createStudentQrScannerPage(QWidget *parent = nullptr);
