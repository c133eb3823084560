/*
 * Shows the camera picture on a full page and looks in it for a student login code. Frames come
 * from the video sink through onVideoFrame, which paints them and passes some to processFrame;
 * that reads the codes and hands their texts to onDetect, where m_state decides whether one is a
 * login code. The first accepted code fills m_result, stops the camera, emits credentialsRead and
 * closes the page through the navigator. From then on m_result and m_state.done() turn later
 * frames and texts away. A camera failure replaces the picture with a message on black.
 */
#include "pages/student_accounts/student_qr_login_scanner_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"

#include "shell/sefta_app_navigator.h"
#include "widgets/common/sefta_app_bar.h"

#include <QDebug>
#include <QCamera>
#include <QCameraDevice>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPainterPath>
#include <QVariantMap>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

// Side of the square drawn as an aiming guide. It does not limit the reading: processFrame takes
// the whole frame, so a code outside the square counts too.
constexpr int kTargetSide = 260;
constexpr int kDecodeIntervalMs = 150;   // frames arrive at 30/s; reading a code from every fifth is plenty
constexpr int kDecodeMaxSide = 1280;     // large frames are read scaled down

} // namespace

StudentQrLoginScannerPage::StudentQrLoginScannerPage(Source source, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StudentQrLoginScannerPage"));
    setLayoutDirection(Qt::RightToLeft);
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new SeftaAppBar(StudentQrScanState::title(), this);
    m_bar->setTransparent(true);
    // White title and back arrow over the camera's dark view.
    m_bar->setForeground(QColor::fromRgba(SeftaTone::white));
    layout->addWidget(m_bar);
    layout->addStretch(1);

    m_cameraError = new QLabel(this);
    m_cameraError->setObjectName(QStringLiteral("cameraError"));
    m_cameraError->setAlignment(Qt::AlignCenter);
    m_cameraError->setWordWrap(true);
    SeftaLook::set(m_cameraError, SeftaBox().ink(SeftaTone::white).textSize(SeftaTextSize::title));
    m_cameraError->hide();

    m_hint = new QLabel(m_state.hintText(), this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    SeftaLook::set(m_hint, SeftaBox().ink(SeftaTone::white).bold().textSize(SeftaTextSize::field).padding(12).ground(SeftaTone::blacka59)
            .radius(SeftaRadius::tile));
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Started here because elapsed() needs a running timer. Frames in the first 150 ms are
    // therefore shown but not read.
    m_sinceDecode.start();
    // With Source::Frames the camera, session and sink stay null, which is why the other methods
    // test m_camera before stopping it.
    if (source == Source::System)
        startCamera();
}

StudentQrLoginScannerPage::~StudentQrLoginScannerPage()
{
    // Stops the capture while the page's own members still exist. The camera, session and sink are
    // children of the page and are deleted later, by the base class.
    if (m_camera)
        m_camera->stop();
}

void StudentQrLoginScannerPage::startCamera()
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        showCameraFailure();
        return;
    }
    m_camera = new QCamera(device, this);
    m_session = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    // Both signals are connected before start(), so that a failure raised while starting already
    // reaches showCameraFailure.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &StudentQrLoginScannerPage::onVideoFrame);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError) {
            qDebug() << "QR scanner camera error: " << text;
            showCameraFailure();
        }
    });
    m_camera->start();
}

// Runs with or without a camera: startCamera calls it before creating one when the system has no
// video input. The failed state is final, as nothing sets m_cameraFailed back.
void StudentQrLoginScannerPage::showCameraFailure()
{
    m_cameraFailed = true;
    if (m_camera)
        m_camera->stop();
    m_picture = QImage();
    m_cameraError->setText(StudentQrScanState::cameraErrorText());
    m_cameraError->show();
    layoutOverlay();
    update();
}

QString StudentQrLoginScannerPage::cameraMessage() const
{
    return m_cameraFailed ? m_cameraError->text() : QString();
}

void StudentQrLoginScannerPage::onVideoFrame(const QVideoFrame &frame)
{
    // A frame can still be delivered after the code was accepted; it must not replace the picture
    // or be read again.
    if (m_result || !frame.isValid())
        return;
    m_picture = frame.toImage();
    update();
    if (m_sinceDecode.elapsed() < kDecodeIntervalMs)
        return;
    // Restarted before the reading, so the time spent on reading counts towards the interval.
    m_sinceDecode.restart();
    processFrame(m_picture);
}

// Entry point for frames from outside as well. It has no rate limit and leaves m_picture alone, so
// frames passed in directly are read but not shown.
void StudentQrLoginScannerPage::processFrame(const QImage &frame)
{
    if (m_result || frame.isNull())
        return;
    QImage image = frame;
    // Only shrinks: 1920x1080 becomes 1280x720, while 640x480 is read as it is.
    if (std::max(image.width(), image.height()) > kDecodeMaxSide)
        image = image.scaled(kDecodeMaxSide, kDecodeMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    onDetect(StudentQrCode::readTexts(image));
}

void StudentQrLoginScannerPage::onDetect(const QStringList &codeTexts)
{
    if (m_state.done())
        return;
    const std::optional<StudentQrCredentials> accepted = m_state.onDetect(codeTexts);
    // Refreshed even when no code was accepted, because the texts just seen may have changed the
    // state's hint.
    m_hint->setText(m_state.hintText());
    if (!accepted)
        return;
    // Set before the signal and the pop, so that code reacting to either already finds result()
    // filled.
    m_result = accepted;
    if (m_camera)
        m_camera->stop();
    emit credentialsRead(accepted->username(), accepted->password());
    // Pops only while this page is on top; otherwise the navigator would close some other page
    // with these credentials. Without a navigator the signal and result() are the ways to get
    // them.
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(resultValue(*accepted));
}

QVariant StudentQrLoginScannerPage::resultValue(const StudentQrCredentials &credentials)
{
    return QVariantMap{{QStringLiteral("studentQrUsername"), credentials.username()}, {QStringLiteral("studentQrPassword"), credentials.password()}};
}

// The keys must match those of resultValue. An invalid QVariant, as when no result was given,
// converts to an empty map and so gives nullopt, as does a missing or empty name or password.
std::optional<StudentQrCredentials> StudentQrLoginScannerPage::credentialsOf(const QVariant &result)
{
    const QVariantMap map = result.toMap();
    const QString username = map.value(QStringLiteral("studentQrUsername")).toString();
    const QString password = map.value(QStringLiteral("studentQrPassword")).toString();
    if (username.isEmpty() || password.isEmpty())
        return std::nullopt;
    return StudentQrCredentials(username, password);
}

void StudentQrLoginScannerPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlay();
}

// The hint and the error label are in no layout, so they are placed here on each resize and when
// the camera fails. On a 400x800 page a one-line hint of 52 px sits at y = 800 - 52 - 28 = 720.
void StudentQrLoginScannerPage::layoutOverlay()
{
    const int margin = 18;
    const int hintHeight = std::max(52, m_hint->heightForWidth(width() - 2 * margin));
    m_hint->setGeometry(margin, height() - hintHeight - 28, width() - 2 * margin, hintHeight);
    m_hint->raise();
    m_cameraError->setGeometry(24, 0, width() - 48, height());
    m_cameraError->raise();
    // Raised last: the error label spans the full height and would otherwise lie over the back
    // arrow.
    m_bar->raise();
}

void StudentQrLoginScannerPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(SeftaTone::black));
    if (m_cameraFailed)
        return;
    if (!m_picture.isNull()) {
        // The picture covers the whole page, cut at the sides or at the top and bottom.
        const QSize covered = m_picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        // A 1920x1080 picture on a 400x800 page is drawn at 1422x800 from x = (400 - 1422) / 2 =
        // -511, so 511 px are cut off at each side.
        const QRect target(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_picture);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame(0, 0, kTargetSide, kTargetSide);
    frame.moveCenter(QRectF(rect()).center());
    painter.setPen(QPen(QColor::fromRgba(SeftaTone::white), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 18, 18);
}

QWidget *createStudentQrScannerPage(QWidget *parent)
{
    return new StudentQrLoginScannerPage(StudentQrLoginScannerPage::Source::System, parent);
}

#include "moc_student_qr_login_scanner_page.cpp"
