#include "pages/student_accounts/student_qr_login_scanner_page.h"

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

constexpr int kTargetSide = 260;
constexpr int kDecodeIntervalMs = 150;   // frames arrive at 30/s; reading a code from every fifth is plenty
constexpr int kDecodeMaxSide = 1280;     // large frames are read scaled down

} // namespace

StudentQrLoginScannerPage::StudentQrLoginScannerPage(Source source, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("StudentQrLoginScannerPage"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _bar = new SeftaAppBar(StudentQrScanState::title(), this);
    _bar->setTransparent(true);
    // White title and back arrow over the camera's dark view.
    _bar->setForeground(Qt::white);
    layout->addWidget(_bar);
    layout->addStretch(1);

    _cameraError = new QLabel(this);
    _cameraError->setObjectName(QStringLiteral("cameraError"));
    _cameraError->setAlignment(Qt::AlignCenter);
    _cameraError->setWordWrap(true);
    _cameraError->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    _cameraError->hide();

    _hint = new QLabel(_state.hintText(), this);
    _hint->setObjectName(QStringLiteral("hint"));
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setWordWrap(true);
    _hint->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 15px; padding: 12px;"
                                        "background: rgba(0, 0, 0, 150); border-radius: 14px;"));
    _hint->setAttribute(Qt::WA_TransparentForMouseEvents);

    _sinceDecode.start();
    if (source == Source::System)
        startCamera();
}

StudentQrLoginScannerPage::~StudentQrLoginScannerPage()
{
    if (_camera)
        _camera->stop();
}

void StudentQrLoginScannerPage::startCamera()
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        showCameraFailure();
        return;
    }
    _camera = new QCamera(device, this);
    _session = new QMediaCaptureSession(this);
    _sink = new QVideoSink(this);
    _session->setCamera(_camera);
    _session->setVideoSink(_sink);
    connect(_sink, &QVideoSink::videoFrameChanged, this, &StudentQrLoginScannerPage::onVideoFrame);
    connect(_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError) {
            qDebug() << "QR scanner camera error: " << text;
            showCameraFailure();
        }
    });
    _camera->start();
}

void StudentQrLoginScannerPage::showCameraFailure()
{
    _cameraFailed = true;
    if (_camera)
        _camera->stop();
    _picture = QImage();
    _cameraError->setText(StudentQrScanState::cameraErrorText());
    _cameraError->show();
    layoutOverlay();
    update();
}

QString StudentQrLoginScannerPage::cameraMessage() const
{
    return _cameraFailed ? _cameraError->text() : QString();
}

void StudentQrLoginScannerPage::onVideoFrame(const QVideoFrame &frame)
{
    if (_result || !frame.isValid())
        return;
    _picture = frame.toImage();
    update();
    if (_sinceDecode.elapsed() < kDecodeIntervalMs)
        return;
    _sinceDecode.restart();
    processFrame(_picture);
}

void StudentQrLoginScannerPage::processFrame(const QImage &frame)
{
    if (_result || frame.isNull())
        return;
    QImage image = frame;
    if (std::max(image.width(), image.height()) > kDecodeMaxSide)
        image = image.scaled(kDecodeMaxSide, kDecodeMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    _onDetect(StudentQrCode::readTexts(image));
}

void StudentQrLoginScannerPage::_onDetect(const QStringList &codeTexts)
{
    if (_state.done())
        return;
    const std::optional<StudentQrCredentials> accepted = _state.onDetect(codeTexts);
    _hint->setText(_state.hintText());
    if (!accepted)
        return;
    _result = accepted;
    if (_camera)
        _camera->stop();
    emit credentialsRead(accepted->username(), accepted->password());
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(resultValue(*accepted));
}

QVariant StudentQrLoginScannerPage::resultValue(const StudentQrCredentials &credentials)
{
    return QVariantMap{{QStringLiteral("studentQrUsername"), credentials.username()}, {QStringLiteral("studentQrPassword"), credentials.password()}};
}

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

void StudentQrLoginScannerPage::layoutOverlay()
{
    const int margin = 18;
    const int hintHeight = std::max(52, _hint->heightForWidth(width() - 2 * margin));
    _hint->setGeometry(margin, height() - hintHeight - 28, width() - 2 * margin, hintHeight);
    _hint->raise();
    _cameraError->setGeometry(24, 0, width() - 48, height());
    _cameraError->raise();
    _bar->raise();
}

void StudentQrLoginScannerPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (_cameraFailed)
        return;
    if (!_picture.isNull()) {
        // The picture covers the whole page, cut at the sides or at the top and bottom.
        const QSize covered = _picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, _picture);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame(0, 0, kTargetSide, kTargetSide);
    frame.moveCenter(QRectF(rect()).center());
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 18, 18);
}

QWidget *createStudentQrScannerPage(QWidget *parent)
{
    return new StudentQrLoginScannerPage(StudentQrLoginScannerPage::Source::System, parent);
}
